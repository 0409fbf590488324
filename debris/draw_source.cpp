/*
 * Assembles the GLSL of a drawing program by joining text fragments: one function builds the
 * fragment stage, the other the vertex stage. The order of joining matters, because GLSL reads
 * from top to bottom: the version line comes first, defines precede the code they switch, and the
 * main function comes last. Both functions must be given the same loop for one program, since the
 * layer quads' vertex text passes on the `piece` number that the layer fragment texts take in.
 */
#include "debris/draw_source.h"

#include "debris/draw_shader.h"
#include "debris/floor_shadow.h"
#include "debris/layer_shader.h"
#include "debris/tile_shader.h"
#include "gpu/pass_shaders.h"

namespace debris {

namespace {

// kLayerShadows is absent although its text includes kDebrisDrawPiece, so its shape is fixed at 0
// whatever the caller passes.
bool ShapeMatters(DrawLoop loop) {
    return loop == DrawLoop::kAllPieces || loop == DrawLoop::kTiled || loop == DrawLoop::kLayerPieces;
}

}  // namespace

std::string DebrisDrawSource(DrawLoop loop, int shape, PixelUV uv) {
    std::string text = "#version 410 core\n";
    // Clearing writes constants only, so it leaves before mShape, the uv text and the shared head
    // are added.
    if (loop == DrawLoop::kLayerClear) return text + kDebrisLayerOutputs + kDebrisLayerClearMain;
    if (loop == DrawLoop::kLayerPieces) text += "#define PIECE_BODY_ONLY\n";
    if (loop == DrawLoop::kLayerShadows) text += "#define PIECE_SHADOW_ONLY\n";
    // For example, kTiled with shape 4 gives "const int mShape = 4;" and kPicture with shape 4
    // gives 0. kShapeFromUniform is tested first, so it declares the uniform for any loop that
    // gets this far.
    text += shape == kShapeFromUniform ? std::string("uniform int mShape;\n")
                                       : "const int mShape = " + std::to_string(ShapeMatters(loop) ? shape : 0) + ";\n";
    // kInterpolated with any other loop falls back to the window position.
    text += uv == PixelUV::kInterpolated && loop == DrawLoop::kAllPieces ? kDebrisDrawUVInterpolated
                                                                         : kDebrisDrawUVFromWindow;
    text += kDebrisDrawHead;
    text += kDebrisFloorShadow;
    switch (loop) {
    case DrawLoop::kAllPieces: text += kDebrisDrawPiece; text += kDebrisDrawAllPiecesMain; break;
    case DrawLoop::kTiled: text += kDebrisDrawPiece; text += kDebrisDrawTiledMain; break;
    case DrawLoop::kPicture: text += kDebrisDrawPictureMain; break;
    case DrawLoop::kLayerPieces: text += kDebrisLayerOutputs; text += kDebrisDrawPiece; text += kDebrisLayerPiecesMain; break;
    case DrawLoop::kLayerShadows: text += kDebrisLayerOutputs; text += kDebrisDrawPiece; text += kDebrisLayerShadowsMain; break;
    case DrawLoop::kLayerCompose: text += kDebrisLayerComposeMain; break;
    case DrawLoop::kLayerClear: break;
    }
    return text;
}

std::string DebrisDrawVertexSource(DrawLoop loop) {
    const std::string head = "#version 410 core\nuniform float aspect;\nuniform vec4 view;\n";
    switch (loop) {
    case DrawLoop::kTiled: return head + kDebrisFloorShadow + kDebrisPieceMeetsBox + kDebrisTileCoverVS;
    case DrawLoop::kLayerClear:
    case DrawLoop::kLayerCompose:
    case DrawLoop::kLayerPieces:
    case DrawLoop::kLayerShadows: return head + kDebrisLayerQuadVS;
    case DrawLoop::kAllPieces:
    case DrawLoop::kPicture: break;
    }
    return gpu::kQuadVS;
}

}  // namespace debris
