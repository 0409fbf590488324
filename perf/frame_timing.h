// One instance's view of its frame's timing: which groups the frame opened (kept for
// inspection until the next frame), forwarded to the process's PassTimer.
//
// BeginFrame() answers a guard that closes the frame's timing on every way out: the frame
// driver calls Finish() on the guard at its last step; any earlier return only ends the
// running query, so the host never gets its context back with our query still active.
#pragma once

#include "perf/pass_timer.h"
#include "perf/timing_groups.h"

#include <vector>

namespace perf {

class FrameTiming {
public:
    class Frame {
    public:
        explicit Frame(FrameTiming& owner) : timing(&owner) {}
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
        ~Frame() {
            if (timing) PassTimer::Process().AbortFrame();
        }
        void Open(TimingGroup group) { timing->Open(group); }
        // The frame reached its end: sums, and the report line every 30 frames.
        void Finish() {
            PassTimer::Process().EndFrame();
            timing = nullptr;
        }

    private:
        FrameTiming* timing;
    };

    [[nodiscard]] Frame BeginFrame() {
        opened.clear();
        return Frame(*this);
    }

    // The groups the last frame opened, in order.
    std::vector<const char*> Opened() const {
        std::vector<const char*> names;
        for (TimingGroup group : opened) names.push_back(kTimingGroupNames[group]);
        return names;
    }

private:
    void Open(TimingGroup group) {
        opened.push_back(group);
        PassTimer::Process().OpenGroup(group);
    }

    std::vector<TimingGroup> opened;
};

}  // namespace perf
