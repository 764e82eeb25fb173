// KV6 voxel models: loading with every count checked, the two draw paths
// (points with a shader or fixed-function points, lit cubes), the map light,
// the screen rectangle and the ray test against a placed model's box.
#include "render/model.h"

#include "render/camera.h"
#include "render/render_hooks.h"
#include "render/chunk.h"
#include "base/config.h"
#include "base/file.h"
#include "base/log.h"
#include "world/map.h"
#include "render/matrix.h"
#include "render/model_mesh.h"
#include "render/texture.h"

#include <epoxy/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns KV6 bytes into voxel lists, builds meshes from them on the first draw, and draws these as
// points or as lit cubes. Inside a batch, cube faces are moved to world coordinates on the CPU and
// collected, either already lit (baked) or with normals for the driver to light, and are drawn at
// a flush. Placement, detail level and lighting are read from model_matrix, view_matrix and the
// last kv6_light_at when a model is drawn, so these must be set beforehand. The view must stay the
// same from the outermost batch begin to its end.
Kv6Model models[MODEL_COUNT];
// Filled by the constructor of normal_table during static initialisation, so a static initialiser
// in another source file cannot count on its contents. Other code reads it through the const
// reference KV6_NORMALS.
float KV6_NORMALS_TABLE[256][3];

