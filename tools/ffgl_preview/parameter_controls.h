// The plug-in's parameters as controls in the panel, built from its own answers
// (DescribeParameters), so that any FFGL effect gets a working panel: range parameters as
// sliders over the plug-in's range that show the plug-in's display text (a plain number
// with a precision that suits the range), options as
// combos, booleans as check boxes, events as buttons, text as a field, each with a reset
// to its default. The host keeps the values; a change goes to the plug-in at once through
// set parameter (8), an event's press and release in consecutive frames. Drawn with Dear
// ImGui inside the caller's panel window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/parameter_json.h"
#include "hostkit/plugin_parameters.h"

class PluginInstance;
class PluginLibrary;

// One control as drawn, in window pixels from the top-left corner.
struct DrawnControl {
    uint32_t index = 0;
    std::string kind;  // "slider", "combo", "checkbox", "button", "text"
    std::string name;  // the parameter's display name
    float x = 0, y = 0, width = 0, height = 0;
};

class ParameterControls {
public:
    explicit ParameterControls(std::vector<ParamDescription> params);

    // Starting values from --param, sent to a new instance by SendStartingValues.
    void SetStartingValues(const std::vector<ParamSetting>& settings);
    void SendStartingValues(PluginInstance& instance);

    // Draws every control; what the user changes goes to the plug-in at once. `drawn`,
    // when given, receives each control's place.
    void Draw(const PluginLibrary& plugin, PluginInstance& instance, std::vector<DrawnControl>* drawn);
    // After the frame's process call: events pressed in this frame are released.
    void ReleaseEvents(PluginInstance& instance);

    size_t Count() const { return params_.size(); }

    // The values the controls hold now (a text once it was set), for presets and moves.
    HeldValues Held() const;
    // Sets one parameter as its control would, for a preset, a ramp or a remote control;
    // sent to the plug-in when it changes the value.
    void Apply(const ParamSetting& setting, PluginInstance& instance);

private:
    void Send(PluginInstance& instance, uint32_t index);
    void DrawControl(const PluginLibrary& plugin, PluginInstance& instance, const ParamDescription& p);

    std::vector<ParamDescription> params_;
    std::vector<float> values_;
    std::vector<std::string> texts_;
    std::vector<std::string> startingTexts_;
    std::vector<bool> textSet_;
    std::vector<ParamSetting> starting_;
    std::vector<uint32_t> pressedEvents_;
};

// The printf format a slider over low..high shows its value with: about a hundred steps
// and more readable at a glance ("%.0f" for 20..300, "%.2f" for 0..1).
std::string ValueFormat(float low, float high);

// The kind of control a parameter of this FFGL type gets.
const char* ControlKind(uint32_t type);
