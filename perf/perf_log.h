// The performance log of one instance: every 5 seconds one line with the frame rate, the
// GPU frame time and the CPU frame time, appended to "perf.log" in the first candidate
// "QelFX" folder that holds a marker file "perf_on" (or, with FX_PERF set, the first
// candidate folder). The line:
//   "2026-01-31 12:00:00  Qeli Dariv        1920x1080  scale 100%   60.0 fps  gpu   1.23 ms (max   2.34)  cpu  0.45 ms (max  0.67)"
//
// It never waits for the GPU: each frame is stamped at its start and end into one of four
// slots of timestamp queries, and a slot's pair is read only once its end stamp says its
// result is available; while the current slot is still pending a frame gets no stamps.
// The switches (FX_PERF, the marker) are looked at every 3 seconds, by one scan shared by
// all instances, so that a marker made or deleted while the host runs takes effect.
// Off, a frame costs one clock read and one comparison.
//
// Times are seconds of the steady clock, figures milliseconds. Paths are UTF-8.
#pragma once

#include "ffgl/gl.h"

#include <string>
#include <vector>

namespace perf {

// Seconds of the monotonic clock. Tests may stand a clock of their own in (null puts the
// steady clock back).
double Now();
void SetClockForTesting(double (*clock)());
// Forgets the candidate folders and the shared scan, as at process start (for tests).
void ResetSharedStateForTesting();

// The candidate folders, each ending in the path separator, in the order they are tried:
// the documents folder, then OneDrive, USERPROFILE and PUBLIC each followed by Documents,
// each with QelFX appended. Built on first use and kept; built again while empty.
const std::vector<std::string>& PerfFolders();

class PerfLog {
public:
    // Frame start, right after the host viewport is known.
    void Poll();
    // Frame end, with the host viewport and the frame's render scale. pluginName: the
    // plug-in's name field (up to 16 bytes, NUL-terminated only when shorter), or null.
    void EndFrame(int viewportWidth, int viewportHeight, float renderScale, const char* pluginName);
    // Inside GL clean-up: deletes the stamp queries; the next frame start makes new ones.
    void Clean();

    bool On() const { return on; }
    const std::string& Folder() const { return folder; }

private:
    static constexpr int kSlots = 4;

    void CheckSwitches(double now);
    void StartWindow(double now);
    void CollectFinishedFrames();
    void WriteLine(double now, int width, int height, float scale, const char* pluginName);

    bool on = false;
    bool queriesMade = false;
    GLuint queries[2 * kSlots] = {};  // slot s: start stamp 2s, end stamp 2s + 1
    bool pending[kSlots] = {};        // stamped, results not yet collected
    int slot = 0;                     // the slot this frame stamps
    double nextPoll = 0.0, nextWrite = 0.0, windowStart = 0.0, frameStart = 0.0;
    double cpuSumMs = 0.0, cpuMaxMs = 0.0, gpuSumMs = 0.0, gpuMaxMs = 0.0;
    int cpuFrames = 0, gpuFrames = 0;
    std::string folder;
};

}  // namespace perf
