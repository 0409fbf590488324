/*
 * Runs one FFGL effect on textures, frame by frame, with the GL context current. Start acquires
 * the plug-in and builds the conversion; the first Process makes the instance at that frame's
 * size, and later ones resize it when the size changes. Each frame is converted into input_, the
 * plug-in draws from there into host_, and DrawOutput converts host_ for the caller. With
 * checkState_ on, expected_ holds the GL state captured before a plug-in call, and Check compares
 * against it afterwards.
 */
#include "gstreamer/effect_runner.h"

#include <GL/glew.h>

#include <cmath>

#include "gstreamer/shared_plugin.h"
#include "hostkit/gl_state_check.h"
#include "hostkit/glew_loader.h"
#include "hostkit/plugin_library.h"

namespace {

// GStreamer's framebuffer bindings and viewport, put back when a frame's work is done.
class KeepBindings {
public:
    // Saves on construction and restores on leaving the scope, so early returns are covered too.
    KeepBindings() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        glGetIntegerv(GL_VIEWPORT, viewport_);
    }
    ~KeepBindings() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    }
    KeepBindings(const KeepBindings&) = delete;
    KeepBindings& operator=(const KeepBindings&) = delete;

private:
    GLint draw_ = 0, read_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
};

}  // namespace

bool EffectRunner::Start(const std::string& path, FFGLLogFn log, bool checkState, std::string* error) {
    Stop();
    checkState_ = checkState;
    if (!LoadGlewOnce(error)) return false;
    plugin_ = AcquirePlugin(path, log, error);
    if (!plugin_) {
        *error = "cannot load the FFGL plug-in " + path + ": " + *error;
        return false;
    }
    // Asked once here; a plug-in that does not answer 1 is never sent the time.
    sendTime_ = plugin_->GetPluginCaps(ffgl::kCapSetTime) == 1u;
    if (!conversion_.Create(error)) {
        Stop();
        return false;
    }
    return true;
}

void EffectRunner::Stop() {
    if (instance_ != nullptr) {
        KeepBindings keep;
        // expected_ was captured with host_ freshly bound, so the same binding is set up before
        // the call that Check will judge.
        host_.BindAndClear();
        plugin_->DeinstantiateGL(instance_);
        instance_ = nullptr;
        // Stop has nobody to report to, but Check still runs because it also puts altered state
        // back.
        std::vector<std::string> ignored;
        if (checkState_) Check("de-instantiate GL (19)", &ignored);
    }
    conversion_.Destroy();
    input_.Destroy();
    host_.Destroy();
    // Goes after DeinstantiateGL, which is called through this pointer.
    plugin_.reset();
}

bool EffectRunner::Instantiate(uint32_t width, uint32_t height, std::string* error,
                               std::vector<std::string>* problems) {
    if (!input_.Create(width, height, error) || !host_.Create(width, height, error)) return false;
    host_.BindAndClear();
    if (checkState_) {
        // Reading the errors also clears them, so those found after the call can be put down to
        // the call.
        for (const std::string& e : TakeGLErrors()) problems->push_back("GL error " + e + " before instantiate GL (18)");
        expected_ = CaptureHostGLState();
    }
    instance_ = plugin_->InstantiateGL(ffgl::Viewport{0, 0, width, height});
    // Checked before the test for null, so a failed instantiation still has its state changes
    // reported and undone.
    if (checkState_) Check("instantiate GL (18)", problems);
    if (instance_ == nullptr) {
        *error = "instantiate GL (18) failed: the plug-in " + plugin_->Path() + " made no instance";
        return false;
    }
    return true;
}

void EffectRunner::Check(const std::string& call, std::vector<std::string>* problems) {
    for (const std::string& e : TakeGLErrors()) problems->push_back("GL error " + e + " after " + call);
    const std::vector<std::string> found = CheckHostGLState(expected_);
    for (const std::string& problem : found) problems->push_back("after " + call + ": " + problem);
    if (!found.empty()) RestoreHostGLState(expected_);
}

// `error` with false means the frame has no output; `problems` collects failures that the frame
// survives, such as a refused parameter or resize.
bool EffectRunner::Process(const EffectFrame& frame, std::string* error, std::vector<std::string>* problems) {
    if (!plugin_) {
        *error = "the element was not started";
        return false;
    }
    KeepBindings keep;
    if (instance_ == nullptr) {
        if (!Instantiate(frame.width, frame.height, error, problems)) return false;
    } else if (frame.width != host_.Width() || frame.height != host_.Height()) {
        if (!input_.Create(frame.width, frame.height, error) || !host_.Create(frame.width, frame.height, error))
            return false;
        host_.BindAndClear();
        if (checkState_) expected_ = CaptureHostGLState();
        if (!plugin_->Resize(instance_, ffgl::Viewport{0, 0, frame.width, frame.height}))
            problems->push_back("resize (23) to " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                                " failed");
        if (checkState_) Check("resize (23)", problems);
    }

    // The conversion writes every pixel: no clear first.
    glBindFramebuffer(GL_FRAMEBUFFER, input_.Fbo());
    glViewport(0, 0, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height));
    conversion_.Draw(frame.texture, PictureConversion::Direction::kToFfgl);

    if (sendTime_ && !plugin_->SetTime(instance_, frame.hostTime)) problems->push_back("set time (20) failed");
    // Four beats to the bar, the bar's phase from the host time.
    const double bars = frame.hostTime * static_cast<double>(frame.bpm) / 240.0;
    if (!plugin_->SetBeatInfo(instance_, frame.bpm, static_cast<float>(bars - std::floor(bars))))
        problems->push_back("set beat info (38) failed");
    // Sent in the order given and before drawing, so that they can act on this very frame.
    for (const ParameterChange& change : frame.changes) {
        const bool ok = change.isText ? plugin_->SetParameterText(instance_, change.index, change.text)
                                      : plugin_->SetParameter(instance_, change.index, change.value);
        if (!ok) problems->push_back("set parameter (8) " + std::to_string(change.index) + " failed");
    }

    host_.BindAndClear();
    if (checkState_) {
        for (const std::string& e : TakeGLErrors()) problems->push_back("GL error " + e + " before process OpenGL (17)");
        // Captured anew for each frame, since the conversion and the calls above may have changed
        // GL state in the meantime.
        expected_ = CaptureHostGLState();
    }
    // The storage is exactly as large as the picture, so visible and hardware sizes are equal.
    ffgl::Texture input{frame.width, frame.height, frame.width, frame.height, input_.ColourTexture()};
    ffgl::Texture* inputs[1] = {&input};
    const bool drawn = plugin_->ProcessOpenGL(instance_, ffgl::ProcessOpenGL{1, inputs, host_.Fbo()});
    if (checkState_) Check("process OpenGL (17)", problems);
    if (!drawn) {
        *error = "process OpenGL (17) failed in the plug-in " + plugin_->Path();
        return false;
    }
    return true;
}

// Sets no framebuffer or viewport, so the caller binds the target first; Process has put the
// caller's own bindings back by then. Call it after a Process that returned true.
void EffectRunner::DrawOutput() const {
    conversion_.Draw(host_.ColourTexture(), PictureConversion::Direction::kFromFfgl);
}
