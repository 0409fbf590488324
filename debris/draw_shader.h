// The frame's final picture on debris frames: for every pixel of the host viewport, the
// effect picture plus the pieces. Each piece is shaped by the material's shape, lit like
// a small object in the room (or glowing), blurred by its motion, placed in depth with a
// simple perspective (camera 2 frame heights away) and layered behind the picture
// (z >= -0.05) or in front of it. Output is always valid premultiplied colour.
//
// The text comes in parts that debris/draw_source.cpp puts together: the shape is either
// the uniform mShape or a compile-time constant of the same name, and the pixel either
// visits all 96 pieces or only those its screen tile lists (DebrisTileSource). Both loops
// call the same drawPiece, in increasing piece order, so they compose the same picture.
// The listed tiles are drawn as points and quads (kDebrisTileCoverVS), over the picture
// alone drawn across the viewport first, as the pieces' drawing gives it where no piece
// reaches. The pixel's uv comes from its window position in every drawing, so that the
// tiles' points and quads and a quad over the viewport agree to the bit.
#pragma once

namespace debris {

// Everything before the per-piece body: inputs, helpers and the pixel's accumulators.
constexpr const char* kDebrisDrawHead = R"glsl(uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt, aspect, ptime;
uniform float mLife, mStretch, mExpand, mTwinkle, mAdditive, mQuant, mFlutA, mFlutW;

float h21( vec2 p )
{
    p = fract( p * vec2( 123.34, 456.21 ) );
    p += dot( p, p + 45.32 );
    return fract( p.x * p.y );
}
float h21( float a, float b ) { return h21( vec2( a, b ) ); }

vec3 unpm( vec4 c, vec3 fallback ) { return c.a > 0.001 ? c.rgb / c.a : fallback; }

// atan that is defined, and the same everywhere, at the origin.
float satan( float y, float x ) { return abs( x ) + abs( y ) < 1e-20 ? 0.0 : atan( y, x ); }

// Tile-local point t (0..1 each way) of piece i's atlas tile.
vec4 atlasAt( int i, vec2 t )
{
    return texture( atlasTex, ( vec2( float( i % 12 ), float( i / 12 ) ) + t ) / vec2( 12.0, 8.0 ) );
}

const vec3 Lk = vec3( -0.4472, 0.6202, 0.6202 );

// The pixel, set once by beginPixel and findEnv, and what its pieces add up to.
vec2 P;
vec2 C;
vec3 env;
vec3 floorBounce;
bool shiny;
vec4 front;
vec4 back;
float floorShadow;
vec3 glowF;
vec3 glowB;

void beginPixel()
{
    P = vec2( uv.x * aspect, uv.y );
    C = vec2( aspect * 0.5, 0.5 );
    front = vec4( 0.0 );
    back = vec4( 0.0 );
    floorShadow = 0.0;
    glowF = vec3( 0.0 );
    glowB = vec3( 0.0 );
    shiny = mShape == 1 || mShape == 3 || mShape == 8;
}

// Bounce light from the surrounding picture and from the floor below, the same for every
// piece at this pixel; only the pieces read them.
void findEnv()
{
    vec4 S = texture( fxTex, uv + vec2( 0.05 / aspect, 0.0 ) ) + texture( fxTex, uv - vec2( 0.05 / aspect, 0.0 ) )
           + texture( fxTex, uv + vec2( 0.0, 0.05 ) ) + texture( fxTex, uv - vec2( 0.0, 0.05 ) );
    env = unpm( S * 0.25, vec3( 0.0 ) ) * min( S.a * 0.25 + 0.15, 1.0 );
    // Only lit pieces take light from the floor; glowing ones and drops do not.
    if( mShape != 3 && mShape != 5 && mShape != 6 )
        floorBounce = unpm( texture( fxTex, vec2( uv.x, 0.04 ) ), env ) * 0.25;
}

// The picture f with the layers, glows and floor shadow of the pieces drawn so far.
vec4 finishPixel( vec4 f )
{
    vec4 gB = vec4( glowB, clamp( max( glowB.r, max( glowB.g, glowB.b ) ), 0.0, 1.0 ) );
    vec4 gF = vec4( glowF, clamp( max( glowF.r, max( glowF.g, glowF.b ) ), 0.0, 1.0 ) );
    vec4 behind = back + gB * ( 1.0 - back.a );
    behind = behind + vec4( 0.0, 0.0, 0.0, floorShadow ) * ( 1.0 - behind.a );
    vec4 res = f + behind * ( 1.0 - f.a );
    vec4 infront = front + gF * ( 1.0 - front.a );
    vec4 o = infront + res * ( 1.0 - infront.a );
    o.a = clamp( o.a, 0.0, 1.0 );
    return vec4( clamp( o.rgb, vec3( 0.0 ), vec3( o.a ) ), o.a );
}
)glsl";

