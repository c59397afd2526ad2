/*
 * Runs the immediate-mode UI toolkit without a screen or renderer and checks what each frame
 * returns and draws. A test queues input on the context, runs one frame whose body issues the
 * controls, then reads the results, the context's state and the recorded command list. The
 * controls are issued anew in every frame, so whatever must last lives in the context or in
 * variables the test captures by reference. Many checks depend on the frame in which an input
 * arrives, so adding or dropping a run() changes what is tested. Expected positions follow from
 * the fixed text size and the default style metrics.
 */
#include "ui/uikit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Found by argument lookup, so outside the unnamed namespace.
static bool operator==(UiRect a, UiRect b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
// gtest prints rectangles through this when a comparison fails; without it the report would show
// raw bytes.
static std::ostream& operator<<(std::ostream& os, UiRect r) {
    return os << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}";
}

namespace {

// Text is 8 pixels a byte and 10 high, so positions are easy to predict.
int test_width(const char* text, int len) {
    // A negative length means the whole null-terminated string: "Go" with -1 gives 16.
    return 8 * (len < 0 ? static_cast<int>(strlen(text)) : len);
}
int test_height() {
    return 10;
}

// Copy of one command, kept so that tests can look at it after the frame. The rectangle, colour
// and icon are copied whatever the type, so check the type before relying on them; the text is
// empty for all but text commands.
struct Drawn {
    int type;
    UiRect rect;
    UiColor color;
    int icon;
    std::string text;
};

// A fresh context (about 400 KB, so on the heap) and a frame runner that
// records the command list in drawing order.
class Ui : public ::testing::Test {
protected:
    // The memset has to come before the two callbacks are stored, since it would wipe them.
    void SetUp() override {
        ctx_ = std::make_unique<UiContext>();
        memset(ctx_.get(), 0, sizeof(UiContext));
        ctx_->text_width = test_width;
        ctx_->text_height = test_height;
        ui_init(ctx_.get());
    }

    UiContext* ctx() { return ctx_.get(); }

    // Runs one complete frame, then drains the command list into drawn. Input queued before the
    // call is what this frame sees.
    void frame(const std::function<void(UiContext*)>& body) {
        ui_begin(ctx());
        body(ctx());
        ui_end(ctx());
        drawn.clear();
        const UiCommand* cmd;
        while (ui_next_command(ctx(), &cmd))
            drawn.push_back({cmd->type, cmd->rect, cmd->color, cmd->icon,
                             cmd->type == UI_COMMAND_TEXT ? ui_command_text(cmd) : ""});
    }

    // The whole-screen window most tests put their controls into.
    static constexpr UiRect SCREEN = {0, 0, 800, 600};
    // Without a title bar or frame the first row covers y 5 to 25, which is why many tests click
    // at y = 10.
    static constexpr int PLAIN = UI_OPT_NO_TITLE | UI_OPT_NO_FRAME | UI_OPT_NO_RESIZE;
    // The body runs only if the window is open, and ui_end_window is called only in that case.
    // When it is skipped, results captured by reference keep their old values.
    void in_window(const std::function<void(UiContext*)>& body, int opt = PLAIN) {
        frame([&](UiContext* c) {
            if (ui_begin_window(c, "Main", SCREEN, opt)) {
                body(c);
                ui_end_window(c);
            }
        });
    }

    void move(int x, int y) { ui_input_mousemove(ctx(), x, y); }
    // The press carries its own position, so no move() is needed before it.
    void press(int x, int y) { ui_input_mousedown(ctx(), x, y, UI_MOUSE_LEFT); }
    void release(int x, int y) { ui_input_mouseup(ctx(), x, y, UI_MOUSE_LEFT); }

    // Returns the first text command that matches exactly, or null. The pointer goes into drawn
    // and dies with the next frame; subtracting drawn.data() from it gives the position in drawing
    // order.
    const Drawn* find_text(const std::string& text) const {
        for (const Drawn& d : drawn)
            if (d.type == UI_COMMAND_TEXT && d.text == text) return &d;
        return nullptr;
    }

