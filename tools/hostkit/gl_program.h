#pragma once
// A GL program from a vertex and a fragment text, for the hosts' own small passes (the
// preview's window picture, the GStreamer element's picture conversion). The shaders are
// released once linked; a failure leaves nothing behind and says which program failed.

#include <GL/glew.h>

#include <string>

// Returns the linked program, or 0 with `error` set to "`what` does not compile: LOG" or
// "`what` does not link".
GLuint BuildProgram(const char* vertexText, const char* fragmentText, const std::string& what, std::string* error);
