// Set-up, clean-up and storage of the analysis fields: the programs compiled at
// initialisation and the one way every field target is made.
#include "fields/field_set.h"

#include "ffgl/draw_state.h"
#include "fields/field_shaders.h"

#include <iterator>

namespace fields {

bool FieldSet::Init(const ffglex::FullscreenQuad* fullscreenQuad, bool withMotion, bool withGenericInertia) {
    quad = fullscreenQuad;
    motionEnabled = withMotion;
    genericInertia = withGenericInertia;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (largest >= 16) maxTextureSize = largest;
    return maskProgram.Build(kMaskFS, {"inputTexture"}, {"maxUV", "fieldTexel", "maskMode", "lumaKey"}) &&
           blurProgram.Build(kBlurFS, {"src"}, {"dir", "passIndex"}) &&
           (!motionEnabled ||
            motionProgram.Build(kMotionFS, {"inputTexture", "prevTex"},
                                {"maxUV", "fieldTexel", "sens", "decay", "warm"})) &&
           physProgram.Build(PhysicsProgramText(true).c_str(), {"fieldTex", "physTex", "physVTex", "gradTex"},
                             {"fieldTexel", "dt", "warm", "inertia", "stage"}) &&
           physGradProgram.Build(kPhysGradFS, {"fieldTex", "physVTex"}, {"fieldTexel", "dt"}) &&
           stabProgram.Build(StabilisationProgramText(false).c_str(), {"inputTexture", "prevTex"}, {"amin", "warm"}) &&
           smoothProgram.Build(kFieldSmoothFS, {"curTex", "prevTex"}, {"amin", "warm"}) &&
           (!genericInertia || inertiaProgram.Build(kInertiaFS, {"physTex"}, {"aspYX"}));
}

void FieldSet::Clean() {
    for (gpu::PassProgram* program : {&maskProgram, &blurProgram, &smoothProgram, &motionProgram, &stabProgram,
                                 &revealProgram, &physProgram, &inertiaProgram, &physGradProgram, &physDirectProgram,
                                 &stabChangesProgram})
        program->Release();
    ReleasePhysicsFramebuffers();
    ReleaseRevealTargets();
    for (ffglex::Framebuffer* target : {&maskTarget, &blurTarget, &spring[0], &spring[1], &inertiaTarget, &emptyReveal, &gradTarget})
        target->Release();
    for (PingPong* pair : {&maskFields, &motion, &phys, &stab, &reveal}) pair->Release();
    fieldWidth = fieldHeight = 0;
    stabWidth = stabHeight = 0;
    stabActive = revealActive = revealRan = false;
    revealProgramFailed = false;
}

bool FieldSet::MakeTarget(ffglex::Framebuffer& target, const char* name, int w, int h, GLenum format, bool clear) {
    target.Release();
    if (creationVeto && creationVeto(name)) return false;
    if (!target.Create(w, h, format)) return false;
    if (clear) {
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
    if (motionEnabled && (!motion.BothExist() || !emptyReveal.Exists())) return false;
    if (genericInertia && !inertiaTarget.Exists()) return false;
    return true;
}

bool FieldSet::EnsureFieldTargets(int w, int h) {
    if (w == fieldWidth && h == fieldHeight && TargetsComplete()) return true;

    if (!MakeTarget(maskTarget, "mask", w, h, GL_RGBA16F, false) ||
        !MakeTarget(blurTarget, "blur", w, h, GL_RGBA16F, false))
        return false;
    if (!MakeTarget(maskFields.targets[0], "maskField0", w, h, GL_RGBA16F, false) ||
        !MakeTarget(maskFields.targets[1], "maskField1", w, h, GL_RGBA16F, false))
        return false;
    fieldWidth = w;
    fieldHeight = h;
    maskFields.warm.Reset();

    if (motionEnabled) {
        if (!MakeTarget(motion.targets[0], "motion0", w, h, GL_RGBA16F, true) ||
            !MakeTarget(motion.targets[1], "motion1", w, h, GL_RGBA16F, true) ||
            !MakeTarget(emptyReveal, "emptyReveal", 1, 1, GL_RGBA8, true))
            return false;
        motion.warm.Reset();
    }

    for (int k = 0; k < 2; ++k) {
        if (!MakeTarget(phys.targets[k], k ? "phys1" : "phys0", w, h, GL_RGBA16F, true) ||
            !MakeTarget(spring[k], k ? "spring1" : "spring0", w, h, GL_RGBA16F, true))
            return false;
        if (k == 0 && genericInertia && !MakeTarget(inertiaTarget, "inertia", w, h, GL_RGBA16F, false)) return false;
    }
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
        glDrawBuffers(2, kBuffers);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) ReleasePhysicsFramebuffers();
    return complete;
}

void FieldSet::ReleasePhysicsFramebuffers() {
    if (physBoth[0] || physBoth[1]) glDeleteFramebuffers(2, physBoth);
    physBoth[0] = physBoth[1] = 0;
}

}  // namespace fields
