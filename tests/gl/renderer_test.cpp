// The frame renderer in a window of its own: hand-built maps are meshed
// synchronously, one frame is drawn and pixels are read back.
#include "render/renderer.h"

#include <gtest/gtest.h>

#include "render/gl.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <cstdlib>
#include <lodepng.h>

#include "app/app.h"
#include "base/config.h"
#include "app/window.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/maptransfer.h"
#include "render/matrix.h"
#include "ui/ingame.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world_gl.h"

namespace {

constexpr int W = 800, H = 600;
const int FOG[3] = {128, 232, 255};

GLFWwindow* window;

struct Pixel {
    int r, g, b;
};

// Map colours are given as red, green, blue; the store keeps blue low.
uint32_t store_color(int r, int g, int b) {
    return static_cast<uint32_t>(b | g << 8 | r << 16);
}

void set_block(int x, int y, int z, uint32_t color) {
    std::unique_lock lock(map_lock);
    mapstore_set_block(&map, x, y, z, color);
}

// Empty map, optionally with the one-layer default floor (map z 63).
void fresh_map(bool floor) {
    std::unique_lock lock(map_lock);
    mapstore_free(&map);
    mapstore_create(&map, 512, 512, 64, nullptr, 0);
    if (!floor)
        for (int x = 0; x < 512; x++)
            for (int y = 0; y < 512; y++) mapstore_set_air(&map, x, y, 63);
}

// Flat ground of one colour: the top layer at map z 62 (world height 1).
void flat_ground(int r, int g, int b) {
    std::unique_lock lock(map_lock);
    for (int x = 0; x < 512; x++)
        for (int y = 0; y < 512; y++) mapstore_set_block(&map, x, y, 62, store_color(r, g, b));
}

ChunkResult mesh_chunk(int cx, int cy) {
    ChunkJob job = {cx, cy, &chunks[cy * CHUNKS_PER_SIDE + cx]};
    ChunkResult result;
    std::shared_lock lock(map_lock);
    EXPECT_EQ(chunk_mesh_job(&map, &job, &result), 1);
    return result;
}

void mesh_all() {
    for (int cy = 0; cy < CHUNKS_PER_SIDE; cy++)
        for (int cx = 0; cx < CHUNKS_PER_SIDE; cx++) {
            ChunkResult r = mesh_chunk(cx, cy);
            ASSERT_EQ(blocking_queue_put(&chunk_result_queue, &r), 1);
        }
}

void spectate(float x, float y, float z, float pitch, float yaw) {
    camera_reset();
    camera.mode = CAMERA_SPECTATOR;
    camera.pos = {x, y, z};
    camera.pitch = pitch;
    camera.yaw = yaw;
}

std::vector<unsigned char> draw() {
    frame_render();
    std::vector<unsigned char> px(W * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // CQ_FRAME_DIR=dir keeps every drawn frame as a PNG for looking at.
    if (const char* dir = std::getenv("CQ_FRAME_DIR")) {
        static int frame = 0;
        std::vector<unsigned char> flipped(px.size());
        for (int y = 0; y < H; y++)
            std::copy_n(&px[(H - 1 - y) * W * 4], W * 4, &flipped[y * W * 4]);
        std::string name = std::string(dir) + "/" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(frame++) + ".png";
        lodepng_encode32_file(name.c_str(), flipped.data(), W, H);
    }
    return px;
}

// (x, y) from the top left of the window.
Pixel at(const std::vector<unsigned char>& px, int x, int y) {
    const unsigned char* p = &px[((H - 1 - y) * W + x) * 4];
    return {p[0], p[1], p[2]};
}

bool near(Pixel p, int r, int g, int b, int tolerance) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance;
}

std::string show(Pixel p) {
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

double fog_fraction(const std::vector<unsigned char>& px) {
    int n = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (near(at(px, x, y), FOG[0], FOG[1], FOG[2], 2)) n++;
    return static_cast<double>(n) / (W * H);
}

class Renderer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window = world_gl_open(W, H, "renderer test");
        ASSERT_NE(window, nullptr);
    }
    // In this file's context, so that the next file can make them in its own.
    static void TearDownTestSuite() { world_gl_close(window); }
    void SetUp() override {
        config_default_settings(&settings);
        settings.xres = W;
        settings.yres = H;
        map_loading = 0;
        // The sky until a server sets it (a test file before may have).
        fog_colour[0] = 0.5f;
        fog_colour[1] = 0.9098f;
        fog_colour[2] = 1.0f;
        // The world alone: the in-game screen's 2D layer stays hidden.
        action_pressed[ACTION_HIDE_HUD] = 1;
    }
};

