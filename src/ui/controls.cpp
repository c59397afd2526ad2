/*
 * Draws the key bindings as rows under category headers and lets the player rebind them. A click
 * in a row only marks its binding in binding_waiting; a later controls_on_key() writes the new key
 * into that same binding and saves the config. The rows read the bindings in config_keys directly,
 * so the next frame shows a change with no copy to update. A single pointer holds the wait, so at
 * most one binding waits at a time.
 */
#include "ui/controls.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "ui/display.h"
#include "ui/menu.h"
#include "ui/uikit.h"

// Points at an entry of config_keys, which must stay in place while the wait lasts because the new
// key is written through this pointer.
KeyBinding* binding_waiting = nullptr;

namespace {

constexpr UiColor WAITING_RED = {255, 0, 0, 255};

struct KeyName {
    int key;
    const char* name;
};

// Names of the keys the keyboard layout gives no name for.
const KeyName key_names[] = {
    {GLFW_KEY_SPACE, "Space"},         {GLFW_KEY_ESCAPE, "Escape"},
    {GLFW_KEY_ENTER, "Enter"},         {GLFW_KEY_TAB, "Tab"},
    {GLFW_KEY_BACKSPACE, "Backspace"}, {GLFW_KEY_INSERT, "Insert"},
    {GLFW_KEY_DELETE, "Delete"},       {GLFW_KEY_RIGHT, "Right"},
    {GLFW_KEY_LEFT, "Left"},           {GLFW_KEY_DOWN, "Down"},
    {GLFW_KEY_UP, "Up"},               {GLFW_KEY_PAGE_UP, "Page Up"},
    {GLFW_KEY_PAGE_DOWN, "Page Down"}, {GLFW_KEY_HOME, "Home"},
    {GLFW_KEY_END, "End"},             {GLFW_KEY_CAPS_LOCK, "Caps Lock"},
    {GLFW_KEY_SCROLL_LOCK, "Scroll Lock"}, {GLFW_KEY_NUM_LOCK, "Num Lock"},
    {GLFW_KEY_PRINT_SCREEN, "Print"},  {GLFW_KEY_PAUSE, "Pause"},
    {GLFW_KEY_KP_ENTER, "Keypad Enter"}, {GLFW_KEY_LEFT_SHIFT, "Left Shift"},
    {GLFW_KEY_LEFT_CONTROL, "Left Control"}, {GLFW_KEY_LEFT_ALT, "Left Alt"},
    {GLFW_KEY_LEFT_SUPER, "Left Super"}, {GLFW_KEY_RIGHT_SHIFT, "Right Shift"},
    {GLFW_KEY_RIGHT_CONTROL, "Right Control"}, {GLFW_KEY_RIGHT_ALT, "Right Alt"},
    {GLFW_KEY_RIGHT_SUPER, "Right Super"}, {GLFW_KEY_MENU, "Menu"},
};

void controls_init() {
    // Drops a wait left from an earlier visit, which would otherwise take the first key pressed
    // here.
    binding_waiting = nullptr;
}

// The next key pressed (whatever it is bound to) becomes the waiting
// binding's key, saved at once. A key the windowing library has no code for
// is refused (the binding keeps waiting): bound, it would stand for every
// such key.
void controls_on_key(int, int, int, int key) {
    if (!binding_waiting || key == GLFW_KEY_UNKNOWN) return;
    binding_waiting->key = key;
    binding_waiting = nullptr;
    config_save();
}

void binding_row(UiContext* ui, KeyBinding* b, int body_width) {
    float w = static_cast<float>(body_width);
    // Decided once for the whole row: the layout has four cells with Reset and three without, and
    // the cells drawn must match it even when Reset restores the default in this same frame.
    bool changed = b->key != b->def;
    ui_push_id(ui, b->display);
    if (changed) {
        // With a body 400 wide the label gets 260; Reset gets one and a half times its text, so 60
        // for a text 40 wide.
        const int widths[4] = {static_cast<int>(0.65f * w),
                               static_cast<int>(1.5f * static_cast<float>(menu_text_width(ui, "Reset"))),
                               static_cast<int>(-0.05f * w), -1};
        ui_layout_row(ui, 4, widths, 0);
    } else {
        const int widths[3] = {static_cast<int>(0.65f * w), static_cast<int>(-0.05f * w), -1};
        ui_layout_row(ui, 3, widths, 0);
    }
    ui_label(ui, b->display);
    if (changed && (ui_button(ui, "Reset") & UI_RES_SUBMIT)) {
        b->key = b->def;
        config_save();
    }
    char name[32];
    key_name(b->key, name, sizeof name);
    UiColor text = ui->style.colors[UI_COLOR_TEXT];
    // The style is shared by the controls, so the red is put in for this one button and the saved
    // colour goes back before the help button is drawn.
    if (binding_waiting == b) ui->style.colors[UI_COLOR_TEXT] = WAITING_RED;
    // Identified by the row, not by the key name it shows.
    ui_push_id(ui, "key");
    UiRect r = ui_layout_next(ui);
    UiId id = ui_get_id(ui, "button");
    ui_update_control(ui, id, r, 0);
    bool clicked = (ui->mouse_pressed & UI_MOUSE_LEFT) && ui->focus == id;
    ui_draw_control_frame(ui, id, r, UI_COLOR_BUTTON, 0);
    ui_draw_control_text(ui, name, r, UI_COLOR_TEXT, UI_OPT_ALIGN_CENTER);
    ui_pop_id(ui);
    ui->style.colors[UI_COLOR_TEXT] = text;
    // A click on the waiting row cancels the wait; a click on another row moves the wait there.
    if (clicked) binding_waiting = binding_waiting == b ? nullptr : b;
    menu_help_button(ui, b->name);
    ui_pop_id(ui);
}

void controls_render(UiContext* ui, float, float) {
    if (!menu_begin(ui, MENU_TAB_CONTROLS, "")) return;
    int body_width = ui_current_container(ui)->body.w;
    menu_begin_content(ui);
    const char* category = nullptr;
    bool open = false;
    for (int i = 0; i < list_size(&config_keys); i++) {
        KeyBinding* b = list_at<KeyBinding>(&config_keys, i);
        if (!b->display[0]) continue;
        // A header is drawn when the category differs from that of the last row, so bindings of
        // one category must be adjacent: the order A, A, B gives two headers, but A, B, A gives
        // three.
        if (!category || strcmp(category, b->category) != 0) {
            category = b->category;
            open = (ui_header(ui, category) & UI_RES_ACTIVE) != 0;
        }
        if (open) binding_row(ui, b, body_width);
    }
    menu_end_content_with_help(ui);
}

}  // namespace

