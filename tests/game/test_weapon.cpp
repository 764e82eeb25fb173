// The local weapons and tools on fixture maps: block damage per weapon,
// reloading, recoil and spread, building and lines, the spade's dig, and the
// grenade's hold, throw and message checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "game/hud_chat.h"
#include "game/network_local.h"
#include "base/clock.h"
#include "base/random.h"
#include "test_weapon_doubles.h"

namespace {

// Moves the fake clock and runs weapon_update once per frame, clock first, so an update sees the
// time at the end of its frame. A span that is no whole number of frames is rounded up: 0.02 s at
// 60 frames a second runs two frames, about 0.033 s in all.
void step_frames(float seconds, float dt = 1.0f / 60.0f) {
    for (float t = 0; t < seconds; t += dt) {
        test_now += dt;
        weapon_update();
    }
}

struct DestroyCase {
    int weapon;
    int shots; // shots until the block goes
};

class BlockDamage : public ::testing::TestWithParam<DestroyCase> {};

// Fires two shots more than the block needs. With the rifle (2 shots) the loop runs four times:
// after shot 1 nothing may have been sent, and after shots 2, 3 and 4 the total must still be
// exactly one destroy.
TEST_P(BlockDamage, ShotsUntilTheBlockIsDestroyedAndOneDestroyPerCell) {
    DestroyCase c = GetParam();
    reset_world(TOOL_GUN, c.weapon);
    build_wall();
    player_local()->fire_bits = 0;
    for (int shot = 1; shot <= c.shots + 2; shot++) {
        test_now += 1.0f;
        weapon_shoot();
        // Flushing before the count makes a destroy that was still waiting to go out show up under
        // the shot that caused it.
        weapon_send_flush();
        // The record of sent messages grows over the whole loop, so this is the total of all shots
        // so far, not what the last shot sent.
        auto destroys = sent_with_id(PACKET_BLOCK_ACTION);
        if (shot < c.shots) {
            EXPECT_TRUE(destroys.empty()) << "shot " << shot;
        } else {
            // The block stands until the server removes it: later hits on the
            // same cell send nothing more.
            ASSERT_EQ(destroys.size(), 1u) << "shot " << shot;
            EXPECT_EQ(destroys[0].bytes[2], 1); // destroy
            // The wire has x, then the map's third coordinate, then a depth counted downwards from
            // 63. The wall block hit here is the map cell (259, 3, 256), so the last number is 63
            // - 3 = 60.
            EXPECT_EQ(sent_i32(destroys[0], 3), 259);
            EXPECT_EQ(sent_i32(destroys[0], 7), 256);
            EXPECT_EQ(sent_i32(destroys[0], 11), 63 - 3);
        }
    }
}

// The weapon's name becomes the end of the test's name. Google Test wants such names unique and
// made of letters, digits and underscores, which binds the names in the weapon table as well.
INSTANTIATE_TEST_SUITE_P(Weapons, BlockDamage,
                         ::testing::Values(DestroyCase {WEAPON_RIFLE, 2}, DestroyCase {WEAPON_SMG, 3},
                                           DestroyCase {WEAPON_SHOTGUN, 1}),
                         [](const auto& info) { return std::string(weapon_info(info.param.weapon)->name); });

// A plain TEST that has the fixture's name but not its class. The parameterized runs are listed
// under Weapons/BlockDamage, so the two suites do not clash.
TEST(BlockDamage, TheBottomLayerTakesNoDamage) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    // Pitch is the angle from straight up: near 0 looks at the sky, near pi at the ground.
    look(EAST, 3.1f); // straight down
    // Four shots are twice what the rifle needs for a wall block, so a bottom block that took
    // damage would have been reported by now.
    for (int i = 0; i < 4; i++) {
        test_now += 1.0f;
        weapon_shoot();
    }
    weapon_send_flush();
    EXPECT_TRUE(sent_with_id(PACKET_BLOCK_ACTION).empty());
    // The damage count has to stay at zero too. Holding back the message alone would leave a
    // damaged block on the client's map.
    EXPECT_EQ(map_damage_get(256, 0, 256), 0);
}

TEST(Shooting, HeldTriggerFiresAtTheWeaponsDelayAndStopsEmpty) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    local_status.magazine = 3;
    fake_hit_player = 1; // every shot hits and tells the server
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    // Three rounds half a second apart are gone early in these ten seconds. The rest of the time
    // shows that the held trigger sends nothing from an empty magazine.
    step_frames(10.0f);
    EXPECT_EQ(local_status.magazine, 0);
    auto shots = sent_with_id(PACKET_HIT);
    ASSERT_EQ(shots.size(), 3u);
    // The small allowance in the comparison takes up the rounding of a float clock advanced in
    // steps of 1/60 s.
    for (size_t i = 1; i < shots.size(); i++)
        EXPECT_GE(shots[i].time - shots[i - 1].time, 0.5f - 1e-4f);
}

