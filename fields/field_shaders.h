// The field passes' fragment stages. Each text is defined beside the pass that draws it
// (mask_passes.cpp, stabilisation.cpp, motion_pass.cpp, physics_passes.cpp); all pair
// with the framework's pass-through vertex stage and read their target's 0..1 uv.
#pragma once

#include <string>

namespace fields {

extern const char* const kMaskFS;
extern const char* const kBlurFS;
extern const char* const kFieldSmoothFS;
extern const char* const kStabFS;
// kStabFS with the reveal's change flags as a second output when `changes`.
std::string StabilisationProgramText(bool changes);
extern const char* const kRevealFS;
// kRevealFS voting on both stabilised pictures itself when `differences`, else on the flags.
std::string RevealProgramText(bool differences);
extern const char* const kMotionFS;
extern const char* const kPhysFS;
// kPhysFS reading the gradient pre-pass (kPhysGradFS) when `gradients`, else forming the
// differences itself.
std::string PhysicsProgramText(bool gradients);
extern const char* const kPhysGradFS;
extern const char* const kInertiaFS;

}  // namespace fields
