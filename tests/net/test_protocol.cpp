// The message layouts against bytes written out by hand, field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/network_protocol.h"
#include "base/system.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian single-precision floats used below.
#define F_0 0x00, 0x00, 0x00, 0x00
// Each macro expands to four comma-separated bytes, so one name inside a braced list adds a whole
// float field. 1.0f is 0x3F800000, written lowest byte first as 00 00 80 3F.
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

// One complete, valid payload and the checks on what it decodes to. The same case serves two
// tests: the full bytes must decode, and cuts below fixed_length must not.
struct DecodeCase {
    const char* name;
    Bytes bytes;
    // Length of the part in front of a variable tail. ExistingPlayer has 11 here although its
    // first sample is 15 bytes, because the name after byte 11 may stop anywhere and a cut there
    // is still a valid message.
    int fixed_length; // every shorter payload must be refused
    // Returns what the decoder returned; the field expectations run only after a successful
    // decode.
    std::function<bool(const uint8_t*, int)> decode_and_check;
};

// Wraps a check on one record type behind a signature without that type, so cases for different
// records fit in one vector. T has to be named at the call, since it cannot be deduced from a
// lambda.
template <typename T>
std::function<bool(const uint8_t*, int)> check(std::function<void(const T&)> expect) {
    return [expect](const uint8_t* p, int n) {
        T m;
        // Filled with a non-zero pattern first, so a field the decoder leaves unwritten cannot
        // pass for a correct 0. An untouched byte reads 0xCD and fails a check such as y == 0.0f
        // for OrientationData.
        memset(&m, 0xCD, sizeof m);
        if (!protocol_decode(p, n, &m))
            return false;
        // Reached only when the decoder accepted the bytes, so the refusal test can call the same
        // function without tripping over field expectations.
        expect(m);
        return true;
    };
}

// Builds the table afresh on each call. The range-for loops below keep the returned vector alive
// until they end, so references to its elements stay valid in the loop body.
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
             // Decoding hands over the whole byte, 0xFF here. The mask to bits 0 and 1 is applied
             // on encoding, as the WeaponInput encode case shows.
             EXPECT_EQ(m.player_id, 200); EXPECT_EQ(m.fire, 0xFF);
         })},
        {"SetHP", {55, 1, F_10_5, F_20_25, F_30}, 14, check<PacketSetHP>([](auto& m) {
             EXPECT_EQ(m.health, 55); EXPECT_EQ(m.type, 1);
             EXPECT_EQ(m.source[0], 10.5f); EXPECT_EQ(m.source[1], 20.25f); EXPECT_EQ(m.source[2], 30.0f);
         })},
        {"Grenade", {3, F_2, F_10_5, F_20_25, F_30, F_1, F_M1, F_0_5}, 29, check<PacketGrenade>([](auto& m) {
             // 1 byte of id, 4 of fuse and two vectors of 12 bytes make the 29 of the fixed
             // length.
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
             // The field is in B, G, R order: B = 0x10, G = 0x20, R = 0x30. So 0x30 | 0x20 << 8 |
             // 0x10 << 16 gives 0x102030.
             EXPECT_EQ(protocol_color_from_bgr(m.bgr), 0x102030u); // R | G << 8 | B << 16
         })},
        {"ExistingPlayer", {5, 0xFF, 2, 1, 0x2C, 0x01, 0, 0, 0xAA, 0xBB, 0xCC, 'D', 'e', 'e', 0}, 11,
         check<PacketExistingPlayer>([](auto& m) {
             // The team byte is signed: 0xFF comes out as -1. Team stands before weapon here,
             // while CreatePlayer has the two the other way round.
             EXPECT_EQ(m.player_id, 5); EXPECT_EQ(m.team, -1); EXPECT_EQ(m.weapon, 2); EXPECT_EQ(m.tool, 1);
             // 2C 01 00 00 read lowest byte first is 0x12C, which is 300.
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
             // Weapon is the second byte and team the third, so the 0xFF belongs to the team.
             // Copying the order from ExistingPlayer would swap them.
             EXPECT_EQ(m.player_id, 8); EXPECT_EQ(m.weapon, 1); EXPECT_EQ(m.team, -1);
             EXPECT_EQ(m.position[0], 10.5f); EXPECT_EQ(m.position[2], 30.0f);
             // The 'x' after the terminator is ignored: the name ends at the first NUL even if the
             // payload goes on.
             EXPECT_STREQ(m.name, "Z");
         })},
        {"BlockAction", {1, 3, 5, 0, 0, 0, 6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 14, check<PacketBlockAction>([](auto& m) {
             EXPECT_EQ(m.player_id, 1); EXPECT_EQ(m.action, 3);
             // Coordinates are signed 32-bit values, so four 0xFF bytes are -1 and reach the
             // caller as such; the decoder does not limit them to the map.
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
             // 00 10 02 00 is 0x00021000. Four bytes are a complete message, and has_crc is then
             // false; the flag follows from the length, as no byte on the wire stands for it.
             EXPECT_EQ(m.size, 0x21000u); EXPECT_FALSE(m.has_crc);
         })},
        {"MapStart, with checksum and name", {0x10, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 'h', 'i', 'l', 'l', 0}, 4,
         check<PacketMapStart>([](auto& m) {
             EXPECT_EQ(m.size, 16u); EXPECT_TRUE(m.has_crc);
             // The checksum is kept as four bytes in the order they arrive, not turned into an
             // integer, so crc[0] is the first byte after the size.
             EXPECT_EQ(m.crc[0], 0x12); EXPECT_EQ(m.crc[3], 0x78); EXPECT_STREQ(m.name, "hill");
         })},
        {"PlayerLeft", {77}, 1, check<PacketPlayerLeft>([](auto& m) { EXPECT_EQ(m.player_id, 77); })},
        {"TerritoryCapture", {3, 1, 0}, 3, check<PacketTerritoryCapture>([](auto& m) {
             EXPECT_EQ(m.index, 3); EXPECT_EQ(m.winning, 1); EXPECT_EQ(m.team, 0);
         })},
        {"ProgressBar", {2, 1, 0xFE, F_0_5}, 7, check<PacketProgressBar>([](auto& m) {
             // The rate is a signed byte: 0xFE is -2. The progress float starts at offset 3,
             // directly after it, which makes 7 bytes in all.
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
             // The first byte, 0xEE, is skipped: the colour starts at offset 1.
             EXPECT_EQ(m.bgr[0], 1); EXPECT_EQ(m.bgr[1], 2); EXPECT_EQ(m.bgr[2], 3);
         })},
        {"WeaponReload", {4, 6, 42}, 3, check<PacketWeaponReload>([](auto& m) {
             EXPECT_EQ(m.player_id, 4); EXPECT_EQ(m.magazine, 6); EXPECT_EQ(m.reserve, 42);
         })},
        {"ChangeWeapon", {4, 2}, 2, check<ChangeWeaponPacket>([](auto& m) {
             EXPECT_EQ(m.player_id, 4); EXPECT_EQ(m.weapon, 2);
         })},
        {"ExtInfo", {2, 0xC0, 1, 0x10, 3}, 1, check<PacketExtInfo>([](auto& m) {
             // After the count come pairs of id and version: (0xC0, 1) and (0x10, 3). The decoder
             // spreads them over two arrays, so versions[1] is the fifth byte. The fixed length of
             // 1 covers the count alone.
             EXPECT_EQ(m.count, 2); EXPECT_EQ(m.ids[0], 0xC0); EXPECT_EQ(m.versions[1], 3);
         })},
    };
}

