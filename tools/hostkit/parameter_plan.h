// What a host sets the plug-in's parameters to, frame by frame: a preset's values first,
// then every --param in the order given (so a --param overrides the preset), each a
// constant or a ramp over host time. Both hosts build it here from the same options, so
// the same command line moves the same parameters the same way in each.
#pragma once

#include <string>
#include <vector>

#include "hostkit/parameter_ramps.h"
#include "hostkit/plugin_parameters.h"
#include "hostkit/preset_file.h"

struct ParameterPlan {
    // One of the two in each entry: a fixed setting or a ramp. Only the last entry for a
    // parameter is kept.
    struct Entry {
        bool ramped = false;
        ParamSetting setting;
        ParameterRamp ramp;
    };
    std::vector<Entry> entries;
    std::vector<std::string> notes;  // skipped and clamped preset values, one line each

    bool HasRamps() const;
    // The settings to send at host time `time`, in the plan's order.
    std::vector<ParamSetting> SettingsAt(double time) const;
};

// False with one line when the preset is refused or a --param does not fit.
bool MakeParameterPlan(const std::string& presetPath, const std::vector<std::string>& assignments,
                       const PluginIdentity& plugin, const std::vector<ParamDescription>& params, ParameterPlan* plan,
                       std::string* error);
