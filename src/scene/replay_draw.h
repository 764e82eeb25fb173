// replay_draw: the playback bar of a replay.
#pragma once

// The playback bar over the game screen (the 2-D pass, window pixels):
// nothing unless a replay plays.
void replay_draw_2d();
