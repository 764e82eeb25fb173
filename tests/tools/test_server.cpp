// The practice server's message codec against bytes written out by hand from
// the message layouts, and its map code (VXL reader, block lines, floating
// structures, compression).
#include "server_map.h"
#include "server_proto.h"
#include "server_text.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

namespace {

// Checks the message codec in both directions, then the map and text code. Encoded messages are
// compared as hex text with bytes written by hand, and client messages are decoded from such
// bytes, including cut and malformed ones. hex keeps just the hex digits, so spaces in the tables
// merely group fields, and to_hex brings both sides to one form. The map tests build worlds from
// mapgen fixtures, read VXL data into them, and remove blocks with smap_destroy; what then floats
// falls in later smap_settle calls, repeated until smap_settling is false.
std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (isxdigit((unsigned char)c)) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back((uint8_t)std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// Comparing text instead of byte vectors makes a failed check print the message in a form that can
// be held against the layout tables.
std::string to_hex(const std::vector<uint8_t>& b) { return proto_hex(b.data(), b.size()); }

// 1.0f = 0000803f, 2.0f = 00000040, 3.0f = 00004040, 0.5f = 0000003f, -1.0f = 000080bf
struct EncodeCase {
    const char* what;
    // Filled while the table is built, so all the encoders run before the first comparison.
    ProtoBytes bytes;
    // Begins with the message id byte; the grouping by spaces follows the fields.
    const char* expected;
};

TEST(ServerProtoEncode, MessagesMatchTheLayouts) {
    const Vec3 v123{1, 2, 3};
    // The values are picked to show byte order and sign: 258 becomes 02010000, least significant
    // byte first, and -1 becomes ff or ffffffff by field width. The map checksum is the exception,
    // with 0x12345678 sent as 12 34 56 78.
    const EncodeCase cases[] = {
        {"position (10.5, 30, 42.75)", proto_position({10.5f, 30.0f, 42.75f}), "00 00002841 0000f041 00002b42"},
        {"orientation", proto_orientation({0.5f, 0, -1}), "01 0000003f 00000000 000080bf"},
        {"world update, one 25-byte entry", proto_world_update({{5, v123, {1, 0, 0}}}),
         "02 05 0000803f 00000040 00004040 0000803f 00000000 00000000"},
        {"input", proto_input_data(5, 0x11), "03 05 11"},
        {"weapon input", proto_weapon_input(6, 2), "04 06 02"},
        {"set hp", proto_set_hp(73, 1, v123), "05 49 01 0000803f 00000040 00004040"},
        {"grenade", proto_grenade(2, 3.0f, v123, {0, 0, -1}),
         "06 02 00004040 0000803f 00000040 00004040 00000000 00000000 000080bf"},
        {"set tool", proto_set_tool(9, 3), "07 09 03"},
        {"set color is B, G, R", proto_set_color(3, Rgb{0x11, 0x22, 0x33}), "08 03 33 22 11"},
        {"existing player", proto_existing_player(4, -1, 2, 3, 258, Rgb{1, 2, 3}, "Ab"),
         "09 04 ff 02 03 02010000 03 02 01 41 62 00"},
        {"move object", proto_move_object(2, 1, {0.5f, 0, 0}), "0b 02 01 0000003f 00000000 00000000"},
        {"create player", proto_create_player(7, 1, 0, {0.5f, 1, 2}, "Z"),
         "0c 07 01 00 0000003f 0000803f 00000040 5a 00"},
        {"block action", proto_block_action(1, 3, 5, -1, 63), "0d 01 03 05000000 ffffffff 3f000000"},
        {"block line", proto_block_line(1, 1, 2, 3, 4, 5, 6),
         "0e 01 01000000 02000000 03000000 04000000 05000000 06000000"},
        {"kill action", proto_kill_action(1, 2, 3, 5), "10 01 02 03 05"},
        {"chat", proto_chat(255, 2, "bye"), "11 ff 02 62 79 65 00"},
        {"map start: size, crc most significant byte first, name", proto_map_start(0x1234, 0x12345678, "m"),
         "12 34120000 12 34 56 78 6d 00"},
        {"map chunk", proto_map_chunk(hex("010203").data(), 3), "13 01 02 03"},
        {"player left", proto_player_left(9), "14 09"},
        {"territory capture", proto_territory_capture(2, 1, 0), "15 02 01 00"},
        {"progress bar", proto_progress_bar(1, 0, -1, 0.5f), "16 01 00 ff 0000003f"},
        {"intel capture", proto_intel_capture(3, 1), "17 03 01"},
        {"intel pickup", proto_intel_pickup(3), "18 03"},
        {"intel drop", proto_intel_drop(3, v123), "19 03 0000803f 00000040 00004040"},
        {"restock", proto_restock(3), "1a 03"},
        {"fog colour: a spare byte, then B, G, R", proto_fog_color(Rgb{1, 2, 3}), "1b 00 03 02 01"},
        {"weapon reload", proto_weapon_reload(2, 10, 50), "1c 02 0a 32"},
        {"change weapon", proto_change_weapon(2, 1), "1e 02 01"},
        {"handshake init", proto_handshake_init({1, 2, 3, 4}), "1f 01 02 03 04"},
        {"version get", proto_version_get(), "21"},
        {"ext info", proto_ext_info({{0xC0, 1}, {0xC1, 2}}), "3c 02 c0 01 c1 02"},
    };
    // The expected text passes through hex and back to lose its spaces.
    for (const EncodeCase& c : cases) EXPECT_EQ(to_hex(c.bytes), to_hex(hex(c.expected))) << c.what;
}

TEST(ServerProtoEncode, WorldUpdateNeverLooksLikeTheSlotForm) {
    std::vector<WorldEntry> entries;
    for (int i = 0; i < 48; i++) entries.push_back({(uint8_t)i, {1, 2, 3}, {1, 0, 0}});
    // The counts 24 and 48 are the hard ones: 24 entries of 25 bytes make 600 bytes, which is also
    // 25 entries of 24. To pass, the message needs another whole entry, giving 625 bytes, which
    // leaves 1 when divided by 24.
    for (size_t n : {1, 23, 24, 25, 48}) {
        ProtoBytes b = proto_world_update(std::vector<WorldEntry>(entries.begin(), entries.begin() + n));
        // The id byte in front is not part of the entries.
        size_t payload = b.size() - 1;
        EXPECT_EQ(payload % 25, 0u) << n;
        EXPECT_NE(payload % 24, 0u) << n;
        // The last entry starts at 1 + payload - 25, which is payload - 24, and its first byte is
        // the player. With an entry added at 24 players, it must therefore still name player 23.
        EXPECT_EQ(b[payload - 24], n - 1) << "the last entry names the last player";
    }
}

TEST(ServerProtoEncode, StateDataCaptureTheIntel) {
    StateInfo s;
    s.player_id = 7;
    s.fog = Rgb{0x10, 0x20, 0x30};
    s.team_color[0] = Rgb{1, 2, 3};
    s.team_color[1] = Rgb{4, 5, 6};
    s.team_name[0] = "Blue";
    // Thirteen letters, longer than the ten-byte name field, so the cut is exercised; the short
    // name above exercises the padding.
    s.team_name[1] = "LongerThanTen";
    s.mode = 0;
    s.score[0] = 2;
    s.score[1] = 3;
    s.capture_limit = 10;
    s.intel[0].position = {1, 2, 3};
    // The second team's intel is held, so its field carries the holder's id instead of a position,
    // and the flag set is the first team's.
    s.intel[1].held = true;
    s.intel[1].holder = 9;
    s.base[0] = {0.5f, 0, 0};
    s.base[1] = {0, 0, -1};
    std::string expected =
        "0f 07 302010 030201 060504"
        "426c7565000000000000"   // "Blue", padded to 10
        "4c6f6e6765725468616e"   // cut to 10, not terminated
        "00 02 03 0a 01"         // mode, scores, limit, flags: bit 0, the first team carries the second intel
        "0000803f 00000040 00004040"  // first team's intel lies at (1, 2, 3)
        "09 0000000000000000000000"   // second team's intel: the holder, then padding to 12
        "0000003f 00000000 00000000 00000000 00000000 000080bf";
    EXPECT_EQ(to_hex(proto_state_data(s)), to_hex(hex(expected)));
    // One id byte, 31 bytes up to and including the mode, then 52 for this mode: scores, limit and
    // flags take 4, two intels and two bases 12 each.
    EXPECT_EQ(proto_state_data(s).size(), 1u + 31 + 52);
}

// The intel flags name the carrying team (bit 0: the first team carries the
// second team's intel), while each field stays with its own intel.
TEST(ServerProtoEncode, StateDataIntelFlagsAndFields) {
    // The expected flags are crossed: the second intel held gives 1, the first held gives 2, and
    // both give 3.
    struct Case {
        bool first_held, second_held;
        uint8_t flags;
    } cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 2}, {true, true, 3}};
    for (const Case& c : cases) {
        StateInfo s;
        // The holder is set even when the intel lies on the ground, so the check below also shows
        // that the id is left out in that case.
        s.intel[0] = {c.first_held, 4, {1, 2, 3}};
        s.intel[1] = {c.second_held, 5, {1, 2, 3}};
        ProtoBytes b = proto_state_data(s);
        ASSERT_EQ(b.size(), 84u);
        // The mode's own data starts at 32 with two scores and the limit, which puts the flags at
        // 35 and the two intel fields at 36 and 48.
        EXPECT_EQ(b[35], c.flags) << c.first_held << c.second_held;
        // The position (1, 2, 3) as three floats, filling the 12 bytes.
        const char* lying = "0000803f0000004000004040";
        // A held intel is the holder's byte followed by 11 zero bytes, written here as 22 zero
        // digits.
        EXPECT_EQ(to_hex(ProtoBytes(b.begin() + 36, b.begin() + 48)), c.first_held ? "04" + std::string(22, '0') : lying);
        EXPECT_EQ(to_hex(ProtoBytes(b.begin() + 48, b.begin() + 60)), c.second_held ? "05" + std::string(22, '0') : lying);
    }
}

