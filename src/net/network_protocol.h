// network_protocol: the byte layouts of the game's messages.
//
// Every message is one id byte and a payload. The records below hold a
// message's fields already decoded. Each record has one entry in the layout
// table (`ProtocolMessage`): its id, the directions it travels and its fields
// in wire order; `protocol_decode` and `protocol_encode` both read that
// table, so a layout is written once. The few layouts that are not a plain
// sequence of fields (the world update, the game state, the map start and
// the extension list) have their own codec beside it.
//
// Decoding checks the whole fixed part of a layout before any field is read,
// so a short message is refused as a unit. Positions and directions stay in
// wire axes here (z down); the conversions to world axes are below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "world/map.h"

// ---- message ids ----------------------------------------------------------
enum PacketId {
    PACKET_POSITION_DATA = 0,
    PACKET_ORIENTATION_DATA = 1,
    PACKET_WORLD_UPDATE = 2,
    PACKET_INPUT_DATA = 3,
    PACKET_WEAPON_INPUT = 4,
    PACKET_SET_HP = 5,          // to the server: PacketHit
    PACKET_HIT = 5,
    PACKET_GRENADE = 6,
    PACKET_SET_TOOL = 7,
    PACKET_SET_COLOR = 8,
    PACKET_EXISTING_PLAYER = 9,
    PACKET_SHORT_PLAYER_DATA = 10,
    PACKET_MOVE_OBJECT = 11,
    PACKET_CREATE_PLAYER = 12,
    PACKET_BLOCK_ACTION = 13,
    PACKET_BLOCK_LINE = 14,
    PACKET_STATE_DATA = 15,
    PACKET_KILL_ACTION = 16,
    PACKET_CHAT_MESSAGE = 17,
    PACKET_MAP_START = 18,
    PACKET_MAP_CHUNK = 19,
    PACKET_PLAYER_LEFT = 20,
    PACKET_TERRITORY_CAPTURE = 21,
    PACKET_PROGRESS_BAR = 22,
    PACKET_INTEL_CAPTURE = 23,
    PACKET_INTEL_PICKUP = 24,
    PACKET_INTEL_DROP = 25,
    PACKET_RESTOCK = 26,
    PACKET_FOG_COLOR = 27,
    PACKET_WEAPON_RELOAD = 28,
    PACKET_CHANGE_TEAM = 29,
    PACKET_CHANGE_WEAPON = 30,
    PACKET_HANDSHAKE_INIT = 31, // to the server: PacketMapCached
    PACKET_MAP_CACHED = 31,
    PACKET_HANDSHAKE_RETURN = 32,
    PACKET_VERSION_GET = 33,
    PACKET_VERSION_SEND = 34,
    PACKET_EXT_INFO = 60,
};

constexpr int PLAYER_NAME_SIZE = 20;   // 19 characters and the terminator
// A name as it travels: up to 15 characters, but UTF-8 after a marker byte
// may take four bytes for one of them.
constexpr int PLAYER_NAME_WIRE_SIZE = 64;
constexpr int TEAM_NAME_SIZE = 11;     // 10 characters and the terminator
constexpr int TERRITORY_COUNT_MAX = 16;
constexpr int CHAT_TEXT_MAX = 255;

// Game modes.
enum { MODE_CTF = 0, MODE_TC = 1 };

// Block actions.
enum { BLOCK_BUILD = 0, BLOCK_DESTROY = 1, BLOCK_DESTROY_THREE = 2, BLOCK_DESTROY_CUBE = 3 };

// Kill types.
enum {
    KILL_WEAPON = 0, KILL_HEADSHOT = 1, KILL_SPADE = 2, KILL_GRENADE = 3,
    KILL_FALL = 4, KILL_TEAM_CHANGE = 5, KILL_WEAPON_CHANGE = 6,
};

// Chat types from the server.
enum {
    CHAT_ALL = 0, CHAT_TEAM = 1, CHAT_SYSTEM = 2, CHAT_BIG_RED = 3,
    CHAT_BIG_WHITE = 4, CHAT_BIG_YELLOW = 5, CHAT_BIG_RED_BEEP = 6,
};

// ---- bounds-checked byte access ------------------------------------------

// Reads little-endian values in order. A read past the end yields 0 and
// clears `ok`; nothing outside [data, data + length) is ever touched.
struct ByteReader {
    const uint8_t* data;
    int length;
    int position;
    bool ok;
};

ByteReader reader_make(const void* data, int length);
int reader_remaining(const ByteReader* r);
uint8_t reader_u8(ByteReader* r);
int8_t reader_i8(ByteReader* r);
uint32_t reader_u32(ByteReader* r);
int32_t reader_i32(ByteReader* r);
float reader_f32(ByteReader* r);
void reader_bytes(ByteReader* r, void* out, int count);
// A NUL-terminated string running at most to the end of the data, copied into
// `out` and cut to size - 1 characters; the reader moves past the terminator.
void reader_string(ByteReader* r, char* out, int size);

