// The layered drawing's accumulations (debris/layer_shader.h): after the pieces' reach
// texels, zeros over the quads of the pieces and their shadows, then each piece and each
// floor shadow as a blended quad. The compose into the host framebuffer follows in the
// drawing pass (draw_pass.cpp), over the picture drawn or copied there.
#include "debris/pieces.h"

#include "debris/draw_source.h"
#include "ffgl/draw_state.h"

namespace debris {

// Entry i blends accumulation i, so the order of the returned list must match the attachments and
// the fragment outputs' locations.
const std::vector<ffglex::BlendState>& Pieces::LayerBlending() {
    // Layers: c + layer (1 - c.a). Glows: added. The floor shadow: the largest.
    static const std::vector<ffglex::BlendState> blends = [] {
        ffglex::BlendState over;
        over.sourceColour = over.sourceAlpha = GL_ONE;
        over.destinationColour = over.destinationAlpha = GL_ONE_MINUS_SRC_ALPHA;
        ffglex::BlendState added;
        added.sourceColour = added.sourceAlpha = GL_ONE;
        added.destinationColour = added.destinationAlpha = GL_ONE;
        // GL_MAX ignores the blend factors, so overlapping shadows of 0.2 and 0.3 leave 0.3 in
        // alpha, while the glow in rgb still adds up.
        ffglex::BlendState addedWithLargest = added;
        addedWithLargest.alphaEquation = GL_MAX;
        return std::vector<ffglex::BlendState>{over, over, addedWithLargest, added};
    }();
    return blends;
}

// Starts every layer program before any is finished, so that FinishLayerPrograms can collect them
// together. The three loops take shape 0 because their text does not depend on it.
void Pieces::StartLayerPrograms() {
    layerProgramsStarted = true;
    for (DrawLoop loop : {DrawLoop::kLayerClear, DrawLoop::kLayerShadows, DrawLoop::kLayerCompose})
        LayerProgram(loop).shader.StartCompile(DebrisDrawVertexSource(loop), DebrisDrawSource(loop, 0));
    for (int shape = 0; shape < kFixedShapeCount; ++shape)
        layerPieces[shape].shader.StartCompile(DebrisDrawVertexSource(DrawLoop::kLayerPieces),
                                               DebrisDrawSource(DrawLoop::kLayerPieces, shape));
}

bool Pieces::FinishLayerPrograms() {
    bool built = true;
    // FinishCompile stands to the left of &&, so it runs for every program even after one has
    // failed.
    for (DrawProgram* program : LayerPrograms()) built = program->shader.FinishCompile() && built;
    layerProgramsStarted = false;
    if (!built) {
        // The layer programs are kept all or none: one failure frees the rest, and the flag makes
        // EnsureLayerPrograms return false from then on instead of compiling again each frame.
        for (DrawProgram* program : LayerPrograms()) program->shader.FreeGLResources();
        layerProgramsFailed = true;
        return false;
    }
    for (DrawProgram* program : LayerPrograms()) FindDrawUniforms(*program);
    return true;
}

// The shape indexes layerPieces directly, so it must lie in 0 .. kFixedShapeCount - 1. Programs
// started earlier are only finished here, otherwise they are started and finished in the same
// call.
bool Pieces::EnsureLayerPrograms(int shape) {
    if (LayerProgramsReady(shape)) return true;
    if (layerProgramsFailed) return false;
    if (!layerProgramsStarted) StartLayerPrograms();
    return FinishLayerPrograms() && LayerProgramsReady(shape);
}

bool Pieces::LayerProgramsReady(int shape) const {
    return layerClear.shader.IsReady() && layerShadows.shader.IsReady() && layerCompose.shader.IsReady() &&
           layerPieces[shape].shader.IsReady();
}

bool Pieces::EnsureLayerTargets(int w, int h) {
    // A nonzero framebuffer name marks a complete set, because every failure below releases it.
    // Comparing the first layer's size is enough, as all are created with one size.
    if (layerFramebuffer != 0 && layers[0].GetWidth() == w && layers[0].GetHeight() == h) return true;
    ReleaseLayerTargets();
    for (ffglex::Framebuffer& layer : layers)
        if (!CreateTarget(layer, w, h, GL_RGBA16F)) {
            ReleaseLayerTargets();
            return false;
        }
    const ffglex::FramebufferBindings previous = ffglex::FramebufferBindings::Current();
    glGenFramebuffers(1, &layerFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, layerFramebuffer);
    GLenum buffers[kLayerCount];
    for (int layer = 0; layer < kLayerCount; ++layer) {
        buffers[layer] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(layer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[layer], GL_TEXTURE_2D, layers[layer].GetTexture(), 0);
    }
    // Sends fragment output i to attachment i. The setting belongs to the framebuffer object, so
    // it is made once here and not on each frame; by default only attachment 0 would be written.
    glDrawBuffers(kLayerCount, buffers);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    previous.Restore();
    if (!complete) ReleaseLayerTargets();
    return complete;
}

// Also copes with a partly built set, as when creating one of the textures fails before the
// framebuffer has a name.
void Pieces::ReleaseLayerTargets() {
    if (layerFramebuffer != 0) glDeleteFramebuffers(1, &layerFramebuffer);
    layerFramebuffer = 0;
    for (ffglex::Framebuffer& layer : layers) layer.Release();
}

bool Pieces::AccumulateLayers(const FrameValues& frame, const FieldInputs& fields, const GLint hostViewport[4],
                              const ffglex::FullscreenQuad& quad) {
    const int shape = frame.row->mShape;
    // Programs and targets are secured before anything is drawn, so a false return leaves no
    // half-made accumulations.
    if (hostViewport[2] <= 0 || hostViewport[3] <= 0 || !EnsureLayerPrograms(shape)) return false;
    if (!reach.Exists() && !CreateTarget(reach, kPieceCount, 1, GL_RGBA32F)) return false;
    if (!EnsureLayerTargets(hostViewport[2], hostViewport[3])) return false;
    // Has to precede the draws below, whose vertex stage places each quad from the piece's reach
    // texel.
    ReachPass(frame, fields, quad);
    // The accumulations' window is the viewport moved to 0, 0: every pixel's uv, found
    // from its window position, comes out the same to the bit in both.
    const GLint view[4] = {0, 0, hostViewport[2], hostViewport[3]};
    ffglex::ScopedFBOBinding bind(layerFramebuffer, frame.host);
    glViewport(0, 0, view[2], view[3]);
    // The clear needs blending off: blended zeros would change nothing, since 0 + layer * (1 - 0)
    // is the old value.
    ffglex::SetDrawState();
    DrawWith(layerClear, frame, fields, view, nullptr, Cover::kQuadsToClear, quad);
    ffglex::SetBlending(LayerBlending());
    // Pieces and shadows do not disturb each other: the pieces write 0 to the shadow's alpha,
    // which GL_MAX ignores, and the shadows write 0 to everything else.
    DrawWith(layerPieces[shape], frame, fields, view, nullptr, Cover::kPieceQuads, quad);
    DrawWith(layerShadows, frame, fields, view, nullptr, Cover::kShadowQuads, quad);
    ffglex::SetDrawState();
    return true;
}

}  // namespace debris
