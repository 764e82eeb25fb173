// Sound: the OpenAL device, the sample table, the source pool and the
// listener.
#include "audio/sound.h"

#include <algorithm>

#include "base/config.h"
#include "base/file.h"
#include "base/log.h"
#include "audio/sound_library_log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <cmath>
#include <cstdlib>
#include <sndfile.h>
#include <string>

// Plays samples through a fixed pool of slots, each holding an OpenAL source that is created when
// a sound starts and deleted when it ends. sound_init opens the device and loads one mono buffer
// per table row; play then fills a slot and returns a handle made of slot and generation, which
// slot_of checks on each later use. sound_update has to run regularly: it moves the listener and
// the followed sounds, and it gives the slots of finished sounds back. Once sound_init has failed
// or sound_close has run, enabled is false and no call but a new sound_init reaches OpenAL.
Sample sound_samples[SOUND_COUNT];

namespace {

SoundHooks hooks; // the listener and the followed players, registered at start-up

struct SampleInfo {
    const char* path;
    float max_distance;
};

// Every reference distance is 0.1 block.
constexpr float REFERENCE_DISTANCE = 0.1f;

// Indexed by sound id, so the rows must stand in the order of the ids. A row too few would still
// compile and leave the last id with a null path. Distances are in blocks.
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

// source is valid only while in_use is true. generation outlives the sound: it grows with every
// release, which makes old handles to the slot invalid.
struct SoundSource {
    ALuint source;
    bool in_use;
    bool local;       // a 2-D sound, fixed at the listener
    int followed;     // player id, -1 for none
    uint32_t generation;
};

bool enabled;
ALCdevice* device;
ALCcontext* context;
SoundSource pool[SOUND_SOURCES];
// Kept even while sound is off, so that sound_get_volume returns what was set last.
float listener_gain = 1.0f;

// The other 23 bits of a handle hold the generation, so SOUND_SOURCES can be at most 511.
constexpr uint32_t SLOT_BITS = 9; // slot + 1 fits in 9 bits

// Slot 3 with generation 2 gives 4 | 2 << 9 = 1028. Adding 1 to the slot keeps every real handle
// different from 0, the value slot_of refuses.
SoundHandle handle_of(int slot) {
    return SoundHandle {(uint32_t)(slot + 1) | pool[slot].generation << SLOT_BITS};
}

// The pool slot a handle names while its sound is in the pool, or null.
SoundSource* slot_of(SoundHandle handle) {
    if (!enabled || handle.value == 0)
        return nullptr;
    // Undoes handle_of: 1028 & 511 is 4, so slot 3, and 1028 >> 9 is generation 2. A low part of 0
    // becomes slot -1 and is refused below.
    int slot = (int)(handle.value & ((1u << SLOT_BITS) - 1)) - 1;
    if (slot < 0 || slot >= SOUND_SOURCES)
        return nullptr;
    SoundSource* s = &pool[slot];
    // A slot may have been reused since the handle was made; the differing generation then keeps
    // an old handle from steering or stopping the new sound.
    if (!s->in_use || (s->generation & ((1u << (32 - SLOT_BITS)) - 1)) != handle.value >> SLOT_BITS)
        return nullptr;
    return s;
}

// Frees the slot and invalidates its handles. The generation wraps within 23 bits, the room it has
// in a handle. Must be called only for a slot in use.
void release(SoundSource* s) {
    alSourceStop(s->source);
    alDeleteSources(1, &s->source);
    s->source = 0;
    s->in_use = false;
    s->followed = -1;
    s->generation = (s->generation + 1) & ((1u << (32 - SLOT_BITS)) - 1);
}

// Where the listener is; the origin without a hook.
SoundListener listener_now() {
    SoundListener l{};
    if (hooks.listener)
        hooks.listener(&l);
    return l;
}

// Height is left out, so a sound straight above or below the listener passes the cutoff at any
// height. Squared, to spare the root.
float horizontal_distance_squared(float x, float z) {
    SoundListener l = listener_now();
    float dx = x - l.position[0], dz = z - l.position[2];
    return dx * dx + dz * dz;
}

// Indexed by the group ids, effects and interface. The gain is read when a sound starts, so a
// change does not reach sounds already playing.
float group_gain[2] = {1.0f, 1.0f};

// Starts a sound in the first free slot and returns its handle, or SOUND_NONE if sound is off, the
// id is out of range, its buffer is not loaded, the place is too far off or OpenAL gives no
// source.
SoundHandle play(bool local, int sound, float x, float y, float z, float vx, float vy, float vz) {
    if (!enabled || sound < 0 || sound >= SOUND_COUNT || sound_samples[sound].buffer == 0)
        return SOUND_NONE;
    if (!local) {
        float d = horizontal_distance_squared(x, z);
        // Written as a negated <= because a NaN coordinate makes every comparison false; a plain >
        // would let it through.
        if (!(d <= SOUND_CUTOFF * SOUND_CUTOFF))
            return SOUND_NONE; // too far to hear, or not a place at all
    }
    int slot = -1;
    for (int i = 0; i < SOUND_SOURCES; i++)
        if (!pool[i].in_use) {
            slot = i;
            break;
        }
    if (slot < 0) {
        log_warn("Could not find free sound channel!");
        slot = 0;
        release(&pool[0]); // slot 0's sound gives way, its source deleted
    }
    SoundSource* s = &pool[slot];
    // Clears any error left by earlier calls, so the check below sees only that of alGenSources.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    // The slot has not been marked in use yet, so returning here leaves it free.
    if (alGetError() != AL_NO_ERROR || source == 0)
        return SOUND_NONE; // the library has no more sources to give
    s->source = source;
    s->in_use = true;
    s->local = local;
    s->followed = -1;
    const Sample& sample = sound_samples[sound];
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, group_gain[sound_group_of(sound)]);
    if (local) {
        // A source relative to the listener at position 0 has distance 0, so it plays at its full
        // gain wherever the listener goes.
        alSourcef(source, AL_REFERENCE_DISTANCE, 0.0f);
        alSourcef(source, AL_MAX_DISTANCE, 2048.0f);
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_VELOCITY, 0, 0, 0);
    } else {
        // Positions and both distances carry the same scale, so it cancels out of the linear
        // falloff. A footstep (0.1 to 32 blocks) heard from 16 blocks has the gain 1 - 15.9 /
        // 31.9, about 0.5, before the group and listener gains.
        alSourcef(source, AL_REFERENCE_DISTANCE, sample.reference_distance * SOUND_SCALE);
        alSourcef(source, AL_MAX_DISTANCE, sample.max_distance * SOUND_SCALE);
        alSource3f(source, AL_POSITION, x * SOUND_SCALE, y * SOUND_SCALE, z * SOUND_SCALE);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSource3f(source, AL_VELOCITY, vx * SOUND_SCALE, vy * SOUND_SCALE, vz * SOUND_SCALE);
    }
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcei(source, AL_BUFFER, (ALint)sample.buffer);
    alSourcePlay(source);
    return handle_of(slot);
}

} // namespace