    // Commands of the latest frame only.
    std::vector<Drawn> drawn;

private:
    std::unique_ptr<UiContext> ctx_;
};

// The other tests build on these numbers: a default cell is 68 + 2 * 5 = 78 wide and 10 + 2 * 5 =
// 20 high, and rows are 20 + 4 = 24 apart.
TEST_F(Ui, DefaultStyleMetrics) {
    const UiStyle& s = ctx()->style;
    EXPECT_EQ(s.size.x, 68);
    EXPECT_EQ(s.size.y, 10);
    EXPECT_EQ(s.padding, 5);
    EXPECT_EQ(s.spacing, 4);
    EXPECT_EQ(s.indent, 24);
    EXPECT_EQ(s.title_height, 24);
    EXPECT_EQ(s.scrollbar_size, 12);
    EXPECT_EQ(s.thumb_size, 8);
}

// The body of the plain 800 x 600 window starts at (5, 5) and is 790 wide.
TEST_F(Ui, RowWidthsPixelsDefaultAndFromTheRightEdge) {
    std::vector<UiRect> got;
    in_window([&](UiContext* c) {
        // A negative width w ends the cell at 795 + w + 1: -1 reaches 795 exactly, and -200 ends
        // at 596, so the cell from 191 is 405 wide.
        const int widths[] = {100, 0, -200, -1};
        ui_layout_row(c, 4, widths, 0);
        for (int i = 0; i < 4; i++) got.push_back(ui_layout_next(c));
        // The row repeats with the same widths; a height of 30 applies to it.
        const int two[] = {50, -1};
        ui_layout_row(c, 2, two, 30);
        got.push_back(ui_layout_next(c));
        got.push_back(ui_layout_next(c));
        got.push_back(ui_layout_next(c));
    });
    const UiRect want[] = {
        {5, 5, 100, 20},     // pixels; height 0 = 10 + 2 * padding
        {109, 5, 78, 20},    // 0 = 68 + 2 * padding
        {191, 5, 405, 20},   // up to 200 before the right edge (795)
        {600, 5, 195, 20},   // the rest
        {5, 29, 50, 30},     // next row: 5 + 20 + spacing 4
        {59, 29, 736, 30},
        {5, 63, 50, 30},     // wraps onto a new row with the same widths
    };
    // Must stop the test on a mismatch, because the loop indexes want by the size of got.
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], want[i]) << "item " << i;
}

TEST_F(Ui, ColumnsAndNextRectangles) {
    UiRect a, b, c2, after, rel, abs;
    in_window([&](UiContext* c) {
        const int widths[] = {200, -1};
        ui_layout_row(c, 2, widths, 0);
        // The column occupies the 200-pixel cell of the outer row, so the -1 width inside it
        // resolves to 200 and not to the window's width.
        ui_layout_begin_column(c);
        const int full = -1;
        ui_layout_row(c, 1, &full, 0);
        a = ui_layout_next(c);
        b = ui_layout_next(c);
        ui_layout_end_column(c);
        c2 = ui_layout_next(c);     // beside the column
        after = ui_layout_next(c);  // below the taller column
        ui_layout_set_next(c, {10, 20, 30, 40}, true);
        rel = ui_layout_next(c);
        ui_layout_set_next(c, {10, 20, 30, 40}, false);
        abs = ui_layout_next(c);
    });
    EXPECT_EQ(a, (UiRect{5, 5, 200, 20}));
    EXPECT_EQ(b, (UiRect{5, 29, 200, 20}));
    // Starts at 5 + 200 + 4 = 209 and runs to the right edge: 795 - 209 = 586.
    EXPECT_EQ(c2, (UiRect{209, 5, 586, 20}));
    // The two rows in the column end at 49, and spacing adds 4. The neighbour c2 ends at 25 and
    // does not decide the height.
    EXPECT_EQ(after.y, 53);
    EXPECT_EQ(rel, (UiRect{15, 25, 30, 40}));  // relative to the body origin
    EXPECT_EQ(abs, (UiRect{10, 20, 30, 40}));
}