// Piece i at this pixel: its floor shadow, then, within its reach, its layer or glow.
constexpr const char* kDebrisDrawPiece = R"glsl(
void drawPiece( int i )
{
    ivec2 texel = ivec2( i, 0 );
    // A dead piece neither draws nor casts a shadow: skip it before anything else.
    vec4 s1 = texelFetch( s1Tex, texel, 0 );
    float life = s1.x;
    if( life <= 0.0 ) return;
    vec4 s0 = texelFetch( s0Tex, texel, 0 );
    vec4 s2 = texelFetch( s2Tex, texel, 0 );
    vec4 s3 = texelFetch( s3Tex, texel, 0 );
    float z = s3.x;
    float pf = 2.0 / max( 2.0 + z, 0.35 );
    vec2 cp = C + ( vec2( s0.x * aspect, s0.y ) - C ) * pf;
    vec2 vP = vec2( s0.z * aspect, s0.w ) * pf;
    float sp = length( vP );
    float r0 = s2.x * pf;
    float ext = r0 * ( 1.0 + mStretch * sp * 8.0 ) * ( 1.0 + mExpand ) * 1.7 + mFlutA * 0.2 + sp * lastDt * 1.5;
    vec2 d0 = P - cp;

    // Contact shadow on the floor, before the reach test: it lies outside the piece. The
    // layered drawing draws it and the piece with programs of their own (PIECE_BODY_ONLY,
    // PIECE_SHADOW_ONLY), each over its own quad.
#ifndef PIECE_BODY_ONLY
    float h = s0.y - 0.03;
    if( h < 0.2 && uv.y < 0.08 )
    {
        float shade = floorShade( P, cp, r0, h );
        if( life >= 0.001 && shade >= kFaintestShadow ) floorShadow = max( floorShadow, shade );
    }
#endif
#ifdef PIECE_SHADOW_ONLY
    return;
#endif

    if( dot( d0, d0 ) > ext * ext ) return;
#ifdef PIECE_BODY_ONLY
    // One piece per pixel: the bounce light is found where the piece reaches only.
    findEnv();
#endif

    float age = ( 1.0 - life ) * mLife;
    float ph = s2.y;
    float eb = 1.0 - smoothstep( 0.0, 0.5, life );
    float r = r0 * ( 1.0 + mExpand * ( 1.0 - life ) ) * ( 1.0 + 0.35 * eb );

    vec2 d = d0 - vec2( mFlutA / max( mFlutW, 0.001 ) * sin( mFlutW * age + ph ), 0.0 ) * pf;
    // One frame of shutter: squeeze towards the centre line along the direction of travel.
    float bl = sp * lastDt * 0.5 / max( r, 0.0001 );
    if( sp > 0.0001 && mShape != 3 && mShape != 6 )
    {
        vec2 e = vP / sp;
        d = d - e * dot( d, e ) * ( 1.0 - 1.0 / ( 1.0 + bl ) );
    }
    if( mQuant > 0.5 )
    {
        float q = max( r, 0.004 );
        d = P - ( floor( cp / q ) + 0.5 ) * q;
    }

    float a = s1.z;
    float tilt = s3.z;
    if( mFlutW > 0.0 )
    {
        a += 0.7 * sin( mFlutW * age + 1.3 * ph );
        tilt += 0.9 * sin( 0.7 * mFlutW * age + ph );
    }
    float ct = cos( tilt );
    float fore = max( abs( ct ), mShape == 2 ? 0.38 : 0.2 );
    float ca = cos( a );
    float sa = sin( a );
    vec2 l = vec2( ca * d.x + sa * d.y, -sa * d.x + ca * d.y ) / r;
    vec2 lf = vec2( l.x / fore, l.y );
    vec3 n = normalize( vec3( ca * sin( tilt ), sa * sin( tilt ), ct ) );
    float dif = abs( dot( n, Lk ) );
    float backside = ct < 0.0 ? 0.62 : 1.0;

    vec2 tuv = clamp( lf * 0.5 + 0.5, 0.02, 0.98 );
    float m = 0.0;
    float emissive = 0.0;
    float thickness = 0.0;
    vec4 c = vec4( 0.0 );

    if( mShape == 0 )
    {
        float th = satan( lf.y, lf.x );
        float rho = 0.72 + 0.14 * sin( 3.0 * th + ph ) + 0.08 * sin( 5.0 * th + 1.7 * ph );
        float R = length( lf );
        m = 1.0 - smoothstep( rho - 0.06, rho, R );
        thickness = smoothstep( rho - 0.12 - ( 1.0 - fore ) * 0.25, rho - 0.04, R ) * 0.35;
        c = atlasAt( i, tuv );
    }
    else if( mShape == 1 )
    {
        float k = 3.0 + floor( fract( ph * 0.37 ) * 3.0 );
        float th = satan( lf.y, lf.x ) + ph;
        float rho = cos( 3.14159 / k ) / cos( mod( th, 6.28318 / k ) - 3.14159 / k );
        float R = length( lf );
        m = 1.0 - smoothstep( 0.82 * rho - 0.03, 0.82 * rho, R );
        thickness = smoothstep( 0.82 * rho - 0.1 - ( 1.0 - fore ) * 0.35, 0.82 * rho - 0.02, R );
        c = atlasAt( i, tuv );
        c.rgb += 0.3 * thickness * c.a;
    }
    else if( mShape == 2 )
    {
        float w = 0.42 * pow( max( 1.0 - lf.y * lf.y, 0.0 ), 0.7 );
        m = ( 1.0 - smoothstep( w - 0.05, w, abs( lf.x ) ) ) * ( abs( lf.y ) > 1.0 ? 0.0 : 1.0 );
        thickness = smoothstep( w - 0.1, w - 0.02, abs( lf.x ) ) * 0.25;
        c = atlasAt( i, tuv );
        c.rgb *= 0.85 + 0.3 * smoothstep( -0.4, 0.4, lf.x );
        c.rgb += vec3( 0.12, 0.14, 0.05 ) * exp( -lf.x * lf.x * 90.0 ) * c.a;
    }
    else if( mShape == 3 )
    {
        vec2 e = sp > 0.0001 ? vP / sp : vec2( 0.0, -1.0 );
        vec2 q = vec2( dot( d, e ), e.x * d.y - e.y * d.x ) / r;
        q.x /= 1.0 + mStretch * sp * 8.0 + bl;
        m = 1.0 - smoothstep( 0.85, 1.0, length( q ) );
        c = atlasAt( i, vec2( 0.5 ) );
        vec3 body = unpm( c, vec3( 0.6 ) );
        vec3 nd = vec3( 0.9 * q, sqrt( max( 1.0 - dot( q, q ) * 0.81, 0.0 ) ) );
        float rim = 1.0 - nd.z;
        float fr = rim * rim * rim;
        vec3 colour = mix( body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr );
        colour += vec3( 1.0 ) * pow( max( reflect( -Lk, nd ).z, 0.0 ), 50.0 ) * 1.6;
        c = vec4( colour, 0.85 + 0.15 * fr );
        n = nd;
        dif = 1.0;
        backside = 1.0;
    }
    else if( mShape == 4 )
    {
        float roll = age * ( 0.6 + 0.4 * fract( ph ) );
        vec2 o1 = vec2( cos( ph + roll ), sin( ph + roll ) ) * 0.45;
        vec2 o2 = vec2( cos( 1.7 * ph - roll ), sin( 1.7 * ph - roll ) ) * 0.4;
        m = ( exp( -dot( l, l ) * 2.2 ) + 0.7 * exp( -dot( l - o1, l - o1 ) * 3.0 )
              + 0.6 * exp( -dot( l - o2, l - o2 ) * 3.5 ) ) * 0.32;
        c = vec4( unpm( atlasAt( i, clamp( l * 0.15 + 0.5, 0.02, 0.98 ) ), vec3( 0.5 ) ), 1.0 );
        emissive = mAdditive;
    }
    else if( mShape == 5 )
    {
        float tw = 0.55 + 0.45 * sin( ptime * ( 14.0 + 10.0 * fract( ph ) ) + 5.0 * ph );
        m = ( exp( -dot( l, l ) * 14.0 )
              + ( exp( -abs( l.x ) * 22.0 ) * exp( -l.y * l.y * 1.5 ) + exp( -abs( l.y ) * 22.0 ) * exp( -l.x * l.x * 1.5 ) ) * 0.5 )
            * mix( 1.0, tw, mTwinkle );
        c = vec4( mix( unpm( atlasAt( i, vec2( 0.5 ) ), vec3( 1.0 ) ), vec3( 1.0 ), 0.35 ) * 1.6, 1.0 );
        emissive = 1.0;
    }
    else if( mShape == 6 )
    {
        vec2 e = sp > 0.0001 ? vP / sp : vec2( 0.0, 1.0 );
        vec2 q = vec2( dot( d, e ), e.x * d.y - e.y * d.x ) / r;
        float lambda = 1.0 + mStretch * sp * 14.0 + bl;
        float along = clamp( q.x / lambda, -1.0, 0.3 );
        m = exp( -q.y * q.y * 6.0 ) * smoothstep( -1.0, -0.2, along ) * ( 1.0 - smoothstep( 0.0, 0.3, q.x / lambda ) );
        m *= mix( 1.0, 0.7 + 0.3 * sin( ptime * 30.0 + 7.0 * ph ), mTwinkle );
        float cooling = smoothstep( 0.0, 1.0, age / max( mLife, 0.001 ) );
        vec3 hot = mix( unpm( atlasAt( i, vec2( 0.5 ) ), vec3( 1.0, 0.7, 0.3 ) ), vec3( 1.0, 0.95, 0.8 ), 0.4 ) * 1.8;
        c = vec4( mix( hot, vec3( 1.0, 0.35, 0.08 ), 0.6 * cooling ), 1.0 );
        emissive = 1.0;
    }
    else if( mShape == 7 )
    {
        m = 1.0 - smoothstep( 0.7, 1.0, length( l ) );
        c = vec4( unpm( atlasAt( i, vec2( 0.5 ) ), vec3( 0.7 ) ) * ( 0.8 + 0.4 * h21( float( i ), 3.0 ) ), 1.0 );
    }
    else
    {
        // Square pixels blink out about 18 % of the time, redrawn 15 times a second.
        if( h21( float( i ), floor( ptime * 15.0 ) ) < 0.18 ) return;
        vec2 lq = d / r;
        float M = max( abs( lq.x ), abs( lq.y ) );
        m = M <= 0.7 ? 1.0 : 0.0;
        thickness = M >= 0.55 ? 0.4 : 0.0;
        c = atlasAt( i, clamp( lq * 0.5 + 0.5, 0.02, 0.98 ) );
    }

    // Lit like an object in the room: key light, the picture around it, the floor.
    if( emissive < 0.5 && mShape != 3 )
    {
        vec3 al = unpm( c, vec3( 0.5 ) );
        float nf = exp( -max( s0.y - 0.03, 0.0 ) * 10.0 );
        vec3 fb = floorBounce * nf;
        vec3 colour = al * ( 0.34 + 0.8 * dif ) * backside + env * al * 0.45 + fb * al;
        colour = mix( colour, colour * 0.55, thickness );
        if( shiny ) colour += vec3( 1.0 ) * pow( max( reflect( -Lk, n ).z, 0.0 ), 40.0 ) * 0.8;
        c = vec4( min( colour, vec3( 1.0 ) ) * c.a, c.a );
    }
    c.rgb *= 0.72 + 0.56 * fract( ph * 3.17 );

    if( mShape == 4 )
    {
        float grow = 1.0 + mExpand * ( 1.0 - life );
        m /= grow * grow;
    }
    if( mShape == 5 ) m += 0.18 / ( 1.0 + dot( l, l ) * 10.0 );

    // End of life: the edge softens into a blur while the piece fades.
    float blob = exp( -dot( lf, lf ) * 1.6 ) * 0.85;
    m = mix( m, min( m, blob ) + blob * 0.35, eb ) * ( 1.0 - 0.85 * eb );

    float dof = clamp( abs( z ) * 0.35, 0.0, 0.6 );
    m *= 1.0 - dof * 0.35;
    if( z > 0.0 ) c.rgb *= 1.0 - clamp( z * 0.18, 0.0, 0.45 );
    m *= smoothstep( 0.0, 0.3, life ) / ( 1.0 + bl * 0.3 );
    if( m <= 0.001 ) return;

    bool inFront = z < -0.05;
    if( emissive > 0.0 )
    {
        if( inFront ) glowF += c.rgb * m * emissive;
        else glowB += c.rgb * m * emissive;
        c *= 1.0 - emissive;
    }
    c *= m;
    if( inFront ) front = c + front * ( 1.0 - c.a );
    else back = c + back * ( 1.0 - c.a );
}
)glsl";

