#include "fx/fx_base.h"

#include "fields/field_geometry.h"
#include "fx/render_scale.h"
#include "gpu/host_format.h"
#include "gpu/pass_shaders.h"
#include "gpu/rounding.h"
#include "platform/platform.h"
#include "shaders/effect_assembly.h"

#include <algorithm>
#include <cstring>

void FXBase::AddRange(const char* name, float minValue, float maxValue, float defaultValue) {
    AddParam(std::make_unique<ffglqs::ParamRange>(name, defaultValue, ffgl::Range{minValue, maxValue}));
}

void FXBase::AddOption(const char* name, std::vector<std::string> options, int defaultIndex) {
    AddParam(std::make_unique<ffglqs::ParamOption>(name, std::move(options), defaultIndex));
}

void FXBase::EnablePre(float scale, double maxPixels, int fixedWidth, int fixedHeight) {
    fx::MemorySettings& m = memory.settings;
    m.preEnabled = true;
    m.preScale = scale;
    m.preMaxPixels = maxPixels;
    m.preFixedWidth = fixedWidth;
    m.preFixedHeight = fixedHeight;
}

void FXBase::EnableState(float scale, int iterations) {
    memory.settings.stateEnabled = true;
    memory.settings.stateScale = scale;
    memory.settings.stateIterations = iterations;
}

void FXBase::EnableHistory(int count, float scale, float interval) {
    memory.settings.historyCount = std::clamp(count, 0, fx::EffectMemory::kMaxHistory);
    memory.settings.historyScale = scale;
    memory.settings.historyInterval = interval;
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
    flags.preEnabled = memory.settings.preEnabled;
    flags.stateEnabled = memory.settings.stateEnabled;
    shaders::AssembledShaders texts = shaders::AssembleEffectShaders(effectSource, flags);
    SetFragmentShader(std::move(texts.mainText));
    // In MainProgram order after Full.
    AddFragmentShaderVariant(std::move(texts.leanTapsText));
    AddFragmentShaderVariant(std::move(texts.leanPreText));
    AddFragmentShaderVariant(std::move(texts.leanStillText));
    preShaderText = std::move(texts.preText);
    stateShaderText = std::move(texts.stateText);
}

float FXBase::ComputeRenderScale(int viewportWidth, int viewportHeight) const {
    const int option = gpu::RoundHalfAway(ParamValueOr("Render_Scale", 0.0f));
    return fx::RenderScaleFor(option, viewportWidth, viewportHeight);
}

// Every program a frame may need is started here, beside the main programs, and finished
// in Init: a driver that compiles in parallel builds them all at once. Without the
// warm-up, those only some frames need (the reveal, the blit, debris) wait for their
// first use instead, as there is no stage to keep smooth.
void FXBase::StartPrograms() {
    const bool ahead = WarmUpWanted();
    fieldSet.StartPrograms(motionEnabled, genericInertia, ahead);
    memory.StartPrograms(*this, GetVertexShaderCode(), preShaderText, stateShaderText);
    if (!ahead) return;
    blitProgram.StartCompile(gpu::kQuadVS, gpu::kBlitFS);
    debris.StartPrograms();
}

bool FXBase::Init() {
    if (!inputSampler.Create()) return false;
    for (MainProgram kind : {MainProgram::Full, MainProgram::LeanTaps, MainProgram::LeanPre, MainProgram::LeanStill})
        programUniforms[static_cast<int>(kind)] = FindMainUniforms(Program(kind));
    if (!fieldSet.Init(&quad, motionEnabled, genericInertia)) return false;
    if (!memory.Init(*this, GetVertexShaderCode(), preShaderText, stateShaderText)) return false;
    warmedViewport = currentViewport;
    // The framebuffer bound now is taken to be the host's (hosts instantiate with theirs
    // bound as a rule); a frame into another format warms again (frame_driver.cpp).
    warmedHostFormat = gpu::DrawFramebufferFormat();
    if (!WarmUpWanted()) return true;
    // Programs that only some frames need leave those frames without them when they
    // fail (the blit: full resolution; debris: none), as they would on first use.
    blitProgramFailed = !blitProgram.FinishCompile();
    if (!blitProgramFailed) {
        ffglex::ScopedShaderBinding use(blitProgram.GetGLID());
        blitProgram.SetInt("src", 0);  // fixed once: the blit reads unit 0
    }
    debris.FinishPrograms();
    WarmPrograms();
    PrepareStabilisation();
    return true;
}

// At instantiation only: after a host's resize the targets are made again by the first
// frame that stabilises, since making them in the resize's own frame would only move the
// cost there.
void FXBase::PrepareStabilisation() {
    // The stabilisation's input is the host's picture (taken to be the viewport's size, as
    // hosts make it) or, below full scale, no larger than the working size.
    const gpu::Size host = gpu::HostSize(currentViewport.width, currentViewport.height);
    const int w = host.width, h = host.height;
    const float scale = ComputeRenderScale(w, h);
    const fx::WorkingSize work = fx::WorkingSizeFor(w, h, scale);
    const bool reduced = scale < 0.999f;
    fieldSet.PrepareStabilisation(reduced ? std::min(w, work.width) : w, reduced ? std::min(h, work.height) : h);
}

// FX_NO_WARM_UP (any value, read once): no program is built or drawn ahead of the frame
// that first needs it. For offline renders, which keep their settings and have no stage
// to stutter on, and test runs: on software GL the warm-up is seconds of work per new GL
// context.
bool FXBase::WarmUpWanted() {
    static const bool wanted = !platform::GetEnv("FX_NO_WARM_UP").has_value();
    return wanted;
}

