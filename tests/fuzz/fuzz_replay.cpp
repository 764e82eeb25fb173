// A hostile replay file: the reader and playback together, with the real
// handlers behind them, a world loaded and players on it. The input is the
// whole file.
#include <cstdint>
#include <cstring>

#include "test_network_doubles.h"
#include "base/log.h"
#include "world/map.h"
#include "net/network_map.h"
#include "game/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_world_once();
    reset_client_state();
    network_connected = 0;
    if (replay_open_bytes(data, size)) {
        // Forward to the middle, back to the start, then to the end.
        replay_seek(replay_length() / 2);
        replay_seek(0.0);
        replay_update(0.5);
        // Timedemo's walk, skipping the idle stretches, for a while.
        for (int i = 0; i < 256; i++) {
            replay_skip_idle(1.0);
            if (!replay_step_tick())
                break;
        }
        replay_seek(1e9);
        replay_close();
    }
    if (network_map_loading)
        network_map_finish();
    return 0;
}
