// What the server's messages do to players, the game state, the local
// counters and the chat, kill-feed and notice lines.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "base/clock.h"
#include "base/config.h"
#include "world/fog.h"
#include "harness.h"
#include "base/log.h"
#include "base/system.h"
#include "net/network.h"
#include "game/map_physics.h"
#include "game/network_local.h"
#include "test_network_doubles.h"
#include "game/weapon.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t BLUE = 44 | 117 << 8 | 255 << 16;
constexpr uint32_t GREEN = 0 | 200 << 8 | 60 << 16;

class Handlers : public ::testing::Test {
protected:
    void SetUp() override {
        reset_client_state();
        strcpy(game_state.teams[0].name, "Blue");
        strcpy(game_state.teams[1].name, "Green");
        const uint8_t blue[3] = {44, 117, 255}, green[3] = {0, 200, 60};
        memcpy(game_state.teams[0].color, blue, 3);
        memcpy(game_state.teams[1].color, green, 3);
        game_state.mode = MODE_CTF;
        local_player_id = 0;
    }
    void TearDown() override { network_set_send_hook(nullptr); }

    static Bytes create_player(uint8_t id, uint8_t weapon, int8_t team, float x, float y, float z,
                               const std::string& name) {
        Bytes m = {PACKET_CREATE_PLAYER, id, weapon, (uint8_t)team};
        append_f32(&m, x);
        append_f32(&m, y);
        append_f32(&m, z);
        append_text(&m, name);
        return m;
    }
    static Bytes existing_player(uint8_t id, int8_t team, uint8_t weapon, uint8_t tool, uint32_t kills,
                                 const std::string& name, bool terminated = true) {
        Bytes m = {PACKET_EXISTING_PLAYER, id, (uint8_t)team, weapon, tool};
        append_i32(&m, (int32_t)kills);
        m.insert(m.end(), {0x10, 0x20, 0x30});
        append_text(&m, name, terminated);
        return m;
    }
    static Bytes chat(uint8_t id, uint8_t type, const std::string& text) {
        Bytes m = {PACKET_CHAT_MESSAGE, id, type};
        append_text(&m, text, false);
        return m;
    }
    static Bytes block_action(uint8_t id, uint8_t action, int x, int y, int z) {
        Bytes m = {PACKET_BLOCK_ACTION, id, action};
        append_i32(&m, x);
        append_i32(&m, y);
        append_i32(&m, z);
        return m;
    }
    // Three players: 0 local (Blue, rifle), 1 Blue (SMG), 2 Green (shotgun).
    void three_players() {
        deliver(create_player(0, WEAPON_RIFLE, 0, 10, 10, 20, "Me"));
        deliver(create_player(1, WEAPON_SMG, 0, 20, 10, 20, "Ally"));
        deliver(create_player(2, WEAPON_SHOTGUN, 1, 30, 10, 20, "Foe"));
        chat_clear();
    }
    static std::string chat_line(int channel, int k = 0) { return message_lists[channel][k].text; }
    static uint32_t chat_color(int channel, int k = 0) { return message_lists[channel][k].color; }
};

// ---- players -----------------------------------------------------------------

TEST_F(Handlers, CreatePlayerJoinsResetsAndRefills) {
    deliver(create_player(5, WEAPON_SMG, 1, 100.5f, 200.25f, 40.0f, "Newcomer"));
    const Player& p = players[5];
    EXPECT_TRUE(p.connected);
    EXPECT_TRUE(p.alive);
    EXPECT_EQ(p.team, 1);
    EXPECT_EQ(p.tool, TOOL_GUN);
    EXPECT_STREQ(p.name, "Newcomer");
    EXPECT_EQ(p.position[0], 100.5f);
    EXPECT_EQ(p.position[1], 23.0f);  // 63 - 40
    EXPECT_EQ(p.position[2], 200.25f);
    EXPECT_EQ(p.orientation[0], -1.0f);
    EXPECT_EQ(p.orientation_smooth[0], -1.0f);
    EXPECT_EQ(p.magazine, 30);
    EXPECT_EQ(p.reserve, 120);
    EXPECT_EQ(chat_line(0), "Newcomer joined the Green team");
    EXPECT_EQ(chat_color(0), network_team_color(1)); // in the team's colour
    EXPECT_EQ(p.block_color[0], 111); // the servers' grey until told otherwise

    // The same slot again (a respawn): no second join line, but the slot is
    // reset and refilled; the block colour, which servers keep across
    // respawns without telling it again, stays.
    players[5].input_keys = 0x0F;
    players[5].magazine = 3;
    players[5].block_color[0] = 1;
    chat_clear();
    deliver(create_player(5, WEAPON_RIFLE, 0, 1, 1, 1, "Newcomer"));
    EXPECT_STREQ(message_lists[0][0].text, "");
    EXPECT_EQ(players[5].input_keys, 0);
    EXPECT_EQ(players[5].magazine, 10);
    EXPECT_EQ(players[5].block_color[0], 1);
    EXPECT_EQ(players[5].orientation[0], 1.0f);
}

TEST_F(Handlers, CreatePlayerForTheLocalSlotStartsPlay) {
    deliver(create_player(0, WEAPON_SHOTGUN, 1, 10, 20, 30, "Me"));
    EXPECT_EQ(camera.mode, CAMERA_FIRST_PERSON);
    EXPECT_FLOAT_EQ(camera.yaw, 4.71225f);
    EXPECT_FLOAT_EQ(camera.pitch, 1.57075f);
    EXPECT_EQ(network_joined, 1);
    EXPECT_EQ(local_status.health, 100);
    EXPECT_EQ(local_status.blocks, 50);
    EXPECT_EQ(local_status.grenades, 3);
    EXPECT_EQ(local_status.magazine, 6);
    EXPECT_EQ(local_status.reserve, 48);
    EXPECT_EQ(local_status.previous_tool, TOOL_GUN);

    deliver(create_player(0, WEAPON_RIFLE, 0, 10, 20, 30, "Me"));
    EXPECT_FLOAT_EQ(camera.yaw, 1.57075f);

    deliver(create_player(0, WEAPON_RIFLE, -1, 10, 20, 30, "Me"));
    EXPECT_EQ(camera.mode, CAMERA_FREE);
    EXPECT_EQ(camera.x, 10.0f);
    EXPECT_EQ(camera.y, 33.0f);
    EXPECT_EQ(camera.z, 20.0f);
    EXPECT_FLOAT_EQ(camera.yaw, 4.71225f);
}

// A spectator spawn that is no number, or far beyond any map, leaves the
// camera where the player last was (the map's corner for a first spawn),
// never out where every frame would turn it into cells it cannot be.
TEST_F(Handlers, ASpectatorSpawnThatIsNoUsablePositionIsSanitised) {
    deliver(create_player(0, WEAPON_RIFLE, -1, 10, 20, 30, "Me")); // a usable one first
    for (float bad : {NAN, INFINITY, -INFINITY, 1.0e30f, -3.0e9f}) {
        for (int axis = 0; axis < 3; axis++) {
            float v[3] = {10, 20, 30};
            v[axis] = bad;
            deliver(create_player(0, WEAPON_RIFLE, -1, v[0], v[1], v[2], "Me"));
            EXPECT_EQ(camera.mode, CAMERA_FREE);
            EXPECT_EQ(camera.x, 10.0f) << bad << " on axis " << axis;
            EXPECT_EQ(camera.y, 33.0f) << bad << " on axis " << axis;
            EXPECT_EQ(camera.z, 20.0f) << bad << " on axis " << axis;
        }
    }
}

// Servers build in grey until told a colour while the player is alive, and
// keep it across respawns: every spawn of the local player tells it.
TEST_F(Handlers, EverySpawnTellsTheServerTheLocalBlockColour) {
    players[0].block_color[0] = 200; // R, G, B as the palette set them
    players[0].block_color[1] = 30;
    players[0].block_color[2] = 40;
    const Bytes set_color = {PACKET_SET_COLOR, 0, 40, 30, 200}; // id, B, G, R
    deliver(create_player(0, WEAPON_RIFLE, 0, 10, 20, 30, "Me"));
    ASSERT_EQ(sent_messages.size(), 1u);
    EXPECT_EQ(sent_messages[0], set_color);
    EXPECT_EQ(players[0].block_color[0], 200);

    deliver({PACKET_KILL_ACTION, 0, 0, KILL_FALL, 5});
    deliver(create_player(0, WEAPON_RIFLE, 0, 10, 20, 30, "Me"));
    ASSERT_EQ(sent_messages.size(), 2u);
    EXPECT_EQ(sent_messages[1], set_color);

    // Nobody builds as a spectator; other players' spawns send nothing.
    deliver(create_player(0, WEAPON_RIFLE, -1, 10, 20, 30, "Me"));
    deliver(create_player(3, WEAPON_RIFLE, 1, 10, 20, 30, "Other"));
    EXPECT_EQ(sent_messages.size(), 2u);
}

// Servers may place the player on another team than asked for, and a team
// change arrives as a kill followed by a new spawn.
TEST_F(Handlers, TeamAndWeaponComeFromTheServersSpawn) {
    network_send_join(1, WEAPON_SHOTGUN); // asks for Green with the shotgun
    deliver(create_player(0, WEAPON_RIFLE, 0, 10, 20, 30, "Me")); // balanced to Blue
    EXPECT_EQ(players[0].team, 0);
    EXPECT_EQ(players[0].weapon, WEAPON_RIFLE);
    EXPECT_FLOAT_EQ(camera.yaw, 1.57075f);
    EXPECT_EQ(local_status.magazine, 10);

    deliver({PACKET_KILL_ACTION, 0, 0, KILL_TEAM_CHANGE, 0});
    EXPECT_FALSE(players[0].alive);
    EXPECT_EQ(chat_line(1), "Me changed teams");
    deliver(create_player(0, WEAPON_SMG, 1, 10, 20, 30, "Me"));
    EXPECT_TRUE(players[0].alive);
    EXPECT_EQ(players[0].team, 1);
    EXPECT_EQ(players[0].weapon, WEAPON_SMG);
    EXPECT_FLOAT_EQ(camera.yaw, 4.71225f);
    EXPECT_EQ(local_status.magazine, 30);
}

