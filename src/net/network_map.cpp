// network_map: the map download and the map cache.
#include "net/network_map.h"

#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file.h"
#include "base/log.h"
#include "base/system.h"
#include "world/map.h"
#include "net/network.h"
#include "net/network_text.h"

// Receives a compressed map in pieces, unpacks it, loads it into the world and stores it on disk
// under its CRC-32. An announcement opens a transfer and first tries the cache; the pieces then
// collect in one growing buffer, and finishing or aborting closes the transfer and frees that
// buffer. A null buffer means that nothing is being collected, so pieces outside a transfer are
// dropped. The counters and statistics here outlive a transfer and start over at the next
// announcement, except the count of finished ones.
int network_map_received;
int network_map_size;
// 1 from the announcement until the transfer is finished or aborted, also when the map came from
// the cache.
int network_map_loading;
int network_map_cached;
// Counts each finish, including those that loaded nothing new: a cached map, an overflow or data
// that did not decompress.
int network_maps_finished;
MapTransferStats network_map_stats;

namespace {

constexpr size_t MIB = 1u << 20;

uint8_t* receive_buffer;
size_t receive_capacity;
bool receive_overflow; // the stream outgrew the limit: this transfer is void
std::chrono::steady_clock::time_point transfer_start;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Nulling the pointer makes a second call harmless and is what the piece handler and the finish
// test for.
void release_receive_buffer() {
    free(receive_buffer);
    receive_buffer = nullptr;
    receive_capacity = 0;
}

// Reads a cache file whole. Unlike file_load, a file that vanished or cannot
// be read is not fatal: the map is then simply downloaded.
uint8_t* read_cache_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return nullptr;
    uint8_t* data = nullptr;
    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        length = ftell(f);
    // An empty file, a failed ftell (-1) or a file above the limit is refused before anything is
    // allocated; the caller then sees null.
    if (length > 0 && (size_t)length <= NETWORK_MAP_LIMIT && fseek(f, 0, SEEK_SET) == 0) {
        data = (uint8_t*)malloc((size_t)length);
        CHECK_ALLOC(data, "read_PacketMapStart");
        if (fread(data, 1, (size_t)length, f) != (size_t)length) {
            free(data);
            data = nullptr;
        }
    }
    fclose(f);
    if (data)
        *size = (size_t)length;
    return data;
}

// Writes through a temporary file, so that an interrupted write never leaves
// a truncated map under a checksum name (cache files are used unchecked).
void write_cache_file(const char* path, const uint8_t* data, size_t size) {
    char temporary[64];
    snprintf(temporary, sizeof temporary, "%s.part", path);
    FILE* f = file_create_new_stream(temporary);
    if (!f)
        return;
    bool written = fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write; it also reports
    // errors that show up only when buffered bytes are flushed.
    written = fclose(f) == 0 && written;
    if (!written || !system_replace_file(temporary, path))
        remove(temporary);
}

bool load_cached_map(const uint8_t crc[4]) {
    char path[32];
    snprintf(path, sizeof path, "cache/%02X%02X%02X%02X.vxl", crc[0], crc[1], crc[2], crc[3]);
    log_info("%s", path);
    if (!file_exists(path))
        return false;
    size_t size = 0;
    uint8_t* data = read_cache_file(path, &size);
    if (!data) {
        log_warn("Cannot read the cached map %s", path);
        return false;
    }
    auto start = std::chrono::steady_clock::now();
    map_load_vxl(data, size);
    network_map_stats.load = seconds_since(start);
    network_map_stats.map_bytes = size;
    free(data);
    map_all_changed();
    return true;
}

} // namespace

void read_PacketMapStart(const PacketMapStart& message) {
    release_receive_buffer();
    receive_capacity = MIB;
    receive_buffer = (uint8_t*)malloc(receive_capacity);
    CHECK_ALLOC(receive_buffer, "read_PacketMapStart");
    receive_overflow = false;
    transfer_start = std::chrono::steady_clock::now();
    // Must come before the cache lookup, which fills in the load time and the size.
    network_map_stats = MapTransferStats{};
    network_map_stats.announced_at =
        std::chrono::duration<double>(transfer_start.time_since_epoch()).count();

    network_map_received = 0;
    network_joined = 0;
    network_map_loading = 1;
    network_map_cached = 0;
    // Clamped because the announced size is unsigned: 4294967295 becomes 2147483647 instead of -1.
    network_map_size = (int)(message.size > (uint32_t)INT32_MAX ? INT32_MAX : message.size);

    if (message.has_crc) {
        char name[sizeof message.name];
        network_text_decode_string(message.name, name, sizeof name);
        log_info("map name: %s", name);
        // The number is for the log alone; the cache lookup takes the four bytes as they came.
        uint32_t crc_le = (uint32_t)message.crc[0] | (uint32_t)message.crc[1] << 8
            | (uint32_t)message.crc[2] << 16 | (uint32_t)message.crc[3] << 24;
        log_info("map crc32: 0x%08X", crc_le);
        network_map_cached = load_cached_map(message.crc) ? 1 : 0;
        // A replay passes the same message through here without a server to answer.
        if (network_is_connected())
            network_send_packet(PACKET_MAP_CACHED, PacketMapCached{(uint8_t)network_map_cached});
    }

    if (network_hooks().map_started)
        network_hooks().map_started();
}