const char* sound_sample_path(int sound) {
    return sound >= 0 && sound < SOUND_COUNT ? SAMPLE_TABLE[sound].path : nullptr;
}

// The game's one warning, with what the library said last, if anything.
static void warn_without_sound(const char* what) {
    // Also ends the capture begun in sound_init, so a failing path there needs no end call of its
    // own.
    std::string said = sound_library_log_end();
    if (said.empty())
        log_warn("%s", what);
    else
        log_warn("%s (%s)", what, said.c_str());
}

// Opens the device, applies the saved volumes and loads all samples. Failure to open leaves the
// game running without sound, but a sample that cannot be loaded ends the program in sound_load.
void sound_init() {
    // Set before anything is open because sound_volume and sound_load below do nothing to OpenAL
    // without it; each failing path clears it again.
    enabled = true;
    sound_library_log_begin();
    device = alcOpenDevice(nullptr);
    if (!device) {
        warn_without_sound("Could not open sound device!");
        enabled = false;
        return;
    }
    context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        warn_without_sound("Could not enter sound device context!");
        if (context)
            alcDestroyContext(context);
        context = nullptr;
        alcCloseDevice(device);
        device = nullptr;
        enabled = false;
        return;
    }
    sound_library_log_end(); // what it said while opening, at DEBUG
    // Gain falls in a straight line from the reference distance to the maximum distance and is
    // held constant outside that range.
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    // The settings run in tenths: a volume of 7 becomes a gain of 0.7.
    sound_volume((float)settings.volume / 10.0f);
    sound_group_volume(SOUND_GROUP_EFFECTS, (float)settings.effects_volume / 10.0f);
    sound_group_volume(SOUND_GROUP_INTERFACE, (float)settings.interface_volume / 10.0f);
    for (int i = 0; i < SOUND_COUNT; i++)
        sound_load(i, SAMPLE_TABLE[i].path, REFERENCE_DISTANCE, SAMPLE_TABLE[i].max_distance);
    // Empties the pool but keeps each generation, so handles from before a sound_close stay
    // invalid after a new start.
    for (SoundSource& s : pool)
        s = {0, false, false, -1, s.generation};
}

