// FXBase's frame: the one place that fixes the order of a frame's passes.
//
//   1  refuse a frame without input
//   2  field size; the field targets exist (or the frame fails, drawing nothing); the
//      programs were drawn once for the announced size, the host framebuffer's format and
//      the input's storage (again when the host resized, handed a framebuffer of another
//      format, or an input whose sides are of another power-of-two class)
//   3  mask mode
//   4  host viewport and framebuffers (as saved when the call began); performance-log switches
//   5  render scale and working size
//   6  "stab"    input stabilisation and reveal; the stabilised picture becomes the input
//   7  "fields"  mask, blurs and smoothing; motion; field clock; physics; inertia low-pass
//   8  host viewport back; AfterFieldPasses()
//   9  "hist"    history capture
//   10 "pre"     pre pass
//   11 "state"   state passes
//   12 "main"    choose the target, draw the main program
//   13 "blit"    upscale a reduced-scale target into the host framebuffer
//   14 "debris"  particles, drawn together with the main program's output
//   15 pass times and the performance-log line
//
// Whichever way the frame ends, no query of ours is still running; the host's GL state,
// saved when its call began, is handed back when the call ends (ffgl/host_state.h).
#include "fx/fx_base.h"

#include "ffgl/draw_state.h"
#include "fields/field_geometry.h"
#include "gpu/host_format.h"
#include "gpu/pass_shaders.h"
#include "fx/render_scale.h"
#include "ffgl/plugin_registry.h"

#include <algorithm>

