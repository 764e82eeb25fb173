// What the client sends while every tool is held down for ten seconds, with
// frame hitches, tool switches in the middle of a swing and the wheel: never
// two actions closer than public servers allow, never a build or dig out of
// reach or too deep.
#include <gtest/gtest.h>

#include <cmath>

#include "main.h"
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
    scene_tool_actions();
    player_use_tools(false);
}

// The in-game input's tool switch (key or wheel).
void switch_tool(int tool) {
    Player* p = player_local();
    local_status.previous_tool = p->tool;
    p->tool = (uint8_t)tool;
    p->switch_time = p->switch_anim_time = test_now;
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
};

void hold_primary(int) {
    player_local()->fire_bits = FIRE_BIT_PRIMARY;
    fake_hit_player = (int)(test_now * 7) % 2 ? 1 : -1; // every other shot meets a player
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
    local_status.magazine = 255; // never runs dry
    local_status.reserve = 255;
    applied = 0;
    double accumulator = 0;
    float end = test_now + 10.0f;
    for (int frame = 0; test_now < end; frame++) {
        s.input(frame);
        run_frame(frame_time(frame), &accumulator);
        apply_echo();
        if (player_local()->tool == TOOL_GUN && local_status.magazine < 10)
            local_status.magazine = 255;
    }
    ASSERT_FALSE(sent.empty());

    int actions = 0;
    const SentMessage* last_block = nullptr;
    const SentMessage* last_grenade = nullptr;
    const SentMessage* last_hit = nullptr;
    for (const SentMessage& m : sent) {
        int id = m.bytes[0];
        if (id == PACKET_BLOCK_ACTION || id == PACKET_BLOCK_LINE) {
            actions++;
            if (last_block) {
                EXPECT_GE(m.time - last_block->time, SEND_BLOCK_INTERVAL - 1e-4f) << s.name << " at " << m.time;
            }
            last_block = &m;
            int depth = sent_i32(m, id == PACKET_BLOCK_ACTION ? 11 : 10);
            EXPECT_LT(depth, 62) << s.name;
        } else if (id == PACKET_GRENADE) {
            actions++;
            if (last_grenade) {
                EXPECT_GE(m.time - last_grenade->time, SEND_GRENADE_INTERVAL - 1e-4f) << s.name;
            }
            last_grenade = &m;
        } else if (id == PACKET_HIT) {
            actions++;
            float interval = m.bytes[2] == HIT_SPADE ? 0.1f : weapon_send_interval(TOOL_GUN, s.weapon);
            // The pellets of one shot go out in the same frame: one shot.
            if (last_hit && m.time != last_hit->time) {
                EXPECT_GE(m.time - last_hit->time, interval - 1e-4f) << s.name << " at " << m.time;
            }
            if (!last_hit || m.time != last_hit->time)
                last_hit = &m;
        }
    }
    EXPECT_GT(actions, 5) << s.name; // the script did make the tools act
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Rates,
    ::testing::Values(Script {"rifle", TOOL_GUN, WEAPON_RIFLE, gun_with_switches},
                      Script {"smg", TOOL_GUN, WEAPON_SMG, gun_with_switches},
                      Script {"shotgun", TOOL_GUN, WEAPON_SHOTGUN, gun_with_switches},
                      Script {"spade", TOOL_SPADE, WEAPON_RIFLE, spade_with_switches},
                      Script {"block", TOOL_BLOCK, WEAPON_SMG, build_and_lines},
                      Script {"grenade", TOOL_GRENADE, WEAPON_RIFLE, grenade_spam}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reach, BuildsAndDigsOutOfReachOrTooDeepAreNeverSent) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    struct Case {
        const char* name;
        int action;
        int cell[3];
        bool reach;
        bool sent;
    } cases[] = {
        {"build beside", 0, {258, 3, 256}, true, true},
        {"build 7 away", 0, {263, 3, 256}, true, false},
        {"dig at depth 62", 1, {257, 1, 256}, true, false},
        {"gun destroy far away", 1, {300, 10, 256}, false, true},
        {"gun destroy at depth 62", 1, {300, 1, 256}, false, false},
        {"outside the world", 0, {-1, 3, 256}, true, false},
    };
    for (const Case& c : cases) {
        sent.clear();
        test_now += 1.0f;
        map_set(c.cell[0] >= 0 ? c.cell[0] : 0, c.cell[1], c.cell[2], c.action == 0 ? -1 : 0x101010);
        bool accepted = weapon_send_block_action(c.action, c.cell[0], c.cell[1], c.cell[2], c.reach);
        EXPECT_EQ(accepted, c.sent) << c.name;
        EXPECT_EQ(sent_with_id(PACKET_BLOCK_ACTION).size(), c.sent ? 1u : 0u) << c.name;
    }
}

TEST(Queue, AnActionTooSoonWaitsItsTurnAndGoesOutOnce) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    map_set(257, 3, 256, 0x101010);
    ASSERT_TRUE(weapon_send_block_action(1, 257, 3, 256, true)); // a dig
    ASSERT_TRUE(weapon_send_block_action(0, 256, 3, 258, true)); // a build right after it
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(weapon_send_queued(), 1);
    test_now += 0.05f;
    weapon_send_flush();
    EXPECT_EQ(sent.size(), 1u);
    test_now += 0.06f;
    weapon_send_flush();
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(weapon_send_queued(), 0);
}

TEST(Queue, AnActionThatWaitedTooLongIsDroppedAndItsBlockReturned) {
    reset_world(TOOL_BLOCK, WEAPON_RIFLE);
    ASSERT_TRUE(weapon_send_block_action(0, 258, 3, 256, true));
    local_status.blocks = 49;
    ASSERT_TRUE(weapon_send_block_action(0, 258, 4, 256, true)); // waits
    player_local()->alive = 0; // and then the player dies
    test_now += 0.5f;
    weapon_send_flush();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(local_status.blocks, 50);
}

} // namespace
