#include "shaders/common_library.h"

namespace shaders {

// One ASCII text; every piece below ends its lines with a single newline. Each function
// stands before its first caller, the relief functions included.
const char* const kCommonLibrary =
    R"glsl(
// ---------------------------------------------------------------- QelFX common
uniform vec2 maxUV;
uniform sampler2D maskField;
uniform vec2 fieldTexel;
uniform float beatClock;
uniform sampler2D motionField;
uniform sampler2D physField;
uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;
uniform sampler2D echoTex0;
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;
uniform int echoCount;
uniform sampler2D preTex;
uniform vec2 preTexel;

vec4 motionAt( vec2 p ) { return texture( motionField, clamp( p, 0.0, 1.0 ) ); }
vec2 bodyVel( vec2 p ) { return texture( physField, clamp( p, 0.0, 1.0 ) ).rg; }
vec2 inertiaD( vec2 p ) { return texture( physField, clamp( p, 0.0, 1.0 ) ).ba; }
vec4 stateAt( vec2 p ) { return texture( stateTex, clamp( p, 0.0, 1.0 ) ); }
// The texel under p, unfiltered; p = 1 belongs to the last texel, not to one past it.
vec4 stateCell( vec2 p ) {
    ivec2 s = textureSize( stateTex, 0 );
    ivec2 t = clamp( ivec2( clamp( p, 0.0, 1.0 ) * vec2( s ) ), ivec2( 0 ), s - 1 );
    return texelFetch( stateTex, t, 0 );
}
vec4 preAt( vec2 p ) { return texture( preTex, clamp( p, 0.0, 1.0 ) ); }
vec4 preCell( vec2 p ) {
    ivec2 s = textureSize( preTex, 0 );
    ivec2 t = clamp( ivec2( clamp( p, 0.0, 1.0 ) * vec2( s ) ), ivec2( 0 ), s - 1 );
    return texelFetch( preTex, t, 0 );
}
vec4 echoAt( int i, vec2 p ) {
    vec2 q = clamp( p, 0.0, 1.0 );
    if ( i == 0 ) return texture( echoTex0, q );
    if ( i == 1 ) return texture( echoTex1, q );
    if ( i == 2 ) return texture( echoTex2, q );
    return texture( echoTex3, q );
}

#define PI 3.14159265359
#define TAU 6.28318530718

// A zero-height viewport must not turn every P-space measure into infinity.
float ASPECT() { return resolution.x / max( resolution.y, 1.0 ); }
float PX() { return 1.0 / max( resolution.y, 1.0 ); }
vec2 toP( vec2 uv ) { return vec2( uv.x * ASPECT(), uv.y ); }
vec2 toUV( vec2 P ) { return vec2( P.x / ASPECT(), P.y ); }
mat2 rot2( float a ) {
    float c = cos( a );
    float s = sin( a );
    return mat2( c, s, -s, c );
}

float hash11( float p ) {
    p = fract( p * 0.1031 );
    p *= p + 33.33;
    p *= p + p;
    return fract( p );
}
float hash21( vec2 p ) {
    vec3 q = fract( vec3( p.xyx ) * 0.1031 );
    q += dot( q, q.yzx + 33.33 );
    return fract( ( q.x + q.y ) * q.z );
}
vec2 hash22( vec2 p ) {
    vec3 q = fract( vec3( p.xyx ) * vec3( 0.1031, 0.1030, 0.0973 ) );
    q += dot( q, q.yzx + 33.33 );
    return fract( ( q.xx + q.yz ) * q.zy );
}
vec3 hash32( vec2 p ) {
    vec3 q = fract( vec3( p.xyx ) * vec3( 0.1031, 0.1030, 0.0973 ) );
    q += dot( q, q.yxz + 33.33 );
    return fract( ( q.xxy + q.yzz ) * q.zyx );
}

float vnoise( vec2 p ) {
    vec2 i = floor( p );
    vec2 f = fract( p );
    vec2 u = f * f * ( 3.0 - 2.0 * f );
    float a = hash21( i );
    float b = hash21( i + vec2( 1.0, 0.0 ) );
    float c = hash21( i + vec2( 0.0, 1.0 ) );
    float d = hash21( i + vec2( 1.0, 1.0 ) );
    return mix( mix( a, b, u.x ), mix( c, d, u.x ), u.y );
}
vec3 _m289( vec3 x ) { return x - floor( x / 289.0 ) * 289.0; }
vec4 _m289( vec4 x ) { return x - floor( x / 289.0 ) * 289.0; }
vec4 _perm( vec4 x ) { return _m289( ( x * 34.0 + 1.0 ) * x ); }
vec4 _tis( vec4 r ) { return 1.79284291400159 - 0.85373472095314 * r; }
float snoise( vec3 v ) {
    vec3 i = floor( v + dot( v, vec3( 1.0 / 3.0 ) ) );
    vec3 x0 = v - i + dot( i, vec3( 1.0 / 6.0 ) );
    vec3 g = step( x0.yzx, x0.xyz );
    vec3 l = 1.0 - g;
    vec3 i1 = min( g, l.zxy );
    vec3 i2 = max( g, l.zxy );
    vec3 x1 = x0 - i1 + 1.0 / 6.0;
    vec3 x2 = x0 - i2 + 1.0 / 3.0;
    vec3 x3 = x0 - 0.5;
    i = _m289( i );
    vec4 p = _perm( _perm( _perm( i.z + vec4( 0.0, i1.z, i2.z, 1.0 ) ) + i.y + vec4( 0.0, i1.y, i2.y, 1.0 ) ) +
                    i.x + vec4( 0.0, i1.x, i2.x, 1.0 ) );
    float n = 0.142857142857;
    vec3 ns = vec3( 2.0 * n, 0.5 * n - 1.0, n );
    vec4 j = p - 49.0 * floor( p * ns.z * ns.z );
    vec4 x_ = floor( j * ns.z );
    vec4 y_ = floor( j - 7.0 * x_ );
    vec4 x = x_ * ns.x + ns.y;
    vec4 y = y_ * ns.x + ns.y;
    vec4 h = 1.0 - abs( x ) - abs( y );
    vec4 b0 = vec4( x.xy, y.xy );
    vec4 b1 = vec4( x.zw, y.zw );
    vec4 s0 = floor( b0 ) * 2.0 + 1.0;
    vec4 s1 = floor( b1 ) * 2.0 + 1.0;
    vec4 sh = -step( h, vec4( 0.0 ) );
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 g0 = vec3( a0.xy, h.x );
    vec3 g1 = vec3( a0.zw, h.y );
    vec3 g2 = vec3( a1.xy, h.z );
    vec3 g3 = vec3( a1.zw, h.w );
    vec4 norm = _tis( vec4( dot( g0, g0 ), dot( g1, g1 ), dot( g2, g2 ), dot( g3, g3 ) ) );
    g0 *= norm.x;
    g1 *= norm.y;
    g2 *= norm.z;
    g3 *= norm.w;
    vec4 m = max( 0.6 - vec4( dot( x0, x0 ), dot( x1, x1 ), dot( x2, x2 ), dot( x3, x3 ) ), 0.0 );
    m = m * m;
    return 42.0 * dot( m * m, vec4( dot( g0, x0 ), dot( g1, x1 ), dot( g2, x2 ), dot( g3, x3 ) ) );
}
float fbm2( vec2 p ) {
    float s = 0.0;
    float a = 0.5;
    for ( int k = 0; k < 5; k++ ) {
        s += a * vnoise( p );
        p = rot2( 0.5 ) * p * 2.03 + 11.7;
        a *= 0.5;
    }
    return s / 0.96875;
}
float fbm3( vec3 p ) {
    float s = 0.0;
    float a = 0.5;
    for ( int k = 0; k < 4; k++ ) {
        s += a * snoise( p );
        p = p * 2.02 + vec3( 5.1, 1.7, 9.3 );
        a *= 0.5;
    }
    return 0.5 + 0.5 * s / 0.9375;
}

float luma( vec3 c ) { return dot( c, vec3( 0.299, 0.587, 0.114 ) ); }

vec4 srcPM( vec2 p ) { return texture( inputTexture, clamp( p, 0.0, 1.0 ) * maxUV ); }
vec3 srcRGB( vec2 p ) {
    vec4 c = srcPM( p );
    return c.a > 1e-4 ? c.rgb / c.a : vec3( 0.0 );
}

float maskAt( vec2 p ) {
    if ( Scope < 0.5 ) return 1.0;
    int m = int( Mask_Source + 0.5 );
    if ( m == 1 ) {
        vec4 c = srcPM( p );
        vec3 straight = c.a > 1e-4 ? c.rgb / c.a : vec3( 0.0 );
        return smoothstep( Luma_Key - 0.04, Luma_Key + 0.04, luma( straight ) ) * step( 1e-4, c.a );
    }
    if ( m == 2 ) return 1.0;
    return srcPM( p ).a;
}

// The fields have no mipmaps, so the explicit level reads the same value and stays defined
// inside per-pixel branches.
vec4 field( vec2 p ) { return textureLod( maskField, clamp( p, 0.0, 1.0 ), 0.0 ); }
)glsl"
    // Relief lighting of a straight colour, with the mask field as a height field.
    R"glsl(
