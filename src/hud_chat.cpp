/*
 * Stores chat lines, events and the notice in fixed buffers, each stamped with window_time() on
 * arrival. Nothing expires here; text stays until it is pushed out, replaced or cleared.
 */
#include "hud_chat.h"

#include <cstring>

#include "log.h"
#include "window.h"

ChatLine message_lists[CHAT_CHANNELS][CHAT_LINES];
BigMessage big_message;

static void copy_text(char* out, const char* text) {
    // A 300-byte text keeps 255 bytes, and the terminator takes the buffer's last place.
    size_t n = strnlen(text, CHAT_LINE_MAX);
    memcpy(out, text, n);
    out[n] = 0;
}

void chat_add(int channel, uint32_t color, const char* text) {
    if (channel < 0 || channel >= CHAT_CHANNELS || !text)
        return;
    ChatLine* lines = message_lists[channel];
    memmove(&lines[1], &lines[0], sizeof(ChatLine) * (CHAT_LINES - 1));
    copy_text(lines[0].text, text);
    lines[0].color = color;
    lines[0].time = window_time();
    if (channel == CHAT_CHANNEL_CHAT)
        log_info("%s", lines[0].text);
}

void chat_big_message(const char* text, float duration, uint32_t color) {
    copy_text(big_message.text, text ? text : "");
    big_message.color = color;
    big_message.duration = duration;
    big_message.start = window_time();
}

void chat_clear() {
    memset(message_lists, 0, sizeof message_lists);
    memset(&big_message, 0, sizeof big_message);
}
