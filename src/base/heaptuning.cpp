#include "base/heaptuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepLargeBlocksInTheHeap()
{
#if defined(__GLIBC__)
    // Blocks up to 32 MiB (glibc's largest threshold) come from the heap; up to 64 MiB of
    // freed heap stays with the process before it is given back to the system, and a heap
    // grows by 16 MiB at a time rather than a page range per large block.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
#endif
}
