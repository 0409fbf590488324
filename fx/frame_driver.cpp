// FXBase's frame: the one place that fixes the order of a frame's passes.
//
//   1  refuse a frame without input
//   2  field size
//   4  host viewport and framebuffers, saved to be handed back
//   5  render scale and working size
//   6  "stab"    input stabilisation and reveal
//   7  "fields"  analysis fields
//   8  host viewport back; AfterFieldPasses()
//   9  "hist", "pre", "state"  effect memory
//   12 "main"    choose the target, draw the main program
//   13 "blit"    upscale a reduced-scale target into the host framebuffer
//   14 "debris"  particles, drawn together with the main program's output
//   15 texture unit 0 active; timings closed
//
// On return the host has back its framebuffer bindings and viewport, no program is
// current, no texture is bound on any unit the frame used, and unit 0 is active.
#include "fx/fx_base.h"

#include "fields/field_geometry.h"
#include "fx/pass_shaders.h"
#include "fx/render_scale.h"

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

    timing.BeginFrame();
    timing.Open("stab");
    timing.Open("fields");
    if (!EnsureFieldStandIn(host)) return ffgl::kFailure;

    // 8.
    host.RestoreViewport();
    AfterFieldPasses();

    // 9-11. This framework's effects keep no memory between frames yet.
    timing.Open("hist");
    timing.Open("pre");
    timing.Open("state");

    // 12.
    timing.Open("main");
    const debris::Settings debrisSettings = ReadDebrisSettings();
    const MainTarget target = ChooseMainTarget(debrisSettings);
    DrawMain(host, target, frameInput, maxU, maxV);
    lastFrame.mainTarget = target;

    // 13.
    timing.Open("blit");
    if (target == MainTarget::ScaleTarget) DrawBlit(host);

    // 14.
    timing.Open("debris");
    if (target == MainTarget::DebrisTarget) {
        // The zero stand-in until the analysis fields land; frameDt is then the field clock's.
        const GLuint field = fieldStandIn.GetTexture();
        const debris::FieldInputs fields{field, field, motionEnabled ? field : 0u, 1.0f / 60.0f};
        debris.RunDebrisPasses(fields, debrisSettings, host.viewport, quad);
    }

    // 15.
    glActiveTexture(GL_TEXTURE0);
    timing.EndFrame();
    return ffgl::kSuccess;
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

    if (!blitProgram.IsReady() && !blitProgramFailed)
        blitProgramFailed = !blitProgram.Compile(fx::kQuadVS, fx::kBlitFS);
    if (blitProgram.IsReady() && fx::AcquireSharedTarget(scaleTarget, lastFrame.renderWidth, lastFrame.renderHeight))
        return MainTarget::ScaleTarget;
    // Without the blit or a target the main pass draws at full resolution.
    return MainTarget::HostFramebuffer;
}

void FXBase::DrawMain(const HostState& host, MainTarget target, GLuint inputTexture, float maxU, float maxV) {
    const ffglex::Framebuffer* offscreen = target == MainTarget::ScaleTarget    ? &scaleTarget->framebuffer
                                           : target == MainTarget::DebrisTarget ? debris.Target()
                                                                                : nullptr;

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
