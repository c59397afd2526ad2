// Weapons and tools: shots, block damage, reloads, the spade, building and
// block lines, with the server-bound messages recorded from tools_outbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/camera.h"
#include "game/weapon.h"
#include "game_world.h"

namespace {

using game_world::fill;
using game_world::played;

struct Sent {
    std::string what;
    int a = 0, b = 0;
    BlockCell cell{}, end{};
};

std::vector<Sent>& sent() {
    static std::vector<Sent> messages;
    return messages;
}

ToolsOutbox recording_outbox() {
    ToolsOutbox o{};
    o.connected = [] { return true; };
    o.orientation = [](Vec3f) { sent().push_back({"orientation"}); };
    o.fire_buttons = [](uint8_t b) {
        static int last = -1;
        if (b == last) return;
        last = b;
        sent().push_back({"fire_buttons", b});
    };
    o.hit = [](int victim, int part) { sent().push_back({"hit", victim, part}); };
    o.block_edit = [](int action, BlockCell c) { sent().push_back({"block_edit", action, 0, c}); };
    o.block_line = [](BlockCell s, BlockCell e) { sent().push_back({"block_line", 0, 0, s, e}); };
    o.reload = [](int m, int r) { sent().push_back({"reload", m, r}); };
    return o;
}

// Stand-in for the body-part boxes: a sphere of radius 0.5 around the head
// (head part) and one 1.5 below it (torso).
bool sphere_test(const Player* p, Vec3f o, Vec3f d, int* part, float* distance) {
    bool hit = false;
    for (int k = 0; k < 2; k++) {
        Vec3f c = {p->pos.x, p->pos.y - 1.5f * (float)k, p->pos.z};
        Vec3f oc = {o.x - c.x, o.y - c.y, o.z - c.z};
        float b = oc.x * d.x + oc.y * d.y + oc.z * d.z;
        float q = oc.x * oc.x + oc.y * oc.y + oc.z * oc.z - 0.25f;
        float disc = b * b - q;
        if (disc < 0) continue;
        float t = -b - std::sqrt(disc);
        if (t < 0 || (hit && t >= *distance)) continue;
        hit = true;
        *distance = t;
        *part = k == 0 ? PART_HEAD : PART_TORSO;
    }
    return hit;
}

class Tools : public game_world::GameWorld {
protected:
    void SetUp() override {
        GameWorld::SetUp();
        sent().clear();
        tools_outbox = recording_outbox();
        hit_test_player = nullptr;
        weapon_menu_open = false;
        camera.mode = CAMERA_FIRST_PERSON;

        // The local player stands with its eye at (100.5, 31.5, 100.5)
        // looking along +x.
        Player* p = local();
        p->connected = p->alive = 1;
        p->team = 0;
        p->pos = p->render_pos = {100.5f, 30.4f, 100.5f};
        p->orientation = {1, 0, 0};
        camera.pos = {100.5f, 31.5f, 100.5f};
        camera.yaw = CAMERA_YAW_PLUS_X;
        camera.pitch = CAMERA_PITCH_LEVEL;
        p->item_ready_time = p->item_use_time = p->item_switch_time = -10.0f;
        p->item_switching = 0;
        p->spade_time = 0;
        p->spade_mode = p->spade_swinging = 0;
    }
    void TearDown() override {
        tools_outbox = {};
        hit_test_player = nullptr;
        GameWorld::TearDown();
    }
    Player* local() { return &players[local_player_id]; }
    int count_casings() {
        int n = 0;
        locked_list_iterate<Particle>(&particles, [&](Particle* p) {
            n += p->type != PARTICLE_PLAIN;
            return false;
        });
        return n;
    }
    void hold_gun(int weapon, int magazine, int reserve) {
        local()->held_tool = TOOL_GUN;
        local()->weapon = (uint8_t)weapon;
        local_player_ammo = (uint8_t)magazine;
        local_player_ammo_reserve = (uint8_t)reserve;
    }
    // A wall across the view at internal x = `x`, heights 20..40.
    void wall_at(int x) { fill(x, x, 90, 110, 63 - 40, 63 - 20); }
    int count(const std::string& what, int a = -1) const {
        int n = 0;
        for (const Sent& s : sent()) n += s.what == what && (a < 0 || s.a == a);
        return n;
    }
    // tools_update every 1/60 s from `from` for `seconds`.
    float run(float from, float seconds) {
        float t = from;
        for (int i = 0; i < (int)std::lround(seconds * 60.0f); i++) tools_update(t += 1.0f / 60.0f);
        return t;
    }
    float now = 100.0f;
};

TEST_F(Tools, SpreadGeneratorAndItsHalvings) {
    EXPECT_EQ(weapon_spread_random(), 41);
    EXPECT_EQ(weapon_spread_random(), 18467);
    EXPECT_EQ(weapon_spread_random(), 6334);

    // The same draws give half the offset while aiming, a quarter while aiming
    // and crouching; crouching does not narrow the shotgun.
    struct Case {
        int weapon;
        uint8_t buttons, keys;
        float factor;
    } cases[] = {
        {WEAPON_RIFLE, 0, 0, 1.0f},
        {WEAPON_RIFLE, FIRE_SECONDARY, 0, 0.5f},
        {WEAPON_RIFLE, 0, INPUT_CROUCH, 0.5f},
        {WEAPON_SMG, 0, INPUT_CROUCH, 0.5f},
        {WEAPON_SMG, FIRE_SECONDARY, INPUT_CROUCH, 0.25f},
        {WEAPON_SHOTGUN, 0, INPUT_CROUCH, 1.0f},
    };
    for (const Case& c : cases) {
        Player p{};
        p.weapon = (uint8_t)c.weapon;
        Vec3f base = {0, 0, 0};
        weapon_spread_seed = 1;
        weapon_apply_spread(&p, &base);
        p.fire_buttons = c.buttons;
        p.input_keys = c.keys;
        Vec3f d = {0, 0, 0};
        weapon_spread_seed = 1;
        weapon_apply_spread(&p, &d);
        EXPECT_FLOAT_EQ(d.x, base.x * c.factor) << c.weapon;
        EXPECT_FLOAT_EQ(d.z, base.z * c.factor) << c.weapon;
        // First pair (41, 18467) on x.
        EXPECT_FLOAT_EQ(base.x, (41.0f - 18467.0f) / 16383.0f * weapon_rules(c.weapon).spread);
    }
}

TEST_F(Tools, HitsNeededToRequestABlocksDestruction) {
    struct Case {
        int weapon, shots;
    } cases[] = {{WEAPON_RIFLE, 2}, {WEAPON_SMG, 3}};
    for (const Case& c : cases) {
        SetUp();
        wall_at(103);
        hold_gun(c.weapon, 30, 0);
        for (int i = 1; i < c.shots; i++) gun_fire(now + 0.5f * (float)i);
        EXPECT_EQ(count("block_edit"), 0) << c.weapon;
        gun_fire(now + 0.5f * (float)c.shots);
        ASSERT_EQ(count("block_edit", BLOCK_EDIT_DESTROY), 1) << c.weapon;
        const Sent& edit = sent()[sent().size() - 1];
        EXPECT_EQ(edit.cell.x, 103);
        EXPECT_EQ(edit.cell.y, 31);
        EXPECT_EQ(edit.cell.z, 100);
        EXPECT_EQ(block_damage_of(103, 31, 100), 100);

        // The server has not removed it yet: within 5 s nothing more is asked.
        for (int i = 1; i <= 8; i++) gun_fire(now + 0.5f * (float)(c.shots + i));
        EXPECT_EQ(count("block_edit"), 1) << c.weapon;
        gun_fire(now + 0.5f * (float)c.shots + 5.1f);
        EXPECT_EQ(count("block_edit"), 2) << c.weapon;
    }
}

TEST_F(Tools, ShotgunShotSendsEightOrientationsAndFivePelletsBreakABlock) {
    wall_at(103);
    hold_gun(WEAPON_SHOTGUN, 6, 0);
    local()->fire_buttons = FIRE_PRIMARY;
    gun_fire(now);
    EXPECT_EQ(count("orientation"), 8);
    EXPECT_EQ(count("fire_buttons"), 1);  // only the change is sent
    EXPECT_EQ(count("block_edit", BLOCK_EDIT_DESTROY), 1);
    EXPECT_EQ(count("hit"), 0);
    EXPECT_EQ(tracers.count, 8u);
    EXPECT_EQ(count_casings(), 1);
    EXPECT_EQ(std::count(played().begin(), played().end(), "wav/shotgunshoot.wav"), 1);
}

TEST_F(Tools, ShotgunPelletsReportHitsOnTheNearestPlayerOnly) {
    hit_test_player = sphere_test;
    hold_gun(WEAPON_SHOTGUN, 6, 0);
    // Two enemies in line: the nearer one takes every pellet; the shooter
    // itself is never hit.
    for (int id : {5, 6}) {
        Player* e = &players[id];
        e->connected = e->alive = 1;
        e->team = 1;
    }
    players[5].pos = players[5].render_pos = {104.5f, 31.5f, 100.5f};
    players[6].pos = players[6].render_pos = {108.5f, 31.5f, 100.5f};
    local()->pos = {101.5f, 31.5f, 100.5f};  // its own head box lies in the way
    gun_fire(now);
    EXPECT_EQ(count("orientation"), 8);
    EXPECT_GE(count("hit"), 1);
    EXPECT_LE(count("hit"), 8);
    for (const Sent& s : sent())
        if (s.what == "hit") {
            EXPECT_EQ(s.a, 5);
            EXPECT_EQ(s.b, PART_HEAD);
        }

    // A wall in front of the player hides it.
    sent().clear();
    wall_at(102);
    gun_fire(now + 1.0f);
    EXPECT_EQ(count("hit"), 0);
}

TEST_F(Tools, RecoilKicksUpAndSidewaysByTheClock) {
    hold_gun(WEAPON_RIFLE, 10, 0);
    // 100 ms: bit 9 clear, (100 - 255.5) * 0.0001 negated; 600 ms: bit 9 set.
    struct Case {
        float time;
        float yaw_change;
    } cases[] = {{0.1f, 0.01555f}, {0.6f, -0.01675f}};
    for (const Case& c : cases) {
        camera.yaw = 3.0f;
        camera.pitch = CAMERA_PITCH_LEVEL;
        gun_fire(c.time);
        EXPECT_NEAR(camera.yaw - 3.0f, c.yaw_change, 1e-5f) << c.time;
        EXPECT_NEAR(camera.pitch, CAMERA_PITCH_LEVEL - 0.05f, 1e-6f);
    }
    // Walking without aiming doubles it.
    local()->input_keys = INPUT_FORWARD;
    camera.pitch = CAMERA_PITCH_LEVEL;
    gun_fire(0.1f);
    EXPECT_NEAR(camera.pitch, CAMERA_PITCH_LEVEL - 0.1f, 1e-6f);
}

TEST_F(Tools, AutomaticFireEmptiesTheMagazineAtTheFireInterval) {
    hold_gun(WEAPON_SMG, 4, 30);
    local()->fire_buttons = FIRE_PRIMARY;
    float t = run(now, 0.25f);
    EXPECT_EQ(local_player_ammo, 1);  // shots at 0, 0.1 and 0.2 s
    t = run(t, 1.0f);
    EXPECT_EQ(local_player_ammo, 0);
    EXPECT_EQ(local_player_ammo_reserve, 30);
    EXPECT_EQ(std::count(played().begin(), played().end(), "wav/smgshoot.wav"), 4);
    EXPECT_EQ(local()->held_tool, TOOL_GUN);

    // No fire while a menu is open or right after a tool switch.
    hold_gun(WEAPON_SMG, 4, 30);
    weapon_menu_open = true;
    t = run(t, 0.5f);
    EXPECT_EQ(local_player_ammo, 4);
    weapon_menu_open = false;
    local()->item_ready_time = t;
    t = run(t, 0.4f);
    EXPECT_EQ(local_player_ammo, 4);
    run(t, 0.2f);
    EXPECT_LT(local_player_ammo, 4);
}

TEST_F(Tools, ShotgunReloadsShellByShellAndCanBeCancelled) {
    hold_gun(WEAPON_SHOTGUN, 3, 2);
    reload_start(now);
    ASSERT_EQ(count("reload"), 1);
    EXPECT_EQ(sent()[0].a, 3);  // the counts before the reload
    EXPECT_EQ(sent()[0].b, 2);
    EXPECT_TRUE(local_player_reloading);
    float t = run(now, 0.55f);
    EXPECT_EQ(local_player_ammo, 4);
    EXPECT_EQ(local_player_ammo_reserve, 1);
    t = run(t, 0.55f);
    EXPECT_EQ(local_player_ammo, 5);
    EXPECT_EQ(local_player_ammo_reserve, 0);
    EXPECT_FALSE(local_player_reloading);
    run(t, 1.0f);
    EXPECT_EQ(local_player_ammo, 5);
    reload_start(t);  // empty reserve: nothing
    EXPECT_EQ(count("reload"), 1);

    hold_gun(WEAPON_SHOTGUN, 1, 10);
    reload_start(now);
    t = run(now, 0.55f);
    EXPECT_EQ(local_player_ammo, 2);
    reload_cancel();
    run(t, 2.0f);
    EXPECT_EQ(local_player_ammo, 2);
    EXPECT_EQ(local_player_ammo_reserve, 9);
}

TEST_F(Tools, RifleReloadFillsAfterTwoAndAHalfSeconds) {
    hold_gun(WEAPON_RIFLE, 4, 3);
    reload_start(now);
    float t = run(now, 2.4f);
    EXPECT_EQ(local_player_ammo, 4);
    EXPECT_TRUE(local()->item_switching);  // the gun is busy meanwhile
    run(t, 0.2f);
    EXPECT_EQ(local_player_ammo, 7);
    EXPECT_EQ(local_player_ammo_reserve, 0);
    EXPECT_FALSE(local_player_reloading);

    hold_gun(WEAPON_RIFLE, 10, 20);  // full: no reload
    reload_start(now);
    EXPECT_FALSE(local_player_reloading);
    reload_cancel();  // only the shotgun's reload is cancelled
    hold_gun(WEAPON_RIFLE, 2, 20);
    reload_start(now);
    reload_cancel();
    EXPECT_TRUE(local_player_reloading);
}

TEST_F(Tools, EveryWeaponReloadsByItsOwnClock) {
    // Rifle and SMG fill the magazine 2.5 s after the start and finish what
    // they started; the shotgun loads a shell every 0.5 s and stops when asked.
    struct Case {
        int weapon;
        float seconds;
        int loaded;
        bool cancellable;
    } cases[] = {
        {WEAPON_RIFLE, 2.5f, 10, false},
        {WEAPON_SMG, 2.5f, 30, false},
        {WEAPON_SHOTGUN, 0.5f, 2, true},
    };
    for (const Case& c : cases) {
        hold_gun(c.weapon, 1, 40);
        float start = now + 10.0f * (float)c.weapon;
        reload_start(start);
        reload_cancel();
        EXPECT_EQ(!local_player_reloading, c.cancellable) << c.weapon;
        reload_start(start);
        float t = run(start, c.seconds - 0.05f);
        EXPECT_EQ(local_player_ammo, 1) << c.weapon;
        run(t, 0.1f);
        EXPECT_EQ(local_player_ammo, c.loaded) << c.weapon;
        local_player_reloading = 0;
    }
}

TEST_F(Tools, BuildingNeedsAReachableCellAboveTheGround) {
    struct Case {
        const char* what;
        float eye_y;
        int wall_x;  // the block is built in front of it
        bool built;
    } cases[] = {
        {"4.5 blocks away", 31.5f, 106, true},
        {"5.5 blocks away", 31.5f, 107, false},
        {"own cell", 31.5f, 101, false},
        {"height 2", 2.5f, 103, true},
        {"height 1", 1.5f, 103, false},
    };
    for (const Case& c : cases) {
        SetUp();
        fill(c.wall_x, c.wall_x, 90, 110, 63 - 40, 63 - 0);
        camera.pos.y = c.eye_y;
        local()->held_tool = TOOL_BLOCK;
        local()->fire_buttons = FIRE_PRIMARY;
        local_player_blocks = 10;
        tools_update(now);
        EXPECT_EQ(count("block_edit", BLOCK_EDIT_BUILD), c.built ? 1 : 0) << c.what;
        EXPECT_EQ(local_player_blocks, c.built ? 9 : 10) << c.what;
        if (c.built) {
            EXPECT_EQ(sent().back().cell.x, c.wall_x - 1) << c.what;
            // Holding the button builds again only after 0.5 s.
            tools_update(now + 0.4f);
            EXPECT_EQ(count("block_edit"), 1) << c.what;
            tools_update(now + 0.55f);
            EXPECT_EQ(count("block_edit"), 2) << c.what;
        }
    }
}

TEST_F(Tools, BlockLineIsSentOnlyWhenTheBlocksSuffice) {
    local_player_blocks = 50;
    EXPECT_EQ(tools_block_line({100, 10, 100}, {109, 10, 100}, now), 10);
    ASSERT_EQ(count("block_line"), 1);
    EXPECT_EQ(sent()[0].end.x, 109);
    EXPECT_EQ(local_player_blocks, 40);
    EXPECT_EQ(local()->item_use_time, now);

    // 100 cells are cut to 64, still more than the 40 blocks left.
    EXPECT_EQ(tools_block_line({100, 10, 100}, {199, 10, 100}, now), 0);
    EXPECT_EQ(count("block_line"), 1);
    EXPECT_EQ(local_player_blocks, 40);
    BlockCell cells[BLOCK_LINE_MAX];
    EXPECT_EQ(block_line({0, 100, 10}, {99, 100, 10}, cells), 64);
    EXPECT_EQ(cells[63].x, 63);
}

TEST_F(Tools, SpadeDigsWithTwoSwingsAndGainsABlock) {
    wall_at(102);
    local()->held_tool = TOOL_SPADE;
    local()->fire_buttons = FIRE_PRIMARY;
    local_player_blocks = 49;
    tools_update(now);
    EXPECT_EQ(count("block_edit"), 0);
    tools_update(now + 0.1f);  // too soon for a second swing
    tools_update(now + 0.25f);
    ASSERT_EQ(count("block_edit", BLOCK_EDIT_DESTROY), 1);
    EXPECT_EQ(sent().back().cell.x, 102);
    EXPECT_EQ(local_player_blocks, 50);
    EXPECT_EQ(std::count(played().begin(), played().end(), "wav/hitground.wav"), 2);

    // Swinging at the air.
    SetUp();
    local()->held_tool = TOOL_SPADE;
    local()->fire_buttons = FIRE_PRIMARY;
    tools_update(now);
    EXPECT_EQ(std::count(played().begin(), played().end(), "wav/woosh.wav"), 1);
}

TEST_F(Tools, SpadeColumnDigNeedsMoreThanOneSecondHeld) {
    wall_at(102);
    local()->held_tool = TOOL_SPADE;
    local()->fire_buttons = FIRE_SECONDARY;
    for (float dt : {0.0f, 0.5f, 1.0f}) tools_update(now + dt);
    EXPECT_EQ(count("block_edit"), 0);
    tools_update(now + 1.05f);
    ASSERT_EQ(count("block_edit", BLOCK_EDIT_COLUMN), 1);
    EXPECT_EQ(sent().back().cell.x, 102);
    // Releasing and pressing again winds up anew.
    local()->fire_buttons = 0;
    tools_update(now + 1.5f);
    local()->fire_buttons = FIRE_SECONDARY;
    tools_update(now + 1.6f);
    tools_update(now + 2.5f);
    EXPECT_EQ(count("block_edit"), 1);
    tools_update(now + 2.7f);
    EXPECT_EQ(count("block_edit"), 2);
}

TEST_F(Tools, SpadeReachIsFourBlocksAlongTheRay) {
    // An enemy up a slope: 3.5 blocks ahead horizontally and 3.6 up, so the
    // ray meets its head about 4.5 blocks away. The gun hits it, the spade
    // swings at air.
    hit_test_player = sphere_test;
    Player* e = &players[5];
    e->connected = e->alive = 1;
    e->team = 1;
    e->pos = e->render_pos = {104.0f, 35.1f, 100.5f};
    local()->orientation = {0.7071f, 0.7071f, 0};
    HitResult hit;
    EXPECT_EQ(hit_test(local_player_id, {100.5f, 31.5f, 100.5f}, local()->orientation, RAY_RANGE, &hit),
              HIT_PLAYER);
    local()->held_tool = TOOL_SPADE;
    local()->fire_buttons = FIRE_PRIMARY;
    tools_update(now);
    EXPECT_EQ(count("hit"), 0);
    EXPECT_EQ(std::count(played().begin(), played().end(), "wav/woosh.wav"), 1);
}

TEST_F(Tools, NoBlockGoesIntoAPlayersBody) {
    // The local body fills internal cells (100, 29..31, 100): the eye's cell,
    // the one below it and the feet. Another player stands at x 103.
    Player* other = &players[5];
    other->connected = other->alive = 1;
    other->team = 1;
    other->pos = {103.5f, 30.4f, 100.5f};
    struct Case {
        const char* what;
        BlockCell start, end;
        int blocks;        // 0: nothing sent
        BlockCell sent_end;
    } cases[] = {
        {"press and release on the own eye cell", {100, 31, 100}, {100, 31, 100}, 0, {}},
        {"starting in the own feet", {100, 29, 100}, {96, 29, 100}, 0, {}},
        {"towards the own eyes", {98, 31, 100}, {100, 31, 100}, 2, {99, 31, 100}},
        {"through the own feet", {97, 29, 100}, {102, 29, 100}, 3, {99, 29, 100}},
        {"into the other player", {101, 31, 100}, {105, 31, 100}, 2, {102, 31, 100}},
        {"beside both bodies", {98, 30, 101}, {105, 30, 101}, 8, {105, 30, 101}},
        {"over both heads", {98, 32, 100}, {105, 32, 100}, 8, {105, 32, 100}},
    };
    for (const Case& c : cases) {
        sent().clear();
        local_player_blocks = 50;
        EXPECT_EQ(tools_block_line(c.start, c.end, now), c.blocks) << c.what;
        EXPECT_EQ(local_player_blocks, 50 - c.blocks) << c.what;
        ASSERT_EQ(count("block_line"), c.blocks ? 1 : 0) << c.what;
        if (!c.blocks) continue;
        const Sent& line = sent().back();
        EXPECT_EQ(line.end.x, c.sent_end.x) << c.what;
        EXPECT_EQ(line.end.y, c.sent_end.y) << c.what;
        EXPECT_EQ(line.end.z, c.sent_end.z) << c.what;
    }

    // Looking straight down, the single block would go into the feet cell,
    // two below the eye: refused as well.
    sent().clear();
    fill(100, 100, 100, 100, 63 - 28, 63 - 28);
    camera.pitch = 3.14f;
    local()->held_tool = TOOL_BLOCK;
    local()->fire_buttons = FIRE_PRIMARY;
    local_player_blocks = 10;
    BlockCell target;
    ASSERT_TRUE(tools_block_target(&target));
    EXPECT_EQ(target.y, 29);
    tools_update(now);
    EXPECT_EQ(count("block_edit"), 0);
    EXPECT_EQ(local_player_blocks, 10);
}

TEST_F(Tools, MouseEntryPoints) {
    // The press stops a shotgun reload; an empty gun clicks and asks for a
    // reload, but not right after a use.
    hold_gun(WEAPON_SHOTGUN, 0, 10);
    reload_start(now);
    ASSERT_TRUE(local_player_reloading);
    local()->item_use_time = now - 0.2f;
    EXPECT_FALSE(tools_gun_primary_press(now));
    EXPECT_FALSE(local_player_reloading);
    local()->item_use_time = now - 1.0f;
    EXPECT_TRUE(tools_gun_primary_press(now));
    EXPECT_EQ(std::count(played().begin(), played().end(), "wav/empty.wav"), 1);
    hold_gun(WEAPON_SHOTGUN, 1, 10);
    EXPECT_FALSE(tools_gun_primary_press(now));

    // A line along a wall 3 blocks ahead: from the cell in front of it
    // straight ahead to the one about 50 degrees to the side.
    wall_at(103);
    local()->held_tool = TOOL_BLOCK;
    local_player_blocks = 10;
    BlockCell start;
    local()->item_use_time = now - 0.3f;
    EXPECT_FALSE(tools_block_line_press(now, &start));
    local()->item_use_time = now - 1.0f;
    ASSERT_TRUE(tools_block_line_press(now, &start));
    EXPECT_EQ(start.x, 102);
    EXPECT_EQ(start.z, 100);
    camera.yaw = CAMERA_YAW_PLUS_X - 0.9f;  // turned towards +z
    BlockCell end;
    ASSERT_TRUE(tools_block_target(&end));
    EXPECT_EQ(end.z, 103);
    EXPECT_EQ(tools_block_line_release(start, now), 4);
    EXPECT_EQ(count("block_line"), 1);
    EXPECT_EQ(local_player_blocks, 6);
    // Looking at the sky there is no end: nothing is sent.
    camera.pitch = 0.3f;
    EXPECT_EQ(tools_block_line_release(start, now + 1.0f), 0);
    EXPECT_EQ(count("block_line"), 1);
}

TEST_F(Tools, DamagedBlockColourDarkens) {
    EXPECT_EQ(block_damage_shade(0x204080, 0), 0x204080u);
    // 50 damage: 0.625 of each component.
    EXPECT_EQ(block_damage_shade(0x00C8A0, 50), (uint32_t)(0xA0 * 0.625f) | (uint32_t)(0xC8 * 0.625f) << 8);
    EXPECT_EQ(block_damage_shade(0xFFFFFF, 100), 0x3F3F3Fu);
}

}  // namespace