TEST(Protocol, LayoutsDecodeFromHandWrittenBytes) {
    for (const DecodeCase& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        // A case fails here if its payload is refused; a wrong field is reported by the
        // expectations inside the function. The trace names the case for both.
        EXPECT_TRUE(c.decode_and_check(c.bytes.data(), (int)c.bytes.size()));
    }
}

TEST(Protocol, ShorterThanTheLayoutIsRefusedWithoutReadingPastIt) {
    for (const DecodeCase& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        // For ExistingPlayer this tries lengths 0 to 10. Length 11 is left out, because a message
        // with an empty name is accepted.
        for (int n = 0; n < c.fixed_length; n++) {
            // A copy of exactly n bytes, so a read past it is a sanitizer fault.
            std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + n);
            // Length 0 comes with a null pointer, so the decoder has to look at the length before
            // it touches the data.
            EXPECT_FALSE(c.decode_and_check(n ? cut.data() : nullptr, n)) << "length " << n;
        }
    }
}

TEST(Protocol, RefusalsBeyondLength) {
    PacketKillAction kill;
    // The same bytes as the accepted KillAction case but for the type, 7 instead of 6. The length
    // is right, so the value alone causes the refusal.
    const uint8_t kill_type_7[] = {1, 2, 7, 5};
    EXPECT_FALSE(protocol_decode(kill_type_7, 4, &kill));

    PacketMapStart start;
    const uint8_t start_bytes[] = {1, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
    // Four bytes are a size without a checksum and eight a size with one. Lengths 5 to 7 would
    // hold part of a checksum and must be refused rather than treated as having none.
    for (int n = 5; n < 8; n++)
        EXPECT_FALSE(protocol_decode(start_bytes, n, &start)) << n;
    EXPECT_TRUE(protocol_decode(start_bytes, 8, &start));
    // With nothing after the checksum the name has to be an empty string, not whatever the record
    // held before.
    EXPECT_STREQ(start.name, "");

    PacketExtInfo ext;
    // A count of 3 needs 1 + 3 * 2 = 7 bytes. Only 6 are here, so the third id has no version.
    const uint8_t ext_short[] = {3, 0xC0, 1, 0xC1, 1, 0xC2};
    EXPECT_FALSE(protocol_decode(ext_short, sizeof ext_short, &ext));
    const uint8_t ext_none[] = {0};
    // A count of 0 with no pairs is complete. Asserted, because the next line reads a field that
    // only a successful decode sets.
    ASSERT_TRUE(protocol_decode(ext_none, 1, &ext));
    EXPECT_EQ(ext.count, 0);
}

TEST(Protocol, LongNamesAreCutToTheField) {
    Bytes bytes = {5, 0, 0, 2, 0, 0, 0, 0, 1, 2, 3};
    // 100 letters without a NUL, so both the cut and the terminator have to come from the decoder.
    for (int i = 0; i < 100; i++)
        bytes.push_back('a' + i % 26);
    PacketExistingPlayer m;
    ASSERT_TRUE(protocol_decode(bytes.data(), (int)bytes.size(), &m));
    // The raw field holds a UTF-8 name of 15 characters; decoding into the
    // player's name cuts to 19 (the handlers' tests).
    EXPECT_EQ(strlen(m.name), (size_t)PLAYER_NAME_WIRE_SIZE - 1);
    // The cut must drop the end of the name and leave its start untouched.
    EXPECT_EQ(std::string(m.name, 26), "abcdefghijklmnopqrstuvwxyz");
}

// ---- state data ------------------------------------------------------------

Bytes state_header(uint8_t mode) {
    // Builds the part that state messages share whatever their mode: player id 12, the fog colour,
    // two team colours, two names of ten bytes and the mode. That is 1 + 3 + 6 + 10 + 10 + 1 = 31
    // bytes; the callers append what belongs to the mode.
    Bytes b = {12, 0x10, 0x20, 0x30, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // The bytes after the NUL are junk on purpose: the decoded name must be "Blue" and not run on
    // into them.
    const char first[10] = {'B', 'l', 'u', 'e', 0, 'x', 'x', 'x', 'x', 'x'};
    const char second[10] = {'G', 'r', 'e', 'e', 'n', 'T', 'e', 'a', 'm', 's'}; // no NUL
    for (char c : first)
        b.push_back((uint8_t)c);
    for (char c : second)
        b.push_back((uint8_t)c);
    // The mode is the last byte of the header, at offset 30. A payload of 30 bytes therefore lacks
    // it.
    b.push_back(mode);
    return b;
}

// Mode 0 continues with two scores, the capture limit, the flags, two intel slots of 12 bytes and
// two bases: 4 + 24 + 24 = 52 bytes after the header's 31.
TEST(Protocol, StateDataCaptureTheIntel) {
    Bytes b = state_header(0);
    // As public servers write it: flag bit 0, the first team carries the
    // second team's intel, and the second field names the carrier.
    Bytes ctf = {3, 4, 10, 0x01,
                 F_10_5, F_20_25, F_30,              // first intel lies here
                 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // second intel carried by 7
                 F_1, F_2, F_0_5, F_100, F_130, F_30};
    b.insert(b.end(), ctf.begin(), ctf.end());
    // Checks the test's own bytes: a value left out of the list above would shift the fields after
    // it and blame the decoder for it.
    ASSERT_EQ(b.size(), 83u);
    PacketStateData m;
    ASSERT_TRUE(protocol_decode(b.data(), (int)b.size(), &m));
    EXPECT_EQ(m.player_id, 12);
    EXPECT_EQ(m.fog_bgr[0], 0x10);
    // The team colours follow each other without a gap, so [1][2] is the last of the six bytes.
    EXPECT_EQ(m.team_bgr[1][2], 0x06);
    EXPECT_STREQ(m.team_name[0], "Blue");
    EXPECT_STREQ(m.team_name[1], "GreenTeams"); // ten characters, terminated here
    EXPECT_EQ(m.scores[0], 3); EXPECT_EQ(m.scores[1], 4); EXPECT_EQ(m.capture_limit, 10);
    // The wire's 0x01 comes back as 2: the bit of the carrying team is turned into the bit of the
    // team whose intel is carried. With bit 1 set, intel[1] is read as a holder and intel[0] as a
    // position.
    EXPECT_EQ(m.intel_flags, 2); // our form: bit t = team t's intel carried
    EXPECT_EQ(m.intel[0].position[1], 20.25f);
    // The holder is the first byte of the 12-byte slot. The other 11 are filler that keeps the
    // slot as long as a position.
    EXPECT_EQ(m.intel[1].holder, 7);
    EXPECT_EQ(m.base[0][1], 2.0f);
    EXPECT_EQ(m.base[1][1], 130.0f);
    // One byte short of the whole is refused, although only the last float of the second base is
    // damaged.
    EXPECT_FALSE(protocol_decode(b.data(), 82, &m));
}

TEST(Protocol, StateDataTerritoriesCountLimited) {
    Bytes b = state_header(1);
    b.push_back(200); // count far beyond the 16 records
    // Each record is a position and a team, 12 + 1 = 13 bytes. With the header and the count that
    // gives 31 + 1 + 16 * 13 = 240.
    for (int i = 0; i < 16; i++) {
        Bytes record = {F_130, F_10_5, F_30, (uint8_t)(i == 15 ? 255 : i % 2)};
        b.insert(b.end(), record.begin(), record.end());
    }
    ASSERT_EQ(b.size(), 240u);
    PacketStateData m;
    ASSERT_TRUE(protocol_decode(b.data(), (int)b.size(), &m));
    // The 200 on the wire is limited to the 16 records there are, so a loop up to territory_count
    // stays inside the array.
    EXPECT_EQ(m.territory_count, 16);
    EXPECT_EQ(m.territories[0].position[0], 130.0f);
    EXPECT_EQ(m.territories[1].team, 1);
    // A team of 255 passes through unchanged; it is neither refused nor made -1.
    EXPECT_EQ(m.territories[15].team, 255);
    // At 239 bytes the last record lacks its team byte, and the whole message is refused rather
    // than shortened to 15 records.
    EXPECT_FALSE(protocol_decode(b.data(), 239, &m));
}

TEST(Protocol, StateDataUnknownModeDecodesTheHeader) {
    // An unknown mode says nothing about what follows, so the 31 bytes of the header are enough.
    // The 30 bytes tried last lack the mode itself.
    Bytes b = state_header(9);
    PacketStateData m;
    ASSERT_TRUE(protocol_decode(b.data(), (int)b.size(), &m));
    EXPECT_EQ(m.mode, 9);
    EXPECT_FALSE(protocol_decode(b.data(), 30, &m));
}

// ---- world update ----------------------------------------------------------

TEST(Protocol, WorldUpdateFormByLength) {
    struct Case { int length; int entry_size; int count; };
    // A length that both sizes divide counts as the 24-byte form: 600 is 25 entries of 24, not 24
    // of 25, and 1200 is 50 entries. 23 fits neither and gives 0 for size and count. The last two
    // lengths hold 300 and 257 entries, and the count stops at 256.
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
    // All 32 entries are equal, so the only thing that can tell them apart is the index they are
    // read at.
    for (int i = 0; i < 32; i++) {
        Bytes entry = {F_10_5, F_20_25, F_30, F_1, F_0, F_M1};
        by_slot.insert(by_slot.end(), entry.begin(), entry.end());
    }
    WorldUpdateEntry e;
    ASSERT_TRUE(protocol_world_update_entry(by_slot.data(), 768, 31, &e));
    // The 24-byte form carries no id: the index of the entry is the player.
    EXPECT_EQ(e.player_id, 31);
    EXPECT_EQ(e.position[1], 20.25f);
    EXPECT_EQ(e.orientation[2], -1.0f);
    // Valid indices end at 31 for 32 entries; the index equal to the count is refused.
    EXPECT_FALSE(protocol_world_update_entry(by_slot.data(), 768, 32, &e));

    // In the 25-byte form an id comes before the six floats, so the second entry starts at offset
    // 25, with the byte 200.
    Bytes by_id = {9, F_10_5, F_20_25, F_30, F_1, F_0, F_M1, 200, F_1, F_2, F_0_5, F_0, F_1, F_0};
    ASSERT_EQ(by_id.size(), 50u);
    ASSERT_TRUE(protocol_world_update_entry(by_id.data(), 50, 0, &e));
    EXPECT_EQ(e.player_id, 9);
    ASSERT_TRUE(protocol_world_update_entry(by_id.data(), 50, 1, &e));
    // The id is taken from the entry and not from the index, which is 1 here.
    EXPECT_EQ(e.player_id, 200);
    EXPECT_EQ(e.position[1], 2.0f);
    EXPECT_EQ(e.orientation[1], 1.0f);
}

// ---- conversions -----------------------------------------------------------

TEST(Protocol, PositionDirectionAndBlockConversions) {
    float world[3] = {10.5f, 20.25f, 30.0f};
    float wire[3];
    // The wire has height as its third coordinate, growing downwards, and the world has it as the
    // second, growing upwards. So wire = (x, z, 63 - y): 63 - 20.25 = 42.75.
    protocol_position_to_wire(world, wire);
    EXPECT_EQ(wire[0], 10.5f);
    EXPECT_EQ(wire[1], 30.0f);
    EXPECT_EQ(wire[2], 42.75f);
    float back[3];
    protocol_position_to_world(wire, back);
    // The way back is (x, 63 - z, y). These values are exact in binary, so plain equality is
    // enough.
    EXPECT_EQ(back[0], 10.5f); EXPECT_EQ(back[1], 20.25f); EXPECT_EQ(back[2], 30.0f);

    float direction[3] = {0.5f, 1.0f, -1.0f}; // wire
    float d[3];
    // A direction swaps the same axes and flips the sign, but takes no offset of 63: the world's y
    // is -(-1) = 1 and its z is the wire's y, 1.
    protocol_direction_to_world(direction, d);
    EXPECT_EQ(d[0], 0.5f); EXPECT_EQ(d[1], 1.0f); EXPECT_EQ(d[2], 1.0f);
    protocol_direction_to_wire(d, wire);
    EXPECT_EQ(wire[0], 0.5f); EXPECT_EQ(wire[1], 1.0f); EXPECT_EQ(wire[2], -1.0f);

    // Cells follow the rule for positions in whole numbers: wire z 7 becomes world y 63 - 7 = 56,
    // and wire y 6 becomes world z.
    MapCell cell = protocol_cell_to_world({5, 6, 7});
    EXPECT_EQ(cell.x, 5); EXPECT_EQ(cell.y, 56); EXPECT_EQ(cell.z, 6);
    MapCell wire_cell = protocol_cell_to_wire(cell);
    EXPECT_EQ(wire_cell.x, 5); EXPECT_EQ(wire_cell.y, 6); EXPECT_EQ(wire_cell.z, 7);
    // Checked at compile time, so the conversion has to remain constexpr. Wire z 63 is the lowest
    // layer, world y 0, and wire z 0 is the highest, y 63.
    static_assert(protocol_cell_to_world({0, 0, 63}).y == 0 && protocol_cell_to_world({0, 0, 0}).y == 63);
}

// A server's cell may be any int32: it converts without overflow (the
// sanitizer build would catch one), and no cell off the map in height comes
// out on it, nor one on it off it.
TEST(Protocol, CellConversionOfExtremeValues) {
    // Values on both sides of each limit. 63 - (INT32_MIN + 64) is exactly INT32_MAX, while
    // INT32_MIN + 63 would already be one too large for an int32. -1 and 64 are the nearest cells
    // off the map, at heights 64 and -1.
    for (int32_t z : {INT32_MIN, INT32_MIN + 63, INT32_MIN + 64, -64, -1, 64, 65, INT32_MAX - 63, INT32_MAX}) {
        SCOPED_TRACE(z);
        MapCell cell = protocol_cell_to_world({1, 2, z});
        EXPECT_FALSE(cell.y >= 0 && cell.y < 64);
        // Clamping the extremes would fail here: INT32_MIN and INT32_MIN + 63 must each come back
        // as themselves, so they need different results on the way out.
        EXPECT_EQ(protocol_cell_to_wire(cell).z, z); // its own inverse
    }
    for (int32_t z = 0; z < 64; z++)
        EXPECT_EQ(protocol_cell_to_world({1, 2, z}).y, 63 - z);
}

// ---- encoding --------------------------------------------------------------

struct EncodeCase {
    const char* name;
    // Writes one message into the writer it is given. A function and not a record, so that
    // messages of different types, and the extension list that has no record in its call, share
    // one table.
    std::function<void(ByteWriter*)> encode;
    Bytes expected;
};

TEST(Protocol, ClientLayoutsEncodeToHandWrittenBytes) {
    // The expected bytes are written by hand and do not come from the decoder, so an error made
    // alike in both directions still shows. Some are worth following: a fire value of 0xFE keeps
    // 0xFE & 3 = 2, x = 511 becomes FF 01 00 00, and team -1 becomes 0xFF.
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
             // Zeroed before it is filled, so the fields not set below hold no stray values.
             PacketExistingPlayer m{};
             m.player_id = 4; m.team = 1; m.weapon = 2; m.tool = 2; m.kills = 0;
             m.bgr[0] = 1; m.bgr[1] = 2; m.bgr[2] = 3;
             // The name goes out with its terminator, which is the 0 at the end of the expected
             // bytes. The rest of the name field does not travel.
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
             // Text is sent up to and including its NUL: "gg" takes three bytes after the id and
             // the type.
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
        // A writer that ran out of room holds a shortened message, so this is asserted before the
        // bytes are compared.
        ASSERT_TRUE(w.ok);
        // Compares the length as well as the content: position is the number of bytes written, and
        // a surplus byte makes the vectors unequal.
        EXPECT_EQ(Bytes(buffer, buffer + w.position), c.expected);
    }
}

TEST(Protocol, VersionMessage) {
    uint8_t buffer[64];
    ByteWriter w = writer_make(buffer, sizeof buffer);
    protocol_encode_version(&w);
    ASSERT_TRUE(w.ok);
    const std::string system = std::string("Cragmoor (") + system_name() + ") ";
    // Four leading bytes, the system text and 7 characters of the revision add up to the whole
    // message, so no terminator is sent. Asserted, since the substr calls below rely on a
    // description of at least this length.
    ASSERT_EQ(w.position, 4 + (int)system.size() + 7);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x43, 0, 1, 4}));
    // Built with an explicit length, because there is no NUL in the buffer to stop at.
    std::string description((const char*)buffer + 4, (size_t)w.position - 4);
    EXPECT_EQ(description.substr(0, system.size()), system);
    EXPECT_EQ(description.substr(system.size()), std::string(CRAGMOOR_REVISION).substr(0, 7));
}