// Intervals are whole milliseconds: 18 hours into a session they give the
// answers they give early in it (in float seconds the clock then steps by
// several milliseconds, and a 49 ms gap could pass for the SMG's 50).
TEST(LongSessions, IntervalsGiveTheSameAnswersEighteenHoursIn) {
    struct Gate {
        const char* name;
        int tool;
        double interval; // seconds
        std::function<void()> first;
        std::function<bool()> again; // whether the second one goes out
    };
    bool asked = false;
    auto moved_report = [] {
        player_local()->position[0] += 1.0f;
        network_send_player_state(clock_ms());
        return sent_with_id(PACKET_POSITION_DATA).size() == 2;
    };
    const Gate gates[] = {
        {"SMG hit", TOOL_GUN, 0.05, [] { weapon_send_hit(1, HIT_TORSO, TOOL_GUN, WEAPON_SMG); },
         [] { return weapon_send_hit(1, HIT_TORSO, TOOL_GUN, WEAPON_SMG); }},
        {"build", TOOL_BLOCK, (double)(SEND_BLOCK_INTERVAL_MS + SEND_MARGIN_MS) / 1000.0,
         [&] {
             asked = false;
             weapon_send_block_action(0, 258, 2, 256);
         },
         [&] {
             if (!asked)
                 asked = weapon_send_block_action(0, 258, 2, 257); // waits in the queue
             weapon_send_flush();
             return sent_with_id(PACKET_BLOCK_ACTION).size() == 2;
         }},
        {"grenade", TOOL_GRENADE, (double)(SEND_GRENADE_INTERVAL_MS + SEND_MARGIN_MS) / 1000.0, [] { weapon_send_grenade(PacketGrenade {}); },
         [] { return weapon_send_grenade_ready(); }},
        {"position report", TOOL_SPADE, 1.0, [&] { moved_report(); }, moved_report},
    };
    auto answers = [&](double start, const Gate& g) {
        test_now = start - 100.0; // reset_world moves the clock 100 s on
        reset_world(g.tool, WEAPON_SMG);
        g.first();
        test_now += g.interval - 0.001;
        bool early = g.again();
        test_now += 0.001;
        return std::make_pair(early, g.again());
    };
    // A trigger held for a second at 240 frames a second.
    auto held_trigger = [](double start) {
        test_now = start - 100.0;
        reset_world(TOOL_GUN, WEAPON_SMG);
        fake_hit_player = 1;
        player_local()->fire_bits = FIRE_BIT_PRIMARY;
        step_frames(1.0f, 1.0f / 240.0f);
        fake_hit_player = -1;
        std::vector<double> times;
        for (const SentMessage& m : sent_with_id(PACKET_HIT)) // every shot hits
            times.push_back(m.time - start);
        return times;
    };
    // Early in the session, then 18 hours later (the modules remember their
    // last times, so the clock only goes forward).
    const double soon = test_now + 100.0, late = soon + 18 * 3600.0;
    std::vector<std::pair<bool, bool>> at_start;
    for (size_t i = 0; i < std::size(gates); i++)
        at_start.push_back(answers(soon + 10.0 * (double)i, gates[i])); // each on its own
    std::vector<double> early_shots = held_trigger(soon + 100.0);
    for (size_t i = 0; i < std::size(gates); i++) {
        EXPECT_FALSE(at_start[i].first) << gates[i].name << ": a millisecond early";
        EXPECT_TRUE(at_start[i].second) << gates[i].name << ": on time";
        EXPECT_EQ(answers(late + 10.0 * (double)i, gates[i]), at_start[i]) << gates[i].name << " 18 hours in";
    }
    std::vector<double> late_shots = held_trigger(late + 100.0);
    ASSERT_GE(early_shots.size(), 9u);
    ASSERT_EQ(late_shots.size(), early_shots.size());
    for (size_t i = 0; i < early_shots.size(); i++)
        EXPECT_NEAR(late_shots[i], early_shots[i], 1e-6) << "shot " << i;
}

TEST(Shooting, NoShotInTheHalfSecondAfterASwitchOrWhileATeamMenuShows) {
    reset_world(TOOL_GUN, WEAPON_SMG);
    Player* p = player_local();
    p->fire_bits = FIRE_BIT_PRIMARY;
    p->switch_time = clock_ms();
    step_frames(0.45f);
    EXPECT_EQ(local_status.magazine, 30);
    step_frames(0.1f);
    EXPECT_EQ(local_status.magazine, 29);
    local_status.team_selection = SELECTION_TEAM;
    step_frames(1.0f);
    EXPECT_EQ(local_status.magazine, 29);
}

