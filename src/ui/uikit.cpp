/*
 * Builds the user interface anew in each frame: between ui_begin and ui_end the caller begins
 * windows and calls controls, which take a place in the layout, test the mouse and keys and record
 * draw commands. The ui_input functions gather events in the UiContext beforehand, ui_end clears
 * them and sorts the windows back to front, and ui_next_command then hands out the commands.
 * Controls have no objects of their own: an id hashed from a label or an address links a control
 * to its hover and focus from the frame before. Windows, panels and toggled headers keep their
 * state in fixed pools under such ids. Begin and end calls must pair up, because they share the
 * container, layout, id and clip stacks.
 */
#include "ui/uikit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ================================================================ constants

const UiStyle ui_default_style = {
    {68, 10},  // size
    5,         // padding
    4,         // spacing
    24,        // indent
    24,        // title_height
    12,        // scrollbar_size
    8,         // thumb_size
    {
        {232, 232, 232, 255},  // TEXT
        {22, 22, 24, 255},     // BORDER
        {48, 48, 52, 255},     // WINDOW_BG
        {26, 26, 28, 255},     // TITLE_BG
        {242, 242, 242, 255},  // TITLE_TEXT
        {0, 0, 0, 0},          // PANEL_BG
        {74, 74, 78, 255},     // BUTTON
        {94, 94, 100, 255},    // BUTTON_HOVER
        {114, 114, 120, 255},  // BUTTON_FOCUS
        {30, 30, 32, 255},     // BASE
        {36, 36, 40, 255},     // BASE_HOVER
        {42, 42, 46, 255},     // BASE_FOCUS
        {42, 42, 46, 255},     // SCROLL_BASE
        {30, 30, 32, 255},     // SCROLL_THUMB
    },
};

// Stands for "no clip". The size is large enough for a screen, yet x + w stays far below the int
// limit. It starts at 0,0, so whatever lies wholly left of or above the origin still counts as
// clipped away.
const UiRect ui_unclipped_rect = {0, 0, 0x1000000, 0x1000000};

