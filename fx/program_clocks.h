// The clocks the frame derives from the host: the demo clock variant of program time and
// the beat clock.
#pragma once

namespace fx {

// True when FX_DEMO_CLOCK is set (any value). Looked up once per process.
bool DemoClockRequested();

struct ProgramTime {
    float time = 0.0f;
    float deltaTime = 0.0f;
};

// Demo clock: program time follows the host time modulo 4096, so that a recorded show
// replays identically. The step is capped at 0.25 s and never negative: a wrap of the
// modulo, a host running backwards or a NaN all give 0.
ProgramTime AdvanceDemoClock(double hostTime, float previousTime);

// Counts bars from the host's bar phase: a drop of the phase by more than half a bar is
// a new bar; smaller drops (jitter, a host nudging the phase back) are not.
struct BeatClock {
    float barsElapsed = 0.0f;
    float lastBarPhase = 0.0f;

    // Takes this frame's phase and answers the beat clock: bars elapsed plus the phase.
    float Advance(float phase) {
        if (lastBarPhase - 0.5f > phase) barsElapsed += 1.0f;
        lastBarPhase = phase;
        return barsElapsed + phase;
    }
    // What the pre and state programs see: the clock without counting.
    float Peek(float phase) const { return barsElapsed + phase; }
};

}  // namespace fx
