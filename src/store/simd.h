// Whether the vector kernels are built: on x86-64, where SSE2 is always
// there, unless the build sets LOQUAX_SCALAR to build only their scalar
// twins (what other processors run).
#pragma once

#if defined(__SSE2__) && !defined(LOQUAX_SCALAR)
#define LOQUAX_SSE2 1
#include <immintrin.h>
#endif
