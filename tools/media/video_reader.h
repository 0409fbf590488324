// Video files as the offline host reads them, through FFmpeg's libraries (Linux host only):
// the first video stream of any container and codec they decode, frame by frame in
// presentation order, converted to RGBA8 with top-first rows and straight alpha (opaque
// unless the stream's pixel format carries alpha), turned upright as the stream's display
// matrix asks (quarter turns and mirrors), optionally scaled to a fixed size.
// Times are the stream's own timestamps in seconds. No FFmpeg type appears here, so that
// code built for Windows can name the class without the libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/image_io.h"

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

    // Fails with a one-line reason when the file is missing, is no media file, has no
    // video stream or no decoder for it. path is UTF-8. `inputFormat` names FFmpeg's
    // demuxer or device to read it with ("v4l2" for a camera, once libavdevice has
    // registered it); by default the file's contents decide.
    bool Open(const std::string& path, std::string* error, const char* inputFormat = nullptr);

    // The picture's size as shown: a quarter-turned stream's sides are swapped.
    uint32_t SourceWidth() const;
    uint32_t SourceHeight() const;
    bool HasAlpha() const;
    Rational TimeBase() const;
    // The stream's average frame rate, 0/1 when the container does not say.
    Rational FrameRate() const;
    // The stream's length in seconds, negative when unknown.
    double DurationSeconds() const;
    // Frames from `fromSeconds` to the end as the container declares them; 0 when unknown.
    uint64_t EstimatedFrames(double fromSeconds) const;

    // Pictures come out upright at this size (default: the source size), aspect left to
    // the caller.
    void SetOutputSize(uint32_t width, uint32_t height);

    // Positions on the first frame shown at or after `seconds` (a no-op for 0).
    bool SeekTo(double seconds, std::string* error);

    // The next frame in presentation order. kEnd at the end of the stream; kError with a
    // reason when the data is damaged or cut short.
    Result Read(VideoFrame* frame, std::string* error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Fits a source picture into a WxH box keeping its aspect ratio; both sides even (as
// 4:2:0 video needs) and at least 2.
void FitInside(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t boxWidth, uint32_t boxHeight, uint32_t* width,
               uint32_t* height);
