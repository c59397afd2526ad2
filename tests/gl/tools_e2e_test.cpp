// The real client's tools against cubequarrier-server, driven through the
// window with xdotool: building a block, digging it away and a hole beneath
// it with the spade, dragging a block line, reloading, and shooting a
// scripted player until the server reports the kill. The server checks every
// edit, hit and position on its own terms; a refused or corrected action
// shows up as a missing echo or in its log.
//
// Every step waits on what the server relays of the client's state (the
// echo of its fire buttons, its held tool, its edits and reloads), never on a
// fixed time alone: on a loaded machine frames are slow, and the deadlines
// only bound a failure.
//
// With CQ_SHOT_DIR set, the captures (a shot, the damaged block, the dug
// hole, the line preview and the built line, the target and the kill) are
// written there as PNG files.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "client_driver.h"
#include "game/weapon.h"
#include "screenshot.h"
#include "server_harness.h"

namespace {

constexpr int GROUND = 50;  // depth of the flat test map's surface
constexpr int DEADLINE_MS = 15000;
const char* ADDRESS = "tqn://127.0.0.1:32887";
// One pixel of pointer motion turns the view by 0.002 radians.
const char* CONFIG = "[client]\nmouse_sensitivity = 5\nxres = 800\nyres = 600\n";

// Writes a capture to $CQ_SHOT_DIR/<name>.png when that is set.
void keep_image(const Image& shot, const std::string& name) {
    const char* dir = std::getenv("CQ_SHOT_DIR");
    if (!dir || shot.empty()) return;
    std::string path = std::string(dir) + "/" + name + ".png";
    unsigned code = lodepng::encode(path, shot.rgba, shot.width, shot.height);
    if (code) ADD_FAILURE() << path << ": " << lodepng_error_text(code);
}

void keep_shot(ClientRun& client, const std::string& name) {
    Image shot;
    if (std::getenv("CQ_SHOT_DIR") && screenshot_window(client, &shot)) keep_image(shot, name);
}

template <class P>
bool next_from(TestClient& observer, uint8_t player, P* out, int timeout_ms,
               const std::function<bool(const P&)>& match = {}) {
    Received r;
    return observer.wait_for(P::id, &r, timeout_ms, [&](const Received& got) {
        P p{};
        if (!packet_read(got.payload.data(), got.payload.size(), &p) || p.player_id != player) return false;
        if (match && !match(p)) return false;
        *out = p;
        return true;
    });
}

class ToolsEndToEnd : public ::testing::Test {
protected:
    // Starts the server and the client, which joins the first team with the
    // rifle through the team and gun menus; the scripted player joins the
    // other team, whose spawn is far off, and watches.
    void start() {
        ASSERT_TRUE(server.start({"--map", write_flat_map(server.dir() + "/flat.vxl", GROUND), "--respawn", "1"}));
        ASSERT_TRUE(client.start_connected(ADDRESS, false)) << client.console();
        std::string window = client.wait_for_window();
        ASSERT_FALSE(window.empty()) << client.console();
        // The captured cursor reports raw motion, which needs the focus.
        ASSERT_EQ(run_command({"xdotool", "windowfocus", "--sync", window}), 0);
        ASSERT_TRUE(client.wait_for_log("map data was", 30)) << client.console();
        ASSERT_TRUE(observer.connect());
        ASSERT_TRUE(observer.load_map(true));
        ASSERT_TRUE(observer.join("Scripted", 1));
        ASSERT_TRUE(client.key("1"));  // team
        ASSERT_TRUE(client.key("1"));  // rifle
        Received spawn;
        ASSERT_TRUE(observer.wait_for(PACKET_SPAWN, &spawn, 2 * DEADLINE_MS,
                                      [](const Received& p) { return !p.payload.empty() && p.payload[0] == 0; }))
            << client.console();
        observer.pump(500);
        ASSERT_TRUE(observer.motion_of(0, &client_pos, DEADLINE_MS));
        // The first motion after capturing only sets the reference position.
        ASSERT_TRUE(client.mouse_move_relative(1, 0));
        // Looking level across the flat map: sky above, ground below, once
        // the map is meshed and drawn (slow under the sanitizers).
        bool drawn = false;
        for (int i = 0; i < 150 && !drawn; i++) {
            Image shot;
            if (screenshot_window(client, &shot)) {
                Rgb sky = image_pixel(shot, (int)shot.width / 2, 10);
                Rgb ground = image_pixel(shot, (int)shot.width / 2, (int)shot.height - 10);
                drawn = std::abs(sky.r - ground.r) + std::abs(sky.g - ground.g) + std::abs(sky.b - ground.b) > 60;
            }
            if (!drawn) wait(0.2);
        }
        ASSERT_TRUE(drawn) << client.console();
        wait(1.0);
    }

