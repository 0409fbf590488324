// Reads a PictureSource on a thread of its own, a few pictures ahead of drawing, so that a
// slow decode never holds up a frame; the render thread takes pictures from the small
// queue and uploads them itself. A source that can rewind is looped, on one timeline
// whose times keep rising across passes (the first pass keeps the source's own times), so
// the plug-in never sees time run backwards. A camera's oldest waiting picture gives way
// to a new one; any other source waits for room.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ffgl_preview/picture_sources.h"

class PicturePump {
public:
    explicit PicturePump(std::unique_ptr<PictureSource> source, size_t capacity = 4);
    ~PicturePump();  // stops and joins the thread
    PicturePump(const PicturePump&) = delete;
    PicturePump& operator=(const PicturePump&) = delete;

    // Reads the first picture on the calling thread and queues it: a source that cannot
    // give one is bad input. Then starts the thread.
    bool Start(std::string* error);

    const PictureSource& Source() const { return *source_; }

    // The newest picture due by `seconds` on the timeline, those before it dropped;
    // false when none is due yet. Never waits.
    bool TakeDue(double seconds, TimedPicture* picture);
    // The newest picture waiting, the rest dropped (a camera's); false when none. Never waits.
    bool TakeNewest(TimedPicture* picture);
    // The next picture in order. With `wait`, waits for the reader; false once the source
    // has ended (a single still) or, without `wait`, when none is ready.
    bool TakeNext(TimedPicture* picture, bool wait);

    // What went wrong while reading since the last call ("" when nothing): each reason
    // once. A damaged pass ends there and the loop goes on from the start.
    std::string TakeProblem();

private:
    void Run();
    void Queue(TimedPicture picture);  // places it on the timeline; needs the lock
    void Problem(const std::string& reason);  // needs the lock

    std::unique_ptr<PictureSource> source_;
    const size_t capacity_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable room_;     // the reader waits for it
    std::condition_variable arrived_;  // the renderer waits for a picture or the end
    std::deque<TimedPicture> queue_;
    bool stop_ = false;
    bool ended_ = false;
    std::string problem_;       // not yet taken
    std::string lastProblem_;   // so that a damaged loop reports once
    // The timeline: the first pass keeps the source's times; each later pass is shifted
    // to start one picture-step after the previous pass's last picture.
    bool firstPass_ = true;
    bool passStarted_ = false;
    double shift_ = 0.0;         // added to the source's times in this pass
    double nextPassStart_ = 0.0;
    double lastTime_ = 0.0;      // timeline time of the newest picture
    double lastStep_ = 0.0;      // between the pass's two newest pictures
    size_t passPictures_ = 0;
};
