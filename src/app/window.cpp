/*
 * Receives GLFW's input and resize callbacks, updates the held state of keys and mouse buttons,
 * and passes the events on to the current screen and then to the screen_ui functions. A key is
 * first translated through config_keys into one or more actions; keys() applies the global effect
 * of each before the screen sees it. Presses and releases are tracked per batch of events, and
 * window_poll_events must run once per frame to close a batch and apply the releases held back
 * from it. A screenshot is merely requested by its key and taken later by window_frame_drawn.
 */
#include "app/window.h"

#include "render/gl.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include <lodepng.h>

#include "base/config.h"
#include "base/log.h"
#include "game/chat.h"
#include "ui/screen.h"
#include "ui/display.h"
#include "ui/ingame.h"
#include "world/map.h"

namespace {

// Filled from the front and never cleared, so the first null slot ends the used part.
void (*resize_hooks[WINDOW_RESIZE_HOOKS])(int width, int height);

constexpr int WINDOWED_WIDTH = 800;
constexpr int WINDOWED_HEIGHT = 600;

// First binding of an action, or null.
const KeyBinding* binding_of(int action) {
    // The first match wins, so when an action has several bindings the toggle flag of the earliest
    // one counts.
    for (int i = 0; i < list_size(&config_keys); i++) {
        const KeyBinding* b = list_at<KeyBinding>(&config_keys, i);
        if (b->action == action) return b;
    }
    return nullptr;
}

int event_kind(int glfw_action) {
    switch (glfw_action) {
    case GLFW_PRESS: return KEY_EVENT_DOWN;
    case GLFW_REPEAT: return KEY_EVENT_REPEAT;
    default: return KEY_EVENT_UP;
    }
}

void key_callback(GLFWwindow*, int key, int scancode, int action, int mods) {
    window_key(key, scancode, action, mods);
}
void char_callback(GLFWwindow*, unsigned int codepoint) {
    window_char(codepoint);
}
void mouse_button_callback(GLFWwindow*, int button, int action, int mods) {
    window_mouse_button(button, action, mods);
}
void cursor_pos_callback(GLFWwindow*, double x, double y) {
    window_cursor_pos(x, y);
}
void scroll_callback(GLFWwindow*, double x, double y) {
    window_scroll(x, y);
}
void framebuffer_size_callback(GLFWwindow*, int width, int height) {
    window_resize(width, height);
}

}  // namespace

void window_init(GLFWwindow* window) {
    display_set_window(window);
    // GLFW holds one callback of each kind per window, so setting another elsewhere would cut off
    // the functions below.
    glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
    glfwSetCursorPosCallback(window, cursor_pos_callback);
    glfwSetKeyCallback(window, key_callback);
    glfwSetMouseButtonCallback(window, mouse_button_callback);
    glfwSetScrollCallback(window, scroll_callback);
    glfwSetCharCallback(window, char_callback);
}

// ================================================================ keys

namespace {
// Null members mean no filter; both are tested before each call.
WindowInputFilter input_filter = {nullptr, nullptr};
void (*record_demo_hook)() = nullptr;
bool screenshot_asked = false;
}  // namespace

void window_set_input_filter(WindowInputFilter filter) {
    input_filter = filter;
}

void window_set_record_demo_hook(void (*hook)()) {
    record_demo_hook = hook;
}

