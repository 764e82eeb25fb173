// The generated game data: every file of the client's model, image and sound
// tables exists in the run folder and reads back by its format's rules, and
// the generator writes the same bytes on every run.
#include "harness.h"

#include <gtest/gtest.h>
#include <lodepng.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// Checks the asset files from the client's side: three name tables drive the tests, which turn the
// entries into paths under the run folder and decode them, models with the KV6 reader below,
// images with lodepng and sounds with libsndfile. A model goes through two stages: kv6_read parses
// the bytes and checks the tables against each other, then kv6_consistent works out which cells
// are solid, relying on the sizes and coordinates the first stage has bounded. Table order
// matters, because the manifest is compared with them entry by entry. The last test runs the
// generator into two temporary folders and also compares the result with the run folder, which
// ties the files the other tests read to the present generator.
const char* const MODELS[] = {"playerdead",   "playerhead", "playertorso",   "playertorsoc", "playerarms",
                              "playerleg",    "playerlegc", "intel",         "cp",           "semi",
                              "smg",          "shotgun",    "spade",         "block",        "grenade",
                              "semitracer",   "smgtracer",  "shotguntracer", "semicasing",   "smgcasing",
                              "shotguncasing"};

// Here `file` is the whole path below the run folder, while the model and sound tables hold bare
// names that get their folder and extension when used. The size is in pixels and must match
// exactly.
struct ImageRow {
    const char* file;
    unsigned w, h;
};
// A new image goes at the same place here and in the manifest. The desktop icon is left out, so
// the manifest test and the generator's file count add it themselves.
const ImageRow IMAGES[] = {
    {"png/splash.png", 800, 600},     {"png/health.png", 32, 32},        {"png/block.png", 32, 32},
    {"png/grenade.png", 32, 32},      {"png/semiammo.png", 32, 32},      {"png/smgammo.png", 32, 32},
    {"png/shotgunammo.png", 32, 32},  {"png/semi.png", 1024, 1024},      {"png/smg.png", 1024, 1024},
    {"png/shotgun.png", 1024, 1024},  {"png/white.png", 1, 1},           {"png/target.png", 16, 16},
    {"png/indicator.png", 200, 200},  {"png/player.png", 12, 12},        {"png/medical.png", 12, 12},
    {"png/intel.png", 12, 12},        {"png/command.png", 12, 12},       {"png/tracer.png", 15, 15},
    {"png/ui/wait.png", 64, 64},      {"png/ui/join.png", 32, 32},       {"png/ui/reload.png", 32, 32},
    {"png/ui/bg.png", 512, 512},      {"png/ui/input.png", 128, 32},     {"png/ui/box_empty.png", 32, 32},
    {"png/ui/box_check.png", 32, 32}, {"png/ui/collapsed.png", 32, 32},  {"png/ui/expanded.png", 32, 32},
    {"png/ui/flags.png", 256, 72},    {"png/ui/alert.png", 64, 64},
};

const char* const SOUNDS[] = {
    "footstep1", "footstep2",     "footstep3",  "footstep4",    "wade1",      "wade2",     "wade3",
    "wade4",     "jump",          "land",       "waterjump",    "waterland",  "explode",   "waterexplode",
    "grenadebounce", "pin",       "fallhurt",   "pickup",       "horn",       "semishoot", "semireload",
    "smgshoot",  "smgreload",     "shotgunshoot", "shotgunreload", "cock",    "hitground", "hitplayer",
    "build",     "woosh",         "whack",      "death",        "beep1",      "beep2",     "switch",
    "empty",     "intro",         "debris",     "bounce",       "impact"};

std::string run_file(const std::string& name) {
    return harness::run_dir() + "/" + name;
}

