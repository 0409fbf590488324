#include "ffgl_preview/playback.h"

#include <utility>

Playback::Playback(PicturePump& pump, const PreviewOptions& options)
    : pump_(pump), options_(options), scripted_(options.frames > 0) {}

void Playback::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    if (!paused_) {
        resumedClock_ = clock_;
        resumedAt_ = WallClock::now();
    }
}

// The input's next picture, waited for; false when the input has no more (a single still).
bool Playback::TakeStep() {
    TimedPicture next;
    if (!pump_.TakeNext(&next, true)) return false;
    picture_ = std::move(next);
    ++serial_;
    return true;
}

bool Playback::Advance(bool step) {
    const bool live = pump_.Source().IsLive();
    if (scripted_) {
        // As ffgl_host: every frame the input's next picture, timed by the stream or by --fps.
        TakeStep();
        clock_ = pump_.Source().HasOwnTimes() ? picture_.seconds : static_cast<double>(frames_) / options_.fps;
        ++frames_;
        return true;
    }
    if (!started_) {
        // The first picture is shown at once, and the clock starts at its time.
        started_ = true;
        TakeStep();
        clock_ = live ? 0.0 : picture_.seconds;
        resumedClock_ = clock_;
        resumedAt_ = WallClock::now();
        ++frames_;
        return true;
    }
    if (paused_) {
        if (!step) return false;
        if (live) {
            TimedPicture newest;
            if (pump_.TakeNewest(&newest)) {
                picture_ = std::move(newest);
                ++serial_;
            }
            clock_ += 1.0 / options_.fps;
        } else if (TakeStep()) {
            clock_ = picture_.seconds;
        } else {
            clock_ += 1.0 / options_.fps;
        }
        ++frames_;
        return true;
    }
    clock_ = resumedClock_ + std::chrono::duration<double>(WallClock::now() - resumedAt_).count();
    TimedPicture due;
    if (live ? pump_.TakeNewest(&due) : pump_.TakeDue(clock_, &due)) {
        picture_ = std::move(due);
        ++serial_;
    }
    ++frames_;
    return true;
}
