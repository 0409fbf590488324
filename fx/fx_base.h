// FXBase: the framework every effect of the family stands on. An effect contributes its
// own parameters, one fragment source and three set-up values (SetupEffect); the
// framework adds its parameters, builds the programs and runs the frame (frame_driver.cpp).
#pragma once

#include "debris/pieces.h"
#include "ffgl/framebuffer.h"
#include "ffgl/quickstart.h"
#include "ffgl/scoped_bindings.h"
#include "fx/program_clocks.h"
#include "fx/shared_target_pool.h"
#include "perf/timing_groups.h"

#include <string>

class FXBase : public ffglqs::Effect {
public:
    ~FXBase() override = default;

    // Where the main program drew in the last frame.
    enum class MainTarget { HostFramebuffer, ScaleTarget, DebrisTarget };
    struct FrameFacts {
        float renderScale = 1.0f;
        int renderWidth = 0;
        int renderHeight = 0;
        int fieldHeight = 0;
        bool inertiaPre = false;
        MainTarget mainTarget = MainTarget::HostFramebuffer;
        float beatClock = 0.0f;
    };
    const FrameFacts& LastFrame() const { return lastFrame; }
    const perf::TimingGroups& Timing() const { return timing; }
    const debris::Pieces& Debris() const { return debris; }

    // Set-up values, fixed before the first GL initialisation.
    int GetAutoMaterial() const { return autoMaterial; }
    bool MotionEnabled() const { return motionEnabled; }
    bool RevealEnabled() const { return revealEnabled; }
    bool GenericInertia() const { return genericInertia; }
    bool Make3D() const { return make3D; }
    const std::string& GetPreShaderText() const { return preShaderText; }
    const std::string& GetStateShaderText() const { return stateShaderText; }

    // The Render_Scale choice for a viewport (reads the parameter; a missing one is "Auto").
    float ComputeRenderScale(int viewportWidth, int viewportHeight) const;

protected:
    FXBase() = default;

    // Called last by every effect constructor, after the effect added its own parameters.
    // make3D adds Studio_3D; autoMaterial is the debris material "Auto" stands for (0..9);
    // subjectKind 0 = person cut out by alpha, 1 = person keyed by brightness, 2 = whole frame.
    void SetupEffect(const char* effectSource, int make3D, int autoMaterial, int subjectKind);

    // Effect memory, asked for by an effect's constructor before SetupEffect: a pre pass
    // (a smooth, expensive part drawn smaller) and a state pass (memory carried from
    // frame to frame). Each gets its own program, built from the effect's source.
    void EnablePre() { preEnabled = true; }
    void EnableState() { stateEnabled = true; }

    void AddRange(const char* name, float minValue, float maxValue, float defaultValue);
    void AddOption(const char* name, std::vector<std::string> options, int defaultIndex);

    // Framework hooks; all empty here.
    virtual void BeforeMainDraw() {}
    virtual void AfterMainDraw() {}
    virtual void AfterFieldPasses() {}
    virtual void PrepareBrand(GLuint /*program*/) {}
    virtual void FinishBrand() {}

private:
    bool Init() override;
    uint32_t Render(const ffgl::ProcessOpenGL& record) override;
    void Clean() override;
    void AdvanceClocks() override;

    // What the host had bound when the frame began; handed back after every group.
    struct HostState {
        GLint viewport[4] = {};
        ffglex::FramebufferBindings framebuffers;
        void RestoreViewport() const { glViewport(viewport[0], viewport[1], viewport[2], viewport[3]); }
    };
    MainTarget ChooseMainTarget(const debris::Settings& debrisSettings);
    debris::Settings ReadDebrisSettings() const;
    void DrawMain(const HostState& host, MainTarget target, GLuint inputTexture, float maxU, float maxV);
    void DrawBlit(const HostState& host);
    bool EnsureFieldStandIn(const HostState& host);
    void FindMainUniforms();

    // Texture units of the main program's samplers, fixed once the program is linked.
    enum MainUnit : int {
        kUnitInput = 0, kUnitMask = 1, kUnitMotion = 3, kUnitPhys = 5, kUnitReveal = 6, kUnitInertia = 15
    };
    // The main program's per-frame inputs beyond the quick-start ones; -1 when unused.
    struct MainUniforms {
        GLint maxUV = -1, fieldTexel = -1, resolution = -1, beatClock = -1, fxInertiaPre = -1;
    } mainUniforms;

    // Set-up values.
    int autoMaterial = 0;
    bool make3D = false;
    bool motionEnabled = false;
    bool revealEnabled = false;
    bool genericInertia = false;
    bool brandEnabled = false;
    bool preEnabled = false;
    bool stateEnabled = false;
    std::string preShaderText;
    std::string stateShaderText;

    // Effect memory programs, compiled at initialisation when enabled.
    ffglex::Shader preProgram;
    ffglex::Shader stateProgram;

    // Until the analysis fields are computed, the programs read a zero field wherever a
    // field belongs: what the fields hold before their first warm frame (no mask, no
    // motion, no displacement).
    ffglex::Framebuffer fieldStandIn;

    // Render scaling.
    ffglex::Shader blitProgram;
    bool blitProgramFailed = false;
    fx::SharedTargetRef scaleTarget = nullptr;  // kept while unused, until another size or clean-up

    // Debris particles; their state stays frozen through frames without debris.
    debris::Pieces debris;

    // Frame-to-frame memory.
    fx::BeatClock beat;

    perf::TimingGroups timing;
    FrameFacts lastFrame;
};
