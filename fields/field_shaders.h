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
extern const char* const kRevealFS;
extern const char* const kMotionFS;
extern const char* const kPhysFS;
// kPhysFS reading the gradient pre-pass (kPhysGradFS) when `gradients`, else forming the
// differences itself.
std::string PhysicsProgramText(bool gradients);
extern const char* const kPhysGradFS;
extern const char* const kInertiaFS;

}  // namespace fields
