// Meshed chunks uploaded through the result queue into GPU meshes, in both
// buffer modes, drawn in a hidden window and read back with glReadPixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/config.h"
#include "render/chunk_mesh.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "world/chunk.h"
#include "world/mapgen.h"
#include "world/mapstore.h"
#include "gl_window.h"

namespace {

constexpr int SIZE = 256;  // window side; 8 pixels per block for a 32-block map

// Stored colour (blue in the low byte) from red, green, blue.
uint32_t stored(int r, int g, int b) {
    return (uint32_t)b | (uint32_t)g << 8 | (uint32_t)r << 16;
}

void set_mode(bool vertex_buffers) {
    app_opengl2 = vertex_buffers ? 1 : 0;
    settings.force_displaylist = 0;
}

// Meshes every chunk of the store through the result queue and uploads them.
int mesh_and_upload(const MapStore* store, int chunks_per_side, unsigned minimap) {
    for (int cy = 0; cy < chunks_per_side; cy++)
        for (int cx = 0; cx < chunks_per_side; cx++) {
            ChunkJob job{cx, cy, &chunks[cy * CHUNKS_PER_SIDE + cx]};
            ChunkResult r;
            EXPECT_EQ(chunk_mesh_job(store, &job, &r), 1);
            blocking_queue_put(&chunk_result_queue, &r);
        }
    return chunk_upload_results(minimap);
}

void release_meshes() {
    for (Chunk& c : chunks)
        if (c.created) {
            mesh_buffer_release(&c.mesh);
            c.created = 0;
        }
}

void top_down_view(float width, float depth) {
    glViewport(0, 0, SIZE, SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, -depth, 0, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 1, 0, 0);  // looking straight down; screen up is -Z
}

class ChunkDraw : public testing::Test {
protected:
    static void SetUpTestSuite() { chunk_init(); }
    void SetUp() override {
        ASSERT_TRUE(hidden_gl_window(SIZE, SIZE, "chunks"));
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glDepthFunc(GL_LEQUAL);
        settings.greedy_meshing = 0;
        settings.ambient_occlusion = 0;
    }
    void TearDown() override {
        release_meshes();
        set_mode(false);
    }
};

}  // namespace

// Four chunks, each a flat floor of its own colour with one tall pillar; seen
// from above, every block shows its colour (top faces have factor 1 and no
// sky shade), in both buffer modes and with both meshers.
TEST_F(ChunkDraw, TerrainColoursInBothBufferModes) {
    const uint32_t floor[4] = {stored(200, 40, 40), stored(40, 200, 40), stored(40, 40, 200),
                               stored(220, 200, 60)};
    std::vector<uint32_t> bits(32 * 32 * 64 / 32, 0);
    auto set = [&](int x, int y, int z) {
        size_t i = (size_t)z + 64 * ((size_t)x + (size_t)y * 32);
        bits[i >> 5] |= 1u << (i & 31);
    };
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            for (int z = 40; z < 64; z++) set(x, y, z);
    for (int z = 20; z < 40; z++) set(20, 4, z);  // pillar in chunk (1, 0)
    MapStore store;
    mapstore_create_from_geometry(
        &store, 32, 32, 64, bits.data(),
        [](void* user, int x, int y, int z) {
            if (x == 20 && y == 4 && z < 40) return stored(250, 250, 250);
            return ((const uint32_t*)user)[(x / 16) + 2 * (y / 16)];
        },
        (void*)floor);

    GLuint minimap;
    glGenTextures(1, &minimap);
    glBindTexture(GL_TEXTURE_2D, minimap);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    const struct {
        bool vertex_buffers;
        int greedy;
        const char* png;
    } modes[] = {{true, 0, "chunks_vbo.png"}, {false, 0, "chunks_list.png"}, {true, 1, "chunks_vbo_greedy.png"}};
    for (const auto& m : modes) {
        set_mode(m.vertex_buffers);
        settings.greedy_meshing = m.greedy;
        EXPECT_EQ(mesh_and_upload(&store, 2, minimap), 4);
        EXPECT_EQ(mesh_buffer_vertex_mode(), m.vertex_buffers);
        EXPECT_EQ(chunks[1].max_height, 1 + 63 - 20);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        top_down_view(32, 32);
        for (int i = 0; i < 2; i++)
            for (int k = 0; k < 2; k++) chunk_draw(&chunks[i * CHUNKS_PER_SIDE + k]);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        std::vector<uint8_t> px = gl_read_pixels(SIZE, SIZE);
        gl_save_png(px, SIZE, SIZE, m.png);
        // Block centres: (x, y) map column -> pixel (8x + 4, 8y + 4).
        auto at = [&](int x, int y) {
            const uint8_t* p = &px[((size_t)(8 * y + 4) * SIZE + 8 * x + 4) * 4];
            return stored(p[0], p[1], p[2]);
        };
        EXPECT_EQ(at(3, 3), floor[0]) << m.png;
        EXPECT_EQ(at(27, 5), floor[1]) << m.png;
        EXPECT_EQ(at(5, 28), floor[2]) << m.png;
        EXPECT_EQ(at(30, 30), floor[3]) << m.png;
        EXPECT_EQ(at(20, 4), stored(250, 250, 250)) << m.png;
        release_meshes();
    }

    // The overview tiles went into the minimap texture.
    std::vector<uint8_t> tiles(32 * 32 * 4);
    glBindTexture(GL_TEXTURE_2D, minimap);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, tiles.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    auto tile = [&](int x, int y) {
        const uint8_t* p = &tiles[((size_t)y * 32 + x) * 4];
        return stored(p[0], p[1], p[2]);
    };
    EXPECT_EQ(tile(0, 5), stored(255, 255, 255));  // grid line at x = 0
    EXPECT_EQ(tile(5, 5), floor[0]);
    EXPECT_EQ(tile(20, 4), stored(250, 250, 250));
    EXPECT_EQ(tile(20, 20), floor[3]);
    glDeleteTextures(1, &minimap);
    mapstore_free(&store);
}

