// The motion history at field size: this frame's field luma against the luma the history
// stored, a soft threshold set by Motion_Sens, and a trail that spreads into its
// neighbours while it fades, so moving limbs read as solid regions.
#include "fields/field_geometry.h"
#include "fields/field_set.h"
#include "fields/field_shaders.h"

namespace fields {

// thr runs from 0.14 (sens 0) to 0.012 (sens 1); full strength at 2.5 thr + 0.02.
const char* const kMotionFS = R"(#version 410 core
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;
in vec2 uv;
out vec4 fragColor;
float lumaAt( vec2 p )
{
    vec4 c = texture( inputTexture, clamp( p, 0.0, 1.0 ) * maxUV );
    return dot( c.rgb, vec3( 0.299, 0.587, 0.114 ) );
}
void main()
{
    vec2 o = fieldTexel * 0.25;
    float lc = ( lumaAt( uv + vec2( -o.x, -o.y ) ) + lumaAt( uv + vec2( o.x, -o.y ) ) +
                 lumaAt( uv + vec2( -o.x, o.y ) ) + lumaAt( uv + vec2( o.x, o.y ) ) ) * 0.25;
    vec4 p = texture( prevTex, uv );
    float thr = 0.14 + ( 0.012 - 0.14 ) * sens;
    float raw = smoothstep( thr, 2.5 * thr + 0.02, abs( lc - p.b ) ) * warm;
    float nb = ( texture( prevTex, uv + vec2( fieldTexel.x, 0.0 ) ).r +
                 texture( prevTex, uv - vec2( fieldTexel.x, 0.0 ) ).r +
                 texture( prevTex, uv + vec2( 0.0, fieldTexel.y ) ).r +
                 texture( prevTex, uv - vec2( 0.0, fieldTexel.y ) ).r ) * 0.25;
    float hist = max( raw, ( p.r + ( nb - p.r ) * 0.5 ) * decay );
    fragColor = vec4( hist, raw, lc, 1.0 );
}
)";

void FieldSet::MotionPass(const FrameInput& input, float motionSens, float motionDecay) {
    enum { kMaxUV, kFieldTexel, kSens, kDecay, kWarm };
    {
        gpu::ScopedPass pass(motion.Next(), motionProgram, caller);
        pass.Bind(0, input.texture, input.sampler);
        pass.Bind(1, motion.Newest().GetTexture());
        gpu::SetUniform(motionProgram[kMaxUV], input.maxU, input.maxV);
        gpu::SetUniform(motionProgram[kFieldTexel], FieldTexelX(), FieldTexelY());
        gpu::SetUniform(motionProgram[kSens], motionSens);
        gpu::SetUniform(motionProgram[kDecay], TrailDecay(motionDecay, clock.frameDt));
        gpu::SetUniform(motionProgram[kWarm], motion.warm.Warm());
        quad->Draw();
    }
    motion.Flip();
    motion.warm.Step();
}

}  // namespace fields
