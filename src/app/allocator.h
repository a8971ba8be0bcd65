// How the process's allocator gives memory back to the system.
#pragma once

// Keeps freed memory for reuse instead of returning it to the system after
// every short-lived large buffer: each push (sent or received) allocates and
// frees a few hundred KiB of compression state, and handing those pages
// back and faulting them in again cost about 20 page faults per push. The
// peak resident set is what it was. Does nothing where the allocator has
// no such setting.
void keepFreedMemory();
