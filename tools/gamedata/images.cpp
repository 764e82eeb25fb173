// The client's images: HUD icons and markers, scope overlays, the splash
// picture and the menu set. Shapes are signed distance functions in pixels,
// filled with one pixel of anti-aliasing.
#include "gamedata.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using Sdf = std::function<float(float, float)>;

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Like the other shapes here, the result is negative inside, zero on the edge and positive
// outside, in pixels. fill and the combining functions below depend on that sign.
Sdf circle(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

// hw and hh are half sizes that already include the rounded corners, so r must not exceed either.
// rounded_box(16, 16, 5, 13, 2) spans x 11 to 21 and y 3 to 29.
Sdf rounded_box(float cx, float cy, float hw, float hh, float r) {
    return [=](float x, float y) {
        float qx = std::fabs(x - cx) - hw + r, qy = std::fabs(y - cy) - hh + r;
        // The first term measures points beyond the shrunken box and is zero inside it. The second
        // is negative inside and zero outside, so at most one of them counts for a given point.
        return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
    };
}

// A line with round ends: r is half the thickness, and the shape reaches r beyond both end points.
// The ends must differ, because the squared length is a divisor.
Sdf segment(float ax, float ay, float bx, float by, float r) {
    return [=](float x, float y) {
        float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
        // t is how far along the line the nearest point lies. The clamp holds it between the ends,
        // which is what makes the ends round.
        float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        return std::hypot(px - t * dx, py - t * dy) - r;
    };
}

// A closed polygon, even-odd inside.
Sdf polygon(std::vector<std::pair<float, float>> pts) {
    // The points are captured by value, so the shape stays valid after the caller's list is gone.
    return [pts](float x, float y) {
        float d = 1e9f;
        bool inside = false;
        // j trails i and starts at the last point, so the closing edge is visited too. Three
        // points give the edges 2-0, 0-1 and 1-2.
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            auto [ax, ay] = pts[j];
            auto [bx, by] = pts[i];
            float dx = bx - ax, dy = by - ay, px = x - ax, py = y - ay;
            float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
            d = std::min(d, std::hypot(px - t * dx, py - t * dy));
            // Counts edges crossed by a ray to the right. The uneven test on y counts a corner
            // shared by two edges once, and it rules out horizontal edges, so dy is not zero in
            // the division.
            if ((ay > y) != (by > y) && x < ax + (y - ay) * dx / dy)
                inside = !inside;
        }
        return inside ? -d : d;
    };
}

// The minimum is the true distance outside both shapes, so growing a union gives an even rim.
// Inside an overlap it is only a bound, which does no harm as fill needs just the half pixel
// around the edge.
Sdf unite(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

// A point belongs to the result when it is inside a and outside b; negating b turns its outside
// into its inside.
Sdf subtract(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

// Moves the edge outwards by that many pixels. Corners of a grown polygon come out round, which
// several icons use to soften their points.
Sdf grow(Sdf a, float by) {
    return [=](float x, float y) { return a(x, y) - by; };
}

// half_width is measured to each side of r, so ring(cx, cy, 90, 3.2) covers the radii 86.8 to
// 93.2.
Sdf ring(float cx, float cy, float r, float half_width) {
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - half_width; };
}

// Fills a shape; the colour may vary over the picture.
void fill(Paint& p, const Sdf& shape, const std::function<uint32_t(float, float)>& colour, float alpha = 1) {
    // Each call visits the whole canvas, whatever the size of the shape. Callers layer their
    // shapes by call order: rims first, details last.
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            // Sampling at pixel centres makes whole coordinates the borders between pixels. A box
            // edge on a whole number is therefore sharp, and one on a half is blended.
            float cx = x + 0.5f, cy = y + 0.5f;
            // A distance of 0 gives half cover, -0.5 or less gives full cover and 0.5 or more
            // gives none, so the soft edge is one pixel wide.
            float cover = clamp01(0.5f - shape(cx, cy));
            if (cover > 0)
                paint_pixel(p, x, y, colour(cx, cy), cover * alpha);
        }
}

void fill(Paint& p, const Sdf& shape, uint32_t colour, float alpha = 1) {
    fill(p, shape, [colour](float, float) { return colour; }, alpha);
}

// v must lie in 0 to 255; a larger value would spill into the neighbouring channel.
uint32_t grey(int v) {
    return uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v);
}

uint32_t mix(uint32_t a, uint32_t b, float t) {
    // The clamp lets callers pass a plain position ratio, such as (y - top) / height, which leaves
    // 0 to 1 beyond the shape's ends.
    t = clamp01(t);
    auto ch = [&](int s) {
        // Each channel is blended and rounded on its own, so no carry passes between them. Halfway
        // from grey 248 to grey 196 gives 222.
        return uint32_t(std::lround(((a >> s) & 255) * (1 - t) + ((b >> s) & 255) * t)) << s;
    };
    return ch(16) | ch(8) | ch(0);
}

