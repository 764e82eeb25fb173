// Contact sheets for looking at the data: models from three sides, players
// assembled, images on a checkerboard, sounds as waveform strips.
#include "gamedata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t PREVIEW_TEAM = 0x2E6CE0;
constexpr uint32_t INK = 0xE8E8E8, DIM = 0xA0A8B0;

void fill_rect(Paint& p, int x0, int y0, int w, int h, uint32_t c, float a = 1) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            paint_pixel(p, x, y, c, a);
}

void line(Paint& p, float x0, float y0, float x1, float y1, uint32_t c, float a) {
    // The longer side plus one, so n is at least 1 and a step stays under a pixel, leaving no
    // gaps. From (0, 0) to (3, 0), n is 4 and x takes 0, 0, 1, 2, 3.
    int n = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= n; i++) {
        float t = float(i) / n;
        paint_pixel(p, int(x0 + (x1 - x0) * t), int(y0 + (y1 - y0) * t), c, a);
    }
}

View3D view_for(int which, float zoom, float cx, float cy) {
    View3D v;
    v.view = mat_identity();
    if (which == 1)
        v.view = mat_rotate(v.view, -90, 0, 1, 0);  // the left side (+x) towards the viewer
    // Matrices multiply on the right, so the later call acts first on a point: the model is turned
    // about its upright axis, then its top is tilted towards the viewer.
    if (which == 2) {
        v.view = mat_rotate(v.view, 25, 1, 0, 0);
        v.view = mat_rotate(v.view, -35, 0, 1, 0);
    }
    // zoom is canvas pixels per block, and (cx, cy) is where the world origin lands.
    v.zoom = zoom;
    v.cx = cx, v.cy = cy;
    // The light is fixed to the world, since render_model shades with world normals, so a side
    // keeps its brightness in all three views.
    v.light = {-0.45f, 1.0f, 0.7f};
    return v;
}

const char* const VIEW_NAMES[3] = {"FRONT", "LEFT", "3/4"};

int count_surface(const VoxelModel& m) {
    int n = 0;
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++)
            for (int z = 0; z < m.zsiz; z++)
                n += voxel_surface(m, x, y, z);
    return n;
}

bool write_png(const std::string& path, const Image& img) {
    return file_write_all(path, png_encode(img));
}

// Models, two per row, each from the front, the left and three-quarters.
Image model_sheet(const std::vector<const VoxelModel*>& models) {
    // Views are rendered SS times larger and averaged down by canvas3d_resolve, which smooths
    // their edges: 340 pixels square for a cell of 170.
    const int V = 170, SS = 2, per_row = 2, block_w = 3 * V + 30, row_h = V + 52;
    // Rounds up: 9 models at two a row make (9 + 1) / 2 = 5 rows, and an empty list makes 0.
    int rows = int(models.size() + per_row - 1) / per_row;
    Paint p = paint_new(per_row * block_w + 10, rows * row_h + 10);
    fill_rect(p, 0, 0, p.w, p.h, 0x24282E);
    for (size_t i = 0; i < models.size(); i++) {
        const VoxelModel& m = *models[i];
        int bx = 10 + int(i % per_row) * block_w, by = 10 + int(i / per_row) * row_h;
        char label[160];
        std::snprintf(label, sizeof label, "%d*%d*%d VOXELS OF %.4g, %.2f*%.2f*%.2f BLOCKS, %d LISTED", m.xsiz, m.ysiz,
                      m.zsiz, m.scale, m.xsiz * m.scale, m.ysiz * m.scale, m.zsiz * m.scale, count_surface(m));
        paint_text(p, bx, by, m.name.c_str(), 2, INK, 1);
        paint_text(p, bx, by + 17, label, 1, DIM, 1);
        float sx = m.xsiz * m.scale, sy = m.zsiz * m.scale, sz = m.ysiz * m.scale;
        // No rotation can make the box wider than its space diagonal, so fitting that into 0.9 of
        // the cell fits all three views with one zoom.
        float diag = std::sqrt(sx * sx + sy * sy + sz * sz);
        // Moves the middle of the box to the origin, about which the views turn, where
        // model_matrix_for alone would put the pivot. With xsiz 10, xpivot 2 and scale 0.1 the
        // middle sits at x = 0.3 and is moved by -0.3.
        Mat4 centre = mat_translate(mat_identity(), -m.scale * (m.xsiz / 2.0f - m.xpivot),
                                    -m.scale * (m.zsiz / 2.0f - m.zpivot), -m.scale * (m.ysiz / 2.0f - m.ypivot));
        for (int v = 0; v < 3; v++) {
            Canvas3D c = canvas3d_new(V * SS, V * SS);
            View3D view = view_for(v, V * SS * 0.9f / diag, V * SS / 2.0f, V * SS / 2.0f);
            render_model(c, view, m, centre, PREVIEW_TEAM, 0xC8A050);
            int x0 = bx + v * (V + 8), y0 = by + 30;
            fill_rect(p, x0, y0, V, V, 0x30353C);
            paint_image_over(p, canvas3d_resolve(c, SS), x0, y0, 1);
            paint_text(p, x0 + 3, y0 + V - 10, VIEW_NAMES[v], 1, DIM, 1);
        }
    }
    return paint_image(p, "models");
}

