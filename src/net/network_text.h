// network_text: the one place where text crosses between a server and the
// program.
//
// Servers write names, chat lines, notices, team and map names and kick
// reasons in code page 437, or in UTF-8 when the text starts with a 0xFF
// marker byte. The fonts draw printable ASCII only, so a decoded text is
// printable ASCII: letters with accents lose them (e -> e, ss for sharp s),
// a few signs get their usual ASCII spelling, and every other character
// becomes NETWORK_TEXT_REPLACEMENT. Decoded text is what is shown and what
// is logged. The other way, the program's own text (ASCII or UTF-8, as
// config.ini holds it) is written in code page 437 for a server.
#pragma once

#include <cstdint>

constexpr char NETWORK_TEXT_REPLACEMENT = '?';
constexpr uint8_t NETWORK_TEXT_UTF8_MARKER = 0xFF;

// Public servers kick a name longer than this, counted after they made it
// unique (they may append a digit), so a name is cut to it before sending.
constexpr int NETWORK_NAME_MAX = 15;

// Decodes `length` bytes of server text (ending early at a NUL) into `out`:
// printable ASCII, terminated, at most out_size - 1 bytes. Returns the bytes
// written. `out_size` must be at least 1.
int network_text_decode(const uint8_t* text, int length, char* out, int out_size);
// The same for a NUL-terminated text.
int network_text_decode_string(const char* text, char* out, int out_size);

// The next character of the UTF-8 `text` (`length` bytes) at *i, moving *i
// past it; a broken sequence gives NETWORK_TEXT_INVALID and moves past it.
constexpr uint32_t NETWORK_TEXT_INVALID = 0xFFFFFFFFu;
uint32_t network_text_utf8_next(const uint8_t* text, int length, int* i);

// The character that a code page 437 byte stands for, as a Unicode code point.
uint32_t network_text_cp437(uint8_t byte);

// Writes the program's text (UTF-8; plain ASCII is a part of it) in code page
// 437 into `out`, terminated, at most out_size - 1 bytes: characters the code
// page lacks and broken UTF-8 become NETWORK_TEXT_REPLACEMENT; control bytes
// are dropped; a no-break space is sent as a space, since its byte (0xFF)
// at the start would mark the text as UTF-8. Returns the bytes written.
int network_text_encode(const char* text, char* out, int out_size);

// The player name as it is sent: encoded as above, without the characters
// public servers remove ('%', '#', CR, LF and other control bytes), cut to
// NETWORK_NAME_MAX characters. May come out empty; the server then gives a
// default name.
void network_name_clean(const char* name, char* out, int out_size);
