// The analysis fields: what the frame knows about its subject, computed once per frame at
// 480 texels across whatever the output size (fewer, with square texels, for outputs more
// than four times taller than wide: field_geometry.h), and sampled by every effect program.
// Every pass works in field texels (fieldTexel, 1 / the field's size), never in 1/480.
//
//   maskField     r subject mask, g soft mask (sigma 2 texels), b wide mask (sigma 12),
//                 a premultiplied luma; all four temporally smoothed        RGBA16F
//   motionField   r motion history, g raw motion, b luma, a 1               RGBA16F
//   physField     rg body velocity (field uv / s), ba spring displacement    RGBA16F
//   inertiaField  rg nine-tap low-pass of the displacement, b 0, a 1        RGBA16F
//   revealField   r motion trail, g raw motion, b 0, a 1, at input size     RGBA8
//
// Field uv runs 0..1 over the visible picture (i_uv / maxUV); the stabilised picture and
// the reveal field cover the input texture's whole storage (i_uv itself).
//
// FieldSet owns every program, target, ping-pong index, warm-up counter and the field
// clock. The frame driver calls, in order: EnsureFieldTargets, Stabilise, MaskPasses,
// MotionPass, AdvanceClock, PhysicsPasses, InertiaLowPass, then binds the newest fields.
// Every pass binds through scoped bindings, so the caller's framebuffers come back; the
// viewport is left at the last pass's size and is the caller's to restore.
#pragma once

#include "ffgl/framebuffer.h"
#include "ffgl/fullscreen_quad.h"
#include "fields/field_clock.h"
#include "gpu/pass_program.h"
#include "gpu/warm_up.h"
#include "fields/ping_pong.h"

#include <functional>
#include <string>

namespace fields {

// The texture every pass of the frame samples as its input picture.
struct FrameInput {
    GLuint texture = 0;
    // What `texture` is read with (ffglex::ScopedTextureUnits::Bind): the plug-in's own
    // sampler for the host's texture, 0 for a texture of the plug-in's.
    GLuint sampler = 0;
    float maxU = 1.0f, maxV = 1.0f;  // visible part of the texture's storage
    int storageWidth = 1, storageHeight = 1;  // the host texture's HardwareWidth/Height
};

// Motion_Sens and Motion_Decay, read once a frame for the reveal and the motion pass.
struct MotionSettings {
    float sens = 0.6f;
    float decay = 0.92f;
};

// What decides whether the input is stabilised this frame, and how.
struct StabiliseSettings {
    bool revealOn = false;  // the motion reveal (Motion_Mode "Motion", Motion > 0.001)
    float scope = 1.0f;  // Scope: "Person" at or above 0.5
    float edgeSmooth = 0.8f;  // Edge_Smooth
    float edgeRetention = 0.0f;  // EdgeRetention() of this frame
    MotionSettings motion;
    float renderScale = 1.0f;
    int renderWidth = 16, renderHeight = 16;
};

// How the physics step is drawn. All three give the same fields (the gradient path within
// float rounding, see physics_passes.cpp); the direct ones serve as references.
enum class PhysicsPath {
    OneDrawGradients,  // a gradient pre-pass, then both stages in one draw into two targets
    OneDrawDirect,  // both stages in one draw, each window point forming its own differences
    TwoDrawsDirect,  // one draw per stage
};

// How the reveal's neighbourhood vote learns which texels changed. Both give the same
// reveal field; the second serves as the reference.
enum class RevealPath {
    ChangeFlags,  // one flag per texel, written by the stabilisation pass
    NeighbourDifferences,  // both stabilised pictures read at each of the nine neighbours
};

// The side of the empty reveal field that stands in for a trail that does not exist. No
// power of two, like a picture's as a rule, so that the main program samples it in the
// state it samples a reveal field in.
constexpr int kEmptyRevealSide = 3;

class FieldSet {
public:
    // Starts building every program a frame may need (the motion reveal's only when
    // `withReveal`: otherwise it waits for its first use), so that they compile beside the
    // effect's own (Init waits for them).
    void StartPrograms(bool motionEnabled, bool genericInertia, bool withReveal = true);
    // Finishes the programs (starting them first when StartPrograms was not called).
    // False on the first program a frame always needs that fails; the reveal's failing
    // only switches the reveal off (RevealProgramFailed) until Clean.
    bool Init(const ffglex::FullscreenQuad* quad, bool motionEnabled, bool genericInertia);
    // The first draw of every program, in the states the frames at these sizes draw it in.
    void WarmPrograms(gpu::WarmUp& warm, const gpu::WarmSizes& sizes);
    // Makes the stabilisation's targets, and the motion reveal's where the effect has it,
    // for an input of w x h, ahead of the frame that first needs them: made and cleared in
    // that frame they cost it as much again on software GL, which takes a texture's memory
    // when it is first touched.
    void PrepareStabilisation(int w, int h);
    // Releases every program and target; the next frame allocates afresh and restarts
    // every history. Indices, the clock's step and the set-up flags are kept.
    void Clean();