// Writes little-endian values in order into a fixed buffer. A write past the
// capacity is dropped and clears `ok`.
struct ByteWriter {
    uint8_t* data;
    int capacity;
    int position;
    bool ok;
};

ByteWriter writer_make(void* data, int capacity);
void writer_u8(ByteWriter* w, uint8_t v);
void writer_i8(ByteWriter* w, int8_t v);
void writer_u32(ByteWriter* w, uint32_t v);
void writer_i32(ByteWriter* w, int32_t v);
void writer_f32(ByteWriter* w, float v);
void writer_bytes(ByteWriter* w, const void* data, int count);

// ---- coordinate and colour conventions -----------------------------------

// Wire position (x, y, z) with z down becomes world (x, 63 - z, y) and back.
void protocol_position_to_world(const float wire[3], float world[3]);
void protocol_position_to_wire(const float world[3], float wire[3]);
// Directions convert without the offset: wire (x, y, z) is world (x, -z, y).
void protocol_direction_to_world(const float wire[3], float world[3]);
void protocol_direction_to_wire(const float world[3], float wire[3]);
// Block cells: wire (x, y, z) is the world cell (x, 63 - z, y), and back.
// The one conversion between the two, for every cell that crosses: a
// server's (any int32 converts without overflow, and an off-map one stays
// off the map), one the client sends, the cells of a wire line walk. The
// wire's z is the map store's depth (map_depth_of).
constexpr MapCell protocol_cell_to_world(MapCell wire) {
    return {wire.x, map_depth_of(wire.z), wire.y};
}
constexpr MapCell protocol_cell_to_wire(MapCell world) {
    return {world.x, world.z, map_depth_of(world.y)};
}

// Wire colours are B, G, R; the program's integer form is R | G << 8 | B << 16.
uint32_t protocol_color_from_bgr(const uint8_t bgr[3]);

// ---- message records -----------------------------------------------------

struct PacketPositionData { float x, y, z; };
struct PacketOrientationData { float x, y, z; };
struct PacketInputData { uint8_t player_id; uint8_t keys; };
struct PacketWeaponInput { uint8_t player_id; uint8_t fire; };
struct PacketSetHP { uint8_t health; uint8_t type; float source[3]; };
struct PacketHit { uint8_t target; uint8_t type; };
struct PacketGrenade { uint8_t player_id; float fuse; float position[3]; float velocity[3]; };
struct PacketSetTool { uint8_t player_id; uint8_t tool; };
struct PacketSetColor { uint8_t player_id; uint8_t bgr[3]; };
struct PacketExistingPlayer {
    uint8_t player_id;
    int8_t team;
    uint8_t weapon;
    uint8_t tool;
    uint32_t kills;
    uint8_t bgr[3];
    char name[PLAYER_NAME_WIRE_SIZE];  // as on the wire, not decoded
};
struct PacketMoveObject { uint8_t object_id; uint8_t team; float position[3]; };
struct PacketCreatePlayer {
    uint8_t player_id;
    uint8_t weapon;
    int8_t team;
    float position[3];
    char name[PLAYER_NAME_WIRE_SIZE];  // as on the wire, not decoded
};
struct PacketBlockAction { uint8_t player_id; uint8_t action; int32_t x, y, z; };
struct PacketBlockLine { uint8_t player_id; int32_t start[3]; int32_t end[3]; };

struct WireIntel {
    uint8_t holder;      // when held
    float position[3];   // when not held
};
struct WireTerritory {
    float position[3];
    uint8_t team;
};
struct PacketStateData {
    uint8_t player_id;
    uint8_t fog_bgr[3];
    uint8_t team_bgr[2][3];
    char team_name[2][TEAM_NAME_SIZE]; // always terminated, not decoded
    uint8_t mode;
    // mode 0
    uint8_t scores[2];
    uint8_t capture_limit;
    // Bit t set: team t's intel is carried, and intel[t].holder is the
    // carrier. Servers write the flags the other way round (their bit 0 is
    // set when the first team holds the second team's intel, and then the
    // second field names the carrier); decoding turns them into this form.
    uint8_t intel_flags;
    WireIntel intel[2];
    float base[2][3];
    // mode 1
    uint8_t territory_count;           // limited to TERRITORY_COUNT_MAX
    WireTerritory territories[TERRITORY_COUNT_MAX];
};

