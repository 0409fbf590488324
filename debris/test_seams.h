// Failure switches for the plug-in's own tests, linked into the core library but reachable
// from no host call. Off unless a test sets them.
#pragma once

namespace debris::testing {

// When >= 0, that many more state or atlas targets are made, then one creation fails;
// the switch turns itself off when it fires.
extern int failTargetAfter;
// While true, building the debris programs fails as a compile error would.
extern bool failProgramBuild;
// Which drawing program the drawing pass uses: its tile's list with the shape fixed
// (what ships), all pieces with the shape fixed (the reference the tiled drawing must
// match bit for bit), all pieces with the shape read from its uniform, all pieces with
// the shape fixed and the uv the full-screen quad interpolates (the drawing before the
// tiles were drawn one quad each, which the others match to float rounding), every
// pixel of the viewport reading its tile's list (the drawing before that, for the
// benchmark), or each piece as a blended quad of its own into layer accumulations that
// the listed tiles compose (debris/layer_shader.h; it matches the all-pieces loop to
// within the rounding of its half-float accumulations).
enum class Drawing { kTiled, kAllPieces, kAllPiecesShapeUniform, kAllPiecesInterpolatedUV, kTiledEveryPixel, kLayered };
extern Drawing drawing;
// When above 0, the screen tiles are 1 << tileShift pixels wide instead of the default.
extern int tileShift;
// When >= 0, the largest point the drawing may draw, in place of what GL allows (0: every
// listed tile is drawn as a quad).
extern float largestPoint;

}  // namespace debris::testing