// Decodes the file into 16-bit mono and replaces the sample's buffer. An unreadable file or one
// with unusable figures is fatal.
void sound_load(int sound, const char* path, float reference_distance, float max_distance) {
    if (!enabled || sound < 0 || sound >= SOUND_COUNT)
        return;
    SF_INFO info {};
    SNDFILE* file = sf_open(file_find(path).c_str(), SFM_READ, &info);
    // The frame limit keeps frames x channels x 2 bytes within a 32-bit int, which both the
    // allocation and the ALsizei below depend on.
    if (!file || info.channels < 1 || info.frames < 0 || info.samplerate <= 0 ||
        info.frames > (sf_count_t)(INT32_MAX / 2 / info.channels)) {
        if (file)
            sf_close(file);
        log_fatal("Could not load sound %s", path);
        exit(1);
    }
    size_t frames = (size_t)info.frames;
    // A file with no frames still asks for one, since malloc(0) may return null and would look
    // like a failed allocation.
    auto* data = (int16_t*)malloc((frames ? frames : 1) * (size_t)info.channels * sizeof(int16_t));
    CHECK_ALLOC(data, "sound_load");
    sf_count_t read = sf_readf_short(file, data, info.frames);
    sf_close(file);
    // Goes on with the frames actually decoded, which may be fewer than the header promised; an
    // error counts as none.
    frames = read > 0 ? (size_t)read : 0;
    // OpenAL places only mono buffers in space; a stereo one would ignore position and distance.
    if (info.channels > 1) {
        // Mono: the mean of each frame's channels (truncating).
        for (size_t i = 0; i < frames; i++) {
            int sum = 0;
            for (int c = 0; c < info.channels; c++)
                sum += data[i * (size_t)info.channels + (size_t)c];
            // Mixing in place works because frame i is written at index i, never ahead of the
            // samples still to be read. A stereo frame of 3 and -6 becomes -3 / 2 = -1.
            data[i] = (int16_t)(sum / info.channels);
        }
    }
    Sample* sample = &sound_samples[sound];
    if (sample->buffer)
        alDeleteBuffers(1, &sample->buffer);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, data, (ALsizei)(frames * sizeof(int16_t)), info.samplerate);
    free(data);
    sample->buffer = buffer;
    sample->reference_distance = reference_distance;
    sample->max_distance = max_distance;
}

bool sound_enabled() { return enabled; }

SoundHandle sound_create(bool local, int sound, float x, float y, float z) {
    return play(local, sound, x, y, z, 0, 0, 0);
}

SoundHandle sound_create_moving(bool local, int sound, float x, float y, float z, float vx, float vy, float vz) {
    return play(local, sound, x, y, z, vx, vy, vz);
}

// A stale handle is ignored, and so is a local sound, which must stay at the listener.
void sound_set_position(SoundHandle handle, float x, float y, float z) {
    SoundSource* s = slot_of(handle);
    if (s && !s->local)
        alSource3f(s->source, AL_POSITION, x * SOUND_SCALE, y * SOUND_SCALE, z * SOUND_SCALE);
}

void sound_set_velocity(SoundHandle handle, float vx, float vy, float vz) {
    SoundSource* s = slot_of(handle);
    if (s && !s->local)
        alSource3f(s->source, AL_VELOCITY, vx * SOUND_SCALE, vy * SOUND_SCALE, vz * SOUND_SCALE);
}

// From the next sound_update on, the sound takes its place and speed from the followed hook and
// ends when the hook reports the player gone. An id out of range changes nothing.
void sound_follow(SoundHandle handle, int player) {
    SoundSource* s = slot_of(handle);
    if (s && player >= 0 && player < SOUND_PLAYERS)
        s->followed = player;
}

