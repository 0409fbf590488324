// Set-up, clean-up and storage of the analysis fields: the programs compiled at
// initialisation and the one way every field target is made.
#include "fields/field_set.h"

#include "ffgl/draw_state.h"
#include "fields/field_shaders.h"

#include <iterator>

namespace fields {

// Only begins the builds; Init collects the results with Finish. The two flags stored here also
// decide later which programs are warmed and which targets must exist, so they have to match what
// Init is given.
void FieldSet::StartPrograms(bool withMotion, bool withGenericInertia, bool withReveal) {
    motionEnabled = withMotion;
    genericInertia = withGenericInertia;
    maskProgram.Start(kMaskFS);
    blurProgram.Start(kBlurFS);
    if (motionEnabled) motionProgram.Start(kMotionFS);
    // The variant that reads the gradient pre-pass, matching the default physicsPath.
    // physDirectProgram, for the direct paths, is not started here.
    physProgram.Start(PhysicsProgramText(true).c_str());
    physGradProgram.Start(kPhysGradFS);
    stabProgram.Start(StabilisationProgramText(false).c_str());
    smoothProgram.Start(kFieldSmoothFS);
    if (genericInertia) inertiaProgram.Start(kInertiaFS);
    // The reveal exists with the motion field.
    revealStarted = withReveal && motionEnabled;
    if (revealStarted) StartRevealPrograms();
    programsStarted = true;
}

// Flags that differ from the started set begin every program again, the reveal's included because
// withReveal defaults to true. Finishing stops at the first required program that fails.
bool FieldSet::Init(const ffglex::FullscreenQuad* fullscreenQuad, bool withMotion, bool withGenericInertia) {
    if (!programsStarted || withMotion != motionEnabled || withGenericInertia != genericInertia)
        StartPrograms(withMotion, withGenericInertia);
    quad = fullscreenQuad;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // A query that leaves 0, or anything under the smallest field side of 16, keeps the previous
    // limit, which is 16384 at first.
    if (largest >= 16) maxTextureSize = largest;
    // List order matters. Samplers are named in the order of the texture units the passes bind,
    // and uniforms in the order of each pass's enum: maskProgram[kLumaKey] is index 3, the fourth
    // name here. Reordering one side alone would send values to the wrong uniform.
    const bool ready =
        maskProgram.Finish({"inputTexture"}, {"maxUV", "fieldTexel", "maskMode", "lumaKey"}) &&
        blurProgram.Finish({"src"}, {"dir", "passIndex"}) &&
        (!motionEnabled ||
         motionProgram.Finish({"inputTexture", "prevTex"}, {"maxUV", "fieldTexel", "sens", "decay", "warm"})) &&
        physProgram.Finish({"fieldTex", "physTex", "physVTex", "gradTex"}, {"fieldTexel", "dt", "warm", "inertia", "stage"}) &&
        physGradProgram.Finish({"fieldTex", "physVTex"}, {"fieldTexel", "dt"}) &&
        stabProgram.Finish({"inputTexture", "prevTex"}, {"amin", "warm"}) &&
        smoothProgram.Finish({"curTex", "prevTex"}, {"amin", "warm"}) &&
        (!genericInertia || inertiaProgram.Finish({"physTex"}, {"aspYX"}));
    // A reveal that cannot be built leaves the frames without it, as on its first use.
    if (ready && revealStarted) FinishRevealPrograms();
    // Cleared whether or not the reveal was finished, so a repeated Init with the same flags does
    // not finish it a second time.
    revealStarted = false;
    return ready;
}

// Each draw lists the output formats and the texture units, formats and sizes that its real pass
// uses, so a change to a pass's targets or bindings has to be repeated here.
void FieldSet::WarmPrograms(gpu::WarmUp& warm, const gpu::WarmSizes& sizes) {
    const auto field = [&](int unit, GLenum format = GL_RGBA16F) {
        return gpu::WarmTexture{unit, format, sizes.field.width, sizes.field.height};
    };
    // The frame input is the host's picture or the stabilised one, both RGBA8 at a
    // picture's size; the stabilisation and reveal targets follow the input's size.
    for (const gpu::Size& p : sizes.pictures) {
        const gpu::WarmTexture input{0, GL_RGBA8, p.width, p.height};
        const auto picture = [&](int unit) { return gpu::WarmTexture{unit, GL_RGBA8, p.width, p.height}; };
        warm.Draw(maskProgram.Program(), {GL_RGBA16F}, {input});
        if (motionEnabled) warm.Draw(motionProgram.Program(), {GL_RGBA16F}, {input, field(1)});
        warm.Draw(stabProgram.Program(), {GL_RGBA8}, {input, picture(1)});
        // The reveal is built only with motion, so without it just the mask and plain
        // stabilisation programs depend on the picture size.
        if (!motionEnabled) continue;
        if (revealPath == RevealPath::ChangeFlags) {
            warm.Draw(stabChangesProgram.Program(), {GL_RGBA8, GL_RGBA8}, {input, picture(1)});
            warm.Draw(revealProgram.Program(), {GL_RGBA8}, {picture(0), picture(2)});
        } else {
            warm.Draw(revealProgram.Program(), {GL_RGBA8}, {picture(1), picture(2), picture(3)});
        }
    }
    // From here on the inputs are field textures alone, so one draw per program is enough however
    // many picture sizes there are.
    warm.Draw(blurProgram.Program(), {GL_RGBA16F}, {field(0)});
    warm.Draw(smoothProgram.Program(), {GL_RGBA16F}, {field(0), field(1)});
    warm.Draw(physGradProgram.Program(), {GL_RGBA32F}, {field(0), field(1)});
    // Two outputs, as in the framebuffers of MakePhysicsFramebuffers; unit 3 is the gradient
    // target, the one 32-bit input.
    warm.Draw(physProgram.Program(), {GL_RGBA16F, GL_RGBA16F}, {field(0), field(1), field(2), field(3, GL_RGBA32F)});
    if (genericInertia) warm.Draw(inertiaProgram.Program(), {GL_RGBA16F}, {field(0)});
}

void FieldSet::Clean() {
    for (gpu::PassProgram* program : {&maskProgram, &blurProgram, &smoothProgram, &motionProgram, &stabProgram,
                                 &revealProgram, &physProgram, &inertiaProgram, &physGradProgram, &physDirectProgram,
                                 &stabChangesProgram})
        program->Release();
    // Framebuffers go before the textures attached to them: GL keeps a deleted texture's storage
    // alive while a framebuffer that is not bound still holds it.
    ReleasePhysicsFramebuffers();
    ReleaseRevealTargets();
    for (ffglex::Framebuffer* target : {&maskTarget, &blurTarget, &spring[0], &spring[1], &inertiaTarget, &emptyReveal, &gradTarget})
        target->Release();
    for (PingPong* pair : {&maskFields, &motion, &phys, &stab, &reveal}) pair->Release();
    // Zero sizes match no real request, so the next EnsureFieldTargets rebuilds everything, and
    // FieldTexelX and FieldTexelY answer 0 until then.
    fieldWidth = fieldHeight = 0;
    stabWidth = stabHeight = 0;
    stabActive = revealActive = revealRan = false;
    revealProgramFailed = false;
    programsStarted = revealStarted = false;
}

// The old target is released before anything can fail, so a veto or failed creation leaves it
// absent, never stale at the old size. TargetsComplete relies on that. The name serves only the
// veto.
bool FieldSet::MakeTarget(ffglex::Framebuffer& target, const char* name, int w, int h, GLenum format, bool clear) {
    target.Release();
    if (creationVeto && creationVeto(name)) return false;
    if (!target.Create(w, h, format)) return false;
    if (clear) {
        // Targets can be made in the middle of a frame, so the caller's viewport is read first and
        // put back after the clear.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        {
            ffglex::ScopedFBOBinding bind(target.GetGLID());
            glViewport(0, 0, w, h);
            ffglex::ClearToTransparent();
        }
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    return true;
}

// Every target the field passes draw into. A target that failed on an earlier frame is
// missing here, which sends the next frame through a full re-creation.
bool FieldSet::TargetsComplete() const {
    if (!maskTarget.Exists() || !blurTarget.Exists() || !maskFields.BothExist() || !phys.BothExist() ||
        !spring[0].Exists() || !spring[1].Exists() || !gradTarget.Exists() || !physBoth[0] || !physBoth[1])
        return false;
    // Optional targets count only while their feature is on; otherwise their absence would force a
    // full re-creation on every call.
    if (motionEnabled && (!motion.BothExist() || !emptyReveal.Exists())) return false;
    if (genericInertia && !inertiaTarget.Exists()) return false;
    return true;
}

// Answers at once when size and targets are unchanged. Otherwise everything is remade: going from
// 480 x 270 to 480 x 300 replaces every target and restarts the histories.
bool FieldSet::EnsureFieldTargets(int w, int h) {
    if (w == fieldWidth && h == fieldHeight && TargetsComplete()) return true;

    if (!MakeTarget(maskTarget, "mask", w, h, GL_RGBA16F, false) ||
        !MakeTarget(blurTarget, "blur", w, h, GL_RGBA16F, false))
        return false;
    if (!MakeTarget(maskFields.targets[0], "maskField0", w, h, GL_RGBA16F, false) ||
        !MakeTarget(maskFields.targets[1], "maskField1", w, h, GL_RGBA16F, false))
        return false;
    // Recorded before the remaining targets are made. If one of those fails, the size already
    // matches on the next call, but TargetsComplete finds the gap and the rebuild runs again.
    fieldWidth = w;
    fieldHeight = h;
    maskFields.warm.Reset();

    if (motionEnabled) {
        // Cleared because the motion shader reads the previous trail even on a cold frame: warm
        // silences only the new motion, so leftover texels would fade in as a false trail. The
        // mask history needs no clear, since its shader ignores the previous field when cold.
        if (!MakeTarget(motion.targets[0], "motion0", w, h, GL_RGBA16F, true) ||
            !MakeTarget(motion.targets[1], "motion1", w, h, GL_RGBA16F, true) ||
            !MakeTarget(emptyReveal, "emptyReveal", kEmptyRevealSide, kEmptyRevealSide, GL_RGBA8, true))
            return false;
        motion.warm.Reset();
    }

    for (int k = 0; k < 2; ++k) {
        if (!MakeTarget(phys.targets[k], k ? "phys1" : "phys0", w, h, GL_RGBA16F, true) ||
            !MakeTarget(spring[k], k ? "spring1" : "spring0", w, h, GL_RGBA16F, true))
            return false;
        if (k == 0 && genericInertia && !MakeTarget(inertiaTarget, "inertia", w, h, GL_RGBA16F, false)) return false;
    }
    // The framebuffers come last because they attach the spring and physics textures just made;
    // older ones would still refer to the replaced textures.
    if (!MakeTarget(gradTarget, "gradients", w, h, GL_RGBA32F, false) || !MakePhysicsFramebuffers()) return false;
    phys.warm.Reset();
    clock.Restart();
    return true;
}

// One framebuffer per ping-pong side, drawing the spring and the physics targets at once.
// The draw-buffer list is state of these framebuffers, set once here.
bool FieldSet::MakePhysicsFramebuffers() {
    ReleasePhysicsFramebuffers();
    if (creationVeto && creationVeto("physicsBoth")) return false;
    glGenFramebuffers(2, physBoth);
    static const GLenum kBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    static_assert(std::size(kBuffers) <= ffglex::kMaxDrawBuffers, "the draw state covers every output");
    bool complete = true;
    for (int k = 0; k < 2; ++k) {
        ffglex::ScopedFBOBinding bind(physBoth[k]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, spring[k].GetTexture(), 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, phys.targets[k].GetTexture(), 0);
        // A new framebuffer draws to attachment 0 alone by default, so without this list the
        // physics output would be dropped.
        glDrawBuffers(2, kBuffers);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // One incomplete side discards both, so the zero names make TargetsComplete fail and the next
    // call try again.
    if (!complete) ReleasePhysicsFramebuffers();
    return complete;
}

void FieldSet::ReleasePhysicsFramebuffers() {
    // GL ignores zero names in this call, so one test covers a half-filled pair. Zeroing
    // afterwards prevents a second deletion and marks the pair as absent.
    if (physBoth[0] || physBoth[1]) glDeleteFramebuffers(2, physBoth);
    physBoth[0] = physBoth[1] = 0;
}

}  // namespace fields
