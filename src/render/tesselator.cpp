// Quads in client memory and their upload into driver-side mesh buffers.
#include "render/tesselator.h"

#include "base/config.h"
#include "base/log.h"

#include <epoxy/gl.h>
#include <cstdlib>
#include <cstring>

// Collects coloured quads in growable client arrays and hands them to OpenGL, either straight from
// client memory or through a MeshBuffer that keeps a driver-side copy. Quads are appended at
// quad_count after a check for space, and tesselator_to_buffer passes the arrays to
// mesh_buffer_upload. A MeshBuffer is a display list or a set of vertex buffers, decided at
// creation, and the later upload, draw and destroy calls branch on that stored choice.
// gl_check_buffers must therefore run, with a context current, before the first
// mesh_buffer_create; until then gl_has_buffers is false and display lists are made.
bool gl_has_buffers;

namespace {

constexpr int INITIAL_QUADS = 128;

size_t vertex_bytes_per_quad(const Tesselator* t) {
    // Four corners of three coordinates: 12 floats take 48 bytes, 12 shorts take 24. Any type
    // other than VERTEX_FLOAT is sized as shorts.
    return t->vertex_type == VERTEX_FLOAT ? 48 : 24;
}

} // namespace

const int8_t TESSELATOR_FACES[6][12] = {
    {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0}, // -x
    {1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1}, // +x
    {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, // -y
    {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0}, // +y
    {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, // -z
    {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1}, // +z
};

namespace {

// Gives all four corners of quad q the current colour and normal. Quad 3, for example, has its
// colours from byte 48 and its normals from byte 36. Space for q must already have been checked.
void store_color_normal(Tesselator* t, uint32_t q) {
    uint32_t* colors = (uint32_t*)(t->colors + 16 * q);
    for (int i = 0; i < 4; i++)
        memcpy(colors + i, &t->color, 4);
    if (t->has_normals)
        for (int i = 0; i < 4; i++)
            memcpy(t->normals + 12 * q + 3 * i, t->normal, 3);
}

// Asked when a buffer is created, and the answer is kept in is_list, so changing force_displaylist
// later does not affect buffers that already exist.
bool uses_display_list() { return !gl_has_buffers || settings.force_displaylist; }

} // namespace

// Overwrites the pointers without freeing them, so a tesselator in use needs tesselator_release
// first. The colour starts as 0, which is black with zero alpha, until tesselator_color is called.
void tesselator_create(Tesselator* t, int vertex_type, bool with_normals) {
    t->vertex_type = vertex_type;
    t->quad_count = 0;
    t->capacity = INITIAL_QUADS;
    t->has_normals = with_normals;
    t->color = 0;
    memset(t->normal, 0, sizeof t->normal);
    // The size depends on t->vertex_type, which is why that field is set before this call.
    t->vertices = malloc(vertex_bytes_per_quad(t) * INITIAL_QUADS);
    CHECK_ALLOC(t->vertices, "tesselator_create");
    t->colors = (uint8_t*)malloc(16 * INITIAL_QUADS);
    CHECK_ALLOC(t->colors, "tesselator_create");
    t->normals = nullptr;
    t->texcoords = nullptr;
    if (with_normals) {
        t->normals = (int8_t*)malloc(12 * INITIAL_QUADS);
        CHECK_ALLOC(t->normals, "tesselator_create");
    }
}

void tesselator_reset(Tesselator* t) { t->quad_count = 0; }

// The capacity keeps its old value although the arrays are gone, so tesselator_create must run
// again before more quads are added.
void tesselator_release(Tesselator* t) {
    free(t->vertices);
    free(t->colors);
    free(t->normals);
    free(t->texcoords);
    t->vertices = nullptr;
    t->colors = nullptr;
    t->normals = nullptr;
    t->texcoords = nullptr;
}

// Sized to the present capacity, and the new array is not filled. Quads already collected have no
// coordinates in it, so enable this before adding the quads that need them.
void tesselator_enable_texcoords(Tesselator* t) {
    if (t->texcoords)
        return;
    t->texcoords = (float*)malloc(sizeof(float) * 8 * (size_t)t->capacity);
    CHECK_ALLOC(t->texcoords, "tesselator_enable_texcoords");
}

void tesselator_color(Tesselator* t, uint32_t color) { t->color = color; }

void tesselator_normal(Tesselator* t, int8_t x, int8_t y, int8_t z) {
    t->normal[0] = x;
    t->normal[1] = y;
    t->normal[2] = z;
}

// Grows the arrays together, so that one capacity holds for them all: the 129th quad takes it from
// 128 to 256. Room is assured for a single quad, hence the call before each append.
void tesselator_check_space(Tesselator* t) {
    if (t->quad_count < (uint32_t)t->capacity)
        return;
    size_t capacity = (size_t)t->capacity * 2;
    void* vertices = realloc(t->vertices, vertex_bytes_per_quad(t) * capacity);
    CHECK_ALLOC(vertices, "tesselator_check_space");
    t->vertices = vertices;
    uint8_t* colors = (uint8_t*)realloc(t->colors, 16 * capacity);
    CHECK_ALLOC(colors, "tesselator_check_space");
    t->colors = colors;
    if (t->has_normals) {
        int8_t* normals = (int8_t*)realloc(t->normals, 12 * capacity);
        CHECK_ALLOC(normals, "tesselator_check_space");
        t->normals = normals;
    }
    if (t->texcoords) {
        float* texcoords = (float*)realloc(t->texcoords, sizeof(float) * 8 * capacity);
        CHECK_ALLOC(texcoords, "tesselator_check_space");
        t->texcoords = texcoords;
    }
    // Stored after the arrays have grown, so capacity does not claim room that one of them lacks.
    t->capacity = (int32_t)capacity;
}

// The offset counts 12 shorts per quad, so the tesselator must have been created with
// VERTEX_SHORT; tesselator_quad_f likewise needs VERTEX_FLOAT.
void tesselator_quad_s(Tesselator* t, const int16_t coords[12]) {
    tesselator_check_space(t);
    memcpy((int16_t*)t->vertices + 12 * t->quad_count, coords, 24);
    store_color_normal(t, t->quad_count);
    t->quad_count++;
}

void tesselator_quad_f(Tesselator* t, const float coords[12]) {
    tesselator_check_space(t);
    memcpy((float*)t->vertices + 12 * t->quad_count, coords, 48);
    store_color_normal(t, t->quad_count);
    t->quad_count++;
}

// Takes colours per corner and ignores the current colour and normal. When the tesselator has
// normals, pass them here: with null the quad's normal slot is left unwritten.
void tesselator_quad_s_each(Tesselator* t, const int16_t coords[12], const uint32_t colors[4],
                            const int8_t normals[12]) {
    tesselator_check_space(t);
    uint32_t q = t->quad_count;
    memcpy((int16_t*)t->vertices + 12 * q, coords, 24);
    memcpy(t->colors + 16 * q, colors, 16);
    if (t->has_normals && normals)
        memcpy(t->normals + 12 * q, normals, 12);
    t->quad_count++;
}

// Writes no normals, and drops uv when texture coordinates were not enabled.
void tesselator_quad_s_textured(Tesselator* t, const int16_t coords[12], const uint32_t colors[4],
                                const float uv[8]) {
    tesselator_check_space(t);
    uint32_t q = t->quad_count;
    memcpy((int16_t*)t->vertices + 12 * q, coords, 24);
    memcpy(t->colors + 16 * q, colors, 16);
    if (t->texcoords)
        memcpy(t->texcoords + 8 * q, uv, 32);
    t->quad_count++;
}

void tesselator_face_s(Tesselator* t, int face, int16_t x, int16_t y, int16_t z) {
    if (face < 0 || face > 5)
        return;
    // Adds the face's corner offsets to the cell's position: face 1 (+x) at (5, 2, 7) gives (6, 2,
    // 7), (6, 3, 7), (6, 3, 8) and (6, 2, 8). Positions must stay below 32767, as the far corner
    // adds one and has to fit 16 bits. The normal is not derived from the face; set it beforehand
    // with tesselator_normal.
    int16_t c[12];
    for (int v = 0; v < 4; v++) {
        c[3 * v] = (int16_t)(x + TESSELATOR_FACES[face][3 * v]);
        c[3 * v + 1] = (int16_t)(y + TESSELATOR_FACES[face][3 * v + 1]);
        c[3 * v + 2] = (int16_t)(z + TESSELATOR_FACES[face][3 * v + 2]);
    }
    tesselator_quad_s(t, c);
}

void tesselator_face_f(Tesselator* t, int face, float x, float y, float z, float size) {
    if (face < 0 || face > 5)
        return;
    float c[12];
    for (int v = 0; v < 4; v++) {
        // The offsets are 0 or 1, so size is the edge length and (x, y, z) the lowest corner, not
        // the centre: y 1.0 with size 0.25 puts face 3 at 1.25.
        c[3 * v] = x + TESSELATOR_FACES[face][3 * v] * size;
        c[3 * v + 1] = y + TESSELATOR_FACES[face][3 * v + 1] * size;
        c[3 * v + 2] = z + TESSELATOR_FACES[face][3 * v + 2] * size;
    }
    tesselator_quad_f(t, c);
}

// Passes client addresses, so no GL_ARRAY_BUFFER may be bound, or they would be read as offsets
// into it. Without with_colors the current OpenGL colour applies. Texture coordinates are not
// passed on.
void tesselator_draw_arrays(Tesselator* t, bool with_colors) {
    if (t->quad_count == 0)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, t->vertex_type == VERTEX_FLOAT ? GL_FLOAT : GL_SHORT, 0, t->vertices);
    if (t->has_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, t->normals);
    }
    if (with_colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, t->colors);
    }
    glDrawArrays(GL_QUADS, 0, (GLsizei)(4 * t->quad_count));
    glDisableClientState(GL_VERTEX_ARRAY);
    if (t->has_normals)
        glDisableClientState(GL_NORMAL_ARRAY);
    if (with_colors)
        glDisableClientState(GL_COLOR_ARRAY);
}