// The pixel's uv (0..1 over the host viewport, `view`) from its window position.
constexpr const char* kDebrisDrawUVFromWindow = R"glsl(uniform vec4 view;
vec2 uv;
void findUV() { uv = ( gl_FragCoord.xy - view.xy ) / view.zw; }
)glsl";
// The pixel's uv as the full-screen quad interpolates it: the drawing as it was before
// the tiles were drawn one quad each, kept for the tests to compare with.
constexpr const char* kDebrisDrawUVInterpolated = R"glsl(in vec2 uv;
void findUV() {}
)glsl";

// Every pixel visits every piece: the plain loop, kept as the reference for the tiled one
// and as the drawing when no tile list can be made.
constexpr const char* kDebrisDrawAllPiecesMain = R"glsl(
out vec4 fragColor;
void main()
{
    findUV();
    vec4 f = texture( fxTex, uv );
    beginPixel();
    findEnv();
    for( int i = 0; i < 96; ++i ) drawPiece( i );
    fragColor = finishPixel( f );
}
)glsl";

// Every pixel of a listed tile visits the pieces its tile lists, lowest first (drawn over
// the whole viewport, this is the drawing as it was before the tiles got a quad each). Tiles are
// squares of 1 << tileShift window pixels counted from the window's origin, so a block of
// pixels shaded together never straddles two of them; tileBase is the first tile of the
// viewport.
constexpr const char* kDebrisDrawTiledMain = R"glsl(
uniform usampler2D tileTex;
uniform int tileShift;
uniform ivec2 tileBase;
out vec4 fragColor;

