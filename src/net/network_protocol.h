// network_protocol: the byte layouts of the game's messages.
//
// Every message is one id byte and a payload. The records below hold a
// message's fields already decoded; `protocol_decode` fills one from a payload
// (the bytes after the id) and `protocol_encode` writes one as a payload.
// Decoding checks the whole fixed part of a layout before any field is read,
// so a short message is refused as a unit. Positions and directions stay in
// wire axes here (z down); the conversions to world axes are below.
#pragma once

#include <cstdint>
#include <cstring>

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

// Fixed payload lengths (names, texts and mode data come on top where a
// layout has them).
enum PacketLength {
    PACKET_POSITION_DATA_LENGTH = 12,
    PACKET_ORIENTATION_DATA_LENGTH = 12,
    PACKET_INPUT_DATA_LENGTH = 2,
    PACKET_WEAPON_INPUT_LENGTH = 2,
    PACKET_SET_HP_LENGTH = 14,
    PACKET_HIT_LENGTH = 2,
    PACKET_GRENADE_LENGTH = 29,
    PACKET_SET_TOOL_LENGTH = 2,
    PACKET_SET_COLOR_LENGTH = 4,
    PACKET_EXISTING_PLAYER_LENGTH = 11,  // before the name
    PACKET_MOVE_OBJECT_LENGTH = 14,
    PACKET_CREATE_PLAYER_LENGTH = 15,    // before the name
    PACKET_BLOCK_ACTION_LENGTH = 14,
    PACKET_BLOCK_LINE_LENGTH = 25,
    PACKET_STATE_DATA_LENGTH = 31,       // before the mode data
    PACKET_STATE_DATA_CTF_LENGTH = 31 + 52,
    PACKET_STATE_DATA_TC_LENGTH = 31 + 209,
    PACKET_KILL_ACTION_LENGTH = 4,
    PACKET_CHAT_MESSAGE_LENGTH = 2,      // before the text
    PACKET_MAP_START_LENGTH = 4,         // size only
    PACKET_MAP_START_CRC_LENGTH = 8,     // size and checksum, before the name
    PACKET_PLAYER_LEFT_LENGTH = 1,
    PACKET_TERRITORY_CAPTURE_LENGTH = 3,
    PACKET_PROGRESS_BAR_LENGTH = 7,
    PACKET_INTEL_CAPTURE_LENGTH = 2,
    PACKET_INTEL_PICKUP_LENGTH = 1,
    PACKET_INTEL_DROP_LENGTH = 13,
    PACKET_RESTOCK_LENGTH = 1,
    PACKET_FOG_COLOR_LENGTH = 4,
    PACKET_WEAPON_RELOAD_LENGTH = 3,
    PACKET_CHANGE_TEAM_LENGTH = 2,
    PACKET_CHANGE_WEAPON_LENGTH = 2,
    PACKET_MAP_CACHED_LENGTH = 1,
    PACKET_EXT_INFO_LENGTH = 1,          // before the pairs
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
// A wire block (x, y, z) is the world cell (x, 63 - z, y). 64-bit results, so
// that no server value can overflow the arithmetic.
void protocol_block_to_world(int32_t x, int32_t y, int32_t z, int64_t world[3]);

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
// build time: "Cragmoor (Linux) " and the seven-character source revision.
constexpr uint8_t VERSION_CLIENT_ID = 0x43;
constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 1;
constexpr uint8_t VERSION_REVISION = 4;
const char* protocol_build_description();

// ---- decoding (server to client) -----------------------------------------
// Each returns false, leaving `out` unspecified, when the payload is shorter
// than the layout (or otherwise unusable as the layout says).
bool protocol_decode(const uint8_t* p, int length, PacketPositionData* out);
bool protocol_decode(const uint8_t* p, int length, PacketOrientationData* out);
bool protocol_decode(const uint8_t* p, int length, PacketInputData* out);
bool protocol_decode(const uint8_t* p, int length, PacketWeaponInput* out);
bool protocol_decode(const uint8_t* p, int length, PacketSetHP* out);
bool protocol_decode(const uint8_t* p, int length, PacketHit* out);
bool protocol_decode(const uint8_t* p, int length, PacketGrenade* out);
bool protocol_decode(const uint8_t* p, int length, PacketSetTool* out);
bool protocol_decode(const uint8_t* p, int length, PacketSetColor* out);
bool protocol_decode(const uint8_t* p, int length, PacketExistingPlayer* out);
bool protocol_decode(const uint8_t* p, int length, PacketMoveObject* out);
bool protocol_decode(const uint8_t* p, int length, PacketCreatePlayer* out);
bool protocol_decode(const uint8_t* p, int length, PacketBlockAction* out);
bool protocol_decode(const uint8_t* p, int length, PacketBlockLine* out);
// Refused when shorter than the header or than the data of mode 0 or 1; an
// unknown mode decodes the header only.
bool protocol_decode(const uint8_t* p, int length, PacketStateData* out);
bool protocol_decode(const uint8_t* p, int length, PacketKillAction* out);
bool protocol_decode(const uint8_t* p, int length, PacketChatMessage* out);
// 4 bytes: size only; 8 or more: size, checksum and name; 5 to 7: refused.
bool protocol_decode(const uint8_t* p, int length, PacketMapStart* out);
bool protocol_decode(const uint8_t* p, int length, PacketPlayerLeft* out);
bool protocol_decode(const uint8_t* p, int length, PacketTerritoryCapture* out);
bool protocol_decode(const uint8_t* p, int length, PacketProgressBar* out);
bool protocol_decode(const uint8_t* p, int length, PacketIntelCapture* out);
bool protocol_decode(const uint8_t* p, int length, PacketIntelPickup* out);
bool protocol_decode(const uint8_t* p, int length, PacketIntelDrop* out);
bool protocol_decode(const uint8_t* p, int length, PacketRestock* out);
bool protocol_decode(const uint8_t* p, int length, PacketFogColor* out);
bool protocol_decode(const uint8_t* p, int length, PacketWeaponReload* out);
bool protocol_decode(const uint8_t* p, int length, PacketChangeTeam* out);
bool protocol_decode(const uint8_t* p, int length, ChangeWeaponPacket* out);
bool protocol_decode(const uint8_t* p, int length, PacketMapCached* out);
// Refused when shorter than 1 + 2 x count.
bool protocol_decode(const uint8_t* p, int length, PacketExtInfo* out);

// PacketWorldUpdate: the entry size chosen by the payload length (24 when a
// positive multiple of 24, else 25 when a positive multiple of 25, else 0 =
// ignore the message), and one entry read at a time. Entries beyond the 256
// player slots are never returned.
struct WorldUpdateEntry {
    uint8_t player_id;
    float position[3];
    float orientation[3];
};
int protocol_world_update_entry_size(int length);
int protocol_world_update_count(int length);
bool protocol_world_update_entry(const uint8_t* p, int length, int index, WorldUpdateEntry* out);

// Whether the payload of a received message `id` is one its reader takes:
// the checks protocol_decode (or the world update's entry size) makes for
// that id, a map piece not empty. True for ids without a fixed layout here
// (the handshake, the version request, ids the client has no reader for).
bool protocol_payload_fits(int id, const uint8_t* p, int length);

// ---- encoding (client to server) -----------------------------------------
// Each writes the payload into `w`; check w->ok for room.
void protocol_encode(ByteWriter* w, const PacketPositionData& m);
void protocol_encode(ByteWriter* w, const PacketOrientationData& m);
void protocol_encode(ByteWriter* w, const PacketInputData& m);
void protocol_encode(ByteWriter* w, const PacketWeaponInput& m);
void protocol_encode(ByteWriter* w, const PacketHit& m);
void protocol_encode(ByteWriter* w, const PacketGrenade& m);
void protocol_encode(ByteWriter* w, const PacketSetTool& m);
void protocol_encode(ByteWriter* w, const PacketSetColor& m);
void protocol_encode(ByteWriter* w, const PacketExistingPlayer& m);
void protocol_encode(ByteWriter* w, const PacketBlockAction& m);
void protocol_encode(ByteWriter* w, const PacketBlockLine& m);
void protocol_encode(ByteWriter* w, const PacketChatMessage& m); // text terminated
void protocol_encode(ByteWriter* w, const PacketWeaponReload& m);
void protocol_encode(ByteWriter* w, const PacketChangeTeam& m);
void protocol_encode(ByteWriter* w, const ChangeWeaponPacket& m);
void protocol_encode(ByteWriter* w, const PacketMapCached& m);
void protocol_encode(ByteWriter* w, const PacketExtInfo& m);
// PacketVersionSend: identifier, version and the build description.
void protocol_encode_version(ByteWriter* w);
// The client's fixed extension answer: 0xC0, 0xC1 and 0xC2, version 1 each.
void protocol_encode_client_extensions(ByteWriter* w);
