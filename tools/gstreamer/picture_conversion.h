// GStreamer's pictures and FFGL's differ in two ways: GStreamer's textures hold straight
// alpha with the picture's top row first, FFGL's hold premultiplied alpha with the bottom
// row first. One small program converts either way with a vertical flip, texel for texel
// (the destination must have the source's size). For opaque pictures both ways are exact.
//
// Owns one program and one empty vertex array, made in Create and released in Destroy,
// both with the GL context current. Draw sets what it depends on (program, vertex array,
// texture unit 0, blending, depth, scissor and culling off) and puts back what it found.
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

    // Draws texture `source` (height rows) into the bound draw framebuffer's viewport.
    void Draw(uint32_t source, uint32_t height, Direction direction) const;

private:
    uint32_t program_ = 0;
    uint32_t vertexArray_ = 0;
    int32_t sourceLocation_ = -1;
    int32_t heightLocation_ = -1;
    int32_t premultiplyLocation_ = -1;
};
