// Textures: PNG images, generated pictures and the 2-D drawing of the HUD.
#include "render/texture.h"

#include "base/file.h"
#include "base/log.h"

#include <epoxy/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <lodepng.h>

// Turns PNG files and computed pictures into OpenGL textures, and draws them as 2-D quads. An
// image passes through decoding, fitting to the driver's size limits and upload; a generated
// picture is filled into a heap buffer and joins the same path at the fitting step. Each Texture
// owns its pixel buffer, which fitting may replace, so fitting has to come before upload. The
// drawing half computes four corners, splits them into two triangles and sends them through
// client-side vertex arrays. Loading and drawing need a current OpenGL context, while the fill,
// colour and corner functions are plain arithmetic.
Texture texture_splash, texture_health, texture_block, texture_grenade;
Texture texture_ammo_semi, texture_ammo_smg, texture_ammo_shotgun;
Texture texture_gun_semi, texture_gun_smg, texture_gun_shotgun;
Texture texture_white, texture_target, texture_indicator, texture_player;
Texture texture_medical, texture_intel, texture_command, texture_tracer;
Texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input;
Texture texture_ui_box_empty, texture_ui_box_check, texture_ui_collapsed, texture_ui_expanded;
Texture texture_ui_flags, texture_ui_alert;

// texture_init_generated releases and rebuilds these four as a set.
Texture palette_texture, overview_texture, fog_texture, blank_texture;

