// Fuzzes image loading: any bytes either decode to RGBA pixels or are refused,
// and fitting the result to a driver (with and without non-power-of-two
// textures, small limits) stays inside the pixel arrays.
#include <cstdint>
#include <cstdlib>

#include "render/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the driver: limit 16..2048, extension on or off.
    int limit = 16 << (data[0] % 8);
    bool npot = data[0] & 0x80;
    Texture t {};
    if (!texture_decode_png(&t, data + 1, size - 1))
        return 0;
    if ((size_t)t.width * t.height <= 4096 * 4096)
        texture_resize_for(&t, 0, limit, npot);
    free(t.pixels);
    return 0;
}
