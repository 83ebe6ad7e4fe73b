/* What libbacktrace's configure script would write for a target with a
   standard <stdint.h>. */
#include <stdint.h>
