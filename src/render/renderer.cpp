#include "render/renderer.h"

#include "render/gl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/clock.h"
#include "base/config.h"
#include "base/log.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/maptransfer.h"
#include "render/chunk_mesh.h"
#include "render/effects_draw.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/player_draw.h"
#include "render/texture.h"
#include "render/worldsplit.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/tesselator.h"

bool drawing_world = false;
int renderer_chunks_drawn = 0;
uint32_t renderer_vertices_drawn = 0;

namespace {

RendererScreenHooks screen_hooks = {nullptr, nullptr, nullptr, nullptr};

constexpr float NEAR_PLANE = 0.1f;
constexpr int CHUNKS = CHUNKS_PER_SIDE;
constexpr int MAP_SIZE = CHUNK_SIZE * CHUNKS;
constexpr float PI = 3.14159265358979f;
// Vertices of chunk meshes drawn between two flushes of the chunk pass (the
// demo map's views draw about 180,000).
constexpr uint32_t CHUNK_FLUSH_VERTICES = 16384;

std::vector<VisibleChunk> visible;
Tesselator overlay;  // block damage: float vertices, no normals
bool overlay_created;

// Camera coordinates are clamped before they become cells or distances: a
// camera far outside the map (or at NaN) still gets a frame, it just sees no
// chunk and is inside no block.
constexpr float VIEW_LIMIT = 100000.0f;

float view_coordinate(float v) {
    if (!(v > -VIEW_LIMIT)) return -VIEW_LIMIT;  // also NaN
    if (v > VIEW_LIMIT) return VIEW_LIMIT;
    return v;
}

// The remainder keeps the sign of c, so CHUNKS is added and the remainder taken again: with 32
// chunks, -1 stays -1 and then becomes 31, while 33 goes through 1 and 33 back to 1.
int wrap_chunk(int c) {
    return ((c % CHUNKS) + CHUNKS) % CHUNKS;
}

Vec3f normalised(Vec3f v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0f ? Vec3f{v.x / len, v.y / len, v.z / len} : v;
}

void look_along(Vec3f eye, Vec3f dir) {
    float e[3] = {eye.x, eye.y, eye.z};
    float c[3] = {eye.x + dir.x, eye.y + dir.y, eye.z + dir.z};
    float up[3] = {0.0f, 1.0f, 0.0f};
    mat4_look_at(e, c, up, view_matrix);
}

// The view matrix of the current camera mode.
void build_view() {
    mat4_identity(view_matrix);
    const Player* followed = &players[camera.follow_player & 255];
    // A dead player's own view is not used; both modes below then fall back to the camera's
    // direction.
    bool locked_view = camera.follow_locked && followed->alive;
    switch (camera.mode) {
    case CAMERA_OVERVIEW: {
        // A quarter turn about x carries world down (0, -1, 0) to (0, 0, -1), the way a GL camera
        // looks, so the map is seen from straight above.
        float axis[3] = {1.0f, 0.0f, 0.0f};
        mat4_rotate(view_matrix, PI / 2.0f, axis);
        float t[3] = {-camera.pos.x, -camera.pos.y, -camera.pos.z};
        mat4_translate(view_matrix, t);
        break;
    }
    case CAMERA_SPECTATOR:
    case CAMERA_FOLLOW:
        if (locked_view) {
            look_along(camera.pos, normalised(followed->orientation_smooth));
            break;
        }
        if (camera.mode == CAMERA_FOLLOW) {
            // The locked view has been handled, so here the value is 1 for a dead player and 0 for
            // a live one: the orbit around a body is centred one block higher.
            float a = (camera.follow_locked || !followed->alive) ? 1.0f : 0.0f;
            Vec3f c = {followed->pos.x, followed->pos.y + a, followed->pos.z};
            Vec3f d = camera_direction();
            float dist = camera.follow_distance;
            float eye[3] = {c.x - d.x * dist, c.y - d.y * dist, c.z - d.z * dist};
            float centre[3] = {c.x, c.y, c.z};
            float up[3] = {0.0f, 1.0f, 0.0f};
            mat4_look_at(eye, centre, up, view_matrix);
            break;
        }
        look_along(camera.pos, camera_direction());
        break;
    case CAMERA_DEATH: look_along(camera.pos, players[local_player_id].orientation); break;
    case CAMERA_FIRST_PERSON:
    default: look_along(camera.pos, camera_direction()); break;
    }
}

// The chunk pass's state of this frame, for this context and the strips'.
ChunkPassState pass;

// Has to run after frame_view, since it snapshots the projection, view and settings that the chunk
// pass draws with, possibly in another context.
void fog_setup() {
    mat4_copy(projection_matrix, pass.projection);
    mat4_copy(view_matrix, pass.view);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, pass.clear_colour);
    for (int i = 0; i < 3; i++) pass.fog_colour[i] = fog_colour[i];
    pass.camera_x = camera.pos.x;
    pass.camera_z = camera.pos.z;
    pass.render_distance = settings.render_distance;
    pass.smooth_fog = settings.smooth_fog;
    pass.smooth_shading = settings.ambient_occlusion;
    pass.fog_texture = texture_fog.texture_id;
    matrix_identity(model_matrix);
    // upload gives textures a repeating wrap. The fog gradient needs its edge value to continue
    // outwards, or it would start over beyond the edge.
    if (!settings.smooth_fog) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, texture_fog.texture_id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glActiveTexture(GL_TEXTURE0);
    }
    chunk_pass_fog(pass);
}

