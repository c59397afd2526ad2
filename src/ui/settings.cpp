#include "ui/settings.h"

#include "app/config.h"
#include "ui/menu.h"
#include "ui/uikit.h"

namespace {

// Edits happen on the copy; leaving without applying drops them.
void settings_init() {
    settings_tmp = settings;
}

void settings_render(UiContext* ui, float, float) {
    if (!menu_begin(ui, MENU_TAB_SETTINGS, "")) return;
    menu_begin_content(ui);
    menu_end_content(ui);
    menu_end(ui);
}

}  // namespace

Hud hud_settings = {
    settings_init,    // init
    nullptr,          // render_3d
    settings_render,  // render_2d
    nullptr,          // on_key
    nullptr,          // on_mouse_move
    nullptr,          // on_mouse_button
    nullptr,          // on_scroll
    nullptr,          // on_touch
    hud_menu_icons,   // ui_image
    false,            // draw_world
    false,            // draw_first_person
    nullptr,          // ui: hud_init
};
