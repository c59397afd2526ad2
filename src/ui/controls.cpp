#include "ui/controls.h"

#include "app/config.h"
#include "ui/menu.h"
#include "ui/uikit.h"

KeyBinding* binding_waiting = nullptr;

namespace {

void controls_init() {
    binding_waiting = nullptr;
}

// The next key pressed (whatever it is bound to) becomes the waiting
// binding's key, saved at once.
void controls_on_key(int, int, int, int key) {
    if (!binding_waiting) return;
    binding_waiting->key = key;
    binding_waiting = nullptr;
    config_save();
}

void controls_render(UiContext* ui, float, float) {
    if (!menu_begin(ui, MENU_TAB_CONTROLS, "")) return;
    menu_begin_content(ui);
    menu_end_content(ui);
    menu_end(ui);
}

}  // namespace

Hud hud_controls = {
    controls_init,    // init
    nullptr,          // render_3d
    controls_render,  // render_2d
    controls_on_key,  // on_key
    nullptr,          // on_mouse_move
    nullptr,          // on_mouse_button
    nullptr,          // on_scroll
    nullptr,          // on_touch
    hud_menu_icons,   // ui_image
    false,            // draw_world
    false,            // draw_first_person
    nullptr,          // ui: hud_init
};
