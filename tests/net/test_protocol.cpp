// The message layouts against bytes written out by hand, field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/network_protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian single-precision floats used below.
#define F_0 0x00, 0x00, 0x00, 0x00
#define F_1 0x00, 0x00, 0x80, 0x3F
#define F_M1 0x00, 0x00, 0x80, 0xBF
#define F_0_5 0x00, 0x00, 0x00, 0x3F
#define F_2 0x00, 0x00, 0x00, 0x40
#define F_10_5 0x00, 0x00, 0x28, 0x41
#define F_20_25 0x00, 0x00, 0xA2, 0x41
#define F_30 0x00, 0x00, 0xF0, 0x41
#define F_42_75 0x00, 0x00, 0x2B, 0x42
#define F_100 0x00, 0x00, 0xC8, 0x42
#define F_130 0x00, 0x00, 0x02, 0x43

struct DecodeCase {
    const char* name;
    Bytes bytes;
    int fixed_length; // every shorter payload must be refused
    std::function<bool(const uint8_t*, int)> decode_and_check;
};

template <typename T>
std::function<bool(const uint8_t*, int)> check(std::function<void(const T&)> expect) {
    return [expect](const uint8_t* p, int n) {
        T m;
        memset(&m, 0xCD, sizeof m);
        if (!protocol_decode(p, n, &m))
            return false;
        expect(m);
        return true;
    };
}

