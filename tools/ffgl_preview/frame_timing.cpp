#include "ffgl_preview/frame_timing.h"

#include <GL/glew.h>

#include <algorithm>

void FrameTiming::Create() {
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
    Push(&gpu_, latestGpu_);
}

void FrameTiming::FrameShown() {
    if (created_) {
        for (Slot& slot : slots_) {
            if (!slot.pending) continue;
            GLint available = 0;
            glGetQueryObjectiv(slot.after, GL_QUERY_RESULT_AVAILABLE, &available);
            if (!available) continue;
            GLuint64 before = 0, after = 0;
            glGetQueryObjectui64v(slot.before, GL_QUERY_RESULT, &before);
            glGetQueryObjectui64v(slot.after, GL_QUERY_RESULT, &after);
            slot.pending = false;
            if (after <= before) continue;
            latestGpu_ = static_cast<float>(static_cast<double>(after - before) / 1e6);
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

float FrameTiming::GraphTop() const {
    // While the first call is still in the history it is its oldest sample.
    const size_t skip = calls_ <= cpu_.size() && cpu_.size() > 1 ? 1 : 0;
    float top = 1.0f;
    for (size_t i = skip; i < cpu_.size(); ++i) top = std::max(top, cpu_[i]);
    for (size_t i = skip; i < gpu_.size(); ++i) top = std::max(top, gpu_[i]);
    return top;
}

void FrameTiming::Push(std::vector<float>* series, float value) {
    if (series->size() >= kHistory) series->erase(series->begin());
    series->push_back(value);
}