TEST(Shooting, AShotgunShotSendsEveryPelletsHitAtOnceAndTheNextNotTooSoon) {
    reset_world(TOOL_GUN, WEAPON_SHOTGUN);
    fake_hit_player = 1;
    fake_hit_part = HIT_HEAD;
    weapon_shoot();
    auto hits = sent_with_id(PACKET_HIT);
    // Eight pellets make eight separate hit messages, and they must carry the same time to count
    // as one shot.
    ASSERT_EQ(hits.size(), 8u);
    for (const SentMessage& m : hits) {
        EXPECT_EQ(m.time, hits[0].time); // one shot
        // Byte 1 is the player who was hit, here the 1 set in fake_hit_player, and byte 2 is the
        // part of the body.
        EXPECT_EQ(m.bytes[1], 1);
        EXPECT_EQ(m.bytes[2], HIT_HEAD);
    }
    test_now += 0.2f; // sooner than servers take another shotgun shot
    weapon_shoot();
    // The count includes the first shot, so 8 means that the second call sent nothing.
    EXPECT_EQ(sent_with_id(PACKET_HIT).size(), 8u);
}

// Another player's shots are reproduced while its trigger is held, at its
// weapon's delay, as long as the rounds it is known to have last.
TEST(RemoteShots, FollowTheTriggerAndStopWhenTheMagazineIsEmpty) {
    reset_world(TOOL_SPADE, WEAPON_RIFLE);
    Player* other = &players[1];
    other->tool = TOOL_GUN;
    other->weapon = WEAPON_SMG;
    other->magazine = 3;
    other->orientation[0] = -1; // towards the local player's side, anywhere
    other->fire_bits = FIRE_BIT_PRIMARY;
    test_effects_clear(); // the tracers count the shots
    for (int frame = 0; frame < 120; frame++) {
        test_now += 1.0f / 60.0f;
        player_use_tools();
    }
    EXPECT_EQ(other->magazine, 0);
    EXPECT_EQ(test_effects_seen.tracers, 3); // three shots, then nothing
    EXPECT_TRUE(sent_with_id(PACKET_HIT).empty()); // seen only, never sent
}

// ---- Reloading.

struct ShotgunReloadCase {
    int reserve;
    int shells;      // shells loaded in the end
    float seconds;   // time it takes
};

class ShotgunReload : public ::testing::TestWithParam<ShotgunReloadCase> {};

TEST_P(ShotgunReload, OneShellEveryHalfSecondUntilFullOrOut) {
    ShotgunReloadCase c = GetParam();
    reset_world(TOOL_GUN, WEAPON_SHOTGUN);
    local_status.magazine = 0;
    local_status.reserve = (uint8_t)c.reserve;
    weapon_reload();
    ASSERT_TRUE(weapon_is_reloading());
    ASSERT_EQ(sent_with_id(PACKET_WEAPON_RELOAD).size(), 1u);
    step_frames(0.48f); // 29 frames: 483 ms
    EXPECT_EQ(local_status.magazine, 0);
    step_frames(0.05f);
    EXPECT_EQ(local_status.magazine, 1);
    step_frames(c.seconds);
    EXPECT_FALSE(weapon_is_reloading());
    EXPECT_EQ(local_status.magazine, c.shells);
    EXPECT_EQ(local_status.reserve, c.reserve - c.shells); // never wraps below 0
    step_frames(2.0f);
    EXPECT_EQ(local_status.magazine, c.shells);
}

// A reserve of 48 is limited by the six shells the gun holds, while 3 and 1 are limited by the
// reserve itself.
INSTANTIATE_TEST_SUITE_P(Reserves, ShotgunReload,
                         ::testing::Values(ShotgunReloadCase {48, 6, 2.7f}, ShotgunReloadCase {3, 3, 1.2f},
                                           ShotgunReloadCase {1, 1, 0.1f}),
                         [](const auto& info) { return "reserve_" + std::to_string(info.param.reserve); });

TEST(Reload, FirePressStopsAShotgunReloadAtOnce) {
    reset_world(TOOL_GUN, WEAPON_SHOTGUN);
    local_status.magazine = 0;
    weapon_reload();
    // 1.1 s passes the marks at 0.5 and 1.0 s, so two shells are in and the reload is still under
    // way when the press comes.
    step_frames(1.1f);
    EXPECT_EQ(local_status.magazine, 2);
    weapon_primary_press();
    EXPECT_FALSE(weapon_is_reloading());
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    // Two frames at most, so the shot has to come without any wait left over from the reload: 2
    // shells become 1.
    step_frames(0.02f);
    EXPECT_EQ(local_status.magazine, 1); // fired at once
}

