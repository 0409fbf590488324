// What the window shows of the plug-in's picture: the host framebuffer's texture (or, for a
// quick compare, the input texture) drawn into an area of the window's own framebuffer,
// centred and scaled to fit, with black bars where the aspects differ. The picture is
// premultiplied: it is laid over opaque black, or over a grey checkerboard so that
// transparency shows (the squares and greys of ffgl_host's sheets, counted from the
// picture's top-left corner). Also reads the window's contents back, as a screenshot holds
// them. Needs the window's context current from Create to Destroy; each call leaves the
// window's framebuffer bound and no program, vertex array, texture or sampler bound.
#pragma once

#include <cstdint>
#include <string>

#include "ffgl/abi.h"
#include "media/image_io.h"

class HostFramebuffer;

// Where a picture of pictureWidth x pictureHeight lands inside an area of the given size.
struct PictureRect {
    int32_t x = 0, y = 0;  // from the area's bottom-left corner, as GL counts
    int32_t width = 0, height = 0;
};
PictureRect FitPicture(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t areaWidth, uint32_t areaHeight);

class WindowPicture {
public:
    WindowPicture() = default;
    ~WindowPicture() = default;
    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;

    // False with the reason when the drawing program does not build.
    bool Create(std::string* error);
    void Destroy();

    // Clears the window to black and draws the picture into the area of areaWidth x
    // areaHeight at the window's top-left corner; where it landed, in window pixels from
    // the top-left corner, is kept for Placed.
    void ShowFramebuffer(const HostFramebuffer& source, uint32_t areaWidth, uint32_t areaHeight,
                         uint32_t windowWidth, uint32_t windowHeight);
    void ShowTexture(const ffgl::Texture& texture, uint32_t areaWidth, uint32_t areaHeight, uint32_t windowWidth,
                     uint32_t windowHeight);
    void SetCheckerBackdrop(bool on) { checker_ = on; }
    bool CheckerBackdrop() const { return checker_; }
    const PictureRect& Placed() const { return placed_; }

    // The window's back buffer as it will be shown: opaque, rows top first.
    static Image ReadWindow(uint32_t windowWidth, uint32_t windowHeight);

private:
    void Show(uint32_t texture, uint32_t width, uint32_t height, uint32_t storageWidth, uint32_t storageHeight,
              uint32_t areaWidth, uint32_t areaHeight, uint32_t windowWidth, uint32_t windowHeight);

    uint32_t program_ = 0;
    uint32_t vertexArray_ = 0;
    uint32_t sampler_ = 0;
    int32_t rectLocation_ = -1, maxUVLocation_ = -1, checkerLocation_ = -1, exactLocation_ = -1;
    bool checker_ = false;
    PictureRect placed_;
};