// Players put together as the client does, with the 0.9 x 2.7 (1.8 crouched)
// collision box outlined in the front and side views.
Image player_sheet(const std::vector<VoxelModel>& models) {
    const int V = 240, SS = 2;
    const float zoom = 74;
    struct Pose {
        const char* label;
        int kind;  // 0 standing, 1 crouched, 2 dead, 3 standing with the intel
        int item;
    };
    const Pose poses[] = {{"STANDING, RIFLE", 0, 0}, {"STANDING, SMG", 0, 1},     {"STANDING, SHOTGUN", 0, 2},
                          {"STANDING, SPADE", 0, 3}, {"CROUCHED, BLOCK", 1, 4}, {"CROUCHED, GRENADE", 1, 5},
                          {"DEAD", 2, 0},            {"CROUCHED, RIFLE", 1, 0},
                          {"CARRYING THE INTEL", 3, 1}};
    const int per_row = 2, block_w = 3 * V + 40, row_h = V + 40;
    const int n = int(sizeof poses / sizeof poses[0]);
    Paint p = paint_new(per_row * block_w + 10, (n + 1) / 2 * row_h + 10);
    fill_rect(p, 0, 0, p.w, p.h, 0x24282E);
    for (int i = 0; i < n; i++) {
        const Pose& pose = poses[i];
        float yaw = pose.kind == 3 ? -90 : 90;  // the intel carrier shows his back
        std::vector<Placed> parts = pose.kind == 2 ? dead_pose(models, {0, 0, 0}, yaw)
                                                   : player_pose(models, {0, pose.kind == 1 ? 0.35f : 1.25f, 0}, yaw,
                                                                 pose.kind == 1, pose.item);
        // Needs the same eye position and yaw as the standing player above, or the intel would
        // come off his back.
        if (pose.kind == 3)
            parts.push_back(intel_on_back(models, {0, 1.25f, 0}, yaw));
        int bx = 10 + (i % per_row) * block_w, by = 10 + (i / per_row) * row_h;
        paint_text(p, bx, by, pose.label, 2, INK, 1);
        // World y = 0 falls at 0.9 of the cell. The 3D canvas needs this times SS, while the block
        // lines and the box are drawn on the sheet in plain pixels.
        float ground_y = V * 0.9f, height = pose.kind == 1 ? 1.8f : 2.7f;
        for (int v = 0; v < 3; v++) {
            Canvas3D c = canvas3d_new(V * SS, V * SS);
            View3D view = view_for(v, zoom * SS, V * SS / 2.0f, ground_y * SS);
            for (const Placed& part : parts)
                render_model(c, view, *part.model, part.place, PREVIEW_TEAM, part.tint);
            int x0 = bx + v * (V + 8), y0 = by + 22;
            fill_rect(p, x0, y0, V, V, 0x30353C);
            for (int k = 0; k <= 3; k++)  // a line every block
                line(p, x0, y0 + ground_y - k * zoom, x0 + V, y0 + ground_y - k * zoom, 0x50565E, 1);
            // Pixels without a model are transparent, so the block lines drawn before show
            // through; the collision box comes after this to lie on top.
            paint_image_over(p, canvas3d_resolve(c, SS), x0, y0, 1);
            if (v < 2 && pose.kind != 2) {  // the collision box
                float l = x0 + V / 2.0f - 0.45f * zoom, r = x0 + V / 2.0f + 0.45f * zoom;
                float t = y0 + ground_y - height * zoom, b = y0 + ground_y;
                line(p, l, t, r, t, 0xFF4040, 0.8f), line(p, l, b, r, b, 0xFF4040, 0.8f);
                line(p, l, t, l, b, 0xFF4040, 0.8f), line(p, r, t, r, b, 0xFF4040, 0.8f);
            }
            paint_text(p, x0 + 3, y0 + V - 10, VIEW_NAMES[v], 1, DIM, 1);
        }
    }
    return paint_image(p, "players");
}