TEST_F(Ui, ButtonSubmitsOnTheFrameOfTheClickOnly) {
    // Runs one frame and returns the button's result for that frame alone.
    auto run = [&] {
        int res = 0;
        in_window([&](UiContext* c) { res = ui_button(c, "Join"); });
        return res;
    };
    move(20, 10);
    EXPECT_EQ(run(), 0);
    press(20, 10);
    // The button reports on the press, not on the release.
    EXPECT_EQ(run(), UI_RES_SUBMIT);
    EXPECT_EQ(run(), 0) << "held down";
    release(20, 10);
    EXPECT_EQ(run(), 0);

    // Motion and press arriving between the same two frames still click.
    move(500, 500);
    // Puts the pointer off the button for a frame, so the next press arrives with no earlier
    // hover.
    run();
    press(30, 12);
    EXPECT_EQ(run(), UI_RES_SUBMIT);
    release(30, 12);
    // The release needs a frame of its own before the next case starts with a fresh press.
    run();

    // A press that starts elsewhere and is dragged onto the button does not.
    press(500, 500);
    run();
    move(20, 10);
    EXPECT_EQ(run(), 0);
    release(20, 10);
    EXPECT_EQ(run(), 0);
}

TEST_F(Ui, ButtonLabelCentredAndIdentifiersFollowTheStack) {
    UiId plain, row1, row2, ptr1, ptr2;
    int a = 1, b = 2;
    in_window([&](UiContext* c) {
        const int w = 100;
        ui_layout_row(c, 1, &w, 0);
        ui_button(c, "Go");
        plain = ui_get_id(c, "Go");
        ui_push_id(c, "row1");
        row1 = ui_get_id(c, "Go");
        ui_pop_id(c);
        ui_push_id(c, "row2");
        row2 = ui_get_id(c, "Go");
        ui_pop_id(c);
        const int* pa = &a;
        const int* pb = &b;
        // Hashes the bytes of the pointer itself, that is the address of a, so two objects get
        // different identifiers whatever values they hold.
        ptr1 = ui_get_id(c, &pa, sizeof(pa));
        ptr2 = ui_get_id(c, &pb, sizeof(pb));
        EXPECT_EQ(ui_get_id(c, "Go"), plain) << "popping restores the seed";
    });
    EXPECT_NE(plain, row1);
    EXPECT_NE(row1, row2);
    EXPECT_NE(ptr1, ptr2);
    const Drawn* label = find_text("Go");
    ASSERT_NE(label, nullptr);
    // Centred across the cell, x = 5 + 42 = 47; vertically the 10-pixel text sits below 5 pixels
    // of padding.
    EXPECT_EQ(label->rect, (UiRect{5 + (100 - 16) / 2, 5 + 5, 16, 10}));
}

TEST_F(Ui, OnlyTheFrontWindowTakesAClick) {
    // Results are or-ed over all frames, so a click that reached the back window in any of them
    // would still show at the end.
    int back = 0, front = 0;
    auto run = [&] {
        frame([&](UiContext* c) {
            if (ui_begin_window(c, "Back", {0, 0, 300, 300}, UI_OPT_NO_RESIZE)) {
                back |= ui_button(c, "B");
                ui_end_window(c);
            }
            if (ui_begin_window(c, "Front", {0, 0, 300, 300}, UI_OPT_NO_RESIZE)) {
                front |= ui_button(c, "F");
                ui_end_window(c);
            }
        });
    };
    // Both windows must have been through a frame before the pointer can be tested against them.
    run();
    move(20, 40);  // below the title bar, on both buttons
    run();
    press(20, 40);
    run();
    EXPECT_EQ(back, 0);
    EXPECT_EQ(front, UI_RES_SUBMIT);
    // "Front" draws last.
    ASSERT_NE(find_text("F"), nullptr);
    // Both pointers go into the same vector, so their differences compare drawing order.
    EXPECT_GT(find_text("F") - drawn.data(), find_text("B") - drawn.data());
}

