// Recording what the plug-in draws while the preview runs (r starts and stops it), through
// ffgl_host's video writer: H.264 in yuv420p (BT.709) in an MP4 file, the picture over
// black, written as NAME.partial and renamed when finished. Frames are timed by the wall
// clock, so the file plays at the pace the window showed. Pictures are read back on the
// render thread and encoded on a thread of their own; when the encoder falls behind, a
// frame is dropped (and counted) rather than the window held up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/image_io.h"

class VideoWriter;

class Recorder {
public:
    Recorder();
    ~Recorder();  // a recording still running is finished
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens the file at once, so that a folder that cannot be written fails here.
    bool Start(const std::string& path, uint32_t width, uint32_t height, std::string* error);
    bool IsRecording() const { return writer_ != nullptr; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    double Seconds() const;

    // A premultiplied picture of the started size, timed now.
    void Add(Image picture);

    // Writes what is queued and finishes the file. `summary` says where it went and how
    // many frames it holds, or why it failed (then no file is left).
    bool Stop(std::string* summary);

private:
    struct Pending {
        Image picture;
        int64_t millis = 0;
    };
    void Encode();

    std::unique_ptr<VideoWriter> writer_;
    std::string path_;
    uint32_t width_ = 0, height_ = 0;
    std::chrono::steady_clock::time_point started_{};
    int64_t lastMillis_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool finishing_ = false;
    std::string failure_;
    uint64_t written_ = 0;
    uint64_t dropped_ = 0;
};
