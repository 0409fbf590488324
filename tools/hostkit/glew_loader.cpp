#include "hostkit/glew_loader.h"

#include <GL/glew.h>

#include <mutex>

namespace {

bool HasVersion41() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return major > 4 || (major == 4 && minor >= 1);
}

}  // namespace

// Debian's GLEW is built for GLX: under EGL it reports GLEW_ERROR_NO_GLX_DISPLAY after
// every GL entry point has already been loaded, which is as good as success once the
// version is confirmed.
bool LoadGlewOnce(std::string* error) {
    static std::mutex mutex;
    static bool done = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (done) return true;
    GLenum result = glewInit();
    bool loaded = result == GLEW_OK;
#if !defined(_WIN32)
    loaded = loaded || result == 4;  // GLEW_ERROR_NO_GLX_DISPLAY
#endif
    while (glGetError() != GL_NO_ERROR) {
        // GLEW's probing may leave errors that belong to nobody.
    }
    if (!loaded || glGetString(GL_VERSION) == nullptr || !HasVersion41()) {
        if (error) {
            const GLubyte* version = glGetString(GL_VERSION);
            *error = "GLEW could not load OpenGL 4.1 (glewInit " + std::to_string(result) + ", version " +
                     (version ? reinterpret_cast<const char*>(version) : "unknown") + ")";
        }
        return false;
    }
    done = true;
    return true;
}