TEST_F(Renderer, SkyIsTheFogColourAndGroundShowsTheMapColour) {
    fresh_map(false);
    flat_ground(200, 40, 60);
    mesh_all();

    // Straight down from 10 blocks: the top faces in the middle, unfogged.
    spectate(256.5f, 12.0f, 256.5f, CAMERA_PITCH_MAX, 0.0f);
    std::vector<unsigned char> px = draw();
    Pixel centre = at(px, W / 2, H / 2);
    EXPECT_TRUE(near(centre, 200, 40, 60, 3)) << show(centre);

    // Level view: sky above the horizon, ground below, fading into the fog
    // colour towards the horizon.
    spectate(256.5f, 12.0f, 256.5f, CAMERA_PITCH_LEVEL, 1.0f);
    px = draw();
    Pixel sky = at(px, W / 2, 10);
    EXPECT_TRUE(near(sky, FOG[0], FOG[1], FOG[2], 2)) << show(sky);
    Pixel ground = at(px, W / 2, H - 5);
    EXPECT_GT(ground.r, 150) << show(ground);
    EXPECT_LT(ground.g, 120) << show(ground);
    Pixel horizon = at(px, W / 2, H / 2 + 3);
    EXPECT_TRUE(near(horizon, FOG[0], FOG[1], FOG[2], 12)) << show(horizon);
    EXPECT_GT(renderer_chunks_drawn, 10);
    EXPECT_EQ(matrix_stack_depth(), 0);
}

