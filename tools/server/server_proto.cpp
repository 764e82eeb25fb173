/*
 * Turns game messages into bytes and client bytes back into values. The encoders start a
 * WireWriter with a message id, append the payload in wire order and return the bytes. In the
 * other direction proto_decode_client takes the id, and decode_payload picks the layout for it,
 * checks the length and reads through a Decoder, which fills both the typed members and a list of
 * named fields. proto_fields_json turns that list into JSON text. An id alone does not fix a
 * layout, since some ids mean different messages in the two directions. Nothing is remembered
 * between calls; the only shared data is the constant name table.
 */
#include "server_proto.h"

#include "server_wire.h"

#include <cmath>
#include <cstdio>

namespace {

// A null name means that the id has no message in that direction; proto_name turns it into "?".
struct NameEntry {
    uint8_t id;
    const char* to_client;
    const char* to_server;
};

// Looked up by the id member, not by position: the ids jump from 34 to 60, so the entry for 60
// sits at index 35.
constexpr NameEntry NAMES[] = {
    {0, "PacketPositionData", "PacketPositionData"},
    {1, "PacketOrientationData", "PacketOrientationData"},
    {2, "PacketWorldUpdate", nullptr},
    {3, "PacketInputData", "PacketInputData"},
    {4, "PacketWeaponInput", "PacketWeaponInput"},
    {5, "PacketSetHP", "PacketHit"},
    {6, "PacketGrenade", "PacketGrenade"},
    {7, "PacketSetTool", "PacketSetTool"},
    {8, "PacketSetColor", "PacketSetColor"},
    {9, "PacketExistingPlayer", "PacketExistingPlayer"},
    {10, "ShortPlayerDataPacket", nullptr},
    {11, "PacketMoveObject", nullptr},
    {12, "PacketCreatePlayer", nullptr},
    {13, "PacketBlockAction", "PacketBlockAction"},
    {14, "PacketBlockLine", "PacketBlockLine"},
    {15, "PacketStateData", nullptr},
    {16, "PacketKillAction", nullptr},
    {17, "PacketChatMessage", "PacketChatMessage"},
    {18, "PacketMapStart", nullptr},
    {19, "PacketMapChunk", nullptr},
    {20, "PacketPlayerLeft", nullptr},
    {21, "PacketTerritoryCapture", nullptr},
    {22, "PacketProgressBar", nullptr},
    {23, "PacketIntelCapture", nullptr},
    {24, "PacketIntelPickup", nullptr},
    {25, "PacketIntelDrop", nullptr},
    {26, "PacketRestock", nullptr},
    {27, "PacketFogColor", nullptr},
    {28, "PacketWeaponReload", "PacketWeaponReload"},
    {29, nullptr, "PacketChangeTeam"},
    {30, "ChangeWeaponPacket", "ChangeWeaponPacket"},
    {31, "PacketHandshakeInit", "PacketMapCached"},
    {32, nullptr, "PacketHandshakeReturn"},
    {33, "PacketVersionGet", nullptr},
    {34, nullptr, "PacketVersionSend"},
    {60, "PacketExtInfo", "PacketExtInfo"},
};

// Returns null for an id without an entry, such as 40. The pointer refers to the constant table,
// so it stays valid for the whole run.
const NameEntry* name_entry(uint8_t id) {
    for (const NameEntry& e : NAMES)
        if (e.id == id) return &e;
    return nullptr;
}

// Hands the writer back so that a caller can go on chaining or take the bytes from it at once.
WireWriter& put_vec(WireWriter& w, Vec3 v) { return w.f32(v.x).f32(v.y).f32(v.z); }
// Colours travel blue first: r=1, g=2, b=3 goes out as 3, 2, 1. Decoder::rgb reads the same order,
// so the two must change together.
WireWriter& put_rgb(WireWriter& w, Rgb c) { return w.u8(c.b).u8(c.g).u8(c.r); }

// ---- decoding helpers: each read also adds the named field ----

struct Decoder {
    // The reader starts after the id byte and moves on with each read, so the order of calls is
    // the wire layout. The message is held by reference and must outlive the decoder.
    WireReader r;
    ClientMessage& m;

