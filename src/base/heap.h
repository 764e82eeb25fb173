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
