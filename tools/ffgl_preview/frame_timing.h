// How long the plug-in's frames take, for the panel's graph: the CPU time of each process
// OpenGL (17) call, the GPU time between two timestamps written around it, and frames per
// second of the window. Timestamps (glQueryCounter) are used rather than a time-elapsed
// query because one of those running across the call would be state the plug-in is handed
// (and would collide with the plug-in's own timer queries). Results are collected a few
// frames later, only once the GPU has them: the preview never waits for the GPU to measure
// it. Needs the context current from Create to Destroy.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// A frame-time graph's top in milliseconds for these series: a fifth above the 95th
// percentile of all their times, so that a few long frames (a resize, a first call, a
// stall) neither flatten the rest nor set the scale; at least 36 ms, so that the lines
// at 16.7 and 33.3 ms stay on the graph.
float GraphTopFor(const std::vector<float>& a, const std::vector<float>& b);

class FrameTiming {
public:
    static constexpr size_t kHistory = 240;  // frames shown in the graph

    FrameTiming() = default;
    ~FrameTiming() = default;
    FrameTiming(const FrameTiming&) = delete;
    FrameTiming& operator=(const FrameTiming&) = delete;

    void Create();
    void Destroy();

    // Around the plug-in's call: a timestamp before, one after, and the CPU clock.
    void BeforeCall();
    void AfterCall();
    // Once a frame is on screen: collects finished GPU times and counts the frame.
    void FrameShown();

    // One entry per call, oldest first, milliseconds; a GPU time not yet known (or not
    // measured) shows the last one known until it comes.
    const std::vector<float>& CpuMilliseconds() const { return cpu_; }
    const std::vector<float>& GpuMilliseconds() const { return gpu_; }
    float LatestCpu() const { return cpu_.empty() ? 0.0f : cpu_.back(); }
    float LatestGpu() const { return latestGpu_; }
    float FramesPerSecond() const { return fps_; }
    // The graph's top: GraphTopFor the times shown.
    float GraphTop() const;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kSlots = 4;  // stamp pairs in flight

    struct Slot {
        uint32_t before = 0, after = 0;  // GL query names
        bool pending = false;
        uint64_t call = 0;  // which call it timed, to put its result in its place
    };

    void Push(std::vector<float>* series, float value);

    std::array<Slot, kSlots> slots_{};
    size_t next_ = 0;
    bool created_ = false;
    Clock::time_point callStart_{};
    std::vector<float> cpu_, gpu_;
    uint64_t calls_ = 0;
    float latestGpu_ = 0.0f;
    // Frames per second over the last half second or more.
    Clock::time_point windowStart_{};
    uint32_t framesInWindow_ = 0;
    float fps_ = 0.0f;
};
