# A compile check for macOS, on Linux: Zig's C++ compiler for x86_64-macos,
# which carries macOS's libc headers but no SDK to link with, so only the
# libraries' objects are built (tools/check-macos.sh, which writes the
# wrappers around zig that VELMORA_ZIG_WRAPPERS names).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_ZIG_WRAPPERS)
set(CMAKE_CXX_COMPILER ${VELMORA_ZIG_WRAPPERS}/c++)
set(CMAKE_AR ${VELMORA_ZIG_WRAPPERS}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELMORA_ZIG_WRAPPERS}/ranlib CACHE FILEPATH "")
# Nothing can be linked: CMake's own checks compile only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
