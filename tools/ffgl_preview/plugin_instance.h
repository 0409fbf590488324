// One instance of the loaded plug-in, driven as ffgl_host drives it: instantiate GL (18)
// into the host's framebuffer; per frame set time (20), beat info (38), parameters (8) and
// process OpenGL (17); resize (23) when the picture's size changes; de-instantiate GL (19)
// at the end. After every call that may touch GL, the host's GL state is checked and the
// GL error flags are read. Each distinct problem is printed once on stderr and kept, with
// how often it happened, for the window; a disturbed state is put right at once, so that
// every call is judged on its own. Needs the GL context current throughout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/abi.h"
#include "hostkit/host_frame.h"

class FrameTiming;
class PluginLibrary;

struct CallProblem {
    std::string text;        // "after process OpenGL (17): blending is enabled"
    uint64_t count = 0;
    uint64_t firstFrame = 0;
};

class PluginInstance {
public:
    explicit PluginInstance(const PluginLibrary& plugin) : plugin_(plugin) {}
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // `target` must stay the host framebuffer of every later call, remade at most by Resize.
    bool Instantiate(HostFramebuffer& target);
    bool IsInstantiated() const { return instance_ != nullptr; }
    ffgl::InstanceID Id() const { return instance_; }

    // After `target` was remade at its new size.
    void Resize(HostFramebuffer& target);
    void SetTime(double seconds);
    void SetBeat(float bpm, float barPhase);
    void SetParameter(uint32_t index, float value, const std::string& label);
    void SetParameterText(uint32_t index, const std::string& text, const std::string& label);
    // Draws into `target` (bound and cleared here), timed by `timing`.
    void Process(HostFramebuffer& target, const std::vector<ffgl::Texture*>& inputs, FrameTiming* timing);
    void Deinstantiate(HostFramebuffer& target);

    // The frame number the next messages carry.
    void SetFrame(uint64_t frame) { frame_ = frame; }

    const std::vector<CallProblem>& Problems() const { return problems_; }
    uint64_t StateViolations() const { return violations_; }
    // Set parameter (8) calls so far, to see whether something changed.
    uint64_t ParameterCalls() const { return parameterCalls_; }
    bool CallFailed() const { return failed_; }

private:
    void Check(HostFramebuffer& target, const std::string& call);
    void Report(const std::string& text);

    const PluginLibrary& plugin_;
    ffgl::InstanceID instance_ = nullptr;
    uint64_t frame_ = 0;
    std::vector<CallProblem> problems_;
    uint64_t violations_ = 0;
    uint64_t parameterCalls_ = 0;
    bool failed_ = false;
};
