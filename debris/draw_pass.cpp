// The drawing pass (kDebrisDraw*): the effect picture and the pieces, composed by the
// program itself into the framebuffer bound by the caller over the host viewport. No
// blending: a later draw replaces what an earlier one wrote. Normally the tile pass lists
// each screen tile's pieces first; then the picture alone is drawn over the viewport (or
// copied, when the caller vouches that it is valid premultiplied colour of the viewport's
// size), and the tiles whose list holds a piece over it (as points where the list's
// pieces meet them, or quads; kDebrisTileCoverVS) with the material's fixed-shape program
// visiting the listed pieces, so that a frame pays for the pieces only where they are.
// The program that visits every piece draws the same picture when no list can be made
// (it is built then), and serves the tests as their reference. The layered drawing
// (layer_pass.cpp) draws each piece once into accumulations instead, then composes them
// over the picture with a quad per piece and per floor shadow.
#include "debris/pieces.h"

#include "debris/test_seams.h"
#include "ffgl/draw_state.h"
#include "gpu/pass_shaders.h"

#include <algorithm>

namespace debris {

namespace {

enum DrawUnit : int {
    kUnitFx = 0, kUnitAtlas = 1, kUnitS0 = 2, kUnitS1 = 3, kUnitS2 = 4, kUnitS3 = 5, kUnitTiles = 6, kUnitReach = 7,
    kUnitLayers = 8  // the layered drawing's accumulations, 8 .. 11, for its compose
};

void SetIfUsed(GLint location, float value) {
    if (location >= 0) glUniform1f(location, value);
}

bool DrawFramebufferIsMultisampled() {
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    return sampleBuffers != 0;
}

// The tiles along the viewport's edges: the bottom and top rows, and the first and last
// columns between them.
int RingTileCount(int columns, int rows) {
    return columns * std::min(rows, 2) + std::max(rows - 2, 0) * std::min(columns, 2);
}

}  // namespace

void Pieces::FindDrawUniforms(DrawProgram& program) {
    ffglex::Shader& p = program.shader;
    DrawUniforms& u = program.uniforms;
    u.lastDt = p.Location("lastDt");
    u.aspect = p.Location("aspect");
    u.ptime = p.Location("ptime");
    u.mLife = p.Location("mLife");
    u.mStretch = p.Location("mStretch");
    u.mExpand = p.Location("mExpand");
    u.mTwinkle = p.Location("mTwinkle");
    u.mAdditive = p.Location("mAdditive");
    u.mQuant = p.Location("mQuant");
    u.mFlutA = p.Location("mFlutA");
    u.mFlutW = p.Location("mFlutW");
    u.mShape = p.Location("mShape");
    u.tileShift = p.Location("tileShift");
    u.tileBase = p.Location("tileBase");
    u.view = p.Location("view");
    u.tileDraw = p.Location("tileDraw");
    u.quadKind = p.Location("quadKind");
    u.quadMargin = p.Location("quadMargin");
    u.layerOrigin = p.Location("layerOrigin");

    ffglex::ScopedShaderBinding use(p.GetGLID());
    p.SetInt("fxTex", kUnitFx);
    p.SetInt("atlasTex", kUnitAtlas);
    p.SetInt("s0Tex", kUnitS0);
    p.SetInt("s1Tex", kUnitS1);
    p.SetInt("s2Tex", kUnitS2);
    p.SetInt("s3Tex", kUnitS3);
    p.SetInt("tileTex", kUnitTiles);
    p.SetInt("reachTex", kUnitReach);
    if (u.layerOrigin >= 0) {
        p.SetInt("backTex", kUnitLayers);
        p.SetInt("frontTex", kUnitLayers + 1);
        p.SetInt("glowBackTex", kUnitLayers + 2);
        p.SetInt("glowFrontTex", kUnitLayers + 3);
    }
}

void Pieces::DrawPass(const FrameValues& frame, const FieldInputs& fields, const GLint hostViewport[4],
                      const ffglex::FullscreenQuad& quad) {
    // A shape number outside the table's has no fixed-shape program: the uniform decides.
    const int shape = frame.row->mShape;
    const bool fixedShape = shape >= 0 && shape < kFixedShapeCount;
    const bool layered = testing::drawing == testing::Drawing::kLayered;
    // Without its targets or programs, the layered drawing leaves the frame to the tiled
    // one, which draws the same picture.
    if (fixedShape && layered && AccumulateLayers(frame, fields, hostViewport, quad)) {
        glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
        if (!CopyPicture(frame, hostViewport, DrawFramebufferIsMultisampled()))
            DrawWith(pictureDraw, frame, fields, hostViewport, nullptr, Cover::kViewport, quad);
        DrawWith(layerCompose, frame, fields, hostViewport, nullptr, Cover::kQuadsToCompose, quad);
        return;
    }
    const bool tiled = testing::drawing == testing::Drawing::kTiled || layered;
    const bool everyPixel = testing::drawing == testing::Drawing::kTiledEveryPixel;
    if (fixedShape && (tiled || everyPixel)) {
        const TileGrid grid = GridFor(hostViewport);
        DrawProgram* everyPixelProgram = everyPixel ? EveryPixelTiledProgram(shape) : nullptr;
        if ((tiled || everyPixelProgram) && EnsureTileTarget(grid)) {
            TilePass(frame, fields, hostViewport, grid, quad);
            glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
            if (everyPixelProgram) {
                DrawWith(*everyPixelProgram, frame, fields, hostViewport, &grid, Cover::kViewport, quad);
                return;
            }
            const bool multisampled = DrawFramebufferIsMultisampled();
            if (!CopyPicture(frame, hostViewport, multisampled))
                DrawWith(pictureDraw, frame, fields, hostViewport, nullptr, Cover::kViewport, quad);
            DrawWith(tiledDraw[shape], frame, fields, hostViewport, &grid,
                     PointsFit(grid, multisampled) ? Cover::kListedTilesWithPoints : Cover::kListedTiles, quad);
            return;
        }
    }
    DrawProgram* program =
        AllPiecesProgram(shape, !fixedShape || testing::drawing == testing::Drawing::kAllPiecesShapeUniform,
                         testing::drawing == testing::Drawing::kAllPiecesInterpolatedUV);
    if (!program) return;  // the pass is skipped; the frame goes on
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    DrawWith(*program, frame, fields, hostViewport, nullptr, Cover::kViewport, quad);
}

bool Pieces::CopyPicture(const FrameValues& frame, const GLint hostViewport[4], bool multisampled) {
    // The drawing clamps colour to alpha and filters between texels; a copy does neither.
    if (frame.picture != PictureColour::kValidPremultiplied || hostViewport[2] != width || hostViewport[3] != height)
        return false;
    // GL copies into a multisampled framebuffer only by drawing.
    if (multisampled) return false;
    ffglex::SetDrawState();  // a copy is clipped by the scissor test like a draw
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer.GetGLID());
    glBlitFramebuffer(0, 0, width, height, hostViewport[0], hostViewport[1], hostViewport[0] + width,
                      hostViewport[1] + height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(frame.host.read));
    return true;
}