    // Keeps the scripted connection serviced while time passes.
    void wait(double seconds) { observer.pump((int)(seconds * 1000)); }

    // Turns the view: positive dx to the right, positive dy down.
    void look(int dx, int dy) {
        ASSERT_TRUE(client.mouse_move_relative(dx, dy));
        wait(0.4);
    }

    // Looks straight ahead again, whatever the recoil did to the view: up to
    // the stop at straight up (0.005 radians from it), then 1.566 down.
    void level_view() {
        look(0, -2000);
        look(0, 783);
    }

    static uint8_t fire_bit(int button) { return button == 1 ? FIRE_PRIMARY : FIRE_SECONDARY; }

    // The server's echo of the client's fire buttons with the button's bit
    // set (or clear): a frame of the client has seen the button so.
    bool buttons_echo(int button, bool down, int timeout_ms = DEADLINE_MS) {
        PacketFireButtons b{};
        uint8_t bit = fire_bit(button);
        return next_from<PacketFireButtons>(observer, 0, &b, timeout_ms, [&](const PacketFireButtons& got) {
            return ((got.buttons & bit) != 0) == down;
        });
    }

    // Presses a button and keeps it down until a frame has used it.
    void press(int button) {
        while (observer.receives(PACKET_FIRE_BUTTONS, 0)) {
        }
        ASSERT_TRUE(client.mouse_down(button));
        bool seen = buttons_echo(button, true);
        if (!seen) {
            ASSERT_TRUE(client.mouse_up(button));
        }
        ASSERT_TRUE(seen) << client.console() << server.console();
    }

    // Lets a button go and waits until a frame has seen it up.
    void release(int button) {
        ASSERT_TRUE(client.mouse_up(button));
        ASSERT_TRUE(buttons_echo(button, false)) << client.console() << server.console();
    }

    // A quick click of the left button (down and up in one go, often within
    // one frame), which a frame still sees held: one shot, one block, one
    // swing. With `while_down` the button is held while that runs.
    void click(const std::function<void()>& while_down = {}) {
        while (observer.receives(PACKET_FIRE_BUTTONS, 0)) {
        }
        if (while_down) {
            ASSERT_TRUE(client.mouse_down(1));
            while_down();
            ASSERT_TRUE(client.mouse_up(1));
        } else {
            ASSERT_TRUE(client.click(1));
        }
        ASSERT_TRUE(buttons_echo(1, true)) << client.console() << server.console();
        ASSERT_TRUE(buttons_echo(1, false)) << client.console() << server.console();
    }

    // A tool key, until the server relays the new held tool. The switch
    // holds the tool back for 0.8 s of the client's clock, which runs on
    // however slow its frames are: a press after the wait is used.
    void select(const char* key, uint8_t tool) {
        ASSERT_TRUE(client.key(key));
        PacketHeldTool held{};
        ASSERT_TRUE(next_from<PacketHeldTool>(observer, 0, &held, DEADLINE_MS,
                                              [&](const PacketHeldTool& got) { return got.tool == tool; }))
            << client.console();
        wait(1.0);
    }

