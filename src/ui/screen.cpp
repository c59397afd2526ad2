/*
 * Runs one screen at a time through the callbacks of its descriptor. screen_change prepares the
 * next screen's UI context before calling its init, and screen_render_2d brackets that screen's
 * drawing with ui_begin and ui_end, then turns the recorded commands into GL calls. UI rectangles
 * count y downwards while GL counts it upwards, so the drawing code flips y against the window
 * height. Input goes straight into the context of whichever screen is current when the event
 * arrives. A screen that restarts itself in mid-frame is held back until its commands are drawn.
 */
#include "ui/screen.h"

#include "render/gl.h"

#include <cstdlib>
#include <cstring>

#include "base/config.h"
#include "base/log.h"
#include "base/input.h"
#include "render/font.h"
#include "render/texture.h"
#include "ui/controls.h"
#include "ui/hostgame.h"
#include "ui/serverlist.h"
#include "ui/settings.h"
#include "ui/uikit.h"

Screen* screen_current = nullptr;

namespace {

// The screen whose UI frame is running, and a switch to it that waits for
// the frame's end.
Screen* framing = nullptr;
Screen* pending_change = nullptr;

constexpr float FLAG_CELL_W = 0.0703125f;
constexpr float FLAG_CELL_H = 0.046875f;
constexpr int FLAGS_PER_ROW = 14;
constexpr int FLAG_UNKNOWN = 63;

UiContext* new_context() {
    auto* ctx = static_cast<UiContext*>(calloc(1, sizeof(UiContext)));
    if (!ctx) check_alloc_failed("screen_init", __LINE__);
    return ctx;
}

void set_colour(UiColor c) {
    glColor4ub(c.r, c.g, c.b, c.a);
}

void draw_icon(const Screen* screen, const UiCommand* cmd, int yres) {
    const UiRect& r = cmd->rect;
    float x = static_cast<float>(r.x);
    float y = static_cast<float>(yres - r.y);
    // Ids from 63 up are taken as flags before the screen is asked, so a screen's own icon ids
    // must stay below 63.
    if (cmd->icon >= FLAG_UNKNOWN) {
        float s = static_cast<float>(r.w < r.h ? r.w : r.h);
        FlagCell cell = screen_flag_cell(cmd->icon);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        // The flag is a strip two thirds as high as the square, centred in it: with s = 30 it
        // starts about 5 pixels below the top and is about 20 high.
        draw_texture(&texture_ui_flags, x, y - 0.167f * s, s, 0.667f * s, cell.u, cell.v, cell.du,
                     cell.dv);
        return;
    }
    if (!screen->ui_image) return;
    // Cleared first, so a callback writes it only for pictures that must keep their proportions.
    unsigned char square = 0;
    Texture* texture = screen->ui_image(cmd->icon, &square);
    if (!texture) return;
    set_colour(cmd->color);
    if (square) {
        // The shorter side is used, anchored at the top left: a 100 x 20 button gets a 20 x 20
        // picture at its left edge.
        float s = static_cast<float>(r.w < r.h ? r.w : r.h);
        draw_texture(texture, x, y, s, s);
    } else {
        draw_texture(texture, x, y, static_cast<float>(r.w), static_cast<float>(r.h));
    }
}

// Blending stays on across the list; the textured draws turn it off after
// themselves, so it is turned on again after each.
void draw_commands(const Screen* screen, UiContext* ui, int yres) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_TEXTURE_2D);
    const float text_size = static_cast<float>(ui->text_height ? ui->text_height() : 10);
    const UiCommand* cmd;
    while (ui_next_command(ui, &cmd)) {
        const UiRect& r = cmd->rect;
        switch (cmd->type) {
        // glScissor wants the bottom left corner: with yres 600, y 100 and h 50 it gets 450. The
        // clip holds for all commands up to the next clip command.
        case UI_COMMAND_CLIP: glScissor(r.x, yres - (r.y + r.h), r.w, r.h); break;
        case UI_COMMAND_RECT:
            set_colour(cmd->color);
            draw_rect(static_cast<float>(r.x), static_cast<float>(yres - r.y), static_cast<float>(r.w),
                      static_cast<float>(r.h));
            break;
        case UI_COMMAND_TEXT:
            set_colour(cmd->color);
            font_render(ui_command_text(cmd), static_cast<float>(r.x), static_cast<float>(yres - r.y),
                        text_size);
            glEnable(GL_BLEND);
            break;
        case UI_COMMAND_ICON:
            draw_icon(screen, cmd, yres);
            glEnable(GL_BLEND);
            break;
        default: break;
        }
    }
    // The GL colour outlives this pass and would tint later textured drawing.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace

