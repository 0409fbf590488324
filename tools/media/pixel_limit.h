// The largest picture the hosts take in, in pixels: a bound on memory that a small file
// claiming a huge picture (a header of 65535x65535, a few kilobytes holding one
// 8192x8192 frame) cannot get past, checked before any picture of that size is made.
// The default, 8K UHD (7680x4320), admits every ordinary video and photograph.
#pragma once

#include <cstdint>
#include <string>

constexpr uint64_t kDefaultMaxPixels = 7680ull * 4320ull;

// Why a picture of width x height cannot be taken in under `limit`; empty when it can.
// `what` names it ("'clip.mp4' has frames of", "'photo.jpg' is").
inline std::string PixelLimitProblem(const std::string& what, uint64_t width, uint64_t height, uint64_t limit) {
    if (width * height <= limit) return "";
    return what + " " + std::to_string(width) + "x" + std::to_string(height) + " (" + std::to_string(width * height) +
           " pixels), more than the limit of " + std::to_string(limit) + " (--max-pixels)";
}
