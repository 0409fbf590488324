// A plug-in's parameters as a host sees them, asked once after loading (names, display
// names, types, ranges, defaults, options), and a user's "NAME_OR_INDEX=VALUE" setting
// resolved against them: by name, then display name, then index; an option by its name
// or its index; a boolean by on/off words; a number only inside the parameter's range.
// Every host here sets parameters this way. Display names are what users read in hosts,
// and FFGL plug-ins may give them only for an instance: hosts ask again once they have one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/abi.h"

class PluginLibrary;

struct ParamDescription {
    uint32_t index = 0;
    std::string name;
    std::string displayName;
    uint32_t type = 0;
    float defaultValue = 0.0f;
    bool hasRange = false;
    ffgl::Range range = {0.0f, 1.0f};
    std::vector<std::pair<std::string, float>> options;  // option name and its value
};

struct ParamSetting {
    uint32_t index = 0;
    bool isText = false;
    float value = 0.0f;
    std::string text;
    std::string label;  // as the user wrote it, for messages
};

// Asked without an instance: a display name the plug-in gives only for an instance is the
// name until AskDisplayNames asks again.
std::vector<ParamDescription> DescribeParameters(const PluginLibrary& plugin);
// Each parameter's display name as the plug-in gives it for `instance`; one it refuses
// there keeps what it had.
void AskDisplayNames(const PluginLibrary& plugin, ffgl::InstanceID instance, std::vector<ParamDescription>* params);

// The parameter a user's word means: its name, else its display name, else its index;
// null when none. Presets and command lines look parameters up the same way.
const ParamDescription* FindParameter(const std::string& key, const std::vector<ParamDescription>& params);
// True when the setting's key (before '=') names or numbers no parameter.
bool NamesNoParameter(const std::string& assignment, const std::vector<ParamDescription>& params);

// False with a one-line reason when the setting names no parameter or its value does not
// fit: an unknown option, text that is not a number, a number outside the range.
bool ResolveSetting(const std::string& assignment, const std::vector<ParamDescription>& params, ParamSetting* setting,
                    std::string* error);

// The parameter type's name as --info prints it ("standard", "option", ...).
std::string ParamTypeName(uint32_t type);