// A rifle or SMG reload ends after 2.5 s with the server's answer, which
// sets the counts; without one it waits a second more and loads by itself.
TEST(Reload, AMagazineWeaponLoadsAfterTwoAndAHalfSecondsWithTheServersAnswer) {
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answered" : "no answer");
        reset_world(TOOL_GUN, WEAPON_RIFLE);
        local_status.magazine = 3;
        local_status.reserve = 50;
        EXPECT_EQ(weapon_reload_amount(), 7);
        weapon_reload();
        step_frames(2.4f);
        EXPECT_EQ(local_status.magazine, 3);
        // The gun stays lowered, in hand: not yet used, and no row of tools.
        EXPECT_NEAR((double)player_local()->switch_time, test_now * 1000.0, 50.0);
        EXPECT_FALSE(player_local()->switching);
        if (answer)
            weapon_reload_answer(10, 43);
        step_frames(0.2f);
        EXPECT_EQ(weapon_is_reloading(), !answer);
        if (!answer) {
            step_frames(0.8f);
            EXPECT_TRUE(weapon_is_reloading());
            step_frames(0.2f);
            EXPECT_FALSE(weapon_is_reloading());
        }
        EXPECT_EQ(local_status.magazine, 10);
        EXPECT_EQ(local_status.reserve, 43);
        EXPECT_EQ(weapon_send_server_rounds(), 10);
    }
}

// The trigger held through a reload: the server is told it went up before
// the reload and down again once the gun fires again.
TEST(Reload, TheTriggerHeldThroughAReloadIsSentUpThenDownAgain) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    Player* local = player_local();
    local->fire_bits = FIRE_BIT_PRIMARY;
    step_frames(1.2f);
    network_send_player_state(clock_ms());
    ASSERT_LT(local_status.magazine, 10);
    sent.clear();
    weapon_reload();
    auto order = [] {
        std::vector<int> ids;
        for (const SentMessage& m : sent)
            if (m.bytes[0] == PACKET_WEAPON_INPUT || m.bytes[0] == PACKET_WEAPON_RELOAD)
                ids.push_back(m.bytes[0] == PACKET_WEAPON_INPUT ? m.bytes[2] : -1);
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<int> {0, -1})); // released, then the reload
    for (float t = 0; t < 2.4f; t += 1.0f / 60.0f) {
        step_frames(1.0f / 60.0f);
        network_send_player_state(clock_ms());
    }
    EXPECT_EQ(order(), (std::vector<int> {0, -1})); // nothing while it loads
    EXPECT_FALSE(player_local()->switching) << "the gun stays in hand: no row of tools";
    weapon_reload_answer(10, 40);
    int pressed_with = -1; // the magazine when the press went out
    for (float t = 0; t < 0.8f; t += 1.0f / 60.0f) {
        step_frames(1.0f / 60.0f);
        network_send_player_state(clock_ms());
        if (pressed_with < 0 && order().size() == 3)
            pressed_with = local_status.magazine;
    }
    EXPECT_EQ(order(), (std::vector<int> {0, -1, FIRE_BIT_PRIMARY})); // pressed as it fires again
    EXPECT_EQ(pressed_with, 9) << "the press and the first shot in one frame";
}

// The two refusals have different causes, a full magazine and an empty reserve. The checks at the
// end cover both calls, since a message from either one would still be in the record.
TEST(Reload, NothingToLoadStartsNothing) {
    reset_world(TOOL_GUN, WEAPON_SMG);
    weapon_reload(); // full magazine
    local_status.magazine = 0;
    local_status.reserve = 0;
    weapon_reload(); // empty reserve
    EXPECT_FALSE(weapon_is_reloading());
    EXPECT_TRUE(sent_with_id(PACKET_WEAPON_RELOAD).empty());
}

TEST(Reload, EmptyMagazineClicksAndAsksForAReload) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    chat_clear();
    local_status.magazine = 0;
    // No weapon_update runs in this test, so the message has to come from the press itself.
    weapon_primary_press();
    EXPECT_STREQ(big_message.text, "RELOAD");
    EXPECT_EQ(big_message.color, COLOR_RED);
}

// ---- Recoil and spread.

struct RecoilCase {
    const char* name;
    uint8_t keys;
    uint8_t fire;
    uint8_t airborne;
    float factor;
};

class Recoil : public ::testing::TestWithParam<RecoilCase> {};

