#include "debris/draw_source.h"

#include "debris/draw_shader.h"

namespace debris {

std::string DebrisDrawSource(DrawLoop loop, int shape) {
    std::string text = "#version 410 core\n";
    text += shape == kShapeFromUniform ? std::string("uniform int mShape;\n")
                                       : "const int mShape = " + std::to_string(shape) + ";\n";
    text += kDebrisDrawHead;
    text += kDebrisDrawPiece;
    text += loop == DrawLoop::kTiled ? kDebrisDrawTiledMain : kDebrisDrawAllPiecesMain;
    return text;
}

}  // namespace debris
