/*
 * Measures each frame's CPU time with the clock and its GPU time with a pair of timestamp queries,
 * and appends averages and maxima to a log file once per window. Poll opens a frame and EndFrame
 * closes it, so they must be called in that order. GPU results are picked up by a later Poll and
 * count in the window open at that moment. Whether logging is on, and into which folder, comes
 * from a scan that all instances share.
 */
#include "perf/perf_log.h"

#include "platform/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace perf {
namespace {

constexpr double kScanEvery = 3.0;   // seconds between looks at the switches
constexpr double kWindow = 5.0;      // seconds a log line covers
constexpr double kClockWentBack = 10.0;

double SteadySeconds() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1e9;
}

double (*clockSource)() = &SteadySeconds;

// Shared by every instance: one scan of the switches per 3 seconds per process.
struct SharedScan {
    bool on = false;
    std::string folder;
    double next = 0.0;
    std::vector<std::string> folders;
};
SharedScan& Shared() {
    static SharedScan shared;
    return shared;
}

void AddCandidate(std::vector<std::string>* folders, const char* variable) {
    if (std::optional<std::string> root = platform::GetEnv(variable)) {
        const char sep = platform::kPathSeparator;
        folders->push_back(*root + sep + "Documents" + sep + "QelFX" + sep);
    }
}

}  // namespace

double Now() { return clockSource(); }

void SetClockForTesting(double (*clock)()) { clockSource = clock ? clock : &SteadySeconds; }

void ResetSharedStateForTesting() { Shared() = SharedScan{}; }

const std::vector<std::string>& PerfFolders() {
    std::vector<std::string>& folders = Shared().folders;
    // The list is built once and kept, so a later change to the environment variables has no
    // effect on it.
    if (!folders.empty()) return folders;
    if (std::optional<std::string> documents = platform::DocumentsFolder()) {
        const char sep = platform::kPathSeparator;
        folders.push_back(*documents + sep + "QelFX" + sep);
    }
    AddCandidate(&folders, "OneDrive");
    AddCandidate(&folders, "USERPROFILE");
    AddCandidate(&folders, "PUBLIC");
    return folders;
}

void PerfLog::Poll() {
    const double now = Now();
    // Each instance keeps its own interval, but only the first to arrive after the shared time is
    // up looks at the files; the others copy its result.
    if (now >= nextPoll) {
        nextPoll = now + kScanEvery;
        CheckSwitches(now);
    }
    if (!on) return;

    frameStart = now;
    if (!queriesMade) {
        glGenQueries(2 * kSlots, queries);
        queriesMade = true;
        std::fill(std::begin(pending), std::end(pending), false);
        slot = 0;
    }
    CollectFinishedFrames();
    // EndFrame makes the same test on the same slot, so a frame gets both stamps or neither.
    if (!pending[slot]) glQueryCounter(queries[2 * slot], GL_TIMESTAMP);
}

void PerfLog::CheckSwitches(double now) {
    SharedScan& shared = Shared();
    // The next scan is set 3 seconds ahead, so one more than 10 seconds away means the clock was
    // set back. With `next` at 103 and `now` at 50, the scan runs at once instead of waiting 53
    // seconds.
    if (now >= shared.next || shared.next > now + kClockWentBack) {
        shared.next = now + kScanEvery;
        shared.on = platform::GetEnv("FX_PERF").has_value();
        shared.folder.clear();
        for (const std::string& candidate : PerfFolders()) {
            if (platform::FileExists(candidate + "perf_on")) {
                shared.on = true;
                shared.folder = candidate;
                break;
            }
        }
        // Switched on by FX_PERF alone: the first candidate, whether or not it exists.
        if (shared.on && shared.folder.empty() && !PerfFolders().empty()) shared.folder = PerfFolders().front();
    }
    folder = shared.folder;
    if (!shared.on) {
        on = false;
        return;
    }
    // A window starts only on the change from off to on, so time spent switched off does not lower
    // the frame rate, and a running window is not cut short by a scan.
    if (!on) StartWindow(now);
    on = true;
}

