// What a plug-in library tells the dispatcher about itself: identity and a factory.
// Exactly one translation unit of a plug-in library defines RegisteredPlugin().
#pragma once

#include "ffgl/abi.h"

class CFFGLPlugin;

namespace ffgl {

using PluginFactory = uint32_t (*)(CFFGLPlugin** instance);

struct PluginSetup {
    PluginInfo info;
    PluginExtendedInfo extendedInfo;
    PluginFactory factory;
};

const PluginSetup& RegisteredPlugin();

}  // namespace ffgl