TEST(Protocol, WriterRefusesToOverflow) {
    uint8_t buffer[5];
    // The writer is told of 4 bytes while the array has 5, so a write past its limit would still
    // land in memory this test owns.
    ByteWriter w = writer_make(buffer, 4);
    writer_u32(&w, 0x01020304);
    EXPECT_TRUE(w.ok);
    writer_u8(&w, 9);
    EXPECT_FALSE(w.ok);
    // The refused byte leaves position where it was, so position still tells how many bytes are
    // valid.
    EXPECT_EQ(w.position, 4);
}

TEST(Protocol, ReaderFailsPastTheEnd) {
    const uint8_t bytes[] = {1, 2, 3};
    ByteReader r = reader_make(bytes, 3);
    EXPECT_EQ(reader_u8(&r), 1);
    // Two bytes are left and four are needed. The read gives 0 rather than a value made of the
    // two.
    EXPECT_EQ(reader_u32(&r), 0u);
    EXPECT_FALSE(r.ok);
    // Two bytes would still be there for this read, but a failed reader returns 0 from then on. A
    // decoder can thus read a run of fields and look at ok once at the end.
    EXPECT_EQ(reader_u8(&r), 0); // stays failed
}

// ---- every record: encoded, then decoded ----------------------------------

// A sample is a way to fill a record. Records are made zeroed in place,
// padding and all (a copy need not keep padding), so that two equal records
// compare equal byte for byte; every member of a sample is set to something
// else than 0, so that a member the layout forgets does not come back.
template <typename T>
using Fill = std::function<void(T&)>;

