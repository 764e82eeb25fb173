// Preview images of a world: a shaded map from above and a view from a
// point on the ground, for judging how a generated map looks.
#include "preview.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and ignores what lies
// above. 0x80FF00 gives about 0.50, 1 and 0.
void unpack(uint32_t color, float rgb[3]) {
    rgb[0] = (color >> 16 & 0xFF) / 255.0f;
    rgb[1] = (color >> 8 & 0xFF) / 255.0f;
    rgb[2] = (color & 0xFF) / 255.0f;
}

// Rows are stored top first, four bytes a pixel, and x and y are not checked, so the caller must
// stay inside the image. Shading can push a channel past 1: 1.1 becomes 280.5 and is clamped to
// 255 instead of wrapping in the cast.
void put_pixel(std::vector<uint8_t>& image, int width, int x, int y, const float rgb[3]) {
    for (int i = 0; i < 3; i++)
        image[4 * (x + width * y) + i] = (uint8_t)std::clamp(rgb[i] * 255.0f, 0.0f, 255.0f);
    image[4 * (x + width * y) + 3] = 255;
}

} // namespace

bool preview_top(const MapgenWorld& world, const char* path) {
    std::vector<uint8_t> image(512 * 512 * 4);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            int top = mapgen_top(world, x, y);
            float rgb[3] = {0, 0, 0};
            // A column whose top is 64 or deeper has no ground to colour and stays black.
            if (top < 64) {
                unpack(mapgen_color(world, x, y, top), rgb);
                // Light from the north-west: brighter where the ground rises towards it.
                int west = mapgen_top(world, std::max(x - 1, 0), y), north = mapgen_top(world, x, std::max(y - 1, 0));
                // Depth grows downwards, so a positive difference means this cell stands above its
                // neighbour. Slope adds at most 0.2 either way; height adds 0.2 at depth 13 and
                // nothing at 63. On the west and north edges the neighbour is the cell itself and
                // counts as level.
                float shade = 0.85f + 0.05f * std::clamp((west - top) + (north - top), -4, 4) + (63 - top) / 250.0f;
                for (float& c : rgb)
                    c *= shade;
            }
            put_pixel(image, 512, x, y, rgb);
        }
    return lodepng_encode32_file(path, image.data(), 512, 512) == 0;
}

bool preview_view(const MapgenWorld& world, float px, float py, float pz, float yaw, float pitch, const char* path) {
    const int width = 640, height = 360;
    std::vector<uint8_t> image(width * height * 4);
    const float sky[3] = {0.55f, 0.72f, 0.9f};
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++) {
            // Ray in (x, y, depth) space; depth grows downwards.
            float u = (i - width / 2.0f) / (height / 2.0f) * 0.8f, v = (j - height / 2.0f) / (height / 2.0f) * 0.8f;
            // Forward, right and down vectors of the camera. With yaw and pitch 0 they are the x,
            // y and depth axes.
            float fx = std::cos(yaw) * std::cos(pitch), fy = std::sin(yaw) * std::cos(pitch), fz = std::sin(pitch);
            float rx = -std::sin(yaw), ry = std::cos(yaw);
            float ux = -std::cos(yaw) * std::sin(pitch), uy = -std::sin(yaw) * std::sin(pitch), uz = std::cos(pitch);
            float d[3] = {fx + u * rx + v * ux, fy + u * ry + v * uy, fz + v * uz};
            // With unit length, t below is a distance in cells, which the fog and the 160 limit
            // rely on.
            float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (float& c : d)
                c /= len;
            // A plain cast would round -0.5 to cell 0; floor gives -1.
            int cell[3] = {(int)std::floor(px), (int)std::floor(py), (int)std::floor(pz)};
            float pos[3] = {px, py, pz};
            int step[3];
            float next[3], delta[3];
            for (int a = 0; a < 3; a++) {
                step[a] = d[a] > 0 ? 1 : -1;
                delta[a] = d[a] != 0 ? std::fabs(1 / d[a]) : 1e30f;
                // Distance to the first cell border on this axis. From 10.25 with d 0.5 it is
                // 0.75, and with delta 2 the border is met at t 1.5.
                float boundary = d[a] > 0 ? cell[a] + 1 - pos[a] : pos[a] - cell[a];
                next[a] = d[a] != 0 ? boundary * delta[a] : 1e30f;
            }
            float rgb[3] = {sky[0], sky[1], sky[2]};
            float t = 0;
            int face = -1;
            while (t < 160) {
                // Steps over the nearest border, so no cell on the ray is skipped. The starting
                // cell itself is not tested.
                int a = next[0] < next[1] ? (next[0] < next[2] ? 0 : 2) : (next[1] < next[2] ? 1 : 2);
                t = next[a];
                next[a] += delta[a];
                cell[a] += step[a];
                face = a;
                // A ray above the map goes on unless it is climbing.
                if (cell[2] >= 64 || (cell[2] < 0 && d[2] < 0))
                    break;
                // The mask repeats the map beyond its edges: -1 becomes 511.
                if (mapgen_is_solid(world, cell[0] & 511, cell[1] & 511, cell[2])) {
                    unpack(mapgen_color(world, cell[0] & 511, cell[1] & 511, cell[2]), rgb);
                    float shade = face == 2 ? (step[2] > 0 ? 1.0f : 0.5f) : face == 0 ? 0.8f : 0.68f;
                    // Squared, the fog is 0.25 at 64 cells and full at 128, so ending the ray at
                    // 160 cuts off nothing visible.
                    float fog = std::clamp(t / 128.0f, 0.0f, 1.0f);
                    fog *= fog;
                    for (int c = 0; c < 3; c++)
                        rgb[c] = rgb[c] * shade * (1 - fog) + sky[c] * fog;
                    break;
                }
            }
            put_pixel(image, width, i, j, rgb);
        }
    return lodepng_encode32_file(path, image.data(), width, height) == 0;
}
