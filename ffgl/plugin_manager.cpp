/*
 * Answers lookups by parameter name and the host's capability queries from the parameter list and
 * declared input counts.
 */
#include "ffgl/plugin_manager.h"

// Searches in the order parameters were added, so the first of two with the same name wins.
ffglqs::Param* CFFGLPluginManager::FindParam(std::string_view name) const {
    for (const auto& param : params)
        if (param->GetName() == name) return param.get();
    return nullptr;
}

float CFFGLPluginManager::ParamValueOr(std::string_view name, float fallback) const {
    const ffglqs::Param* param = FindParam(name);
    return param ? param->GetValue() : fallback;
}

uint32_t CFFGLPluginManager::GetPluginCaps(uint32_t capability) const {
    switch (capability) {
    case ffgl::kCapSetTime: return 1;
    case ffgl::kCapMinInputFrames: return minInputs;
    case ffgl::kCapMaxInputFrames: return maxInputs;
    // Top-left orientation is not offered: the host keeps bottom-left textures.
    default: return 0;
    }
}