struct PacketKillAction { uint8_t victim; uint8_t killer; uint8_t type; uint8_t respawn; };
struct PacketChatMessage {
    uint8_t player_id;
    uint8_t type;
    char text[CHAT_TEXT_MAX + 1];      // to the end of the message or a NUL, not decoded
};
struct PacketMapStart {
    uint32_t size;
    bool has_crc;
    uint8_t crc[4];                    // in arrival order
    char name[64];
};
struct PacketPlayerLeft { uint8_t player_id; };
struct PacketTerritoryCapture { uint8_t index; uint8_t winning; uint8_t team; };
struct PacketProgressBar { uint8_t index; uint8_t team; int8_t rate; float progress; };
struct PacketIntelCapture { uint8_t player_id; uint8_t winning; };
struct PacketIntelPickup { uint8_t player_id; };
struct PacketIntelDrop { uint8_t player_id; float position[3]; };
struct PacketRestock { uint8_t player_id; };
struct PacketFogColor { uint8_t bgr[3]; };
struct PacketWeaponReload { uint8_t player_id; uint8_t magazine; uint8_t reserve; };
struct PacketChangeTeam { uint8_t player_id; int8_t team; };
struct ChangeWeaponPacket { uint8_t player_id; uint8_t weapon; };
struct PacketMapCached { uint8_t cached; };

constexpr int EXT_INFO_MAX = 255;
struct PacketExtInfo {
    uint8_t count;
    uint8_t ids[EXT_INFO_MAX];
    uint8_t versions[EXT_INFO_MAX];
};

// PacketVersionSend: the client's identity. The description is fixed at
// build time: "Cragmoor (Linux) " ("Cragmoor (Windows) " there) and the seven-character source revision.
constexpr uint8_t VERSION_CLIENT_ID = 0x43;
constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 1;
constexpr uint8_t VERSION_REVISION = 4;
const char* protocol_build_description();
struct PacketVersionSend {
    uint8_t client_id;
    uint8_t major, minor, revision;
    char description[64];              // to the end of the message, not terminated there
};

// PacketWorldUpdate: one entry per player. The entry size is chosen by the
// payload length: 24 (players by slot order) when a positive multiple of 24,
// else 25 (each entry with its player id) when a positive multiple of 25;
// any other length is refused. Entries beyond the 256 slots are dropped.
struct WorldUpdateEntry {
    uint8_t player_id;
    float position[3];
    float orientation[3];
};
struct PacketWorldUpdate {
    int count;
    WorldUpdateEntry entries[256];
};

// ---- the layout table ------------------------------------------------------
//
// One entry per record: `ProtocolMessage<Record>::layout`. A plain layout
// lists its fields in wire order, each with its kind; the kind fixes the
// bytes, the order fixes the offsets. Shorter payloads than the fixed part
// are refused whole; a text field, last, runs to a NUL or the end.

enum ProtocolDirection : uint8_t {
    WIRE_TO_CLIENT = 1,
    WIRE_TO_SERVER = 2,
    WIRE_BOTH = 3,
};

namespace wire {

enum Kind : uint8_t {
    U8,    // one byte (SKIP when the field has no member: read and ignored, sent as 0)
    I8,
    U32,   // four bytes, little-endian
    I32,
    F32,   // IEEE 754 single precision, little-endian
    VEC3,  // three f32: a position, a direction
    CELL3, // three i32: a block cell
    COLOR, // three bytes B, G, R
    TEXT,  // bytes to a NUL or the end, cut to the field; sent terminated
    REST,  // bytes to the end, cut to the field; sent without a terminator
};

constexpr int kind_size(Kind kind) {
    switch (kind) {
    case U8: case I8: return 1;
    case U32: case I32: case F32: return 4;
    case VEC3: case CELL3: return 12;
    case COLOR: return 3;
    case TEXT: case REST: return 0;
    }
    return 0;
}

// One field: its kind and the record member it fills. The helpers below
// only take a member of the kind's type.
template <typename T, typename M>
struct Field {
    Kind kind;
    M T::*member;       // null: a byte the layout skips
    uint8_t sent_mask;  // U8: the bits that are sent
};

template <typename T> constexpr Field<T, uint8_t> u8(uint8_t T::*m) { return {U8, m, 0xFF}; }
// A byte of which only the bits of `mask` are sent (all are read).
template <typename T> constexpr Field<T, uint8_t> u8_bits(uint8_t T::*m, uint8_t mask) { return {U8, m, mask}; }
template <typename T> constexpr Field<T, uint8_t> skip() { return {U8, nullptr, 0}; }
template <typename T> constexpr Field<T, int8_t> i8(int8_t T::*m) { return {I8, m, 0xFF}; }
template <typename T> constexpr Field<T, uint32_t> u32(uint32_t T::*m) { return {U32, m, 0xFF}; }
template <typename T> constexpr Field<T, int32_t> i32(int32_t T::*m) { return {I32, m, 0xFF}; }
template <typename T> constexpr Field<T, float> f32(float T::*m) { return {F32, m, 0xFF}; }
template <typename T> constexpr Field<T, float[3]> vec3(float (T::*m)[3]) { return {VEC3, m, 0xFF}; }
template <typename T> constexpr Field<T, int32_t[3]> cell3(int32_t (T::*m)[3]) { return {CELL3, m, 0xFF}; }
template <typename T> constexpr Field<T, uint8_t[3]> color(uint8_t (T::*m)[3]) { return {COLOR, m, 0xFF}; }
template <typename T, size_t N> constexpr Field<T, char[N]> text(char (T::*m)[N]) { return {TEXT, m, 0xFF}; }
template <typename T, size_t N> constexpr Field<T, char[N]> rest(char (T::*m)[N]) { return {REST, m, 0xFF}; }

// A plain layout: id, directions, fields; `fixed` is the length of its fixed
// part, `tail` whether a text field ends it.
template <typename T, typename... F>
struct Layout {
    int id;
    uint8_t directions;
    std::tuple<F...> fields;
    int fixed;
    bool tail;
    bool terminated;         // the tail is a TEXT: sent with its terminator
    bool tail_last;          // a text field comes last, if at all
    bool (*accept)(const T&); // a further check of the decoded record
};

template <typename T>
constexpr bool accept_any(const T&) {
    return true;
}

template <typename T, typename... M>
constexpr Layout<T, Field<T, M>...> layout(int id, uint8_t directions, Field<T, M>... fields) {
    const Kind kinds[] = {fields.kind...};
    int fixed = 0;
    bool tail = false, terminated = false, tail_last = true;
    for (Kind kind : kinds) {
        if (tail)
            tail_last = false;
        fixed += kind_size(kind);
        tail = tail || kind == TEXT || kind == REST;
        terminated = terminated || kind == TEXT;
    }
    return {id, directions, {fields...}, fixed, tail, terminated, tail_last, accept_any<T>};
}

template <typename T, typename... F>
constexpr Layout<T, F...> checked(Layout<T, F...> l, bool (*accept)(const T&)) {
    l.accept = accept;
    return l;
}

// A layout that is no plain sequence: its record has a codec of its own.
struct Variable {
    int id;
    uint8_t directions;
};

} // namespace wire

