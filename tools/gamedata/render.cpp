// A small software renderer (orthographic, lit voxel cubes with a depth
// buffer), a float paint canvas and a 5 x 7 pixel font.
#include "gamedata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- matrices --

Mat4 mat_identity() {
    Mat4 r{};
    // Indices 0, 5, 10 and 15 are the diagonal, as element (row, column) sits at 4 * column + row;
    // the braces above have zeroed the rest.
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

// The product a * b applies b first and a second. The translate, rotate and scale helpers below
// all put their step on the right, so in a chain of calls the last one added acts first on a
// point.
Mat4 mat_mul(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0;
            for (int k = 0; k < 4; k++)
                s += a.m[4 * k + row] * b.m[4 * c + k];
            r.m[4 * c + row] = s;
        }
    return r;
}

// The offset is measured along a's own axes, since it is multiplied on the right: after a quarter
// turn in a, a shift in x moves along the turned x axis.
Mat4 mat_translate(const Mat4& a, float x, float y, float z) {
    Mat4 t = mat_identity();
    t.m[12] = x, t.m[13] = y, t.m[14] = z;
    return mat_mul(a, t);
}

// Builds the axis-angle rotation matrix, counter-clockwise when the axis points at the viewer. For
// 90 degrees about z, m[1] becomes 1 and m[0] about 0, so +x turns into +y.
Mat4 mat_rotate(const Mat4& a, float degrees, float x, float y, float z) {
    float len = std::sqrt(x * x + y * y + z * z);
    // A zero axis has no direction and would divide by zero below, so the matrix comes back
    // unchanged.
    if (len == 0)
        return a;
    x /= len, y /= len, z /= len;
    float r = degrees / 180.0f * 3.1415927f, c = std::cos(r), s = std::sin(r);
    Mat4 m = mat_identity();
    m.m[0] = x * x * (1 - c) + c, m.m[4] = x * y * (1 - c) - z * s, m.m[8] = x * z * (1 - c) + y * s;
    m.m[1] = y * x * (1 - c) + z * s, m.m[5] = y * y * (1 - c) + c, m.m[9] = y * z * (1 - c) - x * s;
    m.m[2] = z * x * (1 - c) - y * s, m.m[6] = z * y * (1 - c) + x * s, m.m[10] = z * z * (1 - c) + c;
    return mat_mul(a, m);
}

// Scales only the three axis columns (entries 0 to 11). The translation in 12 to 14 stays, so the
// model grows about its own origin rather than moving away from the world's.
Mat4 mat_scale(const Mat4& a, float s) {
    Mat4 r = a;
    for (int i = 0; i < 12; i++)
        r.m[i] *= s;
    return r;
}

// Turns the local +x axis to point along (dx, dy, dz): yaw about y first, then pitch about the
// already turned z. For (0, 0, 1) the yaw is -90 degrees, which takes +x to +z, and no pitch
// follows. A zero vector gives no turn at all.
Mat4 mat_face(const Mat4& a, float dx, float dy, float dz) {
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The length must be 1 before asin(dy) is taken below, as asin is only defined from -1 to 1.
    if (len > 0)
        dx /= len, dy /= len, dz /= len;
    Mat4 r = mat_rotate(a, -std::atan2(dz, dx) * 180.0f / 3.1415927f, 0, 1, 0);
    if (dy != 0)
        r = mat_rotate(r, std::asin(dy) * 180.0f / 3.1415927f, 0, 0, 1);
    return r;
}

// Treats the matrix as affine: the bottom row is ignored and nothing is divided by w. Perspective
// is therefore applied separately in render_model.
Vec3 mat_apply(const Mat4& a, Vec3 p) {
    return {a.m[0] * p.x + a.m[4] * p.y + a.m[8] * p.z + a.m[12],
            a.m[1] * p.x + a.m[5] * p.y + a.m[9] * p.z + a.m[13],
            a.m[2] * p.x + a.m[6] * p.y + a.m[10] * p.z + a.m[14]};
}

