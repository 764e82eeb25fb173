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

struct ChatLine {
    char text[CHAT_LINE_MAX + 1];
    uint32_t color;
    float time;              // window clock at arrival
};

struct BigMessage {
    char text[CHAT_LINE_MAX + 1];
    uint32_t color;
    float duration;          // seconds; 0 shows nothing
    float start;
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
