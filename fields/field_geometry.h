// Size of the analysis fields: 480 texels across whatever the output size, height
// following the output's aspect.
#pragma once

#include <cstdint>

namespace fields {

constexpr int kFieldWidth = 480;
constexpr float kFieldTexelX = 0.0020833334f;  // 1/480 as the programs receive it

// Nearest integer to max(H,1) x 480 / max(W,1), halves away from zero, at least 16.
int FieldHeightFor(uint32_t viewportWidth, uint32_t viewportHeight);

}  // namespace fields
