/*
 * Sets up a window, a GL context and the game's world subsystems in one call, then lets a test
 * remesh the whole map synchronously and release its textures. `world_gl_init` also works alone on
 * a context that is already current, and must run before `world_gl_remesh`, which works on the
 * global map, chunks and result queue.
 */
#include "world_gl.h"

#include <chrono>
#include <cstdio>
#include <shared_mutex>

#include "app/app.h"
#include "base/config.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "game/tracer.h"
#include "render/effects_draw.h"
#include "render/meshbuffer.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "ui/screen.h"
#include "ui/ingame.h"
#include "world/chunk.h"
#include "world/map.h"

GLFWwindow* world_gl_open(int width, int height, const char* title, const WorldGlOptions& options) {
    if (!glfwInit()) {
        fprintf(stderr, "no display (run under scripts/xvfb)\n");
        return nullptr;
    }
    clock_set_source(glfwGetTime);
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (!window) {
        fprintf(stderr, "no window\n");
        return nullptr;
    }
    // GLEW loads its entry points from the current context, so this has to come before `glewInit`.
    glfwMakeContextCurrent(window);
    if (glewInit() != GLEW_OK) {
        fprintf(stderr, "GLEW cannot be loaded\n");
        return nullptr;
    }
    world_gl_init(options);
    return window;
}

void world_gl_init(const WorldGlOptions& options) {
    app_wire_hooks();
    config_default_settings(&settings);
    // The path is meant not to exist, so that no config file of the user's changes the defaults
    // set above.
    config_reload("/nonexistent/config.ini");
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDepthFunc(GL_LEQUAL);
    // With the option set, major version 2 or higher gives 1 and version 1 gives 0.
    app_opengl2 = options.opengl2_from_version ? gl_major_version(gl_string(GL_VERSION)) > 1 : 1;
    renderer_init();
    if (options.generated_textures) texture_init_generated();
    map_init();
    map_falling_init(false);
    chunk_init();
    players_reset();
    particle_init();
    tracer_init();
    grenade_init();
    effects_draw_init();
    screen_change(&screen_ingame);
}

WorldMeshes world_gl_remesh() {
    for (Chunk& c : chunks) {
        if (c.created) mesh_buffer_release(&c.mesh);
        // Cleared so that a chunk whose mesh was released is not released again by the next call.
        c.created = 0;
    }
    WorldMeshes meshes{0, 0.0, 0};
    auto start = std::chrono::steady_clock::now();
    for (int cy = 0; cy < CHUNKS_PER_SIDE; cy++)
        for (int cx = 0; cx < CHUNKS_PER_SIDE; cx++) {
            ChunkJob job = {cx, cy, &chunks[cy * CHUNKS_PER_SIDE + cx]};
            ChunkResult r;
            // Held for one chunk at a time, through the meshing and the queueing.
            std::shared_lock lock(map_lock);
            if (!chunk_mesh_job(&map, &job, &r)) continue;
            // Counted before the result is queued, so the quads of a refused result are included.
            meshes.quads += r.tesselator.count;
            if (!blocking_queue_put(&chunk_result_queue, &r)) meshes.refused++;
        }
    meshes.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    chunks_upload();
    return meshes;
}

void world_gl_close(GLFWwindow* window) {
    // Textures belong to a context, and GL deletes them from whichever one is current.
    glfwMakeContextCurrent(window);
    texture_shutdown();
}