// Public servers answer a weapon change with player 0 and weapon 0.
TEST_F(Handlers, ChangeWeaponOnlyForAConnectedPlayerAndAWeapon) {
    local_player_id = 4;
    deliver(create_player(0, WEAPON_SHOTGUN, 0, 1, 1, 1, "Zero"));
    deliver(create_player(2, WEAPON_SMG, 1, 1, 1, 1, "Two"));
    struct Case {
        const char* name;
        uint8_t id, weapon;
        uint8_t expected_zero, expected_two;
    };
    const Case cases[] = {
        {"the servers' empty answer", 0, WEAPON_RIFLE, WEAPON_SHOTGUN, WEAPON_SMG},
        {"no such weapon", 2, 3, WEAPON_SHOTGUN, WEAPON_SMG},
        {"a player not connected", 9, WEAPON_RIFLE, WEAPON_SHOTGUN, WEAPON_SMG},
        {"a real change", 2, WEAPON_SHOTGUN, WEAPON_SHOTGUN, WEAPON_SHOTGUN},
        {"player 0 to another weapon", 0, WEAPON_SMG, WEAPON_SMG, WEAPON_SHOTGUN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deliver({PACKET_CHANGE_WEAPON, c.id, c.weapon});
        EXPECT_EQ(players[0].weapon, c.expected_zero);
        EXPECT_EQ(players[2].weapon, c.expected_two);
    }
    EXPECT_EQ(players[9].weapon, 0);
}

TEST_F(Handlers, SpectatorJoinLineAndUnknownTeam) {
    deliver(create_player(7, 0, -1, 0, 0, 0, "Watcher"));
    EXPECT_EQ(chat_line(0), "Watcher joined the Spectator team");
    EXPECT_EQ(chat_color(0), COLOR_SPECTATOR);
    deliver(existing_player(8, 5, 0, 2, 0, "Odd"));
    EXPECT_EQ(chat_line(0), "Odd joined the Spectator team");
    EXPECT_EQ(chat_color(0), COLOR_SPECTATOR);
    deliver(existing_player(9, 0, 0, 2, 0, "Bluey"));
    EXPECT_EQ(chat_line(0), "Bluey joined the Blue team");
    EXPECT_EQ(chat_color(0), network_team_color(0));
    EXPECT_NE(network_team_color(0), COLOR_RED);
}

TEST_F(Handlers, ExistingPlayerFillsTheRoster) {
    deliver(existing_player(9, 1, WEAPON_SHOTGUN, TOOL_BLOCK, 42, "Veteran"));
    const Player& p = players[9];
    EXPECT_TRUE(p.connected && p.alive);
    EXPECT_EQ(p.team, 1);
    EXPECT_EQ(p.tool, TOOL_BLOCK);
    EXPECT_EQ(p.score, 42);
    EXPECT_EQ(p.block_color[0], 0x30); // wire B, G, R into R, G, B
    EXPECT_EQ(p.block_color[2], 0x10);
    EXPECT_EQ(p.magazine, 6);
    EXPECT_EQ(chat_line(0), "Veteran joined the Green team");

    // A name running to the message's end, longer than the field.
    deliver(existing_player(10, 0, 0, 2, 0, "AVeryLongNameWithoutAnyEnd", false));
    EXPECT_STREQ(players[10].name, "AVeryLongNameWithou");
    // An unknown tool leaves the gun.
    deliver(existing_player(11, 0, 0, 9, 0, "T"));
    EXPECT_EQ(players[11].tool, TOOL_GUN);
    // A weapon beyond the table: no rounds.
    deliver(existing_player(12, 0, 7, 2, 0, "W"));
    EXPECT_EQ(players[12].magazine, 0);
    EXPECT_EQ(players[12].reserve, 0);
}

TEST_F(Handlers, InputAndFireBits) {
    three_players();
    players[0].input_keys = 0x01;
    deliver({PACKET_INPUT_DATA, 0, KEY_BIT_JUMP | KEY_BIT_LEFT});
    EXPECT_EQ(players[0].jump, 1);
    EXPECT_EQ(players[0].input_keys, 0x01); // the local key byte is the client's own

    deliver({PACKET_INPUT_DATA, 2, KEY_BIT_FORWARD});
    EXPECT_EQ(players[2].input_keys, KEY_BIT_FORWARD);
    EXPECT_EQ(players[2].jump, 0);

    players[2].fire_bits = 0xF0;
    deliver({PACKET_WEAPON_INPUT, 2, 0xFF});
    EXPECT_EQ(players[2].fire_bits, 0xF3);
    deliver({PACKET_WEAPON_INPUT, 2, 0x00});
    EXPECT_EQ(players[2].fire_bits, 0xF0);

    players[0].fire_bits = 0;
    deliver({PACKET_WEAPON_INPUT, 0, 3});
    EXPECT_EQ(players[0].fire_bits, 0);
}

TEST_F(Handlers, WorldUpdateMovesOnlyOthersAndOnlyByMoreThanATenth) {
    three_players();
    players[1].position[0] = 20.0f; players[1].position[1] = 43.0f; players[1].position[2] = 10.0f;
    Bytes m = {PACKET_WORLD_UPDATE};
    // Slot form: entry 0 (local), 1 (a tiny move), 2 (a real move).
    const float entries[3][6] = {
        {99, 99, 9, 0, 1, 0}, {20.05f, 10.05f, 20.0f, 0, 1, 0}, {50, 60, 30, 0, 0, 1}};
    for (int i = 0; i < 32; i++)
        for (int k = 0; k < 6; k++)
            append_f32(&m, i < 3 ? entries[i][k] : 1.0f);
    ASSERT_EQ(m.size(), 769u);
    deliver(m);
    EXPECT_EQ(players[0].position[0], 10.0f); // local player untouched
    EXPECT_EQ(players[1].position[0], 20.0f); // moved by less than 0.1: kept exactly
    EXPECT_EQ(players[1].position[2], 10.0f);
    EXPECT_EQ(players[1].orientation[2], 1.0f); // but facing taken: wire y -> world z
    EXPECT_EQ(players[2].position[0], 50.0f);
    EXPECT_EQ(players[2].position[1], 33.0f);
    EXPECT_EQ(players[2].position[2], 60.0f);
    EXPECT_EQ(players[2].orientation[1], -1.0f); // wire z down -> world up negative

    // Id form: two entries naming players 2 and 1.
    Bytes by_id = {PACKET_WORLD_UPDATE, 2};
    for (float v : {200.f, 201.f, 10.f, 1.f, 0.f, 0.f}) append_f32(&by_id, v);
    by_id.push_back(1);
    for (float v : {300.f, 301.f, 10.f, 1.f, 0.f, 0.f}) append_f32(&by_id, v);
    ASSERT_EQ(by_id.size(), 51u);
    deliver(by_id);
    EXPECT_EQ(players[2].position[0], 200.0f);
    EXPECT_EQ(players[1].position[0], 300.0f);

    // 23 bytes: nothing.
    Bytes odd(24, 0);
    odd[0] = PACKET_WORLD_UPDATE;
    deliver(odd);
    EXPECT_EQ(players[2].position[0], 200.0f);

    // A dead player is not moved.
    players[2].alive = 0;
    deliver(by_id); // same position: still nothing changes
    by_id[3] = 0; // first entry x changed
    deliver(by_id);
    EXPECT_EQ(players[2].position[0], 200.0f);
}

TEST_F(Handlers, ToolColourHealthAndWeapon) {
    three_players();
    deliver({PACKET_SET_TOOL, 2, TOOL_SPADE});
    EXPECT_EQ(players[2].tool, TOOL_SPADE);
    deliver({PACKET_SET_TOOL, 2, 4});
    EXPECT_EQ(players[2].tool, TOOL_SPADE);

    deliver({PACKET_SET_COLOR, 2, 0x01, 0x02, 0x03});
    EXPECT_EQ(player_block_color(&players[2]), 0x010203u);

    Bytes hp = {PACKET_SET_HP, 35, 1};
    for (float v : {10.f, 20.f, 30.f}) append_f32(&hp, v);
    deliver(hp);
    EXPECT_EQ(local_status.health, 35);
    EXPECT_EQ(local_status.damage_source[0], 10.0f);
    EXPECT_EQ(local_status.damage_source[1], 33.0f);
    EXPECT_EQ(local_status.damage_source[2], 20.0f);

    deliver({PACKET_CHANGE_WEAPON, 2, WEAPON_RIFLE});
    EXPECT_EQ(players[2].weapon, WEAPON_RIFLE);
    deliver({PACKET_CHANGE_WEAPON, 0, WEAPON_SHOTGUN});
    EXPECT_EQ(players[0].weapon, WEAPON_RIFLE); // the local weapon is the client's choice

    players[2].magazine = 1;
    deliver({PACKET_WEAPON_RELOAD, 2, 0, 0});
    EXPECT_EQ(players[2].magazine, 10);
    // The answer to the local reload sets the counts while the reload runs;
    // a late one, after it ended here, leaves them.
    weapon_state.reloading = 1;
    deliver({PACKET_WEAPON_RELOAD, 0, 4, 33});
    EXPECT_EQ(local_status.magazine, 4);
    EXPECT_EQ(local_status.reserve, 33);
    weapon_state.reloading = 0;
    deliver({PACKET_WEAPON_RELOAD, 0, 9, 1});
    EXPECT_EQ(local_status.magazine, 4);
    EXPECT_EQ(local_status.reserve, 33);

    local_status.health = 5; local_status.blocks = 0; local_status.grenades = 0; local_status.magazine = 0;
    deliver({PACKET_RESTOCK, 77});
    EXPECT_EQ(local_status.health, 100);
    EXPECT_EQ(local_status.blocks, 50);
    EXPECT_EQ(local_status.grenades, 3);
    EXPECT_EQ(local_status.magazine, 10);
    EXPECT_EQ(local_status.reserve, 50);

    deliver({PACKET_PLAYER_LEFT, 2});
    EXPECT_FALSE(players[2].connected);
    EXPECT_FALSE(players[2].alive);
    EXPECT_EQ(chat_line(0), "Foe disconnected");
    EXPECT_EQ(chat_color(0), COLOR_RED);
}

// ---- kills -------------------------------------------------------------------

TEST_F(Handlers, KillFeedTextsAndColours) {
    three_players();
    // The killer's team colour halfway to white: a dark blue did not read on the sky.
    constexpr uint32_t LIGHT_BLUE = (44 + 255) / 2 | (117 + 255) / 2 << 8 | 255 << 16;
    constexpr uint32_t LIGHT_GREEN = (0 + 255) / 2 | (200 + 255) / 2 << 8 | (60 + 255) / 2 << 16;
    struct Case { uint8_t victim, killer, type; const char* text; uint32_t color; };
    const Case cases[] = {
        {2, 1, KILL_WEAPON, "Ally killed Foe (SMG)", LIGHT_BLUE},
        {1, 2, KILL_WEAPON, "Foe killed Ally (Shotgun)", LIGHT_GREEN},
        {2, 0, KILL_WEAPON, "Me killed Foe (Rifle)", COLOR_RED},
        {0, 2, KILL_HEADSHOT, "Foe killed Me (Headshot)", COLOR_RED},
        {2, 1, KILL_SPADE, "Ally killed Foe (Spade)", LIGHT_BLUE},
        {1, 2, KILL_GRENADE, "Foe killed Ally (Grenade)", LIGHT_GREEN},
        {2, 2, KILL_GRENADE, "Foe killed themselves (Grenade)", LIGHT_GREEN},
        {2, 2, KILL_FALL, "Foe fell too far", LIGHT_GREEN},
        {1, 1, KILL_TEAM_CHANGE, "Ally changed teams", LIGHT_BLUE},
        {2, 2, KILL_WEAPON_CHANGE, "Foe changed weapons", LIGHT_GREEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        deliver({PACKET_KILL_ACTION, c.victim, c.killer, c.type, 5});
        EXPECT_EQ(chat_line(1), c.text);
        EXPECT_EQ(chat_color(1), c.color);
        EXPECT_FALSE(players[c.victim].alive);
    }
    // Kill feed lines never reach the chat channel.
    EXPECT_STREQ(message_lists[0][0].text, "");
}

TEST_F(Handlers, KillsCountScoresAndKillTheVictim) {
    three_players();
    players[2].input_keys = 0xFF;
    players[2].fire_bits = 3;
    deliver({PACKET_KILL_ACTION, 2, 1, KILL_WEAPON, 5});
    EXPECT_EQ(players[1].score, 1);
    EXPECT_EQ(players[2].input_keys, 0);
    EXPECT_EQ(players[2].fire_bits, 0);
    deliver({PACKET_KILL_ACTION, 1, 1, KILL_FALL, 5}); // suicide scores nothing
    EXPECT_EQ(players[1].score, 1);
    // Deaths count on the victim; a kill by the local player is marked.
    EXPECT_EQ(players[2].deaths, 1);
    EXPECT_EQ(players[1].deaths, 1);
    local_status.kill_marker_time = -1;
    deliver({PACKET_KILL_ACTION, 1, 0, KILL_WEAPON, 5});
    EXPECT_EQ(local_status.kill_marker_time, clock_ms());
    EXPECT_EQ(players[1].deaths, 2);

    // Kill type 7: ignored whole.
    players[2].alive = 1;
    deliver({PACKET_KILL_ACTION, 2, 1, 7, 5});
    EXPECT_TRUE(players[2].alive);
    EXPECT_EQ(players[1].score, 1);
}

// What a newcomer is told after the map: the players with their scores, the
// dead among them as killed by nobody (255), the keys and fire of those
// holding them. The scores stand as sent and the kill feed stays empty.
TEST_F(Handlers, NewcomerLearnsTheGameAsItIsWithoutOldKills) {
    deliver(existing_player(1, 0, WEAPON_RIFLE, TOOL_GUN, 11, "Bob"));
    deliver(existing_player(2, 1, WEAPON_SMG, TOOL_SPADE, 3, "Alice"));
    deliver(existing_player(3, 1, WEAPON_SHOTGUN, TOOL_BLOCK, 0, "Carol"));
    deliver({PACKET_KILL_ACTION, 2, 255, KILL_WEAPON, 4});
    deliver({PACKET_INPUT_DATA, 3, 0x01});
    deliver({PACKET_WEAPON_INPUT, 3, 0x01});
    EXPECT_EQ(players[1].score, 11);
    EXPECT_EQ(players[2].score, 3);
    EXPECT_EQ(players[255].score, 0);
    EXPECT_TRUE(players[1].alive);
    EXPECT_FALSE(players[2].alive);
    EXPECT_TRUE(players[2].connected);
    EXPECT_EQ(players[2].tool, TOOL_SPADE);
    EXPECT_EQ(players[3].input_keys, 0x01);
    EXPECT_EQ(players[3].fire_bits, 0x01);
    EXPECT_STREQ(message_lists[1][0].text, "") << "no kill in the feed";
    EXPECT_EQ(chat_line(0, 0), "Carol joined the Green team");
    EXPECT_EQ(chat_line(0, 2), "Bob joined the Blue team");

    // A killer that left before its kill arrived is nobody too.
    deliver({PACKET_KILL_ACTION, 3, 9, KILL_WEAPON, 4});
    EXPECT_FALSE(players[3].alive);
    EXPECT_EQ(players[9].score, 0);
    EXPECT_STREQ(message_lists[1][0].text, "");

    // The local player killed by nobody flies off as after a suicide, hurt by no one.
    deliver(create_player(0, WEAPON_RIFLE, 0, 10, 10, 20, "Me"));
    local_status.hit_time = -1;
    deliver({PACKET_KILL_ACTION, 0, 255, KILL_WEAPON, 5});
    EXPECT_FALSE(players[0].alive);
    EXPECT_EQ(camera.mode, CAMERA_DEATH_FLIGHT);
    EXPECT_EQ(local_status.hit_time, -1);
    EXPECT_EQ(local_status.respawn_seconds, 5);
}

TEST_F(Handlers, SpectatorKillerAddsNoLine) {
    three_players();
    deliver(create_player(3, 0, -1, 0, 0, 0, "Ghost"));
    chat_clear();
    deliver({PACKET_KILL_ACTION, 2, 3, KILL_WEAPON, 5});
    EXPECT_STREQ(message_lists[1][0].text, "");
    EXPECT_FALSE(players[2].alive);
    EXPECT_EQ(players[3].score, 1);
}

TEST_F(Handlers, LocalDeathStartsTheDeathFlight) {
    three_players();
    // The camera flies away from the killer: put it 5 blocks from him.
    camera.x = players[2].position[0] + 3;
    camera.y = players[2].position[1];
    camera.z = players[2].position[2] + 4;
    deliver({PACKET_KILL_ACTION, 0, 2, KILL_HEADSHOT, 7});
    EXPECT_EQ(local_status.respawn_seconds, 7);
    EXPECT_EQ(local_status.countdown_shown, 255);
    EXPECT_EQ(local_status.hit_time, local_status.death_time);
    EXPECT_EQ(local_status.damage_source[0], players[2].position[0]);
    EXPECT_EQ(camera.mode, CAMERA_DEATH_FLIGHT);
    EXPECT_EQ(camera.followed, 0);
    EXPECT_FLOAT_EQ(camera.death_velocity_x, 1.8f);
    EXPECT_FLOAT_EQ(camera.death_velocity_y, 0.0f);
    EXPECT_FLOAT_EQ(camera.death_velocity_z, 2.4f);

    // A suicide flies away from the origin instead.
    camera.x = 0; camera.y = 5; camera.z = 0;
    local_status.hit_time = -1;
    deliver({PACKET_KILL_ACTION, 0, 0, KILL_FALL, 7});
    EXPECT_EQ(camera.mode, CAMERA_DEATH_FLIGHT);
    EXPECT_FLOAT_EQ(camera.death_velocity_y, 3.0f);
    EXPECT_EQ(local_status.hit_time, -1); // no damage from anyone
    EXPECT_EQ(chat_line(1), "Me fell too far");
    EXPECT_EQ(chat_color(1), COLOR_RED);
}

// ---- chat --------------------------------------------------------------------

TEST_F(Handlers, ChatLinesPrefixesAndColours) {
    three_players();
    deliver(create_player(3, 0, -1, 0, 0, 0, "Ghost"));
    struct Case { uint8_t id, type; const char* text; const char* line; uint32_t color; };
    // Team chat is tagged in words, in its team's colour lightened halfway to white.
    auto light = [](uint32_t c) {
        return ((c & 0xFF) + 255) / 2 | (((c >> 8 & 0xFF) + 255) / 2) << 8 | (((c >> 16 & 0xFF) + 255) / 2) << 16;
    };
    const Case cases[] = {
        {1, CHAT_ALL, "hello", "Ally (Blue): hello", COLOR_WHITE},
        {2, CHAT_TEAM, "push", "[Team] Foe (Green): push", light(GREEN)},
        {3, CHAT_ALL, "boo", "Ghost (Spectator): boo", COLOR_WHITE},
        {3, CHAT_TEAM, "boo", "[Team] Ghost (Spectator): boo", light(COLOR_BLACK)},
        {50, CHAT_ALL, "who?", ": who?", COLOR_WHITE},
        {50, CHAT_TEAM, "who?", "[Team] : who?", light(BLUE)}, // the local player's team
        {1, CHAT_SYSTEM, "server says", "server says", COLOR_RED},
        {1, 7, "plain", "plain", COLOR_WHITE},
        {1, 255, "plain too", "plain too", COLOR_WHITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        deliver(chat(c.id, c.type, c.text));
        EXPECT_EQ(chat_line(0), c.line);
        EXPECT_EQ(chat_color(0), c.color);
    }
}

TEST_F(Handlers, ChatLinesAreCutAndStopAtANul) {
    three_players();
    deliver(chat(1, CHAT_ALL, std::string(400, 'x')));
    EXPECT_EQ(chat_line(0).size(), 255u);
    EXPECT_EQ(chat_line(0).substr(0, 13), "Ally (Blue): ");
    Bytes m = chat(1, 7, "shown");
    m.push_back(0);
    append_text(&m, "hidden", false);
    deliver(m);
    EXPECT_EQ(chat_line(0), "shown");
}

TEST_F(Handlers, BigNoticesAndTheCustomReason) {
    struct Case { uint8_t type; uint32_t color; };
    for (const Case& c : {Case{3, COLOR_RED}, Case{4, COLOR_WHITE}, Case{5, COLOR_YELLOW}, Case{6, COLOR_RED}}) {
        deliver(chat(1, c.type, "Notice " + std::to_string(c.type)));
        EXPECT_EQ(std::string(big_message.text), "Notice " + std::to_string(c.type));
        EXPECT_EQ(big_message.color, c.color);
        EXPECT_EQ(big_message.duration, 5.0f);
    }
    EXPECT_STREQ(message_lists[0][0].text, "");

    // Kick reasons of public servers run to about 90 characters: kept whole.
    const std::string reason = "You were kicked for spamming the chat. Please read the server rules at "
                               "the spawn before you play";
    ASSERT_GE(reason.size(), 90u);
    deliver(chat(255, CHAT_SYSTEM, reason));
    EXPECT_EQ(network_custom_reason, reason);
    EXPECT_STREQ(message_lists[0][0].text, "");
    EXPECT_EQ(network_disconnect_reason(10), reason);
    network_custom_reason[0] = 0;
    EXPECT_STREQ(network_disconnect_reason(10), "Kicked");
}

TEST_F(Handlers, DisconnectReasons) {
    network_custom_reason[0] = 0;
    const std::pair<int, const char*> reasons[] = {
        {1, "Banned"}, {2, "Connection limit"}, {3, "Wrong protocol"}, {4, "Server full"},
        {5, "Server shutdown"}, {10, "Kicked"}, {20, "Invalid name"}, {0, "Unknown"}, {6, "Unknown"},
        {21, "Unknown"}};
    for (auto [code, text] : reasons)
        EXPECT_STREQ(network_disconnect_reason(code), text) << code;
}

// ---- objectives ----------------------------------------------------------------

TEST_F(Handlers, IntelCaptureWinningResetsScores) {
    three_players();
    game_state.ctf.scores[0] = 4;
    game_state.ctf.scores[1] = 2;
    deliver({PACKET_INTEL_CAPTURE, 1, 0});
    EXPECT_EQ(game_state.ctf.scores[0], 5);
    EXPECT_EQ(players[1].score, 10);
    EXPECT_EQ(chat_line(0), "Ally has captured the Green Intel");

    deliver({PACKET_INTEL_CAPTURE, 2, 1});
    EXPECT_EQ(chat_line(0), "Foe has captured the Blue Intel");
    EXPECT_EQ(game_state.ctf.scores[0], 0);
    EXPECT_EQ(game_state.ctf.scores[1], 0);
    EXPECT_STREQ(big_message.text, "Green Team Wins!");
    EXPECT_EQ(big_message.color, COLOR_RED);

    // Not in capture-the-intel: ignored.
    game_state.mode = MODE_TC;
    deliver({PACKET_INTEL_CAPTURE, 1, 0});
    EXPECT_EQ(players[1].score, 10);
}

// The game state of a capture-the-intel server, byte for byte as public
// servers write it. Flag bit 0: the first team carries the second team's
// intel, and the second 12-byte field holds the carrier; bit 1: the second
// team carries the first team's, named in the first field.
TEST_F(Handlers, IntelStateAsPublicServersWriteIt) {
    three_players(); // 1 Ally (Blue), 2 Foe (Green)
    auto lying = [](float x, float y, float z) {
        Bytes b;
        for (float v : {x, y, z})
            append_f32(&b, v);
        return b;
    };
    auto carried = [](uint8_t id) {
        Bytes b(12, 0);
        b[0] = id;
        return b;
    };
    struct Case {
        const char* name;
        uint8_t flags;
        Bytes first, second;         // the two intel fields
        int carrier[2];              // of Blue's and Green's intel
    };
    const Case cases[] = {
        {"neither", 0x00, lying(100, 200, 30), lying(400, 300, 20), {-1, -1}},
        {"Blue carries Green's", 0x01, lying(100, 200, 30), carried(1), {-1, 1}},
        {"Green carries Blue's", 0x02, carried(2), lying(400, 300, 20), {2, -1}},
        {"both", 0x03, carried(2), carried(1), {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes m = {PACKET_STATE_DATA, 0, 0xFF, 0xE8, 0x80, 0xFF, 0, 0, 0, 0xFF, 0};
        for (const char* team : {"Blue", "Green"}) {
            Bytes name(10, 0);
            memcpy(name.data(), team, strlen(team));
            m.insert(m.end(), name.begin(), name.end());
        }
        m.insert(m.end(), {MODE_CTF, 1, 2, 5, c.flags});
        m.insert(m.end(), c.first.begin(), c.first.end());
        m.insert(m.end(), c.second.begin(), c.second.end());
        for (float v : {60.f, 256.f, 40.f, 450.f, 256.f, 40.f})
            append_f32(&m, v);
        ASSERT_EQ(m.size(), 1u + 83);
        deliver(m);
        const float lies[2][3] = {{100, 33, 200}, {400, 43, 300}}; // world axes
        for (int team = 0; team < 2; team++) {
            SCOPED_TRACE(team);
            EXPECT_EQ(network_intel_carrier(team), c.carrier[team]);
            float at[3];
            network_intel_world_position(team, at);
            const float* expected = c.carrier[team] >= 0 ? players[c.carrier[team]].position : lies[team];
            EXPECT_EQ(at[0], expected[0]);
            EXPECT_EQ(at[1], expected[1]);
            EXPECT_EQ(at[2], expected[2]);
        }
    }
    // Carried by Foe: a drop puts Blue's intel where the message says, a
    // capture by Ally frees Green's intel from its carrier.
    Bytes drop = {PACKET_INTEL_DROP, 2};
    for (float v : {7.f, 8.f, 60.f}) append_f32(&drop, v);
    deliver(drop);
    EXPECT_EQ(network_intel_carrier(0), -1);
    float at[3];
    network_intel_world_position(0, at);
    EXPECT_EQ(at[0], 7.0f);
    EXPECT_EQ(at[1], 3.0f);
    EXPECT_EQ(at[2], 8.0f);
    deliver({PACKET_INTEL_CAPTURE, 1, 0});
    EXPECT_EQ(network_intel_carrier(1), -1);
}

TEST_F(Handlers, IntelPickupDropAndMove) {
    three_players();
    deliver({PACKET_INTEL_PICKUP, 2});
    EXPECT_EQ(game_state.ctf.intel_flags, 1); // Green holds Blue's intel
    EXPECT_EQ(game_state.ctf.intel[0].holder, 2);
    EXPECT_EQ(chat_line(0), "Foe has the Blue Intel");

    Bytes drop = {PACKET_INTEL_DROP, 2};
    for (float v : {100.f, 200.f, 50.f}) append_f32(&drop, v);
    deliver(drop);
    EXPECT_EQ(game_state.ctf.intel_flags, 0);
    EXPECT_EQ(game_state.ctf.intel[0].position[1], 200.0f); // wire coordinates kept
    EXPECT_EQ(chat_line(0), "Foe has dropped the Blue Intel");

    deliver(create_player(3, 0, -1, 0, 0, 0, "Ghost"));
    chat_clear();
    deliver({PACKET_INTEL_PICKUP, 3});
    EXPECT_EQ(game_state.ctf.intel_flags, 0);
    EXPECT_STREQ(message_lists[0][0].text, "");

    game_state.ctf.intel_flags = 3;
    Bytes move = {PACKET_MOVE_OBJECT, 1, 1};
    for (float v : {5.f, 6.f, 7.f}) append_f32(&move, v);
    deliver(move);
    EXPECT_EQ(game_state.ctf.intel_flags, 1);
    EXPECT_EQ(game_state.ctf.intel[1].position[2], 7.0f);
    move[1] = 3;
    deliver(move);
    EXPECT_EQ(game_state.ctf.base[1][0], 5.0f);
    move[1] = 4; // no such object
    deliver(move);
}

TEST_F(Handlers, TerritoryCaptureNamesTheGridSquare) {
    game_state.mode = MODE_TC;
    game_state.tc.territory_count = 2;
    game_state.tc.territories[1].position[0] = 130;
    game_state.tc.territories[1].position[1] = 70;
    game_state.tc.territories[1].position[2] = 10;
    game_state.tc.territories[1].team = 255;
    deliver({PACKET_TERRITORY_CAPTURE, 1, 0, 1});
    EXPECT_EQ(game_state.tc.territories[1].team, 1);
    EXPECT_EQ(chat_line(0), "Green have captured C2");
    EXPECT_EQ(chat_color(0), COLOR_RED);

    deliver({PACKET_TERRITORY_CAPTURE, 1, 1, 0});
    EXPECT_EQ(chat_line(0), "Blue have captured C2");
    EXPECT_STREQ(big_message.text, "Blue Team Wins!");

    // Index beyond the count: ignored.
    chat_clear();
    deliver({PACKET_TERRITORY_CAPTURE, 2, 0, 1});
    EXPECT_STREQ(message_lists[0][0].text, "");

    // A territory far outside the map still names a square on the grid.
    game_state.tc.territories[0].position[0] = NAN;
    game_state.tc.territories[0].position[1] = 1e30f;
    deliver({PACKET_TERRITORY_CAPTURE, 0, 0, 1});
    EXPECT_EQ(chat_line(0), "Green have captured A8");
}

TEST_F(Handlers, ProgressBarIsClamped) {
    game_state.mode = MODE_TC;
    game_state.tc.territory_count = 3;
    Bytes m = {PACKET_PROGRESS_BAR, 2, 1, 0xFD};
    append_f32(&m, 1.5f);
    deliver(m);
    EXPECT_EQ(game_state.progress.territory, 2);
    EXPECT_EQ(game_state.progress.team, 1);
    EXPECT_EQ(game_state.progress.rate, -3.0f);
    EXPECT_EQ(game_state.progress.progress, 1.0f);
    Bytes nan_progress = {PACKET_PROGRESS_BAR, 0, 1, 1};
    append_f32(&nan_progress, NAN);
    deliver(nan_progress);
    EXPECT_EQ(game_state.progress.progress, 0.0f);
}

TEST_F(Handlers, MoveObjectInTerritoryMode) {
    game_state.mode = MODE_TC;
    game_state.tc.territory_count = 2;
    Bytes move = {PACKET_MOVE_OBJECT, 1, 0};
    for (float v : {5.f, 6.f, 7.f}) append_f32(&move, v);
    deliver(move);
    EXPECT_EQ(game_state.tc.territories[1].team, 0);
    EXPECT_EQ(game_state.tc.territories[1].position[0], 5.0f);
    move[1] = 2;
    move[2] = 1;
    deliver(move);
    EXPECT_EQ(game_state.tc.territories[2].position[0], 0.0f);
}

// ---- state data --------------------------------------------------------------

TEST_F(Handlers, StateDataSetsTeamsFogAndTheLocalPlayer) {
    Bytes m = {PACKET_STATE_DATA, 7, 0x40, 0x80, 0xC0, 1, 2, 3, 4, 5, 6};
    append_text(&m, "Red", true);
    m.resize(m.size() + 6, 0);
    append_text(&m, "Yellowish!", false); // ten characters, no NUL
    m.push_back(MODE_TC);
    m.push_back(20); // count limited to 16
    for (int i = 0; i < 16; i++) {
        for (float v : {1.f * i, 2.f, 3.f}) append_f32(&m, v);
        m.push_back(i % 2);
    }
    ASSERT_EQ(m.size(), 241u);
    players[7].weapon = WEAPON_SMG;
    chat_big_message("old", 10, COLOR_RED);
    deliver(m);
    EXPECT_STREQ(game_state.teams[0].name, "Red");
    EXPECT_STREQ(game_state.teams[1].name, "Yellowish!");
    EXPECT_EQ(game_state.teams[0].color[0], 3); // R from B, G, R
    EXPECT_EQ(game_state.teams[1].color[2], 4);
    EXPECT_EQ(game_state.mode, MODE_TC);
    EXPECT_EQ(game_state.tc.territory_count, 16);
    EXPECT_EQ(game_state.tc.territories[15].position[0], 15.0f);
    EXPECT_FLOAT_EQ(fog_color[0], 0xC0 / 255.0f);
    EXPECT_FLOAT_EQ(fog_color[2], 0x40 / 255.0f);
    EXPECT_EQ(local_player_id, 7);
    EXPECT_EQ(local_status.health, 100);
    EXPECT_EQ(local_status.magazine, 30);
    EXPECT_EQ(local_status.team_selection, SELECTION_TEAM);
    EXPECT_EQ(camera.mode, CAMERA_OVERVIEW);
    EXPECT_EQ(players[7].block_color[1], 111);
    EXPECT_EQ(big_message.duration, 0.0f);

    // A mode the client does not know keeps the old mode data.
    Bytes unknown(m.begin(), m.begin() + 32);
    unknown[31] = 5;
    deliver(unknown);
    EXPECT_EQ(game_state.mode, 5);
    EXPECT_EQ(game_state.tc.territory_count, 16);
    // Too short for its mode: dropped whole.
    Bytes cut(m.begin(), m.end() - 1);
    cut[1] = 3;
    deliver(cut);
    EXPECT_EQ(local_player_id, 7);
}

TEST_F(Handlers, FogColour) {
    deliver({PACKET_FOG_COLOR, 0xAA, 255, 0, 51});
    EXPECT_FLOAT_EQ(fog_color[0], 0.2f);
    EXPECT_FLOAT_EQ(fog_color[1], 0.0f);
    EXPECT_FLOAT_EQ(fog_color[2], 1.0f);
}

// ---- blocks ------------------------------------------------------------------

class Blocks : public Handlers {
protected:
    void SetUp() override {
        Handlers::SetUp();
        static bool created = false;
        if (!created)
            map_init();
        created = true;
        map_load_vxl(nullptr, 0); // the empty world
        // A column of solid cells at (5, *, 6) from height 0 to 10, and a 3 x 3 x 3 cube.
        for (int h = 0; h <= 10; h++)
            map_set(5, h, 6, 0x112233);
        // Beside it a second column, so that what a removal leaves of the
        // first still stands (structures that lose the ground fall).
        for (int h = 0; h <= 10; h++)
            map_set(5, h, 7, 0x112233);
        for (int h = 20; h <= 22; h++)
            for (int z = 99; z <= 101; z++)
                for (int x = 99; x <= 101; x++)
                    map_set(x, h, z, 0x445566);
        three_players();
        deliver({PACKET_SET_COLOR, 1, 0x01, 0x02, 0x03});
        test_chunks_take(); // an empty job queue: each test sees what it queues
    }
    // The whole map: its solid bits and every area's colour list.
    static std::vector<uint32_t> map_contents() {
        uint32_t* solids = map_copy_solids();
        std::vector<uint32_t> all(solids, solids + MAP_SOLID_WORDS);
        free(solids);
        for (int az = 0; az < MAP_AREAS_Z; az++)
            for (int ax = 0; ax < MAP_AREAS_X; ax++) {
                int n = 0;
                MapBlock* blocks = map_copy_blocks(ax, az, &n);
                for (int i = 0; i < n; i++) {
                    all.push_back(blocks[i].key);
                    all.push_back(blocks[i].color);
                }
                free(blocks);
            }
        return all;
    }
    // Delivers messages that must be ignored: the map stays as it was and
    // no chunk is queued for rebuilding.
    void expect_ignored(const std::vector<Bytes>& messages) {
        std::vector<uint32_t> before = map_contents();
        int jobs = test_chunks_queued();
        for (const Bytes& m : messages)
            deliver(m);
        EXPECT_TRUE(map_contents() == before) << "the map changed";
        EXPECT_EQ(test_chunks_queued(), jobs) << "a chunk was queued";
    }
    static Bytes block_line(uint8_t id, std::initializer_list<int> ends) {
        Bytes line = {PACKET_BLOCK_LINE, id};
        for (int v : ends)
            append_i32(&line, v);
        return line;
    }
};

TEST_F(Blocks, BuildTakesThePlayersColour) {
    deliver(block_action(1, BLOCK_BUILD, 5, 6, 63 - 30));
    EXPECT_EQ(map_get(5, 30, 6), 0x010203u);
    // Outside the map, or cut short: nothing, no fault.
    Bytes cut = block_action(1, BLOCK_BUILD, 5, 6, 30);
    cut.pop_back();
    expect_ignored({block_action(1, BLOCK_BUILD, 512, 6, 0), block_action(1, BLOCK_BUILD, -1, 6, 0),
                    block_action(1, BLOCK_BUILD, 5, 6, 64), block_action(1, BLOCK_BUILD, 5, 6, -1),
                    block_action(1, BLOCK_BUILD, INT32_MAX, INT32_MIN, INT32_MIN),
                    block_action(1, 4, 5, 6, 30), // no such action
                    cut});
}

TEST_F(Blocks, DestroyNeverTakesTheBottomLayer) {
    expect_ignored({block_action(1, BLOCK_DESTROY, 5, 6, 63)});
    EXPECT_FALSE(map_is_air(5, 0, 6));
    deliver(block_action(1, BLOCK_DESTROY, 5, 6, 63 - 5));
    EXPECT_TRUE(map_is_air(5, 5, 6));
    EXPECT_FALSE(map_is_air(5, 4, 6));
    EXPECT_FALSE(map_is_air(5, 6, 6));
}

TEST_F(Blocks, DestroyThreeSparesHeightsZeroAndOne) {
    deliver(block_action(1, BLOCK_DESTROY_THREE, 5, 6, 62)); // height 1: only height 2 goes
    EXPECT_FALSE(map_is_air(5, 0, 6));
    EXPECT_FALSE(map_is_air(5, 1, 6));
    EXPECT_TRUE(map_is_air(5, 2, 6));
    EXPECT_FALSE(map_is_air(5, 3, 6));
    deliver(block_action(1, BLOCK_DESTROY_THREE, 5, 6, 63 - 8));
    EXPECT_TRUE(map_is_air(5, 7, 6));
    EXPECT_TRUE(map_is_air(5, 8, 6));
    EXPECT_TRUE(map_is_air(5, 9, 6));
    EXPECT_FALSE(map_is_air(5, 10, 6));
}

TEST_F(Blocks, DestroyCubeClearsTwentySevenCells) {
    deliver(block_action(1, BLOCK_DESTROY_CUBE, 100, 100, 63 - 21));
    for (int h = 20; h <= 22; h++)
        for (int z = 99; z <= 101; z++)
            for (int x = 99; x <= 101; x++)
                EXPECT_TRUE(map_is_air(x, h, z));
    deliver(block_action(1, BLOCK_DESTROY_CUBE, 5, 6, 63 - 1)); // heights 0..2: only 2 goes
    EXPECT_FALSE(map_is_air(5, 1, 6));
    EXPECT_TRUE(map_is_air(5, 2, 6));
    deliver(block_action(1, BLOCK_DESTROY_CUBE, 0, 0, 0)); // at the corner, partly outside
}

TEST_F(Blocks, DestroyingTheOnlySupportDropsWhatItHeldWithABurst) {
    test_effects_clear();
    debris_reset();
    for (int h = 1; h < 20; h++) // a pillar under the cube
        map_set(100, h, 100, 0x778899);
    deliver(block_action(1, BLOCK_DESTROY, 100, 100, 63 - 10));
    EXPECT_EQ(debris_alive_count(), 1);
    for (int h = 11; h <= 22; h++)
        EXPECT_TRUE(map_is_air(100, h, 100)) << h;
    EXPECT_FALSE(map_is_air(100, 9, 100));
    ASSERT_EQ(test_effects_seen.debris.size(), 1u);
    const TestDebris& chips = test_effects_seen.debris[0];
    EXPECT_EQ(chips.count, 8);
    EXPECT_EQ(chips.color, 0x778899u);
    EXPECT_FLOAT_EQ(chips.x, 100.5f);
    EXPECT_FLOAT_EQ(chips.y, 10.5f);
    // Destroying air spawns nothing.
    deliver(block_action(1, BLOCK_DESTROY, 100, 100, 63 - 10));
    EXPECT_EQ(test_effects_seen.debris_cubes(), 8);
    debris_reset();
}

// A frame of many digs (a bulk clear's answers): past the frame's first
// NETWORK_DIGS_CHECKED_AT_ONCE the floating checks wait for the frame's end,
// and chunks are queued once, at the end. A block built or a line drawn in
// between first drops what the digs before it cut loose, as a check after
// each dig would have, so it never holds that up.
TEST_F(Blocks, AFramesManyDigsShareOneCheckAtItsEnd) {
    enum { END, BUILD, LINE };
    for (int next : {END, BUILD, LINE}) {
        SCOPED_TRACE(next);
        map_load_vxl(nullptr, 0);
        for (int h = 1; h <= 22; h++) // a pillar with the cube on top
            map_set(100, h, 100, 0x778899);
        for (int h = 20; h <= 22; h++)
            for (int z = 99; z <= 101; z++)
                for (int x = 99; x <= 101; x++)
                    map_set(x, h, z, 0x445566);
        for (int x = 0; x < NETWORK_DIGS_CHECKED_AT_ONCE; x++) // a wall to dig, on the ground
            map_set(300 + x, 1, 300, 0x112233);
        debris_reset();
        test_chunks_take();
        network_handlers_frame_begin();
        for (int x = 0; x < NETWORK_DIGS_CHECKED_AT_ONCE; x++)
            deliver(block_action(1, BLOCK_DESTROY, 300 + x, 300, 63 - 1));
        EXPECT_EQ(map_check_floating_waiting(), 0) << "the first digs are checked at once";
        deliver(block_action(1, BLOCK_DESTROY, 100, 100, 63 - 10));
        EXPECT_GT(map_check_floating_waiting(), 0);
        EXPECT_FALSE(map_is_air(100, 21, 100)) << "the cut-off part waits for its check";
        EXPECT_EQ(test_chunks_queued(), 0) << "chunks are queued at the frame's end";
        if (next == BUILD) // right where the cut was: it would hold the cube up again
            deliver(block_action(1, BLOCK_BUILD, 100, 100, 63 - 10));
        else if (next == LINE)
            deliver(block_line(1, {100, 100, 63 - 10, 100, 100, 63 - 12}));
        if (next != END) {
            EXPECT_EQ(map_check_floating_waiting(), 0);
            EXPECT_FALSE(map_is_air(100, 10, 100)) << "built after the check";
        }
        network_handlers_frame_end();
        EXPECT_EQ(map_check_floating_waiting(), 0);
        EXPECT_EQ(debris_alive_count(), 1);
        for (int h = 13; h <= 22; h++)
            EXPECT_TRUE(map_is_air(100, h, 100)) << h;
        EXPECT_TRUE(map_is_air(100, 21, 101));
        EXPECT_FALSE(map_is_air(100, 9, 100));
        EXPECT_EQ(test_chunks_queued(), 3) << "the pillar's chunk and the wall's two";
    }
    debris_reset();
    // Outside a frame every dig is checked at once, however many there are.
    map_load_vxl(nullptr, 0);
    for (int x = 0; x <= NETWORK_DIGS_CHECKED_AT_ONCE; x++)
        deliver(block_action(1, BLOCK_DESTROY, 300 + x, 300, 63 - 1));
    for (int h = 1; h <= 12; h++)
        map_set(100, h, 100, 0x778899);
    deliver(block_action(1, BLOCK_DESTROY, 100, 100, 63 - 5));
    EXPECT_EQ(map_check_floating_waiting(), 0);
    EXPECT_TRUE(map_is_air(100, 8, 100));
    EXPECT_EQ(debris_alive_count(), 1);
    debris_reset();
}

TEST_F(Blocks, BlockLineFillsOnlyAir) {
    Bytes line = {PACKET_BLOCK_LINE, 1};
    for (int v : {5, 6, 63 - 8, 5, 6, 63 - 14}) append_i32(&line, v); // heights 8 up to 14
    deliver(line);
    for (int h = 8; h <= 14; h++)
        EXPECT_FALSE(map_is_air(5, h, 6)) << h;
    EXPECT_EQ(map_get(5, 9, 6), 0x112233u);  // existing blocks kept their colour
    EXPECT_EQ(map_get(5, 12, 6), 0x010203u); // air took the player's colour

    Bytes single = {PACKET_BLOCK_LINE, 1};
    for (int v : {300, 300, 10, 300, 300, 10}) append_i32(&single, v);
    deliver(single);
    EXPECT_EQ(map_get(300, 53, 300), 0x010203u);

    // Lines that cannot reach the map, and one cut short: nothing happens.
    expect_ignored({block_line(1, {INT32_MIN, 0, 0, INT32_MAX, 0, 0}),
                    block_line(1, {-65, 10, 10, -60, 10, 10}),
                    block_line(1, {600, 10, 10, 700, 10, 10}),
                    Bytes(line.begin(), line.end() - 1)});
}

TEST_F(Blocks, BlockLineReachingOutOfTheMapBuildsTheCellsInside) {
    // An end at the limits of the numbers: the build sound's middle stays defined.
    deliver(block_line(1, {5, 6, 10, INT32_MAX, INT32_MAX, INT32_MIN}));
    // Along x out of the east edge: the four cells up to x = 511 are built.
    deliver(block_line(1, {508, 200, 63 - 30, 515, 200, 63 - 30}));
    for (int x = 508; x <= 511; x++)
        EXPECT_EQ(map_get(x, 30, 200), 0x010203u) << x;
    EXPECT_EQ(map_get(0, 30, 200), 0u); // nothing wraps to the other side
    // Up through the top of the map: the cells up to height 63.
    deliver(block_line(1, {50, 60, 63 - 61, 50, 60, -5}));
    for (int h = 61; h <= 63; h++)
        EXPECT_EQ(map_get(50, h, 60), 0x010203u) << h;
    // Starting outside (west of x = 0) and ending inside.
    deliver(block_line(1, {-3, 300, 63 - 40, 3, 300, 63 - 40}));
    for (int x = 0; x <= 3; x++)
        EXPECT_EQ(map_get(x, 40, 300), 0x010203u) << x;
    EXPECT_EQ(map_get(511, 40, 300), 0u);
}

// ---- handshake, version, extensions --------------------------------------------

TEST_F(Handlers, HandshakeIsEchoed) {
    deliver({PACKET_HANDSHAKE_INIT, 1, 2, 3, 4});
    ASSERT_EQ(sent_messages.size(), 1u);
    EXPECT_EQ(sent_messages[0], (Bytes{PACKET_HANDSHAKE_RETURN, 1, 2, 3, 4}));
}

TEST_F(Handlers, VersionAnswer) {
    deliver({PACKET_VERSION_GET});
    ASSERT_EQ(sent_messages.size(), 1u);
    const Bytes& m = sent_messages[0];
    std::string description = std::string("Cragmoor (") + system_name() + ") " + CRAGMOOR_REVISION;
    ASSERT_EQ(m.size(), 1u + 4 + description.size());
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 5), (Bytes{PACKET_VERSION_SEND, 0x43, 0, 1, 4}));
    EXPECT_EQ(std::string(m.begin() + 5, m.end()), description);
}

TEST_F(Handlers, ExtensionAnswerWhateverTheServerAnnounced) {
    const Bytes answer = {PACKET_EXT_INFO, 3, 0xC0, 1, 0xC1, 1, 0xC2, 1};
    deliver({PACKET_EXT_INFO, 0});
    ASSERT_EQ(sent_messages.size(), 1u);
    EXPECT_EQ(sent_messages[0], answer);
    deliver({PACKET_EXT_INFO, 2, 0xC0, 1, 0x10, 2});
    ASSERT_EQ(sent_messages.size(), 2u);
    EXPECT_EQ(sent_messages[1], answer);
    deliver({PACKET_EXT_INFO, 2, 0xC0, 1, 0x10}); // shorter than its count: ignored
    EXPECT_EQ(sent_messages.size(), 2u);
}

TEST_F(Handlers, NotConnectedSendsNothing) {
    network_connected = 0;
    deliver({PACKET_HANDSHAKE_INIT, 1});
    deliver({PACKET_VERSION_GET});
    deliver({PACKET_EXT_INFO, 0});
    EXPECT_TRUE(sent_messages.empty());
}

TEST_F(Handlers, UnhandledIdsAreDropped) {
    for (int id : {29, 32, 34, 35, 59, 61, 255}) {
        ASSERT_EQ(network_handlers[id], nullptr) << id;
        deliver({(uint8_t)id, 1, 2, 3});
    }
    network_dispatch(nullptr, 0);
    EXPECT_TRUE(sent_messages.empty());
}

// A server can send unreadable messages by the million: each id is logged
// once a session, an unknown id and a short layout alike.
TEST_F(Handlers, UnreadableIdsAreLoggedOnceASession) {
    FILE* log = tmpfile();
    ASSERT_NE(log, nullptr);
    log_set_file(log);
    log_set_level(LOG_INFO);
    network_dispatch_new_session();
    for (int session = 0; session < 2; session++) {
        for (int i = 0; i < 1000; i++) {
            deliver({29, 1, 2, 3});             // no handler
            deliver({255});                     // no handler
            deliver({PACKET_POSITION_DATA, 1}); // 1 of 12 bytes
            network_dispatch(nullptr, 0);
        }
        network_dispatch_new_session();
    }
    log_set_file(nullptr);
    log_set_level(LOG_FATAL);
    std::string text = harness::read_stream(log);
    fclose(log);
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(count("Invalid packet id 29,"), 2) << text;
    EXPECT_EQ(count("Invalid packet id 255,"), 2) << text;
    EXPECT_EQ(count("Malformed packet id 0,"), 2) << text;
    EXPECT_EQ(count("Invalid packet id -1,"), 2) << text;
    EXPECT_EQ(count("packet id"), 8) << text;
}

// What dispatch hands on, the check a replay makes on opening.
TEST(Readable, HandlerAndLayoutTable) {
    network_handlers_register();
    struct Case {
        std::vector<uint8_t> message;
        bool readable;
    };
    std::vector<uint8_t> position(1 + PACKET_POSITION_DATA_LENGTH, 0);
    std::vector<uint8_t> world(1 + 24, 0);
    world[0] = PACKET_WORLD_UPDATE;
    std::vector<uint8_t> world_odd(1 + 23, 0);
    world_odd[0] = PACKET_WORLD_UPDATE;
    std::vector<Case> cases = {
        {position, true},
        {{PACKET_POSITION_DATA, 1, 2}, false},
        {world, true},
        {world_odd, false},
        {{PACKET_MAP_CHUNK, 7}, true},
        {{PACKET_MAP_CHUNK}, false},
        {{PACKET_PLAYER_LEFT, 3}, true},
        {{PACKET_PLAYER_LEFT}, false},
        {{PACKET_EXT_INFO, 2, 1}, false}, // two pairs announced, half of one there
        {{PACKET_HANDSHAKE_INIT}, true},
        {{29, 0, 0}, false}, // an id the client does not read
        {{200}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.message));
        EXPECT_EQ(network_message_readable(c.message.data(), (int)c.message.size()), c.readable);
    }
}


// ---- periodic sends and traffic ------------------------------------------------

class Sends : public Handlers {
protected:
    void SetUp() override {
        Handlers::SetUp();
        deliver(create_player(0, WEAPON_RIFLE, 0, 100, 100, 30, "Me"));
        sent_messages.clear();
        network_send_player_state(now); // settle the remembered state
        sent_messages.clear();
    }
    int count(uint8_t id) {
        int n = 0;
        for (const Bytes& m : sent_messages)
            n += m[0] == id;
        return n;
    }
    static inline int64_t now = 1000000; // ms, later for every test: the module remembers times
    void step(float seconds) {
        now += clock_ms_of(seconds);
        network_send_player_state(now);
    }
    void TearDown() override {
        now += 100000;
        Handlers::TearDown();
    }
};

TEST_F(Sends, InputFireAndToolWhenTheyChange) {
    Player* me = player_local();
    me->input_keys = KEY_BIT_FORWARD | KEY_BIT_SPRINT;
    step(0.01f);
    step(0.01f);
    ASSERT_EQ(count(PACKET_INPUT_DATA), 1);
    EXPECT_EQ(sent_messages[0], (Bytes{PACKET_INPUT_DATA, 0, KEY_BIT_FORWARD | KEY_BIT_SPRINT}));
    me->switch_time = -100000; // the gun raised long ago
    me->fire_bits = 0xFD;
    step(0.01f);
    ASSERT_EQ(count(PACKET_WEAPON_INPUT), 1);
    EXPECT_EQ(sent_messages.back(), (Bytes{PACKET_WEAPON_INPUT, 0, 1}));
    me->tool = TOOL_SPADE;
    step(0.01f);
    step(0.01f);
    ASSERT_EQ(count(PACKET_SET_TOOL), 1);
    EXPECT_EQ(sent_messages.back(), (Bytes{PACKET_SET_TOOL, 0, TOOL_SPADE}));
    me->input_keys = 0;
    me->fire_bits = 0;
    me->tool = TOOL_GUN;
    step(0.01f);
    EXPECT_EQ(sent_messages.size(), 6u);
}

// Servers refuse a sixth chat line within 10 s: it waits its turn, in order.
TEST_F(Sends, ChatBeyondFiveLinesInTenSecondsWaitsItsTurn) {
    clock_hold(now);
    const char* lines[] = {"one", "two", "three", "four", "five", "six", "seven"};
    for (const char* line : lines)
        network_send_chat(CHAT_ALL, line);
    EXPECT_EQ(count(PACKET_CHAT_MESSAGE), 5);
    step(10.0f);
    EXPECT_EQ(count(PACKET_CHAT_MESSAGE), 5);
    step(0.6f);
    ASSERT_EQ(count(PACKET_CHAT_MESSAGE), 7);
    EXPECT_EQ(std::string((const char*)sent_messages.back().data() + 3), "seven");
    clock_run();
}

TEST_F(Sends, PositionAtMostOncePerSecondAndOnlyWhenMoved) {
    Player* me = player_local();
    for (int i = 0; i < 10; i++)
        step(0.5f);
    EXPECT_EQ(count(PACKET_POSITION_DATA), 0); // standing still
    for (int i = 0; i < 40; i++) {
        me->position[0] += 0.2f;
        step(0.1f);
    }
    EXPECT_GE(count(PACKET_POSITION_DATA), 3);
    EXPECT_LE(count(PACKET_POSITION_DATA), 4);
    // Wire axes: world (x, h, y) is sent as (x, y, 63 - h).
    const Bytes& last = [&]() -> const Bytes& {
        for (auto it = sent_messages.rbegin(); it != sent_messages.rend(); ++it)
            if ((*it)[0] == PACKET_POSITION_DATA)
                return *it;
        return sent_messages.back();
    }();
    float wire[3];
    memcpy(wire, last.data() + 1, 12);
    EXPECT_EQ(wire[1], me->position[2]);
    EXPECT_EQ(wire[2], 63.0f - me->position[1]);
}

TEST_F(Sends, OrientationWhenTurnedByMoreThanHalfADegree) {
    Player* me = player_local();
    me->orientation[0] = 1; me->orientation[1] = 0; me->orientation[2] = 0;
    step(0.1f);
    sent_messages.clear();
    float a = 0.3f * 3.14159265f / 180.0f; // a third of a degree
    me->orientation[0] = cosf(a); me->orientation[2] = sinf(a);
    step(0.1f);
    EXPECT_EQ(count(PACKET_ORIENTATION_DATA), 0);
    a = 1.0f * 3.14159265f / 180.0f;
    me->orientation[0] = cosf(a); me->orientation[2] = sinf(a);
    step(0.01f); // not yet 0.05 s since the last one
    step(0.1f);
    EXPECT_EQ(count(PACKET_ORIENTATION_DATA), 1);
}

TEST_F(Sends, NothingForTheDeadOrSpectators) {
    Player* me = player_local();
    me->alive = 0;
    me->input_keys = 0x55;
    me->position[0] += 10;
    step(2.0f);
    me->alive = 1;
    me->team = TEAM_SPECTATOR;
    step(2.0f);
    EXPECT_TRUE(sent_messages.empty());
}

TEST_F(Handlers, JoinRequest) {
    local_player_id = 6;
    players[6].block_color[0] = 0x11; // R
    players[6].block_color[1] = 0x22;
    players[6].block_color[2] = 0x33;
    snprintf(settings.name, sizeof settings.name, "%s", "Deuce");
    network_send_join(-1, 0);
    ASSERT_EQ(sent_messages.size(), 1u);
    EXPECT_EQ(sent_messages[0], (Bytes{PACKET_EXISTING_PLAYER, 6, 0xFF, 0, 2, 0, 0, 0, 0, 0x33, 0x22, 0x11,
                                      'D', 'e', 'u', 'c', 'e', 0}));
}

// Public servers strip '%', '#', CR and LF from a name and kick one longer
// than 15 characters (after they may have added a digit to make it unique).
TEST_F(Handlers, JoinRequestNamesAreCleaned) {
    struct Case {
        const char* setting;
        Bytes sent; // the name field, terminator included
    };
    const Case cases[] = {
        {"50%#off\r\n", {'5', '0', 'o', 'f', 'f', 0}},
        {"a%b#c\rd\ne\tf", {'a', 'b', 'c', 'd', 'e', 'f', 0}},
        {"%%##", {0}},                                  // the server names it
        {"J\xC3\xA9r\xC3\xB4me", {'J', 0x82, 'r', 0x93, 'm', 'e', 0}}, // UTF-8 setting, code page 437 sent
        {"\xE2\x98\x83x", {'?', 'x', 0}},              // no such character in the code page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        sent_messages.clear();
        snprintf(settings.name, sizeof settings.name, "%s", c.setting);
        network_send_join(0, 0);
        ASSERT_EQ(sent_messages.size(), 1u);
        EXPECT_EQ(Bytes(sent_messages[0].begin() + 12, sent_messages[0].end()), c.sent);
    }
}

// Public servers ban the address of a client whose message is shorter than
// its layout: every path that sends is checked against the layout.
TEST_F(Handlers, EverySendPathWritesItsLayout) {
    deliver(create_player(0, WEAPON_RIFLE, 0, 100, 100, 30, "Me"));
    network_send_packet(PACKET_POSITION_DATA, PacketPositionData{1, 2, 3});
    network_send_packet(PACKET_ORIENTATION_DATA, PacketOrientationData{1, 0, 0});
    network_send_packet(PACKET_INPUT_DATA, PacketInputData{0, 0x11});
    network_send_packet(PACKET_WEAPON_INPUT, PacketWeaponInput{0, 3});
    network_send_packet(PACKET_HIT, PacketHit{2, 1});
    network_send_packet(PACKET_GRENADE, PacketGrenade{0, 3.0f, {1, 2, 3}, {4, 5, 6}});
    network_send_packet(PACKET_SET_TOOL, PacketSetTool{0, TOOL_SPADE});
    network_send_packet(PACKET_BLOCK_ACTION, PacketBlockAction{0, BLOCK_BUILD, 1, 2, 3});
    network_send_packet(PACKET_BLOCK_LINE, PacketBlockLine{0, {1, 2, 3}, {4, 5, 6}});
    network_send_packet(PACKET_WEAPON_RELOAD, PacketWeaponReload{0, 1, 2});
    network_send_packet(PACKET_CHANGE_TEAM, PacketChangeTeam{0, 1});
    network_send_packet(PACKET_CHANGE_WEAPON, ChangeWeaponPacket{0, WEAPON_SMG});
    network_send_block_color();
    network_send_join(1, WEAPON_SMG);
    network_send_chat(CHAT_ALL, "hello");
    network_send_chat(CHAT_TEAM, "");
    deliver({PACKET_HANDSHAKE_INIT, 9, 8, 7});
    deliver({PACKET_HANDSHAKE_INIT});
    deliver({PACKET_VERSION_GET});
    deliver({PACKET_EXT_INFO, 0});
    deliver({PACKET_MAP_START, 1, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 'm', 0}); // PacketMapCached
    network_map_abort();
    Player* me = player_local();
    me->input_keys = KEY_BIT_FORWARD;
    me->fire_bits = FIRE_BIT_PRIMARY;
    me->tool = TOOL_BLOCK;
    me->position[0] += 5.0f;
    me->orientation[0] = 0.0f;
    me->orientation[2] = 1.0f;
    network_send_player_state(5000.0f);

    // Payload lengths of the messages with a fixed layout.
    const std::map<int, size_t> fixed = {
        {PACKET_POSITION_DATA, 12}, {PACKET_ORIENTATION_DATA, 12}, {PACKET_INPUT_DATA, 2},
        {PACKET_WEAPON_INPUT, 2},   {PACKET_HIT, 2},               {PACKET_GRENADE, 29},
        {PACKET_SET_TOOL, 2},       {PACKET_SET_COLOR, 4},         {PACKET_BLOCK_ACTION, 14},
        {PACKET_BLOCK_LINE, 25},    {PACKET_WEAPON_RELOAD, 3},     {PACKET_CHANGE_TEAM, 2},
        {PACKET_CHANGE_WEAPON, 2},  {PACKET_MAP_CACHED, 1},        {PACKET_EXT_INFO, 7},
    };
    std::set<int> seen;
    for (const Bytes& m : sent_messages) {
        SCOPED_TRACE((int)m[0]);
        seen.insert(m[0]);
        EXPECT_TRUE(network_message_well_formed(m.data(), (int)m.size()));
        auto length = fixed.find(m[0]);
        if (length != fixed.end()) {
            EXPECT_EQ(m.size() - 1, length->second);
        } else if (m[0] == PACKET_EXISTING_PLAYER || m[0] == PACKET_CHAT_MESSAGE) {
            EXPECT_EQ(m.back(), 0); // terminated text after the fixed part
        }
    }
    for (int id : {PACKET_POSITION_DATA, PACKET_ORIENTATION_DATA, PACKET_INPUT_DATA, PACKET_WEAPON_INPUT, PACKET_HIT,
                   PACKET_GRENADE, PACKET_SET_TOOL, PACKET_SET_COLOR, PACKET_EXISTING_PLAYER, PACKET_BLOCK_ACTION,
                   PACKET_BLOCK_LINE, PACKET_CHAT_MESSAGE, PACKET_WEAPON_RELOAD, PACKET_CHANGE_TEAM,
                   PACKET_CHANGE_WEAPON, PACKET_MAP_CACHED, PACKET_HANDSHAKE_RETURN, PACKET_VERSION_SEND,
                   PACKET_EXT_INFO})
        EXPECT_TRUE(seen.count(id)) << "never sent: " << id;
}

TEST_F(Handlers, MalformedMessagesNeverLeave) {
    const Bytes action(13, 0); // one byte short
    const Bytes chat = {0, 0, 'h', 'i'}; // text without its terminator
    const Bytes state(40, 0);  // the client never sends a game state
    const Bytes ext = {2, 0xC0, 1}; // fewer pairs than counted
    const int32_t sent_before = network_traffic[0].sent; // earlier tests sent in this second
    struct Case {
        int id;
        const Bytes* payload;
    };
    for (const Case& c : {Case{PACKET_BLOCK_ACTION, &action}, Case{PACKET_CHAT_MESSAGE, &chat},
                          Case{PACKET_STATE_DATA, &state}, Case{PACKET_EXT_INFO, &ext}}) {
        SCOPED_TRACE(c.id);
        // A debug build stops at the assertion; a release build drops it.
        EXPECT_DEBUG_DEATH(network_send(c.id, c.payload->data(), (int)c.payload->size()), "layout");
        EXPECT_TRUE(sent_messages.empty());
    }
    EXPECT_EQ(network_traffic[0].sent, sent_before);
}

TEST(Traffic, SecondsMoveOnAndTheOldestFallsOff) {
    reset_client_state();
    int64_t t = 5000000; // well into a session
    network_traffic_update(t);
    uint8_t payload[9] = {};
    network_send(PACKET_CHAT_MESSAGE, payload, sizeof payload);
    network_send(PACKET_INPUT_DATA, payload, 2);
    EXPECT_EQ(network_traffic[0].sent, 10 + 3);
    network_traffic_update(t + 500);
    EXPECT_EQ(network_traffic[0].sent, 13);
    network_traffic_update(t + 1000);
    EXPECT_EQ(network_traffic[1].sent, 13);
    EXPECT_EQ(network_traffic[0].sent, 0);
    for (int i = 2; i <= 39; i++)
        network_traffic_update(t + i * 1000);
    EXPECT_EQ(network_traffic[39].sent, 13);
    network_traffic_update(t + 40000);
    for (const TrafficSample& s : network_traffic)
        EXPECT_EQ(s.sent, 0);
    network_set_send_hook(nullptr);
}


// ---- addresses -------------------------------------------------------------------

TEST(Address, BothFormsAndTheRejection) {
    struct Case { const char* text; bool ok; const char* host; int port; };
    const Case cases[] = {
        {"zek://16777343:32887", true, "127.0.0.1", 32887},
        {"zek://16777343", true, "127.0.0.1", 32887},
        {"zek://127.0.0.1", true, "127.0.0.1", 32887},
        {"zek://127.0.0.1:40000", true, "127.0.0.1", 40000},
        {"zek://127.0.0.1:40000/", true, "127.0.0.1", 40000}, // a browser's slash
        {"zek://4294967295:7", true, "255.255.255.255", 7},
        {"zek://0:1", true, "0.0.0.0", 1},
        {"zek://127.000.0.010:65535", true, "127.0.0.10", 65535}, // decimal, never octal
        // Refused: what used to become this machine or port 0.
        {"zek://", false, "", 0},
        {"zek://abc", false, "", 0},
        {"zek://--help", false, "", 0},
        {"zek://[::1]:32887", false, "", 0},
        {"zek://127.0.0.1:", false, "", 0},
        {"zek://127.0.0.1:0", false, "", 0},
        {"zek://16777343:32887/x.y", false, "", 0},
        {"zek://16777343:12ab", false, "", 0},
        {"zek://127.0.0.1:-1", false, "", 0},
        {"zek://127.0.0.1:70000", false, "", 0},
        {"zek://127.0.0.1:000080", false, "", 0},
        {"zek://-1:7", false, "", 0},
        {"zek://+16777343:80", false, "", 0},
        {"zek://16777343: 80", false, "", 0},
        {"zek://99999999999", false, "", 0},
        {"zek://4294967296", false, "", 0},
        {"zek://256.0.0.1", false, "", 0},
        {"zek://1.2.3", false, "", 0},
        {"zek://1.2.3.4.5", false, "", 0},
        {"zek://1..3.4", false, "", 0},
        {"zek://1.2.3.4//", false, "", 0},
        {"zek://localhost:32887", false, "", 0},
        {"-zek://127.0.0.2:1234", false, "", 0}, // the command line strips the dash
        {"x zek://127.0.0.1", false, "", 0},
        {"127.0.0.1:32887", false, "", 0},
        {"ek://127.0.0.1:32887", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char host[64] = "unchanged";
        int port = -1;
        ASSERT_EQ(network_parse_address(c.text, host, sizeof host, &port), c.ok);
        if (!c.ok) {
            EXPECT_STREQ(host, "unchanged");
            EXPECT_EQ(port, -1);
            continue;
        }
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
    EXPECT_FALSE(network_parse_address(nullptr, nullptr, 0, nullptr));
    char small[4];
    int port;
    ASSERT_TRUE(network_parse_address("zek://127.0.0.1", small, sizeof small, &port));
    EXPECT_STREQ(small, "127"); // cut to the buffer
}

TEST(Address, ARefusedLinkIsNamedInTheLog) {
    FILE* log = tmpfile();
    ASSERT_NE(log, nullptr);
    log_set_file(log);
    log_set_level(LOG_INFO);
    EXPECT_FALSE(network_connect_address("zek://--help"));
    log_set_file(nullptr);
    std::string text = harness::read_stream(log);
    fclose(log);
    EXPECT_NE(text.find("Not a game link: \"zek://--help\""), std::string::npos) << text;
}

// ---- hostile payloads ----------------------------------------------------------

TEST_F(Blocks, EveryHandledIdWithEveryShortAndRandomLength) {
    // Layout lengths, with room for names and mode data.
    uint32_t seed = 12345;
    auto next = [&seed] { seed = seed * 1103515245 + 12345; return (uint8_t)(seed >> 16); };
    network_connected = 0; // the map transfer would send its answer otherwise
    for (int id = 0; id < 256; id++) {
        if (!network_handlers[id])
            continue;
        for (int length = 0; length <= 245; length++) {
            for (int round = 0; round < 3; round++) {
                // The payload lives in its own allocation of exactly `length`
                // bytes, so any read beyond it is caught by the sanitizer build.
                Bytes message(1 + (size_t)length);
                message[0] = (uint8_t)id;
                for (int i = 1; i <= length; i++)
                    message[i] = next();
                if (id == PACKET_STATE_DATA && round == 0 && length > 31)
                    message[31] = (uint8_t)(length & 1); // a known mode
                deliver(message);
            }
        }
    }
    for (const Player& p : players)
        EXPECT_LT(strlen(p.name), sizeof p.name);
    EXPECT_LE(game_state.tc.territory_count, TERRITORY_COUNT_MAX);
}

} // namespace