void PerfLog::StartWindow(double now) {
    nextWrite = now + kWindow;
    windowStart = now;
    cpuSumMs = cpuMaxMs = gpuSumMs = gpuMaxMs = 0.0;
    cpuFrames = gpuFrames = 0;
}

void PerfLog::CollectFinishedFrames() {
    for (int s = 0; s < kSlots; ++s) {
        if (!pending[s]) continue;
        GLint available = 0;
        glGetQueryObjectiv(queries[2 * s + 1], GL_QUERY_RESULT_AVAILABLE, &available);
        // The end stamp was issued after the start stamp, so once it is available both can be read
        // without waiting.
        if (!available) continue;
        GLuint64 t0 = 0, t1 = 0;
        glGetQueryObjectui64v(queries[2 * s], GL_QUERY_RESULT, &t0);
        glGetQueryObjectui64v(queries[2 * s + 1], GL_QUERY_RESULT, &t1);
        pending[s] = false;
        // The difference is unsigned, so a reversed pair would wrap to a huge time.
        if (t0 >= t1) continue;  // not a usable pair
        const double g = static_cast<double>(t1 - t0) / 1000000.0;
        ++gpuFrames;
        gpuSumMs += g;
        gpuMaxMs = std::max(gpuMaxMs, g);
    }
}

void PerfLog::EndFrame(int viewportWidth, int viewportHeight, float renderScale, const char* pluginName) {
    if (!on) return;
    const double now = Now();
    if (!pending[slot]) {
        glQueryCounter(queries[2 * slot + 1], GL_TIMESTAMP);
        pending[slot] = true;
        slot = (slot + 1) % kSlots;
    }
    // This is elapsed time between Poll and EndFrame, including any time the thread spent blocked.
    const double c = (now - frameStart) * 1000.0;
    ++cpuFrames;
    cpuSumMs += c;
    cpuMaxMs = std::max(cpuMaxMs, c);
    // Windows are closed only by a finished frame, so a line may cover more than 5 seconds; the
    // rate uses the real length.
    if (nextWrite > now) return;

    WriteLine(now, viewportWidth, viewportHeight, renderScale, pluginName);
    StartWindow(now);
}

void PerfLog::WriteLine(double now, int width, int height, float scale, const char* pluginName) {
    // The floor keeps the division below away from zero. 300 frames over 5.0 seconds give 60.0
    // fps.
    const double elapsed = std::max(now - windowStart, 0.001);
    // The name may fill all 16 bytes without a terminator, so it is copied into a zeroed buffer
    // with one byte to spare.
    char name[17] = {};
    for (size_t i = 0; pluginName && i < 16 && pluginName[i] != '\0'; ++i) name[i] = pluginName[i];
    const double cpuAverage = cpuSumMs / std::max(cpuFrames, 1);
    // -1 shows that no GPU result arrived in this window.
    const double gpuAverage = gpuFrames != 0 ? gpuSumMs / gpuFrames : -1.0;
    char line[256];
    const int length = std::snprintf(
        line, sizeof line,
        "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
        platform::LocalTimeText().c_str(), name, width, height, static_cast<double>(scale) * 100.0,
        cpuFrames / elapsed, gpuAverage, gpuMaxMs, cpuAverage, cpuMaxMs);
    if (length <= 0) return;
    // A folder that is missing or closed to us loses this window's line, silently.
    platform::AppendToFile(folder + "perf.log", std::string(line, std::min(static_cast<size_t>(length), sizeof line - 1)));
}

void PerfLog::Clean() {
    // Needs the context the queries were made in. The slot index is left alone, since Poll resets
    // it when it makes new queries.
    if (queriesMade) glDeleteQueries(2 * kSlots, queries);
    std::fill(std::begin(queries), std::end(queries), 0u);
    queriesMade = false;
    std::fill(std::begin(pending), std::end(pending), false);
}

}  // namespace perf
