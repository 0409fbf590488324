/*
 * Asks a loaded plug-in about its parameters and keeps the answers in a vector, then matches
 * "KEY=VALUE" strings against that vector without calling the plug-in again. DescribeParameters
 * fills it in index order, so an entry's position is also its parameter index, which FindParameter
 * relies on for numeric keys. AskDisplayNames may later replace display names in place, which
 * changes the words that find a parameter.
 */
#include "hostkit/plugin_parameters.h"

#include "hostkit/plugin_library.h"
#include "hostkit/text_values.h"

namespace {

// Parameter types whose value is a number on a scale (options, switches and text are not).
bool IsScale(uint32_t type) {
    // A type not listed here, even one ParamTypeName has no word for, counts as a scale and has
    // its range enforced.
    return type != ffgl::kParamOption && type != ffgl::kParamBoolean && type != ffgl::kParamEvent &&
           type != ffgl::kParamText;
}

}  // namespace

std::vector<ParamDescription> DescribeParameters(const PluginLibrary& plugin) {
    std::vector<ParamDescription> params;
    const uint32_t count = plugin.GetNumParameters();
    for (uint32_t i = 0; i < count; ++i) {
        ParamDescription p;
        p.index = i;
        p.name = plugin.GetParameterName(i);
        if (!plugin.GetParameterDisplayName(i, nullptr, &p.displayName) || p.displayName.empty())
            p.displayName = p.name;
        p.type = plugin.GetParameterType(i);
        p.defaultValue = plugin.GetParameterDefault(i);
        p.hasRange = plugin.GetParameterRange(i, &p.range);
        if (p.type == ffgl::kParamOption) {
            const uint32_t elements = plugin.GetNumParameterElements(i);
            // The cap bounds the loop whatever count the plug-in answers; options from 4096 on are
            // not listed and so cannot be chosen.
            for (uint32_t e = 0; e < elements && e < 4096; ++e)
                p.options.emplace_back(plugin.GetParameterElementName(i, e), plugin.GetParameterElementValue(i, e));
        }
        params.push_back(p);
    }
    return params;
}

void AskDisplayNames(const PluginLibrary& plugin, ffgl::InstanceID instance, std::vector<ParamDescription>* params) {
    for (ParamDescription& p : *params) {
        std::string shown;
        if (plugin.GetParameterDisplayName(p.index, instance, &shown) && !shown.empty()) p.displayName = shown;
    }
}

const ParamDescription* FindParameter(const std::string& key, const std::vector<ParamDescription>& params) {
    // Two separate passes let a name anywhere win over a display name earlier in the list: if
    // parameter 0 is displayed as "Size" and parameter 3 is named "Size", the key "Size" means 3.
    // Among equals the first wins. The returned pointer points into params and lasts only while
    // that vector is unchanged.
    for (const ParamDescription& p : params)
        if (p.name == key) return &p;
    for (const ParamDescription& p : params)
        if (p.displayName == key) return &p;
    uint32_t index = 0;
    if (ParseUInt(key, &index) && index < params.size()) return &params[index];
    return nullptr;
}

bool NamesNoParameter(const std::string& assignment, const std::vector<ParamDescription>& params) {
    return FindParameter(assignment.substr(0, assignment.find('=')), params) == nullptr;
}

bool ResolveSetting(const std::string& assignment, const std::vector<ParamDescription>& params, ParamSetting* setting,
                    std::string* error) {
    // Only the first '=' splits, so "Title=a=b" gives the key "Title" and the value "a=b".
    const size_t equals = assignment.find('=');
    const std::string key = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    const ParamDescription* param = FindParameter(key, params);
    if (param == nullptr) {
        *error = "no parameter named or numbered '" + key + "'";
        return false;
    }
    // These fields are filled in before the value is checked, so ignore the setting after a false
    // return. isText is never cleared here: pass a fresh ParamSetting each time.
    setting->index = param->index;
    setting->label = param->name + "=" + value;
    if (param->type == ffgl::kParamText) {
        setting->isText = true;
        setting->text = value;
        return true;
    }
    if (param->type == ffgl::kParamOption) {
        // Names are tried before positions, so an option named "2" beats the one at index 2.
        // Either way the setting gets the option's own value: with values 0 and 0.5, "1" gives
        // 0.5.
        for (const auto& option : param->options)
            if (option.first == value) {
                setting->value = option.second;
                return true;
            }
        uint32_t element = 0;
        if (ParseUInt(value, &element) && element < param->options.size()) {
            setting->value = param->options[element].second;
            return true;
        }
        std::string known;
        for (size_t e = 0; e < param->options.size(); ++e) known += (e ? ", " : "") + param->options[e].first;
        *error = "parameter '" + param->name + "' has no option '" + value + "' (options: " + known + ")";
        return false;
    }
    // Other text falls through to the number parsing below, so "1" works too, with no range check
    // for these types.
    if (param->type == ffgl::kParamBoolean || param->type == ffgl::kParamEvent) {
        if (value == "on" || value == "true" || value == "yes") {
            setting->value = 1.0f;
            return true;
        }
        if (value == "off" || value == "false" || value == "no") {
            setting->value = 0.0f;
            return true;
        }
    }
    double number = 0.0;
    if (!ParseDouble(value, &number)) {
        *error = "parameter '" + param->name + "' wants a number, got '" + value + "'";
        return false;
    }
    // The float nearest 0.7 is about 0.69999999, so the double 0.7 would fall outside a range
    // ending at 0.7f. A range whose max is not above its min is not enforced.
    setting->value = static_cast<float>(number);
    // Compared as the float the plug-in receives, so that a range's own ends are inside.
    if (IsScale(param->type) && param->hasRange && param->range.max > param->range.min &&
        (setting->value < param->range.min || setting->value > param->range.max)) {
        *error = "parameter '" + param->name + "' takes " + Short(param->range.min) + ".." + Short(param->range.max) +
                 ", got " + value;
        return false;
    }
    return true;
}

std::string ParamTypeName(uint32_t type) {
    switch (type) {
        case ffgl::kParamBoolean: return "boolean";
        case ffgl::kParamEvent: return "event";
        case ffgl::kParamRed: return "red";
        case ffgl::kParamGreen: return "green";
        case ffgl::kParamBlue: return "blue";
        case ffgl::kParamStandard: return "standard";
        case ffgl::kParamOption: return "option";
        case ffgl::kParamHue: return "hue";
        case ffgl::kParamSaturation: return "saturation";
        case ffgl::kParamBrightness: return "brightness";
        case ffgl::kParamAlpha: return "alpha";
        case ffgl::kParamText: return "text";
        default: return "type " + std::to_string(type);
    }
}
