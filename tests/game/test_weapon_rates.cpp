// What the client sends while every tool is held down for ten seconds, with
// frame hitches, tool switches in the middle of a swing and the wheel, judged
// by the rules of public servers: one timer for every block action, each
// measured against its own kind's interval; a gun's destroy ignored while
// they count the magazine empty; nothing out of reach or too deep. The block
// queue pays and gives blocks only for what goes out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/network_local.h"
#include "game/tool_step.h"
#include "game/camera_controller.h"
#include "game/controls.h"
#include "net/network_map.h"
#include "test_weapon_doubles.h"

namespace {

// Frame times: mostly 60 and 144 frames a second, a hitch now and then that
// makes the main loop run several fixed steps at once.
float frame_time(int frame) {
    if (frame % 97 == 96)
        return 0.35f;
    if (frame % 31 == 30)
        return 0.09f;
    return frame % 3 == 0 ? 1.0f / 144.0f : 1.0f / 60.0f;
}

// One frame of the main loop as far as the tools see it: fixed steps for the
// grenades, then the frame's tool actions and every player's tools.
void run_frame(float dt, double* accumulator) {
    test_now += dt;
    *accumulator += dt;
    while (*accumulator >= 1.0 / 60.0) {
        *accumulator -= 1.0 / 60.0;
        grenade_update(1.0f / 60.0f);
    }
    tool_step(PlayerIntent {}); // the tools, every player's among them
    network_send_player_state(clock_ms()); // the main loop's network step
}

// What public servers make of the messages sent: a text for each that they
// would count as early or ignore (a gun's destroy with the magazine they
// count empty), with the rules they apply.
std::vector<std::string> server_verdicts(const std::vector<SentMessage>& messages, int weapon, int tool) {
    const WeaponInfo* info = weapon_info(weapon);
    std::vector<std::string> out;
    double last_block = -1.0e9;
    const double delay = info->delay_ms / 1000.0;
    // The magazine as they count it: a round at once when the trigger goes
    // down with the gun in hand, one more per fire delay; full on a reload.
    int rounds = info->magazine_size, rounds_at = rounds;
    bool fire = false, trigger = false;
    // A reload clears their shooting state until the primary bit changes:
    // the trigger counts as up, and gun destroys and hits are ignored.
    bool shooting_clear = false;
    double since = 0;
    auto count = [&](double t) {
        return trigger ? std::max(0, rounds_at - 1 - (int)std::floor((t - since) / delay + 1e-4)) : rounds;
    };
    auto follow_trigger = [&](double t) {
        bool held = fire && tool == TOOL_GUN && !shooting_clear;
        if (held == trigger)
            return;
        rounds = count(t);
        trigger = held;
        since = t;
        rounds_at = rounds;
    };
    for (const SentMessage& m : messages) {
        int id = m.bytes[0];
        if (id == PACKET_WEAPON_INPUT) {
            bool primary = m.bytes[2] & FIRE_BIT_PRIMARY;
            if (primary != fire)
                shooting_clear = false;
            fire = primary;
            follow_trigger(m.time);
        } else if (id == PACKET_SET_TOOL) {
            tool = m.bytes[2];
            follow_trigger(m.time);
        } else if (id == PACKET_WEAPON_RELOAD) {
            shooting_clear = true;
            follow_trigger(m.time);
            rounds = rounds_at = info->magazine_size;
            since = m.time;
        } else if (id == PACKET_HIT && shooting_clear) {
            char what[96];
            snprintf(what, sizeof what, "hit at %.3f with the shooting state clear", m.time);
            out.push_back(what);
        } else if (id == PACKET_BLOCK_ACTION || id == PACKET_BLOCK_LINE) {
            bool gun = id == PACKET_BLOCK_ACTION && m.bytes[2] == 1 && tool == TOOL_GUN;
            double interval = (gun ? weapon_send_interval_ms(TOOL_GUN, weapon) : SEND_BLOCK_INTERVAL_MS) / 1000.0;
            char what[160];
            if (m.time - last_block < interval - 1e-4f) {
                snprintf(what, sizeof what, "%s at %.3f: %.3f s after the last block action (%.2f s needed)",
                         gun ? "gun destroy" : "block action", m.time, m.time - last_block, interval);
                out.push_back(what);
            } else if (gun && shooting_clear) {
                snprintf(what, sizeof what, "gun destroy at %.3f with the shooting state clear", m.time);
                out.push_back(what);
            } else if (gun && count(m.time) == 0) {
                snprintf(what, sizeof what, "gun destroy at %.3f with the magazine counted empty", m.time);
                out.push_back(what);
            } else {
                last_block = m.time;
            }
        }
    }
    return out;
}

// The in-game input's tool switch (key or wheel).
void switch_tool(int tool) {
    Player* p = player_local();
    local_status.previous_tool = p->tool;
    p->tool = (uint8_t)tool;
    p->switch_time = p->switch_anim_time = clock_ms();
    p->switching = 1;
}

// The server's echo: what was sent is built or removed at once.
size_t applied;
void apply_echo() {
    for (; applied < sent.size(); applied++) {
        const SentMessage& m = sent[applied];
        if (m.bytes[0] == PACKET_BLOCK_ACTION) {
            int x = sent_i32(m, 3), y = 63 - sent_i32(m, 11), z = sent_i32(m, 7);
            if (m.bytes[2] == 0)
                map_set(x, y, z, 0x445566);
            else
                for (int k = (m.bytes[2] == 2 ? y - 1 : y); k <= (m.bytes[2] == 2 ? y + 1 : y); k++)
                    if (k > 1)
                        map_set(x, k, z, -1);
        }
    }
}

// A thick wall in front and a floor of cells to dig, so every tool has work.
void rate_fixture() {
    for (int x = 258; x <= 262; x++)
        for (int y = 1; y <= 20; y++)
            for (int z = 246; z <= 266; z++)
                map_set(x, y, z, 0x336699);
}

struct Script {
    const char* name;
    int tool;
    int weapon;
    // Per frame: may change buttons, tools, the view.
    void (*input)(int frame);
    bool at_the_wall; // the gun only shoots the wall: blocks must go
};

void hold_primary(int) {
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    fake_hit_player = (int)(test_now * 7) % 2 ? 1 : -1; // every other shot meets a player
}

void fire_at_the_wall(int frame) {
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    // Slowly along the wall, so that shots meet the same block and then the
    // next, rather than boring one tunnel.
    look(EAST + 0.4f * std::sin(frame * 0.01f), LEVEL + 0.3f * std::sin(frame * 0.007f));
}

void gun_with_switches(int frame) {
    hold_primary(frame);
    if (frame % 45 == 44) // the wheel: away and straight back
        switch_tool(TOOL_SPADE);
    if (frame % 45 == 0 && player_local()->tool != TOOL_GUN)
        switch_tool(TOOL_GUN);
}

void spade_with_switches(int frame) {
    Player* p = player_local();
    p->fire_bits = (frame / 120) % 2 ? FIRE_BIT_SECONDARY : FIRE_BIT_PRIMARY;
    fake_hit_player = (frame / 7) % 3 == 0 ? 1 : -1;
    look(EAST + 0.3f * std::sin(frame * 0.05f), LEVEL + 0.5f * std::sin(frame * 0.031f));
    if (frame % 83 == 82) // in the middle of a swing: to the block and back
        switch_tool(p->tool == TOOL_SPADE ? TOOL_BLOCK : TOOL_SPADE);
}

void build_and_lines(int frame) {
    Player* p = player_local();
    look(EAST + 1.2f * std::sin(frame * 0.03f), LEVEL + 0.6f * std::sin(frame * 0.021f));
    p->fire_bits = frame % 40 < 30 ? FIRE_BIT_PRIMARY : 0;
    static int line_start[3];
    static bool line_started;
    if (frame % 40 == 30) {
        line_started = weapon_block_target(line_start);
        p->fire_bits = FIRE_BIT_SECONDARY;
    }
    if (frame % 40 == 36 && line_started)
        weapon_line_finish(line_start);
    if (frame % 200 == 199)
        local_status.blocks = 50; // a restock
    if (frame % 150 == 149) // the wheel to the spade, which digs, and back
        switch_tool(TOOL_SPADE);
    if (frame % 150 == 80 && p->tool == TOOL_SPADE)
        switch_tool(TOOL_BLOCK);
}

void grenade_spam(int frame) {
    Player* p = player_local();
    if (frame % 4 == 0) {
        p->fire_bits = FIRE_BIT_PRIMARY;
        grenade_press();
    } else if (frame % 4 == 2 && frame % 400 < 200) {
        p->fire_bits = 0;
        grenade_release();
    }
    if (frame % 100 == 99)
        local_status.grenades = 3;
}

class Rates : public ::testing::TestWithParam<Script> {};

TEST_P(Rates, TenSecondsHeldStayWithinWhatServersAccept) {
    Script s = GetParam();
    reset_world(s.tool, s.weapon);
    rate_fixture();
    local_status.reserve = 255; // reloads never run out
    player_local()->fire_bits = 0;
    network_send_player_state(clock_ms()); // what the server was told before
    sent.clear();
    applied = 0;
    double accumulator = 0;
    double end = test_now + 10.0;
    for (int frame = 0; test_now < end; frame++) {
        s.input(frame);
        run_frame(frame_time(frame), &accumulator);
        apply_echo();
        if (player_local()->tool == TOOL_GUN && local_status.magazine == 0)
            weapon_reload(); // the reload key
    }
    ASSERT_FALSE(sent.empty());
    for (const std::string& v : server_verdicts(sent, s.weapon, s.tool))
        ADD_FAILURE() << s.name << ": " << v;

    int actions = 0, destroys = 0;
    const SentMessage* last_grenade = nullptr;
    const SentMessage* last_hit = nullptr;
    for (const SentMessage& m : sent) {
        int id = m.bytes[0];
        if (id == PACKET_BLOCK_ACTION || id == PACKET_BLOCK_LINE) {
            actions++;
            int depth = sent_i32(m, id == PACKET_BLOCK_ACTION ? 11 : 10);
            EXPECT_LT(depth, 62) << s.name;
            if (id == PACKET_BLOCK_ACTION && m.bytes[2] == 1 && m.tool == TOOL_GUN) {
                destroys++;
                // Never in the frame of a shot's hits, at most one a shot.
                for (const SentMessage& o : sent)
                    if (&o != &m && o.time == m.time && (o.bytes[0] == PACKET_HIT || o.bytes[0] == PACKET_BLOCK_ACTION))
                        ADD_FAILURE() << s.name << ": a destroy shares its frame at " << m.time << " with message "
                                      << (int)o.bytes[0];
            }
        } else if (id == PACKET_GRENADE) {
            actions++;
            if (last_grenade) {
                EXPECT_GE(m.time - last_grenade->time, SEND_GRENADE_INTERVAL_MS / 1000.0 - 1e-4) << s.name;
            }
            last_grenade = &m;
        } else if (id == PACKET_HIT) {
            actions++;
            double interval = (m.bytes[2] == HIT_SPADE ? 100 : weapon_send_interval_ms(TOOL_GUN, s.weapon)) / 1000.0;
            // The pellets of one shot go out in the same frame: one shot.
            if (last_hit && m.time != last_hit->time) {
                EXPECT_GE(m.time - last_hit->time, interval - 1e-4f) << s.name << " at " << m.time;
            }
            if (!last_hit || m.time != last_hit->time)
                last_hit = &m;
        }
    }
    if (!s.at_the_wall) {
        EXPECT_GT(actions, 5) << s.name; // the script did make the tools act
    } else {
        // The wall does go, shot by shot, between the reloads.
        EXPECT_GE(destroys, 3) << s.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Rates,
    ::testing::Values(Script {"rifle", TOOL_GUN, WEAPON_RIFLE, gun_with_switches, false},
                      Script {"smg", TOOL_GUN, WEAPON_SMG, gun_with_switches, false},
                      Script {"shotgun", TOOL_GUN, WEAPON_SHOTGUN, gun_with_switches, false},
                      Script {"rifle_at_a_wall", TOOL_GUN, WEAPON_RIFLE, fire_at_the_wall, true},
                      Script {"smg_at_a_wall", TOOL_GUN, WEAPON_SMG, fire_at_the_wall, true},
                      Script {"shotgun_at_a_wall", TOOL_GUN, WEAPON_SHOTGUN, fire_at_the_wall, true},
                      Script {"spade", TOOL_SPADE, WEAPON_RIFLE, spade_with_switches, false},
                      Script {"block", TOOL_BLOCK, WEAPON_SMG, build_and_lines, false},
                      Script {"grenade", TOOL_GRENADE, WEAPON_RIFLE, grenade_spam, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reach, BuildsAndDigsOutOfReachOrTooDeepAreNeverSent) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    // The player stands at (256.5, 2.25, 256.5): wire depth 60.75. Servers
    // measure from its body, eyes or feet (1.1 above and 0.9 below the
    // position): a cell must be within 6 blocks of all three.
    struct Case {
        const char* name;
        int tool;
        int action;
        int cell[3];
        bool sent;
    } cases[] = {
        {"build beside", TOOL_BLOCK, 0, {258, 3, 256}, true},
        {"build 7 away", TOOL_BLOCK, 0, {263, 3, 256}, false},
        {"build overhead, 5.15 from the feet", TOOL_BLOCK, 0, {256, 7, 256}, true},
        {"build overhead, 6.15 from the feet", TOOL_BLOCK, 0, {256, 8, 256}, false},
        {"dig at depth 62", TOOL_SPADE, 1, {257, 1, 256}, false},
        {"outside the world", TOOL_BLOCK, 0, {-1, 3, 256}, false},
        {"gun destroy far away", TOOL_GUN, 1, {300, 10, 256}, true},
        {"gun destroy at depth 62", TOOL_GUN, 1, {300, 1, 256}, false},
    };
    for (const Case& c : cases) {
        sent.clear();
        test_now += 1.0f;
        player_local()->tool = (uint8_t)c.tool;
        map_set(c.cell[0] >= 0 ? c.cell[0] : 0, c.cell[1], c.cell[2], c.action == 0 ? -1 : 0x101010);
        bool accepted = c.tool == TOOL_GUN ? weapon_send_gun_destroy(c.cell[0], c.cell[1], c.cell[2], WEAPON_RIFLE)
                                           : weapon_send_block_action(c.action, c.cell[0], c.cell[1], c.cell[2]);
        EXPECT_EQ(accepted, c.sent) << c.name;
        EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), c.sent ? 1u : 0u) << c.name;
    }
}

TEST(Queue, AnActionTooSoonWaitsItsTurnAndGoesOutOnce) {
    reset_world(TOOL_SPADE, WEAPON_RIFLE);
    map_set(257, 3, 256, 0x101010);
    map_set(257, 3, 257, 0x101010);
    ASSERT_TRUE(weapon_send_block_action(1, 257, 3, 256)); // a dig
    ASSERT_TRUE(weapon_send_block_action(1, 257, 3, 257)); // another right after it
    EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), 1u);
    EXPECT_EQ(weapon_send_queued(), 1);
    test_now += 0.05f;
    weapon_send_flush();
    EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), 1u);
    test_now += 0.06f; // the server's interval, but not yet the margin
    weapon_send_flush();
    EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), 1u);
    test_now += SEND_MARGIN_MS / 1000.0;
    weapon_send_flush();
    EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), 2u);
    EXPECT_EQ(weapon_send_queued(), 0);
}

