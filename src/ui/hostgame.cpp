/*
 * Lets the player fill in a form, starts a server from it and joins that server. The controls
 * write straight into the form, and start() turns it into HostOptions for hosting_start(). From
 * then on each render calls follow_server(), which advances the hosting state and joins once the
 * server is ready. The status line carries the outcome of these steps to the bottom of the screen.
 * Leaving by Back, a failed join and a new visit each stop the server.
 */
#include "ui/hostgame.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "net/hosting.h"
#include "base/log.h"
#include "ui/menu.h"
#include "ui/serverlist.h"
#include "ui/uikit.h"

namespace {

enum MapChoice { MAP_DEMO = 0, MAP_GENERATED = 1, MAP_FILE = 2 };

constexpr UiColor CHOSEN = {255, 255, 0, 255};
constexpr UiColor TROUBLE = {255, 96, 96, 255};
constexpr int VXL_LIST_MAX = 64;

// The form, kept across visits of the screen within a run. The kit knows a
// control by the address of its value, so every field has a fixed place.
struct Form {
    // The numbers are floats because the sliders and number boxes edit floats; chosen_options()
    // rounds them and keeps them in range.
    int map = MAP_DEMO;
    char file[256] = "";
    float seed = 1;
    int mode = 0;
    float bots = 7;
    float skill = 3;
    float max_players = 16;
    float port = 32887;
};
Form form;

std::string demo_map;
std::vector<std::string> vxl_files;  // "vxl/NAME.vxl", sorted
std::string status;                  // the line under the buttons
bool status_is_error = false;
// Set once the join has been tried, since the state can stay HOST_READY for more frames; start()
// clears it for the next server.
bool joining = false;

void list_vxl_files() {
    vxl_files.clear();
    DIR* dir = opendir("vxl");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        size_t n = std::strlen(e->d_name);
        // The length test leaves out a file called just ".vxl". The limit applies in directory
        // order, before the sort, so with more than 64 maps the ones kept need not be the first by
        // name.
        if (n > 4 && std::strcmp(e->d_name + n - 4, ".vxl") == 0 && vxl_files.size() < VXL_LIST_MAX)
            vxl_files.push_back(std::string("vxl/") + e->d_name);
    }
    closedir(dir);
    std::sort(vxl_files.begin(), vxl_files.end());
}

// Rounds to the nearest whole number before clamping, so 6.6 becomes 7 where a plain cast would
// give 6.
int whole(float v, int lo, int hi) { return std::clamp(int(std::lround(v)), lo, hi); }

// Reads the form afresh at each call: once for the start and again for the name used in the join.
// For a generated map map_path keeps its default, and the seed is filled in whatever the map.
HostOptions chosen_options() {
    HostOptions o;
    if (form.map == MAP_DEMO) o.map_path = demo_map;
    if (form.map == MAP_FILE) o.map_path = form.file;
    o.seed = uint32_t(std::clamp(std::lround(form.seed), 0L, 2147483647L));
    o.mode = form.mode;
    o.max_players = whole(form.max_players, 1, 32);
    // Needs max_players set just above as its upper bound: 20 bots with a limit of 12 become 12.
    o.bots = whole(form.bots, 0, o.max_players);
    o.bot_skill = whole(form.skill, 1, 5);
    o.port = whole(form.port, 1, 65535);
    // With no player name set, the default name of HostOptions stays.
    if (settings.name[0]) o.name = std::string(settings.name) + "'s game";
    return o;
}

void set_status(const std::string& text, bool is_error) {
    status = text;
    status_is_error = is_error;
}

void start() {
    // Both checks come before hosting_start(), so a form without a usable map choice launches
    // nothing and the player reads what to change.
    if (form.map == MAP_FILE && !form.file[0]) {
        set_status("Type the path of a map file, or pick one from vxl/", true);
        return;
    }
    if (form.map == MAP_DEMO && demo_map.empty()) {
        set_status("The demo map was not found beside the game; choose another map", true);
        return;
    }
    if (hosting_start(chosen_options())) {
        joining = false;
        set_status("Starting the server...", false);
    } else {
        set_status("Could not start the server: " + hosting_error(), true);
    }
}

// A label in the chosen colour for the current choice, buttons for the others.
void choice(UiContext* ui, const char* label, int value, int* current) {
    // The current choice is a plain label, so clicking it does nothing. The text colour belongs to
    // the shared style and must be put back for the controls that follow.
    if (*current == value) {
        UiColor saved = ui->style.colors[UI_COLOR_TEXT];
        ui->style.colors[UI_COLOR_TEXT] = CHOSEN;
        ui_label(ui, label, UI_OPT_ALIGN_CENTER);
        ui->style.colors[UI_COLOR_TEXT] = saved;
    } else if (ui_button(ui, label) & UI_RES_SUBMIT) {
        *current = value;
    }
}

