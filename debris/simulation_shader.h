// The piece simulation, drawn once per state stage over a 96 x 1 target: each fragment
// is one piece, computes that piece's whole update from the current four stages, and
// writes the quarter named by `stage`. Positions are uv (bottom-left origin), sizes and
// depths in frame heights, velocities per second. Randomness comes only from h21 of the
// piece index and the per-frame seed.
#pragma once

namespace debris {

constexpr const char* kDebrisSimFS = R"glsl(#version 410 core
uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D physTex;
uniform sampler2D fieldTex;
uniform sampler2D motionTex;
uniform float useMotion, mSizeBy, mRest, mFric, mCollide, mFloor, dt, amount, inertia, seed, stage, aspect;
uniform float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb;
in vec2 uv;
out vec4 fragColor;

float h21( vec2 p )
{
    p = fract( p * vec2( 123.34, 456.21 ) );
    p += dot( p, p + 45.32 );
    return fract( p.x * p.y );
}
float h21( float a, float b ) { return h21( vec2( a, b ) ); }

// Central differences of the wide mask (channel b), step 0.004 in uv.
vec2 wideMaskGradient( vec2 p )
{
    const vec2 dx = vec2( 0.004, 0.0 );
    const vec2 dy = vec2( 0.0, 0.004 );
    return vec2( texture( fieldTex, p + dx ).b - texture( fieldTex, p - dx ).b,
                 texture( fieldTex, p + dy ).b - texture( fieldTex, p - dy ).b );
}

void main()
{
    int i = int( gl_FragCoord.x );
    float fi = float( i );
    ivec2 texel = ivec2( i, 0 );
    vec4 s0 = texelFetch( s0Tex, texel, 0 );
    vec4 s1 = texelFetch( s1Tex, texel, 0 );
    vec4 s2 = texelFetch( s2Tex, texel, 0 );
    vec4 s3 = texelFetch( s3Tex, texel, 0 );
    vec2 p = s0.xy;
    vec2 v = s0.zw;
    float life = s1.x, g = s1.y, angle = s1.z, spin = s1.w;
    float size = s2.x, phase = s2.y;
    float L = s2.w > 0.1 ? s2.w : 1.0;
    float spawned = 0.0;
    float z = s3.x, vz = s3.y, tilt = s3.z, tiltSpeed = s3.w;

    if( life > 0.0 )
    {
        // Linear drag under gravity, solved exactly over the step: bigger pieces are
        // heavier for their area and fall faster.
        float sizeMid = 0.5 * ( mSizeMin + mSizeMax );
        float tau = mTau * clamp( size / max( sizeMid, 0.0001 ), 0.35, 2.8 );
        float k = exp( -dt / tau );
        vec2 T = vec2( 0.0, -g * tau );
        vec2 u = v;
        v = T + ( u - T ) * k;
        v += vec2( h21( fi, seed ) - 0.5, h21( seed, fi + 5.0 ) - 0.5 ) * mTurb * vec2( 1.0 / aspect, 1.0 ) * sqrt( dt ) * 4.0;
        p += T * dt + ( u - T ) * tau * ( 1.0 - k );

        // The body: only pieces near the subject's depth, after their first 0.08 s.
        if( mCollide > 0.0 && ( 1.0 - life ) * mLife > 0.08 && abs( z ) < 0.28 )
        {
            vec4 F = texture( fieldTex, p );
            if( F.r > 0.5 )
            {
                vec2 grad = wideMaskGradient( p );
                vec2 gP = vec2( grad.x / aspect, grad.y );
                float lambda = length( gP );
                if( lambda > 0.000001 )
                {
                    vec2 n = -gP / lambda;
                    vec2 vP = vec2( v.x * aspect, v.y );
                    vec2 bP = texture( physTex, p ).rg * 1.6;
                    bP.x *= aspect;
                    vec2 r = vP - bP;
                    float vn = dot( r, n );
                    if( vn < 0.0 )
                    {
                        vec2 vt = r - vn * n;
                        float rest = mRest * mCollide;
                        float fric = mFric * mCollide;
                        r = -rest * vn * n + vt * ( 1.0 - fric );
                        spin += ( vt.x * n.y - vt.y * n.x ) * 40.0 * fric;
                        tiltSpeed += abs( vn ) * 6.0 * fric;
                        vP = bP + r;
                        v = vec2( vP.x / aspect, vP.y );
                    }
                    float push = max( ( F.g - 0.5 ) * 0.03, 0.0 ) + 0.004;
                    p += vec2( n.x / aspect, n.y ) * push * mCollide;
                }
            }
        }

        // The floor, for pieces that fall.
        if( mFloor > 0.5 && mCollide > 0.0 && g > 0.05 )
        {
            float floorLine = 0.03 + size * 0.5;
            if( p.y < floorLine )
            {
                p.y = floorLine;
                if( v.y < 0.0 )
                {
                    v.y = -v.y * mRest;
                    if( v.y < 0.06 ) v.y = 0.0;
                    v.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tiltSpeed *= 0.3;
                }
                v.x *= exp( -dt * 6.0 * mFric );
                float lying = floor( tilt / 3.14159 + 0.5 ) * 3.14159;
                tilt += ( lying - tilt ) * 0.25;
            }
        }

        // The frame sides; there is no ceiling.
        if( mCollide > 0.0 )
        {
            if( p.x < 0.0 && v.x < 0.0 ) { p.x = 0.0; v.x = -v.x * mRest; }
            if( p.x > 1.0 && v.x > 0.0 ) { p.x = 1.0; v.x = -v.x * mRest; }
        }

        vz *= k;
        z = clamp( z + vz * dt, -1.1, 3.0 );

        angle += spin * dt;
        spin *= exp( -dt / 1.5 );
        tilt += tiltSpeed * dt;
        tiltSpeed *= exp( -dt / 2.0 );

        life -= dt / ( mLife * L );
        if( !( p.x > -0.2 && p.x < 1.2 && p.y > -0.2 && p.y < 1.35 ) ) life = 0.0;
    }
    else if( h21( fi, seed ) < min( amount * 0.6 * mSpawn, 0.95 ) )
    {
        // Birth: the first of up to 24 random points of the frame that lies on the moving,
        // visible outline (or, for dripping materials, on its slow underside).
        float dripDraw = h21( fi + 3.0, seed * 2.3 );
        float hx = h21( fi, seed + 7.0 );
        float hy = h21( fi + 9.0, seed );
        float hz = h21( seed, fi * 3.0 );
        float hw = h21( seed * 0.7, fi + 11.0 );
        for( int t = 0; t < 24; ++t )
        {
            float ft = float( t );
            vec2 c = vec2( h21( fi * 1.37 + ft, seed * 1.1 ), h21( ft * 2.11 + fi, seed * 1.7 + 3.0 ) );
            vec2 bv = texture( physTex, c ).rg * 1.6;
            float speed = length( vec2( bv.x * aspect, bv.y ) );
            float edge = 1.0 - abs( texture( fieldTex, c ).b - 0.5 ) * 2.0;
            float motion = useMotion > 0.5 ? texture( motionTex, c ).r : 1.0;
            if( edge < 0.35 || motion < 0.3 || texture( fxTex, c ).a < 0.6 ) continue;
            vec2 grad = wideMaskGradient( c );
            float gradLength = length( grad );
            vec2 nout = gradLength > 0.00001 ? -grad / gradLength : vec2( 0.0 );
            bool drip = mDrip > 0.0 && nout.y < -0.55 && speed < 0.15;
            if( speed < 0.15 && !drip ) continue;
            if( drip && dripDraw > 0.25 ) continue;

            float s = smoothstep( 0.15, 1.2, speed );
            vec2 B = bv * mInherit * inertia;
            p = c;
            z = 0.0;
            life = 1.0;
            angle = 0.0;
            tilt = 0.0;
            spawned = 1.0;
            if( drip )
            {
                v = vec2( 0.0, -0.05 );
                vz = 0.0;
            }
            else
            {
                v = B + nout * mPop * ( 0.6 + 0.8 * hz ) * ( 0.5 + s ) * vec2( 1.0 / aspect, 1.0 ) * inertia
                    + vec2( hx - 0.5, hy - 0.5 ) * vec2( 0.14 / aspect, 0.14 ) * ( 0.5 + s );
                vz = ( hw - 0.5 ) * 2.0 * ( mPop * 1.8 + 0.15 ) * ( 0.4 + s ) * inertia;
            }
            g = ( mG >= 0.0 && mG < 0.5 ) ? 0.02 + 0.12 * hx : mG * ( 0.8 + 0.4 * hx );
            spin = ( hy - 0.5 ) * 2.0 * mSpin * ( 0.5 + s );
            tiltSpeed = ( hz - 0.5 ) * 2.0 * ( mSpin * 1.2 + 0.4 ) * ( 0.4 + s );
            float sMid = 0.5 * ( mSizeMin + mSizeMax );
            float aim = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = ( sMid + ( aim - sMid ) * s * abs( mSizeBy ) ) * ( 0.65 + 0.7 * hz );
            size *= exp( ( hw - 0.5 ) * 1.9 );
            size = clamp( size, mSizeMin * 0.4, mSizeMax * 2.0 );
            float mass = clamp( size / max( sMid, 0.0001 ), 0.4, 2.5 );
            if( !drip ) v = ( v - B ) / sqrt( mass ) + B * ( 0.7 + 0.6 * fract( hy * 5.3 ) );
            L = 0.6 + 0.8 * fract( hx * 7.31 + hw );
            phase = hx * 97.0;
            break;
        }
    }

    if( stage < 0.5 ) fragColor = vec4( p, v );
    else if( stage < 1.5 ) fragColor = vec4( max( life, 0.0 ), g, angle, spin );
    else if( stage < 2.5 ) fragColor = vec4( size, phase, spawned, L );
    else fragColor = vec4( z, vz, tilt, tiltSpeed );
}
)glsl";

}  // namespace debris
