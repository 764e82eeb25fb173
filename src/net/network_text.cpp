// network_text: text between a server's code page and the client's UTF-8.
#include "net/network_text.h"

#include <cstring>

namespace {

// Code page 437: what bytes 0x00 to 0x1F, 0x7F and 0x80 to 0xFF show.
constexpr uint16_t CP437_LOW[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// Indexed by byte - 0x80, so byte 0xE1 reads entry 97, 0x00DF. network_text_encode searches the
// same table backwards, so changing an entry alters both directions.
constexpr uint16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Latin-1 from 0xC0: the letters without their accents.
constexpr const char* LATIN1_LETTERS[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O", "x", "O", "U", "U", "U", "U", "Y", "Th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "th", "y",
};
// Latin Extended-A, 0x100 to 0x17F, by base letter.
constexpr char LATIN_EXTENDED_A[] = "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
                                    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// 128 letters plus the closing NUL. One letter too few would shift every later code point to the
// wrong base letter. Each code has exactly one letter, so 0x152, a ligature, becomes just "O".
static_assert(sizeof LATIN_EXTENDED_A == 129);

struct Spelling {
    uint32_t code;
    const char* ascii;
};
// Signs with a customary ASCII spelling. Sorted by code point.
constexpr Spelling SPELLINGS[] = {
    {0x00A0, " "},   {0x00A1, "!"},   {0x00A2, "c"},   {0x00A9, "(c)"}, {0x00AA, "a"},
    {0x00AB, "<<"},  {0x00AD, "-"},   {0x00AE, "(R)"}, {0x00B1, "+-"},  {0x00B2, "2"},
    {0x00B3, "3"},   {0x00B5, "u"},   {0x00B7, "."},   {0x00B9, "1"},   {0x00BA, "o"},
    {0x00BB, ">>"},  {0x00BC, "1/4"}, {0x00BD, "1/2"}, {0x00BE, "3/4"}, {0x00BF, "?"},
    {0x0192, "f"},   {0x2010, "-"},   {0x2011, "-"},   {0x2012, "-"},   {0x2013, "-"},
    {0x2014, "-"},   {0x2018, "'"},   {0x2019, "'"},   {0x201A, ","},   {0x201C, "\""},
    {0x201D, "\""},  {0x201E, "\""},  {0x2022, "*"},   {0x2026, "..."}, {0x2039, "<"},
    {0x203A, ">"},   {0x203C, "!!"},  {0x2122, "TM"},  {0x2190, "<-"},  {0x2192, "->"},
    {0x2194, "<->"}, {0x2219, "."},   {0x2260, "!="},  {0x2264, "<="},  {0x2265, ">="},
};

// The ASCII spelling of one character, or null when it has none.
const char* ascii_spelling(uint32_t code, char* single) {
    // Control codes and 0x7F stay out of this range and match nothing below, so they end as null.
    if (code >= 0x20 && code <= 0x7E) {
        single[0] = (char)code;
        single[1] = 0;
        return single;
    }
    // Yields up to two characters: 0xC6 gives "AE". The two signs among the letters, 0xD7 and
    // 0xF7, give "x" and "/".
    if (code >= 0xC0 && code <= 0xFF)
        return LATIN1_LETTERS[code - 0xC0];
    // 0x141 reads index 65, "L". The letter goes into the caller's buffer, which must hold two
    // bytes and outlive the use of the returned pointer.
    if (code >= 0x100 && code <= 0x17F) {
        single[0] = LATIN_EXTENDED_A[code - 0x100];
        single[1] = 0;
        return single;
    }
    for (const Spelling& s : SPELLINGS)
        if (s.code == code)
            return s.ascii;
    return nullptr;
}

// Appends the spelling of one character, whole or not at all; false when it
// did not fit (the text is cut there).
bool put_char(uint32_t code, char* out, int out_size, int* n) {
    // text may point into this buffer, so it has to live until the memcpy below.
    char single[2];
    const char* text = ascii_spelling(code, single);
    char replacement[2] = {NETWORK_TEXT_REPLACEMENT, 0};
    if (!text)
        text = replacement;
    int length = (int)strlen(text);
    // One byte stays reserved for the NUL the caller writes. With out_size 4 and *n at 2, "AE"
    // would need 4 of the 3 usable bytes and is refused.
    if (*n + length > out_size - 1)
        return false;
    memcpy(out + *n, text, (size_t)length);
    *n += length;
    return true;
}

constexpr uint32_t INVALID = NETWORK_TEXT_INVALID;

// One UTF-8 character starting at text[*i]; moves *i past it. A malformed
// sequence (bad lead, missing or bad continuation, overlong form, surrogate,
// beyond U+10FFFF) yields INVALID and moves past its lead byte and the
// continuation bytes that were valid, so that one fault is one replacement.
uint32_t utf8_next(const uint8_t* text, int length, int* i) {
    // Read without a bounds check: callers must ensure *i < length. At least this byte is always
    // consumed, so loops over the text make progress.
    uint8_t lead = text[*i];
    (*i)++;
    if (lead < 0x80)
        return lead;
    int extra;
    uint32_t code, minimum;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upwards.
        return INVALID;
    }
    for (int k = 0; k < extra; k++) {
        // The offending byte is not consumed, as it may start the next character: E2 41 gives
        // INVALID, then "A".
        if (*i >= length || (text[*i] & 0xC0) != 0x80)
            return INVALID;
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        code = code << 6 | (text[*i] & 0x3F);
        (*i)++;
    }
    // Checked only after all continuation bytes are consumed, so a surrogate such as ED A0 80 is
    // one INVALID, not three.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return INVALID;
    return code;
}

} // namespace

