// Set-up, per-frame script and clean-up of the debris pieces. The passes themselves live
// beside their shader texts: simulation_pass.cpp, atlas_pass.cpp, tile_pass.cpp,
// draw_pass.cpp.
#include "debris/pieces.h"

#include "debris/atlas_shader.h"
#include "debris/draw_source.h"
#include "debris/simulation_shader.h"
#include "debris/tile_shader.h"
#include "ffgl/draw_state.h"
#include "debris/test_seams.h"
#include "gpu/pass_shaders.h"

#include <array>
#include <chrono>
#include <cmath>

namespace debris {

namespace testing {
int failTargetAfter = -1;
bool failProgramBuild = false;
Drawing drawing = Drawing::kTiled;
int tileShift = 0;
float largestPoint = -1.0f;
}  // namespace testing

bool Pieces::CreateTarget(ffglex::Framebuffer& fbo, int w, int h, GLenum format) {
    if (testing::failTargetAfter == 0) {
        testing::failTargetAfter = -1;
        return false;
    }
    if (testing::failTargetAfter > 0) --testing::failTargetAfter;
    return fbo.Create(w, h, format);
}

namespace {

double SteadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void Pieces::StartPrograms() {
    programsStarted = true;
    programStartMs = SteadyMs();
    GLfloat pointSizes[2] = {1.0f, 1.0f};
    glGetFloatv(GL_POINT_SIZE_RANGE, pointSizes);
    largestPointSize = pointSizes[1];
    if (testing::failProgramBuild) return;
    simProgram.StartCompile(gpu::kQuadVS, kDebrisSimFS);
    atlasProgram.StartCompile(gpu::kQuadVS, kDebrisAtlasFS);
    reachProgram.StartCompile(gpu::kQuadVS, DebrisReachSource());
    tileProgram.StartCompile(gpu::kQuadVS, DebrisTileSource());
    pictureDraw.shader.StartCompile(DebrisDrawVertexSource(DrawLoop::kPicture), DebrisDrawSource(DrawLoop::kPicture, 0));
    // Every material's drawing is built now, so that changing the material on stage
    // never waits for a compile.
    for (int shape = 0; shape < kFixedShapeCount; ++shape)
        tiledDraw[shape].shader.StartCompile(DebrisDrawVertexSource(DrawLoop::kTiled),
                                             DebrisDrawSource(DrawLoop::kTiled, shape));
    // The layered drawing's programs with the rest when it is the drawing frames use;
    // otherwise at its first frame.
    if (testing::drawing == testing::Drawing::kLayered) StartLayerPrograms();
}

bool Pieces::FinishPrograms() {
    if (!programsStarted) {
        if (ProgramsReady()) return true;
        if (programFailed) return false;
        StartPrograms();
    }
    // Every one is waited for, so that none is left half made.
    bool built = !testing::failProgramBuild;
    for (ffglex::Shader* program : {&simProgram, &atlasProgram, &reachProgram, &tileProgram, &pictureDraw.shader})
        built = program->FinishCompile() && built;
    for (DrawProgram& program : tiledDraw) built = program.shader.FinishCompile() && built;
    if (layerProgramsStarted) built = FinishLayerPrograms() && built;
    programBuildMs = SteadyMs() - programStartMs;
    programsStarted = false;
    if (!built) {
        FreePrograms();
        programFailed = true;
        return false;
    }
    FindSimulationUniforms();
    FindAtlasUniforms();
    FindReachUniforms();
    FindTileUniforms();
    FindDrawUniforms(pictureDraw);
    for (DrawProgram& program : tiledDraw) FindDrawUniforms(program);
    return true;
}

bool Pieces::ProgramsReady() const {
    if (!simProgram.IsReady() || !atlasProgram.IsReady() || !reachProgram.IsReady() || !tileProgram.IsReady() ||
        !pictureDraw.shader.IsReady())
        return false;
    for (const DrawProgram& program : tiledDraw)
        if (!program.shader.IsReady()) return false;
    return true;
}

bool Pieces::EnsurePrograms() { return FinishPrograms(); }

void Pieces::WarmPrograms(gpu::WarmUp& warm, const gpu::WarmSizes& sizes) {
    if (!ProgramsReady()) return;
    const auto stage = [](int unit) { return gpu::WarmTexture{unit, GL_RGBA32F, kPieceCount, 1}; };
    const auto field = [&](int unit) { return gpu::WarmTexture{unit, GL_RGBA16F, sizes.field.width, sizes.field.height}; };
    const gpu::WarmTexture atlasTexture{1, GL_RGBA8, kAtlasWidth, kAtlasHeight};
    const TileGrid grid = GridFor(std::array<GLint, 4>{0, 0, sizes.viewport.width, sizes.viewport.height}.data());
    const gpu::WarmTexture tileTexture{6, GL_RGBA32UI, grid.columns, grid.rows};
    warm.Draw(reachProgram, {GL_RGBA32F}, {stage(0), stage(1), stage(2), stage(3)});
    warm.Draw(tileProgram, {GL_RGBA32UI}, {stage(0)});
    // The effect's picture arrives at the working size.
    for (const gpu::Size& p : sizes.pictures) {
        const gpu::WarmTexture fx{0, GL_RGBA8, p.width, p.height};
        // Without a motion field the simulation reads the mask field in its place: alike.
        warm.Draw(simProgram, {GL_RGBA32F}, {fx, stage(1), stage(2), stage(3), field(4), field(5), field(6), stage(7)});
        warm.Draw(atlasProgram, {GL_RGBA8}, {fx, atlasTexture, stage(2), stage(3)});
        // The drawing ends in the host's framebuffer: the picture drawn or copied there, the
        // listed tiles drawn over it as points and as quads.
        warm.Draw(pictureDraw.shader, {sizes.host}, {fx});
        for (DrawProgram& program : tiledDraw) {
            const std::vector<gpu::WarmTexture> bound{fx, atlasTexture, stage(2), stage(3), stage(4), stage(5), tileTexture, stage(7)};
            warm.Draw(program.shader, {sizes.host}, bound, 1);
            warm.Draw(program.shader, {sizes.host}, bound, 1, 4);
        }
    }
    // The layered drawing: the accumulations cleared over the quads (blending off), the
    // pieces' and shadows' quads blended into them, the quads composed into the host
    // framebuffer. The accumulations are of the viewport's size.
    bool layered = true;
    for (int shape = 0; shape < kFixedShapeCount; ++shape) layered = layered && LayerProgramsReady(shape);
    const std::initializer_list<GLenum> layerFormats = {GL_RGBA16F, GL_RGBA16F, GL_RGBA16F, GL_RGBA16F};
    if (layered) {
        warm.Draw(layerClear.shader, layerFormats, {stage(7)}, 1);
        for (const gpu::Size& p : sizes.pictures) {
            const gpu::WarmTexture fx{0, GL_RGBA8, p.width, p.height};
            std::vector<gpu::WarmTexture> bound{fx, atlasTexture, stage(2), stage(3), stage(4), stage(5), stage(7)};
            for (DrawProgram& program : layerPieces) warm.Draw(program.shader, layerFormats, bound, 1, 0, LayerBlending());
            warm.Draw(layerShadows.shader, layerFormats, bound, 1, 0, LayerBlending());
            for (int layer = 0; layer < kLayerCount; ++layer)
                bound.push_back({8 + layer, GL_RGBA16F, sizes.viewport.width, sizes.viewport.height});
            warm.Draw(layerCompose.shader, {sizes.host}, bound, 1);
        }
    }
    // The picture is copied into the host framebuffer at the viewport's size only.
    warm.Copy(GL_RGBA8, sizes.viewport, sizes.host);
}

void Pieces::FreePrograms() {
    simProgram.FreeGLResources();
    atlasProgram.FreeGLResources();
    reachProgram.FreeGLResources();
    tileProgram.FreeGLResources();
    pictureDraw.shader.FreeGLResources();
    for (DrawProgram& program : tiledDraw) program.shader.FreeGLResources();
    for (DrawProgram* program : LayerPrograms()) program->shader.FreeGLResources();
    layerProgramsStarted = false;
    layerProgramsFailed = false;
    for (DrawProgram* set : {allPiecesDraw, interpolatedDraw})
        for (int i = 0; i <= kFixedShapeCount; ++i) {
            set[i].shader.FreeGLResources();
            set[i].failed = false;
        }
    for (DrawProgram& program : everyPixelTiledDraw) {
        program.shader.FreeGLResources();
        program.failed = false;
    }
    programsStarted = false;
}

bool Pieces::AllTargetsExist() const {
    for (int copy = 0; copy < 2; ++copy) {
        for (int stage = 0; stage < kStageCount; ++stage)
            if (!state[stage][copy].Exists()) return false;
        if (!atlas[copy].Exists()) return false;
    }
    return true;
}

bool Pieces::EnsureDebrisTargets(int w, int h) {
    if (w <= 0 || h <= 0) return false;
    if (!EnsurePrograms()) return false;
    if (!gpu::AcquireSharedTarget(target, w, h)) return false;

    // The state and atlas do not depend on the size: once all ten exist they carry over.
    // A set left incomplete by a failed creation is made again whole on a later frame.
    if (!AllTargetsExist() && !CreateStateAndAtlas()) return false;
    width = w;
    height = h;
    return true;
}

bool Pieces::CreateStateAndAtlas() {
    ReleaseStateAndAtlas();
    for (int copy = 0; copy < 2; ++copy) {
        for (int stage = 0; stage < kStageCount; ++stage)
            if (!CreateTarget(state[stage][copy], kPieceCount, 1, GL_RGBA32F)) return false;
        if (!CreateTarget(atlas[copy], kAtlasWidth, kAtlasHeight, GL_RGBA8)) return false;
    }

    // Every piece starts dead (life 0, life scale read as 1); both atlases transparent.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const ffglex::FramebufferBindings previous = ffglex::FramebufferBindings::Current();
    const auto clear = [&](const ffglex::Framebuffer& fbo) {
        ffglex::ScopedFBOBinding bind(fbo.GetGLID(), previous);
        glViewport(0, 0, fbo.GetWidth(), fbo.GetHeight());
        ffglex::ClearToTransparent();
    };
    for (int copy = 0; copy < 2; ++copy) {
        for (int stage = 0; stage < kStageCount; ++stage) clear(state[stage][copy]);
        clear(atlas[copy]);
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    index = 0;
    return true;
}

void Pieces::ReleaseStateAndAtlas() {
    for (int copy = 0; copy < 2; ++copy) {
        for (int stage = 0; stage < kStageCount; ++stage) state[stage][copy].Release();
        atlas[copy].Release();
    }
}

void Pieces::RunDebrisPasses(const FieldInputs& fields, const Settings& settings, const GLint hostViewport[4],
                             const ffglex::FramebufferBindings& hostFramebuffers, const ffglex::FullscreenQuad& quad,
                             PictureColour picture) {
    FrameValues frame;
    frame.host = hostFramebuffers;
    frame.picture = picture;
    frame.aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.7778f;
    time = std::fmod(time + fields.frameDt, 4096.0f);
    ++frameCount;
    frame.seed = static_cast<float>(frameCount % 9973u) * 0.61803f + 1.0f;
    frame.row = &kDebrisMaterials[MaterialRowFor(settings.material, settings.autoMaterial)];

    SimulationPasses(frame, fields, settings, quad);
    AtlasPass(frame, quad);
    index ^= 1;  // the new state and atlas are current from here on
    DrawPass(frame, fields, hostViewport, quad);
}

void Pieces::Clean() {
    FreePrograms();
    ReleaseStateAndAtlas();
    tiles.Release();
    reach.Release();
    ReleaseLayerTargets();
    gpu::ReleaseSharedTarget(target);
    width = 0;
    height = 0;
    programFailed = false;
    index = 0;
}

}  // namespace debris
