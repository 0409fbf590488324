// The contact shadow a low piece casts on the floor, shared by the drawing (which draws
// it) and the tile lists (which must list the piece wherever it can show).
//
// The shadow is a soft ellipse under the piece that fades with the piece's height; its
// falloff never reaches zero, so a shadow fainter than kFaintestShadow is left out. That
// moves an 8-bit output by a quarter of a step at most, and it gives the shadow a reach:
// without one, every tile of the floor band would list every low piece, and at large
// sizes the band's pixels would spend more on far shadows than the pieces cost.
#pragma once

namespace debris {

constexpr const char* kDebrisFloorShadow = R"glsl(
const float kFaintestShadow = 1.0 / 1024.0;

float floorShadowSpread( float r0 ) { return max( r0 * r0 * 2.0, 0.000001 ); }

// The shadow at point P (P units: x across the aspect, y up 0..1) of a piece over cp.x,
// of radius r0, h above the floor line (y 0.03).
float floorShade( vec2 P, vec2 cp, float r0, float h )
{
    vec2 s = vec2( P.x - cp.x, ( P.y - 0.03 ) * 5.0 );
    return exp( -dot( s, s ) / floorShadowSpread( r0 ) ) * exp( -max( h, 0.0 ) * 12.0 ) * 0.5;
}

// floorShade can reach kFaintestShadow somewhere in the box pLo..pHi unless the nearest
// point of the box in the shadow's own measure (floorShadowGap, squared) lies beyond the
// budget the two falloffs leave (floorShadowLimit). The margin covers float rounding in
// both formulas; a comparison with a value that is not a number must list the piece.
float floorShadowGap( vec2 pLo, vec2 pHi, vec2 cp )
{
    vec2 gap = vec2( cp.x - clamp( cp.x, pLo.x, pHi.x ), ( 0.03 - clamp( 0.03, pLo.y, pHi.y ) ) * 5.0 );
    return dot( gap, gap );
}
float floorShadowLimit( float r0, float h )
{
    float budget = log( 0.5 / kFaintestShadow ) - max( h, 0.0 ) * 12.0;
    return floorShadowSpread( r0 ) * budget * 1.01 + 0.000001;
}
)glsl";

}  // namespace debris
