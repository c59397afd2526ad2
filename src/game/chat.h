// Chat and kill-feed history and the centred HUD message. The network handlers
// and the window's global keys write here; the in-game HUD draws it.
//
// Main thread only.
#pragma once

// Message colours, packed red | green << 8 | blue << 16.
constexpr unsigned int CHAT_RED = 255;
constexpr unsigned int CHAT_YELLOW = 65535;
constexpr unsigned int CHAT_WHITE = 16777215;

constexpr int CHAT_CHANNELS = 2;  // 0: chat and system lines, 1: kill feed
constexpr int CHAT_LINES = 9;     // entry 0 is the newest
constexpr int CHAT_TEXT_SIZE = 256;

struct ChatLine {
    char text[CHAT_TEXT_SIZE];
    unsigned int color;
    float time;  // window_time when the line was added
};

extern ChatLine chat_history[CHAT_CHANNELS][CHAT_LINES];

struct HudMessage {
    char text[CHAT_TEXT_SIZE];
    unsigned int color;
    float duration;  // seconds; 0 hides the message
    float start;     // window_time when it was set
};

extern HudMessage hud_message;

// Pushes a line onto a channel (the oldest line is lost), text cut to 255
// characters. Lines of the chat channel are also written to the log.
void chat_add(int channel, unsigned int color, const char* text);

// Shows the centred message for `duration` seconds from now.
void hud_message_show(const char* text, unsigned int color, float duration);

// Hides the centred message.
void hud_message_hide();

// Empties both channels and the message.
void chat_reset();