TEST(ServerProtoEncode, StateDataTerritoryControl) {
    StateInfo s;
    s.mode = 1;
    s.territory_count = 2;
    s.territories[0] = {{1, 2, 3}, 0};
    s.territories[1] = {{0.5f, 0, 0}, 255};
    ProtoBytes b = proto_state_data(s);
    // The 209 bytes are one count and 16 records of 13 bytes, sent in full although two are in use
    // here.
    ASSERT_EQ(b.size(), 1u + 31 + 209);
    EXPECT_EQ(b[31], 1);
    EXPECT_EQ(b[32], 2);
    // Two records from offset 33, each a 12-byte position and an owner byte; 255 stands for no
    // owner.
    EXPECT_EQ(to_hex(ProtoBytes(b.begin() + 33, b.begin() + 59)),
              to_hex(hex("0000803f 00000040 00004040 00 0000003f 00000000 00000000 ff")));
    // Record 15 is the last one, and 33 + 195 + 12 = 240 is the final byte of the 241-byte
    // message.
    EXPECT_EQ(b[33 + 13 * 15 + 12], 255); // unused records are unowned
}

struct DecodeCase {
    const char* what;
    const char* bytes;
    bool ok;
    // Compared as text, so the order of the fields and the lack of spaces matter. It is null for
    // refused messages.
    const char* json; // expected fields, when ok
};

