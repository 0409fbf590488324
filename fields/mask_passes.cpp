// The mask field: subject coverage and luma from the frame input, blurred at two radii in
// two separable passes, then smoothed over time into maskField.
#include "fields/field_set.h"
#include "fields/field_geometry.h"
#include "fields/field_shaders.h"

namespace fields {

// Four taps a quarter of a field texel diagonally from the texel centre, instead of every
// input pixel. mode: 0 alpha, 1 luma key (+-0.04 ramp, transparent texels 0), 2 full frame.
const char* const kMaskFS = R"(#version 410 core
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int( maskMode + 0.5 );
    float m = 0.0;
    float l = 0.0;
    for ( int k = 0; k < 4; ++k )
    {
        vec2 p = uv + vec2( ( k & 1 ) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y );
        vec4 c = texture( inputTexture, clamp( p, 0.0, 1.0 ) * maxUV );
        vec3 s = c.a > 0.0001 ? c.rgb / c.a : vec3( 0.0 );
        float y = dot( s, vec3( 0.299, 0.587, 0.114 ) );
        float v = c.a;
        if ( mode == 1 )
            v = smoothstep( lumaKey - 0.04, lumaKey + 0.04, y ) * ( c.a < 0.0001 ? 0.0 : 1.0 );
        else if ( mode == 2 )
            v = 1.0;
        m += v;
        l += y * c.a;
    }
    fragColor = vec4( m * 0.25, 0.0, 0.0, l * 0.25 );
}
)";

// Both kernels in one pass: g gets sigma 2 texels (9 taps), b sigma 12 texels (15 taps
// every third texel). The horizontal pass blurs r into g and b, the vertical pass blurs
// those; r and a pass through.
const char* const kBlurFS = R"(#version 410 core
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec4 c = texture( src, uv );
    bool hor = passIndex < 0.5;
    float ss = 0.0;
    float sw = 0.0;
    for ( int i = -4; i <= 4; ++i )
    {
        float w = exp( -float( i * i ) / 8.0 );
        vec4 s = texture( src, uv + dir * float( i ) );
        ss += w * ( hor ? s.r : s.g );
        sw += w;
    }
    float ls = 0.0;
    float lw = 0.0;
    for ( int i = -7; i <= 7; ++i )
    {
        float w = exp( -float( i * i ) / 32.0 );
        vec4 s = texture( src, uv + dir * float( i ) * 3.0 );
        ls += w * ( hor ? s.r : s.b );
        lw += w;
    }
    fragColor = vec4( c.r, ss / sw, ls / lw, c.a );
}
)";

// A still texel keeps 1 - amin of its previous value per frame; a channel that changes by
// 0.35 or more follows at once. Cold frames pass the current field through.
const char* const kFieldSmoothFS = R"(#version 410 core
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec4 c = texture( curTex, uv );
    vec4 p = texture( prevTex, uv );
    vec4 a = clamp( amin + smoothstep( 0.06, 0.35, abs( c - p ) ), 0.0, 1.0 );
    fragColor = warm > 0.5 ? p + ( c - p ) * a : c;
}
)";

void FieldSet::MaskPasses(const FrameInput& input, float maskMode, float lumaKey, float edgeSmooth,
                          float edgeRetention) {
    enum { kMaxUV, kFieldTexel, kMaskMode, kLumaKey };
    {
        gpu::ScopedPass pass(maskTarget, maskProgram, caller);
        pass.Bind(0, input.texture, input.sampler);
        gpu::SetUniform(maskProgram[kMaxUV], input.maxU, input.maxV);
        gpu::SetUniform(maskProgram[kFieldTexel], FieldTexelX(), FieldTexelY());
        gpu::SetUniform(maskProgram[kMaskMode], maskMode);
        gpu::SetUniform(maskProgram[kLumaKey], lumaKey);
        quad->Draw();
    }

    enum { kDir, kPassIndex };
    {
        gpu::ScopedPass pass(blurTarget, blurProgram, caller);
        pass.Bind(0, maskTarget.GetTexture());
        gpu::SetUniform(blurProgram[kDir], FieldTexelX(), 0.0f);
        gpu::SetUniform(blurProgram[kPassIndex], 0.0f);
        quad->Draw();
    }
    {
        gpu::ScopedPass pass(maskTarget, blurProgram, caller);
        pass.Bind(0, blurTarget.GetTexture());
        gpu::SetUniform(blurProgram[kDir], 0.0f, FieldTexelY());
        gpu::SetUniform(blurProgram[kPassIndex], 1.0f);
        quad->Draw();
    }

    enum { kAmin, kWarm };
    {
        gpu::ScopedPass pass(maskFields.Next(), smoothProgram, caller);
        pass.Bind(0, maskTarget.GetTexture());
        pass.Bind(1, maskFields.Newest().GetTexture());
        gpu::SetUniform(smoothProgram[kAmin], edgeSmooth > 0.001f ? 1.0f - edgeRetention : 1.0f);
        gpu::SetUniform(smoothProgram[kWarm], maskFields.warm.Warm());
        quad->Draw();
    }
    maskFields.Flip();
    maskFields.warm.Step();
}

}  // namespace fields