// Light from the top left: white shapes shade to light grey at the bottom, so
// the icons keep their form when the client tints them.
std::function<uint32_t(float, float)> shaded(float top, float bottom) {
    // The maximum with 1 keeps the divisor positive when top and bottom coincide. With top 3 and
    // bottom 29, row 16 is halfway and gets grey 222.
    return [=](float, float y) { return mix(grey(248), grey(196), (y - top) / std::max(1.0f, bottom - top)); };
}

// A white icon with a dark rim, readable over any part of the world.
void icon(Paint& p, const Sdf& shape, float top, float bottom, float rim = 1.4f) {
    // The grown shape must be painted first: the white shape then covers its middle and leaves a
    // dark border as wide as rim. Designs need that much free space at the picture's edge.
    fill(p, grow(shape, rim), grey(16), 0.85f);
    fill(p, shape, shaded(top, bottom));
}

// ---- HUD icons (32 x 32, drawn 32 pixels high on an 800 x 600 layout).

Image health() {
    Paint p = paint_new(32, 32);
    // Two bars of 10 by 26 and 26 by 10 pixels cross at the centre. They reach from 3 to 29, the
    // range passed to icon for the shading.
    Sdf cross = unite(rounded_box(16, 16, 5, 13, 2), rounded_box(16, 16, 13, 5, 2));
    icon(p, cross, 3, 29);
    return paint_image(p, "png/health.png");
}

Image block_icon() {
    // An upright cube in three tones.
    Paint p = paint_new(32, 32);
    // s is half the cube's width and h half the height of its top face; the sides are 14 high. The
    // outline thus runs from y 3 to 31 and x 3.5 to 28.5.
    float cx = 16, top = 3, s = 12.5f, h = 7;
    std::vector<std::pair<float, float>> outline = {{cx, top},          {cx + s, top + h}, {cx + s, top + h + 14},
                                                    {cx, top + 2 * h + 14}, {cx - s, top + h + 14}, {cx - s, top + h}};
    fill(p, grow(polygon(outline), 1.4f), grey(16), 0.85f);
    // The three faces reuse the same corner expressions, so they meet without gaps. Change a
    // corner in one and it must change in its neighbours and in the outline.
    fill(p, polygon({{cx, top}, {cx + s, top + h}, {cx, top + 2 * h}, {cx - s, top + h}}), grey(250));
    fill(p, polygon({{cx - s, top + h}, {cx, top + 2 * h}, {cx, top + 2 * h + 14}, {cx - s, top + h + 14}}), grey(206));
    fill(p, polygon({{cx, top + 2 * h}, {cx + s, top + h}, {cx + s, top + h + 14}, {cx, top + 2 * h + 14}}), grey(164));
    return paint_image(p, "png/block.png");
}

Sdf grenade_shape(float cx, float cy, float scale) {
    // Offsets and sizes are multiplied by scale around (cx, cy). At (15, 16) and scale 1.2 the
    // body covers x 5.4 to 24.6 and y 7.6 to 31.6.
    Sdf body = rounded_box(cx, cy + 3 * scale, 8 * scale, 10 * scale, 7 * scale);
    Sdf top = rounded_box(cx, cy - 8.5f * scale, 3.5f * scale, 2.5f * scale, 1);
    Sdf lever = segment(cx + 3 * scale, cy - 9 * scale, cx + 9 * scale, cy - 2 * scale, 1.3f * scale);
    return unite(unite(body, top), lever);
}

Image grenade_icon() {
    Paint p = paint_new(32, 32);
    // The grooves below are placed by hand for this centre and scale: they run from x 7.5 to 22.5,
    // inside the body. Moving or resizing the shape means moving them as well.
    icon(p, grenade_shape(15, 16, 1.2f), 3, 29);
    // Grooves of the segmented body.
    for (float gy : {14.5f, 21.5f})
        fill(p, segment(7.5f, gy, 22.5f, gy, 0.6f), grey(120), 0.9f);
    fill(p, segment(15, 10, 15, 27, 0.6f), grey(120), 0.9f);
    // Drawn after icon and outside its rim, so the ring is plain dark without a white face.
    fill(p, ring(6.5f, 5.5f, 2.6f, 0.75f), grey(16), 0.9f);  // pull ring
    return paint_image(p, "png/grenade.png");
}

Sdf bullet(float cx, float top, float bottom, float half_width) {
    // The pointed part takes 2.6 half widths and the case fills the rest, so bottom must lie below
    // the shoulder. For bullet(16, 2, 30, 4.5) the shoulder is at 2 + 11.7 = 13.7.
    float shoulder = top + half_width * 2.6f;
    Sdf tip = polygon({{cx, top}, {cx + half_width, shoulder}, {cx - half_width, shoulder}});
    // The circle bulges past the triangle's straight sides, giving a curved nose that still ends
    // in a point at top.
    Sdf round_tip = unite(circle(cx, shoulder - half_width * 0.2f, half_width), tip);
    return unite(grow(round_tip, 0), rounded_box(cx, (shoulder + bottom) / 2, half_width, (bottom - shoulder) / 2, 0.8f));
}

