#include "render/gl.h"

#include <cstdlib>

int app_opengl2 = 0;

int gl_major_version(const char* version) {
    if (!version) return 0;
    return atoi(version);
}

const char* gl_string(unsigned name) {
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

void gl_clear_errors() {
    // Each pending error flag is reported once; the bound only guards against a
    // driver that keeps reporting without a current context.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
}

void gl_fixed_state() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}
