// The host-facing interface of one plug-in instance: what plugMain forwards to an instance.
#pragma once

#include "ffgl/plugin_manager.h"

class CFFGLPlugin : public CFFGLPluginManager {
public:
    CFFGLPlugin() = default;
    CFFGLPlugin(const CFFGLPlugin&) = delete;
    CFFGLPlugin& operator=(const CFFGLPlugin&) = delete;

    // GL lifetime, with the instance's context current. InitGL failing leaves nothing of
    // GL behind (it de-initialises what it made).
    virtual uint32_t InitGL(const ffgl::Viewport& viewport) = 0;
    virtual uint32_t DeInitGL() = 0;
    virtual uint32_t ProcessOpenGL(const ffgl::ProcessOpenGL& record) = 0;

    // Parameter access by index; failure for an index the plug-in does not have.
    uint32_t SetFloatParameter(uint32_t index, float value);
    uint32_t SetTextParameter(uint32_t index, const char* text);
    // The host's display text: "%f" of the value, at most 16 characters. Null for a text
    // parameter or an unknown index.
    const char* GetParameterDisplay(uint32_t index);

    void SetTime(double seconds) { hostTime = seconds; }
    void SetBeatInfo(float newBpm, float newBarPhase) {
        bpm = newBpm;
        barPhase = newBarPhase;
    }
    void Resize(const ffgl::Viewport& viewport) { currentViewport = viewport; }
    uint32_t GetInputStatus(uint32_t input) const { return input < GetMaxInputs() ? 1u : 0u; }

    double GetHostTime() const { return hostTime; }
    float GetBpm() const { return bpm; }
    float GetBarPhase() const { return barPhase; }
    const ffgl::Viewport& GetViewport() const { return currentViewport; }

protected:
    ffgl::Viewport currentViewport{};
    double hostTime = 0.0;
    float bpm = 120.0f;
    float barPhase = 0.0f;

private:
    char displayText[17] = {};
};