// What the local player sees of each held item: 70 degrees of vertical view,
// the picture nudged down by an eighth of its height as the client does.
Image first_person_sheet(const std::vector<VoxelModel>& models) {
    const int W = 400, H = 300, SS = 2;
    const char* const names[6] = {"RIFLE", "SMG", "SHOTGUN", "SPADE", "BLOCK", "GRENADE"};
    Paint p = paint_new(3 * (W + 10) + 10, 2 * (H + 30) + 10);
    fill_rect(p, 0, 0, p.w, p.h, 0x24282E);
    for (int i = 0; i < 6; i++) {
        int x0 = 10 + (i % 3) * (W + 10), y0 = 10 + (i / 3) * (H + 30);
        paint_text(p, x0, y0, names[i], 2, INK, 1);
        for (int y = 0; y < H; y++)  // sky over ground, as a backdrop
            fill_rect(p, x0, y0 + 20 + y, W, 1, y < H / 2 ? 0x8FB4DC : 0x6A8A4C);
        Canvas3D c = canvas3d_new(W * SS, H * SS);
        // In perspective the zoom of 1 does not place points, as focal takes over. cy is 300 + 75
        // = 375 on a canvas 600 high, which is the nudge.
        View3D v = view_for(0, 1, W * SS / 2.0f, H * SS * 0.5f + H * SS * 0.125f);
        // Half the canvas height over the tangent of half the angle: 300 / tan 35 is about 428, so
        // a point one block ahead and 0.7 up lands about 300 pixels above cy.
        v.focal = H * SS / 2.0f / std::tan(35.0f * 3.1415927f / 180.0f);
        for (const Placed& part : first_person_pose(models, i))
            render_model(c, v, *part.model, part.place, PREVIEW_TEAM, part.tint);
        paint_image_over(p, canvas3d_resolve(c, SS), x0, y0 + 20, 1);
        fill_rect(p, x0 + W / 2 - 1, y0 + 20 + H / 2 - 6, 2, 12, 0xFFFFFF, 0.8f);  // crosshair
        fill_rect(p, x0 + W / 2 - 6, y0 + 20 + H / 2 - 1, 12, 2, 0xFFFFFF, 0.8f);
    }
    return paint_image(p, "first person");
}

// Every image on a checkerboard, enlarged (or reduced) to fill its cell, with
// the image at its own size in the corner.
Image image_sheet(const std::vector<Image>& images) {
    const int C = 256, cols = 6, cell_w = C + 24, cell_h = C + 56;
    int rows = int(images.size() + cols - 1) / cols;
    Paint p = paint_new(cols * cell_w + 10, rows * cell_h + 10);
    fill_rect(p, 0, 0, p.w, p.h, 0x24282E);
    for (size_t i = 0; i < images.size(); i++) {
        const Image& img = images[i];
        int x0 = 10 + int(i % cols) * cell_w, y0 = 10 + int(i / cols) * cell_h;
        // Names must have at least four characters, or substr throws.
        std::string name = img.name.substr(4);  // without "png/"
        char label[96];
        std::snprintf(label, sizeof label, "%dx%d", img.w, img.h);
        paint_text(p, x0, y0, name.c_str(), 2, INK, 1);
        paint_text(p, x0, y0 + 18, label, 2, DIM, 1);
        int top = y0 + 36;
        for (int y = 0; y < C; y++)
            for (int x = 0; x < C; x++)
                paint_pixel(p, x0 + x, top + y, ((x / 16 + y / 16) & 1) ? 0x9A9A9A : 0x6A6A6A, 1);
        // The tighter side decides, so the shape is kept. Enlargements drop to a whole factor to
        // give the source pixels equal size: 100 x 50 allows 2.56, uses 2 and becomes 200 x 100,
        // with margins of 28 and 78. Reductions keep the fraction, as flooring would give 0.
        float s = std::min(float(C) / img.w, float(C) / img.h);
        if (s >= 1)
            s = std::floor(s);
        int w = int(img.w * s), h = int(img.h * s);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t* px = &img.rgba[(size_t(y / s) * img.w + size_t(x / s)) * 4];
                paint_pixel(p, x0 + (C - w) / 2 + x, top + (C - h) / 2 + y,
                            uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2], px[3] / 255.0f);
            }
        if (img.w <= 64 && img.h <= 64) {  // as the HUD shows it
            fill_rect(p, x0 + C - img.w - 6, top + C - img.h - 6, img.w + 4, img.h + 4, 0x404850);
            paint_image_over(p, img, x0 + C - img.w - 4, top + C - img.h - 4, 1);
        }
    }
    return paint_image(p, "images");
}

