/*
 * Moves float pictures between CPU memory and GL textures and repeats GL's linear filtering on the
 * CPU, so a test can set a shader's output beside its own sums. Pictures enter GL through
 * WriteTexture or ByteTexture and come back through ReadTexture. These helpers need a current GL
 * context and leave texture binding 0 behind, whatever was bound before.
 */
#include "field_harness.h"

#include "test_support.h"

#include <algorithm>
#include <cmath>

namespace qtest {

Texel FloatImage::Get(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const float* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Texel FloatImage::Sample(float u, float v) const {
    // Texel centres sit at half steps: with width 4, u = 0.5 gives x = 1.5, an even mix of texels
    // 1 and 2.
    const float x = u * static_cast<float>(width) - 0.5f;
    const float y = v * static_cast<float>(height) - 0.5f;
    // Floor, unlike truncation, keeps the weights in 0..1 before the first centre: u = 0 gives x =
    // -0.5, so texels -1 and 0 at half weight, and Get clamps both to 0.
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const Texel a = Get(x0, y0), b = Get(x0 + 1, y0), c = Get(x0, y0 + 1), d = Get(x0 + 1, y0 + 1);
    Texel out{};
    for (int k = 0; k < 4; ++k)
        out[k] = (a[k] * (1 - tx) + b[k] * tx) * (1 - ty) + (c[k] * (1 - tx) + d[k] * tx) * ty;
    return out;
}

FloatImage ReadTexture(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    FloatImage image(w, h);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, image.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return image;
}

// The texture must already have storage at least as large as the image; its internal format stays.
void WriteTexture(GLuint texture, const FloatImage& image) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

ByteTexture::~ByteTexture() {
    if (name) glDeleteTextures(1, &name);
}

void ByteTexture::Make(const FloatImage& image) {
    if (!name) glGenTextures(1, &name);
    width = image.width;
    height = image.height;
    std::vector<uint8_t> bytes(image.rgba.size());
    // Clamped first so the rounded value fits a byte: 0.5 becomes 127.5 and is stored as 128.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::lround(std::clamp(image.rgba[i], 0.0f, 1.0f) * 255.0f));
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Only level 0 exists, and GL's default minifying filter would need mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

fields::FrameInput ByteTexture::AsInput() const {
    fields::FrameInput in;
    in.texture = name;
    in.storageWidth = width;
    in.storageHeight = height;
    return in;
}

// The set holds work built on a pointer to the quad, so it is cleaned before the quad goes.
FieldHarness::~FieldHarness() {
    set.Clean();
    quad.Release();
}

bool FieldHarness::Init(bool motion, bool genericInertia) {
    if (!EnsureGLContext() || !quad.Create() || !set.Init(&quad, motion, genericInertia)) return false;
    set.BeginFrame(ffglex::FramebufferBindings::Current());
    return true;
}

// The edges must differ. Edges 2 and 6 with x = 3 give t = 0.25 and a result of 0.15625.
float Smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

}  // namespace qtest