// The local block count follows what went out: a build or line is paid
// when it is sent, a dig gives its block when it is sent, and what the queue
// drops (too late, its tool put away, the player dead) costs and gives
// nothing.
TEST(Queue, BlocksArePaidAndGivenWhenTheActionGoesOutAndNeverForADroppedOne) {
    struct Case {
        const char* name;
        int tool;
        void (*drop)();  // null: the action waits its turn and goes out
        int blocks;      // the local count in the end, from 20
    };
    auto put_away = [] { player_local()->tool = TOOL_GUN; };
    auto die = [] { player_local()->alive = 0; };
    const Case cases[] = {
        {"a build that goes out", TOOL_BLOCK, nullptr, 19},
        {"a build dropped after a tool switch", TOOL_BLOCK, put_away, 20},
        {"a dig that goes out", TOOL_SPADE, nullptr, 21},
        {"a dig dropped after a tool switch", TOOL_SPADE, put_away, 20},
        {"a dig dropped at death", TOOL_SPADE, die, 20},
    };
    for (const Case& c : cases) {
        reset_world(c.tool, WEAPON_RIFLE);
        map_set(258, 3, 257, 0x101010); // something to build on or dig
        map_set(258, 3, 256, c.tool == TOOL_SPADE ? 0x101010 : -1);
        // An action first, so that the one under test has to wait.
        ASSERT_TRUE(weapon_send_block_action(c.tool == TOOL_SPADE ? 1 : 0, 258, 3, 257 + (c.tool == TOOL_BLOCK)))
            << c.name;
        local_status.blocks = 20;
        ASSERT_TRUE(weapon_send_block_action(c.tool == TOOL_SPADE ? 1 : 0, 258, 3, 256)) << c.name;
        EXPECT_EQ(weapon_send_queued(), 1) << c.name;
        EXPECT_EQ(local_status.blocks, 20) << c.name << ": nothing settled while it waits";
        if (c.drop)
            c.drop();
        test_now += 0.15f;
        weapon_send_flush();
        EXPECT_EQ(weapon_send_queued(), 0) << c.name;
        EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), c.drop ? 1u : 2u) << c.name;
        EXPECT_EQ(local_status.blocks, c.blocks) << c.name;
    }
}

