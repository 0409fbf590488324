/*
 * Opens and closes one GLFW window per object, while a count shared by all objects decides when
 * GLFW itself starts and stops. Create starts the library if no window is open, fits the size to
 * the screen, makes the window and its context, then loads GLEW. Destroy undoes this in reverse
 * and is also the way out when GLEW fails. GLFW's error texts arrive through a callback and are
 * picked up by whichever step failed.
 */
#include "hostkit/window_gl.h"

#include "hostkit/glew_loader.h"

#include <GL/glew.h>
// GLEW's header already declares GL; GLFW must not pull in another.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <mutex>

namespace {

// GLFW reports failures through one callback; the latest text is kept for the caller.
std::mutex errorMutex;
std::string lastGlfwError;
// Windows that exist now, over all objects; GLFW stays initialised while this is above zero. The
// mutex above does not cover it.
int openWindows = 0;

void RememberGlfwError(int code, const char* description) {
    std::lock_guard<std::mutex> lock(errorMutex);
    lastGlfwError = description ? description : "GLFW error " + std::to_string(code);
}

// Empties the stored text as it hands it over, so a later failure without a message cannot repeat
// an old reason.
std::string TakeGlfwError() {
    std::lock_guard<std::mutex> lock(errorMutex);
    std::string text = lastGlfwError.empty() ? "unknown reason" : lastGlfwError;
    lastGlfwError.clear();
    return text;
}

bool StartGlfw(std::string* error) {
    if (openWindows > 0) return true;
    // Set before glfwInit, which GLFW allows, so that a failing init already leaves its reason.
    glfwSetErrorCallback(RememberGlfwError);
    if (glfwInit() != GLFW_TRUE) {
        *error = "cannot open a window: " + TakeGlfwError();
        return false;
    }
    return true;
}

void EndGlfw() {
    // Does nothing while another window is open, so a failed Create cannot end GLFW under it.
    if (openWindows == 0) glfwTerminate();
}

// The requested size, scaled down keeping its aspect until it fits the primary
// monitor's work area (a panel or task bar left free).
void FitToScreen(uint32_t* width, uint32_t* height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (monitor == nullptr) return;
    int x = 0, y = 0, areaWidth = 0, areaHeight = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &areaWidth, &areaHeight);
    if (areaWidth <= 0 || areaHeight <= 0) return;
    // The tighter side decides: 3200x1600 in a 1600x1000 area gives min(1, 0.5, 0.625) = 0.5, so
    // 1600x800. The 1.0 keeps small windows from growing.
    const double scale = std::min({1.0, areaWidth / static_cast<double>(*width), areaHeight / static_cast<double>(*height)});
    if (scale >= 1.0) return;
    *width = std::max<uint32_t>(1, static_cast<uint32_t>(*width * scale));
    *height = std::max<uint32_t>(1, static_cast<uint32_t>(*height * scale));
}

}  // namespace

WindowGLContext::~WindowGLContext() { Destroy(); }

bool WindowGLContext::Create(const std::string& title, uint32_t width, uint32_t height, std::string* error,
                             bool visible) {
    Destroy();
    if (!StartGlfw(error)) return false;
    FitToScreen(&width, &height);
    // Hints persist between windows in GLFW, so each Create starts from the defaults.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    // The size asked for is the drawable size, also on screens that scale windows.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
    window_ = glfwCreateWindow(static_cast<int>(width), static_cast<int>(height), title.c_str(), nullptr, nullptr);
    if (window_ == nullptr) {
        *error = "cannot open a window with an OpenGL 4.1 core context: " + TakeGlfwError();
        EndGlfw();
        return false;
    }
    // Counted before GLEW loads, because the Destroy on failure counts it down again.
    ++openWindows;
    // GLEW looks up its functions through the current context, so this comes first.
    glfwMakeContextCurrent(window_);
    if (!LoadGlewOnce(error)) {
        Destroy();
        return false;
    }
    return true;
}

void WindowGLContext::Destroy() {
    if (window_ == nullptr) return;
    if (glfwGetCurrentContext() == window_) glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window_);
    window_ = nullptr;
    // Must precede EndGlfw, which terminates GLFW only at zero.
    --openWindows;
    EndGlfw();
}

void WindowGLContext::FramebufferSize(uint32_t* width, uint32_t* height) const {
    int w = 0, h = 0;
    if (window_ != nullptr) glfwGetFramebufferSize(window_, &w, &h);
    *width = static_cast<uint32_t>(std::max(w, 1));
    *height = static_cast<uint32_t>(std::max(h, 1));
}

void WindowGLContext::Show() {
    if (window_ != nullptr) glfwShowWindow(window_);
}

void WindowGLContext::SetSize(uint32_t width, uint32_t height) {
    if (window_ == nullptr) return;
    FitToScreen(&width, &height);
    glfwSetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
}

float WindowGLContext::ContentScale() const {
    float x = 1.0f, y = 1.0f;
    if (window_ != nullptr) glfwGetWindowContentScale(window_, &x, &y);
    return x > 0.0f ? x : 1.0f;
}

// Acts on the context current on the calling thread, not on window_, so one must be current.
void WindowGLContext::SetSwapInterval(int interval) { glfwSwapInterval(interval); }

void WindowGLContext::SwapBuffers() { glfwSwapBuffers(window_); }
