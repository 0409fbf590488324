// Parameter bookkeeping and the plug-in's declared inputs: everything the host can ask
// about a plug-in without a GL context.
#pragma once

#include "ffgl/param.h"

#include <memory>
#include <string_view>
#include <vector>

class CFFGLPluginManager {
public:
    virtual ~CFFGLPluginManager() = default;

    size_t GetNumParams() const { return params.size(); }
    // Null for an index the plug-in does not have.
    ffglqs::Param* GetParam(uint32_t index) const { return index < params.size() ? params[index].get() : nullptr; }
    // Exact, case-sensitive name match; null when no parameter has that name.
    ffglqs::Param* FindParam(std::string_view name) const;
    // The value of a parameter by name, or the fallback when there is none of that name.
    float ParamValueOr(std::string_view name, float fallback) const;

    uint32_t GetMinInputs() const { return minInputs; }
    uint32_t GetMaxInputs() const { return maxInputs; }

    // Answer to the host's capability query.
    uint32_t GetPluginCaps(uint32_t capability) const;

protected:
    void AddParam(std::unique_ptr<ffglqs::Param> param) { params.push_back(std::move(param)); }
    void SetMinInputs(uint32_t n) { minInputs = n; }
    void SetMaxInputs(uint32_t n) { maxInputs = n; }

private:
    std::vector<std::unique_ptr<ffglqs::Param>> params;
    uint32_t minInputs = 0;
    uint32_t maxInputs = 0;
};
