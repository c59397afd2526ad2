// The one header through which the program reaches OpenGL: GLEW first, so the
// 1.5/2.0 entry points (buffers, shaders, point sprites) are declared beside the
// 1.1 fixed-function ones. Only src/render/ and the UI drawing include it, and
// only the main thread calls into it, with the context that start-up made
// current; the world pass's strip workers (when on) use their own contexts.
#pragma once

#include <GL/glew.h>

// 1 when the driver reports OpenGL 2 or later: buffer objects and shaders are
// then used instead of display lists. Start-up sets it.
extern int app_opengl2;

// The major version at the start of a GL_VERSION text ("2.1 Mesa ..." gives
// 2); 0 for a missing or non-numeric text.
int gl_major_version(const char* version);

// glGetString as text; "" when the driver returns none.
const char* gl_string(unsigned name);

// Reads and discards OpenGL errors until none is pending.
void gl_clear_errors();

// The fixed state every frame starts from on a context: depth test, back
// faces culled, smooth shading, no GL fog.
void gl_fixed_state();