void sound_stop(SoundHandle handle) {
    if (SoundSource* s = slot_of(handle))
        release(s);
}

// A sound that has played out still counts as active until sound_update has released it.
bool sound_active(SoundHandle handle) { return slot_of(handle) != nullptr; }

void sound_set_hooks(SoundHooks h) {
    hooks = h;
}

void sound_update() {
    if (!enabled)
        return;
    SoundListener l = listener_now();
    alListener3f(AL_POSITION, l.position[0] * SOUND_SCALE, l.position[1] * SOUND_SCALE, l.position[2] * SOUND_SCALE);
    alListener3f(AL_VELOCITY, l.velocity[0] * SOUND_SCALE, l.velocity[1] * SOUND_SCALE,
                 l.velocity[2] * SOUND_SCALE);
    float sp = sinf(l.pitch);
    // The first three values look forward, the last three point up. Pitch is measured from
    // straight up: at pi/2 with yaw 0 the vector is (0, 0, 1), level along +z.
    const float orientation[6] = {sp * sinf(l.yaw), cosf(l.pitch), sp * cosf(l.yaw), 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    for (SoundSource& s : pool) {
        if (!s.in_use)
            continue;
        // Starts as stopped, so a failed query, which writes nothing, releases the slot instead of
        // holding it forever.
        ALint state = AL_STOPPED;
        alGetSourcei(s.source, AL_SOURCE_STATE, &state);
        bool playing = state == AL_PLAYING || state == AL_INITIAL;
        if (playing && s.followed >= 0) {
            float position[3], velocity[3];
            // Asked for local sounds too: they are not moved, but they also end with their player.
            if (!hooks.followed || !hooks.followed(s.followed, position, velocity)) {
                playing = false; // the player left: so does the sound
            } else if (!s.local) {
                alSource3f(s.source, AL_POSITION, position[0] * SOUND_SCALE, position[1] * SOUND_SCALE,
                           position[2] * SOUND_SCALE);
                alSource3f(s.source, AL_VELOCITY, velocity[0] * SOUND_SCALE, velocity[1] * SOUND_SCALE,
                           velocity[2] * SOUND_SCALE);
            }
        }
        if (!playing)
            release(&s);
    }
}

void sound_volume(float gain) {
    // The negated test also catches a NaN, which becomes 0.
    if (!(gain >= 0.0f))
        gain = 0.0f;
    if (gain > 1.0f)
        gain = 1.0f;
    listener_gain = gain;
    if (enabled)
        alListenerf(AL_GAIN, gain);
}

float sound_get_volume() { return listener_gain; }

// The result indexes group_gain in play. A sound not listed here falls under effects.
int sound_group_of(int sound) {
    switch (sound) {
    case SOUND_BEEP1: case SOUND_BEEP2: case SOUND_SWITCH: case SOUND_INTRO: return SOUND_GROUP_INTERFACE;
    default: return SOUND_GROUP_EFFECTS;
    }
}

void sound_group_volume(int group, float gain) {
    if (group != SOUND_GROUP_EFFECTS && group != SOUND_GROUP_INTERFACE)
        return;
    group_gain[group] = gain >= 0.0f ? std::min(gain, 1.0f) : 0.0f; // a NaN is silence
}

float sound_get_group_volume(int group) {
    return group == SOUND_GROUP_EFFECTS || group == SOUND_GROUP_INTERFACE ? group_gain[group] : 0.0f;
}

// Counts slots in use, including sounds that have ended since the last sound_update.
int sound_playing_count() {
    int n = 0;
    for (const SoundSource& s : pool)
        n += s.in_use;
    return n;
}

// Sources go before buffers, because OpenAL refuses to delete a buffer still attached to a source,
// and both go while their context is current. Calling it again, or after a failed start, does
// nothing.
void sound_close() {
    if (!enabled)
        return;
    for (SoundSource& s : pool)
        if (s.in_use)
            release(&s);
    for (Sample& sample : sound_samples) {
        if (sample.buffer)
            alDeleteBuffers(1, &sample.buffer);
        sample = {};
    }
    // A context must not be current when it is destroyed, and the device can be closed only after
    // its contexts are gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
    enabled = false;
}
