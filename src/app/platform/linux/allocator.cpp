#include "app/allocator.h"

#include <malloc.h>

void keepFreedMemory() {
#if defined(__GLIBC__)
    // Fixed thresholds (the dynamic ones grow only after the first large
    // block has gone back): blocks up to 8 MiB come from the heap, and the
    // heap keeps up to 32 MiB of free space at its top.
    // Called once at start-up, before any other thread runs.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);  // NOLINT(concurrency-mt-unsafe)
    mallopt(M_TRIM_THRESHOLD, 32 << 20); // NOLINT(concurrency-mt-unsafe)
#endif
}
