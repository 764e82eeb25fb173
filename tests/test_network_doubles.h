// Helpers shared by the network test programs: a recording send hook,
// message builders and a clean client state. Include from one file per
// program.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "test_game_hooks.h"
#include "world/camera.h"
#include "game/hud_chat.h"
#include "base/log.h"
#include "world/map.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "net/network_map.h"
#include "game/player.h"

// Every message the client sends, id byte first.
inline std::vector<std::vector<uint8_t>> sent_messages;
inline void record_send(const uint8_t* message, int length) {
    sent_messages.emplace_back(message, message + length);
}

// Hands one message (id, then payload) to the client's dispatch.
inline void deliver(std::vector<uint8_t> message) {
    network_dispatch(message.data(), (int)message.size());
}

inline void append_f32(std::vector<uint8_t>* out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    // Byte by byte: GCC 12's -O3 misreads a four-byte range insert here as
    // an overflow.
    for (int i = 0; i < 4; i++)
        out->push_back((uint8_t)(bits >> (8 * i)));
}

inline void append_i32(std::vector<uint8_t>* out, int32_t v) {
    for (int i = 0; i < 4; i++)
        out->push_back((uint8_t)((uint32_t)v >> (8 * i)));
}

inline void append_text(std::vector<uint8_t>* out, const std::string& text, bool terminated = true) {
    out->insert(out->end(), text.begin(), text.end());
    if (terminated)
        out->push_back(0);
}

// A clean client state: no players, empty chat, nothing sent, handlers on.
// Once per fuzzing process: a map with a slab over its middle, so that
// hostile block messages have something to destroy.
inline void fuzz_world_once() {
    static bool done = false;
    if (done)
        return;
    done = true;
    log_set_level(LOG_FATAL + 1);
    map_init();
    for (int x = 250; x < 262; x++)
        for (int z = 250; z < 262; z++)
            for (int h = 1; h < 6; h++)
                map_set(x, h, z, 0x336699);
}

inline void reset_client_state() {
    log_set_level(LOG_FATAL); // hostile input is logged by the thousand
    test_game_hooks();
    players_reset();
    memset(players, 0, sizeof players);
    players_reset();
    memset(&local_status, 0, sizeof local_status);
    memset(&game_state, 0, sizeof game_state);
    local_player_id = 0;
    network_connected = 1;
    network_joined = 0;
    network_custom_reason[0] = 0;
    chat_clear();
    sent_messages.clear();
    network_set_send_hook(record_send);
    camera = Camera{};
}
