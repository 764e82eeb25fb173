// tesselator: coloured quads collected in growable client-side arrays, and
// MeshBuffer, the same geometry held by the driver (display list or vertex
// buffers).
//
// A colour is four bytes R, G, B, A in memory (r | g << 8 | b << 16 | a << 24
// read as a little-endian number). Quads are counter-clockwise from the front.
// Everything that touches OpenGL runs on the main thread; a tesselator belongs
// to one thread at a time.
#pragma once

#include <cstdint>

enum { VERTEX_SHORT = 0, VERTEX_FLOAT = 1, VERTEX_FLOAT_POINTS = 2 };

struct Tesselator {
    void* vertices;    // 12 shorts or 12 floats per quad
    int8_t* normals;   // 12 per quad, or none
    uint8_t* colors;   // 16 per quad
    float* texcoords;  // 8 per quad (u, v per corner), or none
    uint32_t quad_count;
    int32_t capacity;  // quads
    int32_t has_normals;
    uint32_t color;
    int8_t normal[3];
    int32_t vertex_type;
};

struct MeshBuffer {
    uint32_t display_list;
    uint32_t vertex_buffer;
    uint32_t color_buffer;
    uint32_t normal_buffer;
    uint32_t texcoord_buffer; // 2 floats a vertex, texture unit 0; 0 for none
    uint32_t vertex_count;
    uint32_t capacity; // vertices
    uint8_t has_normals;
    uint8_t has_colors;
    uint8_t has_texcoords;
    // The texture units the coordinates feed, from unit 0: 0 or 1 for unit 0
    // alone, 2 for units 0 and 1 alike (set before the upload).
    uint8_t texcoord_units;
    // Made as a display list. Kept apart from the list's name, which is 0
    // when glGenLists failed: such a buffer holds and draws nothing.
    uint8_t is_list;
};

extern bool gl_has_buffers;

// The unit-cube corners of faces 0..5, four vertices of three offsets (0 or
// 1) each, counter-clockwise seen from outside.
extern const int8_t TESSELATOR_FACES[6][12];

void tesselator_create(Tesselator* t, int vertex_type, bool with_normals);
void tesselator_reset(Tesselator* t);   // keeps the arrays
void tesselator_release(Tesselator* t); // frees them
void tesselator_color(Tesselator* t, uint32_t color);
void tesselator_normal(Tesselator* t, int8_t x, int8_t y, int8_t z);
void tesselator_check_space(Tesselator* t); // room for one more quad, doubling
void tesselator_quad_s(Tesselator* t, const int16_t coords[12]);
void tesselator_quad_f(Tesselator* t, const float coords[12]);
void tesselator_quad_s_each(Tesselator* t, const int16_t coords[12], const uint32_t colors[4],
                            const int8_t normals[12]);
// Gives the tesselator texture coordinates (kept from now on, grown with it).
void tesselator_enable_texcoords(Tesselator* t);
// A quad with its own corner colours and texture coordinates (u, v per
// corner); the tesselator must have texcoords.
void tesselator_quad_s_textured(Tesselator* t, const int16_t coords[12], const uint32_t colors[4],
                                const float uv[8]);
// Face 0..5 (-x, +x, -y, +y, -z, +z) of the unit cell at (x, y, z); others add nothing.
void tesselator_face_s(Tesselator* t, int face, int16_t x, int16_t y, int16_t z);
void tesselator_face_f(Tesselator* t, int face, float x, float y, float z, float size);
void tesselator_draw_arrays(Tesselator* t, bool with_colors);
void tesselator_to_buffer(Tesselator* t, MeshBuffer* buffer);

// gl_has_buffers <- the OpenGL major version is above 1.
void gl_check_buffers();
// Display list when there are no buffers or force_displaylist is set.
void mesh_buffer_create(MeshBuffer* buffer, bool with_colors, bool with_normals);
void mesh_buffer_destroy(MeshBuffer* buffer);
// Storage grows only when count exceeds the largest upload so far.
// With `texcoords` (2 floats a vertex) the buffer draws them on texture unit 0.
void mesh_buffer_upload(MeshBuffer* buffer, uint32_t count, int mesh_type, const void* colors,
                        const void* vertices, const void* normals, const float* texcoords = nullptr);
void mesh_buffer_draw(MeshBuffer* buffer, int mesh_type);
// Draws `n` ranges of vertices (first[i], count[i]) in one call; a display
// list holds no ranges and is drawn whole.
void mesh_buffer_draw_ranges(MeshBuffer* buffer, int mesh_type, const int32_t* first, const int32_t* count, int n);
// Whether this buffer was created as a display list.
bool mesh_buffer_is_list(const MeshBuffer* buffer);

// Compiles and links the given shaders (either may be null); errors are not examined.
uint32_t gl_build_program(const char* vertex_source, const char* fragment_source);