// The mask field as a height field around uv, two field texels to either side: body
// gradient gB from the soft and wide blurs, fine relief gL from the luma inside the
// subject, silhouette gM from the crisp mask. Shared by vol3D and make3DPM.
struct ReliefStencil {
    vec4 F;
    vec2 gB, gL, gM;
};
ReliefStencil reliefStencil( vec2 uv ) {
    vec2 e = fieldTexel * 2.0;
    ReliefStencil s;
    s.F = field( uv );
    vec4 Fx1 = field( uv + vec2( e.x, 0.0 ) );
    vec4 Fx0 = field( uv - vec2( e.x, 0.0 ) );
    vec4 Fy1 = field( uv + vec2( 0.0, e.y ) );
    vec4 Fy0 = field( uv - vec2( 0.0, e.y ) );
    s.gB = vec2( ( Fx1.b * 0.65 + Fx1.g * 0.35 ) - ( Fx0.b * 0.65 + Fx0.g * 0.35 ),
                 ( Fy1.b * 0.65 + Fy1.g * 0.35 ) - ( Fy0.b * 0.65 + Fy0.g * 0.35 ) );
    s.gL = vec2( Fx1.a - Fx0.a, Fy1.a - Fy0.a ) * step( 0.2, s.F.r );
    s.gM = vec2( Fx1.r - Fx0.r, Fy1.r - Fy0.r );
    return s;
}
vec3 vol3D( vec3 col, vec2 uv, float amt ) {
#ifdef FX_LEAN
    // The lean main program runs only while every relief amount is at or below 0.001.
    return col;
#else
    if ( amt <= 0.001 ) return col;
    ReliefStencil st = reliefStencil( uv );
    vec4 F = st.F;
    vec3 N = normalize( vec3( -( st.gB * 7.0 + st.gM * 1.2 + st.gL * 1.8 ), 1.0 ) );
    vec3 Ld = normalize( vec3( -0.45, 0.55, 0.7 ) );
    vec3 H = normalize( Ld + vec3( 0.0, 0.0, 1.0 ) );
    // Relative to a flat surface, so that a flat field leaves the colour as it was.
    float flatD = 0.3 + 1.0 * Ld.z;
    float flatS = pow( H.z, 40.0 );
    float dif = ( 0.3 + 1.0 * clamp( dot( N, Ld ), 0.0, 1.0 ) ) / flatD;
    float rim = pow( 1.0 - clamp( N.z, 0.0, 1.0 ), 1.6 );
    float spc = max( pow( clamp( dot( N, H ), 0.0, 1.0 ), 40.0 ) - flatS, 0.0 );
    float ao = 1.0;
    if ( 1.0 - F.b >= 0.02 ) ao = smoothstep( 0.0, 0.6, F.b ) * 0.45 + 0.55;
    vec3 lit = col * dif * ao + ( col * 0.6 + 0.4 ) * rim * 0.7 + spc * 0.55;
    return mix( col, lit, amt * smoothstep( 0.02, 0.25, F.r + F.g * 0.5 ) );
#endif
}
vec4 vol3DPM( vec4 pm, vec2 uv, float amt ) {
    vec3 c = pm.a > 1e-4 ? pm.rgb / pm.a : vec3( 0.0 );
    return vec4( vol3D( c, uv, amt ) * pm.a, pm.a );
}
)glsl"
    R"glsl(
