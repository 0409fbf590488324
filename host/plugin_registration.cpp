// Who this library is to a host, and how it makes an instance.
#include "effects/rovu_hatch.h"
#include "ffgl/plugin_registry.h"

namespace {

uint32_t MakeHatchInstance(CFFGLPlugin** instance) {
    *instance = new ROVU_Hatch();
    return ffgl::kSuccess;
}

const ffgl::PluginSetup kSetup = {
    /*info=*/{/*apiMajor=*/2, /*apiMinor=*/1, {'Q', 'L', '1', '9'}, "Qeli Dariv", ffgl::kTypeEffect},
    /*extendedInfo=*/{/*pluginMajor=*/1, /*pluginMinor=*/0, /*description=*/"", /*about=*/"", 0, nullptr},
    /*factory=*/MakeHatchInstance,
};

}  // namespace

const ffgl::PluginSetup& ffgl::RegisteredPlugin() { return kSetup; }
