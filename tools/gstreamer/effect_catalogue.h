// The FFGL effects a GStreamer bridge offers: the libraries found in the FFGL folders,
// each described once (identity and parameters, as hosts ask for them) and then let go.
// Nothing here knows GStreamer; the element types are made from these descriptions.
#pragma once

#include <string>
#include <vector>

#include "hostkit/plugin_parameters.h"

// Where the Debian package puts FFGL plug-ins, searched when FFGL_PLUGIN_PATH is unset.
constexpr const char* kDefaultFfglFolder = "/usr/lib/x86_64-linux-gnu/ffgl";
constexpr const char* kFfglPathVariable = "FFGL_PLUGIN_PATH";

// One parameter as the element shows it: a GStreamer property name and the kind of value.
struct EffectProperty {
    enum class Kind { kNumber, kBoolean, kOption, kText };
    ParamDescription ffgl;
    std::string name;  // GStreamer style: lower case words joined by '-'
    Kind kind = Kind::kNumber;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;  // numbers, in the plug-in's units
    int defaultOption = 0;                                       // options: the default's index
};

struct EffectDescription {
    std::string path;         // the library, as found
    std::string id;           // the four-character identifier, printable
    std::string name;         // the plug-in's name (at most 16 characters)
    std::string description;  // its extended description, or a line saying where it came from
    std::string elementName;  // "ffgl-" and the identifier in lower case
    std::vector<EffectProperty> properties;
};

// The folders to search: FFGL_PLUGIN_PATH's entries (':'-separated, empty ones skipped),
// or the Debian folder when the variable is unset or empty.
std::vector<std::string> FfglFolders();

// Every effect library (".so") directly inside `folders`, in name order within each folder.
// A library that cannot be loaded or described, or that is no effect, is left out with a
// one-line reason in `problems`; so is a second library with an identifier already taken.
std::vector<EffectDescription> FindEffects(const std::vector<std::string>& folders,
                                           std::vector<std::string>* problems);

// Loads and describes one library; false with a reason when it is no usable effect.
bool DescribeEffect(const std::string& path, EffectDescription* effect, std::string* error);

// An FFGL parameter name ("Motion_Sens", "Volume3D") as a GStreamer property name
// ("motion-sens", "volume3d"): letters and digits in lower case, every other run of
// characters one '-', starting with a letter.
std::string PropertyName(const std::string& parameterName);
