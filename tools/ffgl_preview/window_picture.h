// What the window shows of the plug-in's picture: the host framebuffer (or, for a quick
// compare, the input texture) copied into the window's own framebuffer, centred and scaled
// to fit with black bars where the aspects differ; premultiplied colour on opaque black,
// which is the picture over black. Also reads the window's contents back, as a screenshot
// holds them. Needs the window's context current from Create to Destroy; each call leaves
// the framebuffer bindings as a host hands them out (the window's framebuffer bound).
#pragma once

#include <cstdint>

#include "ffgl/abi.h"
#include "media/image_io.h"

class HostFramebuffer;

// Where a picture of pictureWidth x pictureHeight lands inside a window of the given size.
struct PictureRect {
    int32_t x = 0, y = 0;  // from the bottom-left corner, as GL counts
    int32_t width = 0, height = 0;
};
PictureRect FitPicture(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t windowWidth, uint32_t windowHeight);

class WindowPicture {
public:
    WindowPicture() = default;
    ~WindowPicture() = default;
    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;

    void Create();
    void Destroy();

    // Clears the window to black and copies the picture in.
    void ShowFramebuffer(const HostFramebuffer& source, uint32_t windowWidth, uint32_t windowHeight);
    void ShowTexture(const ffgl::Texture& texture, uint32_t windowWidth, uint32_t windowHeight);

    // The window's back buffer as it will be shown: opaque, rows top first.
    static Image ReadWindow(uint32_t windowWidth, uint32_t windowHeight);

private:
    void Show(uint32_t readFramebuffer, uint32_t width, uint32_t height, uint32_t windowWidth, uint32_t windowHeight);

    uint32_t textureReader_ = 0;  // a framebuffer the input texture is attached to for reading
};
