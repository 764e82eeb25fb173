// The splash picture: the game's name in voxel letters over a small voxel
// landscape with two players, rendered by the software renderer.
#include "gamedata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Paints an 800 by 600 picture from back to front: the sky fills the background, then the
// landscape and the title each go on as a blurred shadow followed by the image itself. Both images
// start as voxel models and are rendered at SS times their final size before canvas3d_resolve
// reduces them, so canvas sizes, centres and zooms all carry the factor SS. Blocks, trees and
// placed models take their ground level from the same height function. Variation comes from
// hashing integer coordinates, so it repeats on each run.
constexpr int W = 800, H = 600, SS = 2;  // picture size and supersampling

// Blends the three 8-bit channels separately. The clamp lets callers overshoot, as the ridge mist
// does more than 260 rows below its top. The top byte of the result is zero, which is why title()
// adds VOXEL_FILLED itself.
uint32_t lerp_colour(uint32_t a, uint32_t b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto ch = [&](int s) { return uint32_t(std::lround(((a >> s) & 255) * (1 - t) + ((b >> s) & 255) * t)) << s; };
    return ch(16) | ch(8) | ch(0);
}

// Unsigned arithmetic wraps, so negative coordinates are fine. The low 16 bits over 65535 give 0
// to 1 with both ends possible. Argument order matters: (k, 3) and (3, k) serve as two separate
// values.
float hash01(int a, int b) {
    uint32_t h = uint32_t(a) * 374761393u + uint32_t(b) * 668265263u + 0x9E3779B9u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float smooth_noise(float x, float y) {
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - x0, fy = y - y0;
    // This curve is flat at 0 and 1, so neighbouring noise cells join without a crease; 0.25
    // becomes about 0.16.
    fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
    return (hash01(x0, y0) * (1 - fx) + hash01(x0 + 1, y0) * fx) * (1 - fy) +
           (hash01(x0, y0 + 1) * (1 - fx) + hash01(x0 + 1, y0 + 1) * fx) * fy;
}

constexpr int TX = 27, TY = 19, TZ = 16, WATER = 4;

// Returns the number of solid cells in a column, so the highest one is at z = h - 1 and h itself
// is the first free cell. The clamp keeps at least one solid cell and four empty layers on top.
int terrain_height(int x, int y) {
    float h = 4.5f + 3.5f * smooth_noise(x / 7.0f, y / 7.0f) + 1.5f * smooth_noise(x / 3.0f + 11, y / 3.0f);
    float crag = std::max(0.0f, 1 - std::hypot(x - 20.5f, y - 5.5f) / 6.0f);  // a rocky crag at the back right
    // Squaring gives the crag a gentle foot and a sharp peak.
    h += crag * crag * 9;
    float pond = std::max(0.0f, 1 - std::hypot(x - 6.0f, y - 13.0f) / 5.5f);  // a pond at the front left
    // The root makes the bank drop steeply at the rim. At the pond's centre the noise gives 4.5 to
    // 9.5, less 7, so the ground there always ends below WATER.
    h -= std::sqrt(pond) * 7;
    return std::clamp(int(std::lround(h)), 1, TZ - 4);
}

VoxelModel terrain() {
    VoxelModel m = voxel_model("terrain", TX, TY, TZ, 1.0f);
    // The pivot is the middle of the ground plan at the very bottom; ground() in render_scene
    // subtracts the same halves.
    voxel_pivot(m, TX / 2.0f, TY / 2.0f, 0);
    // Must be set before the first voxel_set, which applies the noise as it writes.
    m.noise = 0.07f;
    for (int x = 0; x < TX; x++)
        for (int y = 0; y < TY; y++) {
            int h = terrain_height(x, y);
            // A column is rocky when it is high or steps by more than 2 towards the next x or y.
            // At the far edges std::min compares the column with itself, a step of 0.
            bool rocky = h >= 10 || std::abs(terrain_height(std::min(x + 1, TX - 1), y) - h) > 2 ||
                         std::abs(terrain_height(x, std::min(y + 1, TY - 1)) - h) > 2;
            for (int z = 0; z < h; z++) {
                uint32_t c = rgb(118, 84, 56);  // earth
                // Later tests override earlier ones. A plain column with h = 8 gets stone at z 0
                // to 4, earth at 5 and 6, and grass at 7.
                if (z < h - 3 || rocky)
                    c = rgb(124, 122, 126);  // stone
                if (z == h - 1 && !rocky)
                    c = h <= WATER ? rgb(198, 180, 128) : rgb(96, 156, 62);  // sand at the water, else grass
                voxel_set(m, x, y, z, c);
            }
            // Runs only for ground below WATER: h = 1 puts water at z 1 to 3.
            for (int z = h; z < WATER; z++)
                voxel_set(m, x, y, z, rgb(64, 118, 196));
        }
    // Two trees.
    for (auto [tx, ty] : {std::pair{3, 5}, std::pair{13, 2}}) {
        // The trunk starts in the first free cell. The crown comes second and replaces the trunk's
        // top two cells.
        int base = terrain_height(tx, ty);
        voxel_box(m, tx, ty, base, tx, ty, base + 4, rgb(104, 72, 44));
        voxel_ellipsoid(m, {tx + 0.5f, ty + 0.5f, base + 6.0f}, {2.6f, 2.6f, 2.6f}, rgb(58, 120, 52));
    }
    return m;
}

VoxelModel title() {
    const char* text = "CRAGMOOR";
    int n = int(std::strlen(text));
    // Each letter takes five columns and a gap: 8 * 6 - 1 = 47, plus a margin of one cell at each
    // side for the backing, makes 49.
    VoxelModel m = voxel_model("title", n * 6 - 1 + 2, 4, 7 + 2, 1.0f);
    m.noise = 0.05f;
    for (int i = 0; i < n; i++) {
        const uint8_t* g = pixel_font_glyph(text[i]);
        for (int r = 0; r < 7; r++)
            for (int k = 0; k < 5; k++)
                if (g[r] & (1 << (4 - k))) {
                    // Bit 4 is the leftmost glyph column. Row 0 is the top, so it goes to z 7 and
                    // row 6 to z 1.
                    int x = 1 + i * 6 + k, z = 7 - r;
                    voxel_box(m, x, 2, z, x, 3, z, lerp_colour(0xF6D486, 0xD88A3A, r / 6.0f) | VOXEL_FILLED);
                    // A dark backing one cell wider, so the letters read on any sky.
                    for (int dx = -1; dx <= 1; dx++)
                        for (int dz = -1; dz <= 1; dz++)
                            if (!voxel_get(m, x + dx, 1, z + dz))
                                voxel_set(m, x + dx, 1, z + dz, rgb(58, 36, 28));
                }
    }
    for (int x = 0; x < m.xsiz; x++)  // the backing's corner cells make it look chiselled
        for (int z = 0; z < m.zsiz; z++)
            if (voxel_get(m, x, 1, z) && !voxel_get(m, x, 2, z))
                voxel_set(m, x, 0, z, rgb(40, 26, 20));
    return m;
}

void sky(Paint& p) {
    for (int y = 0; y < H; y++) {
        float t = y / float(H);
        // Both gradients share 0xF4C890 at t = 0.55, row 330, so no seam shows there.
        uint32_t c = t < 0.55f ? lerp_colour(0x3C6AB4, 0xF4C890, std::pow(t / 0.55f, 1.6f))
                               : lerp_colour(0xF4C890, 0x6C7C9C, (t - 0.55f) / 0.45f);
        for (int x = 0; x < W; x++)
            paint_pixel(p, x, y, c, 1);
    }
    // Blocky clouds.
    const int clouds[][3] = {{90, 150, 6}, {600, 110, 8}, {380, 190, 5}, {710, 230, 4}};
    for (const auto& cl : clouds)
        for (int k = 0; k < cl[2]; k++) {
            // The third number sets both the count of puffs and their spread: 8 puffs lie within
            // 88 pixels of the centre. Overlapping puffs build up, as each is painted at 0.55.
            int cx = cl[0] + int((hash01(k, cl[0]) - 0.5f) * cl[2] * 22), cy = cl[1] + int((hash01(cl[1], k) - 0.5f) * 18);
            int hw = 18 + int(hash01(k, 3) * 26), hh = 8 + int(hash01(3, k) * 8);
            for (int y = cy - hh; y < cy + hh; y++)
                for (int x = cx - hw; x < cx + hw; x++)
                    paint_pixel(p, x, y, y < cy ? 0xFFF8EE : 0xEADCD0, 0.55f);
        }
    // Distant ridges in the haze.
    for (int layer = 0; layer < 2; layer++)
        for (int x = 0; x < W; x++) {
            float fx = x / 800.0f * (layer ? 9.0f : 5.0f) + layer * 3;
            float top = (layer ? 360 : 330) - 70 * smooth_noise(fx, layer * 7.0f) - 25 * smooth_noise(fx * 3, 1.0f + layer);
            top = std::floor(top / 6) * 6;  // stepped, like the voxel world
            for (int y = int(top); y < H; y++)  // the valleys fill with mist
                paint_pixel(p, x, y, lerp_colour(layer ? 0x6E7E9E : 0x94A0BC, 0xD8D4D4, (y - top) / 260.0f), 1);
        }
}

Image render_scene(const std::vector<VoxelModel>& models) {
    VoxelModel land = terrain();
    Canvas3D c = canvas3d_new(W * SS, H * SS);
    View3D v;
    v.view = mat_rotate(mat_identity(), 30, 1, 0, 0);
    v.view = mat_rotate(v.view, -38, 0, 1, 0);
    v.zoom = 17.0f * SS;
    v.cx = W * SS / 2.0f;
    v.cy = H * SS * 0.70f;
    v.light = {-0.45f, 1.0f, 0.65f};
    render_model(c, v, land, mat_identity(), 0, 0);
    // Turns a terrain cell into world space, where y is up: cell (10, 8) gives x -3 and z -1, at
    // the height of the column's top face.
    auto ground = [&](int x, int y) {
        return Vec3{x + 0.5f - TX / 2.0f, float(terrain_height(x, y)), y + 0.5f - TY / 2.0f};
    };
    auto draw = [&](const std::vector<Placed>& parts, uint32_t team) {
        for (const Placed& p : parts)
            render_model(c, v, *p.model, p.place, team, p.tint);
    };
    Vec3 g1 = ground(10, 8), g2 = ground(18, 12), g3 = ground(13, 15);
    draw(player_pose(models, {g1.x, g1.y + 1.25f, g1.z}, 20, false, 0), 0x2E6CE0);
    draw(player_pose(models, {g2.x, g2.y + 1.25f, g2.z}, 200, false, 2), 0x3CA040);
    draw(player_pose(models, {g3.x, g3.y + 0.35f, g3.z}, 235, true, 1), 0x3CA040);
    Vec3 cp = ground(22, 6);
    // The lookup is dereferenced at once, so the list must hold both cp.kv6 and intel.kv6.
    render_model(c, v, *model_named(models, "cp.kv6"), mat_translate(mat_identity(), cp.x, cp.y, cp.z), 0x3CA040, 0);
    Vec3 in = ground(7, 3);
    render_model(c, v, *model_named(models, "intel.kv6"), mat_translate(mat_identity(), in.x, in.y, in.z), 0x2E6CE0, 0);
    return canvas3d_resolve(c, SS);
}

Image render_title() {
    VoxelModel t = title();
    Canvas3D c = canvas3d_new(W * SS, 200 * SS);
    View3D v;
    v.view = mat_rotate(mat_identity(), 14, 1, 0, 0);
    v.view = mat_rotate(v.view, -6, 0, 1, 0);
    // 49 cells at 13 pixels make about 637 of the 800 pixels of width.
    v.zoom = 13.0f * SS;
    v.cx = W * SS / 2.0f;
    v.cy = 96.0f * SS;
    v.light = {-0.3f, 0.8f, 1.0f};
    render_model(c, v, t, mat_identity(), 0, 0);  // the pivot is the middle
    return canvas3d_resolve(c, SS);
}

// A soft shadow: the picture's alpha, blurred and offset, in black.
void drop_shadow(Paint& p, const Image& img, int x0, int y0, int radius, float strength) {
    std::vector<float> a(size_t(img.w) * img.h), b(a.size());
    for (size_t i = 0; i < a.size(); i++)
        a[i] = img.rgba[i * 4 + 3] / 255.0f;
    // A box blur split into a horizontal and a vertical pass. Each reads a and writes b, and the
    // swap leaves the newest result in a. Clamped coordinates repeat the border pixels, so the
    // divisor stays 2 * radius + 1.
    for (int pass = 0; pass < 2; pass++) {
        for (int y = 0; y < img.h; y++)
            for (int x = 0; x < img.w; x++) {
                float s = 0;
                for (int k = -radius; k <= radius; k++) {
                    int xx = pass ? x : std::clamp(x + k, 0, img.w - 1), yy = pass ? std::clamp(y + k, 0, img.h - 1) : y;
                    s += a[size_t(yy) * img.w + xx];
                }
                b[size_t(y) * img.w + x] = s / (2 * radius + 1);
            }
        std::swap(a, b);
    }
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++)
            paint_pixel(p, x0 + x, y0 + y, 0x100C0A, a[size_t(y) * img.w + x] * strength);
}

}  // namespace

Image splash_build(const std::vector<VoxelModel>& models) {
    Paint p = paint_new(W, H);
    sky(p);
    Image scene = render_scene(models);
    // A shadow also covers the area under its own image, so it has to be painted first or it would
    // darken that image.
    drop_shadow(p, scene, 0, 10, 6, 0.35f);
    paint_image_over(p, scene, 0, 0, 1);
    Image name = render_title();
    drop_shadow(p, name, 6, 10, 5, 0.55f);
    paint_image_over(p, name, 0, 0, 1);
    return paint_image(p, "png/splash.png");
}
