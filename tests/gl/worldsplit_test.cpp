// The chunk pass split into screen strips, one context each, against the
// single-context pass: a fixed view of a small hand-built world must come out
// pixel for pixel the same, for both fog methods, both meshers, ambient
// occlusion, display lists and a changed frame size.
#include "render/worldsplit.h"

#include <gtest/gtest.h>

#include "render/gl.h"

#include <GLFW/glfw3.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/config.h"
#include "app/window.h"
#include "game/camera.h"
#include "game/player.h"
#include "net/maptransfer.h"
#include "render/renderer.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world_gl.h"

namespace {

constexpr int W = 640, H = 480;
GLFWwindow* window;

// Hills, walls and overhangs of many colours around the map centre and across
// the map's edge at x = 0 (seen wrapped), every other column left empty.
void build_world() {
    std::unique_lock lock(map_lock);
    mapstore_free(&map);
    mapstore_create(&map, 512, 512, 64, nullptr, 0);
    auto fill = [](int x0, int x1, int y0, int y1) {
        for (int x = x0; x < x1; x++)
            for (int y = y0; y < y1; y++) {
                int wx = (x + 512) % 512;
                unsigned h = (unsigned)(wx * 7 + y * 13) % 11 + (unsigned)((wx / 9 + y / 7) % 5) * 3;
                for (int z = 62 - (int)h; z < 63; z++) {
                    uint32_t c = (uint32_t)((wx * 37 + y * 91 + z * 53) & 0xFFFFFF);
                    mapstore_set_block(&map, wx, y, z, c);
                }
                // An overhang over every ninth column.
                if ((wx + y) % 9 == 0) mapstore_set_block(&map, wx, y, 40, 0x3060C0);
            }
    };
    fill(200, 320, 200, 320);
    fill(-40, 40, 200, 320);
}

// The depth buffer of the last frame, which the rest of the world pass (block
// damage with GL_EQUAL, objects, players) is tested against.
std::vector<unsigned> depth() {
    std::vector<unsigned> d((size_t)W * H);
    glReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, d.data());
    return d;
}

std::vector<unsigned char> draw(float x, float y, float z, float pitch, float yaw) {
    camera_reset();
    camera.mode = CAMERA_SPECTATOR;
    camera.pos = {x, y, z};
    camera.pitch = pitch;
    camera.yaw = yaw;
    frame_render();
    std::vector<unsigned char> px((size_t)W * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return px;
}

long differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    long n = 0;
    for (size_t i = 0; i < a.size(); i += 4) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

long differing(const std::vector<unsigned>& a, const std::vector<unsigned>& b) {
    long n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
}

class WorldSplit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window = world_gl_open(W, H, "world split test");
        ASSERT_NE(window, nullptr);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        build_world();
    }
    static void TearDownTestSuite() {
        worldsplit_shutdown();
        glfwMakeContextCurrent(window);
    }
    void SetUp() override {
        config_default_settings(&settings);
        settings.xres = W;
        settings.yres = H;
        map_loading = 0;
        action_pressed[ACTION_HIDE_HUD] = 1;
    }
};