void key_name(int key, char* out, size_t size) {
    if (size == 0) return;
    const char* name = nullptr;
    if (key != GLFW_KEY_UNKNOWN && window_handle()) {
        int scancode = glfwGetKeyScancode(key);
        // Given GLFW_KEY_UNKNOWN, GLFW looks the name up by the scancode.
        if (scancode > 0) name = glfwGetKeyName(GLFW_KEY_UNKNOWN, scancode);
    }
    // Holds the longest label made below, "Key -2147483648", which is 15 characters and the
    // terminator. Declared out here because name may still point at it in the last line.
    char fallback[16];
    if (!name || !name[0]) {
        for (const KeyName& k : key_names)
            if (k.key == key) name = k.name;
    }
    // The codes of the function keys are consecutive: F5 lies four above F1, and 4 + 1 gives "F5".
    if (!name && key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) {
        snprintf(fallback, sizeof fallback, "F%i", key - GLFW_KEY_F1 + 1);
        name = fallback;
    } else if (!name && key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) {
        snprintf(fallback, sizeof fallback, "Keypad %i", key - GLFW_KEY_KP_0);
        name = fallback;
    } else if (!name && key > 32 && key < 127) {
        // GLFW's codes for printable keys are ASCII, so 65 gives "A".
        snprintf(fallback, sizeof fallback, "%c", key);
        name = fallback;
    } else if (!name) {
        snprintf(fallback, sizeof fallback, "Key %i", key);
        name = fallback;
    }
    snprintf(out, size, "%.31s", name);
}

Screen screen_controls = {
    controls_init,    // init
    nullptr,          // render_3d
    controls_render,  // render_2d
    controls_on_key,  // on_key
    nullptr,          // on_mouse_move
    nullptr,          // on_mouse_button
    nullptr,          // on_scroll
    nullptr,          // on_touch
    screen_menu_icons,   // ui_image
    false,            // draw_world
    false,            // draw_first_person
    nullptr,          // ui: screen_init
};