// Channel ch (0..3 = r, g, b, a) of the field, differentiated in uv units. The step is
// kept above zero so that a frame without field geometry yields no infinities.
vec2 fieldGrad( vec2 p, int ch ) {
    int c = clamp( ch, 0, 3 );
    vec2 e = fieldTexel * 1.5;
    float dx = field( p + vec2( e.x, 0.0 ) )[c] - field( p - vec2( e.x, 0.0 ) )[c];
    float dy = field( p + vec2( 0.0, e.y ) )[c] - field( p - vec2( 0.0, e.y ) )[c];
    return vec2( dx, dy ) / max( 2.0 * e, vec2( 1e-6 ) );
}

vec3 grad4( float t, vec3 a, vec3 b, vec3 c, vec3 d ) {
    t = clamp( t, 0.0, 1.0 ) * 3.0;
    if ( t < 1.0 ) return mix( a, b, t );
    if ( t < 2.0 ) return mix( b, c, t - 1.0 );
    return mix( c, d, t - 2.0 );
}
vec3 hex( int h ) {
    return vec3( float( ( h >> 16 ) & 255 ), float( ( h >> 8 ) & 255 ), float( h & 255 ) ) / 255.0;
}

vec4 outPM( vec3 c, float a ) {
    a = clamp( a, 0.0, 1.0 );
    return vec4( clamp( c, 0.0, 1.0 ) * a, a );
}
// The last guard of an effect's output: never hand the host NaN, infinity or a colour
// brighter than its coverage.
vec4 safePM( vec4 c ) {
    if ( any( isnan( c ) ) || any( isinf( c ) ) ) return vec4( 0.0 );
    c = clamp( c, 0.0, 1.0 );
    return vec4( min( c.rgb, vec3( c.a ) ), c.a );
}
vec4 over( vec4 top, vec4 under ) { return top + under * ( 1.0 - top.a ); }
// ---------------------------------------------------------------- end common