TEST(ServerProtoDecode, ClientMessages) {
    // Fixed-size messages must match their length exactly, one byte more or less being refused,
    // and a float that is not finite is refused as well. A trailing name may come without its NUL,
    // and a team byte of ff reads as -1.
    const DecodeCase cases[] = {
        {"position", "00 0000803f 00000040 00004040", true, R"({"x":1,"y":2,"z":3})"},
        {"position one byte short", "00 0000803f 00000040 000040", false, nullptr},
        {"position one byte long", "00 0000803f 00000040 00004040 00", false, nullptr},
        {"position not finite", "00 0000c07f 00000040 00004040", false, nullptr},
        {"orientation", "01 0000803f 00000000 000080bf", true, R"({"x":1,"y":0,"z":-1})"},
        {"input", "03 02 91", true, R"({"player":2,"keys":145})"},
        {"weapon input", "04 02 03", true, R"({"player":2,"fire":3})"},
        {"hit", "05 03 01", true, R"({"target":3,"hit_type":1})"},
        {"hit, melee", "05 03 04", true, R"({"target":3,"hit_type":4})"},
        {"hit of an unknown type", "05 03 09", false, nullptr},
        {"hit truncated", "05 03", false, nullptr},
        {"grenade", "06 01 00004040 0000803f 00000040 00004040 00000000 00000000 000080bf", true,
         R"({"player":1,"fuse":3,"x":1,"y":2,"z":3,"vx":0,"vy":0,"vz":-1})"},
        {"grenade truncated", "06 01 00004040 0000803f", false, nullptr},
        {"set tool", "07 01 03", true, R"({"player":1,"tool":3})"},
        {"set tool beyond the grenade", "07 01 04", false, nullptr},
        {"set color", "08 01 33 22 11", true, R"({"player":1,"blue":51,"green":34,"red":17})"},
        {"join request", "09 00 01 02 02 00000000 33 22 11 4e 61 6d 65 00", true,
         R"({"player":0,"team":1,"weapon":2,"tool":2,"kills":0,"blue":51,"green":34,"red":17,"name":"Name"})"},
        {"join request, spectator, name without NUL", "09 00 ff 00 02 00000000 00 00 00 41 42", true,
         R"({"player":0,"team":-1,"weapon":0,"tool":2,"kills":0,"blue":0,"green":0,"red":0,"name":"AB"})"},
        {"join request cut before the name", "09 00 01 02 02 00000000 33 22", false, nullptr},
        {"block action", "0d 00 01 05000000 06000000 07000000", true,
         R"({"player":0,"action":1,"x":5,"y":6,"z":7})"},
        {"block action short", "0d 00 01 05000000 06000000", false, nullptr},
        {"block line", "0e 00 01000000 02000000 03000000 04000000 05000000 ffffffff", true,
         R"({"player":0,"x1":1,"y1":2,"z1":3,"x2":4,"y2":5,"z2":-1})"},
        {"chat", "11 00 01 68 69 00", true, R"({"player":0,"type":1,"text":"hi"})"},
        {"chat without text", "11 00", false, nullptr},
        {"weapon reload", "1c 00 0a 32", true, R"({"player":0,"magazine":10,"reserve":50})"},
        {"change team", "1d 00 ff", true, R"({"player":0,"team":-1})"},
        {"change weapon", "1e 00 02", true, R"({"player":0,"weapon":2})"},
        {"map cached", "1f 01", true, R"({"cached":1})"},
        {"handshake return", "20 01 02 03 04", true, R"({"challenge":"01020304"})"},
        {"version send", "22 43 00 01 04 43 72 61 67", true,
         R"({"client":67,"major":0,"minor":1,"revision":4,"description":"Crag"})"},
        {"version send cut", "22 43 00", false, nullptr},
        {"ext info", "3c 03 c0 01 c1 01 c2 01", true, R"({"count":3,"extensions":[192,1,193,1,194,1]})"},
        {"ext info shorter than its count", "3c 03 c0 01", false, nullptr},
        {"ext info without a count", "3c", false, nullptr},
        {"world update is not a client message", "02 00", false, nullptr},
        {"unused id", "63 01 02", false, nullptr},
    };
    for (const DecodeCase& c : cases) {
        std::vector<uint8_t> b = hex(c.bytes);
        ClientMessage m = proto_decode_client(b.data(), b.size());
        EXPECT_EQ(m.ok, c.ok) << c.what << ": " << m.error;
        // Both must hold: json is null for a refused case, and a message wrongly refused has
        // already failed the check above.
        if (c.ok && m.ok) {
            EXPECT_EQ(proto_fields_json(m.fields), c.json) << c.what;
        }
        // A refusal has to carry a reason.
        if (!c.ok) {
            EXPECT_FALSE(m.error.empty()) << c.what;
        }
    }
    // No data at all, passed as a null pointer, must be refused without being read.
    ClientMessage empty = proto_decode_client(nullptr, 0);
    EXPECT_FALSE(empty.ok);
}

