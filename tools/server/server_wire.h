// server_wire: the server's own little-endian byte reader and writer.
//
// Written apart from the client's protocol code on purpose, so that a
// misreading of a message layout on one side is not copied to the other.
// The reader never reads past its buffer: any read beyond the end returns
// zero and leaves the reader failed (ok() false) from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WireReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool failed = false;

    WireReader(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}

    bool ok() const { return !failed; }
    size_t left() const { return failed ? 0 : size - pos; }

    uint8_t u8();
    int8_t i8() { return (int8_t)u8(); }
    uint32_t u32();
    int32_t i32() { return (int32_t)u32(); }
    float f32();
    // A NUL-terminated text; without a NUL it runs to the end of the buffer.
    // The terminator is consumed. Never fails (an empty rest gives "").
    std::string text();
    // Copies the next n bytes; fails when fewer are left.
    bool bytes(void* out, size_t n);
};

struct WireWriter {
    std::vector<uint8_t> out;

    explicit WireWriter(uint8_t id) { out.push_back(id); }

    WireWriter& u8(uint8_t v) { out.push_back(v); return *this; }
    WireWriter& i8(int8_t v) { return u8((uint8_t)v); }
    WireWriter& u32(uint32_t v);
    WireWriter& i32(int32_t v) { return u32((uint32_t)v); }
    WireWriter& f32(float v);
    WireWriter& bytes(const void* p, size_t n);
    // The text and its NUL terminator.
    WireWriter& text(const std::string& s);
    // Exactly n bytes: the text cut or NUL-padded to n.
    WireWriter& fixed_text(const std::string& s, size_t n);
};
