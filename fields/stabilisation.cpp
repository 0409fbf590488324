// Stabilisation and motion reveal, at the input's own resolution (lowered to the working
// size under a reduced render scale), and only on frames that need them: subject scope
// with edge smoothing, or the motion reveal on.
//
// The stabilised copy steadies a keyed subject's flickering alpha and replaces the host's
// texture as the frame input. The reveal compares this stabilised frame with the previous
// one and keeps a fading trail of where the picture changed.
#include "fields/field_set.h"

#include "ffgl/draw_state.h"
#include "fields/field_shaders.h"
#include "gpu/pass_shaders.h"

#include <algorithm>
#include <iterator>

namespace fields {

// Alpha moves towards the input by amin per frame; a jump of 0.45 or more is taken at
// once. Where the alpha is too small to carry a colour, the previous colour is kept.
//
// With STAB_CHANGES (frames with the motion reveal) the pass also writes, per texel,
// whether this frame's stored picture changed from the last one by the reveal's test,
// so that the reveal's 3 x 3 vote reads one flag per neighbour instead of two pictures.
// The test must see what the reveal would read back: the RGBA8 bytes. `stored` is the
// byte the store makes of a value (nearest, ties to even, of the clamped value times 255)
// as the texture unit reads it again (the byte times the float nearest 1/255); both are
// checked against the store and the texture unit themselves.
const char* const kStabFS = R"(#version 410 core
#ifndef STAB_CHANGES
#define STAB_CHANGES 0
#endif
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
uniform float thr;
in vec2 uv;
layout( location = 0 ) out vec4 fragColor;
#if STAB_CHANGES
layout( location = 1 ) out vec4 changed;
vec4 stored( vec4 v ) { return roundEven( clamp( v, 0.0, 1.0 ) * 255.0 ) * ( 1.0 / 255.0 ); }
float lum( vec4 c ) { return dot( c.rgb, vec3( 0.299, 0.587, 0.114 ) ); }
#endif
void main()
{
    vec4 c = texture( inputTexture, uv );
    vec4 p = texture( prevTex, uv );
    float k = clamp( amin + smoothstep( 0.1, 0.45, abs( c.a - p.a ) ), 0.0, 1.0 );
    float as = warm > 0.5 ? p.a + ( c.a - p.a ) * k : c.a;
    vec3 col = c.a > 0.02 ? c.rgb / c.a : ( p.a > 0.001 ? p.rgb / p.a : vec3( 0.0 ) );
    fragColor = vec4( col * as, as );
#if STAB_CHANGES
    vec4 s = stored( fragColor );
    float change = max( abs( lum( s ) - lum( p ) ), 0.8 * abs( s.a - p.a ) );
    changed = vec4( change >= thr ? 1.0 : 0.0, 0.0, 0.0, 1.0 );
#endif
}
)";

std::string StabilisationProgramText(bool changes) {
    std::string text = kStabFS;
    if (changes) text.insert(text.find('\n') + 1, "#define STAB_CHANGES 1\n");
    return text;
}

// A texel moves when at least three of its 3 x 3 neighbours changed by thr (full
// strength at five), so isolated noisy pixels never count. Each neighbour's verdict comes
// from the stabilisation pass (changeTex), fetched texel by texel with the edge repeated:
// the vote's samples fall on the neighbours' centres, where filtering with clamp to edge
// gives those texels themselves, so the filter's work can be skipped. REVEAL_DIFFERENCES
// forms the verdicts here instead from both stored pictures, sampled as before: the
// reference the flags are tested against.
const char* const kRevealFS = R"(#version 410 core
#ifndef REVEAL_DIFFERENCES
#define REVEAL_DIFFERENCES 0
#endif
uniform sampler2D changeTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform sampler2D curTex;
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;
in vec2 uv;
out vec4 fragColor;
float lum( vec4 c ) { return dot( c.rgb, vec3( 0.299, 0.587, 0.114 ) ); }
void main()
{
    float n = 0.0;
#if !REVEAL_DIFFERENCES
    ivec2 own = ivec2( gl_FragCoord.xy );
    ivec2 last = textureSize( changeTex, 0 ) - 1;
#endif
    for ( int j = -1; j <= 1; ++j )
        for ( int i = -1; i <= 1; ++i )
        {
            vec2 q = uv + vec2( float( i ), float( j ) ) * texel;
#if REVEAL_DIFFERENCES
            vec4 c = texture( curTex, q );
            vec4 p = texture( prevTex, q );
            float change = max( abs( lum( c ) - lum( p ) ), 0.8 * abs( c.a - p.a ) );
            n += change >= thr ? 1.0 : 0.0;
#else
            n += texelFetch( changeTex, clamp( own + ivec2( i, j ), ivec2( 0 ), last ), 0 ).r > 0.5 ? 1.0 : 0.0;
#endif
        }
    float raw = smoothstep( 2.5, 5.0, n ) * warm;
    float hb = 0.5 * texture( histTex, uv ).r +
               0.125 * ( texture( histTex, uv + vec2( 2.0 * texel.x, 0.0 ) ).r +
                         texture( histTex, uv - vec2( 2.0 * texel.x, 0.0 ) ).r +
                         texture( histTex, uv + vec2( 0.0, 2.0 * texel.y ) ).r +
                         texture( histTex, uv - vec2( 0.0, 2.0 * texel.y ) ).r );
    float h = max( raw, hb * decay );
    fragColor = vec4( h, raw, 0.0, 1.0 );
}
)";

