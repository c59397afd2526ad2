// The immediate-mode UI kit the menu screens are built with. A screen calls
// ui_begin, then describes its windows and controls every frame (each control
// call both draws and reports what the user did to it this frame), then
// ui_end; the kit keeps only the little state that must outlive a frame
// (window places and scroll offsets, open headers, the hovered and focused
// control) and turns the description into a flat command list (clip,
// rectangle, text, icon) that the screen framework draws with OpenGL. The kit
// itself never touches GL, the window or the fonts: text is measured through
// two function pointers on the context, input arrives through the ui_input_*
// calls.
//
// Controls are told apart by 32-bit identifiers hashed from their label (or
// the address of the value they edit) under the identifier stack: push an
// identifier around repeated rows whose labels are equal. Results are bit sets
// of UI_RES_*: a button reports UI_RES_SUBMIT on the frame of the click, a
// text box UI_RES_CHANGE when its text was edited and UI_RES_SUBMIT when
// Enter was pressed, sliders and number fields UI_RES_CHANGE when the value
// moved, headers UI_RES_ACTIVE while expanded.
//
// Layout: every container (window, panel, popup) has a body; controls are
// placed left to right in rows set with ui_layout_row. A row width above 0 is
// in pixels, 0 means the style's control width, below 0 reaches to that many
// pixels before the right edge of the body (-1: the rest of the row). A height
// of 0 means the style's control height. Padding is inside a control, spacing
// between controls. A window is created at the rectangle given on its first
// frame; later frames keep where the user dragged or resized it, unless the
// screen writes ui_current_container(ctx)->rect itself.
//
// A UiContext is a plain record of fixed-size arrays (no heap): setting it to
// zero and calling ui_init gives a fresh context with the default style.
// Capacity limits (commands, containers, stacks) are internal: the screens stay
// within them by construction, and the kit ignores what does not fit instead
// of writing past an array.
//
// Main thread only, no locks.
#pragma once

#include <cstddef>
#include <cstdint>

using UiId = uint32_t;

struct UiVec2 {
    int x, y;
};

struct UiRect {
    int x, y, w, h;
};

struct UiColor {
    uint8_t r, g, b, a;
};

// Result bits of the controls.
enum {
    UI_RES_ACTIVE = 1 << 0,
    UI_RES_SUBMIT = 1 << 1,
    UI_RES_CHANGE = 1 << 2,
};

// Option bits of controls and containers.
enum {
    UI_OPT_ALIGN_CENTER = 1 << 0,  // text centred in its control
    UI_OPT_ALIGN_RIGHT = 1 << 1,   // text against the right edge
    UI_OPT_NO_INTERACT = 1 << 2,   // never hovered or focused
    UI_OPT_NO_FRAME = 1 << 3,      // no background or frame drawn
    UI_OPT_NO_RESIZE = 1 << 4,     // window: no resize handle
    UI_OPT_NO_SCROLL = 1 << 5,     // container: no scroll bars
    UI_OPT_NO_CLOSE = 1 << 6,      // window: no close button
    UI_OPT_NO_TITLE = 1 << 7,      // window: no title bar
    UI_OPT_HOLD_FOCUS = 1 << 8,    // keeps focus after the mouse is released
    UI_OPT_AUTO_SIZE = 1 << 9,     // window: sized to its contents
    UI_OPT_POPUP = 1 << 10,        // window: closes on a click outside it
    UI_OPT_CLOSED = 1 << 11,       // window: starts closed
    UI_OPT_EXPANDED = 1 << 12,     // header: starts expanded
};

// Mouse buttons (bits of the button state).
enum {
    UI_MOUSE_LEFT = 1 << 0,
    UI_MOUSE_RIGHT = 1 << 1,
    UI_MOUSE_MIDDLE = 1 << 2,
};

// Keys the kit acts on (bits of the key state).
enum {
    UI_KEY_SHIFT = 1 << 0,
    UI_KEY_CTRL = 1 << 1,
    UI_KEY_ALT = 1 << 2,
    UI_KEY_BACKSPACE = 1 << 3,
    UI_KEY_RETURN = 1 << 4,
};

// Icons the kit draws itself. Higher ids are the screens' own pictures.
enum {
    UI_ICON_CLOSE = 1,
    UI_ICON_CHECK = 2,
    UI_ICON_COLLAPSED = 3,
    UI_ICON_EXPANDED = 4,
};

