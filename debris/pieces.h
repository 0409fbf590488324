// debris::Pieces: the 96-piece particle system that sheds debris from the subject's moving
// outline. Everything of it lives on the GPU: four 96 x 1 RGBA32F state stages (one
// texel per piece) in ping-pong pairs, a 384 x 256 RGBA8 atlas pair with each piece's
// picture, the working-size RGBA8 debrisTarget from the shared pool that receives the
// effect's main pass on debris frames, and an RGBA32UI list of the pieces each screen
// tile of the host viewport needs (one texel per tile, 96 bits), remade on each frame;
// for the layered drawing, four RGBA16F accumulations of the viewport's size.
//
// Programs are shared with every instance in the GL context (ffgl/program_pool.h). The
// owner starts them with its own at initialisation (StartPrograms, FinishPrograms) and
// draws each once there (WarmPrograms), so that the first debris frame, and a change of
// material, find them ready; a Pieces used on its own builds them at its first frame.
//
// State per piece, texel (i, 0) of each stage:
//   stage 0  position x, position y, velocity x, velocity y   (uv, bottom-left origin)
//   stage 1  life (1 at birth, 0 dead), gravity, angle, spin
//   stage 2  size (radius, frame heights), phase, spawned (1 on the birth frame), life scale
//   stage 3  depth z (-1.1..3, positive behind the subject), depth velocity, tilt, tilt speed
// [index] names the current copy of every pair; a frame's passes read it, write the other
// copy and flip once the atlas has read the new state.
//
// The owner FXBase calls, per frame: EnsureDebrisTargets when debris is wanted; when that
// answered true, the main pass into Target(); then RunDebrisPasses, whose last pass draws
// the final picture into the framebuffer bound when it is called. Clean() at GL clean-up.
// The state survives frames without debris (the pieces freeze) and changes of size.
#pragma once

#include "debris/draw_source.h"
#include "debris/materials.h"
#include "ffgl/draw_state.h"
#include "ffgl/framebuffer.h"
#include "ffgl/fullscreen_quad.h"
#include "ffgl/scoped_bindings.h"
#include "ffgl/shader.h"
#include "gpu/shared_target_pool.h"
#include "gpu/warm_up.h"

#include <cstdint>
#include <vector>

namespace debris {

constexpr int kPieceCount = 96;
constexpr int kStageCount = 4;
constexpr int kAtlasWidth = 384;
constexpr int kAtlasHeight = 256;
// Screen tiles of the drawing are squares of 1 << kTileShift window pixels.
constexpr int kTileShift = 4;

// The analysis fields a debris frame reads, newest copies, this frame.
struct FieldInputs {
    GLuint maskField = 0;
    GLuint physField = 0;
    GLuint motionField = 0;  // 0 when the effect has no motion field
    float frameDt = 1.0f / 60.0f;
};

// Parameter values of the frame, read by name by the owner with their fallbacks.
struct Settings {
    float amount = 0.0f;   // Debris
    float collide = 1.0f;  // Collide
    float ground = 1.0f;   // Ground
    float inertia = 1.0f;  // Inertia
    int material = 0;      // Material, rounded (RoundedMaterial)
    int autoMaterial = 0;  // the row "Auto" stands for
};

// What the caller knows of the picture in Target(). Valid premultiplied colour (every
// channel between 0 and alpha) at the viewport's size is copied as it is where no piece
// reaches; any other picture is drawn through the same clamp the pieces get.
enum class PictureColour { kAny, kValidPremultiplied };

class Pieces {
public:
    Pieces() = default;
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;
    ~Pieces() = default;  // GL objects are released by Clean(), never here

    // Starts building every program a debris frame needs; FinishPrograms waits for them
    // and answers whether they are ready (a failure is remembered until Clean).
    void StartPrograms();
    bool FinishPrograms();
    // The first draw of each of them, in the states frames at these sizes draw it in.
    void WarmPrograms(gpu::WarmUp& warm, const gpu::WarmSizes& sizes);

    // Ready for a debris frame at the working size w x h: programs compiled (once; a
    // failure is remembered until Clean), debrisTarget of exactly w x h, state and atlas
    // targets present (made and cleared on first use: every piece dead). False means this
    // frame renders without debris. Leaves the GL bindings and viewport as found.
    bool EnsureDebrisTargets(int width, int height);

    // Advances the pieces, captures the newly born pieces' pictures into the atlas and
    // draws Target()'s picture with the pieces into the framebuffer bound now, over
    // hostViewport. Only after EnsureDebrisTargets answered true this frame.
    void RunDebrisPasses(const FieldInputs& fields, const Settings& settings, const GLint hostViewport[4],
                         const ffglex::FramebufferBindings& hostFramebuffers, const ffglex::FullscreenQuad& quad,
                         PictureColour picture = PictureColour::kAny);

    // Releases every program and target and the debrisTarget reference; the next debris
    // frame starts afresh.
    void Clean();

