// Movement physics against small hand-built maps.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "game_world.h"

namespace {

using game_world::fill;
using game_world::played;

// Drives the physics with a clock of its own: spawn puts a player into the air, settle lets it
// come to rest, and step moves the time on before each physics call. A check can therefore compare
// times stamped during a step with now.
class Physics : public game_world::GameWorld {
protected:
    void SetUp() override {
        GameWorld::SetUp();
        now = 100.0f;
    }

    // A living player (not the local one) with its head at internal (x, y, z).
    Player& spawn(float x, float y, float z) {
        // The slot is wiped on each call, so cases in a loop do not inherit state. A reference
        // from an earlier spawn names this same slot.
        Player& p = players[5];
        p = Player{};
        p.connected = 1;
        p.alive = 1;
        p.pos = p.render_pos = {x, y, z};
        p.orientation = {1, 0, 0};
        p.airborne = 1;
        // Far enough before the starting time of 100 that no recent climb affects the first steps;
        // it also stays negative until a climb is stamped.
        p.last_climb_time = -10;
        return p;
    }

    void step(int n = 1) {
        for (int i = 0; i < n; i++) {
            now += PHYSICS_DT;
            physics_step(now);
        }
    }

    // Lets the player fall until it stands still on the ground.
    void settle(Player& p) {
        // At most 600 steps, or 10 s, so a player that never lands fails the check below instead
        // of hanging the test.
        for (int i = 0; i < 600 && (p.airborne || p.velocity.y != 0); i++) step();
        ASSERT_EQ(p.airborne, 0);
        // Drops the sounds made by the fall, so tests see only what happens afterwards.
        played().clear();
    }

