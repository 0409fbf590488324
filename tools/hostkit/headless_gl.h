// An OpenGL 4.1 core context without any window on screen, as an offline host needs:
// EGL on Mesa's surfaceless platform on Linux, a hidden window's WGL context on Windows.
// Several may live in one process; GLEW is initialised once, by the first one made current.
#pragma once

#include <string>

class HeadlessGLContext {
public:
    HeadlessGLContext() = default;
    ~HeadlessGLContext();
    HeadlessGLContext(const HeadlessGLContext&) = delete;
    HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

    // Creates the context and leaves it current on the calling thread.
    bool Create(std::string* error);
    void Destroy();
    bool MakeCurrent();
    void ReleaseCurrent();
    bool IsCreated() const { return context_ != nullptr; }

    // EGLContext on Linux, HGLRC on Windows.
    void* NativeHandle() const { return context_; }

    // "4.5 (Core Profile) Mesa ..." and "llvmpipe ..." of the current context.
    static std::string VersionText();
    static std::string RendererText();

private:
    void* context_ = nullptr;
    void* display_ = nullptr;  // EGLDisplay, or the hidden window's HDC
    [[maybe_unused]] void* window_ = nullptr;  // HWND on Windows
};