TEST_P(Recoil, TurnsTheCameraByTheWeaponsAmounts) {
    RecoilCase c = GetParam();
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    Player* p = player_local();
    p->input_keys = c.keys;
    p->fire_bits = c.fire;
    p->airborne = c.airborne;
    p->orientation[0] = 0.8f;
    p->orientation[1] = 0.6f;
    p->orientation[2] = 0.0f;
    camera.yaw = 1.0f;
    camera.pitch = 1.5f;
    // t = 1300 ms: t & 511 = 276, bit 9 clear, so sideways is negated.
    weapon_recoil(p, 1300);
    float side = -(276.0f - 255.5f) * 0.0001f * c.factor;
    EXPECT_NEAR(camera.yaw, 1.0f + std::sqrt(1.0f - 0.6f * 0.6f * 0.6f * 0.6f) * side, 1e-5f) << c.name;
    EXPECT_NEAR(camera.pitch, 1.5f - 0.05f * c.factor, 1e-5f) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Stances, Recoil,
    ::testing::Values(RecoilCase {"still", 0, 0, 0, 1.0f}, RecoilCase {"moving", KEY_BIT_FORWARD, 0, 0, 2.0f},
                      RecoilCase {"moving aimed", KEY_BIT_LEFT, FIRE_BIT_SECONDARY, 0, 1.0f},
                      RecoilCase {"moving airborne", KEY_BIT_FORWARD, 0, 1, 4.0f},
                      RecoilCase {"crouched", KEY_BIT_CROUCH, 0, 0, 0.5f}),
    [](const auto& info) {
        std::string n = info.param.name;
        // Google Test refuses spaces in a parameter's name, so "moving aimed" is listed as
        // "moving_aimed".
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST(Recoil, AnOrientationOverUnitLengthGivesNoNaN) {
    reset_world(TOOL_GUN, WEAPON_SHOTGUN);
    Player* p = player_local();
    p->orientation[0] = 0.0f;
    p->orientation[1] = 1.0001f;
    p->orientation[2] = 0.0f;
    camera.yaw = 2.0f;
    weapon_recoil(p, 7770);
    EXPECT_TRUE(std::isfinite(camera.yaw));
    EXPECT_FLOAT_EQ(camera.yaw, 2.0f);
}

TEST(Spread, StaysWithinTheWeaponsSpreadHalvedWhenAimingOrCrouching) {
    reset_world(TOOL_GUN, WEAPON_SMG);
    Player* p = player_local();
    // Sets the stance and returns the largest offset seen on any axis. Each sample starts from a
    // zero vector, so what is left in it is the spread alone.
    auto widest = [&](uint8_t keys, uint8_t fire) {
        p->input_keys = keys;
        p->fire_bits = fire;
        float worst = 0;
        for (int i = 0; i < 4000; i++) {
            float d[3] = {0, 0, 0};
            weapon_spread(p, d);
            for (float c : d)
                worst = std::max(worst, std::fabs(c));
        }
        return worst;
    };
    float s = 0.012f;
    float free = widest(0, 0), aimed = widest(0, FIRE_BIT_SECONDARY), both = widest(KEY_BIT_CROUCH, FIRE_BIT_SECONDARY);
    EXPECT_LE(free, 2 * s);
    // The upper bounds alone would also hold with no spread at all. The lower bounds, here 0.018
    // under a limit of 0.024, show that the range is really used.
    EXPECT_GT(free, 1.5f * s);
    EXPECT_LE(aimed, s);
    EXPECT_GT(aimed, 0.75f * s);
    EXPECT_LE(both, 0.5f * s);
    p->weapon = WEAPON_SHOTGUN; // crouching does not tighten the shotgun
    // If crouching halved the shotgun's spread, nothing could exceed 0.024. Finding more than 1.5
    // * 0.024 = 0.036 shows that it does not.
    EXPECT_GT(widest(KEY_BIT_CROUCH, 0), 1.5f * 0.024f);
}

// ---- Building.

TEST(Building, PlacesTheTargetCellInWireCoordinatesAndSpendsABlock) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    build_wall();
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    weapon_build();
    auto builds = sent_with_id(PACKET_BLOCK_ACTION);
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0].bytes[2], 0);
    // The new block goes into the free cell in front of the wall, x 258, while shots at the same
    // wall hit x 259.
    EXPECT_EQ(sent_i32(builds[0], 3), 258);
    EXPECT_EQ(sent_i32(builds[0], 7), 256);
    EXPECT_EQ(sent_i32(builds[0], 11), 63 - 3);
    EXPECT_EQ(local_status.blocks, 49);
}

// A press before the grenade is ready (just thrown, still being raised) is
// kept and pulls the pin once it is; its release, if it came meanwhile,
// throws at once. One grenade either way, never before it is ready.
TEST(LocalGrenade, APressTooSoonIsKeptUntilTheGrenadeIsReady) {
    for (bool tap : {false, true}) {
        SCOPED_TRACE(tap ? "a tap" : "held");
        reset_world(TOOL_GRENADE, WEAPON_RIFLE);
        Player* p = player_local();
        p->tool_use_time = clock_ms() - 200; // thrown 0.2 s ago
        EXPECT_FALSE(grenade_press());
        p->fire_bits = FIRE_BIT_PRIMARY;
        int64_t ready_at = p->tool_use_time + TOOL_READY_MS, thrown_at = -1;
        for (int frame = 0; frame < 90; frame++) {
            test_now += 1.0 / 60.0;
            if (frame == (tap ? 2 : 60)) {
                p->fire_bits = 0;
                grenade_release();
            }
            grenade_hold_check();
            if (thrown_at < 0 && !sent_with_id(PACKET_GRENADE).empty())
                thrown_at = clock_ms();
        }
        ASSERT_EQ(sent_with_id(PACKET_GRENADE).size(), 1u);
        EXPECT_GE(thrown_at, ready_at);
        EXPECT_LT(thrown_at, ready_at + (tap ? 50 : 900));
        EXPECT_EQ(local_status.grenades, 2);
    }
}

