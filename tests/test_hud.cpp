// The screen framework in this process, against the real window and driver
// under a private X server: switching, the 2-D pass with the menu style,
// the drawn command list, input routing and the menu frame.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cmath>
#include <cstdlib>
#include <lodepng.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config.h"
#include "font.h"
#include "harness.h"
#include "hud.h"
#include "main.h"
#include "matrix.h"
#include "texture.h"
#include "window.h"

namespace {

harness::XServer* x_server;

void open_once() {
    if (x_server)
        return;
    x_server = new harness::XServer();
    ASSERT_TRUE(x_server->ok());
    setenv("DISPLAY", x_server->display().c_str(), 1);
    ASSERT_EQ(chdir(harness::run_dir().c_str()), 0); // fonts/ and png/ beside the program
    config_defaults();
    config_reload();
    settings.xres = 800;
    settings.yres = 600;
    settings.multisamples = 0;
    settings.fullscreen = 0;
    settings.vsync = 0;
    window_init();
    glewInit();
    font_init();
    texture_init();
    hud_init();
}

struct Pixels {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba; // bottom row first
    const uint8_t* at(int x, int y) const { return &rgba[4 * ((size_t)y * w + x)]; }
};

Pixels read_pixels() {
    glFinish();
    Pixels p;
    p.w = settings.xres;
    p.h = settings.yres;
    p.rgba.resize((size_t)p.w * p.h * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, p.w, p.h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    return p;
}

bool save_png(const Pixels& p, const std::string& path) {
    std::vector<uint8_t> upright(p.rgba.size());
    size_t row = (size_t)p.w * 4;
    for (int r = 0; r < p.h; r++)
        for (size_t i = 0; i < row; i++)
            upright[row * r + i] = i % 4 == 3 ? 255 : p.rgba[row * (p.h - 1 - r) + i];
    return lodepng_encode32_file(path.c_str(), upright.data(), p.w, p.h) == 0;
}

std::string shot_path(const std::string& name) {
    std::string dir = std::string(CRAGMOOR_BINARY_DIR) + "/hud_shots";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

// One frame as the client draws it.
void frame() {
    display();
    glFinish();
}

class HudTest : public ::testing::Test {
protected:
    void SetUp() override {
        open_once();
        hud_switch(&screen_server_list);
        hud_frame_begin();
    }
};

TEST_F(HudTest, MenuFrameShowsTheTabsOverTheBackground) {
    frame();
    Pixels p = read_pixels();
    ASSERT_TRUE(save_png(p, shot_path("menu.png")));
    // The background covers the whole window: no pixel is left at the clear colour.
    int sky = 0;
    for (int y = 0; y < p.h; y += 7)
        for (int x = 0; x < p.w; x += 7) {
            const uint8_t* c = p.at(x, y);
            sky += c[0] == (uint8_t)std::lround(fog_color[0] * 255) && c[1] == (uint8_t)std::lround(fog_color[1] * 255) &&
                   c[2] == (uint8_t)std::lround(fog_color[2] * 255);
        }
    EXPECT_EQ(sky, 0);
    // The current tab's text is yellow, near the top-left of the "Main" window.
    int yellow = 0;
    for (int y = p.h - 40; y < p.h; y++)
        for (int x = 100; x < 250; x++) {
            const uint8_t* c = p.at(x, y);
            yellow += c[0] > 200 && c[1] > 200 && c[2] < 60;
        }
    EXPECT_GT(yellow, 10);
}

} // namespace
