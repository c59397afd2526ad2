/*
 * Wraps the font renderer, shifting x by the measured text width for centred and right-aligned
 * text, and sets the GL colour from packed values.
 */
#include "ui/hud_text.h"

#include "render/gl.h"

#include "game/chat.h"
#include "net/maptransfer.h"
#include "render/font.h"

void hud_colour(uint32_t c, float k) {
    // Red is the low byte: 0x0000FF gives (1, 0, 0) at scale 1.
    glColor3f((float)(c & 255) / 255.0f * k, (float)(c >> 8 & 255) / 255.0f * k,
              (float)(c >> 16 & 255) / 255.0f * k);
}

void hud_text(const char* text, float x, float y, float size) {
    font_render(text, x, y, size);
}

void hud_text_centred(const char* text, float x, float y, float size) {
    font_render(text, x - font_text_width(text, size) / 2.0f, y, size);
}

void hud_text_right(const char* text, float x, float y, float size) {
    font_render(text, x - font_text_width(text, size), y, size);
}

uint32_t hud_team_colour(int team) {
    return team == 0 || team == 1 ? team_colour_packed(team) : CHAT_WHITE;
}
