// Where the preview's input pictures come from, one source per run: a video file, a V4L2
// camera, stills (one picture, or a sequence shown at --fps), the generated moving subject
// or, when nothing is given, the generated test picture. A source reads its pictures in
// presentation order with their times in seconds on its own clock; nothing here touches
// GL, so a source may be read on a thread of its own (PicturePump). Pictures are straight
// alpha with rows top first, upright and in the colours ffgl_host gives the same input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ffgl_preview/preview_options.h"
#include "media/image_io.h"

struct TimedPicture {
    std::shared_ptr<const Image> picture;  // never changed once made, so threads share it
    double seconds = 0.0;
    // The picture's time on the source's own clock, the same in every loop of the input
    // (where `seconds` runs on): which picture it is, for recorded moves.
    double sourceSeconds = 0.0;
};

class PictureSource {
public:
    enum class Result { kPicture, kEnd, kError };

    virtual ~PictureSource() = default;

    // The next picture; kEnd after a pass's last, kError with a one-line reason.
    virtual Result Read(TimedPicture* picture, std::string* error) = 0;
    // Back to the first picture for another pass. False when the source cannot loop:
    // with a reason, or with none for a single still, which simply stays.
    virtual bool Rewind(std::string* error) = 0;
    // A camera: pictures come at the world's pace and only the newest matters.
    virtual bool IsLive() const { return false; }
    // A video file's pictures carry the stream's own times, which the plug-in gets as
    // ffgl_host sends them; other sources count time at --fps.
    virtual bool HasOwnTimes() const { return false; }

    // The size the picture is shown at when the window opens (--size, or the input's).
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

protected:
    uint32_t width_ = 0, height_ = 0;
};

// Opens what the options ask for. Every failure is bad input, with a one-line reason: a
// file that is missing or no picture or video, a camera that cannot be opened.
std::unique_ptr<PictureSource> OpenPictureSource(const PreviewOptions& options, std::string* error);
