// Test driver: the program's run with another word, or the page routine
// alone.
//   velmora-testrun WORD
//   velmora-testrun --ujlap TITLE WAIT
//   velmora-testrun --uncaught      the page after a key, then an exception nobody catches
//   velmora-testrun --console-calls the program's own run, then on standard output the number
//                                   of console calls it made (Windows)
//   velmora-testrun --refused-mode  the console opened where it refuses the input mode, then
//                                   Ctrl+C: status 7 where only the test's own handler is left
//                                   (Windows)
//   velmora-testrun --ctrl-c-at-report
//                                   the page's title after a key, then a range failure whose
//                                   report is overtaken by Ctrl+C: the Ctrl handler held up
//                                   once it has given the console back, the report's start
//                                   after that, and the report itself long enough for the
//                                   handler to end the process (Windows)
//   velmora-testrun --fault         the page after a key, then an illegal instruction
//   velmora-testrun --title-then-pause MS
//                                   the page's title after a key, then a pause of MS ms
//                                   before the end: text written, and no wait since
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Rutinok/AltRutinok.h"
#include "Velmora.h"
#include "console/Console.h"
#ifdef _WIN32
#include <windows.h>

#include "console/windows/WindowsConsole.h"
#include "runtime/RangeCheck.h"
#endif

#ifdef _WIN32
// --refused-mode's end by Ctrl+C, where no handler but its own is left.
constexpr UINT kOwnCtrlHandlerStatus = 7;

// --ctrl-c-at-report: the console's own hooks, and the input mode the console had before.
rt::FailureHooks consoleHooks;
DWORD modeBefore = 0;
constexpr DWORD kHandlerHeldUpMs = 2000;

HANDLE consoleInput() {
  return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

void ctrlCAtReport() {
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  // The handler has given the input mode back: it is on its way to the end.
  HANDLE in = consoleInput();
  for (DWORD mode = 0; GetConsoleMode(in, &mode) && mode != modeBefore;) Sleep(1);
  consoleHooks.beforeReport();
  // The report under way when the process ends.
  Sleep(5 * kHandlerHeldUpMs);
}
#endif

// NOLINTNEXTLINE(bugprone-exception-escape): --uncaught lets one escape on purpose
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--ujlap") == 0) {
    if (console::start() != console::ConsoleError::kNone) return 1;
    UJLAP(argv[2], static_cast<std::int16_t>(std::atoi(argv[3])));
    return velmora::finishRun();
  }
  if (argc == 2 && std::strcmp(argv[1], "--uncaught") == 0) {
    if (console::start() != console::ConsoleError::kNone) return 1;
    UJLAP("T", 0);
    throw std::runtime_error("nobody catches this");
  }
#ifdef _WIN32
  if (argc == 2 && std::strcmp(argv[1], "--refused-mode") == 0) {
    // Installed first, so that it is called last: Ctrl+C reaches it only where
    // the console's own handler is gone.
    SetConsoleCtrlHandler([](DWORD) -> BOOL { ExitProcess(kOwnCtrlHandlerStatus); }, TRUE);
    console::refuseConsoleModes();
    if (console::start() != console::ConsoleError::kNoConsole) return 1;
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(5000);
    return 2;
  }
  if (argc == 2 && std::strcmp(argv[1], "--ctrl-c-at-report") == 0) {
    GetConsoleMode(consoleInput(), &modeBefore);
    console::delayControlEndForTests(kHandlerHeldUpMs);
    if (console::start() != console::ConsoleError::kNone) return 1;
    consoleHooks = rt::setFailureHooks({});
    rt::setFailureHooks({ctrlCAtReport, consoleHooks.afterReport});
    UJLAP("T", 0);
    rt::rangeError(rt::here());
  }
  if (argc == 2 && std::strcmp(argv[1], "--console-calls") == 0) {
    const int status = velmora::run(velmora::kBuiltInWord);
    std::printf("%d\n", console::consoleCallCount());
    return status;
  }
#endif
  if (argc == 3 && std::strcmp(argv[1], "--title-then-pause") == 0) {
    if (console::start() != console::ConsoleError::kNone) return 1;
    UJLAP("T", 0);
    console::DELAY(static_cast<std::uint16_t>(std::atoi(argv[2])));
    return velmora::finishRun();
  }
  if (argc == 2 && std::strcmp(argv[1], "--fault") == 0) {
    if (console::start() != console::ConsoleError::kNone) return 1;
    UJLAP("T", 0);
    __builtin_trap();
  }
  if (argc != 2) {
    std::fputs("usage: velmora-testrun WORD | --ujlap TITLE WAIT | --uncaught | --fault\n", stderr);
    return 2;
  }
  return velmora::run(argv[1]);
}
