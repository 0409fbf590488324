/*
 * Decides per kind of parameter what the host may store: the base takes any float and refuses
 * text, options refuse non-finite numbers, and text parameters take only strings.
 */
#include "ffgl/param.h"

#include <cmath>

namespace ffglqs {

// displayName copies name, which is declared first, as paramName has been moved from by then.
Param::Param(std::string paramName, ffgl::ParameterType paramType, float defaultVal, ffgl::Range paramRange)
    : name(std::move(paramName)),
      displayName(name),
      type(paramType),
      defaultValue(defaultVal),
      value(defaultVal),
      range(paramRange) {}

bool Param::SetValue(float newValue) {
    value = newValue;
    return true;
}

bool Param::SetText(const char*) {
    return false;
}

ParamRange::ParamRange(std::string paramName, float defaultVal, ffgl::Range paramRange)
    : Param(std::move(paramName), ffgl::kParamStandard, defaultVal, paramRange) {}

// The range spans the indexes: three options give 0 to 2. An empty list gives 0 to 0, as size() -
// 1 would wrap round.
ParamOption::ParamOption(std::string paramName, std::vector<std::string> optionNames, int defaultIndex)
    : Param(std::move(paramName), ffgl::kParamOption, static_cast<float>(defaultIndex),
            ffgl::Range{0.0f, static_cast<float>(optionNames.empty() ? 0 : optionNames.size() - 1)}) {
    options = std::move(optionNames);
}

bool ParamOption::SetValue(float newValue) {
    if (!std::isfinite(newValue)) return false;
    value = newValue;
    return true;
}

ParamText::ParamText(std::string paramName, std::string defaultText)
    : Param(std::move(paramName), ffgl::kParamText, 0.0f, ffgl::Range{0.0f, 1.0f}) {
    text = std::move(defaultText);
}

bool ParamText::SetValue(float) {
    return false;
}

// A std::string cannot be assigned from null, so the old text stays.
bool ParamText::SetText(const char* newText) {
    if (!newText) return false;
    text = newText;
    return true;
}

}  // namespace ffglqs
