// How the program's large blocks grow. A pane that receives without pause holds
// its text, row starts and stamps in a few blocks that keep growing; each time one
// outgrows its room the allocator must either move it in the page tables or copy
// it. A copy of tens of megabytes into fresh pages held the window for hundreds
// of milliseconds.
#ifndef TALVOREN_LARGE_BLOCKS_H
#define TALVOREN_LARGE_BLOCKS_H

namespace LargeBlocks {

// Blocks from 1 MiB up get pages of their own, so that growing one remaps it
// instead of copying it. Call once, before the first window: it sets the
// allocator's threshold for the whole process.
void growByRemapping();

} // namespace LargeBlocks

#endif
