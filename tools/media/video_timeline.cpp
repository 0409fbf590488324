/*
 * Place carries a correction forward: a discontinuity changes offset_, which shifts each later
 * time too, while a nudge alters a single result. The first unit after construction or Reset keeps
 * its own time.
 */
#include "media/video_timeline.h"

#include <algorithm>
#include <cmath>

namespace {

// FFmpeg's own thresholds: its command line's dts_delta_threshold and the step back it
// takes for a discontinuity in a format that allows them.
constexpr double kBackJumpSeconds = 0.1;
constexpr double kForwardJumpSeconds = 10.0;

int64_t Ticks(double seconds, double tickSeconds) {
    return std::max<int64_t>(1, static_cast<int64_t>(std::llround(seconds / tickSeconds)));
}

}  // namespace

StreamTimeline::StreamTimeline(double tickSeconds, bool clockMayRestart)
    : backLimit_(Ticks(kBackJumpSeconds, tickSeconds)),
      forwardLimit_(Ticks(kForwardJumpSeconds, tickSeconds)),
      clockMayRestart_(clockMayRestart) {}

int64_t StreamTimeline::Place(int64_t ticks, int64_t durationTicks, Placement* how) {
    int64_t placed = ticks + offset_;
    Placement placement = Placement::kAsIs;
    if (started_) {
        const int64_t delta = placed - expectedNext_;
        if (delta < -backLimit_ || (clockMayRestart_ && delta > forwardLimit_)) {
            // With 1 ms ticks, a unit at 5000 lasting 40 expects 5040; a following 0 gives delta
            // -5040, offset_ becomes 5040, and a later 40 lands on 5080.
            offset_ -= delta;
            placed = expectedNext_;
            placement = Placement::kContinued;
            ++continued_;
        } else if (placed <= last_) {
            placed = last_ + 1;
            placement = Placement::kNudged;
            ++nudged_;
        }
    }
    started_ = true;
    last_ = placed;
    expectedNext_ = placed + std::max<int64_t>(durationTicks, 1);
    if (how != nullptr) *how = placement;
    return placed;
}

void StreamTimeline::Reset() {
    started_ = false;
    // last_ and expectedNext_ may stay stale, as they are read only once started_ is true again.
    offset_ = 0;
}
