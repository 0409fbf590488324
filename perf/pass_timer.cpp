/*
 * Times groups of GL work with one elapsed-time query each and prints averages to stderr. Opening
 * a group closes the one before it, so a group's time runs until the next opens or the frame ends.
 * EndFrame then reads the queries issued in that frame and adds them to running sums.
 */
#include "perf/pass_timer.h"

#include "platform/platform.h"

#include <cstdio>

namespace perf {
namespace {

constexpr uint32_t kReportEvery = 30;

// Read while the library loads, never again.
const bool passTimesRequested = platform::GetEnv("FX_PASS_TIMES").has_value();

}  // namespace

PassTimer::PassTimer() : on(passTimesRequested) {}

PassTimer& PassTimer::Process() {
    static PassTimer timer;
    return timer;
}

void PassTimer::EndRunningQuery() {
    // `open` is -1 while no query runs, which makes a repeated call harmless.
    if (open < 0) return;
    glEndQuery(GL_TIME_ELAPSED);
    open = -1;
}

void PassTimer::OpenGroup(TimingGroup group) {
    if (!on) return;
    if (!queriesMade) {
        glGenQueries(kTimingGroupCount, queries);
        queriesMade = true;
    }
    EndRunningQuery();
    glBeginQuery(GL_TIME_ELAPSED, queries[group]);
    issued[group] = true;
    open = group;
}

void PassTimer::AbortFrame() {
    if (!on) return;
    EndRunningQuery();
}

void PassTimer::EndFrame() {
    if (!on) return;
    EndRunningQuery();
    for (int k = 0; k < kTimingGroupCount; ++k) {
        if (!issued[k]) continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(queries[k], GL_QUERY_RESULT, &nanoseconds);
        sumMs[k] += static_cast<double>(nanoseconds) / 1000000.0;
        issued[k] = false;
    }
    ++frames;
    if (frames % kReportEvery != 0) return;

    char line[256];
    int used = std::snprintf(line, sizeof line, "passes ms:");
    // The divisor is always 30 frames: a group that ran in only 15 of them at 2 ms each prints
    // 1.000.
    for (int k = 0; k < kTimingGroupCount && used > 0 && static_cast<size_t>(used) < sizeof line; ++k) {
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %s %.3f", kTimingGroupNames[k],
                              sumMs[k] / kReportEvery);
        sumMs[k] = 0.0;
    }
    std::fprintf(stderr, "%s\n", line);
}

}  // namespace perf