Image rifle_ammo() {
    Paint p = paint_new(32, 32);
    Sdf b = bullet(16, 2, 30, 4.5f);
    icon(p, b, 2, 30);
    fill(p, segment(11.5f, 14, 20.5f, 14, 0.55f), grey(110));  // where the bullet meets the case
    fill(p, rounded_box(16, 28.2f, 5.2f, 1.2f, 0.5f), grey(150));  // rim
    return paint_image(p, "png/semiammo.png");
}

Image smg_ammo() {
    // Three short rounds side by side.
    Paint p = paint_new(32, 32);
    // The middle round starts 3 pixels higher than the outer two. All three are united before icon
    // is called, so they share one rim and one shading range.
    Sdf all = unite(unite(bullet(7.5f, 8, 29, 3.6f), bullet(16, 5, 29, 3.6f)), bullet(24.5f, 8, 29, 3.6f));
    icon(p, all, 5, 29);
    for (float x : {7.5f, 16.0f, 24.5f}) {
        // The exact comparison works because x takes the listed values unchanged. The middle line
        // sits 3 pixels higher to follow its round, about one pixel below each shoulder.
        float y = x == 16 ? 15.5f : 18.5f;
        fill(p, segment(x - 3.1f, y, x + 3.1f, y, 0.5f), grey(110));
    }
    return paint_image(p, "png/smgammo.png");
}

Image shotgun_ammo() {
    Paint p = paint_new(32, 32);
    Sdf shell = rounded_box(16, 15, 7, 13, 2);
    icon(p, shell, 2, 28);
    // The head is 0.4 pixels wider than the shell on each side, so it stands out slightly over the
    // dark rim.
    fill(p, rounded_box(16, 24.5f, 7.4f, 3.8f, 1), grey(150));  // brass head
    fill(p, segment(9.5f, 20.3f, 22.5f, 20.3f, 0.6f), grey(90));
    for (float x : {12.0f, 16.0f, 20.0f})  // crimp
        fill(p, segment(x, 3.5f, x, 6.5f, 0.5f), grey(140));
    return paint_image(p, "png/shotgunammo.png");
}

// ---- map markers, drawn at their own size on an 800 x 600 window (12 pixels
// square, the tracer 15), designed on a 16 x 16 grid and scaled.

constexpr int MARKER = 12, TRACER_MARKER = 15;

// The point is divided by k and the distance multiplied by it. Without the second step distances
// would stay in design units and the soft edge would no longer be one pixel wide.
Sdf scaled(Sdf a, float k) {
    return [=](float x, float y) { return a(x / k, y / k) * k; };
}

Image marker(const char* name, int size, const Sdf& design, float top, float bottom) {
    // A margin of 0.8 pixels keeps the dark rim inside the picture.
    Paint p = paint_new(size, size);
    // For a 12 pixel marker k is (12 - 1.6) / 16 = 0.65, so design 0 lands at 0.8 and design 16 at
    // 11.2.
    const float margin = 0.8f, k = (size - 2 * margin) / 16.0f;
    Sdf shape = [=](float x, float y) { return design((x - margin) / k, (y - margin) / k) * k; };
    // top and bottom are converted to picture pixels because the shading works there. The rim is
    // already in picture pixels and does not shrink with k.
    icon(p, shape, margin + top * k, margin + bottom * k, 0.9f);
    return paint_image(p, name);
}

Image player_marker() {
    // The third point, (8, 11), lies above the two tail points and cuts a notch into the arrow's
    // base.
    return marker("png/player.png", MARKER, polygon({{8, 0.8f}, {14.6f, 15}, {8, 11}, {1.4f, 15}}), 1, 15);
}

Image medical_marker() {
    Sdf cross = unite(rounded_box(8, 8, 2.6f, 7, 0.6f), rounded_box(8, 8, 7, 2.6f, 0.6f));
    return marker("png/medical.png", MARKER, cross, 1, 15);
}

Image intel_marker() {
    // The hole is cut from the handle before the case is added. Subtracting it from the union
    // would cut into the top of the case, which begins at y 4.8 while the hole reaches 5.8.
    Sdf handle = subtract(rounded_box(8, 3.5f, 3.8f, 2.8f, 1.5f), rounded_box(8, 4.2f, 2, 1.6f, 0.5f));
    Sdf cse = rounded_box(8, 9.8f, 7.2f, 5, 1.2f);
    return marker("png/intel.png", MARKER, unite(cse, handle), 1, 15);
}

Image command_marker() {
    Sdf pole = rounded_box(3.5f, 8, 1.3f, 7, 0.5f);
    // The flag starts at x 4.2, inside the pole's right edge at 4.8, so no gap shows. The point at
    // (12, 5.8) forms the notch at the free end.
    Sdf flag = polygon({{4.2f, 1}, {15, 3.2f}, {12, 5.8f}, {15, 8.5f}, {4.2f, 10}});
    Sdf foot = rounded_box(4.8f, 14.2f, 4, 1.2f, 0.5f);
    return marker("png/command.png", MARKER, unite(unite(pole, flag), foot), 1, 15);
}