void window_key(int key, int, int action, int mods) {
    // The filter is skipped while chat is open, so typed keys are not taken as its shortcuts.
    if (input_filter.key && chat_mode == 0 && input_filter.key(key, action)) return;
    int ctrl = (mods & GLFW_MOD_CONTROL) ? 1 : 0;
    int kind = event_kind(action);

    // Collect first: a screen's on_key may rebind keys while we dispatch.
    int actions[64];
    int count = 0;
    for (int i = 0; i < list_size(&config_keys) && count < 64; i++) {
        const KeyBinding* b = list_at<KeyBinding>(&config_keys, i);
        // A binding of the library's "unknown key" (-1, from an older
        // config.ini) would fire on every key it has no code for.
        if (b->key == key && key != GLFW_KEY_UNKNOWN) actions[count++] = b->action;
    }

    // An unbound key still reaches the screen, as action 0 with the raw key code. It does not go
    // through keys() or screen_ui_action.
    if (count == 0) {
        if (screen_current && screen_current->on_key) screen_current->on_key(0, action, ctrl, key);
        return;
    }
    // One key may carry several actions, and each goes through the full sequence: global effect,
    // screen, then UI. screen_current is read anew every time, because an earlier step may have
    // switched screens.
    for (int i = 0; i < count; i++) {
        keys(actions[i], kind, ctrl);
        if (screen_current && screen_current->on_key) screen_current->on_key(actions[i], action, ctrl, key);
        const char* clipboard = nullptr;
        // The clipboard is fetched just for a fresh press of paste with Ctrl held; in other cases
        // the UI receives null.
        if (actions[i] == ACTION_PASTE && ctrl && action == GLFW_PRESS) clipboard = window_clipboard_text();
        screen_ui_action(actions[i], action, ctrl, clipboard);
    }
}

namespace {
// Per action, as for the mouse buttons: pressed during the current batch of
// events, and a release of such a press held back until the next batch.
bool action_pressed_in_batch[ACTION_PRESSED_SIZE];
// Set by keys() and consumed by window_poll_events at the start of the next batch.
bool action_release_held_back[ACTION_PRESSED_SIZE];
}  // namespace

// Changes action_pressed for one action and starts the global ones. Repeats are dropped, so
// holding the screenshot key asks once, and actions outside the array are refused before they are
// used as an index.
void keys(int action, int kind, int ctrl) {
    (void)ctrl;
    if (kind == KEY_EVENT_REPEAT) return;
    if (action < 0 || action >= ACTION_PRESSED_SIZE) return;

    const KeyBinding* binding = binding_of(action);
    bool toggle = binding && binding->toggle;
    if (kind == KEY_EVENT_UP) {
        // A tap shorter than a frame is still seen held by the next frame
        // (jump and the other actions read once a frame).
        if (toggle) return;
        // Press and release in one batch: action_pressed stays 1 for this frame, and the next
        // window_poll_events sets it to 0. When the press came in an earlier batch, the release
        // takes effect at once.
        if (action_pressed_in_batch[action])
            action_release_held_back[action] = true;
        else
            action_pressed[action] = 0;
        return;
    }

    if (!toggle) {
        action_pressed[action] = 1;
        action_pressed_in_batch[action] = true;
        // A new press cancels a release still waiting from the same batch; otherwise a key tapped
        // and then held would be let go at the next poll.
        action_release_held_back[action] = false;
    } else if (chat_mode == 0)
        action_pressed[action] = !action_pressed[action];

    // Reached on a press only. Unlike the toggles and demo recording, the first three work while
    // chat is open too.
    switch (action) {
    case ACTION_FULLSCREEN: window_toggle_fullscreen(); break;
    case ACTION_SCREENSHOT: screenshot_asked = true; break;
    case ACTION_SAVE_MAP: window_save_map(); break;
    case ACTION_RECORD_DEMO:
        if (record_demo_hook && chat_mode == 0) record_demo_hook();
        break;
    default: break;
    }
}

void window_toggle_fullscreen() {
    if (!window_handle()) return;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    // The mode supplies the size for full screen and the screen size for centring the window.
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) {
        log_error("No video mode of the primary monitor, full screen unchanged");
        return;
    }
    if (settings.fullscreen) {
        // Centres the window: on a 1920x1080 screen its corner lands at (560, 240). The final 0 is
        // the refresh rate, which GLFW ignores for a windowed mode.
        glfwSetWindowMonitor(window_handle(), nullptr, (mode->width - WINDOWED_WIDTH) / 2,
                             (mode->height - WINDOWED_HEIGHT) / 2, WINDOWED_WIDTH, WINDOWED_HEIGHT,
                             0);
        settings.fullscreen = 0;
    } else {
        glfwSetWindowMonitor(window_handle(), monitor, 0, 0, mode->width, mode->height,
                             mode->refreshRate);
        settings.fullscreen = 1;
    }
}