TEST_F(Ui, WindowTitleDragsAndCloseButtonCloses) {
    auto run = [&] {
        int open = 0;
        frame([&](UiContext* c) {
            // ui_end_window pairs only with a begin that returned nonzero; the assignment also
            // keeps that result for the caller.
            if ((open = ui_begin_window(c, "Win", {100, 100, 200, 150}))) ui_end_window(c);
        });
        return open;
    };
    run();
    move(150, 110);
    run();
    press(150, 110);
    run();
    move(170, 130);
    run();
    release(170, 130);
    run();
    // The pointer moved by (20, 20) while held, so the window goes from (100, 100) to (120, 120)
    // with its size unchanged.
    EXPECT_EQ(ui_get_container(ctx(), "Win")->rect, (UiRect{120, 120, 200, 150}));
    // The close icon sits at the right end of the 24-pixel title bar.
    move(120 + 200 - 12, 130);
    run();
    press(120 + 200 - 12, 130);
    // The window is still open in the frame that takes the click; closing shows from the next one.
    EXPECT_TRUE(run());
    EXPECT_FALSE(run());
}

TEST_F(Ui, TextBoxTypesErasesAndSubmits) {
    // Eight bytes hold seven characters and the terminator, so after "ab" only "cdefg" of the
    // typed text fits.
    char buf[8] = "ab";
    auto run = [&] {
        int res = 0;
        in_window([&](UiContext* c) { res = ui_textbox(c, buf, sizeof buf); });
        return res;
    };
    run();
    ui_input_text(ctx(), "cd");
    EXPECT_EQ(run(), 0) << "typing before focus goes nowhere";
    EXPECT_STREQ(buf, "ab");

    press(20, 10);
    run();
    release(20, 10);
    // Gaining focus is not a change of the text, so the result stays 0.
    EXPECT_EQ(run(), 0);
    ui_input_text(ctx(), "cdefgh");  // room for 5 more
    EXPECT_EQ(run(), UI_RES_CHANGE);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(run(), 0) << "input is consumed by one frame";

    ui_input_keydown(ctx(), UI_KEY_BACKSPACE);
    EXPECT_EQ(run(), UI_RES_CHANGE);
    EXPECT_STREQ(buf, "abcdef");
    ui_input_keyup(ctx(), UI_KEY_BACKSPACE);
    ui_input_keydown(ctx(), UI_KEY_RETURN);
    EXPECT_EQ(run(), UI_RES_SUBMIT);
    ui_input_keyup(ctx(), UI_KEY_RETURN);
    ui_input_text(ctx(), "x");
    EXPECT_EQ(run(), 0) << "Enter gives up focus";
    EXPECT_STREQ(buf, "abcdef");
}

TEST_F(Ui, TextBoxKeepsFocusUntilAClickElsewhereAndErasesOneCharacter) {
    // Text is one byte a character; 0xA9 is no UTF-8 continuation here.
    char buf[16] = "ab\xA9";
    auto run = [&] {
        int res = 0;
        in_window([&](UiContext* c) { res = ui_textbox(c, buf, sizeof buf); });
        return res;
    };
    run();
    press(20, 10);
    run();
    release(20, 10);
    run();
    // Only the pointer leaves the box; no button is pressed, so the Backspace below must still
    // reach it.
    move(400, 400);
    run();
    ui_input_keydown(ctx(), UI_KEY_BACKSPACE);
    EXPECT_EQ(run(), UI_RES_CHANGE);
    // An erase that skipped back over UTF-8 continuation bytes would take the b as well and leave
    // "a".
    EXPECT_STREQ(buf, "ab");
    ui_input_keyup(ctx(), UI_KEY_BACKSPACE);
    // A press outside takes the focus away, so the "z" typed afterwards must not arrive.
    press(400, 400);
    run();
    release(400, 400);
    ui_input_text(ctx(), "z");
    EXPECT_EQ(run(), 0);
    EXPECT_STREQ(buf, "ab");
}

