// The field clock and the frame-rate independent factors derived from it.
//
// Every field pass steps by frameDt: the host time between two frames, held within
// 1/240 .. 1/15 s so that a paused host or a burst of frames cannot blow up a
// derivative; 1/60 s when the host time does not advance. Per-frame smoothing factors
// are given per 1/60 s and raised to the power 60 x frameDt, so smoothing keeps its time
// constant at any frame rate.
#pragma once

namespace fields {

constexpr float kDefaultStep = 0.016666668f;  // 1/60 s
constexpr float kShortestStep = 0.004166667f;  // 1/240 s
constexpr float kLongestStep = 0.06666667f;  // 1/15 s

struct FieldClock {
    float frameDt = kDefaultStep;  // seconds
    double lastTime = -1.0;  // host time of the previous update; -1 when there is none

    // Takes this frame's host time (seconds).
    void Advance(double hostTime);
    void Restart() { lastTime = -1.0; }
};

// (0.9 x Edge_Smooth) ^ (60 x frameDt): how much of the previous mask a still texel keeps.
float EdgeRetention(float edgeSmooth, float frameDt);

// Motion_Decay clamped to 0..0.999, raised to 60 x frameDt: the per-frame trail decay.
float TrailDecay(float motionDecay, float frameDt);

}  // namespace fields
