// weapon: the three guns and what the tools do.
//
// The local player's gun fires hitscan shots with spread and recoil and is
// reloaded; the spade hits players and digs; the block tool builds single
// blocks and lines. The client decides the hits of its own player and tells
// the server (PacketHit, PacketBlockAction, PacketBlockLine), always through
// weapon_send.h, which keeps what goes out within what public servers accept;
// the server answers with the authoritative effects. Other players' shots and
// swings are reproduced here for the eye and ear only. Grenades are grenade.h.
//
// Main thread only. Times are clock_ms(). Positions are world axes; a
// position's height h lies at h + 1 in the map's cells, as the wire's z =
// 63 - h names map cell 63 - floor(z) (the camera sits 1.1 over h).
//
// Entry points for the frame's tool step (tool_step.h), from the intent:
//   fire press, gun in hand        -> weapon_primary_press()
//   fire press, block in hand      -> weapon_block_press()
//   fire press/release, grenade    -> grenade_press() / grenade_release() (grenade.h)
//   aim press, gun in hand         -> the aiming fire bit flips (tool_step.cpp)
//   aim release, line dragged      -> weapon_line_finish(start of the line)
// and the reload key (in-game input) -> weapon_reload(). Once per frame the
// tool step runs weapon_update (first person), weapon_build (first person,
// the block in hand) and player_use_tools (always), before anything is drawn.
#pragma once

#include <cstdint>

struct Player;

enum { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2, WEAPON_COUNT = 3 };

struct WeaponInfo {
    int magazine_size;
    int reserve;            // rounds in reserve at spawn
    int delay_ms;           // between shots
    int pellets;
    float spread;
    int block_damage;
    float recoil_up;        // radians
    float recoil_side;      // sideways factor
    float recoil_animation; // amplitude of the drawn kick
    const char* name;       // as the kill feed writes it
    const char* shot_sound;
    const char* reload_sound;
    const char* model;
    const char* tracer_model;
    const char* casing_model;
};

// The table entry of a weapon number; any number above 2 is no weapon: all
// zeros, empty name and no files.
const WeaponInfo* weapon_info(int weapon);

constexpr float WEAPON_RANGE = 128.0f;
constexpr float SPADE_RANGE = 4.0f;
constexpr int64_t TOOL_READY_MS = 500; // after a switch or a use
constexpr int64_t RELOAD_MS = 2500;
constexpr int64_t SHELL_MS = 500;      // the shotgun loads one shell per this
// How long a rifle or SMG reload waits past RELOAD_MS for the server's
// answer before it loads by itself (a server that never answers).
constexpr int64_t RELOAD_ANSWER_WAIT_MS = 1000;
constexpr float BUILD_REACH_SQUARED = 25.0f;
constexpr int BLOCKS_MAX = 50;

// The local weapon, beside the counters of LocalStatus.
struct WeaponState {
    uint8_t reloading;
    uint8_t answered; // the server's answer to the running reload has come
    int64_t reload_start; // clock_ms()
    int64_t last_shot;
};
extern WeaponState weapon_state;

// The crosshair target for the HUD: the nearest other player under the
// crosshair (-1 none) and the part hit (0 torso, 1 head, 2 arms, 3 legs).
extern int weapon_target_player;
extern int weapon_target_part;

// Start-up: the local weapon reset and nothing waiting to be sent.
void weapon_init();

// Local magazine and reserve from the table for the local weapon, reloading
// cleared. On spawn, restock and state data.
void weapon_reset();

// The reload key: starts a reload when there is something to load. The
// trigger is reported released first: servers clear their shooting state on
// a reload and set it again only when the primary-fire bit changes.
void weapon_reload();
// The server's answer to a reload (PacketWeaponReload for the local player):
// the magazine as the server counts it is refilled now, and while the reload
// runs the counts are taken; a rifle or SMG reload ends with it.
void weapon_reload_answer(int magazine, int reserve);
// The fire bits the server is told: the primary bit reads up while the gun
// in hand cannot fire (a reload, the raise after a switch or a reload), so
// that it changes (and the server's shooting state is set again) when firing
// resumes with the trigger still held.
uint8_t weapon_fire_bits_to_send();
// min(magazine size, reserve, magazine size - magazine), at least 0.
int weapon_reload_amount();
bool weapon_is_reloading();
// The shotgun only: the reload stops and the gun is ready at once.
void weapon_interrupt_reload();

// Per frame (the tool step), local player in first person: the reload's progress, then
// shooting while the primary button is held.
void weapon_update();
// One shot of the local player: every pellet's hit, the messages, the
// effects and the recoil.
void weapon_shoot();
// One spent case ejected by player `player` (0 to 255), from the ejection
// point and direction that the pose stored for it, with its weapon's
// casing model (GameHooks.casing).
void particle_add_casing(int player);

// Adds the player's spread to a direction (random_next, two numbers per
// component).
void weapon_spread(const Player* player, float direction[3]);
// The recoil of one shot at `now`: turns the camera.
void weapon_recoil(const Player* player, int64_t now);

// Left press with the gun: a running shotgun reload stops; an empty magazine
// clicks and shows "RELOAD".
void weapon_primary_press();

// The camera's build target: the empty cell in front of the first solid one
// along the view, when it exists, lies above height 1 and its corner is
// nearer than 5 blocks to the camera. World cell into `cell`.
bool weapon_block_target(int cell[3]);
// Whether a block at this world cell would overlap the player standing (or
// crouching) at its position, up to the eyes.
bool weapon_cell_in_player(const Player* player, const int cell[3]);
// Fire press with the block in first person: a press the block cannot act
// on yet (being raised after a switch, a block placed under 0.5 s ago) is
// kept for a second and builds as soon as the block is ready, so that no
// click is lost.
void weapon_block_press();
// Per frame (the tool step) with the block tool: while the primary button
// is held, or a kept press waits, one block every 0.5 s at the build target,
// never into the player.
void weapon_build();

// Right release of a line dragged from `start` (world cell; the input keeps
// it in block_line, hud_game.h): with the block in hand, the line to the
// current build target is sent when the blocks suffice (the server builds
// it) and paid for.
void weapon_line_finish(const int start[3]);
// The cells of a line from `start` to the current build target, wire
// coordinates, start first (at most 64); 0 without a target. `cells` holds 64.
struct MapCell;
int weapon_line_cells(const int start[3], MapCell* cells);

// Once per frame for every player, in the tool step: spade swings, the
// crosshair target and other players' shots.
void player_use_tools();
