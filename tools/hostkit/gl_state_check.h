// What a host verifies after each plug-in call: that the GL context came back in the
// default state hosts hand out (no query running among them), plus the host's own
// framebuffer bindings and viewport.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostGLState {
    uint32_t drawFramebuffer = 0;
    uint32_t readFramebuffer = 0;
    int32_t viewport[4] = {0, 0, 0, 0};  // x, y, width, height
};

// The bindings and viewport of the current context, to compare against after a call.
HostGLState CaptureHostGLState();

// One readable line per deviation; empty when the context is as the host expects.
// Needs a current context; leaves every piece of state it looks at unchanged.
std::vector<std::string> CheckHostGLState(const HostGLState& expected);

// The GL errors raised since the last look, by name ("GL_INVALID_OPERATION"), and the
// error flags cleared: a host looks before a plug-in call (anything found is its own) and
// after it (anything found is the plug-in's).
std::vector<std::string> TakeGLErrors();

// Puts back everything CheckHostGLState looks at, so that each later call is judged on
// its own. Does not delete any object the plug-in left bound.
void RestoreHostGLState(const HostGLState& host);