// Control bytes map to their pictures, not to control codes: 0x1A becomes 0x2192, which decoding
// then spells "->".
uint32_t network_text_cp437(uint8_t byte) {
    if (byte < 0x20)
        return CP437_LOW[byte];
    if (byte == 0x7F)
        return 0x2302;
    if (byte >= 0x80)
        return CP437_HIGH[byte - 0x80];
    return byte;
}

// Writes printable ASCII and returns its length without the NUL. Null or empty input gives an
// empty string; with out_size at 0 or below nothing is written, not even the NUL.
int network_text_decode(const uint8_t* text, int length, char* out, int out_size) {
    if (out_size <= 0)
        return 0;
    int n = 0;
    if (text && length > 0) {
        // The text may be a fixed-size field, so the search is bounded by length and a missing NUL
        // is fine.
        const void* nul = memchr(text, 0, (size_t)length);
        if (nul)
            length = (int)((const uint8_t*)nul - text);
        // Only the first byte selects the encoding. The marker itself is skipped by starting at 1.
        if (length > 0 && text[0] == NETWORK_TEXT_UTF8_MARKER) {
            for (int i = 1; i < length;) {
                uint32_t code = utf8_next(text, length, &i);
                if (!put_char(code, out, out_size, &n))
                    break;
            }
        } else {
            for (int i = 0; i < length; i++)
                if (!put_char(network_text_cp437(text[i]), out, out_size, &n))
                    break;
        }
    }
    out[n] = 0;
    return n;
}

// strlen must not see null; a null text goes on with length 0 and decodes to an empty string.
int network_text_decode_string(const char* text, char* out, int out_size) {
    return network_text_decode((const uint8_t*)text, text ? (int)strlen(text) : 0, out, out_size);
}

// The reverse direction: UTF-8 in, one code page 437 byte per character out, so the result is
// never longer than the input. text must end in a NUL.
int network_text_encode(const char* text, char* out, int out_size) {
    if (out_size <= 0)
        return 0;
    int n = 0;
    const uint8_t* bytes = (const uint8_t*)(text ? text : "");
    int length = (int)strlen((const char*)bytes);
    for (int i = 0; i < length && n < out_size - 1;) {
        uint32_t code = utf8_next(bytes, length, &i);
        // Control characters vanish without a replacement: "a\nb" becomes "ab".
        if (code < 0x20 || code == 0x7F)
            continue;
        // Stays in place for malformed input and for characters the upper half of the code page
        // lacks.
        uint8_t byte = (uint8_t)NETWORK_TEXT_REPLACEMENT;
        if (code < 0x7F) {
            byte = (uint8_t)code;
        } else if (code == 0xA0) {
            byte = ' '; // its byte, 0xFF, would mark the text as UTF-8
        } else if (code != INVALID) {
            // b is an int because a uint8_t would wrap after 0xFF and the loop would not end on a
            // miss. Only the upper half is searched, so pictures from CP437_LOW alone, such as
            // 0x2665, are replaced.
            for (int b = 0x80; b <= 0xFF; b++)
                if (CP437_HIGH[b - 0x80] == code) {
                    byte = (uint8_t)b;
                    break;
                }
        }
        out[n++] = (char)byte;
    }
    out[n] = 0;
    return n;
}

// Turns a UTF-8 name into code page 437 without "%" and "#". The result may be empty, for instance
// for "%#".
void network_name_clean(const char* name, char* out, int out_size) {
    if (out_size <= 0)
        return;
    // Holds at most 255 encoded characters; anything beyond is cut before filtering. As name is
    // read completely before out is written, both may be the same buffer.
    char encoded[256];
    network_text_encode(name, encoded, sizeof encoded);
    int n = 0;
    for (const char* c = encoded; *c && n < NETWORK_NAME_MAX && n < out_size - 1; c++) {
        // Skipped characters do not count towards NETWORK_NAME_MAX, since n only grows on a copy.
        if (*c == '%' || *c == '#')
            continue;
        out[n++] = *c;
    }
    out[n] = 0;
}

// Makes the file-local decoder callable from outside, under the same condition: *i must be below
// length on entry.
uint32_t network_text_utf8_next(const uint8_t* text, int length, int* i) {
    return utf8_next(text, length, i);
}
