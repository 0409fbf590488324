// Driving the plug-in's own dispatcher inside the test process, to look at an instance's
// frame facts after plugMain has run it.
#pragma once

#include "ffgl/dispatch.h"
#include "fx/fx_base.h"
#include "test_support.h"

namespace qtest {

// The argument's type picks the overload, and with it the member of Mixed that carries the input.
inline ffgl::Mixed PlugMainIn(uint32_t code, void* input, ffgl::InstanceID instance) {
    ffgl::Mixed m{};
    m.PointerValue = input;
    return ffgl::PlugMain(code, m, instance);
}
inline ffgl::Mixed PlugMainIn(uint32_t code, uint32_t input, ffgl::InstanceID instance) {
    ffgl::Mixed m{};
    m.UIntValue = input;
    return ffgl::PlugMain(code, m, instance);
}

// The untyped handle is first cast back to CFFGLPlugin and then checked at run time, so a plug-in
// of another class gives null. The handle must be a live instance, because the check reads the
// object.
inline FXBase* AsEffect(ffgl::InstanceID instance) {
    return dynamic_cast<FXBase*>(static_cast<CFFGLPlugin*>(instance));
}

inline ffgl::InstanceID InstantiateIn(uint32_t w, uint32_t h) {
    ffgl::Viewport viewport{0, 0, w, h};
    const ffgl::Mixed answer = PlugMainIn(ffgl::kInstantiateGL, &viewport, nullptr);
    return answer.UIntValue == ffgl::kFailure ? nullptr : answer.PointerValue;
}

inline bool SetParamIn(ffgl::InstanceID instance, uint32_t index, float value) {
    ffgl::SetParameter set{index, {}};
    // The float travels as its bits, 0.5f as 0x3F000000, and is not converted to an integer.
    set.newValue.UIntValue = ffgl::FloatBits(value);
    return PlugMainIn(ffgl::kSetParameter, &set, instance).UIntValue == ffgl::kSuccess;
}

inline bool ProcessIn(ffgl::InstanceID instance, ffgl::Texture* input, uint32_t hostFbo) {
    FrameRecord frame(input, hostFbo);
    return PlugMainIn(ffgl::kProcessOpenGL, &frame.record, instance).UIntValue == ffgl::kSuccess;
}

inline bool DeinstantiateIn(ffgl::InstanceID instance) {
    // The u is needed: a plain 0 would fit the pointer and the integer overload equally well and
    // not compile.
    return PlugMainIn(ffgl::kDeinstantiateGL, 0u, instance).UIntValue == ffgl::kSuccess;
}

}  // namespace qtest
