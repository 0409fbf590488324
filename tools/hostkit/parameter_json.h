// A parameter's value as presets and recorded moves write it, by the parameter's name:
// a number in the parameter's own range (as --param takes it), an option by its option
// name, a boolean as true or false, a text as its text. Reading checks the kind of value
// and hands the value to ResolveSetting, the lookup every --param goes through, so that a
// file and a command line mean the same thing by the same words.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostkit/plugin_parameters.h"

// What a host holds for each parameter, by index: the number it sends, and for a text
// parameter its text once one is known (the plug-in's own default text is not asked for).
struct HeldValues {
    std::vector<float> numbers;
    std::vector<std::string> texts;
    std::vector<bool> textKnown;
};

HeldValues DefaultValues(const std::vector<ParamDescription>& params);
void ApplySetting(const ParamSetting& setting, HeldValues* held);

// The parameter a file names: by its name, else its display name; null when none.
const ParamDescription* FindParameterByName(const std::vector<ParamDescription>& params, const std::string& name);

// The shortest text that reads back as exactly `value` ("0.7", not "0.699999988").
std::string ShortestText(float value);

// `param`'s value as JSON; null for a text parameter whose text is not known.
nlohmann::ordered_json ValueToJson(const ParamDescription& param, const HeldValues& held);

// Reads `value` for `param` into `setting`. False with the reason when the value is of the
// wrong kind or names no option; a number outside the range is clamped, with `note` saying so.
bool ValueFromJson(const ParamDescription& param, const nlohmann::json& value, const std::vector<ParamDescription>& params,
                   ParamSetting* setting, std::string* error, std::string* note);

// The kind of a JSON value, as messages name it ("a number", "a text", ...).
std::string JsonTypeName(const nlohmann::json& value);
