// font: every text on screen, from two TrueType faces beside the program.
#include "render/font.h"

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"

#include <epoxy/gl.h>
#include <stb_truetype.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns strings into textured triangles: a lookup finds or bakes the atlas for the selected face
// and size, and six vertices per drawable byte go into shared scratch arrays. Those arrays reach
// OpenGL when they fill, when a plain call ends, or when a batch closes or changes atlas.
// Measuring uses the same lookup and the same stb_truetype advance as drawing, so widths agree
// with the picture. A reset is only marked, and the next lookup carries it out. font_init must run
// first, because it creates the arrays and the cache.
FontStats font_stats;

namespace {

// Glyph records are indexed by code minus 31, so 'A' (65) is record 34.
constexpr int FIRST_CHAR = 31;
constexpr int CHAR_COUNT = 224;
// Six vertices of two values make 12 per glyph, 4092 for a full call.
constexpr int VALUES_PER_CALL = FONT_GLYPHS_PER_CALL * 12;
constexpr float TERMINAL_SCALE = 1.5f;
// Indexed directly by face number, so the order must match FONT_FIXEDSYS and FONT_TERMINAL.
constexpr const char* FACE_FILES[2] = {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"};

int current_face = FONT_FIXEDSYS;
List cache;                     // Font*, each record allocated on its own
unsigned char* face_data[2];    // the TTF files, read once and kept
bool reset_pending;
int texture_limit_override;
int16_t* scratch_vertices;      // 4096 values
int16_t* scratch_coords;        // 4096 values
uint32_t* scratch_colors;       // a colour per vertex, used in a batch
// A batch (font_batch_begin): the glyphs collected so far, their atlas and
// the colour the next ones take.
bool batching;
Font* batch_font;
int batch_glyphs;
uint32_t glyph_color;

// Ends every Font pointer handed out so far. The list holds only pointers, so texture, glyph table
// and record are released one by one before it is emptied.
void clear_cache() {
    for (int i = 0; i < list_size(&cache); i++) {
        Font* font = *list_at<Font*>(&cache, i);
        glDeleteTextures(1, &font->texture);
        free(font->glyphs);
        free(font);
    }
    list_clear(&cache);
    font_stats.resets++;
}

void flush(const Font* font, int glyphs);

void apply_pending_reset() {
    if (!reset_pending)
        return;
    reset_pending = false;
    if (batching) { // what a batch holds goes out before its atlas does
        flush(batch_font, batch_glyphs);
        // The record is about to be freed; null makes the next text of the batch take up its own
        // atlas.
        batch_font = nullptr;
        batch_glyphs = 0;
    }
    clear_cache();
}

int largest_texture() {
    GLint driver = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driver);
    int limit = driver > 0 ? driver : 64;
    limit = std::min(limit, FONT_ATLAS_LIMIT);
    if (texture_limit_override > 0)
        limit = std::min(limit, texture_limit_override);
    // The floor equals the starting atlas size in font_find, so an override of 10 still gives 64.
    return std::max(limit, 64);
}

// A float pen position to a 16-bit vertex value; out-of-range values stop at
// the ends instead of wrapping.
int16_t to_short(float v) {
    // Written as a negation so that NaN lands here too; casting NaN or an out-of-range float to an
    // integer is undefined.
    if (!(v > -32768.0f))
        return -32768;
    if (v > 32767.0f)
        return 32767;
    return (int16_t)v;
}

// Maps a texture coordinate of 0 to 1 onto 0 to 8192, so 0.5 becomes 4096; the texture matrix in
// flush divides it back.
int16_t to_fixed13(float v) {
    return to_short(v * 8192.0f);
}

// The byte as the glyph tables see it: a signed 8-bit value, so 128 to 255
// come out negative and are skipped with the control bytes.
bool drawable(char c) {
    return (int8_t)c > 30;
}

void flush(const Font* font, int glyphs) {
    // Also covers a batch that has taken no text yet, whose font is still null.
    if (glyphs == 0)
        return;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(1.0f / 8192.0f, 1.0f / 8192.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (glBindBuffer)
        glBindBuffer(GL_ARRAY_BUFFER, 0); // client arrays, not a mesh's buffer
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The driver reads client arrays during glDrawArrays, so the scratch memory can be refilled as
    // soon as flush returns.
    glVertexPointer(2, GL_SHORT, 0, scratch_vertices);
    glTexCoordPointer(2, GL_SHORT, 0, scratch_coords);
    // Outside a batch the current OpenGL colour applies to the whole call and the colour array is
    // left out.
    if (batching) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, scratch_colors);
    }
    glDrawArrays(GL_TRIANGLES, 0, glyphs * 6);
    if (batching)
        glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    font_stats.draw_calls++;
    font_stats.glyphs += glyphs;
}

