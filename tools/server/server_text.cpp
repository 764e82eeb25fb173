// server_text: valid UTF-8 for names from outside.
#include "server_text.h"

#include <cstdint>

namespace {

// The length of the well-formed character at text[i], 0 for a broken one.
size_t char_length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return (uint8_t)text[k]; };
    uint8_t b = byte(i);
    if (b < 0x80)
        return 1;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
    // none of them may start a character.
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    // The size test must come before the loop reads ahead: 0xE2 as the last byte needs three bytes
    // and gives 0.
    if (length == 0 || b > 0xF4 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; k++)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    uint8_t second = byte(i + 1);
    if (b == 0xE0 && second < 0xA0) return 0; // overlong
    if (b == 0xED && second >= 0xA0) return 0; // surrogate
    if (b == 0xF0 && second < 0x90) return 0; // overlong
    if (b == 0xF4 && second >= 0x90) return 0; // past U+10FFFF
    return length;
}

bool control(uint8_t b) { return b < 0x20 || b == 0x7F; }

} // namespace

bool server_text_valid(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = char_length(text, i);
        if (n == 0 || (n == 1 && control((uint8_t)text[i])))
            return false;
        i += n;
    }
    return true;
}

std::string server_text_clean(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = char_length(text, i);
        if (n == 0 || (n == 1 && control((uint8_t)text[i]))) {
            out += SERVER_TEXT_REPLACEMENT;
            i++;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

std::string server_text_cut(const std::string& text, size_t max_bytes) {
    size_t end = 0;
    while (end < text.size()) {
        size_t n = char_length(text, end);
        if (n == 0)
            n = 1; // not expected in clean text; counted as one byte
        // With max_bytes 4, "abc" and then a two-byte character stops at 3, since 3 + 2 is over
        // the limit.
        if (end + n > max_bytes)
            break;
        end += n;
    }
    return text.substr(0, end);
}
