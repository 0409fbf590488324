/*
 * Gives the process an OpenGL 4.1 context that needs no visible window, through EGL's surfaceless
 * platform or, under _WIN32, through WGL on a window that is never shown. Both variants take the
 * same path: Create drops what the object held, builds the native objects, stores them in the
 * members, makes the context current and then lets LoadGlewOnce load the GL functions. Destroy
 * reads the same members to know what to free. A context is current per thread, so moving one
 * means ReleaseCurrent on the old thread, then MakeCurrent on the new one.
 */
#include "hostkit/headless_gl.h"

#include "hostkit/glew_loader.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <GL/glew.h>

#if !defined(_WIN32)
#include <EGL/egl.h>
#include <EGL/eglext.h>
#endif

#include <cstring>
#include <mutex>

namespace {

#if defined(_WIN32)
constexpr int kContextMajorVersion = 0x2091;  // WGL_CONTEXT_MAJOR_VERSION_ARB
constexpr int kContextMinorVersion = 0x2092;  // WGL_CONTEXT_MINOR_VERSION_ARB
constexpr int kContextProfileMask = 0x9126;   // WGL_CONTEXT_PROFILE_MASK_ARB
constexpr int kContextCoreProfile = 0x0001;   // WGL_CONTEXT_CORE_PROFILE_BIT_ARB
constexpr int kContextCompatibilityProfile = 0x0002;  // WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

const wchar_t kWindowClass[] = L"QeliHeadlessGL";

// The outcome sits in a static, so later callers get the first answer, even a failure, without
// another attempt. A class of this name that already exists counts as registered, since creating a
// window needs only the name.
bool RegisterWindowClassOnce() {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        WNDCLASSW wc = {};
        wc.style = CS_OWNDC;  // each window keeps its own DC, which its context is tied to
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        registered = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    });
    return registered;
}
#endif

}  // namespace

HeadlessGLContext::~HeadlessGLContext() { Destroy(); }

#if !defined(_WIN32)

// Up to the point where the members are set, a failure can simply return, because nothing has been
// created that this object must free; after it, each failure goes through Destroy.
bool HeadlessGLContext::Create(std::string* error, Profile profile) {
    Destroy();
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        if (error) *error = "EGL lacks eglGetPlatformDisplayEXT";
        return false;
    }
    // EGL hands back the same display for the same arguments, and initialising it again is
    // harmless, so several contexts can share it.
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        if (error) *error = "no surfaceless EGL display";
        return false;
    }
    // eglCreateContext makes a context for the API bound at that moment, and EGL's default is
    // OpenGL ES, so this has to come first.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        if (error) *error = "EGL cannot bind the OpenGL API";
        return false;
    }
    const bool core = profile == Profile::Core;
    // Name and value pairs, closed by EGL_NONE. 4.1 is a minimum: the driver may return a newer
    // compatible version.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                                 EGL_CONTEXT_MINOR_VERSION, 1,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 core ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
                                      : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    // No config is needed because the context is never given a surface, and EGL_NO_CONTEXT means
    // it shares no objects with another context.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        if (error)
            *error = std::string("eglCreateContext failed for 4.1 ") + (core ? "core" : "compatibility") +
                     " (EGL error " + std::to_string(eglGetError()) + ")";
        return false;
    }
    // MakeCurrent reads both members, and Destroy does nothing while context_ is null, so they are
    // stored before either can be called.
    display_ = display;
    context_ = context;
    if (!MakeCurrent()) {
        if (error) *error = "eglMakeCurrent failed";
        Destroy();
        return false;
    }
    // GLEW can only load with a context current, hence after MakeCurrent. LoadGlewOnce writes its
    // own reason on failure, so none is added here.
    if (!LoadGlewOnce(error)) {
        Destroy();
        return false;
    }
    return true;
}

// May be called repeatedly, or on an object that was never created: a null context_ ends it at
// once.
void HeadlessGLContext::Destroy() {
    if (context_ == nullptr) return;
    // EGL puts off destroying a context that is still current, so it is released first. This looks
    // at the calling thread alone.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    // The display is shared by every context in the process, so it is never terminated here.
    context_ = nullptr;
    display_ = nullptr;
}