    float now;
};

// Ground platform: solid map depths 60..63 around (256, 256), so standing
// players are not wading.
void platform() {
    fill(230, 290, 230, 290, 60, 63);
}

// The servers' values, bit for bit: each state straight and diagonal (dt x 0.3
// is 0.0050000004 in single precision).
TEST(PhysicsAcceleration, ExactValueOfEveryState) {
    struct Case {
        const char* name;
        uint8_t airborne, keys, fire;
        float straight, diagonal;
    } cases[] = {
        {"airborne", 1, INPUT_SPRINT, 0, 0.0016666668f, 0.0011785114f},
        {"crouch", 0, INPUT_CROUCH | INPUT_SPRINT, 0, 0.0050000004f, 0.003535534f},
        {"sneak", 0, INPUT_SNEAK, 0, 0.008333334f, 0.0058925566f},
        {"aiming", 0, INPUT_SPRINT, FIRE_SECONDARY, 0.008333334f, 0.0058925566f},
        {"sprint", 0, INPUT_SPRINT, 0, 0.021666666f, 0.015320647f},
        {"walk", 0, 0, 0, 0.016666668f, 0.011785113f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p{};
        p.airborne = c.airborne;
        p.fire_buttons = c.fire;
        p.held_tool = TOOL_GUN;
        // Each direction gets the same value, backwards and sideways included.
        for (uint8_t move : {INPUT_FORWARD, INPUT_BACKWARD, INPUT_LEFT, INPUT_RIGHT}) {
            p.input_keys = c.keys | move;
            EXPECT_EQ(movement_acceleration(&p), c.straight) << int(move);
        }
        for (uint8_t move : {INPUT_FORWARD | INPUT_LEFT, INPUT_FORWARD | INPUT_RIGHT,
                             INPUT_BACKWARD | INPUT_LEFT, INPUT_BACKWARD | INPUT_RIGHT}) {
            p.input_keys = c.keys | move;
            EXPECT_EQ(movement_acceleration(&p), c.diagonal) << int(move);
        }
    }
    // The secondary button slows only with the gun in hand.
    Player spade{};
    spade.input_keys = INPUT_FORWARD;
    spade.fire_buttons = FIRE_SECONDARY;
    spade.held_tool = TOOL_SPADE;
    // Plain walking speed, although the button is held.
    EXPECT_EQ(movement_acceleration(&spade), 0.016666668f);
}

TEST_F(Physics, AccelerationByMovementState) {
    struct Case {
        const char* name;
        uint8_t keys;
        uint8_t fire;
        float accel;
    } cases[] = {
        {"walk", INPUT_FORWARD, 0, 0.016666668f},
        {"walk diagonal", INPUT_FORWARD | INPUT_RIGHT, 0, 0.011785113f},
        {"sprint", INPUT_FORWARD | INPUT_SPRINT, 0, 0.021666666f},
        {"sprint diagonal", INPUT_FORWARD | INPUT_RIGHT | INPUT_SPRINT, 0, 0.015320647f},
        {"sneak", INPUT_FORWARD | INPUT_SNEAK, 0, 0.008333334f},
        {"aiming", INPUT_FORWARD | INPUT_SPRINT, FIRE_SECONDARY, 0.008333334f},
        {"crouch beats sprint", INPUT_FORWARD | INPUT_CROUCH | INPUT_SPRINT, 0, 0.0050000004f},
    };
    platform();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The eye comes to rest at about 5.25, so a start at 6 is only a short drop.
        Player& p = spawn(256.5f, 6.0f, 256.5f);
        settle(p);
        p.input_keys = c.keys;
        p.fire_buttons = c.fire;
        p.held_tool = TOOL_GUN;
        step();
        // Looking along +x, the step adds exactly a, then ground friction
        // divides by 1 + 4 dt.
        const float friction = 1.0f + 4.0f * PHYSICS_DT;
        // From rest the speed after one step is a / (1 + 4 dt); for walking that is 0.016666668 /
        // 1.0666667 = 0.015625.
        EXPECT_EQ(p.velocity.x, c.accel / friction);
        if (c.keys & INPUT_RIGHT) {
            // Facing +x, right is +z. Both axes get the reduced diagonal value, so the combined
            // speed equals that of walking straight.
            EXPECT_EQ(p.velocity.z, c.accel / friction);
        } else {
            EXPECT_FLOAT_EQ(p.velocity.z, 0.0f);
        }
    }
}

TEST_F(Physics, AirborneAccelerationAndFriction) {
    // High above the ground, so the single step is spent entirely in the air. The sprint key must
    // make no difference there, and the divisor is 1 + dt instead of 1 + 4 dt.
    Player& p = spawn(256.5f, 40.0f, 256.5f);
    p.input_keys = INPUT_FORWARD | INPUT_SPRINT;
    step();
    EXPECT_NEAR(p.velocity.x * (1.0f + PHYSICS_DT), 0.0016666668f, 1e-7f);
}

TEST_F(Physics, LookingDownSlowsWalking) {
    platform();
    Player& p = spawn(256.5f, 6.0f, 256.5f);
    settle(p);
    // Only the horizontal part of the unit view vector pushes the player: 0.6 x 0.016666668 is
    // about 0.01 before friction.
    p.orientation = {0.6f, -0.8f, 0};
    p.input_keys = INPUT_FORWARD;
    step();
    EXPECT_NEAR(p.velocity.x * (1.0f + 4.0f * PHYSICS_DT), 0.6f * 0.016666668f, 1e-6f);
}

TEST_F(Physics, StandsOnGroundAtFixedEyeHeight) {
    platform();
    Player& p = spawn(256.5f, 10.0f, 256.5f);
    settle(p);
    // Ground top is map depth 60 = internal height 3; the eye is 2.25 above
    // it, give or take the last fall step.
    EXPECT_GE(p.pos.y, 3.0f + 2.25f);
    // The settled eye therefore lies between 5.25 and 5.55; it is not snapped to one exact height.
    EXPECT_LT(p.pos.y, 3.0f + 2.25f + 0.3f);
    EXPECT_EQ(p.wade, 0);
}

TEST_F(Physics, ClimbsOneBlockLedgeWhenLookingLevel) {
    platform();
    fill(258, 290, 230, 290, 59, 59);  // a one-block step up at map x 258
    Player& p = spawn(256.5f, 7.0f, 256.5f);
    settle(p);
    p.input_keys = INPUT_FORWARD;
    float climb_at = -1;
    float vx_before = 0, ground_eye = 0;
    for (int i = 0; i < 120 && climb_at < 0; i++) {
        // Speed and eye height are saved before every step, so when the loop ends they hold the
        // state just before the climb.
        vx_before = p.velocity.x;
        ground_eye = p.pos.y;
        step();
        // A climb stamps the time of its own step, which makes an exact comparison with now valid.
        if (p.last_climb_time == now) climb_at = now;
    }
    ASSERT_GT(climb_at, 0) << "never climbed";
    EXPECT_NEAR(p.pos.y, ground_eye + 1.0f, 1e-4f);
    // The body reaches 0.45 to each side, so the ledge at 258 blocks the centre at 257.55. Being
    // past that point shows the player really moved onto the step.
    EXPECT_GT(p.pos.x, 258.0f - 0.45f);
    // The climb halves the horizontal speed gained in that step.
    float gained = (vx_before + 0.016666668f) / (1.0f + 4.0f * PHYSICS_DT);
    EXPECT_NEAR(p.velocity.x, gained * 0.5f, 1e-5f);
    // The eye is drawn one block low and catches up within 0.25 s.
    EXPECT_NEAR(p.pos.y - p.render_pos.y, 1.0f, 0.02f);
    p.input_keys = 0;
    // 14 steps are 0.233 s, still inside the 0.25 s; two more make 0.267 s. The exact boundary at
    // 15 steps is avoided because rounding could decide it.
    step(14);
    EXPECT_GT(p.pos.y - p.render_pos.y, 0.0f);
    step(2);
    EXPECT_FLOAT_EQ(p.render_pos.y, p.pos.y);
}

// The same ledge as in the climbing test, with one condition changed per case. The player must be
// stopped dead at 257.55, where the body touches the ledge.
TEST_F(Physics, NoClimbWhileLookingDownCrouchingOrSprinting) {
    struct Case {
        const char* name;
        uint8_t keys;
        Vec3f orientation;
    } cases[] = {
        {"looking down", INPUT_FORWARD, {0.8f, -0.6f, 0}},
        {"crouching", INPUT_FORWARD | INPUT_CROUCH, {1, 0, 0}},
        {"sprinting", INPUT_FORWARD | INPUT_SPRINT, {1, 0, 0}},
    };
    platform();
    fill(258, 290, 230, 290, 59, 59);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player& p = spawn(256.5f, 7.0f, 256.5f);
        settle(p);
        p.input_keys = c.keys;
        p.orientation = c.orientation;
        step(120);
        EXPECT_LT(p.pos.x, 258.0f - 0.45f + 0.01f);
        EXPECT_EQ(p.velocity.x, 0.0f);
        // Still the -10 set by spawn; a climb would have stored a time above 100.
        EXPECT_LT(p.last_climb_time, 0.0f);
    }
}