namespace {

// Like mat_apply but without the translation, as a direction or normal must not shift with the
// model's position. Lengths still take on the matrix's scale.
Vec3 apply_dir(const Mat4& a, Vec3 p) {
    return {a.m[0] * p.x + a.m[4] * p.y + a.m[8] * p.z, a.m[1] * p.x + a.m[5] * p.y + a.m[9] * p.z,
            a.m[2] * p.x + a.m[6] * p.y + a.m[10] * p.z};
}

// A zero vector is returned as it is, so a zero light simply contributes no directed light instead
// of spreading NaN.
Vec3 normalised(Vec3 v) {
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}

// A projected face corner: x and y in pixels, depth growing away from the camera, and u, v from 0
// to 1 across the whole square face.
struct ScreenPoint {
    float x, y, depth, u, v;
};

// Fills one triangle with a flat colour, darkening the cube's edges a little
// so single voxels stay readable.
void fill_triangle(Canvas3D& c, ScreenPoint a, ScreenPoint b, ScreenPoint p, const float colour[3],
                   float edge_width) {
    // Twice the signed area. The weights below are divided by it, sign included, so both winding
    // orders fill alike; this matters because model_matrix_for swaps two axes and so mirrors the
    // winding.
    float area = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    // A triangle seen edge-on covers no pixels and would make the divisions below blow up.
    if (std::fabs(area) < 1e-6f)
        return;
    // The bounding box is clamped to the canvas, which keeps every index below in range; a
    // triangle wholly outside gives an empty loop.
    int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, p.x}))));
    int x1 = std::min(c.w - 1, int(std::ceil(std::max({a.x, b.x, p.x}))));
    int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, p.y}))));
    int y1 = std::min(c.h - 1, int(std::ceil(std::max({a.y, b.y, p.y}))));
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            // Coverage is tested at the pixel's centre. w0, w1 and w2 are the barycentric weights
            // of a, b and p, and they add up to 1.
            float px = x + 0.5f, py = y + 0.5f;
            float w0 = ((b.x - px) * (p.y - py) - (b.y - py) * (p.x - px)) / area;
            float w1 = ((p.x - px) * (a.y - py) - (p.y - py) * (a.x - px)) / area;
            float w2 = 1 - w0 - w1;
            // The small tolerance keeps rounding from dropping pixels on the diagonal shared by a
            // face's two triangles, which would leave pinholes.
            if (w0 < -1e-5f || w1 < -1e-5f || w2 < -1e-5f)
                continue;
            float d = w0 * a.depth + w1 * b.depth + w2 * p.depth;
            size_t i = size_t(y) * c.w + x;
            // Smaller depth is nearer. On a tie the pixel drawn first stays, so the shared
            // diagonal is not painted twice at equal depth.
            if (d >= c.depth[i])
                continue;
            c.depth[i] = d;
            float u = w0 * a.u + w1 * b.u + w2 * p.u, v = w0 * a.v + w1 * b.v + w2 * p.v;
            // Distance to the nearest side of the square. Since u and v span the whole face and
            // not the triangle, the diagonal between the two halves is never darkened.
            float e = std::min({u, 1 - u, v, 1 - v});
            float k = e < edge_width ? 0.82f : 1.0f;
            c.rgba[4 * i + 0] = colour[0] * k;
            c.rgba[4 * i + 1] = colour[1] * k;
            c.rgba[4 * i + 2] = colour[2] * k;
            c.rgba[4 * i + 3] = 1;
        }
}

// Corner offsets of each face (vis bit order, model axes with z up).
constexpr float FACE_CORNERS[6][4][3] = {
    {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}},  // -x
    {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}},  // +x
    {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}},  // -y
    {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},  // +y
    {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}},  // top
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},  // bottom
};
// Outward normals in the same order as the rows of FACE_CORNERS; render_model uses one index for
// both tables, so they must be changed together.
constexpr int FACE_NORMAL[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};

}  // namespace

