// heap: handing freed memory back to the system.
#include "base/heap.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void heap_init() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024); // the ceiling the moving threshold rises to
    mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
#endif
}

void heap_release_free() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
