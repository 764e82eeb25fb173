// The render harness: the real window, OpenGL driver, map store, chunk
// workers and world pass in this process, with a generated map, a placed
// camera and pixels read back. Used by the render tests and the render
// benchmark; needs DISPLAY to name an X server (a private Xvfb in tests).
#pragma once

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <lodepng.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scene/scene.h"
#include "render/camera.h"
#include "render/chunk.h"
#include "base/config.h"
#include "render/font.h"
#include "ui/hud.h"
#include "main.h"
#include "main_hooks.h"
#include "world/map.h"
#include "mapgen.h"
#include "render/matrix.h"
#include "render/texture.h"
#include "platform/window.h"

namespace render_harness {

inline int width, height;

// The world alone: a screen that draws the world and no HUD over it.
inline Hud world_screen = {.draws_world = true};

// At exit, before the leak check (registered later, so run sooner): the
// chunk workers joined, so that the check does not stop threads in the
// middle of a mesh. (The window stays open: closing it unloads the driver,
// whose own allocations would then read as leaks.)
inline void close_at_exit() {
    chunk_stop_workers();
}

// Window, GL state and the rendering modules, as the client starts them.
inline void open(int w = 800, int h = 600) {
    config_defaults();
    settings.xres = width = w;
    settings.yres = height = h;
    settings.multisamples = 0;
    settings.vsync = 0;
    settings.fullscreen = 0;
    main_register_hooks(); // as the program wires its layers
    window_init();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
    map_init();
    gl_check_buffers();
    font_init();
    texture_init_generated();
    chunk_init();
    active_hud = &world_screen;
    static bool registered = false;
    if (!registered)
        registered = atexit(close_at_exit) == 0;
}

// Waits until every queued chunk job has been applied.
inline bool wait_chunks(double seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (chunk_pending() > 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        chunk_apply_results();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The generated full map in the store, every chunk queued.
inline void load_generated(uint32_t seed, std::vector<MapgenLandmark>* landmarks = nullptr) {
    auto world = std::make_unique<MapgenWorld>();
    mapgen_generate(seed, world.get(), landmarks);
    std::vector<uint8_t> bytes = mapgen_write_vxl(*world);
    map_load_vxl(bytes.data(), bytes.size());
    chunk_rebuild_all();
}

// A hand-made world from mapgen's fixtures.
inline void load_world(const MapgenWorld& world) {
    std::vector<uint8_t> bytes = mapgen_write_vxl(world);
    map_load_vxl(bytes.data(), bytes.size());
    chunk_rebuild_all();
}

inline void place_camera(int mode, float x, float y, float z, float yaw, float pitch) {
    camera.mode = mode;
    camera.x = x;
    camera.y = y;
    camera.z = z;
    camera.yaw = yaw;
    camera.pitch = pitch;
}

// One frame of the client's own drawing, finished, not swapped.
inline void frame() {
    display();
    glFinish();
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba; // bottom row first, as OpenGL reads
    const uint8_t* at(int x, int y) const { return &rgba[4 * ((size_t)y * w + x)]; }
};

inline Image read() {
    Image image;
    image.w = width;
    image.h = height;
    image.rgba.resize((size_t)width * height * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    return image;
}

// Writes the image upright and opaque.
inline bool save_png(const Image& image, const std::string& path) {
    std::vector<uint8_t> upright(image.rgba.size());
    size_t row = (size_t)image.w * 4;
    for (int r = 0; r < image.h; r++) {
        const uint8_t* src = &image.rgba[row * (image.h - 1 - r)];
        for (size_t i = 0; i < row; i++)
            upright[row * r + i] = (i % 4 == 3) ? 255 : src[i];
    }
    return lodepng_encode32_file(path.c_str(), upright.data(), image.w, image.h) == 0;
}

// The rectangle (x, y, w, h; y from the bottom row) of two images of one
// size side by side, `a` left, a grey column between: a comparison to look at.
inline Image side_by_side(const Image& a, const Image& b, int x, int y, int w, int h) {
    Image out;
    out.w = 2 * w + 4;
    out.h = h;
    out.rgba.assign((size_t)out.w * h * 4, 128);
    for (int r = 0; r < h; r++)
        for (int i = 0; i < w; i++)
            for (int k = 0; k < 4; k++) {
                out.rgba[4 * ((size_t)r * out.w + i) + k] = a.at(x + i, y + r)[k];
                out.rgba[4 * ((size_t)r * out.w + w + 4 + i) + k] = b.at(x + i, y + r)[k];
            }
    return out;
}

// Window pixel of a world point under the matrices of the last frame.
// The frame ends with the 2-D pass's matrices, so the world pass's are built
// again here from the camera, as display builds them.
inline bool project(float x, float y, float z, int* px, int* py) {
    float* saved = current_matrix;
    float projection[16], view[16];
    matrix_select(projection);
    matrix_identity();
    matrix_perspective(camera_current_fov(), (float)settings.xres / (float)settings.yres, 0.1f,
                       settings.render_distance + 64.0f);
    matrix_select(view);
    matrix_identity();
    camera_build_view(); // acts on the current matrix
    float clip[16];
    matrix_select(clip);
    matrix_identity(); // the world pass's model matrix
    matrix_multiply(view);
    matrix_multiply(projection);
    float p[4] = {x, y, z, 1};
    matrix_transform_point(p);
    matrix_select(saved);
    if (p[3] <= 0)
        return false;
    *px = (int)((p[0] * 0.5f + 0.5f) * width);
    *py = (int)((p[1] * 0.5f + 0.5f) * height);
    return *px >= 0 && *px < width && *py >= 0 && *py < height;
}

// Destroys every chunk mesh so the next results build them again in the
// mode force_displaylist now selects.
inline void drop_meshes() {
    for (auto& row : chunks)
        for (Chunk& c : row)
            if (c.has_mesh) {
                mesh_buffer_destroy(&c.mesh);
                c.has_mesh = 0;
            }
}

} // namespace render_harness
