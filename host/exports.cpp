// The plug-in library's only exports.
#include "ffgl/dispatch.h"

// Passes all three arguments on unchanged and returns the dispatcher's answer; no state is kept
// here.
FFGL_EXPORT ffgl::Mixed FFGL_CALL plugMain(uint32_t functionCode, ffgl::Mixed input, ffgl::InstanceID instance) {
    return ffgl::PlugMain(functionCode, input, instance);
}

FFGL_EXPORT void FFGL_CALL SetLogCallback(FFGLLogFn log) {
    ffgl::SetLogCallback(log);
}
