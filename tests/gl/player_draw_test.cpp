// Players drawn from their KV6 body parts in a hidden window and read back:
// two players of the two teams in front of the camera, in both drawing styles
// and both buffer modes; a crouching and a dead player; the settings apply
// rebuilding the meshes in the point style; the first-person held item.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/config.h"
#include "game/camera.h"
#include "game/player.h"
#include "net/maptransfer.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/player_draw.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "world/map.h"
#include "gl_window.h"

namespace {

constexpr int W = 320, H = 240;
constexpr float SKY = 0.5f;  // grey clear colour

// The window, with the models, textures, map and settings the drawing needs,
// set up once.
GLFWwindow* open_window() {
    static GLFWwindow* window = [] {
        GLFWwindow* w = hidden_gl_window(W, H, "players");
        if (!w) return w;
        std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(CQ_BINARY_DIR "/resources");
        kv6_init();
        font_init();  // the name labels
        std::filesystem::current_path(previous);
        texture_init_generated();
        map_init();
        config_reload(CQ_BINARY_DIR "/no-such-config.ini");
        return w;
    }();
    return window;
}

struct Image {
    std::vector<uint8_t> rgba;  // top row first
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * W + x) * 4]; }
};

// The frame, also kept as the PNG `name` in the build directory.
Image read_back(const char* name) {
    Image img{gl_read_pixels(W, H)};
    gl_save_png(img.rgba, W, H, name);
    return img;
}

// Pixels of the region where one channel is more than twice the other two.
struct Blob {
    int count = 0;
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    double cx = 0, cy = 0;
};

enum Kind { BLUE, RED, GREEN, NOT_SKY };

