#include "ui/settings.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "base/config.h"
#include "ui/display.h"
#include "audio/sound.h"
#include "ui/menu.h"
#include "ui/uikit.h"

namespace {

const char* const help_text =
    "To edit a value directly, [SHIFT]+LMB on its container to change it using the keyboard. You "
    "can also drag on a container to modify its value relative to its current one.\n\nWhen "
    "finished click [Apply changes] so that your settings are not lost.";

// The float a control edits for an integer entry. The kit knows a control by
// the address of its value, so each entry keeps one place across frames.
constexpr int SETTINGS_MAX = 64;
float int_controls[SETTINGS_MAX];

// Rounds halves away from zero and keeps the result inside int.
int round_to_int(float v) {
    // The negated comparison is also true for NaN, which therefore ends up as INT_MIN.
    if (!(v > static_cast<float>(INT_MIN))) return INT_MIN;
    // INT_MAX as a float rounds up to 2147483648, so each value that passes lies below it and fits
    // an int.
    if (!(v < static_cast<float>(INT_MAX))) return INT_MAX;
    return static_cast<int>(std::lround(v));
}

constexpr UiColor CHECK_BOX_OUTLINE = {200, 200, 206, 255};

// A check box as a custom control: a square frame in the base colours,
// centred in its cell, with the check icon while set; a click anywhere in the
// cell toggles between 0 and 1.
void check_box(UiContext* ui, int* value) {
    UiId id = ui_get_id(ui, &value, sizeof value);
    UiRect r = ui_layout_next(ui);
    ui_update_control(ui, id, r, 0);
    if ((ui->mouse_pressed & UI_MOUSE_LEFT) && ui->focus == id) *value = *value ? 0 : 1;
    UiRect box = {r.x + (r.w - r.h) / 2, r.y, r.h, r.h};
    if (r.w < r.h) box = r;
    ui_draw_control_frame(ui, id, box, UI_COLOR_BASE, 0);
    if (*value) {
        ui_draw_icon(ui, UI_ICON_CHECK, box, ui->style.colors[UI_COLOR_TEXT]);
    } else {
        // The check picture's light outline without the check, so that an
        // empty box stands out from the dark panel as clearly as a full one.
        int inset = std::max(1, box.h / 16);
        ui_draw_box(ui, {box.x + inset, box.y + inset, box.w - 2 * inset, box.h - 2 * inset}, CHECK_BOX_OUTLINE);
    }
}

// What a value typed into a slider over suggested values sets: the number
// itself (not a position on the slider), raised to the smallest suggestion
// and cut to the entry's maximum.
int typed_suggestion_value(const SettingEntry* e, float typed) {
    int v = round_to_int(typed);
    int lowest = e->defaults[0];
    for (int i = 1; i < e->defaults_count; i++) lowest = std::min(lowest, e->defaults[i]);
    if (v < lowest) v = lowest;
    if (v > e->max) v = e->max;
    return v;
}

// A slider over the indexes of the suggested values; Shift+click types the
// value itself. The label names the value (which need not be a suggestion:
// a typed one or one from config.ini).
void suggestion_slider(UiContext* ui, const SettingEntry* e, float* position) {
    int* value = static_cast<int*>(e->value);
    UiRect cell = ui_layout_next(ui);
    // The slider's own id: it is known by the address of its position.
    UiId id = ui_get_id(ui, &position, sizeof position);
    float typed = static_cast<float>(*value);
    int edit = ui_number_edit(ui, id, cell, &typed);
    if (edit & UI_RES_ACTIVE) return;
    if (edit & UI_RES_CHANGE) *value = typed_suggestion_value(e, typed);

    int index = 0;
    for (int i = 0; i < e->defaults_count; i++)
        if (e->defaults[i] <= *value) index = i;
    *position = static_cast<float>(index);
    ui_layout_set_next(ui, cell, false);
    if (ui_slider(ui, position, 0.0f, static_cast<float>(e->defaults_count - 1), 1.0f, "") & UI_RES_CHANGE) {
        index = round_to_int(*position);
        if (index < 0) index = 0;
        if (index >= e->defaults_count) index = e->defaults_count - 1;
        *value = e->defaults[index];
    }
    char label[64];
    if (e->formatter)
        e->formatter(label, sizeof label, *value, index);
    else
        snprintf(label, sizeof label, "%i", *value);
    ui_draw_control_text(ui, label, cell, UI_COLOR_TEXT, UI_OPT_ALIGN_CENTER);
}

void entry_control(UiContext* ui, const SettingEntry* e, float* f) {
    switch (e->type) {
    case SETTING_INT: {
        int* value = static_cast<int*>(e->value);
        if (e->defaults_count > 0) {
            suggestion_slider(ui, e, f);
        } else if (e->min == 0 && e->max == 1) {
            check_box(ui, value);
        } else if (e->max == INT_MAX) {
            *f = static_cast<float>(*value);
            if (ui_number(ui, f, 1.0f, "%.0f") & UI_RES_CHANGE) {
                int v = round_to_int(*f);
                *value = v < 0 ? 0 : v;
            }
        } else {
            *f = static_cast<float>(*value);
            if (ui_slider(ui, f, static_cast<float>(e->min), static_cast<float>(e->max), 0.0f, "%.0f") &
                UI_RES_CHANGE)
                *value = round_to_int(*f);
        }
        break;
    }
    case SETTING_FLOAT: {
        float* value = static_cast<float*>(e->value);
        if (e->max == INT_MAX) {
            // Enough significant digits that a small value such as 0.002
            // is not shown as 0.00.
            if (ui_number(ui, value, 0.1f, "%.4g") & UI_RES_CHANGE) {
                if (*value < static_cast<float>(e->min)) *value = static_cast<float>(e->min);
            }
        } else {
            ui_slider(ui, value, static_cast<float>(e->min), static_cast<float>(e->max), 0.0f, "%.2f");
        }
        break;
    }
    case SETTING_TEXT: ui_textbox(ui, static_cast<char*>(e->value), e->max + 1); break;
    default: break;
    }
}

void settings_rows(UiContext* ui, int body_width) {
    float w = static_cast<float>(body_width);
    // A negative width is measured from the right edge. For a body of 400 the label gets about
    // 260, the control ends about 20 short of the edge, and the help button fills the rest.
    const int widths[3] = {static_cast<int>(0.65f * w), static_cast<int>(-0.05f * w), -1};
    // The second bound keeps i inside int_controls.
    for (int i = 0; i < list_size(&config_settings) && i < SETTINGS_MAX; i++) {
        const SettingEntry* e = list_at<SettingEntry>(&config_settings, i);
        ui_layout_row(ui, 3, widths, 0);
        // Seeds the ids made in this row with the value's address, so controls with the same label
        // in different rows stay apart.
        ui_push_id(ui, &e->value, sizeof e->value);
        ui_label(ui, e->name);
        entry_control(ui, e, &int_controls[i]);
        if (e->help[0]) menu_help_button(ui, e->help);
        ui_pop_id(ui);
    }
}

// Restarts from the live settings, which drops edits that were not applied.
void settings_init() {
    settings_tmp = settings;
}

void settings_render(UiContext* ui, float, float) {
    if (!menu_begin(ui, MENU_TAB_SETTINGS, "")) return;
    int body_width = ui_current_container(ui)->body.w;
    menu_begin_content(ui);
    if (ui_header(ui, "All settings") & UI_RES_ACTIVE) settings_rows(ui, body_width);
    const int full[1] = {-1};
    ui_layout_row(ui, 1, full, 0);
    if (ui_button(ui, "Apply changes") & UI_RES_SUBMIT) settings_apply();
    if (ui_header(ui, "Help") & UI_RES_ACTIVE) {
        ui_layout_row(ui, 1, full, 0);
        ui_text(ui, help_text);
    }
    menu_end_content_with_help(ui);
}

}  // namespace

void settings_apply() {
    settings = settings_tmp;
    // A typed size that fits no monitor is cut to it, as at start-up.
    if (window_handle() && window_fit_to_monitor(&settings.xres, &settings.yres)) {
        settings_tmp.xres = settings.xres;
        settings_tmp.yres = settings.yres;
    }
    glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    GLFWwindow* window = window_handle();
    if (window) {
        glfwSetWindowSize(window, settings.xres, settings.yres);
        glfwSwapInterval(settings.vsync == 0 || settings.vsync == 1 ? settings.vsync : 0);
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        if (mode) {
            if (settings.fullscreen)
                glfwSetWindowMonitor(window, monitor, 0, 0, settings.xres, settings.yres, mode->refreshRate);
            else
                glfwSetWindowMonitor(window, nullptr, (mode->width - settings.xres) / 2,
                                     (mode->height - settings.yres) / 2, settings.xres, settings.yres, 0);
        }
    }
    if (sound_enabled) sound_set_volume(settings.vol);
    config_save();
}

Screen screen_settings = {
    settings_init,    // init
    nullptr,          // render_3d
    settings_render,  // render_2d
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
