// The vertex stage every auxiliary pass of the framework pairs with its fragment stage,
// and the blit that upscales a reduced-scale main pass.
#pragma once

namespace gpu {

constexpr const char* kQuadVS =
    "#version 410 core\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "layout( location = 1 ) in vec2 vUV;\n"
    "out vec2 uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = vPosition;\n"
    "    uv = vUV;\n"
    "}\n";

constexpr const char* kBlitFS =
    "#version 410 core\n"
    "uniform sampler2D src;\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    fragColor = texture( src, uv );\n"
    "}\n";

}  // namespace gpu
