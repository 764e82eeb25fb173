// sound: short WAV samples played through OpenAL, heard by the local player
// alone (2-D, at the listener) or placed in the world (3-D, fading out
// linearly with distance, optionally following a player).
//
// The module owns the audio device, the table of samples loaded at start-up,
// a pool of 256 playing sources recycled every frame, and the listener, which
// follows the camera. Without an audio device every call does nothing and the
// game runs silently. Main thread only; nothing here blocks the frame.
//
// World positions are scaled by 0.6 into OpenAL units (positions, velocities
// and distances alike).
#pragma once

#include <cstdint>

// The samples, in their loading order. Other modules name a sound by its id;
// sound_sample_path gives the file ("wav/semishoot.wav", ...).
enum SoundId {
    SOUND_FOOTSTEP1, SOUND_FOOTSTEP2, SOUND_FOOTSTEP3, SOUND_FOOTSTEP4,
    SOUND_WADE1, SOUND_WADE2, SOUND_WADE3, SOUND_WADE4,
    SOUND_JUMP, SOUND_LAND, SOUND_WATERJUMP, SOUND_WATERLAND,
    SOUND_EXPLODE, SOUND_WATEREXPLODE, SOUND_GRENADEBOUNCE, SOUND_PIN,
    SOUND_FALLHURT, SOUND_PICKUP, SOUND_HORN,
    SOUND_SEMISHOOT, SOUND_SEMIRELOAD, SOUND_SMGSHOOT, SOUND_SMGRELOAD,
    SOUND_SHOTGUNSHOOT, SOUND_SHOTGUNRELOAD, SOUND_COCK,
    SOUND_HITGROUND, SOUND_HITPLAYER, SOUND_BUILD, SOUND_WOOSH, SOUND_WHACK, SOUND_DEATH,
    SOUND_BEEP1, SOUND_BEEP2, SOUND_SWITCH, SOUND_EMPTY, SOUND_INTRO,
    SOUND_DEBRIS, SOUND_BOUNCE, SOUND_IMPACT,
    SOUND_COUNT // 40
};

constexpr int SOUND_SOURCES = 256;      // the pool
constexpr float SOUND_SCALE = 0.6f;     // world units to OpenAL units
constexpr float SOUND_CUTOFF = 128.0f;  // 3-D sounds farther away horizontally are not played

// One loaded sample.
struct Sample {
    uint32_t buffer;          // OpenAL buffer id, 0 when not loaded
    float reference_distance; // blocks
    float max_distance;       // blocks
};

// The sample table, indexed by SoundId.
extern Sample sound_samples[SOUND_COUNT];

// A playing sound. Pool slots are recycled; a handle remembers the generation
// of its slot, so a stale handle (its sound ended and the slot was reused)
// does nothing. The zero handle is the "dummy": what a sound that was not
// played returns; every operation on it is harmless.
struct SoundHandle {
    uint32_t value; // slot + 1 in bits 0-8, generation above; 0 = none
};
constexpr SoundHandle SOUND_NONE {0};

// "wav/footstep1.wav" and so on; null for an id outside the table.
const char* sound_sample_path(int sound);

// Opens the default device, makes a context current, sets the clamped linear
// distance model and the listener gain (volume / 10 from the settings), loads
// the 40 samples of the table (a missing or unreadable one is fatal) and frees
// the pool. Without a device or context: a WARN line and silence from then on.
void sound_init();
// Loads one sample file (mixed down to mono) into the table; fatal when the
// file cannot be decoded. Nothing when sound is off.
void sound_load(int sound, const char* path, float reference_distance, float max_distance);
// Whether sound_init found a device and a context.
bool sound_enabled();

// Plays a sample: `local` for a 2-D sound at the listener, otherwise a 3-D
// sound at (x, y, z) in world coordinates. A 3-D sound more than 128 blocks
// from the camera horizontally is skipped. Returns the handle of the playing
// sound, or SOUND_NONE.
SoundHandle sound_create(bool local, int sound, float x, float y, float z);
// The same with a source velocity, in the caller's world units (scaled like
// positions): grenade bounces and explosions.
SoundHandle sound_create_moving(bool local, int sound, float x, float y, float z, float vx, float vy,
                                float vz);
// 3-D sounds only; a local sound or a stale handle ignores these.
void sound_set_position(SoundHandle handle, float x, float y, float z);
void sound_set_velocity(SoundHandle handle, float vx, float vy, float vz);
// The sound follows player `player` (0 to 255): each frame it moves to the
// player's position and velocity, and it stops when the player leaves.
// Any other id, or a stale handle, is ignored.
void sound_follow(SoundHandle handle, int player);
// Stops a sound at once (a stale handle is ignored).
void sound_stop(SoundHandle handle);
// Whether the handle's sound is still in the pool (playing or just ended).
bool sound_active(SoundHandle handle);

// The player slots a sound may follow.
constexpr int SOUND_PLAYERS = 256;

// Where the sound is heard from and who it follows, asked of the layers
// above: the camera is the listener (position, velocity in blocks per
// second, yaw and pitch in radians); a followed player's position and
// velocity, false once the player left. The program's root hands over the
// game's (game_sound_hooks, main_hooks.cpp); without them the listener stays at the origin and
// followed sounds stop.
struct SoundListener {
    float position[3];
    float velocity[3];
    float yaw, pitch;
};
struct SoundHooks {
    void (*listener)(SoundListener* out);
    bool (*followed)(int player, float position[3], float velocity[3]);
};
void sound_set_hooks(SoundHooks hooks);

// Once per frame: the listener follows the camera, followed sounds follow
// their players, finished sources are deleted and their slots freed.
void sound_update();

// The listener gain, 0 to 1 (callers pass volume / 10).
void sound_volume(float gain);
float sound_get_volume();

// Two groups under the listener gain, each with a gain of its own (0 to 1)
// that the sounds started from then on get: the interface's beeps and
// clicks (SOUND_BEEP1, SOUND_BEEP2, SOUND_SWITCH, SOUND_INTRO), and the
// effects, every other sound.
enum SoundGroup { SOUND_GROUP_EFFECTS = 0, SOUND_GROUP_INTERFACE = 1 };
void sound_group_volume(int group, float gain);
float sound_get_group_volume(int group);
int sound_group_of(int sound);

// Stops everything and closes the device; sound is off afterwards (exit, and
// tests that read what the device wrote).
void sound_close();

// Sources in use in the pool (for the HUD's debug line and tests).
int sound_playing_count();
