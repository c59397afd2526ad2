// The menu screens' common frame in the real client: started without
// arguments it shows the server list over the tiled background with the tab
// row, and the tabs switch between the three menu screens (the current tab's
// label turns yellow, the window's pixels change).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
    // The settings screen's content panel darkens the middle of the window.
    EXPECT_LT(mean_brightness(settings, content), servers_content - 10.0);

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

}  // namespace