std::vector<DecodeCase> decode_cases() {
    return {
        {"PositionData", {F_10_5, F_30, F_42_75}, 12, check<PacketPositionData>([](auto& m) {
             EXPECT_EQ(m.x, 10.5f); EXPECT_EQ(m.y, 30.0f); EXPECT_EQ(m.z, 42.75f);
         })},
        {"OrientationData", {F_1, F_0, F_M1}, 12, check<PacketOrientationData>([](auto& m) {
             EXPECT_EQ(m.x, 1.0f); EXPECT_EQ(m.y, 0.0f); EXPECT_EQ(m.z, -1.0f);
         })},
        {"InputData", {7, 0x91}, 2, check<PacketInputData>([](auto& m) {
             EXPECT_EQ(m.player_id, 7); EXPECT_EQ(m.keys, 0x91);
         })},
        {"WeaponInput", {200, 0xFF}, 2, check<PacketWeaponInput>([](auto& m) {
             EXPECT_EQ(m.player_id, 200); EXPECT_EQ(m.fire, 0xFF);
         })},
        {"SetHP", {55, 1, F_10_5, F_20_25, F_30}, 14, check<PacketSetHP>([](auto& m) {
             EXPECT_EQ(m.health, 55); EXPECT_EQ(m.type, 1);
             EXPECT_EQ(m.source[0], 10.5f); EXPECT_EQ(m.source[1], 20.25f); EXPECT_EQ(m.source[2], 30.0f);
         })},
        {"Grenade", {3, F_2, F_10_5, F_20_25, F_30, F_1, F_M1, F_0_5}, 29, check<PacketGrenade>([](auto& m) {
             EXPECT_EQ(m.player_id, 3); EXPECT_EQ(m.fuse, 2.0f);
             EXPECT_EQ(m.position[0], 10.5f); EXPECT_EQ(m.position[2], 30.0f);
             EXPECT_EQ(m.velocity[0], 1.0f); EXPECT_EQ(m.velocity[1], -1.0f); EXPECT_EQ(m.velocity[2], 0.5f);
         })},
        {"SetTool", {9, 3}, 2, check<PacketSetTool>([](auto& m) {
             EXPECT_EQ(m.player_id, 9); EXPECT_EQ(m.tool, 3);
         })},
        {"SetColor", {4, 0x10, 0x20, 0x30}, 4, check<PacketSetColor>([](auto& m) {
             EXPECT_EQ(m.player_id, 4);
             EXPECT_EQ(m.bgr[0], 0x10); EXPECT_EQ(m.bgr[1], 0x20); EXPECT_EQ(m.bgr[2], 0x30);
             EXPECT_EQ(protocol_color_from_bgr(m.bgr), 0x102030u); // R | G << 8 | B << 16
         })},
        {"ExistingPlayer", {5, 0xFF, 2, 1, 0x2C, 0x01, 0, 0, 0xAA, 0xBB, 0xCC, 'D', 'e', 'e', 0}, 11,
         check<PacketExistingPlayer>([](auto& m) {
             EXPECT_EQ(m.player_id, 5); EXPECT_EQ(m.team, -1); EXPECT_EQ(m.weapon, 2); EXPECT_EQ(m.tool, 1);
             EXPECT_EQ(m.kills, 300u);
             EXPECT_EQ(m.bgr[0], 0xAA); EXPECT_EQ(m.bgr[2], 0xCC);
             EXPECT_STREQ(m.name, "Dee");
         })},
        {"ExistingPlayer, name without NUL", {5, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'A', 'b'}, 11,
         check<PacketExistingPlayer>([](auto& m) { EXPECT_STREQ(m.name, "Ab"); })},
        {"MoveObject", {2, 1, F_10_5, F_20_25, F_30}, 14, check<PacketMoveObject>([](auto& m) {
             EXPECT_EQ(m.object_id, 2); EXPECT_EQ(m.team, 1); EXPECT_EQ(m.position[1], 20.25f);
         })},
        {"CreatePlayer", {8, 1, 0xFF, F_10_5, F_20_25, F_30, 'Z', 0, 'x'}, 15, check<PacketCreatePlayer>([](auto& m) {
             EXPECT_EQ(m.player_id, 8); EXPECT_EQ(m.weapon, 1); EXPECT_EQ(m.team, -1);
             EXPECT_EQ(m.position[0], 10.5f); EXPECT_EQ(m.position[2], 30.0f);
             EXPECT_STREQ(m.name, "Z");
         })},
        {"BlockAction", {1, 3, 5, 0, 0, 0, 6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 14, check<PacketBlockAction>([](auto& m) {
             EXPECT_EQ(m.player_id, 1); EXPECT_EQ(m.action, 3);
             EXPECT_EQ(m.x, 5); EXPECT_EQ(m.y, 6); EXPECT_EQ(m.z, -1);
         })},
        {"BlockLine", {2, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}, 25,
         check<PacketBlockLine>([](auto& m) {
             EXPECT_EQ(m.player_id, 2);
             EXPECT_EQ(m.start[0], 1); EXPECT_EQ(m.start[2], 3); EXPECT_EQ(m.end[0], 4); EXPECT_EQ(m.end[2], 6);
         })},
        {"KillAction", {1, 2, 6, 5}, 4, check<PacketKillAction>([](auto& m) {
             EXPECT_EQ(m.victim, 1); EXPECT_EQ(m.killer, 2); EXPECT_EQ(m.type, 6); EXPECT_EQ(m.respawn, 5);
         })},
        {"ChatMessage, text to the end", {3, 7, 'h', 'i', '!'}, 2, check<PacketChatMessage>([](auto& m) {
             EXPECT_EQ(m.player_id, 3); EXPECT_EQ(m.type, 7); EXPECT_STREQ(m.text, "hi!");
         })},
        {"ChatMessage, text to a NUL", {3, 0, 'o', 'k', 0, 'x'}, 2, check<PacketChatMessage>([](auto& m) {
             EXPECT_STREQ(m.text, "ok");
         })},
        {"MapStart, size only", {0x00, 0x10, 0x02, 0x00}, 4, check<PacketMapStart>([](auto& m) {
             EXPECT_EQ(m.size, 0x21000u); EXPECT_FALSE(m.has_crc);
         })},
        {"MapStart, with checksum and name", {0x10, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 'h', 'i', 'l', 'l', 0}, 4,
         check<PacketMapStart>([](auto& m) {
             EXPECT_EQ(m.size, 16u); EXPECT_TRUE(m.has_crc);
             EXPECT_EQ(m.crc[0], 0x12); EXPECT_EQ(m.crc[3], 0x78); EXPECT_STREQ(m.name, "hill");
         })},
        {"PlayerLeft", {77}, 1, check<PacketPlayerLeft>([](auto& m) { EXPECT_EQ(m.player_id, 77); })},
        {"TerritoryCapture", {3, 1, 0}, 3, check<PacketTerritoryCapture>([](auto& m) {
             EXPECT_EQ(m.index, 3); EXPECT_EQ(m.winning, 1); EXPECT_EQ(m.team, 0);
         })},
        {"ProgressBar", {2, 1, 0xFE, F_0_5}, 7, check<PacketProgressBar>([](auto& m) {
             EXPECT_EQ(m.index, 2); EXPECT_EQ(m.team, 1); EXPECT_EQ(m.rate, -2); EXPECT_EQ(m.progress, 0.5f);
         })},
        {"IntelCapture", {9, 1}, 2, check<PacketIntelCapture>([](auto& m) {
             EXPECT_EQ(m.player_id, 9); EXPECT_EQ(m.winning, 1);
         })},
        {"IntelPickup", {9}, 1, check<PacketIntelPickup>([](auto& m) { EXPECT_EQ(m.player_id, 9); })},
        {"IntelDrop", {9, F_10_5, F_20_25, F_30}, 13, check<PacketIntelDrop>([](auto& m) {
             EXPECT_EQ(m.player_id, 9); EXPECT_EQ(m.position[0], 10.5f); EXPECT_EQ(m.position[2], 30.0f);
         })},
        {"Restock", {0}, 1, check<PacketRestock>([](auto& m) { EXPECT_EQ(m.player_id, 0); })},
        {"FogColor", {0xEE, 0x01, 0x02, 0x03}, 4, check<PacketFogColor>([](auto& m) {
             EXPECT_EQ(m.bgr[0], 1); EXPECT_EQ(m.bgr[1], 2); EXPECT_EQ(m.bgr[2], 3);
         })},
        {"WeaponReload", {4, 6, 42}, 3, check<PacketWeaponReload>([](auto& m) {
             EXPECT_EQ(m.player_id, 4); EXPECT_EQ(m.magazine, 6); EXPECT_EQ(m.reserve, 42);
         })},
        {"ChangeWeapon", {4, 2}, 2, check<ChangeWeaponPacket>([](auto& m) {
             EXPECT_EQ(m.player_id, 4); EXPECT_EQ(m.weapon, 2);
         })},
        {"ExtInfo", {2, 0xC0, 1, 0x10, 3}, 1, check<PacketExtInfo>([](auto& m) {
             EXPECT_EQ(m.count, 2); EXPECT_EQ(m.ids[0], 0xC0); EXPECT_EQ(m.versions[1], 3);
         })},
    };
}

TEST(Protocol, LayoutsDecodeFromHandWrittenBytes) {
    for (const DecodeCase& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.decode_and_check(c.bytes.data(), (int)c.bytes.size()));
    }
}

