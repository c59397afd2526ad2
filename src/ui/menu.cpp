/*
 * Builds the frame that the server list, settings and controls screens share: moving background,
 * row of tabs, content panel and help popup. A screen calls menu_begin and, if that returns 1,
 * opens the content panel, adds its own widgets and closes panel and window again, either in two
 * steps or through menu_end_content_with_help. The text chosen by a help button is kept between
 * frames for the popup to show.
 */
#include "ui/menu.h"

#include "render/gl.h"

#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "base/config.h"
#include "render/texture.h"
#include "ui/controls.h"
#include "ui/screen.h"
#include "ui/serverlist.h"
#include "ui/settings.h"
#include "ui/uikit.h"

namespace {

constexpr float BG_TILE = 512.0f;
constexpr float BG_SCROLL_SPEED = 0.03125f;  // texture units a second
constexpr UiColor TAB_CURRENT = {255, 255, 0, 255};

// The position in this list is the tab number that tab_screen and current_tab use, so the order
// must agree with the MENU_TAB_ values.
const char* const tab_labels[3] = {"Servers", "Settings", "Controls"};

// The text the "Help" popup shows: that of the "?" button last pressed.
const char* help_popup_text = "";

Screen* tab_screen(int tab) {
    switch (tab) {
    case MENU_TAB_SETTINGS: return &screen_settings;
    case MENU_TAB_CONTROLS: return &screen_controls;
    default: return &screen_serverlist;
    }
}

}  // namespace

// Without a measuring callback each byte counts as 8 pixels.
int menu_text_width(UiContext* ui, const char* text) {
    return ui->text_width ? ui->text_width(text, -1) : 8 * static_cast<int>(strlen(text));
}

void menu_background(int xres, int yres) {
    // The same offset on both texture axes moves the pattern diagonally, one whole tile in 32
    // seconds.
    float offset = window_time() * BG_SCROLL_SPEED;
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    draw_texture(&texture_ui_bg, 0.0f, static_cast<float>(yres), static_cast<float>(xres),
                 static_cast<float>(yres), offset, offset, static_cast<float>(xres) / BG_TILE,
                 static_cast<float>(yres) / BG_TILE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

int menu_begin(UiContext* ui, int current_tab, const char* right_text) {
    int xres = settings.xres, yres = settings.yres;
    menu_background(xres, yres);

    // The middle three quarters of the window: at 800 pixels wide it starts at 100 and is 600
    // wide.
    UiRect place = {static_cast<int>(0.125f * static_cast<float>(xres)), 0,
                    static_cast<int>(0.75f * static_cast<float>(xres)), yres};
    if (!ui_begin_window(ui, "Main", place,
                         UI_OPT_NO_TITLE | UI_OPT_NO_FRAME | UI_OPT_NO_RESIZE | UI_OPT_NO_CLOSE))
        return 0;
    // Placed every frame: the window follows the window size.
    ui_current_container(ui)->rect = place;

    int widths[4];
    for (int i = 0; i < 3; i++)
        widths[i] = static_cast<int>(1.5f * static_cast<float>(menu_text_width(ui, tab_labels[i])));
    widths[3] = -1;
    ui_layout_row(ui, 4, widths, 0);
    Screen* target = nullptr;
    for (int i = 0; i < 3; i++) {
        if (i == current_tab) {
            // The style is shared by all widgets, so the text colour is put back right after this
            // one label.
            UiColor saved = ui->style.colors[UI_COLOR_TEXT];
            ui->style.colors[UI_COLOR_TEXT] = TAB_CURRENT;
            ui_label(ui, tab_labels[i], UI_OPT_ALIGN_CENTER | UI_OPT_NO_INTERACT);
            ui->style.colors[UI_COLOR_TEXT] = saved;
        } else if (ui_button(ui, tab_labels[i]) & UI_RES_SUBMIT) {
            target = tab_screen(i);
        }
    }
    ui_label(ui, right_text ? right_text : "", UI_OPT_ALIGN_RIGHT);
    // Changing screens waits until the whole row is laid out, and the caller still finishes this
    // frame with the window open.
    if (target) screen_change(target);
    return 1;
}

void menu_end(UiContext* ui) {
    ui_end_window(ui);
}

void menu_keep_popup_inside(UiContext* ui, const char* name) {
    UiContainer* popup = ui_get_container(ui, name);
    if (!popup || !popup->open) return;
    UiRect& r = popup->rect;
    // Moves the popup back by its overhang: at x 700 and 200 wide in an 800-pixel window it goes
    // to 600. One wider than the window starts at 0.
    if (r.x + r.w > settings.xres) r.x = settings.xres - r.w > 0 ? settings.xres - r.w : 0;
    if (r.y + r.h > settings.yres) r.y = settings.yres - r.h > 0 ? settings.yres - r.h : 0;
}

void menu_begin_content(UiContext* ui) {
    const int fill[1] = {-1};
    ui_layout_row(ui, 1, fill, -1);
    ui_begin_panel(ui, "Content");
}

void menu_end_content(UiContext* ui) {
    ui_end_panel(ui);
}

void menu_help_button(UiContext* ui, const char* text) {
    if (ui_button(ui, "?") & UI_RES_SUBMIT) {
        // Only the pointer is stored, so the text must stay valid for as long as the popup can be
        // open.
        help_popup_text = text;
        ui_open_popup(ui, "Help");
    }
}

// Closes the panel and the main window itself, so menu_end must not follow. The popup comes after
// them as a window of its own.
void menu_end_content_with_help(UiContext* ui) {
    menu_end_content(ui);
    menu_end(ui);
    menu_keep_popup_inside(ui, "Help");
    if (ui_begin_popup(ui, "Help")) {
        // Sized to the text (the popup takes the size of what it holds), but
        // never wider than the window: a longer text wraps.
        int pad = ui->style.padding;
        int width = menu_text_width(ui, help_popup_text) + 2 * pad;
        // The lower limit of 16 keeps the width positive in a very small window.
        int widest = std::max(settings.xres - 4 * pad, 16);
        if (width <= widest) {
            ui_layout_row(ui, 1, &width, 0);
            ui_label(ui, help_popup_text);
        } else {
            ui_layout_row(ui, 1, &widest, 0);
            ui_text(ui, help_popup_text);
        }
        ui_end_popup(ui);
    }
}
