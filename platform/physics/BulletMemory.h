#pragma once

namespace td {

/// Routes Bullet's allocations through size-class free lists that keep every block they were
/// given back: once a run has made and dropped its shapes, collision objects and broadphase
/// nodes, making them again takes blocks from the lists and never touches the heap. Called by
/// every physics world; the first call installs it. Sanitizer builds keep Bullet's own
/// allocator, so that misuse of its memory is still caught.
void installBulletMemory();

/// Blocks the free lists have taken from the heap so far (for tests and benchmarks).
long bulletMemoryHeapBlocks();

} // namespace td