TEST(Protocol, ShorterThanTheLayoutIsRefusedWithoutReadingPastIt) {
    for (const DecodeCase& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        for (int n = 0; n < c.fixed_length; n++) {
            // A copy of exactly n bytes, so a read past it is a sanitizer fault.
            std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + n);
            EXPECT_FALSE(c.decode_and_check(n ? cut.data() : nullptr, n)) << "length " << n;
        }
    }
}

TEST(Protocol, RefusalsBeyondLength) {
    PacketKillAction kill;
    const uint8_t kill_type_7[] = {1, 2, 7, 5};
    EXPECT_FALSE(protocol_decode(kill_type_7, 4, &kill));

    PacketMapStart start;
    const uint8_t start_bytes[] = {1, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
    for (int n = 5; n < 8; n++)
        EXPECT_FALSE(protocol_decode(start_bytes, n, &start)) << n;
    EXPECT_TRUE(protocol_decode(start_bytes, 8, &start));
    EXPECT_STREQ(start.name, "");

    PacketExtInfo ext;
    const uint8_t ext_short[] = {3, 0xC0, 1, 0xC1, 1, 0xC2};
    EXPECT_FALSE(protocol_decode(ext_short, sizeof ext_short, &ext));
    const uint8_t ext_none[] = {0};
    ASSERT_TRUE(protocol_decode(ext_none, 1, &ext));
    EXPECT_EQ(ext.count, 0);
}

TEST(Protocol, LongNamesAreCutToTheField) {
    Bytes bytes = {5, 0, 0, 2, 0, 0, 0, 0, 1, 2, 3};
    for (int i = 0; i < 100; i++)
        bytes.push_back('a' + i % 26);
    PacketExistingPlayer m;
    ASSERT_TRUE(protocol_decode(bytes.data(), (int)bytes.size(), &m));
    // The raw field holds a UTF-8 name of 15 characters; decoding into the
    // player's name cuts to 19 (the handlers' tests).
    EXPECT_EQ(strlen(m.name), (size_t)PLAYER_NAME_WIRE_SIZE - 1);
    EXPECT_EQ(std::string(m.name, 26), "abcdefghijklmnopqrstuvwxyz");
}

// ---- state data ------------------------------------------------------------

Bytes state_header(uint8_t mode) {
    Bytes b = {12, 0x10, 0x20, 0x30, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const char first[10] = {'B', 'l', 'u', 'e', 0, 'x', 'x', 'x', 'x', 'x'};
    const char second[10] = {'G', 'r', 'e', 'e', 'n', 'T', 'e', 'a', 'm', 's'}; // no NUL
    for (char c : first)
        b.push_back((uint8_t)c);
    for (char c : second)
        b.push_back((uint8_t)c);
    b.push_back(mode);
    return b;
}

TEST(Protocol, StateDataCaptureTheIntel) {
    Bytes b = state_header(0);
    // As public servers write it: flag bit 0, the first team carries the
    // second team's intel, and the second field names the carrier.
    Bytes ctf = {3, 4, 10, 0x01,
                 F_10_5, F_20_25, F_30,              // first intel lies here
                 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // second intel carried by 7
                 F_1, F_2, F_0_5, F_100, F_130, F_30};
    b.insert(b.end(), ctf.begin(), ctf.end());
    ASSERT_EQ(b.size(), 83u);
    PacketStateData m;
    ASSERT_TRUE(protocol_decode(b.data(), (int)b.size(), &m));
    EXPECT_EQ(m.player_id, 12);
    EXPECT_EQ(m.fog_bgr[0], 0x10);
    EXPECT_EQ(m.team_bgr[1][2], 0x06);
    EXPECT_STREQ(m.team_name[0], "Blue");
    EXPECT_STREQ(m.team_name[1], "GreenTeams"); // ten characters, terminated here
    EXPECT_EQ(m.scores[0], 3); EXPECT_EQ(m.scores[1], 4); EXPECT_EQ(m.capture_limit, 10);
    EXPECT_EQ(m.intel_flags, 2); // our form: bit t = team t's intel carried
    EXPECT_EQ(m.intel[0].position[1], 20.25f);
    EXPECT_EQ(m.intel[1].holder, 7);
    EXPECT_EQ(m.base[0][1], 2.0f);
    EXPECT_EQ(m.base[1][1], 130.0f);
    EXPECT_FALSE(protocol_decode(b.data(), 82, &m));
}

TEST(Protocol, StateDataTerritoriesCountLimited) {
    Bytes b = state_header(1);
    b.push_back(200); // count far beyond the 16 records
    for (int i = 0; i < 16; i++) {
        Bytes record = {F_130, F_10_5, F_30, (uint8_t)(i == 15 ? 255 : i % 2)};
        b.insert(b.end(), record.begin(), record.end());
    }
    ASSERT_EQ(b.size(), 240u);
    PacketStateData m;
    ASSERT_TRUE(protocol_decode(b.data(), (int)b.size(), &m));
    EXPECT_EQ(m.territory_count, 16);
    EXPECT_EQ(m.territories[0].position[0], 130.0f);
    EXPECT_EQ(m.territories[1].team, 1);
    EXPECT_EQ(m.territories[15].team, 255);
    EXPECT_FALSE(protocol_decode(b.data(), 239, &m));
}

TEST(Protocol, StateDataUnknownModeDecodesTheHeader) {
    Bytes b = state_header(9);
    PacketStateData m;
    ASSERT_TRUE(protocol_decode(b.data(), (int)b.size(), &m));
    EXPECT_EQ(m.mode, 9);
    EXPECT_FALSE(protocol_decode(b.data(), 30, &m));
}

// ---- world update ----------------------------------------------------------

TEST(Protocol, WorldUpdateFormByLength) {
    struct Case { int length; int entry_size; int count; };
    const Case cases[] = {
        {768, 24, 32}, {50, 25, 2}, {600, 24, 25}, {23, 0, 0}, {0, 0, 0},
        {24, 24, 1}, {25, 25, 1}, {1200, 24, 50}, {24 * 300, 24, 256}, {25 * 257, 25, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(protocol_world_update_entry_size(c.length), c.entry_size);
        EXPECT_EQ(protocol_world_update_count(c.length), c.count);
    }
}

TEST(Protocol, WorldUpdateEntries) {
    Bytes by_slot;
    for (int i = 0; i < 32; i++) {
        Bytes entry = {F_10_5, F_20_25, F_30, F_1, F_0, F_M1};
        by_slot.insert(by_slot.end(), entry.begin(), entry.end());
    }
    WorldUpdateEntry e;
    ASSERT_TRUE(protocol_world_update_entry(by_slot.data(), 768, 31, &e));
    EXPECT_EQ(e.player_id, 31);
    EXPECT_EQ(e.position[1], 20.25f);
    EXPECT_EQ(e.orientation[2], -1.0f);
    EXPECT_FALSE(protocol_world_update_entry(by_slot.data(), 768, 32, &e));

    Bytes by_id = {9, F_10_5, F_20_25, F_30, F_1, F_0, F_M1, 200, F_1, F_2, F_0_5, F_0, F_1, F_0};
    ASSERT_EQ(by_id.size(), 50u);
    ASSERT_TRUE(protocol_world_update_entry(by_id.data(), 50, 0, &e));
    EXPECT_EQ(e.player_id, 9);
    ASSERT_TRUE(protocol_world_update_entry(by_id.data(), 50, 1, &e));
    EXPECT_EQ(e.player_id, 200);
    EXPECT_EQ(e.position[1], 2.0f);
    EXPECT_EQ(e.orientation[1], 1.0f);
}

// ---- conversions -----------------------------------------------------------

TEST(Protocol, PositionDirectionAndBlockConversions) {
    float world[3] = {10.5f, 20.25f, 30.0f};
    float wire[3];
    protocol_position_to_wire(world, wire);
    EXPECT_EQ(wire[0], 10.5f);
    EXPECT_EQ(wire[1], 30.0f);
    EXPECT_EQ(wire[2], 42.75f);
    float back[3];
    protocol_position_to_world(wire, back);
    EXPECT_EQ(back[0], 10.5f); EXPECT_EQ(back[1], 20.25f); EXPECT_EQ(back[2], 30.0f);

    float direction[3] = {0.5f, 1.0f, -1.0f}; // wire
    float d[3];
    protocol_direction_to_world(direction, d);
    EXPECT_EQ(d[0], 0.5f); EXPECT_EQ(d[1], 1.0f); EXPECT_EQ(d[2], 1.0f);
    protocol_direction_to_wire(d, wire);
    EXPECT_EQ(wire[0], 0.5f); EXPECT_EQ(wire[1], 1.0f); EXPECT_EQ(wire[2], -1.0f);

    int64_t cell[3];
    protocol_block_to_world(5, 6, 7, cell);
    EXPECT_EQ(cell[0], 5); EXPECT_EQ(cell[1], 56); EXPECT_EQ(cell[2], 6);
    protocol_block_to_world(0, 0, INT32_MIN, cell); // no overflow
    EXPECT_EQ(cell[1], 63 - (int64_t)INT32_MIN);
}

// ---- encoding --------------------------------------------------------------

struct EncodeCase {
    const char* name;
    std::function<void(ByteWriter*)> encode;
    Bytes expected;
};

TEST(Protocol, ClientLayoutsEncodeToHandWrittenBytes) {
    const EncodeCase cases[] = {
        {"PositionData", [](ByteWriter* w) { protocol_encode(w, PacketPositionData{10.5f, 30.0f, 42.75f}); },
         {F_10_5, F_30, F_42_75}},
        {"OrientationData", [](ByteWriter* w) { protocol_encode(w, PacketOrientationData{1, 0, -1}); },
         {F_1, F_0, F_M1}},
        {"InputData", [](ByteWriter* w) { protocol_encode(w, PacketInputData{3, 0x81}); }, {3, 0x81}},
        {"WeaponInput keeps bits 0 and 1", [](ByteWriter* w) { protocol_encode(w, PacketWeaponInput{3, 0xFE}); },
         {3, 2}},
        {"Hit", [](ByteWriter* w) { protocol_encode(w, PacketHit{17, 4}); }, {17, 4}},
        {"Grenade", [](ByteWriter* w) {
             protocol_encode(w, PacketGrenade{2, 0.5f, {10.5f, 20.25f, 30.0f}, {1, -1, 0}});
         }, {2, F_0_5, F_10_5, F_20_25, F_30, F_1, F_M1, F_0}},
        {"SetTool", [](ByteWriter* w) { protocol_encode(w, PacketSetTool{1, 0}); }, {1, 0}},
        {"SetColor", [](ByteWriter* w) { protocol_encode(w, PacketSetColor{1, {0x30, 0x20, 0x10}}); },
         {1, 0x30, 0x20, 0x10}},
        {"ExistingPlayer", [](ByteWriter* w) {
             PacketExistingPlayer m{};
             m.player_id = 4; m.team = 1; m.weapon = 2; m.tool = 2; m.kills = 0;
             m.bgr[0] = 1; m.bgr[1] = 2; m.bgr[2] = 3;
             strcpy(m.name, "Deuce");
             protocol_encode(w, m);
         }, {4, 1, 2, 2, 0, 0, 0, 0, 1, 2, 3, 'D', 'e', 'u', 'c', 'e', 0}},
        {"BlockAction", [](ByteWriter* w) { protocol_encode(w, PacketBlockAction{4, 2, 511, 1, 62}); },
         {4, 2, 0xFF, 0x01, 0, 0, 1, 0, 0, 0, 62, 0, 0, 0}},
        {"BlockLine", [](ByteWriter* w) { protocol_encode(w, PacketBlockLine{4, {1, 2, 3}, {4, 5, 6}}); },
         {4, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}},
        {"ChatMessage", [](ByteWriter* w) {
             PacketChatMessage m{};
             m.player_id = 4; m.type = 1;
             strcpy(m.text, "gg");
             protocol_encode(w, m);
         }, {4, 1, 'g', 'g', 0}},
        {"WeaponReload", [](ByteWriter* w) { protocol_encode(w, PacketWeaponReload{4, 3, 40}); }, {4, 3, 40}},
        {"ChangeTeam", [](ByteWriter* w) { protocol_encode(w, PacketChangeTeam{4, -1}); }, {4, 0xFF}},
        {"ChangeWeapon", [](ByteWriter* w) { protocol_encode(w, ChangeWeaponPacket{4, 1}); }, {4, 1}},
        {"MapCached", [](ByteWriter* w) { protocol_encode(w, PacketMapCached{1}); }, {1}},
        {"client extensions", [](ByteWriter* w) { protocol_encode_client_extensions(w); },
         {3, 0xC0, 1, 0xC1, 1, 0xC2, 1}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buffer[128];
        ByteWriter w = writer_make(buffer, sizeof buffer);
        c.encode(&w);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(Bytes(buffer, buffer + w.position), c.expected);
    }
}

TEST(Protocol, VersionMessage) {
    uint8_t buffer[64];
    ByteWriter w = writer_make(buffer, sizeof buffer);
    protocol_encode_version(&w);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.position, 4 + 17 + 7);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x43, 0, 1, 4}));
    std::string description((const char*)buffer + 4, (size_t)w.position - 4);
    EXPECT_EQ(description.substr(0, 17), "Cragmoor (Linux) ");
    EXPECT_EQ(description.substr(17), std::string(CRAGMOOR_REVISION).substr(0, 7));
}

TEST(Protocol, WriterRefusesToOverflow) {
    uint8_t buffer[5];
    ByteWriter w = writer_make(buffer, 4);
    writer_u32(&w, 0x01020304);
    EXPECT_TRUE(w.ok);
    writer_u8(&w, 9);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.position, 4);
}

TEST(Protocol, ReaderFailsPastTheEnd) {
    const uint8_t bytes[] = {1, 2, 3};
    ByteReader r = reader_make(bytes, 3);
    EXPECT_EQ(reader_u8(&r), 1);
    EXPECT_EQ(reader_u32(&r), 0u);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(reader_u8(&r), 0); // stays failed
}

} // namespace
