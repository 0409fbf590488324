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

// Both stages' results come out of one evaluation: fragColor is stage 0's (the spring)
// or stage 1's (the physics) by `stage`, physColor is always the physics. Drawn once into
// both targets at once, or once per stage into one target each; the arithmetic is the same.
//
// With PHYS_GRADIENTS the window reads the tracked signal's central differences and its
// temporal difference from a pre-pass (kPhysGradFS) instead of forming them from six reads
// per window point. Bilinear filtering is linear and the difference steps are whole
// texels, so the two agree up to float rounding, except within about four texels of the
// field's border, where clamp-to-edge applies to the signal in one and to its differences
// in the other.
const char* const kPhysFS = R"(#version 410 core
#ifndef PHYS_GRADIENTS
#define PHYS_GRADIENTS 0
#endif
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform sampler2D gradTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;
in vec2 uv;
layout( location = 0 ) out vec4 fragColor;
layout( location = 1 ) out vec4 physColor;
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
#if PHYS_GRADIENTS
            vec3 g = texture( gradTex, q ).xyz;
            float gx = g.x;
            float gy = g.y;
            float tq = g.z;
#else
            float gx = ( sig( q + vec2( e.x, 0.0 ) ) - sig( q - vec2( e.x, 0.0 ) ) ) / ( 2.0 * e.x );
            float gy = ( sig( q + vec2( 0.0, e.y ) ) - sig( q - vec2( 0.0, e.y ) ) ) / ( 2.0 * e.y );
            vec4 v = texture( physVTex, q );
            float tq = ( sig( q ) - ( 0.75 * v.b + 0.25 * v.a ) ) / dt;
#endif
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
    vec4 springOut = vec4( sv * warm, F.g, F.a );
    vec4 physOut = vec4( vel, D * warm );
    fragColor = stage < 0.5 ? springOut : physOut;
    physColor = physOut;
}
)";

std::string PhysicsProgramText(bool gradients) {
    std::string text = kPhysFS;
    if (gradients) text.insert(text.find('\n') + 1, "#define PHYS_GRADIENTS 1\n");
    return text;
}

// Per field texel: the tracked signal's central differences (signal per field uv) and its
// change since the frame that wrote the spring state (signal per second). RGBA32F.
const char* const kPhysGradFS = R"(#version 410 core
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
in vec2 uv;
out vec4 fragColor;
float sig( vec2 p ) { vec4 f = texture( fieldTex, p ); return 0.75 * f.g + 0.25 * f.a; }
void main()
{
    vec2 e = fieldTexel;
    float gx = ( sig( uv + vec2( e.x, 0.0 ) ) - sig( uv - vec2( e.x, 0.0 ) ) ) / ( 2.0 * e.x );
    float gy = ( sig( uv + vec2( 0.0, e.y ) ) - sig( uv - vec2( 0.0, e.y ) ) ) / ( 2.0 * e.y );
    vec4 v = texture( physVTex, uv );
    float tq = ( sig( uv ) - ( 0.75 * v.b + 0.25 * v.a ) ) / dt;
    fragColor = vec4( gx, gy, tq, 0.0 );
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
    const bool gradients = physicsPath != PhysicsPath::TwoDrawsDirect && physicsPath != PhysicsPath::OneDrawDirect;
    gpu::PassProgram& program = gradients ? physProgram : physDirectProgram;
    if (!gradients && !program.IsReady() &&
        !program.Build(PhysicsProgramText(false).c_str(), {"fieldTex", "physTex", "physVTex", "gradTex"},
                       {"fieldTexel", "dt", "warm", "inertia", "stage"}))
        return;

    if (gradients) {
        enum { kGradTexel, kGradDt };
        gpu::ScopedPass pass(gradTarget, physGradProgram, caller);
        pass.Bind(0, MaskField());
        pass.Bind(1, spring[phys.index].GetTexture());
        gpu::SetUniform(physGradProgram[kGradTexel], FieldTexelX(), FieldTexelY());
        gpu::SetUniform(physGradProgram[kGradDt], clock.frameDt);
        quad->Draw();
    }

    const auto draw = [&](float stage) {
        ffglex::ScopedShaderBinding use(program.GetGLID());
        ffglex::ScopedTextureUnits units;
        units.Bind(0, MaskField());
        units.Bind(1, phys.Newest().GetTexture());
        units.Bind(2, spring[phys.index].GetTexture());
        if (gradients) units.Bind(3, gradTarget.GetTexture());
        gpu::SetUniform(program[kFieldTexel], FieldTexelX(), FieldTexelY());
        gpu::SetUniform(program[kDt], clock.frameDt);
        gpu::SetUniform(program[kWarm], phys.warm.Warm());
        gpu::SetUniform(program[kInertia], inertia);
        gpu::SetUniform(program[kStage], stage);
        quad->Draw();
    };
    const int next = phys.index ^ 1;
    glViewport(0, 0, fieldWidth, fieldHeight);
    if (physicsPath == PhysicsPath::TwoDrawsDirect) {
        {
            ffglex::ScopedFBOBinding bind(spring[next].GetGLID(), caller);
            draw(0.0f);
        }
        ffglex::ScopedFBOBinding bind(phys.targets[next].GetGLID(), caller);
        draw(1.0f);
    } else {
        // Stage 0's output to the spring target, stage 1's to the physics target, at once.
        ffglex::ScopedFBOBinding bind(physBoth[next], caller);
        draw(0.0f);
    }
    phys.Flip();
    phys.warm.Step();
}

void FieldSet::InertiaLowPass(float aspectYX) {
    if (!inertiaTarget.Exists() || !inertiaProgram.IsReady()) return;
    enum { kAspYX };
    gpu::ScopedPass pass(inertiaTarget, inertiaProgram, caller);
    pass.Bind(0, PhysField());
    gpu::SetUniform(inertiaProgram[kAspYX], aspectYX);
    quad->Draw();
}

}  // namespace fields