std::string RevealProgramText(bool differences) {
    std::string text = kRevealFS;
    if (differences) text.insert(text.find('\n') + 1, "#define REVEAL_DIFFERENCES 1\n");
    return text;
}

FrameInput FieldSet::Stabilise(const FrameInput& host, const StabiliseSettings& s) {
    revealRan = false;
    const bool subjectSmoothing = s.scope >= 0.5f && s.edgeSmooth > 0.001f;
    if (!s.revealOn && !subjectSmoothing) {
        stabActive = false;
        revealActive = false;
        return host;
    }
    if (!stabActive) {
        stab.warm.Reset();
        reveal.warm.Reset();
    }
    if (s.revealOn) {
        if (!revealActive) reveal.warm.Reset();
        revealActive = true;
    } else {
        revealActive = false;
    }
    stabActive = true;

    int w = std::max(1, host.storageWidth);
    int h = std::max(1, host.storageHeight);
    if (s.renderScale < 0.999f) {
        w = std::min(w, s.renderWidth);
        h = std::min(h, s.renderHeight);
    }
    if (!EnsureStabTargets(w, h)) return host;

    const bool revealReady = s.revealOn && EnsureRevealReady(w, h);
    const float thr = 0.14f - 0.11f * s.motion.sens;
    StabilisePass(host, s.edgeRetention, revealReady && revealPath == RevealPath::ChangeFlags, thr);
    if (revealReady) RevealPass(thr, s.motion.decay);

    FrameInput stabilised = host;
    stabilised.texture = stab.Newest().GetTexture();
    stabilised.sampler = 0;
    return stabilised;
}

// Both stabilisation targets are checked, not only the first: one that failed alone is
// made again on the next frame instead of staying missing until the size changes. They
// start cleared: a cold frame still takes the previous colour where the input's alpha is
// too small to carry one, and that must not be whatever the new texture held.
bool FieldSet::EnsureStabTargets(int w, int h) {
    if (w == stabWidth && h == stabHeight && stab.BothExist()) return true;
    const bool first = MakeTarget(stab.targets[0], "stab0", w, h, GL_RGBA8, true);
    const bool second = first && MakeTarget(stab.targets[1], "stab1", w, h, GL_RGBA8, true);
    if (!first) stab.targets[1].Release();
    ReleaseRevealTargets();
    stabWidth = w;
    stabHeight = h;
    stab.warm.Reset();
    reveal.warm.Reset();
    return second;
}

void FieldSet::PrepareStabilisation(int w, int h) {
    if (!EnsureStabTargets(std::max(1, w), std::max(1, h))) return;
    if (motionEnabled && revealProgram.IsReady()) EnsureRevealReady(stabWidth, stabHeight);
}

void FieldSet::StartRevealPrograms() {
    const bool flags = revealPath == RevealPath::ChangeFlags;
    const std::string source = revealSourceOverride.empty() ? RevealProgramText(!flags) : revealSourceOverride;
    revealProgram.Start(source.c_str());
    if (flags) stabChangesProgram.Start(StabilisationProgramText(true).c_str());
}

bool FieldSet::FinishRevealPrograms() {
    const bool flags = revealPath == RevealPath::ChangeFlags;
    revealProgramFailed =
        !revealProgram.Finish({"changeTex", "prevTex", "histTex", "curTex"}, {"texel", "thr", "decay", "warm"}) ||
        (flags && !stabChangesProgram.Finish({"inputTexture", "prevTex"}, {"amin", "warm", "thr"}));
    if (revealProgramFailed) ReleaseRevealPrograms();
    return !revealProgramFailed;
}

void FieldSet::ReleaseRevealPrograms() {
    revealProgram.Release();
    stabChangesProgram.Release();
}

