// The layered drawing: each piece drawn once, as a blended quad over its own reach, into
// four accumulations of the viewport's size, then composed with the picture over the
// same quads. Its cost follows the pixels the pieces cover, where the tiled drawing pays
// every pixel of a listed tile for every piece its tile lists, and it needs no tile
// lists: the pieces' reach texels (tile_shader.h) place every quad.
//
// The accumulations hold what the per-pixel loop keeps in its variables (draw_shader.h):
//   0  back layer   (premultiplied; blended ONE, ONE_MINUS_SRC_ALPHA: c + layer (1 - c.a))
//   1  front layer  (the same)
//   2  glow behind in rgb (added, ONE, ONE), the floor shadow in alpha (GL_MAX)
//   3  glow in front in rgb (added)
// GL blends the primitives of a draw in their order, and instances in instance order, so
// piece i's quad lands on each pixel after the quads of pieces 0 .. i - 1: the layers
// compose in increasing piece order as the loop does, the glows add up in that order and
// the shadow's maximum does not care. A piece draws nothing where the loop would skip it,
// which leaves every accumulation as it was. The loop keeps full floats where the
// accumulations round to half floats after each piece: a step of 1/2048 of the value at
// most, far below an 8-bit output's step.
//
// Per frame: zeros over every quad of the pieces and their shadows, blending off
// (kDebrisLayerClearMain; a quad grown by a pixel each way), the pieces' quads blended
// in (kDebrisLayerPiecesMain), then the floor shadows' (kDebrisLayerShadowsMain), and the
// host framebuffer, which holds the picture alone, gets the picture composed with the
// accumulations over the same quads (kDebrisLayerComposeMain, blending off; grown by half
// a pixel, so that the host's window, a whole number of pixels away, never reaches a
// pixel the clear left alone). Composing a pixel twice writes the same colour twice.
#pragma once

namespace debris {

// One quad per instance: piece gl_InstanceID's reach square (quadKind 0) or the box its
// floor shadow can show in (quadKind 1), or both (quadKind 2: instances 96 .. 191 the
// shadows), from its reach texel (tile_shader.h), grown by quadMargin pixels each way. A
// dead piece, or one too high for a shadow, collapses to a point outside the viewport; a
// reach that is not a number covers the whole viewport, as the tile lists list such a
// piece everywhere. GL clips the quads to the viewport.
constexpr const char* kDebrisLayerQuadVS = R"glsl(
layout( location = 0 ) in vec4 vPosition;
layout( location = 1 ) in vec2 vUV;
uniform sampler2D reachTex;
uniform int quadKind;
uniform float quadMargin;
flat out int piece;

const vec4 kNowhere = vec4( 2.0, 2.0, 2.0, 1.0 );

void main()
{
    piece = gl_InstanceID % 96;
    int kind = quadKind == 2 ? gl_InstanceID / 96 : quadKind;
    vec4 reach = texelFetch( reachTex, ivec2( piece, 0 ), 0 );
    vec2 lo, hi;  // P units
    if( kind == 0 )
    {
        if( reach.z < 0.0 )
        {
            gl_Position = kNowhere;
            return;
        }
        lo = reach.xy - reach.z;
        hi = reach.xy + reach.z;
    }
    else
    {
        if( reach.w < 0.0 )
        {
            gl_Position = kNowhere;
            return;
        }
        // floorShadowGap: dx^2 + ( 5 dy )^2 within the limit; the drawing shades below
        // uv.y 0.08 only.
        float s = sqrt( reach.w );
        lo = vec2( reach.x - s, 0.03 - s * 0.2 );
        hi = vec2( reach.x + s, min( 0.03 + s * 0.2, 0.08 ) );
    }
    vec2 margin = 2.0 * quadMargin / view.zw;
    vec2 cLo = vec2( lo.x / aspect, lo.y ) * 2.0 - 1.0 - margin;
    vec2 cHi = vec2( hi.x / aspect, hi.y ) * 2.0 - 1.0 + margin;
    if( !( cLo.x <= cHi.x && cLo.y <= cHi.y ) )
    {
        cLo = vec2( -1.0 );
        cHi = vec2( 1.0 );
    }
    cLo = clamp( cLo, vec2( -1.5 ), vec2( 1.5 ) );
    cHi = clamp( cHi, vec2( -1.5 ), vec2( 1.5 ) );
    gl_Position = vec4( vUV.x > 0.5 ? cHi.x : cLo.x, vUV.y > 0.5 ? cHi.y : cLo.y, 0.0, 1.0 );
}
)glsl";

constexpr const char* kDebrisLayerOutputs = R"glsl(
flat in int piece;
layout( location = 0 ) out vec4 backOut;
layout( location = 1 ) out vec4 frontOut;
layout( location = 2 ) out vec4 glowBackOut;
layout( location = 3 ) out vec4 glowFrontOut;
)glsl";

// Piece `piece` alone at this pixel, without its shadow (drawPiece built with
// PIECE_BODY_ONLY, which finds the bounce light only within the piece's reach). Pixels
// it leaves alone are discarded, which blends nothing: the same as blending its zeros.
constexpr const char* kDebrisLayerPiecesMain = R"glsl(
void main()
{
    findUV();
    beginPixel();
    drawPiece( piece );
    if( all( equal( back, vec4( 0.0 ) ) ) && all( equal( front, vec4( 0.0 ) ) ) && all( equal( glowB, vec3( 0.0 ) ) )
        && all( equal( glowF, vec3( 0.0 ) ) ) )
        discard;
    backOut = back;
    frontOut = front;
    glowBackOut = vec4( glowB, 0.0 );
    glowFrontOut = vec4( glowF, 0.0 );
}
)glsl";

// Piece `piece`'s floor shadow alone (drawPiece built with PIECE_SHADOW_ONLY).
constexpr const char* kDebrisLayerShadowsMain = R"glsl(
void main()
{
    findUV();
    beginPixel();
    drawPiece( piece );
    if( !( floorShadow > 0.0 ) ) discard;
    backOut = vec4( 0.0 );
    frontOut = vec4( 0.0 );
    glowBackOut = vec4( 0.0, 0.0, 0.0, floorShadow );
    glowFrontOut = vec4( 0.0 );
}
)glsl";

// Zeros in every accumulation, blending off (after kDebrisLayerOutputs).
constexpr const char* kDebrisLayerClearMain = R"glsl(
void main()
{
    backOut = vec4( 0.0 );
    frontOut = vec4( 0.0 );
    glowBackOut = vec4( 0.0 );
    glowFrontOut = vec4( 0.0 );
}
)glsl";

// The picture with the accumulations, into the host framebuffer: finishPixel as the loop
// ends. layerOrigin is the window pixel of the accumulations' first texel.
constexpr const char* kDebrisLayerComposeMain = R"glsl(
flat in int piece;
uniform sampler2D backTex;
uniform sampler2D frontTex;
uniform sampler2D glowBackTex;
uniform sampler2D glowFrontTex;
uniform ivec2 layerOrigin;
out vec4 fragColor;

void main()
{
    findUV();
    vec4 f = texture( fxTex, uv );
    beginPixel();
    ivec2 at = ivec2( gl_FragCoord.xy ) - layerOrigin;
    back = texelFetch( backTex, at, 0 );
    front = texelFetch( frontTex, at, 0 );
    vec4 behind = texelFetch( glowBackTex, at, 0 );
    glowB = behind.rgb;
    floorShadow = behind.a;
    glowF = texelFetch( glowFrontTex, at, 0 ).rgb;
    fragColor = finishPixel( f );
}
)glsl";

}  // namespace debris