vec2 bodyVelP( vec2 p ) {
    vec2 v = bodyVel( p ) * 1.6;
    return vec2( v.x * ASPECT(), v.y );
}
vec2 inertiaP( vec2 p ) {
    vec2 d = inertiaD( p );
    return vec2( d.x * ASPECT(), d.y ) * Inertia;
}
)glsl"
    // A lit tube along the subject's outline, and the framework's Studio 3D relighting.
    R"glsl(
vec4 rimTube3( vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy ) {
    if ( width <= 0.001 ) return vec4( 0.0 );
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + inset * 0.2;
    vec2 pp = uv * vec2( ASPECT(), 1.0 );
    float nz = ( fbm2( pp * 7.0 + vec2( 0.0, time * 0.1 ) ) - 0.5 ) * lumpy * 1.2;
    float b = field( uv ).b;
    float w = 1.0 - abs( b - cb ) / hw + nz;
    if ( w <= 0.0 ) return vec4( 0.0 );
    vec2 e = fieldTexel * 1.5;
    float wx = abs( field( uv + vec2( e.x, 0.0 ) ).b - cb ) - abs( field( uv - vec2( e.x, 0.0 ) ).b - cb );
    float wy = abs( field( uv + vec2( 0.0, e.y ) ).b - cb ) - abs( field( uv - vec2( 0.0, e.y ) ).b - cb );
    float prof = sqrt( clamp( w, 0.0, 1.0 ) );
    vec3 N = normalize( vec3( vec2( wx, wy ) / hw * 5.0 / max( prof, 0.2 ) + vec2( nz ) * 0.6, 1.0 ) );
    vec3 Ld = normalize( vec3( -0.4, 0.6, 0.7 ) );
    float df = max( dot( N, Ld ), 0.0 );
    float sp = pow( max( dot( reflect( -Ld, N ), vec3( 0.0, 0.0, 1.0 ) ), 0.0 ), 20.0 + 60.0 * gloss );
    float fr = pow( 1.0 - N.z, 2.0 );
    vec3 col = mix( c0, c1, df ) * ( 0.45 + 0.7 * df ) + hi * sp * ( 0.4 + gloss ) + c1 * fr * 0.35;
    float al = smoothstep( 0.0, 0.15, w );
    return vec4( col * al, al );
}
vec4 make3DPM( vec4 fx, vec2 uv, float relief, float edge, float shadow ) {
    ReliefStencil st = reliefStencil( uv );
    vec4 F = st.F;
    vec3 N = normalize( vec3( -( st.gB * 7.5 + st.gL * 2.2 ) * relief, 1.0 ) );

    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3( 0.0 );
    float cm = max( c.r, max( c.g, c.b ) );
    vec3 hueC = cm > 1e-3 ? c / cm : vec3( 1.0 );

    // The key light swings against the body's motion, so reflections slide over it.
    vec2 bv = bodyVel( uv ) * 1.6;
    vec3 V = vec3( 0.0, 0.0, 1.0 );
    vec3 Lk = normalize( vec3( -0.45 - bv.x * 0.5, 0.62 - bv.y * 0.5, 0.62 ) );
    vec3 Lr = normalize( vec3( 0.75, 0.25, -0.35 ) );
    vec3 Lf = normalize( vec3( 0.5, -0.3, 0.8 ) );

    float dk = max( dot( N, Lk ), 0.0 );
    float df = max( dot( N, Lf ), 0.0 );
    float wrapR = clamp( ( dot( N, Lr ) + 0.55 ) / 1.55, 0.0, 1.0 );
    float fres = pow( 1.0 - max( N.z, 0.0 ), 2.5 );
    vec3 Hk = normalize( Lk + V );
    float coat = pow( max( dot( N, Hk ), 0.0 ), 110.0 );
    float broad = pow( max( dot( N, Hk ), 0.0 ), 14.0 );
    float ao = mix( 0.55, 1.0, smoothstep( 0.45, 0.92, F.b ) );

    vec3 lit = c * ( vec3( 1.0, 0.96, 0.9 ) * dk * 1.0 + vec3( 0.75, 0.85, 1.0 ) * df * 0.28 + 0.4 ) * ao +
               vec3( 1.0, 0.97, 0.92 ) * ( coat * 0.95 + broad * 0.18 ) +
               mix( vec3( 0.65, 0.8, 1.0 ), hueC, 0.65 ) * fres * wrapR * 0.9;
    lit = 1.0 - exp( -lit * 1.7 );
    float y = dot( lit, vec3( 0.299, 0.587, 0.114 ) );
    lit = mix( vec3( y ), lit, 1.18 );
    vec4 r = vec4( mix( c, lit, clamp( relief * 1.1, 0.0, 1.0 ) ) * fx.a, fx.a );

    // The edge is made of the effect's own material, or of the input just inside the outline.
    vec2 g = fieldGrad( uv, 2 );
    vec2 inw = length( g ) > 1e-3 ? normalize( g ) * 0.015 : vec2( 0.0 );
    vec4 s4 = srcPM( uv + inw );
    vec3 tint = fx.a > 0.25 ? c : ( s4.a > 1e-3 ? s4.rgb / s4.a : vec3( 0.6 ) );
    vec4 rim = rimTube3( uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3( 1.0 ), 0.9, 0.35, 0.55 );
    vec4 res = over( rim, r );

    // Read up and to the left, so the shadow falls down and to the right of the body.
    float sh = smoothstep( 0.05, 0.55, field( uv - vec2( 0.02, -0.032 ) ).b ) * 0.55 +
               smoothstep( 0.3, 0.6, field( uv - vec2( 0.004, -0.006 ) ).b ) * 0.35;
    // The tone-mapped push and the tube's highlights can outshine their coverage: the
    // result is kept a valid premultiplied colour, as the host expects.
    return safePM( over( res, vec4( 0.0, 0.0, 0.0, clamp( sh * shadow, 0.0, 0.9 ) * ( 1.0 - res.a ) ) ) );
}
)glsl"
    R"glsl(