// A line released right after a build waits in the queue; it is paid once,
// when it goes out, and a line that the blocks just cover still goes.
TEST(Queue, AWaitingLineIsPaidOnceWhenItGoesOut) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    build_wall();
    int start[3];
    ASSERT_TRUE(weapon_block_target(start));
    look(EAST - 0.5f, LEVEL);
    MapCell cells[MAP_CUBE_LINE_MAX];
    int count = weapon_line_cells(start, cells);
    ASSERT_GT(count, 1);
    ASSERT_TRUE(weapon_send_block_action(0, 258, 3, 258)); // a build just before
    local_status.blocks = (uint8_t)count;                   // exactly enough
    weapon_line_finish(start);
    EXPECT_EQ(weapon_send_queued(), 1);
    EXPECT_EQ(local_status.blocks, count);
    test_now += 0.15f;
    weapon_send_flush();
    EXPECT_EQ(sent_with_id(PACKET_BLOCK_LINE).size(), 1u);
    EXPECT_EQ(local_status.blocks, 0);
}

// ---- A gun's destroys.

// The shotgun at a wall whose cells are all one shot from going: each shot
// has several pellets that finish a block, but one destroy at most leaves a
// shot, and none when the shot's hits on a player go out in the same frame.
TEST(GunDestroy, OneAShotAndNoneBesideTheShotsHits) {
    reset_world(TOOL_GUN, WEAPON_SHOTGUN);
    build_wall();
    // The eyes level with a corner of four cells of the wall, each a pellet
    // from going: the shot's spread meets all four.
    place_local(256.5f, 3.0f - EYE_HEIGHT, 257.0f);
    for (int y = 2; y <= 3; y++)
        for (int z = 256; z <= 257; z++)
            map_damage(259, y, z, 90);
    weapon_shoot();
    int finished = 0;
    for (int y = 2; y <= 3; y++)
        for (int z = 256; z <= 257; z++)
            finished += map_damage_get(259, y, z) >= 100;
    ASSERT_GE(finished, 2); // more than one block is ready to go
    EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), 1u);
    test_now += 1.0f;
    sent.clear();
    fake_hit_player = 1;
    fake_hit_part = HIT_LEGS;
    fake_hits_left = 3; // three pellets meet the player, five the wall
    weapon_shoot();
    EXPECT_EQ(sent_with_id(PACKET_HIT).size(), 3u);
    EXPECT_FALSE(sent_with_id(PACKET_HIT).empty());
    EXPECT_TRUE(sent_with_id(PACKET_BLOCK_ACTION).empty());
}

