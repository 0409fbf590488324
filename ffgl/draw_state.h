// The fixed-function state the plug-in's draws and clears depend on, set by the shared draw
// path (FullscreenQuad::Draw, ClearToTransparent) before each one, whatever the host left:
// no blending, depth or stencil test, scissor, face culling, colour logic op or
// rasterizer discard; every colour channel written; filled polygons; the last vertex
// provoking. What a pass depends on beyond that it binds itself: its framebuffer,
// viewport, program, textures and their samplers (ScopedTextureUnits).
//
// Only what a pass can reach is touched, so that the host's state handed back
// (host_state.h) stays small: the first kMaxDrawBuffers draw buffers, and the scissor test
// of viewport 0, the only viewport drawn with. The host's clear colour is never changed.
#pragma once

#include "ffgl/gl.h"

#include <vector>

namespace ffglex {

// The most colour outputs any pass writes (the debris drawing's layer accumulations write
// four; the physics step and the stabilisation with its change flags two).
constexpr GLuint kMaxDrawBuffers = 4;

void SetDrawState();

// The blending of one draw buffer, for the few passes that blend: GL's equations and
// factors (glBlendEquationSeparatei, glBlendFuncSeparatei).
struct BlendState {
    GLenum colourEquation = GL_FUNC_ADD;
    GLenum alphaEquation = GL_FUNC_ADD;
    GLenum sourceColour = GL_ONE;
    GLenum destinationColour = GL_ZERO;
    GLenum sourceAlpha = GL_ONE;
    GLenum destinationAlpha = GL_ZERO;
};

// Turns blending on for draw buffers 0 .. size - 1 (at most kMaxDrawBuffers), each with
// its state; the next SetDrawState turns it off again. The host's blend state is handed
// back with the rest of its state (host_state.h).
void SetBlending(const std::vector<BlendState>& buffers);

// Clears the first colour buffer of the bound draw framebuffer to transparent black.
void ClearToTransparent();

}  // namespace ffglex