// Returns its argument unchanged. The call is there for its parameter type: it turns a lambda
// taking auto& into a Fill<T> for the record named at the call.
template <typename T>
Fill<T> record(Fill<T> fill) {
    return fill;
}

// Declared without a body: each record type brings its own specialisation below. They leave out
// the type after the name because it is deduced from the return type. A specialisation has to be
// declared before the first use that would instantiate it.
template <typename T> std::vector<Fill<T>> samples();

template <> std::vector<Fill<PacketPositionData>> samples() {
    return {record<PacketPositionData>([](auto& m) { m.x = 10.5f; m.y = -30.0f; m.z = 42.75f; })};
}
template <> std::vector<Fill<PacketOrientationData>> samples() {
    return {record<PacketOrientationData>([](auto& m) { m.x = 0.25f; m.y = -1.0f; m.z = 0.5f; })};
}
template <> std::vector<Fill<PacketWorldUpdate>> samples() {
    auto entry = [](WorldUpdateEntry& e, int id, float at) {
        e.player_id = (uint8_t)id;
        e.position[0] = at, e.position[1] = at + 1, e.position[2] = at + 2;
        e.orientation[0] = 1, e.orientation[1] = -0.5f, e.orientation[2] = 0.25f;
    };
    return {
        record<PacketWorldUpdate>([&](auto& m) { // slot order: the 24-byte form
            // The ids 0, 1 and 2 equal their places, so they can be left off the wire. The count
            // is not sent either: 3 * 24 = 72 bytes come back as 72 / 24 = 3 entries.
            m.count = 3;
            for (int i = 0; i < 3; i++)
                entry(m.entries[i], i, 10.0f * (float)(i + 1));
        }),
        record<PacketWorldUpdate>([&](auto& m) { // named players: the 25-byte form
            // Ids 9 and 200 differ from places 0 and 1, so each entry has to carry its own: 2 * 25
            // = 50 bytes.
            m.count = 2;
            entry(m.entries[0], 9, 100.0f);
            entry(m.entries[1], 200, 300.0f);
        }),
    };
}
template <> std::vector<Fill<PacketInputData>> samples() {
    return {record<PacketInputData>([](auto& m) { m.player_id = 7; m.keys = 0x91; })};
}
template <> std::vector<Fill<PacketWeaponInput>> samples() {
    // A value with higher bits set would come back masked and differ from the sample.
    return {record<PacketWeaponInput>([](auto& m) { m.player_id = 200; m.fire = 3; })}; // bits 0 and 1 travel
}
template <> std::vector<Fill<PacketSetHP>> samples() {
    return {record<PacketSetHP>([](auto& m) {
        m.health = 55; m.type = 1; m.source[0] = 1.5f; m.source[1] = 2.5f; m.source[2] = 3.5f;
    })};
}
template <> std::vector<Fill<PacketHit>> samples() {
    return {record<PacketHit>([](auto& m) { m.target = 17; m.type = 4; })};
}
template <> std::vector<Fill<PacketGrenade>> samples() {
    return {record<PacketGrenade>([](auto& m) {
        m.player_id = 3; m.fuse = 2.5f;
        m.position[0] = 10.5f; m.position[1] = 20.25f; m.position[2] = 30.0f;
        m.velocity[0] = 1.0f; m.velocity[1] = -1.0f; m.velocity[2] = 0.5f;
    })};
}
template <> std::vector<Fill<PacketSetTool>> samples() {
    return {record<PacketSetTool>([](auto& m) { m.player_id = 9; m.tool = 3; })};
}
template <> std::vector<Fill<PacketSetColor>> samples() {
    return {record<PacketSetColor>([](auto& m) { m.player_id = 4; m.bgr[0] = 0x10; m.bgr[1] = 0x20; m.bgr[2] = 0x30; })};
}
template <> std::vector<Fill<PacketExistingPlayer>> samples() {
    return {record<PacketExistingPlayer>([](auto& m) {
        m.player_id = 5; m.team = -1; m.weapon = 2; m.tool = 1; m.kills = 300;
        m.bgr[0] = 0xAA; m.bgr[1] = 0xBB; m.bgr[2] = 0xCC;
        // The record was zeroed, so the field is 0 behind the name. The comparison covers those
        // bytes too, and the decoder must leave them 0.
        strcpy(m.name, "Deuce");
    })};
}
template <> std::vector<Fill<PacketMoveObject>> samples() {
    return {record<PacketMoveObject>([](auto& m) {
        m.object_id = 2; m.team = 1; m.position[0] = 10.5f; m.position[1] = 20.25f; m.position[2] = 30.0f;
    })};
}
template <> std::vector<Fill<PacketCreatePlayer>> samples() {
    return {record<PacketCreatePlayer>([](auto& m) {
        m.player_id = 8; m.weapon = 1; m.team = -1;
        m.position[0] = 10.5f; m.position[1] = 20.25f; m.position[2] = 30.0f;
        strcpy(m.name, "Zed");
    })};
}
template <> std::vector<Fill<PacketBlockAction>> samples() {
    return {record<PacketBlockAction>([](auto& m) { m.player_id = 1; m.action = 3; m.x = 511; m.y = -1; m.z = 62; })};
}
template <> std::vector<Fill<PacketBlockLine>> samples() {
    return {record<PacketBlockLine>([](auto& m) {
        m.player_id = 2;
        m.start[0] = 1; m.start[1] = 2; m.start[2] = 3;
        m.end[0] = -4; m.end[1] = 500; m.end[2] = 63;
    })};
}
template <> std::vector<Fill<PacketStateData>> samples() {
    auto header = [](PacketStateData& m, uint8_t mode) {
        m.player_id = 12; m.mode = mode;
        m.fog_bgr[0] = 1; m.fog_bgr[1] = 2; m.fog_bgr[2] = 3;
        m.team_bgr[0][0] = 4; m.team_bgr[0][1] = 5; m.team_bgr[0][2] = 6;
        m.team_bgr[1][0] = 7; m.team_bgr[1][1] = 8; m.team_bgr[1][2] = 9;
        strcpy(m.team_name[0], "Blue");
        strcpy(m.team_name[1], "GreenTeams"); // the whole field, no NUL on the wire
    };
    return {
        record<PacketStateData>([&](auto& m) {
            header(m, MODE_CTF);
            m.scores[0] = 3; m.scores[1] = 4; m.capture_limit = 10;
            m.intel_flags = 2; // the second team's intel is carried, the first lies
            m.intel[0].position[0] = 10.5f; m.intel[0].position[1] = 20.25f; m.intel[0].position[2] = 30.0f;
            // Only the holder is set for this team and only the position for the other: a slot on
            // the wire carries one or the other, as the flag says.
            m.intel[1].holder = 7;
            // Gives 100, 101, 102 for the first base and 200, 201, 202 for the second, so swapped
            // teams or axes would show.
            for (int t = 0; t < 2; t++)
                for (int i = 0; i < 3; i++)
                    m.base[t][i] = 100.0f * (float)(t + 1) + (float)i;
        }),
        record<PacketStateData>([&](auto& m) {
            header(m, MODE_TC);
            // All the records are filled although the count is 5. The message carries the full set
            // whatever the count, and the comparison expects those past the fifth back as well.
            m.territory_count = 5;
            for (int i = 0; i < TERRITORY_COUNT_MAX; i++) {
                m.territories[i].position[0] = 10.0f + (float)i;
                m.territories[i].position[1] = 20.0f;
                m.territories[i].position[2] = 30.0f;
                // The teams run 0, 1, 255, 0, 1, 255 and so on, so the three values each occur
                // several times.
                m.territories[i].team = i % 3 == 2 ? 255 : (uint8_t)(i % 3);
            }
        }),
    };
}
template <> std::vector<Fill<PacketKillAction>> samples() {
    return {record<PacketKillAction>([](auto& m) { m.victim = 1; m.killer = 2; m.type = 6; m.respawn = 5; })};
}
template <> std::vector<Fill<PacketChatMessage>> samples() {
    return {record<PacketChatMessage>([](auto& m) { m.player_id = 3; m.type = 7; strcpy(m.text, "gg all"); })};
}
template <> std::vector<Fill<PacketMapStart>> samples() {
    return {
        record<PacketMapStart>([](auto& m) { m.size = 0x21000; }),
        record<PacketMapStart>([](auto& m) {
            // has_crc makes the encoder add the checksum and the name after it. The sample without
            // it leaves the name empty, since a name can travel only behind a checksum.
            m.size = 16; m.has_crc = true;
            m.crc[0] = 0x12; m.crc[1] = 0x34; m.crc[2] = 0x56; m.crc[3] = 0x78;
            strcpy(m.name, "hill");
        }),
    };
}
template <> std::vector<Fill<PacketPlayerLeft>> samples() {
    return {record<PacketPlayerLeft>([](auto& m) { m.player_id = 77; })};
}
template <> std::vector<Fill<PacketTerritoryCapture>> samples() {
    return {record<PacketTerritoryCapture>([](auto& m) { m.index = 3; m.winning = 1; m.team = 1; })};
}
template <> std::vector<Fill<PacketProgressBar>> samples() {
    return {record<PacketProgressBar>([](auto& m) { m.index = 2; m.team = 1; m.rate = -2; m.progress = 0.5f; })};
}
template <> std::vector<Fill<PacketIntelCapture>> samples() {
    return {record<PacketIntelCapture>([](auto& m) { m.player_id = 9; m.winning = 1; })};
}
template <> std::vector<Fill<PacketIntelPickup>> samples() {
    return {record<PacketIntelPickup>([](auto& m) { m.player_id = 9; })};
}
template <> std::vector<Fill<PacketIntelDrop>> samples() {
    return {record<PacketIntelDrop>([](auto& m) {
        m.player_id = 9; m.position[0] = 10.5f; m.position[1] = 20.25f; m.position[2] = 30.0f;
    })};
}
template <> std::vector<Fill<PacketRestock>> samples() {
    return {record<PacketRestock>([](auto& m) { m.player_id = 33; })};
}
template <> std::vector<Fill<PacketFogColor>> samples() {
    return {record<PacketFogColor>([](auto& m) { m.bgr[0] = 1; m.bgr[1] = 2; m.bgr[2] = 3; })};
}
template <> std::vector<Fill<PacketWeaponReload>> samples() {
    return {record<PacketWeaponReload>([](auto& m) { m.player_id = 4; m.magazine = 6; m.reserve = 42; })};
}
template <> std::vector<Fill<PacketChangeTeam>> samples() {
    return {record<PacketChangeTeam>([](auto& m) { m.player_id = 4; m.team = -1; })};
}
template <> std::vector<Fill<ChangeWeaponPacket>> samples() {
    return {record<ChangeWeaponPacket>([](auto& m) { m.player_id = 4; m.weapon = 2; })};
}
template <> std::vector<Fill<PacketMapCached>> samples() {
    return {record<PacketMapCached>([](auto& m) { m.cached = 1; })};
}
template <> std::vector<Fill<PacketVersionSend>> samples() {
    return {record<PacketVersionSend>([](auto& m) {
        m.client_id = VERSION_CLIENT_ID; m.major = 9; m.minor = 1; m.revision = 4;
        strcpy(m.description, "Cragmoor (Linux) abcdef0");
    })};
}
template <> std::vector<Fill<PacketExtInfo>> samples() {
    return {record<PacketExtInfo>([](auto& m) {
        // The count must match the pairs that are set. The message is 3, 0xC0, 1, 0x10, 3, 0xC2,
        // 2; array places past the count stay 0 in both records and compare equal.
        m.count = 3;
        m.ids[0] = 0xC0; m.ids[1] = 0x10; m.ids[2] = 0xC2;
        m.versions[0] = 1; m.versions[1] = 3; m.versions[2] = 2;
    })};
}