gpu::WarmSizes FXBase::WarmSizesFor(const ffgl::Viewport& viewport) const {
    const gpu::Size host = gpu::HostSize(viewport.width, viewport.height);
    const int w = host.width, h = host.height;
    gpu::WarmSizes sizes;
    sizes.viewport = {w, h};
    const fields::FieldSize field = fields::FieldSizeFor(viewport.width, viewport.height, fieldSet.MaxTextureSize());
    sizes.field = {field.width, field.height};
    const auto add = [&](gpu::Size size) {
        const bool known = std::any_of(sizes.pictures.begin(), sizes.pictures.end(), [&](const gpu::Size& p) {
            return p.width == size.width && p.height == size.height;
        });
        if (!known) sizes.pictures.push_back(size);
    };
    add({w, h});
    std::vector<gpu::Size> working;
    for (int option : {fx::kScaleAuto, fx::kScaleFull, fx::kScale75, fx::kScale50}) {
        const fx::WorkingSize work = fx::WorkingSizeFor(w, h, fx::RenderScaleFor(option, w, h));
        working.push_back({work.width, work.height});
        add(working.back());
    }
    // A host input stored in a texture of another size (sides padded to powers of two):
    // the frame input, and the stabilisation that follows its storage (no larger than the
    // working size below full scale), have that size too.
    if (warmedInput.width > 0 && warmedInput.height > 0) {
        add(warmedInput);
        for (const gpu::Size& work : working)
            add({std::min(warmedInput.width, work.width), std::min(warmedInput.height, work.height)});
    }
    return sizes;
}

void FXBase::WarmPrograms() {
    warmedViewport = currentViewport;
    if (!WarmUpWanted()) return;
    gpu::WarmUp warm(quad);
    gpu::WarmSizes sizes = WarmSizesFor(currentViewport);
    sizes.host = warmedHostFormat;
    fieldSet.WarmPrograms(warm, sizes);
    memory.WarmPrograms(warm, sizes, motionEnabled);
    debris.WarmPrograms(warm, sizes);

    // The main programs, with what DrawMain binds, into RGBA8 (the pooled targets' format)
    // and the host's format, for the frame input at every picture size and the reveal
    // field both as the reveal makes it (at the input's size) and empty.
    const auto field = [&](int unit) { return gpu::WarmTexture{unit, GL_RGBA16F, sizes.field.width, sizes.field.height}; };
    const std::vector<gpu::WarmTexture> remembered = memory.MainTextures(sizes);
    for (const gpu::Size& p : sizes.pictures) {
        std::vector<gpu::WarmTexture> bound = {{kUnitInput, GL_RGBA8, p.width, p.height}, field(kUnitMask), field(kUnitPhys)};
        if (motionEnabled) bound.push_back(field(kUnitMotion));
        if (genericInertia) bound.push_back(field(kUnitInertia));
        bound.insert(bound.end(), remembered.begin(), remembered.end());
        const gpu::Size trails[2] = {p, {fields::kEmptyRevealSide, fields::kEmptyRevealSide}};
        for (const gpu::Size& trail : trails) {
            std::vector<gpu::WarmTexture> withTrail = bound;
            if (revealEnabled) withTrail.push_back({kUnitReveal, GL_RGBA8, trail.width, trail.height});
            for (MainProgram kind : {MainProgram::Full, MainProgram::LeanTaps, MainProgram::LeanPre, MainProgram::LeanStill}) {
                warm.Draw(Program(kind), {GL_RGBA8}, withTrail);
                warm.Draw(Program(kind), {sizes.host}, withTrail);  // skipped when the host's is RGBA8
            }
        }
        // A reduced scale's working-size picture, blitted up into the host framebuffer.
        warm.Draw(blitProgram, {sizes.host}, {{0, GL_RGBA8, p.width, p.height}});
    }
}

ffglex::Shader& FXBase::Program(MainProgram kind) {
    return kind == MainProgram::Full ? shader : VariantShader(static_cast<size_t>(kind) - 1);
}

const ffglex::Shader& FXBase::Program(MainProgram kind) const {
    return kind == MainProgram::Full ? shader : VariantShader(static_cast<size_t>(kind) - 1);
}

bool FXBase::ReplaceMainProgramForTesting(MainProgram kind, const std::string& text) {
    if (kind == MainProgram::Full || !RecompileVariantForTesting(static_cast<size_t>(kind) - 1, text)) return false;
    programUniforms[static_cast<int>(kind)] = FindMainUniforms(Program(kind));
    return true;
}

FXBase::MainUniforms FXBase::FindMainUniforms(ffglex::Shader& program) {
    MainUniforms u;
    if (!program.IsReady()) return u;
    u.maxUV = program.Location("maxUV");
    u.fieldTexel = program.Location("fieldTexel");
    u.resolution = program.Location("resolution");
    u.beatClock = program.Location("beatClock");
    u.fxInertiaPre = program.Location("fxInertiaPre");
    u.validPM = program.Location("fxValidPM");

    ffglex::ScopedShaderBinding use(program.GetGLID());
    const struct {
        const char* name;
        int unit;
    } samplers[] = {{"inputTexture", kUnitInput}, {"maskField", kUnitMask},     {"motionField", kUnitMotion},
                    {"physField", kUnitPhys},     {"revealField", kUnitReveal}, {"inertiaField", kUnitInertia}};
    for (const auto& sampler : samplers) program.SetInt(sampler.name, sampler.unit);
    u.memory = fx::EffectMemory::FindMainUniforms(program);
    return u;
}

void FXBase::Clean() {
    memory.Clean();
    perfLog.Clean();
    fieldSet.Clean();
    blitProgram.FreeGLResources();
    blitProgramFailed = false;
    gpu::ReleaseSharedTarget(scaleTarget);
    debris.Clean();
    inputSampler.Release();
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
