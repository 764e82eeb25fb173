// Block physics. Until the search lands nothing breaks off.
#include "map_physics.h"

// Gives the block physics calls bodies that keep no state. The debris array is defined here, but
// none of these functions touches it. Pushes, puts and lookups report false, lookups leave their
// output argument unwritten, and the counts and sizes are zero.
Debris debris[DEBRIS_SLOTS];

bool height_queue_push(HeightQueue*, uint32_t) { return false; }
uint32_t height_queue_pop(HeightQueue*) { return 0; }
void height_queue_free(HeightQueue*) {}
bool block_set_put(BlockSet*, uint32_t, uint32_t) { return false; }
bool block_set_contains(const BlockSet*, uint32_t) { return false; }
bool block_set_get(const BlockSet*, uint32_t, uint32_t*) { return false; }
void block_set_clear(BlockSet*) {}
void block_set_free(BlockSet*) {}
void block_set_each(const BlockSet*, void (*)(uint32_t, uint32_t, void*), void*) {}
void debris_reset() {}
void map_check_floating(int, int, int) {}
void map_check_floating_cells(const int (*)[3], int) {}
bool floating_search(int, int, int) { return false; }
void debris_update(float) {}
void debris_draw() {}
int debris_alive_count() { return 0; }
size_t floating_search_bytes() { return 0; }
