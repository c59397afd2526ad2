// The menu screens in the real client: started without arguments it shows
// the server list over the tiled background with the tab row, and the tabs
// switch between the three menu screens (the current tab's label turns
// yellow, the window's pixels change); the settings screen edits a copy that
// "Apply changes" writes to config.ini and the window; the controls screen
// rebinds a key by the next key press and saves at once.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "base/config.h"

#include "client_driver.h"
#include "files.h"
#include "screenshot.h"

namespace {

constexpr Rgb YELLOW = {255, 255, 0};

// Where the tabs are at 800 x 600: the "Main" window starts at x 100 and its
// first row holds tabs 1.5 text widths wide; these boxes sit inside each tab's
// label with a margin.
struct Box {
    int x, y, w, h;
};
constexpr Box TAB_BOX[3] = {{110, 6, 75, 18}, {205, 6, 80, 18}, {305, 6, 85, 18}};
constexpr int TAB_CLICK_X[3] = {148, 243, 347};
constexpr int TAB_CLICK_Y = 15;

// A loaded machine's frames come late: instead of a fixed pause after an
// input, a test captures the window until it shows what the input should
// have done. False when it does not within the time; `out` keeps the last
// capture either way, for the checks that follow.
bool capture_until(ClientRun& client, Image* out, const std::function<bool(const Image&)>& done,
                   double seconds = 15) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (screenshot_window(client, out) && done(*out)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Clicks at (x, y) and waits until the window shows the click's effect.
bool click_until(ClientRun& client, int x, int y, const std::function<bool(const Image&)>& done,
                 Image* out = nullptr) {
    Image image;
    return client.mouse_move(x, y) && client.click(1) && capture_until(client, out ? out : &image, done);
}

double yellow_in(const Image& image, const Box& b) {
    return fraction_near(image, b.x, b.y, b.w, b.h, YELLOW, 60);
}

// The one tab whose label is yellow, or -1 when none or several are. In a
// window of another width than 800 the tabs are `shift` pixels to the side.
int yellow_tab(const Image& image, int shift = 0) {
    int found = -1;
    for (int i = 0; i < 3; i++) {
        Box b = TAB_BOX[i];
        b.x += shift;
        if (yellow_in(image, b) > 0.02) {
            if (found >= 0) return -1;
            found = i;
        }
    }
    return found;
}

double mean_brightness(const Image& image, const Box& b) {
    double sum = 0;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++) {
            Rgb p = image_pixel(image, x, y);
            sum += (p.r + p.g + p.b) / 3.0;
        }
    return sum / (b.w * b.h);
}

TEST(MenuScreens, StartOnTheServerListAndTheTabsSwitchScreens) {
    ClientRun client;
    ASSERT_TRUE(client.start());
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    Image servers;
    EXPECT_TRUE(capture_until(client, &servers, [](const Image& i) { return yellow_tab(i) == 0; }))
        << client.console();
    ASSERT_EQ(servers.width, 800u);

    // The background left of "Main": the tiles in half grey, so no channel
    // above half of full brightness, never black, and not one flat colour.
    int darkest = 255, brightest = 0;
    for (int y = 0; y < 600; y += 3)
        for (int x = 0; x < 100; x += 3) {
            Rgb p = image_pixel(servers, x, y);
            int hi = std::max(p.r, std::max(p.g, p.b));
            darkest = std::min(darkest, hi);
            brightest = std::max(brightest, hi);
        }
    EXPECT_LE(brightest, 140);
    EXPECT_GE(darkest, 8);
    EXPECT_GT(brightest - darkest, 20);

    EXPECT_EQ(yellow_tab(servers), 0);
    // "Settings" and "Controls" are buttons: their face is the button grey.
    for (int i = 1; i < 3; i++)
        EXPECT_GT(fraction_near(servers, TAB_BOX[i].x, TAB_BOX[i].y, TAB_BOX[i].w, TAB_BOX[i].h,
                                {74, 74, 78}, 12),
                  0.5)
            << i;

    const Box content = {150, 100, 500, 450};
    double servers_content = mean_brightness(servers, content);

    Image settings;
    EXPECT_TRUE(click_until(client, TAB_CLICK_X[1], TAB_CLICK_Y, [](const Image& i) { return yellow_tab(i) == 1; },
                            &settings));
    EXPECT_EQ(yellow_tab(settings), 1);
    // Where the server table's first row is (empty: no servers here), the
    // settings screen has its third header in the button grey.
    const Box third_row = {112, 86, 570, 12};
    EXPECT_LT(fraction_near(servers, third_row.x, third_row.y, third_row.w, third_row.h, {74, 74, 78}, 12), 0.1);
    EXPECT_GT(fraction_near(settings, third_row.x, third_row.y, third_row.w, third_row.h, {74, 74, 78}, 12), 0.5);

    Image controls;
    EXPECT_TRUE(click_until(client, TAB_CLICK_X[2], TAB_CLICK_Y, [](const Image& i) { return yellow_tab(i) == 2; },
                            &controls));
    EXPECT_EQ(yellow_tab(controls), 2);

    Image back;
    EXPECT_TRUE(click_until(client, TAB_CLICK_X[0], TAB_CLICK_Y, [](const Image& i) { return yellow_tab(i) == 0; },
                            &back));
    EXPECT_EQ(yellow_tab(back), 0);
    EXPECT_NEAR(mean_brightness(back, content), servers_content, 10.0);

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

// ---------------------------------------------------------------- settings and controls

// Where a row's cells are in a window `xres` wide: "Main" over the middle
// three quarters, the "Content" panel inside it, rows of 0.65 W for the label,
// the control up to 0.05 W before the right edge, then the "?" button.
struct RowLayout {
    int control_x, control_w;  // the control's cell
    int help_x;                // centre of the "?" button
    int tab_x[3];              // centres of the three tabs
};

RowLayout row_layout(int xres) {
    int main_x = static_cast<int>(0.125f * static_cast<float>(xres));
    int body_w = static_cast<int>(0.75f * static_cast<float>(xres));
    int panel_x = main_x + 10, panel_w = body_w - 20;
    int label_w = static_cast<int>(0.65f * static_cast<float>(body_w));
    int control_x = panel_x + label_w + 4;
    int control_w = static_cast<int>(-0.05f * static_cast<float>(body_w)) + panel_w - (control_x - panel_x) + 1;
    RowLayout l;
    l.control_x = control_x;
    l.control_w = control_w;
    l.help_x = (control_x + control_w + 4 + panel_x + panel_w) / 2;
    for (int i = 0; i < 3; i++) l.tab_x[i] = TAB_CLICK_X[i] - 100 + main_x;
    return l;
}

// Centre of row `i` under the first open header (rows are 24 pixels apart).
int row_y(int i) { return 67 + 24 * i; }
constexpr int FIRST_HEADER_Y = 43;
constexpr int ROW_GAME_WIDTH = 4;
constexpr int ROW_SHOW_FPS = 16;
constexpr int APPLY_Y = 547;  // after the 20 rows

// The client shows the server list (started without arguments).
bool wait_for_menu(ClientRun& client) {
    Image image;
    return capture_until(client, &image, [](const Image& i) { return yellow_tab(i) == 0; });
}

// Clicks a tab and waits until its label is the yellow one.
bool click_tab(ClientRun& client, const RowLayout& l, int tab) {
    int shift = l.tab_x[0] - TAB_CLICK_X[0];
    return click_until(client, l.tab_x[tab], TAB_CLICK_Y,
                       [tab, shift](const Image& i) { return yellow_tab(i, shift) == tab; });
}

// The slider thumb's centre in a row: the run of button colour on the
// slider's dark base, on a line above the centred label text.
double thumb_x(const Image& image, const RowLayout& l, int row) {
    int y = row_y(row) - 8;
    int sum = 0, count = 0;
    for (int x = l.control_x; x < l.control_x + l.control_w; x++) {
        Rgb p = image_pixel(image, x, y);
        // The button colour, its hover or its focus colour.
        bool thumb = false;
        for (Rgb c : {Rgb{74, 74, 78}, Rgb{95, 95, 70}, Rgb{114, 114, 120}})
            thumb = thumb || (std::abs(p.r - c.r) < 8 && std::abs(p.g - c.g) < 8 && std::abs(p.b - c.b) < 8);
        if (thumb) {
            sum += x;
            count++;
        }
    }
    return count ? static_cast<double>(sum) / count : -1.0;
}

// Where the thumb of a slider over 0..`last` is at `index` (thumb 8 wide).
double thumb_at(const RowLayout& l, int index, int last) {
    return l.control_x + static_cast<double>(index) / last * (l.control_w - 8) + 3.5;
}

// A check box cell shows the check picture: its square holds pixels far from
// the dark base colour.
bool checked(const Image& image, const RowLayout& l, int row) {
    int cx = l.control_x + l.control_w / 2;
    int bright = 0;
    for (int y = row_y(row) - 7; y <= row_y(row) + 7; y++)
        for (int x = cx - 7; x <= cx + 7; x++) {
            Rgb p = image_pixel(image, x, y);
            if (p.r + p.g + p.b > 3 * 90) bright++;
        }
    return bright > 30;
}

// A check box's light outline (drawn whether it is checked or not, so that
// an empty box stands out from the dark panel): pixels of the outline's grey
// around the cell's centre.
int outline_pixels(const Image& image, const RowLayout& l, int row) {
    int cx = l.control_x + l.control_w / 2;
    return static_cast<int>(fraction_near(image, cx - 11, row_y(row) - 11, 23, 23, {200, 200, 206}, 30) * 23 * 23);
}

bool eventually(const std::function<bool()>& done, double seconds = 15) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool wait_for_width(ClientRun& client, int width) {
    return eventually([&] {
        WindowGeometry g;
        return client.geometry(&g) && g.width == width;
    });
}

// Whether the game width slider's thumb is at step `index` of its seven.
bool width_thumb_at(const Image& image, const RowLayout& l, int index) {
    return std::abs(thumb_x(image, l, ROW_GAME_WIDTH) - thumb_at(l, index, 6)) <= 3.0;
}

// Opens "All settings" on the settings tab and waits until the rows show,
// the game width slider at step `width_index`.
bool open_all_settings(ClientRun& client, const RowLayout& l, int width_index, Image* out) {
    return click_until(client, 300, FIRST_HEADER_Y,
                       [&](const Image& i) { return width_thumb_at(i, l, width_index); }, out);
}

TEST(MenuScreens, SettingsAreAppliedAndSavedOrDiscardedWhenLeft) {
    const std::string ini = "[client]\nxres = 900\n";
    ClientRun client(ini);
    ASSERT_TRUE(client.start());
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    ASSERT_TRUE(wait_for_menu(client)) << client.console();
    RowLayout l = row_layout(900);
    Image image;
    auto fps_checked = [&](bool on) { return [&l, on](const Image& i) { return checked(i, l, ROW_SHOW_FPS) == on; }; };

    ASSERT_TRUE(click_tab(client, l, 1));
    // 900 is no suggested width: the slider sits on the largest one below, 854.
    EXPECT_TRUE(open_all_settings(client, l, 2, &image));
    EXPECT_NEAR(thumb_x(image, l, ROW_GAME_WIDTH), thumb_at(l, 2, 6), 3.0);
    EXPECT_FALSE(checked(image, l, ROW_SHOW_FPS));
    EXPECT_GT(outline_pixels(image, l, ROW_SHOW_FPS), 40);  // an empty box is plain to see

    // An edit that is not applied is gone after leaving the screen.
    EXPECT_TRUE(click_until(client, l.control_x + l.control_w / 2, row_y(ROW_SHOW_FPS), fps_checked(true), &image));
    EXPECT_TRUE(checked(image, l, ROW_SHOW_FPS));
    ASSERT_TRUE(click_tab(client, l, 0));
    ASSERT_TRUE(click_tab(client, l, 1));
    EXPECT_TRUE(open_all_settings(client, l, 2, &image));
    EXPECT_FALSE(checked(image, l, ROW_SHOW_FPS));

    // Check box on, width slider to its first step (640), apply.
    EXPECT_TRUE(click_until(client, l.control_x + l.control_w / 2, row_y(ROW_SHOW_FPS), fps_checked(true)));
    EXPECT_TRUE(click_until(client, l.control_x + 2, row_y(ROW_GAME_WIDTH),
                            [&](const Image& i) { return width_thumb_at(i, l, 0); }, &image));
    EXPECT_NEAR(thumb_x(image, l, ROW_GAME_WIDTH), thumb_at(l, 0, 6), 3.0);
    ASSERT_TRUE(client.mouse_move(450, APPLY_Y));
    ASSERT_TRUE(client.click(1));
    EXPECT_TRUE(wait_for_width(client, 640));

    // The file is what the settings writer makes of the same values.
    std::string expected_path = client.dir() + "/expected.ini";
    {
        std::ofstream(expected_path, std::ios::binary) << ini;
    }
    config_default_settings(&settings);
    config_reload(expected_path.c_str());
    settings.xres = 640;
    settings.show_fps = 1;
    config_save(expected_path.c_str());
    std::string written;
    EXPECT_TRUE(eventually([&] { return (written = file_contents(client.dir() + "/config.ini")) == file_contents(expected_path); }))
        << written;
    EXPECT_NE(written.find("show_fps"), std::string::npos) << written;

    // Coming back shows the saved values, laid out for the new width.
    l = row_layout(640);
    ASSERT_TRUE(click_tab(client, l, 0));
    ASSERT_TRUE(click_tab(client, l, 1));
    EXPECT_TRUE(open_all_settings(client, l, 0, &image));
    ASSERT_EQ(image.width, 640u);
    EXPECT_TRUE(checked(image, l, ROW_SHOW_FPS));
    EXPECT_NEAR(thumb_x(image, l, ROW_GAME_WIDTH), thumb_at(l, 0, 6), 3.0);

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

// Bright text pixels on a line through a row's control cell: how wide the
// label drawn over a slider is.
int text_span(const Image& image, const RowLayout& l, int row) {
    int first = -1, last = -1;
    for (int y = row_y(row) - 4; y <= row_y(row) + 4; y++)
        for (int x = l.control_x; x < l.control_x + l.control_w; x++) {
            Rgb p = image_pixel(image, x, y);
            if (p.r > 180 && p.g > 180 && p.b > 180) {
                if (first < 0 || x < first) first = x;
                if (x > last) last = x;
            }
        }
    return first < 0 ? 0 : last - first + 1;
}

TEST(MenuScreens, GameWidthSliderStepsThroughTheSuggestedWidths) {
    ClientRun client;
    ASSERT_TRUE(client.start());
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    ASSERT_TRUE(wait_for_menu(client)) << client.console();
    RowLayout l = row_layout(800);
    Image image;
    ASSERT_TRUE(click_tab(client, l, 1));
    ASSERT_TRUE(open_all_settings(client, l, 1, &image));  // 800 is the default, the second step

    // Dragged from the left end across the slider, the thumb stops at each
    // of the seven widths in turn (each capture waits for the frame that
    // drew the move; the label is drawn in the same frame).
    const int y = row_y(ROW_GAME_WIDTH);
    ASSERT_TRUE(client.mouse_move(l.control_x + 1, y));
    ASSERT_TRUE(client.mouse_down(1));
    int spans[7];
    for (int i = 0; i < 7; i++) {
        int x = l.control_x + 4 + i * (l.control_w - 8) / 6;
        ASSERT_TRUE(client.mouse_move(x, y));
        EXPECT_TRUE(capture_until(client, &image, [&](const Image& c) { return width_thumb_at(c, l, i); })) << i;
        EXPECT_NEAR(thumb_x(image, l, ROW_GAME_WIDTH), thumb_at(l, i, 6), 3.0) << i;
        spans[i] = text_span(image, l, ROW_GAME_WIDTH);
    }
    ASSERT_TRUE(client.mouse_up(1));
    // "default: 800px" is nine characters longer than "640px" or "854px";
    // "1024px" and the wider ones one longer than those.
    EXPECT_GT(spans[1], spans[0] + 50);
    EXPECT_GT(spans[1], spans[2] + 50);
    EXPECT_NEAR(spans[0], spans[2], 3);
    for (int i = 3; i < 7; i++) EXPECT_GT(spans[i], spans[2]) << i;
    for (int i = 3; i < 7; i++) EXPECT_LT(spans[i], spans[1]) << i;

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

// Shift+click on "Game width", type 1024, Apply: the window is 1024 wide and
// config.ini keeps 1024 (the typed number is the width, not a position on
// the slider of suggested widths).
TEST(MenuScreens, ATypedGameWidthIsAppliedAsTheWidth) {
    ClientRun client;
    ASSERT_TRUE(client.start());
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    ASSERT_TRUE(wait_for_menu(client)) << client.console();
    RowLayout l = row_layout(800);
    Image image;
    ASSERT_TRUE(click_tab(client, l, 1));
    ASSERT_TRUE(open_all_settings(client, l, 1, &image));

    ASSERT_TRUE(client.mouse_move(l.control_x + l.control_w / 2, row_y(ROW_GAME_WIDTH)));
    ASSERT_TRUE(client.key_down("shift"));
    ASSERT_TRUE(client.click(1));
    ASSERT_TRUE(client.key_up("shift"));
    // The box opens with "800"; the slider and its label are gone meanwhile.
    EXPECT_TRUE(capture_until(client, &image, [&](const Image& i) { return thumb_x(i, l, ROW_GAME_WIDTH) < 0; }));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(client.key("BackSpace"));
    ASSERT_TRUE(client.type("1024"));
    ASSERT_TRUE(client.key("Return"));
    EXPECT_TRUE(capture_until(client, &image, [&](const Image& i) { return width_thumb_at(i, l, 3); }));
    ASSERT_TRUE(client.mouse_move(450, APPLY_Y));
    ASSERT_TRUE(client.click(1));
    EXPECT_TRUE(wait_for_width(client, 1024));
    EXPECT_TRUE(eventually([&] {
        return std::regex_search(file_contents(client.dir() + "/config.ini"), std::regex("\r\nxres +=  ?1024\r\n"));
    })) << file_contents(client.dir() + "/config.ini");

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

// Red pixels of the key name in a key button's cell.
double red_text(const Image& image, int x, int w, int row) {
    return fraction_near(image, x, row_y(row) - 8, w, 16, {255, 0, 0}, 70);
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(MenuScreens, KeysAreReboundByTheNextKeyAndSavedAtOnce) {
    ClientRun client;
    ASSERT_TRUE(client.start());
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    ASSERT_TRUE(wait_for_menu(client)) << client.console();
    RowLayout l = row_layout(800);
    const int screenshot_row = 8;  // under "Game", the second header
    const int game_header_y = FIRST_HEADER_Y + 24;
    Image image;
    auto waiting = [&](bool red) {
        return [&l, red](const Image& i) {
            double r = red_text(i, l.control_x, l.control_w, screenshot_row);
            return red ? r > 0.01 : r < 0.001;
        };
    };
    auto bound_to = [&](int key) {
        return std::regex_search(file_contents(client.dir() + "/config.ini"),
                                 std::regex("\r\nscreenshot +=  ?" + std::to_string(key) + "\r\n"));
    };

    ASSERT_TRUE(click_tab(client, l, 2));
    int key_x = l.control_x + l.control_w / 2;
    // The key rows show once the "Game" header is open: the button's text
    // is then drawn where the row is.
    ASSERT_TRUE(click_until(client, 300, game_header_y, [&](const Image& i) {
        return fraction_near(i, l.control_x, row_y(screenshot_row) - 8, l.control_w, 16, {255, 255, 255}, 70) > 0.005;
    }));
    EXPECT_TRUE(click_until(client, key_x, row_y(screenshot_row), waiting(true), &image)) << "waiting key in red";

    // A key the windowing library has no code for (-1 stands for all of
    // them) is refused: the binding keeps waiting and nothing is saved.
    ASSERT_TRUE(client.key("XF86Mail"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(capture_until(client, &image, waiting(true)));
    EXPECT_FALSE(bound_to(GLFW_KEY_UNKNOWN)) << file_contents(client.dir() + "/config.ini");

    ASSERT_TRUE(client.key("F8"));
    EXPECT_TRUE(eventually([&] { return bound_to(GLFW_KEY_F8); })) << file_contents(client.dir() + "/config.ini");
    EXPECT_TRUE(capture_until(client, &image, waiting(false)));

    // The window layer looks the new key up at once: F8 takes the screenshot, F5 no more.
    ASSERT_TRUE(client.key("F8"));
    ASSERT_TRUE(client.wait_for_log("Saved screenshot as", 10)) << client.console();
    int shots = count_of(client.console(), "Saved screenshot as");
    ASSERT_TRUE(client.key("F5"));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(count_of(client.console(), "Saved screenshot as"), shots);

    // "Reset" stands before the key button while the key is not its default.
    int reset_x = l.control_x + 20;
    ASSERT_TRUE(client.mouse_move(reset_x, row_y(screenshot_row)));
    ASSERT_TRUE(client.click(1));
    EXPECT_TRUE(eventually([&] { return bound_to(GLFW_KEY_F5); })) << file_contents(client.dir() + "/config.ini");
    std::string saved = file_contents(client.dir() + "/config.ini");

    // Two clicks on the key button: no longer waiting, the next key rebinds
    // nothing (each click is seen by a frame of its own).
    EXPECT_TRUE(click_until(client, key_x, row_y(screenshot_row), waiting(true)));
    EXPECT_TRUE(click_until(client, key_x, row_y(screenshot_row), waiting(false)));
    ASSERT_TRUE(client.key("F8"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(file_contents(client.dir() + "/config.ini"), saved);

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

}  // namespace