// Magnitude of one frequency over a window (Goertzel), for the spectrograms.
float band_level(const std::vector<float>& mono, size_t start, size_t len, float freq, int rate) {
    // k carries the frequency through the recurrence below, so the tone itself needs no sine or
    // cosine per sample; s1 and s2 hold the last two states.
    float w = 2 * 3.1415927f * freq / rate, k = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = 0; i < len; i++) {
        size_t j = start + i;
        // A Hann window fades both ends, so that cutting into the sound smears less energy over
        // other bands. Past the end of the sound, samples count as 0.
        float win = 0.5f - 0.5f * std::cos(2 * 3.1415927f * i / len);
        float s0 = (j < mono.size() ? mono[j] : 0) * win + k * s1 - s2;
        s2 = s1, s1 = s0;
    }
    // Rounding can take the power a little below 0, hence the max before the root. With this
    // window a sine of amplitude A comes out as about A * len / 4, so the division gives back A.
    return std::sqrt(std::max(0.0f, s1 * s1 + s2 * s2 - k * s1 * s2)) / (len / 4.0f);
}

uint32_t heat(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto lerp = [](uint32_t a, uint32_t b, float u) {
        // Blends one 8-bit channel and shifts it back into place, so nothing spills into its
        // neighbours: at t = 0.25 red is halfway from 24 to 32, which is 28.
        auto ch = [&](int s) { return uint32_t(((a >> s) & 255) * (1 - u) + ((b >> s) & 255) * u) << s; };
        return ch(16) | ch(8) | ch(0);
    };
    return t < 0.5f ? lerp(0x181B20, 0x2060C0, t * 2) : lerp(0x2060C0, 0xFFE060, t * 2 - 1);
}

// Each sound as a waveform over a spectrogram (40 Hz to 16 kHz, logarithmic),
// on a common time scale of 2.6 seconds per strip so lengths compare.
Image sound_sheet(const std::vector<Sound>& sounds) {
    const int SW = 760, WH = 44, FH = 36, SH = WH + FH, cols = 2;
    int rows = int(sounds.size() + cols - 1) / cols;
    Paint p = paint_new(cols * (SW + 20) + 10, rows * (SH + 10) + 10);
    fill_rect(p, 0, 0, p.w, p.h, 0x24282E);
    for (size_t i = 0; i < sounds.size(); i++) {
        const Sound& s = sounds[i];
        int x0 = 10 + int(i % cols) * (SW + 20), y0 = 10 + int(i / cols) * (SH + 10);
        fill_rect(p, x0, y0, SW, SH, 0x181B20);
        size_t frames = s.samples.size() / s.channels;
        std::vector<float> mono(frames);
        for (size_t f = 0; f < frames; f++)
            for (int c = 0; c < s.channels; c++)
                mono[f] += s.samples[f * s.channels + c] / s.channels;
        float seconds = float(frames) / s.rate;
        // Frames per pixel column, about 151 at 44100 Hz. A sound longer than 2.6 seconds is cut
        // at the strip's right edge; a shorter one leaves background there.
        float per_px = 2.6f * s.rate / SW;
        float peak = 0, energy = 0;
        for (float v : s.samples)
            peak = std::max(peak, std::fabs(v)), energy += v * v;
        float rms = std::sqrt(energy / std::max<size_t>(1, s.samples.size()));
        for (int x = 0; x < SW; x++) {
            size_t a = size_t(x * per_px), b = size_t((x + 1) * per_px);
            if (a >= frames)
                break;
            // Starting both at 0 makes the bar reach the centre line even when the column's
            // samples all lie on one side of it.
            float lo = 0, hi = 0;
            for (size_t f = a; f < std::min(b, frames); f++)
                lo = std::min(lo, mono[f]), hi = std::max(hi, mono[f]);
            int yl = y0 + WH / 2 - int(hi * (WH / 2 - 1)), yh = y0 + WH / 2 - int(lo * (WH / 2 - 1));
            for (int y = yl; y <= yh; y++)
                paint_pixel(p, x0 + x, y, 0x5CC8FF, 1);
        }
        // Works on every second column and paints it twice, which halves the costly band_level
        // calls.
        for (int x = 0; x < SW; x += 2) {
            size_t a = size_t(x * per_px);
            if (a >= frames)
                break;
            for (int k = 0; k < FH; k++) {
                // Equal steps in k are equal ratios: 40 Hz in the bottom row, 16000 in the top
                // one, with 800 midway.
                float freq = 40.0f * std::pow(400.0f, float(k) / (FH - 1));
                // The added 1e-6 keeps the logarithm finite, so silence reads as -120 dB. heat
                // then spreads -70 to -10 dB over its scale, with -40 landing on the middle
                // colour.
                float db = 20 * std::log10(band_level(mono, a, 1024, freq, s.rate) + 1e-6f);
                uint32_t c = heat((db + 70) / 60);
                paint_pixel(p, x0 + x, y0 + SH - 1 - k, c, 1);
                paint_pixel(p, x0 + x + 1, y0 + SH - 1 - k, c, 1);
            }
        }
        line(p, x0, y0 + WH / 2, x0 + SW, y0 + WH / 2, 0x3A4048, 1);
        char label[128];
        std::snprintf(label, sizeof label, "%s  %.2fS  %s  PEAK %.1f DB  RMS %.1f DB", s.name.c_str() + 4, seconds,
                      s.channels == 2 ? "STEREO" : "MONO", 20 * std::log10(peak), 20 * std::log10(rms));
        paint_text(p, x0 + 4, y0 + 3, label, 1, INK, 1);
    }
    return paint_image(p, "sounds");
}

}  // namespace