Image tracer_marker() {
    // A bright bullet head with a fading tail, pointing up.
    const float k = TRACER_MARKER / 16.0f;
    Paint p = paint_new(TRACER_MARKER, TRACER_MARKER);
    // The colour function receives picture pixels, so it divides by k to get back to the design
    // grid: white at design row 4, grey 150 at row 15. The head is painted afterwards to cover the
    // tail's upper end.
    fill(p, scaled(segment(8, 4, 8, 14.5f, 1.6f), k),
         [k](float, float y) { return mix(grey(255), grey(150), (y / k - 4) / 11); }, 0.55f);
    fill(p, scaled(circle(8, 4, 2.4f), k), grey(255));
    return paint_image(p, "png/tracer.png");
}

Image crosshair() {
    Paint p = paint_new(16, 16);
    // Two pixels wide on the pixel grid, so the lines stay sharp.
    Sdf lines = unite(unite(rounded_box(8, 3.5f, 1, 2.5f, 0), rounded_box(8, 12.5f, 1, 2.5f, 0)),
                      unite(rounded_box(3.5f, 8, 2.5f, 1, 0), rounded_box(12.5f, 8, 2.5f, 1, 0)));
    Sdf all = lines;
    // Growing by one whole pixel keeps the sides of the dark border on the pixel grid as well;
    // just its corners are partly covered.
    fill(p, grow(all, 1.0f), grey(0), 0.7f);
    fill(p, all, grey(255));
    return paint_image(p, "png/target.png");
}

Image damage_indicator() {
    // A red arc at the top: the client turns it towards where the hit came from.
    Paint p = paint_new(200, 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++) {
            float dx = x + 0.5f - 100, dy = y + 0.5f - 100;
            // The swapped arguments turn the usual angle: 0 is up, positive is to the right, and
            // the arc lies evenly around 0.
            float r = std::hypot(dx, dy), a = std::atan2(dx, -dy);  // 0 straight up
            // The band is strongest at radius 86 and ends 11 pixels to either side, at 75 and 97,
            // within the picture's half size of 100.
            float across = 1 - std::fabs(r - 86) / 11;
            float along = 1 - std::fabs(a) / 0.55f;
            if (across <= 0 || along <= 0)
                continue;
            // The factors above 1 give a solid core before the fade. Across the band the alpha is
            // full up to about 4.1 pixels from the middle, along it up to about 0.16 radians from
            // the top.
            float alpha = std::pow(clamp01(across * 1.6f), 0.8f) * std::pow(clamp01(along * 1.4f), 0.7f);
            paint_pixel(p, x, y, mix(0xFF3020, 0xB00000, 1 - across), alpha);
        }
    return paint_image(p, "png/indicator.png");
}

// ---- scope overlays: an opaque surround with a clear round sight; the
// first and last columns are surround, since the client stretches them.

constexpr int SCOPE = 1024;

// radius must stay below 511.5, the least distance of an outer column's pixel centres from the
// middle, for those columns to be opaque. vignette is a divisor and must be above 0.
Paint scope_base(float radius, float vignette) {
    Paint p = paint_new(SCOPE, SCOPE);
    const float c = SCOPE / 2.0f;
    for (int y = 0; y < SCOPE; y++)
        for (int x = 0; x < SCOPE; x++) {
            float r = std::hypot(x + 0.5f - c, y + 0.5f - c);
            float edge = clamp01(r - radius + 0.5f);  // anti-aliased rim
            // The darkening grows with the square of the way to the rim. With radius 420 and
            // vignette 70, a pixel at 385 is halfway and gets 0.25 * 0.75, about 0.19.
            float inner = clamp01((r - (radius - vignette)) / vignette);
            // The larger value wins, so the alpha rises to 0.75 at the rim and then goes to 1
            // within half a pixel.
            float alpha = std::max(edge, inner * inner * 0.75f);
            paint_pixel(p, x, y, 0x050505, alpha);
        }
    return p;
}

Image scope_rifle() {
    const float c = SCOPE / 2.0f, R = 420;
    Paint p = scope_base(R, 70);
    // Thin cross hairs with heavy posts towards the rim, and range dots.
    fill(p, unite(segment(c - R, c, c + R, c, 1.3f), segment(c, c - R, c, c + R, 1.3f)), 0x000000, 0.95f);
    for (float s : {-1.0f, 1.0f}) {
        // s picks the side, so one pass draws a post left or right and one above or below. Their
        // round ends stop 163 from the centre.
        fill(p, segment(c + s * R, c, c + s * 170, c, 7), 0x000000);
        fill(p, segment(c, c + s * R, c, c + s * 170, 7), 0x000000);
        for (int k = 1; k <= 4; k++) {
            // The dots lie 34, 68, 102 and 136 from the centre, short of the posts.
            fill(p, circle(c + s * 34 * k, c, 3.6f), 0x000000);
            fill(p, circle(c, c + s * 34 * k, 3.6f), 0x000000);
        }
    }
    return paint_image(p, "png/semi.png");
}