TEST_F(Ui, InputTextKeepsWhatFitsIn32Bytes) {
    struct Case {
        std::vector<std::string> parts;
        std::string kept;
    };
    const std::string forty(40, 'x');
    const Case cases[] = {
        {{forty}, std::string(31, 'x')},
        {{std::string(20, 'a'), std::string(20, 'b')}, std::string(20, 'a') + std::string(11, 'b')},
        // One byte a character, whatever its code: cut between any two.
        {{std::string(30, 'a'), "\xE9\xA9"}, std::string(30, 'a') + "\xE9"},
        {{std::string(29, 'a'), "\xE9\xA9!"}, std::string(29, 'a') + "\xE9\xA9"},
    };
    for (const Case& k : cases) {
        // No frame runs here to consume the input, so each case empties the buffer by hand.
        ctx()->input_text[0] = '\0';
        // Successive calls append: 20 bytes, then the 11 that still fit before the terminator.
        for (const std::string& p : k.parts) ui_input_text(ctx(), p.c_str());
        EXPECT_EQ(std::string(ctx()->input_text), k.kept);
    }
}

TEST_F(Ui, SliderFollowsTheMouseSnapsAndClamps) {
    float value = 0.0f;
    int res = 0;
    // The slider spans x 5..795 (790 wide), range 0..100, step 10.
    auto run = [&] {
        in_window([&](UiContext* c) {
            const int full = -1;
            ui_layout_row(c, 1, &full, 0);
            res = ui_slider(c, &value, 0.0f, 100.0f, 10.0f, "%.0f");
        });
    };
    struct Case {
        int x;
        float want;
    };
    // The value is the share of the width, snapped to the nearest step: 300 / 790 gives 37.97,
    // hence 40; 10 / 790 gives 1.27, hence 0; 785 / 790 gives 99.4, hence 100.
    const Case cases[] = {{5 + 395, 50.0f}, {5 + 300, 40.0f}, {5 + 10, 0.0f}, {790, 100.0f}};
    for (const Case& k : cases) {
        move(k.x, 10);
        run();
        press(k.x, 10);
        run();
        release(k.x, 10);
        run();
        EXPECT_FLOAT_EQ(value, k.want) << "x " << k.x;
    }
    // Dragging past the end clamps; the label shows the format.
    press(400, 10);
    // Brings the value from the loop's final 100 back to 50, so that the drag below has a change
    // to report.
    run();
    // Far outside the slider and the window, yet the slider keeps following while the button is
    // held.
    move(2000, 10);
    run();
    EXPECT_EQ(res, UI_RES_CHANGE);
    EXPECT_FLOAT_EQ(value, 100.0f);
    EXPECT_NE(find_text("100"), nullptr);
    release(2000, 10);
    run();
    EXPECT_EQ(res, 0);
}