template <typename T> struct ProtocolMessage; // the table: one entry per record

// A kill type above 6 names no kind of death: the message is refused.
constexpr bool protocol_kill_type_known(const PacketKillAction& m) {
    return m.type <= KILL_WEAPON_CHANGE;
}

template <> struct ProtocolMessage<PacketPositionData> {
    static constexpr auto layout = wire::layout(PACKET_POSITION_DATA, WIRE_BOTH,
        wire::f32(&PacketPositionData::x), wire::f32(&PacketPositionData::y), wire::f32(&PacketPositionData::z));
};
template <> struct ProtocolMessage<PacketOrientationData> {
    static constexpr auto layout = wire::layout(PACKET_ORIENTATION_DATA, WIRE_BOTH,
        wire::f32(&PacketOrientationData::x), wire::f32(&PacketOrientationData::y), wire::f32(&PacketOrientationData::z));
};
template <> struct ProtocolMessage<PacketWorldUpdate> {
    static constexpr wire::Variable layout = {PACKET_WORLD_UPDATE, WIRE_TO_CLIENT};
};
template <> struct ProtocolMessage<PacketInputData> {
    static constexpr auto layout = wire::layout(PACKET_INPUT_DATA, WIRE_BOTH,
        wire::u8(&PacketInputData::player_id), wire::u8(&PacketInputData::keys));
};
template <> struct ProtocolMessage<PacketWeaponInput> {
    static constexpr auto layout = wire::layout(PACKET_WEAPON_INPUT, WIRE_BOTH,
        wire::u8(&PacketWeaponInput::player_id), wire::u8_bits(&PacketWeaponInput::fire, 3));
};
template <> struct ProtocolMessage<PacketSetHP> {
    static constexpr auto layout = wire::layout(PACKET_SET_HP, WIRE_TO_CLIENT,
        wire::u8(&PacketSetHP::health), wire::u8(&PacketSetHP::type), wire::vec3(&PacketSetHP::source));
};
template <> struct ProtocolMessage<PacketHit> {
    static constexpr auto layout = wire::layout(PACKET_HIT, WIRE_TO_SERVER,
        wire::u8(&PacketHit::target), wire::u8(&PacketHit::type));
};
template <> struct ProtocolMessage<PacketGrenade> {
    static constexpr auto layout = wire::layout(PACKET_GRENADE, WIRE_BOTH,
        wire::u8(&PacketGrenade::player_id), wire::f32(&PacketGrenade::fuse),
        wire::vec3(&PacketGrenade::position), wire::vec3(&PacketGrenade::velocity));
};
template <> struct ProtocolMessage<PacketSetTool> {
    static constexpr auto layout = wire::layout(PACKET_SET_TOOL, WIRE_BOTH,
        wire::u8(&PacketSetTool::player_id), wire::u8(&PacketSetTool::tool));
};
template <> struct ProtocolMessage<PacketSetColor> {
    static constexpr auto layout = wire::layout(PACKET_SET_COLOR, WIRE_BOTH,
        wire::u8(&PacketSetColor::player_id), wire::color(&PacketSetColor::bgr));
};
template <> struct ProtocolMessage<PacketExistingPlayer> {
    static constexpr auto layout = wire::layout(PACKET_EXISTING_PLAYER, WIRE_BOTH,
        wire::u8(&PacketExistingPlayer::player_id), wire::i8(&PacketExistingPlayer::team),
        wire::u8(&PacketExistingPlayer::weapon), wire::u8(&PacketExistingPlayer::tool),
        wire::u32(&PacketExistingPlayer::kills), wire::color(&PacketExistingPlayer::bgr),
        wire::text(&PacketExistingPlayer::name));
};
template <> struct ProtocolMessage<PacketMoveObject> {
    static constexpr auto layout = wire::layout(PACKET_MOVE_OBJECT, WIRE_TO_CLIENT,
        wire::u8(&PacketMoveObject::object_id), wire::u8(&PacketMoveObject::team),
        wire::vec3(&PacketMoveObject::position));
};
template <> struct ProtocolMessage<PacketCreatePlayer> {
    static constexpr auto layout = wire::layout(PACKET_CREATE_PLAYER, WIRE_TO_CLIENT,
        wire::u8(&PacketCreatePlayer::player_id), wire::u8(&PacketCreatePlayer::weapon),
        wire::i8(&PacketCreatePlayer::team), wire::vec3(&PacketCreatePlayer::position),
        wire::text(&PacketCreatePlayer::name));
};
template <> struct ProtocolMessage<PacketBlockAction> {
    static constexpr auto layout = wire::layout(PACKET_BLOCK_ACTION, WIRE_BOTH,
        wire::u8(&PacketBlockAction::player_id), wire::u8(&PacketBlockAction::action),
        wire::i32(&PacketBlockAction::x), wire::i32(&PacketBlockAction::y), wire::i32(&PacketBlockAction::z));
};
template <> struct ProtocolMessage<PacketBlockLine> {
    static constexpr auto layout = wire::layout(PACKET_BLOCK_LINE, WIRE_BOTH,
        wire::u8(&PacketBlockLine::player_id), wire::cell3(&PacketBlockLine::start),
        wire::cell3(&PacketBlockLine::end));
};
template <> struct ProtocolMessage<PacketStateData> {
    static constexpr wire::Variable layout = {PACKET_STATE_DATA, WIRE_TO_CLIENT};
};
template <> struct ProtocolMessage<PacketKillAction> {
    static constexpr auto layout = wire::checked(wire::layout(PACKET_KILL_ACTION, WIRE_TO_CLIENT,
        wire::u8(&PacketKillAction::victim), wire::u8(&PacketKillAction::killer),
        wire::u8(&PacketKillAction::type), wire::u8(&PacketKillAction::respawn)), protocol_kill_type_known);
};
template <> struct ProtocolMessage<PacketChatMessage> {
    static constexpr auto layout = wire::layout(PACKET_CHAT_MESSAGE, WIRE_BOTH,
        wire::u8(&PacketChatMessage::player_id), wire::u8(&PacketChatMessage::type),
        wire::text(&PacketChatMessage::text));
};
template <> struct ProtocolMessage<PacketMapStart> {
    static constexpr wire::Variable layout = {PACKET_MAP_START, WIRE_TO_CLIENT};
};
template <> struct ProtocolMessage<PacketPlayerLeft> {
    static constexpr auto layout = wire::layout(PACKET_PLAYER_LEFT, WIRE_TO_CLIENT,
        wire::u8(&PacketPlayerLeft::player_id));
};
template <> struct ProtocolMessage<PacketTerritoryCapture> {
    static constexpr auto layout = wire::layout(PACKET_TERRITORY_CAPTURE, WIRE_TO_CLIENT,
        wire::u8(&PacketTerritoryCapture::index), wire::u8(&PacketTerritoryCapture::winning),
        wire::u8(&PacketTerritoryCapture::team));
};
template <> struct ProtocolMessage<PacketProgressBar> {
    static constexpr auto layout = wire::layout(PACKET_PROGRESS_BAR, WIRE_TO_CLIENT,
        wire::u8(&PacketProgressBar::index), wire::u8(&PacketProgressBar::team),
        wire::i8(&PacketProgressBar::rate), wire::f32(&PacketProgressBar::progress));
};
template <> struct ProtocolMessage<PacketIntelCapture> {
    static constexpr auto layout = wire::layout(PACKET_INTEL_CAPTURE, WIRE_TO_CLIENT,
        wire::u8(&PacketIntelCapture::player_id), wire::u8(&PacketIntelCapture::winning));
};
template <> struct ProtocolMessage<PacketIntelPickup> {
    static constexpr auto layout = wire::layout(PACKET_INTEL_PICKUP, WIRE_TO_CLIENT,
        wire::u8(&PacketIntelPickup::player_id));
};
template <> struct ProtocolMessage<PacketIntelDrop> {
    static constexpr auto layout = wire::layout(PACKET_INTEL_DROP, WIRE_TO_CLIENT,
        wire::u8(&PacketIntelDrop::player_id), wire::vec3(&PacketIntelDrop::position));
};
template <> struct ProtocolMessage<PacketRestock> {
    static constexpr auto layout = wire::layout(PACKET_RESTOCK, WIRE_TO_CLIENT,
        wire::u8(&PacketRestock::player_id));
};
template <> struct ProtocolMessage<PacketFogColor> {
    static constexpr auto layout = wire::layout(PACKET_FOG_COLOR, WIRE_TO_CLIENT,
        wire::skip<PacketFogColor>(), wire::color(&PacketFogColor::bgr));
};
template <> struct ProtocolMessage<PacketWeaponReload> {
    static constexpr auto layout = wire::layout(PACKET_WEAPON_RELOAD, WIRE_BOTH,
        wire::u8(&PacketWeaponReload::player_id), wire::u8(&PacketWeaponReload::magazine),
        wire::u8(&PacketWeaponReload::reserve));
};
template <> struct ProtocolMessage<PacketChangeTeam> {
    static constexpr auto layout = wire::layout(PACKET_CHANGE_TEAM, WIRE_TO_SERVER,
        wire::u8(&PacketChangeTeam::player_id), wire::i8(&PacketChangeTeam::team));
};
template <> struct ProtocolMessage<ChangeWeaponPacket> {
    static constexpr auto layout = wire::layout(PACKET_CHANGE_WEAPON, WIRE_BOTH,
        wire::u8(&ChangeWeaponPacket::player_id), wire::u8(&ChangeWeaponPacket::weapon));
};
template <> struct ProtocolMessage<PacketMapCached> {
    static constexpr auto layout = wire::layout(PACKET_MAP_CACHED, WIRE_TO_SERVER,
        wire::u8(&PacketMapCached::cached));
};
template <> struct ProtocolMessage<PacketVersionSend> {
    static constexpr auto layout = wire::layout(PACKET_VERSION_SEND, WIRE_TO_SERVER,
        wire::u8(&PacketVersionSend::client_id), wire::u8(&PacketVersionSend::major),
        wire::u8(&PacketVersionSend::minor), wire::u8(&PacketVersionSend::revision),
        wire::rest(&PacketVersionSend::description));
};
template <> struct ProtocolMessage<PacketExtInfo> {
    static constexpr wire::Variable layout = {PACKET_EXT_INFO, WIRE_BOTH};
};