// Maps the model's pivot to the world origin, so a placement matrix positions and turns the part
// about its pivot. With scale 0.1 and xpivot 3, m[12] is -0.3 and voxel x = 3 lands on 0.
Mat4 model_matrix_for(const VoxelModel& m) {
    // Voxel (x, y, z up) to world (x, z up, y): the client's axis mapping.
    Mat4 r{};
    float s = m.scale;
    r.m[0] = s;       // voxel x -> world x
    r.m[4 + 2] = s;   // voxel y -> world z
    r.m[8 + 1] = s;   // voxel z -> world y
    r.m[12] = -s * m.xpivot;
    r.m[13] = -s * m.zpivot;
    r.m[14] = -s * m.ypivot;
    r.m[15] = 1;
    return r;
}

Canvas3D canvas3d_new(int w, int h) {
    Canvas3D c;
    c.w = w, c.h = h;
    // The huge depth stands for "nothing drawn yet", so the first face to reach a pixel passes the
    // depth test. The colour starts fully transparent.
    c.depth.assign(size_t(w) * h, 1e30f);
    c.rgba.assign(size_t(w) * h * 4, 0.0f);
    return c;
}

// Draws each open face of each surface voxel as two triangles. The canvas's depth buffer carries
// over between calls, so several models can be drawn in any order onto one canvas and still hide
// each other correctly.
void render_model(Canvas3D& c, const View3D& v, const VoxelModel& m, const Mat4& place, uint32_t team,
                  uint32_t tint) {
    Mat4 world = mat_mul(place, model_matrix_for(m));
    // Voxel units go to world by the model matrix and placement, then to camera by the view.
    // Lighting uses world and projection uses full.
    Mat4 full = mat_mul(v.view, world);
    Vec3 light = normalised(v.light);
    Vec3 col0 = apply_dir(full, {1, 0, 0});
    // Size of one voxel in pixels: the length of a transformed unit step times the zoom. The
    // placement's own scale is included.
    float voxel_px = v.zoom * std::sqrt(col0.x * col0.x + col0.y * col0.y + col0.z * col0.z);
    // Edge lines are 0.9 pixels wide, given as a fraction of the face: at 10 pixels per voxel that
    // is 0.09. Below 5 pixels, or in perspective, the width is 0, as the lines would swamp small
    // faces.
    float edge = voxel_px >= 5 && v.focal <= 0 ? 0.9f / voxel_px : 0.0f;
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++)
            for (int z = 0; z < m.zsiz; z++) {
                uint32_t cell = voxel_get(m, x, y, z);
                if (!cell || !voxel_surface(m, x, y, z))
                    continue;
                uint32_t col = m.colorless ? tint : (cell & 0xFFFFFFu);
                float base[3] = {((col >> 16) & 255) / 255.0f, ((col >> 8) & 255) / 255.0f, (col & 255) / 255.0f};
                // No colour bits means a team cell, drawn at three quarters of the team colour: a
                // channel of 255 becomes 0.75. Pure black from rgb(0, 0, 0) has the same value and
                // is coloured likewise.
                if (!m.colorless && (cell & 0xFFFFFFu) == 0)
                    for (int k = 0; k < 3; k++)
                        base[k] = 0.75f * ((team >> (16 - 8 * k)) & 255) / 255.0f;
                for (int f = 0; f < 6; f++) {
                    // A face against a filled neighbour can't be seen. Outside the box counts as
                    // empty, so faces on the model's border are drawn.
                    if (voxel_get(m, x + FACE_NORMAL[f][0], y + FACE_NORMAL[f][1], z + FACE_NORMAL[f][2]))
                        continue;
                    Vec3 n = {float(FACE_NORMAL[f][0]), float(FACE_NORMAL[f][1]), float(FACE_NORMAL[f][2])};
                    Vec3 ncam = apply_dir(full, n);
                    if (v.focal > 0) {
                        // In perspective the eye sits at the camera origin, so the test uses the
                        // ray to the face's centre, not just the normal's z. This c is that centre
                        // and hides the canvas c inside the block.
                        Vec3 c = mat_apply(full, {x + 0.5f + 0.5f * n.x, y + 0.5f + 0.5f * n.y, z + 0.5f + 0.5f * n.z});
                        if (ncam.x * c.x + ncam.y * c.y + ncam.z * c.z >= 0)
                            continue;  // faces away from the eye
                    } else if (ncam.z <= 1e-6f)
                        continue;
                    Vec3 nworld = normalised(apply_dir(world, n));
                    // The sum of ambient, directed and sky light peaks at 0.38 + 0.5 + 0.14 = 1.02
                    // for a top face lit from straight above, which is why the colour is clamped
                    // to 1.
                    float lambert = std::max(0.0f, nworld.x * light.x + nworld.y * light.y + nworld.z * light.z);
                    float up = std::max(0.0f, nworld.y);
                    float shade = 0.38f + 0.5f * lambert + 0.14f * up;
                    float colour[3] = {std::min(1.0f, base[0] * shade), std::min(1.0f, base[1] * shade),
                                       std::min(1.0f, base[2] * shade)};
                    ScreenPoint p[4];
                    static constexpr float UV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                    bool behind = false;
                    for (int k = 0; k < 4; k++) {
                        Vec3 q = mat_apply(full, {x + FACE_CORNERS[f][k][0], y + FACE_CORNERS[f][k][1],
                                                  z + FACE_CORNERS[f][k][2]});
                        float s = v.zoom;
                        // Pixels per world unit shrink with distance: a focal length of 400 gives
                        // 200 at distance 2. Any corner nearer than 0.1 drops the whole face, as
                        // there is no clipping; the max only keeps the division finite until then.
                        if (v.focal > 0) {
                            behind = behind || q.z > -0.1f;  // the near plane
                            s = v.focal / std::max(0.1f, -q.z);
                        }
                        // Screen rows run downwards, so camera y is subtracted. The camera looks
                        // along -z, so -q.z is the distance ahead that the depth test compares.
                        p[k] = {v.cx + q.x * s, v.cy - q.y * s, -q.z, UV[k][0], UV[k][1]};
                    }
                    if (behind)
                        continue;
                    // The corners run around the square, so 0-1-2 and 0-2-3 are its two halves.
                    fill_triangle(c, p[0], p[1], p[2], colour, edge);
                    fill_triangle(c, p[0], p[2], p[3], colour, edge);
                }
            }
}