// A click before the block is ready (still being raised, placed under 0.5 s
// ago) is kept and builds once it is, the button long released; one block.
TEST(Building, AClickBeforeTheBlockIsReadyBuildsWhenItIs) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    build_wall();
    Player* p = player_local();
    p->tool_use_time = clock_ms() - 300;
    weapon_block_press();
    p->fire_bits = 0; // a tap: the button is up again at once
    int64_t ready_at = p->tool_use_time + TOOL_READY_MS, built_at = -1;
    for (int frame = 0; frame < 90; frame++) {
        test_now += 1.0 / 60.0;
        weapon_build();
        weapon_send_flush();
        if (built_at < 0 && !sent_with_id(PACKET_BLOCK_ACTION).empty())
            built_at = clock_ms();
    }
    EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), 1u);
    EXPECT_GE(built_at, ready_at);
    EXPECT_LT(built_at, ready_at + 50);
    EXPECT_EQ(local_status.blocks, 49);
    // Kept for a second at most: a click two seconds before it could build
    // is gone.
    p->tool_use_time = clock_ms();
    weapon_block_press();
    p->switch_time = clock_ms();
    test_now += 2.0;
    weapon_build();
    EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), 1u);
}

// A switch and the click after it read in one frame (a slow frame, a quick
// hand): the server hears of the block in hand before the build, and of the
// grenade before the throw, or it ignores them.
TEST(Building, TheToolInHandGoesOutBeforeAnActionMadeWithIt) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    build_wall();
    network_send_player_state(clock_ms()); // the server has the gun in hand
    sent.clear();
    player_local()->tool = TOOL_BLOCK;
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    weapon_build();
    ASSERT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), 1u);
    int tool_at = -1, build_at = -1;
    for (int i = 0; i < (int)sent.size(); i++) {
        if (sent[i].bytes[0] == PACKET_SET_TOOL && sent[i].bytes[2] == TOOL_BLOCK && tool_at < 0)
            tool_at = i;
        if (sent[i].bytes[0] == PACKET_BLOCK_ACTION)
            build_at = i;
    }
    EXPECT_GE(tool_at, 0);
    EXPECT_LT(tool_at, build_at);
}

struct RefusedBuild {
    const char* name;
    float yaw, pitch;
    int wall_x; // -1: no wall
};

class BuildingRefused : public ::testing::TestWithParam<RefusedBuild> {};

TEST_P(BuildingRefused, SendsNothing) {
    RefusedBuild c = GetParam();
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    if (c.wall_x >= 0)
        build_wall(c.wall_x);
    // A roof right over the head: looking up targets the cell the player's
    // own head is in.
    map_set(256, 4, 256, 0x808080);
    // The roof is there in every case but lies in the line of sight just when looking up. The
    // other cases turn the view away from it.
    look(c.yaw, c.pitch);
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    weapon_build();
    weapon_send_flush();
    // Not a single message of any kind may go out, and the block count below must stay as it was.
    EXPECT_TRUE(sent.empty()) << c.name;
    EXPECT_EQ(local_status.blocks, 50);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildingRefused,
                         ::testing::Values(RefusedBuild {"beyond_reach", EAST, LEVEL, 263},
                                           RefusedBuild {"own_head_cell", EAST, 0.01f, -1},
                                           RefusedBuild {"nothing_in_view", EAST, LEVEL, -1},
                                           RefusedBuild {"feet_on_the_bottom_layer", EAST, 3.1f, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Building, NeverIntoThePlayersBoxButBesideIt) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    Player* p = player_local();
    // Standing, the player's box covers the heights 1 to 3 of column 256. The cells directly above
    // and below it, 4 and 0, are free to build in.
    int head[3] = {256, 3, 256}, body[3] = {256, 2, 256}, feet[3] = {256, 1, 256};
    int over_edge[3] = {257, 2, 256}, beside[3] = {258, 2, 256}, above[3] = {256, 4, 256}, below[3] = {256, 0, 256};
    EXPECT_TRUE(weapon_cell_in_player(p, head));
    EXPECT_TRUE(weapon_cell_in_player(p, body));
    EXPECT_TRUE(weapon_cell_in_player(p, feet));
    EXPECT_FALSE(weapon_cell_in_player(p, beside));
    EXPECT_FALSE(weapon_cell_in_player(p, above));
    EXPECT_FALSE(weapon_cell_in_player(p, below));
    p->input_keys = KEY_BIT_CROUCH;
    // The lowered box still covers the heights 1 and 2 but leaves 3, so a crouching player can
    // build where the head was.
    p->position[1] -= 0.9f; // crouching lowers the position
    EXPECT_TRUE(weapon_cell_in_player(p, feet));
    EXPECT_TRUE(weapon_cell_in_player(p, body));
    EXPECT_FALSE(weapon_cell_in_player(p, head));
    p->input_keys = 0;
    // x 256.9 is 0.1 from the edge of the column. The box is wider than that, so the cell at 257
    // is now taken as well.
    place_local(256.9f, 2.25f, 256.5f); // the box reaches into the next column
    EXPECT_TRUE(weapon_cell_in_player(p, over_edge));
}

TEST(Building, HeldButtonBuildsEveryHalfSecondAtMost) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    build_wall();
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    // Ten seconds with the button held. Filling the cells as they are sent moves the target on;
    // otherwise each build would aim at the same empty cell.
    for (int frame = 0; frame < 600; frame++) {
        test_now += 1.0f / 60.0f;
        weapon_build();
        // The server's echo fills the cell; the next build goes in front of it.
        for (const SentMessage& m : sent_with_id(PACKET_BLOCK_ACTION))
            map_set(sent_i32(m, 3), 63 - sent_i32(m, 11), sent_i32(m, 7), 0x123456);
    }
    auto builds = sent_with_id(PACKET_BLOCK_ACTION);
    // At least two builds are needed, or the loop below would have no gap to measure.
    ASSERT_GE(builds.size(), 2u);
    for (size_t i = 1; i < builds.size(); i++)
        EXPECT_GE(builds[i].time - builds[i - 1].time, 0.5f - 1e-4f);
}

