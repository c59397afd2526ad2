/*
 * Runs the in-game screen: it turns key, mouse and scroll events into changes to the local player,
 * the camera, the menus and the chat line, and into packets for the server. The screen_ingame
 * table at the end hands its callbacks to the window layer and renderer. Keys go to the chat line
 * first while it is open, then to the open menu, then to tools and camera. Joining takes two
 * steps, with join_team holding the team until a gun is picked. Demos and local maps use the same
 * screen without a connection.
 */
#include "ui/ingame.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "base/clock.h"
#include "base/config.h"
#include "base/file.h"
#include "base/log.h"
#include "base/input.h"
#include "ui/display.h"
#include "audio/sound.h"
#include "game/session.h"
#include "game/camera.h"
#include "game/grenade.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/demo.h"
#include "net/maptransfer.h"
#include "net/handlers.h"
#include "net/network.h"
#include "net/packets.h"
#include "render/player_draw.h"
#include "render/texture.h"
#include "game/chat.h"
#include "ui/ingame_draw.h"
#include "ui/serverlist.h"
#include "world/chunk.h"
#include "world/map.h"

bool ingame_local_map = false;
int selection_menu = MENU_NONE;
// Team picked in the team menu, kept until the gun menu's choice sends the join.
uint8_t join_team = 0;
bool exit_question = false;
// Set when the screen starts and again when a join is sent.
float ingame_join_time = 0.0f;

// Keeps weapon_menu_open in step with selection_menu; setting selection_menu directly would let
// the two disagree.
void ingame_set_menu(int menu) {
    selection_menu = menu;
    weapon_menu_open = menu != MENU_NONE;
}

void ingame_session_reset() {
    ingame_set_menu(MENU_NONE);
    join_team = 0;
    exit_question = false;
    ingame_local_map = false;
}

bool ingame_joined() {
    return network_connected && network_spawned;
}

void ingame_team_menu_open() {
    // Does nothing once the player has spawned.
    if (!network_spawned) ingame_set_menu(MENU_TEAM);
}

// ================================================================ palette

bool palette_find(uint32_t colour, int* column, int* row) {
    // Compares only the low 24 bits. column and row are left untouched when the colour is not in
    // the palette.
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            if (palette_colour(c, r) == (colour & 0xFFFFFFu)) {
                *column = c;
                *row = r;
                return true;
            }
    return false;
}

// Moves one cell in the 8 by 8 palette, wrapping at the edges. Other actions return the colour
// unchanged.
uint32_t palette_step(uint32_t colour, int action) {
    int c, r;
    if (action != ACTION_CUBE_COLOR_UP && action != ACTION_CUBE_COLOR_DOWN &&
        action != ACTION_CUBE_COLOR_LEFT && action != ACTION_CUBE_COLOR_RIGHT)
        return colour;
    // A colour from outside the palette, such as a sampled one, has no cell to move from, so the
    // first step goes to a fixed grey.
    if (!palette_find(colour, &c, &r)) return 111u | 111u << 8 | 111u << 16;
    switch (action) {
    // Adding 7 modulo 8 steps back by one without going negative: row 0 becomes 7.
    case ACTION_CUBE_COLOR_UP: r = (r + 7) % 8; break;
    case ACTION_CUBE_COLOR_DOWN: r = (r + 1) % 8; break;
    case ACTION_CUBE_COLOR_LEFT: c = (c + 7) % 8; break;
    default: c = (c + 1) % 8; break;
    }
    return palette_colour(c, r);
}

// ================================================================ chat completion

namespace {

// Rates how well the typed word matches the candidate's start: 2 for an equal character, 1 for a
// difference in case or a typed '*', and 0 overall at the first mismatch. "/me" against "/medkit"
// scores 6, "/Me" scores 5.
int completion_score(const char* typed, size_t typed_len, const char* candidate) {
    size_t n = std::min(typed_len, strlen(candidate));
    int score = 0;
    for (size_t i = 0; i < n; i++) {
        char a = typed[i], b = candidate[i];
        if (a == b)
            score += 2;
        else if (a == '*' || tolower((unsigned char)a) == tolower((unsigned char)b))
            score += 1;
        else
            return 0;
    }
    return score;
}

}  // namespace

