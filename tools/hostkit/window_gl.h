// A window on screen with an OpenGL 4.1 core context, as a host with a live picture needs:
// GLFW on X11 (Linux build only), double-buffered, the context current on the thread that
// made it, GLEW loaded once for the process. GLFW itself is set up by the first window
// and ended with the last, so one process may open and close windows in turn.
#pragma once

#include <cstdint>
#include <string>

struct GLFWwindow;

class WindowGLContext {
public:
    WindowGLContext() = default;
    ~WindowGLContext();
    WindowGLContext(const WindowGLContext&) = delete;
    WindowGLContext& operator=(const WindowGLContext&) = delete;

    // Opens a resizable window whose drawable area is width x height pixels, shrunk
    // (keeping its aspect) to fit the screen's work area, and leaves its context current.
    // Fails with a one-line reason: no display, no 4.1 core context, GLEW not loaded.
    // A window made hidden shows nothing until Show: a host can still refuse the request.
    bool Create(const std::string& title, uint32_t width, uint32_t height, std::string* error, bool visible = true);
    void Show();
    // A new drawable size, shrunk as at Create to fit the screen's work area.
    void SetSize(uint32_t width, uint32_t height);
    // The screen's scale for the window's content (2 on many HiDPI screens), 1 when unknown.
    float ContentScale() const;
    void Destroy();
    bool IsCreated() const { return window_ != nullptr; }

    GLFWwindow* Window() const { return window_; }
    // The drawable size in pixels (what GL draws into), at least 1x1 while minimised.
    void FramebufferSize(uint32_t* width, uint32_t* height) const;
    // 1: wait for the screen's refresh at every swap; 0: swap at once.
    void SetSwapInterval(int interval);
    void SwapBuffers();

private:
    GLFWwindow* window_ = nullptr;
};
