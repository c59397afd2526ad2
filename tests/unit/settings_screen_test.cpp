// The settings and controls screens run headless: their UI frames are built
// with mouse input fed through the screen framework, and the command list is
// read back for the texts they show. No window: nothing is drawn.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "app/window.h"
#include "ui/controls.h"
#include "ui/screen.h"
#include "ui/settings.h"
#include "ui/uikit.h"

namespace {

class MenuScreen : public ::testing::Test {
protected:
    void SetUp() override {
        config_default_settings(&settings);
        config_reload("/nonexistent/config.ini");
        settings.xres = 800;
        settings.yres = 600;
        screen_init();
    }
    void TearDown() override { screen_current = nullptr; }

    UiContext* ui() { return screen_current->ui; }

    // Without fonts, text is measured as 8 pixels a byte.
    static int fixed_width(const char* text, int len) {
        return 8 * (len < 0 ? static_cast<int>(strlen(text)) : len);
    }
    void enter(Screen* screen) {
        screen_change(screen);
        ui()->text_width = fixed_width;
    }

    void frame() {
        ui_begin(ui());
        screen_current->render_2d(ui(), 1.0f, 1.0f);
        ui_end(ui());
    }

    // The rectangle of the text command showing exactly `text`, if any.
    bool find_text(const char* text, UiRect* where = nullptr) {
        const UiCommand* cmd;
        bool found = false;
        while (ui_next_command(ui(), &cmd)) {
            if (cmd->type == UI_COMMAND_TEXT && strcmp(ui_command_text(cmd), text) == 0) {
                if (where) *where = cmd->rect;
                found = true;
            }
        }
        ui()->order_pos = 0;  // rewound for the next search
        return found;
    }

    void click(int x, int y) {
        screen_ui_mouse_move(x, y);
        frame();
        screen_ui_mouse_button(x, y, 0, 0);
        frame();
        screen_ui_mouse_button(x, y, 0, 1);
        frame();
    }

    void tap(int key, int mods = 0) {
        window_key(key, 0, GLFW_PRESS, mods);
        frame();
        window_key(key, 0, GLFW_RELEASE, mods);
        frame();
    }
    void shift_click(int x, int y) {
        window_key(GLFW_KEY_LEFT_SHIFT, 0, GLFW_PRESS, 0);
        click(x, y);
        window_key(GLFW_KEY_LEFT_SHIFT, 0, GLFW_RELEASE, 0);
        frame();
    }

    void open_header(const char* label) {
        frame();
        UiRect r;
        ASSERT_TRUE(find_text(label, &r)) << label;
        click(r.x + 2, r.y + 2);
    }
};

TEST_F(MenuScreen, GameWidthSliderStepsThroughTheSuggestedWidths) {
    settings.xres = 900;  // no suggestion: on the largest below it, named as it is
    enter(&screen_settings);
    open_header("All settings");
    UiRect label;
    ASSERT_TRUE(find_text("900px", &label));
    EXPECT_FALSE(find_text("854px"));

    // The slider's cell: from after the label column to 0.05 W before the
    // "?" button, where W is the window body (675 pixels at 900 x 600).
    const int x0 = 564, w = 181, thumb = 8;
    const int y = label.y + 4;
    const int widths[7] = {640, 800, 854, 1024, 1280, 1920, 3840};
    screen_ui_mouse_move(x0 + 1, y);
    frame();
    screen_ui_mouse_button(x0 + 1, y, 0, 0);
    for (int i = 0; i < 7; i++) {
        int x = x0 + thumb / 2 + i * (w - thumb) / 6;
        screen_ui_mouse_move(x, y);
        frame();
        frame();  // the label follows the value the frame before set
        SCOPED_TRACE(i);
        EXPECT_EQ(settings_tmp.xres, widths[i]);
        std::string text = (i == 1 ? "default: " : "") + std::to_string(widths[i]) + "px";
        EXPECT_TRUE(find_text(text.c_str())) << text;
    }
    screen_ui_mouse_button(x0 + w, y, 0, 1);
    frame();
    EXPECT_EQ(settings.xres, 900);  // only "Apply changes" copies the edits
}

// The sensitivity is shown with the digits it has: an old config's 0.002
// must not read as 0.00 (which looks like "no mouse look").
TEST_F(MenuScreen, MouseSensitivityShowsItsSignificantDigits) {
    const struct {
        float value;
        const char* shown;
    } cases[] = {{5.0f, "5"}, {0.002f, "0.002"}, {1.25f, "1.25"}, {0.0004f, "0.0004"}, {12.5f, "12.5"}};
    for (const auto& c : cases) {
        settings.mouse_sensitivity = c.value;
        enter(&screen_settings);
        open_header("All settings");
        EXPECT_TRUE(find_text(c.shown)) << c.shown;
    }
}

// Shift+click on a slider over suggested values types the value itself, not
// a position on the slider: 1024 is a width of 1024 (not the fourth
// suggestion's index read as 3840). While the box is open, the slider's
// label is not drawn over it.
TEST_F(MenuScreen, TypedValuesOnSuggestionSlidersMeanTheValue) {
    struct Case {
        const char* row;
        int Settings::*field;
        const char* shown;  // in the box when it opens
        const char* typed;
        int value;
        const char* label;
    };
    const Case cases[] = {
        {"Game width", &Settings::xres, "800", "1024", 1024, "1024px"},
        {"Game width", &Settings::xres, "800", "900", 900, "900px"},
        {"Game width", &Settings::xres, "800", "5000", 5000, "5000px"},
        {"Game width", &Settings::xres, "800", "3", 640, "640px"},  // below every suggestion
        {"Game height", &Settings::yres, "600", "600", 600, "default: 600px"},
        {"V-Sync", &Settings::vsync, "0", "75", 75, "max 75 fps"},
        {"V-Sync", &Settings::vsync, "0", "1", 1, "enabled"},
        {"Multisamples", &Settings::multisamples, "0", "4", 4, "4x MSAA"},
        {"Multisamples", &Settings::multisamples, "0", "64", 16, "16x MSAA"},  // its maximum
        {"Multisamples", &Settings::multisamples, "0", "x", 0, "No MSAA"},     // no number
    };
    const int cell_x = 504 + 157 / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.typed);
        enter(&screen_settings);
        open_header("All settings");
        UiRect row;
        ASSERT_TRUE(find_text(c.row, &row));
        std::string before = c.row == std::string("Game width") ? "default: 800px" : "";
        shift_click(cell_x, row.y + 4);
        EXPECT_TRUE(find_text(c.shown));
        if (!before.empty()) {
            EXPECT_FALSE(find_text(before.c_str()));
        }
        for (size_t i = 0; i < strlen(c.shown); i++) tap(GLFW_KEY_BACKSPACE);
        for (const char* t = c.typed; *t; t++) window_char(static_cast<unsigned char>(*t));
        frame();
        tap(GLFW_KEY_ENTER);
        frame();
        EXPECT_EQ(settings_tmp.*c.field, c.value);
        EXPECT_TRUE(find_text(c.label)) << c.label;
    }
    EXPECT_EQ(settings.xres, 800);  // only "Apply changes" copies the edits
}