TEST(ServerProtoDecode, TypedValuesOfAJoinRequest) {
    // The colour travels as blue, green, red, so 33 22 11 must come out as red 0x11 and blue 0x33.
    // The kill count is four bytes, least significant first.
    std::vector<uint8_t> b = hex("09 03 01 02 02 05000000 33 22 11 4e 00");
    ClientMessage m = proto_decode_client(b.data(), b.size());
    ASSERT_TRUE(m.ok);
    EXPECT_STREQ(m.name, "PacketExistingPlayer");
    EXPECT_EQ(m.player, 3);
    EXPECT_EQ(m.team, 1);
    EXPECT_EQ(m.weapon, 2);
    EXPECT_EQ(m.kills, 5u);
    EXPECT_EQ(m.color, (Rgb{0x11, 0x22, 0x33}));
    // The closing NUL is not part of the decoded name.
    EXPECT_EQ(m.text, "N");
}

// Every prefix of every valid message decodes without reading outside it.
TEST(ServerProtoDecode, EveryTruncationIsRefusedOrShorter) {
    const char* messages[] = {"06 01 00004040 0000803f 00000040 00004040 00000000 00000000 000080bf",
                              "09 00 01 02 02 00000000 33 22 11 4e 61 6d 65 00",
                              "0e 00 01000000 02000000 03000000 04000000 05000000 ffffffff",
                              "3c 03 c0 01 c1 01 c2 01", "22 43 00 01 04 43 72 61 67"};
    for (const char* text : messages) {
        std::vector<uint8_t> full = hex(text);
        // Runs from no bytes to one byte short of the full message; the complete message is left
        // to the table test.
        for (size_t n = 0; n < full.size(); n++) {
            // An exact-size heap copy, so that a read past the end is caught
            // by the sanitizer build.
            std::vector<uint8_t> cut(full.begin(), full.begin() + n);
            // An empty vector may return any pointer from data(), so null is passed explicitly for
            // length 0.
            ClientMessage m = proto_decode_client(cut.empty() ? nullptr : cut.data(), cut.size());
            // The join request and the version message end in free text, so a cut inside that text
            // still leaves a valid, shorter message. The other three have a length fixed by their
            // layout or their count.
            if (full[0] != 0x09 && full[0] != 0x22) {
                EXPECT_FALSE(m.ok) << text << " cut to " << n;
            }
        }
    }
}