// Of two results for one chunk in a batch only the newer is uploaded.
TEST_F(ChunkDraw, NewestResultOfABatchWins) {
    set_mode(true);
    MapStore a, b;
    mapstore_create(&a, 32, 32, 64, nullptr, 0);  // floor only
    mapstore_create(&b, 32, 32, 64, nullptr, 0);
    mapstore_set_block(&b, 3, 3, 10, stored(1, 2, 3));
    ChunkJob job{0, 0, &chunks[0]};
    ChunkResult ra, rb;
    ASSERT_EQ(chunk_mesh_job(&a, &job, &ra), 1);
    ASSERT_EQ(chunk_mesh_job(&b, &job, &rb), 1);
    blocking_queue_put(&chunk_result_queue, &ra);
    blocking_queue_put(&chunk_result_queue, &rb);
    EXPECT_EQ(chunk_upload_results(0), 1);
    EXPECT_EQ(chunks[0].max_height, 1 + 63 - 10);
    EXPECT_EQ(chunks[0].mesh.count, rb.tesselator.count * 4);
    EXPECT_EQ(chunks[0].uploaded, 0);
    EXPECT_EQ(blocking_queue_count(&chunk_result_queue), 0u);
    mapstore_free(&a);
    mapstore_free(&b);
}

TEST_F(ChunkDraw, VertexBufferStorageOnlyGrows) {
    set_mode(true);
    MeshBuffer m;
    mesh_buffer_create(&m, true, false);
    std::vector<int16_t> vertices(400 * 3, 1);
    std::vector<uint8_t> colors(400 * 4, 200);
    GLint size = 0;
    for (uint32_t n : {400u, 100u, 300u}) {
        mesh_buffer_upload(&m, n, MESH_FORMAT_I16_QUADS, colors.data(), vertices.data(), nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, m.vertex_buffer);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        EXPECT_EQ(size, 400 * (6 + 4)) << n;
        EXPECT_EQ(m.count, n);
        EXPECT_EQ(m.capacity, 400u);
    }
    mesh_buffer_release(&m);

    // Without colours the normals follow the vertices directly.
    MeshBuffer lit;
    mesh_buffer_create(&lit, false, true);
    std::vector<float> fv(8 * 3, 0.5f);
    std::vector<int8_t> normals(8 * 3);
    for (size_t i = 0; i < normals.size(); i++) normals[i] = (int8_t)(i - 12);
    mesh_buffer_upload(&lit, 8, MESH_FORMAT_F32_QUADS, nullptr, fv.data(), normals.data());
    std::vector<int8_t> back(normals.size());
    glBindBuffer(GL_ARRAY_BUFFER, lit.vertex_buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 8 * 12, (GLsizeiptr)back.size(), back.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(back, normals);
    mesh_buffer_release(&lit);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// An applied force_displaylist change after a mesh was built: it is drawn as
// what it holds, its next upload replaces its object by one of the new mode,
// and a release deletes what it holds.
TEST_F(ChunkDraw, AModeChangeIsFollowedByTheNextUploadAndTheReleaseDeletesWhatTheMeshHolds) {
    std::vector<int16_t> vertices(4 * 3, 1);
    std::vector<uint8_t> colors(4 * 4, 200);
    for (bool built_as_buffer : {true, false}) {
        app_opengl2 = 1;
        settings.force_displaylist = built_as_buffer ? 0 : 1;
        MeshBuffer m;
        mesh_buffer_create(&m, true, false);
        mesh_buffer_upload(&m, 4, MESH_FORMAT_I16_QUADS, colors.data(), vertices.data(), nullptr);
        GLuint buffer = m.vertex_buffer, list = m.display_list;
        ASSERT_EQ(built_as_buffer ? glIsBuffer(buffer) : glIsList(list), GL_TRUE) << built_as_buffer;
        settings.force_displaylist = built_as_buffer ? 1 : 0;
        mesh_buffer_draw(&m, MESH_FORMAT_I16_QUADS);  // still what it was built as
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << built_as_buffer;
        // A new upload in the other mode replaces the object by one of that mode.
        mesh_buffer_upload(&m, 4, MESH_FORMAT_I16_QUADS, colors.data(), vertices.data(), nullptr);
        EXPECT_EQ(built_as_buffer ? glIsBuffer(buffer) : glIsList(list), GL_FALSE) << built_as_buffer;
        EXPECT_EQ(built_as_buffer ? glIsList(m.display_list) : glIsBuffer(m.vertex_buffer), GL_TRUE) << built_as_buffer;
        mesh_buffer_draw(&m, MESH_FORMAT_I16_QUADS);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << built_as_buffer;
        buffer = m.vertex_buffer, list = m.display_list;
        mesh_buffer_release(&m);
        EXPECT_EQ(built_as_buffer ? glIsList(list) : glIsBuffer(buffer), GL_FALSE) << built_as_buffer;
        EXPECT_EQ(m.vertex_buffer, 0u);
        EXPECT_EQ(m.display_list, 0u);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << built_as_buffer;
    }
}

TEST_F(ChunkDraw, EmptyDisplayListDrawsNothing) {
    set_mode(false);
    MeshBuffer m;
    mesh_buffer_create(&m, true, false);
    mesh_buffer_upload(&m, 0, MESH_FORMAT_I16_QUADS, nullptr, nullptr, nullptr);
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    top_down_view(32, 32);
    mesh_buffer_draw(&m, MESH_FORMAT_I16_QUADS);
    std::vector<uint8_t> px = gl_read_pixels(SIZE, SIZE);
    EXPECT_EQ(px[0], 64);
    EXPECT_EQ(px[(SIZE * SIZE / 2) * 4 + 2], 191);
    EXPECT_EQ(m.count, 0u);
    mesh_buffer_release(&m);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The generated demo map, every chunk meshed with ambient occlusion, seen in
// perspective from above one corner; the picture is kept for a look.
TEST_F(ChunkDraw, DemoMapInPerspective) {
    set_mode(true);
    settings.ambient_occlusion = 1;
    MapStore store;
    mapgen_generate(&store, MAPGEN_DEMO_SEED);
    EXPECT_EQ(mesh_and_upload(&store, CHUNKS_PER_SIDE, 0), CHUNK_COUNT);
    glViewport(0, 0, SIZE, SIZE);
    glClearColor(0.5f, 0.9098f, 1.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(35, 1, 0, 0);
    glRotatef(225, 0, 1, 0);
    glTranslatef(-150, -90, -150);
    for (const Chunk& c : chunks) chunk_draw(&c);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::vector<uint8_t> px = gl_read_pixels(SIZE, SIZE);
    gl_save_png(px, SIZE, SIZE, "chunks_demo.png");
    // The lower half of the picture is ground, not sky.
    int sky = 0;
    for (int y = SIZE / 2; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            const uint8_t* p = &px[((size_t)y * SIZE + x) * 4];
            sky += p[0] == 128 && p[1] == 232 && p[2] == 255;
        }
    EXPECT_LT(sky, SIZE * SIZE / 100);
    mapstore_free(&store);
}

// The chunk pass draws only the face directions that can face the camera:
// from above, beside and level with chunk planes, in both meshers, the
// picture is the same as with every face drawn, from fewer vertices.
TEST_F(ChunkDraw, FacingRunsDrawTheWholeMeshPicture) {
    set_mode(true);
    MapStore store;
    mapgen_generate(&store, MAPGEN_DEMO_SEED);
    const int lo = 12, hi = 20;  // the chunks drawn: the map's middle
    const struct {
        float eye[3], at[3];
    } views[] = {
        {{200, 70, 200}, {260, 20, 260}},     // high above, looking down across
        {{250, 35, 250}, {300, 30, 255}},     // low, looking along +x
        {{256, 40, 240}, {256.5f, 25, 290}},  // level with a chunk border plane
        {{300, 8, 210}, {230, 12, 280}},      // near the ground, undersides above
    };
    for (int greedy = 0; greedy < 2; greedy++) {
        settings.greedy_meshing = greedy;
        for (int cy = lo; cy < hi; cy++)
            for (int cx = lo; cx < hi; cx++) {
                ChunkJob job{cx, cy, &chunks[cy * CHUNKS_PER_SIDE + cx]};
                ChunkResult r;
                ASSERT_EQ(chunk_mesh_job(&store, &job, &r), 1);
                blocking_queue_put(&chunk_result_queue, &r);
            }
        ASSERT_EQ(chunk_upload_results(0), (hi - lo) * (hi - lo));
        for (const auto& v : views) {
            float projection[16], view[16], up[3] = {0, 1, 0};
            mat4_perspective(1.2f, 1.0f, 0.1f, 500.0f, projection);
            mat4_look_at(v.eye, v.at, up, view);
            uint32_t all = 0, facing = 0;
            std::vector<uint8_t> pictures[2];
            for (int culled = 0; culled < 2; culled++) {
                glViewport(0, 0, SIZE, SIZE);
                glClearColor(0.5f, 0.9098f, 1.0f, 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glMatrixMode(GL_PROJECTION);
                glLoadMatrixf(projection);
                glMatrixMode(GL_MODELVIEW);
                glLoadMatrixf(view);
                for (int cy = lo; cy < hi; cy++)
                    for (int cx = lo; cx < hi; cx++) {
                        const Chunk* c = &chunks[cy * CHUNKS_PER_SIDE + cx];
                        if (!culled) {
                            chunk_draw(c);
                            all += c->mesh.count;
                            continue;
                        }
                        int first[3], count[3];
                        uint32_t n = 0;
                        int runs = chunk_face_runs(c, v.eye, (float)(CHUNK_SIZE * cx), (float)(CHUNK_SIZE * cy),
                                                   first, count, &n);
                        if (runs) mesh_buffer_draw_runs(&c->mesh, MESH_FORMAT_I16_QUADS, first, count, runs);
                        facing += n;
                    }
                pictures[culled] = gl_read_pixels(SIZE, SIZE);
            }
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
            size_t differ = 0;
            for (size_t i = 0; i < pictures[0].size(); i += 4)
                differ += memcmp(&pictures[0][i], &pictures[1][i], 3) != 0;
            EXPECT_EQ(differ, 0u) << "greedy " << greedy << ", eye " << v.eye[0] << "," << v.eye[1] << ","
                                  << v.eye[2];
            EXPECT_LT(facing, all) << "greedy " << greedy << ", eye " << v.eye[0];
        }
    }
    // A mesh whose runs do not describe it (made elsewhere) is drawn whole.
    Chunk* c = &chunks[lo * CHUNKS_PER_SIDE + lo];
    c->face_start[CHUNK_FACE_DIRECTIONS] = c->mesh.count + 4;
    int first[3], count[3];
    uint32_t n = 0;
    float eye[3] = {0, 100, 0};
    EXPECT_EQ(chunk_face_runs(c, eye, 16.0f * lo, 16.0f * lo, first, count, &n), 1);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ((uint32_t)count[0], c->mesh.count);
    EXPECT_EQ(n, c->mesh.count);
    mapstore_free(&store);
}