void main()
{
    findUV();
    vec4 f = texture( fxTex, uv );
    beginPixel();
    uvec4 words = texelFetch( tileTex, ( ivec2( gl_FragCoord.xy ) >> tileShift ) - tileBase, 0 );
    if( any( notEqual( words.xyz, uvec3( 0u ) ) ) ) findEnv();
    // One loop over the three words, not one per word: software GL may run a loop's body
    // once with every pixel masked off before it finds the loop empty.
    uvec3 bits = words.xyz;
    while( bits.x != 0u || bits.y != 0u || bits.z != 0u )
    {
        int w = bits.x != 0u ? 0 : ( bits.y != 0u ? 1 : 2 );
        uint word = bits[w];
        bits[w] = word & ( word - 1u );
        drawPiece( w * 32 + findLSB( word ) );
    }
    fragColor = finishPixel( f );
}
)glsl";

// The picture alone, drawn over the whole viewport before the listed tiles draw over it.
// Where no piece reaches, the pieces' drawing gives exactly this (every layer and glow
// zero, nothing to compose). One quad: software GL sets up every small triangle, so a
// quad per empty tile cost more than drawing the listed tiles' pixels twice.
constexpr const char* kDebrisDrawPictureMain = R"glsl(
out vec4 fragColor;
void main()
{
    findUV();
    beginPixel();
    fragColor = finishPixel( texture( fxTex, uv ) );
}
)glsl";

