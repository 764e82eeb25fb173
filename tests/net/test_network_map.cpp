// The map transfer: announcement, pieces, decompression, loading, the cache.
#include <gtest/gtest.h>

#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "mapgen.h"
#include "net/network_map.h"
#include "test_network_doubles.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Allocates for libdeflate's worst-case bound, then shrinks to the size actually written. The
// inner call runs before the outer resize, so the compressor still sees the full buffer. Level 0
// stores the data uncompressed, which one test uses to get a stream as large as the map.
Bytes zlib_compress(const Bytes& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

uint32_t crc32_of(const Bytes& data) {
    return libdeflate_crc32(0, data.data(), data.size());
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two small worlds that differ at one cell: the floating one has a block at
// world (101, 23, 101) where the flat one has air.
const Bytes& flat_vxl() {
    // Built on the first call and kept for the whole process, so tests can take references to it
    // and the generator runs once.
    static Bytes bytes = [] {
        MapgenWorld world;
        mapgen_fixture_flat(&world);
        return mapgen_write_vxl(world);
    }();
    return bytes;
}
const Bytes& floating_vxl() {
    static Bytes bytes = [] {
        MapgenWorld world;
        mapgen_fixture_floating(&world);
        return mapgen_write_vxl(world);
    }();
    return bytes;
}
// Tells by the one differing cell which of the two worlds is loaded. It is false after the flat
// map, which is the starting state of each test, so a true result means the floating map really
// replaced it.
bool floating_loaded() { return !map_is_air(101, 23, 101); }

// Feeds server messages straight to the client's handlers, without a connection, and watches the
// loaded map, the sent messages, the log and the cache folder. The working directory, the log file
// and the client state belong to the whole process, so two of these tests cannot share one process
// at the same time.
class MapTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        reset_client_state();
        static bool created = false;
        if (!created)
            map_init();
        created = true;
        // Reloaded for every test, since the one before may have left the floating map in place.
        map_load_vxl(flat_vxl().data(), flat_vxl().size());
        old_dir = fs::current_path();
        std::string made = harness::make_temp_dir("cragmoor-map-");
        ASSERT_FALSE(made.empty());
        dir = made;
        fs::create_directory(dir / "cache");
        // The client writes to a relative cache/ path, so the working directory decides which
        // folder it uses.
        fs::current_path(dir);
        log_path = dir / "log.txt";
        log_file = fopen(log_path.string().c_str(), "w");
        log_set_file(log_file);
        log_set_level(LOG_INFO);
        // Drops the chunks queued by loading the flat map; otherwise the first take_rebuilds() of
        // a test would count them.
        test_chunks_take();
    }
    void TearDown() override {
        // The logger has to let go of the file before it is closed, and the process has to leave
        // the temporary folder before that is removed.
        log_set_file(nullptr);
        fclose(log_file);
        fs::current_path(old_dir);
        fs::remove_all(dir);
        network_set_send_hook(nullptr);
    }
    std::string log_text() {
        // The log is written through a buffered FILE and read back through a separate stream,
        // which sees only what has been flushed.
        fflush(log_file);
        std::ifstream in(log_path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Full rebuilds queued since the last call.
    static int take_rebuilds() {
        // Whole-number division: fewer queued chunks than a full map has count as 0 rebuilds.
        return test_chunks_take() / TEST_MAP_CHUNKS;
    }
    std::vector<std::string> cache_files() {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(dir / "cache"))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting makes the lists comparable with ==.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The short form of the announcement: the message id and the compressed size, with no checksum
    // or name.
    static void map_start(uint32_t size) {
        Bytes m = {PACKET_MAP_START};
        append_i32(&m, (int32_t)size);
        deliver(m);
    }
    static void map_start(uint32_t size, const uint8_t crc[4], const std::string& name) {
        Bytes m = {PACKET_MAP_START};
        append_i32(&m, (int32_t)size);
        // The checksum bytes go in exactly as given, so the caller decides their order.
        m.insert(m.end(), crc, crc + 4);
        append_text(&m, name);
        deliver(m);
    }
    // Sends the data in order in messages of at most `piece` bytes after the id: 2500 bytes in
    // pieces of 1000 go out as 1000, 1000 and 500. Empty data sends no message at all. `piece`
    // must not be 0, or the loop would not advance.
    static void map_chunks(const Bytes& data, size_t piece) {
        for (size_t at = 0; at < data.size(); at += piece) {
            size_t n = std::min(data.size(), at + piece) - at;
            Bytes m(1 + n);
            m[0] = PACKET_MAP_CHUNK;
            memcpy(m.data() + 1, data.data() + at, n);
            deliver(m);
        }
    }
    // The message that ends a transfer: the collected pieces are decompressed and loaded when it
    // arrives. The padding after the two team names gives both fields the same width, and the last
    // resize fills the message up to 83 bytes after the id.
    static void state_data() {
        Bytes m = {PACKET_STATE_DATA, 3, 0xFF, 0xE8, 0x80, 255, 117, 44, 60, 200, 0};
        append_text(&m, "Blue");
        m.resize(m.size() + 5, 0);
        append_text(&m, "Green");
        m.resize(m.size() + 4, 0);
        m.push_back(MODE_CTF);
        m.resize(1 + 83, 0);
        deliver(m);
    }
    // Copies of the recorded messages whose first byte is this id, in the order they were sent.
    static std::vector<Bytes> sent_with_id(uint8_t id) {
        std::vector<Bytes> found;
        for (const Bytes& m : sent_messages)
            if (!m.empty() && m[0] == id)
                found.push_back(m);
        return found;
    }
    static std::string hex_name(uint32_t crc) {
        char name[16];
        snprintf(name, sizeof name, "%08X.vxl", crc);
        return name;
    }

    fs::path old_dir, dir, log_path;
    FILE* log_file = nullptr;
};

TEST_F(MapTransfer, DownloadLoadsTheMapAndCachesItUnderItsChecksum) {
    const Bytes& vxl = floating_vxl();
    Bytes compressed = zlib_compress(vxl, 6);
    uint32_t crc = crc32_of(vxl);
    // Most significant byte first, so that the bytes read in arrival order spell the same eight
    // digits as hex_name(crc), the name the file is stored under.
    const uint8_t crc_bytes[4] = {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc};
    players[4].connected = 1;
    map_start((uint32_t)compressed.size(), crc_bytes, "floating");
    EXPECT_EQ(network_map_loading, 1);
    EXPECT_EQ(network_map_size, (int)compressed.size());
    EXPECT_FALSE(players[4].connected); // a new map frees every slot
    EXPECT_EQ(camera.mode, CAMERA_OVERVIEW);
    ASSERT_EQ(sent_with_id(PACKET_MAP_CACHED).size(), 1u);
    EXPECT_EQ(sent_with_id(PACKET_MAP_CACHED)[0], (Bytes{PACKET_MAP_CACHED, 0}));

    map_chunks(compressed, 1000);
    EXPECT_EQ(network_map_received, (int)compressed.size());
    EXPECT_FALSE(floating_loaded()); // nothing changes before the end
    state_data();

    EXPECT_EQ(network_map_loading, 0);
    EXPECT_TRUE(floating_loaded());
    EXPECT_EQ(take_rebuilds(), 1);
    ASSERT_EQ(cache_files(), std::vector<std::string>{hex_name(crc)});
    EXPECT_EQ(read_bytes(dir / "cache" / hex_name(crc)), vxl);
    std::string log = log_text();
    EXPECT_NE(log.find("map name: floating"), std::string::npos);
    EXPECT_NE(log.find("cache/" + hex_name(crc)), std::string::npos);
    EXPECT_NE(log.find("map data was " + std::to_string(compressed.size()) + " bytes"), std::string::npos);
}

TEST_F(MapTransfer, AnnouncedChecksumFindsTheCacheFile) {
    // The lookup uses the checksum bytes in arrival order.
    {
        // The name is made up, not computed from the contents, so a hit here rests on the file
        // name alone. The enclosing block closes the stream, which puts the bytes on disk before
        // the announcement looks for them.
        std::ofstream out(dir / "cache" / "12345678.vxl", std::ios::binary);
        out.write((const char*)floating_vxl().data(), (std::streamsize)floating_vxl().size());
    }
    const uint8_t crc_bytes[4] = {0x12, 0x34, 0x56, 0x78};
    map_start(1234, crc_bytes, "cached");
    EXPECT_EQ(network_map_cached, 1);
    EXPECT_TRUE(floating_loaded()); // shown at once
    EXPECT_EQ(take_rebuilds(), 1);
    EXPECT_EQ(sent_with_id(PACKET_MAP_CACHED)[0], (Bytes{PACKET_MAP_CACHED, 1}));
    // The log shows the same four bytes as a little-endian number: 12 34 56 78 becomes 0x78563412,
    // while the file name keeps the arrival order.
    EXPECT_NE(log_text().find("map crc32: 0x78563412"), std::string::npos);

    // The server may still send the map; it is discarded at the end.
    map_chunks(zlib_compress(flat_vxl(), 1), 4096);
    // The pieces hold the flat map, so loading them by mistake would turn floating_loaded() false,
    // queue a rebuild and add a second cache file.
    state_data();
    EXPECT_TRUE(floating_loaded());
    EXPECT_EQ(take_rebuilds(), 0);
    EXPECT_EQ(cache_files(), std::vector<std::string>{"12345678.vxl"});
}

TEST_F(MapTransfer, SizeOnlyAnnouncementNeitherLooksUpNorAnswers) {
    Bytes compressed = zlib_compress(floating_vxl(), 6);
    map_start((uint32_t)compressed.size());
    EXPECT_TRUE(sent_with_id(PACKET_MAP_CACHED).empty());
    map_chunks(compressed, 777);
    state_data();
    EXPECT_TRUE(floating_loaded());
    // The map is cached even without an announced checksum, because the file name comes from the
    // downloaded bytes.
    EXPECT_EQ(cache_files().size(), 1u);
}

TEST_F(MapTransfer, PiecesAndMapsLargerThanAMebibyte) {
    // Stored blocks: the stream is as large as the map (several MiB), sent
    // as one piece, and the output buffer has to grow too.
    const Bytes& vxl = floating_vxl();
    ASSERT_GT(vxl.size(), 1u << 20);
    Bytes compressed = zlib_compress(vxl, 0);
    ASSERT_GT(compressed.size(), 1u << 20);
    map_start((uint32_t)compressed.size());
    map_chunks(compressed, compressed.size());
    EXPECT_EQ(network_map_received, (int)compressed.size());
    state_data();
    EXPECT_TRUE(floating_loaded());
    // Counts the decompressed map, unlike network_map_received, which counts the compressed bytes
    // that arrived.
    EXPECT_EQ(network_map_stats.map_bytes, vxl.size());
}

TEST_F(MapTransfer, CorruptStreamKeepsThePreviousMapAndWritesNothing) {
    Bytes compressed = zlib_compress(floating_vxl(), 6);
    struct Case { const char* name; Bytes data; };
    Bytes flipped = compressed;
    // XOR with a non-zero value is certain to change the byte, whatever it was.
    flipped[flipped.size() / 2] ^= 0x5A;
    flipped[flipped.size() / 2 + 1] ^= 0xA5;
    Bytes cut(compressed.begin(), compressed.begin() + (long)compressed.size() / 2);
    Bytes bad_checksum = compressed;
    // The last byte belongs to the checksum that ends a zlib stream. The compressed data before it
    // stays intact, so only verifying that checksum can reveal this case.
    bad_checksum.back() ^= 1;
    const Case cases[] = {{"flipped", flipped}, {"cut", cut}, {"checksum", bad_checksum}, {"empty", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run one after another on the same fixture, so each also relies on the ones
        // before it having left the flat map and the empty cache alone. For the empty case this
        // announces 0 bytes and no piece follows.
        map_start((uint32_t)c.data.size());
        map_chunks(c.data, 4096);
        state_data();
        EXPECT_FALSE(floating_loaded());
        EXPECT_TRUE(cache_files().empty());
        EXPECT_EQ(take_rebuilds(), 0);
    }
    EXPECT_NE(log_text().find("ERROR"), std::string::npos);
}

TEST_F(MapTransfer, StreamOverTheLimitIsRefused) {
    // The announced size says nothing about the flood that follows, so the limit has to act on the
    // bytes received.
    map_start(1);
    Bytes m(1 + (1 << 20), 0x78);
    m[0] = PACKET_MAP_CHUNK;
    // Each message carries 1 MiB after its id. The loop still sends one when the total equals the
    // limit, so the final total is always above it.
    for (size_t sent = 0; sent <= NETWORK_MAP_COMPRESSED_LIMIT; sent += m.size() - 1)
        deliver(m);
    state_data();
    EXPECT_FALSE(floating_loaded());
    EXPECT_TRUE(cache_files().empty());
    EXPECT_NE(log_text().find("Map data exceeds"), std::string::npos) << log_text();
}

// The largest map the format can hold: every cell of every column listed in
// one span (4 + 64 x 4 bytes a column). Alternating cells need nearly as
// much, and more than a cap of 64 MiB allows.
TEST_F(MapTransfer, LargestLegalMapIsLoaded) {
    Bytes vxl;
    vxl.reserve(VXL_MAX_BYTES);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            // A span header for the last span of a column, with colours for cells 0 to 63. The 64
            // colours follow, each made of its own depth, x and y, so a cell that lands in the
            // wrong place shows a wrong colour. In all 260 bytes x 262144 columns = 65 MiB.
            vxl.insert(vxl.end(), {0, 0, 63, 0});
            for (int d = 0; d < 64; d++)
                vxl.insert(vxl.end(), {(uint8_t)d, (uint8_t)x, (uint8_t)y, 0});
        }
    ASSERT_EQ(vxl.size(), VXL_MAX_BYTES);
    ASSERT_GT(VXL_MAX_BYTES, (size_t)64 << 20);
    Bytes compressed = zlib_compress(vxl, 1);
    uint32_t crc = crc32_of(vxl);
    // Gives the 65 MiB back before the client allocates its own copy; the checksum has already
    // been taken.
    vxl.clear();
    vxl.shrink_to_fit();
    map_start((uint32_t)compressed.size());
    map_chunks(compressed, 1 << 20);
    state_data();
    // Cell (300, height 63 - 17, 200): blue 17, green 300 & 255, red 200.
    EXPECT_EQ(map_get(300, 63 - 17, 200), (uint32_t)(200 | (300 & 255) << 8 | 17 << 16)) << log_text();
    char name[16];
    snprintf(name, sizeof name, "%08X.vxl", crc);
    EXPECT_EQ(cache_files(), std::vector<std::string>{name});
    EXPECT_EQ(fs::file_size(dir / "cache" / name), VXL_MAX_BYTES);
}

TEST_F(MapTransfer, InflateRefusesOutputOverTheLimit) {
    // 65 MiB of zeros compresses to a few tens of KiB.
    Bytes zeros(NETWORK_MAP_LIMIT + (1 << 20), 0);
    Bytes bomb = zlib_compress(zeros, 6);
    zeros.clear();
    // The compressed input is small, so the refusal below can only be about the output size.
    ASSERT_LT(bomb.size(), 1u << 20);
    uint8_t* out = nullptr;
    size_t size = 0;
    EXPECT_FALSE(network_map_inflate(bomb.data(), bomb.size(), &out, &size));
    EXPECT_EQ(out, nullptr);

    // The limit is inclusive: output of exactly this size is accepted. On success the caller owns
    // the buffer and releases it with free(); after the refusal above the pointer was still null.
    Bytes exact(NETWORK_MAP_LIMIT, 0);
    Bytes fits = zlib_compress(exact, 6);
    ASSERT_TRUE(network_map_inflate(fits.data(), fits.size(), &out, &size));
    EXPECT_EQ(size, NETWORK_MAP_LIMIT);
    free(out);
}

TEST_F(MapTransfer, NewAnnouncementStartsOver) {
    Bytes compressed = zlib_compress(floating_vxl(), 6);
    map_start(100);
    map_chunks(Bytes(5000, 0x33), 1000); // garbage from an abandoned transfer
    // Must drop the 5000 bytes collected so far. Left in front of the new stream, they would make
    // it fail to decompress.
    map_start((uint32_t)compressed.size());
    EXPECT_EQ(network_map_received, 0);
    map_chunks(compressed, 3000);
    state_data();
    EXPECT_TRUE(floating_loaded());
}

TEST_F(MapTransfer, PiecesOutsideATransferAreIgnored) {
    Bytes flat = zlib_compress(flat_vxl(), 6);
    map_start((uint32_t)flat.size());
    map_chunks(flat, 4000);
    state_data();
    // Discards the rebuild of the regular load, so the later count covers the stray pieces alone.
    take_rebuilds();
    std::vector<std::string> cached = cache_files();

    map_chunks(zlib_compress(floating_vxl(), 6), 4000); // no announcement before them
    // The counter keeps the total of the finished transfer, and the stray pieces do not add to it.
    EXPECT_EQ(network_map_received, (int)flat.size());
    state_data();
    EXPECT_FALSE(floating_loaded());
    EXPECT_EQ(take_rebuilds(), 0);
    EXPECT_EQ(cache_files(), cached);
}

TEST_F(MapTransfer, UnreadableCacheFileIsDownloadedInstead) {
    fs::create_directory(dir / "cache" / "0A0B0C0D.vxl"); // exists, cannot be read as a file
    const uint8_t crc_bytes[4] = {0x0A, 0x0B, 0x0C, 0x0D};
    map_start(10, crc_bytes, "odd");
    // A file name that matches but cannot be read counts as a miss, and the answer asks for the
    // download.
    EXPECT_EQ(network_map_cached, 0);
    EXPECT_EQ(sent_with_id(PACKET_MAP_CACHED)[0], (Bytes{PACKET_MAP_CACHED, 0}));
}

} // namespace
