#if !defined(_WIN32)
#include "platform/platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <cstdlib>

namespace platform {

// Linux has no debugger output channel; callers also write their message to stdout.
void DebugOutput(const char*) {}

void* CurrentGLContext() {
    if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
    return glXGetCurrentContext();
}

std::optional<std::string> GetEnv(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

}  // namespace platform
#endif