TEST_F(Ui, NumberDragsByStepAndShiftClickTypesAValue) {
    float value = 1.0f;
    int res = 0;
    auto run = [&] {
        in_window([&](UiContext* c) {
            const int full = -1;
            ui_layout_row(c, 1, &full, 0);
            res = ui_number(c, &value, 0.5f, "%.1f");
        });
    };
    move(100, 10);
    run();
    press(100, 10);
    run();
    move(110, 10);
    run();
    EXPECT_EQ(res, UI_RES_CHANGE);
    // Ten pixels at 0.5 each add 5 to the initial 1.
    EXPECT_FLOAT_EQ(value, 6.0f);
    EXPECT_NE(find_text("6.0"), nullptr);
    release(110, 10);
    run();

    // Shift must be down in the frame that sees the press, or the click would start a drag and not
    // text entry.
    ui_input_keydown(ctx(), UI_KEY_SHIFT);
    press(110, 10);
    run();
    release(110, 10);
    ui_input_keyup(ctx(), UI_KEY_SHIFT);
    run();
    // All three key-downs reach a single frame and must leave the field empty: a 6 left in front
    // would make the typed number 62.25.
    for (int i = 0; i < 3; i++) ui_input_keydown(ctx(), UI_KEY_BACKSPACE);
    run();
    ui_input_keyup(ctx(), UI_KEY_BACKSPACE);
    ui_input_text(ctx(), "2.25");
    run();
    EXPECT_FLOAT_EQ(value, 6.0f) << "not taken before Enter";
    ui_input_keydown(ctx(), UI_KEY_RETURN);
    run();
    EXPECT_EQ(res, UI_RES_CHANGE);
    EXPECT_FLOAT_EQ(value, 2.25f);
}

TEST_F(Ui, CheckboxTogglesAndShowsTheCheckIcon) {
    int state = 0;
    int res = 0;
    auto run = [&] { in_window([&](UiContext* c) { res = ui_checkbox(c, "Sound", &state); }); };
    run();  // a window must exist before it can take a click
    press(8, 8);
    run();
    EXPECT_EQ(res, UI_RES_CHANGE);
    EXPECT_EQ(state, 1);
    bool icon = false;
    // Searches the very frame of the click, so the box has to be drawn with its new state already.
    for (const Drawn& d : drawn) icon |= d.type == UI_COMMAND_ICON && d.icon == UI_ICON_CHECK;
    EXPECT_TRUE(icon);
    release(8, 8);
    run();
    // The release must not toggle it back.
    EXPECT_EQ(state, 1);
}

TEST_F(Ui, HeaderToggles) {
    // Neither result can be -1, so a body that never ran fails the first checks.
    int closed = -1, open = -1;
    auto run = [&] {
        in_window([&](UiContext* c) {
            closed = ui_header(c, "All settings");
            // This option makes the header start open, so a click on it has to close it.
            open = ui_header(c, "Help", UI_OPT_EXPANDED);
        });
    };
    run();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(open, UI_RES_ACTIVE);
    press(50, 10);  // the first header
    run();
    EXPECT_EQ(closed, UI_RES_ACTIVE);
    release(50, 10);
    run();
    EXPECT_EQ(closed, UI_RES_ACTIVE) << "stays expanded";
    // The second row covers y 29 to 49. It stays there although the first header is open, because
    // the body adds no rows beneath it.
    press(50, 34);  // the second
    run();
    release(50, 34);
    run();
    EXPECT_EQ(open, 0);
    EXPECT_EQ(closed, UI_RES_ACTIVE);
}

TEST_F(Ui, PopupOpensAtTheMouseInFrontAndClosesOnAClickOutside) {
    bool shown = false;
    int inside = 0;
    auto run = [&](bool open_it) {
        shown = false;
        in_window([&](UiContext* c) {
            // Asked for in one frame only; afterwards the popup has to stay open by itself.
            if (open_it) ui_open_popup(c, "Help");
            if (ui_begin_popup(c, "Help")) {
                shown = true;
                ui_label(c, "Some help");
                inside |= ui_button(c, "Ok");
                ui_end_popup(c);
            }
            // Issued after the popup but expected before it in the command list, which shows that
            // drawing order is not call order.
            ui_label(c, "after");
        });
    };
    run(false);
    EXPECT_FALSE(shown);
    move(300, 200);
    run(true);
    EXPECT_TRUE(shown);
    // Auto-sized on the next frame around its contents, drawn after the window.
    run(false);
    run(false);
    UiContainer* popup = ui_get_container(ctx(), "Help");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->rect.x, 300);
    EXPECT_EQ(popup->rect.y, 200);
    // The default cell width plus padding on both sides.
    EXPECT_EQ(popup->rect.w, 78 + 10);
    // Label, spacing and button, plus padding above and below.
    EXPECT_EQ(popup->rect.h, 20 + 4 + 20 + 10);
    EXPECT_GT(find_text("Some help") - drawn.data(), find_text("after") - drawn.data());

    // A click inside stays open and reaches the popup's button.
    press(310, 230);
    run(false);
    EXPECT_TRUE(shown);
    EXPECT_EQ(inside, UI_RES_SUBMIT);
    release(310, 230);
    run(false);
    press(700, 500);
    run(false);
    release(700, 500);
    run(false);
    // The popup is gone although nothing in the body closed it; the click at (700, 500) was
    // enough.
    EXPECT_FALSE(shown);
}

