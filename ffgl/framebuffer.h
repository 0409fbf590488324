// A framebuffer object with one colour texture (linear filtering, clamp to edge; nearest
// for the unsigned-integer format, which cannot be filtered).
#pragma once

#include "ffgl/gl.h"

namespace ffglex {

class Framebuffer {
public:
    Framebuffer() = default;
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;
    ~Framebuffer() = default;  // released by Release(), never here

    // internalFormat: GL_RGBA8, GL_RGBA16F, GL_RGBA32F or GL_RGBA32UI. Fails when the target already
    // exists (release it first), a side is above GL_MAX_TEXTURE_SIZE (refused without a GL
    // error) or the driver cannot make a complete framebuffer.
    bool Create(GLsizei width, GLsizei height, GLenum internalFormat);
    void Release();

    bool Exists() const { return fbo != 0; }
    GLuint GetGLID() const { return fbo; }
    GLuint GetTexture() const { return texture; }
    GLsizei GetWidth() const { return width; }
    GLsizei GetHeight() const { return height; }
    GLenum GetInternalFormat() const { return internalFormat; }

private:
    GLuint fbo = 0;
    GLuint texture = 0;
    GLsizei width = 0;
    GLsizei height = 0;
    GLenum internalFormat = 0;
};

}  // namespace ffglex