// The buffer's own flags decide whether colours and normals are uploaded, so a buffer created with
// normals needs a tesselator that has them. Point data is refused, since the count is taken as
// four vertices per quad.
void tesselator_to_buffer(Tesselator* t, MeshBuffer* buffer) {
    if (t->vertex_type != VERTEX_SHORT && t->vertex_type != VERTEX_FLOAT)
        return;
    mesh_buffer_upload(buffer, 4 * t->quad_count, t->vertex_type, t->colors, t->vertices, t->normals,
                       t->texcoords);
}

void gl_check_buffers() {
    const char* version = (const char*)glGetString(GL_VERSION);
    // atoi stops at the dot: "2.1" gives 2 and selects buffers, "1.5" gives 1 and selects display
    // lists. A null version string also means lists.
    gl_has_buffers = version && atoi(version) > 1;
}

void mesh_buffer_create(MeshBuffer* buffer, bool with_colors, bool with_normals) {
    // Clears texcoord_units too, so set that field after creation and before the upload.
    memset(buffer, 0, sizeof *buffer);
    buffer->has_colors = with_colors;
    buffer->has_normals = with_normals;
    if (uses_display_list()) {
        buffer->is_list = 1;
        buffer->display_list = glGenLists(1);
        return;
    }
    // This reserves names; storage comes with the first upload.
    glGenBuffers(1, &buffer->vertex_buffer);
    if (with_colors)
        glGenBuffers(1, &buffer->color_buffer);
    if (with_normals)
        glGenBuffers(1, &buffer->normal_buffer);
}