// Averages each factor x factor block into one pixel, which smooths the edges. Rows and columns
// left over by the integer division are dropped, and the name is left for the caller to set.
Image canvas3d_resolve(const Canvas3D& c, int factor) {
    Image img;
    img.w = c.w / factor, img.h = c.h / factor;
    img.rgba.assign(size_t(img.w) * img.h * 4, 0);
    float n = float(factor * factor);
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            float s[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < factor; dy++)
                for (int dx = 0; dx < factor; dx++) {
                    size_t i = (size_t(y * factor + dy) * c.w + x * factor + dx) * 4;
                    for (int k = 0; k < 4; k++)
                        s[k] += c.rgba[i + k];
                }
            // Alpha is averaged over all samples, but colour only over the covered ones. With
            // factor 2 and two samples of grey 0.5, the sums are 1.0 and 2: colour stays 0.5 and
            // alpha becomes 0.5, so edges don't darken.
            float a = s[3] / n;
            size_t o = (size_t(y) * img.w + x) * 4;
            for (int k = 0; k < 3; k++)
                img.rgba[o + k] = uint8_t(std::lround(std::clamp(a > 0 ? s[k] / s[3] : 0.0f, 0.0f, 1.0f) * 255));
            img.rgba[o + 3] = uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
        }
    return img;
}

// ------------------------------------------------------------------ paint --

Paint paint_new(int w, int h) {
    Paint p;
    p.w = w, p.h = h;
    p.px.assign(size_t(w) * h * 4, 0.0f);
    return p;
}