void read_PacketMapChunk(const uint8_t* payload, int length) {
    // Without an announced transfer there is no buffer to add to; appending
    // at the last transfer's count would put the piece behind bytes never
    // written and hand those to the decompressor.
    if (length <= 0 || receive_overflow || !receive_buffer)
        return;
    // Summed as size_t and checked against the limit before the copy, so the int counter grows
    // only by pieces that were accepted.
    size_t needed = (size_t)network_map_received + (size_t)length;
    if (needed > NETWORK_MAP_COMPRESSED_LIMIT) {
        log_error("Map data exceeds %zu bytes, the transfer is ignored", NETWORK_MAP_COMPRESSED_LIMIT);
        receive_overflow = true;
        release_receive_buffer();
        return;
    }
    if (needed > receive_capacity) {
        size_t capacity = receive_capacity ? receive_capacity : MIB;
        // Doubling keeps reallocations rare, and the loop covers a piece larger than one doubling:
        // at 1 MiB, a need of 1 MiB and one byte gives 2 MiB, a need of 5 MiB gives 8 MiB.
        while (capacity < needed)
            capacity *= 2;
        uint8_t* grown = (uint8_t*)realloc(receive_buffer, capacity);
        CHECK_ALLOC(grown, "read_PacketMapChunk");
        receive_buffer = grown;
        receive_capacity = capacity;
    }
    memcpy(receive_buffer + network_map_received, payload, (size_t)length);
    network_map_received += length;
}

// The unpacked size is not known beforehand, so the whole input is decompressed again into a
// buffer twice as large until it fits: a 5 MiB map is tried at 1, 2, 4 and 8 MiB, as far as the
// limit allows. On true the caller owns *out and must free it; on false both outputs are
// untouched.
bool network_map_inflate(const uint8_t* data, size_t size, uint8_t** out, size_t* out_size) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    CHECK_ALLOC(decompressor, "read_PacketStateData");
    size_t capacity = MIB;
    uint8_t* buffer = nullptr;
    bool done = false;
    for (;;) {
        uint8_t* grown = (uint8_t*)realloc(buffer, capacity);
        CHECK_ALLOC(grown, "read_PacketStateData");
        buffer = grown;
        size_t actual = 0;
        libdeflate_result result = libdeflate_zlib_decompress(decompressor, data, size, buffer, capacity, &actual);
        if (result == LIBDEFLATE_SUCCESS) {
            *out = buffer;
            *out_size = actual;
            done = true;
            break;
        }
        // Only a lack of space is worth another try; damaged data fails at any size. The last try
        // is made at exactly the limit.
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= NETWORK_MAP_LIMIT)
            break;
        capacity = capacity * 2 > NETWORK_MAP_LIMIT ? NETWORK_MAP_LIMIT : capacity * 2;
    }
    libdeflate_free_decompressor(decompressor);
    if (!done)
        free(buffer);
    return done;
}

// Also fine with no transfer open. The map now loaded stays, and the transfer is not counted as
// finished.
void network_map_abort() {
    if (network_map_loading)
        log_info("Map transfer ended after %i bytes", network_map_received);
    network_map_loading = 0;
    receive_overflow = false;
    release_receive_buffer();
}

void network_map_finish() {
    network_map_loading = 0;
    network_maps_finished++;
    log_info("map data was %i bytes", network_map_received);
    network_map_stats.download = seconds_since(transfer_start);
    network_map_stats.compressed_bytes = (size_t)network_map_received;
    // A game state without an announced map (or with a cached one) keeps the
    // map; an oversized stream was reported when it overflowed.
    if (network_map_cached || receive_overflow || !receive_buffer) {
        // The announcement allocates a buffer even when the cache then supplies the map, so it has
        // to be freed on this path too.
        release_receive_buffer();
        return;
    }
    auto start = std::chrono::steady_clock::now();
    uint8_t* map_data = nullptr;
    size_t map_size = 0;
    bool inflated = network_map_inflate(receive_buffer, (size_t)network_map_received, &map_data, &map_size);
    network_map_stats.decompress = seconds_since(start);
    // The compressed bytes are no longer needed, so they go before the map is loaded; the received
    // count stays for the message below.
    release_receive_buffer();
    if (!inflated) {
        log_error("Map data does not decompress (%i bytes), keeping the previous map",
                  network_map_received);
        return;
    }
    start = std::chrono::steady_clock::now();
    map_load_vxl(map_data, map_size);
    network_map_stats.load = seconds_since(start);
    network_map_stats.map_bytes = map_size;

    // Taken over the unpacked map, the same bytes that are written to the cache file.
    uint32_t crc = libdeflate_crc32(0, map_data, map_size);
    char path[32];
    snprintf(path, sizeof path, "cache/%08X.vxl", crc);
    log_info("%s", path);
    write_cache_file(path, map_data, map_size);

    map_all_changed();
    free(map_data);
}
