// The text of a drawing program: the shape either read from the uniform mShape or fixed
// at compile time, and the pixel's loop either over all pieces or over its tile's list.
// A fixed shape lets the compiler drop the other shapes' code, which software GL would
// otherwise run for every piece it draws; the results are the same either way.
#pragma once

#include <string>

namespace debris {

enum class DrawLoop { kAllPieces, kTiled };

// The shape numbers a fixed-shape program is built for; the material table uses only
// these. The program that reads the uniform is kept for comparison: a fixed shape lets
// the compiler fuse and fold differently, so its pictures differ from it by rounding.
constexpr int kFixedShapeCount = 9;
constexpr int kShapeFromUniform = -1;

// shape: 0 .. kFixedShapeCount - 1, or kShapeFromUniform.
std::string DebrisDrawSource(DrawLoop loop, int shape);

}  // namespace debris