    // The largest texture side this context can make; no field is made larger.
    int MaxTextureSize() const { return maxTextureSize; }

    // The framebuffers every pass of this frame hands back (the host's): called by the
    // frame driver before the first pass, so that no pass has to ask GL for them.
    void BeginFrame(const ffglex::FramebufferBindings& callerFramebuffers) { caller = callerFramebuffers; }

    // Makes every field target exist at w x h. A new size (or a target found missing)
    // recreates them all and restarts mask, motion and physics history. False when a
    // target cannot be made; the next call tries again.
    bool EnsureFieldTargets(int w, int h);

    // Steadies the input's alpha and runs the reveal when the settings ask for it. Answers
    // the frame input for every later pass: the stabilised copy when it ran, else `host`.
    FrameInput Stabilise(const FrameInput& host, const StabiliseSettings& settings);

    // Mask pass, the two blur passes and the temporal smoothing into maskField.
    // maskMode: 0 alpha, 1 luma key, 2 full frame.
    void MaskPasses(const FrameInput& input, float maskMode, float lumaKey, float edgeSmooth, float edgeRetention);
    // The motion history at field size (only when the effect has motion).
    void MotionPass(const FrameInput& input, float motionSens, float motionDecay);
    // Steps frameDt from the host time; runs after mask and motion, before physics.
    void AdvanceClock(double hostTime) { clock.Advance(hostTime); }
    // Body velocity and the inertial spring, stage 0 then stage 1.
    void PhysicsPasses(float inertia);
    // The displacement low-passed once per field texel, for large outputs.
    // aspectYX: viewport height / width.
    void InertiaLowPass(float aspectYX);

    // The newest fields (GL texture names; 0 when absent).
    GLuint MaskField() const { return maskFields.Newest().GetTexture(); }
    GLuint MotionField() const { return motion.Newest().GetTexture(); }
    GLuint PhysField() const { return phys.Newest().GetTexture(); }
    GLuint InertiaField() const { return inertiaTarget.GetTexture(); }
    // The newest reveal field, or 0 when none was ever made at the current size.
    GLuint RevealField() const { return reveal.Newest().GetTexture(); }
    // What the main program's reveal reads: the newest reveal field, or, when there is
    // none (its program failed, its targets could not be made), an empty trail, as on the
    // reveal's cold frames: the motion reveal then shows the source where Motion is 1.
    GLuint RevealFieldOrEmpty() const { return RevealField() ? RevealField() : emptyReveal.GetTexture(); }
    // The stabilised picture of the last frame that made one, or 0.
    GLuint StabilisedInput() const { return stab.Newest().GetTexture(); }

    float FrameDt() const { return clock.frameDt; }
    int FieldWidth() const { return fieldWidth; }
    int FieldHeight() const { return fieldHeight; }
    // 1 / field width is exactly kFieldTexelX at 480 across.
    float FieldTexelX() const { return fieldWidth > 0 ? 1.0f / static_cast<float>(fieldWidth) : 0.0f; }
    float FieldTexelY() const { return fieldHeight > 0 ? 1.0f / static_cast<float>(fieldHeight) : 0.0f; }
    bool StabilisedLastFrame() const { return stabActive; }
    bool RevealRanLastFrame() const { return revealRan; }
    bool RevealProgramFailed() const { return revealProgramFailed; }
    int StabWidth() const { return stabWidth; }
    int StabHeight() const { return stabHeight; }