// Replaces the last word of the line with the best candidate; false leaves the line unchanged. For
// "hi /me" the word starts at index 3, and "/medkit" makes it "hi /medkit".
bool chat_complete(char line[CHAT_INPUT_SIZE], const char* const* candidates, int count) {
    size_t len = strnlen(line, CHAT_INPUT_SIZE - 1);
    if (len == 0) return false;
    const char* space = static_cast<const char*>(memrchr(line, ' ', len));
    size_t word = space ? (size_t)(space - line) + 1 : 0;
    int best = -1, best_score = 0;
    for (int i = 0; i < count; i++) {
        int s = completion_score(line + word, len - word, candidates[i]);
        // Strictly greater, so the earliest candidate wins a tie, and an empty word after a
        // trailing space, which scores 0, matches nothing.
        if (s > best_score) {
            best_score = s;
            best = i;
        }
    }
    if (best < 0) return false;
    size_t add = strlen(candidates[best]);
    // word is never above len, so this bound also covers word + add and the zero byte.
    if (len + add > CHAT_INPUT_SIZE - 1) return false;
    memcpy(line + word, candidates[best], add);
    line[word + add] = 0;
    return true;
}

// ================================================================ the screen

namespace {

constexpr int KEY_RELEASED = 0;
constexpr int KEY_PRESSED = 1;

Player* local() {
    return &players[local_player_id];
}

// Switches between steering the camera and a free cursor. The flag and the window's cursor state
// must change together, so callers go through here.
void capture(bool captured) {
    camera_cursor_released = !captured;
    window_capture_cursor(captured);
    if (captured) camera_mouse_forget();
}

// Stamps both times and raises the switching flag as one step; each path that changes the held
// tool calls it.
void mark_tool_switch(Player* p, float now) {
    p->item_switch_time = now;
    p->item_ready_time = now;
    p->item_switching = 1;
}

void play_switch_sound() {
    if (sound_enabled) sound_create(true, &sound_switch, -1, 0, 0, 0);
}

// Packs red into the low byte: {255, 128, 0} becomes 0x0080FF.
uint32_t local_block_colour() {
    const uint8_t* c = local()->block_color;
    return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16;
}

// Updates the local copy and tells the server, so both hold the same colour.
void adopt_block_colour(uint32_t colour) {
    Player* p = local();
    p->block_color[0] = (uint8_t)colour;
    p->block_color[1] = (uint8_t)(colour >> 8);
    p->block_color[2] = (uint8_t)(colour >> 16);
    network_send_packet(PacketBlockColour{local_player_id, wire_colour_unpack(colour & 0xFFFFFFu)});
}

// Mode 1 talks to all, 2 to the team. A mode other than 0 sends every later key to chat_key. A
// line that is too long is cut to fit.
void open_chat(int mode, const char* line) {
    chat_mode = mode;
    snprintf(chat_input, sizeof chat_input, "%s", line);
}

// Sends the join only; closing the menu is left to the caller, and network_spawned does not change
// here.
void send_join(int team, int gun) {
    Player* p = local();
    PacketPlayerInfo info{};
    info.player_id = local_player_id;
    info.team = (int8_t)team;
    info.weapon = (uint8_t)gun;
    info.held_tool = TOOL_GUN;
    info.kills = 0;
    info.colour = wire_colour_unpack(local_block_colour());
    info.name = std::string_view(settings.name, strnlen(settings.name, sizeof settings.name));
    (void)p;
    network_send_packet(info);
    ingame_join_time = window_time();
}

// Team menu (team 0, 1 or 255) and gun menu choices.
void choose(int menu, int choice) {
    // Without a connection there is nobody to tell, so a choice just closes the menu.
    if (!network_connected) {
        ingame_set_menu(MENU_NONE);
        return;
    }
    bool joined = network_spawned;
    if (menu == MENU_TEAM) {
        // The third entry is the spectators, sent as 255.
        int team = choice == 2 ? 255 : choice;
        if (joined) {
            network_send_packet(PacketChangeTeam{local_player_id, (uint8_t)team});
            ingame_set_menu(MENU_NONE);
        } else if (team == 255) {
            // Spectators need no gun choice, so the join goes out at once with the current weapon.
            send_join(team, local()->weapon);
            ingame_set_menu(MENU_NONE);
        } else {
            join_team = (uint8_t)team;
            ingame_set_menu(MENU_GUN);
        }
        return;
    }
    if (joined)
        network_send_packet(PacketChangeWeapon{local_player_id, (uint8_t)choice});
    else
        send_join(join_team, choice);
    ingame_set_menu(MENU_NONE);
}

void select_tool(int tool, float now) {
    Player* p = local();
    // Picking the held tool again must not overwrite the last tool with itself, or the last-tool
    // key would have nothing to go back to.
    if (p->held_tool == tool) return;
    local_player_last_tool = p->held_tool;
    p->held_tool = (uint8_t)tool;
    play_switch_sound();
    mark_tool_switch(p, now);
}

// The colour under the crosshair: a block as it looks (damage darkens it), a
// player's block colour, or the sky.
uint32_t sample_colour() {
    Vec3f dir = camera_direction();
    HitResult hit;
    int kind = hit_test(local_player_id, camera.pos, dir, RAY_RANGE, &hit);
    if (kind == HIT_BLOCK) {
        // The map counts its third axis downwards: block height 0 is stored at 63, and 63 at 0.
        uint32_t c = map_color_swap(map_get_color(hit.x, hit.z, 63 - hit.y)) & 0xFFFFFFu;
        return block_damage_shade(c, block_damage_of(hit.x, hit.y, hit.z));
    }
    if (kind == HIT_PLAYER) {
        const uint8_t* c = players[hit.player].block_color;
        return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16;
    }
    // Fractions become bytes by cutting off: 0.5 gives 127.
    uint32_t r = (uint32_t)(fog_colour[0] * 255.0f), g = (uint32_t)(fog_colour[1] * 255.0f),
             b = (uint32_t)(fog_colour[2] * 255.0f);
    return r | g << 8 | b << 16;
}

void candidates_complete() {
    static const char* const commands[] = {"/help",      "/medkit", "/squad", "/votekick",
                                           "/login",     "/airstrike", "/streak", "/ratio",
                                           "/intel",     "/time",   "/admin", "/ping"};
    // Room for every player, the two teams and the 12 commands; a longer command table needs a
    // larger number here. Players come first and so win ties.
    const char* list[PLAYERS_MAX + 2 + 12];
    int n = 0;
    for (int i = 0; i < PLAYERS_MAX; i++)
        if (players[i].connected && players[i].name[0]) list[n++] = players[i].name;
    static char team_names[2][sizeof teams[0].name];
    for (int t = 0; t < 2; t++) {
        memcpy(team_names[t], teams[t].name, sizeof team_names[t]);
        // The copies are forced to end in a zero byte, because the completion reads them with
        // strlen.
        team_names[t][sizeof team_names[t] - 1] = 0;
        list[n++] = team_names[t];
    }
    for (const char* c : commands) list[n++] = c;
    chat_complete(chat_input, list, n);
}

void chat_key(int action, int key_state, int ctrl) {
    // Presses are dropped, while releases and any other state, such as a key repeat, act.
    // Completion further down insists on a release.
    if (key_state == KEY_PRESSED) return;
    size_t len = strnlen(chat_input, CHAT_INPUT_SIZE - 1);
    switch (action) {
    case ACTION_PASTE: {
        if (!ctrl) break;
        const char* clip = window_clipboard_text();
        if (!clip) break;
        // A longer clipboard text is cut to the space left, keeping one byte for the ending zero.
        size_t room = CHAT_INPUT_SIZE - 1 - len;
        size_t add = strnlen(clip, room);
        memcpy(chat_input + len, clip, add);
        chat_input[len + add] = 0;
        break;
    }
    case ACTION_VIEW_SCORE:
        if (key_state == KEY_RELEASED && len > 0) candidates_complete();
        break;
    case ACTION_CHAT_SEND:
        // An empty line, or one typed without a connection, is not sent, but the chat closes
        // either way.
        if (len > 0 && network_connected) {
            PacketChat chat{};
            chat.player_id = local_player_id;
            chat.chat_type = chat_mode == 2 ? CHAT_TYPE_TEAM : CHAT_TYPE_ALL;
            chat.text = std::string_view(chat_input, len);
            network_send_packet(chat);
        }
        chat_mode = 0;
        break;
    // The typed text is not cleared here; open_chat overwrites it the next time.
    case ACTION_QUIT_GAME: chat_mode = 0; break;
    case ACTION_CHAT_ERASE:
        if (len > 0) chat_input[len - 1] = 0;
        break;
    default: break;
    }
}

void volume_change(int action) {
    int v = settings.vol;
    // Clamping before the step keeps the result within 0 to 10: up from 10 gives 9 + 1, down from
    // 0 gives 1 - 1.
    v = action == ACTION_VOLUME_UP ? std::min(v, 9) + 1 : std::max(v, 1) - 1;
    settings.vol = v;
    if (sound_enabled) sound_set_volume(v);
    char line[32];
    snprintf(line, sizeof line, "Volume: %i", v);
    chat_add(0, CHAT_RED, line);
}

void leave_game() {
    network_disconnect();
    screen_change(&screen_serverlist);
}

// Runs on each switch to this screen, so leftover chat input mode and the exit question do not
// carry over.
void ingame_init() {
    chat_mode = 0;
    exit_question = false;
    // A menu left open by an earlier connection does not follow into a demo
    // or a local map: without a connection there is no team or gun to choose.
    if (!network_connected) ingame_set_menu(MENU_NONE);
    ingame_join_time = window_time();
    capture(true);
}

// The key of the last menu choice, while its release is dispatched.
int menu_key = -1;

void ingame_on_key(int action, int key_state, int ctrl, int key) {
    if (chat_mode != 0) {
        chat_key(action, key_state, ctrl);
        return;
    }
    // A new press ends the hold that a menu choice put on its key. Everything after the next line
    // acts on release.
    if (key_state == KEY_PRESSED) menu_key = -1;
    if (key_state != KEY_RELEASED) return;
    Player* p = local();
    float now = window_time();

    if (!network_connected) {
        switch (action) {
        case ACTION_CAMERA_MODE_0:
        case ACTION_CAMERA_MODE_1:
        // Relies on the camera mode actions being numbered in the same order as the modes. Mode 2
        // is left out because it needs its own start routine.
        case ACTION_CAMERA_MODE_3: camera.mode = action - ACTION_CAMERA_MODE_0; break;
        case ACTION_CAMERA_MODE_2: camera_start_spectator(); break;
        case ACTION_SNEAK:
            log_debug("%f,%f,%f,%f,%f", camera.pos.x, camera.pos.y, camera.pos.z, camera.yaw,
                      camera.pitch);
            p->pos = p->render_pos = {256.0f, 63.0f, 256.0f};
            break;
        case ACTION_CROUCH: p->alive = !p->alive; break;
        default: break;
        }
    }

    if (action == ACTION_LAST_TOOL) {
        // Swaps the held and the last tool, so using the key twice returns to the first.
        uint8_t held = p->held_tool;
        p->held_tool = local_player_last_tool;
        local_player_last_tool = held;
        mark_tool_switch(p, now);
    }
    if (action == ACTION_VOLUME_UP || action == ACTION_VOLUME_DOWN) volume_change(action);
    if (action == ACTION_ANSWER_NO && exit_question) {
        exit_question = false;
        capture(true);
    }
    if (action == ACTION_CHAT_TEAM_YES) {
        // One action serves as the yes to the exit question and, when no question is shown, as the
        // key for team chat.
        if (exit_question) {
            exit_question = false;
            leave_game();
            // Another screen is current now, so nothing below may act on this key.
            return;
        }
        open_chat(2, "");
    }
    if (action == ACTION_CHAT_COMMAND) open_chat(1, "/");
    if (action == ACTION_CHAT_GLOBAL) open_chat(1, "");

    bool select = action == ACTION_SELECT_1 || action == ACTION_SELECT_2 || action == ACTION_SELECT_3;
    if (select && selection_menu != MENU_NONE) {
        // The three select actions are consecutive, giving choices 0 to 2.
        choose(selection_menu, action - ACTION_SELECT_1);
        // The choice may have closed the menu already, so a tool action from the same key release
        // would pass the menu test below; the remembered key stops it.
        menu_key = key;
        return;
    }

    // The select keys share 1 to 3 with the tool keys: a key that a menu
    // takes leaves the held tool as it is.
    bool tool_key = action >= ACTION_TOOL_SPADE && action <= ACTION_TOOL_GRENADE;
    // Tools, palette and reload work only in first person, since other modes show no held tool of
    // the local player to act on.
    if (camera.mode == CAMERA_FIRST_PERSON &&
        !(tool_key && (selection_menu != MENU_NONE || key == menu_key))) {
        switch (action) {
        case ACTION_TOOL_SPADE: select_tool(TOOL_SPADE, now); break;
        case ACTION_TOOL_BLOCK: select_tool(TOOL_BLOCK, now); break;
        case ACTION_TOOL_GUN: select_tool(TOOL_GUN, now); break;
        case ACTION_TOOL_GRENADE: select_tool(TOOL_GRENADE, now); break;
        case ACTION_CUBE_COLOR_UP:
        case ACTION_CUBE_COLOR_DOWN:
        case ACTION_CUBE_COLOR_LEFT:
        case ACTION_CUBE_COLOR_RIGHT:
            if (p->held_tool == TOOL_BLOCK) adopt_block_colour(palette_step(local_block_colour(), action));
            break;
        case ACTION_RELOAD:
            if (p->held_tool == TOOL_GUN) reload_start(now);
            break;
        default: break;
        }
    }

    if (action == ACTION_SNEAK && (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_FOLLOW))
        camera.follow_locked = !camera.follow_locked;

    // The first choice after connecting cannot be skipped, but its gun menu
    // goes back to the team menu, so a team picked by mistake can be changed.
    bool locked_menu = network_connected && !network_spawned;
    // A menu's own key opens it, swaps it for the other menu or closes it, while the quit key only
    // closes. Before the first spawn no menu can be closed, so the quit key then goes on to the
    // exit question.
    if (action == ACTION_CHANGE_TEAM || action == ACTION_CHANGE_WEAPON || action == ACTION_QUIT_GAME) {
        int own = action == ACTION_CHANGE_WEAPON ? MENU_GUN : MENU_TEAM;
        if (selection_menu != MENU_NONE && (action == ACTION_QUIT_GAME || selection_menu == own)) {
            if (!locked_menu) {
                ingame_set_menu(MENU_NONE);
                // Leaving here keeps the quit key that closed a menu from raising the exit
                // question as well.
                return;
            }
        } else if (locked_menu && action == ACTION_CHANGE_TEAM && selection_menu == MENU_GUN) {
            ingame_set_menu(MENU_TEAM);
        } else if (action != ACTION_QUIT_GAME && !locked_menu && !demo_playing()) {
            // A demo's viewer has no team or gun of their own to choose.
            ingame_set_menu(own);
        }
    }

    if (action == ACTION_QUIT_GAME) {
        // A second use of the key withdraws the question; the cursor is free for as long as it is
        // shown.
        exit_question = !exit_question;
        capture(!exit_question);
    }

    if (action == ACTION_CUBE_COLOR_SAMPLE && p->held_tool == TOOL_BLOCK) {
        // Sampling counts as a tool switch, with the same timing as changing tools.
        mark_tool_switch(p, now);
        adopt_block_colour(sample_colour());
    }
}

void ingame_on_scroll(double offset) {
    if (camera.mode != CAMERA_FIRST_PERSON || offset == 0) return;
    Player* p = local();
    float now = window_time();
    // During a fast scroll the switch is still running, so the last tool stays the one held before
    // the scroll began.
    if (!p->item_switching) local_player_last_tool = p->held_tool;
    bool blocks = local_player_blocks > 0;
    bool ammo = local_player_ammo > 0 || local_player_ammo_reserve > 0;
    bool grenades = local_player_grenades > 0;
    auto usable = [&](int t) {
        return t == TOOL_SPADE || (t == TOOL_BLOCK && blocks) || (t == TOOL_GUN && ammo) ||
               (t == TOOL_GRENADE && grenades);
    };
    int t = p->held_tool & 3;
    // Adding 3 modulo 4 is one step back: from 0 it leads to 3.
    int step = offset < 0 ? 1 : 3;
    // Ends in any case, because the spade is always usable; tools without blocks, ammunition or
    // grenades are passed over.
    do t = (t + step) % 4;
    while (!usable(t));
    p->held_tool = (uint8_t)t;
    play_switch_sound();
    mark_tool_switch(p, now);
}

// A spectator may follow players of either team, anyone else only their own team.
bool follow_qualifies(int id, bool need_alive) {
    const Player* q = &players[id];
    if (!q->connected || (need_alive && !q->alive)) return false;
    if (local()->team == TEAM_SPECTATOR) return q->team != TEAM_SPECTATOR;
    return q->team == local()->team;
}

// Walks down the player numbers, 5 to 4 and 0 to 255, and takes the first that qualifies, dead
// players included. The current target comes up again only after a full round; if nobody qualifies
// it stays.
void follow_previous() {
    int id = camera.follow_player & 255;
    for (int step = 0; step < 512; step++) {
        id = (id + 255) % 256;
        if (follow_qualifies(id, false)) {
            camera.follow_player = id;
            return;
        }
    }
}

// Picks the closest living player other than the current target. Squared distances are enough for
// comparing, and with no match the target stays.
void follow_nearest() {
    int best = -1;
    float best_d = 0;
    for (int i = 0; i < PLAYERS_MAX; i++) {
        if (i == camera.follow_player || !follow_qualifies(i, true)) continue;
        const Vec3f& q = players[i].pos;
        float dx = q.x - camera.pos.x, dy = q.y - camera.pos.y, dz = q.z - camera.pos.z;
        float d = dx * dx + dy * dy + dz * dz;
        if (best < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    if (best >= 0) camera.follow_player = best;
}

// The caller has checked that a grenade is left. The fuse burns from the button press: held for
// 1.2 seconds, it has 1.8 left.
void throw_grenade(Player* p, float now) {
    local_player_grenades--;
    float fuse = 3.0f - (now - p->primary_time);
    if (fuse < 0) fuse = 0;
    Vec3f d = camera_direction();
    Vec3f v = {d.x + p->velocity.x, d.y + p->velocity.y, d.z + p->velocity.z};
    // Held for the full 3 seconds, the grenade gets no speed and stays where the camera is.
    if (fuse == 0) v = {0, 0, 0};
    PacketGrenade g{};
    g.player_id = local_player_id;
    g.fuse_time = fuse;
    g.pos = internal_point_to_wire({camera.pos.x, camera.pos.y, camera.pos.z});
    g.velocity = internal_dir_to_wire({v.x, v.y, v.z});
    network_send_packet(g);
    // The packet that was sent also creates the local grenade, so both start from the same values.
    grenade_add(g, now);
    p->item_use_time = now;
}

void ingame_on_mouse_button(double, double, int button, int state, int) {
    Player* p = local();
    float now = window_time();
    bool first = camera.mode == CAMERA_FIRST_PERSON;
    bool press = state == MOUSE_PRESSED;
    // At least half a second must pass after the last use before the next grenade.
    bool ready = now - p->item_use_time >= 0.5f;

    if (button == MOUSE_BUTTON_LEFT) {
        // Must be set on the press, because throw_grenade measures the holding time from it on
        // release.
        if (press) p->primary_time = now;
        // The press only plays the pin sound; the throw, and the loss of a grenade, come with the
        // release.
        if (first && p->held_tool == TOOL_GRENADE && local_player_grenades > 0 && ready) {
            if (press) {
                if (sound_enabled) sound_create(true, &sound_grenade_pin, -1, 0, 0, 0);
            } else {
                throw_grenade(p, now);
            }
        }
        if (press && tools_gun_primary_press(now)) hud_message_show("RELOAD", CHAT_RED, 0.4f);
        if (press && (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_FOLLOW)) {
            follow_previous();
            if (camera.mode == CAMERA_SPECTATOR) camera.follow_locked = 1;
        }
    } else if (button == MOUSE_BUTTON_MIDDLE) {
        if (press && camera.mode == CAMERA_FOLLOW) follow_nearest();
    } else if (button == MOUSE_BUTTON_RIGHT) {
        // With hold_down_sights off, each press flips the sights on or off; during a tool switch
        // it is ignored.
        if (press && p->held_tool == TOOL_GUN && !settings.hold_down_sights && !p->item_switching)
            p->fire_buttons ^= FIRE_SECONDARY;
        BlockCell c;
        // The press stores the line's first cell, and the release hands that cell on to finish the
        // line. A press that is refused leaves nothing pending.
        if (press && tools_block_line_press(now, &c)) block_line_start = {c.x, c.y, c.z, true};
        if (!press) {
            if (block_line_start.pending)
                tools_block_line_release({block_line_start.x, block_line_start.y, block_line_start.z}, now);
            // Cleared on every release, so one start cell cannot serve two lines.
            block_line_start.pending = false;
        }
    }
}

// The 3D overlay: tool carousel, the open menu's figures, game-mode icon.
void ingame_render_3d() {
    hud_overlay_3d(selection_menu);
}

}  // namespace

// Filled by position, so the entries must stay in the order of the descriptor's fields.
Screen screen_ingame = {
    ingame_init,             // init
    ingame_render_3d,        // render_3d
    ingame_render_2d,        // render_2d
    ingame_on_key,           // on_key
    camera_mouse_move,       // on_mouse_move
    ingame_on_mouse_button,  // on_mouse_button
    ingame_on_scroll,        // on_scroll
    nullptr,                 // on_touch
    nullptr,                 // ui_image
    true,                    // draw_world
    false,                   // draw_first_person
    nullptr,                 // ui
};

// Opens a map or demo file without a server. False means that the path is not a regular file or
// could not be read; true for a demo says only that it was recognised, even if it could not be
// played.
bool ingame_join_local_map(const char* path) {
    struct stat info;
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // A demo plays in this screen; one that cannot be played leaves the
    // screen as it is (the reason is logged and in the chat).
    if (demo_file_is_demo(path)) {
        if (demo_play_start(path)) {
            ingame_local_map = false;
            screen_change(&screen_ingame);
        }
        return true;
    }
    size_t size = 0;
    uint8_t* data = file_try_load(path, &size);
    if (!data) {
        log_error("Could not read map file '%s'", path);
        return false;
    }
    // Decoded outside the lock: the chunk workers keep reading the old map.
    MapStore fresh{};
    int complete = mapstore_create(&fresh, MAP_WIDTH, MAP_HEIGHT, MAP_DEPTH, data, size);
    free(data);
    map_replace(&fresh);
    // A damaged file still shows what could be decoded.
    if (!complete) log_warn("Map file '%s' is damaged; showing the part that could be read", path);
    // Must follow the replacement, so that the meshes are built from the new map.
    chunk_remesh_all();

    // The reset comes before the player, camera and local map flag are set, so it cannot undo
    // them.
    session_reset();
    Player* p = &players[local_player_id];
    // No server will spawn the player here, so they are made connected and alive by hand, on team
    // 0 in the middle of the map.
    p->connected = 1;
    p->alive = 1;
    p->team = 0;
    p->pos = p->render_pos = {256.0f, 63.0f, 256.0f};
    camera.mode = CAMERA_FIRST_PERSON;
    ingame_local_map = true;
    screen_change(&screen_ingame);
    log_info("Viewing local map '%s'", path);
    return true;
}