float measure(Font* font, float size, const char* text, int length) {
    float pen_x = 0.0f, pen_y = 0.75f * size, widest = 0.0f;
    // The length is tested before the byte is read, so a buffer without a terminator is not read
    // past `length`.
    for (int i = 0; i < length && text[i]; i++) {
        char c = text[i];
        if (c == '\n') {
            widest = std::max(widest, pen_x);
            pen_x = 0.0f;
        } else if (drawable(c)) {
            stbtt_aligned_quad q;
            // Called for its advance of pen_x; the quad itself is not used here.
            stbtt_GetBakedQuad(font->glyphs, font->width, font->height, (int8_t)c - FIRST_CHAR, &pen_x, &pen_y,
                               &q, 1);
        }
    }
    // The last line has no newline to close it, so it is compared here. Empty text at size 16
    // measures 2.
    return std::max(widest, pen_x) + 0.125f * size;
}

} // namespace

void font_init() {
    scratch_vertices = (int16_t*)malloc(VALUES_PER_CALL * sizeof(int16_t) + 8);
    CHECK_ALLOC(scratch_vertices, "font_init");
    scratch_coords = (int16_t*)malloc(VALUES_PER_CALL * sizeof(int16_t) + 8);
    CHECK_ALLOC(scratch_coords, "font_init");
    // One colour per vertex, which is half as many entries as coordinates: 2046 for 341 glyphs.
    scratch_colors = (uint32_t*)malloc(VALUES_PER_CALL / 2 * sizeof(uint32_t));
    CHECK_ALLOC(scratch_colors, "font_init");
    list_create(&cache, sizeof(Font*));
    list_clear(&cache);
    current_face = FONT_FIXEDSYS;
}

void font_select(int face) {
    current_face = face;
}

int font_selected() {
    return current_face;
}

Font* font_find(float size) {
    apply_pending_reset();
    // Scaled before the search because records store the baked size: 16 asked for in Terminal is
    // looked up as 24.
    if (current_face == FONT_TERMINAL)
        size *= TERMINAL_SCALE;
    for (int i = 0; i < list_size(&cache); i++) {
        Font* font = *list_at<Font*>(&cache, i);
        if (font->size == size && font->face == current_face)
            return font;
    }
    // Must come before face_data is indexed with the face.
    if (current_face != FONT_FIXEDSYS && current_face != FONT_TERMINAL)
        return nullptr;
    // The negated test rejects NaN as well. The bound applies after scaling, so Terminal stops at
    // about 1365 asked.
    if (!(size > 0.0f) || size > 2048.0f)
        return nullptr; // nothing sensible to bake

    stbtt_bakedchar* glyphs = (stbtt_bakedchar*)calloc(CHAR_COUNT, sizeof(stbtt_bakedchar));
    CHECK_ALLOC(glyphs, "font_find");
    int limit = largest_texture();
    if (!face_data[current_face])
        face_data[current_face] = file_load(FACE_FILES[current_face]);

    int width = 64, height = 64;
    unsigned char* pixels = nullptr;
    for (;;) {
        pixels = (unsigned char*)malloc((size_t)width * height);
        CHECK_ALLOC(pixels, "font_find");
        int result = stbtt_BakeFontBitmap(face_data[current_face], 0, size, pixels, width, height, FIRST_CHAR,
                                          CHAR_COUNT, glyphs);
        // A positive result means every character fitted. Otherwise the atlas grows by turns,
        // 64x64, 64x128, 128x128, until it is square at the limit, where whatever fitted is kept.
        if (result > 0 || (width >= limit && width == height))
            break;
        free(pixels);
        if (width < height)
            width *= 2;
        else
            height *= 2;
    }
    log_debug("font texsize: %i:%ipx [size %f] type: %i", width, height, size, current_face);

    Font* font = (Font*)malloc(sizeof(Font));
    CHECK_ALLOC(font, "font_find");
    font->glyphs = glyphs;
    font->face = current_face;
    font->width = width;
    font->height = height;
    font->size = size;
    glGenTextures(1, &font->texture);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels);
    // The default minifying filter expects mipmaps, and only level 0 is uploaded.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    free(pixels);
    list_add(&cache, &font);
    font_stats.bakes++;
    return font;
}

