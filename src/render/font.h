// font: every text on screen, from two TrueType faces beside the program.
//
// Glyphs 31 to 254 are baked on first use into one alpha atlas per face and
// pixel size; the atlases stay cached until the window changes size. Callers
// pick the face with font_select and set the OpenGL colour themselves; the
// glyph alpha scales that colour's alpha. Coordinates are window pixels with
// the origin at the bottom-left corner; a text's (x, y) is its top-left
// corner and its lines run downwards. Main thread only, OpenGL context
// current.
//
//   font_select(FONT_FIXEDSYS);
//   glColor4ub(255, 255, 255, 255);
//   font_render(10, settings.yres - 10, 16, "Hello");
//
// Bytes below 31 other than newline, and every byte from 128 to 255, are
// neither drawn nor measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <stb_truetype.h> // stbtt_bakedchar, the baked-glyph record

enum { FONT_FIXEDSYS = 0, FONT_TERMINAL = 1 };

// One cached atlas. Records live on their own, so a pointer from font_find
// stays valid while other sizes are added; font_reset (taking effect at the
// next lookup) ends it.
struct Font {
    stbtt_bakedchar* glyphs; // 224 records, for character codes 31 to 254
    int face;
    unsigned int texture;    // OpenGL name of the alpha atlas
    int width, height;       // atlas size in pixels
    float size;              // baked pixel height (1.5 x the asked one for FONT_TERMINAL)
};

// Glyphs in one draw call; longer texts take several calls.
constexpr int FONT_GLYPHS_PER_CALL = 341;
// No atlas grows beyond this, whatever the driver allows.
constexpr int FONT_ATLAS_LIMIT = 4096;

// Once at start-up, with the OpenGL context current, before any text.
void font_init();

// The face for all following calls: FONT_FIXEDSYS (the default) or FONT_TERMINAL.
void font_select(int face);
int font_selected();

// The atlas of the current face at this size, baked on first use; null for
// a face other than the two. FONT_TERMINAL bakes at 1.5 times the size.
Font* font_find(float size);

// Width in pixels of the widest line, plus 0.125 x size.
float font_length(float size, const char* text);
// The same over the first `length` bytes at most (stops early at a 0 byte).
float font_length_n(float size, const char* text, int length);

// Draws the text with its top-left corner at (x, y); returns the font used,
// or null when nothing could be drawn.
Font* font_render(float x, float y, float size, const char* text);
// The same with the text's horizontal centre at x.
Font* font_centered(float x, float y, float size, const char* text);

// The same over a dark outline: four copies in translucent black, moved
// diagonally by about a twentieth of the size, under the text in the
// current colour (which it leaves set). For text over the world.
Font* font_outlined(float x, float y, float size, const char* text);

// Between these two, the texts drawn (plain, centred or outlined) are
// collected, each in the colour current when it was given, and go out
// together: one draw call for many lines of one size, where each line alone
// costs one or two. They are drawn in the order given, so the picture is the
// same. Nothing else may draw in between. The current colour is the last
// one set after the end.
void font_batch_begin();
void font_batch_end();

// Drops every atlas (the window changed size). The cache is emptied at the
// next lookup, so many resize events in one frame cost one rebuild.
void font_reset();

// What the module has done since start-up, for tests and benchmarks.
struct FontStats {
    long bakes;      // atlases built
    long draw_calls; // glDrawArrays calls
    long glyphs;     // glyphs drawn
    long resets;     // cache emptied
};
extern FontStats font_stats;

// Cache entries at present (after any pending reset), for tests.
int font_cache_count();
// Caps the atlas below the driver's limit, to try small devices; 0 lifts it.
void font_limit_texture_size(int pixels);

// Tests of a layout: while a list is given, every text drawn (plain,
// centred or outlined; the outline's copies not again) adds its box in
// window pixels, y up: from (x0, y0) at the bottom left to (x1, y1).
struct FontTextBox {
    float x0, y0, x1, y1;
    float size;
    std::string text;
};
void font_record_boxes(std::vector<FontTextBox>* into); // nullptr stops