// The cut lengths that must be refused: everything short of the fixed part
// (a name or text after it may end anywhere)...
template <ProtocolPlain T>
std::vector<int> refused_cuts(const T&, int full) {
    // The record argument serves only to choose the overload. The ones for particular records
    // below are plain functions, which win over this template when both match equally well.
    std::vector<int> cuts;
    for (int n = 0; n < protocol_fixed_length<T>; n++)
        cuts.push_back(n);
    return cuts;
}
// Lengths 0 to full - 1; the whole length is left out because it must be accepted.
std::vector<int> every_cut(int full) {
    std::vector<int> cuts;
    for (int n = 0; n < full; n++)
        cuts.push_back(n);
    return cuts;
}
// ... everything short of the whole where the whole is counted or fixed ...
std::vector<int> refused_cuts(const PacketStateData&, int full) { return every_cut(full); }
// The count comes first and says how many pairs follow, so each cut leaves either no count or a
// pair missing.
std::vector<int> refused_cuts(const PacketExtInfo&, int full) { return every_cut(full); }
// ... no size, or a checksum cut short ...
std::vector<int> refused_cuts(const PacketMapStart&, int full) {
    std::vector<int> cuts;
    // 4 is absent because a size alone is valid, and from 8 on a cut only shortens the name. For
    // the sample of 4 bytes the test against full leaves 0 to 3.
    for (int n : {0, 1, 2, 3, 5, 6, 7})
        if (n < full)
            cuts.push_back(n);
    return cuts;
}
// ... and lengths of neither entry size.
std::vector<int> refused_cuts(const PacketWorldUpdate&, int full) {
    std::vector<int> cuts;
    for (int n = 0; n < full; n++)
        if (n % 24 != 0 && n % 25 != 0)
            cuts.push_back(n);
    // 0 is divisible by both sizes, so the loop skips it, yet an empty update must be refused.
    cuts.push_back(0);
    return cuts;
}

