// Replays: the file layout (checked with a reader of the test's own), the
// reader's answers to broken files, and playback's timing, jumps and
// silence.
#include <gtest/gtest.h>


#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/actions.h"
#include "game/game_hooks.h"
#include "harness.h"
#include "base/log.h"
#include "base/system.h"
#include "net/network.h"
#include "game/network_handlers.h"
#include "net/network_protocol.h"
#include "game/replay.h"

namespace {

// Builds a replay file by hand, independent of the client's writer.
struct ReplayBuilder {
    std::vector<uint8_t> bytes;
    explicit ReplayBuilder(uint8_t version = 1, uint8_t protocol = 3) : bytes{version, protocol} {}
    ReplayBuilder& record(float time, std::vector<uint8_t> message) {
        uint32_t bits;
        memcpy(&bits, &time, 4);
        for (int i = 0; i < 4; i++)
            bytes.push_back((uint8_t)(bits >> (8 * i)));
        bytes.push_back((uint8_t)(message.size() & 0xFF));
        bytes.push_back((uint8_t)(message.size() >> 8));
        bytes.insert(bytes.end(), message.begin(), message.end());
        return *this;
    }
};

// What the handlers saw: message id 200 carries one payload byte.
constexpr int TEST_ID = 200;
std::vector<int> seen;
uint64_t world_hash;
int ticks_run;
int resets;

bool test_handler(const uint8_t* payload, int length) {
    int value = length > 0 ? payload[0] : -1;
    seen.push_back(value);
    world_hash = world_hash * 1000003u + (uint64_t)(value + 1) * 7919u + (uint64_t)ticks_run;
    // Handlers answer servers; during playback nothing may leave.
    uint8_t answer = 1;
    network_send(34, &answer, 1);
    return true;
}

void test_tick(float) {
    ticks_run++;
    world_hash = world_hash * 31u + 1u;
}

void test_reset() {
    resets++;
    seen.clear();
    world_hash = 0;
    ticks_run = 0;
}

int sends_reaching_test;
void test_send_hook(const uint8_t*, int) {
    sends_reaching_test++;
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        test_reset();
        resets = 0;
        sends_reaching_test = 0;
        saved = network_handlers[TEST_ID];
        network_handlers[TEST_ID] = test_handler;
        game_set_hooks({test_tick, test_reset});
        network_set_send_hook(test_send_hook);
    }
    void TearDown() override {
        replay_close();
        network_set_send_hook(nullptr);
        network_handlers[TEST_ID] = saved;
    }
    // Messages 0..count-1, one every `spacing` seconds from 0.
    static ReplayBuilder evenly(int count, float spacing) {
        ReplayBuilder b;
        for (int i = 0; i < count; i++)
            b.record(spacing * (float)i, {TEST_ID, (uint8_t)i});
        return b;
    }
    NetworkHandler saved = nullptr;
};

TEST_F(Replay, RecordingWritesTheCommunityLayout) {
    harness::RunFolder run;
    std::string cwd = system_current_dir();
    ASSERT_TRUE(system_change_dir(run.path().c_str()));
    replay_record_enable(true);
    replay_set_session_name("Practice server #1");
    replay_session_start("127.0.0.1", 32887, 4, 10000);
    ASSERT_TRUE(replay_recording());
    std::string path = replay_record_path();
    EXPECT_EQ(path.rfind("demos/", 0), 0u) << path;
    EXPECT_NE(path.find("_Practice-server-1.demo"), std::string::npos) << path;
    const uint8_t first[] = {15, 1, 2, 3};
    std::vector<uint8_t> big(9000, 0xAB);
    big[0] = 19;
    replay_record_message(first, sizeof first, 10500);
    replay_record_message(big.data(), (int)big.size(), 12250);
    replay_record_stop();
    replay_record_enable(false);
    EXPECT_FALSE(replay_recording());

    std::string data = harness::read_file(run.file(path));
    ASSERT_TRUE(system_change_dir(cwd.c_str()));
    ASSERT_EQ(data.size(), 2u + 6 + 4 + 6 + 9000);
    const uint8_t* b = (const uint8_t*)data.data();
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 4);
    auto time_at = [&](size_t at) {
        uint32_t bits = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
        float t;
        memcpy(&t, &bits, 4);
        return t;
    };
    EXPECT_FLOAT_EQ(time_at(2), 0.5f);
    EXPECT_EQ(b[6] | b[7] << 8, 4);
    EXPECT_EQ(memcmp(b + 8, first, 4), 0);
    EXPECT_FLOAT_EQ(time_at(12), 2.25f);
    EXPECT_EQ(b[16] | b[17] << 8, 9000);
    EXPECT_EQ(b[18], 19);
}