Image scope_smg() {
    // A reflex sight: a wide window, a red ring and dot.
    const float c = SCOPE / 2.0f, R = 460;
    Paint p = scope_base(R, 40);
    // Radius R - 6 with half width 6 puts the frame's outer edge exactly on the rim of the
    // surround.
    fill(p, ring(c, c, R - 6, 6), 0x202428);
    fill(p, ring(c, c, 90, 3.2f), 0xFF2A1E, 0.9f);
    fill(p, circle(c, c, 6), 0xFF2A1E);
    // The limit is just below 4 * 1.5708 = 6.2832, so the loop stops after four ticks and does not
    // draw the first one twice.
    for (float a = 0; a < 6.28f; a += 1.5708f)
        fill(p, segment(c + std::cos(a) * 102, c + std::sin(a) * 102, c + std::cos(a) * 128, c + std::sin(a) * 128, 3.2f),
             0xFF2A1E, 0.9f);
    return paint_image(p, "png/smg.png");
}

Image scope_shotgun() {
    // A ghost-ring sight: a thick rear aperture around a front post whose
    // brass bead marks the aim, with faint marks for the pellet spread.
    const float c = SCOPE / 2.0f, R = 470;
    Paint p = scope_base(R, 90);
    fill(p, ring(c, c, 290, 38), 0x101214, 0.93f);
    fill(p, ring(c, c, 250, 2.5f), 0x3A3E44, 0.9f);  // the ring's bevel
    for (int k = 0; k < 8; k++) {
        // The extra 0.3927 is half a step, which keeps the marks off the axes and clear of the
        // post below the centre.
        float a = k * 0.785398f + 0.3927f;
        fill(p, circle(c + std::cos(a) * 150, c + std::sin(a) * 150, 3.5f), 0x000000, 0.55f);
    }
    // y grows downwards, so the post widens from 16 pixels near the aim to 44 at the rim. The bead
    // is painted later and hides its upper end.
    Sdf post = polygon({{c - 8, c + 6}, {c + 8, c + 6}, {c + 22, c + R}, {c - 22, c + R}});
    fill(p, post, 0x1A1C20);
    fill(p, circle(c, c, 10), 0xE8C860);
    fill(p, circle(c - 3, c - 3, 3.5f), 0xFFF4C8, 0.8f);  // a glint on the bead
    return paint_image(p, "png/shotgun.png");
}

Image white() {
    Paint p = paint_new(1, 1);
    paint_pixel(p, 0, 0, 0xFFFFFF, 1);
    return paint_image(p, "png/white.png");
}

// ---- the menu set.

// A tileable stone wall for the menu background (drawn at half brightness).
Image background() {
    // N is a multiple of BW and of two rows, 64 pixels, so the brick pattern and its alternating
    // shift line up when the picture repeats.
    const int N = 512, BW = 64, BH = 32;
    Paint p = paint_new(N, N);
    auto hash = [](int a, int b) {
        // Unsigned arithmetic wraps without undefined behaviour, so the same brick gets the same
        // value, 0 to 65535, on each run.
        uint32_t h = uint32_t(a) * 374761393u + uint32_t(b) * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return (h ^ (h >> 16)) & 0xFFFF;
    };
    // Periodic value noise for the stone grain.
    auto noise = [&](float x, float y, int period) {
        int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        float fx = x - x0, fy = y - y0;
        // This easing flattens the blend at the grid points, so the grid does not show as creases.
        fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
        // The second remainder brings negative positions into 0 to period - 1 too.
        auto v = [&](int a, int b) { return hash(((a % period) + period) % period, ((b % period) + period) % period) / 65535.0f; };
        return (v(x0, y0) * (1 - fx) + v(x0 + 1, y0) * fx) * (1 - fy) + (v(x0, y0 + 1) * (1 - fx) + v(x0 + 1, y0 + 1) * fx) * fy;
    };
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            int row = y / BH, shift = (row & 1) ? BW / 2 : 0;
            // The remainder by N gives a brick cut by the right edge one column number on both
            // sides. In a shifted row, x 500 gives 532 % 512 = 20 and x 0 gives 32, both column 0,
            // so the tones match.
            int col = ((x + shift) % N) / BW;
            int bx = (x + shift) % BW, by = y % BH;
            float tone = 0.78f + 0.16f * (hash(col, row + 7) / 65535.0f);
            // The weights 0.55, 0.3 and 0.15 add up to 1, so grain stays within 0 to 1.
            float grain = 0.55f * noise(x / 8.0f, y / 8.0f, N / 8) + 0.3f * noise(x / 3.0f, y / 3.0f, N / 2) +
                          0.15f * noise(x / 1.5f, y / 1.5f, N * 2 / 3);
            float v = tone * (0.86f + 0.22f * grain);
            // Bevel: lit top and left edges, shaded bottom and right, dark mortar.
            int m = std::min({bx, by, BW - 1 - bx, BH - 1 - by});
            // m is the distance to the nearest brick edge. Each brick gives up its outermost
            // pixel, which makes the joints two pixels wide. In the bevel, corners shared by a lit
            // and a shaded side count as shaded.
            if (m == 0)
                v = 0.42f + 0.08f * grain;
            else if (m <= 2)
                v *= (bx <= 2 || by <= 2) && bx < BW - 3 && by < BH - 3 ? 1.12f : 0.8f;
            float warm = hash(col + 3, row) / 65535.0f * 0.06f;
            // warm is fixed per brick and moves red up and blue down by at most 12. The clamps are
            // needed because a lit bevel can push v above 1.
            int r = std::clamp(int(v * (232 + 20 * warm * 10)), 0, 255), g = std::clamp(int(v * 224), 0, 255),
                b = std::clamp(int(v * (210 - 20 * warm * 10)), 0, 255);
            paint_pixel(p, x, y, uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b), 1);
        }
    return paint_image(p, "png/ui/bg.png");
}

