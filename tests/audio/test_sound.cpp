// Sound through the audio library's file-writing backend: this process points
// the library at its own configuration (ALSOFT_CONF), which sends the mix to
// a WAV file in the test's run folder, and the test reads back what was heard.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <cmath>
#include <cstdlib>
#include <sndfile.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "world/camera.h"
#include "base/config.h"
#include "test_game_hooks.h"
#include "harness.h"
#include "base/log.h"
#include "world/map.h"
#include "game/map_physics.h"
#include "game/player.h"
#include "audio/sound.h"

namespace {

// One run folder per process: the library reads its configuration once.
harness::RunFolder& run() {
    static harness::RunFolder folder;
    return folder;
}

std::string mix_path() { return run().file("mix.wav"); }

void configure_once() {
    test_game_hooks(); // the listener at the camera, sounds following players
    static bool done = false;
    if (done)
        return;
    done = true;
    harness::write_file(run().file("alsoft.conf"), "[general]\n"
                                                   "drivers = wave\n"
                                                   "channels = stereo\n"
                                                   "sample-type = int16\n"
                                                   "dither = false\n"
                                                   "frequency = 44100\n"
                                                   "[wave]\n"
                                                   "file = " + mix_path() + "\n");
    setenv("ALSOFT_CONF", run().file("alsoft.conf").c_str(), 1);
    ASSERT_EQ(chdir(run().path().c_str()), 0); // the samples are read from wav/
    log_set_level(LOG_WARN);
}

// The loudest sample in the written mix.
int mix_peak() {
    SF_INFO info {};
    SNDFILE* file = sf_open(mix_path().c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    std::vector<short> data((size_t)info.frames * (size_t)info.channels + 1);
    sf_count_t n = sf_readf_short(file, data.data(), info.frames);
    sf_close(file);
    int peak = 0;
    for (sf_count_t i = 0; i < n * info.channels; i++)
        peak = std::max(peak, std::abs((int)data[(size_t)i]));
    return peak;
}

// Runs the frame's sound step until nothing plays (or ten seconds pass).
bool wait_silent() {
    for (int i = 0; i < 1000; i++) {
        sound_update();
        if (sound_playing_count() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        configure_once();
        config_defaults();
        camera = {};
        camera.x = 256, camera.y = 40, camera.z = 256;
        camera.yaw = 0, camera.pitch = 1.5708f;
        players_reset();
        sound_init();
        ASSERT_TRUE(sound_enabled()) << "the file-writing backend opens";
    }
    void TearDown() override { sound_close(); }
};

TEST_F(Sound, GunshotFootstepAndBeepAreHeard) {
    struct Case {
        const char* what;
        bool local;
        int sound;
        float dx;
    };
    for (Case c : {Case {"gunshot 10 blocks away", false, SOUND_SEMISHOOT, 10},
                   Case {"footstep 3 blocks away", false, SOUND_FOOTSTEP2, 3},
                   Case {"2-D beep", true, SOUND_BEEP1, 0}}) {
        SCOPED_TRACE(c.what);
        if (!sound_enabled())
            sound_init();
        SoundHandle h = sound_create(c.local, c.sound, camera.x + c.dx, camera.y, camera.z);
        EXPECT_TRUE(sound_active(h));
        EXPECT_TRUE(wait_silent());
        EXPECT_FALSE(sound_active(h)) << "a finished sound's handle goes stale";
        sound_close();
        EXPECT_GT(mix_peak(), 300);
    }
}

TEST_F(Sound, FarAwayAndVolumeZeroAreSilent) {
    // 200 blocks away: not played at all.
    SoundHandle far = sound_create(false, SOUND_SEMISHOOT, camera.x + 200, camera.y, camera.z);
    EXPECT_EQ(far.value, SOUND_NONE.value);
    EXPECT_EQ(sound_playing_count(), 0);
    // Played, but the listener hears nothing.
    sound_volume(0);
    ALfloat gain = -1;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.0f);
    SoundHandle beep = sound_create(true, SOUND_BEEP2, 0, 0, 0);
    EXPECT_TRUE(sound_active(beep));
    EXPECT_TRUE(wait_silent());
    sound_close();
    EXPECT_EQ(mix_peak(), 0);
}

TEST_F(Sound, VolumeFollowsTheSetting) {
    for (int volume : {0, 3, 10}) {
        sound_volume(volume / 10.0f);
        ALfloat gain = -1;
        alGetListenerf(AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, volume / 10.0f);
    }
    sound_volume(NAN); // a broken value is no gain at all, not a library error
    EXPECT_EQ(sound_get_volume(), 0.0f);
}

// The effects and the interface have volumes of their own: with the
// effects at 0 a gunshot is silent while a beep is heard, and the other way
// round; a broken gain is silence.
TEST_F(Sound, EffectsAndInterfaceVolumesAreSeparate) {
    struct Case {
        float effects, interface;
        int sound;
        bool heard;
    } cases[] = {
        {0.0f, 1.0f, SOUND_SEMISHOOT, false},
        {0.0f, 1.0f, SOUND_BEEP1, true},
        {1.0f, 0.0f, SOUND_SEMISHOOT, true},
        {1.0f, 0.0f, SOUND_SWITCH, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sound) + " at " + std::to_string(c.effects) + "/" + std::to_string(c.interface));
        if (!sound_enabled())
            sound_init();
        sound_group_volume(SOUND_GROUP_EFFECTS, c.effects);
        sound_group_volume(SOUND_GROUP_INTERFACE, c.interface);
        sound_create(true, c.sound, 0, 0, 0);
        EXPECT_TRUE(wait_silent());
        sound_close();
        EXPECT_EQ(mix_peak() > 300, c.heard) << mix_peak();
    }
    sound_group_volume(SOUND_GROUP_EFFECTS, NAN);
    EXPECT_EQ(sound_get_group_volume(SOUND_GROUP_EFFECTS), 0.0f);
    sound_group_volume(SOUND_GROUP_INTERFACE, 7.0f);
    EXPECT_EQ(sound_get_group_volume(SOUND_GROUP_INTERFACE), 1.0f);
    sound_group_volume(SOUND_GROUP_EFFECTS, 1.0f);
}

TEST_F(Sound, AFollowedSoundStopsWhenItsPlayerLeaves) {
    players[3].connected = 1;
    players[3].position[0] = camera.x + 2, players[3].position[1] = camera.y, players[3].position[2] = camera.z;
    SoundHandle reload = sound_create(false, SOUND_SHOTGUNRELOAD, camera.x + 2, camera.y, camera.z);
    sound_follow(reload, 3);
    sound_follow(reload, 300); // no such player: ignored
    sound_update();
    EXPECT_TRUE(sound_active(reload));
    players[3].connected = 0;
    sound_update();
    EXPECT_FALSE(sound_active(reload));
}

TEST_F(Sound, AFullPoolGivesSlotZeroToTheNewSoundAndWarns) {
    FILE* log = tmpfile();
    log_set_file(log);
    std::vector<SoundHandle> handles;
    for (int i = 0; i < SOUND_SOURCES; i++)
        handles.push_back(sound_create(true, SOUND_INTRO, 0, 0, 0));
    EXPECT_EQ(sound_playing_count(), SOUND_SOURCES);
    EXPECT_EQ(harness::read_stream(log).find("Could not find free sound channel!"), std::string::npos);
    SoundHandle extra = sound_create(true, SOUND_BEEP1, 0, 0, 0);
    EXPECT_TRUE(sound_active(extra));
    EXPECT_FALSE(sound_active(handles[0])) << "the old handle of slot 0 no longer reaches it";
    EXPECT_TRUE(sound_active(handles[1]));
    EXPECT_EQ(sound_playing_count(), SOUND_SOURCES);
    EXPECT_NE(harness::read_stream(log).find("Could not find free sound channel!"), std::string::npos);
    // A stale handle does nothing, even to the slot's new sound.
    sound_stop(handles[0]);
    EXPECT_TRUE(sound_active(extra));
    log_set_file(nullptr);
    fclose(log);
}

TEST_F(Sound, AStereoSampleIsMixedToMonoAtTheSameLengthAndRate) {
    const int frames = 2205, rate = 22050;
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::string path = run().file("stereo.wav");
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> data(frames * 2);
    for (int i = 0; i < frames; i++)
        data[2 * i] = 1001, data[2 * i + 1] = -2000;
    sf_writef_short(file, data.data(), frames);
    sf_close(file);
    sound_load(SOUND_BEEP1, path.c_str(), 0.1f, 1024);
    ALint channels = 0, bits = 0, size = 0, frequency = 0;
    ALuint buffer = sound_samples[SOUND_BEEP1].buffer;
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_BITS, &bits);
    alGetBufferi(buffer, AL_SIZE, &size);
    alGetBufferi(buffer, AL_FREQUENCY, &frequency);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(size, frames * 2);
    EXPECT_EQ(frequency, rate);
}

