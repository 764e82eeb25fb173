// texture: the client's images (PNG files), the four generated textures, the
// fitting of textures to what the driver accepts, and the HUD's 2-D drawing.
//
// Pixels are RGBA bytes, row by row from the top, kept after upload. All
// textures use nearest filtering and repeat wrapping unless noted. 2-D drawing
// is in HUD coordinates (window pixels, y up): (x, y) is the top-left corner
// and gets texture coordinate (0, 0); (x + w, y - h) gets (1, 1).
#pragma once

#include <cstddef>
#include <cstdint>

struct Texture {
    int width, height; // after any resize
    uint32_t texture;  // OpenGL name; 0 when the image could not be decoded
    uint8_t* pixels;   // none for a texture created without data
};

extern Texture texture_splash, texture_health, texture_block, texture_grenade;
extern Texture texture_ammo_semi, texture_ammo_smg, texture_ammo_shotgun;
extern Texture texture_gun_semi, texture_gun_smg, texture_gun_shotgun;
extern Texture texture_white, texture_target, texture_indicator, texture_player;
extern Texture texture_medical, texture_intel, texture_command, texture_tracer;
extern Texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input;
extern Texture texture_ui_box_empty, texture_ui_box_check, texture_ui_collapsed, texture_ui_expanded;
extern Texture texture_ui_flags, texture_ui_alert;

// The block colours: PALETTE_ROWS hues, each in PALETTE_LEVELS brightness levels.
constexpr int PALETTE_LEVELS = 8, PALETTE_ROWS = 16;
constexpr int PALETTE_WIDTH = 8 * PALETTE_LEVELS, PALETTE_HEIGHT = 8 * PALETTE_ROWS; // texture pixels
extern Texture palette_texture;  // PALETTE_WIDTH x PALETTE_HEIGHT: a row per hue, 6 x 6 squares 8 apart
extern Texture overview_texture; // 512 x 512, filled by the chunk workers' results
extern Texture fog_texture;      // 512 x 512 radial gradient, black centre to white at radius 256
extern Texture blank_texture;    // 1 x 1 transparent black

// Loads the images (a missing file ends the program) and makes the generated
// textures. Once at start-up, with the OpenGL context current.
void texture_init();
// The generated textures alone (texture_init's second half).
void texture_init_generated();

// Decodes a PNG to RGBA; a decoding error logs a WARN and leaves the texture
// without an OpenGL name. A missing file ends the program.
void texture_load_png(Texture* texture, const char* path);
// Decodes PNG bytes into the texture's pixels without uploading; false on error.
bool texture_decode_png(Texture* texture, const uint8_t* bytes, size_t size);
// Stores the pixels (or none), fits the size and uploads.
void texture_from_pixels(Texture* texture, int width, int height, uint8_t* pixels, bool new_name);
// Fits the pixels to the driver: power-of-two sizes without the
// non-power-of-two extension, never above max(driver limit, minimum).
void texture_resize_pow2(Texture* texture, int minimum_limit);
// The same decision for a given driver limit and extension, for tests.
void texture_resize_for(Texture* texture, int minimum_limit, int max_texture_size, bool npot);

// The block colours: level a 0..7, row k 0..15; red | green << 8 | blue << 16.
uint32_t palette_color(int a, int k);
// Fills the 512 x 512 fog gradient into `pixels` (1 MiB).
void texture_fill_fog(uint8_t* pixels);
// Fills the palette picture into `pixels` (PALETTE_WIDTH x PALETTE_HEIGHT x 4 bytes).
void texture_fill_palette(uint8_t* pixels);

void texture_quad(const Texture* texture, float x, float y, float w, float h);
void texture_quad_part(const Texture* texture, float x, float y, float w, float h, float u, float v,
                       float tw, float th);
// w x h centred on (x, y), turned counter-clockwise by angle (radians).
void texture_quad_turned(const Texture* texture, float x, float y, float w, float h, float angle);
// The quad texture_quad_turned draws, as two triangles of window positions
// (12 floats) and texture coordinates (12 floats), for texture_triangles.
void texture_turned_triangles(float x, float y, float w, float h, float angle, float vertices[12],
                              float coords[12]);
// Draws vertex_count vertices (x, y and u, v each) as triangles with the
// texture, blended as texture_quad does, in one draw call.
void texture_triangles(const Texture* texture, const float* vertices, const float* coords, int vertex_count);
// The same with a colour for each vertex (R, G, B, A bytes) in place of the
// current colour.
void texture_triangles_colored(const Texture* texture, const float* vertices, const float* coords,
                               const uint32_t* colors, int vertex_count);
void quad_plain(float x, float y, float w, float h);
void quad_plain_turned(float x, float y, float w, float h, float angle);
