// hud_chat: the two message lists, the centred notice and the chat input line.
#include "game/hud_chat.h"

#include "base/actions.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "game/game_hooks.h"
#include "net/network.h"
#include "game/network_local.h"
#include "game/network_handlers.h"
#include "net/network_text.h"
#include "game/player.h"
#include "base/clock.h"

// Holds the received messages, the centred notice and the line being typed as shared globals.
// Messages enter through chat_add, which keeps the newest at index 0 of its channel. Typing starts
// with chat_open, which sets the mode and the first text; characters, pastes and completion then
// edit chat_input in place, and chat_send converts it to UTF-8 for the network. The mode must
// still be set when chat_send runs, because it selects the recipients.
ChatLine message_lists[CHAT_CHANNELS][CHAT_LINES];
BigMessage big_message;
int chat_input_mode = CHAT_INPUT_CLOSED;
// One byte per character, ended by a NUL. The terminator can land at index CHAT_INPUT_MAX, so that
// constant must stay below this size.
char chat_input[256];

namespace {

// The window system's codes of the key events chat input gets.
constexpr int KEY_EVENT_RELEASE = 0;
constexpr int KEY_EVENT_PRESS = 1;

// Chat lines are logged a few a second at most, then one line counts the
// rest: a replay (or a server) can bring millions at once, and the log is
// not to grow with them.
constexpr int CHAT_LOG_LINES_PER_SECOND = 10;
struct ChatLogLimit {
    int64_t window = INT64_MIN / 2; // clock_ms() the current second began
    int shown = 0;
    int hidden = 0;
} chat_log_limit;

bool chat_log_allows(int64_t now) {
    ChatLogLimit& l = chat_log_limit;
    if (now - l.window >= 1000 || now < l.window) {
        if (l.hidden > 0)
            log_info("%d more chat lines in the last second not logged", l.hidden);
        l.window = now;
        l.shown = l.hidden = 0;
    }
    if (l.shown < CHAT_LOG_LINES_PER_SECOND) {
        l.shown++;
        return true;
    }
    l.hidden++;
    return false;
}

// Server commands offered by completion; the client gives them no meaning.
constexpr const char* COMMANDS[] = {
    "/help",  "/medkit", "/squad", "/votekick", "/login", "/airstrike",
    "/streak", "/ratio", "/intel", "/time",     "/admin", "/ping",
};

// Cuts the text at CHAT_LINE_MAX bytes, so out needs room for one more. Neither pointer may be
// null.
void copy_text(char* out, const char* text) {
    size_t n = strnlen(text, CHAT_LINE_MAX);
    memcpy(out, text, n);
    out[n] = 0;
}

// A byte that may stand in the line: no control bytes, no NUL, no DEL.
bool typeable(unsigned char c) {
    // Bytes from 128 up pass, since the line stores accented letters as single bytes.
    return c >= 32 && c != 127;
}

size_t input_length() {
    return strnlen(chat_input, CHAT_INPUT_MAX);
}

// The line holds one byte per character, the character's code point (the
// first 256 are one byte each); a character beyond them is kept as a
// replacement rather than as its low byte, which would be another letter.
unsigned char input_byte(uint32_t codepoint) {
    return codepoint <= 0xFF ? (unsigned char)codepoint : (unsigned char)NETWORK_TEXT_REPLACEMENT;
}

// The line in UTF-8: at most two bytes a character.
void input_utf8(char (&out)[CHAT_INPUT_MAX * 2 + 1]) {
    size_t n = 0, length = input_length();
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)chat_input[i];
        if (c < 0x80) {
            out[n++] = (char)c;
        } else {
            // Code points 0x80 to 0xFF take two bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
            // 0x29 = 0xA9.
            out[n++] = (char)(0xC0 | (c >> 6));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[n] = 0;
}

} // namespace

void chat_add(int channel, uint32_t color, const char* text) {
    if (channel < 0 || channel >= CHAT_CHANNELS || !text)
        return;
    ChatLine* lines = message_lists[channel];
    memmove(&lines[1], &lines[0], sizeof(ChatLine) * (CHAT_LINES - 1));
    copy_text(lines[0].text, text);
    lines[0].color = color;
    lines[0].time = clock_ms();
    if (channel == CHAT_CHANNEL_CHAT && chat_log_allows(lines[0].time))
        log_info("%s", lines[0].text);
}

void chat_big_message(const char* text, float duration, uint32_t color) {
    copy_text(big_message.text, text ? text : "");
    big_message.color = color;
    big_message.duration = duration;
    big_message.start = clock_ms();
}

// The input line and its mode are left alone, so clearing does not interrupt typing.
void chat_clear() {
    memset(message_lists, 0, sizeof message_lists);
    memset(&big_message, 0, sizeof big_message);
}

void chat_open(int mode, const char* prefill) {
    // Any mode other than team opens the global chat, so this call cannot leave the input closed.
    chat_input_mode = mode == CHAT_INPUT_TEAM ? CHAT_INPUT_TEAM : CHAT_INPUT_GLOBAL;
    // The prefill is in the line's own bytes already.
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)(prefill ? prefill : ""); *p && n < (size_t)CHAT_INPUT_MAX; p++)
        if (typeable(*p))
            chat_input[n++] = (char)*p;
    chat_input[n] = 0;
}

// The typed text stays in chat_input until the next chat_open overwrites it.
void chat_close() {
    chat_input_mode = CHAT_INPUT_CLOSED;
}

