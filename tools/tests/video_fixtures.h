// Small video files for the host's tests, made here with FFmpeg's libraries directly (not
// with the host's own writer, so that a fault there cannot hide in the fixtures): a
// square moving across a background, at exact timestamps, in a chosen codec; flat YUV
// colours, tagged with a colour matrix or not; given pictures with alpha in any encoder
// and pixel format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/image_io.h"

// Frame `index` of the moving square: opaque, plain colours, a different square position
// and background shade in every frame.
Image SquareFrame(uint32_t index, uint32_t width, uint32_t height);

struct FixtureVideo {
    std::string path;
    std::string codec = "ffv1";  // "ffv1" (lossless, RGB) or "libx264" (yuv420p)
    uint32_t width = 64;
    uint32_t height = 48;
    // Presentation times in milliseconds, one per frame.
    std::vector<int64_t> millis;
};

// Frame times of a constant rate: `frames` frames at `fps`, in milliseconds (rounded).
std::vector<int64_t> EvenMillis(uint32_t frames, double fps);

// Writes the frames SquareFrame(0..n-1) at the given times. The container follows the
// extension (.mkv, .mp4). Returns an empty string or the reason it failed.
std::string WriteFixtureVideo(const FixtureVideo& video);

// A file with one audio stream of silence and no video.
std::string WriteAudioOnly(const std::string& path);

// The colour matrix a YUV fixture's stream is tagged with.
enum class YuvTag { kUntagged, kBt601, kBt709 };

// A few frames of one flat limited-range YUV colour (4:4:4, lossless, so the decoder hands
// back exactly these values), width x height, tagged as asked. The container follows the
// extension (.mkv). Returns an empty string or the reason it failed.
std::string WriteFlatYuvVideo(const std::string& path, uint32_t width, uint32_t height, uint8_t y, uint8_t u,
                              uint8_t v, YuvTag tag);

// Pictures (straight alpha, one size) written with `encoder` in `pixelFormat`, its options
// "key=value:key=value", at `fps` frames a second. The container follows the extension
// (.mkv, .mov, .webm). Returns an empty string or the reason it failed.
struct KeyedVideo {
    std::string path;
    std::string encoder;      // "prores_ks", "hap", "qtrle", "png", "libvpx-vp9", "ffv1" ...
    std::string pixelFormat;  // "yuva444p10le", "rgba", "argb", "yuva420p", "bgra" ...
    std::string options;
    std::vector<Image> frames;
    int fps = 30;
};
std::string WriteKeyedVideo(const KeyedVideo& video);
