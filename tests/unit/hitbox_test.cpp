// Body-part hit boxes: rays from the front, from behind and from above hit
// the part the layout puts there, standing and crouching; a ray between the
// legs hits nothing; a long orientation grows the head upwards; hit_test
// reports the nearest part through its hook.
#include "game/hitbox.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/weapon.h"

namespace {

// A player at (100, 30, 100) looking along +x, at rest, holding the gun.
Player standing() {
    Player p;
    std::memset(&p, 0, sizeof p);
    p.connected = 1;
    p.alive = 1;
    p.held_tool = TOOL_GUN;
    p.pos = p.render_pos = {100.0f, 30.0f, 100.0f};
    p.orientation = p.orientation_smooth = {1.0f, 0.0f, 0.0f};
    return p;
}

Player crouching() {
    Player p = standing();
    p.input_keys = INPUT_CROUCH;
    return p;
}

constexpr Vec3f FROM_FRONT = {-1, 0, 0};  // the player looks along +x
constexpr Vec3f FROM_BEHIND = {1, 0, 0};
constexpr Vec3f FROM_ABOVE = {0, -1, 0};

struct Shot {
    const char* name;
    Player (*player)();
    Vec3f origin, direction;
    int slot;        // HitSlot of the nearest part, or -1 for a miss
    float distance;  // to the nearest part
};

// Heights for the standing player: head 30.8..31.4, torso 29.9..30.8, legs
// 28.75..29.95 at z offsets -0.45..-0.15 and 0.05..0.35, the gun arm
// 30.1..30.7 at z offsets 0.35..0.55 in front. Crouching: head 30.75..31.35,
// torso 30.15..30.85 reaching back to x - 0.65, legs 29.68..30.48.
const Shot shots[] = {
    {"standing head, front", standing, {110, 31.1f, 99.95f}, FROM_FRONT, HIT_SLOT_HEAD, 9.65f},
    {"standing head, behind", standing, {90, 31.1f, 99.95f}, FROM_BEHIND, HIT_SLOT_HEAD, 9.75f},
    {"standing head, above", standing, {100.05f, 40, 99.95f}, FROM_ABOVE, HIT_SLOT_HEAD, 8.6f},
    {"standing torso, front", standing, {110, 30.0f, 99.7f}, FROM_FRONT, HIT_SLOT_TORSO, 9.75f},
    {"standing torso, behind", standing, {90, 30.0f, 99.7f}, FROM_BEHIND, HIT_SLOT_TORSO, 9.85f},
    {"standing torso, above beside the head", standing, {100.0f, 40, 99.6f}, FROM_ABOVE, HIT_SLOT_TORSO, 9.2f},
    {"standing first leg, front", standing, {110, 29.2f, 99.7f}, FROM_FRONT, HIT_SLOT_LEG1, 9.65f},
    {"standing second leg, behind", standing, {90, 29.2f, 100.2f}, FROM_BEHIND, HIT_SLOT_LEG2, 9.85f},
    {"standing gun arm, front", standing, {110, 30.6f, 100.45f}, FROM_FRONT, HIT_SLOT_ARMS, 9.05f},
    {"between the legs", standing, {110, 29.2f, 99.95f}, FROM_FRONT, -1, 0},
    {"crouching head, front", crouching, {110, 31.1f, 99.95f}, FROM_FRONT, HIT_SLOT_HEAD, 9.65f},
    {"crouching head, above", crouching, {100.05f, 40, 99.95f}, FROM_ABOVE, HIT_SLOT_HEAD, 8.65f},
    {"over the crouching head", crouching, {110, 31.38f, 99.95f}, FROM_FRONT, -1, 0},
    {"crouching torso, behind", crouching, {90, 30.5f, 99.7f}, FROM_BEHIND, HIT_SLOT_TORSO, 9.35f},
    {"crouching leg, front", crouching, {110, 29.9f, 99.7f}, FROM_FRONT, HIT_SLOT_LEG1, 9.975f},
    {"below the crouching legs", crouching, {110, 29.2f, 99.7f}, FROM_FRONT, -1, 0},
};

TEST(HitBoxes, EachPartFromEverySide) {
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        Player p = s.player();
        PlayerHits hits = {};
        player_hit_test(&p, s.origin, s.direction, &hits);
        int part = -1;
        float distance = 0;
        bool hit = player_ray_test(&p, s.origin, s.direction, &part, &distance);
        if (s.slot < 0) {
            EXPECT_FALSE(hit);
            for (int i = 0; i < HIT_SLOTS; i++) EXPECT_EQ(hits.hit[i], 0) << "slot " << i;
            continue;
        }
        EXPECT_TRUE(hits.hit[s.slot]);
        EXPECT_NEAR(hits.distance[s.slot], s.distance, 1e-3f);
        static const int parts[HIT_SLOTS] = {PART_HEAD, PART_TORSO, PART_LEGS, PART_LEGS, PART_ARMS};
        ASSERT_TRUE(hit);
        EXPECT_EQ(part, parts[s.slot]);
        EXPECT_NEAR(distance, s.distance, 1e-3f);
    }
}

