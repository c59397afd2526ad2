#include "ui/ingame.h"

#include <cstdlib>
#include <sys/stat.h>

#include "app/config.h"
#include "app/file.h"
#include "app/log.h"
#include "app/window.h"
#include "game/camera.h"
#include "game/player.h"
#include "net/demo.h"
#include "world/chunk.h"
#include "world/map.h"

int chat_mode = 0;
char chat_input[CHAT_INPUT_SIZE];
BlockLineStart block_line_start;
bool ingame_local_map = false;

namespace {

void ingame_init() {
    chat_mode = 0;
    camera_cursor_released = false;
    window_capture_cursor(true);
    camera_mouse_forget();
}

constexpr int KEY_RELEASED = 0;

// In-game actions act on release, so the key that opens the chat never types
// its own character.
void ingame_on_key(int action, int key_state, int, int) {
    if (chat_mode != 0 || key_state != KEY_RELEASED) return;
    Player* local = &players[local_player_id];
    if (ingame_local_map) {
        switch (action) {
        case ACTION_CAMERA_MODE_0:
        case ACTION_CAMERA_MODE_1:
        case ACTION_CAMERA_MODE_2:
        case ACTION_CAMERA_MODE_3: camera.mode = action - ACTION_CAMERA_MODE_0; break;
        case ACTION_SNEAK:
            log_debug("%f,%f,%f,%f,%f", camera.pos.x, camera.pos.y, camera.pos.z, camera.yaw,
                      camera.pitch);
            local->pos = local->render_pos = {256.0f, 63.0f, 256.0f};
            break;
        case ACTION_CROUCH: local->alive = !local->alive; break;
        default: break;
        }
    }
    if (action == ACTION_SNEAK &&
        (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_FOLLOW))
        camera.follow_locked = !camera.follow_locked;
}

}  // namespace

Hud hud_ingame = {
    ingame_init,       // init
    nullptr,           // render_3d
    nullptr,           // render_2d
    ingame_on_key,     // on_key
    camera_mouse_move, // on_mouse_move
    nullptr,           // on_mouse_button
    nullptr,           // on_scroll
    nullptr,           // on_touch
    nullptr,           // ui_image
    true,              // draw_world
    false,             // draw_first_person
    nullptr,           // ui
};

void ingame_team_menu_open() {}

bool hud_join_local_map(const char* path) {
    struct stat info;
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // A demo plays in this screen; one that cannot be played leaves the
    // screen as it is (the reason is logged and in the chat).
    if (demo_file_is_demo(path)) {
        if (demo_play_start(path)) {
            ingame_local_map = false;
            hud_change(&hud_ingame);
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
    chunk_remesh_all();

    Player* local = &players[local_player_id];
    local->connected = 1;
    local->alive = 1;
    local->team = 0;
    local->pos = local->render_pos = {256.0f, 63.0f, 256.0f};
    camera.mode = CAMERA_FIRST_PERSON;
    ingame_local_map = true;
    hud_change(&hud_ingame);
    log_info("Viewing local map '%s'", path);
    return true;
}
