// The host's half of a frame: the framebuffer a plug-in draws into and the input
// textures it reads, in the host conventions (RGBA8, premultiplied alpha, bottom-left
// origin). All calls need the owning context current; each leaves texture, buffer and
// framebuffer bindings as a host hands them to a plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "ffgl/abi.h"
#include "hostkit/gl_state_check.h"
#include "media/image_io.h"

class HostFramebuffer {
public:
    HostFramebuffer() = default;
    ~HostFramebuffer();
    HostFramebuffer(const HostFramebuffer&) = delete;
    HostFramebuffer& operator=(const HostFramebuffer&) = delete;

    // The colour formats hosts render layers in: 8 bits, or half float.
    enum class Format { kRGBA8, kRGBA16F };

    bool Create(uint32_t width, uint32_t height, std::string* error, Format format = Format::kRGBA8);
    void Destroy();

    // Binds it for drawing and reading, sets the viewport to all of it and clears it to
    // transparent black, as a host does before handing it to a plug-in.
    void BindAndClear();
    HostGLState ExpectedState() const;  // what must still hold after a plug-in call

    // The picture as top-first rows, premultiplied. Keeps the current framebuffer bindings.
    Image ReadBack() const;

    uint32_t Fbo() const { return fbo_; }
    uint32_t ColourTexture() const { return texture_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

private:
    uint32_t fbo_ = 0;
    uint32_t texture_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

class InputTexture {
public:
    // Storage padding in the hardware size; the padding holds a loud colour so that a
    // plug-in sampling beyond the visible part shows it.
    static constexpr uint8_t kPaddingColour[4] = {255, 0, 255, 255};

    InputTexture() = default;
    ~InputTexture();
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;

    // Flips top-first rows to the bottom-left origin and premultiplies straight alpha.
    bool Upload(const Image& image, uint32_t padWidth, uint32_t padHeight, std::string* error);
    void Destroy();

    // The record handed to the plug-in; stays valid while this object lives.
    ffgl::Texture* Describe() { return &record_; }
    uint32_t Handle() const { return record_.handle; }

private:
    ffgl::Texture record_ = {0, 0, 0, 0, 0};
};