// Every record of the table. The handshake's bytes (31 from the server, 32
// back), the version request (33), the map's pieces (19) and the short
// player data (10) have no record: their payloads are taken as bytes.
template <typename... T> struct ProtocolRecordList {};
using ProtocolRecords = ProtocolRecordList<
    PacketPositionData, PacketOrientationData, PacketWorldUpdate, PacketInputData, PacketWeaponInput,
    PacketSetHP, PacketHit, PacketGrenade, PacketSetTool, PacketSetColor, PacketExistingPlayer,
    PacketMoveObject, PacketCreatePlayer, PacketBlockAction, PacketBlockLine, PacketStateData,
    PacketKillAction, PacketChatMessage, PacketMapStart, PacketPlayerLeft, PacketTerritoryCapture,
    PacketProgressBar, PacketIntelCapture, PacketIntelPickup, PacketIntelDrop, PacketRestock,
    PacketFogColor, PacketWeaponReload, PacketChangeTeam, ChangeWeaponPacket, PacketMapCached,
    PacketVersionSend, PacketExtInfo>;

// A record whose layout is a plain sequence of fields.
template <typename T>
concept ProtocolPlain = requires { ProtocolMessage<T>::layout.fields; };

// The fixed part of a record's layout, in bytes (the part before a name or
// text; all of it where there is none).
template <ProtocolPlain T>
constexpr int protocol_fixed_length = ProtocolMessage<T>::layout.fixed;

