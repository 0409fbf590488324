// The tile lists (debris/tile_shader.h): before the drawing pass, the list of pieces each
// screen tile of the host viewport needs, so that the drawing visits those pieces only.
// Each piece's reach is worked out once, then every tile compares itself with it. The
// list target follows the viewport's tile grid; it is made again when the grid changes.
#include "debris/pieces.h"

#include "debris/test_seams.h"

namespace debris {

namespace {

// Numbered without gaps so that ReachPass can bind stage n to kUnitS0 + n. The reach texture
// shares unit 0 with s0Tex because the two belong to different programs, drawn one after the
// other.
enum TileUnit : int { kUnitS0 = 0, kUnitS1 = 1, kUnitS2 = 2, kUnitS3 = 3, kUnitReach = 0 };

// A negative location means the linked program has no active uniform of that name, so there is
// nothing to set.
void SetIfUsed(GLint location, float value) {
    if (location >= 0) glUniform1f(location, value);
}

// Tile of window pixel coordinate x, counted from the window's origin (rounding down).
int TileOf(int x, int shift) { return x >= 0 ? x >> shift : -((-x + (1 << shift) - 1) >> shift); }

}  // namespace

// Tiles are aligned to the window's origin, not to the viewport's corner, so the base can be
// negative and the outer tiles may be only partly covered. With shift 4, x = 10 and width 30, the
// pixels 10 to 39 fall in tiles 0 to 2: baseX 0, three columns.
Pieces::TileGrid Pieces::GridFor(const GLint viewport[4]) const {
    TileGrid grid;
    const int shift = testing::tileShift > 0 ? testing::tileShift : kTileShift;
    grid.shift = shift;
    grid.baseX = TileOf(viewport[0], shift);
    grid.baseY = TileOf(viewport[1], shift);
    // The last pixel is x + width - 1; without the - 1, a viewport ending exactly on a tile edge
    // would gain an empty column.
    grid.columns = TileOf(viewport[0] + viewport[2] - 1, shift) - grid.baseX + 1;
    grid.rows = TileOf(viewport[1] + viewport[3] - 1, shift) - grid.baseY + 1;
    return grid;
}

// Has to run again whenever the program is relinked, since linking resets uniform values and may
// move locations.
void Pieces::FindReachUniforms() {
    ffglex::Shader& p = reachProgram;
    ReachUniforms& u = reachUniforms;
    u.lastDt = p.Location("lastDt");
    u.aspect = p.Location("aspect");
    u.mStretch = p.Location("mStretch");
    u.mExpand = p.Location("mExpand");
    u.mFlutA = p.Location("mFlutA");
    u.mFlutW = p.Location("mFlutW");
    u.mQuant = p.Location("mQuant");
    u.mShape = p.Location("mShape");
    // The sampler units are stored in the program itself, so setting them here once lasts for all
    // later draws.
    ffglex::ScopedShaderBinding use(p.GetGLID());
    p.SetInt("s0Tex", kUnitS0);
    p.SetInt("s1Tex", kUnitS1);
    p.SetInt("s2Tex", kUnitS2);
    p.SetInt("s3Tex", kUnitS3);
}

void Pieces::FindTileUniforms() {
    ffglex::Shader& p = tileProgram;
    TileUniforms& u = tileUniforms;
    u.aspect = p.Location("aspect");
    u.tileSize = p.Location("tileSize");
    u.tileBase = p.Location("tileBase");
    u.view = p.Location("view");
    ffglex::ScopedShaderBinding use(p.GetGLID());
    p.SetInt("reachTex", kUnitReach);
}

bool Pieces::EnsureTileTarget(const TileGrid& grid) {
    if (grid.columns <= 0 || grid.rows <= 0) return false;
    if (!reach.Exists() && !CreateTarget(reach, kPieceCount, 1, GL_RGBA32F)) return false;
    // Only the size matters: a viewport that moves but spans as many tiles keeps its target, as
    // TilePass rewrites every texel.
    if (tiles.Exists() && tiles.GetWidth() == grid.columns && tiles.GetHeight() == grid.rows) return true;
    tiles.Release();
    return CreateTarget(tiles, grid.columns, grid.rows, GL_RGBA32UI);
}

void Pieces::ReachPass(const FrameValues& frame, const FieldInputs& fields, const ffglex::FullscreenQuad& quad) {
    const DebrisMaterial& row = *frame.row;
    ffglex::ScopedFBOBinding bind(reach.GetGLID(), frame.host);
    // One pixel per piece, so the shader can take gl_FragCoord.x as the piece's index.
    glViewport(0, 0, kPieceCount, 1);
    ffglex::ScopedShaderBinding use(reachProgram.GetGLID());
    ffglex::ScopedTextureUnits units;
    for (int stage = 0; stage < kStageCount; ++stage) units.Bind(kUnitS0 + stage, state[stage][index].GetTexture());
    const ReachUniforms& u = reachUniforms;
    SetIfUsed(u.lastDt, fields.frameDt);
    SetIfUsed(u.aspect, frame.aspect);
    SetIfUsed(u.mStretch, row.mStretch);
    SetIfUsed(u.mExpand, row.mExpand);
    SetIfUsed(u.mFlutA, row.mFlutA);
    SetIfUsed(u.mFlutW, row.mFlutW);
    SetIfUsed(u.mQuant, row.mQuant);
    // An int uniform, which glUniform1f may not set.
    if (u.mShape >= 0) glUniform1i(u.mShape, row.mShape);
    quad.Draw();
}

// Needs EnsureTileTarget to have succeeded for this same grid. The reach pass comes first because
// the tile shader reads its result.
void Pieces::TilePass(const FrameValues& frame, const FieldInputs& fields, const GLint hostViewport[4],
                      const TileGrid& grid, const ffglex::FullscreenQuad& quad) {
    ReachPass(frame, fields, quad);
    ffglex::ScopedFBOBinding bind(tiles.GetGLID(), frame.host);
    glViewport(0, 0, grid.columns, grid.rows);
    ffglex::ScopedShaderBinding use(tileProgram.GetGLID());
    ffglex::ScopedTextureUnits units;
    units.Bind(kUnitReach, reach.GetTexture());
    const TileUniforms& u = tileUniforms;
    SetIfUsed(u.aspect, frame.aspect);
    if (u.tileSize >= 0) glUniform1i(u.tileSize, 1 << grid.shift);
    // Turns target texels back into window tiles: with 16 pixel tiles and baseX 3, texel column 2
    // stands for window pixels 80 to 96.
    if (u.tileBase >= 0) glUniform2i(u.tileBase, grid.baseX, grid.baseY);
    // The host's viewport, not the grid-sized one set above: the shader uses it to express tile
    // rectangles in the frame's uv.
    if (u.view >= 0)
        glUniform4f(u.view, static_cast<float>(hostViewport[0]), static_cast<float>(hostViewport[1]),
                    static_cast<float>(hostViewport[2]), static_cast<float>(hostViewport[3]));
    quad.Draw();
}

}  // namespace debris
