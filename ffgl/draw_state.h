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

namespace ffglex {

// The most colour outputs any pass writes (the physics step and the stabilisation with
// its change flags write two).
constexpr GLuint kMaxDrawBuffers = 2;

void SetDrawState();

// Clears the first colour buffer of the bound draw framebuffer to transparent black.
void ClearToTransparent();

}  // namespace ffglex