// The destroy goes on the one block timer with the weapon's interval and the
// margin: after a build, an SMG's destroy may follow 0.05 s and the margin
// later, a shotgun's only 0.3 s and the margin later; and it never waits in
// the queue.
TEST(GunDestroy, MeasuredOnTheBlockTimerWithTheWeaponsInterval) {
    struct Case {
        int weapon;
        float after; // seconds after a build
        bool sent;
    } cases[] = {{WEAPON_SMG, 0.06f, false}, {WEAPON_SMG, 0.05f + SEND_MARGIN_MS / 1000.0f + 0.005f, true},
                 {WEAPON_RIFLE, 0.21f, false}, {WEAPON_RIFLE, 0.2f + SEND_MARGIN_MS / 1000.0f + 0.005f, true},
                 {WEAPON_SHOTGUN, 0.31f, false}, {WEAPON_SHOTGUN, 0.3f + SEND_MARGIN_MS / 1000.0f + 0.005f, true}};
    for (const Case& c : cases) {
        reset_world(TOOL_BLOCK, c.weapon);
        build_wall();
        ASSERT_TRUE(weapon_send_block_action(0, 258, 3, 256));
        test_now += c.after;
        player_local()->tool = TOOL_GUN;
        EXPECT_EQ(weapon_send_gun_destroy(259, 5, 256, c.weapon), c.sent) << weapon_info(c.weapon)->name << " " << c.after;
        EXPECT_EQ(weapon_send_queued(), 0);
        EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), c.sent ? 2u : 1u);
    }
}