TEST_F(Physics, LandingByFallSpeed) {
    // The three speeds bracket two limits: between 0.2 and 0.3 a landing starts to count, and
    // between 0.3 and 0.6 it starts to hurt.
    struct Case {
        float fall_speed;
        const char* sound;  // null: no landing
    } cases[] = {{0.2f, nullptr}, {0.3f, "wav/land.wav"}, {0.6f, "wav/fallhurt.wav"}};
    platform();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fall_speed);
        // Head 0.05 above standing height over ground at depth 60, falling so
        // that gravity brings the speed to the case's value in this step.
        Player& p = spawn(256.5f, 63.0f - 57.7f, 256.5f);
        // Undoes one step of falling, v' = (v + dt) / (1 + dt). For 0.3 the start is about 0.2883;
        // adding dt gives 0.305, and dividing by 1.01667 gives 0.3 again.
        float vz = c.fall_speed * (1.0f + PHYSICS_DT) - PHYSICS_DT;
        // Internal height grows upwards, so falling is a negative y velocity.
        p.velocity = {0.1f, -vz, 0};
        played().clear();
        step();
        EXPECT_EQ(p.airborne, 0);
        EXPECT_EQ(p.velocity.y, 0.0f);
        float vx = 0.1f / (1.0f + PHYSICS_DT);
        if (c.sound) {
            // A landing that counts halves the horizontal speed on top of air friction. The slow
            // case below keeps it, although the player comes to rest on the ground as well.
            EXPECT_NEAR(p.velocity.x, vx * 0.5f, 1e-6f);
            EXPECT_EQ(played(), std::vector<std::string>{c.sound});
        } else {
            EXPECT_NEAR(p.velocity.x, vx, 1e-6f);
            EXPECT_TRUE(played().empty());
        }
    }
}

TEST_F(Physics, JumpLeavesGroundWithSound) {
    platform();
    Player& p = spawn(256.5f, 7.0f, 256.5f);
    settle(p);
    float y = p.pos.y;
    p.jump = 1;
    step();
    // The step uses up the jump request, so one request gives one jump.
    EXPECT_EQ(p.jump, 0);
    EXPECT_EQ(played(), std::vector<std::string>{"wav/jump.wav"});
    EXPECT_GT(p.pos.y, y);
    EXPECT_EQ(p.airborne, 1);
}