Image join_icon() {
    Paint p = paint_new(32, 32);
    Sdf play = polygon({{9, 5}, {27, 16}, {9, 27}});
    icon(p, grow(play, 1.2f), 5, 27, 1.3f);
    return paint_image(p, "png/ui/join.png");
}

Image reload_icon() {
    Paint p = paint_new(32, 32);
    Sdf arc = [](float x, float y) {
        float dx = x - 16, dy = y - 16, a = std::atan2(dy, dx);
        float d = std::fabs(std::hypot(dx, dy) - 10) - 2.6f;
        // Near -0.7 radians the value is forced up to 3, outside the shape, and falls by the arc
        // length at radius 10. The opening thus runs from about -1.0 to -0.4, and the arrow head
        // sits on its upper end.
        return (a > -1.2f && a < -0.2f) ? std::max(d, 3.0f - std::fabs(a + 0.7f) * 10) : d;  // gap at the top right
    };
    Sdf head = polygon({{23.5f, 1.5f}, {26.5f, 13}, {15.5f, 9.5f}});
    icon(p, unite(arc, head), 3, 29, 1.3f);
    return paint_image(p, "png/ui/reload.png");
}

Image wait_icon() {
    // Eight dots fading round a circle; the client turns it while waiting.
    Paint p = paint_new(64, 64);
    for (int k = 0; k < 8; k++) {
        // The first dot is at the top and the rest follow clockwise, each larger and stronger, so
        // the brightest one stands just before the faintest.
        float a = -1.5708f + k * 0.785398f;
        float alpha = 0.25f + 0.75f * (k / 7.0f);
        fill(p, circle(32 + std::cos(a) * 21, 32 + std::sin(a) * 21, 5.2f + k * 0.25f), grey(255), alpha);
    }
    return paint_image(p, "png/ui/wait.png");
}

Image input_field() {
    Paint p = paint_new(128, 32);
    fill(p, rounded_box(64, 16, 63.5f, 15.5f, 4), grey(20), 0.9f);
    fill(p, rounded_box(64, 16.5f, 61.5f, 13.5f, 3), [](float, float y) { return mix(grey(26), grey(44), (y - 3) / 26); });
    fill(p, segment(5, 3.6f, 123, 3.6f, 0.6f), grey(8), 0.8f);  // inner shadow
    return paint_image(p, "png/ui/input.png");
}

// Returns the unfinished canvas so that both states share one box and differ only by the tick.
Paint check_box() {
    Paint p = paint_new(32, 32);
    fill(p, rounded_box(16, 16, 14.5f, 14.5f, 4), grey(18), 0.9f);
    fill(p, rounded_box(16, 16, 12, 12, 3), [](float, float y) { return mix(grey(40), grey(70), (y - 4) / 24); });
    return p;
}

Image box_empty() {
    Paint p = check_box();
    return paint_image(p, "png/ui/box_empty.png");
}

Image box_check() {
    Paint p = check_box();
    // Both strokes end at (13.5, 22), where their round ends form a smooth bend.
    Sdf tick = unite(segment(8.5f, 16.5f, 13.5f, 22, 2.2f), segment(13.5f, 22, 23.5f, 9.5f, 2.2f));
    fill(p, grow(tick, 1.2f), grey(10), 0.6f);
    fill(p, tick, 0xF2F2F2);
    return paint_image(p, "png/ui/box_check.png");
}

Image tree_arrow(bool expanded) {
    Paint p = paint_new(32, 32);
    // The same flag picks the shape here and the file name below: pointing down when expanded,
    // right when collapsed.
    Sdf arrow = expanded ? polygon({{6, 10}, {26, 10}, {16, 23}}) : polygon({{10, 6}, {23, 16}, {10, 26}});
    icon(p, grow(arrow, 1.0f), 6, 26, 1.2f);
    return paint_image(p, expanded ? "png/ui/expanded.png" : "png/ui/collapsed.png");
}