// Where the listed tiles are drawn. A tile inside the viewport is drawn as up to four
// points, one per quarter of it (a point per tile of one pixel), each only where a listed
// piece meets the quarter (the tile lists' own test): software GL shades a point's square
// block by block once, where a quad's two triangles both shade the blocks along their
// shared edge, and the quarters leave out the parts of the tile no piece reaches. Every
// pixel still visits its whole tile's list. A tile the viewport cuts is drawn as one quad
// cut to it, since a point would cover pixels outside. tileDraw 0: the points, one
// instance per tile, row by row; 1: the quads of the tiles along the viewport's edges
// that are not whole (instance i is the i-th tile of that ring: the bottom row, the top
// row, then the first and last columns between them); 2: a quad per listed tile, where
// points cannot be drawn. A tile or quarter with nothing to draw collapses to a point
// outside the viewport and costs nothing.
constexpr const char* kDebrisTileCoverVS = R"glsl(
layout( location = 0 ) in vec4 vPosition;
layout( location = 1 ) in vec2 vUV;
uniform usampler2D tileTex;
uniform sampler2D reachTex;
uniform int tileShift;
uniform ivec2 tileBase;
uniform int tileDraw;

const vec4 kNowhere = vec4( 2.0, 2.0, 2.0, 1.0 );