    // Read-only views for tests and diagnostics.
    const PingPong& MaskFieldTargets() const { return maskFields; }
    const PingPong& MotionTargets() const { return motion; }
    const PingPong& PhysTargets() const { return phys; }
    const ffglex::Framebuffer& SpringTarget(int i) const { return spring[i & 1]; }
    const ffglex::Framebuffer& MaskTarget() const { return maskTarget; }
    const PingPong& StabTargets() const { return stab; }
    const PingPong& RevealTargets() const { return reveal; }
    const ffglex::Framebuffer& InertiaTarget() const { return inertiaTarget; }
    const FieldClock& Clock() const { return clock; }

    // Test and benchmark seam: the physics drawn another way.
    void SetPhysicsPathForTesting(PhysicsPath path) { physicsPath = path; }
    // Test and benchmark seam: the reveal's vote taken another way; its programs are made
    // again at the next reveal frame.
    void SetRevealPathForTesting(RevealPath path);

    // Test seam: when set, a target whose name it answers true for is not created.
    void SetCreationVetoForTesting(std::function<bool(const char* target)> veto) { creationVeto = std::move(veto); }
    // Test seam: the reveal program's fragment text, to exercise a failing compile; made
    // at the next reveal frame.
    void SetRevealSourceForTesting(std::string source);

private:
    // Release, create, and (when asked) clear to transparent black with the viewport
    // and clear colour put back; one way to make every field target.
    bool MakeTarget(ffglex::Framebuffer& target, const char* name, int w, int h, GLenum format, bool clear);
    bool TargetsComplete() const;
    bool MakePhysicsFramebuffers();
    void ReleasePhysicsFramebuffers();
    bool EnsureStabTargets(int w, int h);
    void StartRevealPrograms();
    bool FinishRevealPrograms();
    void ReleaseRevealPrograms();
    bool EnsureRevealReady(int w, int h);
    bool MakeChangeTargets(int w, int h);
    void ReleaseRevealTargets();
    void StabilisePass(const FrameInput& host, float edgeRetention, bool withChanges, float thr);
    void RevealPass(float thr, float motionDecay);

    const ffglex::FullscreenQuad* quad = nullptr;
    int maxTextureSize = 16384;
    ffglex::FramebufferBindings caller;  // what the passes restore (BeginFrame)
    bool motionEnabled = false;
    bool genericInertia = false;

    gpu::PassProgram maskProgram, blurProgram, smoothProgram, motionProgram, stabProgram, revealProgram, physProgram,
        inertiaProgram, physGradProgram, physDirectProgram;
    gpu::PassProgram stabChangesProgram;  // the stabilisation with the reveal's change flags
    RevealPath revealPath = RevealPath::ChangeFlags;
    PhysicsPath physicsPath = PhysicsPath::OneDrawGradients;
    bool revealProgramFailed = false;
    bool programsStarted = false;
    bool revealStarted = false;

    ffglex::Framebuffer maskTarget;  // mask pass output, then the vertical blur's
    ffglex::Framebuffer blurTarget;  // horizontal blur output
    PingPong maskFields;
    PingPong motion;
    PingPong phys;  // physField; its index and warm-up serve `spring` too
    ffglex::Framebuffer spring[2];  // rg spring velocity, b soft mask, a luma of the frame that wrote it
    GLuint physBoth[2] = {0, 0};  // spring[k] and phys.targets[k] as colour attachments 0 and 1
    ffglex::Framebuffer gradTarget;  // RGBA32F: signal gradient x, y and its change per second
    ffglex::Framebuffer inertiaTarget;
    PingPong stab;
    PingPong reveal;
    ffglex::Framebuffer changeTarget;  // r: this texel changed since the last frame (reveal frames)
    GLuint stabChanges[2] = {0, 0};  // stab.targets[k] and changeTarget as colour attachments 0 and 1
    ffglex::Framebuffer emptyReveal;  // kEmptyRevealSide square, cleared: a trail of zero

    int fieldWidth = 0, fieldHeight = 0;
    int stabWidth = 0, stabHeight = 0;
    bool stabActive = false;  // the stabilisation ran on the previous frame
    bool revealActive = false;  // the motion reveal was on on the previous frame
    bool revealRan = false;  // this frame's reveal pass ran
    FieldClock clock;

    std::function<bool(const char*)> creationVeto;
    std::string revealSourceOverride;
};

}  // namespace fields