namespace {

constexpr UiId HASH_SEED = 2166136261u;  // FNV-1a offset basis
// Both values differ from 0, because a layout cleared by push_layout has next_type 0, which means
// that no place was set for the next item.
constexpr int LAYOUT_RELATIVE = 1;
constexpr int LAYOUT_ABSOLUTE = 2;
// Smallest side a drag of the resize corner can leave. It also keeps the width away from 0, which
// ui_begin_window reads as "not placed yet".
constexpr int MIN_WINDOW_SIZE = 48;

// ================================================================ helpers

int fallback_text_width(const char* text, int len) {
    return 8 * (len < 0 ? static_cast<int>(strlen(text)) : len);
}

int fallback_text_height() {
    return 10;
}

int text_width(UiContext* ctx, const char* text, int len) {
    return ctx->text_width ? ctx->text_width(text, len) : fallback_text_width(text, len);
}

int text_height(UiContext* ctx) {
    return ctx->text_height ? ctx->text_height() : fallback_text_height();
}

int min_i(int a, int b) { return a < b ? a : b; }
int max_i(int a, int b) { return a > b ? a : b; }

// A negative `n` shrinks the rectangle, which is how container_body takes off the padding: {10,
// 10, 100, 50} by -5 gives {15, 15, 90, 40}.
UiRect expand(UiRect r, int n) {
    return {r.x - n, r.y - n, r.w + 2 * n, r.h + 2 * n};
}

// Rectangles that do not meet give a size of 0 and not a negative one: for x ranges 0..10 and
// 20..30, x1 is 20 and x2 is 10, so the width becomes 0.
UiRect intersect(UiRect a, UiRect b) {
    int x1 = max_i(a.x, b.x), y1 = max_i(a.y, b.y);
    int x2 = min_i(a.x + a.w, b.x + b.w), y2 = min_i(a.y + a.h, b.y + b.h);
    return {x1, y1, max_i(0, x2 - x1), max_i(0, y2 - y1)};
}

// The left and top edges belong to the rectangle, the right and bottom ones do not, so a point on
// the border between two neighbours hits one of them.
bool contains(UiRect r, UiVec2 p) {
    return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

bool same_rect(UiRect a, UiRect b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Continues from `h`, so passing a parent's id as the start value makes the result depend on the
// parent as well as on the data.
UiId hash_bytes(UiId h, const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Bytes of `text` that fit into `room`. Text is one byte a character (the
// fonts cover the codes 31..254), so any cut is between characters.
int text_fit(const char* text, int room) {
    // `room` must not be negative, as it would turn into a huge size_t. The callers get it by
    // taking a length from a limit that the length cannot exceed.
    return static_cast<int>(strnlen(text, static_cast<size_t>(room)));
}

// ================================================================ pools

int pool_find(UiPoolItem* items, int count, UiId id) {
    // A last_update of 0 marks a free slot. ui_begin raises the frame number before controls run,
    // so entries taken during a frame carry at least 1.
    for (int i = 0; i < count; i++)
        if (items[i].last_update != 0 && items[i].id == id) return i;
    return -1;
}

// Takes a free slot, or the one unused longest.
int pool_take(UiContext* ctx, UiPoolItem* items, int count, UiId id) {
    // Free slots have the stamp 0, so the search for the smallest stamp finds them before it gives
    // up a used one: stamps 5, 0, 3 pick slot 1. Only the pool entry is rewritten here;
    // get_container clears the container that belongs to it.
    int pick = 0;
    for (int i = 0; i < count; i++) {
        if (items[i].last_update < items[pick].last_update) pick = i;
    }
    items[pick].id = id;
    items[pick].last_update = ctx->frame;
    return pick;
}

// ================================================================ commands

void close_span(UiContext* ctx) {
    // A span is opened with end equal to begin and so reads as empty until it is closed here. That
    // is why ui_end calls this before it walks the spans.
    if (ctx->open_span >= 0) ctx->spans[ctx->open_span].end = ctx->commands_used;
    ctx->open_span = -1;
}

// A span is a stretch of the command buffer that belongs to one window. A popup begun inside a
// window splits the window's commands, so the spans of a window form a linked list: window 0..320,
// popup 320..480 and window from 480 on give the window the spans 0 and 2 and the popup span 1.
// When the spans run out, open_span stays -1 and push_command drops what follows.
void open_span_for(UiContext* ctx, UiContainer* cnt) {
    close_span(ctx);
    // ui_end puts the spans into another order, so the scissor box in force when this one is
    // replayed is unknown. Forgetting it makes the first draw of the span emit its own clip.
    ctx->emitted_clip_valid = 0;
    if (ctx->span_count >= UI_SPAN_MAX) return;
    int idx = ctx->span_count++;
    ctx->spans[idx] = {ctx->commands_used, ctx->commands_used, -1};
    if (cnt->first_span < 0)
        cnt->first_span = idx;
    else
        ctx->spans[cnt->last_span].next = idx;
    cnt->last_span = idx;
    ctx->open_span = idx;
}

// `extra` bytes of payload follow directly behind the struct. Returns null, with nothing reserved,
// when no span is open or the buffer or the command count is full; callers then skip the drawing.
UiCommand* push_command(UiContext* ctx, int type, int extra) {
    int size = static_cast<int>(sizeof(UiCommand)) + extra;
    // Rounded up to a multiple of 8 so that the next command starts aligned: 45 becomes 48, and 48
    // stays 48. ui_end steps from command to command by this size.
    size = (size + 7) & ~7;
    if (ctx->open_span < 0 || ctx->order_count >= UI_COMMAND_MAX ||
        ctx->commands_used + size > UI_COMMAND_BUFFER_SIZE)
        return nullptr;
    auto* cmd = reinterpret_cast<UiCommand*>(ctx->commands + ctx->commands_used);
    memset(cmd, 0, sizeof(UiCommand));
    cmd->type = type;
    cmd->size = size;
    ctx->commands_used += size;
    ctx->order_count++;  // counts commands while building; ui_end rebuilds it
    return cmd;
}

bool rect_inside(UiRect inner, UiRect outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Emits a clip command when the scissor box last emitted in this stretch of
// commands would not show `rect` as the current clip asks. False when nothing
// of `rect` is visible.
bool prepare_draw(UiContext* ctx, UiRect rect) {
    int clipped = ui_check_clip(ctx, rect);
    if (clipped == UI_CLIP_ALL) return false;
    UiRect clip = ui_get_clip(ctx);
    // Something wholly visible may be drawn under a wider scissor box, or under a narrower one
    // that still contains it. Something partly visible needs exactly the current clip, or too much
    // or too little of it would show.
    if (ctx->emitted_clip_valid &&
        (clipped == UI_CLIP_NONE ? rect_inside(rect, ctx->emitted_clip)
                                 : same_rect(clip, ctx->emitted_clip)))
        return true;
    // Wholly visible items ask for the unclipped box instead of the current clip, so a run of them
    // needs a single clip command even when the clip stack changes in between.
    UiRect want = clipped == UI_CLIP_PART ? clip : ui_unclipped_rect;
    UiCommand* cmd = push_command(ctx, UI_COMMAND_CLIP, 0);
    if (!cmd) return false;
    cmd->rect = want;
    ctx->emitted_clip = want;
    ctx->emitted_clip_valid = 1;
    return true;
}

// ================================================================ containers

UiLayout* layout(UiContext* ctx) {
    return &ctx->layout_stack[ctx->layout_depth > 0 ? ctx->layout_depth - 1 : 0];
}

bool is_root(const UiContainer* cnt) {
    // Windows and popups get spans from begin_root. A panel keeps the -1 set by get_container and
    // draws into the span of the window around it.
    return cnt->first_span >= 0;
}

// With UI_OPT_CLOSED an unknown id gives null instead of a new container. That keeps a popup from
// existing until ui_open_popup, which passes no options, has created it.
UiContainer* get_container(UiContext* ctx, UiId id, int opt) {
    int idx = pool_find(ctx->container_pool, UI_CONTAINER_POOL, id);
    if (idx >= 0) {
        // A closed popup that is still asked for in each frame does not renew its stamp, so its
        // slot ages and can be reused. An open container, or one asked for without UI_OPT_CLOSED,
        // stays fresh.
        if (ctx->containers[idx].open || !(opt & UI_OPT_CLOSED))
            ctx->container_pool[idx].last_update = ctx->frame;
        return &ctx->containers[idx];
    }
    if (opt & UI_OPT_CLOSED) return nullptr;
    idx = pool_take(ctx, ctx->container_pool, UI_CONTAINER_POOL, id);
    UiContainer* cnt = &ctx->containers[idx];
    // The slot may have belonged to another container, so its scroll and content size have to go.
    // The cleared rect.w of 0 makes ui_begin_window take the caller's rectangle.
    memset(cnt, 0, sizeof(*cnt));
    cnt->open = 1;
    cnt->first_span = cnt->last_span = -1;
    ui_bring_to_front(ctx, cnt);
    return cnt;
}

void push_layout(UiContext* ctx, UiRect body, UiVec2 scroll) {
    if (ctx->layout_depth >= UI_LAYOUT_STACK) return;
    UiLayout* l = &ctx->layout_stack[ctx->layout_depth++];
    memset(l, 0, sizeof(*l));
    // Scrolling is done by moving the origin of the content: with scroll.y at 30 the items are
    // placed 30 higher, while the clip stays where it was.
    l->body = {body.x - scroll.x, body.y - scroll.y, body.w, body.h};
    // Starts far below real coordinates, so the first item sets the maximum even if scrolling has
    // moved it to a negative place.
    l->max = {-0x1000000, -0x1000000};
    int width = 0;
    ui_layout_row(ctx, 1, &width, 0);
}

bool push_container(UiContext* ctx, UiContainer* cnt) {
    if (ctx->container_depth >= UI_CONTAINER_STACK) return false;
    ctx->container_stack[ctx->container_depth++] = cnt;
    return true;
}

// Measures the content while the container's layout is still on top of the stack, so columns must
// have been ended before. Both max and body are moved by the scroll offset, which therefore
// cancels out. The result serves the next frame, for the scroll bars and for UI_OPT_AUTO_SIZE.
void pop_container(UiContext* ctx) {
    UiContainer* cnt = ui_current_container(ctx);
    if (!cnt) return;
    UiLayout* l = layout(ctx);
    cnt->content_size = {l->max.x - l->body.x, l->max.y - l->body.y};
    ctx->container_depth--;
    if (ctx->layout_depth > 0) ctx->layout_depth--;
    // Takes off the id that ui_begin_window or ui_begin_panel pushed for this container.
    ui_pop_id(ctx);
}

// Walks outwards to the nearest window and stops there. A panel counts as hovered with its window,
// but the controls of a popup begun inside a window do not react when the mouse is over the window
// instead.
bool in_hover_root(UiContext* ctx) {
    for (int i = ctx->container_depth - 1; i >= 0; i--) {
        if (ctx->container_stack[i] == ctx->hover_root) return true;
        if (is_root(ctx->container_stack[i])) break;
    }
    return false;
}

UiContainer* root_under_mouse(UiContext* ctx) {
    UiContainer* best = nullptr;
    for (int i = 0; i < ctx->root_count; i++) {
        UiContainer* c = ctx->roots[i];
        if (!c->open || !contains(c->rect, ctx->mouse_pos)) continue;
        if (!best || c->zindex > best->zindex) best = c;
    }
    return best;
}

bool begin_root(UiContext* ctx, UiContainer* cnt) {
    // Both limits are tested before anything is pushed, so a refused window leaves the stacks as
    // they were and needs no end call.
    if (ctx->root_count >= UI_ROOT_MAX || ctx->clip_depth >= UI_CLIP_STACK) return false;
    if (!push_container(ctx, cnt)) return false;
    ctx->roots[ctx->root_count++] = cnt;
    cnt->first_span = cnt->last_span = -1;
    open_span_for(ctx, cnt);
    // Starts from no clip, so a popup begun inside a window is not cut off at the body of that
    // window.
    ctx->clip_stack[ctx->clip_depth++] = ui_unclipped_rect;
    return true;
}

void end_root(UiContext* ctx) {
    ui_pop_clip(ctx);
    pop_container(ctx);
    close_span(ctx);
    // A popup begun inside a window hands the command stream back to it.
    for (int i = ctx->container_depth - 1; i >= 0; i--) {
        if (is_root(ctx->container_stack[i])) {
            open_span_for(ctx, ctx->container_stack[i]);
            break;
        }
    }
}

// Also marks the focus as settled for this frame, otherwise ui_end would reset it to 0.
void set_focus(UiContext* ctx, UiId id) {
    ctx->focus = id;
    ctx->updated_focus = 1;
}

void draw_frame(UiContext* ctx, UiRect rect, int colorid) {
    ui_draw_rect(ctx, rect, ctx->style.colors[colorid]);
    if (colorid == UI_COLOR_SCROLL_BASE || colorid == UI_COLOR_SCROLL_THUMB ||
        colorid == UI_COLOR_TITLE_BG)
        return;
    // The border lies one pixel outside `rect`, so it takes no room from the content. A border
    // colour with alpha 0 turns borders off.
    if (ctx->style.colors[UI_COLOR_BORDER].a)
        ui_draw_box(ctx, expand(rect, 1), ctx->style.colors[UI_COLOR_BORDER]);
}

// One scroll bar; `vertical` picks the axis. `body` is the container body,
// `content` the content extent along the axis.
void scrollbar(UiContext* ctx, UiContainer* cnt, UiRect body, int content, bool vertical) {
    // Worked example for the vertical bar: a view of 200 and content of 500 give a max_scroll of
    // 300 and a thumb of 200 * 200 / 500 = 80. At scroll 150 the thumb sits 150 * (200 - 80) / 300
    // = 60 down the track. Dragging by 10 pixels scrolls by 10 * 500 / 200 = 25, which moves the
    // thumb by the same 10.
    int view = vertical ? body.h : body.w;
    int* scroll = vertical ? &cnt->scroll.y : &cnt->scroll.x;
    int max_scroll = content - view;
    // Content that fits drops an old scroll offset, for example after the window was enlarged.
    // Leaving here also keeps the divisions by content and max_scroll below away from 0.
    if (max_scroll <= 0 || view <= 0) {
        *scroll = 0;
        return;
    }
    int sz = ctx->style.scrollbar_size;
    UiRect base = vertical ? UiRect{body.x + body.w, body.y, sz, body.h}
                           : UiRect{body.x, body.y + body.h, body.w, sz};
    UiId id = ui_get_id(ctx, vertical ? "!scrollbary" : "!scrollbarx");
    ui_update_control(ctx, id, base, 0);
    if (ctx->focus == id && (ctx->mouse_down & UI_MOUSE_LEFT)) {
        int track = vertical ? base.h : base.w;
        int delta = vertical ? ctx->mouse_delta.y : ctx->mouse_delta.x;
        *scroll += delta * content / max_i(1, track);
    }
    *scroll = max_i(0, min_i(*scroll, max_scroll));

    draw_frame(ctx, base, UI_COLOR_SCROLL_BASE);
    UiRect thumb = base;
    if (vertical) {
        thumb.h = max_i(ctx->style.thumb_size, base.h * body.h / content);
        thumb.y += *scroll * (base.h - thumb.h) / max_scroll;
    } else {
        thumb.w = max_i(ctx->style.thumb_size, base.w * body.w / content);
        thumb.x += *scroll * (base.w - thumb.w) / max_scroll;
    }
    draw_frame(ctx, thumb, UI_COLOR_SCROLL_THUMB);
    // A nested panel runs later than the container around it and overwrites the target, so the
    // wheel goes to the innermost container under the mouse that overflows on at least one axis.
    if (ui_mouse_over(ctx, body)) ctx->scroll_target = cnt;
}

void container_body(UiContext* ctx, UiContainer* cnt, UiRect body, int opt) {
    if (!(opt & UI_OPT_NO_SCROLL)) {
        int sz = ctx->style.scrollbar_size;
        // content_size is measured inside the padding, so the padding is added back on both sides
        // before the comparison with the body.
        UiVec2 cs = {cnt->content_size.x + ctx->style.padding * 2,
                     cnt->content_size.y + ctx->style.padding * 2};
        ui_push_clip(ctx, body);
        // The bars take room from the body when last frame's content does not fit.
        if (cs.y > body.h) body.w -= sz;
        // body.w may already have been narrowed for the vertical bar, so that bar can be what
        // makes the horizontal one necessary.
        if (cs.x > body.w) body.h -= sz;
        scrollbar(ctx, cnt, body, cs.y, true);
        scrollbar(ctx, cnt, body, cs.x, false);
        ui_pop_clip(ctx);
    }
    // Runs after the scroll bars, because they limit cnt->scroll, which places the content of this
    // very frame.
    push_layout(ctx, expand(body, -ctx->style.padding), cnt->scroll);
    cnt->body = body;
}

// Shift+click on a number control turns it into a text box for typing a value.
// Returns true while the text box is shown; `*changed` is set when a typed
// value was taken.
int textbox_raw(UiContext* ctx, char* buf, int bufsz, UiId id, UiRect r, int opt);

bool number_textbox(UiContext* ctx, float* value, UiRect r, UiId id, bool* changed) {
    *changed = false;
    // ctx->hover still comes from the control's ui_update_control in an earlier frame, since this
    // runs before the update of this one. The text box below uses the same id, so the same click
    // gives it the focus.
    if ((ctx->mouse_pressed & UI_MOUSE_LEFT) && (ctx->key_down & UI_KEY_SHIFT) &&
        ctx->hover == id) {
        ctx->number_edit = id;
        // Every digit of a whole number up to 9999999 and of small fractions
        // such as 0.002.
        snprintf(ctx->number_edit_buf, sizeof(ctx->number_edit_buf), "%.7g", *value);
    }
    if (ctx->number_edit != id) return false;
    int res = textbox_raw(ctx, ctx->number_edit_buf, sizeof(ctx->number_edit_buf), id, r, 0);
    // Return and a click elsewhere both take the typed value. Text that does not begin with a
    // number, or gives infinity or NaN, leaves the old value; "12abc" is taken as 12.
    if ((res & UI_RES_SUBMIT) || ctx->focus != id) {
        char* end = nullptr;
        float v = strtof(ctx->number_edit_buf, &end);
        if (end != ctx->number_edit_buf && std::isfinite(v) && v != *value) {
            *value = v;
            *changed = true;
        }
        ctx->number_edit = 0;
        return false;
    }
    return true;
}

}  // namespace

// ================================================================ context

void ui_init(UiContext* ctx) {
    // The measuring callbacks survive the clearing, so they may be set before ui_init. The fields
    // must therefore hold a callback or null when this is called.
    auto width = ctx->text_width;
    auto height = ctx->text_height;
    memset(ctx, 0, sizeof(*ctx));
    ctx->text_width = width;
    ctx->text_height = height;
    ctx->style = ui_default_style;
    // A cleared 0 would be the index of the first span; -1 means that none is open.
    ctx->open_span = -1;
}

void ui_begin(UiContext* ctx) {
    // Hover follows the current mouse over last frame's windows, so a click
    // that arrives together with the motion lands where the cursor is now.
    ctx->hover_root = root_under_mouse(ctx);
    ctx->commands_used = 0;
    ctx->span_count = 0;
    ctx->open_span = -1;
    ctx->order_count = 0;
    ctx->order_pos = 0;
    // The list of windows may be emptied only now, because root_under_mouse above has just
    // searched the ones of the last frame.
    ctx->root_count = 0;
    ctx->container_depth = 0;
    ctx->clip_depth = 0;
    ctx->id_depth = 0;
    ctx->layout_depth = 0;
    ctx->scroll_target = nullptr;
    // Uses the position stored by ui_end, so input has to arrive before ui_begin for dragging to
    // see the movement in this frame.
    ctx->mouse_delta = {ctx->mouse_pos.x - ctx->last_mouse_pos.x,
                        ctx->mouse_pos.y - ctx->last_mouse_pos.y};
    ctx->frame++;
}

void ui_end(UiContext* ctx) {
    close_span(ctx);
    // Applied without limits, since the size of the content is not looked at here. scrollbar
    // brings the offset back into range in the next frame, before the content is placed.
    if (ctx->scroll_target) {
        ctx->scroll_target->scroll.x += ctx->scroll_delta.x;
        ctx->scroll_target->scroll.y += ctx->scroll_delta.y;
    }
    // A focused control confirms itself through ui_update_control. If it was not shown in this
    // frame nobody did, and the focus ends, so typed text cannot go to a control that is gone.
    if (!ctx->updated_focus) ctx->focus = 0;
    ctx->updated_focus = 0;

    if (ctx->mouse_pressed) {
        UiContainer* under = root_under_mouse(ctx);
        // A window that already has the highest depth is left alone, which spares the counter a
        // step for each click into the front window.
        if (under && under->zindex < ctx->last_zindex) ui_bring_to_front(ctx, under);
    }

    // Events last for one frame; mouse_down and key_down stay, as they follow the release events.
    // Input that arrives between ui_begin and ui_end is lost here if its control has already run.
    ctx->key_pressed = 0;
    ctx->input_text[0] = '\0';
    ctx->mouse_pressed = 0;
    ctx->scroll_delta = {0, 0};
    ctx->last_mouse_pos = ctx->mouse_pos;

    // Back to front: sort the windows by depth (insertion sort, few of them).
    for (int i = 1; i < ctx->root_count; i++) {
        UiContainer* c = ctx->roots[i];
        int j = i - 1;
        for (; j >= 0 && ctx->roots[j]->zindex > c->zindex; j--) ctx->roots[j + 1] = ctx->roots[j];
        ctx->roots[j + 1] = c;
    }
    // The count limited the commands while they were recorded; now it fills `order`. Each command
    // lies in one span of one window, so the rebuilt list cannot become longer than that count.
    ctx->order_count = 0;
    for (int i = 0; i < ctx->root_count; i++) {
        for (int s = ctx->roots[i]->first_span; s >= 0; s = ctx->spans[s].next) {
            for (int off = ctx->spans[s].begin; off < ctx->spans[s].end;) {
                const auto* cmd = reinterpret_cast<const UiCommand*>(ctx->commands + off);
                ctx->order[ctx->order_count++] = off;
                off += cmd->size;
            }
        }
    }
    ctx->order_pos = 0;
}

// The pointer leads into the context's own buffer and holds until the next frame records over it.
// The characters of a text command follow directly behind the struct.
bool ui_next_command(UiContext* ctx, const UiCommand** cmd) {
    if (ctx->order_pos >= ctx->order_count) return false;
    *cmd = reinterpret_cast<const UiCommand*>(ctx->commands + ctx->order[ctx->order_pos++]);
    return true;
}

// ================================================================ input

void ui_input_mousemove(UiContext* ctx, int x, int y) {
    ctx->mouse_pos = {x, y};
}

void ui_input_mousedown(UiContext* ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx->mouse_down |= button;
    // Kept until ui_end even if the release comes before the next frame, so a quick click is not
    // lost: such a frame sees mouse_pressed set and mouse_down clear.
    ctx->mouse_pressed |= button;
}

void ui_input_mouseup(UiContext* ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx->mouse_down &= ~button;
}

void ui_input_scroll(UiContext* ctx, int x, int y) {
    ctx->scroll_delta.x += x;
    ctx->scroll_delta.y += y;
}

void ui_input_keydown(UiContext* ctx, int key) {
    ctx->key_pressed |= key;
    ctx->key_down |= key;
}

void ui_input_keyup(UiContext* ctx, int key) {
    ctx->key_down &= ~key;
}

// Adds to what was typed since the last frame. Characters beyond the buffer are dropped, and the
// text stays terminated.
void ui_input_text(UiContext* ctx, const char* text) {
    int len = static_cast<int>(strlen(ctx->input_text));
    int n = text_fit(text, UI_INPUT_TEXT_SIZE - 1 - len);
    memcpy(ctx->input_text + len, text, static_cast<size_t>(n));
    ctx->input_text[len + n] = '\0';
}

// ================================================================ identifiers

UiId ui_get_id(UiContext* ctx, const void* data, size_t size) {
    // The top of the id stack is the seed, so the same label gives different ids in two windows.
    // Within one scope equal labels share an id and thus hover and focus; ui_push_id sets them
    // apart. Controls identified by an address hash the bytes of the pointer, so the value must
    // stay in one place from frame to frame.
    UiId seed = ctx->id_depth > 0 ? ctx->id_stack[ctx->id_depth - 1] : HASH_SEED;
    ctx->last_id = hash_bytes(seed, data, size);
    return ctx->last_id;
}

UiId ui_get_id(UiContext* ctx, const char* label) {
    return ui_get_id(ctx, label, strlen(label));
}

void ui_push_id(UiContext* ctx, const void* data, size_t size) {
    UiId id = ui_get_id(ctx, data, size);
    if (ctx->id_depth < UI_ID_STACK) ctx->id_stack[ctx->id_depth++] = id;
}

void ui_push_id(UiContext* ctx, const char* label) {
    ui_push_id(ctx, label, strlen(label));
}

void ui_pop_id(UiContext* ctx) {
    if (ctx->id_depth > 0) ctx->id_depth--;
}

// ================================================================ clipping

void ui_push_clip(UiContext* ctx, UiRect rect) {
    // The new clip is cut by the current one, so a nested clip can narrow the visible area but not
    // widen it.
    UiRect top = ui_get_clip(ctx);
    if (ctx->clip_depth < UI_CLIP_STACK) ctx->clip_stack[ctx->clip_depth++] = intersect(rect, top);
}

void ui_pop_clip(UiContext* ctx) {
    if (ctx->clip_depth > 0) ctx->clip_depth--;
}

UiRect ui_get_clip(UiContext* ctx) {
    return ctx->clip_depth > 0 ? ctx->clip_stack[ctx->clip_depth - 1] : ui_unclipped_rect;
}

// Touching edges count as outside: against a clip of {0, 0, 100, 100}, x 90 with width 20 is
// partly visible, while x 100 is fully clipped.
int ui_check_clip(UiContext* ctx, UiRect r) {
    UiRect c = ui_get_clip(ctx);
    if (r.x >= c.x + c.w || r.x + r.w <= c.x || r.y >= c.y + c.h || r.y + r.h <= c.y)
        return UI_CLIP_ALL;
    if (r.x >= c.x && r.x + r.w <= c.x + c.w && r.y >= c.y && r.y + r.h <= c.y + c.h)
        return UI_CLIP_NONE;
    return UI_CLIP_PART;
}

// ================================================================ containers

UiContainer* ui_current_container(UiContext* ctx) {
    return ctx->container_depth > 0 ? ctx->container_stack[ctx->container_depth - 1] : nullptr;
}

// Hashes the name with the fixed seed, as ui_begin_window does, so it finds windows and popups;
// the id of a panel depends on the window around it. Null until the window has been created.
UiContainer* ui_get_container(UiContext* ctx, const char* name) {
    UiId id = hash_bytes(HASH_SEED, name, strlen(name));
    int idx = pool_find(ctx->container_pool, UI_CONTAINER_POOL, id);
    return idx >= 0 ? &ctx->containers[idx] : nullptr;
}

void ui_bring_to_front(UiContext* ctx, UiContainer* cnt) {
    // The counter only grows, so no two containers share a depth.
    cnt->zindex = ++ctx->last_zindex;
}

int ui_begin_window(UiContext* ctx, const char* title, UiRect rect, int opt) {
    // Window names are global, so a popup opened from inside a window is found.
    UiId id = hash_bytes(HASH_SEED, title, strlen(title));
    ctx->last_id = id;
    UiContainer* cnt = get_container(ctx, id, opt);
    if (!cnt || !cnt->open) return 0;
    // Tested before anything is pushed or drawn. When 0 is returned, ui_end_window must not be
    // called.
    if (ctx->id_depth >= UI_ID_STACK || ctx->layout_depth >= UI_LAYOUT_STACK) return 0;
    // The caller's rectangle counts just the first time. Later frames keep what the user has
    // dragged and resized.
    if (cnt->rect.w == 0) cnt->rect = rect;
    if (!begin_root(ctx, cnt)) return 0;
    ctx->id_stack[ctx->id_depth++] = id;

    // A copy, so the whole window is drawn at one place in this frame; moving and resizing below
    // change cnt->rect and show in the next.
    UiRect r = cnt->rect;
    UiRect body = r;
    if (!(opt & UI_OPT_NO_FRAME)) draw_frame(ctx, r, UI_COLOR_WINDOW_BG);

    if (!(opt & UI_OPT_NO_TITLE)) {
        UiRect tr = {r.x, r.y, r.w, ctx->style.title_height};
        draw_frame(ctx, tr, UI_COLOR_TITLE_BG);
        if (!(opt & UI_OPT_NO_CLOSE)) {
            UiId close = ui_get_id(ctx, "!close");
            UiRect cr = {tr.x + tr.w - tr.h, tr.y, tr.h, tr.h};
            tr.w -= cr.w;
            ui_draw_icon(ctx, UI_ICON_CLOSE, cr, ctx->style.colors[UI_COLOR_TITLE_TEXT]);
            ui_update_control(ctx, close, cr, opt);
            // The window is still completed and drawn in this frame and is missing from the next
            // one on.
            if ((ctx->mouse_pressed & UI_MOUSE_LEFT) && ctx->focus == close) cnt->open = 0;
        }
        UiId drag = ui_get_id(ctx, "!title");
        ui_update_control(ctx, drag, tr, opt);
        ui_draw_control_text(ctx, title, tr, UI_COLOR_TITLE_TEXT, opt);
        if (ctx->focus == drag && (ctx->mouse_down & UI_MOUSE_LEFT)) {
            cnt->rect.x += ctx->mouse_delta.x;
            cnt->rect.y += ctx->mouse_delta.y;
        }
        body.y += ctx->style.title_height;
        body.h -= ctx->style.title_height;
    }

    container_body(ctx, cnt, body, opt);

    if (!(opt & UI_OPT_NO_RESIZE)) {
        int sz = ctx->style.title_height;
        UiId resize = ui_get_id(ctx, "!resize");
        UiRect rr = {r.x + r.w - sz, r.y + r.h - sz, sz, sz};
        ui_update_control(ctx, resize, rr, opt);
        if (ctx->focus == resize && (ctx->mouse_down & UI_MOUSE_LEFT)) {
            cnt->rect.w = max_i(MIN_WINDOW_SIZE, cnt->rect.w + ctx->mouse_delta.x);
            cnt->rect.h = max_i(MIN_WINDOW_SIZE, cnt->rect.h + ctx->mouse_delta.y);
        }
    }

    // The difference between the rectangle and the layout body is the frame around the content,
    // here padding and title. A popup opened with width 1 and padding 5 has a layout width of -9,
    // so the frame is 10, and content 100 wide gives 110. Since content_size comes from the last
    // frame, the size follows the content with a delay.
    if (opt & UI_OPT_AUTO_SIZE) {
        UiRect lb = layout(ctx)->body;
        cnt->rect.w = cnt->content_size.x + (cnt->rect.w - lb.w);
        cnt->rect.h = cnt->content_size.y + (cnt->rect.h - lb.h);
    }

    // hover_root is the window that was under the mouse when the frame began, or a popup just
    // opened, so a press on anything but this popup closes it.
    if ((opt & UI_OPT_POPUP) && ctx->mouse_pressed && ctx->hover_root != cnt) cnt->open = 0;

    ui_push_clip(ctx, cnt->body);
    return UI_RES_ACTIVE;
}

void ui_end_window(UiContext* ctx) {
    ui_pop_clip(ctx);
    end_root(ctx);
}

void ui_open_popup(UiContext* ctx, const char* name) {
    UiContainer* cnt = get_container(ctx, hash_bytes(HASH_SEED, name, strlen(name)), 0);
    // Counts the new popup as hovered at once. Without this the click that opens it would also
    // close it when ui_begin_popup runs later in the same frame.
    ctx->hover_root = cnt;
    // The size of 1 is not 0, so ui_begin_window keeps this position instead of taking its own
    // rectangle. UI_OPT_AUTO_SIZE then lets it grow.
    cnt->rect = {ctx->mouse_pos.x, ctx->mouse_pos.y, 1, 1};
    cnt->open = 1;
    ui_bring_to_front(ctx, cnt);
}

int ui_begin_popup(UiContext* ctx, const char* name) {
    int opt = UI_OPT_POPUP | UI_OPT_AUTO_SIZE | UI_OPT_NO_RESIZE | UI_OPT_NO_SCROLL |
              UI_OPT_NO_TITLE | UI_OPT_CLOSED;
    return ui_begin_window(ctx, name, {0, 0, 0, 0}, opt);
}

void ui_end_popup(UiContext* ctx) {
    ui_end_window(ctx);
}

void ui_begin_panel(UiContext* ctx, const char* name, int opt) {
    ui_push_id(ctx, name);
    // UI_OPT_CLOSED is masked out so that get_container creates a missing panel and does not
    // return null.
    UiContainer* cnt = get_container(ctx, ctx->last_id, opt & ~UI_OPT_CLOSED);
    // Position and size come from the surrounding layout in each frame; what a panel keeps between
    // frames is its scroll offset and its content size.
    cnt->rect = ui_layout_next(ctx);
    if (!(opt & UI_OPT_NO_FRAME)) draw_frame(ctx, cnt->rect, UI_COLOR_PANEL_BG);
    push_container(ctx, cnt);
    container_body(ctx, cnt, cnt->rect, opt);
    ui_push_clip(ctx, cnt->body);
}

void ui_end_panel(UiContext* ctx) {
    ui_pop_clip(ctx);
    pop_container(ctx);
}

// ================================================================ layout

void ui_layout_row(UiContext* ctx, int items, const int* widths, int height) {
    // Starts a new row below what the current one has taken. Null `widths` keeps the previous
    // ones, which is how ui_layout_next repeats a full row. Columns beyond UI_MAX_WIDTHS are
    // dropped.
    UiLayout* l = layout(ctx);
    if (items > UI_MAX_WIDTHS) items = UI_MAX_WIDTHS;
    if (items < 0) items = 0;
    if (widths) memcpy(l->widths, widths, static_cast<size_t>(items) * sizeof(int));
    l->items = items;
    l->position = {l->indent, l->next_row};
    l->size.y = height;
    l->item_index = 0;
}

void ui_layout_width(UiContext* ctx, int width) {
    layout(ctx)->size.x = width;
}

void ui_layout_height(UiContext* ctx, int height) {
    layout(ctx)->size.y = height;
}

void ui_layout_begin_column(UiContext* ctx) {
    push_layout(ctx, ui_layout_next(ctx), {0, 0});
}

void ui_layout_end_column(UiContext* ctx) {
    // The lowest layout has no outer one to return to, so it is not taken off.
    if (ctx->layout_depth < 2) return;
    UiLayout* inner = layout(ctx);
    ctx->layout_depth--;
    UiLayout* outer = layout(ctx);
    // The outer row continues after what the column took.
    outer->position.x = max_i(outer->position.x, inner->position.x + inner->body.x - outer->body.x);
    // The rows of a column count from its own body, so the difference of the origins is added:
    // next_row 60 in a column at y 120 is 80 in an outer body at y 100.
    outer->next_row = max_i(outer->next_row, inner->next_row + inner->body.y - outer->body.y);
    outer->max.x = max_i(outer->max.x, inner->max.x);
    outer->max.y = max_i(outer->max.y, inner->max.y);
}

// Holds for one item. A relative rectangle is moved by the body and counts towards the row and the
// content size. An absolute one is returned unchanged and moves nothing, so a control can be put
// into a cell that was already taken, as suggestion_slider does.
void ui_layout_set_next(UiContext* ctx, UiRect rect, bool relative) {
    UiLayout* l = layout(ctx);
    l->next = rect;
    l->next_type = relative ? LAYOUT_RELATIVE : LAYOUT_ABSOLUTE;
}

UiRect ui_layout_next(UiContext* ctx) {
    UiLayout* l = layout(ctx);
    const UiStyle* st = &ctx->style;
    UiRect res;
    if (l->next_type) {
        int type = l->next_type;
        l->next_type = 0;
        res = l->next;
        if (type == LAYOUT_ABSOLUTE) {
            ctx->last_rect = res;
            return res;
        }
    } else {
        if (l->item_index == l->items) ui_layout_row(ctx, l->items, nullptr, l->size.y);
        res.x = l->position.x;
        res.y = l->position.y;
        res.w = l->items > 0 ? l->widths[l->item_index] : l->size.x;
        res.h = l->size.y;
        // A width or height of 0 means the default size plus padding: with the default style 68 +
        // 2 * 5 = 78 wide and 10 + 2 * 5 = 20 high.
        if (res.w == 0) res.w = st->size.x + st->padding * 2;
        if (res.h == 0) res.h = st->size.y + st->padding * 2;
        // A negative width counts from the right edge of the body. In a body 300 wide at x 100, -1
        // gives 200, which reaches the edge, and -21 gives 180, which leaves 20 free.
        if (res.w < 0) res.w += l->body.w - res.x + 1;
        if (res.h < 0) res.h += l->body.h - res.y + 1;
        l->item_index++;
    }
    l->position.x += res.w + st->spacing;
    l->next_row = max_i(l->next_row, res.y + res.h + st->spacing);
    res.x += l->body.x;
    res.y += l->body.y;
    // Recorded in screen coordinates, after the shift by the body; pop_container takes the body
    // off again to get the content size.
    l->max.x = max_i(l->max.x, res.x + res.w);
    l->max.y = max_i(l->max.y, res.y + res.h);
    ctx->last_rect = res;
    return res;
}

// ================================================================ drawing

void ui_draw_rect(UiContext* ctx, UiRect rect, UiColor color) {
    // Cut to the clip here, so a rectangle never needs a scissor box of its own.
    rect = intersect(rect, ui_get_clip(ctx));
    if (rect.w <= 0 || rect.h <= 0 || !prepare_draw(ctx, rect)) return;
    UiCommand* cmd = push_command(ctx, UI_COMMAND_RECT, 0);
    if (!cmd) return;
    cmd->rect = rect;
    cmd->color = color;
}

// The horizontal edges leave out the corners, which the vertical ones cover, so a translucent
// colour is not blended twice there.
void ui_draw_box(UiContext* ctx, UiRect r, UiColor color) {
    ui_draw_rect(ctx, {r.x + 1, r.y, r.w - 2, 1}, color);
    ui_draw_rect(ctx, {r.x + 1, r.y + r.h - 1, r.w - 2, 1}, color);
    ui_draw_rect(ctx, {r.x, r.y, 1, r.h}, color);
    ui_draw_rect(ctx, {r.x + r.w - 1, r.y, 1, r.h}, color);
}

void ui_draw_text(UiContext* ctx, const char* text, int len, UiVec2 pos, UiColor color) {
    if (len < 0) len = static_cast<int>(strlen(text));
    if (len == 0) return;
    UiRect rect = {pos.x, pos.y, text_width(ctx, text, len), text_height(ctx)};
    if (!prepare_draw(ctx, rect)) return;
    UiCommand* cmd = push_command(ctx, UI_COMMAND_TEXT, len + 1);
    if (!cmd) return;
    cmd->rect = rect;
    cmd->color = color;
    cmd->text_len = len;
    // The characters are copied behind the command, so callers may pass a local buffer, as
    // ui_slider and ui_number do. The extra byte reserved above holds the terminator.
    char* dst = reinterpret_cast<char*>(cmd + 1);
    memcpy(dst, text, static_cast<size_t>(len));
    dst[len] = '\0';
}

void ui_draw_icon(UiContext* ctx, int icon, UiRect rect, UiColor color) {
    if (!prepare_draw(ctx, rect)) return;
    UiCommand* cmd = push_command(ctx, UI_COMMAND_ICON, 0);
    if (!cmd) return;
    cmd->rect = rect;
    cmd->color = color;
    cmd->icon = icon;
}

void ui_draw_control_frame(UiContext* ctx, UiId id, UiRect rect, int colorid, int opt) {
    if (opt & UI_OPT_NO_FRAME) return;
    // Relies on the order of the colours: the hover shade comes 1 after the plain one and the
    // focus shade 2 after it, for both BUTTON and BASE. Focus wins over hover.
    if (colorid == UI_COLOR_BUTTON || colorid == UI_COLOR_BASE)
        colorid += ctx->focus == id ? 2 : ctx->hover == id ? 1 : 0;
    draw_frame(ctx, rect, colorid);
}

void ui_draw_control_text(UiContext* ctx, const char* text, UiRect rect, int colorid, int opt) {
    int tw = text_width(ctx, text, -1);
    UiVec2 pos;
    pos.y = rect.y + (rect.h - text_height(ctx)) / 2;
    if (opt & UI_OPT_ALIGN_CENTER)
        pos.x = rect.x + (rect.w - tw) / 2;
    else if (opt & UI_OPT_ALIGN_RIGHT)
        pos.x = rect.x + rect.w - tw - ctx->style.padding;
    else
        pos.x = rect.x + ctx->style.padding;
    // Text that is too long is cut at the edges of the control; centred text then loses both ends.
    ui_push_clip(ctx, rect);
    ui_draw_text(ctx, text, -1, pos, ctx->style.colors[colorid]);
    ui_pop_clip(ctx);
}

// ================================================================ controls

bool ui_mouse_over(UiContext* ctx, UiRect rect) {
    // The clip is tested as well, so the part of a control that is scrolled out of view does not
    // react, and the window test keeps covered windows from reacting.
    return contains(rect, ctx->mouse_pos) && contains(ui_get_clip(ctx), ctx->mouse_pos) &&
           in_hover_root(ctx);
}

// Must run before a control looks at its state. Afterwards "left button in mouse_pressed and focus
// == id" means that this control was clicked in this frame, the test that the buttons, check boxes
// and headers use.
void ui_update_control(UiContext* ctx, UiId id, UiRect rect, int opt) {
    bool over = ui_mouse_over(ctx, rect);
    if (ctx->focus == id) ctx->updated_focus = 1;
    if (opt & UI_OPT_NO_INTERACT) return;
    // A button held since an earlier frame belongs to whatever it was pressed
    // on; a press of this very frame may still land here.
    bool held_elsewhere = (ctx->mouse_down & ~ctx->mouse_pressed) != 0;
    if (over && !held_elsewhere) ctx->hover = id;
    if (ctx->focus == id) {
        // A press elsewhere ends the focus. So does having no button down, except with
        // UI_OPT_HOLD_FOCUS, which lets a text box keep it after the click.
        if (ctx->mouse_pressed && !over) set_focus(ctx, 0);
        if (!ctx->mouse_down && !(opt & UI_OPT_HOLD_FOCUS)) set_focus(ctx, 0);
    }
    if (ctx->hover == id) {
        if (ctx->mouse_pressed && over)
            set_focus(ctx, id);
        else if (!over)
            ctx->hover = 0;
    }
}

void ui_label(UiContext* ctx, const char* text, int opt) {
    ui_draw_control_text(ctx, text, ui_layout_next(ctx), UI_COLOR_TEXT, opt);
}

void ui_text(UiContext* ctx, const char* text) {
    UiColor color = ctx->style.colors[UI_COLOR_TEXT];
    // The lines go into a column in one cell of the outer row, which then continues below the last
    // of them.
    ui_layout_begin_column(ctx);
    int width = -1;
    ui_layout_row(ctx, 1, &width, text_height(ctx));
    const char* line = text;
    for (;;) {
        UiRect r = ui_layout_next(ctx);
        // Words are taken while the line fits; a word wider than the row
        // stands on a line of its own.
        const char* end = line;
        const char* p = line;
        while (*p && *p != '\n') {
            const char* word_end = p;
            while (*word_end && *word_end != ' ' && *word_end != '\n') word_end++;
            // The test on `end` lets the first word through whatever its width, so each pass moves
            // forward. With 8 pixels a character and a row of 50, "aa bbb cc" breaks after "aa
            // bbb": that takes 48, and the whole would take 72.
            if (end != line &&
                text_width(ctx, line, static_cast<int>(word_end - line)) > r.w)
                break;
            end = word_end;
            p = word_end;
            if (*p == ' ') p++;
        }
        ui_draw_text(ctx, line, static_cast<int>(end - line), {r.x, r.y}, color);
        if (!*p) break;
        // Skips one line break, so two in a row leave an empty line: the second pass takes a row
        // but has no text to draw.
        if (*p == '\n') p++;
        line = p;
    }
    ui_layout_end_column(ctx);
}

int ui_button(UiContext* ctx, const char* label, int icon, int opt) {
    // Without a label the icon number makes the id, so two such buttons with the same icon in one
    // scope need a ui_push_id around them.
    UiId id = label ? ui_get_id(ctx, label) : ui_get_id(ctx, &icon, sizeof(icon));
    UiRect r = ui_layout_next(ctx);
    ui_update_control(ctx, id, r, opt);
    int res = 0;
    // Acts on the press, not on the release.
    if ((ctx->mouse_pressed & UI_MOUSE_LEFT) && ctx->focus == id) res |= UI_RES_SUBMIT;
    ui_draw_control_frame(ctx, id, r, UI_COLOR_BUTTON, opt);
    if (label) ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, opt);
    if (icon) ui_draw_icon(ctx, icon, r, ctx->style.colors[UI_COLOR_TEXT]);
    return res;
}

int ui_checkbox(UiContext* ctx, const char* label, int* state) {
    UiId id = ui_get_id(ctx, &state, sizeof(state));
    UiRect r = ui_layout_next(ctx);
    UiRect box = {r.x, r.y, r.h, r.h};
    ui_update_control(ctx, id, r, 0);
    int res = 0;
    if ((ctx->mouse_pressed & UI_MOUSE_LEFT) && ctx->focus == id) {
        res |= UI_RES_CHANGE;
        *state = !*state;
    }
    ui_draw_control_frame(ctx, id, box, UI_COLOR_BASE, 0);
    if (*state) ui_draw_icon(ctx, UI_ICON_CHECK, box, ctx->style.colors[UI_COLOR_TEXT]);
    ui_draw_control_text(ctx, label, {r.x + box.w, r.y, r.w - box.w, r.h}, UI_COLOR_TEXT, 0);
    return res;
}

int ui_header(UiContext* ctx, const char* label, int opt) {
    UiId id = ui_get_id(ctx, label);
    int idx = pool_find(ctx->node_pool, UI_NODE_POOL, id);
    int width = -1;
    ui_layout_row(ctx, 1, &width, 0);
    UiRect r = ui_layout_next(ctx);
    ui_update_control(ctx, id, r, 0);

    // The pool remembers the headers whose state differs from their default.
    bool toggled = idx >= 0;
    if ((ctx->mouse_pressed & UI_MOUSE_LEFT) && ctx->focus == id) toggled = !toggled;
    // Being in the pool is itself the state. The first click on a collapsed header takes a slot,
    // later frames renew its stamp to keep it, and the next click clears the slot. A header not
    // shown for long can lose its slot to another and then returns to its default.
    if (idx >= 0) {
        if (toggled)
            ctx->node_pool[idx].last_update = ctx->frame;
        else
            ctx->node_pool[idx] = {0, 0};
    } else if (toggled) {
        pool_take(ctx, ctx->node_pool, UI_NODE_POOL, id);
    }
    bool expanded = (opt & UI_OPT_EXPANDED) ? !toggled : toggled;

    ui_draw_control_frame(ctx, id, r, UI_COLOR_BUTTON, 0);
    ui_draw_icon(ctx, expanded ? UI_ICON_EXPANDED : UI_ICON_COLLAPSED, {r.x, r.y, r.h, r.h},
                 ctx->style.colors[UI_COLOR_TEXT]);
    int shift = r.h - ctx->style.padding;
    ui_draw_control_text(ctx, label, {r.x + shift, r.y, r.w - shift, r.h}, UI_COLOR_TEXT, 0);
    return expanded ? UI_RES_ACTIVE : 0;
}

namespace {

int textbox_raw(UiContext* ctx, char* buf, int bufsz, UiId id, UiRect r, int opt) {
    ui_update_control(ctx, id, r, opt | UI_OPT_HOLD_FOCUS);
    int res = 0;
    if (ctx->focus == id && bufsz > 0) {
        // Looks at no more than bufsz - 1 bytes, so the terminator fits in any case. With bufsz 8
        // and "hello" in it there is room for 2 characters, and typing "abc" gives "helloab".
        int len = static_cast<int>(strnlen(buf, static_cast<size_t>(bufsz - 1)));
        int n = text_fit(ctx->input_text, bufsz - 1 - len);
        if (n > 0) {
            memcpy(buf + len, ctx->input_text, static_cast<size_t>(n));
            len += n;
            res |= UI_RES_CHANGE;
        }
        buf[len] = '\0';
        if ((ctx->key_pressed & UI_KEY_BACKSPACE) && len > 0) {
            buf[--len] = '\0';  // one byte is one character
            res |= UI_RES_CHANGE;
        }
        // Handled after the typed characters, so text that arrives in the same frame as Return is
        // part of what is submitted.
        if (ctx->key_pressed & UI_KEY_RETURN) {
            set_focus(ctx, 0);
            res |= UI_RES_SUBMIT;
        }
    }

    ui_draw_control_frame(ctx, id, r, UI_COLOR_BASE, opt);
    if (ctx->focus == id && bufsz > 0) {
        UiColor color = ctx->style.colors[UI_COLOR_TEXT];
        // The text normally starts at the padding and moves left once it is too long: width 100,
        // padding 5 and a text of 120 give an offset of 100 - 5 - 120 - 1 = -26, which puts the
        // caret at 94.
        int tw = text_width(ctx, buf, -1);
        int th = text_height(ctx);
        // The end of the text (with the caret) stays in view.
        int x = r.x + min_i(r.w - ctx->style.padding - tw - 1, ctx->style.padding);
        int y = r.y + (r.h - th) / 2;
        ui_push_clip(ctx, r);
        ui_draw_text(ctx, buf, -1, {x, y}, color);
        ui_draw_rect(ctx, {x + tw, y, 1, th}, color);
        ui_pop_clip(ctx);
    } else if (bufsz > 0) {
        ui_draw_control_text(ctx, buf, r, UI_COLOR_TEXT, opt);
    }
    return res;
}

}  // namespace

int ui_textbox(UiContext* ctx, char* buf, int bufsz, int opt) {
    UiId id = ui_get_id(ctx, &buf, sizeof(buf));
    return textbox_raw(ctx, buf, bufsz, id, ui_layout_next(ctx), opt);
}

// Lets a caller add typing to a control of its own, under the id that this control also passes to
// ui_update_control. On UI_RES_ACTIVE the text box has been drawn in `rect` and the caller must
// leave out its control; UI_RES_CHANGE comes once, in the frame that takes the value.
int ui_number_edit(UiContext* ctx, UiId id, UiRect rect, float* value) {
    bool typed = false;
    if (number_textbox(ctx, value, rect, id, &typed)) return UI_RES_ACTIVE;
    return typed ? UI_RES_CHANGE : 0;
}

int ui_number(UiContext* ctx, float* value, float step, const char* fmt, int opt) {
    UiId id = ui_get_id(ctx, &value, sizeof(value));
    UiRect base = ui_layout_next(ctx);
    // Remembered before typing and dragging, so the comparison below reports both as a change. No
    // limits are applied here: with step 0.1 a drag of 30 pixels adds 3, and the caller has to
    // bound the result.
    float last = *value;
    bool typed = false;
    if (number_textbox(ctx, value, base, id, &typed)) return UI_RES_ACTIVE;
    ui_update_control(ctx, id, base, opt);
    if (ctx->focus == id && (ctx->mouse_down & UI_MOUSE_LEFT))
        *value += static_cast<float>(ctx->mouse_delta.x) * step;
    int res = *value != last ? UI_RES_CHANGE : 0;

    ui_draw_control_frame(ctx, id, base, UI_COLOR_BASE, opt);
    char text[64];
    snprintf(text, sizeof(text), fmt, static_cast<double>(*value));
    ui_draw_control_text(ctx, text, base, UI_COLOR_TEXT, opt);
    return res;
}

int ui_slider(UiContext* ctx, float* value, float lo, float hi, float step, const char* fmt,
              int opt) {
    UiId id = ui_get_id(ctx, &value, sizeof(value));
    UiRect base = ui_layout_next(ctx);
    float last = *value;
    // Works on a copy, so the typed number passes through the rounding and the limits below before
    // the caller's value changes.
    float v = last;
    bool typed = false;
    if (number_textbox(ctx, &v, base, id, &typed)) return UI_RES_ACTIVE;
    ui_update_control(ctx, id, base, opt);

    // The value follows the mouse position and not its movement, so a click jumps there: 50 pixels
    // into a slider 200 wide from 0 to 100 gives 25. mouse_pressed is included for a click
    // released before the frame.
    if (ctx->focus == id && ((ctx->mouse_down | ctx->mouse_pressed) & UI_MOUSE_LEFT) && base.w > 0)
        v = lo + static_cast<float>(ctx->mouse_pos.x - base.x) * (hi - lo) / static_cast<float>(base.w);
    // A value that nobody touched is not rounded or limited, so one from elsewhere that lies
    // outside lo..hi stays until the user changes it.
    if (typed || v != last) {
        // Steps count from `lo`, not from 0: with lo 1 and step 2, 4.2 becomes 1 + round(1.6) * 2
        // = 5. The limits come afterwards, because rounding can pass `hi`.
        if (step > 0.0f) v = lo + std::round((v - lo) / step) * step;
        v = v < lo ? lo : v > hi ? hi : v;
    }
    *value = v;
    int res = v != last ? UI_RES_CHANGE : 0;

    ui_draw_control_frame(ctx, id, base, UI_COLOR_BASE, opt);
    int w = ctx->style.thumb_size;
    // The thumb travels the width less its own, so at `hi` it ends flush with the right edge. An
    // empty range puts it at the left instead of dividing by 0.
    int x = hi > lo ? static_cast<int>((v - lo) * static_cast<float>(base.w - w) / (hi - lo)) : 0;
    ui_draw_control_frame(ctx, id, {base.x + x, base.y, w, base.h}, UI_COLOR_BUTTON, opt);
    char text[64];
    // `fmt` has to suit one double. An empty format shows no number, which lets suggestion_slider
    // draw its own label on top.
    snprintf(text, sizeof(text), fmt, static_cast<double>(v));
    ui_draw_control_text(ctx, text, base, UI_COLOR_TEXT, opt);
    return res;
}
