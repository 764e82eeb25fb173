// network_protocol: the byte layouts of the game's messages.
#include "net/network_protocol.h"

#include <cstdio>


// ---- reader ----------------------------------------------------------------

ByteReader reader_make(const void* data, int length) {
    ByteReader r;
    r.data = (const uint8_t*)data;
    r.length = data && length > 0 ? length : 0;
    r.position = 0;
    r.ok = true;
    return r;
}

int reader_remaining(const ByteReader* r) {
    return r->length - r->position;
}

// True when `count` more bytes are there; otherwise marks the reader failed
// and moves it to the end so that every later read fails too.
static bool reader_take(ByteReader* r, int count) {
    if (count < 0 || reader_remaining(r) < count) {
        r->ok = false;
        r->position = r->length;
        return false;
    }
    return true;
}

uint8_t reader_u8(ByteReader* r) {
    if (!reader_take(r, 1))
        return 0;
    return r->data[r->position++];
}

int8_t reader_i8(ByteReader* r) {
    return (int8_t)reader_u8(r);
}

uint32_t reader_u32(ByteReader* r) {
    if (!reader_take(r, 4))
        return 0;
    const uint8_t* b = r->data + r->position;
    r->position += 4;
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

int32_t reader_i32(ByteReader* r) {
    return (int32_t)reader_u32(r);
}

float reader_f32(ByteReader* r) {
    uint32_t bits = reader_u32(r);
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

void reader_bytes(ByteReader* r, void* out, int count) {
    if (!reader_take(r, count)) {
        if (count > 0)
            memset(out, 0, (size_t)count);
        return;
    }
    memcpy(out, r->data + r->position, (size_t)count);
    r->position += count;
}

void reader_string(ByteReader* r, char* out, int size) {
    int n = 0;
    while (r->position < r->length) {
        uint8_t c = r->data[r->position++];
        if (c == 0)
            break;
        if (n < size - 1)
            out[n++] = (char)c;
    }
    if (size > 0)
        out[n] = 0;
}

// ---- writer ----------------------------------------------------------------

ByteWriter writer_make(void* data, int capacity) {
    ByteWriter w;
    w.data = (uint8_t*)data;
    w.capacity = data && capacity > 0 ? capacity : 0;
    w.position = 0;
    w.ok = true;
    return w;
}

void writer_bytes(ByteWriter* w, const void* data, int count) {
    if (count < 0 || w->capacity - w->position < count) {
        w->ok = false;
        return;
    }
    if (count > 0)
        memcpy(w->data + w->position, data, (size_t)count);
    w->position += count;
}

void writer_u8(ByteWriter* w, uint8_t v) {
    writer_bytes(w, &v, 1);
}

void writer_i8(ByteWriter* w, int8_t v) {
    writer_u8(w, (uint8_t)v);
}

void writer_u32(ByteWriter* w, uint32_t v) {
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    writer_bytes(w, b, 4);
}

void writer_i32(ByteWriter* w, int32_t v) {
    writer_u32(w, (uint32_t)v);
}

void writer_f32(ByteWriter* w, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    writer_u32(w, bits);
}

// ---- conventions -----------------------------------------------------------

void protocol_position_to_world(const float wire[3], float world[3]) {
    float x = wire[0], y = wire[1], z = wire[2];
    world[0] = x;
    world[1] = 63.0f - z;
    world[2] = y;
}

void protocol_position_to_wire(const float world[3], float wire[3]) {
    float x = world[0], h = world[1], y = world[2];
    wire[0] = x;
    wire[1] = y;
    wire[2] = 63.0f - h;
}

void protocol_direction_to_world(const float wire[3], float world[3]) {
    float x = wire[0], y = wire[1], z = wire[2];
    world[0] = x;
    world[1] = -z;
    world[2] = y;
}

void protocol_direction_to_wire(const float world[3], float wire[3]) {
    float x = world[0], h = world[1], y = world[2];
    wire[0] = x;
    wire[1] = y;
    wire[2] = -h;
}

void protocol_block_to_world(int32_t x, int32_t y, int32_t z, int64_t world[3]) {
    world[0] = x;
    world[1] = 63 - (int64_t)z;
    world[2] = y;
}

uint32_t protocol_color_from_bgr(const uint8_t bgr[3]) {
    return (uint32_t)bgr[2] | (uint32_t)bgr[1] << 8 | (uint32_t)bgr[0] << 16;
}

const char* protocol_build_description() {
    // git writes more than seven characters when seven would be ambiguous;
    // the description always carries exactly seven.
    static char description[32];
    if (!description[0])
        snprintf(description, sizeof description, "Cragmoor (Linux) %.7s", CRAGMOOR_REVISION);
    return description;
}

// ---- decoding --------------------------------------------------------------

static void read_vec3(ByteReader* r, float v[3]) {
    v[0] = reader_f32(r);
    v[1] = reader_f32(r);
    v[2] = reader_f32(r);
}

bool protocol_decode(const uint8_t* p, int length, PacketPositionData* out) {
    if (length < PACKET_POSITION_DATA_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->x = reader_f32(&r);
    out->y = reader_f32(&r);
    out->z = reader_f32(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketOrientationData* out) {
    if (length < PACKET_ORIENTATION_DATA_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->x = reader_f32(&r);
    out->y = reader_f32(&r);
    out->z = reader_f32(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketInputData* out) {
    if (length < PACKET_INPUT_DATA_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->keys = reader_u8(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketWeaponInput* out) {
    if (length < PACKET_WEAPON_INPUT_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->fire = reader_u8(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketSetHP* out) {
    if (length < PACKET_SET_HP_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->health = reader_u8(&r);
    out->type = reader_u8(&r);
    read_vec3(&r, out->source);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketHit* out) {
    if (length < PACKET_HIT_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->target = reader_u8(&r);
    out->type = reader_u8(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketGrenade* out) {
    if (length < PACKET_GRENADE_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->fuse = reader_f32(&r);
    read_vec3(&r, out->position);
    read_vec3(&r, out->velocity);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketSetTool* out) {
    if (length < PACKET_SET_TOOL_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->tool = reader_u8(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketSetColor* out) {
    if (length < PACKET_SET_COLOR_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    reader_bytes(&r, out->bgr, 3);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketExistingPlayer* out) {
    if (length < PACKET_EXISTING_PLAYER_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->team = reader_i8(&r);
    out->weapon = reader_u8(&r);
    out->tool = reader_u8(&r);
    out->kills = reader_u32(&r);
    reader_bytes(&r, out->bgr, 3);
    reader_string(&r, out->name, sizeof out->name);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketMoveObject* out) {
    if (length < PACKET_MOVE_OBJECT_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->object_id = reader_u8(&r);
    out->team = reader_u8(&r);
    read_vec3(&r, out->position);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketCreatePlayer* out) {
    if (length < PACKET_CREATE_PLAYER_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->weapon = reader_u8(&r);
    out->team = reader_i8(&r);
    read_vec3(&r, out->position);
    reader_string(&r, out->name, sizeof out->name);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketBlockAction* out) {
    if (length < PACKET_BLOCK_ACTION_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->action = reader_u8(&r);
    out->x = reader_i32(&r);
    out->y = reader_i32(&r);
    out->z = reader_i32(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketBlockLine* out) {
    if (length < PACKET_BLOCK_LINE_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    for (int i = 0; i < 3; i++)
        out->start[i] = reader_i32(&r);
    for (int i = 0; i < 3; i++)
        out->end[i] = reader_i32(&r);
    return r.ok;
}

// A fixed 10-byte team name field, NUL-padded but not always terminated.
static void read_team_name(ByteReader* r, char out[TEAM_NAME_SIZE]) {
    reader_bytes(r, out, TEAM_NAME_SIZE - 1);
    out[TEAM_NAME_SIZE - 1] = 0;
    // Stop at the first NUL so that padding garbage after it is not kept.
    out[strnlen(out, TEAM_NAME_SIZE - 1)] = 0;
}

// A 12-byte intel field: the holder in byte 0 when held, else a position.
static void read_intel(ByteReader* r, bool held, WireIntel* out) {
    uint8_t raw[12];
    reader_bytes(r, raw, sizeof raw);
    ByteReader field = reader_make(raw, sizeof raw);
    out->holder = held ? raw[0] : 0;
    if (held) {
        out->position[0] = out->position[1] = out->position[2] = 0;
    } else {
        read_vec3(&field, out->position);
    }
}

bool protocol_decode(const uint8_t* p, int length, PacketStateData* out) {
    if (length < PACKET_STATE_DATA_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    memset(out, 0, sizeof *out);
    out->player_id = reader_u8(&r);
    reader_bytes(&r, out->fog_bgr, 3);
    reader_bytes(&r, out->team_bgr[0], 3);
    reader_bytes(&r, out->team_bgr[1], 3);
    read_team_name(&r, out->team_name[0]);
    read_team_name(&r, out->team_name[1]);
    out->mode = reader_u8(&r);
    if (out->mode == MODE_CTF) {
        if (length < PACKET_STATE_DATA_CTF_LENGTH)
            return false;
        out->scores[0] = reader_u8(&r);
        out->scores[1] = reader_u8(&r);
        out->capture_limit = reader_u8(&r);
        // On the wire bit 0 means the second team's intel is carried (by
        // the first team) and bit 1 the first team's.
        uint8_t wire_flags = reader_u8(&r);
        out->intel_flags = (uint8_t)((wire_flags & 1) << 1 | (wire_flags & 2) >> 1);
        read_intel(&r, out->intel_flags & 1, &out->intel[0]);
        read_intel(&r, out->intel_flags & 2, &out->intel[1]);
        read_vec3(&r, out->base[0]);
        read_vec3(&r, out->base[1]);
    } else if (out->mode == MODE_TC) {
        if (length < PACKET_STATE_DATA_TC_LENGTH)
            return false;
        uint8_t count = reader_u8(&r);
        out->territory_count = count > TERRITORY_COUNT_MAX ? TERRITORY_COUNT_MAX : count;
        for (int i = 0; i < TERRITORY_COUNT_MAX; i++) {
            read_vec3(&r, out->territories[i].position);
            out->territories[i].team = reader_u8(&r);
        }
    }
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketKillAction* out) {
    if (length < PACKET_KILL_ACTION_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->victim = reader_u8(&r);
    out->killer = reader_u8(&r);
    out->type = reader_u8(&r);
    out->respawn = reader_u8(&r);
    return r.ok && out->type <= KILL_WEAPON_CHANGE;
}

bool protocol_decode(const uint8_t* p, int length, PacketChatMessage* out) {
    if (length < PACKET_CHAT_MESSAGE_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->type = reader_u8(&r);
    reader_string(&r, out->text, sizeof out->text);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketMapStart* out) {
    if (length < PACKET_MAP_START_LENGTH)
        return false;
    if (length > PACKET_MAP_START_LENGTH && length < PACKET_MAP_START_CRC_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->size = reader_u32(&r);
    out->has_crc = length >= PACKET_MAP_START_CRC_LENGTH;
    memset(out->crc, 0, sizeof out->crc);
    out->name[0] = 0;
    if (out->has_crc) {
        reader_bytes(&r, out->crc, 4);
        reader_string(&r, out->name, sizeof out->name);
    }
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketPlayerLeft* out) {
    if (length < PACKET_PLAYER_LEFT_LENGTH)
        return false;
    out->player_id = p[0];
    return true;
}

bool protocol_decode(const uint8_t* p, int length, PacketTerritoryCapture* out) {
    if (length < PACKET_TERRITORY_CAPTURE_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->index = reader_u8(&r);
    out->winning = reader_u8(&r);
    out->team = reader_u8(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketProgressBar* out) {
    if (length < PACKET_PROGRESS_BAR_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->index = reader_u8(&r);
    out->team = reader_u8(&r);
    out->rate = reader_i8(&r);
    out->progress = reader_f32(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketIntelCapture* out) {
    if (length < PACKET_INTEL_CAPTURE_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->winning = reader_u8(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketIntelPickup* out) {
    if (length < PACKET_INTEL_PICKUP_LENGTH)
        return false;
    out->player_id = p[0];
    return true;
}

bool protocol_decode(const uint8_t* p, int length, PacketIntelDrop* out) {
    if (length < PACKET_INTEL_DROP_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    read_vec3(&r, out->position);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketRestock* out) {
    if (length < PACKET_RESTOCK_LENGTH)
        return false;
    out->player_id = p[0];
    return true;
}

bool protocol_decode(const uint8_t* p, int length, PacketFogColor* out) {
    if (length < PACKET_FOG_COLOR_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    reader_u8(&r); // unused
    reader_bytes(&r, out->bgr, 3);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketWeaponReload* out) {
    if (length < PACKET_WEAPON_RELOAD_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->magazine = reader_u8(&r);
    out->reserve = reader_u8(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketChangeTeam* out) {
    if (length < PACKET_CHANGE_TEAM_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->team = reader_i8(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, ChangeWeaponPacket* out) {
    if (length < PACKET_CHANGE_WEAPON_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->player_id = reader_u8(&r);
    out->weapon = reader_u8(&r);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketMapCached* out) {
    if (length < PACKET_MAP_CACHED_LENGTH)
        return false;
    out->cached = p[0];
    return true;
}

bool protocol_decode(const uint8_t* p, int length, PacketExtInfo* out) {
    if (length < PACKET_EXT_INFO_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->count = reader_u8(&r);
    if (reader_remaining(&r) < 2 * out->count)
        return false;
    for (int i = 0; i < out->count; i++) {
        out->ids[i] = reader_u8(&r);
        out->versions[i] = reader_u8(&r);
    }
    return r.ok;
}

// ---- world update ----------------------------------------------------------

int protocol_world_update_entry_size(int length) {
    if (length > 0 && length % 24 == 0)
        return 24;
    if (length > 0 && length % 25 == 0)
        return 25;
    return 0;
}

int protocol_world_update_count(int length) {
    int size = protocol_world_update_entry_size(length);
    if (size == 0)
        return 0;
    int count = length / size;
    return count > 256 ? 256 : count;
}

bool protocol_world_update_entry(const uint8_t* p, int length, int index, WorldUpdateEntry* out) {
    int size = protocol_world_update_entry_size(length);
    if (size == 0 || index < 0 || index >= protocol_world_update_count(length))
        return false;
    ByteReader r = reader_make(p + (size_t)index * size, size);
    out->player_id = size == 24 ? (uint8_t)index : reader_u8(&r);
    read_vec3(&r, out->position);
    read_vec3(&r, out->orientation);
    return r.ok;
}

// ---- the layout check of a received message --------------------------------

namespace {

template <typename T>
bool decodes(const uint8_t* p, int length) {
    T scratch;
    return protocol_decode(p, length, &scratch);
}

} // namespace

bool protocol_payload_fits(int id, const uint8_t* p, int length) {
    if (length < 0 || (length > 0 && !p))
        return false;
    switch (id) {
    case PACKET_POSITION_DATA: return decodes<PacketPositionData>(p, length);
    case PACKET_ORIENTATION_DATA: return decodes<PacketOrientationData>(p, length);
    case PACKET_WORLD_UPDATE: return protocol_world_update_entry_size(length) != 0;
    case PACKET_INPUT_DATA: return decodes<PacketInputData>(p, length);
    case PACKET_WEAPON_INPUT: return decodes<PacketWeaponInput>(p, length);
    case PACKET_SET_HP: return decodes<PacketSetHP>(p, length);
    case PACKET_GRENADE: return decodes<PacketGrenade>(p, length);
    case PACKET_SET_TOOL: return decodes<PacketSetTool>(p, length);
    case PACKET_SET_COLOR: return decodes<PacketSetColor>(p, length);
    case PACKET_EXISTING_PLAYER: return decodes<PacketExistingPlayer>(p, length);
    case PACKET_MOVE_OBJECT: return decodes<PacketMoveObject>(p, length);
    case PACKET_CREATE_PLAYER: return decodes<PacketCreatePlayer>(p, length);
    case PACKET_BLOCK_ACTION: return decodes<PacketBlockAction>(p, length);
    case PACKET_BLOCK_LINE: return decodes<PacketBlockLine>(p, length);
    case PACKET_STATE_DATA: return decodes<PacketStateData>(p, length);
    case PACKET_KILL_ACTION: return decodes<PacketKillAction>(p, length);
    case PACKET_CHAT_MESSAGE: return decodes<PacketChatMessage>(p, length);
    case PACKET_MAP_START: return decodes<PacketMapStart>(p, length);
    case PACKET_MAP_CHUNK: return length > 0;
    case PACKET_PLAYER_LEFT: return decodes<PacketPlayerLeft>(p, length);
    case PACKET_TERRITORY_CAPTURE: return decodes<PacketTerritoryCapture>(p, length);
    case PACKET_PROGRESS_BAR: return decodes<PacketProgressBar>(p, length);
    case PACKET_INTEL_CAPTURE: return decodes<PacketIntelCapture>(p, length);
    case PACKET_INTEL_PICKUP: return decodes<PacketIntelPickup>(p, length);
    case PACKET_INTEL_DROP: return decodes<PacketIntelDrop>(p, length);
    case PACKET_RESTOCK: return decodes<PacketRestock>(p, length);
    case PACKET_FOG_COLOR: return decodes<PacketFogColor>(p, length);
    case PACKET_WEAPON_RELOAD: return decodes<PacketWeaponReload>(p, length);
    case PACKET_CHANGE_WEAPON: return decodes<ChangeWeaponPacket>(p, length);
    case PACKET_EXT_INFO: return decodes<PacketExtInfo>(p, length);
    default: return true; // no fixed layout (the handshake, the version request) or none known here
    }
}

// ---- encoding --------------------------------------------------------------

static void write_vec3(ByteWriter* w, const float v[3]) {
    writer_f32(w, v[0]);
    writer_f32(w, v[1]);
    writer_f32(w, v[2]);
}

void protocol_encode(ByteWriter* w, const PacketPositionData& m) {
    writer_f32(w, m.x);
    writer_f32(w, m.y);
    writer_f32(w, m.z);
}

void protocol_encode(ByteWriter* w, const PacketOrientationData& m) {
    writer_f32(w, m.x);
    writer_f32(w, m.y);
    writer_f32(w, m.z);
}

void protocol_encode(ByteWriter* w, const PacketInputData& m) {
    writer_u8(w, m.player_id);
    writer_u8(w, m.keys);
}

void protocol_encode(ByteWriter* w, const PacketWeaponInput& m) {
    writer_u8(w, m.player_id);
    writer_u8(w, m.fire & 3);
}

void protocol_encode(ByteWriter* w, const PacketHit& m) {
    writer_u8(w, m.target);
    writer_u8(w, m.type);
}

void protocol_encode(ByteWriter* w, const PacketGrenade& m) {
    writer_u8(w, m.player_id);
    writer_f32(w, m.fuse);
    write_vec3(w, m.position);
    write_vec3(w, m.velocity);
}

void protocol_encode(ByteWriter* w, const PacketSetTool& m) {
    writer_u8(w, m.player_id);
    writer_u8(w, m.tool);
}

void protocol_encode(ByteWriter* w, const PacketSetColor& m) {
    writer_u8(w, m.player_id);
    writer_bytes(w, m.bgr, 3);
}

void protocol_encode(ByteWriter* w, const PacketExistingPlayer& m) {
    writer_u8(w, m.player_id);
    writer_i8(w, m.team);
    writer_u8(w, m.weapon);
    writer_u8(w, m.tool);
    writer_u32(w, m.kills);
    writer_bytes(w, m.bgr, 3);
    writer_bytes(w, m.name, (int)strnlen(m.name, sizeof m.name - 1));
    writer_u8(w, 0);
}

void protocol_encode(ByteWriter* w, const PacketBlockAction& m) {
    writer_u8(w, m.player_id);
    writer_u8(w, m.action);
    writer_i32(w, m.x);
    writer_i32(w, m.y);
    writer_i32(w, m.z);
}

void protocol_encode(ByteWriter* w, const PacketBlockLine& m) {
    writer_u8(w, m.player_id);
    for (int i = 0; i < 3; i++)
        writer_i32(w, m.start[i]);
    for (int i = 0; i < 3; i++)
        writer_i32(w, m.end[i]);
}

void protocol_encode(ByteWriter* w, const PacketChatMessage& m) {
    writer_u8(w, m.player_id);
    writer_u8(w, m.type);
    writer_bytes(w, m.text, (int)strnlen(m.text, sizeof m.text - 1));
    writer_u8(w, 0);
}

void protocol_encode(ByteWriter* w, const PacketWeaponReload& m) {
    writer_u8(w, m.player_id);
    writer_u8(w, m.magazine);
    writer_u8(w, m.reserve);
}

void protocol_encode(ByteWriter* w, const PacketChangeTeam& m) {
    writer_u8(w, m.player_id);
    writer_i8(w, m.team);
}

void protocol_encode(ByteWriter* w, const ChangeWeaponPacket& m) {
    writer_u8(w, m.player_id);
    writer_u8(w, m.weapon);
}

void protocol_encode(ByteWriter* w, const PacketMapCached& m) {
    writer_u8(w, m.cached);
}

void protocol_encode(ByteWriter* w, const PacketExtInfo& m) {
    writer_u8(w, m.count);
    for (int i = 0; i < m.count; i++) {
        writer_u8(w, m.ids[i]);
        writer_u8(w, m.versions[i]);
    }
}

void protocol_encode_version(ByteWriter* w) {
    writer_u8(w, VERSION_CLIENT_ID);
    writer_u8(w, VERSION_MAJOR);
    writer_u8(w, VERSION_MINOR);
    writer_u8(w, VERSION_REVISION);
    const char* description = protocol_build_description();
    writer_bytes(w, description, (int)strlen(description));
}

void protocol_encode_client_extensions(ByteWriter* w) {
    static const uint8_t extensions[] = {3, 0xC0, 1, 0xC1, 1, 0xC2, 1};
    writer_bytes(w, extensions, sizeof extensions);
}