void screen_init() {
    if (!screen_serverlist.ui) screen_serverlist.ui = new_context();
    if (!screen_settings.ui) screen_settings.ui = new_context();
    if (!screen_controls.ui) screen_controls.ui = new_context();
    if (!screen_hostgame.ui) screen_hostgame.ui = new_context();
}

void screen_reset_style(UiStyle* style) {
    *style = ui_default_style;
    style->colors[UI_COLOR_PANEL_BG] = {10, 10, 10, 192};
    style->colors[UI_COLOR_BUTTON_HOVER] = {95, 95, 70, 255};
    style->colors[UI_COLOR_SCROLL_THUMB] = {128, 128, 128, 255};
}

void screen_scale_style(UiStyle* style, int yres) {
    // Padding, spacing and title height grow faster than the window: at 600 the padding is 5, at
    // 1200 it is 15. Everything is computed from yres alone, so calling this each frame does not
    // add up.
    float s = static_cast<float>(yres) / 600.0f;
    style->padding = static_cast<int>(10.0f * s - 5.0f);
    style->spacing = static_cast<int>(8.0f * s - 4.0f);
    style->title_height = static_cast<int>(48.0f * s - 24.0f);
    style->scrollbar_size = static_cast<int>(12.0f * s);
    style->thumb_size = static_cast<int>(8.0f * s);
}

void screen_change(Screen* screen) {
    // Going on here would wipe the context between its ui_begin and ui_end. A switch to another
    // screen may proceed at once, since it resets only that screen's context.
    if (screen && screen == framing) {
        pending_change = screen;
        return;
    }
    for (int i = 0; i < list_size(&config_keys); i++) {
        const KeyBinding* b = list_at<KeyBinding>(&config_keys, i);
        // The action indexes action_pressed, hence the range check. Bindings that are not toggles
        // keep their state.
        if (b->toggle && b->action >= 0 && b->action < ACTION_PRESSED_SIZE)
            action_pressed[b->action] = 0;
    }
    screen_current = screen;
    if (screen && screen->ui) {
        UiContext* ui = screen->ui;
        // This also clears the text callbacks and the style, so they are set again on every
        // switch, before init runs.
        memset(ui, 0, sizeof(*ui));
        ui_init(ui);
        ui->text_width = font_ui_text_width;
        ui->text_height = font_ui_text_height;
        screen_reset_style(&ui->style);
    }
    if (screen && screen->init) screen->init();
}

bool screen_draws_world() {
    return screen_current && screen_current->draw_world;
}

bool screen_draws_first_person() {
    return screen_current && screen_current->draw_first_person;
}

void screen_render_3d() {
    if (screen_current && screen_current->render_3d) screen_current->render_3d();
}

void screen_render_2d(int xres, int yres) {
    // Kept in a local because render_2d may change screen_current; the frame must end and be drawn
    // with the context it began with.
    Screen* screen = screen_current;
    if (!screen || !screen->render_2d) return;
    float scale_x = static_cast<float>(xres) / 800.0f;
    float scale_y = static_cast<float>(yres) / 600.0f;
    UiContext* ui = screen->ui;
    if (!ui) {
        screen->render_2d(nullptr, scale_x, scale_y);
        return;
    }
    // The UI measures and draws its text in the first font.
    int saved_font = font_type;
    font_type = 0;
    // Done every frame, so a resized window takes effect at once.
    screen_scale_style(&ui->style, yres);
    framing = screen;
    ui_begin(ui);
    screen->render_2d(ui, scale_x, scale_y);
    ui_end(ui);
    // Must be null before the waiting switch is made below, or screen_change would only postpone
    // it again.
    framing = nullptr;
    draw_commands(screen, ui, yres);
    // The last clip rectangle would otherwise crop whatever is drawn next.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    font_type = saved_font;
    if (pending_change) {
        Screen* next = pending_change;
        pending_change = nullptr;
        screen_change(next);
    }
}

