// FXBase: the framework every effect of the family stands on. An effect contributes its
// own parameters, one fragment source and three set-up values (SetupEffect); the
// framework adds its parameters, builds the programs and runs the frame (frame_driver.cpp).
#pragma once

#include "debris/pieces.h"
#include "ffgl/framebuffer.h"
#include "ffgl/host_state.h"
#include "ffgl/quickstart.h"
#include "ffgl/sampler.h"
#include "ffgl/scoped_bindings.h"
#include "fields/field_set.h"
#include "fx/effect_memory.h"
#include "fx/program_clocks.h"
#include "fx/render_scale.h"
#include "gpu/shared_target_pool.h"
#include "gpu/warm_up.h"
#include "perf/frame_timing.h"
#include "perf/perf_log.h"

#include <string>

class FXBase : public ffglqs::Effect {
public:
    ~FXBase() override = default;

    // Where the main program drew in the last frame.
    enum class MainTarget { HostFramebuffer, ScaleTarget, DebrisTarget };
    // The main programs, all linked at initialisation; a frame draws with one of them.
    // Full: everything, switched per pixel by uniforms. The lean ones, for frames whose
    // relief amounts are all off: no relief work, and the inertia shift taken one way,
    // nine taps per pixel (LeanTaps), the low-passed field (LeanPre) or not at all
    // (LeanStill, Inertia at 0).
    enum class MainProgram { Full = 0, LeanTaps = 1, LeanPre = 2, LeanStill = 3 };
    struct FrameFacts {
        float renderScale = 1.0f;
        int renderWidth = 0;
        int renderHeight = 0;
        int fieldWidth = 0;
        int fieldHeight = 0;
        bool inertiaPre = false;
        bool stabilised = false;  // the stabilised picture was the frame input
        bool revealRan = false;
        bool inertiaLowPassRan = false;
        MainProgram mainProgram = MainProgram::Full;
        // Drawn with one of the main program's lean variants.
        bool LeanProgram() const { return mainProgram != MainProgram::Full; }
        MainTarget mainTarget = MainTarget::HostFramebuffer;
        float beatClock = 0.0f;
    };
    const FrameFacts& LastFrame() const { return lastFrame; }
    const perf::FrameTiming& Timing() const { return timing; }
    const perf::PerfLog& PerfLogState() const { return perfLog; }
    const fx::EffectMemory& Memory() const { return memory; }
    const fields::FieldSet& Fields() const { return fieldSet; }
    fields::FieldSet& FieldsForTesting() { return fieldSet; }
    const debris::Pieces& Debris() const { return debris; }

    // Makes the next frames fail part-way, after their first timing groups opened, as a
    // frame whose passes cannot go on would (for tests).
    void FailFramesPartWayForTesting(bool fail) { failFramesPartWayForTesting = fail; }

    // Set-up values, fixed before the first GL initialisation.
    int GetAutoMaterial() const { return autoMaterial; }
    bool MotionEnabled() const { return motionEnabled; }
    bool RevealEnabled() const { return revealEnabled; }
    bool GenericInertia() const { return genericInertia; }
    bool Make3D() const { return make3D; }
    const std::string& GetPreShaderText() const { return preShaderText; }
    const std::string& GetStateShaderText() const { return stateShaderText; }

    // Test seam: draw every frame with the full main program, as if relief were on.
    void AlwaysUseFullProgramForTesting(bool always) { alwaysFullProgram = always; }
    // Test and benchmark seam: a lean main program compiled from another main text (as
    // AssembleEffectShaders makes them). False when it does not compile.
    bool ReplaceMainProgramForTesting(MainProgram kind, const std::string& text);

    // The Render_Scale choice for a viewport (reads the parameter; a missing one is "Auto").
    float ComputeRenderScale(int viewportWidth, int viewportHeight) const;

protected:
    FXBase() = default;

    // Called last by every effect constructor, after the effect added its own parameters.
    // make3D adds Studio_3D; autoMaterial is the debris material "Auto" stands for (0..9);
    // subjectKind 0 = person cut out by alpha, 1 = person keyed by brightness, 2 = whole frame.
    void SetupEffect(const char* effectSource, int make3D, int autoMaterial, int subjectKind);

    // Effect memory (fx/effect_memory.h), asked for by an effect's constructor before
    // SetupEffect. EnablePre: the effect's fxPre drawn at `scale` of the working size (at
    // most maxPixels; a positive fixedWidth fixes the size). EnableState: the effect's
    // fxState run `iterations` times per frame at `scale` of the viewport. EnableHistory:
    // `count` past inputs kept (clamped to 0..4, 0 = off) at `scale` of the viewport,
    // captured every `interval` seconds unless the effect has a Delay parameter.
    void EnablePre(float scale = 0.5f, double maxPixels = 1036800.0, int fixedWidth = 0, int fixedHeight = 0);
    void EnableState(float scale = 1.0f, int iterations = 1);
    void EnableHistory(int count, float scale = 0.5f, float interval = 0.1f);