    // What the frame driver and tests look at.
    const ffglex::Framebuffer* Target() const { return target ? &target->framebuffer : nullptr; }
    int Width() const { return width; }
    int Height() const { return height; }
    int Index() const { return index; }
    GLuint StateTexture(int stage, int copy) const { return state[stage][copy].GetTexture(); }
    GLuint AtlasTexture(int copy) const { return atlas[copy].GetTexture(); }
    GLuint TileTexture() const { return tiles.GetTexture(); }
    // The layered drawing's accumulation `layer` (0 .. 3), 0 before it first drew.
    GLuint LayerTexture(int layer) const { return layers[layer].GetTexture(); }
    bool ProgramFailed() const { return programFailed; }
    // Wall-clock milliseconds from starting the debris programs to their being ready.
    double ProgramBuildMs() const { return programBuildMs; }
    uint32_t FrameCount() const { return frameCount; }
    float Time() const { return time; }

private:
    // Values fixed once per debris frame and shared by its passes.
    struct FrameValues {
        float aspect = 1.7778f;
        float seed = 1.0f;
        const DebrisMaterial* row = nullptr;
        ffglex::FramebufferBindings host;  // what every pass hands back
        PictureColour picture = PictureColour::kAny;
    };
    // The screen tiles over the host viewport: base is the first tile, counted from the
    // window's origin, so tiles line up with the blocks of pixels GL shades together.
    struct TileGrid {
        int shift = kTileShift;
        int baseX = 0, baseY = 0;
        int columns = 0, rows = 0;
    };
    // Uniform locations, found once after linking; -1 when a program does not use one.
    struct DrawUniforms {
        GLint lastDt = -1, aspect = -1, ptime = -1, mLife = -1, mStretch = -1, mExpand = -1, mTwinkle = -1,
              mAdditive = -1, mQuant = -1, mFlutA = -1, mFlutW = -1, mShape = -1, tileShift = -1, tileBase = -1,
              view = -1, tileDraw = -1, quadKind = -1, quadMargin = -1, layerOrigin = -1;
    };
    struct DrawProgram {
        ffglex::Shader shader;
        DrawUniforms uniforms;
        bool failed = false;  // a lazy build that failed is not tried again before Clean
    };

    static bool CreateTarget(ffglex::Framebuffer& fbo, int w, int h, GLenum format);

    bool EnsurePrograms();
    bool ProgramsReady() const;
    void FreePrograms();
    bool AllTargetsExist() const;
    bool CreateStateAndAtlas();
    void ReleaseStateAndAtlas();

    void SimulationPasses(const FrameValues& frame, const FieldInputs& fields, const Settings& settings,
                          const ffglex::FullscreenQuad& quad);
    void AtlasPass(const FrameValues& frame, const ffglex::FullscreenQuad& quad);
    TileGrid GridFor(const GLint viewport[4]) const;
    bool EnsureTileTarget(const TileGrid& grid);
    // Each piece's centre, reach and floor-shadow limit, for the tile pass to compare with.
    void ReachPass(const FrameValues& frame, const FieldInputs& fields, const ffglex::FullscreenQuad& quad);
    // The tile lists, after the reach pass (which it runs first).
    void TilePass(const FrameValues& frame, const FieldInputs& fields, const GLint hostViewport[4], const TileGrid& grid,
                  const ffglex::FullscreenQuad& quad);
    // Copies Target() into the host framebuffer over the viewport, when a copy gives what
    // the picture-alone drawing would; false leaves the drawing to do it.
    bool CopyPicture(const FrameValues& frame, const GLint hostViewport[4], bool multisampled);
    void DrawPass(const FrameValues& frame, const FieldInputs& fields, const GLint hostViewport[4],
                  const ffglex::FullscreenQuad& quad);
    DrawProgram* AllPiecesProgram(int shape, bool shapeFromUniform, bool interpolatedUV);
    DrawProgram* EveryPixelTiledProgram(int shape);
    bool EnsureLayerTargets(int w, int h);
    void ReleaseLayerTargets();
    // Its programs: started with the rest when it is the drawing frames use, otherwise
    // built at its first frame (a failure is remembered until Clean).
    void StartLayerPrograms();
    bool FinishLayerPrograms();
    bool EnsureLayerPrograms(int shape);
    bool LayerProgramsReady(int shape) const;
    // The accumulations' blending, by draw buffer, for the pieces' and shadows' quads.
    static const std::vector<ffglex::BlendState>& LayerBlending();
    // Where a drawing goes: a quad over the viewport, or over the tiles of the grid whose
    // list holds a piece, as quads, or as points where they are whole (kDebrisTileCoverVS),
    // or a quad per piece over its reach or its floor shadow (kDebrisLayerQuadVS): the
    // pieces', the shadows', or both, grown by a pixel to be cleared or by half a pixel.
    enum class Cover {
        kViewport, kListedTiles, kListedTilesWithPoints, kPieceQuads, kShadowQuads, kQuadsToClear, kQuadsToCompose
    };
    // The layered drawing's accumulations of this frame's pieces (layer_pass.cpp), ready
    // for the compose; false when they cannot be made this frame (targets or programs
    // missing), and nothing was drawn.
    bool AccumulateLayers(const FrameValues& frame, const FieldInputs& fields, const GLint hostViewport[4],
                          const ffglex::FullscreenQuad& quad);
    // Draws `program`; with a grid, its tile lists bound.
    void DrawWith(DrawProgram& program, const FrameValues& frame, const FieldInputs& fields,
                  const GLint hostViewport[4], const TileGrid* grid, Cover cover,
                  const ffglex::FullscreenQuad& quad);
    // A whole tile's points are its quarters, or the tile itself when it is one pixel.
    static int PointSide(const TileGrid& grid) { return grid.shift > 0 ? 1 << (grid.shift - 1) : 1; }
    // Whether the grid's points can be drawn into the bound framebuffer.
    bool PointsFit(const TileGrid& grid, bool multisampled) const;
    // The listed tiles of `grid` with the bound tiled program: with `points`, points for
    // the tiles inside the viewport and quads for the rest; otherwise quads for all.
    static void DrawListedTiles(const DrawUniforms& u, const TileGrid& grid, bool points,
                                const ffglex::FullscreenQuad& quad);

