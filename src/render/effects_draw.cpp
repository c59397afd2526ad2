/*
 * Walks the shared lists of particles, tracers, grenades and falling pieces, each under its own
 * lock, and draws their entries. Entries drawn with a model or mesh save model_matrix on the
 * matrix stack, change it, load it into GL, draw and pop it. A pop restores the program's matrix
 * but not GL's copy, so matrix_apply_modelview has to follow before anything relies on the
 * caller's matrix. Plain particles instead collect in one tesselator that effects_draw clears,
 * fills and draws once per call.
 */
#include "render/effects_draw.h"

#include <cmath>
#include <mutex>

#include "base/config.h"
#include "game/camera.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/tracer.h"
#include "render/gl.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/model.h"
#include "render/renderer.h"
#include "world/map.h"
#include "world/tesselator.h"

namespace {

constexpr float PI = 3.14159265358979f;

Tesselator particle_tesselator;
bool created = false;

// x, y, z is the cube's centre and half is half its edge, so the faces are built from the low
// corner with the full edge length.
void add_cube(Tesselator* t, float x, float y, float z, float half, uint32_t rgba) {
    tesselator_set_color(t, rgba);
    for (int face = 0; face < 6; face++)
        tesselator_add_cube_face(t, face, x - half, y - half, z - half, half * 2.0f);
}

void draw_particles(float now) {
    float rd = settings.render_distance;
    std::lock_guard<std::mutex> lock(particles.lock);
    const Particle* list = (const Particle*)particles.data;
    for (unsigned i = 0; i < particles.count; i++) {
        const Particle& p = list[i];
        float dx = p.x - camera.pos.x, dz = p.z - camera.pos.z;
        // Culls by horizontal distance alone, whatever the height; comparing squares spares a root
        // per particle.
        if (dx * dx + dz * dz > rd * rd) continue;
        if (p.type != PARTICLE_PLAIN) {
            // A shell casing: its model turned along its flight, levelling
            // out as it slows.
            float m = 1.0f - (now - p.created) * 2.0f;
            // Reaches 0 at age 0.5 and stays there, so an older casing keeps the heading of its
            // flight but lies level.
            if (m < 0.0f) m = 0.0f;
            matrix_push(model_matrix);
            matrix_identity(model_matrix);
            matrix_translate(p.x, p.y, p.z);
            matrix_orient_towards(p.vx, m * p.vy, p.vz);
            // matrix_orient_towards aims the local x axis; this quarter turn about y makes the
            // model's z axis the one that follows the flight.
            matrix_rotate(PI / 2.0f, 0.0f, 1.0f, 0.0f);
            matrix_apply_modelview();
            kv6_render(kv6_casing_model((int)p.type), 255);
            matrix_pop(model_matrix);
            continue;
        }
        // The cube shrinks linearly and is gone at age 2: size 0.5 gives half 0.25 at age 0 and
        // 0.125 at age 1.
        float half = (1.0f - (now - p.created) * 0.5f) * (p.size * 0.5f);
        if (half <= 0) continue;
        add_cube(&particle_tesselator, p.x, p.y, p.z, half, (p.color & 0xFFFFFF) | 0xFF000000u);
    }
}

void draw_tracers() {
    std::lock_guard<std::mutex> lock(tracers.lock);
    const Tracer* list = (const Tracer*)tracers.data;
    for (unsigned i = 0; i < tracers.count; i++) {
        const Tracer& t = list[i];
        matrix_push(model_matrix);
        matrix_translate(t.x, t.y, t.z);
        matrix_orient_towards(t.vx, t.vy, t.vz);
        matrix_rotate(PI / 2.0f, 0.0f, 1.0f, 0.0f);
        matrix_apply_modelview();
        kv6_render(kv6_tracer_model(t.weapon), 255);
        matrix_pop(model_matrix);
    }
}

void draw_grenades(float now) {
    std::lock_guard<std::mutex> lock(grenades.lock);
    const Grenade* list = (const Grenade*)grenades.data;
    const Kv6Model* m = &model_grenade;
    for (unsigned i = 0; i < grenades.count; i++) {
        const Grenade& g = list[i];
        matrix_push(model_matrix);
        matrix_translate(g.x, g.y + (2.0f * m->zsiz + m->zpivot) * m->scale, g.z);
        // The axis is horizontal and at right angles to the flight, so the grenade tumbles
        // forwards, two turns per unit of now. Below 0.05 on every axis it counts as resting and
        // is not turned.
        if (fabsf(g.vx) > 0.05f || fabsf(g.vy) > 0.05f || fabsf(g.vz) > 0.05f)
            matrix_rotate(now * -720.0f * PI / 180.0f, -g.vz, 0.0f, g.vx);
        matrix_apply_modelview();
        model_light_at((int)g.x, (int)g.y, (int)g.z);
        kv6_render(&model_grenade, 0);
        matrix_pop(model_matrix);
    }
}

}  // namespace

void effects_draw_init() {
    tesselator_create(&particle_tesselator, TESSELATOR_VERTEX_F32, 0);
    created = true;
}

void effects_draw(float now) {
    if (!created) return;
    tesselator_clear(&particle_tesselator);
    draw_particles(now);
    // Drawing casings left their matrix in GL, while the cubes are in world coordinates.
    matrix_apply_modelview();
    tesselator_draw(&particle_tesselator);
    draw_tracers();
    draw_grenades(now);
    matrix_apply_modelview();
}

void falling_pieces_draw() {
    const float deg = 3.141592653589793f / 180.0f;
    std::lock_guard<std::mutex> lock(falling_pieces.lock);
    if (falling_pieces.count == 0) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    matrix_push(model_matrix);
    FallingPiece* list = (FallingPiece*)falling_pieces.data;
    for (unsigned i = 0; i < falling_pieces.count; i++) {
        FallingPiece* p = &list[i];
        matrix_identity(model_matrix);
        matrix_translate(p->position[0], p->position[1], p->position[2]);
        matrix_rotate(p->angle_x * deg, 1, 0, 0);
        matrix_rotate(p->angle_y * deg, 0, 1, 0);
        matrix_apply_modelview();
        // The upload waits until here because it needs the GL thread; afterwards the mesh holds
        // the vertices and the tesselator's arrays can go.
        if (!p->mesh_created) {
            mesh_buffer_create(&p->mesh, true, false);
            mesh_buffer_upload(&p->mesh, p->tesselator.count * 4, MESH_FORMAT_F32_QUADS,
                               p->tesselator.colors, p->tesselator.vertices, nullptr);
            tesselator_free(&p->tesselator);
            p->mesh_created = 1;
        }
        // The first pass lays down depth alone, so in the second, under GL_LEQUAL, just the
        // nearest surfaces blend and a piece's inner faces do not show through.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        mesh_buffer_draw(&p->mesh, MESH_FORMAT_F32_QUADS);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mesh_buffer_draw(&p->mesh, MESH_FORMAT_F32_QUADS);
    }
    matrix_pop(model_matrix);
    matrix_apply_modelview();
    glDisable(GL_BLEND);
}
