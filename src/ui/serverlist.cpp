#include "ui/serverlist.h"

#include <strings.h>
#include <sys/stat.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/version.h"
#include "base/config.h"
#include "net/hosting.h"
#include "base/log.h"
#include "base/weblink.h"
#include "ui/display.h"
#include "net/demo.h"
#include "net/network.h"
#include "net/ping.h"
#include "render/texture.h"
#include "ui/browser.h"
#include "game/chat.h"
#include "ui/hostgame.h"
#include "ui/ingame.h"
#include "ui/menu.h"
#include "ui/uikit.h"

// ---------------------------------------------------------------- state

namespace {

// Icon ids passed to the UI kit; serverlist_ui_image turns them into textures. It checks them
// before it asks hud_menu_icons, so an id reused here would hide the icon of that number there.
constexpr int ICON_JOIN = 16;
constexpr int ICON_WAIT = 17;
constexpr int ICON_NEWS = 32;  // 32 + n: the picture of news item n

// Serves two purposes: draw_servers matches the rows against it every frame, and Enter or "Join"
// connects to it as an address.
char filter[128];

// Pictures of the news items, made once the news arrived.
std::vector<Texture> news_textures;
// The news_generation last handled by make_news_textures.
int news_textures_generation = 0;

// A join chosen this frame, made once the screen is drawn.
struct PendingJoin {
    bool pending;
    char address[129];
    char name[65];
    // Keeps a missing name apart from an empty one, since both leave `name` empty.
    bool named;
};
PendingJoin pending_join;

// A connection being tried from this screen; frames go on meanwhile.
struct Joining {
    bool active;
    char address[129];
};
Joining joining;

// A message window of the screen: the disconnect's reason, a join or a link
// that failed. Each is open for POPUP_SECONDS or until closed.
constexpr float POPUP_SECONDS = 10.0f;
struct Popup {
    bool open;
    float opened;  // window_time
    char text[192];
};
Popup disconnect_popup;
Popup notice_popup;  // "Could not connect ...", "Could not open ..."
int disconnects_seen = 0;  // network_last_disconnect.serial shown so far

void popup_open(Popup* p, const char* text) {
    p->open = true;
    p->opened = window_time();
    std::snprintf(p->text, sizeof p->text, "%s", text);
}

bool popup_showing(Popup* p) {
    if (p->open && window_time() - p->opened >= POPUP_SECONDS) p->open = false;
    return p->open;
}

// Copies both strings, cutting them to the buffers, because a row's strings belong to the server
// list and may change once the lock is released. A second call in the same frame replaces the
// first.
void want_join(const char* address, const char* name) {
    pending_join.pending = true;
    std::snprintf(pending_join.address, sizeof pending_join.address, "%s", address);
    pending_join.named = name != nullptr;
    std::snprintf(pending_join.name, sizeof pending_join.name, "%s", name ? name : "");
}

// A null or empty name gives the plain title with the version alone.
void set_title(const char* name) {
    char title[128];
    if (name && *name)
        std::snprintf(title, sizeof title, "Cubequarrier %s - %s", APP_VERSION, name);
    else
        std::snprintf(title, sizeof title, "Cubequarrier %s", APP_VERSION);
    if (GLFWwindow* window = window_handle()) glfwSetWindowTitle(window, title);
}

UiColor grey(uint8_t level) { return {level, level, level, 255}; }

int text_height(UiContext* ui) { return ui->text_height ? ui->text_height() : 10; }

// Text at the left of `r`, vertically centred, in any colour.
void cell_text(UiContext* ui, const char* text, UiRect r, UiColor color) {
    // The clip cuts a long text at the cell's edge, so it can't run into the next column.
    ui_push_clip(ui, r);
    ui_draw_text(ui, text, -1, {r.x + ui->style.padding, r.y + (r.h - text_height(ui)) / 2}, color);
    ui_pop_clip(ui);
}

// ---------------------------------------------------------------- parts of the screen

void draw_news(UiContext* ui) {
    int height = int(0.3f * float(settings.yres));
    int full = -1;
    ui_layout_row(ui, 1, &full, height);
    ui_begin_panel(ui, "News");
    // Leaves a little over four text lines of the panel's height free: at 600 pixels with 10 pixel
    // text, 180 - 41.25 gives 138.75. Small windows with large text would go below zero, hence the
    // minimum of 1.
    float picture_h = 0.3f * float(settings.yres) - 4.125f * float(text_height(ui));
    if (picture_h < 1) picture_h = 1;
    for (size_t n = 0; n < news_items.size(); n++) {
        const NewsItem& item = news_items[n];
        // A width of 0 would be the kit's default control width.
        int widths[2] = {std::max(1, int(picture_h * item.tilesize)), -1};
        ui_layout_row(ui, 2, widths, int(picture_h));
        ui_push_id(ui, &n, sizeof n);
        bool clicked = ui_button(ui, nullptr, ICON_NEWS + int(n), UI_OPT_NO_FRAME) & UI_RES_SUBMIT;
        // The caption wraps in the rest of the row, in the item's colour.
        UiColor saved = ui->style.colors[UI_COLOR_TEXT];
        // The colour is packed with red in the lowest byte, so 0x0000FF is pure red.
        ui->style.colors[UI_COLOR_TEXT] = {uint8_t(item.color & 0xFF), uint8_t(item.color >> 8 & 0xFF),
                                           uint8_t(item.color >> 16 & 0xFF), 255};
        ui_text(ui, item.caption);
        ui->style.colors[UI_COLOR_TEXT] = saved;
        ui_pop_id(ui);
        if (clicked) {
            if (std::strncmp(item.url, "tqn://", 6) == 0)
                want_join(item.url, item.caption);
            else
                weblink_open(item.url);
        }
    }
    ui_end_panel(ui);
}

void refresh();
void join_from_browser(const char* address, const char* name);

void draw_address_row(UiContext* ui) {
    // Each button wide enough for its label centred beside the icon at its
    // left edge.
    int icon = text_height(ui) + 2 * ui->style.padding;
    int join = menu_text_width(ui, "Join") + 2 * icon;
    int again = menu_text_width(ui, "Refresh") + 2 * icon;
    int host = menu_text_width(ui, "Host game") + 2 * icon;
    int widths[4] = {-(join + again + host + 3 * ui->style.spacing), -(again + host + 2 * ui->style.spacing),
                     -(host + ui->style.spacing), -1};
    ui_layout_row(ui, 4, widths, 0);
    if (ui_textbox(ui, filter, sizeof filter) & UI_RES_SUBMIT) want_join(filter, nullptr);
    if (ui_button(ui, "Join", ICON_JOIN) & UI_RES_SUBMIT) want_join(filter, nullptr);
    if (ui_button(ui, "Refresh", ICON_WAIT) & UI_RES_SUBMIT) {
        if (browser_list_request_running())
            log_info("The server list is still being fetched");
        else
            refresh();
    }
    if (ui_button(ui, "Host game") & UI_RES_SUBMIT) screen_change(&screen_hostgame);
}

// One row of the table; returns true when it was clicked. Caller holds
// serverlist_lock.
bool draw_server_row(UiContext* ui, const ServerEntry& e, const int* widths) {
    ui_layout_row(ui, 6, widths, 0);
    UiRect cells[6];
    for (UiRect& r : cells) r = ui_layout_next(ui);
    UiRect row = {cells[0].x, cells[0].y, cells[5].x + cells[5].w - cells[0].x, cells[0].h};
    // Rows out of sight take their place but draw nothing.
    if (ui_check_clip(ui, row) == UI_CLIP_ALL) return false;

    // Keyed by the address, so the row keeps its hover when the list is
    // sorted again between two frames.
    UiId id = ui_get_id(ui, e.identifier[0] ? e.identifier : e.name);
    ui_update_control(ui, id, row, 0);
    if (ui->hover == id) ui_draw_rect(ui, row, ui->style.colors[UI_COLOR_BUTTON_HOVER]);

    RowColors c = serverlist_row_colors(e);
    char players[32];
    if (e.players_current < 0)
        std::snprintf(players, sizeof players, "-");
    else
        std::snprintf(players, sizeof players, "%i/%i", e.players_current, e.players_max);
    cell_text(ui, players, cells[0], grey(c.text));
    // A server both listed and on the LAN shows both flags.
    UiRect flag = {cells[1].x, cells[1].y, cells[1].w / 2, cells[1].h};
    bool lan_country = std::strcmp(e.country, "LAN") == 0;
    if (e.lan && !lan_country) {
        ui_draw_icon(ui, serverlist_flag_icon("LAN"), flag, grey(255));
        flag.x += flag.w;
    }
    ui_draw_icon(ui, serverlist_flag_icon(e.country), flag, grey(255));
    cell_text(ui, e.name, cells[2], grey(c.text));
    cell_text(ui, e.map, cells[3], grey(c.text));
    cell_text(ui, e.game_mode, cells[4], grey(c.text));
    char ping[32];
    if (e.ping < 0)
        std::snprintf(ping, sizeof ping, "?");
    else
        std::snprintf(ping, sizeof ping, "%ims", e.ping);
    cell_text(ui, ping, cells[5], {c.ping_red, c.ping_green, c.ping_blue, 255});

    return (ui->mouse_pressed & UI_MOUSE_LEFT) && ui->focus == id;
}

void draw_servers(UiContext* ui) {
    int full = -1;
    ui_layout_row(ui, 1, &full, -1);
    ui_begin_panel(ui, "Servers");
    UiContainer* panel = ui_current_container(ui);
    float w = float(panel->body.w - ui->style.scrollbar_size);
    int columns[5] = {int(0.12f * w), int(0.418f * w), int(0.22f * w), int(0.117f * w), -1};
    static const char* const headers[5] = {"Players", "Name", "Map", "Mode", "Ping"};

    std::lock_guard lock(serverlist_lock);
    ui_layout_row(ui, 5, columns, 0);
    for (int i = 0; i < 5; i++)
        if (ui_button(ui, headers[i]) & UI_RES_SUBMIT) serverlist_sort_by(&serverlist, i);

    int flag = 2 * (text_height(ui) + ui->style.padding);
    int cells[6] = {columns[0], flag, columns[1] - flag - ui->style.spacing, columns[2], columns[3], -1};
    bool any = false;
    for (const ServerEntry& e : serverlist) {
        if (!serverlist_filter_passes(e, filter)) continue;
        any = true;
        if (draw_server_row(ui, e, cells)) {
            want_join(e.identifier, e.name);
            break;
        }
    }
    // A list that could not be fetched says so, with the time to the next try.
    char failed[96] = "";
    float retry_at = browser_list_retry_at();
    if (retry_at >= 0) {
        int seconds = int(std::ceil(retry_at - window_time()));
        std::snprintf(failed, sizeof failed, "Could not reach the server list (retrying in %i s)",
                      seconds < 1 ? 1 : seconds);
    }
    if (serverlist.empty()) {
        ui_layout_row(ui, 1, &full, panel->body.h / 2);
        // Without a list service only the local network is searched.
        const char* text = services.serverlist[0] ? "Fetching servers..." : "Looking for servers on the local network...";
        ui_label(ui, failed[0] ? failed : text, UI_OPT_ALIGN_CENTER);
    } else if (failed[0]) {
        ui_layout_row(ui, 1, &full, 0);
        ui_label(ui, failed, UI_OPT_ALIGN_CENTER);
    }
    if (!serverlist.empty() && !any) {
        ui_layout_row(ui, 1, &full, 0);
        ui_label(ui, "No server matches", UI_OPT_ALIGN_CENTER);
    }
    ui_end_panel(ui);
}

// Opens a popup window at `r`: where it is to stand this frame, since the
// popups above it come and go.
bool begin_popup(UiContext* ui, const char* title, UiRect r, int opt) {
    if (UiContainer* c = ui_get_container(ui, title)) c->rect = r;
    return ui_begin_window(ui, title, r, opt);
}

// The popups stack from the top down, each below the one before, so none
// hides another. Returns the bottom of the popup drawn (or `y`).
int draw_update_popup(UiContext* ui, float scale_y, int y) {
    if (!update_available) return y;
    int w = int(350 * scale_y), h = int(200 * scale_y);
    UiRect r = {(settings.xres - w) / 2, y, w, h};
    if (!begin_popup(ui, "NEW CLIENT VERSION AVAILABLE!", r,
                         UI_OPT_NO_CLOSE | UI_OPT_NO_RESIZE | UI_OPT_HOLD_FOCUS))
        return y;
    ui_bring_to_front(ui, ui_current_container(ui));
    // The text fills the window down to the row of buttons at its bottom.
    int full = -1;
    int button_h = text_height(ui) + 2 * ui->style.padding;
    ui_layout_row(ui, 1, &full, -(button_h + ui->style.spacing));
    ui_text(ui,
            "This game is outdated. Please update it immediately: the newest version is on the "
            "project's web page.");
    int half[2] = {int(0.5f * float(w)) - ui->style.padding * 2, -1};
    ui_layout_row(ui, 2, half, 0);
    if (ui_button(ui, "Go to website") & UI_RES_SUBMIT) {
        if (services.website[0])
            weblink_open(services.website);
        else
            log_warn("No web page is configured ([services] website in config.ini)");
    }
    if (ui_button(ui, "Close") & UI_RES_SUBMIT) update_available = false;
    ui_end_window(ui);
    return y + h + int(8 * scale_y);
}

// A small window: a first row with `label` (if any) and a button at its
// right, then the text. Returns whether the button was pressed.
bool draw_message_window(UiContext* ui, float scale_y, int* y, int height, const char* title, const char* label,
                         const char* text, const char* button) {
    int w = int(300 * scale_y), h = int(float(height) * scale_y);
    UiRect r = {(settings.xres - w) / 2, *y, w, h};
    *y += h + int(8 * scale_y);
    if (!begin_popup(ui, title, r, UI_OPT_NO_RESIZE | UI_OPT_NO_CLOSE)) return false;
    ui_bring_to_front(ui, ui_current_container(ui));
    int first[2] = {-(menu_text_width(ui, button) + 4 * ui->style.padding + ui->style.spacing), -1};
    ui_layout_row(ui, 2, first, 0);
    ui_label(ui, label ? label : "");
    bool pressed = ui_button(ui, button) & UI_RES_SUBMIT;
    int full = -1;
    ui_layout_row(ui, 1, &full, 0);
    ui_text(ui, text);
    ui_end_window(ui);
    return pressed;
}

void draw_popups(UiContext* ui, float scale_y) {
    int y = int(200 * scale_y);
    y = draw_update_popup(ui, scale_y, y);
    // Alone, the disconnect window keeps its own place.
    if (!update_available) y = int(250 * scale_y);
    if (popup_showing(&disconnect_popup) &&
        draw_message_window(ui, scale_y, &y, 100, "Disconnected from server", "Reason:", disconnect_popup.text, "Close"))
        disconnect_popup.open = false;
    if (joining.active) {
        char text[192];
        std::snprintf(text, sizeof text, "Connecting to %s...", joining.address);
        if (draw_message_window(ui, scale_y, &y, 100, "Connecting", nullptr, text, "Cancel")) network_connect_cancel();
    }
    if (popup_showing(&notice_popup) &&
        draw_message_window(ui, scale_y, &y, 120, "Something went wrong", nullptr, notice_popup.text, "Close"))
        notice_popup.open = false;
    // A demo that could not be played says why until closed.
    if (demo_error()[0] && draw_message_window(ui, scale_y, &y, 120, "Demo playback", nullptr, demo_error(), "Close"))
        demo_error_clear();
}

void join_refused(const char* address, const char* why);

// A join under way: switches to the game once the connection stands, or
// tells why it failed.
void follow_join() {
    if (!joining.active) return;
    int status = network_connect_status();
    if (status == CONNECT_PENDING) return;
    joining.active = false;
    if (status == CONNECT_DONE) {
        log_info("Connection to %s successful", joining.address);
        screen_change(&screen_ingame);
        return;
    }
    if (std::strcmp(network_connect_failure(), "Cancelled") != 0) {
        join_refused(joining.address, network_connect_failure());
        return;
    }
    set_title(nullptr);
    log_error("Could not join %s: %s", joining.address, network_connect_failure());
}

// Pictures for the news that arrived since the last frame.
void make_news_textures() {
    if (news_textures_generation == news_generation) return;
    news_textures_generation = news_generation;
    // News arrive once a run, so earlier pictures are not made again.
    if (!news_textures.empty()) return;
    news_textures.resize(news_items.size());
    for (size_t n = 0; n < news_items.size(); n++) {
        NewsItem& item = news_items[n];
        if (item.pixels.empty()) continue;
        if (texture_create(&news_textures[n], item.width, item.height, item.pixels.data()))
            texture_set_linear(&news_textures[n]);
        // The texture holds the picture from now on.
        std::vector<uint8_t>().swap(item.pixels);
    }
}

// ---------------------------------------------------------------- the screen's callbacks

void serverlist_init() {
    // Back from a hosted game: its server ends with it.
    hosting_stop();
    ping_clear();
    network_disconnect();
    joining.active = false;
    // Back because the server ended the game: its reason, not whatever the
    // game showed last.
    disconnect_popup.open = false;
    if (network_last_disconnect.serial != disconnects_seen) {
        disconnects_seen = network_last_disconnect.serial;
        popup_open(&disconnect_popup, network_last_disconnect.reason);
    }
    set_title(nullptr);
    window_capture_cursor(false);
    serverlist_reset();
    update_available = false;
    browser_requests_start(window_time());
}

void refresh() { serverlist_init(); }

void serverlist_render_2d(UiContext* ui, float, float scale_y) {
    if (!ui) return;
    pending_join.pending = false;

    char counts[64];
    {
        std::lock_guard lock(serverlist_lock);
        if (serverlist_count < 1)
            std::snprintf(counts, sizeof counts, "No servers");
        else
            std::snprintf(counts, sizeof counts, "%i players on %i servers", serverlist_players, serverlist_count);
    }
    if (menu_begin(ui, MENU_TAB_SERVERS, counts)) {
        if (settings.show_news && news_loaded && !news_items.empty()) draw_news(ui);
        draw_address_row(ui);
        draw_servers(ui);
        menu_end(ui);
    }
    draw_popups(ui, scale_y);

    browser_requests_process(window_time());
    make_news_textures();
    weblink_reap();
    char link_failure[192];
    if (weblink_take_failure(link_failure, sizeof link_failure)) popup_open(&notice_popup, link_failure);
    follow_join();

    if (pending_join.pending) {
        pending_join.pending = false;
        join_from_browser(pending_join.address, pending_join.named ? pending_join.name : nullptr);
    }
}

Texture* serverlist_ui_image(int icon, unsigned char* square) {
    switch (icon) {
    case ICON_JOIN: *square = 1; return &texture_ui_join;
    case ICON_WAIT: *square = 1; return &texture_ui_wait;
    default: break;
    }
    if (icon >= ICON_NEWS && icon < ICON_NEWS + NEWS_MAX) {
        size_t n = size_t(icon - ICON_NEWS);
        return n < news_textures.size() && news_textures[n].texture_id ? &news_textures[n] : nullptr;
    }
    return screen_menu_icons(icon, square);
}

}  // namespace

