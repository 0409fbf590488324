// The figure every frame benchmark prints: the median wall time of a draw finished with
// glFinish, after a few warm-up draws (the first draws of a program include its compile).
// Or its processor time (the whole process's, software GL's threads included), which
// other work on a shared machine disturbs far less than the wall clock.
#pragma once

#include "ffgl/gl.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

enum class FrameClock { kWall, kProcessor };

inline double ProcessorMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

inline double MedianFrameMs(int frames, const std::function<void()>& draw, int warmUp = 5,
                            FrameClock clock = FrameClock::kWall) {
    for (int i = 0; i < warmUp; ++i) draw();
    glFinish();
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = ProcessorMs();
        draw();
        glFinish();
        ms.push_back(clock == FrameClock::kProcessor
                         ? ProcessorMs() - processorStart
                         : std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
