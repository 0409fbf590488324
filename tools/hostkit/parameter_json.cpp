/*
 * Turns the values a host holds into JSON, and JSON back into settings, by the kind of parameter.
 * ValueFromJson checks a value, writes it as NAME=TEXT and leaves the setting to ResolveSetting;
 * ApplySetting then stores a setting in HeldValues. The three lists of HeldValues run side by side
 * by parameter index, and DefaultValues gives them their size, so it comes before the rest.
 */
#include "hostkit/parameter_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hostkit/text_values.h"

// Values are added in list order but read by `index`, so the list must be in index order, starting
// at 0.
HeldValues DefaultValues(const std::vector<ParamDescription>& params) {
    HeldValues held;
    for (const ParamDescription& p : params) held.numbers.push_back(p.defaultValue);
    held.texts.resize(params.size());
    held.textKnown.resize(params.size(), false);
    return held;
}

void ApplySetting(const ParamSetting& setting, HeldValues* held) {
    // The length of `numbers` stands for all three lists; a setting beyond it is ignored.
    if (setting.index >= held->numbers.size()) return;
    if (setting.isText) {
        held->texts[setting.index] = setting.text;
        held->textKnown[setting.index] = true;
    } else {
        held->numbers[setting.index] = setting.value;
    }
}

// Two passes, so that a name anywhere in the list wins over an equal display name that comes
// earlier. The pointer leads into `params` and lasts as long as that list is unchanged.
const ParamDescription* FindParameterByName(const std::vector<ParamDescription>& params, const std::string& name) {
    for (const ParamDescription& p : params)
        if (p.name == name) return &p;
    for (const ParamDescription& p : params)
        if (p.displayName == name) return &p;
    return nullptr;
}

std::string ShortestText(float value) {
    char text[48];
    // Tries more digits until the text reads back as the same float; nine are enough for any
    // finite one. 0.25 fails as "0.2" and stops at "0.25". The shortest form can have an exponent:
    // 70 gives "7e+01".
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

std::string JsonTypeName(const nlohmann::json& value) {
    if (value.is_boolean()) return "true/false";
    if (value.is_number()) return "a number";
    if (value.is_string()) return "a text";
    if (value.is_null()) return "null";
    if (value.is_array()) return "a list";
    return "an object";
}

namespace {

bool IsSwitch(uint32_t type) { return type == ffgl::kParamBoolean || type == ffgl::kParamEvent; }

// The option whose value is nearest `value`: the one a host shows.
size_t NearestOption(const ParamDescription& p, float value) {
    // Needs at least one option. Options at 0, 1 and 2 with a value of 1.4 give the second, and on
    // a tie the earlier one stays.
    size_t nearest = 0;
    for (size_t e = 0; e < p.options.size(); ++e)
        if (std::fabs(p.options[e].second - value) < std::fabs(p.options[nearest].second - value)) nearest = e;
    return nearest;
}

}  // namespace

// An option parameter without a list of options falls through to the plain number.
nlohmann::ordered_json ValueToJson(const ParamDescription& p, const HeldValues& held) {
    const float value = held.numbers[p.index];
    if (p.type == ffgl::kParamText) return held.textKnown[p.index] ? nlohmann::ordered_json(held.texts[p.index]) : nullptr;
    if (p.type == ffgl::kParamOption && !p.options.empty()) return p.options[NearestOption(p, value)].first;
    if (IsSwitch(p.type)) return value >= 0.5f;
    // The shortest text's double prints as that text and reads back as the same float.
    return std::strtod(ShortestText(value).c_str(), nullptr);
}

// Takes the whole parameter list because ResolveSetting looks the name up again. `note` is written
// only when a number was clamped.
bool ValueFromJson(const ParamDescription& p, const nlohmann::json& value, const std::vector<ParamDescription>& params,
                   ParamSetting* setting, std::string* error, std::string* note) {
    std::string text;
    const auto wrongKind = [&](const std::string& wanted) {
        *error = "parameter '" + p.name + "' wants " + wanted + ", got " + JsonTypeName(value);
        return false;
    };
    if (p.type == ffgl::kParamText) {
        if (!value.is_string()) return wrongKind("a text");
        text = value.get<std::string>();
    } else if (p.type == ffgl::kParamOption) {
        if (!value.is_string()) return wrongKind("an option name");
        text = value.get<std::string>();
        bool known = false;
        // The name must match exactly, case included.
        for (const auto& option : p.options) known = known || option.first == text;
        if (!known) {
            std::string names;
            for (size_t e = 0; e < p.options.size(); ++e) names += (e ? ", " : "") + p.options[e].first;
            *error = "parameter '" + p.name + "' has no option '" + Printable(text) + "' (options: " + names + ")";
            return false;
        }
    } else if (IsSwitch(p.type)) {
        // The numbers 0 and 1 pass as off and on; another number, such as 0.5, is refused.
        if (value.is_boolean()) {
            text = value.get<bool>() ? "on" : "off";
        } else if (value.is_number() && (value.get<double>() == 0.0 || value.get<double>() == 1.0)) {
            text = value.get<double>() == 1.0 ? "on" : "off";
        } else {
            return wrongKind("true or false");
        }
    } else {
        if (!value.is_number()) return wrongKind("a number");
        const double asked = value.get<double>();
        float number = static_cast<float>(asked);
        if (!std::isfinite(asked)) return wrongKind("a finite number");
        // A range whose maximum lies below its minimum is ignored. With 0..1, a value of 1.5
        // becomes 1 and the note gives all three numbers.
        if (p.hasRange && p.range.max >= p.range.min && (number < p.range.min || number > p.range.max)) {
            number = number < p.range.min ? p.range.min : p.range.max;
            *note = "parameter '" + p.name + "': " + ShortestText(static_cast<float>(asked)) + " is outside " +
                    ShortestText(p.range.min) + ".." + ShortestText(p.range.max) + ", clamped to " +
                    ShortestText(number);
        }
        text = ShortestText(number);
    }
    return ResolveSetting(p.name + "=" + text, params, setting, error);
}
