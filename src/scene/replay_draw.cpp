// replay_draw: the playback bar over the game screen while a replay plays:
// time, length, speed and pause, with a bar that fills as the replay runs.
#include "scene/replay_draw.h"

#include "game/replay.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>

#include "base/config.h"
#include "render/font.h"
#include "render/texture.h"

namespace {

void format_clock(char* out, size_t size, double seconds) {
    if (!(seconds > 0.0))
        seconds = 0.0;
    long s = (long)seconds;
    snprintf(out, size, "%ld:%02ld", s / 60, s % 60);
}

} // namespace

void replay_draw_2d() {
    if (!replay_playing())
        return;
    float w = (float)settings.xres, h = (float)settings.yres;
    float k = h / 600.0f;
    float bar_h = 34.0f * k, margin = 8.0f * k;
    float top = h - margin - 26.0f * k; // below the spectator line at the top

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.0f, 0.0f, 0.0f, 0.55f);
    // The left three quarters: the minimap keeps the top right corner.
    float bar_w = w * 0.78f - 2 * margin;
    quad_plain(margin, top, bar_w, bar_h);

    double length = replay_length();
    float fraction = length > 0.0 ? (float)(replay_time() / length) : 1.0f;
    if (!(fraction >= 0.0f))
        fraction = 0.0f;
    if (fraction > 1.0f)
        fraction = 1.0f;
    float track_x = margin * 2, track_w = bar_w - 2 * margin, track_y = top - bar_h + 7.0f * k;
    glColor4f(1.0f, 1.0f, 1.0f, 0.25f);
    quad_plain(track_x, track_y, track_w, 3.0f * k);
    glColor4f(1.0f, 0.85f, 0.2f, 0.95f);
    quad_plain(track_x, track_y, track_w * fraction, 3.0f * k);

    char now[32], total[32], line[128];
    format_clock(now, sizeof now, replay_time());
    format_clock(total, sizeof total, length);
    const char* state = replay_at_end() ? "END" : replay_paused() ? "PAUSED" : "PLAY";
    snprintf(line, sizeof line, "%s  %s / %s  x%g", state, now, total, replay_speed());
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    font_select(FONT_FIXEDSYS);
    float size = 16.0f * k;
    font_render(track_x, top - 4.0f * k, size, line);
    const char* help = "P pause  -/= speed  Left/Right 10 s  Home restart";
    glColor4f(1.0f, 1.0f, 1.0f, 0.7f);
    font_render(track_x + track_w - font_length(size * 0.75f, help), top - 6.0f * k, size * 0.75f, help);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}