    // Widening to 64 bits keeps both signed and unsigned values exact in the record: an i8 of -1
    // stays -1 and a u32 of 4294967295 stays positive. The helpers below cast back to the type
    // they read, which loses nothing.
    int64_t int_field(const char* name, int64_t v) {
        ProtoField f{ProtoField::INT, name};
        f.i = v;
        m.fields.push_back(f);
        return v;
    }
    uint8_t u8(const char* name) { return (uint8_t)int_field(name, r.u8()); }
    int8_t i8(const char* name) { return (int8_t)int_field(name, r.i8()); }
    uint32_t u32(const char* name) { return (uint32_t)int_field(name, r.u32()); }
    int32_t i32(const char* name) { return (int32_t)int_field(name, r.i32()); }
    // The field is stored before anyone tests the number, so a message refused for a NaN still
    // shows the offending field, as null in the JSON.
    float f32(const char* name) {
        ProtoField f{ProtoField::FLOAT, name};
        f.f = r.f32();
        m.fields.push_back(f);
        return f.f;
    }
    // Three separate statements fix the read order. As arguments of a single function call the
    // reads could run in any order and swap the axes.
    Vec3 vec(const char* x, const char* y, const char* z) {
        Vec3 v;
        v.x = f32(x);
        v.y = f32(y);
        v.z = f32(z);
        return v;
    }
    Rgb rgb() {
        Rgb c;
        c.b = u8("blue");
        c.g = u8("green");
        c.r = u8("red");
        return c;
    }
    // The record and the caller get the same string, as the reader returned it.
    std::string text(const char* name) {
        ProtoField f{ProtoField::TEXT, name};
        f.s = r.text();
        m.fields.push_back(f);
        return f.s;
    }
    // Takes whatever is left in the message, possibly nothing, so it has to be the last read of a
    // layout. The flag only decides how the record shows the bytes, as text or as hex; the
    // returned bytes are the same.
    std::vector<uint8_t> rest(const char* name, bool as_text) {
        std::vector<uint8_t> b(r.left());
        r.bytes(b.data(), b.size());
        ProtoField f{as_text ? ProtoField::TEXT : ProtoField::HEX, name};
        f.s.assign(b.begin(), b.end());
        m.fields.push_back(f);
        return b;
    }
};

// Fixed layouts must fill the message exactly.
bool expect_length(ClientMessage& m, size_t payload, size_t want) {
    // Payload lengths here leave out the id byte, so a message of 13 bytes is compared as 12. The
    // reason left in the error uses the same count.
    if (payload == want) return true;
    char why[96];
    snprintf(why, sizeof why, "length %zu, expected %zu", payload, want);
    m.error = why;
    return false;
}

// For layouts that end in text or other data of variable length: the minimum covers the fixed part
// in front of it.
bool expect_at_least(ClientMessage& m, size_t payload, size_t want) {
    if (payload >= want) return true;
    char why[96];
    snprintf(why, sizeof why, "length %zu, expected at least %zu", payload, want);
    m.error = why;
    return false;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Expects the id to be set already, and n to be the length without the id byte. A false return
// comes with a reason in m.error. Fields read before a value was refused stay in the list, while a
// wrong length is normally found before anything is read. Player ids, teams, weapons and block
// coordinates are passed on as sent.
bool decode_payload(Decoder& d, size_t n) {
    ClientMessage& m = d.m;
    switch (m.id) {
    case PROTO_POSITION_DATA:
    case PROTO_ORIENTATION_DATA:
        // Three floats of 4 bytes.
        if (!expect_length(m, n, 12)) return false;
        m.position = d.vec("x", "y", "z");
        // Both messages share this case, so the vector is put in both members and the game can use
        // the one that suits the id.
        m.direction = m.position;
        if (!finite(m.position)) {
            m.error = "not a finite vector";
            m.non_finite = true;
            return false;
        }
        return true;
    case PROTO_INPUT_DATA:
        if (!expect_length(m, n, 2)) return false;
        m.player = d.u8("player");
        m.keys = d.u8("keys");
        return true;
    case PROTO_WEAPON_INPUT:
        if (!expect_length(m, n, 2)) return false;
        m.player = d.u8("player");
        m.fire = d.u8("fire");
        return true;
    case PROTO_HIT:
        if (!expect_length(m, n, 2)) return false;
        // Here the player member is the one being hit, not the sender.
        m.player = d.u8("target");
        m.hit_type = d.u8("hit_type");
        // Tested after the read so that the refused value still appears in the record. Types 0 to
        // 4 pass.
        if (m.hit_type > 4) { m.error = "unknown hit type"; return false; }
        return true;
    case PROTO_GRENADE:
        // 1 byte of player, 4 of fuse and two vectors of 12 make 29.
        if (!expect_length(m, n, 29)) return false;
        m.player = d.u8("player");
        m.fuse = d.f32("fuse");
        m.position = d.vec("x", "y", "z");
        m.direction = d.vec("vx", "vy", "vz");
        if (!std::isfinite(m.fuse) || !finite(m.position) || !finite(m.direction)) {
            m.error = "not a finite value";
            // Set besides the error text so that a caller can tell this cause from a wrong length
            // without comparing strings.
            m.non_finite = true;
            return false;
        }
        return true;
    case PROTO_SET_TOOL:
        if (!expect_length(m, n, 2)) return false;
        m.player = d.u8("player");
        m.tool = d.u8("tool");
        if (m.tool > 3) { m.error = "unknown tool"; return false; }
        return true;
    case PROTO_SET_COLOR:
        if (!expect_length(m, n, 4)) return false;
        m.player = d.u8("player");
        m.color = d.rgb();
        return true;
    case PROTO_EXISTING_PLAYER:
        // The fixed part is four single bytes, 4 bytes of kills and 3 of colour, 11 in all; the
        // name comes after it.
        if (!expect_at_least(m, n, 11)) return false;
        m.player = d.u8("player");
        // Read as a signed byte, so 255 on the wire becomes -1, which is PROTO_TEAM_SPECTATOR.
        m.team = d.i8("team");
        m.weapon = d.u8("weapon");
        m.tool = d.u8("tool");
        m.kills = d.u32("kills");
        m.color = d.rgb();
        m.text = d.text("name");
        return true;
    case PROTO_BLOCK_ACTION:
        // Two single bytes and three 4-byte coordinates: 2 + 12 = 14.
        if (!expect_length(m, n, 14)) return false;
        m.player = d.u8("player");
        m.action = d.u8("action");
        m.block[0] = d.i32("x");
        m.block[1] = d.i32("y");
        m.block[2] = d.i32("z");
        return true;
    case PROTO_BLOCK_LINE:
        if (!expect_length(m, n, 25)) return false;
        m.player = d.u8("player");
        // Elements 0 to 2 hold one end of the line and 3 to 5 the other. The block action above
        // uses only the first three.
        m.block[0] = d.i32("x1");
        m.block[1] = d.i32("y1");
        m.block[2] = d.i32("z1");
        m.block[3] = d.i32("x2");
        m.block[4] = d.i32("y2");
        m.block[5] = d.i32("z2");
        return true;
    case PROTO_CHAT_MESSAGE:
        if (!expect_at_least(m, n, 2)) return false;
        m.player = d.u8("player");
        m.chat_type = d.u8("type");
        m.text = d.text("text");
        return true;
    case PROTO_WEAPON_RELOAD:
        if (!expect_length(m, n, 3)) return false;
        m.player = d.u8("player");
        m.magazine = d.u8("magazine");
        m.reserve = d.u8("reserve");
        return true;
    case PROTO_CHANGE_TEAM:
        if (!expect_length(m, n, 2)) return false;
        m.player = d.u8("player");
        m.team = d.i8("team");
        return true;
    case PROTO_CHANGE_WEAPON:
        if (!expect_length(m, n, 2)) return false;
        m.player = d.u8("player");
        m.weapon = d.u8("weapon");
        return true;
    case PROTO_MAP_CACHED:
        if (!expect_length(m, n, 1)) return false;
        m.cached = d.u8("cached");
        return true;
    case PROTO_HANDSHAKE_RETURN:
        // No length is demanded, so even an empty answer decodes as ok; judging its content is
        // left to the caller.
        m.bytes = d.rest("challenge", false);
        return true;
    case PROTO_VERSION_SEND: {
        if (!expect_at_least(m, n, 4)) return false;
        m.version[0] = d.u8("client");
        m.version[1] = d.u8("major");
        m.version[2] = d.u8("minor");
        m.version[3] = d.u8("revision");
        // The description has no length of its own: it runs to the end of the message, and zero
        // bytes inside it are kept.
        std::vector<uint8_t> rest = d.rest("description", true);
        m.text.assign(rest.begin(), rest.end());
        return true;
    }
    case PROTO_EXT_INFO: {
        if (!expect_at_least(m, n, 1)) return false;
        uint8_t count = d.u8("count");
        // The count must be known before the exact length can be, hence two checks. n still
        // includes the count byte: 3 extensions need 1 + 2 * 3 = 7 bytes. This check also keeps
        // the loop below within the message.
        if (!expect_length(m, n, 1 + 2 * (size_t)count)) return false;
        ProtoField f{ProtoField::INT_LIST, "extensions"};
        for (int i = 0; i < count; i++) {
            // Reads from the reader directly, so that the pairs end up in one list field instead
            // of many single ones. The declarators are evaluated from left to right, which puts
            // the extension id before its version.
            uint8_t ext = d.r.u8(), version = d.r.u8();
            m.extensions.push_back({ext, version});
            // The record holds the pairs flattened: {1,2} and {5,1} become 1, 2, 5, 1.
            f.list.push_back(ext);
            f.list.push_back(version);
        }
        m.fields.push_back(f);
        return true;
    }
    default:
        // Reached for ids that only the server sends, such as 2, as well as for unknown ones. No
        // field has been read by then.
        m.error = "not a message a client sends";
        return false;
    }
}

// JSON has no NaN or infinity, so those become null. Nine significant digits are enough to get the
// same float back: 0.1f is written as 0.100000001.
void append_float(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%.9g", v);
    out += buf;
}

} // namespace

// The direction matters for shared ids: 5 is "PacketHit" to the server and "PacketSetHP" to the
// client. The result is never null and points to a constant string, so ClientMessage can keep the
// bare pointer.
const char* proto_name(uint8_t id, bool to_server) {
    const NameEntry* e = name_entry(id);
    const char* name = e ? (to_server ? e->to_server : e->to_client) : nullptr;
    return name ? name : "?";
}

ProtoBytes proto_position(Vec3 p) {
    WireWriter w(PROTO_POSITION_DATA);
    return put_vec(w, p).out;
}

ProtoBytes proto_orientation(Vec3 o) {
    WireWriter w(PROTO_ORIENTATION_DATA);
    return put_vec(w, o).out;
}

// An entry is 1 + 12 + 12 = 25 bytes, and 25 * n divides by 24 only when n does. With 24 entries
// the payload would be 600 bytes, or 25 * 24; the repeated entry makes it 625, which is no
// multiple of 24. An empty list gives just the id byte.
ProtoBytes proto_world_update(const std::vector<WorldEntry>& entries) {
    WireWriter w(PROTO_WORLD_UPDATE);
    auto put = [&](const WorldEntry& e) {
        w.u8(e.id);
        put_vec(w, e.position);
        put_vec(w, e.orientation);
    };
    for (const WorldEntry& e : entries) put(e);
    // 24 entries of 25 bytes are also 25 entries of 24 bytes, and the
    // receiver reads such a length in the 24-byte form: repeating the last
    // entry keeps the length out of that form's reach.
    if (!entries.empty() && entries.size() % 24 == 0) put(entries.back());
    return w.out;
}

ProtoBytes proto_input_data(uint8_t player, uint8_t keys) {
    return WireWriter(PROTO_INPUT_DATA).u8(player).u8(keys).out;
}

ProtoBytes proto_weapon_input(uint8_t player, uint8_t fire) {
    return WireWriter(PROTO_WEAPON_INPUT).u8(player).u8(fire).out;
}

// Shares id 5 with the client's hit message but not its layout: this payload has 14 bytes, the hit
// has 2.
ProtoBytes proto_set_hp(uint8_t health, uint8_t damage_type, Vec3 source) {
    WireWriter w(PROTO_SET_HP);
    w.u8(health).u8(damage_type);
    return put_vec(w, source).out;
}

// Same field order as the PROTO_GRENADE case of decode_payload; a change to one side needs the
// same change to the other.
ProtoBytes proto_grenade(uint8_t player, float fuse, Vec3 position, Vec3 velocity) {
    WireWriter w(PROTO_GRENADE);
    w.u8(player).f32(fuse);
    put_vec(w, position);
    return put_vec(w, velocity).out;
}

ProtoBytes proto_set_tool(uint8_t player, uint8_t tool) {
    return WireWriter(PROTO_SET_TOOL).u8(player).u8(tool).out;
}

ProtoBytes proto_set_color(uint8_t player, Rgb color) {
    WireWriter w(PROTO_SET_COLOR);
    w.u8(player);
    return put_rgb(w, color).out;
}

// The team is narrowed to a signed byte, so -1 for a spectator goes out as 255. The name comes
// last because its length varies.
ProtoBytes proto_existing_player(uint8_t player, int team, uint8_t weapon, uint8_t tool,
                                 uint32_t kills, Rgb color, const std::string& name) {
    WireWriter w(PROTO_EXISTING_PLAYER);
    w.u8(player).i8((int8_t)team).u8(weapon).u8(tool).u32(kills);
    put_rgb(w, color);
    return w.text(name).out;
}

ProtoBytes proto_move_object(uint8_t object, uint8_t team, Vec3 position) {
    WireWriter w(PROTO_MOVE_OBJECT);
    w.u8(object).u8(team);
    return put_vec(w, position).out;
}

// Weapon comes before team here, the reverse of proto_existing_player.
ProtoBytes proto_create_player(uint8_t player, uint8_t weapon, int team, Vec3 position,
                               const std::string& name) {
    WireWriter w(PROTO_CREATE_PLAYER);
    w.u8(player).u8(weapon).i8((int8_t)team);
    put_vec(w, position);
    return w.text(name).out;
}

ProtoBytes proto_block_action(uint8_t player, uint8_t action, int x, int y, int z) {
    return WireWriter(PROTO_BLOCK_ACTION).u8(player).u8(action).i32(x).i32(y).i32(z).out;
}

ProtoBytes proto_block_line(uint8_t player, int x1, int y1, int z1, int x2, int y2, int z2) {
    return WireWriter(PROTO_BLOCK_LINE).u8(player).i32(x1).i32(y1).i32(z1).i32(x2).i32(y2).i32(z2).out;
}

// The common part comes first, and the mode byte tells the receiver which of the two tails
// follows. Any mode other than 0 is written with the territory tail.
ProtoBytes proto_state_data(const StateInfo& s) {
    WireWriter w(PROTO_STATE_DATA);
    w.u8(s.player_id);
    put_rgb(w, s.fog);
    put_rgb(w, s.team_color[0]);
    put_rgb(w, s.team_color[1]);
    w.fixed_text(s.team_name[0], 10).fixed_text(s.team_name[1], 10);
    w.u8(s.mode);
    if (s.mode == 0) {
        w.u8(s.score[0]).u8(s.score[1]).u8(s.capture_limit);
        // Flags by carrying team, as public servers write them: bit 0 when
        // the first team carries the second team's intel, bit 1 the other
        // way round. Each 12-byte field stays with its own intel, so a held
        // second intel puts its carrier in the second field.
        w.u8((s.intel[1].held ? 1 : 0) | (s.intel[0].held ? 2 : 0));
        for (const IntelState& intel : s.intel) {
            if (intel.held) {
                // Only the first byte is given; the language zeroes the other 11. The field is as
                // long as the position it replaces, so the bases after it keep their offsets. If
                // player 7 holds the second intel, the second field is 7 followed by eleven zeros.
                uint8_t field[12] = {intel.holder};
                w.bytes(field, sizeof field);
            } else {
                put_vec(w, intel.position);
            }
        }
        put_vec(w, s.base[0]);
        put_vec(w, s.base[1]);
    } else {
        w.u8(s.territory_count);
        // Writes all 16 slots whatever the count says, so this tail always has the same length.
        // Slots the caller left alone go out with position 0, 0, 0 and team 255.
        for (const Territory& t : s.territories) {
            put_vec(w, t.position);
            w.u8(t.team);
        }
    }
    return w.out;
}

ProtoBytes proto_kill_action(uint8_t victim, uint8_t killer, uint8_t kill_type, uint8_t respawn) {
    return WireWriter(PROTO_KILL_ACTION).u8(victim).u8(killer).u8(kill_type).u8(respawn).out;
}

ProtoBytes proto_chat(uint8_t player, uint8_t type, const std::string& text) {
    return WireWriter(PROTO_CHAT_MESSAGE).u8(player).u8(type).text(text).out;
}

// The checksum is split by hand to fix its byte order: 0x12345678 goes out as 12 34 56 78. Each
// shift brings one byte to the bottom, and the narrowing to 8 bits drops the rest.
ProtoBytes proto_map_start(uint32_t size, uint32_t crc, const std::string& name) {
    WireWriter w(PROTO_MAP_START);
    w.u32(size);
    // Most significant byte first, the order the client's cache names use.
    w.u8(crc >> 24).u8(crc >> 16).u8(crc >> 8).u8(crc);
    return w.text(name).out;
}

// No length is written, so the chunk's size is the message size less the id byte. Cutting the map
// into pieces is up to the caller.
ProtoBytes proto_map_chunk(const uint8_t* data, size_t length) {
    return WireWriter(PROTO_MAP_CHUNK).bytes(data, length).out;
}

ProtoBytes proto_player_left(uint8_t player) { return WireWriter(PROTO_PLAYER_LEFT).u8(player).out; }

ProtoBytes proto_territory_capture(uint8_t index, uint8_t winning, uint8_t team) {
    return WireWriter(PROTO_TERRITORY_CAPTURE).u8(index).u8(winning).u8(team).out;
}

// The rate is signed, unlike the bytes before it, so it can also be negative.
ProtoBytes proto_progress_bar(uint8_t index, uint8_t team, int8_t rate, float progress) {
    return WireWriter(PROTO_PROGRESS_BAR).u8(index).u8(team).i8(rate).f32(progress).out;
}

ProtoBytes proto_intel_capture(uint8_t player, uint8_t winning) {
    return WireWriter(PROTO_INTEL_CAPTURE).u8(player).u8(winning).out;
}

ProtoBytes proto_intel_pickup(uint8_t player) { return WireWriter(PROTO_INTEL_PICKUP).u8(player).out; }

ProtoBytes proto_intel_drop(uint8_t player, Vec3 position) {
    WireWriter w(PROTO_INTEL_DROP);
    w.u8(player);
    return put_vec(w, position).out;
}

ProtoBytes proto_restock(uint8_t player) { return WireWriter(PROTO_RESTOCK).u8(player).out; }

// A zero byte stands before the colour, which makes the payload 4 bytes long, with blue at the
// second of them.
ProtoBytes proto_fog_color(Rgb color) {
    WireWriter w(PROTO_FOG_COLOR);
    w.u8(0);
    return put_rgb(w, color).out;
}

ProtoBytes proto_weapon_reload(uint8_t player, uint8_t magazine, uint8_t reserve) {
    return WireWriter(PROTO_WEAPON_RELOAD).u8(player).u8(magazine).u8(reserve).out;
}

ProtoBytes proto_change_weapon(uint8_t player, uint8_t weapon) {
    return WireWriter(PROTO_CHANGE_WEAPON).u8(player).u8(weapon).out;
}

// The challenge is sent without a length. The client's reply comes under the next id, 32, and
// lands in ClientMessage::bytes. Id 31 from a client is a different message, PROTO_MAP_CACHED.
ProtoBytes proto_handshake_init(const std::vector<uint8_t>& challenge) {
    return WireWriter(PROTO_HANDSHAKE_INIT).bytes(challenge.data(), challenge.size()).out;
}

ProtoBytes proto_version_get() { return WireWriter(PROTO_VERSION_GET).out; }

// The count has a single byte, so the list may hold at most 255 pairs. One pair {1,2} gives the
// bytes 60, 1, 1, 2, the form decode_payload reads for this id.
ProtoBytes proto_ext_info(const std::vector<std::pair<uint8_t, uint8_t>>& extensions) {
    WireWriter w(PROTO_EXT_INFO);
    w.u8((uint8_t)extensions.size());
    for (auto [id, version] : extensions) w.u8(id).u8(version);
    return w.out;
}

// Check ok before using anything else: an empty message comes back with id 0, which is also the id
// of position data. Refused messages keep their id, name and the fields read so far, so they can
// still be recorded.
ClientMessage proto_decode_client(const uint8_t* data, size_t length) {
    ClientMessage m;
    if (!data || length == 0) {
        m.error = "empty message";
        return m;
    }
    m.id = data[0];
    m.name = proto_name(m.id, true);
    // For a message of one byte this is an empty reader just past the end, which is valid as long
    // as nothing is read from it.
    Decoder d{WireReader(data + 1, length - 1), m};
    bool ok = decode_payload(d, length - 1);
    // The reader's state is asked once here, so the cases in decode_payload need no test after
    // every read.
    if (ok && !d.r.ok()) {
        m.error = "truncated";
        ok = false;
    }
    m.ok = ok;
    return m;
}

std::string proto_json_string(const std::string& s) {
    std::string out = "\"";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, fail
    // the range test below as intended and print as more than four hex digits.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7F) {
            // Bytes above ASCII are shown as the code points of the same
            // value, so that invalid UTF-8 from a client stays valid JSON.
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// Two lowercase digits per byte, high half first: 0x3C gives "3c". Zero length gives an empty
// string.
std::string proto_hex(const uint8_t* data, size_t length) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; i++) {
        out += DIGITS[data[i] >> 4];
        out += DIGITS[data[i] & 15];
    }
    return out;
}

// Keys appear in the order in which the Decoder read them, which is the wire order. An empty list
// gives "{}".
std::string proto_fields_json(const std::vector<ProtoField>& fields) {
    std::string out = "{";
    for (size_t i = 0; i < fields.size(); i++) {
        const ProtoField& f = fields[i];
        if (i) out += ',';
        out += proto_json_string(f.name);
        out += ':';
        switch (f.kind) {
        case ProtoField::INT: out += std::to_string(f.i); break;
        case ProtoField::FLOAT: append_float(out, f.f); break;
        case ProtoField::TEXT: out += proto_json_string(f.s); break;
        case ProtoField::HEX:
            // Hex digits need no escaping, so plain quotes are enough here, while text has to go
            // through proto_json_string.
            out += '"' + proto_hex((const uint8_t*)f.s.data(), f.s.size()) + '"';
            break;
        case ProtoField::INT_LIST:
            out += '[';
            for (size_t k = 0; k < f.list.size(); k++) {
                if (k) out += ',';
                out += std::to_string(f.list[k]);
            }
            out += ']';
            break;
        }
    }
    return out + "}";
}