// Blends one colour over the canvas with straight alpha. Half red over opaque blue gives half of
// each at alpha 1; over an empty pixel the red stays pure and the alpha is 0.5.
void paint_pixel(Paint& p, int x, int y, uint32_t colour, float alpha) {
    // Pixels off the canvas are skipped, so text and images may hang over its borders. Returning
    // on zero alpha also keeps out_a above 0.
    if (x < 0 || y < 0 || x >= p.w || y >= p.h || alpha <= 0)
        return;
    alpha = std::min(alpha, 1.0f);
    float* d = &p.px[(size_t(y) * p.w + x) * 4];
    float src[3] = {((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f};
    float out_a = alpha + d[3] * (1 - alpha);
    for (int k = 0; k < 3; k++)
        d[k] = out_a > 0 ? (src[k] * alpha + d[k] * d[3] * (1 - alpha)) / out_a : 0;
    // Stored last, because the loop above still needs the old alpha to weigh the old colour.
    d[3] = out_a;
}

Image paint_image(const Paint& p, const char* name) {
    Image img;
    img.name = name;
    img.w = p.w, img.h = p.h;
    img.rgba.resize(p.px.size());
    for (size_t i = 0; i < p.px.size(); i++)
        img.rgba[i] = uint8_t(std::lround(std::clamp(p.px[i], 0.0f, 1.0f) * 255));
    // Fully transparent pixels carry no colour, so the files compress the same.
    for (size_t i = 0; i < img.rgba.size(); i += 4)
        if (img.rgba[i + 3] == 0)
            img.rgba[i] = img.rgba[i + 1] = img.rgba[i + 2] = 0;
    return img;
}

void paint_image_over(Paint& p, const Image& img, int x0, int y0, int factor) {
    for (int y = 0; y < img.h * factor; y++)
        for (int x = 0; x < img.w * factor; x++) {
            // Integer division repeats each source pixel factor times both ways: with factor 3,
            // columns 0 to 2 all read source column 0, giving hard-edged blocks.
            const uint8_t* s = &img.rgba[(size_t(y / factor) * img.w + x / factor) * 4];
            paint_pixel(p, x0 + x, y0 + y, uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2], s[3] / 255.0f);
        }
}

namespace {

struct Glyph {
    char c;
    const char* rows[7];
};

// Each row needs five characters, as pixel_font_glyph reads positions 0 to 4 of all seven rows.
// The search there is by character, so the order of entries is free.
constexpr Glyph FONT[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'_', {"     ", "     ", "     ", "     ", "     ", "     ", "#####"}},
    {'/', {"     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'%', {"##   ", "##  #", "   # ", "  #  ", " #   ", "#  ##", "   ##"}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'*', {"     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
};

}  // namespace

// The rows are packed into a static table on the first call. The result points to seven bytes in
// that table, so callers must not free it, and it stays valid for the whole run.
const uint8_t* pixel_font_glyph(char c) {
    static uint8_t bits[sizeof(FONT) / sizeof(FONT[0])][7];
    static bool ready = false;
    if (!ready) {
        for (size_t g = 0; g < sizeof(FONT) / sizeof(FONT[0]); g++)
            for (int r = 0; r < 7; r++) {
                uint8_t b = 0;
                for (int k = 0; k < 5; k++)
                    if (FONT[g].rows[r][k] == '#')
                        b |= uint8_t(1 << (4 - k));
                bits[g][r] = b;
            }
        ready = true;
    }
    // The font holds capitals only, so lower-case letters are drawn as capitals.
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    for (size_t g = 0; g < sizeof(FONT) / sizeof(FONT[0]); g++)
        if (FONT[g].c == c)
            return bits[g];
    return nullptr;
}

// (x, y) is the top left corner of the first letter. Each letter advances 6 cells, five columns
// and a gap: with cell 2 that is 12 pixels, and letters are 14 high.
void paint_text(Paint& p, int x, int y, const char* text, int cell, uint32_t colour, float alpha) {
    for (const char* t = text; *t; t++, x += 6 * cell) {
        const uint8_t* g = pixel_font_glyph(*t);
        // The loop's step still advances x, so a character without a glyph leaves a blank space. A
        // line break is one of these and starts no new line.
        if (!g)
            continue;
        for (int r = 0; r < 7; r++)
            for (int k = 0; k < 5; k++)
                if (g[r] & (1 << (4 - k)))
                    for (int dy = 0; dy < cell; dy++)
                        for (int dx = 0; dx < cell; dx++)
                            paint_pixel(p, x + k * cell + dx, y + r * cell + dy, colour, alpha);
    }
}