// Lays a premultiplied overlay onto a straight colour with coverage; dividing by the new
// coverage keeps soft overlay edges right where the colour underneath is transparent.
void hudOver( inout vec3 col, inout float alpha, vec4 hud ) {
    float na = hud.a + alpha * ( 1.0 - hud.a );
    if ( na > 1e-4 ) col = ( hud.rgb + col * alpha * ( 1.0 - hud.a ) ) / na;
    alpha = na;
}
)glsl"
    // Brand kit: text lines and a logo, bound only by effects built for it. Unbound, every
    // uniform is zero and every function draws nothing.
    R"glsl(
uniform sampler2D brandTex;
uniform vec4 brandRow[16];
uniform int brandLines;
uniform sampler2D brandLogo;
uniform vec4 brandLogoInfo;
uniform vec4 brandLogoPos;

// The row array holds 16 lines whatever brandLines claims.
bool brandLineValid( int k ) { return k >= 0 && k < min( brandLines, 16 ); }
float brandW( int k ) { return brandLineValid( k ) ? brandRow[k].w : 0.0; }
float brandInk( int k, vec2 q ) {
    if ( !brandLineValid( k ) ) return 0.0;
    vec4 row = brandRow[k];
    // Written as an inside test so that a NaN point (zero height) draws nothing.
    if ( !( q.y >= 0.0 && q.y <= 1.0 && q.x >= 0.0 && q.x <= row.w ) ) return 0.0;
    vec2 t = vec2( q.x / max( row.w, 1e-4 ) * row.x, mix( row.z, row.y, q.y ) );
    return textureLod( brandTex, t, 0.0 ).r;
}
float brandText( int k, vec2 P, vec2 org, float h ) { return brandInk( k, ( P - org ) / h ); }
bool brandHasLogo() { return brandLogoInfo.x > 0.5; }
bool brandWithText() { return brandHasLogo() && int( brandLogoInfo.z + 0.5 ) == 1; }
float brandLogoAsp() { return max( brandLogoInfo.y, 0.05 ); }
// The level is explicit: the logo is drawn inside per-pixel branches, where automatic
// derivatives are undefined on some drivers.
vec4 brandLogoPML( vec2 q, float lod ) {
    if ( !brandHasLogo() ) return vec4( 0.0 );
    if ( !( q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0 ) ) return vec4( 0.0 );
    return textureLod( brandLogo, vec2( q.x, 1.0 - q.y ), lod ) * brandLogoInfo.w;
}
float brandLogoLod( float h ) {
    return max( 0.0, log2( max( brandLogoPos.w, 1.0 ) / max( h * resolution.y, 1.0 ) ) );
}
vec4 brandLogoPM( vec2 q ) { return brandLogoPML( q, 0.0 ); }
vec4 brandLogoAt( vec2 P, vec2 org, float h ) {
    return brandLogoPML( ( P - org ) / vec2( h * brandLogoAsp(), h ), brandLogoLod( h ) );
}
float brandLogoGap( float h ) {
    return brandWithText() ? h * 1.25 * brandLogoPos.z * brandLogoAsp() + h * 0.35 : 0.0;
}
vec4 brandLogoBeside( vec2 P, vec2 textOrg, float h ) {
    if ( !brandWithText() ) return vec4( 0.0 );
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 corner = vec2( textOrg.x - brandLogoGap( h ), textOrg.y + ( h - lh ) * 0.5 ) + brandLogoPos.xy * h * 3.0;
    return brandLogoAt( P, corner, lh );
}
vec4 brandLogoAfter( vec2 P, vec2 textOrg, float h, float textW ) {
    if ( !brandWithText() ) return vec4( 0.0 );
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 corner = vec2( textOrg.x + textW + h * 0.35, textOrg.y + ( h - lh ) * 0.5 ) + brandLogoPos.xy * h * 3.0;
    return brandLogoAt( P, corner, lh );
}
float brandL( int k, vec2 P, vec2 org, float h ) { return brandText( k, P, org, h ); }
float brandR( int k, vec2 P, vec2 org, float h ) { return brandText( k, P, org - vec2( brandW( k ) * h, 0.0 ), h ); }
float brandC( int k, vec2 P, vec2 org, float h ) {
    return brandText( k, P, org - vec2( brandW( k ) * h * 0.5, 0.0 ), h );
}
float brandLB( int k, vec2 P, vec2 org, float h, float b ) {
    float c = brandL( k, P, org, h );
    if ( b > 0.0 ) c = max( c, brandL( k, P - vec2( b * 0.075 * h, 0.0 ), org, h ) );
    return c;
}
float brandRB( int k, vec2 P, vec2 org, float h, float b ) {
    float c = brandR( k, P, org, h );
    if ( b > 0.0 ) c = max( c, brandR( k, P + vec2( b * 0.075 * h, 0.0 ), org, h ) );
    return c;
}
vec4 brandScreen( vec4 c, vec2 uv ) {
    int pl = int( brandLogoInfo.z + 0.5 );
    if ( !brandHasLogo() || pl < 2 ) return c;
    float A = ASPECT();
    float h = 0.16 * brandLogoPos.z;
    float w = h * brandLogoAsp();
    if ( w > A * 0.92 ) {
        h *= A * 0.92 / w;
        w = A * 0.92;
    }
    float m = 0.045;
    vec2 corner = vec2( ( A - w ) * 0.5, ( 1.0 - h ) * 0.5 );
    if ( pl == 2 ) corner = vec2( m, 1.0 - m - h );
    else if ( pl == 3 ) corner = vec2( A - m - w, 1.0 - m - h );
    else if ( pl == 4 ) corner = vec2( m, m );
    else if ( pl == 5 ) corner = vec2( A - m - w, m );
    corner += brandLogoPos.xy * vec2( A, 1.0 );
    vec4 l = brandLogoAt( toP( uv ), corner, h );
    return l + c * ( 1.0 - l.a );
}
)glsl";

}  // namespace shaders