TEST(ServerProtoJson, StringsStayValidJson) {
    // Mixes characters JSON must escape, a control character, and two bytes that are not valid
    // UTF-8.
    std::string nasty = "a\"b\\c\n\x01\x80\xff";
    std::string j = "{\"s\":" + proto_json_string(nasty) + "}";
    // With exceptions turned off, a parse failure returns a discarded value, which the next check
    // reports with the text.
    auto doc = nlohmann::json::parse(j, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << j;
    ASSERT_TRUE(doc["s"].is_string());
    // The first seven characters must survive unchanged. The two invalid bytes may be replaced, as
    // long as the document parses.
    EXPECT_EQ(doc["s"].get<std::string>().substr(0, 7), "a\"b\\c\n\x01");
}

// ---- map ----

TEST(ServerMap, VxlReadBackGivesTheSameBytes) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_fixture_floating(world.get());
    std::vector<uint8_t> vxl = mapgen_write_vxl(*world);
    auto copy = std::make_unique<MapgenWorld>();
    ASSERT_TRUE(smap_read_vxl(copy.get(), vxl.data(), vxl.size()));
    EXPECT_EQ(mapgen_write_vxl(*copy), vxl);
    // Solidity is compared directly as well, so that equal files are not the sole evidence.
    EXPECT_EQ(copy->solid, world->solid);
}

TEST(ServerMap, VxlSpansAsTheFormatDescribes) {
    // Every column: a span N=4, S=5, E=6, A=0 with two top colours and one
    // bottom colour, then a last span with no top colours: air from A' = 20
    // to 24, solid from 25 down.
    std::vector<uint8_t> column = {4, 5, 6, 0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 0, 25, 24, 20};
    std::vector<uint8_t> vxl;
    // The same 20 bytes repeated for all 262,144 columns, so the cells checked below could be
    // taken from any column.
    for (int i = 0; i < 512 * 512; i++) vxl.insert(vxl.end(), column.begin(), column.end());
    auto w = std::make_unique<MapgenWorld>();
    ASSERT_TRUE(smap_read_vxl(w.get(), vxl.data(), vxl.size()));
    for (int z = 0; z < 5; z++) EXPECT_FALSE(mapgen_is_solid(*w, 7, 9, z)) << z;
    // The mask drops the high byte, which is not one of the three colour channels.
    EXPECT_EQ(mapgen_color(*w, 7, 9, 5) & 0xFFFFFF, 0x010101u);
    EXPECT_EQ(mapgen_color(*w, 7, 9, 6) & 0xFFFFFF, 0x020202u);
    // N = 4 counts the header and three colours. Two belong to the top run 5 to 6, leaving one for
    // the bottom run, which ends just above the next span's air at 20: cell 19.
    EXPECT_EQ(mapgen_color(*w, 7, 9, 19) & 0xFFFFFF, 0x030303u);
    for (int z = 20; z < 25; z++) EXPECT_FALSE(mapgen_is_solid(*w, 7, 9, z)) << z;
    EXPECT_TRUE(mapgen_is_solid(*w, 7, 9, 63));
}

TEST(ServerMap, CutVxlIsRefusedWithoutReadingPastTheEnd) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_fixture_pockets(world.get());
    std::vector<uint8_t> vxl = mapgen_write_vxl(*world);
    auto w = std::make_unique<MapgenWorld>();
    // Covers no data, a header cut short, exactly one header, one byte beyond it, a cut in the
    // middle and a file lacking its last byte.
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), vxl.size() / 3, vxl.size() - 1}) {
        std::vector<uint8_t> cut(vxl.begin(), vxl.begin() + n);
        EXPECT_FALSE(smap_read_vxl(w.get(), cut.data(), cut.size())) << n;
    }
    // A span whose length byte points beyond the data.
    std::vector<uint8_t> bad = {200, 5, 6, 0, 1, 1, 1, 0};
    EXPECT_FALSE(smap_read_vxl(w.get(), bad.data(), bad.size()));
}

