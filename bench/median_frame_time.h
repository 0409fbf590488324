// The figure every frame benchmark prints: the median wall time of a draw finished with
// glFinish, after a few warm-up draws (the first draws of a program include its compile).
#pragma once

#include "ffgl/gl.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

inline double MedianFrameMs(int frames, const std::function<void()>& draw, int warmUp = 5) {
    for (int i = 0; i < warmUp; ++i) draw();
    glFinish();
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        draw();
        glFinish();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