    void FindSimulationUniforms();
    void FindAtlasUniforms();
    void FindReachUniforms();
    void FindTileUniforms();
    static void FindDrawUniforms(DrawProgram& program);

    // State and atlas ping-pong pairs: [index] is current.
    ffglex::Framebuffer state[kStageCount][2];
    ffglex::Framebuffer atlas[2];
    int index = 0;
    ffglex::Framebuffer reach;  // what the tiles compare each piece with, one texel per piece
    ffglex::Framebuffer tiles;  // piece list per screen tile, sized to the viewport's grid
    // The layered drawing's accumulations (debris/layer_shader.h: back layer, front layer,
    // glow behind with the floor shadow, glow in front), RGBA16F of the viewport's size,
    // and the framebuffer that draws into all four at once.
    static constexpr int kLayerCount = 4;
    ffglex::Framebuffer layers[kLayerCount];
    GLuint layerFramebuffer = 0;

    gpu::SharedTargetRef target = nullptr;
    int width = 0;  // size debrisTarget was last ensured at
    int height = 0;

    ffglex::Shader simProgram;
    ffglex::Shader atlasProgram;
    ffglex::Shader reachProgram;
    ffglex::Shader tileProgram;
    DrawProgram tiledDraw[kFixedShapeCount];  // by shape, each visiting its tile's pieces
    DrawProgram pictureDraw;  // the picture alone, under the listed tiles
    DrawProgram layerPieces[kFixedShapeCount];  // by shape, a quad per piece into the layers
    DrawProgram layerShadows;  // a quad per floor shadow into the layers
    DrawProgram layerClear;    // zeros over the quads of the layers
    DrawProgram layerCompose;  // the picture with the layers over the quads
    bool layerProgramsStarted = false;
    bool layerProgramsFailed = false;
    DrawProgram& LayerProgram(DrawLoop loop) {
        return loop == DrawLoop::kLayerClear ? layerClear : loop == DrawLoop::kLayerShadows ? layerShadows : layerCompose;
    }
    std::vector<DrawProgram*> LayerPrograms() {
        std::vector<DrawProgram*> all{&layerClear, &layerShadows, &layerCompose};
        for (DrawProgram& program : layerPieces) all.push_back(&program);
        return all;
    }
    // Every pixel visiting every piece, built when first needed: by shape, then the one
    // reading the shape from its uniform; then the same with the interpolated uv.
    DrawProgram allPiecesDraw[kFixedShapeCount + 1];
    DrawProgram interpolatedDraw[kFixedShapeCount + 1];
    DrawProgram everyPixelTiledDraw[kFixedShapeCount];
    float largestPointSize = 1.0f;  // GL's, read when the programs are started
    bool programFailed = false;
    bool programsStarted = false;
    double programStartMs = 0.0;  // on the steady clock, when StartPrograms ran
    double programBuildMs = 0.0;

    uint32_t frameCount = 0;  // debris frames run
    float time = 0.0f;        // seconds of debris frames, wrapped at 4096

    struct SimulationUniforms {
        GLint useMotion = -1, mSizeBy = -1, mRest = -1, mFric = -1, mCollide = -1, mFloor = -1, dt = -1, amount = -1,
              inertia = -1, seed = -1, stage = -1, aspect = -1, mG = -1, mTau = -1, mInherit = -1, mPop = -1,
              mSpin = -1, mLife = -1, mSizeMin = -1, mSizeMax = -1, mSpawn = -1, mDrip = -1, mTurb = -1;
    } simUniforms;
    struct AtlasUniforms {
        GLint aspect = -1;
    } atlasUniforms;
    struct ReachUniforms {
        GLint lastDt = -1, aspect = -1, mStretch = -1, mExpand = -1, mFlutA = -1, mFlutW = -1, mQuant = -1, mShape = -1;
    } reachUniforms;
    struct TileUniforms {
        GLint aspect = -1, tileSize = -1, tileBase = -1, view = -1;
    } tileUniforms;
};

}  // namespace debris
