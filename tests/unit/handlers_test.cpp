// Game event handlers fed with encoded packets.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "game/camera.h"
#include "game_world.h"
#include "net/handlers.h"
#include "net/maptransfer.h"
#include "net/packets.h"
#include "game/chat.h"

namespace {

using game_world::fill;
using game_world::played;

// Indexed by packet id. An entry stays null when no handler was registered for that id, so the
// helpers check it before calling.
PacketHandler table[256];

// Encodes the packet and hands the handler a heap copy of exactly the
// payload, so a read past its end is caught by the address sanitizer.
template <class T>
void receive(const T& packet) {
    uint8_t buf[512];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    // A failed ASSERT returns from this helper only; the test that called it carries on with its
    // own checks.
    ASSERT_TRUE(packet_write(&w, packet));
    std::vector<uint8_t> payload(buf, buf + w.size);
    ASSERT_NE(table[T::id], nullptr);
    // The payload has no id byte in front: the id only selects the entry.
    table[T::id](payload.data(), payload.size());
}

// For payloads built by hand, such as player motion with its list of entries, or bytes that need
// not form a valid packet.
void receive_raw(uint8_t id, std::vector<uint8_t> payload) {
    ASSERT_NE(table[id], nullptr);
    table[id](payload.data(), payload.size());
}

class Handlers : public game_world::GameWorld {
protected:
    void SetUp() override {
        // The base resets the session, lists and map first; the values set below are then what
        // each test starts from.
        GameWorld::SetUp();
        // Clearing before registration leaves null in the entries without a handler, which the
        // random payload test relies on to skip them.
        memset(table, 0, sizeof table);
        handlers_register(table);
        snprintf(teams[0].name, sizeof teams[0].name, "Blue");
        snprintf(teams[1].name, sizeof teams[1].name, "Green");
        teams[0].colour[0] = 0, teams[0].colour[1] = 0, teams[0].colour[2] = 255;
        teams[1].colour[0] = 0, teams[1].colour[1] = 255, teams[1].colour[2] = 0;
        game_mode = GAMEMODE_CTF;
        memset(&ctf_state, 0, sizeof ctf_state);
        memset(&territory_state, 0, sizeof territory_state);
        network_disconnect_reason[0] = 0;
        // Slot 0 is the local player unless a test picks another one before sending packets.
        local_player_id = 0;
    }

    // Connects slot id through a PacketPlayerInfo.
    void join(uint8_t id, int8_t team, const char* name, uint8_t weapon = WEAPON_RIFLE) {
        // Goes through the real handler, so it also writes a "joined" line to chat channel 0. Team
        // -1 makes the player a spectator.
        PacketPlayerInfo p{};
        p.player_id = id;
        p.team = team;
        p.weapon = weapon;
        p.held_tool = TOOL_GUN;
        p.name = name;
        receive(p);
    }

