// The GLSL library that every effect program of the family contains: the framework's
// uniforms and their accessors, coordinates, hashes and noises, colour and premultiplied
// output helpers, relief and volume shading, body motion, a HUD compositor and the brand kit.
#pragma once

namespace shaders {

// Placed first in the body of every effect program and passed through ApplySafeMath with
// it, so its maths calls get the guarded results. Expects resolution, time, inputTexture
// and the float uniforms Scope, Mask_Source, Luma_Key and Inertia to be declared before it.
extern const char* const kCommonLibrary;

}  // namespace shaders