float font_length(float size, const char* text) {
    return font_length_n(size, text, -1);
}

float font_length_n(float size, const char* text, int length) {
    Font* font = font_find(size);
    if (!font)
        return 0.0f;
    if (!text)
        text = "";
    // A negative length means no limit but the 0 byte. The size passed on is the one asked for,
    // not the baked one.
    return measure(font, size, text, length < 0 ? 0x7fffffff : length);
}

namespace {

int append_glyphs(Font* font, float x, float y, float size, const char* text, int glyphs);

// The text once at each of `n` offsets from (x, y), one after another in as
// few calls as the scratch arrays allow (an outline's four copies in one).
Font* render_copies(float x, float y, float size, const char* text, const float (*offsets)[2], int n) {
    // Has to precede any use of the batch state: a pending reset inside it draws the batch and
    // sets its count to zero.
    Font* font = font_find(size);
    if (!font)
        return nullptr;
    if (!text)
        return font;
    int glyphs = 0;
    if (batching) {
        if (batch_font != font) {
            flush(batch_font, batch_glyphs); // another atlas: what came before goes first
            batch_glyphs = 0;
            batch_font = font;
        }
        GLfloat c[4];
        glGetFloatv(GL_CURRENT_COLOR, c);
        uint8_t bytes[4];
        for (int i = 0; i < 4; i++)
            bytes[i] = (uint8_t)std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f);
        // Copied as bytes so that memory order stays red, green, blue, alpha on any machine, as
        // glColorPointer reads it.
        memcpy(&glyph_color, bytes, sizeof glyph_color);
        glyphs = batch_glyphs;
    }
    for (int copy = 0; copy < n; copy++)
        glyphs = append_glyphs(font, x + offsets[copy][0], y + offsets[copy][1], size, text, glyphs);
    // In a batch the glyphs stay in the arrays, and the next call appends after them.
    if (batching)
        batch_glyphs = glyphs;
    else
        flush(font, glyphs);
    return font;
}

} // namespace

namespace {
// Borrowed from the caller, so the vector must outlive the recording.
std::vector<FontTextBox>* recorded_boxes;

void record_box(float x, float y, float size, const char* text) {
    if (!text || !*text)
        return;
    int lines = 1;
    for (const char* p = text; *p; p++)
        lines += *p == '\n';
    float width = font_length(size, text) - 0.125f * size; // the glyphs, without the spacing after
    // y is the top edge and lines run down: two lines of size 16 at y 100 give a box from 68 to
    // 100. Text without width adds none.
    if (width > 0)
        recorded_boxes->push_back({x, y - (float)lines * size, x + width, y, size, text});
}
} // namespace

void font_record_boxes(std::vector<FontTextBox>* into) {
    recorded_boxes = into;
}

Font* font_render(float x, float y, float size, const char* text) {
    if (recorded_boxes)
        record_box(x, y, size, text);
    const float here[1][2] = {{0, 0}};
    return render_copies(x, y, size, text, here, 1);
}