vec4 atWindowPixel( vec2 w ) { return vec4( ( w - view.xy ) / view.zw * 2.0 - 1.0, 0.0, 1.0 ); }

ivec2 ringTile( int k, ivec2 grid )
{
    int across = grid.x * min( grid.y, 2 );
    if( k < across ) return ivec2( k % grid.x, k < grid.x ? 0 : grid.y - 1 );
    k -= across;
    int sides = min( grid.x, 2 );
    return ivec2( k % sides == 0 ? 0 : grid.x - 1, 1 + k / sides );
}

void main()
{
    ivec2 grid = textureSize( tileTex, 0 );
    ivec2 tile = tileDraw == 1 ? ringTile( gl_InstanceID, grid ) : ivec2( gl_InstanceID % grid.x, gl_InstanceID / grid.x );
    uvec3 bits = texelFetch( tileTex, tile, 0 ).xyz;
    vec2 lo = vec2( ( tile + tileBase ) * ( 1 << tileShift ) );
    vec2 hi = lo + float( 1 << tileShift );
    vec2 cutLo = max( lo, view.xy );
    vec2 cutHi = min( hi, view.xy + view.zw );
    bool whole = cutLo == lo && cutHi == hi;
    bool listed = any( notEqual( bits, uvec3( 0u ) ) );
    gl_PointSize = 1.0;
    if( tileDraw != 0 )
    {
        vec2 corner = vec2( vUV.x > 0.5 ? cutHi.x : cutLo.x, vUV.y > 0.5 ? cutHi.y : cutLo.y );
        gl_Position = listed && !( tileDraw == 1 && whole ) ? atWindowPixel( corner ) : kNowhere;
        return;
    }
    float side = tileShift > 0 ? float( 1 << ( tileShift - 1 ) ) : 1.0;
    vec2 qLo = lo + vec2( gl_VertexID & 1, gl_VertexID >> 1 ) * side;
    PixelBox box = pixelBox( qLo, qLo + side );
    bool meets = false;
    while( whole && ( bits.x != 0u || bits.y != 0u || bits.z != 0u ) )
    {
        int w = bits.x != 0u ? 0 : ( bits.y != 0u ? 1 : 2 );
        uint word = bits[w];
        bits[w] = word & ( word - 1u );
        meets = meets || pieceMeetsBox( texelFetch( reachTex, ivec2( w * 32 + findLSB( word ), 0 ), 0 ), box );
    }
    gl_PointSize = side;
    gl_Position = meets ? atWindowPixel( qLo + side * 0.5 ) : kNowhere;
}
)glsl";

}  // namespace debris
