#include "ui/serverlist.h"

#include <GLFW/glfw3.h>

#include <cstdio>

#include "app/app.h"
#include "app/window.h"
#include "net/network.h"
#include "net/ping.h"
#include "ui/browser.h"
#include "ui/menu.h"
#include "ui/uikit.h"

namespace {

void serverlist_init() {
    ping_clear();
    // Leaving a game comes back here; the disconnect waits for the server.
    network_disconnect();
    if (GLFWwindow* window = window_handle()) glfwSetWindowTitle(window, "Cubequarrier v0.1.5");
    window_capture_cursor(false);
    serverlist_reset();
    update_available = false;
    browser_requests_start(window_time());
}

void serverlist_render(UiContext* ui, float, float) {
    char summary[64];
    {
        std::lock_guard lock(serverlist_lock);
        if (serverlist_count < 1)
            snprintf(summary, sizeof summary, "No servers");
        else
            snprintf(summary, sizeof summary, "%i players on %i servers", serverlist_players,
                     serverlist_count);
    }
    if (menu_begin(ui, MENU_TAB_SERVERS, summary)) menu_end(ui);
    browser_requests_process(window_time());
}

}  // namespace

Hud hud_serverlist = {
    serverlist_init,    // init
    nullptr,            // render_3d
    serverlist_render,  // render_2d
    nullptr,            // on_key
    nullptr,            // on_mouse_move
    nullptr,            // on_mouse_button
    nullptr,            // on_scroll
    nullptr,            // on_touch
    hud_menu_icons,     // ui_image
    false,              // draw_world
    false,              // draw_first_person
    nullptr,            // ui: hud_init
};
