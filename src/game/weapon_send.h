// weapon_send: the one road by which the local player's block actions,
// lines, hits and grenades reach the server.
//
// Public servers keep one timer per player for every block action (a build,
// a dig, a line, a gun's destroy) and measure each incoming one against the
// interval of its own kind since the last block action of any kind: a build,
// a line or a spade dig 0.1 s, a gun's destroy the weapon's interval (rifle
// 0.2 s, SMG 0.05 s, shotgun 0.3 s). They count one that comes sooner and
// kick after about ten in a minute. They ignore a gun's destroy while they
// count the magazine empty, builds and digs more than 6 blocks away or at
// depth 62 or more, and lines longer than the player's blocks. Whatever the
// input does (held buttons, a frame hitch that runs several steps, a tool
// switch in a swing, the wheel), these functions keep what is sent within
// those rules:
// Every interval below is kept with SEND_MARGIN_MS to spare, and never while the
// last action is overdue and unacknowledged (a loss: what follows it would
// reach the server together with it).
// - builds, digs and lines: on the block timer. One that comes too soon
//   waits in a short queue and goes out with weapon_send_flush (every frame);
//   one that waits too long, is out of reach by then, or whose tool is no
//   longer in hand is dropped. Blocks are paid (a build, a line) or given (a
//   spade's dig) when the action goes out, never for one that was dropped;
// - a gun's destroy: at most one per shot, at once or not at all, on the
//   block timer with the weapon's interval, and only while the magazine as
//   servers count it still holds a round after the shot;
// - hits: at least the interval of the tool that hit since the last hit;
// - grenades: at least 1 s apart.
// Times are clock_ms(). Main thread only.
#pragma once

#include <cstdint>

#include "net/network_protocol.h"

constexpr int64_t SEND_BLOCK_INTERVAL_MS = 100; // spade and block
constexpr int64_t SEND_GRENADE_INTERVAL_MS = 1000;
// What every timed action (block actions of each kind, grenades) waits
// beyond the server's interval: the path's jitter and both sides' service
// steps. A message lost on the way holds the next one back until it has
// been acknowledged (weapon_send.cpp).
constexpr int64_t SEND_MARGIN_MS = 25;
constexpr float SEND_REACH = 6.0f;            // blocks from the player
constexpr int SEND_DEPTH_LIMIT = 62;          // wire depth at which nothing is built or dug
constexpr int SEND_QUEUE = 16;
constexpr int64_t SEND_QUEUE_WAIT_MS = 1000;  // an action may wait

enum { HIT_TORSO = 0, HIT_HEAD = 1, HIT_ARMS = 2, HIT_LEGS = 3, HIT_SPADE = 4 };

// The shortest time (milliseconds) public servers accept between two actions
// of a tool: spade 100, block 100, grenade 1000; the gun by weapon: rifle
// 200, SMG 50, shotgun 300. 0 for anything else.
int64_t weapon_send_interval_ms(int tool, int weapon);

// A PacketBlockAction of the block tool (action 0, a build) or the spade
// (1, a dig; 2, the secondary swing's dig) for world cell (x, y, z). Returns
// false when the action can never be sent (out of the world, too deep, more
// than 6 blocks away); true when it was sent or queued. A build takes one of
// the local blocks and a dig (action 1) gives one, up to 50, when it goes
// out.
bool weapon_send_block_action(int action, int x, int y, int z);
// A PacketBlockLine between two world cells, `cells` long: never when the
// player has fewer blocks, an end is out of reach or too deep. The blocks
// are paid when it goes out.
bool weapon_send_block_line(const int start[3], const int end[3], int cells);
// The destroy of a block the local gun shot to pieces (world cell): sent at
// once when the block timer allows the weapon's interval and servers count a
// round left in the magazine; otherwise nothing (a later shot may try again).
bool weapon_send_gun_destroy(int x, int y, int z, int weapon);
// Sends what waits in the block queue as far as the timer allows; drops what
// waited too long, went out of reach or lost its tool.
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

// The magazine as servers count it. They fill it on spawn, restock and
// reload, and while the trigger is held with the gun in hand they spend one
// round at once and one more per fire delay, whether or not the client shot.
// Per frame: whether the trigger is held with the gun in hand.
void weapon_send_trigger(bool held, int64_t fire_delay_ms);
// Spawn, restock, the reload message: full, and counted afresh from now.
void weapon_send_magazine_full(int magazine_size, int64_t fire_delay_ms);
// Rounds servers count now, erring low by a little more than a frame.
int weapon_send_server_rounds();

// A new game (map start, disconnect): nothing queued or pending from the
// last one; the timers stay, so the first action of the next game is on time
// whatever the server remembers.
void weapon_send_clear();
// A fresh start (tests): empty queue, no pending destroys, every interval
// elapsed.
void weapon_send_reset();

// Block messages waiting in the queue (tests).
int weapon_send_queued();