bool window_screenshot() {
    char path[64];
    long now = static_cast<long>(time(nullptr));
    snprintf(path, sizeof path, "screenshots/%ld.png", now);

    int w = settings.xres, h = settings.yres;
    if (w <= 0 || h <= 0) {
        log_warn("No screenshot of a %ix%i frame", w, h);
        return false;
    }
    // Four bytes per pixel: 800x600 gives rows of 3200 bytes and a size of 1920000.
    size_t row = static_cast<size_t>(w) * 4;
    size_t size = row * static_cast<size_t>(h);
    // One block holds two images, the GL read-out first and the flipped copy after it, so a single
    // free releases both.
    unsigned char* pixels = static_cast<unsigned char*>(malloc(size * 2));
    if (!pixels) check_alloc_failed("keys", __LINE__);
    unsigned char* image = pixels + size;

    // Tightly packed rows, so that row y of the read-out starts exactly at y * row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // GL rows start at the bottom; PNG rows at the top.
    for (int y = 0; y < h; y++) {
        unsigned char* dst = image + row * static_cast<size_t>(y);
        memcpy(dst, pixels + row * static_cast<size_t>(h - 1 - y), row);
        // Forces every pixel opaque, since the alpha left in the frame buffer would otherwise show
        // up as transparency in the PNG.
        for (int x = 0; x < w; x++) dst[x * 4 + 3] = 255;
    }

    bool saved = false;
    unsigned char* png = nullptr;
    size_t png_size = 0;
    unsigned error = lodepng_encode32(&png, &png_size, image, static_cast<unsigned>(w),
                                      static_cast<unsigned>(h));
    if (error) {
        log_error("Screenshot encoding failed: %s", lodepng_error_text(error));
    } else if (FILE* f = fopen(path, "wb")) {
        saved = fwrite(png, 1, png_size, f) == png_size;
        // fclose flushes the last buffered bytes and can fail on a full disk, so its result counts
        // as well. It stands first in the expression so that the file is closed even after a short
        // write.
        saved = (fclose(f) == 0) && saved;
        if (!saved) log_error("Could not write '%s'", path);
    } else {
        log_error("Could not create '%s'", path);
    }
    // lodepng's C interface allocates with malloc by default; png is still null if nothing was
    // produced, which free accepts.
    free(png);
    free(pixels);

    char line[96];
    if (saved)
        snprintf(line, sizeof line, "Saved screenshot as %s", path);
    else
        snprintf(line, sizeof line, "Could not save screenshot as %s", path);
    chat_add(0, CHAT_RED, line);
    return saved;
}

void window_frame_drawn() {
    if (!screenshot_asked) return;
    // Cleared first, so several requests within one frame give one picture and a failed one is not
    // retried.
    screenshot_asked = false;
    window_screenshot();
}

bool window_save_map() {
    char path[64];
    long now = static_cast<long>(time(nullptr));
    snprintf(path, sizeof path, "vxl/%ld.vxl", now);
    size_t written;
    {
        // The shared lock lets other readers go on but keeps writers out until the file is
        // written. The block ends before the chat and log calls, so they run without it.
        std::shared_lock<std::shared_mutex> lock(map_lock);
        written = mapstore_write_vxl(&map, path);
    }
    char line[96];
    if (written > 0) {
        snprintf(line, sizeof line, "Saved map as %s", path);
    } else {
        log_error("Could not write '%s'", path);
        snprintf(line, sizeof line, "Could not save map as %s", path);
    }
    chat_add(0, CHAT_RED, line);
    return written > 0;
}

// ================================================================ other input


void window_char(unsigned int codepoint) {
    char c = static_cast<char>(codepoint & 0xFF);
    if (c == 0) return;
    if (chat_mode != 0) {
        size_t len = strnlen(chat_input, CHAT_INPUT_SIZE);
        // Leaves room for the terminator: the last character that fits goes to index
        // CHAT_INPUT_SIZE - 2, and further ones are not added to the line.
        if (len < CHAT_INPUT_SIZE - 1) {
            chat_input[len] = c;
            chat_input[len + 1] = 0;
        }
    }
    screen_ui_char(c);
}