// Takes each sample through encoding, decoding and comparison, then cuts the encoded bytes. An
// ASSERT that fails leaves this function only: the remaining samples of T are skipped, but the
// other records are still tested.
template <typename T>
void round_trip_every_sample() {
    constexpr auto layout = ProtocolMessage<T>::layout;
    int index = 0;
    for (const Fill<T>& fill : samples<T>()) {
        SCOPED_TRACE(testing::Message() << "id " << layout.id << ", sample " << index++);
        T sample;
        // Clears the padding as well, which memcmp reads too. Setting the members alone would
        // leave it undefined.
        memset(&sample, 0, sizeof sample);
        fill(sample);
        uint8_t buffer[2048];
        ByteWriter w = writer_make(buffer, sizeof buffer);
        protocol_encode(&w, sample);
        ASSERT_TRUE(w.ok);
        T decoded;
        // Has to start from the same zeros as the sample: the decoder need not write padding or
        // the unused end of an array.
        memset(&decoded, 0, sizeof decoded);
        // An exact copy, so a read past the payload is a sanitizer fault.
        Bytes payload(buffer, buffer + w.position);
        ASSERT_TRUE(protocol_decode(payload.data(), (int)payload.size(), &decoded));
        EXPECT_EQ(memcmp(&decoded, &sample, sizeof(T)), 0) << "the decoded record differs";
        // The id's checks in each direction it travels take it whole.
        const bool to_client = layout.directions & WIRE_TO_CLIENT, to_server = layout.directions & WIRE_TO_SERVER;
        // Fits is the check for messages from a server, exact the stricter one for messages to it.
        // A record that travels both ways must pass both.
        if (to_client) {
            EXPECT_TRUE(protocol_payload_fits(layout.id, payload.data(), (int)payload.size()));
        }
        if (to_server) {
            EXPECT_TRUE(protocol_payload_exact(layout.id, payload.data(), (int)payload.size()));
        }
        // The decoder and the check by id have to agree on each cut; if one accepted what the
        // other refuses, a message could pass the check and then fail to decode.
        for (int n : refused_cuts(sample, (int)payload.size())) {
            Bytes cut(payload.begin(), payload.begin() + n);
            const uint8_t* p = n ? cut.data() : nullptr;
            // Left uninitialised, since nothing reads a record whose decoding was refused.
            T scratch;
            EXPECT_FALSE(protocol_decode(p, n, &scratch)) << "cut to " << n;
            if (to_client) {
                EXPECT_FALSE(protocol_payload_fits(layout.id, p, n)) << "cut to " << n;
            }
            if (to_server) {
                EXPECT_FALSE(protocol_payload_exact(layout.id, p, n)) << "cut to " << n;
            }
        }
    }
}

