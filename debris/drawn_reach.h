// How far from its screen centre a living piece can still change a pixel: the tile lists
// use it so that a tile lists a piece only where the piece draws.
//
// The drawing's own reach test (ext) is generous on purpose: it must hold whatever the
// piece's shape, flutter, blur and age. Most of that circle is empty. A piece changes a
// pixel only where its final coverage m is above 0.001 (below it the drawing skips the
// piece), and m is bounded by simple radial falloffs of the distance in units of the
// piece's radius. Each bound below is an upper bound of the drawing's own formula, so a
// tile outside the returned distance cannot be changed by the piece, and a list made from
// it holds every piece that changes a pixel of its tile. The floor shadow lies outside
// the piece and is listed apart (debris/floor_shadow.h).
//
// In units of the drawn radius r, at distance rho from the piece's centre (after flutter
// and blur), with K the factors that scale m after the shape (end of life, depth of
// field, fade-in, blur) and x a third of the threshold left for each of three terms:
//  - the shape: compact shapes end at a fixed rho (fragment 0.94, shard 0.82, leaf 1.085,
//    grain 1, square 0.99); a drop at its stretch, a spark at its length and a Gaussian
//    width; a cloud's three lobes within 0.45 of the centre fall off at least as
//    exp(-2.2 (rho - 0.45)^2) with weight 0.736 over the growth squared; a point of
//    light's core and star at most 2 exp(-1.5 rho^2);
//  - the point of light's halo, 0.18 / (1 + 10 rho^2);
//  - the soft blob a dying piece becomes, at most 0.2975 eb exp(-1.6 rho^2).
// Blur squeezes the shape along its travel by 1 / (1 + bl), so the distance before the
// squeeze is at most (1 + bl) rho; flutter moves the centre by at most mFlutA / mFlutW;
// a snapped centre lies within 0.7072 of a grid cell of it.
#pragma once

namespace debris {

constexpr const char* kDebrisDrawnReach = R"glsl(
uniform int mShape;
uniform float mFlutW, mQuant;

// Distance (P units) beyond which m <= 0.001 for the piece, from the state the drawing
// reads: life, depth z, radius r0 and speed sp on screen (perspective applied).
float drawnReach( float life, float z, float r0, float sp )
{
    float eb = 1.0 - smoothstep( 0.0, 0.5, life );
    float grow = 1.0 + mExpand * ( 1.0 - life );
    float r = r0 * grow * ( 1.0 + 0.35 * eb );
    float bl = sp * lastDt * 0.5 / max( r, 0.0001 );
    float dof = clamp( abs( z ) * 0.35, 0.0, 0.6 );
    float K = ( 1.0 - 0.85 * eb ) * ( 1.0 - dof * 0.35 ) * smoothstep( 0.0, 0.3, life ) / ( 1.0 + bl * 0.3 );
    float x = 0.001 / 3.0 / max( K, 1e-30 );

    // The shape's falloff: rOff + sqrt( rFlat^2 + log( max( weight / x, 1 ) ) / rate ).
    float rOff = 0.0, rFlat = 0.99, weight = 0.0, rate = 1.0, halo = 0.0;
    bool squeezed = true;
    if( mShape == 0 ) rFlat = 0.94;
    else if( mShape == 1 ) rFlat = 0.82;
    else if( mShape == 2 ) rFlat = 1.085;
    else if( mShape == 3 ) { rFlat = 1.0 + mStretch * sp * 8.0 + bl; squeezed = false; }
    else if( mShape == 4 ) { rOff = 0.45; rFlat = 0.0; weight = 0.736 / ( grow * grow ); rate = 2.2; }
    else if( mShape == 5 ) { rFlat = 0.0; weight = 2.0; rate = 1.5; halo = 0.18; }
    else if( mShape == 6 ) { rFlat = 1.0 + mStretch * sp * 14.0 + bl; weight = 1.0; rate = 6.0; squeezed = false; }
    else if( mShape == 7 ) rFlat = 1.0;
    float rho = rOff + sqrt( rFlat * rFlat + log( max( weight / x, 1.0 ) ) / rate );
    rho = max( rho, sqrt( max( halo / x - 1.0, 0.0 ) / 10.0 ) );
    rho = max( rho, sqrt( log( max( 0.2975 * eb / x, 1.0 ) ) / 1.6 ) );

    float reach = rho * r * ( squeezed ? 1.0 + bl : 1.0 );
    reach += mFlutA / max( mFlutW, 0.001 ) * ( 2.0 / max( 2.0 + z, 0.35 ) );
    if( mQuant > 0.5 ) reach += 0.7072 * max( r, 0.004 );
    return reach;
}
)glsl";

}  // namespace debris
