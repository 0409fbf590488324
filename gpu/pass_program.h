// An auxiliary pass's program (the field passes share it): the framework's pass-through
// vertex stage with one fragment stage, its sampler units fixed once at link time (the
// n-th sampler named reads unit n) and its other uniforms looked up once, so that nothing
// is looked up by name per frame.
#pragma once

#include "ffgl/framebuffer.h"
#include "ffgl/fullscreen_quad.h"
#include "ffgl/scoped_bindings.h"
#include "ffgl/shader.h"

#include <initializer_list>
#include <vector>

namespace gpu {

class PassProgram {
public:
    // False (with the compiler's message reported) when it does not compile or link.
    bool Build(const char* fragmentSource, std::initializer_list<const char*> samplers,
               std::initializer_list<const char*> uniforms) {
        Start(fragmentSource);
        return Finish(samplers, uniforms);
    }
    // Build in two steps, so that many programs compile side by side (ffglex::Shader).
    void Start(const char* fragmentSource);
    bool Finish(std::initializer_list<const char*> samplers, std::initializer_list<const char*> uniforms);
    void Release();

    bool IsReady() const { return shader.IsReady(); }
    GLuint GetGLID() const { return shader.GetGLID(); }
    // The shared program itself, for its warm-up draw.
    ffglex::Shader& Program() { return shader; }
    // Location of the i-th uniform given to Build; -1 when the program does not use it.
    GLint operator[](size_t i) const { return i < locations.size() ? locations[i] : -1; }

private:
    ffglex::Shader shader;
    std::vector<GLint> locations;
};

// One draw of a pass: its target bound for drawing (`restoreTo`, the caller's
// framebuffers, come back at the end of the scope; the caller knows them, so no pass asks
// GL) with a viewport of the target's size, its program current, and the textures bound
// through Bind() unbound again afterwards. The draw itself sets the rest of what it
// depends on (ffgl/draw_state.h).
class ScopedPass {
public:
    ScopedPass(const ffglex::Framebuffer& target, const PassProgram& program,
               const ffglex::FramebufferBindings& restoreTo)
        : framebuffer(target.GetGLID(), restoreTo), use(program.GetGLID()) {
        glViewport(0, 0, target.GetWidth(), target.GetHeight());
    }
    // `sampler`: as ffglex::ScopedTextureUnits::Bind.
    void Bind(int unit, GLuint texture, GLuint sampler = 0) { units.Bind(unit, texture, sampler); }

private:
    ffglex::ScopedFBOBinding framebuffer;
    ffglex::ScopedShaderBinding use;
    ffglex::ScopedTextureUnits units;
};

// Uniform setters that skip a location the program optimised away.
inline void SetUniform(GLint location, float v) {
    if (location >= 0) glUniform1f(location, v);
}
inline void SetUniform(GLint location, float x, float y) {
    if (location >= 0) glUniform2f(location, x, y);
}

}  // namespace gpu
