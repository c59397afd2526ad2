#include "render/chunk_mesh.h"

#include <vector>

#include "render/gl.h"
#include "render/meshbuffer.h"
#include "world/chunk.h"

int chunk_upload_results(unsigned minimap_texture) {
    unsigned n = blocking_queue_count(&chunk_result_queue);
    if (n == 0) return 0;
    std::vector<ChunkResult> batch(n);
    // Only this thread takes results, so n takes never wait.
    for (unsigned i = 0; i < n; i++) blocking_queue_take(&chunk_result_queue, &batch[i]);
    GLint bound = 0;
    if (minimap_texture) {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, minimap_texture);
    }
    int uploads = 0;
    for (unsigned i = n; i-- > 0;) {
        ChunkResult& r = batch[i];
        Chunk* c = r.chunk;
        if (!c->uploaded) {
            c->uploaded = 1;
            if (!c->created) {
                mesh_buffer_create(&c->mesh, true, false);
                c->created = 1;
            }
            c->max_height = r.max_height;
            mesh_buffer_upload(&c->mesh, r.tesselator.count * 4, MESH_FORMAT_I16_QUADS,
                               r.tesselator.colors, r.tesselator.vertices, nullptr);
            uint32_t at = 0;
            for (int d = 0; d < CHUNK_FACE_DIRECTIONS; d++) {
                c->face_start[d] = at;
                at += r.face_quads[d] * 4;
            }
            c->face_start[CHUNK_FACE_DIRECTIONS] = at;
            if (minimap_texture)
                glTexSubImage2D(GL_TEXTURE_2D, 0, c->cx * CHUNK_SIZE, c->cy * CHUNK_SIZE, CHUNK_SIZE,
                                CHUNK_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, r.tile);
            uploads++;
            chunk_note_uploaded(c);
        }
        chunk_result_free(&r);
    }
    for (ChunkResult& r : batch) r.chunk->uploaded = 0;
    if (minimap_texture) glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    return uploads;
}

int chunk_face_runs(const Chunk* c, const float eye[3], float origin_x, float origin_z, int first[3],
                    int count[3], uint32_t* vertices) {
    uint32_t n = c->mesh.count;
    if (c->face_start[CHUNK_FACE_DIRECTIONS] != n) {
        // Runs that do not describe this mesh: all of it.
        first[0] = 0;
        count[0] = (int)n;
        *vertices = n;
        return n > 0 ? 1 : 0;
    }
    // The faces of a direction lie on planes inside the chunk's box; a camera
    // on the far side of the box (or level with its nearest plane) sees none
    // of them from the front, and back faces are culled anyway.
    float lo[3] = {origin_x, 0.0f, origin_z};
    float hi[3] = {origin_x + CHUNK_SIZE, static_cast<float>(c->max_height), origin_z + CHUNK_SIZE};
    bool faces[CHUNK_FACE_DIRECTIONS];
    for (int axis = 0; axis < 3; axis++) {
        faces[2 * axis] = eye[axis] < hi[axis];      // -axis faces
        faces[2 * axis + 1] = eye[axis] > lo[axis];  // +axis faces
    }
    int runs = 0;
    *vertices = 0;
    for (int d = 0; d < CHUNK_FACE_DIRECTIONS; d++) {
        uint32_t from = c->face_start[d], to = c->face_start[d + 1];
        if (!faces[d] || from == to) continue;
        *vertices += to - from;
        if (runs > 0 && (uint32_t)(first[runs - 1] + count[runs - 1]) == from) {
            count[runs - 1] += (int)(to - from);
        } else {
            first[runs] = (int)from;
            count[runs] = (int)(to - from);
            runs++;
        }
    }
    return runs;
}

void chunk_draw(const Chunk* chunk) {
    if (chunk->created) mesh_buffer_draw(&chunk->mesh, MESH_FORMAT_I16_QUADS);
}
