// server_relay: the states a client announces (keys, fire, tool, colour,
// reload, weapon) passed on to the others only when they change, and at most
// at the rate a client sends them in play; a change that comes sooner waits
// and goes out with the latest value, so that the others end up right.
#include "server_internal.h"

#include <algorithm>

namespace {

struct RelayRate {
    double per_second; // relays a second in the long run
    double burst;      // relays that may go at once after a quiet while
    bool while_alive;  // only a live player's state means anything to the others
};

// A client sends a state when it changes, at most once a frame; people do not
// change keys, fire, tool or colour much more often than this, a reload takes
// a second or more and a weapon change kills a live player.
constexpr RelayRate RATES[RELAY_KINDS] = {
    {20, 5, true},   // input keys
    {20, 5, true},   // fire buttons
    {10, 4, false},  // tool
    {10, 4, false},  // colour
    {4, 2, true},    // reload
    {2, 2, false},   // weapon
};

ProtoBytes relay_message(uint8_t id, RelayKind kind, int64_t v) {
    switch (kind) {
    case RELAY_INPUT: return proto_input_data(id, (uint8_t)v);
    case RELAY_FIRE: return proto_weapon_input(id, (uint8_t)v);
    case RELAY_TOOL: return proto_set_tool(id, (uint8_t)v);
    case RELAY_COLOR: return proto_set_color(id, Rgb{(uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v});
    case RELAY_RELOAD: return proto_weapon_reload(id, (uint8_t)(v >> 8), (uint8_t)v);
    case RELAY_WEAPON: return proto_change_weapon(id, (uint8_t)v);
    default: return {};
    }
}

bool waiting(const RelayState& r) { return r.value >= 0 && r.value != r.told; }

void send_relay(Server* s, int id, RelayKind kind) {
    RelayState& r = s->players[id].relay[kind];
    server_send_all(s, relay_message((uint8_t)id, kind, r.value), id);
    r.told = r.value;
}

// Sends the waiting value when the player's budget for the kind allows.
void try_relay(Server* s, int id, RelayKind kind, double now) {
    Player& p = s->players[id];
    RelayState& r = p.relay[kind];
    const RelayRate& rate = RATES[kind];
    if (!waiting(r) || (rate.while_alive && !p.alive)) return;
    r.tokens = r.at < 0 ? rate.burst : std::min(rate.burst, r.tokens + (now - r.at) * rate.per_second);
    r.at = now;
    if (r.tokens < 1) return;
    r.tokens -= 1;
    send_relay(s, id, kind);
}

void set_known(RelayState& r, int64_t v) { r.told = r.value = v; }

} // namespace

void relay_start(Server* s, int id) {
    Player& p = s->players[id];
    for (RelayState& r : p.relay) r = RelayState();
    relay_respawn(s, id);
}

void relay_respawn(Server* s, int id) {
    Player& p = s->players[id];
    // A death stops the keys and fire for the others; a spawn also gives the
    // gun and the player's weapon. The colour is kept either way.
    set_known(p.relay[RELAY_INPUT], 0);
    set_known(p.relay[RELAY_FIRE], 0);
    set_known(p.relay[RELAY_RELOAD], -1);
    if (p.alive) {
        set_known(p.relay[RELAY_TOOL], TOOL_GUN);
        set_known(p.relay[RELAY_WEAPON], p.weapon);
    }
}

void relay_state(Server* s, int id, RelayKind kind, int64_t value) {
    s->players[id].relay[kind].value = value;
    try_relay(s, id, kind, server_now(s));
}

void relay_flush(Server* s, double now) {
    for (int i = 0; i < (int)s->players.size(); i++) {
        const Player& p = s->players[i];
        if (!p.used || !p.joined || p.kicked) continue;
        for (int k = 0; k < RELAY_KINDS; k++)
            if (waiting(p.relay[k])) try_relay(s, i, (RelayKind)k, now);
    }
}

void relay_force(Server* s, int id, RelayKind kind) {
    if (id < 0 || id >= (int)s->players.size()) return;
    Player& p = s->players[id];
    if (p.used && p.joined && waiting(p.relay[kind])) send_relay(s, id, kind);
}
