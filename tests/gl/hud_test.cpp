// The in-game screen of the real client against the scripted peer: the team
// and gun menus and the join request, chat typing with Tab completion, the
// palette keys, leaving through the exit question, and pixel checks of the
// loading bar, health and ammunition, the palette, the scoreboard, the minimap
// and the large map, and chat lines fading out.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client_driver.h"
#include "net/bytes.h"
#include "net/packets.h"
#include "render/texture.h"
#include "screenshot.h"
#include "test_peer.h"
#include "world/mapstore.h"

namespace {

const char* CONFIG = "[client]\nname = Tester\nshow_fps = 1\n";
const Rgb MAGENTA = {255, 0, 255};
constexpr int GROUND = 50;  // map depth of the flat map's surface
// The tower: map x 300..303, y 256..259, ten blocks above the ground.
constexpr int TOWER_X = 300, TOWER_Y = 256;

PeerBytes tower_map_zlib() {
    static PeerBytes zlib = [] {
        MapStore store{};
        mapstore_create(&store, 512, 512, 64, nullptr, 0);
        for (int x = 0; x < 512; x++)
            for (int y = 0; y < 512; y++)
                for (int z = GROUND; z < 64; z++) mapstore_set_block(&store, x, y, z, 0x707070);
        for (int x = TOWER_X; x < TOWER_X + 4; x++)
            for (int y = TOWER_Y; y < TOWER_Y + 4; y++)
                for (int z = GROUND - 10; z < GROUND; z++) mapstore_set_block(&store, x, y, z, 0xFF00FF);
        std::vector<uint8_t> vxl;
        mapstore_write_vxl_memory(&store, vxl);
        mapstore_free(&store);
        return peer_zlib(vxl);
    }();
    return zlib;
}

// Waits until the peer has received `count` packets of `id`.
bool receives(TestPeer& peer, uint8_t id, size_t count, double seconds = 10.0) {
    return peer.wait_for(has_packets_with_id(id, count), seconds);
}

// Counts of the pixels near a colour in rows of the HUD (y up, from `bottom`
// to `top`) between x0 and x1, one count per row, lowest row first.
std::vector<int> rows_near(const Image& image, float height, float x0, float x1, float bottom, float top,
                           bool (*match)(Rgb)) {
    std::vector<int> rows;
    for (int up = (int)bottom; up < (int)top; up++) {
        int n = 0;
        for (int x = (int)x0; x < (int)x1; x++) n += match(image_pixel(image, x, (int)(height - 1) - up));
        rows.push_back(n);
    }
    return rows;
}

bool whitish(Rgb p) {
    return p.r > 200 && p.g > 200 && p.b > 200;
}

// The share of yellow in the box of the overview's "CONTROLS" title, centred
// at the top edge (a window wide enough to centre the panel).
double controls_title(const Image& image, const WindowGeometry& g) {
    float S = (float)g.height / 600.0f;
    return fraction_near(image, (int)(0.5f * (float)g.width - 40 * S), (int)(4 * S), (int)(80 * S),
                         (int)(16 * S), {255, 255, 0}, 60);
}

class HudScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.start());
        ASSERT_TRUE(client.start_connected(peer.address())) << client.console();
        ASSERT_TRUE(client.geometry(&g));
        S = (float)g.height / 600.0f;
    }

    // The window's part of a capture of the screen.
    Image shot() {
        Image window;
        screenshot_area(g, &window);
        return window;
    }
    void keep(const Image& image, const std::string& name) { image_save_png(image, client.dir() + "/" + name); }
    // Polls fresh window captures until `check` holds.
    bool eventually(double seconds, const std::function<bool(const Image&)>& check, Image* last = nullptr) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            Image s = shot();
            if (!s.empty() && check(s)) {
                if (last) *last = s;
                return true;
            }
            if (last) *last = s;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // Window pixel rectangle from the HUD's coordinates (origin bottom left,
    // y up, `top` the upper edge).
    double fraction(const Image& image, float x, float top, float w, float h, Rgb colour, int tolerance) {
        return fraction_near(image, (int)x, (int)((float)g.height - top), (int)w, (int)h, colour, tolerance);
    }
    Rgb at(const Image& image, float x, float y_up) {
        return image_pixel(image, (int)x, (int)((float)g.height - y_up));
    }

    // The map and the state data; the client is player 0 of a capture-the-intel game.
    void load_map() {
        peer.send_map(tower_map_zlib(), nullptr, peer_state_data(0, GAMEMODE_CTF), 8192);
        ASSERT_TRUE(client.wait_for_log("map data was", 30)) << client.console();
    }
    // Team 0, SMG, then the server spawns the player looking along +x.
    void join() {
        ASSERT_TRUE(client.key("1"));
        ASSERT_TRUE(client.key("2"));
        ASSERT_TRUE(receives(peer, PACKET_PLAYER_INFO, 1)) << client.console();
        peer.send(PACKET_SPAWN, peer_packet(PacketSpawn{0, 1, 0, {256.5f, 256.5f, GROUND - 2.5f}, "Tester"}));
        ASSERT_TRUE(client.wait_for_log("Tester joined the Blue team", 10)) << client.console();
    }
    void other_player(uint8_t id, int8_t team, uint32_t kills, const char* name) {
        peer.send(PACKET_PLAYER_INFO, peer_packet(PacketPlayerInfo{id, team, 0, 2, kills, {0, 0, 0}, name}));
    }

    TestPeer peer;
    ClientRun client{CONFIG};
    WindowGeometry g{};
    float S = 1;
};

