/*
 * Implements the platform interface with POSIX, EGL and GLX calls, and compiles to nothing on
 * Windows. The functions share no state; each asks the system anew and reports failure through its
 * return value.
 */
#if !defined(_WIN32)
#include "platform/platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {

// Linux has no debugger output channel; callers also write their message to stdout.
void DebugOutput(const char*) {}

void* CurrentGLContext() {
    if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
    return glXGetCurrentContext();
}

// A variable that is set but empty yields an empty string, not nothing.
std::optional<std::string> GetEnv(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

std::optional<std::string> DocumentsFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return std::string(home) + "/Documents";
}

bool FileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

bool AppendToFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close comes first, so the handle is released even after a short write, and a failed
    // final flush also returns false.
    return std::fclose(file) == 0 && written;
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    char text[32] = {};
    // Empty when the conversion fails; otherwise 19 characters, well within the buffer.
    if (!localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return {};
    return text;
}

}  // namespace platform
#endif
