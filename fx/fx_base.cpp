#include "fx/fx_base.h"

#include "fx/render_scale.h"
#include "fx/rounding.h"
#include "shaders/effect_assembly.h"

#include <algorithm>
#include <cstring>

void FXBase::AddRange(const char* name, float minValue, float maxValue, float defaultValue) {
    AddParam(std::make_unique<ffglqs::ParamRange>(name, defaultValue, ffgl::Range{minValue, maxValue}));
}

void FXBase::AddOption(const char* name, std::vector<std::string> options, int defaultIndex) {
    AddParam(std::make_unique<ffglqs::ParamOption>(name, std::move(options), defaultIndex));
}

void FXBase::SetupEffect(const char* effectSource, int make3DFlag, int autoMaterialIndex, int subjectKind) {
    autoMaterial = std::clamp(autoMaterialIndex, 0, 9);

    // An effect that brings its own motion controls keeps them, and gets no reveal.
    if (!FindParam("Motion_Sens")) {
        AddOption("Motion_Mode", {"No Motion", "Motion"}, 0);
        AddRange("Motion", 0.0f, 1.0f, 1.0f);
        AddRange("Motion_Sens", 0.0f, 1.0f, 0.6f);
        AddRange("Motion_Decay", 0.0f, 0.99f, 0.92f);
        motionEnabled = true;
        revealEnabled = true;
    }

    // An effect that mentions the body's velocity or inertia handles inertia itself.
    genericInertia = !std::strstr(effectSource, "bodyVel") && !std::strstr(effectSource, "inertia");

    make3D = make3DFlag != 0;
    if (make3D) AddRange("Studio_3D", 0.0f, 1.0f, 0.0f);

    AddRange("Debris", 0.0f, 1.0f, 0.35f);
    AddRange("Collide", 0.0f, 1.0f, 1.0f);
    AddRange("Ground", 0.0f, 1.0f, 1.0f);
    AddOption("Material",
              {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
               "Sand Dust", "Digital"},
              0);
    AddRange("Edge_Smooth", 0.0f, 1.0f, 0.8f);
    AddRange("Inertia", 0.0f, 2.0f, 1.0f);
    AddOption("Scope", {"Full Frame", "Person"}, subjectKind == 2 ? 0 : 1);
    AddOption("Mask_Source", {"Alpha (QelAlpha)", "Luma Key"}, subjectKind == 1 ? 1 : 0);
    AddRange("Luma_Key", 0.0f, 1.0f, 0.12f);
    AddOption("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);

    for (uint32_t i = 0; i < GetNumParams(); ++i) {
        std::string shown = GetParam(i)->GetName();
        std::replace(shown.begin(), shown.end(), '_', ' ');
        GetParam(i)->SetDisplayName(std::move(shown));
    }

    shaders::AssemblyFlags flags;
    flags.genericInertia = genericInertia;
    flags.make3D = make3D;
    flags.revealEnabled = revealEnabled;
    flags.brandEnabled = brandEnabled;
    flags.preEnabled = preEnabled;
    flags.stateEnabled = stateEnabled;
    shaders::AssembledShaders texts = shaders::AssembleEffectShaders(effectSource, flags);
    SetFragmentShader(std::move(texts.mainText));
    preShaderText = std::move(texts.preText);
    stateShaderText = std::move(texts.stateText);
}

float FXBase::ComputeRenderScale(int viewportWidth, int viewportHeight) const {
    const int option = fx::RoundHalfAway(ParamValueOr("Render_Scale", 0.0f));
    return fx::RenderScaleFor(option, viewportWidth, viewportHeight);
}

bool FXBase::Init() {
    FindMainUniforms();
    // Programs that only some frames need (the blit) are compiled on first use instead.
    if (stateEnabled && !stateProgram.Compile(GetVertexShaderCode(), CompleteFragmentCode(stateShaderText)))
        return false;
    if (preEnabled && !preProgram.Compile(GetVertexShaderCode(), CompleteFragmentCode(preShaderText)))
        return false;
    return true;
}

void FXBase::FindMainUniforms() {
    mainUniforms.maxUV = shader.Location("maxUV");
    mainUniforms.fieldTexel = shader.Location("fieldTexel");
    mainUniforms.resolution = shader.Location("resolution");
    mainUniforms.beatClock = shader.Location("beatClock");
    mainUniforms.fxInertiaPre = shader.Location("fxInertiaPre");

    ffglex::ScopedShaderBinding useMain(shader.GetGLID());
    const struct {
        const char* name;
        int unit;
    } samplers[] = {{"inputTexture", kUnitInput}, {"maskField", kUnitMask},     {"motionField", kUnitMotion},
                    {"physField", kUnitPhys},     {"revealField", kUnitReveal}, {"inertiaField", kUnitInertia}};
    for (const auto& sampler : samplers) shader.SetInt(sampler.name, sampler.unit);
}

void FXBase::Clean() {
    stateProgram.FreeGLResources();
    preProgram.FreeGLResources();
    fieldStandIn.Release();
    blitProgram.FreeGLResources();
    blitProgramFailed = false;
    fx::ReleaseSharedTarget(scaleTarget);
    debris.Clean();
}

void FXBase::AdvanceClocks() {
    if (!fx::DemoClockRequested()) {
        ffglqs::Effect::AdvanceClocks();
        return;
    }
    ++frame;
    const fx::ProgramTime t = fx::AdvanceDemoClock(GetHostTime(), time);
    time = t.time;
    deltaTime = t.deltaTime;
}