namespace {

struct ImageEntry {
    Texture* texture;
    const char* path;
    // True switches the image to linear filtering after the load, because upload sets nearest.
    bool linear;
};

// texture_init walks this table in order and writes through the pointers into the globals above.
// An image declared but not listed here would keep the name 0.
const ImageEntry IMAGES[] = {
    {&texture_splash, "png/splash.png", false},
    {&texture_health, "png/health.png", false},
    {&texture_block, "png/block.png", false},
    {&texture_grenade, "png/grenade.png", false},
    {&texture_ammo_semi, "png/semiammo.png", false},
    {&texture_ammo_smg, "png/smgammo.png", false},
    {&texture_ammo_shotgun, "png/shotgunammo.png", false},
    {&texture_gun_semi, "png/semi.png", false},
    {&texture_gun_smg, "png/smg.png", false},
    {&texture_gun_shotgun, "png/shotgun.png", false},
    {&texture_white, "png/white.png", false},
    {&texture_target, "png/target.png", false},
    {&texture_indicator, "png/indicator.png", false},
    {&texture_player, "png/player.png", false},
    {&texture_medical, "png/medical.png", false},
    {&texture_intel, "png/intel.png", false},
    {&texture_command, "png/command.png", false},
    {&texture_tracer, "png/tracer.png", false},
    {&texture_ui_wait, "png/ui/wait.png", true},
    {&texture_ui_join, "png/ui/join.png", false},
    {&texture_ui_reload, "png/ui/reload.png", false},
    {&texture_ui_bg, "png/ui/bg.png", false},
    {&texture_ui_input, "png/ui/input.png", false},
    {&texture_ui_box_empty, "png/ui/box_empty.png", false},
    {&texture_ui_box_check, "png/ui/box_check.png", false},
    {&texture_ui_collapsed, "png/ui/collapsed.png", false},
    {&texture_ui_expanded, "png/ui/expanded.png", false},
    {&texture_ui_flags, "png/ui/flags.png", true},
    {&texture_ui_alert, "png/ui/alert.png", true},
};

// The first eight hues are the classic ones; the second eight fill the
// gaps between them (pink, lime, spring green, azure, violet, rose), with
// earth and a darker grey for building.
constexpr int BASE_COLORS[PALETTE_ROWS][3] = {
    {15, 15, 15}, {31, 0, 0}, {31, 15, 0}, {31, 31, 0}, {0, 31, 0},  {0, 31, 31}, {0, 0, 31},  {31, 0, 31},
    {31, 7, 15},  {23, 31, 0}, {0, 31, 15}, {0, 15, 31}, {15, 0, 31}, {31, 0, 15}, {23, 15, 7}, {7, 7, 7},
};

// Needs an existing texture name, and width and height that match the buffer, since OpenGL reads
// width * height * 4 bytes from it. With null pixels it only reserves storage, whose contents are
// undefined until something is written there. The texture stays bound afterwards, and a repeated
// call replaces the earlier image.
void upload(Texture* texture) {
    glBindTexture(GL_TEXTURE_2D, texture->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->pixels);
    // Only level 0 is supplied, and OpenGL's default minifying filter expects mipmaps, so without
    // this line the texture would be incomplete and would not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

// Smallest power of two not below v: 100 gives 128, 64 stays 64, and zero or less gives 1. The
// bound at 1 << 30 stops the shift before it overflows int.
int next_pow2(int v) {
    int p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// Scales the picture to nw x nh by blending four neighbouring source pixels for each target pixel.
// The old buffer is freed and replaced, so it must come from malloc and other pointers to it
// become stale. The source must hold at least one pixel.
void resample(Texture* texture, int nw, int nh) {
    int ow = texture->width, oh = texture->height;
    uint8_t* out = (uint8_t*)malloc((size_t)nw * nh * 4);
    CHECK_ALLOC(out, "texture_resize_pow2");
    const uint8_t* in = texture->pixels;
    size_t total = (size_t)ow * oh;
    // The lower and right neighbours can lie past the end of the picture, so indexes there fall
    // back to the last pixel.
    auto pixel = [&](size_t index) { return in + 4 * (index < total ? index : total - 1); };
    for (int r = 0; r < nh; r++)
        for (int c = 0; c < nw; c++) {
            // Maps the target pixel back to a source position; the fractions become the blend
            // weights. Going from 3 to 4 pixels wide, c = 1 gives sx = 0.75, hence ix = 0 and fx =
            // 0.75: a quarter of the left pixel and three quarters of the right one.
            float sx = (float)c / nw * ow, sy = (float)r / nh * oh;
            int ix = (int)sx, iy = (int)sy;
            float fx = sx - ix, fy = sy - iy;
            size_t index = (size_t)ix + (size_t)iy * ow;
            const uint8_t* p00 = pixel(index);
            const uint8_t* p10 = pixel(index + 1);
            const uint8_t* p01 = pixel(index + ow);
            const uint8_t* p11 = pixel(index + ow + 1);
            uint8_t* o = out + 4 * ((size_t)r * nw + c);
            for (int ch = 0; ch < 4; ch++)
                o[ch] = (uint8_t)((1 - fy) * (1 - fx) * p00[ch] + (1 - fy) * fx * p10[ch] + fy * fx * p11[ch] +
                                  fy * (1 - fx) * p01[ch]);
        }
    // Only now may the source go, as the loop read from it up to the last pixel.
    free(texture->pixels);
    texture->pixels = out;
    texture->width = nw;
    texture->height = nh;
}

} // namespace

// Computes each channel separately and packs red into the lowest byte; the top byte stays 0, so
// callers add alpha themselves. The mask wraps k, so 16 gives row 0 again.
uint32_t palette_color(int a, int k) {
    uint32_t result = 0;
    for (int i = 0; i < 3; i++) {
        int c = BASE_COLORS[k & (PALETTE_ROWS - 1)][i];
        // A nonzero base grows by 2 * (c + 1) per level: 15 runs from 15 at level 0 to 239 at
        // level 7, while 31 reaches 223 at level 3 and is capped at 255 from level 4. A zero base
        // stays 0 up to level 3, then runs 31, 95, 159, 223, so the upper levels fade a pure hue
        // towards white.
        int v = c > 0 ? c + 2 * a * (c + 1) : (a < 4 ? 0 : a * 64 - 225);
        if (v > 255)
            v = 255;
        result |= (uint32_t)v << (8 * i);
    }
    return result;
}

// Level a and row k fill columns 8a to 8a + 5 and rows 8k to 8k + 5. The two pixels left over in
// each direction keep the transparent black of the memset.
void texture_fill_palette(uint8_t* pixels) {
    memset(pixels, 0, PALETTE_WIDTH * PALETTE_HEIGHT * 4);
    for (int k = 0; k < PALETTE_ROWS; k++)
        for (int a = 0; a < PALETTE_LEVELS; a++) {
            // palette_color leaves alpha at 0, which would make the squares transparent when
            // blended.
            uint32_t color = palette_color(a, k) | 0xFF000000u;
            for (int row = 8 * k; row < 8 * k + 6; row++)
                for (int col = 8 * a; col < 8 * a + 6; col++)
                    memcpy(pixels + 4 * (row * PALETTE_WIDTH + col), &color, 4);
        }
}

void texture_fill_fog(uint8_t* pixels) {
    for (int j = -256; j < 256; j++)
        for (int i = -256; i < 256; i++) {
            // Distance from the centre, scaled so that 256 gives 255: 128 pixels out gives 127.
            // The corners are about 362 away and would pass 255, hence the cap before the cast to
            // a byte.
            int v = (int)(sqrtf((float)(i * i + j * j)) * 255.0f / 256.0f);
            if (v >= 255)
                v = 255;
            uint8_t* p = pixels + 4 * ((j + 256) * 512 + (i + 256));
            p[0] = p[1] = p[2] = (uint8_t)v;
            p[3] = 255;
        }
}

// Without npot each side is rounded up to a power of two and then capped, so 100 x 60 becomes 128
// x 64. With npot a side changes only when it exceeds the limit. Makes no OpenGL calls.
void texture_resize_for(Texture* texture, int minimum_limit, int max_texture_size, bool npot) {
    if (!texture->pixels || texture->width <= 0 || texture->height <= 0)
        return; // nothing to sample from
    // The larger of the two wins, so a caller's minimum can raise the driver's limit but not lower
    // it.
    int limit = max_texture_size > minimum_limit ? max_texture_size : minimum_limit;
    int ow = texture->width, oh = texture->height;
    int nw, nh;
    if (npot) {
        nw = ow < limit ? ow : limit;
        nh = oh < limit ? oh : limit;
    } else {
        nw = next_pow2(ow);
        nh = next_pow2(oh);
        if (nw > limit)
            nw = limit;
        if (nh > limit)
            nh = limit;
    }
    if (nw == ow && nh == oh)
        return;
    log_info("texture original: %i:%i now: %i:%i limit: %i", ow, oh, nw, nh, limit);
    resample(texture, nw, nh);
}

// The extension string can be null, as in a core profile context; that counts as no support and
// selects power-of-two sizes.
void texture_resize_pow2(Texture* texture, int minimum_limit) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    bool npot = extensions && strstr(extensions, "ARB_texture_non_power_of_two");
    texture_resize_for(texture, minimum_limit, max_size, npot);
}

// The texture is written only on success, and then takes over the buffer lodepng allocated. On
// failure its fields keep their former values.
bool texture_decode_png(Texture* texture, const uint8_t* bytes, size_t size) {
    unsigned char* pixels = nullptr;
    unsigned w = 0, h = 0;
    unsigned error = lodepng_decode_memory(&pixels, &w, &h, bytes, size, LCT_RGBA, 8);
    if (error) {
        free(pixels);
        log_warn("Could not load texture (%u): %s", error,
                 error < 109 ? lodepng_error_text(error) : "unknown error code");
        return false;
    }
    texture->pixels = pixels;
    texture->width = (int)w;
    texture->height = (int)h;
    return true;
}

// Decoding yields a buffer of its own, so the file's bytes can be freed at once. A failed decode
// returns before a name is generated, which leaves a fresh texture at name 0. The minimum of 0
// lets the driver's limit alone decide.
void texture_load_png(Texture* texture, const char* path) {
    int size = 0;
    unsigned char* bytes = file_load(path, &size);
    bool ok = texture_decode_png(texture, bytes, (size_t)size);
    free(bytes);
    if (!ok)
        return;
    texture_resize_pow2(texture, 0);
    glGenTextures(1, &texture->texture);
    upload(texture);
}

// Takes ownership of pixels, which must come from malloc or be null: fitting may free them, and
// the caller should read texture->pixels afterwards. With new_name false the existing name is
// reused and its image replaced.
void texture_from_pixels(Texture* texture, int width, int height, uint8_t* pixels, bool new_name) {
    if (new_name)
        glGenTextures(1, &texture->texture);
    texture->width = width;
    texture->height = height;
    texture->pixels = pixels;
    // Passing the longer side as the minimum keeps the picture from being shrunk, even if the
    // driver reports a smaller limit.
    texture_resize_pow2(texture, width > height ? width : height);
    upload(texture);
}

void texture_init() {
    for (const ImageEntry& image : IMAGES) {
        texture_load_png(image.texture, image.path);
        // The filters must follow the load, because upload sets nearest. An image that failed to
        // decode has name 0, and binding that would change OpenGL's default texture instead.
        if (image.linear && image.texture->texture) {
            glBindTexture(GL_TEXTURE_2D, image.texture->texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    }
    texture_init_generated();
}

namespace {

// A second start-up (tests) replaces the generated textures without leaking.
void forget(Texture* texture) {
    // On the first start-up the globals are still zero, so there is no name to delete and free
    // gets a null pointer.
    if (texture->texture)
        glDeleteTextures(1, &texture->texture);
    free(texture->pixels);
    *texture = Texture {};
}

} // namespace

// The old textures go first, since texture_from_pixels overwrites name and pointer without
// releasing them. The malloc'd buffers are not freed here, as each texture keeps its own.
void texture_init_generated() {
    for (Texture* t : {&palette_texture, &overview_texture, &fog_texture, &blank_texture})
        forget(t);
    uint8_t* palette = (uint8_t*)malloc(PALETTE_WIDTH * PALETTE_HEIGHT * 4);
    CHECK_ALLOC(palette, "texture_init");
    texture_fill_palette(palette);
    texture_from_pixels(&palette_texture, PALETTE_WIDTH, PALETTE_HEIGHT, palette, true);

    // Null pixels make the fitting return early, so this stays 512 x 512 and only storage is
    // reserved.
    texture_from_pixels(&overview_texture, 512, 512, nullptr, true);

    uint8_t* fog = (uint8_t*)malloc(512 * 512 * 4);
    CHECK_ALLOC(fog, "texture_init");
    texture_fill_fog(fog);
    texture_from_pixels(&fog_texture, 512, 512, fog, true);

    uint8_t* blank = (uint8_t*)calloc(1, 4);
    CHECK_ALLOC(blank, "texture_init");
    texture_from_pixels(&blank_texture, 1, 1, blank, true);
    glBindTexture(GL_TEXTURE_2D, 0);
}

namespace {

// Splits the quad along the diagonal from top-left to bottom-right, both triangles
// counter-clockwise with y up. The arrays may live on the stack because glDrawArrays reads client
// memory before it returns. No buffer may be bound to GL_ARRAY_BUFFER, or the pointers would be
// taken as offsets into it.
void draw_corners(const float corners[8], float u0, float v0, float u1, float v1, bool textured) {
    // corners: top-left, top-right, bottom-right, bottom-left
    const float vertices[12] = {corners[0], corners[1], corners[6], corners[7], corners[4], corners[5],
                                corners[0], corners[1], corners[4], corners[5], corners[2], corners[3]};
    const float coords[12] = {u0, v0, u0, v1, u1, v1, u0, v0, u1, v1, u1, v0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    if (textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, coords);
    }
    glDrawArrays(GL_TRIANGLES, 0, 6);
    if (textured)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// y is the top edge and the height goes down from it: (10, 50) with size 20 x 30 spans y from 50
// to 20.
void rect_corners(float x, float y, float w, float h, float out[8]) {
    const float c[8] = {x, y, x + w, y, x + w, y - h, x, y - h};
    memcpy(out, c, sizeof c);
}

// Rotates the corner offsets around the centre, then adds the centre, in the same corner order as
// rect_corners. For a 4 x 2 quad at the origin, a quarter turn takes the top-left corner (-2, 1)
// to (-1, -2).
void turned_corners(float x, float y, float w, float h, float angle, float out[8]) {
    const float local[8] = {-w / 2, h / 2, w / 2, h / 2, w / 2, -h / 2, -w / 2, -h / 2};
    float c = cosf(angle), s = sinf(angle);
    for (int i = 0; i < 4; i++) {
        out[2 * i] = x + local[2 * i] * c - local[2 * i + 1] * s;
        out[2 * i + 1] = y + local[2 * i] * s + local[2 * i + 1] * c;
    }
}

// Switches blending and texturing off at the end whatever they were before, and leaves the texture
// bound and the blend function set. The current colour tints the result under OpenGL's default
// texture environment.
void draw_textured(const Texture* texture, const float corners[8], float u0, float v0, float u1, float v1) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture->texture);
    draw_corners(corners, u0, v0, u1, v1, true);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

} // namespace

void texture_quad(const Texture* texture, float x, float y, float w, float h) {
    texture_quad_part(texture, x, y, w, h, 0, 0, 1, 1);
}

// tw and th are extents, not end points: u = 0.25 with tw = 0.5 covers 0.25 to 0.75. Values past 1
// tile the image through repeat wrapping.
void texture_quad_part(const Texture* texture, float x, float y, float w, float h, float u, float v,
                       float tw, float th) {
    float corners[8];
    rect_corners(x, y, w, h, corners);
    draw_textured(texture, corners, u, v, u + tw, v + th);
}

void texture_quad_turned(const Texture* texture, float x, float y, float w, float h, float angle) {
    float corners[8];
    turned_corners(x, y, w, h, angle, corners);
    draw_textured(texture, corners, 0, 0, 1, 1);
}

// Writes exactly 12 floats to each array and makes no OpenGL calls, so a caller can append many
// quads at steps of 12 and draw them together, as tracers_draw_on_map does.
void texture_turned_triangles(float x, float y, float w, float h, float angle, float vertices[12],
                              float coords[12]) {
    float c[8];
    turned_corners(x, y, w, h, angle, c);
    // As draw_corners orders them.
    const float v[12] = {c[0], c[1], c[6], c[7], c[4], c[5], c[0], c[1], c[4], c[5], c[2], c[3]};
    const float t[12] = {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0};
    memcpy(vertices, v, sizeof v);
    memcpy(coords, t, sizeof t);
}

void texture_triangles_colored(const Texture* texture, const float* vertices, const float* coords,
                               const uint32_t* colors, int vertex_count) {
    // An empty batch, such as a map with no arrows, leaves the OpenGL state untouched.
    if (vertex_count <= 0)
        return;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture->texture);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    // Without colours the current colour applies to each vertex. With them, OpenGL leaves the
    // current colour undefined after the draw, so set it again before relying on it.
    if (colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
    }
    glDrawArrays(GL_TRIANGLES, 0, vertex_count);
    if (colors)
        glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void texture_triangles(const Texture* texture, const float* vertices, const float* coords, int vertex_count) {
    texture_triangles_colored(texture, vertices, coords, nullptr, vertex_count);
}

// Sends positions and texture coordinates only; texture, blending and colour are whatever the
// caller has set up.
void quad_plain(float x, float y, float w, float h) {
    float corners[8];
    rect_corners(x, y, w, h, corners);
    draw_corners(corners, 0, 0, 1, 1, true);
}

// Here (x, y) is the centre, unlike in quad_plain, where it is the top-left corner.
void quad_plain_turned(float x, float y, float w, float h, float angle) {
    float corners[8];
    turned_corners(x, y, w, h, angle, corners);
    draw_corners(corners, 0, 0, 1, 1, true);
}
