// A hostile server: arbitrary message ids and payloads into the client's
// dispatch, with a world loaded and players on it. The input is a sequence of
// messages, each a little-endian 16-bit length and then that many bytes (the
// id first).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "test_network_doubles.h"
#include "base/log.h"
#include "world/map.h"
#include "net/network_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_world_once();
    reset_client_state();
    network_connected = 0; // no answers to collect
    strcpy(game_state.teams[0].name, "Blue");
    strcpy(game_state.teams[1].name, "Green");
    for (int i = 0; i < 4; i++) {
        players[i].connected = players[i].alive = 1;
        players[i].team = (uint8_t)(i % 2);
    }
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = (size_t)data[at] | (size_t)data[at + 1] << 8;
        at += 2;
        if (length > size - at)
            length = size - at;
        // Each message in its own exact allocation, so overreads are caught.
        std::vector<uint8_t> message(data + at, data + at + length);
        network_dispatch(message.empty() ? nullptr : message.data(), (int)message.size());
        at += length;
    }
    // Never leave a transfer half done for the next input.
    if (network_map_loading)
        network_map_finish();
    return 0;
}
