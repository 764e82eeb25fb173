// Fuzzes the decoding of server text and the encoding of the program's text:
// any bytes decode into terminated printable ASCII within the buffer, and
// any text encodes into a terminated code page 437 text within the buffer,
// which decodes again; a name comes out of at most 15 characters without the
// characters servers remove.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/network_text.h"

static void fail(const char* what) {
    fprintf(stderr, "text unsound: %s\n", what);
    abort();
}

static void check_drawable(const char* text, int written, int size) {
    if (written < 0 || written > size - 1 || text[written] != 0 || (int)strlen(text) != written)
        fail("length");
    for (int i = 0; i < written; i++)
        if (text[i] < 0x20 || text[i] > 0x7E)
            fail("not drawable");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    int out_size = size > 0 ? 1 + data[0] % 64 : 1; // small buffers cut often
    // Exact-size copies, so that any read past the end is caught.
    std::vector<uint8_t> input(data, data + size);
    std::vector<char> out((size_t)out_size);
    int n = network_text_decode(input.data(), (int)input.size(), out.data(), out_size);
    check_drawable(out.data(), n, out_size);

    std::string text((const char*)data, size); // may hold NULs: the text ends at the first
    std::vector<char> encoded((size_t)out_size);
    int e = network_text_encode(text.c_str(), encoded.data(), out_size);
    if (e < 0 || e > out_size - 1 || encoded[e] != 0)
        fail("encoded length");
    for (int i = 0; i < e; i++)
        if ((uint8_t)encoded[i] < 0x20 || encoded[i] == 0x7F)
            fail("control byte sent");
    std::vector<char> again(256);
    int a = network_text_decode((const uint8_t*)encoded.data(), e, again.data(), (int)again.size());
    check_drawable(again.data(), a, (int)again.size());

    char name[32];
    network_name_clean(text.c_str(), name, sizeof name);
    size_t length = strlen(name);
    if (length > (size_t)NETWORK_NAME_MAX)
        fail("name too long");
    for (size_t i = 0; i < length; i++)
        if (name[i] == '%' || name[i] == '#' || (uint8_t)name[i] < 0x20)
            fail("name keeps a removed character");
    return 0;
}