uint32_t FXBase::Render(const ffgl::ProcessOpenGL& record, const HostState& host) {
    // 1. No input, no frame; nothing drawn and nothing of the framework changed.
    if (record.numInputTextures < 1 || !record.inputTextures || !record.inputTextures[0]) return ffgl::kFailure;
    const ffgl::Texture& input = *record.inputTextures[0];
    if (input.hardwareWidth == 0 || input.hardwareHeight == 0) return ffgl::kFailure;

    // 2. Field size follows the viewport the host announced.
    const fields::FieldSize fieldSize =
        fields::FieldSizeFor(currentViewport.width, currentViewport.height, fieldSet.MaxTextureSize());
    lastFrame.fieldWidth = fieldSize.width;
    lastFrame.fieldHeight = fieldSize.height;
    if (!fieldSet.EnsureFieldTargets(fieldSize.width, fieldSize.height)) return ffgl::kFailure;
    const GLenum hostFormat = gpu::DrawFramebufferFormat();
    const gpu::Size storage = gpu::HostSize(input.hardwareWidth, input.hardwareHeight);
    const gpu::Size assumed =
        warmedInput.width > 0 ? warmedInput : gpu::HostSize(currentViewport.width, currentViewport.height);
    const bool inputClassNew = gpu::IsPowerOfTwo(storage.width) != gpu::IsPowerOfTwo(assumed.width) ||
                               gpu::IsPowerOfTwo(storage.height) != gpu::IsPowerOfTwo(assumed.height);
    if (currentViewport.width != warmedViewport.width || currentViewport.height != warmedViewport.height ||
        hostFormat != warmedHostFormat || inputClassNew) {
        warmedHostFormat = hostFormat;
        if (inputClassNew) warmedInput = storage;
        WarmPrograms();
    }

    // 3. Mask mode: the Mask_Source option, or 2 (everything) for a "Full Frame" scope.
    const float maskSource = ParamValueOr("Mask_Source", 0.0f);
    const float maskMode = ParamValueOr("Scope", 1.0f) < 0.5f ? 2.0f : maskSource;
    const float lumaKey = ParamValueOr("Luma_Key", 0.12f);

    // 4. Where the host draws.
    fieldSet.BeginFrame(host.framebuffers);
    perfLog.Poll();

    // 5. Working size.
    lastFrame.renderScale = ComputeRenderScale(host.viewport[2], host.viewport[3]);
    const fx::WorkingSize work = fx::WorkingSizeFor(host.viewport[2], host.viewport[3], lastFrame.renderScale);
    lastFrame.renderWidth = work.width;
    lastFrame.renderHeight = work.height;
    lastFrame.inertiaPre =
        genericInertia && static_cast<double>(work.width) * static_cast<double>(work.height) > 4000000.0;

    fields::FrameInput frameInput;
    frameInput.texture = input.handle;
    frameInput.sampler = inputSampler.GetGLID();
    frameInput.maxU = static_cast<float>(input.width) / static_cast<float>(input.hardwareWidth);
    frameInput.maxV = static_cast<float>(input.height) / static_cast<float>(input.hardwareHeight);
    frameInput.storageWidth = static_cast<int>(std::min<uint32_t>(input.hardwareWidth, 1u << 30));
    frameInput.storageHeight = static_cast<int>(std::min<uint32_t>(input.hardwareHeight, 1u << 30));

    // From here every way out of the frame ends the running timer query.
    perf::FrameTiming::Frame timed = timing.BeginFrame();

    // 6. Stabilisation and reveal, when needed; the stabilised picture becomes the input.
    timed.Open(perf::kStab);
    const float edgeSmooth = ParamValueOr("Edge_Smooth", 0.8f);
    const float edgeRetention = fields::EdgeRetention(edgeSmooth, fieldSet.FrameDt());
    const fields::MotionSettings motion{ParamValueOr("Motion_Sens", 0.6f), ParamValueOr("Motion_Decay", 0.92f)};
    frameInput = StabiliseInput(frameInput, edgeSmooth, edgeRetention, motion);

    // 7. The analysis fields.
    timed.Open(perf::kFields);
    if (failFramesPartWayForTesting) return ffgl::kFailure;
    FieldPasses(frameInput, maskMode, lumaKey, edgeSmooth, edgeRetention, motion,
                static_cast<float>(host.viewport[3]) / static_cast<float>(std::max(host.viewport[2], 1)));

    // 8.
    host.RestoreViewport();
    AfterFieldPasses();

    // 9-11. Effect memory, for effects that asked for it.
    const fx::MemoryFrame remembered = MemoryFrameFor(host, work, frameInput);
    timed.Open(perf::kHist);
    if (memory.CaptureHistory(remembered)) host.RestoreViewport();
    timed.Open(perf::kPre);
    if (memory.RunPre(remembered)) host.RestoreViewport();
    timed.Open(perf::kState);
    if (memory.RunState(remembered)) host.RestoreViewport();

    // 12.
    timed.Open(perf::kMain);
    const debris::Settings debrisSettings = ReadDebrisSettings();
    const MainTarget target = ChooseMainTarget(debrisSettings);
    DrawMain(host, target, frameInput);
    lastFrame.mainTarget = target;

    // 13.
    timed.Open(perf::kBlit);
    if (target == MainTarget::ScaleTarget) DrawBlit(host);

    // 14.
    timed.Open(perf::kDebris);
    if (target == MainTarget::DebrisTarget) {
        const debris::FieldInputs fields{fieldSet.MaskField(), fieldSet.PhysField(),
                                         motionEnabled ? fieldSet.MotionField() : 0u, fieldSet.FrameDt()};
        // The main program wrote valid premultiplied colour (fxValidPM).
        debris.RunDebrisPasses(fields, debrisSettings, host.viewport, host.framebuffers, quad,
                               debris::PictureColour::kValidPremultiplied);
    }

    // 15.
    timed.Finish();
    perfLog.EndFrame(host.viewport[2], host.viewport[3], lastFrame.renderScale, ffgl::RegisteredPlugin().info.name);
    return ffgl::kSuccess;
}

fx::MemoryFrame FXBase::MemoryFrameFor(const HostState& host, const fx::WorkingSize& work,
                                       const fields::FrameInput& input) {
    fx::MemoryFrame f;
    f.effect = this;
    f.quad = &quad;
    f.hostTime = GetHostTime();
    f.viewportWidth = host.viewport[2];
    f.viewportHeight = host.viewport[3];
    f.workingWidth = work.width;
    f.workingHeight = work.height;
    f.workingRows = work.unclampedHeight;
    f.input = input.texture;
    f.inputSampler = input.sampler;
    f.maxU = input.maxU;
    f.maxV = input.maxV;
    f.fields = {fieldSet.MaskField(), motionEnabled ? fieldSet.MotionField() : 0u, fieldSet.PhysField(),
                fieldSet.FieldTexelX(), fieldSet.FieldTexelY()};
    f.beatClock = beat.Peek(barPhase);
    if (const ffglqs::Param* delay = FindParam("Delay")) f.delay = delay->GetValue();
    f.host = host.framebuffers;
    return f;
}

