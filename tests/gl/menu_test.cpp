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
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "app/config.h"

#include "client_driver.h"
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

bool capture(ClientRun& client, Image* out) {
    WindowGeometry g;
    Image screen;
    if (!client.geometry(&g) || !screenshot_screen(&screen)) return false;
    *out = image_crop(screen, g.x, g.y, g.width, g.height);
    return !out->empty();
}

double yellow_in(const Image& image, const Box& b) {
    return fraction_near(image, b.x, b.y, b.w, b.h, YELLOW, 60);
}

// The one tab whose label is yellow, or -1 when none or several are.
int yellow_tab(const Image& image) {
    int found = -1;
    for (int i = 0; i < 3; i++) {
        if (yellow_in(image, TAB_BOX[i]) > 0.02) {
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
    EXPECT_EQ(client.wait_exit(1.5), -1) << client.console();

    Image servers;
    ASSERT_TRUE(capture(client, &servers));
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

    ASSERT_TRUE(client.mouse_move(TAB_CLICK_X[1], TAB_CLICK_Y));
    ASSERT_TRUE(client.click(1));
    EXPECT_EQ(client.wait_exit(1.0), -1) << client.console();
    Image settings;
    ASSERT_TRUE(capture(client, &settings));
    EXPECT_EQ(yellow_tab(settings), 1);
    // Where the server table's first row is (empty: no servers here), the
    // settings screen has its third header in the button grey.
    const Box third_row = {112, 86, 570, 12};
    EXPECT_LT(fraction_near(servers, third_row.x, third_row.y, third_row.w, third_row.h, {74, 74, 78}, 12), 0.1);
    EXPECT_GT(fraction_near(settings, third_row.x, third_row.y, third_row.w, third_row.h, {74, 74, 78}, 12), 0.5);

    ASSERT_TRUE(client.mouse_move(TAB_CLICK_X[2], TAB_CLICK_Y));
    ASSERT_TRUE(client.click(1));
    EXPECT_EQ(client.wait_exit(1.0), -1) << client.console();
    Image controls;
    ASSERT_TRUE(capture(client, &controls));
    EXPECT_EQ(yellow_tab(controls), 2);

    ASSERT_TRUE(client.mouse_move(TAB_CLICK_X[0], TAB_CLICK_Y));
    ASSERT_TRUE(client.click(1));
    EXPECT_EQ(client.wait_exit(1.0), -1) << client.console();
    Image back;
    ASSERT_TRUE(capture(client, &back));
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

bool click_at(ClientRun& client, int x, int y) {
    bool ok = client.mouse_move(x, y) && client.click(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return ok;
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

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wait_for_width(ClientRun& client, int width) {
    for (int i = 0; i < 50; i++) {
        WindowGeometry g;
        if (client.geometry(&g) && g.width == width) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(MenuScreens, SettingsAreAppliedAndSavedOrDiscardedWhenLeft) {
    const std::string ini = "[client]\nxres = 900\n";
    ClientRun client(ini);
    ASSERT_TRUE(client.start());
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    EXPECT_EQ(client.wait_exit(1.0), -1) << client.console();
    RowLayout l = row_layout(900);
    Image image;

    ASSERT_TRUE(click_at(client, l.tab_x[1], TAB_CLICK_Y));
    ASSERT_TRUE(click_at(client, 300, FIRST_HEADER_Y));  // "All settings"
    ASSERT_TRUE(capture(client, &image));
    // 900 is no suggested width: the slider sits on the largest one below, 854.
    EXPECT_NEAR(thumb_x(image, l, ROW_GAME_WIDTH), thumb_at(l, 2, 6), 3.0);
    EXPECT_FALSE(checked(image, l, ROW_SHOW_FPS));

    // An edit that is not applied is gone after leaving the screen.
    ASSERT_TRUE(click_at(client, l.control_x + l.control_w / 2, row_y(ROW_SHOW_FPS)));
    ASSERT_TRUE(capture(client, &image));
    EXPECT_TRUE(checked(image, l, ROW_SHOW_FPS));
    ASSERT_TRUE(click_at(client, l.tab_x[0], TAB_CLICK_Y));
    ASSERT_TRUE(click_at(client, l.tab_x[1], TAB_CLICK_Y));
    ASSERT_TRUE(click_at(client, 300, FIRST_HEADER_Y));
    ASSERT_TRUE(capture(client, &image));
    EXPECT_FALSE(checked(image, l, ROW_SHOW_FPS));

    // Check box on, width slider to its first step (640), apply.
    ASSERT_TRUE(click_at(client, l.control_x + l.control_w / 2, row_y(ROW_SHOW_FPS)));
    ASSERT_TRUE(click_at(client, l.control_x + 2, row_y(ROW_GAME_WIDTH)));
    ASSERT_TRUE(capture(client, &image));
    EXPECT_NEAR(thumb_x(image, l, ROW_GAME_WIDTH), thumb_at(l, 0, 6), 3.0);
    ASSERT_TRUE(click_at(client, 450, APPLY_Y));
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
    std::string written = read_file(client.dir() + "/config.ini");
    EXPECT_EQ(written, read_file(expected_path));
    EXPECT_NE(written.find("show_fps"), std::string::npos) << written;

    // Coming back shows the saved values, laid out for the new width.
    l = row_layout(640);
    ASSERT_TRUE(click_at(client, l.tab_x[0], TAB_CLICK_Y));
    ASSERT_TRUE(click_at(client, l.tab_x[1], TAB_CLICK_Y));
    ASSERT_TRUE(click_at(client, 300, FIRST_HEADER_Y));
    ASSERT_TRUE(capture(client, &image));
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
    EXPECT_EQ(client.wait_exit(1.0), -1) << client.console();
    RowLayout l = row_layout(800);
    ASSERT_TRUE(click_at(client, l.tab_x[1], TAB_CLICK_Y));
    ASSERT_TRUE(click_at(client, 300, FIRST_HEADER_Y));

    // Dragged from the left end across the slider, the thumb stops at each
    // of the seven widths in turn.
    const int y = row_y(ROW_GAME_WIDTH);
    ASSERT_TRUE(client.mouse_move(l.control_x + 1, y));
    ASSERT_TRUE(client.mouse_down(1));
    int spans[7];
    for (int i = 0; i < 7; i++) {
        int x = l.control_x + 4 + i * (l.control_w - 8) / 6;
        ASSERT_TRUE(client.mouse_move(x, y));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Image image;
        ASSERT_TRUE(capture(client, &image));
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
    EXPECT_EQ(client.wait_exit(1.0), -1) << client.console();
    RowLayout l = row_layout(800);
    const int screenshot_row = 8;  // under "Game", the second header
    const int game_header_y = FIRST_HEADER_Y + 24;
    Image image;

    ASSERT_TRUE(click_at(client, l.tab_x[2], TAB_CLICK_Y));
    ASSERT_TRUE(click_at(client, 300, game_header_y));
    int key_x = l.control_x + l.control_w / 2;
    ASSERT_TRUE(click_at(client, key_x, row_y(screenshot_row)));
    ASSERT_TRUE(capture(client, &image));
    EXPECT_GT(red_text(image, l.control_x, l.control_w, screenshot_row), 0.01) << "waiting key in red";

    ASSERT_TRUE(client.key("F8"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string saved = read_file(client.dir() + "/config.ini");
    EXPECT_TRUE(std::regex_search(saved, std::regex("\r\nscreenshot +=  ?" + std::to_string(GLFW_KEY_F8) + "\r\n")))
        << saved;
    ASSERT_TRUE(capture(client, &image));
    EXPECT_LT(red_text(image, l.control_x, l.control_w, screenshot_row), 0.001);

    // The window layer looks the new key up at once: F8 takes the screenshot, F5 no more.
    ASSERT_TRUE(client.key("F8"));
    ASSERT_TRUE(client.wait_for_log("Saved screenshot as", 10)) << client.console();
    int shots = count_of(client.console(), "Saved screenshot as");
    ASSERT_TRUE(client.key("F5"));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(count_of(client.console(), "Saved screenshot as"), shots);

    // "Reset" stands before the key button while the key is not its default.
    int reset_x = l.control_x + 20;
    ASSERT_TRUE(click_at(client, reset_x, row_y(screenshot_row)));
    saved = read_file(client.dir() + "/config.ini");
    EXPECT_TRUE(std::regex_search(saved, std::regex("\r\nscreenshot +=  ?" + std::to_string(GLFW_KEY_F5) + "\r\n")))
        << saved;

    // Two clicks on the key button: no longer waiting, the next key rebinds nothing.
    ASSERT_TRUE(click_at(client, key_x, row_y(screenshot_row)));
    ASSERT_TRUE(click_at(client, key_x, row_y(screenshot_row)));
    ASSERT_TRUE(capture(client, &image));
    EXPECT_LT(red_text(image, l.control_x, l.control_w, screenshot_row), 0.001);
    ASSERT_TRUE(client.key("F8"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(read_file(client.dir() + "/config.ini"), saved);

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

}  // namespace