TEST_F(Replay, FileNamesKeepOnlySafeCharacters) {
    char name[256];
    replay_file_name(name, sizeof name, "../../etc/passwd; rm -rf ~", 0);
    std::string s = name;
    EXPECT_EQ(s.rfind("demos/", 0), 0u);
    EXPECT_EQ(s.find('/', 6), std::string::npos) << s;
    EXPECT_NE(s.find("_etcpasswdrm-rf.demo"), std::string::npos) << s;
    replay_file_name(name, sizeof name, "\x01\x02", 0);
    EXPECT_NE(std::string(name).find("_server.demo"), std::string::npos) << name;
}

// Broken files end or skip cleanly: how many records remain usable.
TEST_F(Replay, BrokenFilesTable) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;
        size_t records;
        double length;
    };
    auto two = evenly(2, 1.0f).bytes;
    std::vector<uint8_t> cut_header = two;
    cut_header.resize(2 + 8 + 3); // second record's header cut short
    std::vector<uint8_t> past_end = two;
    past_end[2 + 8 + 4] = 200; // second record claims 200 bytes
    float nan = NAN;
    std::vector<Case> cases = {
        {"empty file", {}, false, 0, 0},
        {"one byte", {1}, false, 0, 0},
        {"unknown format version", ReplayBuilder(2, 3).record(0, {TEST_ID, 0}).bytes, false, 0, 0},
        {"unknown protocol", ReplayBuilder(1, 5).record(0, {TEST_ID, 0}).bytes, false, 0, 0},
        {"header only", ReplayBuilder().bytes, true, 0, 0},
        {"record header cut", cut_header, true, 1, 0},
        {"length past the end", past_end, true, 1, 0},
        {"NaN time", ReplayBuilder().record(1, {TEST_ID, 0}).record(nan, {TEST_ID, 1}).record(2, {TEST_ID, 2}).bytes,
         true, 3, 2},
        {"a gap of days", ReplayBuilder().record(1, {TEST_ID, 0}).record(5e5f, {TEST_ID, 1}).bytes, true, 2,
         1 + REPLAY_GAP_MAX},
        {"time going backwards", ReplayBuilder().record(3, {TEST_ID, 0}).record(1, {TEST_ID, 1}).bytes, true, 2, 3},
        {"empty record skipped", ReplayBuilder().record(0, {}).record(1, {TEST_ID, 1}).bytes, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(replay_open_bytes(c.bytes.data(), c.bytes.size()), c.opens);
        EXPECT_EQ(replay_playing(), c.opens);
        if (c.opens) {
            EXPECT_EQ(replay_record_count(), c.records);
            EXPECT_DOUBLE_EQ(replay_length(), c.length);
            // Playing to the end never reads past the usable records.
            replay_seek(1e9);
            EXPECT_TRUE(replay_at_end());
            EXPECT_EQ(seen.size(), c.records);
        }
        replay_close();
        test_reset();
    }
}

