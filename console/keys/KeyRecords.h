// Key records over a terminal: with win32-input-mode on (CSI ? 9001 h) a
// terminal sends every key event, press and release, as the Windows console's
// own record, CSI Vk ; Sc ; Uc ; Kd ; Cs ; Rc _, and the record is read by the
// same translation as the console's (WindowsKeys.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/keys/KeyEvent.h"
#include "console/keys/WindowsKeys.h"

namespace console::detail {

// The final byte of a record.
inline constexpr unsigned char kRecordFinal = '_';

// The record a control sequence's parameters spell: decimal fields, an omitted
// one 0 but the repeat count 1; nothing where they spell none (more than six
// fields, a value too large for its field, anything but digits).
std::optional<win::KeyRecord> recordOf(std::string_view params);

// The record as a decoder event (kRecord), or kNothing.
KeyEvent recordEvent(std::string_view params);

}  // namespace console::detail
