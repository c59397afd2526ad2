// The one header through which the program reaches OpenGL: GLEW first, so the
// 1.5/2.0 entry points (buffers, shaders, point sprites) are declared beside the
// 1.1 fixed-function ones. Only src/render/ and the UI drawing include it, and
// only the main thread calls into it.
#pragma once

#include <GL/glew.h>
