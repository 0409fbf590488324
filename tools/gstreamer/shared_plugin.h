// The FFGL libraries that running elements use, loaded and initialised once per process
// however many elements use one, and de-initialised and unloaded when the last lets go.
// FFGL keeps one prototype per library, which a second initialise/de-initialise pair of
// another element would destroy under the first.
#pragma once

#include <memory>
#include <string>

#include "ffgl/abi.h"

class PluginLibrary;

// The library at `path`, loaded, given `log` as its log callback and initialised (34);
// null with a one-line reason.
std::shared_ptr<const PluginLibrary> AcquirePlugin(const std::string& path, FFGLLogFn log, std::string* error);
