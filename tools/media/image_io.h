// Pictures as the offline host moves them around: RGBA8, rows top first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/pixel_limit.h"

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes, RGBA, top row first
    bool premultiplied = false;   // colour already multiplied by alpha

    bool Empty() const { return width == 0 || height == 0; }
};

// PNG or JPEG; paths are UTF-8. The result has straight alpha and is upright: a JPEG's
// EXIF orientation is applied, as photo viewers do. A picture of more than `maxPixels`
// is refused from its header, before it is decoded. A failure says why in one line.
bool LoadImageFile(const std::string& path, Image* image, std::string* error,
                   uint64_t maxPixels = kDefaultMaxPixels);

// PNG files hold straight alpha, so premultiplied pictures are converted first.
bool WritePng(const std::string& path, const Image& image, std::string* error);
// Writes the bytes as they are, premultiplied or not: for looking at what the GPU produced.
bool WritePngRaw(const std::string& path, const Image& image, std::string* error);
// JPEG at the given quality (1..100) of the picture over white; JPEG has no alpha.
bool WriteJpeg(const std::string& path, const Image& image, int quality, std::string* error);
// PNG or JPEG (quality 85) by the name's extension.
bool WritePicture(const std::string& path, const Image& image, std::string* error);

// The picture at another size, each new pixel the area-weighted mean of the old ones it
// covers (computed on premultiplied colour); the result keeps the input's alpha convention.
Image Resized(const Image& image, uint32_t width, uint32_t height);

Image ToPremultiplied(const Image& image);
// Two straight-alpha pictures next to each other on opaque white, top-aligned, with a gap.
Image SideBySide(const Image& left, const Image& right);
Image ToStraight(const Image& image);

// A deterministic picture of any size for when no input is given: colour gradients,
// a disc, a checkerboard, a top-left marker (to see orientation), a band of partial
// alpha and a fully transparent corner. Straight alpha.
Image MakeTestPicture(uint32_t width, uint32_t height);
