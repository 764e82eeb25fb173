// random: the program's own linear congruential generator.
#include "base/random.h"

#include <cstdint>

namespace {
uint32_t random_seed = 1;
}

int random_next() {
    random_seed = random_seed * 214013u + 2531011u;
    return (int)((random_seed >> 16) & 0x7FFF);
}
