// FXBase's frame: the one place that fixes the order of a frame's passes.
//
//   1  refuse a frame without input
//   2  field size
//   4  host viewport and framebuffers, saved to be handed back; performance-log switches
//   5  render scale and working size
//   6  "stab"    input stabilisation and reveal
//   7  "fields"  analysis fields
//   8  host viewport back; AfterFieldPasses()
//   9  "hist"    history capture
//   10 "pre"     pre pass
//   11 "state"   state passes
//   12 "main"    choose the target, draw the main program
//   13 "blit"    upscale a reduced-scale target into the host framebuffer
//   14 "debris"  particles, drawn together with the main program's output
//   15 texture unit 0 active; pass times and the performance-log line
//
// On return the host has back its framebuffer bindings and viewport, no program is
// current, no texture is bound on any unit the frame used, unit 0 is active, and no
// query of ours is running, whichever way the frame ends.
#include "fx/fx_base.h"

#include "fields/field_geometry.h"
#include "fx/pass_shaders.h"
#include "fx/render_scale.h"
#include "ffgl/plugin_registry.h"

uint32_t FXBase::Render(const ffgl::ProcessOpenGL& record) {
    // 1. No input, no frame; nothing drawn and nothing of the framework changed.
    if (record.numInputTextures < 1 || !record.inputTextures || !record.inputTextures[0]) return ffgl::kFailure;
    const ffgl::Texture& input = *record.inputTextures[0];
    if (input.hardwareWidth == 0 || input.hardwareHeight == 0) return ffgl::kFailure;

    // 2. Field size follows the viewport the host announced.
    lastFrame.fieldHeight = fields::FieldHeightFor(currentViewport.width, currentViewport.height);

    // 4. What the host had, to be handed back.
    HostState host;
    glGetIntegerv(GL_VIEWPORT, host.viewport);
    host.framebuffers = ffglex::FramebufferBindings::Current();
    perfLog.Poll();

    // 5. Working size.
    lastFrame.renderScale = ComputeRenderScale(host.viewport[2], host.viewport[3]);
    const fx::WorkingSize work = fx::WorkingSizeFor(host.viewport[2], host.viewport[3], lastFrame.renderScale);
    lastFrame.renderWidth = work.width;
    lastFrame.renderHeight = work.height;
    lastFrame.inertiaPre =
        genericInertia && static_cast<double>(work.width) * static_cast<double>(work.height) > 4000000.0;

    const GLuint frameInput = input.handle;
    const float maxU = static_cast<float>(input.width) / static_cast<float>(input.hardwareWidth);
    const float maxV = static_cast<float>(input.height) / static_cast<float>(input.hardwareHeight);

    // From here every way out of the frame ends the running timer query.
    perf::FrameTiming::Frame timed = timing.BeginFrame();
    timed.Open(perf::kStab);
    timed.Open(perf::kFields);
    if (failFieldTargetsForTesting || !EnsureFieldStandIn(host)) return ffgl::kFailure;

    // 8.
    host.RestoreViewport();
    AfterFieldPasses();

    // 9-11. Effect memory, for effects that asked for it.
    const fx::MemoryFrame remembered = MemoryFrameFor(host, work, frameInput, maxU, maxV);
    timed.Open(perf::kHist);
    if (memory.CaptureHistory(remembered)) host.RestoreViewport();
    timed.Open(perf::kPre);
    if (memory.RunPre(remembered)) host.RestoreViewport();
    timed.Open(perf::kState);
    if (memory.RunState(remembered)) host.RestoreViewport();

    // 12.
    timed.Open(perf::kMain);
    const MainTarget target = ChooseMainTarget();
    DrawMain(host, target, frameInput, maxU, maxV);
    lastFrame.mainTarget = target;

    // 13.
    timed.Open(perf::kBlit);
    if (target == MainTarget::ScaleTarget) DrawBlit(host);

    // 14.
    timed.Open(perf::kDebris);

    // 15.
    glActiveTexture(GL_TEXTURE0);
    timed.Finish();
    perfLog.EndFrame(host.viewport[2], host.viewport[3], lastFrame.renderScale, ffgl::RegisteredPlugin().info.name);
    return ffgl::kSuccess;
}

