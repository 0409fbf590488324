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

#include <chrono>
#include <cmath>

namespace debris {

namespace testing {
int failTargetAfter = -1;
bool failProgramBuild = false;
Drawing drawing = Drawing::kTiled;
int tileShift = 0;
}  // namespace testing

bool Pieces::CreateTarget(ffglex::Framebuffer& fbo, int w, int h, GLenum format) {
    if (testing::failTargetAfter == 0) {
        testing::failTargetAfter = -1;
        return false;
    }
    if (testing::failTargetAfter > 0) --testing::failTargetAfter;
    return fbo.Create(w, h, format);
}

bool Pieces::EnsurePrograms() {
    if (simProgram.IsReady() && atlasProgram.IsReady()) return true;  // built as one set
    if (programFailed) return false;
    // Every tiled drawing program is built here, before the first debris frame draws, so
    // that changing the material on stage never waits for a compile.
    const auto start = std::chrono::steady_clock::now();
    bool built = !testing::failProgramBuild && simProgram.Compile(gpu::kQuadVS, kDebrisSimFS) &&
                 atlasProgram.Compile(gpu::kQuadVS, kDebrisAtlasFS) && tileProgram.Compile(gpu::kQuadVS, kDebrisTileFS);
    for (int shape = 0; built && shape < kFixedShapeCount; ++shape)
        built = tiledDraw[shape].shader.Compile(gpu::kQuadVS, DebrisDrawSource(DrawLoop::kTiled, shape));
    programBuildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!built) {
        FreePrograms();
        programFailed = true;
        return false;
    }
    FindSimulationUniforms();
    FindAtlasUniforms();
    FindTileUniforms();
    for (DrawProgram& program : tiledDraw) FindDrawUniforms(program);
    return true;
}

void Pieces::FreePrograms() {
    simProgram.FreeGLResources();
    atlasProgram.FreeGLResources();
    tileProgram.FreeGLResources();
    for (DrawProgram& program : tiledDraw) program.shader.FreeGLResources();
    for (DrawProgram& program : allPiecesDraw) program.shader.FreeGLResources();
    for (DrawProgram& program : allPiecesDraw) program.failed = false;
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
                             const ffglex::FramebufferBindings& hostFramebuffers, const ffglex::FullscreenQuad& quad) {
    FrameValues frame;
    frame.host = hostFramebuffers;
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
    gpu::ReleaseSharedTarget(target);
    width = 0;
    height = 0;
    programFailed = false;
    index = 0;
}

}  // namespace debris
