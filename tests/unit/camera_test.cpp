// Camera modes against small hand-built maps.
#include "game/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "base/config.h"
#include "game/session.h"
#include "app/window.h"
#include "ui/screen.h"
#include "ui/ingame.h"
#include "world/map.h"

namespace {

// Solid blocks over a box of internal cells (x, height y, z), inclusive.
void fill_cells(int x0, int x1, int y0, int y1, int z0, int z1) {
    std::unique_lock lock(map_lock);
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            for (int z = z0; z <= z1; z++) mapstore_set_block(&map, x, z, 63 - y, 0x808080);
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool once = false;
        if (!once) {
            map_init();
            once = true;
        }
        {
            std::unique_lock lock(map_lock);
            mapstore_free(&map);
            mapstore_create(&map, 512, 512, 64, nullptr, 0);
        }
        config_default_settings(&settings);
        session_reset();
        std::memset(action_pressed, 0, sizeof action_pressed);
        std::memset(mouse_button_down, 0, sizeof mouse_button_down);
        camera_cursor_released = false;
        camera_mouse_move(0, 0);  // remembered cursor at the origin
    }

    // Runs `seconds` of frames of 1/60 s.
    void fly(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0f); i++) camera_update(1.0f / 60.0f, 0);
    }

    Player& join(int id, int team, float x, float y, float z, bool alive = true) {
        Player& p = players[id];
        p.connected = 1;
        p.alive = alive;
        p.team = static_cast<int8_t>(team);
        p.pos = p.render_pos = {x, y, z};
        return p;
    }
};