// Text is one byte a character: Backspace removes one, whatever its code
// (0x80..0xBF are no UTF-8 continuation here), and pasted UTF-8 text becomes
// one byte a character too.
TEST_F(MenuScreen, BackspaceRemovesOneCharacterOfAnyCode) {
    enter(&screen_settings);
    open_header("All settings");
    UiRect name;
    ASSERT_TRUE(find_text("DEV_CLIENT", &name));
    click(name.x + 2, name.y + 4);
    for (unsigned int code : {0x41u, 0xE9u, 0xA9u, 0x80u, 0xBFu, 0xFFu}) {
        SCOPED_TRACE(code);
        window_char('a');
        window_char(code);
        frame();
        EXPECT_EQ(std::string(settings_tmp.name), "DEV_CLIENTa" + std::string(1, static_cast<char>(code)));
        tap(GLFW_KEY_BACKSPACE);
        EXPECT_STREQ(settings_tmp.name, "DEV_CLIENTa");
        tap(GLFW_KEY_BACKSPACE);
        EXPECT_STREQ(settings_tmp.name, "DEV_CLIENT");
    }
}

TEST_F(MenuScreen, CheckBoxesToggleAndLeavingDropsTheEdits) {
    enter(&screen_settings);
    open_header("All settings");
    UiRect label;
    ASSERT_TRUE(find_text("Show fps", &label));
    const int cell_x = 504 + 157 / 2;
    click(cell_x, label.y + 4);
    EXPECT_EQ(settings_tmp.show_fps, 1);
    click(cell_x, label.y + 4);
    EXPECT_EQ(settings_tmp.show_fps, 0);
    click(cell_x, label.y + 4);
    EXPECT_EQ(settings_tmp.show_fps, 1);
    EXPECT_EQ(settings.show_fps, 0);
    enter(&screen_controls);
    enter(&screen_settings);
    EXPECT_EQ(settings_tmp.show_fps, 0);
}

TEST_F(MenuScreen, TypedCharactersAndBackspaceEditTheNameBox) {
    enter(&screen_settings);
    open_header("All settings");
    UiRect name;
    ASSERT_TRUE(find_text("DEV_CLIENT", &name));
    click(name.x + 2, name.y + 4);
    // Through the window layer, as GLFW would deliver them.
    window_char('x');
    window_char('y');
    frame();
    EXPECT_STREQ(settings_tmp.name, "DEV_CLIENTxy");
    window_key(GLFW_KEY_BACKSPACE, 0, GLFW_PRESS, 0);
    frame();
    window_key(GLFW_KEY_BACKSPACE, 0, GLFW_RELEASE, 0);
    frame();
    EXPECT_STREQ(settings_tmp.name, "DEV_CLIENTx");
    // The box holds at most 15 characters.
    for (char c : std::string("abcdefgh")) window_char(static_cast<unsigned char>(c));
    frame();
    EXPECT_STREQ(settings_tmp.name, "DEV_CLIENTxabcd");
    EXPECT_STREQ(settings.name, "DEV_CLIENT");
}