void map_rows(UiContext* ui, int w) {
    // Four cells, the label and three choices: 150, 115 and 115 for a width of 500, with -1 for
    // the last.
    int three[4] = {int(0.3f * float(w)), int(0.23f * float(w)), int(0.23f * float(w)), -1};
    ui_layout_row(ui, 4, three, 0);
    ui_label(ui, "Map");
    choice(ui, demo_map.empty() ? "Demo map (missing)" : "Demo map", MAP_DEMO, &form.map);
    choice(ui, "Generated", MAP_GENERATED, &form.map);
    choice(ui, "File", MAP_FILE, &form.map);
    int two[2] = {int(0.3f * float(w)), -1};
    if (form.map == MAP_GENERATED) {
        ui_layout_row(ui, 2, two, 0);
        ui_label(ui, "Seed");
        ui_number(ui, &form.seed, 1.0f, "%.0f");
        if (form.seed < 0) form.seed = 0;
    } else if (form.map == MAP_FILE) {
        ui_layout_row(ui, 2, two, 0);
        ui_label(ui, "Map file");
        ui_textbox(ui, form.file, sizeof form.file);
        for (const std::string& path : vxl_files) {
            ui_layout_row(ui, 2, two, 0);
            // An empty label fills the first column, which puts the button under the text box.
            ui_label(ui, "");
            ui_push_id(ui, path.c_str());
            // Skips the four characters of "vxl/", so "vxl/island.vxl" is shown as "island.vxl"
            // while the full path goes into the form.
            if (ui_button(ui, path.c_str() + 4) & UI_RES_SUBMIT)
                std::snprintf(form.file, sizeof form.file, "%s", path.c_str());
            ui_pop_id(ui);
        }
    }
}

void game_rows(UiContext* ui, int w) {
    int three[3] = {int(0.3f * float(w)), int(0.35f * float(w)), -1};
    ui_layout_row(ui, 3, three, 0);
    ui_label(ui, "Mode");
    choice(ui, "Capture the intel", 0, &form.mode);
    choice(ui, "Territory control", 1, &form.mode);

    int two[2] = {int(0.3f * float(w)), -1};
    ui_layout_row(ui, 2, two, 0);
    ui_label(ui, "Maximum players");
    ui_slider(ui, &form.max_players, 2.0f, 32.0f, 1.0f, "%.0f");
    ui_layout_row(ui, 2, two, 0);
    ui_label(ui, "Bots");
    ui_slider(ui, &form.bots, 0.0f, 31.0f, 1.0f, "%.0f");
    // The slider's range is fixed, so the bots follow the player limit here: lowering it to 8
    // pulls 20 bots down to 7 and leaves a place for the player.
    if (form.bots > form.max_players - 1) form.bots = form.max_players - 1;
    ui_layout_row(ui, 2, two, 0);
    ui_label(ui, "Bot skill");
    ui_slider(ui, &form.skill, 1.0f, 5.0f, 1.0f, "%.0f");
    ui_layout_row(ui, 2, two, 0);
    ui_label(ui, "Port");
    ui_number(ui, &form.port, 1.0f, "%.0f");
    form.port = float(whole(form.port, 1, 65535));
}

// While the server starts: its progress, then the join.
void follow_server() {
    HostState s = hosting_update();
    if (s == HOST_IDLE && !hosting_error().empty()) {
        set_status("Could not start the server: " + hosting_error(), true);
    } else if (s == HOST_READY && !joining) {
        joining = true;
        set_status("Joining " + hosting_address() + "...", false);
        join_server(hosting_address().c_str(), chosen_options().name.c_str());
        // A join that failed leaves this screen current: no server is left
        // running for nobody.
        if (screen_current == &screen_hostgame) {
            hosting_stop();
            set_status("Could not join the hosted server (see the log)", true);
        }
    }
}

void hostgame_init() {
    demo_map = hosting_demo_map();
    // Moves away from the demo map only when it is missing; the rest of the form keeps what the
    // player chose before.
    if (demo_map.empty() && form.map == MAP_DEMO) form.map = MAP_GENERATED;
    list_vxl_files();
    joining = false;
    // Coming back here (a failed join) leaves no server behind.
    if (hosting_state() != HOST_IDLE) hosting_stop();
    set_status("", false);
}

void hostgame_render(UiContext* ui, float, float) {
    if (!ui) return;
    // Comes before menu_begin(), so the server is followed even in a frame where the menu is not
    // drawn.
    if (hosting_state() != HOST_IDLE) follow_server();
    if (!menu_begin(ui, -1, "Host a game")) return;
    int w = ui_current_container(ui)->body.w;
    menu_begin_content(ui);
    map_rows(ui, w);
    game_rows(ui, w);

    int buttons[3] = {int(0.3f * float(w)), int(0.3f * float(w)), -1};
    ui_layout_row(ui, 3, buttons, 0);
    // Read after follow_server(), so the button shows this frame's state. While busy, a click is
    // ignored and cannot start a second server.
    bool busy = hosting_state() != HOST_IDLE;
    if (ui_button(ui, busy ? "Starting..." : "Start") & UI_RES_SUBMIT) {
        if (!busy) start();
    }
    if (ui_button(ui, "Back") & UI_RES_SUBMIT) {
        // The rest of the function still runs after the screen change, so the menu begun above is
        // properly ended.
        hosting_stop();
        screen_change(&screen_serverlist);
    }
    ui_label(ui, "");
    if (!status.empty()) {
        const int full[1] = {-1};
        ui_layout_row(ui, 1, full, 0);
        UiColor saved = ui->style.colors[UI_COLOR_TEXT];
        if (status_is_error) ui->style.colors[UI_COLOR_TEXT] = TROUBLE;
        ui_text(ui, status.c_str());
        ui->style.colors[UI_COLOR_TEXT] = saved;
    }
    menu_end_content(ui);
    menu_end(ui);
}

}  // namespace

Screen screen_hostgame = {
    hostgame_init,    // init
    nullptr,          // render_3d
    hostgame_render,  // render_2d
    nullptr,          // on_key
    nullptr,          // on_mouse_move
    nullptr,          // on_mouse_button
    nullptr,          // on_scroll
    nullptr,          // on_touch
    screen_menu_icons,   // ui_image
    false,            // draw_world
    false,            // draw_first_person
    nullptr,          // ui: screen_init
};