Screen screen_serverlist = {
    serverlist_init, nullptr, serverlist_render_2d, nullptr, nullptr, nullptr, nullptr, nullptr,
    serverlist_ui_image, false, false, nullptr,  // ui: screen_init
};

namespace {

// A name ending in ".vxl" or ".cqd" is meant as a file, never as an address.
bool names_a_file(const char* address) {
    size_t n = std::strlen(address);
    return n >= 4 && (strcasecmp(address + n - 4, ".vxl") == 0 || strcasecmp(address + n - 4, ".cqd") == 0);
}

// Opens a local map or demo file, or says that a name meant as one names
// none; false when `address` is to be connected to.
bool join_file(const char* address, const char* name) {
    struct stat info;
    if (stat(address, &info) == 0 && S_ISREG(info.st_mode)) {
        if (ingame_join_local_map(address)) set_title(name);
        return true;
    }
    if (!names_a_file(address)) return false;
    log_error("No such map or demo file: %s", address);
    char text[192];
    std::snprintf(text, sizeof text, "No such map or demo file: %s", address);
    popup_open(&notice_popup, text);
    return true;
}

void join_refused(const char* address, const char* why) {
    set_title(nullptr);
    log_error("Could not join %s: %s", address, why);
    char text[192];
    std::snprintf(text, sizeof text, "Could not connect to %s: %s", address, why);
    popup_open(&notice_popup, text);
}

// The browser's own joins: the connection is tried frame by frame, so the
// screen keeps drawing and says what it does (follow_join ends it).
void join_from_browser(const char* address, const char* name) {
    if (!address || !*address || joining.active) return;
    if (join_file(address, name)) return;
    set_title(name);
    disconnect_popup.open = false;
    notice_popup.open = false;
    if (network_connect_begin(address)) {
        joining.active = true;
        std::snprintf(joining.address, sizeof joining.address, "%s", address);
        return;
    }
    join_refused(address,
                 network_connect_status() == CONNECT_FAILED ? network_connect_failure() : "not a server address");
}

}  // namespace

void join_server(const char* address, const char* name) {
    if (!address || !*address) return;
    if (join_file(address, name)) return;
    set_title(name);
    if (network_connect(address)) {
        log_info("Connection to %s successful", address);
        screen_change(&screen_ingame);
        return;
    }
    join_refused(address,
                 network_connect_status() == CONNECT_FAILED ? network_connect_failure() : "not a server address");
}