FlagCell screen_flag_cell(int icon) {
    // Icon 79 gives index 15, so column 1 of row 1: u = 0.0703125, v = 0.046875. Icon 63 gives -1
    // and takes the fixed cell instead.
    int index = icon - 64;
    if (index < 0) return {0.0f, 0.9375f, FLAG_CELL_W, FLAG_CELL_H};
    return {static_cast<float>(index % FLAGS_PER_ROW) * FLAG_CELL_W,
            static_cast<float>(index / FLAGS_PER_ROW) * FLAG_CELL_H, FLAG_CELL_W, FLAG_CELL_H};
}

Texture* screen_menu_icons(int icon, unsigned char*) {
    switch (icon) {
    case UI_ICON_CHECK: return &texture_ui_box_check;
    case UI_ICON_COLLAPSED: return &texture_ui_collapsed;
    case UI_ICON_EXPANDED: return &texture_ui_expanded;
    // Null makes draw_icon skip the command.
    default: return nullptr;
    }
}

// ================================================================ input

namespace {

UiContext* current_ui() {
    return screen_current ? screen_current->ui : nullptr;
}

int ui_button_bit(int button) {
    switch (button) {
    case 1: return UI_MOUSE_MIDDLE;
    case 2: return UI_MOUSE_RIGHT;
    // Any button number other than 1 and 2 counts as left.
    default: return UI_MOUSE_LEFT;
    }
}

constexpr int KEY_STATE_RELEASED = 0;
constexpr int KEY_STATE_PRESSED = 1;

}  // namespace

void screen_ui_mouse_move(double x, double y) {
    if (UiContext* ui = current_ui()) ui_input_mousemove(ui, static_cast<int>(x), static_cast<int>(y));
}

void screen_ui_mouse_button(double x, double y, int button, int state) {
    UiContext* ui = current_ui();
    if (!ui) return;
    int bit = ui_button_bit(button);
    if (state == 0)
        ui_input_mousedown(ui, static_cast<int>(x), static_cast<int>(y), bit);
    else
        ui_input_mouseup(ui, static_cast<int>(x), static_cast<int>(y), bit);
}

void screen_ui_scroll(double x_offset, double y_offset) {
    // The sign is turned and a step of 1 becomes 50 pixels: a y_offset of 0.5 scrolls by -25.
    if (UiContext* ui = current_ui())
        ui_input_scroll(ui, static_cast<int>(-50.0 * x_offset), static_cast<int>(-50.0 * y_offset));
}

void screen_ui_char(char c) {
    UiContext* ui = current_ui();
    if (!ui || c == 0) return;
    const char text[2] = {c, 0};
    ui_input_text(ui, text);
}

void screen_ui_action(int action, int key_state, int ctrl, const char* clipboard) {
    UiContext* ui = current_ui();
    if (!ui) return;
    int key = 0;
    switch (action) {
    case ACTION_CHAT_SEND: key = UI_KEY_RETURN; break;
    case ACTION_CHAT_ERASE: key = UI_KEY_BACKSPACE; break;
    case ACTION_UI_SHIFT: key = UI_KEY_SHIFT; break;
    case ACTION_PASTE:
        // Only the first press pastes; repeats of a held key do not. Paste has no UI key, so it
        // returns before the key calls below.
        if (ctrl && key_state == KEY_STATE_PRESSED && clipboard) ui_input_text(ui, clipboard);
        return;
    default: return;
    }
    // Repeats take the keydown branch, so a held erase key sends one keydown for each repeat
    // event.
    if (key_state == KEY_STATE_RELEASED)
        ui_input_keyup(ui, key);
    else
        ui_input_keydown(ui, key);
}
