/*
 * Switches screens by clearing the toggles first and calling init last, so init sees the new
 * screen as current and may set toggles itself.
 */
#include "ui/hud.h"

#include "app/config.h"
#include "app/window.h"

Hud* hud_current = nullptr;

void hud_change(Hud* screen) {
    for (int i = 0; i < list_size(&config_keys); i++) {
        const KeyBinding* b = list_at<KeyBinding>(&config_keys, i);
        if (b->toggle && b->action >= 0 && b->action < ACTION_PRESSED_SIZE)
            action_pressed[b->action] = 0;
    }
    hud_current = screen;
    if (screen && screen->init) screen->init();
}

bool hud_draws_world() {
    return hud_current && hud_current->draw_world;
}
