// The largest screen the console facility models.
#pragma once

namespace console {

// No console size is modelled beyond this each way: the model costs a few
// bytes a cell, and no real screen is larger.
inline constexpr int kMaxScreenSide = 1000;

}  // namespace console