TEST_F(MenuScreen, HelpPopupShowsTheEntrysHelpText) {
    enter(&screen_settings);
    open_header("All settings");
    UiRect label;
    ASSERT_TRUE(find_text("V-Sync", &label));
    EXPECT_FALSE(find_text("Limits your game's fps"));
    click(677, label.y + 4);  // its "?"
    frame();
    EXPECT_TRUE(find_text("Limits your game's fps"));
    // Opened at the mouse, but kept inside the window.
    const UiContainer* popup = ui_get_container(ui(), "Help");
    ASSERT_NE(popup, nullptr);
    EXPECT_GT(popup->rect.w, 22 * 8);
    EXPECT_LE(popup->rect.x + popup->rect.w, 800);
    click(20, 590);  // elsewhere: the popup closes
    frame();
    EXPECT_FALSE(find_text("Limits your game's fps"));
}

// Help texts longer than 31 characters are shown whole; in a window too
// narrow for one line the text wraps inside it instead of running off.
TEST_F(MenuScreen, HelpPopupShowsLongTextsWholeAndInsideTheWindow) {
    const struct {
        int xres;
        std::vector<std::string> lines;
    } cases[] = {
        {800, {"Show current fps and ping ingame"}},
        {250, {"Show current fps and ping", "ingame"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xres);
        settings.xres = c.xres;
        enter(&screen_settings);
        open_header("All settings");
        UiRect label{};
        ASSERT_TRUE(find_text("Show fps", &label));
        // The row's "?" button.
        UiRect help{};
        const UiCommand* cmd;
        while (ui_next_command(ui(), &cmd))
            if (cmd->type == UI_COMMAND_TEXT && strcmp(ui_command_text(cmd), "?") == 0 && cmd->rect.y == label.y)
                help = cmd->rect;
        ui()->order_pos = 0;
        ASSERT_GT(help.x, 0);
        click(help.x + 2, help.y + 4);
        frame();
        for (const std::string& line : c.lines) EXPECT_TRUE(find_text(line.c_str())) << line;
        const UiContainer* popup = ui_get_container(ui(), "Help");
        ASSERT_NE(popup, nullptr);
        EXPECT_GE(popup->rect.x, 0);
        EXPECT_LE(popup->rect.x + popup->rect.w, c.xres);
    }
}

TEST_F(MenuScreen, ControlsGroupByCategoryAndMarkTheWaitingKeyRed) {
    enter(&screen_controls);
    frame();
    for (const char* header : {"Block", "Game", "Information", "Movement", "Tools & Weapons"})
        EXPECT_TRUE(find_text(header)) << header;
    EXPECT_FALSE(find_text("Screenshot"));  // collapsed
    open_header("Game");
    UiRect label;
    ASSERT_TRUE(find_text("Screenshot", &label));
    EXPECT_FALSE(find_text("Reset"));

    click(580, label.y + 4);
    KeyBinding* waiting = binding_waiting;
    ASSERT_NE(waiting, nullptr);
    EXPECT_STREQ(waiting->name, "screenshot");
    bool red = false;
    const UiCommand* cmd;
    while (ui_next_command(ui(), &cmd))
        if (cmd->type == UI_COMMAND_TEXT && strcmp(ui_command_text(cmd), "F5") == 0)
            red = cmd->color.r == 255 && cmd->color.g == 0 && cmd->color.b == 0;
    ui()->order_pos = 0;
    EXPECT_TRUE(red);
    click(580, label.y + 4);  // the same button again: no longer waiting
    EXPECT_EQ(binding_waiting, nullptr);

    // A binding off its default gets "Reset" (without a window: no save).
    waiting->key = GLFW_KEY_F8;
    frame();
    EXPECT_TRUE(find_text("Reset"));
    EXPECT_TRUE(find_text("F8"));
    waiting->key = waiting->def;
}

TEST(KeyNames, ReadableWithoutAWindow) {
    struct Case {
        int key;
        const char* name;
    };
    const Case cases[] = {{GLFW_KEY_F8, "F8"},           {GLFW_KEY_LEFT_SHIFT, "Left Shift"},
                          {GLFW_KEY_SPACE, "Space"},      {GLFW_KEY_W, "W"},
                          {GLFW_KEY_KP_3, "Keypad 3"},    {GLFW_KEY_UNKNOWN, "Key -1"}};
    for (const Case& c : cases) {
        char name[32];
        key_name(c.key, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.key;
    }
    char tiny[3];
    key_name(GLFW_KEY_ESCAPE, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Es");
}

}  // namespace
