// network_protocol: the byte layouts of the game's messages.
#include "net/network_protocol.h"

#include "base/system.h"

#include <array>
#include <cstdio>


// ---- reader ----------------------------------------------------------------

ByteReader reader_make(const void* data, int length) {
    // Null data or a length of zero or less gives an empty reader whose `ok` is still true; it
    // only turns false at the first read that needs a byte.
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
    // The count is compared with what remains instead of being added to the position, so a huge
    // count cannot overflow. A count of 0 succeeds even at the end.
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
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
    // not fit a signed int. The bytes 01 02 00 00 give 0x0201 = 513 on a host of either byte
    // order.
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

int32_t reader_i32(ByteReader* r) {
    return (int32_t)reader_u32(r);
}

float reader_f32(ByteReader* r) {
    uint32_t bits = reader_u32(r);
    float v;
    // Copying the bits is the defined way to reinterpret them; a pointer cast would break the
    // aliasing rules.
    memcpy(&v, &bits, sizeof v);
    return v;
}

void reader_bytes(ByteReader* r, void* out, int count) {
    // A field that is only partly there is zeroed whole, so the caller never sees uninitialised or
    // half-read bytes.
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
    // Reading goes on after `out` is full so that the next field starts behind the terminator:
    // with size 4, "HELLO" and its NUL leave "HEL" and move the reader 6 bytes. Running out of
    // data without a NUL is accepted and leaves `ok` as it was.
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
    // The other writers all end up here, so this is the one capacity check. A refused write leaves
    // the position alone, and a shorter one after it may still go in; the buffer is therefore a
    // whole message only if `ok` holds at the end.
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
    // Low byte first by shifting, which does not depend on the host's byte order.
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
    // All three values are read before any is written, so `wire` and `world` may be the same
    // array. The same holds for the three conversions below.
    float x = wire[0], y = wire[1], z = wire[2];
    world[0] = x;
    // The depth flip is its own inverse, which is why both directions call the same function: wire
    // z 60 becomes height 3, and height 3 becomes 60 again.
    world[1] = map_depth_of(z);
    world[2] = y;
}

void protocol_position_to_wire(const float world[3], float wire[3]) {
    float x = world[0], h = world[1], y = world[2];
    wire[0] = x;
    wire[1] = y;
    wire[2] = map_depth_of(h);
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

uint32_t protocol_color_from_bgr(const uint8_t bgr[3]) {
    // The bytes B=10, G=20, R=30 become 30 | 20 << 8 | 10 << 16 = 0x0A141E.
    return (uint32_t)bgr[2] | (uint32_t)bgr[1] << 8 | (uint32_t)bgr[0] << 16;
}

const char* protocol_build_description() {
    // git writes more than seven characters when seven would be ambiguous;
    // the description always carries exactly seven.
    static char description[32];
    // The static buffer starts zeroed, so an empty first character means it has not been built
    // yet. Later calls return the same pointer, which stays valid for the whole run.
    if (!description[0])
        snprintf(description, sizeof description, "Cragmoor (%s) %.7s", system_name(), CRAGMOOR_REVISION);
    return description;
}

// ---- the layouts with codecs of their own ----------------------------------

static void read_vec3(ByteReader* r, float v[3]) {
    v[0] = reader_f32(r);
    v[1] = reader_f32(r);
    v[2] = reader_f32(r);
}

static void write_vec3(ByteWriter* w, const float v[3]) {
    writer_f32(w, v[0]);
    writer_f32(w, v[1]);
    writer_f32(w, v[2]);
}

// A fixed 10-byte team name field, NUL-padded but not always terminated.
static void read_team_name(ByteReader* r, char out[TEAM_NAME_SIZE]) {
    reader_bytes(r, out, TEAM_NAME_SIZE - 1);
    out[TEAM_NAME_SIZE - 1] = 0;
    // Stop at the first NUL so that padding garbage after it is not kept.
    out[strnlen(out, TEAM_NAME_SIZE - 1)] = 0;
}

static void write_team_name(ByteWriter* w, const char name[TEAM_NAME_SIZE]) {
    // The zeroed field supplies the padding. A name of ten characters fills it completely and
    // travels without a terminator, which the reader above allows for.
    char field[TEAM_NAME_SIZE - 1] = {};
    memcpy(field, name, strnlen(name, TEAM_NAME_SIZE - 1));
    writer_bytes(w, field, sizeof field);
}

// A 12-byte intel field: the holder in byte 0 when held, else a position.
static void read_intel(ByteReader* r, bool held, WireIntel* out) {
    uint8_t raw[12];
    // All 12 bytes are consumed in either form, so the fields after this one keep their offsets
    // whether or not the intel is held.
    reader_bytes(r, raw, sizeof raw);
    ByteReader field = reader_make(raw, sizeof raw);
    // Holder 0 is also a valid slot number, so the holder means something only together with its
    // bit in `intel_flags`.
    out->holder = held ? raw[0] : 0;
    if (held) {
        out->position[0] = out->position[1] = out->position[2] = 0;
    } else {
        read_vec3(&field, out->position);
    }
}

static void write_intel(ByteWriter* w, bool held, const WireIntel& intel) {
    if (held) {
        // The eleven bytes after the holder are sent as zeros, keeping the field as long as a
        // position.
        uint8_t raw[12] = {intel.holder};
        writer_bytes(w, raw, sizeof raw);
    } else {
        write_vec3(w, intel.position);
    }
}

// On the wire bit 0 means the second team's intel is carried (by the first
// team) and bit 1 the first team's: the record's form with the bits swapped,
// both ways.
static uint8_t intel_flags_swapped(uint8_t flags) {
    // 1 becomes 2, 2 becomes 1, and 0 and 3 stay; higher bits are dropped. Applying it twice gives
    // back the low two bits.
    return (uint8_t)((flags & 1) << 1 | (flags & 2) >> 1);
}

bool protocol_decode(const uint8_t* p, int length, PacketStateData* out) {
    if (length < PACKET_STATE_DATA_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    // Clearing first leaves the data of the mode that was not sent at zero, and for an unknown
    // mode the data of both.
    memset(out, 0, sizeof *out);
    out->player_id = reader_u8(&r);
    reader_bytes(&r, out->fog_bgr, 3);
    reader_bytes(&r, out->team_bgr[0], 3);
    reader_bytes(&r, out->team_bgr[1], 3);
    read_team_name(&r, out->team_name[0]);
    read_team_name(&r, out->team_name[1]);
    out->mode = reader_u8(&r);
    if (out->mode == MODE_CTF) {
        // The header check covered 31 bytes only. This mode adds 4 single bytes, two 12-byte intel
        // fields and two 12-byte bases, 52 in all.
        if (length < PACKET_STATE_DATA_CTF_LENGTH)
            return false;
        out->scores[0] = reader_u8(&r);
        out->scores[1] = reader_u8(&r);
        out->capture_limit = reader_u8(&r);
        // Swapped before the intel fields are read, since their form depends on it. A wire value
        // of 1 becomes 2 here, so the second field is read as a holder and the first as a
        // position.
        out->intel_flags = intel_flags_swapped(reader_u8(&r));
        read_intel(&r, out->intel_flags & 1, &out->intel[0]);
        read_intel(&r, out->intel_flags & 2, &out->intel[1]);
        read_vec3(&r, out->base[0]);
        read_vec3(&r, out->base[1]);
    } else if (out->mode == MODE_TC) {
        if (length < PACKET_STATE_DATA_TC_LENGTH)
            return false;
        uint8_t count = reader_u8(&r);
        out->territory_count = count > TERRITORY_COUNT_MAX ? TERRITORY_COUNT_MAX : count;
        // All 16 entries are on the wire whatever the count says, 1 + 16 x 13 = 209 bytes. Only
        // the first `territory_count` are meant to be used; a count of 20 was cut to 16 above.
        for (int i = 0; i < TERRITORY_COUNT_MAX; i++) {
            read_vec3(&r, out->territories[i].position);
            out->territories[i].team = reader_u8(&r);
        }
    }
    return r.ok;
}

void protocol_encode(ByteWriter* w, const PacketStateData& m) {
    writer_u8(w, m.player_id);
    writer_bytes(w, m.fog_bgr, 3);
    writer_bytes(w, m.team_bgr[0], 3);
    writer_bytes(w, m.team_bgr[1], 3);
    write_team_name(w, m.team_name[0]);
    write_team_name(w, m.team_name[1]);
    writer_u8(w, m.mode);
    if (m.mode == MODE_CTF) {
        writer_u8(w, m.scores[0]);
        writer_u8(w, m.scores[1]);
        writer_u8(w, m.capture_limit);
        writer_u8(w, intel_flags_swapped(m.intel_flags));
        write_intel(w, m.intel_flags & 1, m.intel[0]);
        write_intel(w, m.intel_flags & 2, m.intel[1]);
        write_vec3(w, m.base[0]);
        write_vec3(w, m.base[1]);
    } else if (m.mode == MODE_TC) {
        writer_u8(w, m.territory_count);
        // Every slot is written, used or not, because the decoder refuses a payload shorter than
        // the full table.
        for (const WireTerritory& territory : m.territories) {
            write_vec3(w, territory.position);
            writer_u8(w, territory.team);
        }
    }
}

bool protocol_decode(const uint8_t* p, int length, PacketMapStart* out) {
    if (length < PACKET_MAP_START_LENGTH)
        return false;
    // Five to seven bytes would hold a broken checksum, so they are refused instead of being taken
    // as the size-only form.
    if (length > PACKET_MAP_START_LENGTH && length < PACKET_MAP_START_CRC_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->size = reader_u32(&r);
    out->has_crc = length >= PACKET_MAP_START_CRC_LENGTH;
    // Set even when absent, so a size-only message leaves a zero checksum and an empty name;
    // `has_crc` tells that apart from a real checksum of zero.
    memset(out->crc, 0, sizeof out->crc);
    out->name[0] = 0;
    if (out->has_crc) {
        reader_bytes(&r, out->crc, 4);
        reader_string(&r, out->name, sizeof out->name);
    }
    return r.ok;
}

void protocol_encode(ByteWriter* w, const PacketMapStart& m) {
    writer_u32(w, m.size);
    // The short form ends after the size; a name in the record is not sent without a checksum.
    if (!m.has_crc)
        return;
    writer_bytes(w, m.crc, 4);
    writer_bytes(w, m.name, (int)strnlen(m.name, sizeof m.name - 1));
    writer_u8(w, 0);
}

bool protocol_decode(const uint8_t* p, int length, PacketExtInfo* out) {
    if (length < PACKET_EXT_INFO_LENGTH)
        return false;
    ByteReader r = reader_make(p, length);
    out->count = reader_u8(&r);
    // Checked before the loop so that a short list is refused whole: a count of 3 needs 6 more
    // bytes. A one-byte count cannot exceed the 255 places in the arrays, and bytes after the last
    // pair are ignored.
    if (reader_remaining(&r) < 2 * out->count)
        return false;
    for (int i = 0; i < out->count; i++) {
        out->ids[i] = reader_u8(&r);
        out->versions[i] = reader_u8(&r);
    }
    return r.ok;
}

void protocol_encode(ByteWriter* w, const PacketExtInfo& m) {
    writer_u8(w, m.count);
    for (int i = 0; i < m.count; i++) {
        writer_u8(w, m.ids[i]);
        writer_u8(w, m.versions[i]);
    }
}

// ---- world update ----------------------------------------------------------

int protocol_world_update_entry_size(int length) {
    // The order decides lengths that fit both forms: 600 bytes are read as 25 entries of 24, not
    // 24 entries of 25.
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
    // The cap matches the `entries` array and the range of a one-byte player id: 7200 bytes hold
    // 300 entries, of which 256 are read.
    return count > 256 ? 256 : count;
}

bool protocol_world_update_entry(const uint8_t* p, int length, int index, WorldUpdateEntry* out) {
    int size = protocol_world_update_entry_size(length);
    if (size == 0 || index < 0 || index >= protocol_world_update_count(length))
        return false;
    // The reader covers just this entry, so entries can be read in any order and one cannot run
    // into the next.
    ByteReader r = reader_make(p + (size_t)index * size, size);
    // The 24-byte form has no id byte; the place in the list is the player.
    out->player_id = size == 24 ? (uint8_t)index : reader_u8(&r);
    read_vec3(&r, out->position);
    read_vec3(&r, out->orientation);
    return r.ok;
}

bool protocol_decode(const uint8_t* p, int length, PacketWorldUpdate* out) {
    if (protocol_world_update_entry_size(length) == 0)
        return false;
    out->count = protocol_world_update_count(length);
    for (int i = 0; i < out->count; i++)
        if (!protocol_world_update_entry(p, length, i, &out->entries[i]))
            return false;
    return true;
}

void protocol_encode(ByteWriter* w, const PacketWorldUpdate& m) {
    int count = m.count < 0 ? 0 : m.count > 256 ? 256 : m.count;
    // The short form is possible only if each id equals its index: ids 0, 1, 2 drop the id byte,
    // while 0, 2 need it. No entries at all write an empty payload, which the decoder refuses.
    bool by_slot = true;
    for (int i = 0; i < count; i++)
        by_slot = by_slot && m.entries[i].player_id == i;
    for (int i = 0; i < count; i++) {
        if (!by_slot)
            writer_u8(w, m.entries[i].player_id);
        write_vec3(w, m.entries[i].position);
        write_vec3(w, m.entries[i].orientation);
    }
}

// ---- the table's checks by id ------------------------------------------------

namespace {

using PayloadCheck = bool (*)(const uint8_t* p, int length);

// Each instantiation is a plain function that fits the table's pointer type. Overload resolution
// picks the generic decoder or the record's own codec.
template <typename T>
bool decodes(const uint8_t* p, int length) {
    T scratch;
    return protocol_decode(p, length, &scratch);
}

// A plain layout: the fixed part exactly, or with its text ending in the
// terminator. A layout of its own: it decodes and takes all the bytes there
// are.
template <typename T>
bool sent_exactly(const uint8_t* p, int length) {
    if constexpr (ProtocolPlain<T>) {
        constexpr const auto& layout = ProtocolMessage<T>::layout;
        if (!layout.tail)
            return length == layout.fixed;
        // The length must exceed the fixed part, or a zero that ends the fixed part would pass for
        // the text's terminator.
        if (layout.terminated)
            return length > layout.fixed && p[length - 1] == 0;
        return length >= layout.fixed;
    } else {
        T record;
        if (!protocol_decode(p, length, &record))
            return false;
        // Encoding the record again gives the length it should have had: an extension count of 2
        // makes 5 bytes, so a payload of 7 decodes but is refused here. The extension list is the
        // only such layout sent to the server, at most 1 + 2 x 255 = 511 bytes, so the buffer has
        // room.
        uint8_t again[1024];
        ByteWriter w = writer_make(again, sizeof again);
        protocol_encode(&w, record);
        return w.ok && w.position == length;
    }
}

// Indexed by message id, with null for an id without a record. The directions need separate tables
// because an id can mean different records each way: 5 is PacketSetHP when received and PacketHit
// when sent.
struct PayloadChecks {
    std::array<PayloadCheck, 256> received; // ids from the server
    std::array<PayloadCheck, 256> sent;     // ids to the server
};

// Two records for one id in one direction would make the table ambiguous;
// this is no constant expression, so such a table does not compile.
inline void two_records_for_one_id() {}

template <typename T>
constexpr void add_checks(PayloadChecks* checks) {
    constexpr int id = ProtocolMessage<T>::layout.id;
    constexpr uint8_t directions = ProtocolMessage<T>::layout.directions;
    // Two separate tests, not an else, so that WIRE_BOTH (3) fills both tables.
    if (directions & WIRE_TO_CLIENT) {
        if (checks->received[id])
            two_records_for_one_id();
        checks->received[id] = decodes<T>;
    }
    if (directions & WIRE_TO_SERVER) {
        if (checks->sent[id])
            two_records_for_one_id();
        checks->sent[id] = sent_exactly<T>;
    }
}

template <typename... T>
constexpr PayloadChecks make_checks(ProtocolRecordList<T...>) {
    // The braces set every pointer to null, which the duplicate test in add_checks and the lookups
    // below rely on.
    PayloadChecks checks{};
    (add_checks<T>(&checks), ...);
    return checks;
}

// Being constexpr forces the table to be built during compilation, and that is what turns a
// duplicate id into a compile error. A record missing from ProtocolRecords gets no check:
// received, it is let through; sent, it is refused.
constexpr PayloadChecks PAYLOAD_CHECKS = make_checks(ProtocolRecords{});

} // namespace

bool protocol_payload_fits(int id, const uint8_t* p, int length) {
    // A null pointer is accepted only with length 0. The id range guards the 256-entry tables.
    if (length < 0 || (length > 0 && !p) || id < 0 || id > 255)
        return false;
    if (PayloadCheck check = PAYLOAD_CHECKS.received[id])
        return check(p, length);
    // Map pieces have no record and so no entry in the table; the one demand on them is at least
    // one byte.
    if (id == PACKET_MAP_CHUNK)
        return length > 0;
    return true; // no record (the handshake, the version request) or none known here
}

bool protocol_payload_exact(int id, const uint8_t* p, int length) {
    if (length < 0 || (length > 0 && !p) || id < 0 || id > 255)
        return false;
    if (id == PACKET_HANDSHAKE_RETURN)
        return true; // the server's bytes, echoed
    PayloadCheck check = PAYLOAD_CHECKS.sent[id];
    // An id without an entry is refused here, the opposite of the received side, which lets
    // unknown ids pass.
    return check && check(p, length);
}

// ---- the client's own answers --------------------------------------------------

void protocol_encode_version(ByteWriter* w) {
    PacketVersionSend m {VERSION_CLIENT_ID, VERSION_MAJOR, VERSION_MINOR, VERSION_REVISION, {}};
    // The copy is cut to 63 characters and terminated, but the terminator is not sent. On Linux
    // with a seven-character revision the text is 24 characters, making a payload of 4 + 24 = 28
    // bytes.
    snprintf(m.description, sizeof m.description, "%s", protocol_build_description());
    protocol_encode(w, m);
}

void protocol_encode_client_extensions(ByteWriter* w) {
    PacketExtInfo m {};
    // Must match the number of ids below, since both the loop and the encoder run to it. The
    // payload is 1 + 3 x 2 = 7 bytes.
    m.count = 3;
    const uint8_t ids[3] = {0xC0, 0xC1, 0xC2};
    for (int i = 0; i < m.count; i++) {
        m.ids[i] = ids[i];
        m.versions[i] = 1;
    }
    protocol_encode(w, m);
}
