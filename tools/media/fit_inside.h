// The size a picture or a video is given inside a box: its aspect kept, as large as fits.
// Pictures and video are fitted the same way, by this.
#pragma once

#include <cstdint>

// Fits a source picture into a WxH box keeping its aspect ratio; both sides multiples of
// `multiple` (even by default, as 4:2:0 video needs) and at least `multiple`.
void FitInside(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t boxWidth, uint32_t boxHeight, uint32_t* width,
               uint32_t* height, uint32_t multiple = 2);
