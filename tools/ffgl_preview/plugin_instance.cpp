/*
 * Wraps the plug-in's calls so that each failure and each disturbance of the host's GL state is
 * noted under the name of the call that caused it. The calls that get the framebuffer bind and
 * clear it, run the plug-in and then go through Check, which counts and repairs; the time, beat
 * and parameter calls only note a failure. Instantiate has to succeed before the others are used,
 * since they pass on the instance it stored. A failure sets a flag that stays set, and messages
 * meet in Report.
 */
#include "ffgl_preview/plugin_instance.h"

#include <cstdio>

#include "ffgl_preview/frame_timing.h"
#include "hostkit/gl_state_check.h"
#include "hostkit/plugin_library.h"

bool PluginInstance::Instantiate(HostFramebuffer& target) {
    target.BindAndClear();
    // Errors left from before are read out first and put down to the host; otherwise Check would
    // blame the plug-in for them. They do not count as violations.
    for (const std::string& error : TakeGLErrors()) Report("GL error " + error + " in the host before instantiate GL (18)");
    const ffgl::Viewport viewport{0, 0, target.Width(), target.Height()};
    instance_ = plugin_.InstantiateGL(viewport);
    // Checked before the null test, so that a failed call that also disturbed the GL state is
    // still reported and repaired.
    Check(target, "instantiate GL (18)");
    if (instance_ == nullptr) {
        failed_ = true;
        Report("instantiate GL (18) failed");
        return false;
    }
    return true;
}

void PluginInstance::Resize(HostFramebuffer& target) {
    target.BindAndClear();
    const ffgl::Viewport viewport{0, 0, target.Width(), target.Height()};
    if (!plugin_.Resize(instance_, viewport)) {
        failed_ = true;
        Report("resize (23) failed");
    }
    Check(target, "resize (23)");
}

void PluginInstance::SetTime(double seconds) {
    if (!plugin_.SetTime(instance_, seconds)) {
        failed_ = true;
        Report("set time (20) failed");
    }
}

void PluginInstance::SetBeat(float bpm, float barPhase) {
    if (!plugin_.SetBeatInfo(instance_, bpm, barPhase)) {
        failed_ = true;
        Report("set beat info (38) failed");
    }
}

void PluginInstance::SetParameter(uint32_t index, float value, const std::string& label) {
    // Counted before the call, so a refused value counts too.
    ++parameterCalls_;
    if (!plugin_.SetParameter(instance_, index, value)) {
        failed_ = true;
        Report("set parameter (8) " + label + " failed");
    }
}

void PluginInstance::SetParameterText(uint32_t index, const std::string& text, const std::string& label) {
    ++parameterCalls_;
    if (!plugin_.SetParameterText(instance_, index, text)) {
        failed_ = true;
        Report("set parameter (8) " + label + " failed");
    }
}

void PluginInstance::Process(HostFramebuffer& target, const std::vector<ffgl::Texture*>& inputs, FrameTiming* timing) {
    target.BindAndClear();
    for (const std::string& error : TakeGLErrors()) Report("GL error " + error + " in the host before process OpenGL (17)");
    std::vector<ffgl::Texture*> copies = inputs;  // the record's array is the plug-in's to read
    // With no inputs the plug-in gets a count of 0 and a null array.
    const ffgl::ProcessOpenGL frame{static_cast<uint32_t>(copies.size()), copies.empty() ? nullptr : copies.data(),
                                    target.Fbo()};
    // The timing encloses the plug-in's call alone; clearing before it and checking after it stay
    // outside.
    timing->BeforeCall();
    const bool ok = plugin_.ProcessOpenGL(instance_, frame);
    timing->AfterCall();
    if (!ok) {
        failed_ = true;
        Report("process OpenGL (17) failed");
    }
    Check(target, "process OpenGL (17)");
}

void PluginInstance::Deinstantiate(HostFramebuffer& target) {
    // Makes a second call, or one after a failed Instantiate, do nothing.
    if (instance_ == nullptr) return;
    target.BindAndClear();
    if (!plugin_.DeinstantiateGL(instance_)) {
        failed_ = true;
        Report("de-instantiate GL (19) failed");
    }
    // Forgotten even when the plug-in reports failure, so the same instance is not released twice.
    instance_ = nullptr;
    Check(target, "de-instantiate GL (19)");
}

// Violations count each occurrence, although Report prints a text once: one GL error and two state
// problems add 3. The state is restored only when something differed, so the next call starts from
// the expected one.
void PluginInstance::Check(HostFramebuffer& target, const std::string& call) {
    for (const std::string& error : TakeGLErrors()) {
        ++violations_;
        Report("GL error " + error + " after " + call);
    }
    const HostGLState host = target.ExpectedState();
    const std::vector<std::string> problems = CheckHostGLState(host);
    for (const std::string& problem : problems) Report("after " + call + ": " + problem);
    if (!problems.empty()) {
        violations_ += problems.size();
        RestoreHostGLState(host);
    }
}

// Messages are the same only if the whole text is, call name included. One that comes once a frame
// from frame 12 to 20 is printed once and kept with count 9 and first frame 12.
void PluginInstance::Report(const std::string& text) {
    for (CallProblem& problem : problems_)
        if (problem.text == text) {
            ++problem.count;
            return;
        }
    problems_.push_back({text, 1, frame_});
    std::fprintf(stderr, "ffgl_preview: %s (frame %llu)\n", text.c_str(), static_cast<unsigned long long>(frame_));
}