fields::FrameInput FXBase::StabiliseInput(const fields::FrameInput& hostInput, float edgeSmooth,
                                          float edgeRetention, const fields::MotionSettings& motion) {
    fields::StabiliseSettings s;
    s.revealOn = revealEnabled && ParamValueOr("Motion_Mode", 0.0f) > 0.5f && ParamValueOr("Motion", 1.0f) > 0.001f;
    s.scope = ParamValueOr("Scope", 1.0f);
    s.edgeSmooth = edgeSmooth;
    s.edgeRetention = edgeRetention;
    s.motion = motion;
    s.renderScale = lastFrame.renderScale;
    s.renderWidth = lastFrame.renderWidth;
    s.renderHeight = lastFrame.renderHeight;
    const fields::FrameInput input = fieldSet.Stabilise(hostInput, s);
    lastFrame.stabilised = input.texture != hostInput.texture;
    lastFrame.revealRan = fieldSet.RevealRanLastFrame();
    return input;
}

// Mask, motion, clock, physics: in this order, since each reads what the one before wrote
// and the physics steps with this frame's clock.
void FXBase::FieldPasses(const fields::FrameInput& input, float maskMode, float lumaKey, float edgeSmooth,
                         float edgeRetention, const fields::MotionSettings& motion, float aspectYX) {
    fieldSet.MaskPasses(input, maskMode, lumaKey, edgeSmooth, edgeRetention);
    if (motionEnabled)
        fieldSet.MotionPass(input, motion.sens, motion.decay);
    fieldSet.AdvanceClock(GetHostTime());
    const float inertia = ParamValueOr("Inertia", 1.0f);
    fieldSet.PhysicsPasses(inertia);
    lastFrame.inertiaLowPassRan = lastFrame.inertiaPre && inertia > 0.0f;
    if (lastFrame.inertiaLowPassRan) fieldSet.InertiaLowPass(aspectYX);
}

debris::Settings FXBase::ReadDebrisSettings() const {
    debris::Settings s;
    s.amount = ParamValueOr("Debris", 0.0f);
    s.material = debris::RoundedMaterial(ParamValueOr("Material", 0.0f));
    s.collide = ParamValueOr("Collide", 1.0f);
    s.ground = ParamValueOr("Ground", 1.0f);
    s.inertia = ParamValueOr("Inertia", 1.0f);
    s.autoMaterial = autoMaterial;
    return s;
}

FXBase::MainTarget FXBase::ChooseMainTarget(const debris::Settings& debrisSettings) {
    if (debris::DebrisWanted(debrisSettings.material, debrisSettings.amount) &&
        debris.EnsureDebrisTargets(lastFrame.renderWidth, lastFrame.renderHeight))
        return MainTarget::DebrisTarget;

    if (lastFrame.renderScale >= fx::kReducedScaleBelow) return MainTarget::HostFramebuffer;

    if (!blitProgram.IsReady() && !blitProgramFailed) {
        blitProgramFailed = !blitProgram.Compile(gpu::kQuadVS, gpu::kBlitFS);
        if (!blitProgramFailed) {
            ffglex::ScopedShaderBinding use(blitProgram.GetGLID());
            blitProgram.SetInt("src", 0);  // fixed once: the blit reads unit 0
        }
    }
    if (blitProgram.IsReady() && gpu::AcquireSharedTarget(scaleTarget, lastFrame.renderWidth, lastFrame.renderHeight))
        return MainTarget::ScaleTarget;
    // Without the blit or a target the main pass draws at full resolution.
    return MainTarget::HostFramebuffer;
}

