#include "pane/large_blocks.h"

#include <malloc.h>

void LargeBlocks::growByRemapping()
{
    // A fixed threshold also stops the allocator from raising it after a large
    // block is freed, which would put the next large block back among the small.
    constexpr int kThreshold = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
}