TEST_F(HudScreen, JoinChatPaletteCompletionAndLeaving) {
    load_map();
    // The team menu's prompts in red along the bottom.
    Image menu;
    EXPECT_TRUE(eventually(10, [&](const Image& s) {
        return fraction(s, 0.5f * (float)g.width - 90 * S, 61 * S, 180 * S, 18 * S, {255, 0, 0}, 60) > 0.03;
    }, &menu)) << client.console();
    keep(menu, "team_menu.png");
    EXPECT_TRUE(packets_with_id(peer.received(), PACKET_PLAYER_INFO).empty());

    join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto info = packets_with_id(peer.received(), PACKET_PLAYER_INFO);
    ASSERT_EQ(info.size(), 1u);
    PacketPlayerInfo p;
    ASSERT_TRUE(packet_read(info[0].payload.data(), info[0].payload.size(), &p));
    EXPECT_EQ(p.player_id, 0);
    EXPECT_EQ(p.team, 0);
    EXPECT_EQ(p.weapon, 1);
    EXPECT_EQ(p.held_tool, 2);
    EXPECT_EQ(std::string(p.name), "Tester");

    // T opens the chat on its release; its own letter never reaches the line.
    ASSERT_TRUE(client.key("t"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.type("hello there"));
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(receives(peer, PACKET_CHAT, 1)) << client.console();
    PacketChat chat;
    auto chats = packets_with_id(peer.received(), PACKET_CHAT);
    ASSERT_TRUE(packet_read(chats[0].payload.data(), chats[0].payload.size(), &chat));
    EXPECT_EQ(std::string(chat.text), "hello there");
    EXPECT_EQ(chat.chat_type, 0);

    // Block tool, then right and down: (111, 111, 111) is column 3 of the grey
    // row; the colours of the cells moved to are sent.
    ASSERT_TRUE(client.key("2"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.key("Right"));
    ASSERT_TRUE(client.key("Down"));
    ASSERT_TRUE(receives(peer, PACKET_BLOCK_COLOUR, 2)) << client.console();
    auto colours = packets_with_id(peer.received(), PACKET_BLOCK_COLOUR);
    PacketBlockColour c1, c2;
    ASSERT_TRUE(packet_read(colours[0].payload.data(), colours[0].payload.size(), &c1));
    ASSERT_TRUE(packet_read(colours[1].payload.data(), colours[1].payload.size(), &c2));
    EXPECT_EQ(wire_colour_pack(c1.colour), palette_colour(4, 0));
    EXPECT_EQ(wire_colour_pack(c2.colour), palette_colour(4, 1));

    // Tab completes a connected player's name.
    other_player(5, 1, 0, "digger");
    ASSERT_TRUE(client.wait_for_log("digger joined the Green team", 10));
    ASSERT_TRUE(client.key("t"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.type("hi dig"));
    ASSERT_TRUE(client.key("Tab"));
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(receives(peer, PACKET_CHAT, 2)) << client.console();
    chats = packets_with_id(peer.received(), PACKET_CHAT);
    ASSERT_TRUE(packet_read(chats[1].payload.data(), chats[1].payload.size(), &chat));
    EXPECT_EQ(std::string(chat.text), "hi digger");

    // Escape asks, Y leaves: the connection ends and the client stays up.
    ASSERT_TRUE(client.key("Escape"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.key("y"));
    EXPECT_TRUE(peer.wait_for([&](const auto&) { return !peer.client_connected(); }, 10.0));
    EXPECT_EQ(client.wait_exit(1.0), -1) << client.console();
    // The server list replaces the world: no sky left at the top.
    Image after;
    EXPECT_TRUE(eventually(10, [&](const Image& s) {
        return fraction(s, 0.4f * (float)g.width, (float)g.height - 40 * S, 0.2f * (float)g.width, 20 * S,
                        {128, 192, 224}, 20) < 0.1;
    }, &after));
    keep(after, "left_game.png");
}

// Whether the client's console holds `text` at least `count` times.
bool logged(ClientRun& client, const std::string& text, int count, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        std::string all = client.console();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) n++;
        if (n >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

TEST_F(HudScreen, TheGunMenuFiguresStandClearOfTheControlsPanel) {
    // The first join: the overview with the controls panel; after the team
    // the gun menu's three figures turn in a row in the lower half, the SMG
    // in the middle below the panel, where the picture changes as it turns.
    load_map();
    ASSERT_TRUE(client.key("1"));
    float xres = (float)g.width;
    Image menu;
    ASSERT_TRUE(eventually(10, [&](const Image& s) {
        return controls_title(s, g) > 0.05;
    }, &menu)) << "no controls panel";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    menu = shot();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Image later = shot();
    keep(menu, "gun_menu.png");
    int changed = 0, all = 0;
    for (int up = (int)(80 * S); up < (int)(200 * S); up++)
        for (int x = (int)(0.5f * xres - 60 * S); x < (int)(0.5f * xres + 60 * S); x++) {
            Rgb a = at(menu, (float)x, (float)up), b = at(later, (float)x, (float)up);
            changed += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
            all++;
        }
    EXPECT_GT(changed, all / 50) << changed << " of " << all << " pixels changed";
}

TEST_F(HudScreen, ChatOfOneServerStaysBehindWhenJoiningTheNext) {
    load_map();
    join();
    // A team line, in the team's blue; the join lines are red.
    auto chat_blue = [&](const Image& s) {
        return fraction(s, 11 * S, 0.15f * (float)g.height + 2, 300 * S, 40 * S, {0, 0, 255}, 100);
    };
    peer.send(PACKET_CHAT, peer_packet(PacketChat{0, CHAT_TYPE_TEAM, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"}));
    Image first;
    ASSERT_TRUE(eventually(5, [&](const Image& s) { return chat_blue(s) > 0.003; }, &first)) << chat_blue(first);

    // Leave, and join a second server through the browser's address box.
    ASSERT_TRUE(client.key("Escape"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.key("y"));
    ASSERT_TRUE(peer.wait_for([&](const auto&) { return !peer.client_connected(); }, 10.0));
    TestPeer next;
    ASSERT_TRUE(next.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(client.mouse_move(205, 39));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.mouse_down(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(client.mouse_up(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(client.type(next.address()));
    ASSERT_TRUE(client.key("Return"));
    ASSERT_TRUE(client.wait_for_log("Connection to " + next.address() + " successful", 15)) << client.console();
    next.send_map(tower_map_zlib(), nullptr, peer_state_data(0, GAMEMODE_CTF), 8192);
    ASSERT_TRUE(logged(client, "map data was", 2, 30)) << client.console();
    ASSERT_TRUE(client.key("1"));
    ASSERT_TRUE(client.key("2"));
    ASSERT_TRUE(next.wait_for(has_packets_with_id(PACKET_PLAYER_INFO), 10)) << client.console();
    next.send(PACKET_SPAWN, peer_packet(PacketSpawn{0, 1, 0, {256.5f, 256.5f, GROUND - 2.5f}, "Tester"}));
    ASSERT_TRUE(logged(client, "Tester joined the Blue team", 2, 10)) << client.console();

    // With the chat open every kept line shows, however old: none is blue.
    ASSERT_TRUE(client.key("t"));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Image open = shot();
    keep(open, "chat_next_server.png");
    EXPECT_EQ(chat_blue(open), 0.0);
    // The second server's own lines do show there.
    next.send(PACKET_CHAT, peer_packet(PacketChat{0, CHAT_TYPE_TEAM, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"}));
    Image own;
    EXPECT_TRUE(eventually(5, [&](const Image& s) { return chat_blue(s) > 0.003; }, &own)) << chat_blue(own);
}

TEST_F(HudScreen, FrameRateStandsBelowTheNetworkStatistics) {
    load_map();
    join();
    ASSERT_TRUE(client.key("F12"));  // network statistics
    // The three labels (size 8, from 212 down) and the round trip and frame
    // rate (size 11) are five lines stacked without overlapping: white text
    // from near 212 down to below 170. Drawn over each other they end near 180.
    auto extent = [&](const Image& s) {
        std::vector<int> rows = rows_near(s, (float)g.height, 0, 150 * S, 140 * S, 230 * S, whitish);
        int low = -1, high = -1;
        for (int i = 0; i < (int)rows.size(); i++)
            if (rows[i]) {
                if (low < 0) low = i;
                high = i;
            }
        return low < 0 ? 0 : high - low + 1;
    };
    Image stats;
    EXPECT_TRUE(eventually(10, [&](const Image& s) { return extent(s) >= 38 * S; }, &stats)) << extent(stats);
    keep(stats, "network_stats.png");
}

TEST_F(HudScreen, SpectatorsSeeTheNameUnderTheCrosshair) {
    load_map();
    other_player(1, 0, 0, "Alpha");
    ASSERT_TRUE(client.wait_for_log("Alpha joined the Blue team", 10)) << client.console();
    peer.send(PACKET_SPAWN, peer_packet(PacketSpawn{1, 0, 0, {250.5f, 256.5f, GROUND - 2.5f}, "Alpha"}));
    // Spectating from five blocks along +x, looking along -x at Alpha.
    ASSERT_TRUE(client.key("3"));
    ASSERT_TRUE(receives(peer, PACKET_PLAYER_INFO, 1)) << client.console();
    peer.send(PACKET_SPAWN, peer_packet(PacketSpawn{0, 0, -1, {256.5f, 256.5f, GROUND - 2.5f}, "Tester"}));
    ASSERT_TRUE(client.wait_for_log("Tester joined the Spectator team", 10)) << client.console();
    float xres = (float)g.width;
    // Once the overview's controls panel has gone, the name and the part.
    Image named;
    EXPECT_TRUE(eventually(10, [&](const Image& s) {
        return controls_title(s, g) == 0.0 &&
               fraction(s, 0.5f * xres - 70 * S, 0.2f * (float)g.height, 140 * S, 18 * S, {255, 255, 255}, 50) > 0.03;
    }, &named)) << client.console();
    keep(named, "spectator_crosshair.png");
}

TEST_F(HudScreen, LoadingBarShowsHalfATransfer) {
    PeerBytes zlib = tower_map_zlib();
    peer.send(PACKET_MAP_START, peer_packet(PacketMapStart{uint32_t(zlib.size()), false, 0, "peer"}));
    peer.send(PACKET_MAP_CHUNK, PeerBytes(zlib.begin(), zlib.begin() + (long)(zlib.size() / 2)));
    float bw = 440 * S, bx = ((float)g.width - bw) / 2, centre = 0.25f * (float)g.height;
    Image loading;
    EXPECT_TRUE(eventually(15, [&](const Image& s) {
        return fraction(s, bx + 0.1f * bw, centre + 5 * S, 0.3f * bw, 10 * S, {255, 255, 50}, 30) > 0.9 &&
               fraction(s, bx + 0.6f * bw, centre + 5 * S, 0.3f * bw, 10 * S, {68, 68, 68}, 30) > 0.9;
    }, &loading)) << client.console();
    keep(loading, "loading.png");
}

TEST_F(HudScreen, CountersPaletteScoreboardMapsAndFadingChat) {
    load_map();
    join();
    other_player(1, 0, 5, "Alpha");
    other_player(2, 1, 3, "Bravo");
    ASSERT_TRUE(client.wait_for_log("Bravo joined the Green team", 10));
    float xres = (float)g.width;

    // Health "100" in white ending at the middle, the SMG's "30-120" in yellow
    // ending 44 units from the right edge.
    Image play;
    EXPECT_TRUE(eventually(15, [&](const Image& s) {
        return fraction(s, 0.5f * xres - 90 * S, 50 * S, 90 * S, 40 * S, {255, 255, 255}, 40) > 0.08 &&
               fraction(s, xres - 44 * S - 150 * S, 50 * S, 150 * S, 40 * S, {255, 255, 0}, 40) > 0.08;
    }, &play)) << client.console();
    keep(play, "hud_play.png");

    // The minimap holds the tower 44 blocks ahead: map (300..303, 256..259)
    // with the camera at (256.5, 256.5).
    float mx = 301.5f - (256.5f - 64.0f), mz = 257.5f - (256.5f - 64.0f);
    EXPECT_TRUE(eventually(15, [&](const Image& s) {
        return fraction(s, xres - 143 * S + (mx - 1) * S, (585 - mz + 1) * S, 2 * S, 2 * S, MAGENTA, 60) > 0.5;
    }, &play)) << client.console();

    // The block tool shows the palette with the blinking marker around the
    // selected cell (column 3 of the grey row).
    ASSERT_TRUE(client.key("2"));
    Image palette;
    EXPECT_TRUE(eventually(10, [&](const Image& s) {
        for (int c = 0; c < 8; c++)
            for (int r = 0; r < 8; r++) {
                uint32_t want = palette_colour(c, r);
                Rgb px = at(s, xres - 64 * S + (8 * (float)c + 3) * S, (64 - 8 * (float)r - 3) * S);
                Rgb w = {(int)(want & 255), (int)(want >> 8 & 255), (int)(want >> 16 & 255)};
                if (std::abs(px.r - w.r) + std::abs(px.g - w.g) + std::abs(px.b - w.b) > 30) return false;
            }
        Rgb marker = at(s, xres - 64 * S + 24 * S - 0.5f * S, 64 * S - 3 * S);
        bool black = marker.r < 30 && marker.g < 30 && marker.b < 30;
        bool white = marker.r > 225 && marker.g > 225 && marker.b > 225;
        return black || white;
    }, &palette)) << client.console();
    keep(palette, "palette.png");

    // Tab held: the scoreboard, both teams' columns with names in white.
    ASSERT_TRUE(client.key_down("Tab"));
    Image score;
    auto names = [&](const Image& s) {
        return std::vector<double>{
            fraction(s, 0.25f * xres - 60 * S, 427 * S, 60 * S, 16 * S, {255, 255, 255}, 40),
            fraction(s, 0.75f * xres - 60 * S, 427 * S, 60 * S, 16 * S, {255, 255, 255}, 40),
            fraction(s, 0.25f * xres - 70 * S, 409 * S, 70 * S, 16 * S, {255, 255, 0}, 40)};
    };
    EXPECT_TRUE(eventually(10, [&](const Image& s) {
        auto f = names(s);
        return f[0] > 0.05 && f[1] > 0.05 && f[2] > 0.05;
    }, &score)) << names(score)[0] << " " << names(score)[1] << " " << names(score)[2];
    keep(score, "scoreboard.png");
    ASSERT_TRUE(client.key_up("Tab"));

    // M: the large map, the tower at its place on it.
    ASSERT_TRUE(client.key("m"));
    float left = (xres - 512 * S) / 2, top = 556.5f * S;
    Image map;
    EXPECT_TRUE(eventually(10, [&](const Image& s) {
        return fraction(s, left + 301 * S, top - 257 * S, 2 * S, 2 * S, MAGENTA, 60) > 0.5;
    }, &map)) << client.console();
    keep(map, "map.png");
    ASSERT_TRUE(client.key("m"));

    // System lines are red in the chat corner; ten seconds after the last
    // one none is left.
    auto chat_red = [&](const Image& s) {
        return fraction(s, 11 * S, 0.15f * (float)g.height + 2, 300 * S, 40 * S, {255, 0, 0}, 100);
    };
    peer.send(PACKET_CHAT, peer_packet(PacketChat{0, CHAT_TYPE_SYSTEM, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"}));
    Image fresh;
    EXPECT_TRUE(eventually(5, [&](const Image& s) { return chat_red(s) > 0.003; }, &fresh)) << chat_red(fresh);
    keep(fresh, "chat.png");
    std::this_thread::sleep_for(std::chrono::seconds(10));
    Image faded;
    EXPECT_TRUE(eventually(3, [&](const Image& s) { return chat_red(s) == 0.0; }, &faded));
    keep(faded, "chat_faded.png");
}

// Before the first join the gun menu is not the end of the road: "," goes
// back to the team menu, so a team picked by mistake can be changed.
TEST_F(HudScreen, CommaGoesBackFromTheFirstGunMenuToTheTeamMenu) {
    load_map();
    ASSERT_TRUE(client.key("1"));      // team 0: the gun menu opens
    ASSERT_TRUE(client.key("comma"));  // back to the teams
    ASSERT_TRUE(client.key("2"));      // team 1
    ASSERT_TRUE(client.key("1"));      // the rifle
    ASSERT_TRUE(receives(peer, PACKET_PLAYER_INFO, 1)) << client.console();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto info = packets_with_id(peer.received(), PACKET_PLAYER_INFO);
    ASSERT_EQ(info.size(), 1u);
    PacketPlayerInfo p;
    ASSERT_TRUE(packet_read(info[0].payload.data(), info[0].payload.size(), &p));
    EXPECT_EQ(p.team, 1);
    EXPECT_EQ(p.weapon, 0);
}

// The team menu of the first join, at two window sizes:
// the controls panel shows, and every text of the scoreboard's rows (name,
// "#id", kills) can be read beside it. Each character cell of those texts
// changes between the empty server and the full one; one under the panel's
// backdrop would not.
struct WindowSize {
    int width, height;
};

class TeamMenuLists : public ::testing::TestWithParam<WindowSize> {};

TEST_P(TeamMenuLists, EveryRowCanBeReadBesideTheControlsPanel) {
    const WindowSize size = GetParam();
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    ClientRun client{"[client]\nname = Tester\nxres = " + std::to_string(size.width) +
                     "\nyres = " + std::to_string(size.height) + "\n"};
    ASSERT_TRUE(client.start_connected(peer.address())) << client.console();
    WindowGeometry g{};
    ASSERT_TRUE(client.geometry(&g));
    ASSERT_EQ(g.width, size.width);
    ASSERT_EQ(g.height, size.height);
    float S = (float)g.height / 600.0f, xres = (float)g.width;
    auto shot = [&] {
        Image window;
        screenshot_area(g, &window);
        return window;
    };
    peer.send_map(tower_map_zlib(), nullptr, peer_state_data(0, GAMEMODE_CTF), 8192);
    ASSERT_TRUE(client.wait_for_log("map data was", 30)) << client.console();
    // The team menu's prompts along the bottom; the panel's yellow key texts
    // wherever it stands (nothing else on this screen is yellow).
    auto menu = [&](const Image& s) {
        return fraction_near(s, (int)(0.5f * xres - 90 * S), (int)((float)g.height - 61 * S), (int)(180 * S),
                             (int)(18 * S), {255, 0, 0}, 60) > 0.03;
    };
    auto panel = [&](const Image& s) { return fraction_near(s, 0, 0, g.width, g.height, {255, 255, 0}, 60); };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Image empty = shot();
    while (!menu(empty) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        empty = shot();
    }
    ASSERT_TRUE(menu(empty)) << "no team menu";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    empty = shot();
    EXPECT_GT(panel(empty), 0.001) << "no controls panel";

    // Each column's players in the order shown (most kills first); Green's
    // names reach furthest towards the middle, up to the longest a name can be.
    struct Row {
        uint8_t id;
        int8_t team;
        uint32_t kills;
        const char* name;
    };
    const Row rows[] = {
        {1, 0, 12, "[bot] Ceda"},   {2, 0, 7, "[bot] A"},
        {3, 0, 0, "[bot] Slate"},   {4, 1, 30, "Nineteen_characters"},
        {5, 1, 9, "[bot] Kestrel"}, {6, 1, 2, "[bot] Wren"},
        {7, -1, 0, "Watcher"},
    };
    for (const Row& r : rows)
        peer.send(PACKET_PLAYER_INFO,
                  peer_packet(PacketPlayerInfo{r.id, r.team, 0, 2, r.kills, {0, 0, 0}, r.name}));
    ASSERT_TRUE(client.wait_for_log("Watcher joined", 10)) << client.console();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Image full = shot();
    image_save_png(empty, client.dir() + "/team_menu_empty.png");
    image_save_png(full, client.dir() + "/team_menu_full.png");
    EXPECT_GT(panel(full), 0.001) << "no controls panel";

    // Row n of a column has its top at (427 - 18 n) S, size 18 S; the HUD
    // font's glyphs advance half their size and a text's box ends an eighth
    // of its size after the last glyph.
    float text = 18 * S, advance = 9 * S, tail = text / 8;
    int row_of[3] = {0, 0, 0};
    for (const Row& r : rows) {
        int column = r.team == 0 ? 0 : r.team == 1 ? 2 : 1;
        float x = (0.25f + 0.25f * (float)column) * xres;
        float top = (427 - 18 * (float)row_of[column]++) * S;
        std::string id = "#" + std::to_string(r.id), kills = std::to_string(r.kills);
        std::string name = r.name;
        struct Piece {
            const std::string& text;
            float left;
        };
        std::vector<Piece> pieces = {{name, x - tail - advance * (float)name.size()}, {id, x + 8.82f * S}};
        if (column != 1) pieces.push_back({kills, x + 44.1f * S});
        std::string hidden;
        for (const Piece& piece : pieces)
            for (size_t i = 0; i < piece.text.size(); i++) {
                if (piece.text[i] == ' ') continue;
                int changed = 0;
                int x0 = (int)(piece.left + advance * (float)i),
                    x1 = (int)(piece.left + advance * (float)(i + 1));
                for (int up = (int)(top - text); up < (int)top; up++)
                    for (int px = x0; px < x1; px++) {
                        Rgb a = image_pixel(empty, px, g.height - 1 - up),
                            b = image_pixel(full, px, g.height - 1 - up);
                        changed += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
                    }
                if (changed < 4) hidden += piece.text[i];
            }
        EXPECT_EQ(hidden, "") << "hidden in the row of " << r.name << " at " << size.width << "x"
                              << size.height;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, TeamMenuLists,
                         ::testing::Values(WindowSize{800, 600}, WindowSize{1024, 768}),
                         [](const ::testing::TestParamInfo<WindowSize>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