// Views of each setting drawn on one context and in 3 strips (and, for the
// defaults, 2 and 4): the same pixels and the same depth, which the rest of
// the world pass (block damage drawn with an equal depth test, objects,
// players) is drawn against. The views look across the strip
// boundaries, down steep slopes and over the map's edge.
TEST_F(WorldSplit, ThreadsDrawTheSamePictureAsOneContext) {
    struct Setting {
        const char* name;
        int greedy, smooth_fog, ambient_occlusion, lists;
    };
    const Setting table[] = {
        {"voxel, texture fog", 0, 0, 0, 0},   {"voxel, smooth fog", 0, 1, 0, 0},
        {"greedy, texture fog", 1, 0, 0, 0},  {"ambient occlusion", 0, 0, 1, 0},
        {"display lists", 0, 0, 0, 1},        {"display lists, smooth fog", 1, 1, 0, 1},
    };
    struct View {
        float x, y, z, pitch, yaw;
    };
    const View views[] = {
        {260.0f, 45.0f, 180.0f, 1.85f, 0.3f},
        {230.5f, 30.0f, 250.5f, 2.3f, 4.5f},
        {10.0f, 35.0f, 260.0f, 1.9f, 3.14f},  // over the edge at x = 0
        {300.0f, 20.0f, 300.0f, 1.6f, 1.0f},
    };
    for (const Setting& s : table) {
        settings.greedy_meshing = s.greedy;
        settings.smooth_fog = s.smooth_fog;
        settings.ambient_occlusion = s.ambient_occlusion;
        settings.force_displaylist = s.lists;
        ASSERT_EQ(world_gl_remesh().refused, 0);
        std::vector<int> counts = {3};
        if (!s.greedy && !s.smooth_fog && !s.ambient_occlusion && !s.lists) counts = {2, 3, 4};
        for (const View& v : views) {
            worldsplit_init(window, 1);
            ASSERT_EQ(worldsplit_strips(), 1);
            std::vector<unsigned char> one = draw(v.x, v.y, v.z, v.pitch, v.yaw);
            std::vector<unsigned> one_depth = depth();
            for (int n : counts) {
                worldsplit_init(window, n);
                ASSERT_EQ(worldsplit_strips(), n) << s.name;
                std::vector<unsigned char> split = draw(v.x, v.y, v.z, v.pitch, v.yaw);
                EXPECT_EQ(differing(one, split), 0) << s.name << ", " << n << " strips, view at " << v.x << ","
                                                    << v.z;
                EXPECT_EQ(differing(depth(), one_depth), 0) << s.name << ", " << n << " strips: depth";
                // A second frame reuses the strips' framebuffers.
                split = draw(v.x, v.y, v.z, v.pitch, v.yaw);
                EXPECT_EQ(differing(one, split), 0) << s.name << ", second frame";
            }
        }
    }
    worldsplit_init(window, 1);
}

// A smaller frame (a resized window) remakes the strips' framebuffers; the
// picture still matches the single pass, and so does the full size again.
TEST_F(WorldSplit, ThreadsFollowAChangedFrameSize) {
    ASSERT_EQ(world_gl_remesh().refused, 0);
    for (int size : {0, 1, 0}) {
        settings.xres = size ? 400 : W;
        settings.yres = size ? 300 : H;
        glViewport(0, 0, settings.xres, settings.yres);
        worldsplit_init(window, 1);
        std::vector<unsigned char> one = draw(260.0f, 45.0f, 180.0f, 1.85f, 0.3f);
        std::vector<unsigned> one_depth = depth();
        worldsplit_init(window, 3);
        std::vector<unsigned char> split = draw(260.0f, 45.0f, 180.0f, 1.85f, 0.3f);
        EXPECT_EQ(differing(one, split), 0) << settings.xres << "x" << settings.yres;
        EXPECT_EQ(differing(depth(), one_depth), 0) << settings.xres << "x" << settings.yres << ": depth";
    }
    glViewport(0, 0, W, H);
    worldsplit_init(window, 1);
}

// A multisampled window keeps the single pass: the strips' framebuffers
// would not match its samples.
TEST_F(WorldSplit, MultisampledWindowKeepsOneContext) {
    glfwWindowHint(GLFW_SAMPLES, 4);
    GLFWwindow* msaa = glfwCreateWindow(64, 64, "world split msaa", nullptr, nullptr);
    glfwWindowHint(GLFW_SAMPLES, 0);
    ASSERT_NE(msaa, nullptr);
    glfwMakeContextCurrent(msaa);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    if (samples > 0) {
        worldsplit_init(msaa, 3);
        EXPECT_EQ(worldsplit_strips(), 1);
    }
    glfwMakeContextCurrent(window);
    glfwDestroyWindow(msaa);
}

}  // namespace
