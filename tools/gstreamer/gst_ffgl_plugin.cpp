// The GStreamer plug-in "ffgl": when GStreamer scans its plug-ins, it finds the FFGL
// effect libraries in FFGL_PLUGIN_PATH's folders (or the Debian package's FFGL folder)
// and registers one element per effect. GStreamer keeps the result in its registry and
// scans again when a library in those folders, or the variable, changes.
#include <gst/gst.h>

#include <string>
#include <vector>

#include "gstreamer/effect_catalogue.h"
#include "gstreamer/ffgl_filter.h"

#define GST_CAT_DEFAULT gst_ffgl_debug

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(gst_ffgl_debug, "ffgl", 0, "FFGL effects as GStreamer elements");
    gst_plugin_add_dependency_simple(
        plugin, kFfglPathVariable, kDefaultFfglFolder, ".so",
        static_cast<GstPluginDependencyFlags>(GST_PLUGIN_DEPENDENCY_FLAG_FILE_NAME_IS_SUFFIX |
                                              GST_PLUGIN_DEPENDENCY_FLAG_PATHS_ARE_DEFAULT_ONLY));
    std::vector<std::string> problems;
    // The element types refer to their descriptions for the life of the process.
    auto* effects = new std::vector<EffectDescription>(FindEffects(FfglFolders(), &problems));
    for (const std::string& problem : problems) GST_WARNING("FFGL library left out: %s", problem.c_str());
    for (const EffectDescription& effect : *effects)
        GST_INFO("%s: %s (%s), %zu parameters", effect.elementName.c_str(), effect.name.c_str(), effect.path.c_str(),
                 effect.properties.size());
    return RegisterEffectElements(plugin, effects) ? TRUE : FALSE;
}

}  // namespace

// The package GStreamer names as the plug-in's source.
#define PACKAGE "qeli-hatch"

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ffgl, "FFGL video effects as OpenGL filter elements",
                  PluginInit, QELI_VERSION, "Proprietary", "Qeli_Hatch", "https://qeli-hatch.example")
