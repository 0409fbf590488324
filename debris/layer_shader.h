// The layered drawing: each piece drawn once, as a blended quad over its own reach, into
// four accumulations of the viewport's tile grid, then one compose over the listed tiles.
// Its cost follows the pixels the pieces cover, where the tiled drawing pays every pixel
// of a listed tile for every piece its tile lists.
//
// The accumulations hold what the per-pixel loop keeps in its variables (draw_shader.h):
//   0  back layer   (premultiplied; blended ONE, ONE_MINUS_SRC_ALPHA: c + layer (1 - c.a))
//   1  front layer  (the same)
//   2  glow behind in rgb (added, ONE, ONE), the floor shadow in alpha (GL_MAX)
//   3  glow in front in rgb (added)
// GL blends the primitives of a draw in their order, and instances in instance order, so
// piece i's quad lands on each pixel after the quads of pieces 0 .. i - 1: the layers
// compose in increasing piece order as the loop does, the glows add up in that order and
// the shadow's maximum does not care. A piece draws zero where the loop would skip it,
// which leaves every accumulation as it was (x (1 - 0) + 0, x + 0, max(x, 0) with x >= 0).
//
// Per frame: the listed tiles of the accumulations are cleared (kDebrisLayerClearMain,
// the tiles' own points and quads, blending off), the pieces' quads are drawn
// (kDebrisLayerQuadVS with kDebrisLayerPiecesMain), then the floor shadows' quads
// (kDebrisLayerShadowsMain), and the listed tiles of the host framebuffer get the picture
// with the accumulations (kDebrisLayerComposeMain, blending off). A quad's pixels outside
// every listed tile are never read; a listed tile's pixels outside every quad read the
// zeros of the clear, as the loop's variables start.
#pragma once

namespace debris {

// One quad per instance: piece gl_InstanceID's reach square (quadKind 0) or the box its
// floor shadow can show in (quadKind 1), from its reach texel (tile_shader.h), grown by a
// pixel each way for rounding. A dead piece, or one too high for a shadow, collapses to a
// point outside the viewport; a reach that is not a number covers the whole viewport, as
// the tile lists list such a piece everywhere. GL clips the quads to the viewport.
constexpr const char* kDebrisLayerQuadVS = R"glsl(
layout( location = 0 ) in vec4 vPosition;
layout( location = 1 ) in vec2 vUV;
uniform sampler2D reachTex;
uniform int quadKind;
flat out int piece;

const vec4 kNowhere = vec4( 2.0, 2.0, 2.0, 1.0 );

void main()
{
    piece = gl_InstanceID;
    vec4 reach = texelFetch( reachTex, ivec2( gl_InstanceID, 0 ), 0 );
    vec2 lo, hi;  // P units
    if( quadKind == 0 )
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
    vec2 margin = 2.0 / view.zw;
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

// Zeros in every accumulation, over the listed tiles (kDebrisTileCoverVS), blending off.
constexpr const char* kDebrisLayerClearMain = R"glsl(
layout( location = 0 ) out vec4 backOut;
layout( location = 1 ) out vec4 frontOut;
layout( location = 2 ) out vec4 glowBackOut;
layout( location = 3 ) out vec4 glowFrontOut;
void main()
{
    backOut = vec4( 0.0 );
    frontOut = vec4( 0.0 );
    glowBackOut = vec4( 0.0 );
    glowFrontOut = vec4( 0.0 );
}
)glsl";

// The picture with the accumulations, over the listed tiles of the host framebuffer:
// finishPixel as the loop ends. layerOrigin is the window pixel of the accumulations'
// first texel.
constexpr const char* kDebrisLayerComposeMain = R"glsl(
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
