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
// Returns the hooks set before.
FailureHooks setFailureHooks(FailureHooks hooks);

// Where a check stands in the program. Each check passes its own, so that no
// two checks share one call of rangeError() (the compiler would merge calls
// that are alike) and the return address names the failing check. As a
// default argument, here() is the place of the call that uses it.
struct CheckSite {
  const char* file;
  int line;
};
constexpr CheckSite here(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  return {file, line};
}

// Stops the program: "Runtime error 201 at $XXXXXXXX", a back-trace and an
// empty line on standard error, then exit status 201. The address is that of
// the call, inside the routine whose check failed (the checks below are
// inlined).
[[noreturn, gnu::noinline, gnu::cold]] void rangeError(CheckSite site);

[[gnu::always_inline]] inline long checked(long value, long lo, long hi, CheckSite site = here()) {
  if (value < lo || value > hi) rangeError(site);
  return value;
}

// Assignment into a 16-bit target: the value must fit its range.
[[gnu::always_inline]] inline std::uint16_t toU16(long value, CheckSite site = here()) {
  return static_cast<std::uint16_t>(checked(value, 0, 65535, site));
}
[[gnu::always_inline]] inline std::int16_t toI16(long value, CheckSite site = here()) {
  return static_cast<std::int16_t>(checked(value, -32768, 32767, site));
}

// An index with the place it is used at: a subscript takes no further
// argument, but its conversion from the index does.
struct Index {
  [[gnu::always_inline]] Index(long value, CheckSite site = here())  // NOLINT
      : value(value), site(site) {}
  long value;
  CheckSite site;
};

// A table indexed Lo..Hi, every index checked.
template <class T, long Lo, long Hi>
class Array {
 public:
  [[gnu::always_inline]] T& operator[](Index i) {
    return items_[checked(i.value, Lo, Hi, i.site) - Lo];
  }
  [[gnu::always_inline]] const T& operator[](Index i) const {
    return items_[checked(i.value, Lo, Hi, i.site) - Lo];
  }

 private:
  T items_[Hi - Lo + 1]{};
};

// A square-or-not table indexed [Lo1..Hi1, Lo2..Hi2], both indices checked.
template <class T, long Lo1, long Hi1, long Lo2, long Hi2>
class Array2 {
 public:
  [[gnu::always_inline]] T& operator()(long i, long j, CheckSite site = here()) {
    if (i < Lo1 || i > Hi1 || j < Lo2 || j > Hi2) rangeError(site);
    return items_[i - Lo1][j - Lo2];
  }

 private:
  T items_[Hi1 - Lo1 + 1][Hi2 - Lo2 + 1]{};
};

}  // namespace rt
