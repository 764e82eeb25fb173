// The client's own game data, made by code: voxel models, images and sounds.
//
// Every generator here is deterministic: the same program writes the same
// bytes on every run (fixed seeds, no clocks, no hash-ordered containers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- voxels --

// Colour of a filled cell: VOXEL_FILLED | R << 16 | G << 8 | B. A filled cell
// with no colour bits (VOXEL_TEAM) is drawn in the team's colour by the client.
constexpr uint32_t VOXEL_FILLED = 0x01000000u;
constexpr uint32_t VOXEL_TEAM = VOXEL_FILLED;

// A voxel model under construction. Axes as the client draws them after
// placing a part: x sideways (+x is the wearer's left), y forwards, z up
// (0 is the bottom layer). The pivot is in voxel units, zpivot from the bottom.
struct VoxelModel {
    std::string name;  // file name, "playerhead.kv6"
    int xsiz = 0, ysiz = 0, zsiz = 0;
    float xpivot = 0, ypivot = 0, zpivot = 0;
    float scale = 0.1f;   // world units per voxel, as the client's model table says
    bool colorless = false;
    float noise = 0.0f;   // per-voxel brightness variation applied by voxel_set
    std::vector<uint32_t> cells;  // x outer, then y, then z; 0 = empty
};

struct Vec3 {
    float x, y, z;
};

VoxelModel voxel_model(const char* name, int xsiz, int ysiz, int zsiz, float scale);
bool voxel_inside(const VoxelModel& m, int x, int y, int z);
uint32_t voxel_get(const VoxelModel& m, int x, int y, int z);  // 0 outside the box
void voxel_set(VoxelModel& m, int x, int y, int z, uint32_t rgb_or_team);
void voxel_clear(VoxelModel& m, int x, int y, int z);
// Inclusive box.
void voxel_box(VoxelModel& m, int x0, int y0, int z0, int x1, int y1, int z1, uint32_t colour);
// Every cell whose centre lies within radius of the segment a-b (voxel units).
void voxel_segment(VoxelModel& m, Vec3 a, Vec3 b, float radius, uint32_t colour);
// Every cell whose centre lies inside the ellipsoid.
void voxel_ellipsoid(VoxelModel& m, Vec3 centre, Vec3 radii, uint32_t colour);
// Copies the filled cells of src into dst at an offset.
void voxel_blit(VoxelModel& dst, const VoxelModel& src, int dx, int dy, int dz);
// Sets the pivot from a point in voxel units (zpivot from the bottom).
void voxel_pivot(VoxelModel& m, float x, float y, float z);
// A cell is listed in the file when it is filled and at least one face is open.
bool voxel_surface(const VoxelModel& m, int x, int y, int z);