    const ChatLine& chat(int channel, int line = 0) {
        return chat_history[channel][line];
    }
};

// Packed colours keep red in the low byte, so blue is 0xFF0000 and green 0x00FF00, matching the
// team colours set in SetUp.
constexpr uint32_t BLUE = 255u << 16;
constexpr uint32_t GREEN = 255u << 8;

// A small difference from the known position is left alone, while a larger one moves the player.
// The direction is taken in both cases.
TEST_F(Handlers, PlayerMotionIgnoresSmallCorrectionsButTurns) {
    join(3, 0, "alice");
    players[3].pos = {100, 30, 200};
    PacketPlayerMotionEntry e{};
    e.player_id = 3;
    e.pos = {100.05f, 200, 33};  // internal (100.05, 30, 200): 0.05 away
    e.dir = {0, 1, 0};
    uint8_t buf[64];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    ASSERT_TRUE(packet_write_player_motion(&w, &e, 1, true));
    receive_raw(PACKET_PLAYER_MOTION, std::vector<uint8_t>(buf, buf + w.size));
    EXPECT_FLOAT_EQ(players[3].pos.x, 100.0f);
    // Wire y becomes internal z, so the direction (0, 1, 0) arrives as z = 1 although the position
    // of the same entry was not applied.
    EXPECT_FLOAT_EQ(players[3].orientation.z, 1.0f);

    // Now 1 unit away in x, while y (63 - 33 = 30) and z (200) still match, so the player is
    // moved.
    e.pos = {101, 200, 33};
    w = bytes_writer(buf, sizeof buf);
    ASSERT_TRUE(packet_write_player_motion(&w, &e, 1, true));
    receive_raw(PACKET_PLAYER_MOTION, std::vector<uint8_t>(buf, buf + w.size));
    EXPECT_FLOAT_EQ(players[3].pos.x, 101.0f);
}

// The local player's keys stay as the client set them: forward is not taken over and crouch is not
// cleared. Only the jump bit has an effect, through the separate jump field. Another player's keys
// are replaced as sent.
TEST_F(Handlers, InputKeysOfLocalPlayerOnlySetJump) {
    join(0, 0, "me");
    join(4, 1, "bob");
    players[0].input_keys = INPUT_CROUCH;
    receive(PacketInputKeys{0, INPUT_FORWARD | INPUT_JUMP});
    EXPECT_EQ(players[0].input_keys, INPUT_CROUCH);
    EXPECT_EQ(players[0].jump, 1);
    receive(PacketInputKeys{4, INPUT_FORWARD});
    EXPECT_EQ(players[4].input_keys, INPUT_FORWARD);
    EXPECT_EQ(players[4].jump, 0);
}

// The kinds run from 0 to 6. With 7 the victim stays alive, the killer scores nothing and the kill
// feed stays empty.
TEST_F(Handlers, KillTypeAboveSixChangesNothing) {
    join(1, 0, "a");
    join(2, 1, "b");
    receive(PacketKill{1, 2, 7, 5});
    EXPECT_EQ(players[1].alive, 1);
    EXPECT_EQ(players[2].kills, 0);
    EXPECT_EQ(chat(1).text[0], 0);
}

TEST_F(Handlers, KillFeedTextsAndColours) {
    join(0, 0, "me");
    join(1, 0, "ann");
    join(2, 1, "ben", WEAPON_SHOTGUN);
    join(3, -1, "watcher");
    // The packet names the victim first, then the killer. A line takes the colour of the killer's
    // team, or red when the local player (slot 0) is victim or killer. In the fall both ids are
    // the same and the text names one player. A spectator as killer still kills, but writes no
    // line.
    struct Case {
        PacketKill kill;
        const char* text;  // null: no line
        uint32_t color;
    } cases[] = {
        {{1, 2, KILL_WEAPON, 5}, "ben killed ann (Shotgun)", GREEN},
        {{2, 1, KILL_HEADSHOT, 5}, "ann killed ben (Headshot)", BLUE},
        {{1, 1, KILL_FALL, 5}, "ann fell too far", BLUE},
        {{2, 0, KILL_GRENADE, 5}, "me killed ben (Grenade)", CHAT_RED},
        {{0, 2, KILL_MELEE, 5}, "ben killed me (Spade)", CHAT_RED},
        {{1, 3, KILL_TEAM_CHANGE, 5}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "spectator killer");
        // Without the reset the last case, which expects an empty feed, would read the line of the
        // case before it.
        chat_reset();
        receive(c.kill);
        EXPECT_EQ(players[c.kill.victim_id].alive, 0);
        if (c.text) {
            EXPECT_STREQ(chat(1).text, c.text);
            EXPECT_EQ(chat(1).color, c.color);
        } else {
            EXPECT_EQ(chat(1).text[0], 0);
        }
    }
    EXPECT_EQ(players[2].kills, 2);  // two kills of others; the fall is no kill
}

// The source of the damage is the killer's place on the ground plane: x = 10 and z = 30 of the
// internal position, without the height 20.
TEST_F(Handlers, LocalDeathStartsTheDeathFlight) {
    join(0, 0, "me");
    join(2, 1, "ben");
    players[2].pos = {10, 20, 30};
    receive(PacketKill{0, 2, KILL_WEAPON, 7});
    EXPECT_EQ(respawn_seconds, 7);
    EXPECT_EQ(countdown_beep, 255);
    EXPECT_EQ(camera.mode, CAMERA_DEATH);
    EXPECT_EQ(damage_source[0], 10.0f);
    EXPECT_EQ(damage_source[1], 30.0f);
    EXPECT_EQ(played(), std::vector<std::string>{"wav/death.wav"});
}

TEST_F(Handlers, ChatLines) {
    join(1, 0, "ann");
    join(2, -1, "watcher");
    // The local player sits in slot 5 on the green team, so a team line coloured after the local
    // team can be told from one coloured after a blue sender.
    local_player_id = 5;
    players[5].team = 1;
    // Lines to all are white and team lines take the sender's team colour, which is 0 for a
    // spectator. A system line has no prefix and is red; an unknown type such as 7 is shown as
    // plain white text.
    struct Case {
        PacketChat chat;
        const char* line;
        uint32_t color;
    } cases[] = {
        {{1, CHAT_TYPE_ALL, "hi"}, "ann (Blue): hi", CHAT_WHITE},
        {{1, CHAT_TYPE_TEAM, "go"}, "ann (Blue): go", BLUE},
        {{2, CHAT_TYPE_ALL, "hey"}, "watcher (Spectator): hey", CHAT_WHITE},
        {{2, CHAT_TYPE_TEAM, "hey"}, "watcher (Spectator): hey", 0},
        // Unconnected: no prefix, team colour of the local player's team.
        {{9, CHAT_TYPE_TEAM, "ghost"}, ": ghost", GREEN},
        {{9, CHAT_TYPE_SYSTEM, "server says"}, "server says", CHAT_RED},
        {{9, 7, "plain"}, "plain", CHAT_WHITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        receive(c.chat);
        EXPECT_STREQ(chat(0).text, c.line);
        EXPECT_EQ(chat(0).color, c.color);
    }
}

// The limit counts the whole line, prefix included, and strlen can only give 255 if the cut line
// is still terminated.
TEST_F(Handlers, LongChatLineIsCut) {
    std::string text(400, 'x');
    receive(PacketChat{9, CHAT_TYPE_ALL, text});
    EXPECT_EQ(strlen(chat(0).text), 255u);
}

// Slot 255 is no player. The reason is cut to 16 characters, here just after the space behind
// "banned", and the text does not appear in the chat.
TEST_F(Handlers, SystemChatFromServerSlotIsTheDisconnectReason) {
    receive(PacketChat{255, CHAT_TYPE_SYSTEM, "You were banned forever"});
    EXPECT_STREQ(network_disconnect_reason, "You were banned ");
    EXPECT_EQ(chat(0).text[0], 0);
}

// Such a message goes to the centre of attention in hud_message with its own sound, and leaves the
// chat channel empty.
TEST_F(Handlers, BigMessages) {
    receive(PacketChat{0, CHAT_TYPE_BIG_BEEP1, "Ten seconds"});
    EXPECT_STREQ(hud_message.text, "Ten seconds");
    EXPECT_EQ(hud_message.color, CHAT_YELLOW);
    EXPECT_EQ(hud_message.duration, 5.0f);
    EXPECT_EQ(played(), std::vector<std::string>{"wav/beep1.wav"});
    EXPECT_EQ(chat(0).text[0], 0);
}

// The player's team scores and the message names the other team's intel. The kills go from 3 to 3
// + 10 = 13.
TEST_F(Handlers, IntelCaptureScoresAndGivesTenKills) {
    join(4, 1, "cap");
    players[4].kills = 3;
    receive(PacketIntelCaptured{4, 0});
    EXPECT_EQ(players[4].kills, 13);
    EXPECT_EQ(ctf_state.score[1], 1);
    EXPECT_STREQ(chat(0).text, "cap has captured the Blue Intel");
    // The second field marks the winning capture: the team is announced and both scores go back to
    // 0 instead of reaching 2.
    receive(PacketIntelCaptured{4, 1});
    EXPECT_STREQ(hud_message.text, "Green Team Wins!");
    EXPECT_EQ(ctf_state.score[0], 0);
    EXPECT_EQ(ctf_state.score[1], 0);
}

TEST_F(Handlers, IntelTakenAndDropped) {
    join(4, 0, "run");
    receive(PacketIntelTaken{4});
    // One bit per intel: a blue player carries the green one, index 1, so the flag is 1 << 1 = 2.
    // Dropping it clears that bit.
    EXPECT_EQ(ctf_state.intel_flags, 2);
    EXPECT_EQ(ctf_state.intel[1].carrier, 4);
    EXPECT_STREQ(chat(0).text, "run has the Green Intel");
    receive(PacketIntelDropped{4, {1, 2, 3}});
    EXPECT_EQ(ctf_state.intel_flags, 0);
    // The dropped position stays in wire coordinates; z is still 3 and not 63 - 3.
    EXPECT_EQ(ctf_state.intel[1].pos.z, 3.0f);
    EXPECT_STREQ(chat(0).text, "run has dropped the Green Intel");
}

TEST_F(Handlers, TerritoryCaptureNamesTheGridCell) {
    game_mode = GAMEMODE_TC;
    territory_state.count = 2;
    // The map is divided into cells of 64 units, with letters along x and numbers along y: 70.5 /
    // 64 is column 1, "B", and 200 / 64 is row 3, shown as 4.
    territory_state.territory[1].pos = {70.5f, 200.0f, 30};
    receive(PacketTerritoryCaptured{1, 0, 1});
    EXPECT_EQ(territory_state.territory[1].team, 1);
    EXPECT_STREQ(chat(0).text, "Green have captured B4");
    EXPECT_EQ(played(), std::vector<std::string>{"wav/pickup.wav"});
    chat_reset();
    receive(PacketTerritoryCaptured{2, 0, 1});  // past the count
    EXPECT_EQ(chat(0).text[0], 0);
}

// A progress of 1.5 is cut to 1, while the rate keeps its sign and size, since a negative rate is
// valid.
TEST_F(Handlers, CaptureProgressIsClamped) {
    game_mode = GAMEMODE_TC;
    territory_state.count = 1;
    receive(PacketCaptureProgress{0, 1, -3, 1.5f});
    EXPECT_EQ(capture_progress.progress, 1.0f);
    EXPECT_EQ(capture_progress.rate, -3.0f);
}

// Where each sound went: its name, whether it was for the listener itself,
// and its position.
struct HeardSound {
    std::string name;
    bool local;
    float x, y, z;
};
// The observer is a plain function with nowhere to keep state, so its records go to this list. It
// outlives a test and must be cleared before use.
std::vector<HeardSound>& heard() {
    static std::vector<HeardSound> sounds;
    return sounds;
}
void record_heard(const Sound* s, bool local, int, float x, float y, float z) {
    heard().push_back({s->name, local, x, y, z});
}

TEST_F(Handlers, PositionAndOrientationOfTheLocalPlayer) {
    // A slot other than 0 shows that the handlers follow local_player_id; slot 0 gets its own
    // position to prove it stays put.
    local_player_id = 4;
    players[0].pos = {1, 2, 3};
    receive(PacketPosition{{10.5f, 20.25f, 30.0f}});
    EXPECT_EQ(players[4].pos.x, 10.5f);
    EXPECT_EQ(players[4].pos.y, 33.0f);  // 63 - wire z
    EXPECT_EQ(players[4].pos.z, 20.25f);
    receive(PacketOrientation{{0.6f, 0.0f, 0.8f}});
    EXPECT_EQ(players[4].orientation.x, 0.6f);
    EXPECT_EQ(players[4].orientation.y, -0.8f);  // wire z points down
    EXPECT_EQ(players[4].orientation.z, 0.0f);
    EXPECT_EQ(players[0].pos.x, 1.0f);  // nobody else moves
}

TEST_F(Handlers, FireButtonsOfOthersKeepTheirHighBitsAndStampTheTimes) {
    join(0, 0, "me");
    join(2, 1, "ben");
    players[0].fire_buttons = 0;
    receive(PacketFireButtons{0, FIRE_PRIMARY | FIRE_SECONDARY});
    EXPECT_EQ(players[0].fire_buttons, 0);  // the local player's own are ignored

    // Bit 0x04 stands for state outside the two fire buttons and must survive. In 0xFD the two low
    // bits are 01, so only the primary button is set and the result is 0x05, with the other sent
    // bits dropped.
    players[2].fire_buttons = 0x04;
    // A time of -1 cannot come from the handler, so it shows which button was stamped: the first
    // packet stamps the primary only.
    players[2].primary_time = players[2].secondary_time = -1.0f;
    receive(PacketFireButtons{2, 0xFD});  // only the two low bits count
    EXPECT_EQ(players[2].fire_buttons, 0x04 | FIRE_PRIMARY);
    EXPECT_GE(players[2].primary_time, 0.0f);
    EXPECT_EQ(players[2].secondary_time, -1.0f);
    receive(PacketFireButtons{2, FIRE_SECONDARY});
    // The low bits are replaced, not added: the primary button is released as the secondary is
    // pressed.
    EXPECT_EQ(players[2].fire_buttons, 0x04 | FIRE_SECONDARY);
    EXPECT_GE(players[2].secondary_time, 0.0f);
}

TEST_F(Handlers, HealthKindOneIsDamageAndTheSourceIsAlwaysKept) {
    // Keeps its value through kind 0, which changes the health without a hit sound or a damage
    // time. The source is still recorded, as wire x and y, the ground plane.
    damage_time = -5.0f;
    receive(PacketHealth{80, 0, {12, 34, 56}});
    EXPECT_EQ(local_player_health, 80);
    EXPECT_EQ(damage_time, -5.0f);
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(damage_source[0], 12.0f);
    EXPECT_EQ(damage_source[1], 34.0f);

    receive(PacketHealth{55, 1, {7, 8, 9}});
    EXPECT_EQ(local_player_health, 55);
    EXPECT_GE(damage_time, 0.0f);
    EXPECT_EQ(played(), std::vector<std::string>{"wav/hitplayer.wav"});
    EXPECT_EQ(damage_source[0], 7.0f);
    EXPECT_EQ(damage_source[1], 8.0f);
}

TEST_F(Handlers, GrenadeAxesAreConvertedFromTheWire) {
    receive(PacketGrenade{9, 2.5f, {100, 200, 50}, {0.1f, 0.2f, 0.3f}});
    std::vector<Grenade> seen;
    // Returning false keeps the grenade in the list; returning true would remove it, as clear_list
    // does.
    locked_list_iterate<Grenade>(&grenades, [&](Grenade* g) {
        seen.push_back(*g);
        return false;
    });
    ASSERT_EQ(seen.size(), 1u);
    const Grenade& g = seen[0];
    EXPECT_EQ(g.fuse, 2.5f);
    EXPECT_EQ(g.x, 100.0f);
    EXPECT_EQ(g.y, 13.0f);  // 63 - wire z
    EXPECT_EQ(g.z, 200.0f);
    EXPECT_EQ(g.vx, 0.1f);
    // A velocity swaps axes and flips the sign like a position, but has no offset of 63.
    EXPECT_EQ(g.vy, -0.3f);
    EXPECT_EQ(g.vz, 0.2f);
}

TEST_F(Handlers, HeldToolAboveThreeIsIgnored) {
    join(3, 0, "ann");
    for (uint8_t tool : {TOOL_SPADE, TOOL_BLOCK, TOOL_GRENADE}) {
        receive(PacketHeldTool{3, tool});
        EXPECT_EQ(players[3].held_tool, tool);
    }
    // 4 is the first value past the grenade, 255 the highest the byte can hold. Neither may
    // replace the tool set last by the loop.
    receive(PacketHeldTool{3, 4});
    receive(PacketHeldTool{3, 255});
    EXPECT_EQ(players[3].held_tool, TOOL_GRENADE);
}

TEST_F(Handlers, ObjectPositionsByGameMode) {
    // Both intels start as carried. A position for one puts it on the ground and clears only its
    // bit: 3 becomes 2, then 0.
    ctf_state.intel_flags = 3;
    receive(PacketObjectPosition{0, 9, {1, 2, 3}});
    EXPECT_EQ(ctf_state.intel_flags, 2);
    EXPECT_EQ(ctf_state.intel[0].pos.x, 1.0f);
    EXPECT_EQ(ctf_state.intel[0].pos.z, 3.0f);  // kept in wire coordinates
    receive(PacketObjectPosition{1, 9, {4, 5, 6}});
    EXPECT_EQ(ctf_state.intel_flags, 0);
    EXPECT_EQ(ctf_state.intel[1].pos.y, 5.0f);
    receive(PacketObjectPosition{2, 9, {7, 8, 9}});
    receive(PacketObjectPosition{3, 9, {10, 11, 12}});
    EXPECT_EQ(ctf_state.base[0].x, 7.0f);
    EXPECT_EQ(ctf_state.base[1].z, 12.0f);
    // Ids 0 and 1 are the intels, 2 and 3 the bases. The byte comparison shows that id 4 alters no
    // part of the state.
    CtfState before = ctf_state;
    receive(PacketObjectPosition{4, 9, {99, 99, 99}});
    EXPECT_EQ(memcmp(&before, &ctf_state, sizeof before), 0);

    game_mode = GAMEMODE_TC;
    territory_state.count = 2;
    // In this mode the id is a territory index, and the next field sets the team that owns it.
    receive(PacketObjectPosition{1, 1, {20, 30, 40}});
    EXPECT_EQ(territory_state.territory[1].pos.x, 20.0f);
    EXPECT_EQ(territory_state.territory[1].pos.z, 40.0f);
    EXPECT_EQ(territory_state.territory[1].team, 1);
    receive(PacketObjectPosition{2, 0, {50, 50, 50}});  // past the count
    EXPECT_EQ(territory_state.territory[2].pos.x, 0.0f);
}

TEST_F(Handlers, RestockRefillsTheLocalCountersForTheWeapon) {
    join(0, 0, "me", WEAPON_SHOTGUN);
    local_player_health = 3;
    // Every counter starts at a wrong value, so each expected one must come from the restock: 6
    // and 48 are the shotgun's magazine and reserve.
    local_player_blocks = local_player_grenades = local_player_ammo = 0;
    local_player_ammo_reserve = 0;
    local_player_reloading = 1;
    receive_raw(PACKET_RESTOCK, {0});
    EXPECT_EQ(local_player_health, 100);
    EXPECT_EQ(local_player_blocks, 50);
    EXPECT_EQ(local_player_grenades, 3);
    EXPECT_EQ(local_player_ammo, 6);
    EXPECT_EQ(local_player_ammo_reserve, 48);
    EXPECT_EQ(local_player_reloading, 0);
    EXPECT_EQ(played(), std::vector<std::string>{"wav/switch.wav"});
}

TEST_F(Handlers, FogColourFromTheWireOrder) {
    // The first byte goes to the last channel: 51 ends up as 0.2 in blue and 255 as 1.0 in red.
    receive(PacketFogColour{{51, 102, 255}});  // blue, green, red
    EXPECT_EQ(fog_colour[0], 1.0f);
    EXPECT_EQ(fog_colour[1], 102 / 255.0f);
    EXPECT_EQ(fog_colour[2], 51 / 255.0f);
}

TEST_F(Handlers, ReloadOfTheLocalPlayerAndOfAnother) {
    // The default observer records names only; this one also keeps the position. The base TearDown
    // removes it.
    sound_set_observer(record_heard);
    heard().clear();
    join(0, 0, "me");
    local_player_ammo = 0;
    local_player_ammo_reserve = 0;
    // The local player takes both counts as sent and hears nothing from this packet.
    receive(PacketReload{0, 7, 21});  // the server's counts for the local player
    EXPECT_EQ(local_player_ammo, 7);
    EXPECT_EQ(local_player_ammo_reserve, 21);
    EXPECT_TRUE(heard().empty());

    struct Case {
        uint8_t weapon;
        const char* sound;
        int ammo, reserve;
    } cases[] = {
        {WEAPON_RIFLE, "wav/semireload.wav", 10, 50},
        {WEAPON_SMG, "wav/smgreload.wav", 30, 120},
        {WEAPON_SHOTGUN, "wav/shotgunreload.wav", 6, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        heard().clear();
        join(5, 1, "ben", c.weapon);
        players[5].pos = {40, 20, 60};
        // Low counts make the refill visible: the handler gives the full magazine and reserve of
        // the weapon, not the 2 and 3 from the packet.
        players[5].ammo = players[5].ammo_reserve = 1;
        receive(PacketReload{5, 2, 3});  // the counts are not used
        EXPECT_EQ(players[5].ammo, c.ammo);
        EXPECT_EQ(players[5].ammo_reserve, c.reserve);
        ASSERT_EQ(heard().size(), 1u);
        EXPECT_EQ(heard()[0].name, c.sound);
        EXPECT_FALSE(heard()[0].local);
        EXPECT_EQ(heard()[0].x, 40.0f);
        EXPECT_EQ(heard()[0].y, 20.0f);
        EXPECT_EQ(heard()[0].z, 60.0f);
    }
    // The reloads of slot 5 must not have leaked into the local player's counters.
    EXPECT_EQ(local_player_ammo, 7);
}

TEST_F(Handlers, ChangeWeaponOfAnotherButNotOfTheLocalPlayer) {
    join(0, 0, "me", WEAPON_RIFLE);
    join(6, 1, "ben", WEAPON_RIFLE);
    receive(PacketChangeWeapon{6, WEAPON_SHOTGUN});
    EXPECT_EQ(players[6].weapon, WEAPON_SHOTGUN);
    // Capture starts after the packet for the other player, so the warning found can only come
    // from the one for the local player.
    testing::internal::CaptureStderr();
    receive(PacketChangeWeapon{0, WEAPON_SMG});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(players[0].weapon, WEAPON_RIFLE);
    EXPECT_NE(err.find("Unexpected ChangeWeaponPacket"), std::string::npos);
}

TEST_F(Handlers, WinningTerritoryCapture) {
    game_mode = GAMEMODE_TC;
    territory_state.count = 3;
    // The far corner of the grid: 511 / 64 is column 7, "H", and 0.5 / 64 is row 0, shown as 1.
    territory_state.territory[2].pos = {511.0f, 0.5f, 30};
    // The second field marks the winning capture. It swaps the pickup sound for the horn, turns
    // the line red and adds the big message.
    receive(PacketTerritoryCaptured{2, 1, 0});
    EXPECT_EQ(territory_state.territory[2].team, 0);
    EXPECT_STREQ(chat(0).text, "Blue have captured H1");
    EXPECT_EQ(chat(0).color, CHAT_RED);
    EXPECT_STREQ(hud_message.text, "Blue Team Wins!");
    EXPECT_EQ(hud_message.color, CHAT_RED);
    EXPECT_EQ(hud_message.duration, 5.0f);
    EXPECT_EQ(played(), std::vector<std::string>{"wav/horn.wav"});
}

TEST_F(Handlers, SpawnResetsTheSlotAndTheLocalCounters) {
    local_player_id = 7;
    // A used-up count, so the 50 expected below proves that the spawn refills it.
    local_player_blocks = 3;
    PacketSpawn s{};
    s.player_id = 7;
    s.weapon = WEAPON_SMG;
    s.team = 1;
    s.pos = {10, 20, 30};
    // The player's name field keeps 19 characters, but the join line is written from the packet
    // and shows all of the name.
    s.name = "a name longer than twenty characters";
    receive(s);
    const Player& p = players[7];
    EXPECT_EQ(p.connected, 1);
    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(p.held_tool, TOOL_GUN);
    EXPECT_EQ(p.pos.y, 33.0f);
    EXPECT_EQ(p.orientation.x, -1.0f);
    EXPECT_EQ(strlen(p.name), 19u);
    EXPECT_EQ(p.ammo, 30);
    EXPECT_EQ(local_player_blocks, 50);
    EXPECT_EQ(local_player_ammo_reserve, 120);
    EXPECT_EQ(network_spawned, 1);
    EXPECT_EQ(camera.mode, CAMERA_FIRST_PERSON);
    EXPECT_STREQ(chat(0).text, "a name longer than twenty characters joined the Green team");

    // The join line of a PlayerInfo also names the player in full.
    join(8, 0, "another name of more than twenty");
    EXPECT_STREQ(players[8].name, "another name of mor");
    EXPECT_STREQ(chat(0).text, "another name of more than twenty joined the Blue team");
}

TEST_F(Handlers, PlayerLeftAndProperties) {
    join(6, 0, "gone");
    // Must be 0 after the player leaves, so a later player in this slot does not inherit the
    // score. The message still needs the old name.
    players[6].kills = 9;
    receive(PacketPlayerLeft{6});
    EXPECT_EQ(players[6].connected, 0);
    EXPECT_EQ(players[6].kills, 0);
    EXPECT_STREQ(chat(0).text, "gone disconnected");

    // The first field is a sub-type and only 0 is applied; the later packet with 1 would set the
    // health to 99. A score of 1000 does not fit in one byte, so a narrowed value would show here.
    receive(PacketPlayerProperties{0, 0, 42, 7, 1, 5, 20, 1000});
    EXPECT_EQ(local_player_health, 42);
    EXPECT_EQ(local_player_ammo_reserve, 20);
    EXPECT_EQ(players[0].kills, 1000);
    receive(PacketPlayerProperties{1, 0, 99, 7, 1, 5, 20, 3});  // sub-type 1
    EXPECT_EQ(local_player_health, 42);
}

// Map edits: block (x, y, z) in map coordinates.
TEST_F(Handlers, BuildUsesTheActingPlayersColour) {
    join(2, 0, "builder");
    // The colour belongs to the player who sent it, and a later build by the same player uses it.
    // The store keeps blue in the low byte: 30 | 20 << 8 | 10 << 16.
    receive(PacketBlockColour{2, {30, 20, 10}});  // wire order blue, green, red
    receive(PacketBlockEdit{2, BLOCK_ACTION_BUILD, 100, 120, 50});
    EXPECT_TRUE(map_is_solid(100, 120, 50));
    EXPECT_EQ(map_get_color(100, 120, 50) & 0xFFFFFF, 30u | 20u << 8 | 10u << 16);
    EXPECT_EQ(played(), std::vector<std::string>{"wav/build.wav"});
    // The list only grows, so it is emptied to show that the repeated build adds no sound.
    played().clear();
    receive(PacketBlockEdit{2, BLOCK_ACTION_BUILD, 100, 120, 50});  // already solid: silent
    EXPECT_TRUE(played().empty());
    receive(PacketBlockEdit{2, BLOCK_ACTION_BUILD, 512, 120, 50});  // outside: ignored
}

TEST_F(Handlers, DestroyMakesDebrisAndQueuesNeighbours) {
    fill(100, 100, 100, 100, 40, 42, 0x0000FF);  // red in the store's byte order
    receive(PacketBlockEdit{1, BLOCK_ACTION_DESTROY, 100, 100, 41});
    EXPECT_FALSE(map_is_solid(100, 100, 41));
    EXPECT_EQ(particles.count, 8u);
    // Debris in the packed colour: the store keeps blue low, so 0x0000FF is blue there.
    EXPECT_EQ(((Particle*)particles.data)->color, 0xFF0000u);
    std::vector<BlockPosition> queued;
    // No worker empties the queue in these tests, so it holds just what the edit put there. The
    // four side neighbours are air and are not queued.
    game_world::drain_block_checks(&queued);
    ASSERT_EQ(queued.size(), 2u);  // the blocks above and below (world y 22 and 23)
    receive(PacketBlockEdit{1, BLOCK_ACTION_DESTROY, 5, 5, 63});  // the bottom layer stays
    EXPECT_TRUE(map_is_solid(5, 5, 63));
}

TEST_F(Handlers, SpadeRemovesThreeBlocksAboveTheBottomLayers) {
    fill(50, 50, 50, 50, 58, 62);
    // The spade takes the block aimed at and one on each side in depth: 59, 60 and 61. The blocks
    // at 58 and 62 border on that range and stay.
    receive(PacketBlockEdit{1, BLOCK_ACTION_SPADE, 50, 50, 60});
    for (int z : {59, 60, 61}) EXPECT_FALSE(map_is_solid(50, 50, z)) << z;
    EXPECT_TRUE(map_is_solid(50, 50, 58));
    EXPECT_TRUE(map_is_solid(50, 50, 62));
    receive(PacketBlockEdit{1, BLOCK_ACTION_SPADE, 50, 50, 62});  // nothing at 61..63 goes
    EXPECT_TRUE(map_is_solid(50, 50, 62));
}

TEST_F(Handlers, GrenadeEditAtDepth61KeepsDepth62) {
    // The edit around (201, 201, 61) covers a cube of 3 cells a side, depths 60 to 62. Depth 62 is
    // filled to show it is spared; 59 lies just outside the cube.
    fill(200, 202, 200, 202, 59, 62);
    receive(PacketBlockEdit{1, BLOCK_ACTION_GRENADE, 201, 201, 61});
    for (int x = 200; x <= 202; x++)
        for (int y = 200; y <= 202; y++) {
            EXPECT_FALSE(map_is_solid(x, y, 60));
            EXPECT_FALSE(map_is_solid(x, y, 61));
            EXPECT_TRUE(map_is_solid(x, y, 62));
            EXPECT_TRUE(map_is_solid(x, y, 59));
        }
    std::vector<BlockPosition> queued;
    game_world::drain_block_checks(&queued);
    // The layer at depth 59 has lost what it stood on, so blocks of it must be queued for the
    // support check.
    EXPECT_FALSE(queued.empty());
}

TEST_F(Handlers, BlockLineFillsOnlyEmptyCells) {
    join(2, 0, "liner");
    receive(PacketBlockColour{2, {0, 0, 200}});
    // A block already in the middle of the line, in another colour, so overwriting it would show.
    fill(12, 12, 10, 10, 30, 30, 0x00FF00);
    receive(PacketBlockLine{2, {10, 10, 30}, {14, 10, 30}});
    for (int x = 10; x <= 14; x++) EXPECT_TRUE(map_is_solid(x, 10, 30)) << x;
    EXPECT_EQ(map_get_color(12, 10, 30) & 0xFFFFFF, 0x00FF00u);  // kept its colour
    EXPECT_EQ(map_get_color(11, 10, 30) & 0xFFFFFF, 0xC80000u);  // red 200, stored blue-low
    // One sound for the whole line, not one for each block placed.
    EXPECT_EQ(played(), std::vector<std::string>{"wav/build.wav"});
}

// Random payloads of every length, in both game modes, and then the game
// simulated with whatever state they left (positions may be huge or NaN).
TEST_F(Handlers, ShortAndRandomPayloadsAreSurvived) {
    // A fixed seed gives the same payloads in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Time runs on through both modes and never steps back, as the update functions get it in
    // play.
    float now = 30.0f;
    for (uint8_t mode : {GAMEMODE_CTF, GAMEMODE_TC}) {
        game_mode = mode;
        territory_state.count = 16;
        for (int id = 0; id < 256; id++) {
            if (!table[id]) continue;
            // Lengths 0 to 39 include the empty payload and many that end in the middle of a
            // field.
            for (size_t length = 0; length < 40; length++) {
                std::vector<uint8_t> payload(length);
                for (uint8_t& b : payload) b = (uint8_t)rng();
                table[id](payload.data(), payload.size());
            }
            // A few steps after each id use the state its payloads left, before the next id's
            // handler can overwrite it.
            for (int i = 0; i < 3; i++) {
                now += PHYSICS_DT;
                physics_step(now);
                players_smooth_orientation(PHYSICS_DT);
                tracers_update(PHYSICS_DT, now);
                particles_update(PHYSICS_DT, now);
            }
        }
    }
    // There is no value to compare: the test passes if nothing crashes and the sanitizers, where
    // enabled, stay quiet.
    SUCCEED();
}

}  // namespace

// Every position or direction a server can send, with values no game step can
// use: each packet is refused whole and the state it would have changed stays.
TEST_F(Handlers, UnusablePositionsAndDirectionsAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Not a number and infinity have no cell, 3e9 is beyond the range of a 32-bit int, and 1025 is
    // an ordinary number just past the accepted limit of 1024.
    const float bad_values[] = {nan, inf, -inf, 3e9f, -3e9f, 1025.0f};
    join(3, 0, "other");
    // Gives the local slot the same connected player on team 0, so a spawn that got through would
    // show as team 1.
    players[0] = players[3];
    local_player_id = 0;
    game_mode = GAMEMODE_TC;
    territory_state.count = 1;
    for (float bad : bad_values) {
        SCOPED_TRACE(bad);
        const Vec3f pos0 = {100, 30, 200}, dir0 = {0, 0, 1};
        for (int id : {0, 3}) {
            // Set again for each bad value, so a change let through by one value is not blamed on
            // the next.
            players[id].pos = players[id].render_pos = pos0;
            players[id].orientation = dir0;
            players[id].alive = players[id].connected = 1;
        }
        const Float3 good = {5, 6, 7};
        territory_state.territory[0].pos = good;
        ctf_state.intel[1].pos = good;
        damage_source[0] = 1, damage_source[1] = 2;

        for (int axis = 0; axis < 3; axis++) {
            // Only one component is bad at a time, so a check that forgets an axis fails here.
            Float3 v = good;
            (&v.x)[axis] = bad;
            receive(PacketPosition{v});
            receive(PacketOrientation{v});
            PacketPlayerMotionEntry e{3, v, {0, 1, 0}};
            // One entry has a bad position, the other a bad direction. The good halves convert to
            // pos0 and dir0, so only a bad half that was taken can change what is checked below.
            PacketPlayerMotionEntry turn{3, {100, 200, 33}, v};
            for (const PacketPlayerMotionEntry& entry : {e, turn}) {
                uint8_t buf[64];
                ByteWriter w = bytes_writer(buf, sizeof buf);
                ASSERT_TRUE(packet_write_player_motion(&w, &entry, 1, true));
                receive_raw(PACKET_PLAYER_MOTION, std::vector<uint8_t>(buf, buf + w.size));
            }
            PacketSpawn s{};
            s.player_id = 0;
            s.team = 1;
            s.pos = v;
            s.name = "x";
            receive(s);
            receive(PacketObjectPosition{0, 1, v});
            join(4, 1, "carrier");
            // A dropped intel belongs to this mode. The mode is switched back because the object
            // position of the next axis must again address a territory.
            game_mode = GAMEMODE_CTF;
            receive(PacketIntelDropped{4, v});
            game_mode = GAMEMODE_TC;
            // Here only the source is refused: the health of 80 is applied, while damage_source
            // keeps the 1 and 2 set above.
            PacketHealth h{};
            h.health = 80;
            h.kind = 1;
            h.source = v;
            receive(h);
        }
        for (int id : {0, 3}) {
            EXPECT_EQ(players[id].pos.x, pos0.x);
            EXPECT_EQ(players[id].pos.y, pos0.y);
            EXPECT_EQ(players[id].pos.z, pos0.z);
            EXPECT_EQ(players[id].orientation.z, dir0.z);
        }
        EXPECT_EQ(players[0].team, 0);  // the spawn did not happen
        EXPECT_EQ(territory_state.territory[0].pos.x, good.x);
        EXPECT_EQ(territory_state.territory[0].team, 0);
        EXPECT_EQ(ctf_state.intel[1].pos.x, good.x);
        EXPECT_EQ(damage_source[0], 1.0f);
        EXPECT_EQ(local_player_health, 80);  // the rest of the health packet stays
    }

    // Just inside the accepted box, a position is taken.
    receive(PacketPosition{{-512, 1024, 576}});
    EXPECT_EQ(players[0].pos.x, -512.0f);
    // The limits apply to wire coordinates: z = 576 is accepted although it becomes a height of 63
    // - 576 = -513.
    EXPECT_EQ(players[0].pos.y, 63.0f - 576.0f);
}
