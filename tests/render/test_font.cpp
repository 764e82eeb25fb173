// Fonts against the real driver under a private X server: the measuring
// rules, the atlas cache per face and size, resets, small devices, and the
// pixels that drawing covers.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "render/font.h"
#include "harness.h"
#include "base/log.h"
#include "platform/window.h"

namespace {

harness::XServer* x_server;
constexpr int W = 800, H = 600;

void open_once() {
    if (x_server)
        return;
    x_server = new harness::XServer();
    ASSERT_TRUE(x_server->ok());
    setenv("DISPLAY", x_server->display().c_str(), 1);
    ASSERT_EQ(chdir(harness::run_dir().c_str()), 0); // fonts/ lies beside the program
    config_defaults();
    settings.xres = W;
    settings.yres = H;
    settings.multisamples = 0;
    settings.fullscreen = 0;
    window_init();
    font_init();
}

struct Pixels {
    std::vector<uint8_t> rgba; // bottom row first
    const uint8_t* at(int x, int y) const { return &rgba[4 * ((size_t)y * W + x)]; }
    bool operator==(const Pixels& o) const { return rgba == o.rgba; }
};

Pixels read_pixels() {
    glFinish();
    Pixels p;
    p.rgba.resize((size_t)W * H * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    return p;
}

void begin_2d() {
    glViewport(0, 0, W, H);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The box of pixels with any red, or an empty box.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
};
Box lit_box(const Pixels& p) {
    Box b;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (p.at(x, y)[0] > 0) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

class Fonts : public ::testing::Test {
protected:
    void SetUp() override {
        open_once();
        font_select(FONT_FIXEDSYS);
        font_limit_texture_size(0);
        font_reset();
    }
    void TearDown() override {
        log_set_file(nullptr);
        font_select(FONT_FIXEDSYS);
    }
};

TEST_F(Fonts, MeasuringRules) {
    const float size = 16;
    float abcd = font_length(size, "abcd");
    ASSERT_GT(abcd, 0.125f * size);
    struct Case {
        const char* text;
        float expected;
    } cases[] = {
        {"", 0.125f * size},
        {"ab\nabcd", abcd},                                   // the longer second line
        {"abcd\nab", abcd},
        {"a\x01" "b\x1e" "c\x7f" "d", font_length(size, "abc\x7f" "d")}, // control bytes take no room
        {"ab\x80\xff\xc4\x8a" "cd", abcd},                    // bytes 128 to 255 neither
        {"\n\n", 0.125f * size},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(font_length(size, c.text), c.expected) << "text: " << c.text;
    // Counted lengths stop at the count and at the end of the text.
    EXPECT_FLOAT_EQ(font_length_n(size, "abcdef", 4), abcd);
    EXPECT_FLOAT_EQ(font_length_n(size, "abcd", 100), abcd);
    EXPECT_FLOAT_EQ(font_length_n(size, "abcd", 0), 0.125f * size);
    // A face that does not exist measures nothing and draws nothing.
    font_select(7);
    EXPECT_EQ(font_find(size), nullptr);
    EXPECT_EQ(font_length(size, "abc"), 0.0f);
    EXPECT_EQ(font_render(0, 100, size, "abc"), nullptr);
}

TEST_F(Fonts, TerminalBakesAtOneAndAHalfAndIsCached) {
    FILE* log = tmpfile();
    log_set_file(log);
    long bakes = font_stats.bakes;
    font_select(FONT_TERMINAL);
    Font* terminal = font_find(16);
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->size, 24.0f);
    EXPECT_EQ(terminal->face, FONT_TERMINAL);
    EXPECT_EQ(font_find(16), terminal); // cached
    EXPECT_EQ(font_stats.bakes, bakes + 1);
    font_select(FONT_FIXEDSYS);
    Font* fixed = font_find(24);
    ASSERT_NE(fixed, nullptr);
    EXPECT_NE(fixed, terminal);
    EXPECT_EQ(font_stats.bakes, bakes + 2);
    std::string text = harness::read_stream(log);
    char line[96];
    snprintf(line, sizeof line, "font texsize: %i:%ipx [size 24.000000] type: 1", terminal->width, terminal->height);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("[size 24.000000] type: 0"), std::string::npos) << text;
    fclose(log);
    // The baseline and the added eighth follow the asked size, not the baked one.
    font_select(FONT_TERMINAL);
    EXPECT_FLOAT_EQ(font_length(16, ""), 2.0f);
}

TEST_F(Fonts, AtlasGrowsInPowerOfTwoStepsAndStopsAtTheLimit) {
    for (float size : {8.0f, 16.0f, 48.0f, 120.0f}) {
        Font* f = font_find(size);
        ASSERT_NE(f, nullptr);
        // 64x64, 64x128, 128x128, ...: never wider than high, at most twice as high.
        EXPECT_EQ(f->width & (f->width - 1), 0) << size;
        EXPECT_EQ(f->height & (f->height - 1), 0) << size;
        EXPECT_TRUE(f->height == f->width || f->height == 2 * f->width) << size;
        EXPECT_LE(f->height, FONT_ATLAS_LIMIT);
    }
    EXPECT_GT(font_find(120)->width, font_find(8)->width);

    // A small device: the atlas stops at its limit, square, and what did
    // not fit draws as nothing instead of reading outside the atlas.
    font_limit_texture_size(64);
    font_reset();
    Font* small = font_find(60);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->width, 64);
    EXPECT_EQ(small->height, 64);
    begin_2d();
    glColor4ub(255, 0, 0, 255);
    std::string all;
    for (int c = 32; c < 127; c++)
        all += (char)c;
    EXPECT_EQ(font_render(0, H - 1, 60, all.c_str()), small);
    EXPECT_GE(font_length(60, all.c_str()), 0.0f);
}

TEST_F(Fonts, ResetRebuildsEverySizeOnceAndKeepsNoStalePointers) {
    Font* a = font_find(16);
    ASSERT_NE(a, nullptr);
    // Many more sizes: the first record stays where it was.
    for (int s = 17; s < 60; s++)
        ASSERT_NE(font_find((float)s), nullptr);
    EXPECT_EQ(font_find(16), a);
    EXPECT_EQ(a->size, 16.0f);
    EXPECT_EQ(font_cache_count(), 44);

    long bakes = font_stats.bakes, resets = font_stats.resets;
    for (int i = 0; i < 50; i++) // a resize drag: many events before the next frame
        font_reset();
    EXPECT_EQ(font_cache_count(), 0);
    EXPECT_EQ(font_stats.resets, resets + 1);
    ASSERT_NE(font_find(16), nullptr);
    ASSERT_NE(font_find(16), nullptr);
    EXPECT_EQ(font_stats.bakes, bakes + 1);
}

TEST_F(Fonts, TextCoversPixelsOfItsColourWhereTheGlyphsAre) {
    const float size = 32, x = 100, y = 400;
    const char* text = "HELLO\nWORLD!";
    begin_2d();
    glColor4ub(255, 0, 0, 255);
    ASSERT_NE(font_render(x, y, size, text), nullptr);
    Pixels p = read_pixels();
    Box b = lit_box(p);
    ASSERT_FALSE(b.empty());
    int reds = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        EXPECT_EQ(p.rgba[i + 1], 0);
        EXPECT_EQ(p.rgba[i + 2], 0);
        reds += p.rgba[i] == 255;
    }
    EXPECT_GT(reds, 100); // glyph interiors reach the full colour
    float width = font_length(size, text);
    EXPECT_GE(b.x0, (int)x);
    EXPECT_LE(b.x1, (int)(x + width));
    EXPECT_GT(b.x1, (int)(x + width - 0.125f * size - size)); // the last glyph reaches near the measured end
    EXPECT_LE(b.y1, (int)y);
    EXPECT_GE(b.y0, (int)(y - 2 * size)); // two lines, each one size high
    EXPECT_LT(b.y0, (int)(y - size));     // the second line is drawn one size lower