// The arguments are map coordinates, with the depth last. Sideways, everything outside 0 to 511 is
// solid, while above the map is open. The case -0.1 matters because a plain cast to int would turn
// it into cell 0.
TEST_F(Physics, ClipSolidityRules) {
    fill(10, 10, 10, 10, 62, 62);
    struct Case {
        float x, y, z;
        bool solid;
    } cases[] = {
        {10.5f, 10.5f, 62.5f, true},   // the block itself
        {10.5f, 10.5f, 63.5f, true},   // depth 63 is looked up at 62
        {11.5f, 10.5f, 63.5f, false},  // 62 is air there, 63 (solid floor) is not looked at
        {11.5f, 10.5f, 64.0f, true},   // below the map
        {11.5f, 10.5f, -0.5f, false},  // above the map
        {-0.1f, 10.5f, 30.0f, true},   // outside horizontally
        {512.0f, 10.5f, 30.0f, true},
        {10.5f, 512.5f, 30.0f, true},
        {10.5f, -3.0f, 30.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        EXPECT_EQ(physics_clip(c.x, c.y, c.z), c.solid);
    }
}

TEST_F(Physics, CannotWalkOffTheMapEdge) {
    fill(0, 10, 0, 10, 60, 63);
    Player& p = spawn(1.0f, 7.0f, 5.0f);
    settle(p);
    p.orientation = {-1, 0, 0};
    p.input_keys = INPUT_FORWARD;
    // 200 steps are over 3 s of walking towards an edge only one block away. The centre must stop
    // where the body's 0.45 half width meets the edge at 0.
    step(200);
    EXPECT_GE(p.pos.x, 0.45f);
}

TEST_F(Physics, BodyBounceKeeps36PercentAndReverses) {
    Player& p = spawn(256.5f, 1.3f, 256.5f);
    // A dead player moves as a bouncing body, without the friction of walking or flying.
    p.alive = 0;
    p.velocity = {0.5f, -0.5f, 0.25f};
    Vec3f before = p.pos;
    step();  // the floor (depth 63 = internal height 0..1) is hit this step
    EXPECT_FLOAT_EQ(p.velocity.x, 0.18f);
    // Gravity is added before the bounce: -0.5 - 0.0166667, times -0.36, gives 0.186 upwards. The
    // horizontal parts shrink to 36 percent: 0.5 becomes 0.18.
    EXPECT_FLOAT_EQ(p.velocity.y, (-0.5f - PHYSICS_DT) * -0.36f);
    EXPECT_FLOAT_EQ(p.velocity.z, 0.09f);
    // The step that hits the floor changes the velocity only and leaves the body where it was.
    EXPECT_EQ(p.pos.x, before.x);
    EXPECT_EQ(p.pos.y, before.y);
}

TEST_F(Physics, BoxCollidesTouchingCountsAndOutsideIsIgnored) {
    fill(100, 100, 100, 100, 40, 40);  // internal cell (100, 23, 100)
    // Arguments are the lowest corner, then the highest, in internal coordinates. Depth 40 is
    // height cell 63 - 40 = 23.
    EXPECT_TRUE(box_collides(100.2f, 23.2f, 100.2f, 100.8f, 23.8f, 100.8f));
    EXPECT_TRUE(box_collides(101.0f, 23.2f, 100.2f, 101.5f, 23.8f, 100.8f));  // touching face
    EXPECT_FALSE(box_collides(101.1f, 23.2f, 100.2f, 101.5f, 23.8f, 100.8f));
    // Space outside the map is empty for this test, whereas physics_clip treats it as solid
    // sideways.
    EXPECT_FALSE(box_collides(-5.0f, 30.0f, -5.0f, -4.0f, 31.0f, -4.0f));
}

TEST_F(Physics, FootstepsWhileWalkingOnly) {
    platform();
    Player& p = spawn(256.5f, 7.0f, 256.5f);
    settle(p);
    p.input_keys = INPUT_FORWARD | INPUT_SPRINT;
    step(90);  // 1.5 s
    int steps = 0;
    // rfind with position 0 is a starts-with test, so whatever follows the prefix in a footstep's
    // name does not matter.
    for (const std::string& s : played()) steps += s.rfind("wav/footstep", 0) == 0;
    // At 0.385 s per footstep 1.5 s holds three; asking for two leaves room for the start from
    // rest.
    EXPECT_GE(steps, 2);
    played().clear();
    p.input_keys = INPUT_FORWARD | INPUT_CROUCH;
    step(90);
    for (const std::string& s : played()) EXPECT_NE(s.rfind("wav/footstep", 0), 0u) << s;
}

// Standing on the bottom layer (the water) is wading: friction 1.1 instead
// of 1 + 4 dt, and the water sounds.
TEST_F(Physics, WadingOnTheBottomLayer) {
    struct Case {
        bool on_platform;
        uint8_t wade;
        float friction;
        const char* jump_sound;
    } cases[] = {
        {false, 1, 1.1f, "wav/waterjump.wav"},
        {true, 0, 1.0f + 4.0f * PHYSICS_DT, "wav/jump.wav"},
    };
    // The order of the cases matters: the platform stays in the map once built, so the water case
    // has to run first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on_platform ? "platform" : "water");
        if (c.on_platform) platform();
        Player& p = spawn(256.5f, 10.0f, 256.5f);
        settle(p);
        EXPECT_EQ(p.wade, c.wade);
        // The speed is set directly and no key is held, so the step applies friction alone: in
        // water 0.2 / 1.1 is about 0.182.
        p.velocity.x = 0.2f;
        step();
        EXPECT_EQ(p.velocity.x, 0.2f / c.friction);

        p.jump = 1;
        step();
        ASSERT_FALSE(played().empty());
        // Only the first sound is compared; others may follow it in the same step.
        EXPECT_EQ(played().front(), c.jump_sound);
    }
}

