#include "pane/large_blocks.h"

#include <malloc.h>

void LargeBlocks::growByRemapping()
{
    // A fixed threshold also stops the allocator from raising it after a large
    // block is freed, which would put the next large block back among the small.
    // Freed small blocks are kept as the allocator keeps them by itself, up to
    // twice the threshold, so a pane that is cleared and refilled reuses its pages.
    constexpr int kThreshold = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kThreshold);
}
