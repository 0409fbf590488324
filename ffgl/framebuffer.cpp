#include "ffgl/framebuffer.h"

#include "ffgl/scoped_bindings.h"

namespace ffglex {
namespace {

bool PixelTypeFor(GLenum internalFormat, GLenum* format, GLenum* type) {
    *format = GL_RGBA;
    switch (internalFormat) {
    case GL_RGBA8: *type = GL_UNSIGNED_BYTE; return true;
    case GL_RGBA16F: *type = GL_HALF_FLOAT; return true;
    case GL_RGBA32F: *type = GL_FLOAT; return true;
    case GL_RGBA32UI: *format = GL_RGBA_INTEGER; *type = GL_UNSIGNED_INT; return true;
    // Formats of host framebuffers, made for warm-up draws only (they start undefined).
    case GL_RGB8: case GL_SRGB8: case GL_SRGB8_ALPHA8: case GL_RGB10_A2: case GL_RGB16: case GL_RGBA16:
    case GL_RGB16F: case GL_RGB32F: case GL_R11F_G11F_B10F:
        *type = GL_UNSIGNED_BYTE;
        return true;
    default: return false;
    }
}

}  // namespace

bool Framebuffer::Create(GLsizei w, GLsizei h, GLenum format) {
    GLenum pixelFormat = 0, pixelType = 0;
    if (fbo != 0 || w <= 0 || h <= 0 || !PixelTypeFor(format, &pixelFormat, &pixelType)) return false;
    // A side GL cannot make is refused before any texture call: glTexImage2D would leave
    // GL_INVALID_VALUE behind, for the host to take as its own. Sizes come from what hosts
    // announce (a 65535 x 3 layer), not only from textures GL has already made.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (largest > 0 && (w > largest || h > largest)) return false;
    // An integer texture filtered linearly is incomplete and reads as zero.
    const GLint filter = format == GL_RGBA32UI ? GL_NEAREST : GL_LINEAR;

    // Made on unit 0, left with nothing bound. No pixels are given: with a pixel unpack
    // buffer bound, the null pointer would be an offset into it.
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, pixelFormat, pixelType, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    glGenFramebuffers(1, &fbo);
    GLenum status;
    {
        ScopedFBOBinding bind(fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() == GL_OUT_OF_MEMORY) {
        Release();
        return false;
    }
    width = w;
    height = h;
    internalFormat = format;
    return true;
}

void Framebuffer::Release() {
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    if (texture != 0) glDeleteTextures(1, &texture);
    fbo = 0;
    texture = 0;
    width = height = 0;
    internalFormat = 0;
}

}  // namespace ffglex
