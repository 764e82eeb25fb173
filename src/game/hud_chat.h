// hud_chat: the HUD's two message lists and its centred notice.
//
// Channel 0 is the chat, channel 1 the event feed (kills). Each keeps its
// nine newest lines, newest first. The notice (`big_message`) persists
// across screens. Colours are R | G << 8 | B << 16. Main thread only.
#pragma once

#include <cstdint>

constexpr int CHAT_CHANNELS = 2;
constexpr int CHAT_LINES = 9;
constexpr int CHAT_LINE_MAX = 255;

enum { CHAT_CHANNEL_CHAT = 0, CHAT_CHANNEL_EVENTS = 1 };

constexpr uint32_t COLOR_RED = 255;
constexpr uint32_t COLOR_YELLOW = 65535;
constexpr uint32_t COLOR_WHITE = 16777215;
constexpr uint32_t COLOR_BLACK = 0;
constexpr uint32_t COLOR_SPECTATOR = 0xC8C8C8; // light grey

struct ChatLine {
    char text[CHAT_LINE_MAX + 1];
    uint32_t color;
    int64_t time;            // clock_ms() at arrival
};

struct BigMessage {
    char text[CHAT_LINE_MAX + 1];
    uint32_t color;
    float duration;          // seconds; 0 shows nothing
    int64_t start;           // clock_ms()
};

extern ChatLine message_lists[CHAT_CHANNELS][CHAT_LINES];
extern BigMessage big_message;

// Adds a line as the channel's newest, cut to 255 characters; the oldest
// falls off. Channel 0 lines are also logged at INFO. Other channels are
// ignored.
void chat_add(int channel, uint32_t color, const char* text);

// Replaces the notice and starts it now.
void chat_big_message(const char* text, float duration, uint32_t color);

// Empties both lists and the notice (tests and a fresh start).
void chat_clear();

// ---- The chat input line of the in-game screen.
//
// Chat opens on a key's release (the in-game key handling decides which), so
// the character of the opening key never lands in the line. A line starting
// with "/" is sent like any other: the server reads commands, the client only
// offers their names to Tab completion.

enum { CHAT_INPUT_CLOSED = 0, CHAT_INPUT_GLOBAL = 1, CHAT_INPUT_TEAM = 2 };
constexpr int CHAT_INPUT_MAX = 128; // characters in the line

extern int chat_input_mode;  // CHAT_INPUT_*
// The line being typed, at most 128 characters, one byte each: the first 256
// code points (ASCII and the Latin-1 letters) as themselves.
extern char chat_input[256];

// Opens the input in `mode` with the line set to `prefill` (the line's own
// bytes, control bytes dropped, cut to fit).
void chat_open(int mode, const char* prefill);
// Closes the input; the line stays until the next opening replaces it.
void chat_close();
bool chat_is_open();

// One typed character while the input is open and the line has room; one
// beyond the first 256 code points comes in as NETWORK_TEXT_REPLACEMENT.
// Control bytes and NUL are dropped.
void chat_input_char(unsigned int codepoint);
// The line as the fonts draw it (printable ASCII: e acute shows as e), at
// most out_size - 1 bytes, terminated.
void chat_input_shown(char* out, int out_size);
// Appends clipboard text (UTF-8, taken as chat_input_char takes characters):
// control bytes (newlines too) are dropped and the rest is cut at 128
// characters. A null clipboard does nothing.
void chat_input_paste(const char* text);
// Removes the last character (nothing on an empty line).
void chat_input_backspace();

// A key event while the input is open (window-system action: release 0,
// press 1, repeat 2). Presses do nothing; releases and repeats act: Tab
// (release only) completes, Control+V pastes, Escape discards, Enter sends a
// non-empty line and closes, Backspace deletes.
void chat_input_key(int id, int action, int control);

// How well a completion candidate matches the typed word: 2 for each equal
// character, 1 for a typed "*" or the same letter in another case, and 0 as
// soon as one character differs otherwise.
int chat_complete_score(const char* candidate, const char* word);
// The best candidate for the word among `count` (first of the highest
// scores), or -1 when none scores above 0 or the best is empty.
int chat_complete_best(const char* word, const char* const* candidates, int count);
// Tab: the line's last word (after the last space) is replaced by the best
// of the connected players' names, the two team names and the server
// commands, when one matches and the result stays within 127 characters.
// Returns whether the line changed.
bool chat_complete();

// Sends the line as PacketChatMessage (global: type 0, team: type 1) with
// the local player's id, written in the servers' code page by
// network_send_chat. Nothing for an empty line.
bool chat_send();