TEST_F(CameraTest, StartsAsSpectatorAboveTheCentre) {
    EXPECT_EQ(camera.mode, CAMERA_SPECTATOR);
    EXPECT_FLOAT_EQ(camera.pos.x, 256.0f);
    EXPECT_FLOAT_EQ(camera.pos.y, 60.0f);
    EXPECT_FLOAT_EQ(camera.pitch, 1.79f);
    EXPECT_FLOAT_EQ(camera.yaw, 2.04f);
    // The direction convention: yaw 1.57075 at level pitch looks along +x.
    camera.pitch = CAMERA_PITCH_LEVEL;
    camera.yaw = CAMERA_YAW_PLUS_X;
    Vec3f v = camera_direction();
    EXPECT_NEAR(v.x, 1.0f, 1e-4f);
    EXPECT_NEAR(v.y, 0.0f, 1e-4f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
}

TEST_F(CameraTest, MouseLookScalesClampsAndWraps) {
    settings.mouse_sensitivity = 5.0f;  // one pixel turns 0.002 radians
    camera.pitch = 1.5f;
    camera.yaw = 1.0f;
    camera_mouse_move(100, 50);
    EXPECT_NEAR(camera.yaw, 1.0f - 0.2f, 1e-5f);
    EXPECT_NEAR(camera.pitch, 1.5f + 0.1f, 1e-5f);

    settings.inverty = 1;
    camera_mouse_move(100, 100);  // dy = 50, inverted
    EXPECT_NEAR(camera.pitch, 1.5f, 1e-5f);
    settings.inverty = 0;

    // Pitch never reaches straight up or down.
    camera_mouse_move(100, 100 + 100000);
    EXPECT_FLOAT_EQ(camera.pitch, CAMERA_PITCH_MAX);
    camera_mouse_move(100, 100 - 100000);
    EXPECT_FLOAT_EQ(camera.pitch, CAMERA_PITCH_MIN);

    // Yaw wraps into [0, 6.283).
    camera.yaw = 0.1f;
    camera_mouse_move(200, -99900);  // dx = 100: yaw -= 0.2
    EXPECT_NEAR(camera.yaw, 0.1f - 0.2f + 6.283f, 1e-4f);
    camera.yaw = 6.2f;
    camera_mouse_move(100, -99900);  // dx = -100: yaw += 0.2
    EXPECT_NEAR(camera.yaw, 6.4f - 6.283f, 1e-4f);

    // After the cursor is captured again the first position is a reference.
    camera_mouse_forget();
    float before = camera.yaw;
    camera_mouse_move(-3000, -99900);
    EXPECT_EQ(camera.yaw, before);

    // While the cursor is released motion is only remembered.
    camera_cursor_released = true;
    float yaw = camera.yaw;
    camera_mouse_move(5000, 5000);
    EXPECT_EQ(camera.yaw, yaw);
    camera_cursor_released = false;
    camera_mouse_move(5000, 5000);
    EXPECT_EQ(camera.yaw, yaw);
}

TEST_F(CameraTest, AimingWithTheGunHalvesMouseSpeedAndZooms) {
    settings.mouse_sensitivity = 5.0f;
    Player& me = join(0, 0, 256, 40, 256);
    camera.mode = CAMERA_FIRST_PERSON;
    me.held_tool = TOOL_GUN;
    me.fire_buttons = FIRE_SECONDARY;
    camera.yaw = 3.0f;
    camera_mouse_move(100, 0);
    EXPECT_NEAR(camera.yaw, 3.0f - 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(camera_fov_radians(), CAMERA_ZOOM_FOV);

    struct Case {
        uint8_t tool, buttons, keys, alive;
        bool zoom;
    };
    const Case cases[] = {
        {TOOL_GUN, FIRE_SECONDARY, 0, 1, true},
        {TOOL_GUN, FIRE_SECONDARY, INPUT_SPRINT, 1, false},
        {TOOL_GUN, FIRE_SECONDARY, 0, 0, false},
        {TOOL_GUN, FIRE_PRIMARY, 0, 1, false},
        {TOOL_SPADE, FIRE_SECONDARY, 0, 1, false},
    };
    float setting = 70.0f * static_cast<float>(M_PI) / 180.0f;
    for (const Case& c : cases) {
        me.held_tool = c.tool;
        me.fire_buttons = c.buttons;
        me.input_keys = c.keys;
        me.alive = c.alive;
        EXPECT_FLOAT_EQ(camera_fov_radians(), c.zoom ? CAMERA_ZOOM_FOV : setting)
            << int(c.tool) << " " << int(c.buttons) << " " << int(c.keys) << " " << int(c.alive);
    }
    // A free spectator never zooms, whoever aims.
    me.held_tool = TOOL_GUN;
    me.fire_buttons = FIRE_SECONDARY;
    me.input_keys = 0;
    me.alive = 1;
    camera.mode = CAMERA_SPECTATOR;
    EXPECT_FLOAT_EQ(camera_fov_radians(), setting);
}

TEST_F(CameraTest, SpectatorFliesAndSlidesAlongAWall) {
    camera.pos = {100.5f, 40.0f, 100.5f};
    camera.pitch = CAMERA_PITCH_LEVEL;
    camera.yaw = CAMERA_YAW_PLUS_X;
    action_pressed[ACTION_MOVE_FORWARD] = 1;
    fly(0.5f);
    // About 32 blocks per second along +x.
    EXPECT_GT(camera.pos.x, 110.0f);
    EXPECT_LT(camera.pos.x, 117.0f);
    EXPECT_NEAR(camera.pos.z, 100.5f, 1e-3f);
    EXPECT_NEAR(camera.pos.y, 40.0f, 1e-3f);

    // A wall across x = 130..131; fly diagonally into it (forward + left).
    fill_cells(130, 131, 20, 60, 50, 200);
    action_pressed[ACTION_MOVE_LEFT] = 1;
    fly(2.0f);
    EXPECT_LT(camera.pos.x, 130.0f - 0.4f + 1e-3f);
    EXPECT_GT(camera.pos.x, 128.0f);
    // The blocked axis stops, the other keeps moving (left of +x is -z).
    EXPECT_LT(camera.pos.z, 90.0f);
    EXPECT_EQ(camera.free_velocity.x, 0.0f);

    // Releasing the keys lets the flight decay to rest.
    std::memset(action_pressed, 0, sizeof action_pressed);
    fly(3.0f);
    float z = camera.pos.z;
    fly(0.5f);
    EXPECT_NEAR(camera.pos.z, z, 0.01f);
}

TEST_F(CameraTest, SpectatorCannotLeaveTheMap) {
    camera.pos = {1.0f, 40.0f, 300.0f};
    camera.pitch = CAMERA_PITCH_LEVEL;
    camera.yaw = CAMERA_YAW_MINUS_X;
    action_pressed[ACTION_MOVE_FORWARD] = 1;
    fly(1.0f);
    EXPECT_GE(camera.pos.x, 0.0f);
    EXPECT_LT(camera.pos.x, 1.0f);

    camera.pos = {300.0f, 3.0f, 300.0f};
    std::memset(action_pressed, 0, sizeof action_pressed);
    {
        std::unique_lock lock(map_lock);
        mapstore_set_air(&map, 300, 300, 63);  // open the floor under the camera
    }
    action_pressed[ACTION_CROUCH] = 1;
    fly(1.0f);
    EXPECT_GE(camera.pos.y, 0.0f);
}

TEST_F(CameraTest, FirstPersonFollowsTheLocalPlayerAndSmoothsOrientation) {
    Player& me = join(0, 0, 256.5f, 30.0f, 256.5f);
    me.velocity = {0, -0.5f, 0};
    local_player_ammo = 10;  // a gun with ammunition stays in hand
    camera.mode = CAMERA_FIRST_PERSON;
    camera.pitch = CAMERA_PITCH_LEVEL;
    camera.yaw = CAMERA_YAW_PLUS_X;
    me.orientation_smooth = {0, 0, 1};
    camera_update(1.0f / 60.0f, 10.0f);
    EXPECT_FLOAT_EQ(camera.pos.y, 31.1f);
    EXPECT_FLOAT_EQ(camera.eye_height, 30.2f);
    // One frame at 60 Hz moves 30% of the way to the view direction.
    EXPECT_NEAR(me.orientation_smooth.x, 0.3f, 1e-4f);
    EXPECT_NEAR(me.orientation_smooth.z, 0.7f, 1e-4f);
    float len = std::hypot(me.orientation.x, me.orientation.z);
    EXPECT_NEAR(len, 1.0f, 1e-4f);

    // Buttons become fire bits; with the gun the secondary bit is left alone
    // unless aiming is held down.
    me.held_tool = TOOL_SPADE;
    mouse_button_down[MOUSE_BUTTON_LEFT] = 1;
    mouse_button_down[MOUSE_BUTTON_RIGHT] = 1;
    camera_update(1.0f / 60.0f, 10.0f);
    EXPECT_EQ(me.fire_buttons, FIRE_PRIMARY | FIRE_SECONDARY);
    me.held_tool = TOOL_GUN;
    me.fire_buttons = 0;
    camera_update(1.0f / 60.0f, 10.0f);
    EXPECT_EQ(me.fire_buttons, FIRE_PRIMARY);
    settings.hold_down_sights = 1;
    camera_update(1.0f / 60.0f, 10.0f);
    EXPECT_EQ(me.fire_buttons, FIRE_PRIMARY | FIRE_SECONDARY);

    // An open chat line holds every input back.
    chat_mode = 1;
    action_pressed[ACTION_MOVE_FORWARD] = 1;
    camera_update(1.0f / 60.0f, 10.0f);
    EXPECT_EQ(me.fire_buttons, 0);
    EXPECT_EQ(me.input_keys, 0);
}

// Control is both crouch and the paste modifier: held while typing, the
// player crouches once and stays down instead of dropping again every frame.
TEST_F(CameraTest, OpenChatLineKeepsTheCrouchBit) {
    Player& me = join(0, 0, 256.5f, 30.0f, 256.5f);
    local_player_ammo = 10;
    camera.mode = CAMERA_FIRST_PERSON;
    chat_mode = 1;
    action_pressed[ACTION_CROUCH] = 1;
    action_pressed[ACTION_SPRINT] = 1;
    for (int i = 0; i < 5; i++) camera_update(1.0f / 60.0f, 10.0f);
    EXPECT_EQ(me.input_keys, INPUT_CROUCH);
    EXPECT_FLOAT_EQ(me.pos.y, 29.1f);
    EXPECT_FLOAT_EQ(camera.pos.y, 29.1f + 1.05f);

    // Releasing it while the line is still open stands the player up again.
    action_pressed[ACTION_CROUCH] = 0;
    camera_update(1.0f / 60.0f, 10.0f);
    EXPECT_EQ(me.input_keys, 0);
    EXPECT_FLOAT_EQ(me.pos.y, 30.0f);
}

TEST_F(CameraTest, FollowTargetChoice) {
    join(0, 0, 10, 40, 10);  // local player, team 0
    join(3, 1, 10, 40, 10);
    join(7, 0, 10, 40, 10);
    join(200, 0, 10, 40, 10);

    camera.follow_player = 7;
    EXPECT_EQ(camera_follow_target(), 7);  // still qualifies
    camera.follow_player = 1;
    EXPECT_EQ(camera_follow_target(), 7);  // 3 is in the other team
    camera.follow_player = 201;
    EXPECT_EQ(camera_follow_target(), 0);  // wraps at 256

    // A spectating local player follows anyone not spectating, and so does
    // the viewer of a demo, whatever team the recording player was in.
    players_replay = true;
    camera.follow_player = 1;
    EXPECT_EQ(camera_follow_target(), 3);
    players_replay = false;
    players[0].team = TEAM_SPECTATOR;
    camera.follow_player = 1;
    EXPECT_EQ(camera_follow_target(), 3);

    // Nobody qualifies: the search stops on the id before the start.
    players_reset();
    players[0].team = 0;
    camera.follow_player = 10;
    EXPECT_EQ(camera_follow_target(), 9);
}

TEST_F(CameraTest, SpectatorStartedFromTheEyesLeavesTheBody) {
    // The map viewer's local player looks along +x; its eye is inside its
    // drawn body, so the free camera starts back and up from it, or ahead
    // when a wall stands right behind the body, and elsewhere where it was.
    struct Case {
        const char* what;
        int wall_x;  // -1: none
        Vec3f from;
        float min_dx, max_dx, min_dy;  // camera minus eye, after the start
    } cases[] = {
        {"open ground", -1, {256.5f, 31.6f, 256.5f}, -3.0f, -2.0f, 0.9f},
        {"wall behind", 255, {256.5f, 31.6f, 256.5f}, 1.5f, 3.0f, 0.7f},
        {"already outside", -1, {250.0f, 31.6f, 256.5f}, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        join(0, 0, 256.5f, 30.5f, 256.5f);
        if (c.wall_x >= 0) fill_cells(c.wall_x, c.wall_x, 20, 40, 250, 260);
        camera.mode = CAMERA_FIRST_PERSON;
        camera.yaw = CAMERA_YAW_PLUS_X;
        camera.pitch = CAMERA_PITCH_LEVEL;
        camera.pos = c.from;
        camera_start_spectator();
        EXPECT_EQ(camera.mode, CAMERA_SPECTATOR) << c.what;
        EXPECT_GE(camera.pos.x - c.from.x, c.min_dx) << c.what;
        EXPECT_LE(camera.pos.x - c.from.x, c.max_dx) << c.what;
        EXPECT_GE(camera.pos.y - c.from.y, c.min_dy) << c.what;
        EXPECT_NEAR(camera.pos.z, c.from.z, 1e-3f) << c.what;
        EXPECT_FALSE(box_collides(camera.pos.x - 0.4f, camera.pos.y - 0.4f, camera.pos.z - 0.4f,
                                  camera.pos.x + 0.4f, camera.pos.y + 0.4f, camera.pos.z + 0.4f))
            << c.what;
    }
}

TEST_F(CameraTest, FollowCameraBacksOffSlowlyAndMovesInFrontOfAWall) {
    join(0, 0, 256.5f, 30.5f, 256.5f);
    camera.mode = CAMERA_FOLLOW;
    camera.follow_player = 0;
    camera.pitch = CAMERA_PITCH_LEVEL;
    camera.yaw = CAMERA_YAW_PLUS_X;  // looking along +x: "behind" is -x

    camera_update(0.1f, 0);
    EXPECT_NEAR(camera.follow_distance, 0.8f, 1e-4f);  // at most 8 blocks per second
    fly(2.0f);
    EXPECT_NEAR(camera.follow_distance, 5.0f, 1e-4f);
    EXPECT_NEAR(camera.pos.x, 251.5f, 1e-3f);

    // A wall 2 blocks behind: the camera moves in at once.
    fill_cells(254, 254, 20, 40, 250, 260);
    camera_update(1.0f / 60.0f, 0);
    EXPECT_GT(camera.follow_distance, 0.0f);
    EXPECT_LT(camera.follow_distance, 2.0f);
    EXPECT_GT(camera.pos.x, 254.0f);

    // A wall touching the target's back: the camera goes to the front side.
    fill_cells(255, 255, 20, 40, 250, 260);
    camera_update(1.0f / 60.0f, 0);
    EXPECT_LT(camera.follow_distance, 0.0f);
    EXPECT_GT(camera.pos.x, 256.5f);
}

TEST_F(CameraTest, DeathFlightIsThrownFallsBouncesAndSettlesIntoFollow) {
    join(0, 0, 256.5f, 30.5f, 256.5f, false);
    {
        // A floor at height 20 under the whole area.
        fill_cells(230, 290, 20, 20, 230, 290);
    }
    camera.pos = {256.5f, 30.5f, 256.5f};
    Vec3f killer = {246.5f, 30.5f, 256.5f};
    camera_death_start(&killer);
    EXPECT_EQ(camera.mode, CAMERA_DEATH);
    EXPECT_EQ(camera.follow_player, 0);
    EXPECT_NEAR(camera.death_velocity.x, 3.0f, 1e-5f);  // away from the killer
    EXPECT_NEAR(camera.death_velocity.y, 0.0f, 1e-5f);

    bool bounced = false;
    for (int i = 0; i < 60 * 20 && camera.mode == CAMERA_DEATH; i++) {
        float vy = camera.death_velocity.y;
        camera_update(1.0f / 60.0f, 0);
        if (vy < 0.0f && camera.death_velocity.y > 0.0f) bounced = true;
    }
    EXPECT_TRUE(bounced);
    EXPECT_EQ(camera.mode, CAMERA_FOLLOW);
    EXPECT_GT(camera.pos.x, 256.5f);
    EXPECT_GT(camera.pos.y, 21.0f);

    // Killed by oneself: thrown away from the origin.
    camera.pos = {3.0f, 0.0f, 4.0f};
    camera_death_start(nullptr);
    EXPECT_NEAR(camera.death_velocity.x, 1.8f, 1e-5f);
    EXPECT_NEAR(camera.death_velocity.z, 2.4f, 1e-5f);
}

TEST_F(CameraTest, LockedFollowLooksThroughTheTargetsEyes) {
    join(0, TEAM_SPECTATOR, 10, 40, 10);
    Player& t = join(4, 1, 100.0f, 30.0f, 120.0f);
    t.input_keys = INPUT_CROUCH;
    t.velocity = {1, 2, 3};
    camera.mode = CAMERA_SPECTATOR;
    camera.follow_locked = 1;
    camera.follow_player = 4;
    camera_update(1.0f / 60.0f, 0);
    EXPECT_FLOAT_EQ(camera.pos.x, 100.0f);
    EXPECT_FLOAT_EQ(camera.pos.y, 31.05f);
    EXPECT_FLOAT_EQ(camera.listener_velocity.z, 3.0f);
    EXPECT_EQ(camera_viewed_player(), &t);
}

TEST_F(CameraTest, SpawnSetsModeAndHeading) {
    // Only team 255 spectates; any other team plays in first person, facing
    // +x for team 0 and -x for every other.
    struct Case {
        int team;
        int mode;
        float yaw;
    } cases[] = {
        {0, CAMERA_FIRST_PERSON, CAMERA_YAW_PLUS_X},
        {1, CAMERA_FIRST_PERSON, CAMERA_YAW_MINUS_X},
        {2, CAMERA_FIRST_PERSON, CAMERA_YAW_MINUS_X},
        {100, CAMERA_FIRST_PERSON, CAMERA_YAW_MINUS_X},
        {-2, CAMERA_FIRST_PERSON, CAMERA_YAW_MINUS_X},
        {TEAM_SPECTATOR, CAMERA_SPECTATOR, CAMERA_YAW_MINUS_X},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team);
        camera_reset();
        camera.pitch = 0.3f;
        camera_local_spawn(c.team, {1, 2, 3});
        EXPECT_EQ(camera.mode, c.mode);
        EXPECT_FLOAT_EQ(camera.yaw, c.yaw);
        EXPECT_FLOAT_EQ(camera.pitch, CAMERA_PITCH_LEVEL);
        if (c.mode == CAMERA_SPECTATOR) {
            EXPECT_FLOAT_EQ(camera.pos.x, 1.0f);
            EXPECT_FLOAT_EQ(camera.pos.z, 3.0f);
        }
    }
}

}  // namespace
