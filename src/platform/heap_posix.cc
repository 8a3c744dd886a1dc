#include "platform/heap.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ver4 {

void ShareOneHeap() {
#if defined(__GLIBC__)
  // The threads keep small per-thread caches, so they seldom wait for it.
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace ver4
