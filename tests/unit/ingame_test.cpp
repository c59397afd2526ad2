// The in-game screen's input: the join flow, chat typing and completion, the
// palette keys, the wheel, the mouse buttons and the exit question, driven
// through the window callbacks with the default bindings. What the client
// sends is recorded by the network's send observer with the connection flag
// set and no server.
#include "ui/ingame.h"

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/config.h"
#include "app/window.h"
#include "game/camera.h"
#include "game/weapon.h"
#include "game_world.h"
#include "net/demo.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "net/packets.h"
#include "render/texture.h"
#include "game/chat.h"
#include "ui/serverlist.h"

namespace {

using game_world::fill;
using game_world::played;

// One recorded send. The id is kept apart from the payload, so payload[0] is the first byte after
// the id; in the packets read by index below, that is the player id.
struct Packet {
    uint8_t id;
    std::vector<uint8_t> payload;
};

// The observer is a plain function and cannot reach the fixture, so the record lives in a static
// that outlasts a test. SetUp has to clear it, or packets from the previous test would be counted.
std::vector<Packet>& sent() {
    static std::vector<Packet> packets;
    return packets;
}

// Copies the bytes, so the record stays valid whatever the sender does with its buffer afterwards.
void observe(uint8_t id, const uint8_t* payload, size_t length) {
    sent().push_back({id, std::vector<uint8_t>(payload, payload + length)});
}

// Packs red into the lowest byte: rgb(1, 2, 3) is 0x030201. The palette functions and
// wire_colour_pack are compared against this order.
uint32_t rgb(int r, int g, int b) {
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
}

// Puts the client's globals into the state of a player who is connected but has not joined yet:
// the in-game screen is current, no menu is open and the local player is alive in team 0. Tests
// that need a joined player call joined_in_first_person on top of this.
class Ingame : public game_world::GameWorld {
protected:
    void SetUp() override {
        GameWorld::SetUp();
        config_default_settings(&settings);
        // No file is expected at this path, so a developer's own key bindings cannot get into the
        // tests. The name is written after both config calls, so neither can overwrite it.
        config_reload("/nonexistent/config.ini");
        snprintf(settings.name, sizeof settings.name, "%s", "Tester");
        // Keys are tracked in a global array; without this, a key left down by one test would
        // still count as held in the next.
        std::memset(action_pressed, 0, sizeof action_pressed);
        sent().clear();
        network_send_observer = observe;
        // Routes what the tools send into the network code, where the observer records it; the
        // grenade and block line tests depend on this.
        tools_outbox = tools_outbox_network();
        // Connected but not spawned is the state in which the team and gun choices make up a join
        // request. Tests set network_spawned to 1 to get the behaviour after joining.
        network_connected = 1;
        network_spawned = 0;
        ingame_set_menu(MENU_NONE);
        screen_change(&screen_ingame);
        Player* p = local();
        p->connected = p->alive = 1;
        p->team = 0;
        // Times well in the past, so no delay from an earlier use or switch of a tool is still
        // running when the test acts.
        p->item_use_time = p->item_ready_time = p->item_switch_time = -10.0f;
        p->item_switching = 0;
    }
    // Undoes the hooks and flags before the base class takes the world down, so nothing is
    // recorded or sent in between.
    void TearDown() override {
        network_send_observer = nullptr;
        tools_outbox = {};
        network_connected = network_spawned = 0;
        screen_current = nullptr;
        GameWorld::TearDown();
    }
    Player* local() { return &players[local_player_id]; }
    // Sends key events without a character event, so tapping a letter while the chat is open adds
    // nothing to the line. Text has to go through type.
    void tap(int key, int mods = 0) {
        window_key(key, 0, GLFW_PRESS, mods);
        window_key(key, 0, GLFW_RELEASE, mods);
    }
    // Follows the order GLFW reports for a real keystroke: press, character, release. GLFW's codes
    // for letters, digits and space equal the upper-case ASCII codes, which is why toupper gives
    // the key.
    void type(const char* text) {
        for (const char* c = text; *c; c++) {
            window_key(toupper(*c), 0, GLFW_PRESS, 0);
            window_char((unsigned char)*c);
            window_key(toupper(*c), 0, GLFW_RELEASE, 0);
        }
    }
    // Returns copies in the order they were sent. A result kept in a variable does not see later
    // sends, so tests call this again after more input.
    std::vector<Packet> of(uint8_t id) const {
        std::vector<Packet> out;
        for (const Packet& p : sent())
            if (p.id == id) out.push_back(p);
        return out;
    }
    // Sets the state directly instead of going through the join flow, so no packet is recorded, no
    // switch sound is played and the last tool is left as it was.
    void joined_in_first_person(int tool) {
        network_spawned = 1;
        camera.mode = CAMERA_FIRST_PERSON;
        local()->held_tool = (uint8_t)tool;
    }
};

TEST_F(Ingame, TeamThenGunSendsOneJoinRequestAndTheFirstChoiceCannotBeSkipped) {
    ingame_team_menu_open();
    EXPECT_EQ(selection_menu, MENU_TEAM);
    tap(GLFW_KEY_ESCAPE);  // cannot close the menu: the exit question opens instead
    EXPECT_EQ(selection_menu, MENU_TEAM);
    EXPECT_TRUE(exit_question);
    tap(GLFW_KEY_N);
    EXPECT_FALSE(exit_question);
    // The team key does close this menu once the player has joined, but before that a team must be
    // chosen.
    tap(GLFW_KEY_COMMA);
    EXPECT_EQ(selection_menu, MENU_TEAM);

    tap(GLFW_KEY_1);
    EXPECT_EQ(selection_menu, MENU_GUN);
    // The team is only remembered at this point; the request goes out with the gun, because one
    // packet carries both.
    EXPECT_TRUE(sent().empty());
    tap(GLFW_KEY_2);
    EXPECT_EQ(selection_menu, MENU_NONE);
    EXPECT_FALSE(weapon_menu_open);
    std::vector<Packet> info = of(PACKET_PLAYER_INFO);
    ASSERT_EQ(info.size(), 1u);
    // Counts all packets, not just this kind, so a separate team or weapon change sent beside the
    // join request would fail here.
    EXPECT_EQ(sent().size(), 1u);
    PacketPlayerInfo p;
    ASSERT_TRUE(packet_read(info[0].payload.data(), info[0].payload.size(), &p));
    EXPECT_EQ(p.player_id, local_player_id);
    EXPECT_EQ(p.team, 0);
    EXPECT_EQ(p.weapon, WEAPON_SMG);
    EXPECT_EQ(p.held_tool, TOOL_GUN);
    EXPECT_EQ(p.kills, 0u);
    EXPECT_EQ(wire_colour_pack(p.colour), rgb(111, 111, 111));
    EXPECT_EQ(std::string(p.name), "Tester");
}

TEST_F(Ingame, SpectatingJoinsAtOnceAndJoinedPlayersChangeTeamAndGun) {
    ingame_team_menu_open();
    // Spectators need no gun, so the request goes out straight from the team menu.
    tap(GLFW_KEY_3);
    ASSERT_EQ(of(PACKET_PLAYER_INFO).size(), 1u);
    // Byte 0 is the player id and byte 1 the team. Spectators are 255, which is -1 read as a
    // signed byte.
    EXPECT_EQ(of(PACKET_PLAYER_INFO)[0].payload[1], 255);
    EXPECT_EQ(selection_menu, MENU_NONE);

    network_spawned = 1;
    ingame_team_menu_open();  // a map change after joining opens nothing
    EXPECT_EQ(selection_menu, MENU_NONE);
    tap(GLFW_KEY_COMMA);
    EXPECT_EQ(selection_menu, MENU_TEAM);
    tap(GLFW_KEY_COMMA);  // closes it again
    EXPECT_EQ(selection_menu, MENU_NONE);
    tap(GLFW_KEY_COMMA);
    tap(GLFW_KEY_2);
    ASSERT_EQ(of(PACKET_CHANGE_TEAM).size(), 1u);
    // Keys count from 1 and the values sent from 0: key 2 sends team 1 here, and key 3 sends
    // weapon 2 further down.
    EXPECT_EQ(of(PACKET_CHANGE_TEAM)[0].payload, (std::vector<uint8_t>{local_player_id, 1}));
    tap(GLFW_KEY_PERIOD);
    EXPECT_EQ(selection_menu, MENU_GUN);
    tap(GLFW_KEY_ESCAPE);  // closes the menu, no exit question
    EXPECT_EQ(selection_menu, MENU_NONE);
    EXPECT_FALSE(exit_question);
    tap(GLFW_KEY_PERIOD);
    tap(GLFW_KEY_3);
    ASSERT_EQ(of(PACKET_CHANGE_WEAPON).size(), 1u);
    EXPECT_EQ(of(PACKET_CHANGE_WEAPON)[0].payload, (std::vector<uint8_t>{local_player_id, 2}));

    // Viewing a local map: a choice only closes the menu.
    sent().clear();
    // Clearing the flag stands for a local map without a server. It is set again before the check,
    // which still sees an empty record.
    network_connected = 0;
    ingame_set_menu(MENU_GUN);
    tap(GLFW_KEY_1);
    EXPECT_EQ(selection_menu, MENU_NONE);
    network_connected = 1;
    EXPECT_TRUE(sent().empty());
}

// A demo's viewer has no team of their own: neither a menu left open by the
// last connection nor the team and gun keys show one during playback.
TEST_F(Ingame, ADemoViewerGetsNoTeamOrGunMenu) {
    // Leaves the team menu open on purpose, so that joining the demo has something to close.
    ingame_team_menu_open();  // the connection ends before the choice
    std::vector<uint8_t> demo;
    demo_write_header(demo, APP_VERSION, "tqn://127.0.0.1:32887", 0);
    const uint8_t chat[] = {PACKET_CHAT, 0, 0, 'h', 'i', 0};
    demo_write_record(demo, 600000, chat, sizeof chat);  // far ahead: playback goes on
    std::string path = testing::TempDir() + "cq_ingame_demo.cqd";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(demo.data(), 1, demo.size(), f);
    // Closing flushes the buffered bytes, so the demo is complete on disk before playback opens
    // it.
    fclose(f);

    screen_current = nullptr;
    ASSERT_TRUE(ingame_join_local_map(path.c_str()));
    ASSERT_TRUE(demo_playing());
    EXPECT_EQ(selection_menu, MENU_NONE);
    EXPECT_FALSE(weapon_menu_open);
    for (int key : {GLFW_KEY_COMMA, GLFW_KEY_PERIOD}) {
        tap(key);
        EXPECT_EQ(selection_menu, MENU_NONE) << key;
    }
    // Playback is global state, so it is stopped here, before the file is removed and the next
    // test starts.
    demo_play_stop();
    remove(path.c_str());
}

TEST_F(Ingame, ChatOpensOnReleaseTypesSendsAndCloses) {
    joined_in_first_person(TOOL_GUN);
    // The character of the opening key arrives while the key is still down. Because the chat opens
    // on release, that "t" does not end up in the line, which the empty chat_input below confirms.
    window_key(GLFW_KEY_T, 0, GLFW_PRESS, 0);
    window_char('t');
    EXPECT_EQ(chat_mode, 0);
    window_key(GLFW_KEY_T, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(chat_mode, 1);
    EXPECT_STREQ(chat_input, "");
    type("hello");
    tap(GLFW_KEY_BACKSPACE);
    EXPECT_STREQ(chat_input, "hell");
    tap(GLFW_KEY_ENTER);
    EXPECT_EQ(chat_mode, 0);
    ASSERT_EQ(of(PACKET_CHAT).size(), 1u);
    PacketChat c;
    Packet chat = of(PACKET_CHAT)[0];
    ASSERT_TRUE(packet_read(chat.payload.data(), chat.payload.size(), &c));
    EXPECT_EQ(c.chat_type, CHAT_TYPE_ALL);
    EXPECT_EQ(std::string(c.text), "hell");

    // Y: team chat; Escape closes without sending; an empty line sends nothing.
    tap(GLFW_KEY_Y);
    EXPECT_EQ(chat_mode, 2);
    type("go");
    tap(GLFW_KEY_ENTER);
    ASSERT_EQ(of(PACKET_CHAT).size(), 2u);
    // Byte 0 is the player id, byte 1 the chat type.
    EXPECT_EQ(of(PACKET_CHAT)[1].payload[1], CHAT_TYPE_TEAM);
    tap(GLFW_KEY_Y);
    type("x");
    tap(GLFW_KEY_ESCAPE);
    EXPECT_EQ(chat_mode, 0);
    // Escape was used up by closing the chat, so it must not open the exit question as well.
    EXPECT_FALSE(exit_question);
    tap(GLFW_KEY_T);
    tap(GLFW_KEY_ENTER);
    // The count is still two: neither the cancelled "x" nor the empty line was sent.
    EXPECT_EQ(of(PACKET_CHAT).size(), 2u);

    // "/" opens the chat with the slash; held Backspace erases on repeats.
    tap(GLFW_KEY_SLASH);
    EXPECT_STREQ(chat_input, "/");
    // The press alone erases nothing and the first repeat takes the slash. In the earlier tap, the
    // one character therefore went on the release.
    window_key(GLFW_KEY_BACKSPACE, 0, GLFW_PRESS, 0);
    EXPECT_STREQ(chat_input, "/");
    window_key(GLFW_KEY_BACKSPACE, 0, GLFW_REPEAT, 0);
    EXPECT_STREQ(chat_input, "");
}

TEST_F(Ingame, ChatLineHoldsAtMost127Characters) {
    tap(GLFW_KEY_T);
    // Character events alone are enough to type. Of the 200, the last 73 are dropped; 127
    // characters and the terminator fill 128 bytes.
    for (int i = 0; i < 200; i++) window_char('a');
    EXPECT_EQ(strlen(chat_input), 127u);
}

TEST_F(Ingame, TabCompletionScores) {
    struct Case {
        const char* line;
        const char* expect;
    };
    const char* const names[] = {"digger", "Dog", "/help", "/medkit"};
    // Only the last word is matched and replaced; "hi " stays in front of the completed name.
    const Case cases[] = {
        {"dig", "digger"},
        {"hi dig", "hi digger"},
        {"d*g", "digger"},       // * matches any character; the first of equal score wins
        {"DOG", "Dog"},          // case-insensitive: 1 per character, still above 0
        {"do", "Dog"},           // "do" vs "digger" fails at 'o'; "Dog" scores 3
        {"/me", "/medkit"},
        {"xyz", "xyz"},          // nothing matches
    };
    for (const Case& c : cases) {
        // chat_complete rewrites the line in place, so the case's text is copied into a buffer of
        // the real input size.
        char line[CHAT_INPUT_SIZE];
        snprintf(line, sizeof line, "%s", c.line);
        chat_complete(line, names, 4);
        EXPECT_STREQ(line, c.expect) << c.line;
    }
    // A completion that would not fit in 127 characters is skipped.
    char line[CHAT_INPUT_SIZE];
    // 122 letters and " dig" make 126 characters. Replacing "dig" with "digger" adds 3, giving
    // 129, which is over the limit, so the call returns false and the line stays untouched.
    std::string long_line(122, 'a');
    long_line += " dig";
    snprintf(line, sizeof line, "%s", long_line.c_str());
    EXPECT_FALSE(chat_complete(line, names, 4));
    EXPECT_EQ(std::string(line), long_line);
}

TEST_F(Ingame, TabCompletesAConnectedPlayersName) {
    // Fills slot 5 by hand, as if another player had joined, so that Tab has a name to find in the
    // player table.
    Player* other = &players[5];
    other->connected = 1;
    snprintf(other->name, sizeof other->name, "%s", "digger");
    tap(GLFW_KEY_T);
    type("hey dig");
    tap(GLFW_KEY_TAB);
    EXPECT_STREQ(chat_input, "hey digger");
}

TEST_F(Ingame, PaletteStepsWrapAndAnUnknownColourBecomesGrey) {
    struct Case {
        int c, r, action, c2, r2;
    };
    // Columns and rows both run from 0 to 7. A step past an edge comes back on the opposite side
    // in the same row or column: right from column 7 gives column 0, up from row 0 gives row 7.
    const Case cases[] = {
        {7, 2, ACTION_CUBE_COLOR_RIGHT, 0, 2}, {0, 2, ACTION_CUBE_COLOR_LEFT, 7, 2},
        {3, 0, ACTION_CUBE_COLOR_UP, 3, 7},    {3, 7, ACTION_CUBE_COLOR_DOWN, 3, 0},
        {4, 4, ACTION_CUBE_COLOR_RIGHT, 5, 4},
    };
    for (const Case& k : cases)
        EXPECT_EQ(palette_step(palette_colour(k.c, k.r), k.action), palette_colour(k.c2, k.r2))
            << k.c << "," << k.r;
    // A colour outside the palette has no position to step from, so any step lands on the grey,
    // whatever the direction.
    EXPECT_EQ(palette_step(rgb(1, 2, 3), ACTION_CUBE_COLOR_UP), rgb(111, 111, 111));

    // Through the keys: only with the block tool, each step sent.
    joined_in_first_person(TOOL_GUN);
    tap(GLFW_KEY_RIGHT);
    EXPECT_TRUE(of(PACKET_BLOCK_COLOUR).empty());
    local()->held_tool = TOOL_BLOCK;
    // Changing the red byte alone is enough to take the colour out of the palette. The first tap
    // then gives the grey, at column 3 of row 0, and the second moves right from there to column
    // 4.
    local()->block_color[0] = 1;  // not a palette colour
    tap(GLFW_KEY_RIGHT);
    tap(GLFW_KEY_RIGHT);
    std::vector<Packet> colours = of(PACKET_BLOCK_COLOUR);
    ASSERT_EQ(colours.size(), 2u);
    PacketBlockColour first, second;
    ASSERT_TRUE(packet_read(colours[0].payload.data(), colours[0].payload.size(), &first));
    ASSERT_TRUE(packet_read(colours[1].payload.data(), colours[1].payload.size(), &second));
    EXPECT_EQ(wire_colour_pack(first.colour), rgb(111, 111, 111));
    EXPECT_EQ(wire_colour_pack(second.colour), palette_colour(4, 0));
    // The player's own colour changes at once, without waiting for a reply from the server.
    EXPECT_EQ(local()->block_color[0], palette_colour(4, 0) & 0xFF);
}

TEST_F(Ingame, WheelSkipsEmptyToolsBothWays) {
    struct Case {
        int blocks, ammo, grenades, from;
        double offset;
        int to;
    };
    // An offset of -1 goes spade, block, gun, grenade and round to the spade; +1 goes the other
    // way. Tools with nothing left are passed over: from the block with no ammo, -1 skips the gun
    // and gives the grenade. The spade never runs out, so the search always ends.
    const Case cases[] = {
        {50, 10, 3, TOOL_SPADE, -1, TOOL_BLOCK},   {50, 10, 3, TOOL_GRENADE, -1, TOOL_SPADE},
        {50, 0, 3, TOOL_BLOCK, -1, TOOL_GRENADE},  {0, 0, 0, TOOL_SPADE, -1, TOOL_SPADE},
        {50, 0, 0, TOOL_BLOCK, -1, TOOL_SPADE},    {50, 0, 0, TOOL_SPADE, -1, TOOL_BLOCK},
        {50, 10, 3, TOOL_SPADE, 1, TOOL_GRENADE},  {50, 10, 0, TOOL_SPADE, 1, TOOL_GUN},
        {50, 0, 0, TOOL_SPADE, 1, TOOL_BLOCK},     {50, 0, 0, TOOL_BLOCK, 1, TOOL_SPADE},
        {0, 10, 3, TOOL_GUN, 1, TOOL_SPADE},       {50, 0, 3, TOOL_GRENADE, 1, TOOL_BLOCK},
    };
    for (const Case& c : cases) {
        joined_in_first_person(c.from);
        // The previous case leaves the switch running, so it is cleared here for the next scroll
        // to be accepted.
        local()->item_switching = 0;
        local_player_blocks = (uint8_t)c.blocks;
        local_player_ammo = (uint8_t)c.ammo;
        // With the reserve at zero too, an ammo of 0 means a gun with nothing left to fire or
        // load.
        local_player_ammo_reserve = 0;
        local_player_grenades = (uint8_t)c.grenades;
        played().clear();
        window_scroll(0, c.offset);
        EXPECT_EQ(local()->held_tool, c.to) << c.blocks << " " << c.ammo << " " << c.grenades
                                            << " from " << c.from << " by " << c.offset;
        // This holds even when the wheel comes back to the spade because all else is empty: it
        // still counts as a switch, with the sound and the spade as last tool.
        EXPECT_EQ(local_player_last_tool, c.from);
        EXPECT_TRUE(local()->item_switching);
        EXPECT_EQ(played(), std::vector<std::string>{"wav/switch.wav"});
    }
    // Outside first person the wheel does nothing.
    camera.mode = CAMERA_SPECTATOR;
    local()->held_tool = TOOL_SPADE;
    window_scroll(0, -1);
    EXPECT_EQ(local()->held_tool, TOOL_SPADE);
}

TEST_F(Ingame, ToolKeysAndLastTool) {
    joined_in_first_person(TOOL_GUN);
    tap(GLFW_KEY_1);
    EXPECT_EQ(local()->held_tool, TOOL_SPADE);
    EXPECT_EQ(local_player_last_tool, TOOL_GUN);
    played().clear();
    tap(GLFW_KEY_1);  // already held: no sound, last tool kept
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(local_player_last_tool, TOOL_GUN);
    // Held and last tool change places, so another press of the same key would bring the spade
    // back.
    tap(GLFW_KEY_Q);
    EXPECT_EQ(local()->held_tool, TOOL_GUN);
    EXPECT_EQ(local_player_last_tool, TOOL_SPADE);
    // While the gun menu takes 1 to 3 the tool stays.
    tap(GLFW_KEY_PERIOD);
    tap(GLFW_KEY_2);
    EXPECT_EQ(selection_menu, MENU_NONE);
    EXPECT_EQ(local()->held_tool, TOOL_GUN);
    // Key 2 was taken by the menu as a gun choice, so it sent a weapon change instead of selecting
    // a tool.
    EXPECT_EQ(of(PACKET_CHANGE_WEAPON).size(), 1u);
}

TEST_F(Ingame, ExitQuestionYesLeavesNoStays) {
    joined_in_first_person(TOOL_GUN);
    tap(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(exit_question);
    // The cursor is freed while the question is open and caught again when it is answered with no.
    EXPECT_TRUE(camera_cursor_released);
    tap(GLFW_KEY_N);
    EXPECT_FALSE(exit_question);
    EXPECT_FALSE(camera_cursor_released);
    tap(GLFW_KEY_ESCAPE);
    tap(GLFW_KEY_Y);
    // Y is also the team chat key, so the answer must not open the chat as well.
    EXPECT_EQ(chat_mode, 0);
    EXPECT_FALSE(exit_question);
    EXPECT_EQ(network_connected, 0);
    EXPECT_EQ(screen_current, &screen_serverlist);
}

TEST_F(Ingame, VolumeKeysClampAndSayTheVolume) {
    settings.vol = 10;
    tap(GLFW_KEY_KP_ADD);
    EXPECT_EQ(settings.vol, 10);
    // The volume is announced even when it is already at its limit and does not change. The newest
    // message is at index 0, so the later check reads the same place.
    EXPECT_STREQ(chat_history[0][0].text, "Volume: 10");
    settings.vol = 0;
    tap(GLFW_KEY_KP_SUBTRACT);
    EXPECT_EQ(settings.vol, 0);
    tap(GLFW_KEY_KP_ADD);
    EXPECT_STREQ(chat_history[0][0].text, "Volume: 1");
    EXPECT_EQ(chat_history[0][0].color, CHAT_RED);
}

TEST_F(Ingame, GrenadePinAndThrow) {
    joined_in_first_person(TOOL_GRENADE);
    local_player_grenades = 2;
    camera.pos = {100.5f, 40.5f, 100.5f};
    // The press pulls the pin and plays the sound; the grenade leaves the hand on release, and the
    // count drops then.
    window_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    EXPECT_EQ(played(), std::vector<std::string>{"wav/pin.wav"});
    window_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    EXPECT_EQ(local_player_grenades, 1);
    std::vector<Packet> g = of(PACKET_GRENADE);
    ASSERT_EQ(g.size(), 1u);
    PacketGrenade packet;
    ASSERT_TRUE(packet_read(g[0].payload.data(), g[0].payload.size(), &packet));
    EXPECT_NEAR(packet.fuse_time, 3.0f, 0.01f);
    // Height on the wire runs downwards from 63, so the camera's 40.5 is sent as 22.5.
    EXPECT_NEAR(packet.pos.z, 63.0f - 40.5f, 1e-4f);
    // The thrower's own grenade is added locally, since no server is there to send it back.
    EXPECT_EQ(grenades.count, 1u);
    // Right after a throw the next one waits 0.5 s.
    window_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    window_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    EXPECT_EQ(local_player_grenades, 1);
}

TEST_F(Ingame, EmptyGunSaysReloadAndRightClickTogglesAim) {
    joined_in_first_person(TOOL_GUN);
    // An empty magazine with rounds in reserve is the case that asks for a reload.
    local_player_ammo = 0;
    local_player_ammo_reserve = 10;
    window_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    EXPECT_STREQ(hud_message.text, "RELOAD");
    EXPECT_EQ(hud_message.color, CHAT_RED);
    EXPECT_FLOAT_EQ(hud_message.duration, 0.4f);
    EXPECT_EQ(played(), std::vector<std::string>{"wav/empty.wav"});
    window_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);

    // The aim flips on the press and the release leaves it alone, so it takes a second press to
    // lower the sights.
    window_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    EXPECT_TRUE(local()->fire_buttons & FIRE_SECONDARY);
    window_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
    EXPECT_TRUE(local()->fire_buttons & FIRE_SECONDARY);
    window_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    EXPECT_FALSE(local()->fire_buttons & FIRE_SECONDARY);
    // No toggle while switching tools, nor with hold-down sights.
    local()->item_switching = 1;
    window_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    EXPECT_FALSE(local()->fire_buttons & FIRE_SECONDARY);
    // Cleared again so that the hold-down setting is the sole reason left for the next press to be
    // ignored. The flag is off before both checks, so a wrong toggle would show as on.
    local()->item_switching = 0;
    settings.hold_down_sights = 1;
    window_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    EXPECT_FALSE(local()->fire_buttons & FIRE_SECONDARY);
}

TEST_F(Ingame, RightDragSendsABlockLine) {
    joined_in_first_person(TOOL_BLOCK);
    local_player_blocks = 50;
    // Ground at internal height 9 (map z 54) under the camera, looking down.
    fill(90, 110, 90, 110, 54, 63);
    camera.pos = {100.5f, 12.5f, 100.5f};
    camera.pitch = 2.8f;
    camera.yaw = CAMERA_YAW_PLUS_X;
    window_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    ASSERT_TRUE(block_line_start.pending);
    // Turning in place while the button is held moves the aimed point over the ground, so the line
    // ends somewhere other than where it began.
    camera.yaw = 0.0f;
    window_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
    EXPECT_FALSE(block_line_start.pending);
    ASSERT_EQ(of(PACKET_BLOCK_LINE).size(), 1u);
    // The blocks are spent on release, without a server's answer. The exact cost is left open, as
    // it depends on the length of the line.
    EXPECT_LT(local_player_blocks, 50);
}

TEST_F(Ingame, ColourSampleTakesTheShadedBlockColour) {
    joined_in_first_person(TOOL_BLOCK);
    fill(105, 105, 90, 110, 10, 50, 0x204060);  // wall across +x
    camera.pos = {100.5f, 31.5f, 100.5f};
    camera.yaw = CAMERA_YAW_PLUS_X;
    camera.pitch = CAMERA_PITCH_LEVEL;
    // map_get_color takes the height last, counted downwards from 63, so height 31 is map z 32.
    // block_damage_add takes the height second, counted upwards. Both calls name the block
    // straight ahead of the camera.
    uint32_t seen = map_color_swap(map_get_color(105, 100, 63 - 31)) & 0xFFFFFF;
    block_damage_add(105, 31, 100, 50, 0.0f);
    tap(GLFW_KEY_E);
    uint32_t expect = block_damage_shade(seen, 50);
    EXPECT_EQ(rgb(local()->block_color[0], local()->block_color[1], local()->block_color[2]), expect);
    ASSERT_EQ(of(PACKET_BLOCK_COLOUR).size(), 1u);
    // Nothing in view: the fog colour.
    camera.yaw = CAMERA_YAW_MINUS_X;
    fog_colour[0] = 1.0f;
    fog_colour[1] = 0.5f;
    fog_colour[2] = 0.0f;
    tap(GLFW_KEY_E);
    EXPECT_EQ(local()->block_color[0], 255);
    EXPECT_EQ(local()->block_color[1], 127);
    EXPECT_EQ(local()->block_color[2], 0);
}

TEST_F(Ingame, ClicksFollowThePreviousTeammate) {
    camera.mode = CAMERA_SPECTATOR;
    local()->team = 1;
    for (int id : {3, 200}) {
        players[id].connected = 1;
        players[id].alive = 1;
        players[id].team = 1;
    }
    players[100].connected = 1;  // other team
    players[100].team = 0;
    camera.follow_player = 3;
    camera.follow_locked = 0;
    // Searches downwards from 3: ids 2 and 1 are not set up as players here, so the local player
    // is next.
    window_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    EXPECT_EQ(camera.follow_player, local_player_id);  // the local player is in team 1 too
    window_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    EXPECT_EQ(camera.follow_player, 200);  // wrapped from 0 to 255 downwards
    EXPECT_TRUE(camera.follow_locked);

    camera.mode = CAMERA_FOLLOW;
    // Player 3 is about 2.8 from the camera and player 200 about 407, so the middle button, which
    // picks the nearest teammate, must leave 200 for 3.
    players[3].pos = {10, 10, 10};
    players[200].pos = {300, 10, 300};
    local()->alive = 0;
    camera.pos = {12, 10, 12};
    camera.follow_player = 200;
    window_mouse_button(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, 0);
    EXPECT_EQ(camera.follow_player, 3);
}

}  // namespace
