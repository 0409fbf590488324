// Scoped GL bindings. Each leaves the default behind (nothing bound, unit 0 active) or,
// for framebuffers, the bindings it is told to go back to, so that one pass finds nothing
// of the one before. Whatever the host itself had bound is handed back once, when its
// call ends (host_state.h).
#pragma once

#include "ffgl/gl.h"

#include <array>

namespace ffglex {

struct FramebufferBindings {
    GLint draw = 0;
    GLint read = 0;

    static FramebufferBindings Current() {
        FramebufferBindings b;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b.draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &b.read);
        return b;
    }
    void Restore() const {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    }
};

class ScopedFBOBinding {
public:
    // Binds fbo for drawing and reading; the destructor goes back to `restoreTo`.
    ScopedFBOBinding(GLuint fbo, const FramebufferBindings& restoreTo) : previous(restoreTo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    explicit ScopedFBOBinding(GLuint fbo) : ScopedFBOBinding(fbo, FramebufferBindings::Current()) {}
    ~ScopedFBOBinding() { previous.Restore(); }
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    FramebufferBindings previous;
};

class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
    ~ScopedShaderBinding() { glUseProgram(0); }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

class ScopedVAOBinding {
public:
    explicit ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
    ~ScopedVAOBinding() { glBindVertexArray(0); }
    ScopedVAOBinding(const ScopedVAOBinding&) = delete;
    ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;
};

// 2D textures bound to texture units for the length of a pass, each with the sampler it
// is read with: 0 for the plug-in's own textures, which carry the parameters they were
// made with, or the plug-in's own sampler object over a texture whose parameters are the
// host's (sampler.h). Either way a sampler the host left on the unit is replaced. Every
// unit it bound is unbound again at the end, and unit 0 is left active.
class ScopedTextureUnits {
public:
    // Units 0 .. kMaxUnits - 1; the host's bindings on these are saved and put back.
    static constexpr int kMaxUnits = 16;

    ScopedTextureUnits() = default;
    ~ScopedTextureUnits() { UnbindAll(); }
    ScopedTextureUnits(const ScopedTextureUnits&) = delete;
    ScopedTextureUnits& operator=(const ScopedTextureUnits&) = delete;

    void Bind(int unit, GLuint texture, GLuint sampler = 0) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindSampler(static_cast<GLuint>(unit), sampler);
        bound[static_cast<size_t>(unit)] = true;
    }
    void UnbindAll() {
        for (int unit = kMaxUnits - 1; unit >= 0; --unit) {
            if (!bound[static_cast<size_t>(unit)]) continue;
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindSampler(static_cast<GLuint>(unit), 0);
            bound[static_cast<size_t>(unit)] = false;
        }
        glActiveTexture(GL_TEXTURE0);
    }

private:
    std::array<bool, kMaxUnits> bound{};
};

}  // namespace ffglex