enum UiColorId {
    UI_COLOR_TEXT,
    UI_COLOR_BORDER,
    UI_COLOR_WINDOW_BG,
    UI_COLOR_TITLE_BG,
    UI_COLOR_TITLE_TEXT,
    UI_COLOR_PANEL_BG,
    UI_COLOR_BUTTON,  // BUTTON, _HOVER, _FOCUS are consecutive
    UI_COLOR_BUTTON_HOVER,
    UI_COLOR_BUTTON_FOCUS,
    UI_COLOR_BASE,  // BASE, _HOVER, _FOCUS are consecutive
    UI_COLOR_BASE_HOVER,
    UI_COLOR_BASE_FOCUS,
    UI_COLOR_SCROLL_BASE,
    UI_COLOR_SCROLL_THUMB,
    UI_COLOR_COUNT
};

struct UiStyle {
    UiVec2 size;  // default control width and (inner) height
    int padding;
    int spacing;
    int indent;
    int title_height;
    int scrollbar_size;
    int thumb_size;
    UiColor colors[UI_COLOR_COUNT];
};

// The default style: control 68 x 10, padding 5, spacing 4, indent 24, title
// height 24, scroll bar 12, thumb 8, a dark colour set.
extern const UiStyle ui_default_style;

// ---------------------------------------------------------------- commands

enum UiCommandType {
    UI_COMMAND_CLIP = 1,  // rect: the scissor box for what follows
    UI_COMMAND_RECT,      // rect filled with color
    UI_COMMAND_TEXT,      // ui_command_text() at (rect.x, rect.y), top left, in color
    UI_COMMAND_ICON,      // icon id drawn into rect in color
};

struct UiCommand {
    int type;
    int size;  // bytes, text included
    UiRect rect;
    UiColor color;
    int icon;
    int text_len;
};

// The text of a text command (zero-terminated, text_len bytes).
inline const char* ui_command_text(const UiCommand* cmd) {
    return reinterpret_cast<const char*>(cmd + 1);
}

// The rectangle of a clip command that clips nothing.
extern const UiRect ui_unclipped_rect;

// ---------------------------------------------------------------- context

constexpr int UI_COMMAND_BUFFER_SIZE = 256 * 1024;
constexpr int UI_COMMAND_MAX = 8192;
constexpr int UI_ROOT_MAX = 32;
constexpr int UI_SPAN_MAX = 128;
constexpr int UI_CONTAINER_STACK = 32;
constexpr int UI_CLIP_STACK = 32;
constexpr int UI_ID_STACK = 32;
constexpr int UI_LAYOUT_STACK = 16;
constexpr int UI_CONTAINER_POOL = 48;
constexpr int UI_NODE_POOL = 64;
constexpr int UI_MAX_WIDTHS = 16;
constexpr int UI_INPUT_TEXT_SIZE = 32;  // bytes, terminator included
constexpr int UI_EDIT_TEXT_SIZE = 128;

// A window, panel or popup: what survives between frames.
struct UiContainer {
    UiRect rect;          // outer rectangle, screen pixels
    UiRect body;          // inner rectangle, without title and scroll bars
    UiVec2 content_size;  // extent of what was laid out last frame
    UiVec2 scroll;        // scroll offset of the body
    int zindex;           // drawing order of root containers
    int open;
    int first_span, last_span;  // root containers: their command spans
};

struct UiLayout {
    UiRect body;
    UiRect next;
    UiVec2 position;
    UiVec2 size;
    UiVec2 max;
    int widths[UI_MAX_WIDTHS];
    int items;
    int item_index;
    int next_row;
    int next_type;  // 0 none, 1 relative, 2 absolute
    int indent;
};

struct UiPoolItem {
    UiId id;
    int last_update;  // frame number, 0 = free
};

// One stretch of the command buffer that belongs to a root container.
struct UiSpan {
    int begin, end;
    int next;  // index of the next span of the same root, -1 at the end
};

struct UiContext {
    // Text measure: width in pixels of `len` bytes of `text` (len -1: up to
    // the terminator), and the height of a line. Without them the kit assumes
    // 8 pixels a byte and 10 a line.
    int (*text_width)(const char* text, int len);
    int (*text_height)();

    UiStyle style;

