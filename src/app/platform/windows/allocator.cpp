#include "app/allocator.h"

// The Windows heap keeps freed blocks for reuse by itself.
void keepFreedMemory() {}