Pieces::DrawProgram* Pieces::EveryPixelTiledProgram(int shape) {
    DrawProgram& program = everyPixelTiledDraw[shape];
    if (program.shader.IsReady()) return &program;
    if (program.failed) return nullptr;
    if (!program.shader.Compile(DebrisDrawVertexSource(DrawLoop::kAllPieces), DebrisDrawSource(DrawLoop::kTiled, shape))) {
        program.shader.FreeGLResources();
        program.failed = true;
        return nullptr;
    }
    FindDrawUniforms(program);
    return &program;
}

Pieces::DrawProgram* Pieces::AllPiecesProgram(int shape, bool shapeFromUniform, bool interpolatedUV) {
    DrawProgram& program = (interpolatedUV ? interpolatedDraw : allPiecesDraw)[shapeFromUniform ? kFixedShapeCount : shape];
    if (program.shader.IsReady()) return &program;
    if (program.failed) return nullptr;
    if (!program.shader.Compile(DebrisDrawVertexSource(DrawLoop::kAllPieces),
                                DebrisDrawSource(DrawLoop::kAllPieces, shapeFromUniform ? kShapeFromUniform : shape,
                                                 interpolatedUV ? PixelUV::kInterpolated : PixelUV::kFromWindow))) {
        program.shader.FreeGLResources();
        program.failed = true;
        return nullptr;
    }
    FindDrawUniforms(program);
    return &program;
}

