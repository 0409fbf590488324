// The plugMain dispatcher: turns host function codes into calls on the registered plug-in,
// its prototype instance and its live instances.
#pragma once

#include "ffgl/abi.h"

namespace ffgl {

Mixed PlugMain(uint32_t functionCode, Mixed input, InstanceID instance);
void SetLogCallback(FFGLLogFn callback);
FFGLLogFn GetLogCallback();

}  // namespace ffgl