TEST_F(Ui, ClippingCutsRectanglesAndScissorsText) {
    in_window([&](UiContext* c) {
        const int w = 40;
        ui_layout_row(c, 1, &w, 0);
        ui_begin_panel(c, "P", UI_OPT_NO_SCROLL);
        // The red value of 1 marks this rectangle for the search below.
        ui_draw_rect(c, {0, 0, 1000, 1000}, {1, 2, 3, 4});         // cut to the panel body
        // Nine characters are 72 wide, so the text runs from x 10 to 82, past the body's edge at
        // 45.
        ui_draw_text(c, "long text", -1, {10, 10}, {9, 9, 9, 9});  // partly outside
        ui_draw_text(c, "gone", -1, {500, 500}, {9, 9, 9, 9});     // wholly outside
        ui_draw_icon(c, 7, {10, 10, 5, 5}, {9, 9, 9, 9});          // inside
        ui_end_panel(c);
        ui_draw_text(c, "outside", -1, {300, 300}, {9, 9, 9, 9});  // back in the window
    });
    const UiRect body = {5, 5, 40, 20};  // the panel takes the layout rectangle
    // Shared edges count as inside.
    auto inside = [](UiRect a, UiRect b) {
        return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
    };
    // Replays the list as the renderer does, with the scissor box it would set.
    bool have_scissor = false, saw_text = false, saw_icon = false, saw_outside = false;
    UiRect scissor{};
    for (const Drawn& d : drawn) {
        if (d.type == UI_COMMAND_CLIP) {
            // A clip command holds for all that follow it until the next one, so it is remembered
            // across iterations.
            scissor = d.rect;
            have_scissor = true;
            continue;
        }
        ASSERT_TRUE(have_scissor) << "the list starts with a scissor box";
        if (d.type == UI_COMMAND_RECT && d.color.r == 1) {
            EXPECT_EQ(d.rect, body);
        }
        if (d.type == UI_COMMAND_TEXT && d.text == "long text") {
            // Text is not cut like a rectangle: the command stays whole and the scissor box must
            // match the panel body.
            EXPECT_EQ(scissor, body);
            saw_text = true;
        }
        if (d.type == UI_COMMAND_ICON) {
            EXPECT_TRUE(inside(d.rect, scissor)) << scissor;
            saw_icon = true;
        }
        if (d.type == UI_COMMAND_TEXT && d.text == "outside") {
            // Fails if the panel's small scissor box is still in force after the panel ends.
            EXPECT_TRUE(inside(d.rect, scissor)) << scissor;
            saw_outside = true;
        }
    }
    // Without these flags the checks in the loop would pass on a list that lacks the commands.
    EXPECT_TRUE(saw_text && saw_icon && saw_outside);
    EXPECT_EQ(find_text("gone"), nullptr);
}

