// chunk: the world's meshes, built by worker threads, 16 x 16 columns each.
#pragma once

// Queues a rebuild of the chunk holding column (x, z); y is not used. The map
// store calls it after a block change, outside its lock.
void chunk_block_update(int x, int y, int z);

// Queues every chunk, after a map has been loaded.
void chunk_rebuild_all();
