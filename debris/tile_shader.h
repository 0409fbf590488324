// The piece list of every screen tile, one texel per tile of an RGBA32UI target: bit
// (i mod 32) of word (i div 32) is set when piece i can change a pixel of the tile. That
// is every living piece whose reach meets the tile, and, for tiles that reach into the
// bottom 8 % of the frame, every living piece low enough to cast a floor shadow that can
// show there (debris/floor_shadow.h).
//
// The reach is the nearer of the drawing's own reach test and the distance within which
// the piece can draw at all (debris/drawn_reach.h), from the same formulas and state,
// tested against the whole tile rectangle with a margin for float rounding: a listed
// piece that turns out not to touch a pixel is skipped by the drawing, so a generous list
// changes nothing, while a missed piece would. For the same reason a piece whose reach
// cannot be compared (not a number) is listed, as the drawing would not skip it either.
//
// Two draws make the lists. The reach pass (DebrisReachSource) works out once per piece
// what the tiles compare with, into one texel of a 96 x 1 RGBA32F target: its screen
// centre, its reach and the limit of its floor shadow (both -1 where there is nothing to
// reach: a dead piece, a piece too high for a shadow). The tile pass (DebrisTileSource)
// then compares every tile with every piece's texel.
#pragma once

#include "debris/drawn_reach.h"
#include "debris/floor_shadow.h"

#include <string>

namespace debris {

constexpr const char* kDebrisReachMain = R"glsl(
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
out vec4 pieceReach;

void main()
{
    ivec2 texel = ivec2( int( gl_FragCoord.x ), 0 );
    float life = texelFetch( s1Tex, texel, 0 ).x;
    if( life <= 0.0 )
    {
        pieceReach = vec4( 0.0, 0.0, -1.0, -1.0 );
        return;
    }
    vec4 s0 = texelFetch( s0Tex, texel, 0 );
    vec4 s2 = texelFetch( s2Tex, texel, 0 );
    vec4 s3 = texelFetch( s3Tex, texel, 0 );
    vec2 C = vec2( aspect * 0.5, 0.5 );
    float pf = 2.0 / max( 2.0 + s3.x, 0.35 );
    vec2 cp = C + ( vec2( s0.x * aspect, s0.y ) - C ) * pf;
    vec2 vP = vec2( s0.z * aspect, s0.w ) * pf;
    float sp = length( vP );
    float r0 = s2.x * pf;
    float ext = r0 * ( 1.0 + mStretch * sp * 8.0 ) * ( 1.0 + mExpand ) * 1.7 + mFlutA * 0.2 + sp * lastDt * 1.5;
    float reach = abs( ext ) * 1.001 + 0.0001;
    float drawn = drawnReach( life, s3.x, r0, sp ) * 1.01 + 0.0001;
    if( drawn < reach ) reach = drawn;
    float h = s0.y - 0.03;
    float shadowLimit = h < 0.201 ? floorShadowLimit( r0, h ) : -1.0;
    pieceReach = vec4( cp, reach, shadowLimit );
}
)glsl";

// Whether a piece can change a pixel of a box of window pixels: the test the tile lists
// are made with, shared with the drawing, which skips the parts of a listed tile that no
// listed piece meets. Needs the uniforms view (the host viewport: x, y, width, height in
// window pixels) and aspect.
constexpr const char* kDebrisPieceMeetsBox = R"glsl(
// The window pixels lo..hi, cut to the viewport, as spans of the drawing's uv and P;
// pixel centres lie inside.
struct PixelBox
{
    vec2 pLo, pHi;
    bool floorBand;
};
PixelBox pixelBox( vec2 lo, vec2 hi )
{
    vec2 uvLo = ( max( lo, view.xy ) - view.xy ) / view.zw;
    vec2 uvHi = ( min( hi, view.xy + view.zw ) - view.xy ) / view.zw;
    return PixelBox( vec2( uvLo.x * aspect, uvLo.y ), vec2( uvHi.x * aspect, uvHi.y ), uvLo.y < 0.081 );
}

// piece: the piece's reach texel.
bool pieceMeetsBox( vec4 piece, PixelBox box )
{
    vec2 cp = piece.xy;
    vec2 gap = cp - clamp( cp, box.pLo, box.pHi );
    bool near = !( dot( gap, gap ) > piece.z * piece.z ) && !( piece.z < 0.0 );
    bool shadow = box.floorBand && !( floorShadowGap( box.pLo, box.pHi, cp ) > piece.w ) && !( piece.w < 0.0 );
    return near || shadow;
}
)glsl";

constexpr const char* kDebrisTileMain = R"glsl(
uniform sampler2D reachTex;
uniform int tileSize;
uniform ivec2 tileBase;  // first tile of the viewport, in tiles from the window's origin
out uvec4 pieceBits;

void main()
{
    vec2 lo = vec2( ( ivec2( gl_FragCoord.xy ) + tileBase ) * tileSize );
    PixelBox box = pixelBox( lo, lo + float( tileSize ) );
    uvec4 bits = uvec4( 0u );
    for( int i = 0; i < 96; ++i )
        if( pieceMeetsBox( texelFetch( reachTex, ivec2( i, 0 ), 0 ), box ) ) bits[i >> 5] |= 1u << uint( i & 31 );
    pieceBits = bits;
}
)glsl";

inline std::string DebrisReachSource() {
    return std::string("#version 410 core\nuniform float lastDt, aspect, mStretch, mExpand, mFlutA;\n") + kDebrisFloorShadow +
           kDebrisDrawnReach + kDebrisReachMain;
}

inline std::string DebrisTileSource() {
    return std::string("#version 410 core\nuniform float aspect;\nuniform vec4 view;\n") + kDebrisFloorShadow +
           kDebrisPieceMeetsBox + kDebrisTileMain;
}

}  // namespace debris
