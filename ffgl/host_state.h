// The host's GL state around every plugMain call that does GL work (instantiate GL,
// process OpenGL, de-instantiate GL): saved when the call begins and put back when it
// ends, whichever way it ends. This is the one place the host's state is handed back;
// the passes in between set what they depend on (draw_state.h, scoped_bindings.h) and
// need not care what the host had.
//
// Saved: the current program, vertex array and array buffer (the host's element buffer
// is state of its vertex array); the active unit, and the 2D texture and sampler of every
// unit the plug-in binds (ScopedTextureUnits::kMaxUnits); the draw and read framebuffers
// and the viewport; the pixel unpack buffer; everything SetDrawState changes (blending and
// colour writes of the first kMaxDrawBuffers draw buffers, scissor test of viewport 0,
// depth and stencil tests, face culling, colour logic op, rasterizer discard, polygon
// mode, provoking vertex); the program point size switch, which the debris drawing's
// points turn on; the blend factors and equations of the first kMaxDrawBuffers draw
// buffers, which the debris drawing's layer accumulations set. Only queries, never a read-back or a wait for the GPU.
#pragma once

#include "ffgl/draw_state.h"
#include "ffgl/scoped_bindings.h"

#include <array>

namespace ffglex {

struct HostState {
    GLint viewport[4] = {};
    FramebufferBindings framebuffers;

    static HostState Capture();
    void Restore() const;
    void RestoreViewport() const { glViewport(viewport[0], viewport[1], viewport[2], viewport[3]); }

private:
    GLint program = 0;
    GLint vertexArray = 0;
    GLint arrayBuffer = 0;
    GLint unpackBuffer = 0;
    GLint activeUnit = GL_TEXTURE0;
    std::array<GLint, ScopedTextureUnits::kMaxUnits> textures{};
    std::array<GLint, ScopedTextureUnits::kMaxUnits> samplers{};
    std::array<GLboolean, kMaxDrawBuffers> blend{};
    std::array<std::array<GLboolean, 4>, kMaxDrawBuffers> colourMask{};
    // Per draw buffer: equation (colour, alpha), then factors (source colour, destination
    // colour, source alpha, destination alpha).
    std::array<std::array<GLint, 6>, kMaxDrawBuffers> blendFunction{};
    GLboolean scissorTest = GL_FALSE;
    GLboolean depthTest = GL_FALSE;
    GLboolean stencilTest = GL_FALSE;
    GLboolean cullFace = GL_FALSE;
    GLboolean logicOp = GL_FALSE;
    GLboolean rasterizerDiscard = GL_FALSE;
    GLint polygonMode[2] = {GL_FILL, GL_FILL};  // front, back
    GLint provokingVertex = GL_LAST_VERTEX_CONVENTION;
    GLboolean programPointSize = GL_FALSE;
};

// Captures on construction and restores on destruction.
class ScopedHostState {
public:
    ScopedHostState() : saved(HostState::Capture()) {}
    ~ScopedHostState() { saved.Restore(); }
    ScopedHostState(const ScopedHostState&) = delete;
    ScopedHostState& operator=(const ScopedHostState&) = delete;

    const HostState& Saved() const { return saved; }

private:
    HostState saved;
};

}  // namespace ffglex
