// debris_draw: one translucent mesh per piece of debris, kept while the
// piece falls (its slot and serial), drawn farthest first.
#include "scene/debris_draw.h"

#include "game/map_physics.h"
#include "render/camera.h"
#include "render/matrix.h"
#include "render/tesselator.h"
#include "world/map.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>

namespace {

struct DebrisMesh {
    uint32_t serial; // of the piece it was built for; 0: none
    MeshBuffer mesh;
};

DebrisMesh meshes[DEBRIS_SLOTS];
Tesselator tesselator; // created on the first mesh, reset per mesh
bool tesselator_made;

uint32_t shade(uint32_t color, float factor) {
    uint32_t r = (uint32_t)((float)(color & 0xFF) * factor);
    uint32_t g = (uint32_t)((float)(color >> 8 & 0xFF) * factor);
    uint32_t b = (uint32_t)((float)(color >> 16 & 0xFF) * factor);
    return r | g << 8 | b << 16 | 204u << 24;
}

// The faces of the piece's cells that no other cell of it covers.
void build_mesh(const Debris& d, MeshBuffer* mesh) {
    if (!tesselator_made) {
        tesselator_create(&tesselator, VERTEX_FLOAT, false);
        tesselator_made = true;
    }
    Tesselator* t = &tesselator;
    tesselator_reset(t);
    // Face, neighbour offset, shade; in the order added per cell.
    struct Face {
        int face, dx, dy, dz;
        float shade;
    };
    constexpr Face FACES[6] = {{2, 0, -1, 0, 0.5f}, {3, 0, 1, 0, 1.0f}, {4, 0, 0, -1, 0.7f},
                               {5, 0, 0, 1, 0.6f},  {0, -1, 0, 0, 0.9f}, {1, 1, 0, 0, 0.8f}};
    const BlockSet* set = &d.blocks;
    for (uint32_t i = 0; i < set->count; i++) {
        uint32_t key = set->keys[i];
        int x = physics_key_x(key), y = physics_key_y(key), z = physics_key_z(key);
        for (const Face& f : FACES) {
            int nx = x + f.dx, ny = y + f.dy, nz = z + f.dz;
            bool inside = nx >= 0 && nx < MAP_SIZE_X && ny >= 0 && ny < MAP_SIZE_Y && nz >= 0 && nz < MAP_SIZE_Z;
            if (inside && block_set_contains(set, physics_key(nx, ny, nz)))
                continue;
            tesselator_color(t, shade(set->colors[i], f.shade));
            tesselator_face_f(t, f.face, (float)x - d.origin[0], (float)y - d.origin[1], (float)z - d.origin[2],
                              1.0f);
        }
    }
    mesh_buffer_create(mesh, true, false);
    tesselator_to_buffer(t, mesh);
}

// The mesh of slot i, made for the piece now in it; none for an empty slot.
MeshBuffer* mesh_of(int i) {
    DebrisMesh& m = meshes[i];
    uint32_t wanted = debris[i].alive ? debris[i].serial : 0;
    if (m.serial == wanted)
        return wanted ? &m.mesh : nullptr;
    if (m.serial)
        mesh_buffer_destroy(&m.mesh);
    m.serial = 0;
    if (!wanted)
        return nullptr;
    build_mesh(debris[i], &m.mesh);
    m.serial = wanted;
    return &m.mesh;
}

float distance_squared(const Debris& d) {
    float dx = d.position[0] - camera.x, dy = d.position[1] - camera.y, dz = d.position[2] - camera.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

void debris_draw() {
    std::array<int, DEBRIS_SLOTS> order;
    int count = 0;
    for (int i = 0; i < DEBRIS_SLOTS; i++) {
        if (debris[i].alive)
            order[count++] = i;
        else
            mesh_of(i); // frees what a piece at rest left
    }
    if (count == 0)
        return;
    std::sort(order.begin(), order.begin() + count,
              [](int a, int b) { return distance_squared(debris[a]) > distance_squared(debris[b]); });
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int k = 0; k < count; k++) {
        const Debris& d = debris[order[k]];
        matrix_push();
        matrix_identity();
        matrix_translate(d.position[0], d.position[1], d.position[2]);
        matrix_rotate(d.rotation[0], 1, 0, 0);
        matrix_rotate(d.rotation[1], 0, 1, 0);
        matrix_send_modelview();
        MeshBuffer* mesh = mesh_of(order[k]);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        mesh_buffer_draw(mesh, VERTEX_FLOAT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mesh_buffer_draw(mesh, VERTEX_FLOAT);
        matrix_pop();
    }
    glDisable(GL_BLEND);
}