bool preview_write(const std::string& folder, const std::vector<VoxelModel>& models,
                   const std::vector<Image>& images, const std::vector<Sound>& sounds) {
    // Both lists point into models; its first nine go to the first sheet, the rest to the second.
    std::vector<const VoxelModel*> a, b;
    for (size_t i = 0; i < models.size(); i++)
        (i < 9 ? a : b).push_back(&models[i]);
    bool ok = write_png(folder + "/models_a.png", model_sheet(a));
    // The call stands left of && ok, so later sheets are still tried after one fails, while ok
    // stays false.
    ok = write_png(folder + "/models_b.png", model_sheet(b)) && ok;
    ok = write_png(folder + "/players.png", player_sheet(models)) && ok;
    ok = write_png(folder + "/firstperson.png", first_person_sheet(models)) && ok;
    ok = write_png(folder + "/images.png", image_sheet(images)) && ok;
    ok = write_png(folder + "/sounds.png", sound_sheet(sounds)) && ok;
    for (const Sound& s : sounds) {
        float peak = 0;
        double energy = 0;
        for (float v : s.samples)
            peak = std::max(peak, std::fabs(v)), energy += double(v) * v;
        // The loudest 50 ms, which is closer to how loud a short sound seems.
        size_t window = size_t(s.rate / 20) * s.channels;
        // run is the sum of squares over the last window samples, kept up by adding the newest and
        // taking off the one that drops out: 4410 samples for stereo at 44100 Hz. A sound shorter
        // than that is still divided by the whole window, as if silence followed it.
        double run = 0, loudest = 0;
        for (size_t i = 0; i < s.samples.size(); i++) {
            run += double(s.samples[i]) * s.samples[i];
            if (i >= window)
                run -= double(s.samples[i - window]) * s.samples[i - window];
            loudest = std::max(loudest, run / double(window));
        }
        // Peak is an amplitude and takes 20 * log10; the other two are mean squares and take 10 *
        // log10, which puts all three on one scale. A silent sound gives log10(0), minus infinity.
        std::printf("%-22s %5.2f s  peak %6.1f dB  rms %6.1f dB  loudest 50 ms %6.1f dB\n", s.name.c_str(),
                    float(s.samples.size() / s.channels) / s.rate, 20 * std::log10(peak),
                    10 * std::log10(energy / std::max<size_t>(1, s.samples.size())), 10 * std::log10(loudest));
    }
    return ok;
}
