// Text and menu figures under an X server (run with DISPLAY set, e.g. a
// private Xvfb): a menu frame of 200 widgets (toolkit time alone, and the
// whole 2-D pass with its draw calls), text drawing throughput in glyphs,
// and the atlas bake time per face and size.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/config.h"
#include "bench_window.h"
#include "render/font.h"
#include "ui/hud.h"
#include "render/texture.h"
#include "platform/window.h"

namespace {

void open_window() {
    static bool opened = bench_open_menu_window();
    if (!opened)
        abort();
}

int checks[50];
float sliders[50];

// The tab row and a panel of 50 rows of four widgets: 200 in all.
void menu_200(mu_Context* ctx, float, float) {
    if (!menu_frame(ctx, &screen_settings, ""))
        return;
    const int fill[1] = {-1};
    mu_layout_row(ctx, 1, fill, -1);
    mu_begin_panel(ctx, "Content");
    if (mu_header_ex(ctx, "All settings", MU_OPT_EXPANDED) & MU_RES_ACTIVE) {
        int b = mu_get_current_container(ctx)->body.w;
        const int row[4] = {(int)(0.4 * b), (int)(0.2 * b), (int)(-0.05 * b), -1};
        mu_layout_row(ctx, 4, row, 0);
        for (int i = 0; i < 50; i++) {
            mu_push_id(ctx, &i, sizeof i);
            char label[32];
            snprintf(label, sizeof label, "Setting number %d", i);
            mu_text(ctx, label);
            mu_checkbox(ctx, "", &checks[i]);
            mu_slider_ex(ctx, &sliders[i], 0, 10, 0, "%.2f", MU_OPT_ALIGNCENTER);
            mu_button_ex(ctx, "?", 0, MU_OPT_ALIGNCENTER);
            mu_pop_id(ctx);
        }
    }
    mu_end_panel(ctx);
    mu_end_window(ctx);
}

Hud screen_bench = {.draw_2d = menu_200};

void BM_MenuFrameToolkit(benchmark::State& state) {
    open_window();
    screen_bench.ui = screen_settings.ui;
    hud_switch(&screen_bench);
    hud_frame_begin();
    mu_Context* ctx = screen_bench.ui;
    long commands = 0;
    for (auto _ : state) {
        hud_style_metrics(ctx, 1.0f);
        mu_begin(ctx);
        menu_200(ctx, 1, 1);
        mu_end(ctx);
        mu_Command* cmd = nullptr;
        while (mu_next_command(ctx, &cmd))
            commands++;
    }
    state.counters["commands_per_frame"] = (double)commands / state.iterations();
}
BENCHMARK(BM_MenuFrameToolkit)->Unit(benchmark::kMicrosecond);

// The whole 2-D pass of that frame: layout, then the command list drawn.
void BM_MenuFrameDrawn(benchmark::State& state) {
    open_window();
    screen_bench.ui = screen_settings.ui;
    hud_switch(&screen_bench);
    hud_frame_begin();
    long draw_calls = 0;
    for (auto _ : state) {
        long before = hud_ui_draw_calls();
        hud_pass_2d(&screen_bench);
        draw_calls += 1 + hud_ui_draw_calls() - before; // and the background
        glFinish();
        window_update();
    }
    state.counters["draw_calls_per_frame"] = (double)draw_calls / state.iterations();
}
BENCHMARK(BM_MenuFrameDrawn)->Unit(benchmark::kMicrosecond);

// Glyphs drawn per second at a given size (a chat-line-like text, 300 glyphs).
void BM_FontRender(benchmark::State& state) {
    open_window();
    font_select(FONT_FIXEDSYS);
    float size = (float)state.range(0);
    std::string text;
    while (text.size() < 300)
        text += "The quick brown fox jumps over the lazy dog. ";
    text.resize(300);
    font_render(0, 300, size, text.c_str()); // bake outside the timing
    long glyphs = font_stats.glyphs;
    for (auto _ : state) {
        font_render(0, 300, size, text.c_str());
        glFinish(); // drawn, not only queued
    }
    state.SetItemsProcessed(font_stats.glyphs - glyphs);
}
BENCHMARK(BM_FontRender)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

// Baking one atlas: face (0 Fixedsys, 1 Terminal) and size.
void BM_FontBake(benchmark::State& state) {
    open_window();
    font_select((int)state.range(0));
    float size = (float)state.range(1);
    font_find(size); // the face's file is read once, outside the timing
    for (auto _ : state) {
        font_reset();
        Font* f = font_find(size);
        benchmark::DoNotOptimize(f);
        glFinish();
    }
    Font* f = font_find(size);
    state.counters["atlas_w"] = f ? f->width : 0;
    state.counters["atlas_h"] = f ? f->height : 0;
    font_select(FONT_FIXEDSYS);
}
BENCHMARK(BM_FontBake)
    ->ArgsProduct({{0, 1}, {12, 16, 24, 32, 64}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