void FieldSet::SetRevealPathForTesting(RevealPath path) {
    revealPath = path;
    ReleaseRevealPrograms();
    revealProgramFailed = false;
}

void FieldSet::SetRevealSourceForTesting(std::string source) {
    revealSourceOverride = std::move(source);
    ReleaseRevealPrograms();
    revealProgramFailed = false;
}

// Built at initialisation; here only when a seam asked for other programs, or after a
// failure was forgotten by Clean.
bool FieldSet::EnsureRevealReady(int w, int h) {
    const bool flags = revealPath == RevealPath::ChangeFlags;
    if (!revealProgram.IsReady() || (flags && !stabChangesProgram.IsReady())) {
        if (revealProgramFailed) return false;
        StartRevealPrograms();
        if (!FinishRevealPrograms()) return false;
    }
    if (reveal.targets[0].Exists() && reveal.targets[1].Exists() && (!flags || stabChanges[0])) return true;
    reveal.warm.Reset();
    // Cleared: the first cold frames decay the trail they read, which must start empty.
    if (MakeTarget(reveal.targets[0], "reveal0", w, h, GL_RGBA8, true) &&
        MakeTarget(reveal.targets[1], "reveal1", w, h, GL_RGBA8, true) && (!flags || MakeChangeTargets(w, h)))
        return true;
    ReleaseRevealTargets();
    return false;
}

// The change flags are only ever read in the frame that wrote them, so one target serves
// both stabilisation targets: one framebuffer per side draws the picture and the flags.
bool FieldSet::MakeChangeTargets(int w, int h) {
    if (!MakeTarget(changeTarget, "changes", w, h, GL_RGBA8, false)) return false;
    if (creationVeto && creationVeto("stabChanges")) return false;
    glGenFramebuffers(2, stabChanges);
    static const GLenum kBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    static_assert(std::size(kBuffers) <= ffglex::kMaxDrawBuffers, "the draw state covers every output");
    bool complete = true;
    for (int k = 0; k < 2; ++k) {
        ffglex::ScopedFBOBinding bind(stabChanges[k]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, stab.targets[k].GetTexture(), 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, changeTarget.GetTexture(), 0);
        glDrawBuffers(2, kBuffers);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    return complete;
}

void FieldSet::ReleaseRevealTargets() {
    reveal.Release();
    changeTarget.Release();
    if (stabChanges[0] || stabChanges[1]) glDeleteFramebuffers(2, stabChanges);
    stabChanges[0] = stabChanges[1] = 0;
}

void FieldSet::StabilisePass(const FrameInput& host, float edgeRetention, bool withChanges, float thr) {
    enum { kAmin, kWarm, kThr };
    gpu::PassProgram& program = withChanges ? stabChangesProgram : stabProgram;
    {
        gpu::ScopedPass pass(stab.Next(), program, caller);
        // The same target, with the change flags as a second output.
        if (withChanges) glBindFramebuffer(GL_FRAMEBUFFER, stabChanges[stab.index ^ 1]);
        pass.Bind(0, host.texture, host.sampler);
        pass.Bind(1, stab.Newest().GetTexture());
        gpu::SetUniform(program[kAmin], 1.0f - edgeRetention);
        gpu::SetUniform(program[kWarm], stab.warm.Warm());
        gpu::SetUniform(program[kThr], thr);
        quad->Draw();
    }
    stab.Flip();
    stab.warm.Step();
}

void FieldSet::RevealPass(float thr, float motionDecay) {
    enum { kTexel, kThr, kDecay, kWarm };
    {
        gpu::ScopedPass pass(reveal.Next(), revealProgram, caller);
        if (revealPath == RevealPath::ChangeFlags) {
            pass.Bind(0, changeTarget.GetTexture());
        } else {
            pass.Bind(3, stab.Newest().GetTexture());
            pass.Bind(1, stab.Next().GetTexture());
        }
        pass.Bind(2, reveal.Newest().GetTexture());
        gpu::SetUniform(revealProgram[kTexel], 1.0f / static_cast<float>(stabWidth), 1.0f / static_cast<float>(stabHeight));
        gpu::SetUniform(revealProgram[kThr], thr);
        gpu::SetUniform(revealProgram[kDecay], TrailDecay(motionDecay, clock.frameDt));
        // Live only once both this pass and the stabilisation it compares are warm.
        gpu::SetUniform(revealProgram[kWarm], reveal.warm.count < 1 && stab.warm.count < 1 ? 1.0f : 0.0f);
        quad->Draw();
    }
    reveal.Flip();
    reveal.warm.Step();
    revealRan = true;
}

}  // namespace fields