    UiId hover;
    UiId focus;
    UiId last_id;
    UiRect last_rect;
    int last_zindex;
    int updated_focus;
    int frame;
    UiContainer* hover_root;
    UiContainer* next_hover_root;
    UiContainer* scroll_target;
    char number_edit_buf[UI_EDIT_TEXT_SIZE];
    UiId number_edit;

    // Command buffer, root spans and the drawing order ui_end leaves.
    alignas(8) unsigned char commands[UI_COMMAND_BUFFER_SIZE];
    int commands_used;
    UiSpan spans[UI_SPAN_MAX];
    int span_count;
    int open_span;  // span being written, -1 none
    int order[UI_COMMAND_MAX];
    int order_count;
    int order_pos;
    UiRect emitted_clip;
    int emitted_clip_valid;

    UiContainer* roots[UI_ROOT_MAX];
    int root_count;
    UiContainer* container_stack[UI_CONTAINER_STACK];
    int container_depth;
    UiRect clip_stack[UI_CLIP_STACK];
    int clip_depth;
    UiId id_stack[UI_ID_STACK];
    int id_depth;
    UiLayout layout_stack[UI_LAYOUT_STACK];
    int layout_depth;

    UiPoolItem container_pool[UI_CONTAINER_POOL];
    UiContainer containers[UI_CONTAINER_POOL];
    UiPoolItem node_pool[UI_NODE_POOL];

    // Input of the frame being built.
    UiVec2 mouse_pos;
    UiVec2 last_mouse_pos;
    UiVec2 mouse_delta;
    UiVec2 scroll_delta;
    int mouse_down;
    int mouse_pressed;
    int key_down;
    int key_pressed;
    char input_text[UI_INPUT_TEXT_SIZE];
};

// Puts a zeroed (or used) context into its fresh state with the default
// style. Text measures already set are kept.
void ui_init(UiContext* ctx);

// One frame: ui_begin, the screen's windows, ui_end; then walk the commands.
void ui_begin(UiContext* ctx);
void ui_end(UiContext* ctx);

// The commands of the last ui_end in drawing order (back window first).
// Returns false after the last one; ui_end rewinds it.
bool ui_next_command(UiContext* ctx, const UiCommand** cmd);

// ---------------------------------------------------------------- input

void ui_input_mousemove(UiContext* ctx, int x, int y);
void ui_input_mousedown(UiContext* ctx, int x, int y, int button);
void ui_input_mouseup(UiContext* ctx, int x, int y, int button);
void ui_input_scroll(UiContext* ctx, int x, int y);
void ui_input_keydown(UiContext* ctx, int key);
void ui_input_keyup(UiContext* ctx, int key);
// Appends typed or pasted text, one byte a character; what does not fit into
// the 32-byte buffer (terminator included) is dropped.
void ui_input_text(UiContext* ctx, const char* text);

// ---------------------------------------------------------------- identifiers

UiId ui_get_id(UiContext* ctx, const void* data, size_t size);
UiId ui_get_id(UiContext* ctx, const char* label);  // hashes the text
void ui_push_id(UiContext* ctx, const void* data, size_t size);
void ui_push_id(UiContext* ctx, const char* label);
void ui_pop_id(UiContext* ctx);

// ---------------------------------------------------------------- clipping

enum { UI_CLIP_NONE = 0, UI_CLIP_PART = 1, UI_CLIP_ALL = 2 };
void ui_push_clip(UiContext* ctx, UiRect rect);  // intersected with the current clip
void ui_pop_clip(UiContext* ctx);
UiRect ui_get_clip(UiContext* ctx);
// UI_CLIP_NONE: `rect` is wholly visible, UI_CLIP_PART: partly, UI_CLIP_ALL: not at all.
int ui_check_clip(UiContext* ctx, UiRect rect);

// ---------------------------------------------------------------- containers

// The container being filled, or null outside any.
UiContainer* ui_current_container(UiContext* ctx);
// The window or popup named `name` (null when it never existed).
UiContainer* ui_get_container(UiContext* ctx, const char* name);
void ui_bring_to_front(UiContext* ctx, UiContainer* cnt);

// Returns nonzero while the window is open; only then call ui_end_window.
int ui_begin_window(UiContext* ctx, const char* title, UiRect rect, int opt = 0);
void ui_end_window(UiContext* ctx);

