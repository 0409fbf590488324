// GLEW is initialised once per process, at the first GL instantiation; the outcome of
// that first attempt holds for the life of the process.
#pragma once

namespace ffgl {

bool EnsureGlewInitialised();

// Parses a GL_VERSION string ("4.5 (Core Profile) Mesa ..."); false for null or garbage.
bool ParseGLVersion(const char* text, int* major, int* minor);

}  // namespace ffgl
