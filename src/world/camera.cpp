// The camera record, its look direction and the queries made from it.
#include "world/camera.h"

#include "base/config.h"

#include <cmath>

// Keeps one global camera record and answers questions about it: where it looks, how wide it sees
// and what its ray meets. The look direction is computed from yaw and pitch on each call, so code
// that changes the angles should clamp them afterwards, as mouse movement does. Player data comes
// through the registered hooks; until camera_set_hooks has supplied them, player lookups fail and
// the queries go on without players.
Camera camera = {
    CAMERA_FREE, 256.0f, 60.0f, 256.0f, 2.04f, 1.79f, 70.0f, 32.0f, 0.8f, 0.8f,
    0, 0, 0, 0, 0, 0.0f, 0, 0, 0,
};

namespace {

CameraHooks hooks;

bool lookup_player(int index, CameraPlayerView* out) {
    return hooks.player_view && hooks.player_view(index, out);
}

} // namespace

void camera_set_hooks(CameraHooks h) { hooks = h; }

const CameraHooks& camera_hooks() { return hooks; }

void camera_direction(float out[3]) {
    out[0] = sinf(camera.yaw) * sinf(camera.pitch);
    out[1] = cosf(camera.pitch);
    out[2] = cosf(camera.yaw) * sinf(camera.pitch);
}

float camera_current_fov() {
    // The player's own field of view when it is one the settings allow.
    float fov = settings.fov >= CONFIG_MIN_FOV && settings.fov <= CONFIG_MAX_FOV ? (float)settings.fov : camera.fov;
    // Holds nothing until a lookup succeeds, so found is tested before its fields are read.
    CameraPlayerView p;
    bool found = false;
    if (camera.mode == CAMERA_FIRST_PERSON)
        found = lookup_player(CAMERA_LOCAL_PLAYER, &p);
    else if ((camera.mode == CAMERA_FREE || camera.mode == CAMERA_FOLLOW) && camera.following)
        found = lookup_player(camera.followed, &p);
    // Aiming halves the tangent of half the angle before scaling: 70 comes out at about 47.
    if (found && p.aiming && !p.sprinting && p.alive)
        return fov * atanf(tanf(fov / 180.0f * 3.1415f * 0.5f) * 0.5f) * 2.0f;
    return fov;
}

void camera_clamp_angles() {
    // Both limits lie just inside 0 and pi, so sin(pitch) stays above zero and the look direction
    // keeps a horizontal part for yaw to turn.
    if (camera.pitch < 0.005f)
        camera.pitch = 0.005f;
    if (camera.pitch > 3.14f)
        camera.pitch = 3.14f;
    if (camera.yaw > 6.283f)
        camera.yaw -= 6.283f;
    if (camera.yaw < 0.0f)
        camera.yaw += 6.283f;
}

void camera_look_by_mouse(float dx, float dy) {
    float f = 1.0f;
    CameraPlayerView p;
    if (camera.mode == CAMERA_FIRST_PERSON && lookup_player(CAMERA_LOCAL_PLAYER, &p) && p.aiming)
        f = 0.5f;
    float dy2 = settings.inverty ? -dy : dy;
    // At sensitivity 5, a movement of 100 turns the view by 0.2 radians, or 0.1 while aiming in
    // first person.
    camera.yaw -= f * dx * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera.pitch += f * dy2 * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera_clamp_angles();
}

void camera_start_death_flight(int player, float kx, float ky, float kz) {
    camera.mode = CAMERA_DEATH_FLIGHT;
    camera.followed = player;
    camera.orbit_distance = 0;
    float dx = camera.x - kx, dy = camera.y - ky, dz = camera.z - kz;
    float len = sqrtf(dx * dx + dy * dy + dz * dz);
    if (len > 0.0f) {
        camera.death_velocity_x = 3.0f * dx / len;
        camera.death_velocity_y = 3.0f * dy / len;
        camera.death_velocity_z = 3.0f * dz / len;
    } else { // killed at point-blank or by himself at the origin: rise
        camera.death_velocity_x = 0;
        camera.death_velocity_y = 3.0f;
        camera.death_velocity_z = 0;
    }
}

RayCastResult* camera_block_target() {
    float d[3];
    camera_direction(d);
    return voxel_ray_cast(RAY_EMPTY_BEFORE_SOLID, camera.x, camera.y, camera.z, d[0], d[1], d[2]);
}

void camera_ray_hit(CameraHit* result, int excluded, const float origin[3], const float direction[3],
                    float range) {
    camera_block_hit(result, origin, direction, range);
    if (hooks.player_ray_test)
        hooks.player_ray_test(result, excluded, origin, direction, range);
}