TEST_F(Ui, PanelScrollsWithTheWheelAndClipsItsRows) {
    auto run = [&] {
        in_window([&](UiContext* c) {
            const int full = -1;
            ui_layout_row(c, 1, &full, 100);
            ui_begin_panel(c, "List");
            for (int i = 0; i < 20; i++) {
                char name[16];
                snprintf(name, sizeof name, "row %d", i);
                ui_label(c, name);
            }
            ui_end_panel(c);
        });
    };
    run();
    run();  // the scroll bar appears once the content size is known
    EXPECT_NE(find_text("row 0"), nullptr);
    EXPECT_EQ(find_text("row 10"), nullptr) << "below the panel";
    move(100, 50);
    ui_input_scroll(ctx(), 0, 240);  // 10 rows of 24
    run();
    run();
    // The wheel scrolls the panel under the pointer and not the window around it.
    EXPECT_EQ(ui_get_container(ctx(), "Main")->scroll.y, 0);
    EXPECT_EQ(find_text("row 0"), nullptr);
    // Rows are 20 + 4 apart, so 240 pixels bring row 10 to where row 0 was.
    EXPECT_NE(find_text("row 10"), nullptr);
    ui_input_scroll(ctx(), 0, 100000);
    run();
    run();
    EXPECT_NE(find_text("row 19"), nullptr) << "clamped at the end, last row in view";
}

TEST_F(Ui, WrappedTextBreaksAtWordsAndNewlines) {
    in_window([&](UiContext* c) {
        const int w = 100;  // body 100 wide: 12 characters of 8 pixels
        ui_layout_row(c, 1, &w, 0);
        ui_layout_begin_column(c);
        const int full = 100;
        ui_layout_row(c, 1, &full, 0);
        ui_text(c, "one two three four\n\nfive averyveryverylongword");
        ui_layout_end_column(c);
    });
    std::vector<std::string> lines;
    std::vector<int> ys;
    for (const Drawn& d : drawn)
        if (d.type == UI_COMMAND_TEXT) {
            lines.push_back(d.text);
            ys.push_back(d.rect.y);
        }
    // "one two three" would need 13 * 8 = 104 pixels, so the line breaks before "three". The last
    // word is 168 wide and stays whole, since there is no space to break at.
    const std::vector<std::string> want = {"one two", "three four", "five",
                                           "averyveryverylongword"};
    EXPECT_EQ(lines, want);
    ASSERT_EQ(ys.size(), 4u);
    EXPECT_EQ(ys[1] - ys[0], 14);      // text height 10 + spacing
    // The empty line draws no text command but still takes its height.
    EXPECT_EQ(ys[2] - ys[1], 2 * 14);  // the empty line between
}

TEST_F(Ui, CustomControlHoverFocusAndMouseOver) {
    UiId id = 0;
    bool over = false;
    auto run = [&] {
        in_window([&](UiContext* c) {
            id = ui_get_id(c, "custom");
            UiRect r = ui_layout_next(c);
            // Comes before the drawing so that the frame uses this frame's hover and focus; the
            // colour check below relies on that.
            ui_update_control(c, id, r, 0);
            over = ui_mouse_over(c, r);
            ui_draw_control_frame(c, id, r, UI_COLOR_BASE, 0);
        });
    };
    run();
    move(10, 10);
    run();
    EXPECT_TRUE(over);
    EXPECT_EQ(ctx()->hover, id);
    press(10, 10);
    run();
    // Checked while the button is still down, since this control loses focus on release.
    EXPECT_EQ(ctx()->focus, id);
    // Focused controls are drawn in the focus colour.
    bool focus_colour = false;
    const UiColor f = ctx()->style.colors[UI_COLOR_BASE_FOCUS];
    for (const Drawn& d : drawn)
        focus_colour |= d.type == UI_COMMAND_RECT && d.color.r == f.r && d.color.a == f.a;
    EXPECT_TRUE(focus_colour);
    release(10, 10);
    run();
    // With no options given, focus ends with the release, unlike the text box, which keeps it. An
    // identifier of 0 means none.
    EXPECT_EQ(ctx()->focus, 0u);
    move(600, 400);
    run();
    EXPECT_FALSE(over);
    EXPECT_EQ(ctx()->hover, 0u);
}

}  // namespace
