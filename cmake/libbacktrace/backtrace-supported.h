/* What libbacktrace built for x86_64-w64-mingw32 supports: PE files with
   DWARF debug information, read with malloc (there is no mmap). */
#define BACKTRACE_SUPPORTED 1
#define BACKTRACE_USES_MALLOC 1
#define BACKTRACE_SUPPORTS_THREADS 1
#define BACKTRACE_SUPPORTS_DATA 0
