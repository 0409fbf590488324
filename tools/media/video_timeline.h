// A stream's timestamps made to run forward, so that every frame is played, in order, at
// a time after the one before, as FFmpeg's command line repairs them:
// - A jump back of more than 0.1 s (two files joined end to end, the second's clock
//   starting again), or, in a format whose clock may restart (MPEG-TS), a jump of more
//   than 10 s either way, is a discontinuity: the stream goes on from where it was, and
//   what follows keeps its own spacing.
// - A time that does not advance otherwise (a repeated time, a small step back) is moved
//   one tick past the one before; what follows is not shifted.
// Times are in ticks of the stream's time base. No FFmpeg type appears here.
#pragma once

#include <cstdint>

class StreamTimeline {
public:
    enum class Placement { kAsIs, kContinued, kNudged };

    // `tickSeconds` is one tick's length; `clockMayRestart` marks a format whose clock
    // may jump ahead as well as back.
    StreamTimeline(double tickSeconds, bool clockMayRestart);

    // Where a unit read at `ticks`, lasting `durationTicks` (its nominal length when it does
    // not say), is placed; `how` (may be null) says whether it was moved.
    int64_t Place(int64_t ticks, int64_t durationTicks, Placement* how = nullptr);

    // Forgets the stream so far, after a seek.
    void Reset();

    // How many units were moved, of each kind.
    uint64_t Continued() const { return continued_; }
    uint64_t Nudged() const { return nudged_; }

private:
    int64_t backLimit_;
    int64_t forwardLimit_;
    bool clockMayRestart_;
    bool started_ = false;
    int64_t offset_ = 0;
    int64_t last_ = 0;
    int64_t expectedNext_ = 0;
    uint64_t continued_ = 0;
    uint64_t nudged_ = 0;
};