TEST_F(Sound, FallingDebrisIsHeardBreakingOffAndBouncing) {
    static bool map_made = false;
    if (!map_made)
        map_init();
    map_made = true;
    map_load_vxl(nullptr, 0);
    // A pillar 10 blocks from the listener, and a block beside it.
    for (int y = 1; y <= 14; y++)
        map_set(266, y, 256, 0x404040);
    map_set(267, 5, 256, 0x404040);
    map_set(267, 5, 256, -1);
    map_check_floating(267, 5, 256); // the pillar stands: no sound
    EXPECT_EQ(sound_playing_count(), 0);
    map_set(266, 9, 256, -1);
    map_check_floating(266, 9, 256); // its top breaks off
    ASSERT_EQ(debris_alive_count(), 1);
    EXPECT_EQ(sound_playing_count(), 1) << "wav/debris.wav at the centre";
    int before = sound_playing_count();
    bool bounced = false;
    for (int i = 0; i < 600 && debris_alive_count() > 0 && !bounced; i++) {
        debris_update(1.0f / 60);
        bounced = sound_playing_count() > before;
    }
    EXPECT_TRUE(bounced) << "wav/bounce.wav when it hits the ground";
    debris_reset();
}

TEST(SoundOff, WithoutADeviceEveryCallIsHarmless) {
    // Nothing was opened in this test: every call is a silent no-op.
    EXPECT_FALSE(sound_enabled());
    SoundHandle h = sound_create(false, SOUND_DEBRIS, 1, 2, 3);
    EXPECT_EQ(h.value, SOUND_NONE.value);
    sound_follow(h, 0);
    sound_set_position(h, 1, 2, 3);
    sound_set_velocity(h, 1, 2, 3);
    sound_stop(h);
    sound_update();
    sound_volume(0.5f);
    EXPECT_FALSE(sound_active(h));
    EXPECT_EQ(sound_sample_path(SOUND_IMPACT), std::string("wav/impact.wav"));
    EXPECT_EQ(sound_sample_path(SOUND_COUNT), nullptr);
}

} // namespace

namespace {

TEST(SoundDevice, AClientWithoutAnAudioDeviceWarnsAndRunsSilently) {
    harness::XServer x;
    ASSERT_TRUE(x.ok());
    harness::RunFolder folder;
    // An audio library with no usable backend at all: no device opens.
    harness::write_file(folder.file("alsoft.conf"), "[general]\ndrivers = nosuchbackend\n");
    std::vector<std::string> argv = {harness::run_dir() + "/cragmoor"};
    harness::Process client;
    ASSERT_TRUE(client.start(argv, folder.path(),
                             {"DISPLAY=" + x.display(), "ASAN_OPTIONS=detect_leaks=0",
                              "ALSOFT_CONF=" + folder.file("alsoft.conf")},
                             folder.file("client.out")));
    ASSERT_TRUE(client.wait_for_output("Could not open sound device!", 60)) << client.output();
    EXPECT_NE(client.output().find("WARN"), std::string::npos);
    // It goes on: the frame loop runs and the window can still be closed.
    EXPECT_TRUE(client.running());
    ASSERT_TRUE(harness::x_close_window(x, client));
    EXPECT_EQ(client.wait_exit(30), 0) << client.output();
}

} // namespace
