// vxl_write: one column of cells as VXL spans.
#include "vxl_write.h"

namespace {

constexpr int DEPTH = VXL_WRITE_DEPTH;

bool bit(uint64_t mask, int z) { return (mask >> z) & 1; }

void put_u32(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(value & 0xFF);
    out->push_back((value >> 8) & 0xFF);
    out->push_back((value >> 16) & 0xFF);
    out->push_back((value >> 24) & 0xFF);
}

void put_header(std::vector<uint8_t>* out, int n, int s, int e, int a) {
    out->push_back((uint8_t)n);
    out->push_back((uint8_t)s);
    out->push_back((uint8_t)e);
    out->push_back((uint8_t)a);
}

} // namespace

void vxl_write_column(uint64_t solid, uint64_t colored, const uint32_t colors[VXL_WRITE_DEPTH],
                      std::vector<uint8_t>* out) {
    int z = 0;
    for (;;) {
        int air_start = z;
        while (z < DEPTH && !bit(solid, z))
            z++;
        int s = z;
        if (s == DEPTH) { // air down to the bottom
            put_header(out, 0, DEPTH, DEPTH - 1, air_start);
            return;
        }
        int r = s;
        while (r < DEPTH && bit(solid, r))
            r++;
        if (r == DEPTH) { // last run: top colours only
            int e = s;
            for (int k = s; k < DEPTH; k++)
                if (bit(colored, k))
                    e = k;
            put_header(out, 0, s, e, air_start);
            for (int k = s; k <= e; k++)
                put_u32(out, colors[k]);
            return;
        }
        // Largest gap of uncoloured cells inside the run splits top from bottom.
        int gap_start = r, gap_end = r; // empty gap: everything is a top colour
        for (int k = s + 1; k < r;) {
            if (bit(colored, k)) {
                k++;
                continue;
            }
            int g = k;
            while (k < r && !bit(colored, k))
                k++;
            if (k - g > gap_end - gap_start) {
                gap_start = g;
                gap_end = k;
            }
        }
        int top_end = gap_start == r ? r - 1 : gap_start - 1; // inclusive
        int bottom_start = gap_start == r ? r : gap_end;
        int top_count = top_end - s + 1;
        int bottom_count = r - bottom_start;
        put_header(out, 1 + top_count + bottom_count, s, top_end, air_start);
        for (int k = s; k <= top_end; k++)
            put_u32(out, colors[k]);
        for (int k = bottom_start; k < r; k++)
            put_u32(out, colors[k]);
        z = r;
    }
}
