// The text of a drawing program: the shape either read from the uniform mShape or fixed
// at compile time, and the pixel's loop either over all pieces or over its tile's list.
// A fixed shape lets the compiler drop the other shapes' code, which software GL would
// otherwise run for every piece it draws; the results are the same either way.
#pragma once

#include <string>

namespace debris {

// kAllPieces: a quad over the viewport, every pixel visiting every piece. kTiled: the
// listed screen tiles' points and quads, every pixel visiting its tile's pieces. kPicture: a quad over
// the viewport drawing the picture alone, under the listed tiles' quads (the shape is of
// no account). The layered drawing (debris/layer_shader.h): kLayerPieces, a blended quad
// per piece into the accumulations; kLayerShadows, a quad per floor shadow (the shape is
// of no account); kLayerClear, zeros over those quads; kLayerCompose, the picture with
// the accumulations over them (the shape is of no account).
enum class DrawLoop { kAllPieces, kTiled, kPicture, kLayerPieces, kLayerShadows, kLayerClear, kLayerCompose };
// Where a pixel's uv comes from: its window position (every drawing that ships), or the
// full-screen quad's interpolated coordinate (the all-pieces drawing as it used to be).
enum class PixelUV { kFromWindow, kInterpolated };

// The shape numbers a fixed-shape program is built for; the material table uses only
// these. The program that reads the uniform is kept for comparison: a fixed shape lets
// the compiler fuse and fold differently, so its pictures differ from it by rounding.
constexpr int kFixedShapeCount = 9;
constexpr int kShapeFromUniform = -1;

// shape: 0 .. kFixedShapeCount - 1, or kShapeFromUniform. kInterpolated is for
// kAllPieces only.
std::string DebrisDrawSource(DrawLoop loop, int shape, PixelUV uv = PixelUV::kFromWindow);
// The vertex stage a drawing pairs with: the listed tiles' points and quads, a quad per
// piece, or the framework's full-screen quad.
std::string DebrisDrawVertexSource(DrawLoop loop);

}  // namespace debris
