// The world's subsystems set up on a GL context of the test program's own, as
// the client's start-up sets them up, for the GL tests and benchmarks that draw
// world frames without the client.
#pragma once

#include "render/gl.h"  // GLEW before GLFW's own GL header

#include <GLFW/glfw3.h>

struct WorldGlOptions {
    // app_opengl2 as the client derives it from the context's GL version,
    // instead of 1 (vertex buffers and programs).
    bool opengl2_from_version = false;
    // A window the X server shows, instead of a hidden one.
    bool visible = false;
    // The generated textures (palette, minimap, fog, blank); off where
    // texture_init has already made them.
    bool generated_textures = true;
};

// Opens a width x height window, makes its context current, loads GLEW and
// sets the world up on it (world_gl_init). Null, with the step that failed on
// stderr, when GLFW, the window or GLEW cannot be set up.
GLFWwindow* world_gl_open(int width, int height, const char* title, const WorldGlOptions& options = {});

// On the current context: the settings at their defaults with no config.ini,
// the world pass's fixed state (depth test with LEQUAL, back faces culled,
// counter-clockwise fronts), app_opengl2, the renderer, the generated
// textures, the map with its falling blocks, the chunks, players, particles,
// tracers, grenades and effects, and the in-game screen.
void world_gl_init(const WorldGlOptions& options = {});

struct WorldMeshes {
    long quads;      // of the whole map
    double seconds;  // the meshing alone, not the upload
    int refused;     // results the queue would not take (logged)
};

// Remeshes every chunk of the map on this thread with the current settings,
// the old meshes released first, and uploads the new ones in the current
// buffer mode.
WorldMeshes world_gl_remesh();

// Releases the textures in `window`'s context, the one that made them, so that
// the next test file makes its own in its own context without leaking.
void world_gl_close(GLFWwindow* window);