namespace {

struct ModelRow {
    const char* file;
    float scale;
    bool colorless;
};

// The row number is the index into models. Too few rows would still compile and leave null file
// names, which the strcmp in model_by_file_name cannot take.
constexpr ModelRow MODEL_TABLE[MODEL_COUNT] = {
    {"kv6/playerdead.kv6", 0.1f, false},     {"kv6/playerhead.kv6", 0.1f, false},
    {"kv6/playertorso.kv6", 0.1f, false},    {"kv6/playertorsoc.kv6", 0.1f, false},
    {"kv6/playerarms.kv6", 0.1f, false},     {"kv6/playerleg.kv6", 0.1f, false},
    {"kv6/playerlegc.kv6", 0.1f, false},     {"kv6/intel.kv6", 0.2f, false},
    {"kv6/cp.kv6", 0.278f, false},           {"kv6/semi.kv6", 0.05f, false},
    {"kv6/smg.kv6", 0.05f, false},           {"kv6/shotgun.kv6", 0.05f, false},
    {"kv6/spade.kv6", 0.05f, false},         {"kv6/block.kv6", 0.05f, true},
    {"kv6/grenade.kv6", 0.05f, false},       {"kv6/semitracer.kv6", 0.05f, false},
    {"kv6/smgtracer.kv6", 0.05f, false},     {"kv6/shotguntracer.kv6", 0.05f, false},
    {"kv6/semicasing.kv6", 0.0125f, false},  {"kv6/smgcasing.kv6", 0.0125f, false},
    {"kv6/shotguncasing.kv6", 0.0125f, false},
};

// One program shared by the models, built with the first point mesh; while it is 0, draw_points
// takes the fixed-function path.
uint32_t model_shader;
int build_count;
int draw_calls;

// The golden-angle spiral of unit vectors, rounded to five places.
struct NormalTable {
    NormalTable() {
        const double phi = M_PI * (3.0 - sqrt(5.0));
        auto round5 = [](double v) { return (float)(std::round(v * 100000.0) / 100000.0); };
        for (int i = 0; i < 255; i++) {
            // z runs from -254/255 at i = 0 through 0 at i = 127 to 254/255, so r stays above
            // zero.
            double z = (2.0 * i - 254.0) / 255.0;
            double r = sqrt(1.0 - z * z);
            KV6_NORMALS_TABLE[i][0] = round5(cos(i * phi) * r);
            KV6_NORMALS_TABLE[i][1] = round5(sin(i * phi) * r);
            KV6_NORMALS_TABLE[i][2] = round5(z);
        }
        // Entry 255 is set by hand: the formula would give z = 256/255 and the square root of a
        // negative number.
        KV6_NORMALS_TABLE[255][0] = 0;
        KV6_NORMALS_TABLE[255][1] = 0;
        KV6_NORMALS_TABLE[255][2] = 1;
    }
} normal_table;

// A component of 1 would give 128, one past what a signed byte holds.
int8_t normal_byte(float v) {
    // The cast cuts towards zero: 0.5 becomes 64 and -1 becomes -128.
    int b = (int)(128.0f * v);
    return (int8_t)(b > 127 ? 127 : (b < -128 ? -128 : b));
}

// The top byte of the colour picks the normal. The file's z axis points down, so it becomes the
// negated y here, matching the z flip in kv6_load: entry 255, (0, 0, 1), comes out as (0, -128,
// 0).
void world_normal(uint32_t color, int8_t out[3]) {
    const float* n = KV6_NORMALS_TABLE[color >> 24];
    out[0] = normal_byte(n[0]);
    out[1] = normal_byte(-n[2]);
    out[2] = normal_byte(n[1]);
}

uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

// The test ignores the normal index in the top byte, so pure black in the file always means team
// colour.
bool is_team_voxel(const Kv6Voxel& v) { return (v.color & 0xFFFFFF) == 0; }

// The size uniform is the point size at distance 1 and is divided by the clip w. Fog grows with
// horizontal distance only, and a dist_factor of 0 turns it off. The normal is multiplied with w =
// 0 so that the model's translation does not affect it. The light term d stays between 0.5 and 1.
const char* POINT_VERTEX_SHADER =
    "#version 120\n"
    "uniform float dist_factor;\n"
    "uniform float size;\n"
    "uniform vec3 fog;\n"
    "uniform vec3 camera;\n"
    "uniform mat4 model;\n"
    "void main() {\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "    vec4 world = model * gl_Vertex;\n"
    "    float dist = length(world.xz - camera.xz) * dist_factor;\n"
    "    vec3 N = normalize((model * vec4(gl_Normal, 0.0)).xyz);\n"
    "    vec3 L = normalize(vec3(0.0, -1.0, 1.0));\n"
    "    float d = clamp(dot(N, L), 0.0, 1.0) * 0.5 + 0.5;\n"
    "    gl_FrontColor = mix(vec4(d, d, d, 1.0) * gl_Color, vec4(fog, 1.0), min(dist, 1.0));\n"
    "    gl_PointSize = size / gl_Position.w;\n"
    "}\n";

const char* POINT_FRAGMENT_SHADER =
    "#version 120\n"
    "void main() {\n"
    "    gl_FragColor = gl_Color;\n"
    "}\n";

// Splits the voxels into a coloured and a team list and uploads each as points, one per voxel
// centre. Only these two buffers are made: has_levels stays 0, which tells the rest of the code
// that there are no faces in memory.
void build_points(Kv6Model* m) {
    m->has_buffers = 1;
    mesh_buffer_create(&m->mesh, !m->colorless, true);
    mesh_buffer_create(&m->team_mesh, false, true);
    uint32_t n = m->voxel_count;
    // Either list may receive every voxel, so each array has room for n. At least one element is
    // asked for because malloc(0) may return null, which the check below could not tell from a
    // failure.
    float* vertices = (float*)malloc(sizeof(float) * 3 * (n ? n : 1));
    uint8_t* colors = (uint8_t*)malloc(4 * (n ? n : 1));
    int8_t* normals = (int8_t*)malloc(3 * (n ? n : 1));
    float* team_vertices = (float*)malloc(sizeof(float) * 3 * (n ? n : 1));
    int8_t* team_normals = (int8_t*)malloc(3 * (n ? n : 1));
    CHECK_ALLOC(vertices && colors && normals && team_vertices && team_normals, "kv6_draw");
    uint32_t count = 0, team_count = 0;
    for (uint32_t i = 0; i < n; i++) {
        const Kv6Voxel& v = m->voxels[i];
        // The file's z becomes the height y, and 0.5 moves from the voxel's corner to its centre.
        // With scale 0.1, x = 3 and xpivot = 1 the result is 0.1 * 2.5 = 0.25.
        float position[3] = {m->scale * (v.x - m->xpivot + 0.5f), m->scale * (v.z - m->zpivot + 0.5f),
                             m->scale * (v.y - m->ypivot + 0.5f)};
        if (is_team_voxel(v)) {
            memcpy(team_vertices + 3 * team_count, position, sizeof position);
            world_normal(v.color, team_normals + 3 * team_count);
            team_count++;
        } else {
            memcpy(vertices + 3 * count, position, sizeof position);
            world_normal(v.color, normals + 3 * count);
            // The colour holds red in bits 16 to 23 and blue in the low byte; the buffer takes red
            // first.
            colors[4 * count] = (uint8_t)(v.color >> 16);
            colors[4 * count + 1] = (uint8_t)(v.color >> 8);
            colors[4 * count + 2] = (uint8_t)v.color;
            colors[4 * count + 3] = 255;
            count++;
        }
    }
    mesh_buffer_upload(&m->mesh, count, VERTEX_FLOAT_POINTS, colors, vertices, normals);
    mesh_buffer_upload(&m->team_mesh, team_count, VERTEX_FLOAT_POINTS, nullptr, team_vertices, team_normals);
    free(vertices);
    free(colors);
    free(normals);
    free(team_vertices);
    free(team_normals);
    if (!model_shader && gl_has_buffers)
        model_shader = gl_build_program(POINT_VERTEX_SHADER, POINT_FRAGMENT_SHADER);
    build_count++;
}

// Uploads one level's faces into the two buffers and keeps them in memory.
void build_level(Kv6Model* m, int level, MeshBuffer* mesh, MeshBuffer* team_mesh) {
    // Slot 0 holds the coloured faces and slot 1 the team faces, here and in face_normals.
    Tesselator* t = &m->faces[level][0];
    Tesselator* team = &m->faces[level][1];
    tesselator_create(t, VERTEX_FLOAT, true);
    tesselator_create(team, VERTEX_FLOAT, true);
    mesh_buffer_create(mesh, true, true);
    mesh_buffer_create(team_mesh, true, true);
    model_mesh_build(m, level, kv6_join_faces, t, team);
    tesselator_to_buffer(t, mesh);
    tesselator_to_buffer(team, team_mesh);
    for (int k = 0; k < 2; k++) {
        const Tesselator* faces = &m->faces[level][k];
        float* normals = (float*)malloc(sizeof(float) * 3 * (faces->quad_count ? faces->quad_count : 1));
        CHECK_ALLOC(normals, "kv6_draw");
        for (uint32_t q = 0; q < faces->quad_count; q++) {
            // As the driver takes a byte normal: divided by 127, made unit.
            const int8_t* n = faces->normals + 12 * q;
            // The factor 1/127 cancels out when the vector is made unit, so dividing by the length
            // is enough. The bytes (0, -128, 0) give exactly (0, -1, 0).
            float length = sqrtf((float)(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
            for (int r = 0; r < 3; r++)
                normals[3 * q + r] = length > 0 ? (float)n[r] / length : 0.0f;
        }
        m->face_normals[level][k] = normals;
    }
}

void build_box(Kv6Model* m) {
    tesselator_create(&m->box, VERTEX_FLOAT, true);
    tesselator_create(&m->box_white, VERTEX_FLOAT, true);
    model_mesh_build_box(m, &m->box, &m->box_white, &m->box_mix);
    for (uint32_t q = 0; q < m->box.quad_count && q < 6; q++) {
        const int8_t* n = m->box.normals + 12 * q;
        for (int r = 0; r < 3; r++)
            m->box_normals[3 * q + r] = (float)n[r] / 127.0f;
    }
}

void build_cubes(Kv6Model* m) {
    build_level(m, 0, &m->mesh, &m->team_mesh);
    // Level 0 lives in mesh and team_mesh, so coarse level n sits at index n - 1.
    for (int level = 1; level <= KV6_COARSE_LEVELS; level++)
        build_level(m, level, &m->coarse_mesh[level - 1], &m->coarse_team_mesh[level - 1]);
    build_box(m);
    m->has_buffers = 1;
    m->has_levels = 1;
    build_count++;
}

void destroy_meshes(Kv6Model* m) {
    mesh_buffer_destroy(&m->mesh);
    mesh_buffer_destroy(&m->team_mesh);
    if (m->has_levels) {
        for (int i = 0; i < KV6_COARSE_LEVELS; i++) {
            mesh_buffer_destroy(&m->coarse_mesh[i]);
            mesh_buffer_destroy(&m->coarse_team_mesh[i]);
        }
        for (auto& level : m->faces)
            for (Tesselator& t : level)
                tesselator_release(&t);
        tesselator_release(&m->box);
        tesselator_release(&m->box_white);
        for (auto& level : m->face_normals)
            for (float*& normals : level) {
                free(normals);
                normals = nullptr;
            }
    }
    m->has_buffers = 0;
    m->has_levels = 0;
}

void team_color_bytes(int team, float out[3]) {
    if (team != 0 && team != 1) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    uint32_t c = render_hooks().team_color ? render_hooks().team_color(team) : 0;
    out[0] = (float)(c & 0xFF);
    out[1] = (float)(c >> 8 & 0xFF);
    out[2] = (float)(c >> 16 & 0xFF);
}

void draw_points(Kv6Model* m, int team) {
    float fov = camera_current_fov();
    // Pixels per unit at distance 1: 600 rows and a field of view of 90 degrees give 600 / (2 * 1)
    // = 300.
    float k = (float)settings.yres / (2.0f * tanf(fov / 180.0f * 3.1415927f / 2.0f));
    auto column = [](int c) {
        const float* a = model_matrix + 4 * c;
        return sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    };
    // The mean length of the model matrix's first three columns is its scale, so a model placed
    // larger gets larger points.
    float size = k * 1.414f * m->scale * (column(0) + column(1) + column(2)) / 3.0f;
    bool shader = gl_has_buffers && model_shader;
    if (shader) {
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glUseProgram(model_shader);
        // With fog off or no render distance the factor is 0 and the shader leaves the colours
        // unfogged.
        glUniform1f(glGetUniformLocation(model_shader, "dist_factor"),
                    chunk_fog_active && settings.render_distance > 0 ? 1.0f / settings.render_distance : 0.0f);
        glUniform1f(glGetUniformLocation(model_shader, "size"), size);
        glUniform3f(glGetUniformLocation(model_shader, "fog"), fog_color[0], fog_color[1], fog_color[2]);
        glUniform3f(glGetUniformLocation(model_shader, "camera"), camera.x, camera.y, camera.z);
        glUniformMatrix4fv(glGetUniformLocation(model_shader, "model"), 1, GL_FALSE, model_matrix);
    } else {
        // These coefficients make OpenGL divide the point size by the distance, the counterpart of
        // the shader's division by w.
        const float attenuation[3] = {0, 0, 1};
        glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        glPointSize(size);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_NORMALIZE);
    }
    // OpenGL rasterises multisampled points as discs; with multisampling off they are squares,
    // which cover the gaps between neighbouring voxels better.
    if (settings.multisamples)
        glDisable(GL_MULTISAMPLE);
    if (m->colorless)
        glColor3f(m->red, m->green, m->blue);
    mesh_buffer_draw(&m->mesh, VERTEX_FLOAT_POINTS);
    float c[3];
    team_color_bytes(team, c);
    // Three quarters of the team colour, the same factor as for cubes: a channel of 255 becomes
    // 191.
    glColor3ub((uint8_t)(0.75f * c[0]), (uint8_t)(0.75f * c[1]), (uint8_t)(0.75f * c[2]));
    mesh_buffer_draw(&m->team_mesh, VERTEX_FLOAT_POINTS);
    if (settings.multisamples)
        glEnable(GL_MULTISAMPLE);
    if (shader) {
        glUseProgram(0);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    } else {
        glDisable(GL_NORMALIZE);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
    }
}

int batch_depth;  // kv6_batch_begin calls not yet ended
bool batch_open;  // batch_depth > 0
// Kept in step by cubes_state_on and cubes_state_off, so a run of models in a batch sets the state
// once.
bool cubes_state; // the lit-cube state is set

// Light 0 as kv6_light_at last set it (the driver's defaults before).
float light_ambient = 0.0f, light_diffuse = 1.0f;

// The state of lit cubes: lighting with the vertex colour as material, then
// unit 0 multiplies by its constant colour (white, a colorless model's
// colour or a team's), so that both meshes of a model draw with one state.
void cubes_state_on() {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    // The model matrix may scale, which would change the length of the normals and with it the
    // brightness.
    glEnable(GL_NORMALIZE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    // The combiner reads only the constant and the previous colour, but a texture stage does its
    // work only with texturing enabled and a complete texture bound.
    glBindTexture(GL_TEXTURE_2D, blank_texture.texture);
    glEnable(GL_TEXTURE_2D);
    cubes_state = true;
}

void cubes_state_off() {
    glBindTexture(GL_TEXTURE_2D, 0);
    // The combine sources set above may stay behind, as they are ignored outside GL_COMBINE mode.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    cubes_state = false;
}

// The batch: faces placed in world coordinates, and the team of its team
// faces (a part of another team's colour draws what came before first).
Tesselator batch_colored, batch_team;
// Only meaningful while batch_team holds quads.
int batch_team_index;

// Draws the collected driver-lit faces in two calls, coloured ones first, and empties both lists.
// The caller's model matrix and current matrix are the same afterwards.
void batch_flush() {
    if (batch_colored.quad_count == 0 && batch_team.quad_count == 0)
        return;
    if (!cubes_state)
        cubes_state_on();
    // The faces are already in world coordinates, so the model matrix must be the identity for the
    // draw. Its contents are saved because models are still being placed with it.
    float placed[16];
    memcpy(placed, model_matrix, sizeof placed);
    float* current = current_matrix;
    matrix_select(model_matrix);
    matrix_identity();
    matrix_send_modelview();
    const float white[4] = {1, 1, 1, 1};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
    tesselator_draw_arrays(&batch_colored, true);
    float c[3];
    team_color_bytes(batch_team_index, c);
    const float constant[4] = {0.75f * c[0] / 255.0f, 0.75f * c[1] / 255.0f, 0.75f * c[2] / 255.0f, 1.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
    tesselator_draw_arrays(&batch_team, true);
    memcpy(model_matrix, placed, sizeof placed);
    matrix_select(current);
    // Sends the restored matrices so that the driver's modelview again matches model_matrix.
    matrix_send_modelview();
    tesselator_reset(&batch_colored);
    tesselator_reset(&batch_team);
}

// What a baked batch needs of the frame, read once when the outermost
// batch opens: the eye, light 0's direction and the global ambient (both in
// world coordinates), and whether the driver culls back faces as the models
// are wound (counter-clockwise fronts).
struct BakeView {
    // True only inside a batch whose faces are lit on the CPU; the other fields are valid only
    // then.
    bool bake;
    // When false, faces are not sorted out here and the driver does its own culling.
    bool cull;
    float eye[3];
    float light[3];   // unit vector towards the light
    float ambient[3]; // the light model's
};
BakeView bake_view;
Tesselator batch_baked; // every face in view, placed and lit, in one buffer

void bake_view_read() {
    BakeView& b = bake_view;
    // With smooth fog the fog is a second (spot) light: such frames keep the
    // driver's lighting.
    b.bake = kv6_bake_light && !glIsEnabled(GL_LIGHT1);
    // OpenGL stores the light position already transformed by the modelview of the time it was
    // set, hence the way back to world coordinates below.
    float position[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, position); // eye coordinates
    if (position[3] != 0.0f)
        b.bake = false; // only a light at infinity is baked
    if (!b.bake)
        return;
    // Eye to world by the transposed rotation of the view (dot products of
    // normals turned by the view with the light stay the same).
    const float* v = view_matrix;
    float length = 0;
    for (int j = 0; j < 3; j++) {
        b.light[j] = v[4 * j] * position[0] + v[4 * j + 1] * position[1] + v[4 * j + 2] * position[2];
        length += b.light[j] * b.light[j];
    }
    length = sqrtf(length);
    for (float& c : b.light)
        c = length > 0 ? c / length : 0.0f;
    float ambient[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    memcpy(b.ambient, ambient, sizeof b.ambient);
    GLint mode = 0, front = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    glGetIntegerv(GL_FRONT_FACE, &front);
    // Only this one combination is imitated in bake_place; with any other setting all faces are
    // placed.
    b.cull = glIsEnabled(GL_CULL_FACE) && mode == GL_BACK && front == GL_CCW;
    matrix_view_eye(b.eye);
}

// The eye in the model's own coordinates (the inverse of the model matrix
// applied to it) and the sign of the matrix's determinant; false when the
// matrix does not invert.
bool eye_in_model(const float* k, const float eye[3], float out[3], float* sign) {
    // The upper 3x3 part, named row by row: a, b, c is the first row.
    float a = k[0], b = k[4], c = k[8], d = k[1], e = k[5], f = k[9], g = k[2], h = k[6], i = k[10];
    float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // Written as a negated comparison so that a NaN determinant is refused too.
    if (!(fabsf(det) > 1e-12f) || !std::isfinite(det))
        return false;
    float p[3] = {eye[0] - k[12], eye[1] - k[13], eye[2] - k[14]};
    // The inverse is the adjugate over the determinant. For a matrix scaling by 2 and moving by
    // (10, 0, 0), an eye at x = 14 gives p = 4 and 4 * 4 / 8 = 2.
    out[0] = ((e * i - f * h) * p[0] + (c * h - b * i) * p[1] + (b * f - c * e) * p[2]) / det;
    out[1] = ((f * g - d * i) * p[0] + (a * i - c * g) * p[1] + (c * d - a * f) * p[2]) / det;
    out[2] = ((d * h - e * g) * p[0] + (b * g - a * h) * p[1] + (a * e - b * d) * p[2]) / det;
    *sign = det > 0 ? 1.0f : -1.0f;
    return true;
}

// Appends the quads of `from` that face the eye, placed by the model matrix,
// each in the colour the driver's lighting would give it (light 0 at
// infinity, the global ambient, the vertex colour as ambient and diffuse
// material, then times `constant` as the texture stage multiplied).
// `normals` holds the quads' unit normals.
void bake_place(const Tesselator* from, const float* normals, const float constant[3]) {
    const BakeView& view = bake_view;
    const float* k = model_matrix;
    float eye[3] = {0, 0, 0}, sign = 1;
    bool cull = view.cull && eye_in_model(k, view.eye, eye, &sign);
    // The light in model coordinates, over the matrix's scale: a normal
    // turned by the matrix and made unit length meets the light as the
    // untouched normal meets this (the placements turn and scale evenly).
    float light[3], scale = 0;
    for (int r = 0; r < 3; r++) {
        const float* column = k + 4 * r;
        light[r] = column[0] * view.light[0] + column[1] * view.light[1] + column[2] * view.light[2];
        scale += column[0] * column[0] + column[1] * column[1] + column[2] * column[2];
    }
    scale = sqrtf(scale / 3.0f);
    for (float& c : light)
        c = scale > 0 ? c / scale : 0.0f;
    for (uint32_t q = 0; q < from->quad_count; q++) {
        const float* v = (const float*)from->vertices + 12 * q;
        if (cull) {
            float e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]}, e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            float facing = n[0] * (eye[0] - v[0]) + n[1] * (eye[1] - v[1]) + n[2] * (eye[2] - v[2]);
            if (!(sign * facing > 0))
                continue; // the driver would cull it after placing its corners
        }
        float placed[12];
        for (int i = 0; i < 4; i++)
            for (int r = 0; r < 3; r++)
                placed[3 * i + r] = k[r] * v[3 * i] + k[4 + r] * v[3 * i + 1] + k[8 + r] * v[3 * i + 2] + k[12 + r];
        const float* n = normals + 3 * q;
        float lambert = n[0] * light[0] + n[1] * light[1] + n[2] * light[2];
        lambert = lambert > 0 ? lambert : 0;
        const uint8_t* c = from->colors + 16 * q;
        uint8_t out[4] = {0, 0, 0, 255};
        for (int r = 0; r < 3; r++) {
            float lit = (float)c[r] / 255.0f * (view.ambient[r] + light_ambient + light_diffuse * lambert);
            lit = lit < 1.0f ? lit : 1.0f;
            out[r] = (uint8_t)(lit * constant[r] * 255.0f + 0.5f);
        }
        uint32_t color;
        memcpy(&color, out, 4);
        tesselator_color(&batch_baked, color);
        tesselator_quad_f(&batch_baked, placed);
    }
}

// Draws the baked faces in one call. Their coordinates are in the world, so the model matrix is
// swapped for the identity and put back, as in batch_flush.
void bake_flush() {
    if (batch_baked.quad_count == 0)
        return;
    cubes_state_off(); // no lighting, no texture: the colours are final
    float placed[16];
    memcpy(placed, model_matrix, sizeof placed);
    float* current = current_matrix;
    matrix_select(model_matrix);
    matrix_identity();
    matrix_send_modelview();
    tesselator_draw_arrays(&batch_baked, true);
    memcpy(model_matrix, placed, sizeof placed);
    matrix_select(current);
    matrix_send_modelview();
    tesselator_reset(&batch_baked);
}

// Appends the quads of `from` placed by the model matrix.
void batch_place(const Tesselator* from, Tesselator* to) {
    const float* k = model_matrix;
    for (uint32_t q = 0; q < from->quad_count; q++) {
        const float* v = (const float*)from->vertices + 12 * q;
        float placed[12];
        for (int i = 0; i < 4; i++)
            for (int r = 0; r < 3; r++)
                placed[3 * i + r] = k[r] * v[3 * i] + k[4 + r] * v[3 * i + 1] + k[8 + r] * v[3 * i + 2] + k[12 + r];
        // One normal and one colour per quad: turned, made unit length.
        const int8_t* n = from->normals + 12 * q;
        float turned[3], length = 0;
        for (int r = 0; r < 3; r++) {
            // Multiplying by the matrix itself is right for normals only while the placement
            // scales evenly; the length is taken out below.
            turned[r] = k[r] * n[0] + k[4 + r] * n[1] + k[8 + r] * n[2];
            length += turned[r] * turned[r];
        }
        length = sqrtf(length);
        int8_t b[3];
        for (int r = 0; r < 3; r++)
            b[r] = length > 0 ? normal_byte(turned[r] / length) : 0;
        uint32_t color;
        memcpy(&color, from->colors + 16 * q, 4);
        tesselator_color(to, color);
        tesselator_normal(to, b[0], b[1], b[2]);
        tesselator_quad_f(to, placed);
    }
}

void batch_create() {
    // The first tesselator stands for all three, which are created together on first use. The
    // baked one has no normals because its light is already in the colours.
    if (!batch_colored.vertices) {
        tesselator_create(&batch_colored, VERTEX_FLOAT, true);
        tesselator_create(&batch_team, VERTEX_FLOAT, true);
        tesselator_create(&batch_baked, VERTEX_FLOAT, false);
    }
}

void batch_add(Kv6Model* m, int team) {
    batch_create();
    int level = kv6_level(m);
    if (bake_view.bake) {
        const float white[3] = {1, 1, 1}, colour[3] = {m->red, m->green, m->blue};
        float c[3];
        team_color_bytes(team, c);
        const float constant[3] = {0.75f * c[0] / 255.0f, 0.75f * c[1] / 255.0f, 0.75f * c[2] / 255.0f};
        if (level == KV6_COARSE_LEVELS && kv6_far_boxes && m->box_white.quad_count == 6 &&
            kv6_voxel_pixels(m) < KV6_BOX_PIXELS) {
            // Far enough that its cells of four voxels are under two pixels:
            // one box in the mean of its colours, the team's share included,
            // as the team's faces are lit (three quarters of the colour).
            const ModelBoxMix& mix = m->box_mix;
            float mixed[3];
            for (int r = 0; r < 3; r++)
                mixed[r] = (1.0f - mix.team) * mix.rgb[r] / 255.0f + mix.team * constant[r];
            bake_place(&m->box_white, m->box_normals, mixed);
            return;
        }
        bake_place(&m->faces[level][0], m->face_normals[level][0], m->colorless ? colour : white);
        bake_place(&m->faces[level][1], m->face_normals[level][1], constant);
        return;
    }
    const Tesselator* team_faces = &m->faces[level][1];
    if (team_faces->quad_count > 0 && batch_team.quad_count > 0 && team != batch_team_index)
        batch_flush();
    if (team_faces->quad_count > 0)
        batch_team_index = team;
    batch_place(&m->faces[level][0], &batch_colored);
    batch_place(team_faces, &batch_team);
}

void draw_cubes(Kv6Model* m, int team) {
    // The driver's lighting takes a colourless model's colour as a constant
    // of the draw; baked, it is only another factor of the faces' colours.
    if (batch_open && (!m->colorless || bake_view.bake) && m->has_levels) {
        batch_add(m, team);
        return;
    }
    // Without levels kv6_level returns 0, so the coarse meshes are touched only when they exist.
    int level = kv6_level(m);
    MeshBuffer* mesh = level ? &m->coarse_mesh[level - 1] : &m->mesh;
    MeshBuffer* team_mesh = level ? &m->coarse_team_mesh[level - 1] : &m->team_mesh;
    if (!cubes_state)
        cubes_state_on();
    const float white[4] = {1, 1, 1, 1};
    const float colour[4] = {m->red, m->green, m->blue, 1.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, m->colorless ? colour : white);
    mesh_buffer_draw(mesh, VERTEX_FLOAT);
    float c[3];
    team_color_bytes(team, c);
    const float constant[4] = {0.75f * c[0] / 255.0f, 0.75f * c[1] / 255.0f, 0.75f * c[2] / 255.0f, 1.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
    mesh_buffer_draw(team_mesh, VERTEX_FLOAT);
    // Inside a batch the state stays on for the next model, and kv6_batch_end switches it off.
    if (!batch_open)
        cubes_state_off();
}

// The model's box corners placed by `matrix` (w = 1, divided by w after).
void placed_corners(const Kv6Model* m, const float* matrix, float out[8][4]) {
    // w is left undivided: kv6_screen_rect needs its sign, and kv6_ray_hit expects a matrix that
    // keeps it at 1.
    for (int i = 0; i < 8; i++) {
        float c[3];
        kv6_box_corner(m, i, c);
        for (int r = 0; r < 4; r++)
            out[i][r] = matrix[r] * c[0] + matrix[4 + r] * c[1] + matrix[8 + r] * c[2] + matrix[12 + r];
    }
}

} // namespace

const float (&KV6_NORMALS)[256][3] = KV6_NORMALS_TABLE;

const char* model_file_name(int index) {
    return index >= 0 && index < MODEL_COUNT ? MODEL_TABLE[index].file : nullptr;
}

// Empties the model but keeps scale and colorless, which come from the table and not from the
// file. The struct must be zeroed or hold a valid model on entry, since the flags and the voxel
// pointer are read and freed. Buffers go first because the memset wipes their handles.
void kv6_clear(Kv6Model* m) {
    if (m->has_buffers)
        destroy_meshes(m);
    free(m->voxels);
    float scale = m->scale;
    uint8_t colorless = m->colorless;
    memset(m, 0, sizeof *m);
    m->scale = scale;
    m->colorless = colorless;
    m->red = m->green = m->blue = 1.0f;
}

// Reads a 32-byte header, 8 bytes per voxel, a table of 4 bytes per x slice that is skipped, and a
// 2-byte voxel count for each (x, y) column. On failure it returns false and the model is empty.
// The bytes are not kept, so the caller may free them.
bool kv6_load(Kv6Model* m, const uint8_t* bytes, size_t size) {
    kv6_clear(m);
    auto reject = [&](const char* why) {
        log_warn("KV6 model rejected: %s", why);
        kv6_clear(m);
        return false;
    };
    if (!bytes || size < 32 || memcmp(bytes, "Kvxl", 4) != 0)
        return reject("no header");
    uint32_t xsiz = (uint32_t)read_le32(bytes, 4), ysiz = (uint32_t)read_le32(bytes, 8);
    uint32_t zsiz = (uint32_t)read_le32(bytes, 12);
    float xpivot = read_le_float(bytes, 16), ypivot = read_le_float(bytes, 20);
    float zpivot = read_le_float(bytes, 24);
    uint32_t numvoxs = (uint32_t)read_le32(bytes, 28);
    // The sizes are stored in 16 bits. A negative size in the file becomes a huge unsigned one and
    // is refused here as well.
    if (xsiz > 0xFFFF || ysiz > 0xFFFF || zsiz > 0xFFFF)
        return reject("size beyond 16 bits");
    if (!std::isfinite(xpivot) || !std::isfinite(ypivot) || !std::isfinite(zpivot))
        return reject("pivot not finite");
    // Every table must lie inside the data; sums in 64 bits cannot overflow.
    uint64_t voxel_bytes = 8ull * numvoxs;
    // For a 2 by 3 model with 10 voxels the column counts begin at 32 + 80 + 8 = 120 and end at
    // 132.
    uint64_t columns_at = 32ull + voxel_bytes + 4ull * xsiz;
    uint64_t end = columns_at + 2ull * xsiz * ysiz;
    if (end > size)
        return reject("tables run past the end of the data");
    uint64_t total = 0;
    for (uint64_t c = 0; c < (uint64_t)xsiz * ysiz; c++)
        total += le16(bytes + columns_at + 2 * c);
    // The voxel loop below writes one entry per counted voxel, so this equality is what keeps it
    // inside the array and the input.
    if (total != numvoxs)
        return reject("column counts do not add up to the voxel count");
    m->xsiz = (uint16_t)xsiz;
    m->ysiz = (uint16_t)ysiz;
    m->zsiz = (uint16_t)zsiz;
    m->xpivot = xpivot;
    m->ypivot = ypivot;
    // Flipped along with the voxels. With zsiz 10 and pivot 2, the voxel at z = 0 has its centre
    // 1.5 above the pivot: 9.5 - 8.
    m->zpivot = (float)zsiz - zpivot;
    if (numvoxs == 0)
        return true; // a valid empty model
    Kv6Voxel* voxels = (Kv6Voxel*)malloc(sizeof(Kv6Voxel) * numvoxs);
    CHECK_ALLOC(voxels, "kv6_load");
    uint32_t index = 0;
    for (uint32_t x = 0; x < xsiz; x++) {
        for (uint32_t y = 0; y < ysiz; y++) {
            uint32_t n = le16(bytes + columns_at + 2ull * ((uint64_t)x * ysiz + y));
            for (uint32_t k = 0; k < n; k++, index++) {
                const uint8_t* v = bytes + 32 + 8ull * index;
                uint32_t color = (uint32_t)v[0] | (uint32_t)v[1] << 8 | (uint32_t)v[2] << 16;
                uint32_t z = (uint32_t)v[4] | (uint32_t)v[5] << 8;
                // A larger z would wrap around in zsiz - 1 - z. The array does not belong to the
                // model yet, so reject would not free it.
                if (z >= zsiz) {
                    free(voxels);
                    return reject("voxel outside the box");
                }
                // The normal index goes into the free top byte of the colour, where world_normal
                // looks for it.
                voxels[index] = {(uint16_t)x, (uint16_t)y, (uint16_t)(zsiz - 1 - z), v[6],
                                 color | (uint32_t)v[7] << 24};
            }
        }
    }
    // Handed over only when complete, so the model never owns a half-filled array.
    m->voxels = voxels;
    m->voxel_count = numvoxs;
    return true;
}

void models_load() {
    for (int i = 0; i < MODEL_COUNT; i++) {
        Kv6Model* m = &models[i];
        m->scale = MODEL_TABLE[i].scale;
        m->colorless = MODEL_TABLE[i].colorless;
        kv6_clear(m);
        int size = 0;
        unsigned char* data = file_load(MODEL_TABLE[i].file, &size);
        if (size >= 4 && memcmp(data, "Kvxl", 4) == 0 && !kv6_load(m, data, (size_t)size))
            log_warn("Model '%s' left empty", MODEL_TABLE[i].file);
        free(data);
        model_shapes[i] = *m;
    }
}

// Drops the meshes but keeps the voxels, so the next kv6_draw rebuilds them. This is also what
// makes a change of settings.voxlap_models reach models already built, as kv6_draw does not
// convert existing meshes.
void models_invalidate() {
    for (Kv6Model& m : models) {
        if (m.has_buffers)
            destroy_meshes(&m);
    }
}

bool kv6_levels_enabled = true;
bool kv6_far_boxes = true;
// Read while building, so a change affects only meshes built afterwards.
bool kv6_join_faces = true;
// Read when the outermost batch opens; a change during a batch waits for the next one.
bool kv6_bake_light = true;

int kv6_level(const Kv6Model* m) {
    if (!kv6_levels_enabled || !m->has_levels)
        return 0;
    return model_mesh_level(kv6_voxel_pixels(m));
}

// Estimates how many pixels one voxel covers, from the distance between the eye and the model's
// origin. With a projection y scale of 1, 600 rows, model scale 0.1 and distance 10 it is 300 *
// 0.1 / 10 = 3.
float kv6_voxel_pixels(const Kv6Model* m) {
    float eye[3];
    matrix_view_eye(eye);
    float d[3] = {model_matrix[12] - eye[0], model_matrix[13] - eye[1], model_matrix[14] - eye[2]};
    float distance = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The projection's pixels per unit at distance 1, from its y scale.
    float k = projection_matrix[5] * 0.5f * (float)settings.yres;
    float stretch = 0;
    for (int c = 0; c < 3; c++) {
        const float* a = model_matrix + 4 * c;
        stretch += sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) / 3.0f;
    }
    if (!(distance > 0) || !std::isfinite(distance) || !(k > 0))
        return 1e6f; // at the eye, or no view: as large as can be
    return k * m->scale * stretch / distance;
}

void kv6_draw(Kv6Model* m, int team) {
    if (!m || m->voxel_count == 0)
        return;
    // Counts meshes asked for, not OpenGL calls: a model merged into a batch still adds two.
    if (m->has_buffers)
        draw_calls += 2; // the coloured and the team mesh
    if (settings.voxlap_models) {
        if (cubes_state)
            cubes_state_off(); // the points set their own
        if (!m->has_buffers)
            build_points(m);
        draw_points(m, team);
    } else {
        if (!m->has_buffers) {
            build_cubes(m);
            return; // drawn from the next frame on
        }
        draw_cubes(m, team);
    }
}

void kv6_draw_box(Kv6Model* m) {
    if (!m || m->voxel_count == 0)
        return;
    if (!batch_open || !bake_view.bake || !m->has_levels || m->box.quad_count == 0 || settings.voxlap_models) {
        kv6_draw(m, -1);
        return;
    }
    batch_create();
    const float white[3] = {1, 1, 1}, colour[3] = {m->red, m->green, m->blue};
    bake_place(&m->box, m->box_normals, m->colorless ? colour : white);
}

void kv6_light_at(float x, float y, float z) {
    float v = 0.5f;
    // Checked before the casts, since converting a float outside the range of int is undefined.
    // Points outside the map keep 0.5.
    bool inside = std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && x >= 0 && y >= 0 && z >= 0 &&
                  x < MAP_SIZE_X && z < MAP_SIZE_Z && y < 1e6f;
    if (inside)
        v = 0.5f * map_sunlight((int)x, (int)y, (int)z);
    // Baked faces already contain their light, so only driver-lit ones must go out before it
    // changes.
    if (batch_open && !bake_view.bake)
        batch_flush(); // the faces collected so far are lit by the light before
    // Remembered for bake_place, which computes the same light on the CPU.
    light_ambient = light_diffuse = v;
    const float color[4] = {v, v, v, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, color);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, color);
}

void kv6_box_corner(const Kv6Model* m, int i, float out[3]) { model_shape_corner(m, i, out); }

// Widens rect (min x, min y, max x, max y, in normalised device coordinates) to take in the
// model's box. It never shrinks or resets it, so the caller must fill in starting values and can
// join several models. Needs one free entry on the matrix stack.
void kv6_screen_rect(const Kv6Model* m, float rect[4]) {
    if (!m)
        return;
    matrix_push();
    matrix_load(model_matrix);
    // matrix_multiply puts its argument on the left, so this order yields projection * view *
    // model.
    matrix_multiply(view_matrix);
    matrix_multiply(projection_matrix);
    float k[16];
    // Copied out first because the pop overwrites the current matrix.
    memcpy(k, current_matrix, sizeof k);
    matrix_pop();
    float corners[8][4];
    placed_corners(m, k, corners);
    for (const auto& c : corners) {
        if (!(c[3] > 0.0f))
            continue; // behind the eye: no point on screen
        float x = c[0] / c[3], y = c[1] / c[3];
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        rect[0] = fminf(rect[0], x);
        rect[1] = fminf(rect[1], y);
        rect[2] = fmaxf(rect[2], x);
        rect[3] = fmaxf(rect[3], y);
    }
}

void kv6_batch_begin() {
    // Only the outermost begin reads the OpenGL state, so an inner batch goes on with the same eye
    // and light.
    if (batch_depth++ == 0)
        bake_view_read();
    batch_open = true;
}

// Draws what has been collected but keeps the batch open, so more models may follow.
void kv6_batch_flush() {
    if (!batch_open)
        return;
    if (bake_view.bake)
        bake_flush();
    else
        batch_flush();
}

bool kv6_batch_on_cpu() {
    return batch_open && bake_view.bake && !settings.voxlap_models; // points are drawn by the driver
}

void kv6_batch_end() {
    // An end without a begin is ignored, and the counter does not drop below zero.
    if (batch_depth == 0 || --batch_depth > 0)
        return; // an inner batch: the outermost draws
    // Must run while batch_open and bake are still set, since the flush uses them to decide
    // whether and what to draw.
    kv6_batch_flush();
    batch_open = false;
    bake_view.bake = false;
    if (cubes_state)
        cubes_state_off();
}

int models_build_count() { return build_count; }

int models_draw_calls() { return draw_calls; }