Image alert_sign() {
    Paint p = paint_new(64, 64);
    Sdf tri = grow(polygon({{32, 6}, {59, 55}, {5, 55}}), 3);
    // Growths add up, so the rim lies 5 pixels outside the polygon. Its lower corners at x 5 and
    // 59 then just reach the picture's sides.
    fill(p, grow(tri, 2), grey(20), 0.9f);
    fill(p, tri, [](float, float y) { return mix(0xFFD640, 0xF0A818, (y - 4) / 56); });
    fill(p, segment(32, 22, 32, 39, 3.6f), grey(24));
    fill(p, circle(32, 48, 3.8f), grey(24));
    return paint_image(p, "png/ui/alert.png");
}

// Country flags in a grid of 8 by 3 cells of 32 x 24 pixels, each flag 28 x 18
// with a thin dark frame.
Image flags() {
    Paint p = paint_new(256, 72);
    struct Flag {
        char kind;  // 'v' vertical bands, 'h' horizontal bands, 'n' Nordic cross, 'd' disc, 'c' centred cross
        uint32_t a, b, c;
    };
    // An entry's position decides its cell, row by row, so a reordering moves flags in the
    // picture. The loop below expects exactly 24 entries.
    const Flag table[] = {
        {'v', 0x0055A4, 0xFFFFFF, 0xEF4135}, {'h', 0x000000, 0xDD0000, 0xFFCE00}, {'v', 0x009246, 0xFFFFFF, 0xCE2B37},
        {'h', 0xAE1C28, 0xFFFFFF, 0x21468B}, {'h', 0xFFFFFF, 0x0039A6, 0xD52B1E}, {'v', 0x000000, 0xFDDA24, 0xEF3340},
        {'v', 0x169B62, 0xFFFFFF, 0xFF883E}, {'h', 0xED2939, 0xFFFFFF, 0xED2939}, {'h', 0xFFFFFF, 0xFFFFFF, 0xDC143C},
        {'h', 0x0057B7, 0x0057B7, 0xFFD700}, {'h', 0xCD2A3E, 0xFFFFFF, 0x436F4D}, {'h', 0x0072CE, 0x000000, 0xFFFFFF},
        {'h', 0xFDB913, 0x006A44, 0xC1272D}, {'h', 0xFFFFFF, 0x00966E, 0xD62612}, {'v', 0x002B7F, 0xFCD116, 0xCE1126},
        {'n', 0x006AA7, 0xFECC00, 0}, {'n', 0xFFFFFF, 0x002F6C, 0}, {'n', 0xC8102E, 0xFFFFFF, 0},
        {'n', 0xBA0C2F, 0x00205B, 0xFFFFFF}, {'d', 0xFFFFFF, 0xBC002D, 0}, {'c', 0xDA291C, 0xFFFFFF, 0},
        {'h', 0xC60B1E, 0xFFC400, 0xC60B1E}, {'v', 0x00A650, 0xFFFFFF, 0x00A650}, {'d', 0x006A4E, 0xF42A41, 0},
    };
    for (int i = 0; i < 24; i++) {
        const Flag& f = table[i];
        // The offsets 2 and 3 centre a flag in its cell. Entry 10 is in column 2 of row 1, so it
        // starts at (66, 27).
        int x0 = (i % 8) * 32 + 2, y0 = (i / 8) * 24 + 3;
        for (int y = 0; y < 18; y++)
            for (int x = 0; x < 28; x++) {
                uint32_t c = f.a;
                // 28 columns do not divide by three, so the middle vertical band gets 10 and the
                // outer ones 9. The horizontal bands are 6 rows each.
                if (f.kind == 'v')
                    c = x < 9 ? f.a : x < 19 ? f.b : f.c;
                else if (f.kind == 'h')
                    c = y < 6 ? f.a : y < 12 ? f.b : f.c;
                else if (f.kind == 'n') {
                    // The inner cross is one pixel narrower on each side than the outer one. A c
                    // of 0 means there is no inner cross, so black cannot be used for it.
                    bool outer = (x >= 7 && x <= 11) || (y >= 7 && y <= 10);
                    bool inner = (x >= 8 && x <= 10) || (y >= 8 && y <= 9);
                    c = f.c && inner ? f.c : outer ? f.b : f.a;
                    if (!f.c && ((x >= 8 && x <= 10) || (y >= 7 && y <= 10)))
                        c = f.b;
                } else if (f.kind == 'd') {
                    // The disc's centre is chosen by the field colour, so changing that colour in
                    // the table also moves the disc. Its edge blends from 4.8 to 5.8 pixels.
                    float d = std::hypot(x + 0.5f - (f.a == 0x006A4E ? 12.5f : 14), y + 0.5f - 9);
                    c = mix(f.b, f.a, clamp01(d - 4.8f));
                } else if (f.kind == 'c') {
                    // Doubled coordinates keep the centre, which lies between pixels, in whole
                    // numbers. Each arm is 4 pixels wide and 12 long.
                    bool cross = (std::abs(2 * x + 1 - 28) <= 4 && std::abs(2 * y + 1 - 18) <= 12) ||
                                 (std::abs(2 * y + 1 - 18) <= 4 && std::abs(2 * x + 1 - 28) <= 12);
                    c = cross ? f.b : f.a;
                }
                // A soft light across the cloth.
                float light = 1.0f + 0.07f * std::sin(x * 0.35f + y * 0.12f);
                paint_pixel(p, x0 + x, y0 + y, mix(0, c, light > 1 ? 1 : light), 1);
                // mix clamps its ratio and can only darken here, so the bright half of the wave is
                // added as a thin layer of white.
                if (light > 1)
                    paint_pixel(p, x0 + x, y0 + y, 0xFFFFFF, (light - 1) * 1.2f);
            }
        // These rows include the four corners and the columns below leave them out, so no corner
        // gets the translucent frame colour twice.
        for (int x = -1; x <= 28; x++)
            paint_pixel(p, x0 + x, y0 - 1, 0x101010, 0.8f), paint_pixel(p, x0 + x, y0 + 18, 0x101010, 0.8f);
        for (int y = 0; y < 18; y++)
            paint_pixel(p, x0 - 1, y0 + y, 0x101010, 0.8f), paint_pixel(p, x0 + 28, y0 + y, 0x101010, 0.8f);
    }
    return paint_image(p, "png/ui/flags.png");
}

}  // namespace

