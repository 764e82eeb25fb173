// Sound playback. Until the device code lands every call is silent and safe.
#include "sound.h"

// Answers the sound calls without playing anything: calls that start a sound return SOUND_NONE,
// queries report silence and the rest do nothing. Two things carry real data, the table of sample
// paths and hearing distances, looked up by sound number, and the volume, which is stored and read
// back. No call depends on another having run first.
Sample sound_samples[SOUND_COUNT];

namespace {

struct SampleInfo {
    const char* path;
    float max_distance;
};

// Rows are found by position, so they must stay in the order of the sound numbers; inserting or
// moving one shifts the path and distance of those after it. A row missing at the end would read
// as a null path and distance 0.
constexpr SampleInfo SAMPLE_TABLE[SOUND_COUNT] = {
    {"wav/footstep1.wav", 32}, {"wav/footstep2.wav", 32}, {"wav/footstep3.wav", 32},
    {"wav/footstep4.wav", 32}, {"wav/wade1.wav", 32},     {"wav/wade2.wav", 32},
    {"wav/wade3.wav", 32},     {"wav/wade4.wav", 32},     {"wav/jump.wav", 32},
    {"wav/land.wav", 32},      {"wav/waterjump.wav", 32}, {"wav/waterland.wav", 32},
    {"wav/explode.wav", 53},   {"wav/waterexplode.wav", 53}, {"wav/grenadebounce.wav", 48},
    {"wav/pin.wav", 48},       {"wav/fallhurt.wav", 32},  {"wav/pickup.wav", 1024},
    {"wav/horn.wav", 1024},    {"wav/semishoot.wav", 96}, {"wav/semireload.wav", 16},
    {"wav/smgshoot.wav", 96},  {"wav/smgreload.wav", 16}, {"wav/shotgunshoot.wav", 96},
    {"wav/shotgunreload.wav", 16}, {"wav/cock.wav", 16},  {"wav/hitground.wav", 32},
    {"wav/hitplayer.wav", 32}, {"wav/build.wav", 32},     {"wav/woosh.wav", 32},
    {"wav/whack.wav", 32},     {"wav/death.wav", 24},     {"wav/beep1.wav", 1024},
    {"wav/beep2.wav", 1024},   {"wav/switch.wav", 1024},  {"wav/empty.wav", 1024},
    {"wav/intro.wav", 1024},   {"wav/debris.wav", 53},    {"wav/bounce.wav", 32},
    {"wav/impact.wav", 53},
};

float volume_gain = 1.0f;

} // namespace

// Any number outside 0 to SOUND_COUNT - 1 gives null, so callers must test before using the path.
const char* sound_sample_path(int sound) {
    return sound >= 0 && sound < SOUND_COUNT ? SAMPLE_TABLE[sound].path : nullptr;
}
float sound_sample_max_distance(int sound) {
    return sound >= 0 && sound < SOUND_COUNT ? SAMPLE_TABLE[sound].max_distance : 0.0f;
}
void sound_init() {}
void sound_load(int, const char*, float, float) {}
bool sound_enabled() { return false; }
SoundHandle sound_create(bool, int, float, float, float) { return SOUND_NONE; }
SoundHandle sound_create_moving(bool, int, float, float, float, float, float, float) { return SOUND_NONE; }
void sound_set_position(SoundHandle, float, float, float) {}
void sound_set_velocity(SoundHandle, float, float, float) {}
void sound_follow(SoundHandle, int) {}
void sound_stop(SoundHandle) {}
bool sound_active(SoundHandle) { return false; }
void sound_update() {}
// The gain is kept as given, with no clamping.
void sound_volume(float gain) { volume_gain = gain; }
float sound_get_volume() { return volume_gain; }
int sound_playing_count() { return 0; }
