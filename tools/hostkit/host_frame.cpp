/*
 * Plays the host around a plug-in call: InputTexture turns a picture into a texture to read, and
 * HostFramebuffer supplies the target to draw into and reads the result back. Pictures have their
 * top row first while GL has its bottom row first, so Upload and ReadBack each flip the rows. A
 * frame runs from BindAndClear, through the plug-in's drawing, to a comparison with ExpectedState
 * and then ReadBack. The creating, uploading and reading methods save the bindings they change and
 * put them back, whereas BindAndClear leaves its framebuffer bound on purpose.
 */
#include "hostkit/host_frame.h"

#include <GL/glew.h>

#include <cstring>
#include <vector>

HostFramebuffer::~HostFramebuffer() { Destroy(); }

bool HostFramebuffer::Create(uint32_t width, uint32_t height, std::string* error, Format format) {
    // Comes before the bindings are saved: deleting a bound framebuffer or texture resets that
    // binding to 0, and a name saved earlier would be a deleted one when restored.
    Destroy();
    if (width == 0 || height == 0) {
        if (error) *error = "the host framebuffer needs a non-empty size";
        return false;
    }
    width_ = width;
    height_ = height;
    GLint previousDraw = 0, previousRead = 0, previousTexture = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);

    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, format == Format::kRGBA16F ? GL_RGBA16F : GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Only level 0 exists. GL's default minifying filter expects mipmaps and would leave the
    // texture incomplete, so sampling it would fail.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // Completeness is judged on the bound framebuffer, so the status is taken before the caller's
    // bindings return and acted on afterwards. Destroy then runs with the caller's state already
    // in place.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        if (error) *error = "the host framebuffer is incomplete (status " + std::to_string(status) + ")";
        Destroy();
        return false;
    }
    return true;
}

// Zero names are skipped, so an object that was never created makes no GL call here and needs no
// context.
void HostFramebuffer::Destroy() {
    if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    fbo_ = 0;
    texture_ = 0;
    width_ = height_ = 0;
}

void HostFramebuffer::BindAndClear() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    // Cleared by value: the clear colour stays whatever the caller set.
    static const GLfloat kTransparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, kTransparent);
}

// Mirrors what BindAndClear sets: the framebuffer bound for both drawing and reading, and a
// viewport over all of it. A change to one has to be matched in the other. The remaining fields
// keep HostGLState's own defaults.
HostGLState HostFramebuffer::ExpectedState() const {
    HostGLState state;
    state.drawFramebuffer = fbo_;
    state.readFramebuffer = fbo_;
    state.viewport[0] = 0;
    state.viewport[1] = 0;
    state.viewport[2] = static_cast<int32_t>(width_);
    state.viewport[3] = static_cast<int32_t>(height_);
    return state;
}

// Reads RGBA bytes whatever the colour format, so half-float values are clamped to 0..1 and
// rounded to 8 bits. An object without storage gives a picture of size 0 by 0.
Image HostFramebuffer::ReadBack() const {
    Image image;
    image.width = width_;
    image.height = height_;
    image.premultiplied = true;
    const size_t rowBytes = size_t{width_} * 4u;
    std::vector<uint8_t> bottomFirst(rowBytes * height_);
    GLint previousRead = 0, previousPackBuffer = 0, previousAlignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPackBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    // With a pack buffer bound, glReadPixels would take the pointer as an offset into that buffer
    // instead of writing to memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Rows must be packed tightly to match rowBytes. At an alignment of 8, a picture 3 wide would
    // have its 12-byte rows padded to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA, GL_UNSIGNED_BYTE,
                 bottomFirst.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPackBuffer));
    image.pixels.resize(bottomFirst.size());
    // Turns the rows over: at height 4, row 0 of the picture comes from row 3 of the read, and row
    // 3 from row 0.
    for (uint32_t row = 0; row < height_; ++row)
        std::memcpy(&image.pixels[row * rowBytes], &bottomFirst[(height_ - 1u - row) * rowBytes], rowBytes);
    return image;
}


InputTexture::~InputTexture() { Destroy(); }

// A refused picture leaves the texture and record as they were. A repeated upload keeps the same
// texture name and replaces its storage, so the handle stays the same until Destroy.
bool InputTexture::Upload(const Image& image, uint32_t padWidth, uint32_t padHeight, std::string* error) {
    if (image.Empty() || image.pixels.size() != size_t{image.width} * image.height * 4u) {
        if (error) *error = "cannot upload an empty or malformed picture";
        return false;
    }
    const Image premultiplied = ToPremultiplied(image);
    const uint32_t hardwareWidth = image.width + padWidth;
    const uint32_t hardwareHeight = image.height + padHeight;
    // One upload of the whole storage: the visible picture in the bottom-left corner
    // (texture row 0 is the bottom), the padding colour around it.
    std::vector<uint8_t> storage(size_t{hardwareWidth} * hardwareHeight * 4u);
    // Fills everything first; the picture then overwrites its part, leaving padding on the right
    // and at the top.
    for (size_t i = 0; i < storage.size(); i += 4) std::memcpy(&storage[i], kPaddingColour, 4);
    const size_t rowBytes = size_t{image.width} * 4u;
    for (uint32_t row = 0; row < image.height; ++row) {
        const uint32_t sourceRow = image.height - 1u - row;
        // Steps by the hardware width but copies only the visible width. A 2x2 picture with a
        // padding of 1 each way has rows of 12 bytes: source row 1 goes to byte 0, source row 0 to
        // byte 12, 8 bytes each, and the third row stays padding.
        std::memcpy(&storage[size_t{row} * hardwareWidth * 4u], &premultiplied.pixels[sourceRow * rowBytes], rowBytes);
    }

    if (record_.handle == 0) {
        GLuint name = 0;
        glGenTextures(1, &name);
        record_.handle = name;
    }
    GLint previousTexture = 0, previousUnpackBuffer = 0, previousAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previousUnpackBuffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    // A bound unpack buffer would make glTexImage2D read storage.data() as an offset into it.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, record_.handle);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(hardwareWidth), static_cast<GLsizei>(hardwareHeight),
                 0, GL_RGBA, GL_UNSIGNED_BYTE, storage.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previousUnpackBuffer));

    // The visible and the padded size are both recorded, so that a reader of the record can work
    // out which part of the texture holds the picture.
    record_.width = image.width;
    record_.height = image.height;
    record_.hardwareWidth = hardwareWidth;
    record_.hardwareHeight = hardwareHeight;
    return true;
}

void InputTexture::Destroy() {
    if (record_.handle != 0) {
        GLuint name = record_.handle;
        glDeleteTextures(1, &name);
    }
    // Clears the record in place, so a pointer from Describe still points to it but now sees
    // handle 0.
    record_ = ffgl::Texture{0, 0, 0, 0, 0};
}