bool HeadlessGLContext::MakeCurrent() {
    if (context_ == nullptr) return false;
    eglBindAPI(EGL_OPENGL_API);  // the bound API is per thread
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

// Leaves the thread untouched when another context is current, so releasing one object cannot take
// away the context of another.
void HeadlessGLContext::ReleaseCurrent() {
    if (context_ != nullptr && eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

#else

// The order is fixed by WGL: a window, its DC, a pixel format on that DC, a temporary context to
// look up the creation function, and then the real context.
bool HeadlessGLContext::Create(std::string* error, Profile profile) {
    Destroy();
    if (!RegisterWindowClassOnce()) {
        if (error) *error = "cannot register the hidden window class";
        return false;
    }
    HWND window = CreateWindowExW(0, kWindowClass, L"Qeli headless GL", WS_OVERLAPPEDWINDOW, 0, 0, 16, 16,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        if (error) *error = "cannot create the hidden window";
        return false;
    }
    // Stored at once, as is the DC below, so that Destroy can free them on the failure paths that
    // follow.
    window_ = window;
    HDC dc = GetDC(window);
    display_ = dc;
    // A wish, not a demand: ChoosePixelFormat picks the nearest format the device offers, or
    // returns 0. The format must be set before a context is created on the DC.
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    int format = ChoosePixelFormat(dc, &pfd);
    if (format == 0 || !SetPixelFormat(dc, format, &pfd)) {
        if (error) *error = "no OpenGL pixel format for the hidden window";
        Destroy();
        return false;
    }
    // wglCreateContextAttribsARB can only be looked up with some context current.
    HGLRC legacy = wglCreateContext(dc);
    if (legacy == nullptr || !wglMakeCurrent(dc, legacy)) {
        if (error) *error = "cannot create a temporary OpenGL context";
        // The temporary context is held in no member, so Destroy would not find it.
        if (legacy) wglDeleteContext(legacy);
        Destroy();
        return false;
    }
    PROC proc = wglGetProcAddress("wglCreateContextAttribsARB");
    CreateContextAttribsFn createContextAttribs = nullptr;
    // Copies the pointer's bits from one function type to the other; a null result stays null and
    // is tested below.
    std::memcpy(&createContextAttribs, &proc, sizeof createContextAttribs);
    const bool core = profile == Profile::Core;
    const int attributes[] = {kContextMajorVersion, 4, kContextMinorVersion, 1, kContextProfileMask,
                              core ? kContextCoreProfile : kContextCompatibilityProfile, 0};
    HGLRC context = createContextAttribs ? createContextAttribs(dc, nullptr, attributes) : nullptr;
    // The temporary context has to stay current until the real one exists, because the function
    // was looked up through it. From here until MakeCurrent the thread has no current context.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (context == nullptr) {
        if (error)
            *error = createContextAttribs ? std::string("wglCreateContextAttribsARB failed for 4.1 ") +
                                                (core ? "core" : "compatibility")
                                          : std::string("the driver lacks wglCreateContextAttribsARB");
        Destroy();
        return false;
    }
    context_ = context;
    if (!MakeCurrent()) {
        if (error) *error = "wglMakeCurrent failed";
        Destroy();
        return false;
    }
    if (!LoadGlewOnce(error)) {
        Destroy();
        return false;
    }
    return true;
}

// Frees in reverse order of creation: context, DC, window. Windows lets only the thread that
// created a window destroy it, so this belongs on the thread that called Create.
void HeadlessGLContext::Destroy() {
    if (context_ != nullptr) {
        if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(static_cast<HGLRC>(context_));
        context_ = nullptr;
    }
    // Tested apart from the context, since a Create that failed halfway leaves a window without
    // one.
    if (window_ != nullptr) {
        if (display_ != nullptr) ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(display_));
        DestroyWindow(static_cast<HWND>(window_));
    }
    window_ = nullptr;
    display_ = nullptr;
}

bool HeadlessGLContext::MakeCurrent() {
    if (context_ == nullptr) return false;
    return wglMakeCurrent(static_cast<HDC>(display_), static_cast<HGLRC>(context_)) != FALSE;
}

void HeadlessGLContext::ReleaseCurrent() {
    if (context_ != nullptr && wglGetCurrentContext() == static_cast<HGLRC>(context_)) wglMakeCurrent(nullptr, nullptr);
}

#endif

// Asks whichever context is current on the thread. With none, glGetString gives null, which must
// not reach the std::string constructor, so the answer is empty.
std::string HeadlessGLContext::VersionText() {
    const GLubyte* text = glGetString(GL_VERSION);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

std::string HeadlessGLContext::RendererText() {
    const GLubyte* text = glGetString(GL_RENDERER);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}
