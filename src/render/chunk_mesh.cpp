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

void chunk_draw(const Chunk* chunk) {
    if (chunk->created) mesh_buffer_draw(&chunk->mesh, MESH_FORMAT_I16_QUADS);
}