TEST(Lines, ALineWithinTheBlocksIsSentAndPaidFor) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    build_wall();
    look(EAST, LEVEL);
    int start[3];
    ASSERT_TRUE(weapon_block_target(start)); // the right press takes it
    // weapon_line_finish gets just the start, so the other end comes from the view at that moment.
    // Turning half a radian moves it along the wall.
    look(EAST - 0.5f, LEVEL); // the target moves along the wall
    MapCell cells[MAP_CUBE_LINE_MAX];
    int count = weapon_line_cells(start, cells);
    ASSERT_GT(count, 1);
    weapon_line_finish(start);
    auto lines = sent_with_id(PACKET_BLOCK_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(sent_i32(lines[0], 2), 258);
    EXPECT_EQ(sent_i32(lines[0], 6), 256);
    // The price is the number of cells that weapon_line_cells gave for the same start and view, so
    // both have to count a line the same way.
    EXPECT_EQ(local_status.blocks, 50 - count);
}

TEST(Lines, ALineLongerThanTheBlocksIsNeverSent) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    build_wall();
    int start[3];
    ASSERT_TRUE(weapon_block_target(start));
    look(EAST - 0.5f, LEVEL);
    MapCell cells[MAP_CUBE_LINE_MAX];
    int count = weapon_line_cells(start, cells);
    // One block short of the line, the closest case that must be refused. Nothing is sent and
    // nothing is paid, not even for a part of the line.
    local_status.blocks = (uint8_t)(count - 1);
    weapon_line_finish(start);
    weapon_send_flush();
    EXPECT_TRUE(sent_with_id(PACKET_BLOCK_LINE).empty());
    EXPECT_EQ(local_status.blocks, count - 1);
}

// ---- The spade.

TEST(Spade, ADigGivesOneBlockUpToFifty) {
    for (int start : {10, 49, 50}) {
        reset_world(TOOL_SPADE, WEAPON_RIFLE);
        map_set(257, 3, 256, 0x336699); // in reach of the spade
        local_status.blocks = (uint8_t)start;
        Player* p = player_local();
        p->fire_bits = FIRE_BIT_PRIMARY;
        for (int frame = 0; frame < 120; frame++) {
            test_now += 1.0f / 60.0f;
            player_use_tools(); // the block stands: the server has not answered
        }
        EXPECT_EQ(local_status.blocks, std::min(start + 1, 50)) << "from " << start;
        auto digs = sent_with_id(PACKET_BLOCK_ACTION);
        ASSERT_EQ(digs.size(), 1u) << "from " << start;
        EXPECT_EQ(digs[0].bytes[2], 1);
    }
}

TEST(Spade, ASwingAtAPlayerSendsASpadeHit) {
    reset_world(TOOL_SPADE, WEAPON_RIFLE);
    fake_hit_player = 1;
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    test_now += 0.1f;
    player_use_tools();
    auto hits = sent_with_id(PACKET_HIT);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].bytes[2], HIT_SPADE);
}

TEST(Spade, TheSecondarySwingDigsThreeOnTheWayDown) {
    reset_world(TOOL_SPADE, WEAPON_RIFLE);
    map_set(257, 3, 256, 0x336699);
    player_local()->fire_bits = FIRE_BIT_SECONDARY;
    player_use_tools();
    EXPECT_TRUE(sent.empty()); // the spade goes up first
    test_now += 1.0f;
    player_use_tools();
    auto digs = sent_with_id(PACKET_BLOCK_ACTION);
    ASSERT_EQ(digs.size(), 1u);
    EXPECT_EQ(digs[0].bytes[2], 2);
}

