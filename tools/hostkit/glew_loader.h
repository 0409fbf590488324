// GLEW's entry points for the hosts' own GL calls, loaded once per process by whichever
// context (headless or windowed) is made current first. GLEW's function pointers are
// process-wide, so every context of the process draws through the same ones.
#pragma once

#include <string>

// Needs a current context. True once GLEW is loaded and the context is OpenGL 4.1 or
// newer; otherwise false with a one-line reason. Later calls answer at once.
bool LoadGlewOnce(std::string* error);
