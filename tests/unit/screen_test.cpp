// The screen framework's pure pieces: the switch between screens (toggles and
// the UI context reset), the style metrics scaled to the window height, the
// flag atlas cells, and window input fed into the current UI context.
#include "ui/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/config.h"
#include "app/window.h"
#include "render/font.h"
#include "render/texture.h"
#include "ui/controls.h"
#include "ui/ingame.h"
#include "ui/serverlist.h"
#include "ui/settings.h"
#include "ui/uikit.h"

namespace {

// Drives the screen framework through its global state, with two stub screens in place of real
// ones: menu_screen owns a UI context, plain_screen has none. The tests call screen_change, feed
// input with the screen_ui_* functions and read the result straight out of menu_context and
// action_pressed. No UI frame is run, so whatever a frame would consume stays in the context until
// a test or the next switch clears it. Because these globals outlive each test, the fixtures set
// them up again before every body.
int init_calls = 0;
void count_init() { init_calls++; }

UiContext menu_context;
// The last field is the screen's UI context. menu_screen points at menu_context, so the tests can
// look at what the framework wrote; nullptr marks a screen that takes no UI input. count_init lets
// a test count how often a switch ran a screen's init.
Screen menu_screen = {count_init, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr,    nullptr, false,   false,   &menu_context};
Screen plain_screen = {count_init, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr,    nullptr, true,    false,   nullptr};

class Hud_ : public ::testing::Test {
protected:
    void SetUp() override {
        config_default_settings(&settings);
        // The path does not exist, so no config file of the machine running the tests can change
        // the outcome.
        config_reload("/nonexistent/config.ini");
        std::memset(action_pressed, 0, sizeof action_pressed);
        init_calls = 0;
    }
    // screen_current is global and would otherwise still point at this test's screen when the next
    // test starts.
    void TearDown() override { screen_current = nullptr; }
};

TEST_F(Hud_, SwitchResetsTogglesAndGivesTheMenuScreenAFreshContext) {
    screen_change(&menu_screen);
    // Leave state behind that a fresh context must not have.
    menu_context.style.padding = 99;
    // An arbitrary nonzero id, so that the 0 expected later can only come from the reset.
    menu_context.focus = 1234;
    ui_input_text(&menu_context, "typed");
    action_pressed[ACTION_VIEW_MAP] = 1;
    action_pressed[ACTION_HIDE_HUD] = 1;
    action_pressed[ACTION_NETWORK_STATS] = 1;
    // The counterpart of the three toggles above: clearing the whole array on a switch would lose
    // a key the player still holds down.
    action_pressed[ACTION_MOVE_FORWARD] = 1;

    screen_change(&plain_screen);
    EXPECT_EQ(screen_current, &plain_screen);
    screen_change(&menu_screen);
    EXPECT_EQ(screen_current, &menu_screen);
    // Three switches, three inits: entering menu_screen a second time runs its init again.
    EXPECT_EQ(init_calls, 3);

    EXPECT_EQ(action_pressed[ACTION_VIEW_MAP], 0);
    EXPECT_EQ(action_pressed[ACTION_HIDE_HUD], 0);
    EXPECT_EQ(action_pressed[ACTION_NETWORK_STATS], 0);
    EXPECT_EQ(action_pressed[ACTION_MOVE_FORWARD], 1);  // held, not a toggle

    EXPECT_EQ(menu_context.focus, 0u);
    EXPECT_STREQ(menu_context.input_text, "");
    // The context carries its text measuring as function pointers, so a reset has to install the
    // font module's functions again, not only clear the fields.
    EXPECT_EQ(menu_context.text_width, &font_ui_text_width);
    EXPECT_EQ(menu_context.text_height, &font_ui_text_height);
    const UiStyle& st = menu_context.style;
    // The 99 written above is gone. 5 is also the padding that MetricsFollowTheWindowHeight
    // expects at a height of 600.
    EXPECT_EQ(st.padding, 5);
    EXPECT_EQ(st.size.x, 68);
    EXPECT_EQ(st.size.y, 10);
    EXPECT_EQ(st.indent, 24);
    // The three menu colours; the rest are the kit's.
    auto rgba = [](UiColor c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                                       std::to_string(c.b) + "," + std::to_string(c.a); };
    // Colours are compared as "r,g,b,a" text, so one failure message shows all four channels.
    EXPECT_EQ(rgba(st.colors[UI_COLOR_PANEL_BG]), "10,10,10,192");
    EXPECT_EQ(rgba(st.colors[UI_COLOR_BUTTON_HOVER]), "95,95,70,255");
    EXPECT_EQ(rgba(st.colors[UI_COLOR_SCROLL_THUMB]), "128,128,128,255");
    // Compared with ui_default_style instead of literals, so a changed kit palette does not break
    // this test.
    EXPECT_EQ(rgba(st.colors[UI_COLOR_TEXT]), rgba(ui_default_style.colors[UI_COLOR_TEXT]));
    EXPECT_EQ(rgba(st.colors[UI_COLOR_BUTTON]), rgba(ui_default_style.colors[UI_COLOR_BUTTON]));
}

TEST_F(Hud_, TheMenuScreensHaveTheirOwnContextsAndTheGameHasNone) {
    screen_init();
    EXPECT_NE(screen_serverlist.ui, nullptr);
    EXPECT_NE(screen_settings.ui, nullptr);
    EXPECT_NE(screen_controls.ui, nullptr);
    EXPECT_NE(screen_serverlist.ui, screen_settings.ui);
    EXPECT_NE(screen_settings.ui, screen_controls.ui);
    EXPECT_EQ(screen_ingame.ui, nullptr);
    // A second screen_init must keep the context it handed out before, as pointers to it may be
    // held elsewhere.
    UiContext* before = screen_settings.ui;
    screen_init();
    EXPECT_EQ(screen_settings.ui, before);
    EXPECT_TRUE(screen_ingame.draw_world);
    EXPECT_FALSE(screen_serverlist.draw_world || screen_settings.draw_world || screen_controls.draw_world);
}

TEST_F(Hud_, SettingsScreenEditsACopyAndControlsScreenStopsWaiting) {
    screen_init();
    settings.xres = 1024;
    // A value that differs from settings.xres, so the 1024 below proves that entering the screen
    // copied the settings.
    settings_tmp.xres = 1;
    // Any non-null binding will do; the first is taken, which needs config_keys to hold at least
    // one entry.
    binding_waiting = list_at<KeyBinding>(&config_keys, 0);
    screen_change(&screen_settings);
    EXPECT_EQ(settings_tmp.xres, 1024);
    screen_change(&screen_controls);
    EXPECT_EQ(binding_waiting, nullptr);
}

TEST(HudStyle, MetricsFollowTheWindowHeight) {
    struct Case {
        int yres;
        int padding, spacing, title_height, scrollbar, thumb;
    };
    // The growth is not proportional to the height: at 1080 a padding of 5 times 1080/600 would be
    // 9, but 13 is expected.
    const Case cases[] = {
        {600, 5, 4, 24, 12, 8},       // the kit's defaults
        {1080, 13, 10, 62, 21, 14},   // truncated toward zero
        {768, 7, 6, 37, 15, 10},
    };
    for (const Case& c : cases) {
        UiStyle st;
        // Each case starts again from the defaults; scaling a style that was already scaled would
        // add up from case to case.
        screen_reset_style(&st);
        screen_scale_style(&st, c.yres);
        SCOPED_TRACE(c.yres);
        EXPECT_EQ(st.padding, c.padding);
        EXPECT_EQ(st.spacing, c.spacing);
        EXPECT_EQ(st.title_height, c.title_height);
        EXPECT_EQ(st.scrollbar_size, c.scrollbar);
        EXPECT_EQ(st.thumb_size, c.thumb);
        EXPECT_EQ(st.size.x, 68);  // not scaled
        EXPECT_EQ(st.indent, 24);
    }
}

TEST(HudFlags, CellsOfTheAtlas) {
    struct Case {
        int icon;
        float u, v;
    };
    // Codes start at icon 64 and fill rows of 14 cells. For 64 + 250, 250 = 17 * 14 + 12, which
    // gives row 17, column 12. The unknown flag sits apart from them in column 0 of row 20, since
    // 20 * 0.046875 = 0.9375.
    const Case cases[] = {
        {63, 0.0f, 0.9375f},                     // the unknown flag
        {64, 0.0f, 0.0f},                        // first code
        {64 + 13, 13 * 0.0703125f, 0.0f},        // end of the first row
        {64 + 14, 0.0f, 0.046875f},              // start of the second
        {64 + 250, 12 * 0.0703125f, 17 * 0.046875f},  // last code, ZW
    };
    for (const Case& c : cases) {
        FlagCell cell = screen_flag_cell(c.icon);
        SCOPED_TRACE(c.icon);
        EXPECT_FLOAT_EQ(cell.u, c.u);
        EXPECT_FLOAT_EQ(cell.v, c.v);
        // The cell size is the same for every icon. Fourteen cells of 0.0703125 span 0.984375, so
        // a row ends short of the full texture width.
        EXPECT_FLOAT_EQ(cell.du, 0.0703125f);
        EXPECT_FLOAT_EQ(cell.dv, 0.046875f);
    }
}

TEST(HudIcons, MenuIconsAreTheBoxAndHeaderPictures) {
    unsigned char square = 0;
    EXPECT_EQ(screen_menu_icons(UI_ICON_CHECK, &square), &texture_ui_box_check);
    EXPECT_EQ(screen_menu_icons(UI_ICON_COLLAPSED, &square), &texture_ui_collapsed);
    EXPECT_EQ(screen_menu_icons(UI_ICON_EXPANDED, &square), &texture_ui_expanded);
    // The three picture lookups leave the caller's flag as it was.
    EXPECT_EQ(square, 0);
    // An icon without a picture yields nullptr, which a caller has to expect.
    EXPECT_EQ(screen_menu_icons(UI_ICON_CLOSE, &square), nullptr);
    EXPECT_EQ(screen_menu_icons(16, &square), nullptr);
}

class HudInput : public Hud_ {
protected:
    void SetUp() override {
        // The base set-up goes first, as it resets the settings and the counter. The switch then
        // makes menu_context current and wipes what an earlier test left in it.
        Hud_::SetUp();
        screen_change(&menu_screen);
    }
};

TEST_F(HudInput, MouseAndWheelReachTheContext) {
    // Coordinates are cut, not rounded: 10.7 becomes 10, where rounding would give 11.
    screen_ui_mouse_move(10.7, 20.2);
    EXPECT_EQ(menu_context.mouse_pos.x, 10);
    EXPECT_EQ(menu_context.mouse_pos.y, 20);
    struct Case {
        int button, bit;
    };
    // Button 1 is the middle and 2 the right one here, the reverse of GLFW's numbering.
    for (Case c : {Case{0, UI_MOUSE_LEFT}, Case{1, UI_MOUSE_MIDDLE}, Case{2, UI_MOUSE_RIGHT}}) {
        // The last argument is 0 for a press and 1 for a release, the opposite of the state that
        // screen_ui_action takes.
        screen_ui_mouse_button(30, 40, c.button, 0);
        EXPECT_EQ(menu_context.mouse_down, c.bit);
        // Masked, because no frame runs between the rounds to clear the presses of earlier
        // buttons.
        EXPECT_EQ(menu_context.mouse_pressed & c.bit, c.bit);
        EXPECT_EQ(menu_context.mouse_pos.x, 30);
        screen_ui_mouse_button(31, 41, c.button, 1);
        EXPECT_EQ(menu_context.mouse_down, 0);
    }
    screen_ui_scroll(0.0, 1.0);
    screen_ui_scroll(0.5, -0.1);
    // Wheel steps are multiplied by -50 and add up until a frame uses them: x is 0 - 25, y is -50
    // + 5 = -45.
    EXPECT_EQ(menu_context.scroll_delta.x, -25);
    EXPECT_EQ(menu_context.scroll_delta.y, -50 + 5);
}

TEST_F(HudInput, BoundActionsAreTheKitsKeys) {
    struct Case {
        int action, key;
    };
    const Case cases[] = {{ACTION_CHAT_SEND, UI_KEY_RETURN},
                          {ACTION_CHAT_ERASE, UI_KEY_BACKSPACE},
                          {ACTION_UI_SHIFT, UI_KEY_SHIFT}};
    for (const Case& c : cases) {
        // Cleared by hand, as no frame does it here and the check below wants exactly this one
        // key.
        menu_context.key_pressed = 0;
        screen_ui_action(c.action, 2, 0, nullptr);  // a repeat counts as a press
        EXPECT_EQ(menu_context.key_down, c.key);
        EXPECT_EQ(menu_context.key_pressed, c.key);
        screen_ui_action(c.action, 0, 0, nullptr);
        EXPECT_EQ(menu_context.key_down, 0);
    }
    // An action with no counterpart among the kit's keys must leave the context alone.
    screen_ui_action(ACTION_JUMP, 1, 0, nullptr);
    EXPECT_EQ(menu_context.key_down, 0);
}

TEST_F(HudInput, TypedAndPastedTextIsCutAt31Bytes) {
    const std::string long_text(40, 'p');
    // The second argument is the key state (0 released, 1 pressed, 2 repeated), the third tells
    // whether Control is held. A paste needs both a press and Control.
    screen_ui_action(ACTION_PASTE, 1, 0, long_text.c_str());  // no Control
    screen_ui_action(ACTION_PASTE, 0, 1, long_text.c_str());  // released
    EXPECT_STREQ(menu_context.input_text, "");
    screen_ui_char('a');
    // The 'a' already takes one of the 31 bytes, so 30 of the 40 pasted ones fit; the rest is cut
    // and the paste is not refused as a whole.
    screen_ui_action(ACTION_PASTE, 1, 1, long_text.c_str());
    EXPECT_EQ(std::string(menu_context.input_text), "a" + std::string(30, 'p'));
    screen_ui_char('z');  // full: dropped
    EXPECT_EQ(strlen(menu_context.input_text), 31u);
}

TEST_F(HudInput, AScreenWithoutContextTakesNoUiInput) {
    // Sets a known position while the context is still current. If the later move to 5, 5 leaked
    // through, x would no longer be 7.
    screen_ui_mouse_move(7, 8);
    screen_change(&plain_screen);
    screen_ui_char('a');
    screen_ui_mouse_move(5, 5);
    screen_ui_action(ACTION_PASTE, 1, 1, "text");
    // The menu screen's context, no longer current, saw none of it.
    EXPECT_STREQ(menu_context.input_text, "");
    EXPECT_EQ(menu_context.mouse_pos.x, 7);
}

}  // namespace