    // Shoots once and presses the reload key until the server relays the
    // client's PacketReload. A round that the client refuses (the gun not
    // ready yet, a reload still running, so the magazine is still full) is
    // shot again.
    bool shoot_and_reload(PacketReload* out, const std::function<void()>& while_down = {}) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * DEADLINE_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            click(while_down);
            if (HasFatalFailure()) return false;
            wait(0.3);
            if (!client.key("r")) return false;
            if (next_from<PacketReload>(observer, 0, out, 3000)) return true;
        }
        return false;
    }

    void expect_no_refusal() {
        std::string log = server.console();
        EXPECT_EQ(log.find("client 0 reported a position"), std::string::npos) << log;
        EXPECT_EQ(log.find("disconnecting client 0"), std::string::npos) << log;
        EXPECT_EQ(log.find("client 0 reported a hit"), std::string::npos) << log;
    }

    ServerRun server;
    ClientRun client{CONFIG};
    TestClient observer;
    Float3 client_pos{};
};

TEST_F(ToolsEndToEnd, BuildsABlockDigsItAwayAndBuildsALine) {
    start();
    // Looking about 40 degrees down at the ground a few blocks ahead.
    look(0, 350);

    // Block tool: one click builds one block on top of the ground.
    select("2", TOOL_BLOCK);
    ASSERT_NO_FATAL_FAILURE(click());  // let go well within the 0.5 s between blocks
    PacketBlockEdit built{};
    ASSERT_TRUE(next_from<PacketBlockEdit>(observer, 0, &built, DEADLINE_MS)) << client.console() << server.console();
    EXPECT_EQ(built.action, 0);
    EXPECT_EQ(built.z, GROUND - 1);
    float dx = (float)built.x + 0.5f - client_pos.x, dy = (float)built.y + 0.5f - client_pos.y;
    EXPECT_GT(dx, 0.5f);  // ahead, along +x
    EXPECT_LT(dx * dx + dy * dy, 25.0f);

    // Spade: a click's one swing leaves the block under the crosshair
    // darker; then, the button held, the second swing knocks it out and two
    // more dig the ground under it.
    select("1", TOOL_SPADE);
    auto brightness = [](const Image& shot) {
        Rgb p = image_pixel(shot, (int)shot.width / 2, (int)shot.height / 2 + 10);
        return p.r + p.g + p.b;
    };
    Image whole, damaged;
    ASSERT_TRUE(screenshot_window(client, &whole));
    keep_image(whole, "built_block");
    ASSERT_NO_FATAL_FAILURE(click());
    // The damage shows for 10 s.
    bool darker = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!darker && std::chrono::steady_clock::now() < until)
        darker = screenshot_window(client, &damaged) && brightness(damaged) < brightness(whole) * 0.8;
    keep_image(damaged, "damaged_block");
    EXPECT_TRUE(darker) << brightness(damaged) << " " << brightness(whole);
    ASSERT_NO_FATAL_FAILURE(press(1));
    PacketBlockEdit dug{}, hole{};
    auto destroyed = [](const PacketBlockEdit& e) { return e.action == 1; };
    bool got_dug = next_from<PacketBlockEdit>(observer, 0, &dug, DEADLINE_MS, destroyed);
    bool got_hole = got_dug && next_from<PacketBlockEdit>(observer, 0, &hole, DEADLINE_MS, destroyed);
    ASSERT_NO_FATAL_FAILURE(release(1));
    ASSERT_TRUE(got_dug) << client.console();
    EXPECT_EQ(dug.x, built.x);
    EXPECT_EQ(dug.y, built.y);
    EXPECT_EQ(dug.z, built.z);
    ASSERT_TRUE(got_hole) << client.console();
    EXPECT_EQ(hole.x, built.x);
    EXPECT_EQ(hole.y, built.y);
    EXPECT_EQ(hole.z, GROUND);
    wait(1.0);
    keep_shot(client, "dug_hole");

    // A line dragged with the right button from a cell ahead to one further
    // to the right: the preview follows the drag, the release sends it.
    look(0, -60);
    select("2", TOOL_BLOCK);
    ASSERT_NO_FATAL_FAILURE(press(3));
    look(400, 0);
    wait(0.5);
    keep_shot(client, "line_preview");
    ASSERT_NO_FATAL_FAILURE(release(3));
    PacketBlockLine line{};
    ASSERT_TRUE(next_from<PacketBlockLine>(observer, 0, &line, DEADLINE_MS)) << client.console();
    BlockCell cells[BLOCK_LINE_MAX];
    int count = block_line({line.start.x, line.start.y, line.start.z}, {line.end.x, line.end.y, line.end.z}, cells);
    EXPECT_GE(count, 3);
    wait(1.0);
    keep_shot(client, "built_line");

    // The server's map, as a client joining now receives it.
    TestClient late;
    ASSERT_TRUE(late.connect());
    ASSERT_TRUE(late.load_map(false));
    EXPECT_FALSE(mapstore_is_solid(&late.map, built.x, built.y, GROUND - 1));
    EXPECT_FALSE(mapstore_is_solid(&late.map, built.x, built.y, GROUND));
    for (int i = 0; i < count; i++)
        EXPECT_TRUE(mapstore_is_solid(&late.map, cells[i].x, cells[i].y, cells[i].z)) << i;
    expect_no_refusal();
}

