// Host side of one FFGL plug-in library: loading it and typed calls into plugMain.
// Every wrapper passes exactly what the binary interface expects, so callers never
// juggle Mixed values, float bit patterns or record pointers themselves.
#pragma once

#include <cstdint>
#include <string>

#include "ffgl/abi.h"

// A plug-in's text, which need not be terminated within `limit` characters (FFGL names
// fill all 16 bytes): at most `limit` characters, empty for null.
std::string BoundedText(const char* text, size_t limit);

// The log callback the hosts here give a plug-in: each line on standard error as
// "plugin log: TEXT", without the plug-in's own line ends.
void FFGL_CALL PrintPluginLog(char* text);

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // path is UTF-8 on every platform. Fails when the library or plugMain is missing.
    bool Load(const std::string& path, std::string* error);
    void Unload();
    bool IsLoaded() const { return plugMain_ != nullptr; }
    const std::string& Path() const { return path_; }

    // SetLogCallback is optional for plug-ins; false when the library does not export it.
    bool HasSetLogCallback() const { return setLogCallback_ != nullptr; }
    bool SetLogCallback(FFGLLogFn log) const;

    // Raw entry, for codes or argument shapes the wrappers do not cover.
    ffgl::Mixed Call(uint32_t code, ffgl::Mixed input, ffgl::InstanceID instance) const;
    ffgl::Mixed Call(uint32_t code, uint32_t input, ffgl::InstanceID instance = nullptr) const;
    ffgl::Mixed Call(uint32_t code, void* input, ffgl::InstanceID instance = nullptr) const;

    // Whole-plug-in calls (no instance).
    bool Initialise() const;
    bool Deinitialise() const;
    const ffgl::PluginInfo* GetInfo() const;                  // null on failure
    const ffgl::PluginExtendedInfo* GetExtendedInfo() const;  // null on failure
    uint32_t GetPluginCaps(uint32_t capability) const;        // 1/0, or a count for input frames
    uint32_t GetNumParameters() const;
    std::string GetParameterName(uint32_t index) const;  // at most 16 characters, as hosts read it
    uint32_t GetParameterType(uint32_t index) const;
    float GetParameterDefault(uint32_t index) const;
    bool GetParameterRange(uint32_t index, ffgl::Range* range) const;
    uint32_t GetNumParameterElements(uint32_t index) const;
    std::string GetParameterElementName(uint32_t index, uint32_t element) const;
    float GetParameterElementValue(uint32_t index, uint32_t element) const;
    bool GetParameterGroup(uint32_t index, std::string* group) const;

    // Calls that take an instance (some accept none for prototype answers).
    ffgl::InstanceID InstantiateGL(const ffgl::Viewport& viewport) const;  // null on failure
    bool DeinstantiateGL(ffgl::InstanceID instance) const;
    bool GetParameterDisplayName(uint32_t index, ffgl::InstanceID instance, std::string* name) const;
    std::string GetParameterDisplay(uint32_t index, ffgl::InstanceID instance) const;  // at most 16
    bool GetParameterVisibility(uint32_t index, ffgl::InstanceID instance) const;
    bool SetParameter(ffgl::InstanceID instance, uint32_t index, float value) const;
    bool SetParameterText(ffgl::InstanceID instance, uint32_t index, const std::string& text) const;
    float GetParameter(ffgl::InstanceID instance, uint32_t index) const;
    bool EnablePluginCap(ffgl::InstanceID instance, uint32_t capability) const;
    bool GetInputStatus(ffgl::InstanceID instance, uint32_t input) const;
    bool SetTime(ffgl::InstanceID instance, double seconds) const;
    bool SetBeatInfo(ffgl::InstanceID instance, float bpm, float barPhase) const;
    bool SetHostInfo(ffgl::InstanceID instance, const char* name, const char* version) const;
    bool SetSampleRate(ffgl::InstanceID instance, uint32_t rate) const;
    bool Connect(ffgl::InstanceID instance) const;
    bool Disconnect(ffgl::InstanceID instance) const;
    bool Resize(ffgl::InstanceID instance, const ffgl::Viewport& viewport) const;
    bool ProcessOpenGL(ffgl::InstanceID instance, const ffgl::ProcessOpenGL& frame) const;

private:
    bool Succeeded(ffgl::Mixed answer) const { return answer.UIntValue == ffgl::kSuccess; }

    void* handle_ = nullptr;
    FFGLPlugMainFn plugMain_ = nullptr;
    FFGLSetLogCallbackFn setLogCallback_ = nullptr;
    std::string path_;
};