TEST(HitBoxes, FollowTheViewDirection) {
    // Turned to look along +z, the face is on the +z side.
    Player p = standing();
    p.orientation = p.orientation_smooth = {0, 0, 1};
    int part = -1;
    float distance = 0;
    ASSERT_TRUE(player_ray_test(&p, {100.05f, 31.1f, 110}, {0, 0, -1}, &part, &distance));
    EXPECT_EQ(part, PART_HEAD);
    EXPECT_NEAR(distance, 9.65f, 1e-3f);
}

TEST(HitBoxes, LongOrientationGrowsTheHeadUpwards) {
    Player p = standing();
    p.orientation = {2, 0, 0};  // head drawn twice as large, base kept
    PlayerHits hits = {};
    player_hit_test(&p, {110, 31.9f, 99.95f}, FROM_FRONT, &hits);
    EXPECT_TRUE(hits.hit[HIT_SLOT_HEAD]);
    PlayerHits below = {};
    player_hit_test(&p, {110, 30.78f, 99.95f}, FROM_FRONT, &below);
    EXPECT_FALSE(below.hit[HIT_SLOT_HEAD]);
    Player normal = standing();
    PlayerHits none = {};
    player_hit_test(&normal, {110, 31.9f, 99.95f}, FROM_FRONT, &none);
    EXPECT_FALSE(none.hit[HIT_SLOT_HEAD]);
}

TEST(HitBoxes, RayStartingInsideABoxHitsAtZero) {
    Player p = standing();
    PlayerHits hits = {};
    player_hit_test(&p, {100.0f, 31.1f, 99.95f}, FROM_FRONT, &hits);
    EXPECT_TRUE(hits.hit[HIT_SLOT_HEAD]);
    EXPECT_FLOAT_EQ(hits.distance[HIT_SLOT_HEAD], 0.0f);
    // Pointing away from a box behind the origin is a miss.
    PlayerHits away = {};
    player_hit_test(&p, {110, 31.1f, 99.95f}, FROM_BEHIND, &away);
    EXPECT_FALSE(away.hit[HIT_SLOT_HEAD]);
}

TEST(HitBoxes, SpadeSwingAngles) {
    struct Case {
        const char* name;
        uint8_t tool, mode, buttons;
        float since;  // seconds since spade_time
        bool first_person;
        float ax, ay;
    };
    const Case cases[] = {
        {"not the spade", TOOL_GUN, 1, FIRE_PRIMARY, 0.1f, true, 0, 0},
        {"hit, first person", TOOL_SPADE, 1, 0, 0.1f, true, 45, 0},
        {"hit over", TOOL_SPADE, 1, 0, 0.3f, true, 0, 0},
        {"dig, lifting", TOOL_SPADE, 2, 0, 0.2f, true, 30, -11.25f},
        {"dig, held up", TOOL_SPADE, 2, 0, 0.5f, true, 60, -22.5f},
        {"dig, coming down", TOOL_SPADE, 2, 0, 0.85f, true, 30, -14.0625f},
        {"dig over", TOOL_SPADE, 2, 0, 1.5f, true, 0, 0},
        {"seen by others, primary", TOOL_SPADE, 1, FIRE_PRIMARY, 0.1f, false, 30, 0},
        {"seen by others, secondary", TOOL_SPADE, 2, FIRE_SECONDARY, 0.9f, false, 54, 0},
        {"seen by others, no button", TOOL_SPADE, 1, 0, 0.1f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p = standing();
        p.held_tool = c.tool;
        p.spade_mode = c.mode;
        p.fire_buttons = c.buttons;
        p.spade_time = 10.0f;
        float ax = -1, ay = -1;
        player_tool_angles(&p, c.first_person, 10.0f + c.since, &ax, &ay);
        EXPECT_NEAR(ax, c.ax, 1e-3f);
        EXPECT_NEAR(ay, c.ay, 1e-3f);
    }
}

}  // namespace