Blob find(const Image& img, Kind kind, int from_x = 0, int to_x = W) {
    Blob b;
    for (int y = 0; y < H; y++)
        for (int x = from_x; x < to_x; x++) {
            const uint8_t* p = img.at(x, y);
            int r = p[0], g = p[1], bl = p[2];
            bool match = false;
            switch (kind) {
            case BLUE: match = bl > 2 * r && bl > 2 * g && bl > 40; break;
            case RED: match = r > 2 * g && r > 2 * bl && r > 40; break;
            case GREEN: match = g > 2 * r && g > 2 * bl && g > 40; break;
            case NOT_SKY: match = std::abs(r - 128) + std::abs(g - 128) + std::abs(bl - 128) > 12; break;
            }
            if (!match) continue;
            b.count++;
            b.cx += x, b.cy += y;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    if (b.count) b.cx /= b.count, b.cy /= b.count;
    return b;
}

// The local player at (100, 30, 100) in the first-person camera looking
// along +x (the screen's right is +z); the world pass's matrices and light.
void begin_frame() {
    settings.xres = W;
    settings.yres = H;
    settings.render_distance = 128.0f;
    camera.mode = CAMERA_FIRST_PERSON;
    camera.follow_locked = 0;
    camera.yaw = 1.57075f;
    camera.pitch = 1.57075f;
    camera.pos = {100.0f, 31.1f, 100.0f};
    camera.eye_height = 30.0f;
    glViewport(0, 0, W, H);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDepthFunc(GL_LEQUAL);
    glDepthRange(0.0, 1.0);
    glClearColor(SKY, SKY, SKY, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mat4_perspective(70.0f * 3.14159265f / 180.0f, float(W) / float(H), 0.1f, 192.0f, projection_matrix);
    matrix_apply_projection();
    float eye[3] = {camera.pos.x, camera.pos.y, camera.pos.z};
    Vec3f d = camera_direction();
    float centre[3] = {eye[0] + d.x, eye[1] + d.y, eye[2] + d.z};
    float up[3] = {0, 1, 0};
    mat4_look_at(eye, centre, up, view_matrix);
    matrix_identity(model_matrix);
    matrix_apply_modelview();
    float light[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    frustum_extract();
}

// Screen position of a world point.
void project(float x, float y, float z, float* sx, float* sy) {
    float v[4] = {x, y, z, 1.0f}, e[4], c[4];
    mat4_mul_vec4(view_matrix, v, e);
    mat4_mul_vec4(projection_matrix, e, c);
    *sx = (c[0] / c[3] * 0.5f + 0.5f) * W;
    *sy = (0.5f - c[1] / c[3] * 0.5f) * H;
}

void place(int slot, int team, float x, float z, Vec3f facing) {
    Player* p = &players[slot];
    player_reset(p);
    p->connected = 1;
    p->alive = 1;
    p->team = static_cast<int8_t>(team);
    p->held_tool = TOOL_GUN;
    p->pos = p->render_pos = {x, 30.0f, z};
    p->orientation = p->orientation_smooth = facing;
    std::snprintf(p->name, sizeof p->name, "p%d", slot);
}

// Where the models are drawn from: `ahead` in front of the eye and `shift` to
// its right, turned by yaw and pitch, mirrored on request; the first-person
// projection is the held item's, shifted down.
struct View {
    const char* name;
    float ahead, shift, yaw, pitch;
    bool mirror, first_person;
};

// The frame begun for drawing at the view's model matrix, lit as under open
// sky.
void begin_view(const View& v) {
    begin_frame();
    if (v.first_person) {
        float down[3] = {0.0f, -0.25f, 0.0f};
        mat4_translate(projection_matrix, down);
        matrix_apply_projection();
    }
    model_light_at(-1, -1, -1);
    matrix_identity(model_matrix);
    matrix_translate(camera.pos.x + v.ahead, camera.pos.y - 0.3f, camera.pos.z + v.shift);
    matrix_rotate(v.yaw, 0.0f, 1.0f, 0.0f);
    matrix_rotate(v.pitch, 1.0f, 0.0f, 0.0f);
    if (v.mirror) matrix_scale(-1.0f, 1.0f, 1.0f);
}

class PlayerDraw : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(open_window(), nullptr);
        players_reset();
        local_player_id = 0;
        Player* me = &players[0];
        me->connected = 1;
        me->alive = 1;
        me->team = 0;
        me->pos = me->render_pos = {100.0f, 30.0f, 100.0f};
        me->orientation = me->orientation_smooth = {1, 0, 0};
        teams[0] = {"Blue", {30, 60, 255}};
        teams[1] = {"Red", {255, 40, 30}};
        game_mode = GAMEMODE_CTF;
        std::memset(&ctf_state, 0, sizeof ctf_state);
        settings.voxlap_models = 0;
        settings.greedy_meshing = 0;
        settings.force_displaylist = 0;
        settings.multisamples = 0;
        kv6_release_all();
    }
    void TearDown() override { kv6_release_all(); }
};

TEST_F(PlayerDraw, TwoTeamsInTheirColoursAtTheirPlaces) {
    struct Mode {
        const char* name;
        int opengl2, points, greedy;
    };
    const Mode modes[] = {
        {"cubes, display lists", 0, 0, 0},   {"cubes, vertex buffers", 1, 0, 0},
        {"greedy cubes, vertex buffers", 1, 0, 1},
        {"points, display lists", 0, 1, 0},  {"points, vertex buffers and the program", 1, 1, 0},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        app_opengl2 = m.opengl2;
        settings.voxlap_models = m.points;
        settings.greedy_meshing = m.greedy;
        kv6_release_all();
        place(1, 0, 104.0f, 99.0f, {-1, 0, 0});
        place(2, 1, 104.0f, 101.0f, {-1, 0, 0});
        begin_frame();
        players_draw();
        ASSERT_EQ(glGetError(), GL_NO_ERROR);
        std::string file = std::string("players_") + std::to_string(&m - modes) + ".png";
        Image img = read_back(file.c_str());
        // Team 0 on the left (z 99), team 1 on the right, each around its
        // chest's projection; no team colour on the other's side.
        float lx, ly, rx, ry;
        project(104.0f, 30.4f, 99.0f, &lx, &ly);
        project(104.0f, 30.4f, 101.0f, &rx, &ry);
        Blob blue = find(img, BLUE), red = find(img, RED);
        EXPECT_GT(blue.count, 300);
        EXPECT_GT(red.count, 300);
        EXPECT_NEAR(blue.cx, lx, 12.0);
        EXPECT_NEAR(blue.cy, ly, 25.0);
        EXPECT_NEAR(red.cx, rx, 12.0);
        EXPECT_NEAR(red.cy, ry, 25.0);
        EXPECT_LT(blue.x1, W / 2);
        EXPECT_GT(red.x0, W / 2);
        // The whole body stands between the feet and the head top.
        float top_x, top_y, foot_x, foot_y;
        project(104.0f, 31.4f, 99.0f, &top_x, &top_y);
        project(104.0f, 28.75f, 99.0f, &foot_x, &foot_y);
        Blob body = find(img, NOT_SKY, 0, W / 2);
        EXPECT_NEAR(body.y0, top_y, 6.0);
        EXPECT_NEAR(body.y1, foot_y, 10.0);  // the toes reach towards the camera
    }
}

TEST_F(PlayerDraw, CrouchingIsLowerAndTheDeadLieDown) {
    app_opengl2 = 1;
    place(1, 0, 104.0f, 99.0f, {-1, 0, 0});
    place(2, 0, 104.0f, 101.0f, {-1, 0, 0});
    players[2].input_keys = INPUT_CROUCH;
    begin_frame();
    players_draw();
    Image img = read_back("players_crouching.png");
    Blob standing = find(img, NOT_SKY, 0, W / 2), crouching = find(img, NOT_SKY, W / 2, W);
    ASSERT_GT(standing.count, 0);
    ASSERT_GT(crouching.count, 0);
    EXPECT_GT(crouching.y0, standing.y0);  // head lower
    EXPECT_LT(crouching.y1, standing.y1 - 20);  // knees bent: feet well above
    EXPECT_LT(crouching.y1 - crouching.y0, (standing.y1 - standing.y0) * 3 / 4);

    // A dead player lying across the view: wide and flat, at the ground.
    players_reset();
    players[0].connected = 1;
    place(1, 0, 104.0f, 100.0f, {0, 0, 1});
    players[1].alive = 0;
    begin_frame();
    players_draw();
    Image dead = read_back("players_dead.png");
    Blob body = find(dead, NOT_SKY);
    ASSERT_GT(body.count, 0);
    EXPECT_GT(body.x1 - body.x0, 3 * (body.y1 - body.y0));
    EXPECT_GT(find(dead, BLUE).count, 50);  // the team-coloured shirt
}

TEST_F(PlayerDraw, AppliedSettingsRebuildInThePointStyle) {
    app_opengl2 = 1;
    place(1, 1, 104.0f, 100.0f, {-1, 0, 0});
    begin_frame();
    players_draw();
    EXPECT_EQ(model_playertorso.uploaded, 1);
    EXPECT_EQ(model_playertorso.built_points, 0);
    int builds = kv6_builds();
    // A second frame builds nothing.
    begin_frame();
    players_draw();
    EXPECT_EQ(kv6_builds(), builds);

    settings.voxlap_models = 1;
    std::string ini = std::string(CQ_BINARY_DIR) + "/player_draw_test.ini";
    config_save(ini.c_str());
    EXPECT_EQ(model_playertorso.uploaded, 0);
    begin_frame();
    players_draw();
    EXPECT_EQ(model_playertorso.uploaded, 1);
    EXPECT_EQ(model_playertorso.built_points, 1);
    EXPECT_GT(kv6_builds(), builds);
    Image img = read_back("players_points.png");
    EXPECT_GT(find(img, RED).count, 200);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    std::remove(ini.c_str());
}

TEST_F(PlayerDraw, FirstPersonShowsTheHeldTool) {
    app_opengl2 = 1;
    Player* me = &players[0];
    me->held_tool = TOOL_BLOCK;
    me->block_color[0] = 20, me->block_color[1] = 230, me->block_color[2] = 20;
    me->item_ready_time = me->item_use_time = me->item_switch_time = -100.0f;
    begin_frame();
    camera.eye_height = me->render_pos.y;
    player_draw_first_person();
    Image block = read_back("first_person_block.png");
    Blob green = find(block, GREEN);
    EXPECT_GT(green.count, 300);
    EXPECT_GT(green.cx, W / 2);  // held in the right hand
    EXPECT_GT(green.cy, H / 2);
    // Only the held item: no arms, no body.
    EXPECT_EQ(find(block, BLUE).count, 0);

    me->held_tool = TOOL_SPADE;
    begin_frame();
    player_draw_first_person();
    Image spade = read_back("first_person_spade.png");
    Blob tool = find(spade, NOT_SKY);
    EXPECT_GT(tool.count, 300);
    EXPECT_GT(tool.cx, W / 2);
    EXPECT_EQ(find(spade, GREEN).count, 0);

    // Aiming hides the gun.
    me->held_tool = TOOL_GUN;
    me->fire_buttons = FIRE_SECONDARY;
    begin_frame();
    player_draw_first_person();
    EXPECT_EQ(find(read_back("first_person_aiming.png"), NOT_SKY).count, 0);
}

TEST_F(PlayerDraw, IntelAndTentsInTheirTeamsColours) {
    app_opengl2 = 1;
    // Wire positions (x, y, z down): team 0's intel left, team 1's tent right.
    ctf_state.intel[0].pos = {104.0f, 98.5f, 33.0f};
    ctf_state.intel[1].pos = {0.0f, 0.0f, 0.0f};
    ctf_state.intel_flags = 2;  // the second intel is carried: not on the ground
    ctf_state.base[1] = {106.0f, 102.0f, 34.0f};
    begin_frame();
    game_objects_draw();
    Image img = read_back("objects_ctf.png");
    Blob intel = find(img, BLUE), tent = find(img, RED);
    EXPECT_GT(intel.count, 50);
    EXPECT_GT(tent.count, 300);
    EXPECT_LT(intel.cx, W / 2);
    EXPECT_GT(tent.cx, W / 2);

    // Carried by a player of the other team, the intel rides on its back.
    place(1, 1, 104.0f, 100.0f, {1, 0, 0});
    ctf_state.intel_flags = 1;
    ctf_state.intel[0].carrier = 1;
    begin_frame();
    players_draw();
    Image carried = read_back("objects_carried.png");
    EXPECT_GT(find(carried, BLUE).count, 30);  // the blue intel on a red player
    EXPECT_GT(find(carried, RED).count, 300);
}

TEST_F(PlayerDraw, OverlayFiguresAndToolBar) {
    app_opengl2 = 1;
    begin_frame();
    hud_overlay_3d(1);  // team menu: a figure per team
    Image menu = read_back("overlay_team_menu.png");
    Blob blue = find(menu, BLUE), red = find(menu, RED);
    EXPECT_GT(blue.count, 300);
    EXPECT_GT(red.count, 300);
    EXPECT_LT(blue.cx, W / 2);
    EXPECT_GT(red.cx, W / 2);

    begin_frame();
    hud_overlay_3d(2);  // gun menu: three guns across
    Image guns = read_back("overlay_gun_menu.png");
    EXPECT_GT(find(guns, NOT_SKY, 0, W / 3).count, 100);
    EXPECT_GT(find(guns, NOT_SKY, W / 3, 2 * W / 3).count, 100);
    EXPECT_GT(find(guns, NOT_SKY, 2 * W / 3, W).count, 100);

    // The tool bar after a switch: spade, block, gun and grenade slots from
    // left to right; an empty gun leaves its slot empty.
    Player* me = &players[0];
    me->item_switching = 1;
    me->item_switch_time = window_time();
    me->held_tool = TOOL_SPADE;
    me->fire_buttons = FIRE_SECONDARY;
    local_player_blocks = 50;
    local_player_grenades = 3;
    auto gun_slot = [&](int ammo) {
        local_player_ammo = static_cast<uint8_t>(ammo);
        local_player_ammo_reserve = 0;
        begin_frame();
        hud_overlay_3d(0);
        Image bar = read_back(ammo ? "overlay_tool_bar.png" : "overlay_tool_bar_no_gun.png");
        // Slot 2 sits 0.75 right of the centre, 6 ahead.
        int x = static_cast<int>(W / 2 + 0.75f / 6.0f * (H / 2) / std::tan(1.2217305f / 2));
        return find(bar, NOT_SKY, x - 15, x + 15).count;
    };
    EXPECT_GT(gun_slot(10), 50);
    EXPECT_EQ(gun_slot(0), 0);
    EXPECT_EQ(me->fire_buttons & FIRE_SECONDARY, 0);  // aiming is cleared while it shows

    // Busy reloading long after the last switch: no bar, aiming still off.
    me->item_switch_time = window_time() - 2.0f;
    me->fire_buttons = FIRE_SECONDARY;
    begin_frame();
    hud_overlay_3d(0);
    EXPECT_EQ(find(read_back("overlay_reloading.png"), NOT_SKY).count, 0);
    EXPECT_EQ(me->fire_buttons & FIRE_SECONDARY, 0);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(PlayerDraw, NameLabelStandsOnItsPoint) {
    // A spectator's view of a blue player four blocks ahead: the label's
    // letters (no descenders) end on the label point 2.35 above the body's
    // reference point, centred over it.
    app_opengl2 = 1;
    place(1, 0, 104.0f, 100.0f, {-1, 0, 0});
    std::snprintf(players[1].name, sizeof players[1].name, "HIM");
    begin_frame();
    camera.mode = CAMERA_SPECTATOR;
    player_draw(&players[1], 1);
    Image img = read_back("name_label.png");
    float px, py, hx, hy;
    project(104.0f, 30.0f + 1.1f + 1.25f, 100.0f, &px, &py);
    project(104.0f, 30.0f + 1.8f, 100.0f, &hx, &hy);  // above the head
    Blob text;
    for (int y = 0; y < static_cast<int>(hy); y++)
        for (int x = 0; x < W; x++) {
            const uint8_t* p = img.at(x, y);
            if (!(p[2] > 2 * p[0] && p[2] > 2 * p[1] && p[2] > 40)) continue;
            text.count++;
            text.cx += x;
            text.y1 = std::max(text.y1, y);
        }
    ASSERT_GT(text.count, 20);
    EXPECT_NEAR(text.y1 + 1, py, 1.5);
    EXPECT_NEAR(text.cx / text.count, px, 3.0);
}

TEST_F(PlayerDraw, DeathCameraHidesTheLocalPlayer) {
    app_opengl2 = 1;
    Player* me = &players[0];
    me->alive = 0;
    begin_frame();
    camera.mode = CAMERA_DEATH;
    player_draw(me, 0);
    EXPECT_EQ(find(read_back("death_camera.png"), NOT_SKY).count, 0);
}

}  // namespace

// Cube meshes drawn without the sides that face away from the camera look
// exactly as with every side drawn (GL culls those anyway), from every side,
// from close by, through the first-person projection and under a mirroring
// transform; from afar far fewer vertices go to the driver. The state the
// model batch sets is gone afterwards.
TEST_F(PlayerDraw, LeavingOutBackSidesKeepsThePicture) {
    app_opengl2 = 1;  // vertex buffers, where sides are left out
    const View views[] = {
        {"front", 3.0f, 0.0f, 0.0f, 0.0f, false, false},
        {"side, from above", 3.0f, 0.0f, 1.2f, 0.7f, false, false},
        {"behind, from below", 3.0f, 0.0f, 3.0f, -0.8f, false, false},
        {"close enough to cut into it", 0.35f, 0.0f, 0.6f, 0.3f, false, false},
        {"mirrored", 3.0f, 0.0f, 0.8f, 0.4f, true, false},
        {"first-person projection", 1.2f, 0.0f, 2.2f, 0.2f, false, true},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        Image pictures[2];
        long sent[2];
        for (int skip = 0; skip < 2; skip++) {
            kv6_skip_back_sides = skip != 0;
            begin_view(v);
            matrix_apply_modelview();
            long before = kv6_vertices_drawn();
            kv6_batch_begin();
            kv6_render(&model_playertorso, 0);
            kv6_render(&model_spade, 1);
            kv6_batch_end();
            sent[skip] = kv6_vertices_drawn() - before;
            pictures[skip] = read_back(skip ? "back_sides_skipped.png" : "back_sides_drawn.png");
            EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        }
        kv6_skip_back_sides = true;
        EXPECT_GT(find(pictures[0], NOT_SKY).count, 500);
        int differ = 0;
        for (size_t i = 0; i < pictures[0].rgba.size(); i += 4)
            differ += std::memcmp(&pictures[0].rgba[i], &pictures[1].rgba[i], 3) != 0;
        EXPECT_EQ(differ, 0);
        EXPECT_LE(sent[1], sent[0]);
        if (v.ahead > 1.0f) {
            EXPECT_LT(sent[1], sent[0] * 3 / 4);
        }
    }
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// A batch drawn as one stream placed on the CPU shows what the models drawn
// one by one show: players standing and crouching with each tool (the block
// in its colour), in both cube styles and the point style and both buffer
// modes, seen from in front, from behind and above, through a mirroring
// transform, through the first-person projection and cut by the picture's
// edge. The models of a batch reach the driver in one draw.
TEST_F(PlayerDraw, StreamShowsWhatSingleDrawsShow) {
    struct Mode {
        const char* name;
        int opengl2, greedy, points, display_lists;
    };
    const Mode modes[] = {{"cubes, vertex buffers", 1, 0, 0, 0},
                          {"cubes, display lists", 0, 0, 0, 1},
                          {"greedy cubes, vertex buffers", 1, 1, 0, 0},
                          {"greedy cubes, display lists", 0, 1, 0, 1},
                          {"points, vertex buffers", 1, 0, 1, 0},
                          {"points through the program, display lists", 1, 0, 1, 1}};
    const View views[] = {
        {"front", 3.0f, 0.0f, 0.0f, 0.0f, false, false},
        {"behind, from above", 3.0f, 0.0f, 2.8f, 0.6f, false, false},
        {"mirrored", 3.0f, 0.0f, 0.7f, -0.3f, true, false},
        {"first-person projection", 3.0f, 0.0f, 1.9f, 0.2f, false, true},
        {"half out of the picture", 3.0f, 2.6f, 0.4f, 0.1f, false, false},
    };
    for (const Mode& m : modes) {
        for (const View& v : views) {
            SCOPED_TRACE(std::string(m.name) + ", " + v.name);
            app_opengl2 = m.opengl2;
            settings.greedy_meshing = m.greedy;
            settings.voxlap_models = m.points;
            settings.force_displaylist = m.display_lists;
            Image pictures[2];
            long draws[2];
            for (int stream = 0; stream < 2; stream++) {
                kv6_stream = stream != 0;
                kv6_release_all();
                begin_view(v);
                glShadeModel(GL_FLAT);  // as the world pass draws models
                // Three players around the view's point, turned by it.
                for (int i = 1; i <= 3; i++) {
                    place(i, i & 1, 0.0f, 0.0f, {-1, 0, 0});
                    Player* p = &players[i];
                    p->held_tool = static_cast<uint8_t>(i);  // block, gun, grenade
                    p->block_color[0] = 200, p->block_color[1] = 120, p->block_color[2] = 20;
                    if (i == 2) p->input_keys = INPUT_CROUCH;
                    p->pos = p->render_pos = {0.0f, -1.0f, 1.1f * static_cast<float>(i - 2)};
                }
                long before = kv6_draws();
                kv6_batch_begin();
                for (int i = 1; i <= 3; i++) player_draw(&players[i], i);
                kv6_batch_end();
                draws[stream] = kv6_draws() - before;
                pictures[stream] = read_back(stream ? "stream_on.png" : "stream_off.png");
                EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
                EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
                ASSERT_EQ(glGetError(), GL_NO_ERROR);
            }
            kv6_stream = true;
            glShadeModel(GL_SMOOTH);
            EXPECT_GT(find(pictures[0], NOT_SKY).count, 2000);
            EXPECT_GT(find(pictures[0], RED).count, 100);
            EXPECT_GT(find(pictures[0], BLUE).count, 100);
            // The lighting is computed in another order than the driver's:
            // a stray last bit may round the other way.
            int differ = 0, far = 0;
            for (size_t i = 0; i < pictures[0].rgba.size(); i += 4) {
                int d = 0;
                for (int c = 0; c < 3; c++) d = std::max(d, std::abs(pictures[0].rgba[i + c] - pictures[1].rgba[i + c]));
                differ += d > 0;
                far += d > 1;
            }
            EXPECT_EQ(far, 0);
            EXPECT_LE(differ, 3);
            EXPECT_GT(draws[0], 10);
            EXPECT_EQ(draws[1], 1);
        }
    }
}
