// The layered drawing (debris/layer_shader.h): after the tile lists, with the picture
// already in the host framebuffer, the listed tiles of the accumulations are cleared,
// every piece is drawn as a blended quad over its reach and every low piece's floor
// shadow as one over the floor band, and the listed tiles of the host framebuffer get
// the picture composed with the accumulations. The accumulations cover the viewport's
// tile grid from its first tile on, so that their tiles are the host framebuffer's tiles
// moved by whole tiles: the listed tiles' points and quads cover the same pixels in both,
// and every pixel's uv, found from its window position, comes out the same to the bit.
#include "debris/pieces.h"

#include "ffgl/draw_state.h"

namespace debris {

const std::vector<ffglex::BlendState>& Pieces::LayerBlending() {
    // Layers: c + layer (1 - c.a). Glows: added. The floor shadow: the largest.
    static const std::vector<ffglex::BlendState> blends = [] {
        ffglex::BlendState over;
        over.sourceColour = over.sourceAlpha = GL_ONE;
        over.destinationColour = over.destinationAlpha = GL_ONE_MINUS_SRC_ALPHA;
        ffglex::BlendState added;
        added.sourceColour = added.sourceAlpha = GL_ONE;
        added.destinationColour = added.destinationAlpha = GL_ONE;
        ffglex::BlendState addedWithLargest = added;
        addedWithLargest.alphaEquation = GL_MAX;
        return std::vector<ffglex::BlendState>{over, over, addedWithLargest, added};
    }();
    return blends;
}

bool Pieces::LayerProgramsReady(int shape) const {
    return layerClear.shader.IsReady() && layerShadows.shader.IsReady() && layerCompose.shader.IsReady() &&
           layerPieces[shape].shader.IsReady();
}

bool Pieces::EnsureLayerTargets(const TileGrid& grid) {
    const int w = grid.columns * (1 << grid.shift), h = grid.rows * (1 << grid.shift);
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
    glDrawBuffers(kLayerCount, buffers);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    previous.Restore();
    if (!complete) ReleaseLayerTargets();
    return complete;
}

void Pieces::ReleaseLayerTargets() {
    if (layerFramebuffer != 0) glDeleteFramebuffers(1, &layerFramebuffer);
    layerFramebuffer = 0;
    for (ffglex::Framebuffer& layer : layers) layer.Release();
}

bool Pieces::LayeredDraw(const FrameValues& frame, const FieldInputs& fields, const GLint hostViewport[4],
                         const TileGrid& grid, Cover listed, const ffglex::FullscreenQuad& quad) {
    const int shape = frame.row->mShape;
    if (!LayerProgramsReady(shape) || !EnsureLayerTargets(grid)) return false;
    // The accumulations' window starts at the grid's first tile: the same tiles, at 0, 0.
    const int originX = grid.baseX * (1 << grid.shift), originY = grid.baseY * (1 << grid.shift);
    const GLint view[4] = {hostViewport[0] - originX, hostViewport[1] - originY, hostViewport[2], hostViewport[3]};
    TileGrid local = grid;
    local.baseX = local.baseY = 0;
    {
        ffglex::ScopedFBOBinding bind(layerFramebuffer, frame.host);
        glViewport(view[0], view[1], view[2], view[3]);
        ffglex::SetDrawState();
        DrawWith(layerClear, frame, fields, view, &local, listed, quad);
        ffglex::SetBlending(LayerBlending());
        DrawWith(layerPieces[shape], frame, fields, view, &local, Cover::kPieceQuads, quad);
        DrawWith(layerShadows, frame, fields, view, &local, Cover::kShadowQuads, quad);
        ffglex::SetDrawState();
    }
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    DrawWith(layerCompose, frame, fields, hostViewport, &grid, listed, quad);
    return true;
}

}  // namespace debris
