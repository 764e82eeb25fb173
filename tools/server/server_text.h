// server_text: names that come from outside (the command line, a map file's
// name, a control command) made safe for every place they go.
//
// The list, the LAN answer and the record are JSON, which holds UTF-8 only;
// a name is made valid UTF-8 where it enters, and cut on a character
// boundary where a length limit applies, so that no later write can fail.
#pragma once

#include <string>

constexpr char SERVER_TEXT_REPLACEMENT = '?';

// True when `text` is valid UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF) with no control characters.
bool server_text_valid(const std::string& text);
// `text` with every byte of a broken sequence and every control character
// replaced by SERVER_TEXT_REPLACEMENT.
std::string server_text_clean(const std::string& text);
// The longest start of the valid UTF-8 `text` of at most `max_bytes` bytes
// that ends on a character boundary.
std::string server_text_cut(const std::string& text, size_t max_bytes);
