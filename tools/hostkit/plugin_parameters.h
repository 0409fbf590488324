// A plug-in's parameters as a host sees them, asked once after loading (names, display
// names, types, ranges, defaults, options), and a user's "NAME_OR_INDEX=VALUE" setting
// resolved against them: by name, then display name, then index; an option by its name
// or its index; a boolean by on/off words. Every host here sets parameters this way.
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

std::vector<ParamDescription> DescribeParameters(const PluginLibrary& plugin);

// False with a one-line reason when the setting names no parameter or its value does not fit.
bool ResolveSetting(const std::string& assignment, const std::vector<ParamDescription>& params, ParamSetting* setting,
                    std::string* error);

// The parameter type's name as --info prints it ("standard", "option", ...).
std::string ParamTypeName(uint32_t type);
