/*
 * Converts between message bytes and values, least significant byte first whatever the host's
 * order. Floats travel as their raw bits through u32 in both directions. The reader moves one
 * position forward through borrowed memory, so a caller can read a whole message and check ok()
 * once. The writer appends to its own vector and returns itself for chaining.
 */
#include "server_wire.h"

#include <cstring>

uint8_t WireReader::u8() {
    if (failed || pos + 1 > size) {
        failed = true;
        return 0;
    }
    return data[pos++];
}

uint32_t WireReader::u32() {
    // Comparing what is left avoids the overflow that pos + 4 could have.
    if (failed || size - pos < 4 || pos > size) {
        failed = true;
        return 0;
    }
    uint32_t v = (uint32_t)data[pos] | (uint32_t)data[pos + 1] << 8 |
                 (uint32_t)data[pos + 2] << 16 | (uint32_t)data[pos + 3] << 24;
    pos += 4;
    return v;
}

float WireReader::f32() {
    uint32_t bits = u32();
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

std::string WireReader::text() {
    if (failed) return {};
    size_t end = pos;
    while (end < size && data[end] != 0) end++;
    std::string s((const char*)data + pos, end - pos);
    pos = end < size ? end + 1 : end;
    return s;
}

bool WireReader::bytes(void* out, size_t n) {
    if (failed || size - pos < n) {
        failed = true;
        return false;
    }
    // Skipped for n = 0, when the pointers may be null.
    if (n) memcpy(out, data + pos, n);
    pos += n;
    return true;
}

WireWriter& WireWriter::u32(uint32_t v) {
    out.push_back(v & 255);
    out.push_back((v >> 8) & 255);
    out.push_back((v >> 16) & 255);
    out.push_back((v >> 24) & 255);
    return *this;
}

WireWriter& WireWriter::f32(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return u32(bits);
}

WireWriter& WireWriter::bytes(const void* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    out.insert(out.end(), b, b + n);
    return *this;
}

WireWriter& WireWriter::text(const std::string& s) {
    bytes(s.data(), s.size());
    return u8(0);
}

// A text of n or more bytes gets no terminator: "abc" in 2 is "ab".
WireWriter& WireWriter::fixed_text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; i++) out.push_back(i < s.size() ? (uint8_t)s[i] : 0);
    return *this;
}
