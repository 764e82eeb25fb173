// map_preview: walks the VXL columns and keeps each one's topmost colour.
#include "ui/map_preview.h"

namespace {

constexpr int DEPTH = 64;

// The column's top colour (4 bytes at `colour`, blue first) shaded by depth.
void put_pixel(uint8_t* out, const uint8_t* colour, int depth) {
    int light = 255 - depth * 2; // depth 0 full light, 63 about half
    out[0] = (uint8_t)(colour[2] * light / 255);
    out[1] = (uint8_t)(colour[1] * light / 255);
    out[2] = (uint8_t)(colour[0] * light / 255);
    out[3] = 255;
}

} // namespace

bool map_preview_top(const uint8_t* vxl, size_t length, std::vector<uint8_t>* rgba) {
    rgba->assign((size_t)MAP_PREVIEW_SIZE * MAP_PREVIEW_SIZE * 4, 0);
    for (size_t i = 3; i < rgba->size(); i += 4)
        (*rgba)[i] = 255;
    size_t c = 0;
    for (int y = 0; y < MAP_PREVIEW_SIZE; y++) {
        for (int x = 0; x < MAP_PREVIEW_SIZE; x++) {
            uint8_t* out = rgba->data() + ((size_t)y * MAP_PREVIEW_SIZE + x) * 4;
            bool drawn = false;
            for (;;) {
                if (length < 4 || c > length - 4)
                    return false;
                int n = vxl[c], s = vxl[c + 1], e = vxl[c + 2];
                size_t span = n ? (size_t)n * 4 : (size_t)(e - s + 2) * 4;
                if (!n && e < s - 1)
                    span = 4; // no colours: only the header
                if (span < 4 || span > length - c)
                    return false;
                // The first span's first top colour is the column's top cell.
                if (!drawn && e >= s && s < DEPTH && span >= 8) {
                    put_pixel(out, vxl + c + 4, s);
                    drawn = true;
                }
                c += span;
                if (!n)
                    break;
            }
        }
    }
    return true;
}
