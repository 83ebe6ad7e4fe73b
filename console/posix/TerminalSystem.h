// What the terminal layer asks of the system beyond the calls every POSIX system has alike: Linux's
// own calls (TerminalLinux.cpp) or POSIX's alone (TerminalPortable.cpp, for macOS and the BSDs),
// one of the two chosen by the build. Terminal.cpp keeps everything they share.
#pragma once

#include <csignal>

namespace console {

// A pipe whose ends are both non-blocking and closed on exec.
bool openWakePipe(int fds[2]);

// The terminal open on fd, opened again for reading: a new open file description, non-blocking, so
// that the program's non-blocking reads change nothing for whoever shares the terminal. -1 where it
// cannot be (a terminal another user owns, say).
int openAgainForReading(int fd);

// Which of descriptors 0-2 were closed when the program started, as bits (1 << fd).
int closedStandardStreams();

// The terminal is a virtual console of the Linux kernel.
bool isVirtualConsole(int fd);

// The heap of a run is small and lives as long as the run: where the allocator can be told so, it
// is grown once and never given back.
void settleHeap();

// The signals beyond POSIX's common ones whose default action ends the process.
struct SignalList {
  int sig[96];
  int n = 0;
};
SignalList moreFatalSignals();

// The stop (SIGTSTP) that a continue at any moment before it is carried out cancels. Called while
// the handled signals are blocked, in place of installing a handler for SIGTSTP: false where it
// was ignored at the start (it stays so). `mask` is the mask the program runs with from then on.
bool watchStop(const sigset_t& handled, sigset_t& mask);
// A stop asked for and not yet carried out or cancelled.
bool stopAsked();
// Carries the stop out (the terminal given back): the process stops until continued, unless a
// continue came since the stop was asked for; in an orphaned process group the system discards
// it and the program goes on.
void stopNow();

// What a wait for input saw, as bits.
enum WaitSeen {
  kInputReady = 1,      // the terminal has input
  kTerminalHungUp = 2,  // ... or is hung up, or in error
  kWoken = 4,           // a signal was noted (the wake pipe), or a stop asked for
};
// Waits up to timeoutMs (negative: for ever) for input on readFd or a wake on wakeFd (-1: none); a
// stop already asked for (`stopToo` false) wakes nothing more. -1, errno set, when the wait failed
// or a signal ended it (EINTR).
int waitForInput(int readFd, int wakeFd, int timeoutMs, bool stopToo);

// Waits up to timeoutMs for fd to take output.
void waitWritable(int fd, int timeoutMs);

// For the two files above: what Terminal.cpp keeps of the signals.
namespace signals {
// Notes a terminal event (a TerminalEvent bit) and wakes the wait. Async-signal-safe.
void note(int event);
// SIGCONTs seen so far.
int continuesSeen();
}  // namespace signals

}  // namespace console
