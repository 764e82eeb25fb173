// Drawing figures under an X server (run with DISPLAY set, e.g. a private
// Xvfb): frames per second at 800 x 600 across the generated map, chunk draw
// calls and vertices per frame, and what a steady-state frame allocates and
// uploads on the main thread when no block changes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render_harness.h"

namespace rh = render_harness;

// Counting allocations of the drawing thread while a frame is drawn.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
static __thread bool counting;
static std::atomic<long> allocations;
// Allocations whose caller is this program (the client's code) rather than
// the driver's libraries.
static std::atomic<long> own_allocations;
// Under the address sanitizer its own allocator must stand: nothing is
// counted there (the test run's smoke pass), the figure is the plain build's.
#if !defined(__SANITIZE_ADDRESS__)
extern char __executable_start, etext;
static void count(void* caller) {
    allocations++;
    if (caller >= (void*)&__executable_start && caller < (void*)&etext)
        own_allocations++;
}
extern "C" void* malloc(size_t n) {
    if (counting)
        count(__builtin_return_address(0));
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
    if (counting)
        count(__builtin_return_address(0));
    return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
    if (counting)
        count(__builtin_return_address(0));
    return __libc_realloc(p, n);
}

// operator new is called from the client's code directly; count it there.
void* operator new(size_t n) {
    if (counting)
        count(__builtin_return_address(0));
    void* p = __libc_malloc(n ? n : 1);
    if (!p)
        abort();
    return p;
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
#endif

namespace {

void measure(const char* name, int frames) {
    for (int i = 0; i < 30; i++) { // settle
        rh::frame();
        window_update();
    }
    long uploads = 0, draw_calls = 0, vertices = 0;
    allocations = 0;
    own_allocations = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        counting = true;
        display();
        counting = false;
        uploads += chunk_stats.uploads;
        draw_calls += chunk_stats.draw_calls;
        vertices += chunk_stats.vertices;
        window_update(); // swap, as the client does
    }
    glFinish();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("%s: %.1f fps over %d frames; per frame %ld chunk draw calls, %ld vertices (%ld quads); "
           "%ld results uploaded; allocations during display() over all frames: %ld by the client's code, "
           "%ld in all (the rest inside the GL driver)\n",
           name, frames / seconds, frames, draw_calls / frames, vertices / frames, vertices / frames / 4, uploads,
           own_allocations.load(), allocations.load());
}

} // namespace

int main() {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs an X server in DISPLAY\n");
        return 1;
    }
    rh::open(800, 600);
    { // the counter sees the client's own allocations
        counting = true;
        Tesselator probe;
        tesselator_create(&probe, VERTEX_SHORT, false);
        counting = false;
        tesselator_release(&probe);
        printf("allocation counter check: tesselator_create counted %ld of its 2 allocations\n",
               own_allocations.load());
    }
    printf("renderer: %s, vertex buffers %s\n", (const char*)glGetString(GL_RENDERER), gl_has_buffers ? "yes" : "no");
    std::vector<MapgenLandmark> landmarks;
    rh::load_generated(7, &landmarks);
    if (!rh::wait_chunks())
        return 1;
    for (int ao = 0; ao <= 1; ao++) {
        settings.ambient_occlusion = ao;
        rh::drop_meshes();
        chunk_rebuild_all();
        rh::wait_chunks();
        std::string suffix = ao ? ", ambient occlusion on" : ", ambient occlusion off";
        // From the ground across the map, and from above looking over it.
        rh::place_camera(CAMERA_FREE, 120.5f, 40, 120.5f, 0.785f, 1.62f);
        measure(("across the map from the ground" + suffix).c_str(), 300);
        rh::place_camera(CAMERA_FREE, 120, 110, 120, 0.785f, 2.3f);
        measure(("over the map from above" + suffix).c_str(), 300);
    }
    settings.force_displaylist = 1;
    settings.ambient_occlusion = 0;
    rh::drop_meshes();
    chunk_rebuild_all();
    rh::wait_chunks();
    rh::place_camera(CAMERA_FREE, 120.5f, 40, 120.5f, 0.785f, 1.62f);
    measure("across the map from the ground, display lists", 300);
    return 0;
}