// Opens the popup `name` at the mouse position, in front of everything.
void ui_open_popup(UiContext* ctx, const char* name);
// A borderless, auto-sized window that closes on a click outside it. Returns
// nonzero while open; only then call ui_end_popup.
int ui_begin_popup(UiContext* ctx, const char* name);
void ui_end_popup(UiContext* ctx);

// A scrolling sub-container at the next layout rectangle.
void ui_begin_panel(UiContext* ctx, const char* name, int opt = 0);
void ui_end_panel(UiContext* ctx);

// ---------------------------------------------------------------- layout

void ui_layout_row(UiContext* ctx, int items, const int* widths, int height);
void ui_layout_width(UiContext* ctx, int width);    // for the items of the next rows
void ui_layout_height(UiContext* ctx, int height);  // ditto
void ui_layout_begin_column(UiContext* ctx);
void ui_layout_end_column(UiContext* ctx);
// The next item takes `rect`: relative to the body's layout origin, or in
// screen pixels when `relative` is false.
void ui_layout_set_next(UiContext* ctx, UiRect rect, bool relative);
// Takes the next layout rectangle (screen pixels).
UiRect ui_layout_next(UiContext* ctx);

// ---------------------------------------------------------------- drawing

void ui_draw_rect(UiContext* ctx, UiRect rect, UiColor color);
void ui_draw_box(UiContext* ctx, UiRect rect, UiColor color);  // a 1-pixel outline
void ui_draw_text(UiContext* ctx, const char* text, int len, UiVec2 pos, UiColor color);
void ui_draw_icon(UiContext* ctx, int icon, UiRect rect, UiColor color);
// A control's frame in colour `colorid` (its hover or focus colour when the
// control is hovered or focused), with a border.
void ui_draw_control_frame(UiContext* ctx, UiId id, UiRect rect, int colorid, int opt);
// Text in colour `colorid`, vertically centred in `rect`, aligned by `opt`.
void ui_draw_control_text(UiContext* ctx, const char* text, UiRect rect, int colorid, int opt);

// ---------------------------------------------------------------- controls

// Whether the mouse is over `rect`, inside the current clip and in the
// front-most window under the mouse.
bool ui_mouse_over(UiContext* ctx, UiRect rect);
// Updates hover and focus of a custom control `id` occupying `rect`: hovered
// when the mouse is over it and nothing is held elsewhere, focused when
// clicked, unfocused on a click elsewhere or on release (unless
// UI_OPT_HOLD_FOCUS).
void ui_update_control(UiContext* ctx, UiId id, UiRect rect, int opt);

void ui_label(UiContext* ctx, const char* text, int opt = 0);
// Text wrapped at word boundaries (and at '\n') to the width of the body.
void ui_text(UiContext* ctx, const char* text);
// A button with a label, an icon or both (id from the label, else the icon).
int ui_button(UiContext* ctx, const char* label, int icon = 0, int opt = UI_OPT_ALIGN_CENTER);
int ui_checkbox(UiContext* ctx, const char* label, int* state);
// A collapsible header; UI_RES_ACTIVE while expanded.
int ui_header(UiContext* ctx, const char* label, int opt = 0);
// Edits the zero-terminated `buf` of `bufsz` bytes in place; id from `buf`.
int ui_textbox(UiContext* ctx, char* buf, int bufsz, int opt = 0);
// Drag horizontally to change `*value` by `step` a pixel; Shift+click types a
// value. Shown with the printf format `fmt` (one float). UI_RES_ACTIVE while
// the value is being typed.
int ui_number(UiContext* ctx, float* value, float step, const char* fmt = "%.2f", int opt = 0);
// A slider over lo..hi snapped to `step` (0: continuous); Shift+click types a
// value, which is snapped and clamped like a dragged one. Shown with `fmt`.
// UI_RES_ACTIVE while the value is being typed.
int ui_slider(UiContext* ctx, float* value, float lo, float hi, float step = 0.0f,
              const char* fmt = "%.2f", int opt = UI_OPT_ALIGN_CENTER);
// The typing half of a number control, for controls whose typed number means
// something else than their position: Shift+click on control `id` at `rect`
// shows a text box starting from `*value`. UI_RES_ACTIVE while it is shown
// (draw nothing else there), UI_RES_CHANGE on the frame a typed number was
// taken into `*value` (unchanged when the text was no number). Call it
// before the control with the same id; the control then never sees the
// Shift+click.
int ui_number_edit(UiContext* ctx, UiId id, UiRect rect, float* value);