    // Centred: the same pixels moved left by half the length.
    begin_2d();
    glColor4ub(255, 0, 0, 255);
    font_centered(x + width / 2, y, size, text);
    Box c = lit_box(read_pixels());
    EXPECT_NEAR(c.x0, b.x0, 1);
    EXPECT_NEAR(c.x1, b.x1, 1);
}

TEST_F(Fonts, LongTextIsDrawnInSeveralCallsLikeItsLines) {
    const float size = 10;
    std::string line(60, 'W');
    std::string text;
    for (int i = 0; i < 12; i++)
        text += line + (i < 11 ? "\n" : ""); // 720 glyphs
    begin_2d();
    glColor4ub(255, 0, 0, 255);
    long calls = font_stats.draw_calls;
    font_render(20, 500, size, text.c_str());
    EXPECT_EQ(font_stats.draw_calls - calls, 3); // 341 + 341 + 38
    Pixels whole = read_pixels();

    begin_2d();
    glColor4ub(255, 0, 0, 255);
    for (int i = 0; i < 12; i++)
        font_render(20, 500 - i * size, size, line.c_str());
    Pixels lines = read_pixels();
    EXPECT_TRUE(whole == lines);
    Box b = lit_box(whole);
    EXPECT_LE(b.x1, (int)(20 + font_length(size, text.c_str())));
    EXPECT_GT(b.x1, (int)(20 + font_length(size, line.c_str()) - 0.125f * size - size));
}

