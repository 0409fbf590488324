// The hatch effect's fragment source, written against the quick-start header: it reads
// i_uv and inputTexture and writes fragColor.
#pragma once

namespace effects {

// Until the hatch drawing is assembled with the framework's library, the effect shows
// its input unchanged.
constexpr const char* kHatchFS =
    "void main()\n"
    "{\n"
    "    fragColor = texture( inputTexture, i_uv );\n"
    "}\n";

}  // namespace effects
