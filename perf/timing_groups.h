// The named groups of passes a frame is timed in, in the order the frame opens them. The
// names are the words of the pass-time report line, so the timer and its report read the
// same table. A group lasts until the next one opens or the frame ends.
#pragma once

namespace perf {

enum TimingGroup : int { kStab, kFields, kHist, kPre, kState, kMain, kBlit, kDebris, kTimingGroupCount };

constexpr const char* kTimingGroupNames[kTimingGroupCount] = {"stab", "fields", "hist", "pre",
                                                             "state", "main", "blit", "debris"};

}  // namespace perf
