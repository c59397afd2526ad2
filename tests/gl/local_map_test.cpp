// The client viewing a map file given on the command line: what the frame
// shows, the global keys (screenshot, save map, full screen) and the
// spectator camera, driven from outside with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "client_driver.h"
#include "screenshot.h"
#include "world/mapstore.h"

namespace {

const Rgb FOG = {128, 232, 255};

void sleep_for(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string demo_map() {
    return std::string(CQ_BINARY_DIR) + "/demo.vxl";
}

// Starts the client on `map` and waits until its window shows the meshed map.
void start_on(ClientRun& client, const std::string& map) {
    ASSERT_TRUE(client.start({map}));
    ASSERT_TRUE(client.wait_for_log("Viewing local map")) << client.console();
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    sleep_for(2.0);  // meshing of all chunks and the fall to the ground
}

// Presses the screenshot key and loads the picture the client reports.
Image take_screenshot(ClientRun& client) {
    size_t before = client.console().size();
    EXPECT_TRUE(client.key("F5"));
    std::regex line("Saved screenshot as (screenshots/[0-9]+\\.png)");
    std::smatch m;
    for (int i = 0; i < 200; i++) {
        std::string fresh = client.console().substr(before);
        if (std::regex_search(fresh, m, line)) {
            Image image;
            std::string error;
            std::string path = client.dir() + "/" + m[1].str();
            EXPECT_TRUE(image_load_png(path, &image, &error)) << error;
            // CQ_FRAME_DIR=dir keeps a copy of every screenshot for looking at.
            if (const char* keep = std::getenv("CQ_FRAME_DIR")) {
                static int n = 0;
                std::filesystem::copy_file(path, std::string(keep) + "/shot_" + std::to_string(n++) + ".png",
                                           std::filesystem::copy_options::overwrite_existing);
            }
            return image;
        }
        sleep_for(0.05);
    }
    ADD_FAILURE() << "no screenshot line\n" << client.console();
    return {};
}

double fraction_same(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.empty()) return 0.0;
    size_t same = 0, n = static_cast<size_t>(a.width) * a.height;
    for (size_t i = 0; i < n; i++) {
        bool eq = true;
        for (int c = 0; c < 3; c++)
            if (std::abs(a.rgba[i * 4 + c] - b.rgba[i * 4 + c]) > 2) eq = false;
        same += eq;
    }
    return static_cast<double>(same) / static_cast<double>(n);
}

// Whether `p` is one of `colours` (red, green, blue) darkened by a shade
// factor between 0.3 and 1.
bool shaded_from(Rgb p, const std::set<std::tuple<int, int, int>>& colours) {
    for (const auto& [r, g, b] : colours) {
        int top = std::max({r, g, b});
        if (top == 0) continue;
        double f = static_cast<double>(std::max({p.r, p.g, p.b})) / top;
        if (f < 0.3 || f > 1.02) continue;
        if (std::abs(p.r - r * f) <= 8 && std::abs(p.g - g * f) <= 8 && std::abs(p.b - b * f) <= 8)
            return true;
    }
    return false;
}

TEST(LocalMap, ScreenshotShowsTheFogSkyAndTheMapColours) {
    ClientRun client;
    start_on(client, demo_map());
    // Meshing runs on the workers: wait until the ground has been drawn.
    Image shot;
    for (int i = 0; i < 40; i++) {
        shot = take_screenshot(client);
        if (!shot.empty() && fraction_near(shot, 0, 540, 800, 60, FOG, 20) < 0.05) break;
        sleep_for(0.5);
    }
    ASSERT_EQ(shot.width, 800u);
    ASSERT_EQ(shot.height, 600u);
    // Rows run top to bottom: the sky is at the top (left of the minimap),
    // the ground at the bottom.
    EXPECT_GT(fraction_near(shot, 0, 0, 640, 60, FOG, 2), 0.95);
    EXPECT_LT(fraction_near(shot, 0, 540, 800, 60, FOG, 20), 0.05);

    // The ground colours are the demo map's own, shaded.
    size_t size = 0;
    uint8_t* bytes = file_load(demo_map().c_str(), &size);
    MapStore store;
    ASSERT_EQ(mapstore_create(&store, 512, 512, 64, bytes, size), 1);
    free(bytes);
    std::set<std::tuple<int, int, int>> colours;
    for (int x = 226; x < 286; x++)
        for (int y = 226; y < 286; y++)
            for (int z = 0; z < 64; z++)
                if (mapstore_is_solid(&store, x, y, z)) {
                    // Every solid voxel, not only the column's top: the pixel may
                    // show the side of a terrace while the player settles.
                    uint32_t c = mapstore_get_color(&store, x, y, z);
                    colours.insert({static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255),
                                    static_cast<int>(c & 255)});
                }
    mapstore_free(&store);
    Rgb ground = image_pixel(shot, 200, 595);  // beside the health counter
    EXPECT_TRUE(shaded_from(ground, colours)) << ground.r << "," << ground.g << "," << ground.b;

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

// The picture is the frame drawn after the key, not the one before it: with
// hide_hud on the screenshot key too, each press toggles the HUD and takes the
// picture, so the minimap (top right) is gone from the first and back in the
// second.
TEST(LocalMap, ScreenshotShowsTheFrameAfterTheKey) {
    ClientRun client("[controls]\nhide_hud = 294\n");
    start_on(client, demo_map());
    auto minimap_fog = [](const Image& shot) { return fraction_near(shot, 665, 20, 110, 35, FOG, 2); };
    Image hidden, shown;
    for (int i = 0; i < 10; i++) {  // until the minimap has been painted
        hidden = take_screenshot(client);
        shown = take_screenshot(client);
        if (minimap_fog(shown) < 0.2) break;
        sleep_for(0.5);
    }
    EXPECT_GT(minimap_fog(hidden), 0.95) << "the HUD hidden by the key still shows";
    EXPECT_LT(minimap_fog(shown), 0.2) << "the HUD shown again by the key is missing";
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

TEST(LocalMap, SaveMapKeyWritesTheLoadedMap) {
    ClientRun client;
    start_on(client, demo_map());
    ASSERT_TRUE(client.key("F9"));
    ASSERT_TRUE(client.wait_for_log("Saved map as vxl/")) << client.console();
    std::smatch m;
    std::string console = client.console();
    ASSERT_TRUE(std::regex_search(console, m, std::regex("Saved map as (vxl/[0-9]+\\.vxl)")));

    size_t size = 0;
    uint8_t* bytes = file_load(demo_map().c_str(), &size);
    MapStore expected;
    ASSERT_EQ(mapstore_create(&expected, 512, 512, 64, bytes, size), 1);
    free(bytes);
    bytes = file_load((client.dir() + "/" + m[1].str()).c_str(), &size);
    MapStore saved;
    EXPECT_EQ(mapstore_create(&saved, 512, 512, 64, bytes, size), 1);
    free(bytes);
    std::vector<uint8_t> a, b;
    mapstore_write_vxl_memory(&expected, a);
    mapstore_write_vxl_memory(&saved, b);
    EXPECT_TRUE(a == b);
    mapstore_free(&expected);
    mapstore_free(&saved);

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

// Waits until the window has the size, and the position when x and y are not
// -1 (a mode switch takes some frames, many under load); the last geometry
// read is left in `g`.
bool wait_for_size(ClientRun& client, int width, int height, WindowGeometry* g, int x = -1, int y = -1) {
    for (int i = 0; i < 300; i++) {
        if (!client.geometry(g)) return false;
        if (g->width == width && g->height == height && (x < 0 || g->x == x) && (y < 0 || g->y == y))
            return true;
        sleep_for(0.1);
    }
    return true;  // the checks that follow report the size found
}

TEST(LocalMap, FullScreenKeySwitchesToTheScreenAndBackTo800x600) {
    ClientRun client("[client]\nxres = 640\nyres = 480\n");
    start_on(client, demo_map());
    WindowGeometry g;
    ASSERT_TRUE(client.key("F11"));
    ASSERT_TRUE(wait_for_size(client, 1024, 768, &g));
    EXPECT_EQ(g.width, 1024);
    EXPECT_EQ(g.height, 768);

    // The screenshot follows the new framebuffer size.
    Image shot = take_screenshot(client);
    EXPECT_EQ(shot.width, 1024u);

    ASSERT_TRUE(client.key("F11"));
    ASSERT_TRUE(wait_for_size(client, 800, 600, &g, (1024 - 800) / 2, (768 - 600) / 2));
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_EQ(g.x, (1024 - 800) / 2);
    EXPECT_EQ(g.y, (768 - 600) / 2);

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
    // The new size is what the configuration keeps.
    EXPECT_EQ(client.console().find("ERROR"), std::string::npos) << client.console();
}

// A room with red walls and a blue floor on green ground: a camera that
// stays inside sees only red and blue (and sky above).
std::string write_room(const std::string& dir) {
    MapStore store;
    mapstore_create(&store, 512, 512, 64, nullptr, 0);
    for (int x = 0; x < 512; x++)
        for (int y = 0; y < 512; y++) mapstore_set_block(&store, x, y, 62, 0x1EDC1E);  // green
    for (int x = 240; x <= 272; x++)
        for (int y = 240; y <= 272; y++) {
            bool wall = x == 240 || x == 272 || y == 240 || y == 272;
            if (wall)
                for (int z = 10; z <= 62; z++) mapstore_set_block(&store, x, y, z, 0x1E1EDC);
            else
                mapstore_set_block(&store, x, y, 62, 0xDC1E1E);  // blue floor
        }
    std::string path = dir + "/room.vxl";
    EXPECT_GT(mapstore_write_vxl(&store, path.c_str()), 0u);
    mapstore_free(&store);
    return path;
}

bool inside_colour(Rgb p) {
    bool red = p.r > 2 * p.g && p.r > 2 * p.b;
    bool blue = p.b > 2 * p.g && p.b > 2 * p.r;
    return red || blue;
}

TEST(LocalMap, SpectatorFliesWithTheKeysAndMouseAndStopsAtWalls) {
    // At sensitivity 5 one pixel turns the view by 0.002 radians.
    ClientRun client("[client]\nmouse_sensitivity = 5\n");
    std::string room = write_room(client.dir());
    start_on(client, room);
    ASSERT_TRUE(client.key("F3"));  // spectator camera
    sleep_for(0.3);
    // Each key moves the view while it is held (polled, so that a slow frame
    // rate under load cannot miss a short press).
    for (const char* key : {"w", "a", "s", "d"}) {
        Image before = take_screenshot(client);
        ASSERT_TRUE(client.key_down(key));
        bool moved = false;
        for (int i = 0; i < 20 && !moved; i++) {
            sleep_for(0.1);
            moved = fraction_same(before, take_screenshot(client)) < 0.9;
        }
        ASSERT_TRUE(client.key_up(key));
        EXPECT_TRUE(moved) << key;
    }

    // Flying forward for long enough to cross the room many times over ends
    // at a wall, still inside.
    ASSERT_TRUE(client.key_down("w"));
    sleep_for(2.0);
    Image later = take_screenshot(client);
    bool settled = false;
    for (int i = 0; i < 15 && !settled; i++) {
        sleep_for(1.0);
        Image next = take_screenshot(client);
        settled = fraction_same(later, next) > 0.98;
        later = next;
    }
    ASSERT_TRUE(client.key_up("w"));
    EXPECT_TRUE(settled) << "the camera kept moving with the key held";
    Rgb centre = image_pixel(later, 400, 300);
    EXPECT_TRUE(inside_colour(centre)) << centre.r << "," << centre.g << "," << centre.b;
    EXPECT_LT(fraction_near(later, 0, 0, 800, 600, FOG, 2), 0.5);

    // The mouse turns the view. The captured cursor reports raw motion, which
    // needs the input focus and relative pointer moves.
    std::string id = client.wait_for_window();
    ASSERT_EQ(run_command({"xdotool", "windowfocus", "--sync", id}), 0);
    // The first motion after capturing only sets the reference position.
    ASSERT_EQ(run_command({"xdotool", "mousemove_relative", "1", "0"}), 0);
    sleep_for(0.2);
    Image before_turn = take_screenshot(client);
    ASSERT_EQ(run_command({"xdotool", "mousemove_relative", "300", "0"}), 0);
    bool turned = false;
    for (int i = 0; i < 20 && !turned; i++) {
        sleep_for(0.1);
        turned = fraction_same(before_turn, take_screenshot(client)) < 0.9;
    }
    EXPECT_TRUE(turned);

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

TEST(LocalMap, SpectatorKeyStartsTheCameraOutsideTheOwnBody) {
    // From the eyes, the spectator camera would start inside the own body,
    // with the held grey block filling the view. It starts behind it: the
    // black-shirted body stands small in the picture, the block a speck.
    ClientRun client;
    start_on(client, demo_map());
    ASSERT_TRUE(client.key("F3"));
    sleep_for(0.5);
    Image shot = take_screenshot(client);
    size_t grey = 0, body = 0, n = static_cast<size_t>(shot.width) * shot.height;
    for (unsigned y = 0; y < shot.height; y++)
        for (unsigned x = 0; x < shot.width; x++) {
            Rgb p = image_pixel(shot, (int)x, (int)y);
            grey += shaded_from(p, {{111, 111, 111}});
            body += p.r < 20 && p.g < 20 && p.b < 20;
        }
    EXPECT_LT(static_cast<double>(grey) / n, 0.02);
    EXPECT_GT(body, 500u);
    EXPECT_LT(static_cast<double>(body) / n, 0.15);

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

// A new player's config: no file at all. 200 pixels of mouse motion turn
// the first-person view by 0.4 radians, about 23 degrees.
TEST(LocalMap, MouseTurnsTheViewAtTheDefaultSensitivity) {
    ClientRun client;
    start_on(client, demo_map());
    std::string id = client.wait_for_window();
    ASSERT_EQ(run_command({"xdotool", "windowfocus", "--sync", id}), 0);
    ASSERT_EQ(run_command({"xdotool", "mousemove_relative", "1", "0"}), 0);
    sleep_for(0.3);
    Image before = take_screenshot(client);
    Image again = take_screenshot(client);
    ASSERT_GT(fraction_same(before, again), 0.95) << "the view moves by itself";
    ASSERT_EQ(run_command({"xdotool", "mousemove_relative", "200", "0"}), 0);
    double same = 1.0;
    for (int i = 0; i < 20 && same >= 0.85; i++) {
        sleep_for(0.1);
        same = fraction_same(before, take_screenshot(client));
    }
    EXPECT_LT(same, 0.85);  // sky and HUD stay, the land in front moves

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

// Not a file and not named like one (".vxl", ".cqd"): an address.
TEST(LocalMap, AnArgumentThatIsNoFileKeepsTheAddressRule) {
    ClientRun client;
    ASSERT_TRUE(client.start({"/no/such/map"}));
    EXPECT_EQ(client.wait_exit(), 1) << client.console();
    EXPECT_NE(client.console().find("Error: Connection failed"), std::string::npos);
}

}  // namespace
