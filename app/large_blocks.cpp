// How the program's large blocks grow. A pane that receives without pause holds
// its text, row starts and stamps in a few blocks that keep growing; each time one
// outgrows its room the allocator either moves it in the page tables or copies
// it. A copy of tens of megabytes into fresh pages held the window for hundreds
// of milliseconds.
#include "app/large_blocks.h"

#include <malloc.h>

void LargeBlocks::growInPlace()
{
    // Blocks from 1 MiB up get pages of their own, so growing one remaps it. A
    // fixed threshold also stops the allocator from raising it after a large
    // block is freed, which would put the next large block back among the small.
    // Freed small blocks are kept as the allocator keeps them by itself, up to
    // twice the threshold, so a pane that is cleared and refilled reuses its pages.
    constexpr int kThreshold = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kThreshold);
}
