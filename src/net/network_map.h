// network_map: the map download and the map cache.
//
// PacketMapStart announces a map, PacketMapChunk messages carry it as one
// zlib stream, PacketStateData ends it. A map the server names by checksum is
// taken from cache/ at once when there; every downloaded map is stored there
// under the CRC-32 of its decompressed bytes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/network_protocol.h"
#include "world/vxl.h"

// The decompressed map may be as long as the largest map the format can
// describe (a real one is a few MiB), the compressed stream as long as that
// map stored without compression and a little room for the stream's framing.
constexpr size_t NETWORK_MAP_LIMIT = VXL_MAX_BYTES;
constexpr size_t NETWORK_MAP_COMPRESSED_LIMIT = VXL_MAX_BYTES + (1u << 20);

extern int network_map_received; // compressed bytes so far
extern int network_map_size;     // compressed bytes announced
extern int network_map_loading;  // between PacketMapStart and PacketStateData
extern int network_map_cached;   // the announced map came from the cache
extern int network_maps_finished; // game states received, each ending a transfer

// How long the last transfer took, in seconds: from the announcement to the
// last message, then decompression and loading into the map store. The bytes
// are the compressed stream and the map.
struct MapTransferStats {
    double announced_at; // steady clock seconds of the announcement
    double download;
    double decompress;
    double load;
    size_t compressed_bytes;
    size_t map_bytes;
};
extern MapTransferStats network_map_stats;

void read_PacketMapStart(const PacketMapStart& message);
void read_PacketMapChunk(const uint8_t* payload, int length);

// The end of a transfer, run by the PacketStateData handler after the game
// state: decompress, load, cache, queue every chunk.
void network_map_finish();

// A transfer that can no longer finish (the connection ended): the loading
// state ends and what was received is dropped; the map stays as it is.
void network_map_abort();

// Decompresses a zlib stream of at most NETWORK_MAP_LIMIT bytes of output
// into a malloc'd buffer (*out, *out_size). False for a stream that is
// corrupt, truncated or too large; nothing is allocated then.
bool network_map_inflate(const uint8_t* data, size_t size, uint8_t** out, size_t* out_size);
