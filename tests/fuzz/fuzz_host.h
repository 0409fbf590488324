// The host a fuzzed call sequence runs in: one headless GL context, host framebuffers of
// the three colour formats hosts hand out (RGBA8, RGBA16F, RGBA32F), live input textures,
// and texture names that are no texture (deleted, reserved but never bound, never made).
// It also judges every call: no GL error left, the host's state handed back, and after a
// frame the host framebuffer holding finite premultiplied colour (drawn) or exactly what
// it held (refused).
#pragma once

#include "ffgl/abi.h"
#include "hostkit/gl_state_check.h"
#include "hostkit/headless_gl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

enum class HostFormat { Rgba8, Rgba16F, Rgba32F };

struct HostTarget {
    HostFormat format = HostFormat::Rgba8;
    uint32_t fbo = 0, texture = 0;
    int width = 0, height = 0;
};

class FuzzHost {
public:
    static constexpr int kTargets = 3;
    static constexpr int kInputs = 2;

    // Creates the context and every object; false (with the reason) when GL cannot be had.
    bool Init(std::string* error);

    // A host framebuffer by index (wrapped), bound with its viewport, painted with a
    // colour no correct frame leaves unchanged everywhere, as a host hands it over.
    const HostTarget& Prepare(int index);
    // Live inputs: a padded 64 x 8 picture in 72 x 12 storage, and a 4 x 4 one.
    uint32_t LiveInput(int index) const { return inputs[index % kInputs]; }
    // Names that are no texture: 0 deleted, 1 reserved with glGenTextures, 2 never made.
    uint32_t DeadInput(int index) const { return dead[index % 3]; }

    // The state a call must hand back; call right before it.
    void Expect() { expected = CaptureHostGLState(); }
    // Aborts, naming the call, when GL reports an error or the host's state changed.
    void CheckCall(const char* call) const;
    // After a frame on `target`: drawn frames hold finite, premultiplied colour; refused
    // frames left the painted colour alone. Aborts otherwise.
    void CheckFrame(const HostTarget& target, bool drawn, const char* call) const;

private:
    HeadlessGLContext context;
    HostTarget targets[kTargets];
    uint32_t inputs[kInputs] = {0, 0};
    uint32_t dead[3] = {0, 0, 0};
    HostGLState expected;
};

// Stops the run with a message; libFuzzer keeps the input that got here.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzz
