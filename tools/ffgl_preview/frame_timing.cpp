/*
 * Times a call on both CPU and GPU and keeps one history entry per call for a graph. BeforeCall
 * and AfterCall bracket the call with timestamp queries from a ring of slots, and FrameShown later
 * collects finished pairs without stalling. FrameShown must not run between the two, since both
 * test the same slot's pending flag.
 */
#include "ffgl_preview/frame_timing.h"

#include <GL/glew.h>

#include <algorithm>

void FrameTiming::Create() {
    // Frees earlier query names so a repeated Create does not leak them.
    Destroy();
    for (Slot& slot : slots_) {
        GLuint names[2] = {0, 0};
        glGenQueries(2, names);
        slot.before = names[0];
        slot.after = names[1];
        slot.pending = false;
    }
    created_ = true;
    windowStart_ = Clock::now();
}

void FrameTiming::Destroy() {
    if (!created_) return;
    for (Slot& slot : slots_) {
        const GLuint names[2] = {slot.before, slot.after};
        glDeleteQueries(2, names);
        slot = Slot{};
    }
    created_ = false;
}

void FrameTiming::BeforeCall() {
    Slot& slot = slots_[next_];
    // A slot whose last pair has not come back yet is skipped this frame rather than waited for.
    if (created_ && !slot.pending) glQueryCounter(slot.before, GL_TIMESTAMP);
    callStart_ = Clock::now();
}

void FrameTiming::AfterCall() {
    const auto cpu = std::chrono::duration<float, std::milli>(Clock::now() - callStart_).count();
    ++calls_;
    Push(&cpu_, cpu);
    Slot& slot = slots_[next_];
    if (created_ && !slot.pending) {
        glQueryCounter(slot.after, GL_TIMESTAMP);
        slot.pending = true;
        slot.call = calls_ - 1;
    }
    next_ = (next_ + 1) % kSlots;
    // The GPU time is not known yet, so the last known value holds this call's place until
    // FrameShown overwrites it.
    Push(&gpu_, latestGpu_);
}

void FrameTiming::FrameShown() {
    if (created_) {
        for (Slot& slot : slots_) {
            if (!slot.pending) continue;
            GLint available = 0;
            // Timestamps complete in order, so once the later one is ready the earlier one is too.
            glGetQueryObjectiv(slot.after, GL_QUERY_RESULT_AVAILABLE, &available);
            if (!available) continue;
            GLuint64 before = 0, after = 0;
            glGetQueryObjectui64v(slot.before, GL_QUERY_RESULT, &before);
            glGetQueryObjectui64v(slot.after, GL_QUERY_RESULT, &after);
            slot.pending = false;
            // An unsigned difference would wrap to a huge time here, so the placeholder stays.
            if (after <= before) continue;
            latestGpu_ = static_cast<float>(static_cast<double>(after - before) / 1e6);
            // With 300 calls and 240 entries, oldest is 60, so call 250 lands at index 190; calls
            // below 60 have scrolled off.
            const uint64_t oldest = calls_ - gpu_.size();
            if (slot.call >= oldest) gpu_[slot.call - oldest] = latestGpu_;
        }
    }
    ++framesInWindow_;
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - windowStart_).count();
    if (seconds >= 0.5) {
        fps_ = static_cast<float>(framesInWindow_ / seconds);
        framesInWindow_ = 0;
        windowStart_ = now;
    }
}

float GraphTopFor(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> all(a);
    all.insert(all.end(), b.begin(), b.end());
    float top = 0.0f;
    if (!all.empty()) {
        // Takes the 95th percentile so rare spikes don't flatten the graph: 200 values give index
        // 189.
        const size_t at = (all.size() - 1) * 95 / 100;
        std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at), all.end());
        top = all[at] * 1.2f;
    }
    return std::max(top, 36.0f);
}

float FrameTiming::GraphTop() const { return GraphTopFor(cpu_, gpu_); }

void FrameTiming::Push(std::vector<float>* series, float value) {
    if (series->size() >= kHistory) series->erase(series->begin());
    series->push_back(value);
}
