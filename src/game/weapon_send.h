// weapon_send: the one road by which the local player's block actions,
// lines, hits and grenades reach the server.
//
// Public servers count an action that follows the previous one sooner than
// its tool allows, and kick after about ten in a minute; they ignore builds
// and digs more than 6 blocks away or at depth 62 or more, and lines longer
// than the player's blocks. Whatever the input does (held buttons, a frame
// hitch that runs several steps, a tool switch in a swing, the wheel), these
// functions keep what is sent within those rules:
// - block actions and lines: at least 0.1 s apart. One that comes too soon
//   waits in a short queue and goes out with weapon_send_flush (every frame);
//   one that waits too long, or is out of reach by then, is dropped;
// - hits: at least the interval of the tool that hit since the last hit;
// - grenades: at least 1 s apart.
// Times are window_time(). Main thread only.
#pragma once

#include <cstdint>

#include "network_protocol.h"

constexpr float SEND_BLOCK_INTERVAL = 0.1f;   // spade and block
constexpr float SEND_GRENADE_INTERVAL = 1.0f;
constexpr float SEND_REACH = 6.0f;            // blocks from the player
constexpr int SEND_DEPTH_LIMIT = 62;          // wire depth at which nothing is built or dug
constexpr int SEND_QUEUE = 16;
constexpr float SEND_QUEUE_WAIT = 1.0f;       // seconds an action may wait

enum { HIT_TORSO = 0, HIT_HEAD = 1, HIT_ARMS = 2, HIT_LEGS = 3, HIT_SPADE = 4 };

// The shortest time public servers accept between two actions of a tool:
// spade 0.1, block 0.1, grenade 1; the gun by weapon: rifle 0.2, SMG 0.05,
// shotgun 0.3. 0 for anything else.
float weapon_send_interval(int tool, int weapon);

// A PacketBlockAction for world cell (x, y, z). `reach` asks for the 6-block
// test (builds and spade digs; a gun's destroy may come from afar). Returns
// false when the action can never be sent (out of the world, too deep, out of
// reach); true when it was sent or queued.
bool weapon_send_block_action(int action, int x, int y, int z, bool reach);
// A PacketBlockLine between two world cells, `cells` long: never when the
// player has fewer blocks, an end is out of reach or too deep.
bool weapon_send_block_line(const int start[3], const int end[3], int cells);
// Sends what waits in the block queue as far as the interval allows; drops
// what waited too long or went out of reach (a build's block is returned).
void weapon_send_flush();
// Whether a destroy of this world cell was sent or queued and the block still
// stands: further hits on it send nothing more.
bool weapon_send_destroy_pending(int x, int y, int z);

// PacketHit on `target` with hit type 0-4, for the tool and weapon that hit;
// false (nothing sent) when too soon after the previous hit.
bool weapon_send_hit(int target, int type, int tool, int weapon);
// The hits of one shot (the shotgun's pellets): all of them in the same
// frame, which servers take as one shot, or none when the shot comes too
// soon after the previous one. At most WEAPON_PELLETS_MAX.
constexpr int WEAPON_PELLETS_MAX = 8;
struct WeaponShotHit {
    uint8_t target;
    uint8_t type;
};
bool weapon_send_shot_hits(const WeaponShotHit* hits, int count, int tool, int weapon);

// Whether a grenade may go out now, and sending it (false: too soon).
bool weapon_send_grenade_ready();
bool weapon_send_grenade(const PacketGrenade& message);

// A fresh start (spawn, new map, tests): empty queue, no pending destroys,
// every interval elapsed.
void weapon_send_reset();

// Block messages waiting in the queue (tests).
int weapon_send_queued();
