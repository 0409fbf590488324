// Size of the analysis fields: 480 texels across whatever the output size, height
// following the output's aspect, for every output up to four times taller than wide.
// Taller outputs (vertical LED strips) keep square texels within the texel count of a
// 1:4 field, so that their fields cost what a 1:4 output's do instead of growing with the
// aspect until only the largest texture size stops them.
#pragma once

#include <cstdint>

namespace fields {

constexpr int kFieldWidth = 480;
constexpr float kFieldTexelX = 0.0020833334f;  // 1/480 as the programs receive it
constexpr int kFieldMinSide = 16;
constexpr int kFieldMaxTexels = kFieldWidth * 4 * kFieldWidth;  // a 1:4 field, 480 x 1920

// Nearest integer to max(H,1) x 480 / max(W,1), halves away from zero, at least 16.
int FieldHeightFor(uint32_t viewportWidth, uint32_t viewportHeight);

struct FieldSize {
    int width = kFieldWidth;
    int height = kFieldMinSide;
};

// The fields for a viewport, no side above maxTextureSize:
// - while FieldHeightFor gives at most 1920 rows: 480 x FieldHeightFor;
// - taller: square texels, at most kFieldMaxTexels of them (width the largest whole
//   number of texels that fits, height that width times the aspect, rounded down); where
//   that height is more than maxTextureSize (or than the texel count allows at the least
//   width of 16) the height is held there and the width follows it.
FieldSize FieldSizeFor(uint32_t viewportWidth, uint32_t viewportHeight, int maxTextureSize);

}  // namespace fields
