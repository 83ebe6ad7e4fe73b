// Range checking that is always on: checked tables, checked narrowing and
// the one way the program fails, the range failure (exit status 201).
#pragma once

#include <cstdint>

namespace rt {

inline constexpr int kRangeErrorCode = 201;

// Called by the console before the report is written (so that a report on
// the terminal lands at the cursor in the page's colours) and after it (so
// that the terminal's modes are restored before the exit).
struct FailureHooks {
  void (*beforeReport)() = nullptr;
  void (*afterReport)() = nullptr;
};
void setFailureHooks(FailureHooks hooks);

// Stops the program: "Runtime error 201 at $XXXXXXXX", a back-trace and an
// empty line on standard error, then exit status 201. The address is the
// caller's, which is the failing check since the checks below are inlined.
[[noreturn, gnu::noinline]] void rangeError();

[[gnu::always_inline]] inline long checked(long value, long lo, long hi) {
  if (value < lo || value > hi) rangeError();
  return value;
}

// Assignment into a 16-bit target: the value must fit its range.
[[gnu::always_inline]] inline std::uint16_t toU16(long value) {
  return static_cast<std::uint16_t>(checked(value, 0, 65535));
}
[[gnu::always_inline]] inline std::int16_t toI16(long value) {
  return static_cast<std::int16_t>(checked(value, -32768, 32767));
}

// A table indexed Lo..Hi, every index checked.
template <class T, long Lo, long Hi>
class Array {
 public:
  [[gnu::always_inline]] T& operator[](long i) {
    if (i < Lo || i > Hi) rangeError();
    return items_[i - Lo];
  }
  [[gnu::always_inline]] const T& operator[](long i) const {
    if (i < Lo || i > Hi) rangeError();
    return items_[i - Lo];
  }

 private:
  T items_[Hi - Lo + 1]{};
};

// A square-or-not table indexed [Lo1..Hi1, Lo2..Hi2], both indices checked.
template <class T, long Lo1, long Hi1, long Lo2, long Hi2>
class Array2 {
 public:
  [[gnu::always_inline]] T& operator()(long i, long j) {
    if (i < Lo1 || i > Hi1 || j < Lo2 || j > Hi2) rangeError();
    return items_[i - Lo1][j - Lo2];
  }

 private:
  T items_[Hi1 - Lo1 + 1][Hi2 - Lo2 + 1]{};
};

}  // namespace rt