fx::MemoryFrame FXBase::MemoryFrameFor(const HostState& host, const fx::WorkingSize& work, GLuint frameInput,
                                       float maxU, float maxV) {
    fx::MemoryFrame f;
    f.effect = this;
    f.quad = &quad;
    f.hostTime = GetHostTime();
    f.viewportWidth = host.viewport[2];
    f.viewportHeight = host.viewport[3];
    f.workingWidth = work.width;
    f.workingHeight = work.height;
    f.workingRows = work.unclampedHeight;
    f.input = frameInput;
    f.maxU = maxU;
    f.maxV = maxV;
    // The zero stand-in until the analysis fields exist.
    const GLuint field = fieldStandIn.GetTexture();
    f.fields = {field, motionEnabled ? field : 0u, field, 1.0f / static_cast<float>(lastFrame.fieldHeight)};
    f.beatClock = beat.Peek(barPhase);
    if (const ffglqs::Param* delay = FindParam("Delay")) f.delay = delay->GetValue();
    f.host = host.framebuffers;
    return f;
}

FXBase::MainTarget FXBase::ChooseMainTarget() {
    if (lastFrame.renderScale >= fx::kReducedScaleBelow) return MainTarget::HostFramebuffer;

    if (!blitProgram.IsReady() && !blitProgramFailed)
        blitProgramFailed = !blitProgram.Compile(fx::kQuadVS, fx::kBlitFS);
    if (blitProgram.IsReady() && fx::AcquireSharedTarget(scaleTarget, lastFrame.renderWidth, lastFrame.renderHeight))
        return MainTarget::ScaleTarget;
    // Without the blit or a target the main pass draws at full resolution.
    return MainTarget::HostFramebuffer;
}

void FXBase::DrawMain(const HostState& host, MainTarget target, GLuint inputTexture, float maxU, float maxV) {
    const ffglex::Framebuffer* offscreen = target == MainTarget::ScaleTarget ? &scaleTarget->framebuffer : nullptr;

    if (offscreen) {
        glBindFramebuffer(GL_FRAMEBUFFER, offscreen->GetGLID());
        glViewport(0, 0, offscreen->GetWidth(), offscreen->GetHeight());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    {
        ffglex::ScopedShaderBinding useMain(shader.GetGLID());
        ffglex::ScopedTextureUnits units;
        // Sampler units were fixed when the program was linked (BindMainSamplerUnits).
        units.Bind(kUnitInput, inputTexture);
        const MainUniforms& u = mainUniforms;
        if (u.maxUV >= 0) glUniform2f(u.maxUV, maxU, maxV);
        if (u.fieldTexel >= 0)
            glUniform2f(u.fieldTexel, fields::kFieldTexelX, 1.0f / static_cast<float>(lastFrame.fieldHeight));
        if (offscreen && u.resolution >= 0)
            glUniform2f(u.resolution, static_cast<float>(offscreen->GetWidth()), static_cast<float>(offscreen->GetHeight()));
        const GLuint field = fieldStandIn.GetTexture();
        units.Bind(kUnitMask, field);
        lastFrame.beatClock = beat.Advance(barPhase);
        if (u.beatClock >= 0) glUniform1f(u.beatClock, lastFrame.beatClock);
        if (motionEnabled) units.Bind(kUnitMotion, field);
        units.Bind(kUnitPhys, field);
        if (genericInertia) {
            if (lastFrame.inertiaPre) units.Bind(kUnitInertia, field);
            if (u.fxInertiaPre >= 0) glUniform1f(u.fxInertiaPre, lastFrame.inertiaPre ? 1.0f : 0.0f);
        }
        if (revealEnabled) units.Bind(kUnitReveal, field);
        memory.BindForMain(units, GetHostTime());

        if (brandEnabled) PrepareBrand(shader.GetGLID());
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

bool FXBase::EnsureFieldStandIn(const HostState& host) {
    if (fieldStandIn.Exists()) return true;
    if (!fieldStandIn.Create(1, 1, GL_RGBA16F)) return false;
    ffglex::ScopedFBOBinding bind(fieldStandIn.GetGLID(), host.framebuffers);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

void FXBase::DrawBlit(const HostState& host) {
    host.RestoreViewport();
    ffglex::ScopedShaderBinding useBlit(blitProgram.GetGLID());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, scaleTarget->framebuffer.GetTexture());
    blitProgram.SetInt("src", 0);
    quad.Draw();
}
