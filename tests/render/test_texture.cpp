// Generated textures, the palette and fitting images to the driver.
#include <gtest/gtest.h>

#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lodepng.h>
#include <string>
#include <vector>

#include "base/log.h"
#include "render/texture.h"

namespace {

// Checks the pixels that the texture module generates, resizes and decodes, all in plain memory
// with no window opened. Expected colours are packed with red in the low byte, and the tests that
// fill a buffer read it back through small column-and-row lambdas. The resize tests feed one
// call's result into the next, so their steps depend on order. Pixel buffers held by a Texture are
// released with free by the test itself. The last test joins decoding and resizing on files
// produced by a shell script.
uint32_t rgb(int r, int g, int b) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16; }

TEST(Texture, PaletteColors) {
    // The first argument is the level within a hue, the second the hue's row; the filled image
    // below uses them as column and row.
    EXPECT_EQ(palette_color(0, 0), rgb(15, 15, 15));
    EXPECT_EQ(palette_color(4, 1), rgb(255, 31, 31));
    EXPECT_EQ(palette_color(7, 6), rgb(223, 223, 255));
    EXPECT_EQ(palette_color(3, 0), rgb(111, 111, 111));
    EXPECT_EQ(palette_color(7, 1), rgb(255, 223, 223));

    // The second eight hues fill the gaps: pink, and the darker grey.
    EXPECT_EQ(palette_color(4, 8), rgb(255, 71, 143));
    EXPECT_EQ(palette_color(0, 15), rgb(7, 7, 7));
    std::vector<uint32_t> distinct;
    for (int k = 0; k < PALETTE_ROWS; k++)
        for (int a = 0; a < PALETTE_LEVELS; a++)
            if (std::find(distinct.begin(), distinct.end(), palette_color(a, k)) == distinct.end())
                distinct.push_back(palette_color(a, k));
    EXPECT_GE(distinct.size(), 120u) << "a larger palette, hardly a colour twice";

    std::vector<uint8_t> pixels(PALETTE_WIDTH * PALETTE_HEIGHT * 4);
    texture_fill_palette(pixels.data());
    // Copies a pixel's four bytes into one integer, so on a little-endian machine red is lowest
    // and alpha highest, which is why opaque colours below are or-ed with 0xFF000000.
    auto at = [&](int col, int row) {
        uint32_t v;
        memcpy(&v, &pixels[4 * (row * PALETTE_WIDTH + col)], 4);
        return v;
    };
    // Squares start every 8 pixels and are 6 wide: column 4, row 1 covers x 32 to 37 and y 8 to
    // 13, so this reads pixel (37, 13).
    EXPECT_EQ(at(8 * 4 + 5, 8 * 1 + 5), rgb(255, 31, 31) | 0xFF000000u); // square's last pixel
    EXPECT_EQ(at(8 * 4 + 6, 8 * 1), 0u);                                 // the gap is transparent
    EXPECT_EQ(at(8 * 0, 8 * 15), rgb(7, 7, 7) | 0xFF000000u);             // the last row
}

TEST(Texture, FogGradient) {
    std::vector<uint8_t> fog(512 * 512 * 4);
    texture_fill_fog(fog.data());
    auto at = [&](int col, int row) { return &fog[4 * (row * 512 + col)]; };
    EXPECT_EQ(at(256, 256)[0], 0);
    EXPECT_EQ(at(256, 256)[3], 255);
    // The corners lie about 360 pixels from the centre, beyond the 256 where the ramp reaches
    // full, so they show that the value is clamped and doesn't wrap.
    for (auto [c, r] : {std::pair{0, 0}, {511, 0}, {0, 511}, {511, 511}})
        for (int ch = 0; ch < 4; ch++)
            EXPECT_EQ(at(c, r)[ch], 255);
    EXPECT_EQ(at(256 + 128, 256)[0], 127); // halfway out: trunc(128 * 255 / 256)
}