// Servers count a round when the trigger goes down with the gun in hand and
// one per fire delay while it stays down, shot or not: the shot that empties
// the magazine, and any once they count it empty, destroys nothing.
TEST(GunDestroy, NoneOnceServersCountTheMagazineEmpty) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    for (int x = 259; x <= 262; x++) {
        build_wall(x);
        map_damage(x, 3, 256, 90); // along the view: every hit finishes a block
    }
    local_status.magazine = 3;
    weapon_send_magazine_full(3, weapon_info(WEAPON_RIFLE)->delay_ms);
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    applied = 0;
    for (int frame = 0; frame < 180; frame++) {
        test_now += 1.0f / 60.0f;
        weapon_update();
        weapon_send_flush();
        apply_echo();
    }
    EXPECT_EQ(local_status.magazine, 0);
    auto destroys = sent_with_id(PACKET_BLOCK_ACTION);
    EXPECT_EQ(destroys.size(), 2u); // three shots, the last one empties it
    EXPECT_EQ(weapon_send_server_rounds(), 0);

    // Held through a tool switch the trigger counts nothing more; a reload
    // fills the count again.
    player_local()->fire_bits = 0;
    weapon_update();
    local_status.magazine = 0;
    local_status.reserve = 10;
    weapon_reload();
    EXPECT_EQ(weapon_send_server_rounds(), 0); // until the server answers
    weapon_reload_answer(10, 0);
    EXPECT_EQ(weapon_send_server_rounds(), 10);
}

} // namespace