// ---- Grenades of the local player.

TEST(LocalGrenade, HeldForThreeSecondsDropsAtTheFeetOnce) {
    reset_world(TOOL_GRENADE, WEAPON_RIFLE);
    Player* p = player_local();
    ASSERT_TRUE(grenade_press());
    double pressed = test_now;
    p->fire_bits = FIRE_BIT_PRIMARY;
    double dropped = -1;
    for (int frame = 0; frame < 240; frame++) {
        test_now += 1.0f / 60.0f;
        grenade_hold_check();
        if (dropped < 0 && !sent_with_id(PACKET_GRENADE).empty())
            dropped = test_now - pressed;
    }
    // Not a frame before the fuse runs out, and in the frame it does.
    EXPECT_GT(dropped, GRENADE_FUSE);
    EXPECT_LT(dropped, GRENADE_FUSE + 1.5f / 60.0f);
    grenade_release();
    auto grenades = sent_with_id(PACKET_GRENADE);
    ASSERT_EQ(grenades.size(), 1u); // the release throws no second one
    EXPECT_FLOAT_EQ(sent_f32(grenades[0], 2), 0.0f);                  // fuse
    EXPECT_FLOAT_EQ(sent_f32(grenades[0], 6), 256.5f);                // x
    EXPECT_FLOAT_EQ(sent_f32(grenades[0], 10), 256.5f);               // y
    EXPECT_FLOAT_EQ(sent_f32(grenades[0], 14), 63.0f - 2.25f);        // depth
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(sent_f32(grenades[0], 18 + 4 * i), 0.0f);
    EXPECT_EQ(local_status.grenades, 2);
    EXPECT_EQ(grenade_active_count(), 1); // started locally as well
}

TEST(LocalGrenade, AThrowCooksTheFuseAndFliesAlongTheView) {
    reset_world(TOOL_GRENADE, WEAPON_RIFLE);
    ASSERT_TRUE(grenade_press());
    test_now += 1.25f;
    grenade_release();
    auto grenades = sent_with_id(PACKET_GRENADE);
    ASSERT_EQ(grenades.size(), 1u);
    // The time between press and release comes off the three-second fuse: 3 - 1.25 = 1.75 s.
    EXPECT_NEAR(sent_f32(grenades[0], 2), 1.75f, 1e-4f);
    EXPECT_NEAR(sent_f32(grenades[0], 18), 1.0f, 1e-4f); // along +x
    EXPECT_EQ(local_status.grenades, 2);
}

TEST(LocalGrenade, ARefusedPressThrowsNothing) {
    struct Case {
        const char* name;
        int grenades;
        float since_last_throw;
    } cases[] = {{"none left", 0, 10.0f}, {"just thrown, and kept longer than a press is", 3, 0.3f}};
    for (const Case& c : cases) {
        reset_world(TOOL_GRENADE, WEAPON_RIFLE);
        local_status.grenades = (uint8_t)c.grenades;
        player_local()->tool_use_time = clock_ms() - clock_ms_of(c.since_last_throw);
        EXPECT_FALSE(grenade_press()) << c.name;
        player_local()->fire_bits = FIRE_BIT_PRIMARY;
        test_now += 3.5f;
        grenade_hold_check();
        grenade_release();
        EXPECT_TRUE(sent_with_id(PACKET_GRENADE).empty()) << c.name;
    }
}

TEST(LocalGrenade, ReleaseWithoutAPressThrowsNothing) {
    reset_world(TOOL_GRENADE, WEAPON_RIFLE);
    grenade_release();
    EXPECT_TRUE(sent.empty());
    // A stray release must not use up a grenade either.
    EXPECT_EQ(local_status.grenades, 3);
}

} // namespace

// The spade's ray leaves a player's eyes (1.05 above them crouched) along
// its facing; an unknown player hits nothing.
TEST(EyeRay, FromACrouchingPlayersEyesAlongItsFacing) {
    reset_world(TOOL_SPADE, WEAPON_RIFLE);
    Player* other = &players[3];
    other->connected = other->alive = 1;
    other->input_keys = KEY_BIT_CROUCH;
    for (int i = 0; i < 3; i++)
        other->eye_position[i] = other->position[i] = i == 1 ? 10.0f : 50.0f;
    const float facing[3] = {1, 0, 0};
    memcpy(other->orientation_smooth, facing, sizeof facing);
    memcpy(other->orientation, facing, sizeof facing);
    map_set(60, 11, 50, 0xFF);
    CameraHit hit;
    player_ray_hit_from_eyes(&hit, 3, 128);
    EXPECT_EQ(hit.type, CAMERA_HIT_BLOCK);
    EXPECT_NEAR(hit.distance, 10.0f, 1e-4f);
    player_ray_hit_from_eyes(&hit, 99, 128);
    EXPECT_EQ(hit.type, CAMERA_HIT_NONE);
}
