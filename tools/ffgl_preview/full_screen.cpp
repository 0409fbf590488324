/*
 * Puts a window in full screen on one monitor and brings it back. Enter checks the monitor and its
 * mode before it touches the window, so a failure leaves window and state as they were. Leave uses
 * what Enter saved, and does nothing unless full screen is on.
 */
#include "ffgl_preview/full_screen.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

int FullScreen::MonitorCount() {
    int count = 0;
    glfwGetMonitors(&count);
    return count;
}

bool FullScreen::Enter(GLFWwindow* window, int monitor, std::string* error) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    if (monitors == nullptr || monitor < 0 || monitor >= count) {
        *error = "--fullscreen: no monitor " + std::to_string(monitor) + " (there " +
                 (count == 1 ? "is 1" : "are " + std::to_string(count)) + ", numbered from 0)";
        return false;
    }
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[monitor]);
    if (mode == nullptr) {
        *error = "--fullscreen: monitor " + std::to_string(monitor) + " reports no video mode";
        return false;
    }
    // Saved only on the way in from windowed: a second Enter, to change monitors, would otherwise
    // record the full-screen place and size as the ones to return to.
    if (!on_) {
        glfwGetWindowPos(window, &x_, &y_);
        glfwGetWindowSize(window, &width_, &height_);
    }
    glfwSetWindowMonitor(window, monitors[monitor], 0, 0, mode->width, mode->height, mode->refreshRate);
    on_ = true;
    description_ = "monitor " + std::to_string(monitor) + " (" + std::to_string(mode->width) + "x" +
                   std::to_string(mode->height) + ")";
    return true;
}

void FullScreen::Leave(GLFWwindow* window) {
    if (!on_) return;
    // A null monitor makes the window windowed again; GLFW ignores the refresh rate then.
    glfwSetWindowMonitor(window, nullptr, x_, y_, width_, height_, 0);
    on_ = false;
}