    void AddRange(const char* name, float minValue, float maxValue, float defaultValue);
    void AddOption(const char* name, std::vector<std::string> options, int defaultIndex);

    // Framework hooks; all empty here.
    virtual void BeforeMainDraw() {}
    virtual void AfterMainDraw() {}
    virtual void AfterFieldPasses() {}
    virtual void PrepareBrand(GLuint /*program*/) {}
    virtual void FinishBrand() {}

private:
    void StartPrograms() override;
    bool Init() override;
    // The first draw of every program a frame may need, for the sizes the host announced:
    // at initialisation, and again when the host announces another size (drawing only
    // what that size needs anew). Programs are shared in the context, so an instance
    // after the first finds them drawn already.
    void WarmPrograms();
    static bool WarmUpWanted();
    gpu::WarmSizes WarmSizesFor(const ffgl::Viewport& viewport) const;
    // The stabilisation and reveal targets, made with the warm-up for the first frames.
    void PrepareStabilisation();
    uint32_t Render(const ffgl::ProcessOpenGL& record, const ffglex::HostState& host) override;
    void Clean() override;
    void AdvanceClocks() override;

    // What the host had when the frame began (ffgl/host_state.h): its framebuffers and
    // viewport are drawn into again after every group of passes.
    using HostState = ffglex::HostState;
    fields::FrameInput StabiliseInput(const fields::FrameInput& hostInput, float edgeSmooth, float edgeRetention,
                                      const fields::MotionSettings& motion);
    void FieldPasses(const fields::FrameInput& input, float maskMode, float lumaKey, float edgeSmooth,
                     float edgeRetention, const fields::MotionSettings& motion, float aspectYX);
    // What the effect-memory passes get from this frame.
    fx::MemoryFrame MemoryFrameFor(const HostState& host, const fx::WorkingSize& work, const fields::FrameInput& input);
    MainTarget ChooseMainTarget(const debris::Settings& debrisSettings);
    debris::Settings ReadDebrisSettings() const;
    MainProgram ChooseMainProgram() const;
    ffglex::Shader& Program(MainProgram kind);
    const ffglex::Shader& Program(MainProgram kind) const;
    void DrawMain(const HostState& host, MainTarget target, const fields::FrameInput& input);
    void DrawBlit(const HostState& host);

    // Texture units of the main program's samplers, fixed once the program is linked.
    enum MainUnit : int {
        kUnitInput = 0, kUnitMask = 1, kUnitMotion = 3, kUnitPhys = 5, kUnitReveal = 6, kUnitInertia = 15
    };
    // The main program's per-frame inputs beyond the quick-start ones; -1 when unused.
    struct MainUniforms {
        GLint maxUV = -1, fieldTexel = -1, resolution = -1, beatClock = -1, fxInertiaPre = -1, validPM = -1;
        fx::EffectMemory::MainUniforms memory;
    };
    // Per MainProgram.
    MainUniforms programUniforms[4];
    static MainUniforms FindMainUniforms(ffglex::Shader& program);
    bool alwaysFullProgram = false;

    // Reads the host's input texture, whatever its own wrap and filters.
    ffglex::Sampler inputSampler;

    // Set-up values.
    int autoMaterial = 0;
    bool make3D = false;
    bool motionEnabled = false;
    bool revealEnabled = false;
    bool genericInertia = false;
    bool brandEnabled = false;
    std::string preShaderText;
    std::string stateShaderText;

    // Effect memory: pre, state and history passes, their programs and targets.
    fx::EffectMemory memory;

    // The analysis fields, computed every frame before the main program.
    fields::FieldSet fieldSet;

    // The announced viewport and the host framebuffer's format (gpu/host_format.h) the
    // programs were last warmed for.
    ffgl::Viewport warmedViewport{};
    GLenum warmedHostFormat = GL_RGBA8;
    // The storage size of the host input the programs were warmed for, when a frame
    // showed its sides to be of another power-of-two class than the viewport's (0 x 0:
    // the input taken to be the viewport's size, as hosts make it).
    gpu::Size warmedInput{};

    // Render scaling.
    ffglex::Shader blitProgram;
    bool blitProgramFailed = false;
    gpu::SharedTargetRef scaleTarget = nullptr;  // kept while unused, until another size or clean-up

    // Debris particles; their state stays frozen through frames without debris.
    debris::Pieces debris;

    // Frame-to-frame memory.
    fx::BeatClock beat;

    // Instrumentation.
    perf::FrameTiming timing;
    perf::PerfLog perfLog;

    FrameFacts lastFrame;
    bool failFramesPartWayForTesting = false;
};
