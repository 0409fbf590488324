// One FFGL effect instance run for a GStreamer element, on GStreamer's GL thread with its
// context current, the way the hosts here run one: the host kit's library calls, its
// framebuffer as the host's, its GL state check after each call into the plug-in.
//
// Per frame: the element's input texture is converted to FFGL's conventions into an input
// target, the plug-in draws into the host framebuffer, and the element then has
// DrawOutput convert that into its output texture. The instance is made at the first
// frame at that frame's size; a frame of another size is announced to it as a resize.
// Everything GL is made in Start or later frames and released in Stop; the destructor
// makes no GL calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/abi.h"
#include "gstreamer/picture_conversion.h"
#include "hostkit/host_frame.h"

class PluginLibrary;

struct ParameterChange {
    uint32_t index = 0;
    bool isText = false;
    float value = 0.0f;
    std::string text;
};

struct EffectFrame {
    uint32_t texture = 0;  // GStreamer's: RGBA8, straight alpha, top row first
    uint32_t width = 0, height = 0;
    double hostTime = 0.0;  // seconds
    float bpm = 120.0f;
    std::vector<ParameterChange> changes;  // sent before the frame, in order
};

class EffectRunner {
public:
    EffectRunner() = default;
    ~EffectRunner() = default;
    EffectRunner(const EffectRunner&) = delete;
    EffectRunner& operator=(const EffectRunner&) = delete;

    // checkState: look at the GL state and errors after every plug-in call.
    // False with a one-line reason when GL or the library cannot be had.
    bool Start(const std::string& path, FFGLLogFn log, bool checkState, std::string* error);
    void Stop();

    // False with a one-line reason when the plug-in failed (no instance, a failed frame).
    // Deviations of GL state and GL errors found after a call go to `problems`, and the
    // state is put right.
    bool Process(const EffectFrame& frame, std::string* error, std::vector<std::string>* problems);
    // Into the bound draw framebuffer (the output texture's, with its viewport).
    void DrawOutput() const;

    bool HasInstance() const { return instance_ != nullptr; }

private:
    bool Instantiate(uint32_t width, uint32_t height, std::string* error, std::vector<std::string>* problems);
    void Check(const std::string& call, std::vector<std::string>* problems);

    std::shared_ptr<const PluginLibrary> plugin_;
    ffgl::InstanceID instance_ = nullptr;
    bool checkState_ = false;
    bool sendTime_ = false;
    PictureConversion conversion_;
    HostFramebuffer input_;  // the plug-in's input, FFGL's conventions
    HostFramebuffer host_;   // what the plug-in draws into
    HostGLState expected_;
};