TEST_F(Renderer, SmoothFogKeepsNearGroundAndFadesFarGround) {
    settings.smooth_fog = 1;
    fresh_map(false);
    flat_ground(200, 40, 60);
    mesh_all();
    spectate(256.5f, 12.0f, 256.5f, CAMERA_PITCH_MAX, 0.0f);
    std::vector<unsigned char> px = draw();
    Pixel below = at(px, W / 2, H / 2);
    EXPECT_TRUE(near(below, 200, 40, 60, 6)) << show(below);

    spectate(256.5f, 12.0f, 256.5f, CAMERA_PITCH_LEVEL, 1.0f);
    px = draw();
    Pixel far = at(px, W / 2, H / 2 + 3);
    EXPECT_TRUE(near(far, FOG[0], FOG[1], FOG[2], 15)) << show(far);
    Pixel sky = at(px, W / 2, 10);
    EXPECT_TRUE(near(sky, FOG[0], FOG[1], FOG[2], 2)) << show(sky);
    // Both methods leave lighting, fog and the second texture unit off.
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    glActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(Renderer, CameraNearTheEdgeSeesTheFarSideTranslated) {
    fresh_map(true);
    // A red tower on the far side of the map at x = 500..503.
    for (int x = 500; x < 504; x++)
        for (int y = 250; y < 263; y++)
            for (int z = 20; z < 63; z++) set_block(x, y, z, store_color(255, 0, 0));
    mesh_all();

    // At x = 5 looking along -x: the tower is 2 + 9 blocks away across the edge.
    spectate(5.0f, 20.0f, 256.5f, CAMERA_PITCH_LEVEL, CAMERA_YAW_MINUS_X);
    std::vector<unsigned char> px = draw();
    Pixel centre = at(px, W / 2, H / 2);
    EXPECT_GT(centre.r, 50) << show(centre);
    EXPECT_GT(centre.r, 2 * centre.g) << show(centre);
    EXPECT_GT(centre.r, 2 * centre.b) << show(centre);

    // The same chunk is listed with the wrap, drawn at -512.
    std::vector<VisibleChunk> visible(50 * 50);
    int n = chunks_visible(camera.pos.x, camera.pos.z, visible.data(), 2500);
    bool wrapped = false;
    for (int i = 0; i < n; i++)
        if (visible[i].cx == 31 && visible[i].cz == 16 && visible[i].wrap_x == -1) wrapped = true;
    EXPECT_TRUE(wrapped);
}

TEST_F(Renderer, ChunkListCoversTheRepeatedMapNearestFirst) {
    // With a frustum that lets everything through, only the distance cull acts.
    for (auto& p : frustum_planes) {
        p[0] = p[1] = p[2] = 0.0f;
        p[3] = 1.0f;
    }
    std::vector<VisibleChunk> visible(50 * 50);
    int n = chunks_visible(2.0f, 2.0f, visible.data(), 2500);
    ASSERT_GT(n, 0);
    int wraps = 0;
    for (int i = 0; i < n; i++) {
        EXPECT_GE(visible[i].cx, 0);
        EXPECT_LT(visible[i].cx, 32);
        if (visible[i].wrap_x == -1 && visible[i].wrap_z == -1) wraps++;
    }
    EXPECT_GT(wraps, 0);  // the diagonal corner across both edges
    EXPECT_EQ(visible[0].cx, 0);
    EXPECT_EQ(visible[0].cz, 0);
    for (int i = 1; i < n; i++) {
        auto d = [](const VisibleChunk& v) {
            float dx = 2.0f - (16 * v.cx + 8), dz = 2.0f - (16 * v.cz + 8);
            return dx * dx + dz * dz;
        };
        EXPECT_LT(d(visible[i - 1]), d(visible[i]) + 1.0f) << i;
    }
    // Every kept position is within render distance + 22.624 of the camera.
    float reach = settings.render_distance + 22.624f;
    for (int i = 0; i < n; i++) {
        float x = (visible[i].cx + 32 * visible[i].wrap_x + 0.5f) * 16 - 2.0f;
        float z = (visible[i].cz + 32 * visible[i].wrap_z + 0.5f) * 16 - 2.0f;
        EXPECT_LE(x * x + z * z, reach * reach);
    }
}

// Whole-block squared distances order the list: no chunk comes after one
// that is a block squared or more farther, from any camera position.
TEST_F(Renderer, ChunkOrderIsConsistentFromFractionalCameraPositions) {
    for (auto& p : frustum_planes) {
        p[0] = p[1] = p[2] = 0.0f;
        p[3] = 1.0f;
    }
    std::vector<VisibleChunk> visible(50 * 50);
    // Positions where comparing truncated differences (not a strict weak
    // order) put a chunk after a farther one, and a few others.
    const float cameras[][2] = {{102.03125f, 298.3125f}, {103.6875f, 296.96875f},
                                {104.25f, 304.03125f},   {104.96875f, 311.6875f},
                                {256.0f, 256.0f},        {0.5f, 511.5f}};
    int bad = 0;
    for (const auto& cam : cameras) {
        float x = cam[0], z = cam[1];
        int n = chunks_visible(x, z, visible.data(), 2500);
        ASSERT_GT(n, 0);
        float farthest = 0.0f;
        for (int i = 0; i < n; i++) {
            float dx = x - (16 * visible[i].cx + 8), dz = z - (16 * visible[i].cz + 8);
            float d = dx * dx + dz * dz;
            if (d + 1.0f <= farthest) bad++;
            farthest = std::max(farthest, d);
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(Renderer, CameraInsideABlockSeesOnlyFog) {
    fresh_map(false);
    flat_ground(200, 40, 60);
    mesh_all();
    spectate(256.5f, 1.5f, 256.5f, CAMERA_PITCH_LEVEL, 1.0f);  // inside the ground layer
    std::vector<unsigned char> px = draw();
    EXPECT_GT(fog_fraction(px), 0.999);
}

TEST_F(Renderer, NewestResultOfAChunkInOneBatchWins) {
    fresh_map(false);
    flat_ground(0, 0, 200);
    ChunkResult blue = mesh_chunk(16, 16);
    flat_ground(0, 200, 0);
    ChunkResult green = mesh_chunk(16, 16);
    ASSERT_EQ(blocking_queue_put(&chunk_result_queue, &blue), 1);
    ASSERT_EQ(blocking_queue_put(&chunk_result_queue, &green), 1);

    spectate(264.5f, 12.0f, 264.5f, CAMERA_PITCH_MAX, 0.0f);
    std::vector<unsigned char> px = draw();
    Pixel centre = at(px, W / 2, H / 2);
    EXPECT_TRUE(near(centre, 0, 200, 0, 3)) << show(centre);
    EXPECT_EQ(blocking_queue_count(&chunk_result_queue), 0u);
}

TEST_F(Renderer, DamagedBlocksDarkenUntilTheirEntryExpires) {
    fresh_map(false);
    flat_ground(200, 40, 60);
    mesh_all();
    spectate(256.5f, 12.0f, 256.5f, CAMERA_PITCH_MAX, 0.0f);
    BlockDamage d = {50, window_time(), -3.4028235e38f};
    uint32_t key = map_block_key(256, 1, 256);  // the ground cell under the camera
    ASSERT_GE(hashmap_put(&block_damage, &key, &d), 0);
    std::vector<unsigned char> px = draw();
    // Black at alpha 50 x 1.9125 = 95 over the ground colour.
    float a = 95.0f / 255.0f;
    Pixel centre = at(px, W / 2, H / 2);
    EXPECT_TRUE(near(centre, static_cast<int>(200 * (1 - a)), static_cast<int>(40 * (1 - a)),
                     static_cast<int>(60 * (1 - a)), 4))
        << show(centre);

    // Ten seconds after the last hit the entry is dropped and the block is clean.
    static_cast<BlockDamage*>(hashmap_get(&block_damage, &key))->hit_time = window_time() - 10.5f;
    px = draw();
    EXPECT_EQ(hashmap_get(&block_damage, &key), nullptr);
    EXPECT_TRUE(near(at(px, W / 2, H / 2), 200, 40, 60, 3)) << show(at(px, W / 2, H / 2));
}

// Outline pixels over the blue ground, fogged a little: white-ish or red-ish.
int count_white(const std::vector<unsigned char>& px) {
    int n = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            Pixel p = at(px, x, y);
            n += p.r > 200 && p.g > 200 && p.b > 200;
        }
    return n;
}
int count_red(const std::vector<unsigned char>& px) {
    int n = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            Pixel p = at(px, x, y);
            n += p.r > 120 && p.r > 2 * p.g && p.r > p.b + 40;
        }
    return n;
}

TEST_F(Renderer, BlockCursorOutlinesThePlacementCellAndTheDraggedLine) {
    fresh_map(false);
    flat_ground(20, 20, 120);
    mesh_all();
    Player& me = players[local_player_id];
    me.connected = me.alive = 1;
    me.held_tool = TOOL_BLOCK;
    me.input_keys = 0;
    me.fire_buttons = 0;
    me.item_ready_time = -10.0f;
    local_player_blocks = 50;
    spectate(256.5f, 3.5f, 256.5f, 2.356f, CAMERA_YAW_PLUS_X);
    camera.mode = CAMERA_FIRST_PERSON;

    std::vector<unsigned char> px = draw();
    EXPECT_GT(count_white(px), 40);
    EXPECT_EQ(count_red(px), 0);

    // Sprinting hides it.
    me.input_keys = INPUT_SPRINT;
    px = draw();
    EXPECT_EQ(count_white(px), 0);
    me.input_keys = 0;

    // A line of 10 cells with 4 blocks in hand, dragged from 9 cells further
    // along the view: the 4 cells nearest the start white, the 6 others red.
    HitResult hit;
    Vec3f v = camera_direction();
    ASSERT_TRUE(ray_cast_blocks(camera.pos.x, camera.pos.y, camera.pos.z, v.x, v.y, v.z, &hit));
    block_line_start = {hit.empty_x + 9, hit.empty_y, hit.empty_z, true};
    me.fire_buttons = FIRE_SECONDARY;
    local_player_blocks = 4;
    px = draw();
    EXPECT_GT(count_white(px), 40);
    EXPECT_GT(count_red(px), 40);

    // Just after a tool switch the cursor is drawn from the held buttons
    // before the hold-back clears the secondary one.
    me.item_ready_time = window_time();
    px = draw();
    EXPECT_GT(count_red(px), 40);
    EXPECT_EQ(me.fire_buttons & FIRE_SECONDARY, 0);
    block_line_start.pending = false;
    me.connected = me.alive = 0;
}

// World point p in eye coordinates under the frame's view matrix
// (column-major, as OpenGL takes it).
Vec3f eye_of(Vec3f p) {
    const float* m = view_matrix;
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
            m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// The view of each mode, shown by where a world point lands in front of the
// eye: the eye looks along -z in eye coordinates. (The 2D pass leaves its own
// view behind, so the frame's view is taken on its own here.)
TEST_F(Renderer, ViewMatricesOfOverviewFollowAndDeathFlight) {
    Player& t = players[9];
    t.connected = 1;
    t.pos = {100, 30, 200};
    t.orientation_smooth = {0, 0, 2};  // normalised by the view
    Player& me = players[local_player_id];
    me.orientation = {0.6f, 0.0f, -0.8f};
    struct Case {
        const char* name;
        int mode;
        bool alive, locked;
        Vec3f world;  // a point
        Vec3f eye;    // where it is seen
    } cases[] = {
        // Straight down from (256, 79, 256): +x to the right, +z down the screen.
        {"overview below", CAMERA_OVERVIEW, true, false, {256, 10, 256}, {0, 0, -69}},
        {"overview +x", CAMERA_OVERVIEW, true, false, {266, 10, 256}, {10, 0, -69}},
        {"overview +z", CAMERA_OVERVIEW, true, false, {256, 10, 266}, {0, -10, -69}},
        // Orbit at distance 5 around the player, one block higher when dead.
        {"follow alive", CAMERA_FOLLOW, true, false, {100, 30, 200}, {0, 0, -5}},
        {"follow dead", CAMERA_FOLLOW, false, false, {100, 31, 200}, {0, 0, -5}},
        // Locked on a living player: its view from the camera position.
        {"follow locked", CAMERA_FOLLOW, true, true, {50, 40, 63}, {0, 0, -3}},
        {"locked but dead", CAMERA_FOLLOW, false, true, {100, 31, 200}, {0, 0, -5}},
        // The death flight looks along the local player's orientation.
        {"death flight", CAMERA_DEATH, true, false, {50.0f + 2.4f, 40.0f, 60.0f - 3.2f}, {0, 0, -4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera_reset();
        camera.mode = c.mode;
        camera.pos = c.mode == CAMERA_OVERVIEW ? Vec3f{256, 79, 256} : Vec3f{50, 40, 60};
        camera.pitch = 1.2f;
        camera.yaw = 0.7f;
        camera.follow_player = 9;
        camera.follow_distance = 5.0f;
        camera.follow_locked = c.locked;
        t.alive = c.alive;
        frame_view(W, H);
        Vec3f e = eye_of(c.world);
        EXPECT_NEAR(e.x, c.eye.x, 1e-3f);
        EXPECT_NEAR(e.y, c.eye.y, 1e-3f);
        EXPECT_NEAR(e.z, c.eye.z, 1e-3f);
    }
    t.connected = t.alive = 0;
    camera_reset();
}

TEST_F(Renderer, WhileAMapIsReceivedTheFrameIsBlack) {
    fresh_map(false);
    flat_ground(200, 40, 60);
    mesh_all();
    map_loading = 1;
    spectate(256.5f, 12.0f, 256.5f, CAMERA_PITCH_LEVEL, 1.0f);
    std::vector<unsigned char> px = draw();
    EXPECT_TRUE(near(at(px, W / 2, 10), 0, 0, 0, 0));
    EXPECT_TRUE(near(at(px, W / 2, H - 5), 0, 0, 0, 0));
}

TEST_F(Renderer, ZeroSizedFramebufferDrawsNothing) {
    settings.xres = 0;
    settings.yres = 0;
    frame_render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Renderer, ModelLightFollowsTheSkyOcclusionAbove) {
    fresh_map(false);
    EXPECT_FLOAT_EQ(model_light_level(100, 10, 100), 0.5f);
    // The cell one step up the diagonal (k = 0) weighs 18.
    set_block(100, 100 - 1, 63 - 11, store_color(1, 1, 1));
    EXPECT_FLOAT_EQ(model_light_level(100, 10, 100), (127.0f - 18.0f) / 127.0f * 0.5f);
    // Nine steps up (k = 8) weighs 2; ten steps up is not looked at.
    set_block(100, 100 - 9, 63 - 19, store_color(1, 1, 1));
    set_block(100, 100 - 10, 63 - 20, store_color(1, 1, 1));
    EXPECT_FLOAT_EQ(model_light_level(100, 10, 100), (127.0f - 20.0f) / 127.0f * 0.5f);
    // Outside the map's height the light is plain.
    EXPECT_FLOAT_EQ(model_light_level(100, 70, 100), 0.5f);
    EXPECT_FLOAT_EQ(model_light_level(-1, 10, 100), 0.5f);
}

}  // namespace
