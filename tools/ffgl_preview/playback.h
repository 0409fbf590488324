// When the preview's picture moves on: which input picture is shown and what time the
// plug-in is sent, frame by frame. A scripted run (--frames) takes the input's next
// picture every frame and counts time as ffgl_host does (a video's own timestamps, else
// the frame number at --fps, plus --start-time), so its frames are ffgl_host's frames. A
// live run plays the input against the wall clock at the input's own times (a camera's
// newest picture at once), can be paused, and steps one picture at a time while paused.
#pragma once

#include <chrono>
#include <cstdint>

#include "ffgl_preview/picture_pump.h"
#include "ffgl_preview/preview_options.h"

class Playback {
public:
    Playback(PicturePump& pump, const PreviewOptions& options);

    bool IsScripted() const { return scripted_; }
    bool IsPaused() const { return paused_; }
    void SetPaused(bool paused);

    // Moves on for a new frame (a live run that is paused stays unless `step`). True when
    // the picture or the time changed, so that the plug-in has something new to draw.
    bool Advance(bool step);

    // The time sent to the plug-in for this frame, in seconds.
    double HostTime() const { return options_.startTime + clock_; }
    const TimedPicture& Picture() const { return picture_; }
    // Counts the pictures taken, so that a new one is uploaded once.
    uint64_t PictureSerial() const { return serial_; }

private:
    using WallClock = std::chrono::steady_clock;

    bool TakeStep();

    PicturePump& pump_;
    const PreviewOptions& options_;
    const bool scripted_;
    bool started_ = false;
    bool paused_ = false;
    uint64_t frames_ = 0;  // frames advanced
    double clock_ = 0.0;   // seconds on the input's timeline
    double resumedClock_ = 0.0;
    WallClock::time_point resumedAt_{};
    TimedPicture picture_;
    uint64_t serial_ = 0;
};