// A read cut short: the columns reached are the file's, the rest solid with
// the default colour whatever the world held; the column reader leaves the
// rest as it was.
TEST(ServerMap, CutVxlLeavesTheRestSolidAndTheColumnReaderOnlyWhatItReached) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_fixture_pockets(world.get());
    std::vector<uint8_t> vxl = mapgen_write_vxl(*world);
    std::vector<uint8_t> cut(vxl.begin(), vxl.begin() + (ptrdiff_t)(vxl.size() / 3));
    auto w = std::make_unique<MapgenWorld>();
    // Starting from air makes the fill visible: any solid cell after the read was put there by the
    // reader.
    mapgen_reset(*w); // all air
    EXPECT_FALSE(smap_read_vxl(w.get(), cut.data(), cut.size()));
    EXPECT_EQ(w->solid[0], world->solid[0]);
    // All 64 bits set means the last column, which the data never reached, is solid from top to
    // bottom.
    EXPECT_EQ(w->solid.back(), ~0ull);
    EXPECT_EQ(w->colors.back(), MAPGEN_DEFAULT_COLOR);

    auto v = std::make_unique<MapgenWorld>();
    mapgen_reset(*v);
    size_t used = 0, reached = 0;
    EXPECT_FALSE(smap_read_vxl_columns(v.get(), cut.data(), cut.size(), &used, &reached));
    // These two bounds give the loop below at least one finished column to compare and keep the
    // index reached inside the world.
    ASSERT_GT(reached, 1u);
    ASSERT_LT(reached, v->solid.size());
    // Stops before the last column reached, because the cut may have fallen inside it.
    for (size_t c = 0; c + 1 < reached; c++)
        ASSERT_EQ(v->solid[c], world->solid[c]) << c;
    EXPECT_EQ(v->solid[reached - 1], w->solid[reached - 1]); // the column cut short, as the whole reader leaves it
    EXPECT_EQ(v->solid[reached], 0u);                         // not reached: untouched
    EXPECT_EQ(v->solid.back(), 0u);
    // Colours are stored column after column, MAPGEN_DEPTH to each, so this range covers exactly
    // the columns reached, the cut one included.
    EXPECT_TRUE(std::equal(v->colors.begin(), v->colors.begin() + (ptrdiff_t)(reached * MAPGEN_DEPTH),
                           w->colors.begin()));
}

TEST(ServerMap, CubeLines) {
    int cells[64][3];
    // Each step moves along one axis, so going 3 in x and 1 in y takes 4 steps and, with the
    // start, 5 cells. The last cell is the end point.
    EXPECT_EQ(smap_cube_line(0, 0, 0, 3, 1, 0, cells), 5);
    EXPECT_EQ(cells[4][0], 3);
    EXPECT_EQ(cells[4][1], 1);
    EXPECT_EQ(smap_cube_line(9, 9, 9, 9, 9, 9, cells), 1);
    // The full line would need 201 cells. It stops at 64, the size of the caller's array.
    EXPECT_EQ(smap_cube_line(0, 0, 10, 200, 0, 10, cells), 64);
}

TEST(ServerMap, DestroyingAPillarRemovesWhatItHeld) {
    ServerMap map;
    mapgen_fixture_floating(map.world.get());
    ASSERT_TRUE(smap_solid(map, 205, 200, 30));
    ASSERT_TRUE(smap_solid(map, 200, 200, 59));
    // Depth 59 is the pillar's lowest cell, right above the ground at 60.
    EXPECT_EQ(smap_destroy(&map, 200, 200, 59), 1);
    // Removing the cell just starts a search; what it held up stays in place until smap_settle
    // runs.
    EXPECT_TRUE(smap_settling(map));
    // A budget this large lets one call finish the whole search.
    int removed = smap_settle(&map, 1 << 30);
    EXPECT_FALSE(smap_settling(map));
    EXPECT_GT(removed, 30);
    EXPECT_FALSE(smap_solid(map, 205, 200, 30));
    EXPECT_FALSE(smap_solid(map, 200, 200, 40));
    EXPECT_TRUE(smap_solid(map, 200, 200, 60)); // the ground stays
    EXPECT_TRUE(smap_solid(map, 201, 200, 60));
    // A block removed from the ground leaves the ground alone.
    EXPECT_EQ(smap_destroy(&map, 300, 300, 60), 1);
    // The cell is already air, so the second removal reports nothing removed.
    EXPECT_EQ(smap_destroy(&map, 300, 300, 60), 0);
}