constexpr int PACKET_POSITION_DATA_LENGTH = protocol_fixed_length<PacketPositionData>;
constexpr int PACKET_ORIENTATION_DATA_LENGTH = protocol_fixed_length<PacketOrientationData>;
constexpr int PACKET_INPUT_DATA_LENGTH = protocol_fixed_length<PacketInputData>;
constexpr int PACKET_WEAPON_INPUT_LENGTH = protocol_fixed_length<PacketWeaponInput>;
constexpr int PACKET_SET_HP_LENGTH = protocol_fixed_length<PacketSetHP>;
constexpr int PACKET_HIT_LENGTH = protocol_fixed_length<PacketHit>;
constexpr int PACKET_GRENADE_LENGTH = protocol_fixed_length<PacketGrenade>;
constexpr int PACKET_SET_TOOL_LENGTH = protocol_fixed_length<PacketSetTool>;
constexpr int PACKET_SET_COLOR_LENGTH = protocol_fixed_length<PacketSetColor>;
constexpr int PACKET_EXISTING_PLAYER_LENGTH = protocol_fixed_length<PacketExistingPlayer>; // before the name
constexpr int PACKET_MOVE_OBJECT_LENGTH = protocol_fixed_length<PacketMoveObject>;
constexpr int PACKET_CREATE_PLAYER_LENGTH = protocol_fixed_length<PacketCreatePlayer>;     // before the name
constexpr int PACKET_BLOCK_ACTION_LENGTH = protocol_fixed_length<PacketBlockAction>;
constexpr int PACKET_BLOCK_LINE_LENGTH = protocol_fixed_length<PacketBlockLine>;
constexpr int PACKET_KILL_ACTION_LENGTH = protocol_fixed_length<PacketKillAction>;
constexpr int PACKET_CHAT_MESSAGE_LENGTH = protocol_fixed_length<PacketChatMessage>;       // before the text
constexpr int PACKET_PLAYER_LEFT_LENGTH = protocol_fixed_length<PacketPlayerLeft>;
constexpr int PACKET_TERRITORY_CAPTURE_LENGTH = protocol_fixed_length<PacketTerritoryCapture>;
constexpr int PACKET_PROGRESS_BAR_LENGTH = protocol_fixed_length<PacketProgressBar>;
constexpr int PACKET_INTEL_CAPTURE_LENGTH = protocol_fixed_length<PacketIntelCapture>;
constexpr int PACKET_INTEL_PICKUP_LENGTH = protocol_fixed_length<PacketIntelPickup>;
constexpr int PACKET_INTEL_DROP_LENGTH = protocol_fixed_length<PacketIntelDrop>;
constexpr int PACKET_RESTOCK_LENGTH = protocol_fixed_length<PacketRestock>;
constexpr int PACKET_FOG_COLOR_LENGTH = protocol_fixed_length<PacketFogColor>;
constexpr int PACKET_WEAPON_RELOAD_LENGTH = protocol_fixed_length<PacketWeaponReload>;
constexpr int PACKET_CHANGE_TEAM_LENGTH = protocol_fixed_length<PacketChangeTeam>;
constexpr int PACKET_CHANGE_WEAPON_LENGTH = protocol_fixed_length<ChangeWeaponPacket>;
constexpr int PACKET_MAP_CACHED_LENGTH = protocol_fixed_length<PacketMapCached>;
constexpr int PACKET_VERSION_SEND_LENGTH = protocol_fixed_length<PacketVersionSend>;     // before the description
// The layouts with codecs of their own.
constexpr int PACKET_STATE_DATA_LENGTH = 31;        // before the mode data
constexpr int PACKET_STATE_DATA_CTF_LENGTH = 31 + 52;
constexpr int PACKET_STATE_DATA_TC_LENGTH = 31 + 209;
constexpr int PACKET_MAP_START_LENGTH = 4;          // size only
constexpr int PACKET_MAP_START_CRC_LENGTH = 8;      // size and checksum, before the name
constexpr int PACKET_EXT_INFO_LENGTH = 1;           // before the pairs