namespace {
// Per button: pressed during the current batch of events, and a release of
// such a press held back until the next batch.
bool pressed_in_batch[3];
// Both arrays are indexed by the MOUSE_BUTTON_ constants, which therefore have to stay below 3.
bool release_held_back[3];
}  // namespace

// The order matters: releases held back are applied and the batch flags cleared before
// glfwPollEvents runs the callbacks, which set them again for the new batch. Clearing afterwards
// would lose the taps just recorded.
void window_poll_events() {
    for (int b = 0; b < 3; b++) {
        if (release_held_back[b]) mouse_button_down[b] = 0;
        release_held_back[b] = false;
        pressed_in_batch[b] = false;
    }
    for (int a = 0; a < ACTION_PRESSED_SIZE; a++) {
        if (action_release_held_back[a]) action_pressed[a] = 0;
        action_release_held_back[a] = false;
        action_pressed_in_batch[a] = false;
    }
    if (window_handle()) glfwPollEvents();
}

void window_mouse_button(int button, int action, int mods) {
    if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
    int b = MOUSE_BUTTON_LEFT;
    if (button == GLFW_MOUSE_BUTTON_MIDDLE) b = MOUSE_BUTTON_MIDDLE;
    if (button == GLFW_MOUSE_BUTTON_RIGHT) b = MOUSE_BUTTON_RIGHT;
    int state = action == GLFW_PRESS ? MOUSE_PRESSED : MOUSE_RELEASED;
    // A click shorter than a frame would otherwise never be seen held: the
    // frame's fire buttons are read from the held state, not from events.
    if (state == MOUSE_PRESSED) {
        mouse_button_down[b] = 1;
        pressed_in_batch[b] = true;
        release_held_back[b] = false;
    } else if (pressed_in_batch[b]) {
        // The press belongs to this batch, so mouse_button_down stays 1 for one frame and the next
        // poll clears it.
        release_held_back[b] = true;
    } else {
        mouse_button_down[b] = 0;
    }

    if (screen_current && screen_current->on_mouse_button) {
        double x = 0, y = 0;
        if (window_handle()) glfwGetCursorPos(window_handle(), &x, &y);
        screen_current->on_mouse_button(x, y, b, state, (mods & GLFW_MOD_CONTROL) ? 1 : 0);
    }
    double x = 0, y = 0;
    if (window_handle()) glfwGetCursorPos(window_handle(), &x, &y);
    screen_ui_mouse_button(x, y, b, state);
}

void window_cursor_pos(double x, double y) {
    if (screen_current && screen_current->on_mouse_move) screen_current->on_mouse_move(x, y);
    screen_ui_mouse_move(x, y);
}

void window_scroll(double x_offset, double y_offset) {
    // Unlike the key filter, this one is asked while chat is open as well. It sees the vertical
    // offset alone.
    if (input_filter.scroll && input_filter.scroll(y_offset)) return;
    if (screen_current && screen_current->on_scroll) screen_current->on_scroll(y_offset);
    screen_ui_scroll(x_offset, y_offset);
}

int window_add_resize_hook(void (*hook)(int width, int height)) {
    for (auto& slot : resize_hooks) {
        // Registering the same function twice succeeds without using a second slot, so it is still
        // called once per resize.
        if (slot == hook) return 1;
        if (!slot) {
            slot = hook;
            return 1;
        }
    }
    return 0;
}

void window_resize(int width, int height) {
    // Hooks run while settings.xres and yres still hold the old size; the new one arrives as
    // arguments.
    for (auto hook : resize_hooks)
        if (hook) hook(width, height);
    glViewport(0, 0, width, height);
    settings.xres = width;
    settings.yres = height;
    // A vsync setting other than 0 or 1 becomes interval 0, so a value such as 60 does not make
    // the swap wait for 60 refreshes.
    glfwSwapInterval(settings.vsync == 0 || settings.vsync == 1 ? settings.vsync : 0);
}
