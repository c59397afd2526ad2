#include "render/effects_draw.h"

#include <cmath>
#include <mutex>

#include "app/config.h"
#include "game/camera.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/tracer.h"
#include "render/gl.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "world/map.h"
#include "world/tesselator.h"

namespace {

Tesselator particle_tesselator;
bool created = false;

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
        if (dx * dx + dz * dz > rd * rd) continue;
        float half = (1.0f - (now - p.created) * 0.5f) * (p.size * 0.5f);
        if (half <= 0) continue;
        add_cube(&particle_tesselator, p.x, p.y, p.z, half, (p.color & 0xFFFFFF) | 0xFF000000u);
    }
}

void draw_grenades() {
    std::lock_guard<std::mutex> lock(grenades.lock);
    const Grenade* list = (const Grenade*)grenades.data;
    for (unsigned i = 0; i < grenades.count; i++)
        add_cube(&particle_tesselator, list[i].x, list[i].y, list[i].z, 0.15f,
                 0xFF203828u);  // dark olive
}

void draw_tracers() {
    std::lock_guard<std::mutex> lock(tracers.lock);
    if (tracers.count == 0) return;
    const Tracer* list = (const Tracer*)tracers.data;
    matrix_apply_modelview();
    glLineWidth(2.0f);
    glColor3f(1.0f, 0.9f, 0.4f);
    glBegin(GL_LINES);
    for (unsigned i = 0; i < tracers.count; i++) {
        const Tracer& t = list[i];
        float l = sqrtf(t.vx * t.vx + t.vy * t.vy + t.vz * t.vz);
        if (l <= 0) continue;
        float k = 1.5f / l;  // a streak of 1.5 blocks behind the bullet
        glVertex3f(t.x, t.y, t.z);
        glVertex3f(t.x - t.vx * k, t.y - t.vy * k, t.z - t.vz * k);
    }
    glEnd();
    glLineWidth(1.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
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
    draw_grenades();
    matrix_apply_modelview();
    tesselator_draw(&particle_tesselator);
    draw_tracers();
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
        if (!p->mesh_created) {
            mesh_buffer_create(&p->mesh, true, false);
            mesh_buffer_upload(&p->mesh, p->tesselator.count * 4, MESH_FORMAT_F32_QUADS,
                               p->tesselator.colors, p->tesselator.vertices, nullptr);
            tesselator_free(&p->tesselator);
            p->mesh_created = 1;
        }
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        mesh_buffer_draw(&p->mesh, MESH_FORMAT_F32_QUADS);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mesh_buffer_draw(&p->mesh, MESH_FORMAT_F32_QUADS);
    }
    matrix_pop(model_matrix);
    matrix_apply_modelview();
    glDisable(GL_BLEND);
}
