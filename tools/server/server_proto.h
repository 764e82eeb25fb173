// server_proto: the game messages as the server writes and reads them.
//
// Encoders build whole messages (id byte first) for the server-to-client
// direction; the decoder reads one client message, checks its length against
// the layout for its id and gives both the typed values the game uses and a
// list of named fields for the message record. Positions stay in wire axes
// (x, y horizontal, z down, z = 63 the bottom layer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum ProtoId : uint8_t {
    PROTO_POSITION_DATA = 0,
    PROTO_ORIENTATION_DATA = 1,
    PROTO_WORLD_UPDATE = 2,
    PROTO_INPUT_DATA = 3,
    PROTO_WEAPON_INPUT = 4,
    PROTO_HIT = 5, // to the server; PROTO_SET_HP to the client
    PROTO_SET_HP = 5,
    PROTO_GRENADE = 6,
    PROTO_SET_TOOL = 7,
    PROTO_SET_COLOR = 8,
    PROTO_EXISTING_PLAYER = 9,
    PROTO_SHORT_PLAYER_DATA = 10,
    PROTO_MOVE_OBJECT = 11,
    PROTO_CREATE_PLAYER = 12,
    PROTO_BLOCK_ACTION = 13,
    PROTO_BLOCK_LINE = 14,
    PROTO_STATE_DATA = 15,
    PROTO_KILL_ACTION = 16,
    PROTO_CHAT_MESSAGE = 17,
    PROTO_MAP_START = 18,
    PROTO_MAP_CHUNK = 19,
    PROTO_PLAYER_LEFT = 20,
    PROTO_TERRITORY_CAPTURE = 21,
    PROTO_PROGRESS_BAR = 22,
    PROTO_INTEL_CAPTURE = 23,
    PROTO_INTEL_PICKUP = 24,
    PROTO_INTEL_DROP = 25,
    PROTO_RESTOCK = 26,
    PROTO_FOG_COLOR = 27,
    PROTO_WEAPON_RELOAD = 28,
    PROTO_CHANGE_TEAM = 29,
    PROTO_CHANGE_WEAPON = 30,
    PROTO_MAP_CACHED = 31, // to the server; PROTO_HANDSHAKE_INIT to the client
    PROTO_HANDSHAKE_INIT = 31,
    PROTO_HANDSHAKE_RETURN = 32,
    PROTO_VERSION_GET = 33,
    PROTO_VERSION_SEND = 34,
    PROTO_EXT_INFO = 60,
};

constexpr int PROTO_TEAM_SPECTATOR = -1;
constexpr int PROTO_MAX_TERRITORIES = 16;

using ProtoBytes = std::vector<uint8_t>;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// The name of a message id in the given direction ("?" for unused ids).
const char* proto_name(uint8_t id, bool to_server);

// ---- server to client ----

struct WorldEntry {
    uint8_t id;
    Vec3 position, orientation;
};

struct IntelState {
    bool held = false;
    uint8_t holder = 0;
    Vec3 position;
};

struct Territory {
    Vec3 position;
    uint8_t team = 255; // 0, 1 or 255 for nobody
};

struct StateInfo {
    uint8_t player_id = 0;
    Rgb fog, team_color[2];
    std::string team_name[2];
    uint8_t mode = 0; // 0 capture the intel, 1 territory control
    // capture the intel
    uint8_t score[2] = {0, 0};
    uint8_t capture_limit = 10;
    IntelState intel[2];    // intel[t] is team t's own intel (the other team carries it)
    Vec3 base[2];
    // territory control
    uint8_t territory_count = 0;
    Territory territories[PROTO_MAX_TERRITORIES];
};

ProtoBytes proto_position(Vec3 p);
ProtoBytes proto_orientation(Vec3 o);
// The 25-byte entry form, one entry per player named; a count that is a
// multiple of 24 gets its last entry twice (see the encoder).
ProtoBytes proto_world_update(const std::vector<WorldEntry>& entries);
ProtoBytes proto_input_data(uint8_t player, uint8_t keys);
ProtoBytes proto_weapon_input(uint8_t player, uint8_t fire);
ProtoBytes proto_set_hp(uint8_t health, uint8_t damage_type, Vec3 source);
ProtoBytes proto_grenade(uint8_t player, float fuse, Vec3 position, Vec3 velocity);
ProtoBytes proto_set_tool(uint8_t player, uint8_t tool);
ProtoBytes proto_set_color(uint8_t player, Rgb color);
ProtoBytes proto_existing_player(uint8_t player, int team, uint8_t weapon, uint8_t tool,
                                 uint32_t kills, Rgb color, const std::string& name);
