// Host parameters: what the host sees of an effect's controls.
#pragma once

#include "ffgl/abi.h"

#include <string>
#include <vector>

namespace ffglqs {

// One host parameter. Range parameters hold a float in [min, max] as the host sends it;
// option parameters hold the chosen option's index as a float; text parameters a string.
class Param {
public:
    virtual ~Param() = default;

    const std::string& GetName() const { return name; }
    const std::string& GetDisplayName() const { return displayName; }
    void SetDisplayName(std::string shown) { displayName = std::move(shown); }
    ffgl::ParameterType GetType() const { return type; }

    float GetValue() const { return value; }
    float GetDefault() const { return defaultValue; }
    ffgl::Range GetRange() const { return range; }
    // Stores a value from the host. False when this kind of parameter cannot hold it.
    virtual bool SetValue(float newValue);

    const std::string& GetText() const { return text; }
    virtual bool SetText(const char* newText);

    // Option elements; empty for everything but option parameters.
    const std::vector<std::string>& GetOptions() const { return options; }

protected:
    Param(std::string paramName, ffgl::ParameterType paramType, float defaultVal, ffgl::Range paramRange);

    std::string name;
    std::string displayName;
    ffgl::ParameterType type;
    float defaultValue;
    float value;
    ffgl::Range range;
    std::string text;
    std::vector<std::string> options;
};

// FFGL "standard" parameter: a float the host keeps inside [min, max].
class ParamRange : public Param {
public:
    ParamRange(std::string paramName, float defaultVal, ffgl::Range paramRange);
};

// FFGL "option" parameter: the host sends the index of one of the named options.
class ParamOption : public Param {
public:
    ParamOption(std::string paramName, std::vector<std::string> optionNames, int defaultIndex);
    // A value that is not a finite number cannot name an option.
    bool SetValue(float newValue) override;
};

// FFGL text parameter.
class ParamText : public Param {
public:
    ParamText(std::string paramName, std::string defaultText);
    bool SetValue(float newValue) override;
    bool SetText(const char* newText) override;
};

}  // namespace ffglqs