bool chat_is_open() {
    return chat_input_mode != CHAT_INPUT_CLOSED;
}

void chat_input_char(unsigned int codepoint) {
    unsigned char c = input_byte(codepoint);
    // A full line drops further characters; it does not overwrite the last one.
    size_t n = input_length();
    if (!chat_is_open() || n >= (size_t)CHAT_INPUT_MAX || !typeable(c))
        return;
    chat_input[n] = (char)c;
    chat_input[n + 1] = 0;
}

// Encodes the line for the network and decodes it again, so the player sees the text as it
// survives that coding.
void chat_input_shown(char* out, int out_size) {
    char utf8[CHAT_INPUT_MAX * 2 + 1], coded[CHAT_INPUT_MAX + 1];
    input_utf8(utf8);
    network_text_encode(utf8, coded, sizeof coded);
    network_text_decode_string(coded, out, out_size);
}

void chat_input_paste(const char* text) {
    if (!text)
        return;
    // The clipboard holds UTF-8; broken sequences come in as replacements.
    size_t n = input_length();
    const uint8_t* bytes = (const uint8_t*)text;
    int length = (int)strlen(text);
    for (int i = 0; i < length && n < (size_t)CHAT_INPUT_MAX;) {
        // The decoder advances i itself, which is why the loop header has no increment.
        uint32_t code = network_text_utf8_next(bytes, length, &i);
        // Control characters become 0, which typeable rejects, so a pasted line break vanishes and
        // joins the text on either side.
        unsigned char c = code < 0x20 ? 0 : input_byte(code);
        if (typeable(c))
            chat_input[n++] = (char)c;
    }
    chat_input[n] = 0;
}

void chat_input_backspace() {
    size_t n = input_length();
    // One byte is one character here, so this removes a whole accented letter too.
    if (n > 0)
        chat_input[n - 1] = 0;
}

void chat_input_key(int id, int action, int control) {
    if (action == KEY_EVENT_PRESS)
        return;
    switch (id) {
    case ACTION_VIEW_SCORE: // Tab
        if (action == KEY_EVENT_RELEASE)
            chat_complete();
        break;
    case ACTION_PASTE:
        if (control)
            chat_input_paste(game_clipboard());
        break;
    case ACTION_QUIT: chat_close(); break; // Escape
    case ACTION_ENTER:
        chat_send();
        chat_close();
        break;
    case ACTION_BACKSPACE: chat_input_backspace(); break;
    default: break;
    }
}

// Scores two points for an exact character, one for a match that ignores case or for '*' in the
// word, and 0 overall at the first mismatch. "pl" against "Player" gives 1 + 2 = 3. Comparison
// stops at the shorter string, so a word longer than the candidate can still match.
int chat_complete_score(const char* candidate, const char* word) {
    int score = 0;
    for (size_t i = 0; candidate[i] && word[i]; i++) {
        unsigned char c = (unsigned char)candidate[i], w = (unsigned char)word[i];
        if (c == w)
            score += 2;
        else if (w == '*' || tolower(c) == tolower(w))
            score += 1;
        else
            return 0;
    }
    return score;
}

int chat_complete_best(const char* word, const char* const* candidates, int count) {
    int best = -1, best_score = 0;
    for (int i = 0; i < count; i++) {
        int score = chat_complete_score(candidates[i], word);
        // Strictly greater, so the earliest candidate wins a tie and a score of 0 is not chosen.
        if (score > best_score) {
            best = i;
            best_score = score;
        }
    }
    if (best < 0 || !candidates[best][0])
        return -1;
    return best;
}

bool chat_complete() {
    size_t length = input_length();
    if (length == 0)
        return false;
    // Sized for every player slot, both team names and all commands, so the unchecked appends
    // below fit.
    const char* candidates[PLAYERS_MAX + 2 + sizeof COMMANDS / sizeof COMMANDS[0]];
    int count = 0;
    for (int i = 0; i < PLAYERS_MAX; i++)
        if (players[i].connected)
            candidates[count++] = players[i].name;
    candidates[count++] = game_state.teams[0].name;
    candidates[count++] = game_state.teams[1].name;
    for (const char* command : COMMANDS)
        candidates[count++] = command;

    // Only the text after the last space is completed. A trailing space leaves an empty word,
    // which scores 0 everywhere and completes nothing.
    char* space = strrchr(chat_input, ' ');
    char* word = space ? space + 1 : chat_input;
    int best = chat_complete_best(word, candidates, count);
    if (best < 0)
        return false;
    const char* completion = candidates[best];
    size_t completion_length = strnlen(completion, CHAT_INPUT_MAX);
    // length still includes the word about to be replaced, so the test overestimates: "hi Al"
    // completed to "hi Alice" counts 5 + 5 = 10 for a result of 8.
    if (completion_length + length > 127)
        return false;
    // Overwrites the typed word, so the candidate's upper and lower case replaces the player's.
    memmove(word, completion, completion_length);
    word[completion_length] = 0;
    return true;
}

// Returns false for an empty line and sends nothing. The line is not cleared here.
bool chat_send() {
    size_t length = input_length();
    if (length == 0)
        return false;
    // As UTF-8, which network_send_chat writes in the servers' code page.
    char text[CHAT_INPUT_MAX * 2 + 1];
    input_utf8(text);
    network_send_chat(chat_input_mode == CHAT_INPUT_TEAM ? 1 : 0, text);
    return true;
}
