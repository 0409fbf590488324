// The colour format of the framebuffer a host draws into, as an internal format that a
// scratch target can be made in. Software GL makes its code for each target format apart,
// so the warm-up draws what ends in the host's framebuffer into this format: a host that
// renders in half float would otherwise pay for that code in the first frame a pass
// draws into it (debris, a reduced render scale).
#pragma once

#include "ffgl/gl.h"

namespace gpu {

// The format of the bound draw framebuffer's first draw buffer: RGBA8 when it has none
// or its format is not one of those hosts use (sRGB or not, 8, 10 or 16 bits, half or
// whole float, with or without alpha). Only state queries; no GL error.
GLenum DrawFramebufferFormat();

}  // namespace gpu
