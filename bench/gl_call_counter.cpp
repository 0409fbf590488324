/*
 * Counts GL calls by two routes that meet in one shared counter. GLEW's function pointers are
 * swapped for forwarders, while the GL 1.1 functions are defined here under their own names and
 * pass each call on to the next library's definition. The pointers have to be filled by GLEW
 * before the hooks are installed, since empty ones are skipped; the GL 1.1 wrappers need no
 * installing. Both routes forward at all times but add to the total only between start and stop. A
 * function in neither list goes uncounted.
 */
#include "gl_call_counter.h"

#include <GL/glew.h>
#include <dlfcn.h>

namespace bench {
namespace {

// Neither variable is synchronised, so the counted calls, the start and the stop belong on one
// thread.
bool counting = false;
uint64_t calls = 0;

inline void Count() {
    if (counting) ++calls;
}

// RTLD_NEXT searches the libraries after this executable. An ordinary lookup could return the
// wrapper defined here, which would then call itself without end.
template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A GLEW function pointer replaced by a forwarder that counts.
template <auto* Slot, typename Fn>
struct PointerHook;
// Splits the pointer's type into result and arguments so that Forward matches it exactly: for
// BindBuffer, R is void and A is GLenum, GLuint. Each slot gives a separate type, hence its own
// saved pointer.
template <auto* Slot, typename R, typename... A>
struct PointerHook<Slot, R(GLAPIENTRY*)(A...)> {
    static inline R(GLAPIENTRY* original)(A...) = nullptr;
    static R GLAPIENTRY Forward(A... args) {
        Count();
        return original(args...);
    }
    static void Install() {
        // A second install must not save Forward as the original, or the forwarder would call
        // itself. It also means that a slot GLEW reloads after hooking is not hooked again.
        if (original || !*Slot) return;
        original = *Slot;
        *Slot = &Forward;
    }
};
// Pastes the name onto GLEW's prefix, so UseProgram hooks __glewUseProgram and the signature comes
// from the variable itself.
#define QELI_HOOK(name) PointerHook<&__glew##name, decltype(__glew##name)>::Install()

}  // namespace

void InstallGLCallCounter() {
    QELI_HOOK(ActiveTexture);
    QELI_HOOK(AttachShader);
    QELI_HOOK(BindBuffer);
    QELI_HOOK(BindFramebuffer);
    QELI_HOOK(BindVertexArray);
    QELI_HOOK(BufferData);
    QELI_HOOK(CheckFramebufferStatus);
    QELI_HOOK(CompileShader);
    QELI_HOOK(CreateProgram);
    QELI_HOOK(CreateShader);
    QELI_HOOK(DeleteBuffers);
    QELI_HOOK(DeleteFramebuffers);
    QELI_HOOK(DeleteProgram);
    QELI_HOOK(DeleteShader);
    QELI_HOOK(DeleteVertexArrays);
    QELI_HOOK(DetachShader);
    QELI_HOOK(EnableVertexAttribArray);
    QELI_HOOK(FramebufferTexture2D);
    QELI_HOOK(GenBuffers);
    QELI_HOOK(GenFramebuffers);
    QELI_HOOK(GenVertexArrays);
    QELI_HOOK(GetProgramInfoLog);
    QELI_HOOK(GetProgramiv);
    QELI_HOOK(GetShaderInfoLog);
    QELI_HOOK(GetShaderiv);
    QELI_HOOK(GetUniformLocation);
    QELI_HOOK(LinkProgram);
    QELI_HOOK(ShaderSource);
    QELI_HOOK(Uniform1f);
    QELI_HOOK(Uniform1i);
    QELI_HOOK(Uniform2f);
    QELI_HOOK(Uniform4f);
    QELI_HOOK(UseProgram);
    QELI_HOOK(VertexAttribPointer);
    QELI_HOOK(GenQueries);
    QELI_HOOK(DeleteQueries);
    QELI_HOOK(BeginQuery);
    QELI_HOOK(EndQuery);
    QELI_HOOK(QueryCounter);
    QELI_HOOK(GetQueryObjectiv);
    QELI_HOOK(GetQueryObjectui64v);
}

// Clears the total before counting begins, so each start opens a new count.
void StartCountingGLCalls() {
    calls = 0;
    counting = true;
}

// The total is kept after the stop, until the next start clears it.
uint64_t StopCountingGLCalls() {
    counting = false;
    return calls;
}

}  // namespace bench

// GL 1.1 entry points come straight from the system library; this executable's
// definitions come first in symbol lookup, so the plug-in's calls land here.
#define QELI_INTERPOSE(ret, name, params, args)                                    \
    extern "C" ret GLAPIENTRY name params {                                       \
        static auto real = bench::Next<ret(GLAPIENTRY*) params>(#name);           \
        bench::Count();                                                           \
        return real args;                                                          \
    }

// Each line defines one exported C function whose unmangled name matches the library's. The real
// address is looked up once, at the first call, and kept in a static; the third argument declares
// the parameters and the fourth passes them on.
QELI_INTERPOSE(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))
QELI_INTERPOSE(void, glClear, (GLbitfield mask), (mask))
QELI_INTERPOSE(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
QELI_INTERPOSE(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))
QELI_INTERPOSE(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
QELI_INTERPOSE(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures))
QELI_INTERPOSE(GLenum, glGetError, (void), ())
QELI_INTERPOSE(void, glGetFloatv, (GLenum pname, GLfloat* data), (pname, data))
QELI_INTERPOSE(void, glGetIntegerv, (GLenum pname, GLint* data), (pname, data))
QELI_INTERPOSE(const GLubyte*, glGetString, (GLenum name), (name))
QELI_INTERPOSE(void, glTexImage2D,
               (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                GLenum format, GLenum type, const void* pixels),
               (target, level, internalformat, width, height, border, format, type, pixels))
QELI_INTERPOSE(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))
QELI_INTERPOSE(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))
QELI_INTERPOSE(void, glEnable, (GLenum cap), (cap))
QELI_INTERPOSE(void, glDisable, (GLenum cap), (cap))
QELI_INTERPOSE(void, glFinish, (void), ())
QELI_INTERPOSE(void, glFlush, (void), ())
