// Pass timing: each timing group of a frame measured on the GPU with an elapsed-time query,
// and every 30 frames the average of each group printed to stderr as
//   "passes ms: stab 0.123 fields ... debris 0.456"
//
// Switched on for the life of the process by the environment variable FX_PASS_TIMES, read
// once when the library loads (any value counts). Off, nothing here touches GL.
//
// The state is process-wide and shared by every instance without locks: the host draws its
// instances one after another on one thread, so each group's query is begun, ended and read
// inside one instance's frame. The eight queries are generated in the context current when
// the first group opens and are never deleted. Reading the results waits for the GPU: this
// is a diagnostic mode.
//
// GL allows one elapsed-time query at a time, and a host that runs its own would fail if a
// frame handed it back with ours still running; so a frame that ends early must Abort().
#pragma once

#include "ffgl/gl.h"
#include "perf/timing_groups.h"

#include <cstdint>

namespace perf {

class PassTimer {
public:
    // The process's timer.
    static PassTimer& Process();

    bool On() const { return on; }

    // Ends the running group's query (if any) and begins the one of `group`.
    void OpenGroup(TimingGroup group);
    // End of a frame that reached its last step: ends the running query, adds every issued
    // group's time to its sum and, every 30th frame, prints the averages and starts over.
    void EndFrame();
    // A frame that stops early: only the running query is ended. Its figures are never
    // read: the next frame's groups issue their queries again.
    void AbortFrame();

    // Frames ended so far (for tests).
    uint32_t FramesEnded() const { return frames; }
    // Switches timing on or off regardless of the environment (for tests).
    void SetOnForTesting(bool value) { on = value; }

private:
    PassTimer();
    void EndRunningQuery();

    bool on = false;
    bool queriesMade = false;
    GLuint queries[kTimingGroupCount] = {};
    bool issued[kTimingGroupCount] = {};
    double sumMs[kTimingGroupCount] = {};
    int open = -1;  // the group whose query is running
    uint32_t frames = 0;
};

}  // namespace perf