// ---- the desktop icon: a block of the world, grass on dirt, in a
// three-quarter view, with the crosshair over its front corner.

Image desktop_icon() {
    constexpr int S = 128;
    Paint p = paint_new(S, S);
    const float cx = 64, top = 14, mid = 46, bottom = 114, left = 12, right = 116;
    // The faces share their corner points, so they meet exactly. The values 30 and 98 are the
    // heights of the side corners and appear again in the gradients and the grass.
    Sdf top_face = polygon({{cx, top}, {right, 30}, {cx, mid}, {left, 30}});
    Sdf left_face = polygon({{left, 30}, {cx, mid}, {cx, bottom}, {left, 98}});
    Sdf right_face = polygon({{cx, mid}, {right, 30}, {right, 98}, {cx, bottom}});
    Sdf block = unite(unite(top_face, left_face), right_face);
    fill(p, grow(block, 3), grey(20), 0.9f);
    fill(p, top_face, [=](float, float y) { return mix(0x7CD15A, 0x4E9A36, (y - top) / (mid - top)); });
    fill(p, left_face, [=](float, float y) { return mix(0x9A6B3F, 0x6E4A2A, (y - 30) / (bottom - 30)); });
    fill(p, right_face, [=](float, float y) { return mix(0x7A5230, 0x553820, (y - 30) / (bottom - 30)); });
    // The grass hangs over the sides a little.
    fill(p, polygon({{left, 30}, {cx, mid}, {cx, mid + 9}, {left, 39}}), 0x3F8A2C);
    fill(p, polygon({{cx, mid}, {right, 30}, {right, 39}, {cx, mid + 9}}), 0x357524);
    // The arms run from 22 to 10 pixels from the centre, crossing the ring at 15 and leaving the
    // middle open.
    Sdf sight = unite(ring(cx, 74, 15, 2.2f),
                      unite(unite(segment(cx, 52, cx, 64, 2), segment(cx, 84, cx, 96, 2)),
                            unite(segment(42, 74, 54, 74, 2), segment(74, 74, 86, 74, 2))));
    fill(p, grow(sight, 1.6f), grey(16), 0.85f);
    fill(p, sight, grey(250));
    return paint_image(p, "png/icon.png");
}

std::vector<Image> images_build() {
    std::vector<Image> out;
    // The splash picture needs the voxel models, so a full set is built just for this call. The
    // other pictures stand alone, and their order here only sets their order in the result.
    out.push_back(splash_build(models_build()));
    out.push_back(health());
    out.push_back(block_icon());
    out.push_back(grenade_icon());
    out.push_back(rifle_ammo());
    out.push_back(smg_ammo());
    out.push_back(shotgun_ammo());
    out.push_back(scope_rifle());
    out.push_back(scope_smg());
    out.push_back(scope_shotgun());
    out.push_back(white());
    out.push_back(crosshair());
    out.push_back(damage_indicator());
    out.push_back(player_marker());
    out.push_back(medical_marker());
    out.push_back(intel_marker());
    out.push_back(command_marker());
    out.push_back(tracer_marker());
    out.push_back(wait_icon());
    out.push_back(join_icon());
    out.push_back(reload_icon());
    out.push_back(background());
    out.push_back(input_field());
    out.push_back(box_empty());
    out.push_back(box_check());
    out.push_back(tree_arrow(false));
    out.push_back(tree_arrow(true));
    out.push_back(flags());
    out.push_back(alert_sign());
    out.push_back(desktop_icon());
    return out;
}