void FXBase::DrawMain(const HostState& host, MainTarget target, const fields::FrameInput& input) {
    const ffglex::Framebuffer* offscreen = target == MainTarget::ScaleTarget    ? &scaleTarget->framebuffer
                                           : target == MainTarget::DebrisTarget ? debris.Target()
                                                                                : nullptr;

    if (offscreen) {
        glBindFramebuffer(GL_FRAMEBUFFER, offscreen->GetGLID());
        glViewport(0, 0, offscreen->GetWidth(), offscreen->GetHeight());
        ffglex::ClearToTransparent();
    }

    {
        const MainProgram kind = ChooseMainProgram();
        lastFrame.mainProgram = kind;
        ffglex::Shader& program = Program(kind);
        ffglex::ScopedShaderBinding useMain(program.GetGLID());
        ffglex::ScopedTextureUnits units;
        // Sampler units were fixed when the program was linked (FindMainUniforms).
        units.Bind(kUnitInput, input.texture, input.sampler);
        const MainUniforms& u = programUniforms[static_cast<int>(kind)];
        if (u.maxUV >= 0) glUniform2f(u.maxUV, input.maxU, input.maxV);
        if (u.fieldTexel >= 0) glUniform2f(u.fieldTexel, fieldSet.FieldTexelX(), fieldSet.FieldTexelY());
        if (offscreen && u.resolution >= 0)
            glUniform2f(u.resolution, static_cast<float>(offscreen->GetWidth()), static_cast<float>(offscreen->GetHeight()));
        units.Bind(kUnitMask, fieldSet.MaskField());
        lastFrame.beatClock = beat.Advance(barPhase);
        if (u.beatClock >= 0) glUniform1f(u.beatClock, lastFrame.beatClock);
        if (u.validPM >= 0) glUniform1f(u.validPM, target == MainTarget::DebrisTarget ? 1.0f : 0.0f);
        if (motionEnabled) units.Bind(kUnitMotion, fieldSet.MotionField());
        units.Bind(kUnitPhys, fieldSet.PhysField());
        if (genericInertia) {
            // Bound whether read or not: software GL compiles a program again for every
            // other set of bound texture kinds, and an unbound unit is such another kind.
            units.Bind(kUnitInertia, fieldSet.InertiaField());
            if (u.fxInertiaPre >= 0) glUniform1f(u.fxInertiaPre, lastFrame.inertiaPre ? 1.0f : 0.0f);
        }
        if (revealEnabled) units.Bind(kUnitReveal, fieldSet.RevealFieldOrEmpty());
        memory.BindForMain(units, GetHostTime(), u.memory);

        if (brandEnabled) PrepareBrand(program.GetGLID());
        BeforeMainDraw();
        quad.Draw();
        AfterMainDraw();
        if (brandEnabled) FinishBrand();
    }

    if (offscreen) {
        host.framebuffers.Restore();
        host.RestoreViewport();
    }
}

// Every program was linked at initialisation, so switching between them costs nothing.
// The lean ones have no relief work, and draw the same pixels while every relief amount
// is at or below 0.001 (where vol3D and Studio 3D leave the picture as it is). Of those,
// the one that takes the shift as this frame's fxInertiaPre says, or none while Inertia
// is at or below 0 (where the full program's shift is skipped too).
FXBase::MainProgram FXBase::ChooseMainProgram() const {
    const bool lean = !alwaysFullProgram && ParamValueOr("Studio_3D", 0.0f) <= 0.001f &&
                      ParamValueOr("Volume_3D", 0.0f) <= 0.001f;
    const MainProgram kind = !lean                                     ? MainProgram::Full
                             : ParamValueOr("Inertia", 1.0f) <= 0.0f ? MainProgram::LeanStill
                             : lastFrame.inertiaPre                  ? MainProgram::LeanPre
                                                                     : MainProgram::LeanTaps;
    return Program(kind).IsReady() ? kind : MainProgram::Full;
}

void FXBase::DrawBlit(const HostState& host) {
    host.RestoreViewport();
    ffglex::ScopedShaderBinding useBlit(blitProgram.GetGLID());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, scaleTarget->framebuffer.GetTexture());
    quad.Draw();
}
