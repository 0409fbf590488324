#include "ffgl/glew_once.h"

#include "ffgl/gl.h"

#include <cstdio>

namespace ffgl {
namespace {

bool glewTried = false;
bool glewSucceeded = false;

#if !defined(_WIN32)
bool ContextIsAtLeast41() {
    int major = 0, minor = 0;
    if (!ParseGLVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)), &major, &minor)) return false;
    return major > 4 || (major == 4 && minor >= 1);
}
#endif

}  // namespace

bool ParseGLVersion(const char* text, int* major, int* minor) {
    if (!text) return false;
    return std::sscanf(text, "%d.%d", major, minor) == 2;
}

bool EnsureGlewInitialised() {
    if (glewTried) return glewSucceeded;
    glewTried = true;
    const GLenum result = glewInit();
    glewSucceeded = result == GLEW_OK;
#if !defined(_WIN32)
    // A GLX-built GLEW under an EGL context loads every entry point and then complains
    // that there is no GLX display; the context itself is what matters.
    if (result == GLEW_ERROR_NO_GLX_DISPLAY) glewSucceeded = ContextIsAtLeast41();
#endif
    return glewSucceeded;
}

}  // namespace ffgl
