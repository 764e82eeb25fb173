// random: the program's own pseudo-random numbers, 0 to 32767, seed 1 at
// start (the spread of a shot draws from them, so a sequence is repeatable).
#pragma once

int random_next();
