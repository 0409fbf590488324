// The two small types every temporal field pass is built from.
//
// PingPong: two targets of equal size and format and the index of the newest. A pass
// reads Newest(), writes Next(), then Flip()s, so that afterwards Newest() is what it
// wrote. No pass ever reads and writes the same texture.
//
// WarmUp: how many more runs of a pass must ignore its history. Reset() (allocation, a
// pass switched back on) sets 2; Warm() hands the shader 1.0 once the count is below 1;
// Step() counts down after each run. The first two runs after a reset are cold, the third
// is the first warm one.
#pragma once

#include "ffgl/framebuffer.h"

namespace fields {

struct WarmUp {
    int count = 2;

    void Reset() { count = 2; }
    float Warm() const { return count < 1 ? 1.0f : 0.0f; }
    void Step() {
        if (count > 0) --count;
    }
};

struct PingPong {
    ffglex::Framebuffer targets[2];
    int index = 0;  // 0 or 1: the newest
    WarmUp warm;

    ffglex::Framebuffer& Newest() { return targets[index]; }
    const ffglex::Framebuffer& Newest() const { return targets[index]; }
    ffglex::Framebuffer& Next() { return targets[index ^ 1]; }
    void Flip() { index ^= 1; }
    bool BothExist() const { return targets[0].Exists() && targets[1].Exists(); }
    void Release() {
        targets[0].Release();
        targets[1].Release();
    }
};

}  // namespace fields