// A 200 x 200 sheet at depth 40 on one pillar over flat ground.
void sheet_on_a_pillar(ServerMap* map) {
    mapgen_fixture_flat(map->world.get());
    // Clears layers 0 to 61 and leaves 62 and 63 as the ground, so nothing but the pillar connects
    // the sheet to it.
    for (int z = 0; z < 62; z++)
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++) mapgen_clear(*map->world, x, y, z);
    for (int y = 100; y < 300; y++)
        for (int x = 100; x < 300; x++) mapgen_set(*map->world, x, y, 40, 0x808080);
    // 21 cells from 41 to 61 under the sheet's corner at (100, 100), touching the sheet above and
    // the ground below.
    for (int z = 41; z < 62; z++) mapgen_set(*map->world, 100, 100, z, 0x808080);
}

TEST(ServerMap, FloatingSearchRunsInBoundedStepsAndFinishes) {
    ServerMap map;
    sheet_on_a_pillar(&map);
    // A corner taken away: the sheet still stands on its pillar, found
    // within a few steps of a small budget, nothing removed.
    ASSERT_EQ(smap_destroy(&map, 299, 299, 40), 1);
    int steps = 0, removed = 0;
    // The limit of 1000 turns a search that never finishes into a failed check instead of a hang.
    while (smap_settling(map) && steps < 1000) {
        removed += smap_settle(&map, 5000);
        steps++;
    }
    EXPECT_EQ(removed, 0);
    EXPECT_GT(steps, 1) << "the search was spread over several steps";
    EXPECT_TRUE(smap_solid(map, 298, 299, 40));

    // The pillar cut: sheet and the pillar's top fall, again over steps,
    // each of which does at most its budget.
    ASSERT_EQ(smap_destroy(&map, 100, 100, 50, 7), 1);
    // The 7 given to smap_destroy is a tag for the removal, handed back here while its search is
    // still open.
    uint64_t oldest = 0;
    ASSERT_TRUE(smap_settling(map, &oldest));
    EXPECT_EQ(oldest, 7u) << "the message the search belongs to";
    steps = 0;
    while (smap_settling(map) && steps < 1000) {
        removed += smap_settle(&map, 5000);
        steps++;
    }
    // About 40,000 cells have to be visited at 5000 a step, so fewer than 8 steps would mean a
    // step went over its budget.
    EXPECT_GE(steps, 40000 / 5000);
    // The sheet lost its corner earlier, leaving 39,999 cells, and the pillar cells 41 to 49 add
    // 9. The cut cell at 50 is not counted, because smap_destroy removed it.
    EXPECT_EQ(removed, 200 * 200 - 1 + 9);
    EXPECT_FALSE(smap_solid(map, 150, 150, 40));
    EXPECT_FALSE(smap_solid(map, 100, 100, 41));
    EXPECT_TRUE(smap_solid(map, 100, 100, 51)) << "what stands on the ground stays";
    EXPECT_TRUE(smap_solid(map, 150, 150, 62));
}

TEST(ServerMap, SeveralRemovalsInOneStructureAreSettledOnce) {
    ServerMap map;
    sheet_on_a_pillar(&map);
    // A row of removals along the edge: each seeds the same standing sheet.
    // One search walks it; the other seeds find their cells known to stand,
    // so one budget of little more than the sheet settles them all.
    for (int x = 200; x < 210; x++) smap_destroy(&map, x, 299, 40);
    int removed = 0, steps = 0;
    while (smap_settling(map) && steps < 100) {
        // The sheet has 39,990 cells left and the pillar 21, so 45,000 covers one walk with about
        // 5000 to spare, while a walk for each of the ten removals would need some 400,000.
        removed += smap_settle(&map, 45000);
        steps++;
    }
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(steps, 1);
}

TEST(ServerMap, CompressionRoundTripAndCrc) {
    std::vector<uint8_t> data(3 << 20);
    // The value changes about every 143 bytes, giving runs that compress well without being
    // constant over the 3 MiB.
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 / 1000);
    std::vector<uint8_t> z = smap_compress(data), back;
    ASSERT_TRUE(smap_decompress(z.data(), z.size(), &back));
    EXPECT_EQ(back, data);
    const uint8_t text[] = "123456789";
    // The well-known CRC-32 check value for these nine digits; the length of 9 leaves out the
    // terminating NUL.
    EXPECT_EQ(smap_crc32(text, 9), 0xCBF43926u);
    // Damage to one byte in the middle of the compressed data must be reported, not returned as
    // different data.
    z[z.size() / 2] ^= 0x5A;
    EXPECT_FALSE(smap_decompress(z.data(), z.size(), &back));
}

