/*
 * Works out an internal format from the attachment behind the first draw buffer. That buffer's
 * name is first turned into one the attachment queries accept, by different rules for the default
 * framebuffer and for a framebuffer object. Component type and the red, blue and alpha sizes then
 * pick the format, and whatever matches no case comes back as RGBA8.
 */
#include "gpu/host_format.h"

namespace gpu {

GLenum DrawFramebufferFormat() {
    GLint buffer = GL_NONE, framebuffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER0, &buffer);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    if (buffer == GL_NONE) return GL_RGBA8;
    GLenum attachment = static_cast<GLenum>(buffer);
    if (framebuffer == 0) {
        // The default framebuffer names its buffers by side; GL_BACK and GL_FRONT draw
        // to the left one (and the right one too, which has the same format).
        if (attachment == GL_BACK) attachment = GL_BACK_LEFT;
        if (attachment == GL_FRONT || attachment == GL_FRONT_AND_BACK || attachment == GL_LEFT)
            attachment = GL_FRONT_LEFT;
        if (attachment != GL_BACK_LEFT && attachment != GL_FRONT_LEFT && attachment != GL_BACK_RIGHT &&
            attachment != GL_FRONT_RIGHT)
            return GL_RGBA8;
    } else if (attachment < GL_COLOR_ATTACHMENT0 || attachment > GL_COLOR_ATTACHMENT15) {
        return GL_RGBA8;
    }
    const auto query = [&](GLenum name) {
        GLint value = 0;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, name, &value);
        return value;
    };
    // Has to precede the size and type queries, which raise a GL error when nothing is attached.
    if (query(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) == GL_NONE) return GL_RGBA8;
    const GLint type = query(GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE);
    const GLint red = query(GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE);
    const GLint blue = query(GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE);
    // Only presence counts, so the 2 alpha bits of a 10-bit format are enough; red 10 without
    // alpha ends as RGBA8.
    const bool alpha = query(GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE) > 0;
    if (type == GL_FLOAT) {
        if (red == 16) return alpha ? GL_RGBA16F : GL_RGB16F;
        if (red == 32) return alpha ? GL_RGBA32F : GL_RGB32F;
        if (red == 11 && blue == 10) return GL_R11F_G11F_B10F;
        return GL_RGBA8;
    }
    if (type != GL_UNSIGNED_NORMALIZED) return GL_RGBA8;
    if (red == 8 && query(GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING) == GL_SRGB) return alpha ? GL_SRGB8_ALPHA8 : GL_SRGB8;
    if (red == 8) return alpha ? GL_RGBA8 : GL_RGB8;
    if (red == 10 && alpha) return GL_RGB10_A2;
    if (red == 16) return alpha ? GL_RGBA16 : GL_RGB16;
    return GL_RGBA8;
}

}  // namespace gpu