// ---- the generic reader and writer ----------------------------------------

namespace wire {

template <typename T, typename M>
void read_field(ByteReader* r, const Field<T, M>& f, T* out) {
    if constexpr (std::is_same_v<M, uint8_t>) {
        uint8_t v = reader_u8(r);
        if (f.member)
            out->*f.member = v;
    } else if constexpr (std::is_same_v<M, int8_t>) {
        out->*f.member = reader_i8(r);
    } else if constexpr (std::is_same_v<M, uint32_t>) {
        out->*f.member = reader_u32(r);
    } else if constexpr (std::is_same_v<M, int32_t>) {
        out->*f.member = reader_i32(r);
    } else if constexpr (std::is_same_v<M, float>) {
        out->*f.member = reader_f32(r);
    } else if constexpr (std::is_same_v<M, float[3]>) {
        for (float& v : out->*f.member)
            v = reader_f32(r);
    } else if constexpr (std::is_same_v<M, int32_t[3]>) {
        for (int32_t& v : out->*f.member)
            v = reader_i32(r);
    } else if constexpr (std::is_same_v<M, uint8_t[3]>) {
        reader_bytes(r, out->*f.member, 3);
    } else {
        static_assert(std::is_same_v<std::remove_extent_t<M>, char>, "a field kind without a reader");
        reader_string(r, out->*f.member, (int)sizeof(M));
    }
}

template <typename T, typename M>
void write_field(ByteWriter* w, const Field<T, M>& f, const T& m) {
    if constexpr (std::is_same_v<M, uint8_t>) {
        writer_u8(w, f.member ? (uint8_t)(m.*f.member & f.sent_mask) : 0);
    } else if constexpr (std::is_same_v<M, int8_t>) {
        writer_i8(w, m.*f.member);
    } else if constexpr (std::is_same_v<M, uint32_t>) {
        writer_u32(w, m.*f.member);
    } else if constexpr (std::is_same_v<M, int32_t>) {
        writer_i32(w, m.*f.member);
    } else if constexpr (std::is_same_v<M, float>) {
        writer_f32(w, m.*f.member);
    } else if constexpr (std::is_same_v<M, float[3]>) {
        for (float v : m.*f.member)
            writer_f32(w, v);
    } else if constexpr (std::is_same_v<M, int32_t[3]>) {
        for (int32_t v : m.*f.member)
            writer_i32(w, v);
    } else if constexpr (std::is_same_v<M, uint8_t[3]>) {
        writer_bytes(w, m.*f.member, 3);
    } else {
        static_assert(std::is_same_v<std::remove_extent_t<M>, char>, "a field kind without a writer");
        const char* s = m.*f.member;
        writer_bytes(w, s, (int)strnlen(s, sizeof(M) - 1));
        if (f.kind == TEXT)
            writer_u8(w, 0);
    }
}

} // namespace wire

