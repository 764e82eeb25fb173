// heap: handing freed memory back to the system.
#include "base/heap.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void heap_release_free() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
