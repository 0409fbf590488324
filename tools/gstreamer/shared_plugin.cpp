/*
 * Keeps a map from path to a weak pointer, so a library is shared while someone holds it and the
 * last holder's release tears it down.
 */
#include "gstreamer/shared_plugin.h"

#include <map>
#include <mutex>

#include "hostkit/plugin_library.h"

namespace {

std::mutex g_mutex;
std::map<std::string, std::weak_ptr<const PluginLibrary>> g_loaded;

// De-initialising calls into the library, so it must precede Unload.
void Release(PluginLibrary* plugin) {
    std::lock_guard<std::mutex> lock(g_mutex);
    plugin->Deinitialise();
    plugin->Unload();
    delete plugin;
}

}  // namespace

std::shared_ptr<const PluginLibrary> AcquirePlugin(const std::string& path, FFGLLogFn log, std::string* error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An absent or expired entry locks to null and leads to a fresh load; `log` is ignored when
    // the library is already loaded.
    if (std::shared_ptr<const PluginLibrary> loaded = g_loaded[path].lock()) return loaded;
    auto* plugin = new PluginLibrary;
    if (!plugin->Load(path, error)) {
        delete plugin;
        return nullptr;
    }
    plugin->SetLogCallback(log);
    if (!plugin->Initialise()) {
        *error = "initialise (34) failed";
        plugin->Unload();
        delete plugin;
        return nullptr;
    }
    std::shared_ptr<const PluginLibrary> shared(plugin, Release);
    g_loaded[path] = shared;
    return shared;
}