void fog_undo() {
    chunk_pass_fog_undo(settings.smooth_fog);
}

void set_light0(float level) {
    float c[4] = {level, level, level, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, c);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, c);
}

// Damaged blocks darken with their damage; an entry older than 10 s or whose
// block is gone is dropped.
void damage_overlay(float now) {
    matrix_identity(model_matrix);
    matrix_apply_modelview();
    // The cube faces repeat surfaces the chunk pass has already written, so the equality test lets
    // the darkening through on visible block faces alone. This needs the same matrices and vertex
    // positions as the chunks; a small offset would make the overlay vanish.
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    tesselator_clear(&overlay);
    // Keys are gathered first and removed after the walk, so that the table does not change while
    // it is being iterated.
    std::vector<uint32_t> expired;
    hashmap_for_each(&block_damage, [&](const void* key, void* value) {
        uint32_t k = *static_cast<const uint32_t*>(key);
        const BlockDamage* d = static_cast<const BlockDamage*>(value);
        int x = map_key_x(k), y = map_key_y(k), z = map_key_z(k);
        if (now - d->hit_time > 10.0f || !map_is_solid(x, z, 63 - y)) {
            expired.push_back(k);
            return;
        }
        // Damage 50 gives 95.6, cut to 95; damage 100 gives 191; from 134 on the result passes 255
        // and is clamped.
        int alpha = static_cast<int>(static_cast<float>(d->damage) * 1.9125f);
        alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
        // Alpha takes the top byte and the colour bytes stay zero, so blending pulls the block
        // towards black.
        tesselator_set_color(&overlay, static_cast<uint32_t>(alpha) << 24);
        for (int face = 0; face < 6; face++)
            tesselator_add_cube_face(&overlay, face, static_cast<float>(x), static_cast<float>(y),
                                     static_cast<float>(z), 1.0f);
    });
    for (uint32_t k : expired) hashmap_remove(&block_damage, &k);
    if (overlay.count > 0) tesselator_draw(&overlay);

    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    matrix_apply_modelview();
}

void world_pass() {
    glShadeModel(settings.ambient_occlusion ? GL_SMOOTH : GL_FLAT);
    matrix_apply_modelview();
    renderer_chunks_drawn = chunks_draw();

    if (settings.smooth_fog) {
        float fog_opaque[4] = {fog_colour[0], fog_colour[1], fog_colour[2], 1.0f};
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_EXP2);
        // With squared exponential fog, a point 64 blocks away keeps exp(-(64 * 0.015)^2), about
        // 0.4 of its own colour, and takes the rest from the fog.
        glFogf(GL_FOG_DENSITY, 0.015f);
        glFogfv(GL_FOG_COLOR, fog_opaque);
    }
    glShadeModel(GL_FLAT);
    set_light0(0.5f);
    matrix_apply_modelview();

    float now = window_time();
    effects_draw(now);
    if (block_damage.buckets) damage_overlay(now);
    game_objects_draw();
}

// A player's tool input is held back for 0.3 s after its item became ready.
// Only a tool switch lowers the item (it is raised from the last use time):
// a reloading gun stays where it is.
void hold_back_local_input(float now) {
    Player* p = &players[local_player_id];
    if (now - p->item_ready_time >= 0.3f) return;
    if (now - p->item_switch_time < 0.3f) p->item_use_time = now;
    if (p->fire_buttons & FIRE_PRIMARY) p->primary_time = now;
    p->fire_buttons &= static_cast<uint8_t>(~FIRE_SECONDARY);
}