// Copies by the string's length, so zero bytes inside a binary file do not end it early.
std::vector<uint8_t> bytes_of(const std::string& path) {
    std::string s = harness::read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// ---- KV6 reading by the format's rules

struct Kv6Voxel {
    // The low 24 bits only; kv6_read drops the top byte, so a plain comparison with 0 or 0xFFFFFF
    // works.
    uint32_t colour;
    int x, y, z;  // z counted from the top, as in the file
    // Bit f of vis stands for FACE[f], set when that side is open; dir is an index into
    // normal_table.
    int vis, dir;
};

// After a successful kv6_read the voxels are ordered by x, then y, then rising z, with no cell
// listed twice.
struct Kv6 {
    int xsiz = 0, ysiz = 0, zsiz = 0;
    float xpivot = 0, ypivot = 0, zpivot = 0;  // zpivot from the top
    std::vector<Kv6Voxel> voxels;
};

// A little-endian cursor over a buffer it only refers to, so the vector must outlive it. A read
// that would pass the end clears ok, returns 0 and leaves pos where it was.
struct Reader {
    const std::vector<uint8_t>& b;
    size_t pos = 0;
    bool ok = true;
    uint32_t u32() {
        if (pos + 4 > b.size())
            return ok = false, 0;
        // The bytes promote to int, and 0x80 or more shifted by 24 would reach the sign bit, hence
        // the cast on the top byte alone. Bytes 01 02 00 00 give 0x0201, which is 513.
        uint32_t v = b[pos] | b[pos + 1] << 8 | b[pos + 2] << 16 | uint32_t(b[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    uint16_t u16() {
        if (pos + 2 > b.size())
            return ok = false, 0;
        uint16_t v = uint16_t(b[pos] | b[pos + 1] << 8);
        pos += 2;
        return v;
    }
    uint8_t u8() {
        if (pos + 1 > b.size())
            return ok = false, 0;
        return b[pos++];
    }
    // Reinterprets the bits u32 has already put in order; memcpy avoids the aliasing trouble of a
    // pointer cast. A short read gives 0.0.
    float f32() {
        uint32_t v = u32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
};

// Reads a file and checks the counts: the column table adds up to numvoxs,
// the per-x table to the columns, every voxel inside the box, listed top to
// bottom without repeats.
testing::AssertionResult kv6_read(const std::vector<uint8_t>& bytes, Kv6* out) {
    Reader r{bytes};
    // The fixed header takes 32 bytes: 4 of magic, 12 of sizes, 12 of pivots and 4 for the voxel
    // count. With this length check passed, the header reads below cannot run out.
    if (bytes.size() < 32 || std::memcmp(bytes.data(), "Kvxl", 4) != 0)
        return testing::AssertionFailure() << "no Kvxl magic";
    r.pos = 4;
    uint32_t xs = r.u32(), ys = r.u32(), zs = r.u32();
    // A zero size would later divide by zero where kv6_consistent decodes a cell key. The upper
    // limit keeps the conversions to int exact and the product of the three sizes well within 64
    // bits.
    if (xs == 0 || ys == 0 || zs == 0 || xs > 0xFFFF || ys > 0xFFFF || zs > 0xFFFF)
        return testing::AssertionFailure() << "bad size " << xs << "x" << ys << "x" << zs;
    out->xsiz = int(xs), out->ysiz = int(ys), out->zsiz = int(zs);
    out->xpivot = r.f32(), out->ypivot = r.f32(), out->zpivot = r.f32();
    if (!std::isfinite(out->xpivot) || !std::isfinite(out->ypivot) || !std::isfinite(out->zpivot))
        return testing::AssertionFailure() << "pivot not finite";
    uint32_t n = r.u32();
    // 8 bytes per voxel, 4 per x and 2 per column: 10 voxels in a 3 by 4 base need 32 + 80 + 12 +
    // 24 = 148. Widening to size_t comes before the multiplications so that a huge count cannot
    // wrap. Extra bytes at the end are accepted.
    size_t need = 32 + 8 * size_t(n) + 4 * size_t(xs) + 2 * size_t(xs) * ys;
    if (bytes.size() < need)
        return testing::AssertionFailure() << "file of " << bytes.size() << " bytes, tables need " << need;
    if (n == 0)
        return testing::AssertionFailure() << "no voxels";
    // A voxel record holds no x or y. Those follow from the column table, which comes last in the
    // file, so the records wait here until the columns are walked.
    std::vector<Kv6Voxel> raw(n);
    for (auto& v : raw) {
        v.colour = r.u32() & 0xFFFFFFu;
        v.z = r.u16();
        v.vis = r.u8();
        v.dir = r.u8();
    }
    std::vector<uint32_t> per_x(xs);
    for (auto& c : per_x)
        c = r.u32();
    // Index of the next unclaimed record; columns take their voxels from `raw` in sequence, x
    // outermost.
    size_t next = 0;
    for (uint32_t x = 0; x < xs; x++) {
        uint32_t in_x = 0;
        for (uint32_t y = 0; y < ys; y++) {
            uint16_t count = r.u16();
            in_x += count;
            // Starts below 0 so that a voxel in the top layer, z 0, passes the strict test.
            int last_z = -1;
            for (uint16_t k = 0; k < count; k++) {
                // Must come before the indexing: the column counts are the file's own claim and
                // may add up to more than n.
                if (next >= n)
                    return testing::AssertionFailure() << "columns list more than " << n << " voxels";
                Kv6Voxel v = raw[next++];
                v.x = int(x), v.y = int(y);
                if (v.z >= int(zs))
                    return testing::AssertionFailure() << "voxel z " << v.z << " outside " << zs;
                // Equality fails too, which rules out repeats: heights 3, 5, 5 stop at the third
                // voxel.
                if (v.z <= last_z)
                    return testing::AssertionFailure() << "column " << x << "," << y << " not top to bottom";
                last_z = v.z;
                out->voxels.push_back(v);
            }
        }
        if (in_x != per_x[x])
            return testing::AssertionFailure() << "per-x count " << per_x[x] << " but columns hold " << in_x;
    }
    // Too many voxels were caught in the loop, so this finds the records no column claimed.
    if (next != n)
        return testing::AssertionFailure() << "columns hold " << next << " of " << n << " voxels";
    return testing::AssertionSuccess();
}

// The index is the bit number in vis. Since z counts from the top, face 4 looks up and face 5
// down.
const int FACE[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};  // file axes

// Directions by index: 0 to 254 wind round the sphere by the golden angle, about 137.5 degrees a
// step, while z climbs evenly; 255 is straight along +z. The generator's dir values have to index
// this same table.
std::vector<float> normal_table() {
    std::vector<float> t(256 * 3);
    const double phi = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < 255; i++) {
        // z runs from -254/255 to 254/255, so the root's argument stays positive; index 127 lies
        // on the equator with z 0 and r 1.
        double z = (2.0 * i - 254.0) / 255.0, r = std::sqrt(1.0 - z * z);
        t[3 * i] = float(std::cos(i * phi) * r), t[3 * i + 1] = float(std::sin(i * phi) * r), t[3 * i + 2] = float(z);
    }
    t[3 * 255 + 2] = 1;
    return t;
}

// Only surface voxels are listed; a face bit is set exactly where the cell
// beyond is empty. Cells not listed but covered by a listed voxel's closed
// face are interior: never at the box's edge, and closed in on all sides.
// Each direction index points out of the model through an open face.
testing::AssertionResult kv6_consistent(const Kv6& m) {
    // Numbers the cells of the box. With ysiz 4 and zsiz 5, cell (1, 2, 3) is (1 * 4 + 2) * 5 + 3
    // = 33. The number is unique only inside the box: (0, 0, 5) would share 5 with (0, 1, 0), so
    // callers test inside() first.
    auto key = [&](int x, int y, int z) { return (int64_t(x) * m.ysiz + y) * m.zsiz + z; };
    auto inside = [&](int x, int y, int z) { return x >= 0 && y >= 0 && z >= 0 && x < m.xsiz && y < m.ysiz && z < m.zsiz; };
    std::set<int64_t> listed, interior;
    for (const auto& v : m.voxels)
        listed.insert(key(v.x, v.y, v.z));
    for (const auto& v : m.voxels) {
        // A vis of 0 would mean a voxel with no open side, which is not surface; above 63 there
        // are bits with no face.
        if (v.vis == 0 || v.vis > 63)
            return testing::AssertionFailure() << "voxel " << v.x << "," << v.y << "," << v.z << " vis " << v.vis;
        for (int f = 0; f < 6; f++) {
            int nx = v.x + FACE[f][0], ny = v.y + FACE[f][1], nz = v.z + FACE[f][2];
            bool open = v.vis & (1 << f);
            bool beyond_box = !inside(nx, ny, nz);
            bool beyond_listed = !beyond_box && listed.count(key(nx, ny, nz));
            if (open && beyond_listed)
                return testing::AssertionFailure() << "open face " << f << " of " << v.x << "," << v.y << "," << v.z
                                                   << " against a voxel";
            if (!open && beyond_box)
                return testing::AssertionFailure() << "closed face " << f << " at the box edge";
            // A closed face with no listed voxel behind it implies a solid cell the file leaves
            // out. These cells seed the fill below.
            if (!open && !beyond_listed)
                interior.insert(key(nx, ny, nz));
        }
    }
    // An interior cell is solid and closed in, so its unlisted neighbours are
    // interior too: grow the set, then no interior cell may lie outside the
    // box or beyond an open face.
    std::vector<int64_t> todo(interior.begin(), interior.end());
    // insert() reports true only for a cell not yet in the set, so no cell is queued twice and the
    // loop ends.
    while (!todo.empty()) {
        int64_t k = todo.back();
        todo.pop_back();
        // Undoes key: 33 gives z 33 % 5 = 3, y 6 % 4 = 2 and x 6 / 4 = 1.
        int z = int(k % m.zsiz), y = int(k / m.zsiz % m.ysiz), x = int(k / m.zsiz / m.ysiz);
        for (const auto& d : FACE) {
            int nx = x + d[0], ny = y + d[1], nz = z + d[2];
            // Reaching past the box means an unlisted solid cell lies at its edge, where it should
            // have been listed as surface.
            if (!inside(nx, ny, nz))
                return testing::AssertionFailure() << "unlisted cell " << x << "," << y << "," << z << " is exposed";
            int64_t nk = key(nx, ny, nz);
            if (!listed.count(nk) && interior.insert(nk).second)
                todo.push_back(nk);
        }
    }
    // Has to wait for the finished fill, since a cell beyond an open face may be found solid only
    // by growth from another side.
    for (const auto& v : m.voxels)
        for (int f = 0; f < 6; f++)
            if (v.vis & (1 << f)) {
                int nx = v.x + FACE[f][0], ny = v.y + FACE[f][1], nz = v.z + FACE[f][2];
                if (inside(nx, ny, nz) && interior.count(key(nx, ny, nz)))
                    return testing::AssertionFailure() << "cell " << nx << "," << ny << "," << nz
                                                       << " is both empty and solid";
            }
    // Built on the first call and shared by the models after it. dir was read as one byte, so 3 *
    // dir stays within the 256 entries.
    static const std::vector<float> normals = normal_table();
    for (const auto& v : m.voxels) {
        const float* n = &normals[3 * v.dir];
        // One open face is enough. The product with a FACE row is just a signed component of the
        // normal: with only face 5 open, z must exceed 0.05, so index 133 (12/255, about 0.047)
        // fails and 134 (14/255, about 0.055) passes.
        bool outwards = false;
        for (int f = 0; f < 6; f++)
            if ((v.vis & (1 << f)) && n[0] * FACE[f][0] + n[1] * FACE[f][1] + n[2] * FACE[f][2] > 0.05f)
                outwards = true;
        if (!outwards)
            return testing::AssertionFailure() << "normal " << v.dir << " of " << v.x << "," << v.y << "," << v.z
                                               << " points into the model (vis " << v.vis << ")";
    }
    return testing::AssertionSuccess();
}

// A failed read is recorded but does not stop the caller, which then gets a model that is empty or
// partly filled.
Kv6 load_model(const char* name) {
    Kv6 m;
    EXPECT_TRUE(kv6_read(bytes_of(run_file(std::string("kv6/") + name + ".kv6")), &m)) << name;
    return m;
}

// Team voxels are marked by pure black, so a part meant to look black in a fixed colour needs a
// value other than 0.
bool has_team_voxels(const Kv6& m) {
    for (const auto& v : m.voxels)
        if (v.colour == 0)
            return true;
    return false;
}

TEST(GameData, ManifestListsExactlyTheClientsTables) {
    std::istringstream in(harness::read_file(std::string(CRAGMOOR_SOURCE_DIR) + "/tools/gamedata/manifest.txt"));
    std::vector<std::string> listed, expected;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            listed.push_back(line);
    for (const char* m : MODELS)
        expected.push_back(std::string("kv6/") + m + ".kv6");
    for (const auto& row : IMAGES)
        expected.push_back(row.file);
    expected.push_back("png/icon.png"); // the desktop entry's, not a texture
    for (const char* s : SOUNDS)
        expected.push_back(std::string("wav/") + s + ".wav");
    // Compares order as well as content: models, images, the icon, then sounds, as in the tables.
    EXPECT_EQ(listed, expected);
    for (const auto& f : expected)
        EXPECT_TRUE(std::filesystem::is_regular_file(run_file(f))) << f;
    // The fonts are not in the manifest and are checked on their own; the size limit catches an
    // empty or stub file.
    for (const char* f : {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf", "fonts/Fixedsys-COPYRIGHT.txt",
                          "fonts/Terminal-COPYRIGHT.txt"})
        EXPECT_GT(harness::read_file(run_file(f)).size(), 1000u) << f;
    // Fails if one font was copied under both names.
    EXPECT_NE(harness::read_file(run_file("fonts/Fixedsys.ttf")), harness::read_file(run_file("fonts/Terminal.ttf")));
}

TEST(GameData, EveryModelParsesAndItsSurfaceIsConsistent) {
    for (const char* name : MODELS) {
        Kv6 m = load_model(name);
        EXPECT_TRUE(kv6_consistent(m)) << name;
    }
}

TEST(GameData, TeamColourAndTintedModels) {
    for (const char* name : {"playerdead", "playerhead", "playertorso", "playertorsoc", "playerarms", "playerleg",
                             "playerlegc", "intel", "cp"})
        EXPECT_TRUE(has_team_voxels(load_model(name))) << name << " has nothing in the team's colour";
    for (const char* name : {"semi", "smg", "shotgun", "spade", "grenade", "semitracer", "semicasing"})
        EXPECT_FALSE(has_team_voxels(load_model(name))) << name;
    Kv6 block = load_model("block");
    // ASSERT ends the test at the first wrong voxel instead of reporting a failure for each one.
    for (const auto& v : block.voxels)
        ASSERT_EQ(v.colour, 0xFFFFFFu) << "the block model is tinted and must be plain white";
}

// Placed as the client places the parts, a standing player reaches 0.6 above
// the body's anchor and 2.1 below it (2.7 blocks), and is 0.9 wide.
TEST(GameData, PlayerPartsAssembleToThePlayersSize) {
    Kv6 head = load_model("playerhead"), torso = load_model("playertorso"), leg = load_model("playerleg");
    Kv6 arms = load_model("playerarms"), torsoc = load_model("playertorsoc"), legc = load_model("playerlegc");
    // How far a model reaches below its pivot, in voxels, since zpivot is measured from the top.
    auto bottom_pivot = [](const Kv6& m) { return m.zsiz - m.zpivot; };
    // Reduces to the head's zpivot times 0.1, the size of a voxel in blocks: a pivot 6 voxels down
    // puts the top at 0.6.
    float top = (head.zsiz - bottom_pivot(head)) * 0.1f;
    // The leg's pivot sits at the torso's underside, so the two lengths add: 21 voxels together
    // give -2.1.
    float feet = -torso.zsiz * 0.1f - bottom_pivot(leg) * 0.1f;
    EXPECT_NEAR(top - feet, 2.7f, 0.1f);
    EXPECT_NEAR(top, 0.6f, 0.1f);
    EXPECT_NEAR(std::max(torso.xsiz, arms.xsiz) * 0.1f, 0.9f, 0.1f);
    // Crouched: the legs hang 0.6 torso heights below the anchor and reach
    // the ground 1.15 below it (a 1.8 high player).
    float feet_c = -torsoc.zsiz * 0.1f * 0.6f - bottom_pivot(legc) * 0.1f;
    EXPECT_NEAR(top - feet_c, 1.8f, 0.1f);
    // The legs sit under the torso, side by side.
    EXPECT_LE(leg.xsiz * 2, torso.xsiz);
}

// Every image decodes to the size the HUD and menus are laid out for.
TEST(GameData, EveryImageDecodesToItsSize) {
    for (const auto& row : IMAGES) {
        std::vector<unsigned char> png = bytes_of(run_file(row.file)), rgba;
        unsigned w = 0, h = 0;
        // lodepng returns 0 for success and converts to 8-bit RGBA whatever the file stores, so
        // the loops below can count on 4 bytes a pixel.
        ASSERT_EQ(lodepng::decode(rgba, w, h, png, LCT_RGBA, 8), 0u) << row.file;
        EXPECT_EQ(w, row.w) << row.file;
        EXPECT_EQ(h, row.h) << row.file;
        // The loop starts at byte 3 and steps by 4 to visit alpha alone. Values from 1 to 223
        // count as neither solid nor clear.
        int solid = 0, clear = 0;
        for (size_t i = 3; i < rgba.size(); i += 4)
            solid += rgba[i] >= 224, clear += rgba[i] == 0;
        EXPECT_GT(solid, 0) << row.file << " shows nothing";
        // These fill their whole rectangle, so they are excused from having a fully transparent
        // pixel. A new opaque image must be added here.
        bool is_opaque_picture = !std::strcmp(row.file, "png/splash.png") || !std::strcmp(row.file, "png/ui/bg.png") ||
                                 !std::strcmp(row.file, "png/white.png") || !std::strcmp(row.file, "png/ui/flags.png") ||
                                 !std::strcmp(row.file, "png/ui/input.png");
        if (!is_opaque_picture) {
            EXPECT_GT(clear, 0) << row.file << " has no transparent part";
        }
    }
}

// The HUD stretches a scope's first and last columns over the sides of the
// window, so those are solid surround; the middle is clear.
TEST(GameData, ScopeOverlaysHaveOpaqueEdgesAndAClearMiddle) {
    for (const char* file : {"png/semi.png", "png/smg.png", "png/shotgun.png"}) {
        std::vector<unsigned char> rgba;
        unsigned w = 0, h = 0;
        ASSERT_EQ(lodepng::decode(rgba, w, h, bytes_of(run_file(file)), LCT_RGBA, 8), 0u);
        for (unsigned y = 0; y < h; y++) {
            ASSERT_EQ(rgba[(size_t(y) * w) * 4 + 3], 255) << file << " row " << y;
            // Alpha of the row's last pixel: at width 1024, row 1 ends at pixel 2047, whose alpha
            // is byte 8191.
            ASSERT_EQ(rgba[(size_t(y) * w + w - 1) * 4 + 3], 255) << file << " row " << y;
        }
        int clear = 0;  // a ring an eighth of the width out from the centre
        for (int k = 0; k < 64; k++) {
            double a = k * 2 * M_PI / 64;
            // At 1024 by 1024 the ring has radius 128 around (512, 512), and k = 0 samples (640,
            // 512).
            unsigned x = unsigned(w / 2 + std::cos(a) * w / 8), y = unsigned(h / 2 + std::sin(a) * h / 8);
            clear += rgba[(size_t(y) * w + x) * 4 + 3] < 128;
        }
        // At least 49 of the 64 samples must be mostly transparent, which leaves room for 15 on
        // the sight's own marks.
        EXPECT_GT(clear, 48) << file;
    }
}

// Every sample decodes to 16-bit PCM, is audible and never reaches full scale.
TEST(GameData, EverySoundDecodesToSixteenBitPcmWithoutClipping) {
    for (const char* name : SOUNDS) {
        std::string path = run_file(std::string("wav/") + name + ".wav");
        // libsndfile wants the format field zero when opening a file for reading, hence the
        // braces.
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << name;
        EXPECT_TRUE(info.channels == 1 || info.channels == 2) << name;
        EXPECT_EQ(info.samplerate, 44100) << name;
        // A frame holds one sample per channel, so stereo needs two shorts a frame; sf_readf_short
        // counts in frames, not shorts.
        std::vector<short> pcm(size_t(info.frames) * info.channels);
        EXPECT_EQ(sf_readf_short(f, pcm.data(), info.frames), info.frames) << name;
        sf_close(f);
        int peak = 0;
        // Widened to int before abs, because 32768 does not fit a short.
        for (short s : pcm)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 3000) << name << " is too quiet";
        EXPECT_LT(peak, 32000) << name << " clips";
        // At 44100 frames a second this asks for more than about 45 ms and less than 4 seconds.
        EXPECT_GT(info.frames, 2000) << name;
        EXPECT_LT(info.frames, 44100 * 4) << name;
    }
}

// Empties the folder first so that leftovers cannot count as output; the tool therefore has to
// create it, and the directory walk throws if it does not. Keys are relative, such as
// kv6/semi.kv6, so two runs can be matched and the same name looked up in the run folder.
std::map<std::string, std::vector<uint8_t>> generate(const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::string cmd = std::string("'") + CRAGMOOR_GAMEDATA_TOOL + "' '" + dir + "' > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), dir).string()] = bytes_of(e.path().string());
    return files;
}

// The generator's output is the same on every run, and the run folder holds
// the current generator's output.
TEST(GameData, GeneratorWritesTheSameBytesEveryRun) {
    // The process id keeps test programs running at the same time out of each other's folders.
    std::string base = std::filesystem::temp_directory_path().string() + "/cragmoor_gamedata_" + std::to_string(getpid());
    auto first = generate(base + "_a"), second = generate(base + "_b");
    // Both results are in memory by now, and cleaning up before the checks means a failed ASSERT
    // leaves nothing behind.
    std::filesystem::remove_all(base + "_a");
    std::filesystem::remove_all(base + "_b");
    // 21 models, 29 images, the icon and 40 sounds make 91, so any extra file the generator writes
    // fails here.
    EXPECT_EQ(first.size(), std::size(MODELS) + std::size(IMAGES) + 1 /* the desktop icon */ + std::size(SOUNDS));
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
        // A name missing from the second run yields an empty vector and so differs. Comparing
        // inside EXPECT_TRUE keeps whole binary files out of the failure message.
        EXPECT_TRUE(bytes == second[name]) << name << " differs between runs";
        EXPECT_TRUE(bytes == bytes_of(run_file(name))) << name << " in the run folder is out of date";
    }
}

}  // namespace
