// Running the analysis-field passes one by one on small fields, with textures the test
// fills and reads back, beside CPU computations of their formulas.
#pragma once

#include "ffgl/fullscreen_quad.h"
#include "fields/field_set.h"

#include <array>
#include <vector>

namespace qtest {

using Texel = std::array<float, 4>;

// A float RGBA picture, rows bottom-up as GL stores them.
struct FloatImage {
    int width = 0, height = 0;
    std::vector<float> rgba;

    FloatImage() = default;
    FloatImage(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 0.0f) {}
    float* At(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
    Texel Get(int x, int y) const;  // edges clamped, as GL's clamp-to-edge
    // Linear filtering of GL at a 0..1 coordinate, clamp to edge.
    Texel Sample(float u, float v) const;
};

// Reads a whole 2D texture as floats; fills a texture's storage from floats.
FloatImage ReadTexture(GLuint texture);
void WriteTexture(GLuint texture, const FloatImage& image);

// An RGBA8 texture with linear filtering and clamp to edge, made from 0..1 floats (rounded
// to bytes; ReadTexture gives back what was stored). Deleted by the owner.
class ByteTexture {
public:
    ByteTexture() = default;
    ~ByteTexture();
    ByteTexture(const ByteTexture&) = delete;
    ByteTexture& operator=(const ByteTexture&) = delete;
    void Make(const FloatImage& image);
    GLuint Name() const { return name; }
    fields::FrameInput AsInput() const;

private:
    GLuint name = 0;
    int width = 0, height = 0;
};

// A FieldSet with its own quad and compiled programs.
class FieldHarness {
public:
    FieldHarness() = default;
    ~FieldHarness();
    FieldHarness(const FieldHarness&) = delete;
    FieldHarness& operator=(const FieldHarness&) = delete;

    bool Init(bool motion = true, bool genericInertia = true);
    fields::FieldSet set;

private:
    ffglex::FullscreenQuad quad;
};

float Smoothstep(float e0, float e1, float x);

}  // namespace qtest