// One footstep (and one leg phase change) per 0.3846154 s when sprinting,
// per 0.5 s when walking.
TEST_F(Physics, FootstepIntervalBySprint) {
    platform();
    struct Case {
        uint8_t keys;
        // Sounds can only start on whole steps of 1/60 s, so an interval is rounded up: 0.3846 s
        // needs 24 steps, or 0.4 s.
        int min_steps, max_steps;  // physics steps between two footsteps
    } cases[] = {
        {INPUT_FORWARD | INPUT_SPRINT, 24, 24},  // 23 steps are 0.383 s
        {INPUT_FORWARD, 30, 31},                 // 30 steps are 0.5 s give or take rounding
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.keys));
        // From one edge of the platform towards the other, which the run
        // does not reach.
        Player& p = spawn(256.5f, 7.0f, 231.5f);
        p.orientation = {0, 0, 1};
        settle(p);
        p.input_keys = c.keys;
        step(60);  // up to speed
        played().clear();
        std::vector<int> at;
        for (int i = 0; i < 160; i++) {
            size_t before = played().size();
            step();
            // Records the index of each step that made a sound, so differences between entries are
            // intervals in steps.
            if (played().size() > before) at.push_back(i);
        }
        // Even at 31 steps apart, 160 steps hold five footsteps, which gives at least four
        // intervals to check.
        ASSERT_GE(at.size(), 5u);
        for (size_t k = 1; k < at.size(); k++) {
            EXPECT_GE(at[k] - at[k - 1], c.min_steps) << k;
            EXPECT_LE(at[k] - at[k - 1], c.max_steps) << k;
        }
        for (const std::string& s : played()) EXPECT_EQ(s.rfind("wav/footstep", 0), 0u) << s;
    }
}

TEST_F(Physics, OtherPlayersOrientationSmoothing) {
    Player& p = spawn(10, 10, 10);
    p.orientation = {0, 0, 1};
    p.orientation_smooth = {1, 0, 0};
    players_smooth_orientation(1.0f / 60.0f);
    // One call of 1/60 s moves the smoothed vector a tenth of the way: 0.9 of the old plus 0.1 of
    // the new. The result is not scaled back to length 1.
    EXPECT_NEAR(p.orientation_smooth.x, 0.9f, 1e-6f);
    EXPECT_NEAR(p.orientation_smooth.z, 0.1f, 1e-6f);
    players[0].connected = 1;
    players[0].orientation = {0, 0, 1};
    players[0].orientation_smooth = {1, 0, 0};
    players_smooth_orientation(1.0f / 60.0f);
    EXPECT_EQ(players[0].orientation_smooth.x, 1.0f);  // the local player is not smoothed
}

}  // namespace

