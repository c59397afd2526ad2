/*
 * Stores static meshes in OpenGL, each as either a vertex buffer or a compiled display list, and
 * draws them through fixed-function vertex arrays. Creation picks the kind from the current
 * settings; upload replaces the object if that choice has changed since, while drawing and release
 * go by the handle the mesh holds. In a vertex buffer the positions, colours and normals lie in
 * three packed blocks whose offsets follow from the vertex count and format, so a draw must pass
 * the format used at upload. Tesselator quads bypass all this and are drawn straight from client
 * memory.
 */
#include "render/meshbuffer.h"

#include "base/config.h"
#include "render/gl.h"
#include "world/tesselator.h"

namespace {

// Bytes of one position: three 16-bit integers or three floats.
uint32_t vertex_bytes(int format) {
    return format == MESH_FORMAT_I16_QUADS ? 6 : 12;
}

GLenum vertex_type(int format) {
    return format == MESH_FORMAT_I16_QUADS ? GL_SHORT : GL_FLOAT;
}

GLenum primitive(int format) {
    return format == MESH_FORMAT_F32_POINTS ? GL_POINTS : GL_QUADS;
}

}  // namespace

bool mesh_buffer_vertex_mode() {
    return app_opengl2 && !settings.force_displaylist;
}

// Overwrites the whole struct without deleting GL objects, so a mesh already in use must be
// released first.
void mesh_buffer_create(MeshBuffer* b, bool has_colors, bool has_normals) {
    *b = {};
    b->has_colors = has_colors;
    b->has_normals = has_normals;
    if (mesh_buffer_vertex_mode()) glGenBuffers(1, &b->vertex_buffer);
    else b->display_list = glGenLists(1);
}

void mesh_buffer_upload(MeshBuffer* b, uint32_t n, int format, const void* colors,
                        const void* vertices, const void* normals) {
    if (mesh_buffer_vertex_mode() ? !b->vertex_buffer : !b->display_list) {
        // The settings changed since the mesh was made: it gets an object of
        // the current mode instead of filling the other kind with this call.
        bool has_colors = b->has_colors, has_normals = b->has_normals;
        mesh_buffer_release(b);
        mesh_buffer_create(b, has_colors, has_normals);
    }
    // Read after the possible re-creation above, which resets capacity to 0 and so makes a new
    // buffer allocate its storage below.
    uint32_t old_capacity = b->capacity;
    b->count = n;
    if (n > b->capacity) b->capacity = n;
    uint32_t v = vertex_bytes(format), c = b->has_colors ? 4 : 0, m = b->has_normals ? 3 : 0;
    if (mesh_buffer_vertex_mode()) {
        glBindBuffer(GL_ARRAY_BUFFER, b->vertex_buffer);
        // Storage only grows; a smaller mesh reuses it with the blocks packed anew. With 16-bit
        // positions, colours and normals, 100 vertices take 1300 bytes, colours at 600 and normals
        // at 1000; 40 vertices later put them at 240 and 400.
        if (old_capacity < n)
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * (v + c + m), nullptr, GL_STATIC_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)n * v, vertices);
        if (c) glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)n * v, (GLsizeiptr)n * c, colors);
        if (m) glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)n * (v + c), (GLsizeiptr)n * m, normals);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    if (c) glEnableClientState(GL_COLOR_ARRAY);
    if (m) glEnableClientState(GL_NORMAL_ARRAY);
    // glDrawArrays copies the array contents into the list while it compiles, so the caller may
    // free them afterwards. With n = 0 the list is still replaced, by an empty one.
    glNewList(b->display_list, GL_COMPILE);
    if (n > 0) {
        if (c) glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        glVertexPointer(3, vertex_type(format), 0, vertices);
        if (m) glNormalPointer(GL_BYTE, 0, normals);
        glDrawArrays(primitive(format), 0, (GLsizei)n);
    }
    glEndList();
    if (m) glDisableClientState(GL_NORMAL_ARRAY);
    if (c) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void mesh_buffer_draw(const MeshBuffer* b, int format) {
    // Drawn by what the mesh holds, which stays right until its next upload
    // after a settings change.
    if (b->display_list) {
        glCallList(b->display_list);
        return;
    }
    int first = 0, count = static_cast<int>(b->count);
    mesh_buffer_draw_runs(b, format, &first, &count, 1);
}

void mesh_buffer_draw_runs(const MeshBuffer* b, int format, const int* first, const int* count, int runs) {
    if (b->display_list) {  // made before a settings change: all of it
        glCallList(b->display_list);
        return;
    }
    // With no buffer bound, the offsets below would be taken as client memory addresses.
    if (!b->vertex_buffer) return;
    uint32_t n = b->count, v = vertex_bytes(format), c = b->has_colors ? 4 : 0,
             m = b->has_normals ? 3 : 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, b->vertex_buffer);
    glVertexPointer(3, vertex_type(format), 0, (const void*)0);
    if (c) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, (const void*)(uintptr_t)(n * v));
    }
    if (m) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, (const void*)(uintptr_t)(n * (v + c)));
    }
    // The pointer calls have already recorded the buffer, so unbinding it does not affect the
    // draws.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (runs == 1) glDrawArrays(primitive(format), first[0], count[0]);
    else if (glMultiDrawArrays) glMultiDrawArrays(primitive(format), first, count, runs);
    else
        for (int i = 0; i < runs; i++) glDrawArrays(primitive(format), first[i], count[i]);
    if (m) glDisableClientState(GL_NORMAL_ARRAY);
    if (c) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Zeroing the handles makes a repeated release harmless.
void mesh_buffer_release(MeshBuffer* b) {
    // What the mesh holds, not what the current mode would make: the
    // settings may have changed since it was created.
    if (b->vertex_buffer) glDeleteBuffers(1, &b->vertex_buffer);
    if (b->display_list) glDeleteLists(b->display_list, 1);
    b->vertex_buffer = 0;
    b->display_list = 0;
    b->count = 0;
    b->capacity = 0;
}

void tesselator_draw(const Tesselator* t) {
    glEnableClientState(GL_VERTEX_ARRAY);
    if (t->has_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, t->normals);
    }
    glVertexPointer(3, t->vertex_type == TESSELATOR_VERTEX_I16 ? GL_SHORT : GL_FLOAT, 0, t->vertices);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, t->colors);
    // The tesselator counts quads, GL counts vertices.
    glDrawArrays(GL_QUADS, 0, (GLsizei)(t->count * 4));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (t->has_normals) glDisableClientState(GL_NORMAL_ARRAY);
}
