/*
 * Looks parameters up by index; the setters turn both an unknown index and a parameter's refusal
 * into kFailure.
 */
#include "ffgl/plugin.h"

#include <cstdio>

uint32_t CFFGLPlugin::SetFloatParameter(uint32_t index, float value) {
    ffglqs::Param* param = GetParam(index);
    return param && param->SetValue(value) ? ffgl::kSuccess : ffgl::kFailure;
}

uint32_t CFFGLPlugin::SetTextParameter(uint32_t index, const char* text) {
    ffglqs::Param* param = GetParam(index);
    return param && param->SetText(text) ? ffgl::kSuccess : ffgl::kFailure;
}

// Returns the instance's own buffer, which the next call overwrites; a value of 0.5 gives
// "0.500000".
const char* CFFGLPlugin::GetParameterDisplay(uint32_t index) {
    const ffglqs::Param* param = GetParam(index);
    if (!param || param->GetType() == ffgl::kParamText) return nullptr;
    // snprintf cuts at the buffer and always terminates: hosts read at most 16 characters.
    std::snprintf(displayText, sizeof displayText, "%f", static_cast<double>(param->GetValue()));
    return displayText;
}