bool mesh_buffer_is_list(const MeshBuffer* buffer) { return buffer->is_list != 0; }

void mesh_buffer_destroy(MeshBuffer* buffer) {
    // Branches on is_list rather than on the name, so a list buffer whose glGenLists failed does
    // not reach the buffer calls.
    if (mesh_buffer_is_list(buffer)) {
        if (buffer->display_list)
            glDeleteLists(buffer->display_list, 1);
    } else {
        glDeleteBuffers(1, &buffer->vertex_buffer);
        if (buffer->color_buffer)
            glDeleteBuffers(1, &buffer->color_buffer);
        if (buffer->normal_buffer)
            glDeleteBuffers(1, &buffer->normal_buffer);
        if (buffer->texcoord_buffer)
            glDeleteBuffers(1, &buffer->texcoord_buffer);
    }
    memset(buffer, 0, sizeof *buffer);
}

namespace {

// Writing in place needs storage of at least `bytes` already there, so the first fill of a name
// must have grow set. The buffer stays bound; mesh_buffer_upload unbinds at its end.
void fill_buffer(uint32_t name, bool grow, size_t bytes, const void* data) {
    glBindBuffer(GL_ARRAY_BUFFER, name);
    if (grow)
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, data, GL_DYNAMIC_DRAW);
    else
        glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)bytes, data);
}

