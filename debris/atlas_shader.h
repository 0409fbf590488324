// The atlas: 12 x 8 tiles of 32 x 32 texels over 384 x 256, piece i in column i mod 12 and
// row i div 12 from the bottom-left. A piece born this frame gets a premultiplied copy of
// the effect picture around its birth point (tile-local -1..1 covers birth position
// + (lx / aspect, ly) x size); every other tile is carried over from the previous copy.
#pragma once

namespace debris {

constexpr const char* kDebrisAtlasFS = R"glsl(#version 410 core
uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;
in vec2 uv;
out vec4 fragColor;

void main()
{
    vec2 grid = vec2( 12.0, 8.0 );
    vec2 tile = floor( uv * grid );
    int i = int( tile.y ) * 12 + int( tile.x );
    vec4 s2 = texelFetch( s2Tex, ivec2( i, 0 ), 0 );
    if( s2.b < 0.5 )
    {
        fragColor = texture( prevAtlas, uv );
        return;
    }
    vec2 loc = fract( uv * grid ) * 2.0 - 1.0;
    vec2 c = texelFetch( s0Tex, ivec2( i, 0 ), 0 ).xy;
    fragColor = texture( fxTex, c + loc * s2.x * vec2( 1.0 / aspect, 1.0 ) );
}
)glsl";

}  // namespace debris
