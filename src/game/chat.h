// Chat and kill-feed history, the centred HUD message and the chat line being
// typed. The network handlers and the window's global keys write here; the
// in-game screen types into the chat line; the in-game HUD draws all of it.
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

// The in-game chat line: 0 closed, 1 typing a global message, 2 a team one.
// While it is open the camera and the toggle keys ignore the keyboard.
extern int chat_mode;
constexpr int CHAT_INPUT_SIZE = 128;
extern char chat_input[CHAT_INPUT_SIZE];  // at most 127 characters
