#include "ffgl_preview/window_picture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hostkit/host_frame.h"

PictureRect FitPicture(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t windowWidth, uint32_t windowHeight) {
    PictureRect rect;
    if (pictureWidth == 0 || pictureHeight == 0) return rect;
    const double scale = std::min(static_cast<double>(windowWidth) / pictureWidth,
                                  static_cast<double>(windowHeight) / pictureHeight);
    rect.width = std::max(1, static_cast<int32_t>(pictureWidth * scale + 0.5));
    rect.height = std::max(1, static_cast<int32_t>(pictureHeight * scale + 0.5));
    rect.x = (static_cast<int32_t>(windowWidth) - rect.width) / 2;
    rect.y = (static_cast<int32_t>(windowHeight) - rect.height) / 2;
    return rect;
}

void WindowPicture::Create() {
    Destroy();
    glGenFramebuffers(1, &textureReader_);
}

void WindowPicture::Destroy() {
    if (textureReader_ != 0) glDeleteFramebuffers(1, &textureReader_);
    textureReader_ = 0;
}

void WindowPicture::ShowFramebuffer(const HostFramebuffer& source, uint32_t windowWidth, uint32_t windowHeight) {
    Show(source.Fbo(), source.Width(), source.Height(), windowWidth, windowHeight);
}

void WindowPicture::ShowTexture(const ffgl::Texture& texture, uint32_t windowWidth, uint32_t windowHeight) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, textureReader_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.handle, 0);
    // The visible picture is the storage's bottom-left corner.
    Show(textureReader_, texture.width, texture.height, windowWidth, windowHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, textureReader_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void WindowPicture::Show(uint32_t readFramebuffer, uint32_t width, uint32_t height, uint32_t windowWidth,
                         uint32_t windowHeight) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(windowWidth), static_cast<GLsizei>(windowHeight));
    // Cleared by value: the clear colour stays whatever the plug-in or the UI set.
    static const GLfloat kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, kBlack);
    const PictureRect rect = FitPicture(width, height, windowWidth, windowHeight);
    const bool sameSize = rect.width == static_cast<int32_t>(width) && rect.height == static_cast<int32_t>(height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), rect.x, rect.y, rect.x + rect.width,
                      rect.y + rect.height, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Image WindowPicture::ReadWindow(uint32_t windowWidth, uint32_t windowHeight) {
    Image image;
    image.width = windowWidth;
    image.height = windowHeight;
    const size_t rowBytes = size_t{windowWidth} * 4u;
    std::vector<uint8_t> bottomFirst(rowBytes * windowHeight);
    GLint previousAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, static_cast<GLsizei>(windowWidth), static_cast<GLsizei>(windowHeight), GL_RGBA,
                 GL_UNSIGNED_BYTE, bottomFirst.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    image.pixels.resize(bottomFirst.size());
    for (uint32_t row = 0; row < windowHeight; ++row)
        std::memcpy(&image.pixels[row * rowBytes], &bottomFirst[(windowHeight - 1u - row) * rowBytes], rowBytes);
    // The window is opaque whatever its alpha channel holds.
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}
