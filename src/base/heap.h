// heap: handing freed memory back to the system.
#pragma once

// Returns the pages of freed memory in every allocator arena to the system.
// A map change frees and reallocates some tens of MiB in many pieces (the
// map's columns on the main thread, the meshes on the chunk workers' own
// arenas); the allocator keeps what it freed for reuse, and the pieces of
// the next map rarely fit it, so without this the process grows by a few
// MiB with every map. Costs some milliseconds: call it once the new world
// is built, not every frame.
void heap_release_free();

// Once at start-up, before any thread: the allocator's thresholds fixed.
// Left to move, they rise with every large block freed (a map's tens of
// MiB come and go in large blocks), and a thread's arena then keeps up to
// twice the largest such block free at its end, which heap_release_free
// cannot give back: the chunk workers' arenas grew by some MiB over a few
// dozen map changes that way. Large blocks still come from the arenas (as
// they do once the thresholds have risen, so the world is built as fast),
// and an arena gives back what lies free at its end past 2 MiB.
void heap_init();