// Times as they play: each record after the one before by the step in the
// file, none for a broken time, at most REPLAY_GAP_MAX; a jump forward does
// not pile what follows onto one instant.
TEST_F(Replay, GapsAreCappedAndKeepTheSpacingAfterThem) {
    struct Case {
        const char* what;
        std::vector<float> times;
        std::vector<double> played;
    };
    const double cap = REPLAY_GAP_MAX;
    std::vector<Case> cases = {
        {"steady", {0, 0.5f, 1}, {0, 0.5, 1}},
        {"gaps just under ten minutes", {0, 599, 1198, 1797}, {0, cap, 2 * cap, 3 * cap}},
        {"a jump, then the old spacing", {1, 5e5f, 5e5f + 1, 5e5f + 3}, {1, 1 + cap, 2 + cap, 4 + cap}},
        {"a first record late", {400, 401}, {cap, cap + 1}},
        {"backwards, then on from there", {3, 1, 2}, {3, 3, 4}},
        {"not a number between", {1, NAN, INFINITY, 2}, {1, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplayBuilder b;
        for (size_t i = 0; i < c.times.size(); i++)
            b.record(c.times[i], {TEST_ID, (uint8_t)i});
        ASSERT_TRUE(replay_open_bytes(b.bytes.data(), b.bytes.size()));
        EXPECT_NEAR(replay_length(), c.played.back(), 1e-3);
        // Each record arrives on the first tick at or after its time.
        auto played_by = [&](double t) {
            size_t n = 0;
            for (double p : c.played)
                n += p <= t;
            return n;
        };
        for (double t : c.played) {
            for (double at : {t - 0.05, t + 0.02}) {
                replay_seek(at);
                EXPECT_EQ(seen.size(), played_by(at < 0.0 ? 0.0 : at)) << "at " << at;
            }
        }
        replay_close();
        test_reset();
    }
}

// Records the client cannot read are dropped when the file is opened, so
// playback never meets them; each such id is logged once with its count.
TEST_F(Replay, UnreadableRecordsAreDroppedOnOpeningAndLoggedOncePerId) {
    network_handlers_register(); // the client's own, for the layouts
    network_handlers[TEST_ID] = test_handler;
    ReplayBuilder b;
    b.record(0, {TEST_ID, 0});
    for (int i = 0; i < 5000; i++) {
        b.record(0.001f * (float)i, {61, 1, 2});                 // no handler
        b.record(0.001f * (float)i, {PACKET_POSITION_DATA, 9});  // 1 byte of a 12-byte layout
    }
    b.record(6, {TEST_ID, 1});
    FILE* log = tmpfile();
    ASSERT_NE(log, nullptr);
    log_set_file(log);
    log_set_level(LOG_INFO);
    ASSERT_TRUE(replay_open_bytes(b.bytes.data(), b.bytes.size()));
    EXPECT_EQ(replay_record_count(), 2u);
    EXPECT_DOUBLE_EQ(replay_length(), 6.0);
    replay_seek(1e9);
    log_set_file(nullptr);
    std::string text = harness::read_stream(log);
    fclose(log);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(count("5000 records of message id 61 cannot be read"), 1) << text;
    EXPECT_EQ(count("5000 records of message id 0 cannot be read"), 1) << text;
    EXPECT_EQ(count("packet id"), 0) << text; // nothing reached the dispatch
}

TEST_F(Replay, RecordsBeyondTheCapAreNotPlayed) {
    ReplayBuilder b;
    b.bytes.reserve(2 + (REPLAY_RECORDS_MAX + 2) * 8);
    for (size_t i = 0; i < REPLAY_RECORDS_MAX + 2; i++)
        b.record(1, {TEST_ID, (uint8_t)i});
    ASSERT_TRUE(replay_open_bytes(b.bytes.data(), b.bytes.size()));
    EXPECT_EQ(replay_record_count(), REPLAY_RECORDS_MAX);
}

// A file with far more records at one moment than a frame may take plays
// them over several frames, in order, the clock waiting until they are through.
TEST_F(Replay, RecordsDueTogetherAreHandedOnAFrameFullAtATime) {
    const size_t count = REPLAY_RECORDS_PER_FRAME * 5 + 7;
    ReplayBuilder b;
    for (size_t i = 0; i < count; i++)
        b.record(0, {TEST_ID, (uint8_t)i});
    b.record(1, {TEST_ID, 0xAB});
    ASSERT_TRUE(replay_open_bytes(b.bytes.data(), b.bytes.size()));
    EXPECT_EQ(seen.size(), REPLAY_RECORDS_PER_FRAME) << "opening handed on more than a frame's share";
    int frames = 0;
    while (seen.size() < count && frames < 100) {
        size_t before = seen.size();
        replay_update(1.0 / 60.0);
        frames++;
        EXPECT_LE(seen.size() - before, REPLAY_RECORDS_PER_FRAME);
        if (seen.size() < count) {
            EXPECT_EQ(ticks_run, 0) << "the clock ran ahead of its records";
        }
    }
    ASSERT_EQ(seen.size(), count);
    EXPECT_EQ(frames, 5);
    for (size_t i = 0; i < count; i++)
        ASSERT_EQ(seen[i], (int)(uint8_t)i) << i;
    // Then the clock runs and the record a second later comes at its time.
    for (int i = 0; i < 70 && seen.size() == count; i++)
        replay_update(1.0 / 60.0);
    ASSERT_EQ(seen.size(), count + 1);
    EXPECT_EQ(seen.back(), 0xAB);
    EXPECT_NEAR(replay_time(), 1.0, 0.05);
}

// Timedemo skips what has nothing in it: after a second without records
// the clock moves on to the next one.
TEST_F(Replay, TimedemoSkipsIdleStretches) {
    auto b = ReplayBuilder().record(0, {TEST_ID, 0}).record(25, {TEST_ID, 1}).record(25.5f, {TEST_ID, 2});
    for (int i = 0; i < 20; i++)
        b.record(25.5f + 29.0f * (float)(i + 1), {TEST_ID, (uint8_t)(3 + i)});
    ASSERT_TRUE(replay_open_bytes(b.bytes.data(), b.bytes.size()));
    int steps = 0;
    for (;;) {
        replay_skip_idle(1.0);
        if (!replay_step_tick())
            break;
        ASSERT_LT(++steps, 100000);
    }
    EXPECT_EQ(seen.size(), 23u);
    EXPECT_TRUE(replay_at_end());
    // The first second of each of the 21 idle stretches, and the half second
    // between the two records that are close.
    EXPECT_LE(steps, 22 * 61 + 31);
    EXPECT_GE(steps, 21 * 60);
    // Playing goes through every tick.
    replay_seek(0.0);
    EXPECT_FALSE(replay_skip_idle(100.0));
}

TEST_F(Replay, RecordsArriveAtTheirTimesAndTheEndHolds) {
    auto b = evenly(5, 1.0f); // at 0, 1, 2, 3, 4 s
    ASSERT_TRUE(replay_open_bytes(b.bytes.data(), b.bytes.size()));
    replay_update(0.5);
    EXPECT_EQ(seen, (std::vector<int>{0}));
    replay_update(1.0); // 1.5 s
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    replay_set_speed(2.0f);
    replay_update(0.5); // one more second of replay: 2.5 s
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    replay_toggle_pause();
    replay_update(0.2);
    EXPECT_EQ(seen.size(), 3u);
    replay_toggle_pause();
    for (int i = 0; i < 40; i++)
        replay_update(0.1);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(replay_at_end());
    int ticks_at_end = ticks_run;
    replay_update(1.0);
    EXPECT_EQ(ticks_run, ticks_at_end); // the last state stays
    EXPECT_TRUE(replay_playing());
}

TEST_F(Replay, SpeedIsClamped) {
    auto b = evenly(2, 1.0f);
    ASSERT_TRUE(replay_open_bytes(b.bytes.data(), b.bytes.size()));
    for (float s : {0.0f, -1.0f, NAN, 0.1f}) {
        replay_set_speed(s);
        EXPECT_FLOAT_EQ(replay_speed(), 0.25f);
    }
    replay_set_speed(100.0f);
    EXPECT_FLOAT_EQ(replay_speed(), 8.0f);
}

// A jump back replays from the start; forward and back land on the state
// that playing straight through reaches.
TEST_F(Replay, JumpsLandOnTheStraightThroughState) {
    auto b = evenly(200, 0.137f);
    ASSERT_TRUE(replay_open_bytes(b.bytes.data(), b.bytes.size()));
    for (int i = 0; i < 600; i++)
        replay_update(1.0 / 60.0);
    uint64_t straight = world_hash;
    std::vector<int> straight_seen = seen;
    double at = replay_time();

    replay_seek(25.0);
    replay_seek(3.0);
    EXPECT_EQ(resets, 1);
    replay_seek(at);
    EXPECT_EQ(world_hash, straight);
    EXPECT_EQ(seen, straight_seen);
    replay_seek(-5.0);
    EXPECT_DOUBLE_EQ(replay_time(), 0.0);
    replay_seek(at);
    EXPECT_EQ(world_hash, straight);
}

TEST_F(Replay, PlaybackSendsNothing) {
    auto b = evenly(3, 0.1f);
    ASSERT_TRUE(replay_open_bytes(b.bytes.data(), b.bytes.size()));
    replay_seek(1.0);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(sends_reaching_test, 0);
}

TEST_F(Replay, KeysControlPlayback) {
    constexpr int KEY_W = 87; // the window system's W: no replay key
    auto b = evenly(100, 0.5f); // 49.5 s
    ASSERT_TRUE(replay_open_bytes(b.bytes.data(), b.bytes.size()));
    EXPECT_TRUE(replay_key(INPUT_KEY_RIGHT, INPUT_PRESS));
    EXPECT_NEAR(replay_time(), 10.0, 1e-9);
    EXPECT_TRUE(replay_key(INPUT_KEY_P, INPUT_PRESS));
    EXPECT_TRUE(replay_paused());
    EXPECT_TRUE(replay_key(INPUT_KEY_EQUAL, INPUT_PRESS));
    EXPECT_FLOAT_EQ(replay_speed(), 2.0f);
    EXPECT_TRUE(replay_key(INPUT_KEY_MINUS, INPUT_REPEAT));
    EXPECT_TRUE(replay_key(INPUT_KEY_MINUS, INPUT_PRESS));
    EXPECT_FLOAT_EQ(replay_speed(), 0.5f);
    EXPECT_TRUE(replay_key(INPUT_KEY_LEFT, INPUT_PRESS));
    EXPECT_NEAR(replay_time(), 0.0, 1e-9);
    EXPECT_FALSE(replay_key(KEY_W, INPUT_PRESS));
    EXPECT_FALSE(replay_key(INPUT_KEY_P, INPUT_RELEASE));
    replay_close();
    EXPECT_FALSE(replay_key(INPUT_KEY_P, INPUT_PRESS));
}

} // namespace