// The argument is an empty list that only brings the types. The fold over the comma operator runs
// the test for each of them in the order of the list.
template <typename... T>
void round_trip_all(ProtocolRecordList<T...>) {
    (round_trip_every_sample<T>(), ...);
}

// Every record of the table (a record without samples does not compile).
TEST(Protocol, EveryRecordRoundTripsAndEveryCutIsRefused) {
    round_trip_all(ProtocolRecords{});
}

// What goes to the server is exactly its layout: nothing after a name's
// terminator, no count that the pairs do not fill, no id it never sends.
TEST(Protocol, SentPayloadsAreExactlyTheirLayout) {
    const Bytes player = {4, 1, 2, 2, 0, 0, 0, 0, 1, 2, 3, 'D', 'e', 'e', 0};
    EXPECT_TRUE(protocol_payload_exact(PACKET_EXISTING_PLAYER, player.data(), (int)player.size()));
    // Decoding takes a name that ends with the payload; the check on what is sent does not and
    // wants the terminator.
    Bytes unterminated(player.begin(), player.end() - 1);
    EXPECT_FALSE(protocol_payload_exact(PACKET_EXISTING_PLAYER, unterminated.data(), (int)unterminated.size()));
    Bytes trailing = player;
    trailing.push_back('x');
    EXPECT_FALSE(protocol_payload_exact(PACKET_EXISTING_PLAYER, trailing.data(), (int)trailing.size()));
    // PositionData is 12 bytes, so a single byte more is enough for a refusal.
    const Bytes position_long(13, 0);
    EXPECT_FALSE(protocol_payload_exact(PACKET_POSITION_DATA, position_long.data(), 13));
    // A count of 1 fills 1 + 2 = 3 bytes, and the fourth belongs to no pair.
    const Bytes ext_long = {1, 0xC0, 1, 0};
    EXPECT_FALSE(protocol_payload_exact(PACKET_EXT_INFO, ext_long.data(), 4));
    const Bytes hit = {1, 2};
    EXPECT_TRUE(protocol_payload_exact(PACKET_HIT, hit.data(), 2));
    EXPECT_FALSE(protocol_payload_exact(PACKET_KILL_ACTION, hit.data(), 2)); // servers' only
    EXPECT_TRUE(protocol_payload_exact(PACKET_HANDSHAKE_RETURN, hit.data(), 2)); // their bytes, echoed
    EXPECT_FALSE(protocol_payload_exact(200, hit.data(), 2));
}

} // namespace