TEST(Texture, ResizeWithoutNonPowerOfTwo) {
    FILE* log = tmpfile();
    log_set_file(log);
    Texture t {};
    t.width = 100;
    t.height = 60;
    t.pixels = (uint8_t*)malloc(100 * 60 * 4);
    // The factors keep the ramps within a byte: red ends at 99 * 2 = 198, blue at 59 * 4 = 236.
    for (int i = 0; i < 100 * 60; i++) {
        t.pixels[4 * i] = (uint8_t)(i % 100 * 2); // red grows along x
        t.pixels[4 * i + 1] = 7;
        t.pixels[4 * i + 2] = (uint8_t)(i / 100 * 4);
        t.pixels[4 * i + 3] = 255;
    }
    texture_resize_for(&t, 0, 8192, false);
    // Detached before the stream is read and closed, because the second resize below runs after
    // fclose.
    log_set_file(nullptr);
    EXPECT_EQ(t.width, 128);
    EXPECT_EQ(t.height, 64);
    EXPECT_NE(harness::read_stream(log).find("texture original: 100:60 now: 128:64 limit: 8192"), std::string::npos);
    fclose(log);
    EXPECT_EQ(t.pixels[0], 0);
    EXPECT_EQ(t.pixels[1], 7);                  // constant channel stays constant
    EXPECT_EQ(t.pixels[4 * (64 * 128 - 1) + 3], 255);
    // Column 64 of 128 maps back to source column 64 * 100 / 128 = 50, where red is 100; the
    // bounds leave room for filtering.
    EXPECT_GT(t.pixels[4 * 64], 90);            // middle of the row
    EXPECT_LT(t.pixels[4 * 64], 110);

    // The same size with the extension: nothing changes.
    Texture same = t;
    // The copy shares its pixels with t, so an unchanged pointer proves no new buffer was made,
    // and the one free through t is enough.
    uint8_t* before = same.pixels;
    texture_resize_for(&same, 0, 8192, true);
    EXPECT_EQ(same.pixels, before);
    free(t.pixels);
}

TEST(Texture, ResizeLimitsLargeImages) {
    Texture t {};
    t.width = 300;
    t.height = 20;
    t.pixels = (uint8_t*)calloc(300 * 20, 4);
    texture_resize_for(&t, 0, 256, true); // over the limit even with the extension
    EXPECT_EQ(t.width, 256);
    EXPECT_EQ(t.height, 20);
    // Starts from the 256 x 20 result above. Without the extension 20 rounds up to 32, while 256
    // is already a power of two and stays.
    texture_resize_for(&t, 512, 256, false); // the minimum raises the limit
    EXPECT_EQ(t.width, 256);
    EXPECT_EQ(t.height, 32);
    free(t.pixels);
}

TEST(Texture, DecodePng) {
    // Four different pixels reveal swapped channels or rows, and the last, with alpha 4, shows
    // that colour isn't scaled by alpha.
    const uint8_t image[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 4};
    unsigned char* png = nullptr;
    size_t size = 0;
    ASSERT_EQ(lodepng_encode32(&png, &size, image, 2, 2), 0u);
    Texture t {};
    ASSERT_TRUE(texture_decode_png(&t, png, size));
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(memcmp(t.pixels, image, sizeof image), 0);
    free(t.pixels);
    // Damaged data: refused, nothing kept.
    png[size / 2] ^= 0xFF;
    Texture bad {};
    EXPECT_FALSE(texture_decode_png(&bad, png, size));
    // Ten bytes hold the 8-byte PNG signature and little more, so this is a cut-off file, not an
    // unrecognised one.
    EXPECT_FALSE(texture_decode_png(&bad, png, 10));
    EXPECT_EQ(bad.pixels, nullptr);
    free(png);
}

// The fuzzer's seeds are images the decoder takes, so that fuzzing starts
// past the signature and reaches the resize with every colour type.
TEST(Texture, FuzzSeedsDecodeAndResize) {
#ifdef _WIN32
    GTEST_SKIP() << "the seeds are made by a shell script, as the fuzzing build does on Linux";
#endif
    std::string folder = harness::make_temp_dir("texture_seeds.");
    ASSERT_FALSE(folder.empty());
    std::string command = "bash " CRAGMOOR_SOURCE_DIR "/tests/fuzz/texture.seed.sh " + folder;
    ASSERT_EQ(system(command.c_str()), 0) << command;
    int seeds = 0;
    for (const char* name : {"rgba_1x1", "rgba_17x9_npot", "rgb_3x2", "grey_40x3", "grey_alpha_5x5", "palette_4x4",
                             "rgba16_2x3"}) {
        SCOPED_TRACE(name);
        std::string bytes = harness::read_file(std::string(folder) + "/" + name);
        ASSERT_GT(bytes.size(), 9u);
        Texture t {};
        ASSERT_TRUE(texture_decode_png(&t, (const uint8_t*)bytes.data() + 1, bytes.size() - 1));
        // A seed's first byte holds the options and the PNG follows it. The low three bits pick a
        // limit from 16 to 2048 and the top bit turns the extension on: 0x83 gives 16 << 3 = 128
        // with it.
        texture_resize_for(&t, 0, 16 << ((uint8_t)bytes[0] % 8), (uint8_t)bytes[0] & 0x80);
        EXPECT_GT(t.width, 0);
        free(t.pixels);
        seeds++;
    }
    EXPECT_EQ(seeds, 7);
    harness::remove_tree(folder);
}

} // namespace
