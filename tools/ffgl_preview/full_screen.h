// The preview's window in full screen on a chosen monitor and back, as a VJ shows the
// output on a second display: GLFW's monitor list, the monitor's own video mode, and the
// windowed place and size kept for the way back.
#pragma once

#include <string>

struct GLFWwindow;

class FullScreen {
public:
    // Monitors GLFW knows, numbered from 0 (the primary first).
    static int MonitorCount();

    bool IsOn() const { return on_; }
    // Full screen on monitor `monitor`; false with a one-line reason when there is none.
    bool Enter(GLFWwindow* window, int monitor, std::string* error);
    void Leave(GLFWwindow* window);
    // "monitor 0 (1280x720)", for what the preview tells.
    const std::string& Description() const { return description_; }

private:
    bool on_ = false;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    std::string description_;
};
