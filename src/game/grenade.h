// grenade: thrown grenades, their flight and bounces, the explosion effects,
// and the local player's pin, cook and throw.
//
// Grenades of every player live in one pool of GRENADE_POOL slots. They are
// started by the local throw and by the server's PacketGrenade (through
// grenade_start_wire, which checks the server's values first), moved 60
// times a second by grenade_update and drawn by the scene (grenade_draw). The blocks a
// grenade destroys and the damage it does come from the server; here it is
// only seen and heard. Main thread only.
//
// Input entry points, for the frame's tool step (tool_step.h: fire, first
// person, grenade in hand):
//   press   -> grenade_press()    pulls the pin (true when accepted)
//   release -> grenade_release()  throws the grenade whose pin that press pulled
// and once per frame in first person the tool step calls grenade_hold_check(),
// which drops a grenade held longer than its fuse at the player's feet.
#pragma once

#include <cstdint>

#include "net/network_protocol.h"

constexpr int GRENADE_POOL = 768;
constexpr float GRENADE_FUSE = 3.0f;       // seconds from the pin to the explosion
constexpr float GRENADE_FUSE_MAX = 10.0f;  // a longer fuse from a server is cut to this
constexpr float GRENADE_SPEED_MAX = 10.0f; // per velocity component, blocks per 1/32 s
constexpr float GRENADE_REST = 0.36f;      // velocity kept by a bounce

enum { GRENADE_MOVED = 0, GRENADE_BOUNCED = 1, GRENADE_BOUNCED_FAST = 2 };

struct Grenade {
    uint8_t active;
    uint8_t thrower;     // player id
    float fuse;          // seconds from creation to explosion
    int64_t created;     // clock_ms() at creation
    float position[3];   // world axes
    float velocity[3];   // world axes, blocks per 1/32 second
};

extern Grenade grenade_pool[GRENADE_POOL];

// The last explosion: when (clock_ms, 0 for none) and where, world axes. The
// HUD flashes the screen with it.
struct GrenadeBlast {
    int64_t time;
    float position[3];
};
extern GrenadeBlast grenade_last_blast;

// The first inactive slot, or the last slot when every one is in use. The
// slot is returned cleared and active.
Grenade* grenade_new();

// Starts a grenade (world axes). Values that are not finite start nothing;
// the fuse is kept within [0, GRENADE_FUSE_MAX], the position within a band
// of 64 blocks around the map and each velocity component within
// +-GRENADE_SPEED_MAX, so no value can reach a cell index or a timer
// unchecked. Returns the slot or null.
Grenade* grenade_start(int thrower, float fuse, const float position[3], const float velocity[3]);

// The same for a PacketGrenade (wire axes), as the server relays them.
Grenade* grenade_start_wire(const PacketGrenade& message);

// One fixed step for every active grenade: a grenade whose fuse ran out
// explodes (sound and smoke, the slot freed), the others move and a fast
// bounce is heard.
void grenade_update(float dt);

// One step of flight with the bounce rules: GRENADE_MOVED when the grenade
// moved freely, else it stays, the velocity components that hit are reversed,
// all are kept at 36 %, and the result is GRENADE_BOUNCED_FAST when any
// component was above 0.1 before, else GRENADE_BOUNCED.
int grenade_move(Grenade* grenade, float dt);

int grenade_active_count();
void grenade_clear(); // every slot free (a new map, tests)

// ---- The local player's grenade.

// Left press with the grenade in first person: when the player is alive,
// holds the grenade, has grenades left and the last throw is at least 0.5 s
// old (and the server's 1 s between grenades has passed), the pin is pulled
// (wav/pin.wav), the primary start time is now and true is returned. A
// press that comes too soon (the grenade still being raised after a switch,
// just thrown) is kept, for up to 1.5 s, and pulls the pin as soon as it can;
// false then.
bool grenade_press();
// Left release: throws the grenade pinned by an accepted press (fuse =
// 3 - time held; a grenade past its fuse drops at the feet with fuse 0). The
// release of a kept press makes it a tap: thrown as soon as its pin is
// pulled. A release without a press, or after grenade_hold_check already
// dropped the grenade, throws nothing.
void grenade_release();
// Per frame (the tool step) in first person: a kept press pulls its pin
// once it can; a pinned grenade held (primary fire bit set) longer than its
// fuse is dropped at the player's feet with fuse 0, sent, and started
// locally as the server would relay it. A grenade put away or a death
// forgets the pin and a kept press.
void grenade_hold_check();
// Whether a pulled pin waits for its release (the HUD's cook display).
bool grenade_pinned();