TEST(ServerText, NamesAreMadeValidAndCutOnCharacterBoundaries) {
    // limit counts bytes, and cut is what remains of the cleaned text under that limit.
    struct Case { const char* text; bool valid; const char* clean; size_t limit; const char* cut; };
    // Each invalid byte turns into one question mark, so a three-byte surrogate gives three. A
    // character that does not fit whole is dropped: a limit of 5 keeps one 3-byte character, and a
    // 4-byte one under a limit of 3 leaves nothing.
    const Case cases[] = {
        {"seed 1", true, "seed 1", 4, "seed"},
        {"caf\xe9.vxl", false, "caf?.vxl", 20, "caf?.vxl"},
        {"bad\xff", false, "bad?", 20, "bad?"},
        {"\xe5\x9c\xb0\xe5\x9b\xbe", true, "\xe5\x9c\xb0\xe5\x9b\xbe", 5, "\xe5\x9c\xb0"}, // two 3-byte characters
        {"\xe5\x9c", false, "??", 20, "??"},                  // cut short
        {"\xc0\xaf", false, "??", 20, "??"},                  // overlong '/'
        {"\xed\xa0\x80", false, "???", 20, "???"},           // a surrogate
        {"\xf4\x90\x80\x80", false, "????", 20, "????"},    // past U+10FFFF
        {"tab\tline\n", false, "tab?line?", 20, "tab?line?"},
        {"\xf0\x9f\x98\x80!", true, "\xf0\x9f\x98\x80!", 3, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(server_text_valid(c.text), c.valid) << c.text;
        std::string clean = server_text_clean(c.text);
        EXPECT_EQ(clean, c.clean) << c.text;
        // Cleaning has to produce text that passes the same check, whatever went in.
        EXPECT_TRUE(server_text_valid(clean)) << c.text;
        EXPECT_EQ(server_text_cut(clean, c.limit), c.cut) << c.text;
    }
}

// A folder of its own under the temporary folder, removed with what it holds.
struct TempFolder {
    std::string path = harness::make_temp_dir("cragmoor-server-map-");
    // Skipped when the folder could not be made, so remove_tree is never given an empty path.
    ~TempFolder() {
        if (!path.empty()) harness::remove_tree(path);
    }
};

TEST(ServerMap, MapFilesOnlyRegularAndNamedInValidText) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    ServerMap map;
    // Opening a folder can succeed on some systems, so the refusal is checked separately from a
    // missing file.
    EXPECT_FALSE(smap_load_file(&map, folder.path.c_str())); // a folder
#ifndef _WIN32 // Windows has neither FIFOs nor file names that are not Unicode
    // A FIFO would hold the reader until a writer came: refused at once.
    std::string fifo = folder.path + "/waiting.vxl";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(smap_load_file(&map, fifo.c_str()));
    // A file name that is not UTF-8 gives the map a name that is.
    auto world = std::make_unique<MapgenWorld>();
    mapgen_generate(3, world.get(), nullptr);
    std::vector<uint8_t> vxl = mapgen_write_vxl(*world);
    // The byte e9 followed by a dot is not a valid UTF-8 sequence.
    std::string file = folder.path + "/caf\xe9.vxl";
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(vxl.data(), 1, vxl.size(), f), vxl.size());
    // Closed before loading, because the last bytes may still sit in the stream's buffer.
    fclose(f);
    ASSERT_TRUE(smap_load_file(&map, file.c_str()));
    // The file is opened under its raw name, while the map's name drops the folder and has the
    // invalid byte replaced.
    EXPECT_EQ(map.name, "caf?.vxl");
#endif
}

TEST(ServerMap, VxlSpansPastTheColumnDepthAreRefused) {
    // One column's last span in each case, the other columns plain ground.
    const std::vector<uint8_t> ground = {0, 40, 40, 0, 9, 9, 9, 0};
    const std::vector<std::vector<uint8_t>> bad = {
        {0, 70, 70, 0, 1, 1, 1, 0},       // top colour at 70
        {0, 40, 80, 0, 1, 1, 1, 0},       // tops run to 80
        {0, 40, 38, 0},                   // fewer than no top colours
        {0, 40, 40, 45, 1, 1, 1, 0},      // air below the first solid cell
        {2, 40, 40, 0, 1, 1, 1, 0, 0, 50, 49, 70}, // the next span's air at 70
    };
    for (size_t i = 0; i < bad.size(); i++) {
        std::vector<uint8_t> vxl = bad[i];
        // The other 262,143 columns are valid, so a refusal can come from nothing but the first
        // one.
        for (int c = 1; c < 512 * 512; c++) vxl.insert(vxl.end(), ground.begin(), ground.end());
        auto w = std::make_unique<MapgenWorld>();
        EXPECT_FALSE(smap_read_vxl(w.get(), vxl.data(), vxl.size())) << i;
    }
}

} // namespace