// An outlined text is its four dark copies in one call, then the text: the
// same pixels as each copy drawn on its own, over a background the blending
// shows through, at a size whose outline is one pixel and one of two.
TEST_F(Fonts, OutlinedTextIsTwoCallsAndLooksLikeItsCopiesOneByOne) {
    for (float size : {20.0f, 53.0f}) {
        const char* text = "Player07 killed Player21";
        auto background = [] {
            begin_2d();
            glClearColor(0.2f, 0.6f, 0.3f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        };
        background();
        glColor4ub(250, 200, 40, 255);
        long calls = font_stats.draw_calls;
        font_outlined(40, 300, size, text);
        EXPECT_EQ(font_stats.draw_calls - calls, 2) << size;
        Pixels together = read_pixels();

        background();
        float o = std::max(1.0f, std::round(size / 20.0f));
        glColor4f(0, 0, 0, 0.8f);
        for (float dx : {-o, o})
            for (float dy : {-o, o})
                font_render(40 + dx, 300 + dy, size, text);
        glColor4ub(250, 200, 40, 255);
        font_render(40, 300, size, text);
        Pixels apart = read_pixels();
        EXPECT_TRUE(together == apart) << size;
        EXPECT_FALSE(lit_box(together).empty());
    }
    glClearColor(0, 0, 0, 1);
}

// Texts collected in a batch, in their own colours, plain and outlined, at
// two sizes, draw the pixels the same texts draw one by one, in one call per
// atlas (changing atlas sends what came before), and leave the last colour set.
TEST_F(Fonts, ABatchOfLinesLooksLikeTheLinesOneByOne) {
    const struct {
        uint8_t color[4];
        float size, y;
        bool outlined;
    } lines[] = {{{250, 200, 40, 255}, 20, 100, true},
                 {{230, 40, 40, 255}, 20, 130, false},
                 {{255, 255, 255, 255}, 14, 160, true},
                 {{40, 120, 250, 200}, 14, 180, true}};
    auto draw = [&](bool batched) {
        begin_2d();
        glClearColor(0.2f, 0.6f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (batched)
            font_batch_begin();
        for (const auto& l : lines) {
            glColor4ubv(l.color);
            if (l.outlined)
                font_outlined(40, l.y, l.size, "Player07 killed Player21");
            else
                font_render(40, l.y, l.size, "Blue team captured the intel");
        }
        if (batched)
            font_batch_end();
        return read_pixels();
    };
    long calls = font_stats.draw_calls;
    Pixels apart = draw(false);
    EXPECT_EQ(font_stats.draw_calls - calls, 7);
    calls = font_stats.draw_calls;
    Pixels together = draw(true);
    EXPECT_EQ(font_stats.draw_calls - calls, 2) << "one call per atlas";
    GLfloat current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_NEAR(current[2], 250 / 255.0f, 1e-3f);
    EXPECT_NEAR(current[3], 200 / 255.0f, 1e-3f);
    EXPECT_TRUE(together == apart);
    EXPECT_FALSE(lit_box(together).empty());
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 1);
}

} // namespace