namespace {

// Adds a player in slot 0, the local one, whose keys come from local_player_apply_input instead of
// being set by hand.
class LocalControls : public Physics {
protected:
    Player& local(float x, float y, float z) {
        // Copies the freshly spawned player to slot 0, then disconnects slot 5 so the same player
        // is not connected twice.
        players[0] = spawn(x, y, z);
        players[5].connected = 0;
        local_player_id = 0;
        return players[0];
    }
};

TEST_F(LocalControls, CrouchLowersTheEyeAndStandingNeedsHeadroom) {
    platform();
    Player& p = local(256.5f, 7.0f, 256.5f);
    settle(p);
    float standing = p.pos.y;
    LocalInput in{};
    in.crouch = true;
    local_player_apply_input(in, now);
    EXPECT_TRUE(p.input_keys & INPUT_CROUCH);
    // The eye drops within the input call itself; no physics step runs in between.
    EXPECT_NEAR(p.pos.y, standing - 0.9f, 1e-5f);

    // A ceiling right above the crouching head keeps the player down.
    int head = 63 - (int)standing;  // map depth of the standing head's cell
    fill(250, 262, 250, 262, head - 1, head - 1);
    in.crouch = false;
    local_player_apply_input(in, now);
    // The key is released, but the crouch bit stays set as long as there is no room to stand.
    EXPECT_TRUE(p.input_keys & INPUT_CROUCH);
    {
        // The block limits the lock to the edit, so it is released before the next input call.
        std::unique_lock lock(map_lock);
        for (int x = 250; x <= 262; x++)
            for (int y = 250; y <= 262; y++) mapstore_set_air(&map, x, y, head - 1);
    }
    // The same input is applied again: once the ceiling is gone, standing up needs no new key
    // press.
    local_player_apply_input(in, now);
    EXPECT_FALSE(p.input_keys & INPUT_CROUCH);
    EXPECT_NEAR(p.pos.y, standing, 1e-5f);
}

TEST_F(LocalControls, KeyBitsAndJumpOnlyFromTheGround) {
    Player& p = local(256.5f, 30.0f, 256.5f);
    LocalInput in{};
    in.forward = in.right = in.sprint = in.jump = true;
    local_player_apply_input(in, now);
    // The jump key's bit is set even in the air. The separate jump flag, which starts the jump,
    // needs airborne to be 0.
    EXPECT_EQ(p.input_keys, INPUT_FORWARD | INPUT_RIGHT | INPUT_SPRINT | INPUT_JUMP);
    EXPECT_EQ(p.jump, 0);  // airborne
    p.airborne = 0;
    local_player_apply_input(in, now);
    EXPECT_EQ(p.jump, 1);
}

// An empty tool gives way along the chain grenade, gun, block, spade, and one call may pass
// several links. With no grenades and no ammunition the block is reached through the gun, so the
// last tool recorded is the gun and not the grenade.
TEST_F(LocalControls, EmptyToolsSwitchAutomatically) {
    struct Case {
        uint8_t tool, grenades, ammo, reserve, blocks;
        uint8_t expect_tool, expect_last;
    } cases[] = {
        {TOOL_GRENADE, 0, 5, 5, 10, TOOL_GUN, TOOL_GRENADE},
        {TOOL_GRENADE, 0, 0, 0, 10, TOOL_BLOCK, TOOL_GUN},
        {TOOL_GUN, 3, 0, 0, 10, TOOL_BLOCK, TOOL_GUN},
        {TOOL_GUN, 3, 0, 0, 0, TOOL_SPADE, TOOL_BLOCK},
        {TOOL_GUN, 3, 0, 7, 0, TOOL_GUN, 99},  // reserve left: stays
        {TOOL_BLOCK, 3, 5, 5, 0, TOOL_SPADE, TOOL_BLOCK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.tool << " " << (int)c.expect_tool);
        Player& p = local(256.5f, 30.0f, 256.5f);
        p.held_tool = c.tool;
        local_player_grenades = c.grenades;
        local_player_ammo = c.ammo;
        local_player_ammo_reserve = c.reserve;
        local_player_blocks = c.blocks;
        // 99 is no tool, so finding it afterwards proves that no switch took place.
        local_player_last_tool = 99;
        local_player_apply_input(LocalInput{}, now);
        EXPECT_EQ(p.held_tool, c.expect_tool);
        EXPECT_EQ(local_player_last_tool, c.expect_last);
        EXPECT_EQ(p.item_switching, c.expect_last != 99);
    }
}

}  // namespace
