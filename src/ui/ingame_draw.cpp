/*
 * Paints the flat layer over the running game from the shared game state. ingame_render_2d runs
 * once a frame, reads the window size and the clock, and calls one helper for each element; later
 * helpers paint over earlier ones, so the call order is the stacking order. Most helpers begin
 * with their own test and return without drawing when it fails. Lengths are mostly given for a
 * window 600 units high and multiplied by S, while places across the window come from its width in
 * pixels. Little is kept between frames: when aiming began, and the countdown number handled last.
 */
#include "ui/ingame_draw.h"

#include "render/gl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/version.h"
#include "base/config.h"
#include "base/input.h"
#include "audio/sound.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/handlers.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/font.h"
#include "render/texture.h"
#include "render/weapon_art.h"
#include "game/chat.h"
#include "ui/hud_map.h"
#include "ui/hud_scoreboard.h"
#include "ui/hud_text.h"
#include "ui/ingame.h"

namespace {

constexpr uint32_t YELLOW = CHAT_YELLOW;
constexpr uint32_t RED = CHAT_RED;
constexpr uint32_t WHITE = CHAT_WHITE;

// y is the upper edge and the rectangle extends downwards from it, although the y axis points up.
// A bar of height h standing on a base line is therefore drawn at base + h.
void rect(float x, float y, float w, float h) {
    draw_rect(x, y, w, h);
}

void colour4(float r, float g, float b, float a) {
    glColor4f(r, g, b, a);
}

// Points into the player table, so the result is never null, even when there is no joined player
// behind it.
Player* local() {
    return &players[local_player_id];
}

// ================================================================ network statistics

void draw_network_stats(float sx, float S) {
    // The graph is 160 units high and wide, and its base is its top less its size: 380 - 160 =
    // 220. Only the left margin follows the horizontal scale.
    float x0 = 8.0f * sx, top = 380.0f * S, size = 160.0f * S, base = 220.0f * S;
    // A one-pixel frame around the graph.
    if (map_loading)
        colour4(1, 1, 1, 1);
    else
        colour4(0, 0, 0, 1);
    rect(x0 - 1, top + 1, size + 2, 1);
    rect(x0 - 1, base, size + 2, 1);
    rect(x0 - 1, top + 1, 1, size + 2);
    rect(x0 + size, top + 1, 1, size + 2);

    // Starting at 1 keeps the divisions below valid when no sample holds any traffic.
    int largest = 1;
    for (const TrafficSample& t : network_traffic)
        if (t.sent + t.received > largest) largest = t.sent + t.received;
    float w = 4.0f * S;
    // The newest sample stands at the right end.
    for (int i = 0; i < NETWORK_TRAFFIC_SAMPLES; i++) {
        const TrafficSample& t = network_traffic[i];
        float x = x0 + size - (float)(i + 1) * w;
        // Sent and total share one scale, on which the busiest sample fills the full height. With
        // a largest total of 400, a sample of 100 sent and 300 received gives a total of 160 S and
        // a sent part of 40 S.
        float total = (float)(t.sent + t.received) / (float)largest * 160.0f * S;
        float out = (float)t.sent / (float)largest * 160.0f * S;
        // One unit of height stands for 25 ms, so 100 ms reaches 4 S, and anything from 4000 ms
        // stays at the top of the frame.
        float ping = std::fmin((float)t.rtt / 25.0f, 160.0f) * S;
        // The order matters because the bars overlap: the total goes first and the sent part
        // covers its lower end, so the green left visible is the received share. The ping mark
        // comes last to stay on top of both.
        colour4(0, 1, 0, 1);
        rect(x, base + total, w, total);
        colour4(0, 0, 1, 1);
        rect(x, base + out, w, out);
        colour4(1, 0, 0, 1);
        // Only a strip at most 2 S thick is drawn at the height of the ping. A lower ping makes
        // the strip thinner, so it does not reach below the base line.
        rect(x, base + ping, w, std::fmin(ping, 2.0f * S));
    }
    char line[48];
    colour4(1, 1, 1, 1);
    snprintf(line, sizeof line, "out: %i b/s", network_traffic[0].sent);
    hud_text(line, x0, 212.0f * S, 8.0f * S);
    snprintf(line, sizeof line, "in: %i b/s", network_traffic[0].received);
    hud_text(line, x0, 204.0f * S, 8.0f * S);
    snprintf(line, sizeof line, "ping: %i", network_traffic[0].rtt);
    hud_text(line, x0, 196.0f * S, 8.0f * S);
}

// ================================================================ map loading

void draw_loading(float S, float xres, float yres) {
    colour4(1, 1, 1, 1);
    // The height follows the window and the width follows from 4:3, so a window of another shape
    // does not stretch the picture.
    float h = 0.7f * yres, w = h * 4.0f / 3.0f;
    draw_texture(&texture_splash, (xres - w) / 2.0f, 560.0f * S, w, h);

    float bw = 440.0f * S, bh = 20.0f * S;
    float bx = (xres - bw) / 2.0f, by = 0.25f * yres + bh / 2.0f;
    // A size of zero gives an empty bar instead of a division by zero, and the clamp below keeps
    // the bar inside its track when more bytes have arrived than the size says.
    float part = map_size > 0 ? (float)map_transfer_received / (float)map_size : 0.0f;
    part = std::fmax(0.0f, std::fmin(part, 1.0f));
    // The grey track is drawn at full width first, then the yellow part over it from the same left
    // edge. With 512 KB of 2048 KB received the yellow part is 110 S of the 440 S.
    glColor3ub(68, 68, 68);
    draw_texture(&texture_white, bx, by, bw, bh);
    glColor3ub(255, 255, 50);
    draw_texture(&texture_white, bx, by, bw * part, bh);

    char line[64];
    snprintf(line, sizeof line, "Loading Map %iKB/%iKB", map_transfer_received / 1024,
             (int)(map_size / 1024));
    glColor3ub(69, 69, 69);
    hud_text_centred(line, xres / 2.0f, 130.0f * S, 27.0f * S);
    hud_colour(YELLOW);
    snprintf(line, sizeof line, "Cubequarrier %s, a voxel game of two teams", APP_VERSION);
    hud_text(line, 0, 8.0f * S, 8.0f * S);
}

// ================================================================ prompts and spectators

void draw_prompts(float S, float xres) {
    if (selection_menu == MENU_NONE) return;
    hud_colour(RED);
    float y = 61.0f * S, size = 18.0f * S;
    char line[48];
    if (selection_menu == MENU_TEAM) {
        snprintf(line, sizeof line, "Press 1 to join %s", teams[0].name);
        hud_text_centred(line, 0.25f * xres, y, size);
        snprintf(line, sizeof line, "Press 2 to join %s", teams[1].name);
        hud_text_centred(line, 0.75f * xres, y, size);
        hud_text_centred("Press 3 to spectate", 0.5f * xres, y, size);
    } else {
        hud_text_centred("Press 1 to select", 0.25f * xres, y, size);
        hud_text_centred("Press 2 to select", 0.5f * xres, y, size);
        hud_text_centred("Press 3 to select", 0.75f * xres, y, size);
    }
}

// A spectator camera counts only while it is locked to a player; flying free, it shows neither the
// spectator lines nor the respawn countdown, as both helpers ask here.
bool spectating() {
    return camera.mode == CAMERA_FOLLOW || (camera.mode == CAMERA_SPECTATOR && camera.follow_locked);
}

void draw_spectator(float S, float xres, float yres) {
    if (!spectating()) return;
    int id = camera.follow_player & 255;
    const Player* p = &players[id];
    // The name is left out for the local player and for a slot nobody is connected in, but the
    // hint below is still drawn.
    if (id != local_player_id && p->connected) {
        hud_colour(hud_team_colour(p->team));
        hud_text_centred(p->name, 0.5f * xres, 0.25f * yres, 8.0f * S);
    }
    hud_colour(YELLOW);
    hud_text_centred("Click to switch players", 0.5f * xres, yres, 18.0f * S);
}

// Counts down from the time of death and has a side effect: it plays the beeps. They sound only on
// frames that reach this helper, so not while the HUD is hidden or a map is loading.
void draw_countdown(float S, float xres, float now) {
    if (!spectating()) return;
    float left = (float)respawn_seconds - (now - death_time);
    if (!(left > 0.0f)) return;
    // Cut down to whole seconds, so a wait of 5 s shows 2 when 2.4 s have passed, and the last
    // second shows 0.
    int whole = (int)left;
    // This runs every frame, and the comparison with the number handled last lets each one beep
    // once. Numbers 3 and 2 share one sound, 1 has its own, and 0 is silent.
    if (whole != countdown_beep) {
        if (whole <= 3 && whole >= 1 && sound_enabled)
            sound_create(true, whole == 1 ? &sound_beep1 : &sound_beep2, -1, 0, 0, 0);
        // Stored even when no sound was played, so turning sound on in the middle of a second does
        // not cause a late beep.
        countdown_beep = (uint8_t)whole;
    }
    char line[32];
    snprintf(line, sizeof line, "INSERT COIN:%i", whole);
    hud_colour(RED);
    hud_text_centred(line, 0.5f * xres, (camera.follow_locked ? 106.0f : 53.0f) * S, 27.0f * S);
}

// ================================================================ sight, damage

// When the viewed player began to aim, for the growing scope picture.
float aim_since = 0;
// The aiming state of the previous frame. Comparing it with the present one finds the frame on
// which aiming starts, the only one that may set aim_since; setting it on every frame would hold
// the picture at its smallest.
bool was_aiming = false;

void draw_sight(float xres, float yres, float now) {
    const Player* p = camera_viewed_player();
    // The viewed player can be null, so that test has to stay first. Holding the secondary button
    // counts only with the gun in hand and while alive.
    bool aiming = p && p->held_tool == TOOL_GUN && (p->fire_buttons & FIRE_SECONDARY) && p->alive;
    if (aiming && !was_aiming) aim_since = now;
    was_aiming = aiming;
    colour4(1, 1, 1, 1);
    if (aiming) {
        // Grows to its full size within a fifth of a second; the shotgun's
        // sight stays smaller than the rifle's.
        const WeaponArt& art = weapon_art(p->weapon);
        float grow = std::fmin((now - aim_since) / 0.2f, 1.0f);
        // The scale runs from 0.6 to 1: after 0.1 s grow is 0.5 and the picture stands at 0.8 of
        // its full height.
        float s = yres * art.sight_height * (0.6f + 0.4f * grow);
        const Texture* t = art.sight;
        // A texture without a height is treated as square, which avoids dividing by zero.
        float aspect = t->height > 0 ? (float)t->width / (float)t->height : 1.0f;
        draw_texture(t, (xres - s * aspect) / 2.0f, (yres + s) / 2.0f, s * aspect, s);
        return;
    }
    // Rounding the centre down keeps the 16-pixel crosshair on whole pixels in windows of odd
    // size: at 601 pixels wide it starts at 292. It is the one picture here that does not grow
    // with the window, apart from the damage indicator.
    draw_texture(&texture_target, std::floor(xres / 2.0f) - 8.0f, std::floor(yres / 2.0f) + 8.0f, 16,
                 16);
}

void draw_damage(float xres, float yres, float now) {
    // Shown for half a second after a hit. A time of zero or less means no hit so far; without
    // that test the indicator would appear during the first half second of the clock.
    if (!(now - damage_time < 0.5f) || damage_time <= 0) return;
    const Player* p = local();
    // The source is held as two horizontal coordinates, so its second element is set against z,
    // and height plays no part in the direction.
    float dx = damage_source[0] - p->pos.x, dz = damage_source[1] - p->pos.z;
    // Taking the camera's yaw off the direction in the world makes the indicator turn as the
    // player looks around during that half second.
    float angle = std::atan2(dx, dz) - camera.yaw;
    colour4(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture_indicator.texture_id);
    // Texture name 0 means that nothing is loaded, and drawing with it would put a plain 200-pixel
    // square over the middle of the view.
    if (texture_indicator.texture_id) draw_rotated_quad(xres / 2.0f, yres / 2.0f, 200, 200, angle);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// ================================================================ counters and palette

// The player whose counters are shown: the viewed player, or the local
// player while its death camera runs.
const Player* counter_player() {
    const Player* p = camera_viewed_player();
    // In any other case without a viewed player the result stays null, and the health, tool
    // counter and palette helpers then draw nothing.
    if (!p && camera.mode == CAMERA_DEATH) p = local();
    return p;
}

void draw_health(float S, float xres) {
    const Player* p = counter_player();
    if (!p) return;
    bool followed = p != local();
    // Death is tested first, so a dead local player shows 0 whatever its stored health. For a
    // followed player there is no health value to read here, and 100 simply means alive.
    int health = !p->alive ? 0 : followed ? 100 : local_player_health;
    char line[16];
    snprintf(line, sizeof line, "%i", health);
    hud_colour(health <= 30 ? RED : WHITE);
    // The number ends at the middle of the window and the picture begins there, so the pair stays
    // in place whether the number has one digit or three.
    hud_text_right(line, 0.5f * xres, 53.0f * S, 53.0f * S);
    colour4(1, 1, 1, 1);
    draw_texture(&texture_health, 0.5f * xres, 44.0f * S, 32.0f * S, 32.0f * S);
}

void draw_tool_counter(float S, float xres) {
    const Player* p = counter_player();
    if (!p) return;
    bool followed = p != local();
    char line[24];
    const Texture* picture;
    // Extra shift to the left, used only with the block tool: the palette then takes up the 64 S
    // in the corner where the counter would stand.
    float m = 0;
    uint32_t colour = YELLOW;
    if (p->held_tool == TOOL_GUN) {
        // The local player's counts live in variables of their own, those of a followed player in
        // its record.
        int magazine = followed ? p->ammo : local_player_ammo;
        int reserve = followed ? p->ammo_reserve : local_player_ammo_reserve;
        snprintf(line, sizeof line, "%i-%i", magazine, reserve);
        picture = weapon_art(p->weapon).ammo;
        // Only the magazine decides the colour, so 0-50 is red although there are rounds in
        // reserve.
        if (magazine == 0) colour = RED;
    } else if (p->held_tool == TOOL_GRENADE) {
        // A followed player's grenades and blocks are not read from its record; the fixed numbers
        // 3 and 50 stand in for them.
        snprintf(line, sizeof line, "%i", followed ? 3 : local_player_grenades);
        picture = &texture_grenade;
    } else {
        snprintf(line, sizeof line, "%i", followed ? 50 : local_player_blocks);
        picture = &texture_block;
        if (p->held_tool == TOOL_BLOCK) m = 64.0f * S;
    }
    float x = xres - 44.0f * S - m;
    hud_colour(colour);
    hud_text_right(line, x, 53.0f * S, 53.0f * S);
    colour4(1, 1, 1, 1);
    draw_texture(picture, x, 44.0f * S, 32.0f * S, 32.0f * S);
}

void draw_palette(float S, float xres, float now) {
    const Player* p = counter_player();
    if (!p || p->held_tool != TOOL_BLOCK) return;
    int c, r;
    // Packs the first component into the lowest byte, the form palette_find compares: components
    // 1, 2, 3 give 0x030201.
    uint32_t colour = (uint32_t)p->block_color[0] | (uint32_t)p->block_color[1] << 8 |
                      (uint32_t)p->block_color[2] << 16;
    // Column and row are set only when the colour is a palette cell, so they must not be used
    // outside this branch. A colour that is no cell gets no marker.
    if (palette_find(colour, &c, &r)) {
        // The marker changes between black and white four times a second, which keeps it visible
        // against any cell colour.
        float v = ((int)(now * 4.0f) & 1) ? 1.0f : 0.0f;
        colour4(v, v, v, 1);
        // Cells are 8 S apart, and the marker starts 1 S up and to the left of its cell: column 2,
        // row 1 gives xres - 49 S and 57 S. The palette is drawn afterwards and lies over the
        // marker.
        rect(xres + (8.0f * (float)c - 65.0f) * S, (65.0f - 8.0f * (float)r) * S, 8.0f * S, 8.0f * S);
    }
    colour4(1, 1, 1, 1);
    draw_texture(&texture_palette, xres - 64.0f * S, 64.0f * S, 64.0f * S, 64.0f * S);
}

// ================================================================ chat, help

void draw_chat(float S, float xres, float yres, float now) {
    bool typing = chat_mode != 0;
    int visible = 0;
    float widest = 0;
    for (int j = 0; j < 6; j++) {
        const ChatLine& l = chat_history[0][j];
        // Stopping at the first empty or expired line relies on the newest line having index 0.
        // While typing, age is ignored and up to six old lines come back.
        if (!l.text[0] || !(typing || now - l.time < 10.0f)) break;
        visible++;
        float w = font_text_width(l.text, 8.0f * S);
        if (w > widest) widest = w;
    }
    char typed[CHAT_INPUT_SIZE + 2];
    // Two characters more than the input buffer leave room for the cursor mark and the terminator.
    snprintf(typed, sizeof typed, "%s_", chat_input);
    // The lower limit makes the backdrop, with its 16 S of margin, at least half the window wide
    // while typing, so it does not change with every character of a short line.
    if (typing) widest = std::fmax(std::fmax(widest, font_text_width(typed, 8.0f * S)), 0.5f * xres - 16.0f * S);

    float base = 0.15f * yres;
    if (settings.chat_shadow && (visible > 0 || typing)) {
        int lines = visible + (typing ? 2 : 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        colour4(0, 0, 0, 0.5f);
        // Typing adds two lines above the history and raises the upper edge by the same 20 S, so
        // the lower edge stays put. With three lines it runs from 6 S above base to 30 S below, or
        // from 26 S above to 30 S below.
        rect(3.0f * S, base + (typing ? 26.0f : 6.0f) * S, 16.0f * S + widest,
             6.0f * S + 10.0f * S * (float)lines);
        glDisable(GL_BLEND);
    }
    for (int j = 0; j < visible; j++) {
        const ChatLine& l = chat_history[0][j];
        hud_colour(l.color);
        hud_text(l.text, 11.0f * S, base - 10.0f * S * (float)j, 8.0f * S);
    }
    for (int j = 0; j < 6; j++) {
        const ChatLine& l = chat_history[1][j];
        // Unlike the list above, these lines expire after ten seconds even while the player is
        // typing.
        if (!l.text[0] || !(now - l.time < 10.0f)) break;
        hud_colour(l.color);
        hud_text(l.text, 11.0f * S, yres - 22.0f * S - 10.0f * S * (float)j, 8.0f * S);
    }
    if (typing) {
        hud_colour(WHITE);
        hud_text(chat_mode == 2 ? "Team:" : "Global:", 11.0f * S, base + 20.0f * S, 8.0f * S);
        hud_text(typed, 11.0f * S, base + 10.0f * S, 8.0f * S);
    }
}

void draw_controls_help(float S, float xres) {
    static const char* const rows[18][2] = {
        {"Movement", "W S A D"},       {"Fire", "L. Mouse"},        {"Gunsight", "R. Mouse"},
        {"Weapons", "1-4/Wheel"},      {"Reload", "R"},             {"Jump", "Space"},
        {"Crouch", "CTRL"},            {"Sneak", "V"},              {"Sprint", "SHIFT"},
        {"View Score", "TAB"},         {"Map", "M"},                {"Change Team", ","},
        {"Change Weapon", "."},        {"Global Chat", "T"},        {"Team Chat", "Y"},
        {"Color Select", "Arrow Keys"}, {"Grab Color", "E"},        {"Quit", "ESC"},
    };
    // Three columns of six rows in a strip along the top edge, above the team
    // scores (487 S): the team lists start below them at 427 S, spectators in
    // the middle, and the team and gun figures stand in the lower half, so the
    // panel covers none of them, however long the names. Each column is as
    // wide as its own texts.
    constexpr int COLUMNS = 3, PER_COLUMN = 6;
    float size = 13.0f * S, step = 14.0f * S, title = 16.0f * S, space = font_text_width(" ", size);
    float label_w[COLUMNS] = {}, key_w[COLUMNS] = {};
    for (int n = 0; n < 18; n++) {
        label_w[n / PER_COLUMN] = std::fmax(label_w[n / PER_COLUMN], font_text_width(rows[n][0], size));
        key_w[n / PER_COLUMN] = std::fmax(key_w[n / PER_COLUMN], font_text_width(rows[n][1], size));
    }
    // The width is made up of a space at each outer edge, a gap of two spaces between columns and,
    // for each column, its widest label, a space and its widest key text.
    float gap = 2.0f * space, width = 2.0f * space + (float)(COLUMNS - 1) * gap;
    for (int c = 0; c < COLUMNS; c++) width += label_w[c] + space + key_w[c];
    // Centred, but kept clear of the minimap's frame in the top right corner
    // on narrow windows.
    float left = std::fmax(0.0f, std::fmin(0.5f * (xres - width), xres - 152.0f * S - width));
    float top = 598.0f * S, first = top - 2.0f * S - title - 3.0f * S;
    // In units of S, the first row begins at 598 - 2 - 16 - 3 = 577, and five steps of 14, one
    // text height of 13 and a margin of 3 put the lower edge at 491, just above the scores at 487.
    float bottom = first - (float)(PER_COLUMN - 1) * step - size - 3.0f * S;
    // The backdrop is dimmed so that the smaller text stands out on it.
    colour4(0.6f, 0.6f, 0.6f, 1);
    draw_texture(&texture_ui_bg, left, top, width, top - bottom);
    hud_colour(YELLOW);
    hud_text_centred("CONTROLS", left + 0.5f * width, top - 2.0f * S, title);
    float x = left + space;
    for (int n = 0; n < 18; n++) {
        int c = n / PER_COLUMN;
        // On the first row of a new column, x moves on by the width of the column before it, which
        // is why c - 1 is valid here.
        if (n > 0 && n % PER_COLUMN == 0) x += label_w[c - 1] + space + key_w[c - 1] + gap;
        float y = first - (float)(n % PER_COLUMN) * step;
        hud_colour(WHITE);
        // Labels end and key texts begin at a common line within each column, with one space
        // between them.
        hud_text_right(rows[n][0], x + label_w[c], y, size);
        hud_colour(YELLOW);
        hud_text(rows[n][1], x + label_w[c] + space, y, size);
    }
}

// ================================================================ capture bar

void draw_capture_bar(float S, float xres, float yres, float now) {
    if (game_mode != GAMEMODE_TC || capture_progress.received <= 0) return;
    // The index is checked against the number of territories before it is used on the array below.
    if (capture_progress.territory >= territory_state.count) return;
    // Progress is carried forward from the last report, at 0.05 a second for each unit of rate, so
    // the bar moves smoothly between reports. From 0.2 with a rate of 2, three seconds later it
    // stands at 0.5.
    float progress = capture_progress.progress +
                     (now - capture_progress.received) * capture_progress.rate * 0.05f;
    // A full bar is not drawn at all. Below zero, which a negative rate can reach, it is held at
    // empty.
    if (!(progress < 1.0f)) return;
    if (progress < 0) progress = 0;
    const Territory& t = territory_state.territory[capture_progress.territory];
    const Player* p = local();
    // The territory's position has its height in z, counted downwards from 63, while the player's
    // height is y and grows upwards. A z of 40 thus corresponds to a height of 23, and the
    // territory's y is compared with the player's z.
    float dx = p->pos.x - t.pos.x, dz = p->pos.z - t.pos.y, dy = p->pos.y - (63.0f - t.pos.z);
    // Compares squares to avoid a root: 400 is a distance of 20.
    if (dx * dx + dy * dy + dz * dz > 400.0f) return;
    float bw = 440.0f * S, bh = 20.0f * S;
    float bx = (xres - bw) / 2.0f, by = 0.25f * yres + bh / 2.0f;
    // The left part has the colour of the capturing team and the rest that of the present owner. A
    // team number of 2 or more belongs to neither side and gives black.
    hud_colour(capture_progress.team < 2 ? hud_team_colour(capture_progress.team) : 0);
    draw_texture(&texture_white, bx, by, bw * progress, bh);
    hud_colour(t.team < 2 ? hud_team_colour(t.team) : 0);
    draw_texture(&texture_white, bx + bw * progress, by, bw * (1.0f - progress), bh);
}

// ================================================================ player under the crosshair

void draw_target_player(float xres, float yres) {
    if (!hit_test_player) return;
    const Player* me = local();
    bool spectator = me->team == TEAM_SPECTATOR;
    // A player looks through its own eyes; a spectator's camera flies free
    // or follows someone, who is then not the one under the crosshair.
    int viewer = local_player_id;
    if (camera.mode != CAMERA_FIRST_PERSON) {
        // Other cameras, such as the death camera, do not look from a player's eyes, so no name is
        // shown for them.
        if (!spectator || (camera.mode != CAMERA_SPECTATOR && camera.mode != CAMERA_FOLLOW)) return;
        if (camera.mode == CAMERA_FOLLOW || camera.follow_locked) viewer = camera.follow_player & 255;
    }
    HitResult hit;
    if (hit_test(viewer, camera.pos, camera_direction(), RAY_RANGE, &hit) != HIT_PLAYER) return;
    const Player* q = &players[hit.player & 255];
    // Players see only the names of their own team, while a spectator sees both teams.
    if (!spectator && q->team != me->team) return;
    static const char* const parts[4] = {"torso", "head", "arms", "legs"};
    char line[64];
    // The mask keeps the index within the four part names.
    snprintf(line, sizeof line, "%s's %s", q->name, parts[hit.part & 3]);
    hud_colour(spectator ? WHITE : hud_team_colour(q->team));
    hud_text_centred(line, 0.5f * xres, 0.2f * yres, 18.0f * (yres / 600.0f));
}

// ================================================================ exit, message, fps

void draw_exit_question(float S, float xres, float yres, float now) {
    if (!exit_question) return;
    hud_colour(RED);
    hud_text_centred("EXIT GAME? Y/N", 0.5f * xres, 0.5f * yres + 53.0f * S, 53.0f * S);
    // The clock can stand before the stored join time, and a negative span is shown as zero. 125
    // seconds read as 2m5s.
    int played = (int)(now - ingame_join_time);
    if (played < 0) played = 0;
    char line[48];
    snprintf(line, sizeof line, "Playing for %im%is", played / 60, played % 60);
    hud_colour(WHITE);
    hud_text_right(line, xres, yres, 18.0f * S);
}

void draw_message(float S, float xres, float yres, float now) {
    if (!(now - hud_message.start < hud_message.duration) || !hud_message.text[0]) return;
    hud_colour(hud_message.color);
    hud_text_centred(hud_message.text, 0.5f * xres, 0.5f * yres, 18.0f * S);
}

void draw_fps(float S, float yres) {
    if (!settings.show_fps) return;
    // The network statistics' labels end at 188 S, where the frame rate
    // would stand: then it moves below them.
    float top = action_pressed[ACTION_NETWORK_STATS] ? 184.0f * S : 0.33f * yres;
    char line[24];
    hud_colour(WHITE);
    // Without a connection the samples may be left over from earlier, so 0 is shown instead.
    snprintf(line, sizeof line, "%ims", network_connected ? network_traffic[0].rtt : 0);
    hud_text(line, 20.0f * S, top, 11.0f * S);
    snprintf(line, sizeof line, "%i", fps);
    hud_text(line, 20.0f * S, top - 10.0f * S, 11.0f * S);
}

}  // namespace

void ingame_render_2d(UiContext*, float scale_x, float scale_y) {
    float S = scale_y, xres = (float)settings.xres, yres = (float)settings.yres;
    // The clock is read once, so every timed element of a frame works with the same moment.
    float now = window_time();
    const Player* me = local();
    bool menu = selection_menu != MENU_NONE;
    // Without a menu, everyone but a spectator gets the first-person view; with a menu open it is
    // kept only if the camera is not in first-person mode. This is set before the early returns
    // below, so it stays current while a map loads or the HUD is hidden.
    screen_ingame.draw_first_person = (me->team != TEAM_SPECTATOR && !menu) ||
                                   (menu && camera.mode != CAMERA_FIRST_PERSON);
    font_type = 0;

    // Placed before both returns, so the statistics can be watched during loading and with the HUD
    // hidden.
    if (action_pressed[ACTION_NETWORK_STATS]) draw_network_stats(scale_x, S);
    if (map_loading) {
        draw_loading(S, xres, yres);
        colour4(1, 1, 1, 1);
        return;
    }
    if (action_pressed[ACTION_HIDE_HUD]) return;

    draw_prompts(S, xres);
    // The overview camera brings the scoreboard up without a key, and further down it replaces the
    // chat with the controls help and holds back the big map.
    if (action_pressed[ACTION_VIEW_SCORE] || camera.mode == CAMERA_OVERVIEW) hud_draw_scoreboard(S);
    draw_spectator(S, xres, yres);
    draw_countdown(S, xres, now);
    draw_sight(xres, yres, now);
    draw_damage(xres, yres, now);
    draw_health(S, xres);
    draw_tool_counter(S, xres);
    draw_palette(S, xres, now);
    if (camera.mode != CAMERA_OVERVIEW)
        draw_chat(S, xres, yres, now);
    else
        draw_controls_help(S, xres);
    draw_capture_bar(S, xres, yres, now);
    hud_draw_map(action_pressed[ACTION_VIEW_MAP] && camera.mode != CAMERA_OVERVIEW, S, now);
    draw_target_player(xres, yres);
    draw_exit_question(S, xres, yres, now);
    draw_message(S, xres, yres, now);
    draw_fps(S, yres);
    // Leaves the current colour white, since textures drawn later would otherwise take on the last
    // text colour.
    colour4(1, 1, 1, 1);
}
