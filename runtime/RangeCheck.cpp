#include "runtime/RangeCheck.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/FailurePlatform.h"

namespace rt {
namespace {

FailureHooks hooks;

// "velmora::RITER(unsigned short)" -> "RITER": the report names routines,
// not their signatures or namespaces.
std::string routineName(std::string name) {
  if (auto paren = name.find('('); paren != std::string::npos) name.erase(paren);
  if (auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

struct TraceState {
  std::string lines;
  const void* program;       // load address of the executable: frames outside it are not ours
  bool pastFailure = false;  // the frames up to rangeError are the report's own
};

int addFrame(void* data, uintptr_t pc, const char* file, int line, const char* function) {
  auto* trace = static_cast<TraceState*>(data);
  if (function == nullptr || file == nullptr) return 0;
  // The C library's start-up frames lie outside the program (main's call may
  // have been a tail call, so main need not be there to stop the trace).
  if (moduleBaseOf(reinterpret_cast<const void*>(pc)) != trace->program) return 0;
  int status = 0;
  char* demangled = abi::__cxa_demangle(function, nullptr, nullptr, &status);
  std::string full = status == 0 && demangled != nullptr ? demangled : function;
  std::free(demangled);
  if (!trace->pastFailure) {
    trace->pastFailure = full.starts_with("rt::rangeError(");
    return 0;
  }
  // The inlined checks are the runtime's, not routines of the program.
  if (full.starts_with("rt::")) return 0;
  const char* base = std::strrchr(file, '/');
  std::string name = routineName(full);
  trace->lines +=
      "  in " + name + " at " + (base ? base + 1 : file) + ":" + std::to_string(line) + "\r\n";
  return name == "main" ? 1 : 0;
}

void ignoreError(void*, const char*, int) {}

std::string report(const void* failingCheck) {
  const void* program = moduleBaseOf(failingCheck);
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(failingCheck);
  if (program != nullptr) address -= reinterpret_cast<std::uintptr_t>(program);
  TraceState trace;
  trace.program = program;
  char head[64];
  std::snprintf(head, sizeof head, "Runtime error %d at $%08lX\r\n", kRangeErrorCode,
                static_cast<unsigned long>(address & 0xFFFFFFFFu));
  if (backtrace_state* state = backtrace_create_state(executableFile(), 0, ignoreError, nullptr)) {
    backtrace_full(state, 0, addFrame, ignoreError, &trace);
  }
  return head + trace.lines + "\r\n";
}

}  // namespace

FailureHooks setFailureHooks(FailureHooks h) { return std::exchange(hooks, h); }

void rangeError(CheckSite) {
  // The call itself, one byte before the return address: a call that never
  // returns may be the last instruction of its routine.
  const void* failingCheck =
      static_cast<const char*>(__builtin_extract_return_addr(__builtin_return_address(0))) - 1;
  if (hooks.beforeReport) hooks.beforeReport();
  std::string text = report(failingCheck);
  writeStderr(text.data(), text.size());
  if (hooks.afterReport) hooks.afterReport();
  std::_Exit(kRangeErrorCode);
}

}  // namespace rt
