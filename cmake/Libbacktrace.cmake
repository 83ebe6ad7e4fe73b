# libbacktrace for the Windows build. Debian packages no mingw build of it, but
# gcc-N-source ships the sources of GCC N, the cross compiler's version: its
# libbacktrace/ directory (and the shared headers of include/ that it reads)
# is unpacked into the build tree and compiled here with a fixed
# configuration (cmake/libbacktrace/), the files its configure script would
# choose for a PE target: pecoff.c to read the executable, read.c and alloc.c
# in place of mmap.
string(REGEX MATCH "^[0-9]+" GCC_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
file(GLOB GCC_SOURCE_TARBALL /usr/src/gcc-${GCC_MAJOR}/gcc-${GCC_MAJOR}.*.tar.*)
if(NOT GCC_SOURCE_TARBALL)
  message(FATAL_ERROR "GCC's sources not found in /usr/src/gcc-${GCC_MAJOR} "
                      "(install gcc-${GCC_MAJOR}-source: tools/deps.sh windows installs it)")
endif()
list(GET GCC_SOURCE_TARBALL 0 GCC_SOURCE_TARBALL)
set(GCC_SOURCE ${CMAKE_BINARY_DIR}/gcc-source)
set(LIBBACKTRACE_SOURCE ${GCC_SOURCE}/libbacktrace)
if(NOT EXISTS ${GCC_SOURCE}/include/dwarf2.h)
  file(MAKE_DIRECTORY ${GCC_SOURCE})
  execute_process(
    COMMAND tar -xf ${GCC_SOURCE_TARBALL} --strip-components=1
            --wildcards --no-wildcards-match-slash "*/libbacktrace/*" "*/include/*"
    WORKING_DIRECTORY ${GCC_SOURCE}
    RESULT_VARIABLE untar)
  if(NOT untar EQUAL 0)
    message(FATAL_ERROR "could not unpack libbacktrace from ${GCC_SOURCE_TARBALL}")
  endif()
endif()

enable_language(C)
set(LIBBACKTRACE_FILES
    atomic backtrace dwarf fileline posix print sort state simple pecoff read alloc)
list(TRANSFORM LIBBACKTRACE_FILES PREPEND ${LIBBACKTRACE_SOURCE}/)
list(TRANSFORM LIBBACKTRACE_FILES APPEND .c)
add_library(backtrace STATIC ${LIBBACKTRACE_FILES})
target_include_directories(backtrace SYSTEM
  PUBLIC ${LIBBACKTRACE_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/libbacktrace
  PRIVATE ${GCC_SOURCE}/include)
# GCC's own sources, built as GCC builds them: its warnings are not ours.
target_compile_options(backtrace PRIVATE -w -O2)
target_compile_definitions(backtrace PRIVATE _GNU_SOURCE)
