#include "debris/draw_source.h"

#include "debris/draw_shader.h"
#include "debris/floor_shadow.h"
#include "debris/tile_shader.h"
#include "gpu/pass_shaders.h"

namespace debris {

std::string DebrisDrawSource(DrawLoop loop, int shape, PixelUV uv) {
    std::string text = "#version 410 core\n";
    text += shape == kShapeFromUniform ? std::string("uniform int mShape;\n")
                                       : "const int mShape = " + std::to_string(loop == DrawLoop::kPicture ? 0 : shape) + ";\n";
    text += uv == PixelUV::kInterpolated && loop == DrawLoop::kAllPieces ? kDebrisDrawUVInterpolated
                                                                         : kDebrisDrawUVFromWindow;
    text += kDebrisDrawHead;
    text += kDebrisFloorShadow;
    switch (loop) {
    case DrawLoop::kAllPieces: text += kDebrisDrawPiece; text += kDebrisDrawAllPiecesMain; break;
    case DrawLoop::kTiled: text += kDebrisDrawPiece; text += kDebrisDrawTiledMain; break;
    case DrawLoop::kPicture: text += kDebrisDrawPictureMain; break;
    }
    return text;
}

std::string DebrisDrawVertexSource(DrawLoop loop) {
    if (loop != DrawLoop::kTiled) return gpu::kQuadVS;
    return std::string("#version 410 core\nuniform float aspect;\nuniform vec4 view;\n") + kDebrisFloorShadow +
           kDebrisPieceMeetsBox + kDebrisTileCoverVS;
}

}  // namespace debris