int texcoord_unit_count(const MeshBuffer* buffer) { return buffer->texcoord_units > 1 ? 2 : 1; }

// Turns off the coordinate arrays of every unit they fed, unit 0 active after.
void disable_texcoords(const MeshBuffer* buffer) {
    // Counts down so that unit 0 is the last one selected.
    for (int unit = texcoord_unit_count(buffer) - 1; unit >= 0; unit--) {
        glClientActiveTexture(GL_TEXTURE0 + unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

// glDrawArrays reads the client arrays while the list is compiled, so the list holds its own copy
// and the caller may reuse its memory afterwards. Enabling arrays and setting pointers is client
// state, which is executed at once and not recorded. A count of 0 replaces the old contents with
// an empty list.
void compile_list(MeshBuffer* buffer, uint32_t count, int mesh_type, const void* colors,
                  const void* vertices, const void* normals, const float* texcoords) {
    glEnableClientState(GL_VERTEX_ARRAY);
    if (texcoords)
        for (int unit = 0; unit < texcoord_unit_count(buffer); unit++) {
            glClientActiveTexture(GL_TEXTURE0 + unit);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
        }
    if (buffer->has_colors)
        glEnableClientState(GL_COLOR_ARRAY);
    if (buffer->has_normals)
        glEnableClientState(GL_NORMAL_ARRAY);
    glNewList(buffer->display_list, GL_COMPILE);
    if (count > 0) {
        if (buffer->has_colors)
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        glVertexPointer(3, mesh_type == VERTEX_SHORT ? GL_SHORT : GL_FLOAT, 0, vertices);
        if (buffer->has_normals)
            glNormalPointer(GL_BYTE, 0, normals);
        glDrawArrays(mesh_type == VERTEX_FLOAT_POINTS ? GL_POINTS : GL_QUADS, 0, (GLsizei)count);
    }
    glEndList();
    if (texcoords)
        disable_texcoords(buffer);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (buffer->has_colors)
        glDisableClientState(GL_COLOR_ARRAY);
    if (buffer->has_normals)
        glDisableClientState(GL_NORMAL_ARRAY);
}

} // namespace

void mesh_buffer_upload(MeshBuffer* buffer, uint32_t count, int mesh_type, const void* colors,
                        const void* vertices, const void* normals, const float* texcoords) {
    buffer->vertex_count = count;
    buffer->has_texcoords = texcoords != nullptr;
    // Data that fits is written in place, so that an edit of a chunk costs no
    // new storage; data that needs less than half (the chunk of another map)
    // gets storage of its own size. Otherwise every chunk's buffer would keep
    // the largest mesh its place ever had, map after map, and the driver's
    // memory would grow with every map change.
    bool grow = buffer->capacity < count || count < buffer->capacity / 2 || (buffer->capacity == 0 && count == 0);
    // With a capacity of 1000, counts from 500 to 1000 are written in place, while 1001 or 499 get
    // new storage of just that size. An empty first upload also counts as growth, so the storage
    // gets defined.
    if (grow)
        buffer->capacity = count;
    // A list cannot be edited in place, so it is compiled anew whatever grow says.
    if (mesh_buffer_is_list(buffer)) {
        if (buffer->display_list)
            compile_list(buffer, count, mesh_type, colors, vertices, normals, texcoords);
        return;
    }
    if (mesh_type >= VERTEX_SHORT && mesh_type <= VERTEX_FLOAT_POINTS) {
        // Three shorts or three floats per vertex: 100 quads are 400 vertices, 2400 or 4800 bytes.
        size_t per_vertex = mesh_type == VERTEX_SHORT ? 6 : 12;
        fill_buffer(buffer->vertex_buffer, grow, count * per_vertex, vertices);
        if (buffer->has_colors)
            fill_buffer(buffer->color_buffer, grow, count * 4u, colors);
    }
    if (buffer->has_normals)
        fill_buffer(buffer->normal_buffer, grow, count * 3u, normals);
    if (texcoords) {
        // Made with the first upload that has them; grown with the others.
        bool made = buffer->texcoord_buffer != 0;
        if (!made)
            glGenBuffers(1, &buffer->texcoord_buffer);
        // A name made just now has no storage, so it must be allocated even when the other buffers
        // are written in place.
        fill_buffer(buffer->texcoord_buffer, grow || !made, count * 2u * sizeof(float), texcoords);
    }
    // Left bound, the buffer would turn the client pointers of tesselator_draw_arrays and
    // compile_list into offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

namespace {

// Each gl...Pointer call captures the buffer bound at that moment, and its null pointer means
// offset 0 in it, so the bind has to come first. mesh_type must match the upload, because the
// MeshBuffer does not record it.
void bind_arrays(MeshBuffer* buffer, int mesh_type) {
    glEnableClientState(GL_VERTEX_ARRAY);
    if (buffer->has_colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, buffer->color_buffer);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    }
    if (buffer->has_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, buffer->normal_buffer);
        glNormalPointer(GL_BYTE, 0, nullptr);
    }
    if (buffer->has_texcoords) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer->texcoord_buffer);
        for (int unit = 0; unit < texcoord_unit_count(buffer); unit++) {
            glClientActiveTexture(GL_TEXTURE0 + unit);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
        }
        glClientActiveTexture(GL_TEXTURE0);
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer->vertex_buffer);
    glVertexPointer(3, mesh_type == VERTEX_SHORT ? GL_SHORT : GL_FLOAT, 0, nullptr);
    // The captured arrays keep their buffers, so unbinding here does not disturb the draw that
    // follows.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void unbind_arrays(MeshBuffer* buffer) {
    glDisableClientState(GL_VERTEX_ARRAY);
    if (buffer->has_texcoords)
        disable_texcoords(buffer);
    if (buffer->has_colors)
        glDisableClientState(GL_COLOR_ARRAY);
    if (buffer->has_normals)
        glDisableClientState(GL_NORMAL_ARRAY);
}

} // namespace

