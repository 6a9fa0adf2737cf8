// How the program's large blocks grow: a process-wide setting of the allocator,
// made once by the entry before the first pane.
#ifndef TALVOREN_LARGE_BLOCKS_H
#define TALVOREN_LARGE_BLOCKS_H

namespace LargeBlocks {

// Lets a pane that receives without pause grow without holding the window: its
// large blocks are remapped, not copied, as they grow. Call once in main(),
// before the first pane; benchmarks call it as main() does.
void growInPlace();

} // namespace LargeBlocks

#endif
