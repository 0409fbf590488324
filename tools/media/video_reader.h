// Video files as the offline host reads them, through FFmpeg's libraries (Linux host only):
// the first video stream of any container and codec they decode, frame by frame in
// presentation order, converted to RGBA8 with top-first rows and straight alpha (opaque
// unless the stream's pixel format carries alpha: ProRes 4444, HAP Alpha, QuickTime
// Animation, PNG, FFV1, and VP9 with alpha, read by libvpx's decoder), at its display shape (pixels that are
// not square are made square, as players show them), turned upright as the stream's
// display matrix asks (quarter turns and mirrors), optionally scaled to a fixed size.
//
// Times are the stream's timestamps counted from the start of the file, as players and
// FFmpeg's command line count them, made to run forward where the file's clock jumps or
// repeats (see video_timeline.h). A damaged or cut file gives every frame that can be
// read: damaged data is skipped and counted, and the end of a file cut short is an
// ordinary end; ReadingNotes says afterwards what was wrong. The file is opened through
// FFmpeg's "file:" protocol, so any name is a plain file, and a picture larger than the
// pixel limit is refused from the header. No FFmpeg type appears here, so that code built
// for Windows can name the class without the libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/image_io.h"
#include "media/fit_inside.h"
#include "media/pixel_limit.h"

struct VideoFrame {
    Image picture;         // straight alpha, rows top first
    int64_t pts = 0;       // in units of the reader's TimeBase()
    double seconds = 0.0;  // pts in seconds
};

struct Rational {
    int num = 0;
    int den = 1;
};

class VideoReader {
public:
    enum class Result { kFrame, kEnd, kError };

    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The largest picture taken in (default kDefaultMaxPixels); set before Open.
    void SetMaxPixels(uint64_t pixels) { maxPixels_ = pixels; }

    // Fails with a one-line reason when the file is missing, is no media file, has no
    // video stream or no decoder for it, or its pictures exceed the pixel limit. path is
    // UTF-8. `inputFormat` names FFmpeg's device to read instead ("v4l2" for a camera,
    // once libavdevice has registered it), which is handed `path` as its own name; by
    // default `path` is a file and its contents decide.
    bool Open(const std::string& path, std::string* error, const char* inputFormat = nullptr);

    // The picture's size as shown: pixels made square, a quarter-turned stream's sides
    // swapped.
    uint32_t SourceWidth() const;
    uint32_t SourceHeight() const;
    bool HasAlpha() const;
    // The shape of the coded pixels (1:1 square, 4:3 wider than high).
    Rational PixelAspect() const;
    Rational TimeBase() const;
    // The stream's average frame rate, 0/1 when the container does not say.
    Rational FrameRate() const;
    // The stream's length in seconds, negative when unknown.
    double DurationSeconds() const;
    // Where the container says the video ends, in seconds from the file's start; negative
    // when it does not say.
    double DeclaredEndSeconds() const;
    // Frames from `fromSeconds` to the end as the container declares them; 0 when unknown.
    uint64_t EstimatedFrames(double fromSeconds) const;

    // Pictures come out upright at this size (default: the source size), aspect left to
    // the caller.
    void SetOutputSize(uint32_t width, uint32_t height);

    // Positions on the first frame shown at or after `seconds` (a no-op for 0).
    bool SeekTo(double seconds, std::string* error);

    // The next frame in presentation order. kEnd at the end of the stream (also of a
    // stream cut short); kError with a reason when a frame cannot be converted.
    Result Read(VideoFrame* frame, std::string* error);

    // What the user should know about the input once it has been read to its end, one
    // sentence each: cut short, damaged data skipped, times repaired. Empty for a file
    // that read cleanly.
    std::vector<std::string> ReadingNotes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    uint64_t maxPixels_ = kDefaultMaxPixels;
};

