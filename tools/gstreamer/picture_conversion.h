// GStreamer's pictures and FFGL's differ in two ways: GStreamer's textures hold straight
// alpha with the picture's top row first, FFGL's hold premultiplied alpha with the bottom
// row first. A small program for each way converts with a vertical flip, texel for texel
// (the destination must have the source's size). For opaque pictures both ways are exact.
//
// Owns the two programs, one empty vertex array and a sampler, made in Create and
// released in Destroy, both with the GL context current. Draw sets what it depends on
// (program, vertex array, texture unit 0 and its sampler, blending, depth, scissor and
// culling off) and puts back what it found.
#pragma once

#include <cstdint>
#include <string>

class PictureConversion {
public:
    enum class Direction { kToFfgl, kFromFfgl };

    PictureConversion() = default;
    ~PictureConversion() = default;  // no GL calls: Destroy is called with the context current
    PictureConversion(const PictureConversion&) = delete;
    PictureConversion& operator=(const PictureConversion&) = delete;

    bool Create(std::string* error);
    void Destroy();

    // Draws texture `source` into the bound draw framebuffer's viewport, which has its size.
    void Draw(uint32_t source, Direction direction) const;

private:
    struct Converter {
        uint32_t program = 0;
        int32_t sourceLocation = -1;
    };
    static bool MakeConverter(const char* fragmentText, const std::string& what, Converter* converter,
                              std::string* error);

    Converter toFfgl_;
    Converter fromFfgl_;
    uint32_t vertexArray_ = 0;
    uint32_t sampler_ = 0;
};