namespace {

// Appends the glyphs of the text at (x, y) to the scratch arrays holding
// `glyphs` already, drawing them whenever the arrays fill; returns how many
// they hold after.
int append_glyphs(Font* font, float x, float y, float size, const char* text, int glyphs) {
    // The pen's y grows downwards from the text's top, starting at the first baseline. With y 100
    // and size 16 the baselines lie at window heights 88 and 72.
    float pen_x = x, pen_y = 0.75f * size;
    for (const char* p = text; *p; p++) {
        char c = *p;
        if (c == '\n') {
            pen_x = x;
            pen_y += size;
            continue;
        }
        if (!drawable(c))
            continue;
        stbtt_aligned_quad q;
        stbtt_GetBakedQuad(font->glyphs, font->width, font->height, (int8_t)c - FIRST_CHAR, &pen_x, &pen_y, &q, 1);
        int16_t* v = scratch_vertices + glyphs * 12;
        int16_t* t = scratch_coords + glyphs * 12;
        const int16_t left = to_short(q.x0), right = to_short(q.x1);
        // Subtracting from y flips the pen's downward axis, so the quad's larger y becomes the
        // bottom edge.
        const int16_t bottom = to_short(y - q.y1), top = to_short(y - q.y0);
        const int16_t s0 = to_fixed13(q.s0), s1 = to_fixed13(q.s1);
        const int16_t t0 = to_fixed13(q.t0), t1 = to_fixed13(q.t1);
        // Two triangles sharing the diagonal from bottom left to top right; coords below must keep
        // the same corner order.
        const int16_t corners[12] = {left, bottom, right, bottom, right, top, left, bottom, right, top, left, top};
        const int16_t coords[12] = {s0, t1, s1, t1, s1, t0, s0, t1, s1, t0, s0, t0};
        memcpy(v, corners, sizeof corners);
        memcpy(t, coords, sizeof coords);
        for (int i = 0; i < 6; i++)
            scratch_colors[glyphs * 6 + i] = glyph_color;
        // Flushing at exactly 341 keeps the returned count at 340 or less, so the next append has
        // room for a glyph.
        if (++glyphs == FONT_GLYPHS_PER_CALL) {
            flush(font, glyphs);
            glyphs = 0;
        }
    }
    return glyphs;
}

} // namespace

// The widest line sets the left edge, and all lines start there; shorter ones are not centred on
// their own.
Font* font_centered(float x, float y, float size, const char* text) {
    return font_render(x - font_length(size, text) * 0.5f, y, size, text);
}

Font* font_outlined(float x, float y, float size, const char* text) {
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    // At least one pixel: size 16 gives 1, size 60 gives 3.
    float o = std::max(1.0f, std::round(size / 20.0f));
    // The outline fades with the text: a colour alpha of 0.5 gives 0.4.
    glColor4f(0, 0, 0, 0.8f * color[3]);
    const float around[4][2] = {{-o, -o}, {-o, o}, {o, -o}, {o, o}};
    render_copies(x, y, size, text, around, 4);
    glColor4fv(color);
    return font_render(x, y, size, text);
}

// Call it with no batch open, since it zeroes the count without drawing.
void font_batch_begin() {
    batching = true;
    batch_font = nullptr;
    batch_glyphs = 0;
}

void font_batch_end() {
    if (!batching)
        return;
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    // Must run while batching is still set, or flush would leave out the colour array.
    flush(batch_font, batch_glyphs);
    batching = false;
    batch_font = nullptr;
    batch_glyphs = 0;
    glColor4fv(color); // the colour array leaves its last colour current
}

void font_reset() {
    reset_pending = true;
}

int font_cache_count() {
    apply_pending_reset();
    return list_size(&cache);
}

// Affects later bakes only; cached atlases keep their size until a reset.
void font_limit_texture_size(int pixels) {
    texture_limit_override = pixels;
}
