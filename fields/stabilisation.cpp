// Stabilisation and motion reveal, at the input's own resolution (lowered to the working
// size under a reduced render scale), and only on frames that need them: subject scope
// with edge smoothing, or the motion reveal on.
//
// The stabilised copy steadies a keyed subject's flickering alpha and replaces the host's
// texture as the frame input. The reveal compares this stabilised frame with the previous
// one and keeps a fading trail of where the picture changed.
#include "fields/field_set.h"
#include "fields/field_shaders.h"
#include "fx/pass_shaders.h"

#include <algorithm>

namespace fields {

// Alpha moves towards the input by amin per frame; a jump of 0.45 or more is taken at
// once. Where the alpha is too small to carry a colour, the previous colour is kept.
const char* const kStabFS = R"(#version 410 core
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec4 c = texture( inputTexture, uv );
    vec4 p = texture( prevTex, uv );
    float k = clamp( amin + smoothstep( 0.1, 0.45, abs( c.a - p.a ) ), 0.0, 1.0 );
    float as = warm > 0.5 ? p.a + ( c.a - p.a ) * k : c.a;
    vec3 col = c.a > 0.02 ? c.rgb / c.a : ( p.a > 0.001 ? p.rgb / p.a : vec3( 0.0 ) );
    fragColor = vec4( col * as, as );
}
)";

// A texel moves when at least three of its 3 x 3 neighbours changed by thr (full
// strength at five), so isolated noisy pixels never count.
const char* const kRevealFS = R"(#version 410 core
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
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
    for ( int j = -1; j <= 1; ++j )
        for ( int i = -1; i <= 1; ++i )
        {
            vec2 q = uv + vec2( float( i ), float( j ) ) * texel;
            vec4 c = texture( curTex, q );
            vec4 p = texture( prevTex, q );
            float change = max( abs( lum( c ) - lum( p ) ), 0.8 * abs( c.a - p.a ) );
            n += change >= thr ? 1.0 : 0.0;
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
    StabilisePass(host, s.edgeRetention);
    if (revealReady) RevealPass(s.motion.sens, s.motion.decay);

    FrameInput stabilised = host;
    stabilised.texture = stab.Newest().GetTexture();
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
    reveal.Release();
    stabWidth = w;
    stabHeight = h;
    stab.warm.Reset();
    reveal.warm.Reset();
    return second;
}

bool FieldSet::EnsureRevealReady(int w, int h) {
    if (!revealProgram.IsReady()) {
        if (revealProgramFailed) return false;
        const char* source = revealSourceOverride.empty() ? kRevealFS : revealSourceOverride.c_str();
        revealProgramFailed = !revealProgram.Build(source, {"curTex", "prevTex", "histTex"},
                                                   {"texel", "thr", "decay", "warm"});
        if (revealProgramFailed) return false;
    }
    if (reveal.targets[0].Exists() && reveal.targets[1].Exists()) return true;
    reveal.warm.Reset();
    // Cleared: the first cold frames decay the trail they read, which must start empty.
    if (MakeTarget(reveal.targets[0], "reveal0", w, h, GL_RGBA8, true) &&
        MakeTarget(reveal.targets[1], "reveal1", w, h, GL_RGBA8, true))
        return true;
    reveal.Release();
    return false;
}

void FieldSet::StabilisePass(const FrameInput& host, float edgeRetention) {
    enum { kAmin, kWarm };
    {
        ScopedPass pass(stab.Next(), stabProgram, caller);
        pass.Bind(0, host.texture);
        pass.Bind(1, stab.Newest().GetTexture());
        SetUniform(stabProgram[kAmin], 1.0f - edgeRetention);
        SetUniform(stabProgram[kWarm], stab.warm.Warm());
        quad->Draw();
    }
    stab.Flip();
    stab.warm.Step();
}

void FieldSet::RevealPass(float motionSens, float motionDecay) {
    enum { kTexel, kThr, kDecay, kWarm };
    {
        ScopedPass pass(reveal.Next(), revealProgram, caller);
        pass.Bind(0, stab.Newest().GetTexture());
        pass.Bind(1, stab.Next().GetTexture());
        pass.Bind(2, reveal.Newest().GetTexture());
        SetUniform(revealProgram[kTexel], 1.0f / static_cast<float>(stabWidth), 1.0f / static_cast<float>(stabHeight));
        SetUniform(revealProgram[kThr], 0.14f - 0.11f * motionSens);
        SetUniform(revealProgram[kDecay], TrailDecay(motionDecay, clock.frameDt));
        // Live only once both this pass and the stabilisation it compares are warm.
        SetUniform(revealProgram[kWarm], reveal.warm.count < 1 && stab.warm.count < 1 ? 1.0f : 0.0f);
        quad->Draw();
    }
    reveal.Flip();
    reveal.warm.Step();
    revealRan = true;
}

}  // namespace fields