constexpr uint32_t rgb(int r, int g, int b) {
    return VOXEL_FILLED | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// KV6 file bytes for a model: only surface voxels, with visible-face bits and
// the index of the table normal that best matches the surface around each.
std::vector<uint8_t> kv6_encode(const VoxelModel& m);
// The 256 unit vectors that a voxel's direction byte indexes, in file axes.
const std::vector<Vec3>& kv6_normals();

std::vector<VoxelModel> models_build();

// ---------------------------------------------------------------- images --

struct Image {
    std::string name;  // path below the run folder, "png/health.png"
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;  // rows from the top
};

std::vector<Image> images_build();
Image splash_build(const std::vector<VoxelModel>& models);
std::vector<uint8_t> png_encode(const Image& img);

// ---------------------------------------------------------------- sounds --

struct Sound {
    std::string name;  // "wav/footstep1.wav"
    int rate = 44100;
    int channels = 1;
    std::vector<float> samples;  // interleaved, -1 to 1
};

std::vector<Sound> sounds_build();
std::vector<uint8_t> wav_encode(const Sound& s);

// -------------------------------------------------------------- rendering --
// A small software renderer for the splash picture and the contact sheets.

struct Mat4 {
    float m[16];  // column-major
};

Mat4 mat_identity();
Mat4 mat_mul(const Mat4& a, const Mat4& b);
Mat4 mat_translate(const Mat4& a, float x, float y, float z);
Mat4 mat_rotate(const Mat4& a, float degrees, float x, float y, float z);
Mat4 mat_scale(const Mat4& a, float s);
Mat4 mat_face(const Mat4& a, float dx, float dy, float dz);
Vec3 mat_apply(const Mat4& a, Vec3 p);

struct Canvas3D {
    int w = 0, h = 0;
    std::vector<float> depth;
    std::vector<float> rgba;  // premultiplied, 4 per pixel
};

Canvas3D canvas3d_new(int w, int h);
// view: world to camera (camera looks along -z), zoom in pixels per world unit,
// (cx, cy) the screen point of the camera axis. team: the colour (0xRRGGBB)
// used for team voxels; tint: the colour of a colorless model.
struct View3D {
    Mat4 view;
    float zoom, cx, cy;
    Vec3 light;       // towards the light, world axes
    float focal = 0;  // above 0: a perspective view with this focal length in pixels
};
void render_model(Canvas3D& c, const View3D& v, const VoxelModel& m, const Mat4& place,
                  uint32_t team, uint32_t tint);
// The model's voxels placed in world units the way the client places them.
Mat4 model_matrix_for(const VoxelModel& m);
// Downsamples by an integer factor into an image (alpha kept).
Image canvas3d_resolve(const Canvas3D& c, int factor);

// -------------------------------------------------------------- 2-D paint --

// A float RGBA canvas with anti-aliased shapes; colours are 0xRRGGBB with a
// separate alpha 0 to 1.
struct Paint {
    int w = 0, h = 0;
    std::vector<float> px;  // straight RGBA, 4 per pixel, 0 to 1
};

Paint paint_new(int w, int h);
Image paint_image(const Paint& p, const char* name);
void paint_pixel(Paint& p, int x, int y, uint32_t colour, float alpha);
// Pixel-font text (5 x 7 cells, capitals, digits and a little punctuation).
void paint_text(Paint& p, int x, int y, const char* text, int cell, uint32_t colour, float alpha);
// Blits an image over the canvas at (x, y), scaled up by an integer factor.
void paint_image_over(Paint& p, const Image& img, int x, int y, int factor);
// Glyph bitmap rows (5 bits each) of the pixel font, or null.
const uint8_t* pixel_font_glyph(char c);

// A player put together the way the client draws one: each part with its
// placement in world units. eye: the player's eye position; the ground under
// a standing player is 1.25 below it, under a crouching one 0.35.
struct Placed {
    const VoxelModel* model;
    Mat4 place;
    uint32_t tint;  // for the colorless block
};
// item: 0 rifle, 1 submachine gun, 2 shotgun, 3 spade, 4 block, 5 grenade.
std::vector<Placed> player_pose(const std::vector<VoxelModel>& models, Vec3 eye, float yaw_degrees, bool crouch,
                                int item);
// The held item as the local player sees it, camera at the origin facing -z.
std::vector<Placed> first_person_pose(const std::vector<VoxelModel>& models, int item);
Placed intel_on_back(const std::vector<VoxelModel>& models, Vec3 eye, float yaw_degrees);
std::vector<Placed> dead_pose(const std::vector<VoxelModel>& models, Vec3 ground, float yaw_degrees);
const VoxelModel* model_named(const std::vector<VoxelModel>& models, const char* name);

// ------------------------------------------------------------------ misc --

// The preview contact sheets written into a folder.
bool preview_write(const std::string& folder, const std::vector<VoxelModel>& models,
                   const std::vector<Image>& images, const std::vector<Sound>& sounds);
bool file_write_all(const std::string& path, const std::vector<uint8_t>& bytes);