TEST_F(ToolsEndToEnd, ReloadSendsTheCountsAndTheCountersFollow) {
    start();

    // A shot across the empty map, captured for looking at: the tracer
    // flies off along the view, the casing drops to the right. The server
    // hears the counts before the reload.
    PacketReload first{};
    ASSERT_TRUE(shoot_and_reload(&first, [&] {
        for (int i = 0; i < 4; i++) keep_shot(client, "shot" + std::to_string(i));
    })) << client.console();
    EXPECT_LT(first.ammo, 10);  // the shot, or two while the captures ran
    EXPECT_EQ(first.reserve, 50);

    // After the reload (2.5 s) one more shot leaves a full magazine less one,
    // and the reserve paid for the refill. A shot while the reload still runs
    // is refused, and so is the reload key with the magazine full again.
    wait(3.0);
    PacketReload second{};
    ASSERT_TRUE(shoot_and_reload(&second)) << client.console();
    // Two shots when a loaded machine's slow frames stretched the press past
    // the fire interval.
    EXPECT_GE(second.ammo, 8);
    EXPECT_LE(second.ammo, 9);
    EXPECT_EQ(second.reserve, 50 - (10 - first.ammo));
    expect_no_refusal();
}

TEST_F(ToolsEndToEnd, ShootsAPlayerUntilTheServerReportsTheKill) {
    start();
    // The scripted player stands six blocks ahead, eye to eye. Single shots,
    // the view levelled again after each (the recoil kicks it up), until the
    // server reports its death.
    observer.walk_to({client_pos.x + 6.0f, client_pos.y, client_pos.z});
    wait(1.0);
    keep_shot(client, "target");
    auto kill_by_client = [&](const Received& got) {
        PacketKill kill{};
        return packet_read(got.payload.data(), got.payload.size(), &kill) && kill.killer_id == 0 &&
               kill.victim_id == observer.id;
    };
    bool killed = false;
    for (int shot = 0; shot < 8 && !killed; shot++) {
        ASSERT_NO_FATAL_FAILURE(click());
        killed = observer.receives(PACKET_KILL, 1000, kill_by_client);
        if (!killed) level_view();
    }
    ASSERT_TRUE(killed) << client.console() << server.console();
    keep_shot(client, "killed");
    // The kill feed line.
    EXPECT_TRUE(client.wait_for_log("killed Scripted", 5)) << client.console();
    expect_no_refusal();
}

}  // namespace
