/*
 * Stores chat lines and the centred message in plain globals stamped with window_time; nothing
 * here expires them, so their age has to be worked out from the stamps.
 */
#include "game/chat.h"

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/log.h"

ChatLine chat_history[CHAT_CHANNELS][CHAT_LINES];
HudMessage hud_message;
int chat_mode = 0;
char chat_input[CHAT_INPUT_SIZE];

static void copy_text(char* dst, const char* src) {
    // A null text is stored as an empty string.
    snprintf(dst, CHAT_TEXT_SIZE, "%s", src ? src : "");
}

void chat_add(int channel, unsigned int color, const char* text) {
    if (channel < 0 || channel >= CHAT_CHANNELS) return;
    ChatLine* lines = chat_history[channel];
    // Entries 0 to 7 move to 1 to 8; the ranges overlap, which memcpy does not allow.
    memmove(&lines[1], &lines[0], sizeof(ChatLine) * (CHAT_LINES - 1));
    copy_text(lines[0].text, text);
    lines[0].color = color;
    lines[0].time = window_time();
    log_info("%s", lines[0].text);
}

void hud_message_show(const char* text, unsigned int color, float duration) {
    copy_text(hud_message.text, text);
    hud_message.color = color;
    hud_message.duration = duration;
    hud_message.start = window_time();
}

void hud_message_hide() {
    hud_message.duration = 0.0f;
}

void chat_reset() {
    memset(chat_history, 0, sizeof(chat_history));
    memset(&hud_message, 0, sizeof(hud_message));
}