ProtoBytes proto_move_object(uint8_t object, uint8_t team, Vec3 position);
ProtoBytes proto_create_player(uint8_t player, uint8_t weapon, int team, Vec3 position,
                               const std::string& name);
ProtoBytes proto_block_action(uint8_t player, uint8_t action, int x, int y, int z);
ProtoBytes proto_block_line(uint8_t player, int x1, int y1, int z1, int x2, int y2, int z2);
ProtoBytes proto_state_data(const StateInfo& state);
ProtoBytes proto_kill_action(uint8_t victim, uint8_t killer, uint8_t kill_type, uint8_t respawn);
ProtoBytes proto_chat(uint8_t player, uint8_t type, const std::string& text);
ProtoBytes proto_map_start(uint32_t size, uint32_t crc, const std::string& name);
ProtoBytes proto_map_chunk(const uint8_t* data, size_t length);
ProtoBytes proto_player_left(uint8_t player);
ProtoBytes proto_territory_capture(uint8_t index, uint8_t winning, uint8_t team);
ProtoBytes proto_progress_bar(uint8_t index, uint8_t team, int8_t rate, float progress);
ProtoBytes proto_intel_capture(uint8_t player, uint8_t winning);
ProtoBytes proto_intel_pickup(uint8_t player);
ProtoBytes proto_intel_drop(uint8_t player, Vec3 position);
ProtoBytes proto_restock(uint8_t player);
ProtoBytes proto_fog_color(Rgb color);
ProtoBytes proto_weapon_reload(uint8_t player, uint8_t magazine, uint8_t reserve);
ProtoBytes proto_change_weapon(uint8_t player, uint8_t weapon);
ProtoBytes proto_handshake_init(const std::vector<uint8_t>& challenge);
ProtoBytes proto_version_get();
ProtoBytes proto_ext_info(const std::vector<std::pair<uint8_t, uint8_t>>& extensions);

// ---- client to server ----

// One named value of a decoded message, for the record.
struct ProtoField {
    enum Kind { INT, FLOAT, TEXT, HEX, INT_LIST } kind;
    std::string name;
    int64_t i = 0;
    float f = 0;
    std::string s;            // TEXT: the bytes as sent; HEX: raw bytes
    std::vector<int> list;
};

struct ClientMessage {
    uint8_t id = 0;
    const char* name = "?";
    bool ok = false;
    std::string error;        // why it was dropped, when not ok
    bool non_finite = false;  // dropped for a number that is not finite (NaN or infinite)
    std::vector<ProtoField> fields;

    // Typed values; which are set depends on the id.
    uint8_t player = 0;       // the player id the message names
    int team = 0;
    uint8_t weapon = 0, tool = 0, keys = 0, fire = 0, hit_type = 0, action = 0;
    uint8_t chat_type = 0, magazine = 0, reserve = 0, cached = 0;
    uint32_t kills = 0;
    Rgb color;
    Vec3 position, direction; // positions, orientation / velocity
    float fuse = 0;
    int block[6] = {0, 0, 0, 0, 0, 0}; // x, y, z (and the line's end x, y, z)
    std::string text;         // name, chat text or build description
    std::vector<uint8_t> bytes;  // handshake answer
    uint8_t version[4] = {0, 0, 0, 0}; // client identifier, major, minor, revision
    std::vector<std::pair<uint8_t, uint8_t>> extensions;
};

// Decodes one whole client message (id byte first). Never reads outside
// [data, data + length); a message that does not fit its layout comes back
// with ok false and the reason in error.
ClientMessage proto_decode_client(const uint8_t* data, size_t length);

// The decoded fields as one JSON object text ("{...}").
std::string proto_fields_json(const std::vector<ProtoField>& fields);
// A JSON string literal; bytes outside printable ASCII are escaped, so the
// result is valid whatever a client sent.
std::string proto_json_string(const std::string& s);
std::string proto_hex(const uint8_t* data, size_t length);