// The 12 edges of the unit cube at cell (x, y, z), y up.
void draw_cell_outline(int x, int y, int z) {
    static const int8_t corners[24][3] = {
        {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0},
        {0, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 0},
        {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}, {0, 0, 1}, {0, 1, 1},
    };
    int16_t v[24 * 3];
    for (int i = 0; i < 24; i++) {
        v[i * 3 + 0] = static_cast<int16_t>(x + corners[i][0]);
        v[i * 3 + 1] = static_cast<int16_t>(y + corners[i][1]);
        v[i * 3 + 2] = static_cast<int16_t>(z + corners[i][2]);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_SHORT, 0, v);
    glDrawArrays(GL_LINES, 0, 24);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Outline of the cell a block would be placed in (or of the whole line being
// dragged): white for the blocks the player has, red for the rest.
void block_cursor() {
    Player* p = camera_viewed_player();
    if (!p || p->held_tool != TOOL_BLOCK || (p->input_keys & INPUT_SPRINT)) return;
    bool local = p == &players[local_player_id];
    Vec3f dir = local ? camera_direction() : normalised(p->orientation_smooth);
    HitResult hit;
    if (!ray_cast_blocks(camera.pos.x, camera.pos.y, camera.pos.z, dir.x, dir.y, dir.z, &hit))
        return;
    BlockCell target = {hit.empty_x, hit.empty_y, hit.empty_z};
    float dx = static_cast<float>(target.x) - camera.pos.x;
    float dy = static_cast<float>(target.y) - camera.pos.y;
    float dz = static_cast<float>(target.z) - camera.pos.z;
    if (target.y <= 1 || dx * dx + dy * dy + dz * dz >= 25.0f) return;

    // Cells in internal coordinates (x, height, z).
    BlockCell cells[BLOCK_LINE_MAX];
    int count = 1;
    cells[0] = target;
    if (local && block_line_start.pending && (p->fire_buttons & FIRE_SECONDARY)) {
        // The line as it would be sent: short of any player's body.
        BlockCell line[BLOCK_LINE_MAX], end;
        BlockCell from = {block_line_start.x, block_line_start.y, block_line_start.z};
        count = tools_block_line_plan(from, target, &end, line);
        if (count == 0) return;
        for (int i = 0; i < count; i++) cells[i] = {line[i].x, 63 - line[i].z, line[i].y};
    } else if (local) {
        // No outline where no block may go: in a player's body.
        BlockCell line[BLOCK_LINE_MAX], end;
        if (tools_block_line_plan(target, target, &end, line) == 0) return;
    }
    int have = local ? local_player_blocks : 50;

    matrix_apply_modelview();
    glColor3f(1.0f, 0.0f, 0.0f);
    glLineWidth(1.0f);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    for (int i = count; i >= 1; i--) {
        if (i <= have) glColor3f(1.0f, 1.0f, 1.0f);
        const BlockCell& c = cells[i - 1];
        draw_cell_outline(c.x, c.y, c.z);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColor3f(1.0f, 1.0f, 1.0f);
}

void world_frame(int width, int height) {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0.0, 1.0);
    chunks_upload();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    frame_view(width, height);
    matrix_apply_projection();
    matrix_apply_modelview();
    float light_dir[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light_dir);
    if (map_loading) return;

    fog_setup();
    drawing_world = true;
    world_pass();

    tools_update(window_time());
    // The cursor shows the dragged line from the held buttons before the
    // hold-back after a tool switch clears the secondary one.
    block_cursor();
    hold_back_local_input(window_time());
    if (screen_hooks.draws_first_person && screen_hooks.draws_first_person()) player_draw_first_person();

    matrix_apply_projection();
    matrix_apply_modelview();
    players_draw();
    falling_pieces_draw();

    // A camera inside a block sees nothing of the world.
    if (camera_in_block(camera.pos.x, camera.pos.y, camera.pos.z)) glClear(GL_COLOR_BUFFER_BIT);

    fog_undo();
    drawing_world = false;
}

}  // namespace

// ================================================================ start-up

void renderer_set_screen_hooks(RendererScreenHooks hooks) {
    screen_hooks = hooks;
}

void renderer_init() {
    if (!overlay_created) {
        tesselator_create(&overlay, 1, 0);
        overlay_created = true;
    }
}

// ================================================================ the frame

void frame_view(int width, int height) {
    mat4_identity(projection_matrix);
    // The height must not be zero here; frame_render returns early for such sizes. The far plane
    // lies 64 past the render distance, 192 for a distance of 128, which leaves room for chunks
    // reaching beyond the horizontal limit.
    mat4_perspective(camera_fov_radians(), static_cast<float>(width) / static_cast<float>(height),
                     NEAR_PLANE, settings.render_distance + 64.0f, projection_matrix);
    build_view();
    matrix_identity(model_matrix);
    frustum_extract();
}

void frame_render() {
    int width = settings.xres, height = settings.yres;
    // A minimised window can have a 0 x 0 framebuffer: nothing to draw into and
    // no aspect ratio to divide by.
    if (width <= 0 || height <= 0) return;

    if (map_loading)
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    else
        glClearColor(fog_colour[0], fog_colour[1], fog_colour[2], 1.0f);

    if (screen_hooks.draws_world && screen_hooks.draws_world()) world_frame(width, height);

    if (screen_hooks.render_3d) screen_hooks.render_3d();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    matrix_setup_2d(static_cast<float>(width), static_cast<float>(height));
    if (screen_hooks.render_2d) screen_hooks.render_2d(width, height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    if (settings.multisamples > 0) glEnable(GL_MULTISAMPLE);
}

int chunks_upload() {
    return chunk_upload_results(texture_minimap.texture_id);
}

bool camera_in_block(float x, float y, float z) {
    // The clamp changes a coordinate that is out of range, and NaN differs from its replacement
    // too, so such a position is turned away before the conversion to int.
    if (view_coordinate(x) != x || view_coordinate(y) != y || view_coordinate(z) != z) return false;
    int cx = static_cast<int>(x), cy = static_cast<int>(y), cz = static_cast<int>(z);
    return map_is_solid(cx, cz, 63 - cy) != 0;
}

int chunks_visible(float cam_x, float cam_z, VisibleChunk* out, int capacity) {
    cam_x = view_coordinate(cam_x);
    cam_z = view_coordinate(cam_z);
    float rd = settings.render_distance;
    // At a render distance of 128 this is 143 / 16 + 1 = 9.9, cut to 9, so the loops run from
    // chunk -9 to chunk 40 and cover views across the map's edges.
    int r = static_cast<int>((rd + 15.0f) / 16.0f + 1.0f);
    // Distance is measured to a chunk's centre, whose corners lie 11.3 blocks away, so a chunk
    // with a corner inside the render distance passes.
    float reach = rd + 22.624f;
    int count = 0;
    for (int czw = -r; czw <= CHUNKS - 1 + r; czw++) {
        for (int cxw = -r; cxw <= CHUNKS - 1 + r; cxw++) {
            float mx = (static_cast<float>(cxw) + 0.5f) * CHUNK_SIZE;
            float mz = (static_cast<float>(czw) + 0.5f) * CHUNK_SIZE;
            float dx = cam_x - mx, dz = cam_z - mz;
            if (dx * dx + dz * dz > reach * reach) continue;
            // The position stays that of the repetition while the wrapped indices find the real
            // chunk: cxw -1 is tested at x -16 to 0 but uses chunk 31.
            int cx = wrap_chunk(cxw), cz = wrap_chunk(czw);
            const Chunk* c = &chunks[cz * CHUNKS + cx];
            if (!frustum_box_visible(mx - 8.0f, 0.0f, mz - 8.0f, mx + 8.0f,
                                     static_cast<float>(c->max_height), mz + 8.0f))
                continue;
            if (count >= capacity) return count;
            // Nearest first by the chunk's own position (not the repeated
            // one), in whole blocks squared: an integer key computed once, so
            // the order is a strict weak ordering.
            float kx = cam_x - static_cast<float>(CHUNK_SIZE * cx + 8);
            float kz = cam_z - static_cast<float>(CHUNK_SIZE * cz + 8);
            out[count++] = {cx, cz, cxw < 0 ? -1 : (cxw > CHUNKS - 1 ? 1 : 0),
                            czw < 0 ? -1 : (czw > CHUNKS - 1 ? 1 : 0),
                            static_cast<int>(kx * kx + kz * kz)};
        }
    }
    std::stable_sort(out, out + count, [](const VisibleChunk& a, const VisibleChunk& b) {
        return a.distance_key < b.distance_key;
    });
    return count;
}

namespace {

// The window columns the box (world coordinates, y up) may cover under `m`,
// the frame's projection times its view; the whole width when a corner is not
// in front of the camera.
void box_columns(const float* m, const float* lo, const float* hi, int width, int* x0, int* x1) {
    double min_x = 1e30, max_x = -1e30;
    for (int k = 0; k < 8; k++) {
        float p[3] = {(k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2]};
        float c[3];
        mat4_mul_vec3(m, p, 1.0f, c);
        float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
        // At or behind the eye the division would mirror or blow up the corner's column, so the
        // box claims the full width; the negated test sends NaN here as well.
        if (!(w > 0.01f)) {
            *x0 = 0;
            *x1 = width;
            return;
        }
        // From -1..1 to pixels: at width 800, a quotient of 0 lands on 400 and 0.5 on 600. A box
        // well left of the window ends with x1 below an x0 of 0, an empty range.
        double x = (static_cast<double>(c[0]) / w + 1.0) * 0.5 * width;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
    }
    // A margin of a few pixels over the rounding of the projection.
    *x0 = static_cast<int>(std::max(0.0, std::floor(min_x) - 2.0));
    *x1 = static_cast<int>(std::min(static_cast<double>(width), std::ceil(max_x) + 3.0));
}

std::vector<ChunkPassItem> pass_items;

}  // namespace

int chunks_draw() {
    int r = static_cast<int>((settings.render_distance + 15.0f) / 16.0f + 1.0f);
    int side = CHUNKS + 2 * r;
    visible.resize(static_cast<size_t>(side) * static_cast<size_t>(side));
    int count = chunks_visible(camera.pos.x, camera.pos.z, visible.data(),
                               static_cast<int>(visible.size()));
    int width = settings.xres, height = settings.yres;
    bool split = worldsplit_strips() > 1;
    float clip[16];
    if (split) mat4_mul(projection_matrix, view_matrix, clip);
    // The eye from the (rigid) view matrix, whatever the camera mode placed it.
    float eye[3];
    for (int a = 0; a < 3; a++)
        eye[a] = -(view_matrix[4 * a] * view_matrix[12] + view_matrix[4 * a + 1] * view_matrix[13] +
                   view_matrix[4 * a + 2] * view_matrix[14]);
    pass_items.clear();
    uint32_t vertices = 0;
    for (int i = 0; i < count; i++) {
        const VisibleChunk& v = visible[i];
        Chunk* c = &chunks[v.cz * CHUNKS + v.cx];
        if (!c->created) continue;
        ChunkPassItem item;
        item.mesh = &c->mesh;
        int cxw = v.cx + CHUNKS * v.wrap_x, czw = v.cz + CHUNKS * v.wrap_z;
        item.runs = chunk_face_runs(c, eye, static_cast<float>(CHUNK_SIZE * cxw),
                                    static_cast<float>(CHUNK_SIZE * czw), item.first, item.count, &item.vertices);
        if (c->mesh.display_list) item.vertices = c->mesh.count;  // drawn whole
        vertices += item.vertices;
        matrix_push(model_matrix);
        matrix_translate(static_cast<float>(MAP_SIZE * v.wrap_x), 0.0f,
                         static_cast<float>(MAP_SIZE * v.wrap_z));
        mat4_copy(model_matrix, item.model);
        matrix_pop(model_matrix);
        item.x0 = 0;
        item.x1 = width;
        if (split) {
            float lo[3] = {static_cast<float>(CHUNK_SIZE * cxw), 0.0f, static_cast<float>(CHUNK_SIZE * czw)};
            float hi[3] = {lo[0] + CHUNK_SIZE, static_cast<float>(c->max_height), lo[2] + CHUNK_SIZE};
            box_columns(clip, lo, hi, width, &item.x0, &item.x1);
        }
        pass_items.push_back(item);
    }
    renderer_vertices_drawn = vertices;
    int drawn = 0;
    if (split && worldsplit_draw(pass, pass_items, width, height, &drawn)) return drawn;
    return chunk_pass_draw(pass, pass_items.data(), static_cast<int>(pass_items.size()), 0, width,
                           CHUNK_FLUSH_VERTICES);
}

float model_light_level(int x, int y, int z) {
    if (!(y >= 0 && y < 64 && z >= 0 && x >= 0)) return 0.5f;
    int e = 127;
    // Walks up to nine cells diagonally upwards, one higher and one lower in z per step. From (x,
    // 10, 20), k = 0 tests height 11 at z 19 and k = 1 height 12 at z 18.
    for (int k = 0; k < 9; k++) {
        int n = 62 - y - k;
        if (n < -1) break;
        // Nearer blocks weigh more, 18 for the first down to 2 for the ninth. One block at k = 0
        // leaves 109 / 127 * 0.5 = 0.43; nine take 90 and leave 37, about 0.15.
        if (map_is_solid(x, n + y + z - 63, n)) e -= 18 - 2 * k;
    }
    return static_cast<float>(e) / 127.0f * 0.5f;
}

void model_light_at(int x, int y, int z) {
    set_light0(model_light_level(x, y, z));
}