void Pieces::DrawWith(DrawProgram& program, const FrameValues& frame, const FieldInputs& fields,
                      const GLint hostViewport[4], const TileGrid* grid, Cover cover,
                      const ffglex::FullscreenQuad& quad) {
    const DebrisMaterial& row = *frame.row;
    ffglex::ScopedShaderBinding use(program.shader.GetGLID());
    ffglex::ScopedTextureUnits units;
    units.Bind(kUnitFx, target->framebuffer.GetTexture());
    units.Bind(kUnitAtlas, atlas[index].GetTexture());
    for (int stage = 0; stage < kStageCount; ++stage) units.Bind(kUnitS0 + stage, state[stage][index].GetTexture());
    const bool pieceQuads = cover == Cover::kPieceQuads || cover == Cover::kShadowQuads ||
                            cover == Cover::kQuadsToClear || cover == Cover::kQuadsToCompose;
    if (grid) units.Bind(kUnitTiles, tiles.GetTexture());
    if (grid || pieceQuads) units.Bind(kUnitReach, reach.GetTexture());
    if (program.uniforms.layerOrigin >= 0)
        for (int layer = 0; layer < kLayerCount; ++layer) units.Bind(kUnitLayers + layer, layers[layer].GetTexture());

    const DrawUniforms& u = program.uniforms;
    SetIfUsed(u.lastDt, fields.frameDt);
    SetIfUsed(u.aspect, frame.aspect);
    SetIfUsed(u.ptime, time);
    SetIfUsed(u.mLife, row.mLife);
    SetIfUsed(u.mStretch, row.mStretch);
    SetIfUsed(u.mExpand, row.mExpand);
    SetIfUsed(u.mTwinkle, row.mTwinkle);
    SetIfUsed(u.mAdditive, row.mAdditive);
    SetIfUsed(u.mQuant, row.mQuant);
    SetIfUsed(u.mFlutA, row.mFlutA);
    SetIfUsed(u.mFlutW, row.mFlutW);
    if (u.mShape >= 0) glUniform1i(u.mShape, row.mShape);
    if (u.view >= 0)
        glUniform4f(u.view, static_cast<float>(hostViewport[0]), static_cast<float>(hostViewport[1]),
                    static_cast<float>(hostViewport[2]), static_cast<float>(hostViewport[3]));
    if (grid) {
        if (u.tileShift >= 0) glUniform1i(u.tileShift, grid->shift);
        if (u.tileBase >= 0) glUniform2i(u.tileBase, grid->baseX, grid->baseY);
    }
    if (u.layerOrigin >= 0) glUniform2i(u.layerOrigin, hostViewport[0], hostViewport[1]);
    switch (cover) {
    case Cover::kViewport: quad.Draw(); break;
    case Cover::kListedTiles:
    case Cover::kListedTilesWithPoints: DrawListedTiles(u, *grid, cover == Cover::kListedTilesWithPoints, quad); break;
    case Cover::kPieceQuads:
    case Cover::kShadowQuads:
        glUniform1i(u.quadKind, cover == Cover::kPieceQuads ? 0 : 1);
        glUniform1f(u.quadMargin, 0.5f);
        quad.DrawInstanced(kPieceCount);
        break;
    case Cover::kQuadsToClear:
    case Cover::kQuadsToCompose:
        glUniform1i(u.quadKind, 2);
        glUniform1f(u.quadMargin, cover == Cover::kQuadsToClear ? 1.0f : 0.5f);
        quad.DrawInstanced(2 * kPieceCount);
        break;
    }
}

bool Pieces::PointsFit(const TileGrid& grid, bool multisampled) const {
    // A multisampled framebuffer may fade the alpha of points below a threshold size.
    if (multisampled) return false;
    const float largest = testing::largestPoint >= 0.0f ? testing::largestPoint : largestPointSize;
    return static_cast<float>(PointSide(grid)) <= largest;
}

void Pieces::DrawListedTiles(const DrawUniforms& u, const TileGrid& grid, bool points,
                             const ffglex::FullscreenQuad& quad) {
    if (points) {
        glEnable(GL_PROGRAM_POINT_SIZE);
        glUniform1i(u.tileDraw, 0);
        quad.DrawPointsInstanced(grid.shift > 0 ? 4 : 1, grid.columns * grid.rows);
    }
    glUniform1i(u.tileDraw, points ? 1 : 2);
    quad.DrawInstanced(points ? RingTileCount(grid.columns, grid.rows) : grid.columns * grid.rows);
}

}  // namespace debris
