// Body physics at field resolution: a regularised Lucas-Kanade flow on the tracked signal
// (soft mask with a quarter of luma), blended with the neighbours' velocities so limbs
// move as a whole, drives a damped spring (about 1.6 Hz, damping ratio 0.35) whose
// displacement lags the body when it accelerates and overshoots when it stops.
//
// One program computes both outputs and is drawn twice: stage 0 writes the spring state
// (rg spring velocity, b soft mask, a luma, the signal the next frame differentiates
// against), stage 1 the physics field (rg body velocity, ba displacement). Caps: flow
// 4 uv/s per component, acceleration 6 uv/s^2, displacement 0.08 uv.
#include "fields/field_geometry.h"
#include "fields/field_set.h"
#include "fields/field_shaders.h"

namespace fields {

const char* const kPhysFS = R"(#version 410 core
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;
in vec2 uv;
out vec4 fragColor;
float sig( vec2 p ) { vec4 f = texture( fieldTex, p ); return 0.75 * f.g + 0.25 * f.a; }
void main()
{
    vec2 e = fieldTexel;
    vec4 F = texture( fieldTex, uv );
    vec4 Pp = texture( physTex, uv );
    vec4 Vp = texture( physVTex, uv );

    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for ( int j = -2; j <= 2; ++j )
        for ( int i = -2; i <= 2; ++i )
        {
            vec2 q = uv + vec2( float( i ), float( j ) ) * e * 1.5;
            float gx = ( sig( q + vec2( e.x, 0.0 ) ) - sig( q - vec2( e.x, 0.0 ) ) ) / ( 2.0 * e.x );
            float gy = ( sig( q + vec2( 0.0, e.y ) ) - sig( q - vec2( 0.0, e.y ) ) ) / ( 2.0 * e.y );
            vec4 v = texture( physVTex, q );
            float tq = ( sig( q ) - ( 0.75 * v.b + 0.25 * v.a ) ) / dt;
            float w = exp( -float( i * i + j * j ) * 0.25 );
            sxx += gx * gx * w;
            sxy += gx * gy * w;
            syy += gy * gy * w;
            sxt += gx * tq * w;
            syt += gy * tq * w;
        }
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 0.001;
    float det = ( sxx + lambda ) * ( syy + lambda ) - sxy * sxy;
    vec2 vn = -vec2( ( syy + lambda ) * sxt - sxy * syt, ( sxx + lambda ) * syt - sxy * sxt ) / max( det, 0.000001 );
    vn = clamp( vn, -4.0, 4.0 );
    vn *= smoothstep( 0.03, 0.09, length( vn ) );
    float conf = smoothstep( 20.0, 200.0, tr ) * warm;

    vec2 nsum = vec2( 0.0 );
    float nw = 0.0;
    for ( int n = 0; n < 8; ++n )
    {
        float an = 6.2831853 * float( n ) / 8.0;
        vec2 qn = uv + vec2( cos( an ), sin( an ) ) * e * 2.5;
        float wn = 0.3 + texture( fieldTex, qn ).g;
        nsum += wn * texture( physTex, qn ).rg;
        nw += wn;
    }
    vec2 nbr = nsum / nw;

    float inside = smoothstep( 0.3, 0.7, F.g );
    float keep = exp( -dt * ( 4.0 + ( 1.5 - 4.0 ) * inside ) );
    vec2 base = ( 0.65 * nbr + 0.35 * Pp.rg ) * keep;
    vec2 vel = ( base + ( vn - base ) * 0.6 * conf ) * warm;
    vec2 acc = clamp( ( vel - Pp.rg ) / dt, -6.0, 6.0 );
    const float k = 101.0;
    float c = 2.0 * 0.35 * sqrt( k );
    vec2 sv = Vp.rg + ( -k * Pp.ba - c * Vp.rg - 3.0 * inertia * acc ) * dt;
    vec2 D = clamp( Pp.ba + sv * dt, -0.08, 0.08 );
    fragColor = stage < 0.5 ? vec4( sv * warm, F.g, F.a ) : vec4( vel, D * warm );
}
)";

// Nine taps on a golden-angle spiral filling a disc of 0.04 picture heights, round on
// screen because x is scaled by the aspect; the main program takes the same taps itself
// on outputs small enough to afford them.
const char* const kInertiaFS = R"(#version 410 core
uniform sampler2D physTex;
uniform float aspYX;
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec2 sum = vec2( 0.0 );
    for ( int t = 0; t < 9; ++t )
    {
        float an = 2.39996 * float( t );
        float r = t == 0 ? 0.0 : 0.04 * sqrt( float( t ) / 8.0 );
        vec2 o = vec2( cos( an ) * r * aspYX, sin( an ) * r );
        float w = t == 0 ? 2.0 : 1.0;
        sum += w * texture( physTex, clamp( uv + o, 0.0, 1.0 ) ).ba;
    }
    fragColor = vec4( sum / 10.0, 0.0, 1.0 );
}
)";

void FieldSet::PhysicsPasses(float inertia) {
    enum { kFieldTexel, kDt, kWarm, kInertia, kStage };
    for (int stage = 0; stage < 2; ++stage) {
        const ffglex::Framebuffer& target = stage == 0 ? spring[phys.index ^ 1] : phys.Next();
        ScopedPass pass(target, physProgram);
        pass.Bind(0, MaskField());
        pass.Bind(1, phys.Newest().GetTexture());
        pass.Bind(2, spring[phys.index].GetTexture());
        SetUniform(physProgram[kFieldTexel], kFieldTexelX, FieldTexelY());
        SetUniform(physProgram[kDt], clock.frameDt);
        SetUniform(physProgram[kWarm], phys.warm.Warm());
        SetUniform(physProgram[kInertia], inertia);
        SetUniform(physProgram[kStage], static_cast<float>(stage));
        quad->Draw();
    }
    phys.Flip();
    phys.warm.Step();
}

void FieldSet::InertiaLowPass(float aspectYX) {
    if (!inertiaTarget.Exists() || !inertiaProgram.IsReady()) return;
    enum { kAspYX };
    ScopedPass pass(inertiaTarget, inertiaProgram);
    pass.Bind(0, PhysField());
    SetUniform(inertiaProgram[kAspYX], aspectYX);
    quad->Draw();
}

}  // namespace fields