// For a display list mesh_type has no effect: the primitive and vertex format were fixed when the
// list was compiled.
void mesh_buffer_draw(MeshBuffer* buffer, int mesh_type) {
    if (mesh_buffer_is_list(buffer)) {
        if (buffer->display_list)
            glCallList(buffer->display_list);
        return;
    }
    if (buffer->vertex_count == 0)
        return;
    bind_arrays(buffer, mesh_type);
    glDrawArrays(mesh_type == VERTEX_FLOAT_POINTS ? GL_POINTS : GL_QUADS, 0, (GLsizei)buffer->vertex_count);
    unbind_arrays(buffer);
}

// Ranges are in vertices, so for quads both numbers are multiples of four: five quads from quad 10
// are first 40, count 20. They are not checked against vertex_count.
void mesh_buffer_draw_ranges(MeshBuffer* buffer, int mesh_type, const int32_t* first, const int32_t* count, int n) {
    if (mesh_buffer_is_list(buffer)) {
        // The list is drawn once however many ranges there are, but with none it is skipped, as
        // the buffer path does.
        if (buffer->display_list && n > 0)
            glCallList(buffer->display_list);
        return;
    }
    if (buffer->vertex_count == 0 || n <= 0)
        return;
    bind_arrays(buffer, mesh_type);
    GLenum mode = mesh_type == VERTEX_FLOAT_POINTS ? GL_POINTS : GL_QUADS;
    if (n == 1)
        glDrawArrays(mode, first[0], count[0]);
    else
        glMultiDrawArrays(mode, first, count, n);
    unbind_arrays(buffer);
}

uint32_t gl_build_program(const char* vertex_source, const char* fragment_source) {
    GLuint program = glCreateProgram();
    const char* sources[2] = {vertex_source, fragment_source};
    GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    for (int i = 0; i < 2; i++) {
        // A stage without source is left out of the program, and the fixed-function pipeline does
        // its work.
        if (!sources[i])
            continue;
        GLuint shader = glCreateShader(kinds[i]);
        glShaderSource(shader, 1, &sources[i], nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
    }
    glLinkProgram(program);
    return program;
}
