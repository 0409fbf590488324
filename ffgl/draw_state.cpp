#include "ffgl/draw_state.h"

namespace ffglex {

void SetDrawState() {
    for (GLuint buffer = 0; buffer < kMaxDrawBuffers; ++buffer) {
        glDisablei(GL_BLEND, buffer);
        glColorMaski(buffer, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glDisablei(GL_SCISSOR_TEST, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_RASTERIZER_DISCARD);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // No varying is flat, but rasterizers may set up interpolation from the provoking
    // vertex: the same one every time keeps the picture bit-exact.
    glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
}

void SetBlending(const std::vector<BlendState>& buffers) {
    GLuint buffer = 0;
    for (const BlendState& b : buffers) {
        if (buffer >= kMaxDrawBuffers) break;
        glEnablei(GL_BLEND, buffer);
        glBlendEquationSeparatei(buffer, b.colourEquation, b.alphaEquation);
        glBlendFuncSeparatei(buffer, b.sourceColour, b.destinationColour, b.sourceAlpha, b.destinationAlpha);
        ++buffer;
    }
}

void ClearToTransparent() {
    SetDrawState();
    static const GLfloat kTransparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, kTransparent);
}

}  // namespace ffglex