// ---- decoding and encoding -------------------------------------------------

// Fills `out` from a payload (the bytes after the id). False, leaving `out`
// unspecified, when the payload is shorter than the layout (or otherwise
// unusable as the layout says); nothing outside [p, p + length) is read.
template <ProtocolPlain T>
bool protocol_decode(const uint8_t* p, int length, T* out) {
    constexpr const auto& layout = ProtocolMessage<T>::layout;
    static_assert(layout.tail_last, "a text field must end its layout");
    if (length < layout.fixed)
        return false;
    ByteReader r = reader_make(p, length);
    std::apply([&](const auto&... field) { (wire::read_field(&r, field, out), ...); }, layout.fields);
    return r.ok && layout.accept(*out);
}

// Writes a record's payload into `w`; check w->ok for room.
template <ProtocolPlain T>
void protocol_encode(ByteWriter* w, const T& m) {
    constexpr const auto& layout = ProtocolMessage<T>::layout;
    std::apply([&](const auto&... field) { (wire::write_field(w, field, m), ...); }, layout.fields);
}

// The codecs of the layouts that are no plain sequence.
// Refused when shorter than the header or than the data of mode 0 or 1; an
// unknown mode decodes the header only.
bool protocol_decode(const uint8_t* p, int length, PacketStateData* out);
void protocol_encode(ByteWriter* w, const PacketStateData& m);
// 4 bytes: size only; 8 or more: size, checksum and name; 5 to 7: refused.
bool protocol_decode(const uint8_t* p, int length, PacketMapStart* out);
void protocol_encode(ByteWriter* w, const PacketMapStart& m);
// Refused when shorter than 1 + 2 x count.
bool protocol_decode(const uint8_t* p, int length, PacketExtInfo* out);
void protocol_encode(ByteWriter* w, const PacketExtInfo& m);
// Refused for a length of neither form. Encodes the 24-byte form when the
// entries are the slots from 0 in order, else the 25-byte form.
bool protocol_decode(const uint8_t* p, int length, PacketWorldUpdate* out);
void protocol_encode(ByteWriter* w, const PacketWorldUpdate& m);

// The world update's form by length (24, 25 or 0 = refused), its entry
// count (at most the 256 slots), and one entry read at a time.
int protocol_world_update_entry_size(int length);
int protocol_world_update_count(int length);
bool protocol_world_update_entry(const uint8_t* p, int length, int index, WorldUpdateEntry* out);

// Whether the payload of a received message `id` is one its record's layout
// takes (decoded into a scratch record: a replay's check on opening), a map
// piece not empty. True for ids without a record (the handshake, the version
// request, ids the client has no reader for).
bool protocol_payload_fits(int id, const uint8_t* p, int length);

// Whether a payload the client is about to send is exactly the layout of
// `id` in its direction: the fixed part and nothing more, or with a name or
// text after it that ends in its terminator; a count that its pairs fill.
// Always true for the handshake's echo; false for ids the client never sends.
bool protocol_payload_exact(int id, const uint8_t* p, int length);

// PacketVersionSend: identifier, version and the build description.
void protocol_encode_version(ByteWriter* w);
// The client's fixed extension answer: 0xC0, 0xC1 and 0xC2, version 1 each.
void protocol_encode_client_extensions(ByteWriter* w);
