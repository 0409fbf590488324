// What differs between Windows and Linux, behind one small interface.
#pragma once

#include <optional>
#include <string>

namespace platform {

// A line for a debugger's output window (OutputDebugString on Windows, stderr elsewhere).
void DebugOutput(const char* text);

// Identifies the GL context current on this thread; null when none is.
// Windows: the current HGLRC. Linux: EGL's current context, or GLX's when no EGL context is current.
void* CurrentGLContext();

// An environment variable's value in UTF-8, or nothing when it is not set.
std::optional<std::string> GetEnv(const char* name);

}  // namespace platform
