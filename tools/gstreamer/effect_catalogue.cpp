/*
 * Finds FFGL libraries in a list of folders and turns each effect into plain data from which an
 * element can be made. FindEffects lists and sorts the libraries of each folder, and
 * DescribeEffect loads one, reads its identity and parameters, and unloads it again. Parameter
 * names go through PropertyName and are then made unique within the effect, while element names
 * are made unique over the whole search. A library that fails costs only a line in `problems`, and
 * the search goes on.
 */
#include "gstreamer/effect_catalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "hostkit/plugin_library.h"
#include "hostkit/text_values.h"

namespace {

// Names the element already has from its base classes, or gives itself.
const std::set<std::string> kTakenNames = {"name", "parent", "qos", "context", "bpm"};

// Replaces byte for byte, so the length stays the same: "AB 1" with '_' becomes "ab_1".
std::string LowerAlnum(const std::string& text, char other) {
    std::string out;
    for (unsigned char c : text) out += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : other;
    return out;
}

// Ranges and defaults as GLib's parameter specifications accept them: finite, ordered,
// the default inside.
void SettleNumbers(EffectProperty* p) {
    // Non-finite ends are replaced before the order is checked, because a comparison with NaN
    // would not swap anything. A range of 10 to 2 with a default of 20 settles as 2 to 10 with a
    // default of 10.
    float lo = p->ffgl.hasRange ? p->ffgl.range.min : 0.0f;
    float hi = p->ffgl.hasRange ? p->ffgl.range.max : 1.0f;
    if (!std::isfinite(lo)) lo = 0.0f;
    if (!std::isfinite(hi)) hi = 1.0f;
    if (lo > hi) std::swap(lo, hi);
    float value = std::isfinite(p->ffgl.defaultValue) ? p->ffgl.defaultValue : lo;
    p->minimum = lo;
    p->maximum = hi;
    p->defaultValue = std::min(std::max(value, lo), hi);
}

// Types not listed here are shown as numbers.
EffectProperty::Kind KindOf(uint32_t type) {
    switch (type) {
        case ffgl::kParamBoolean:
        case ffgl::kParamEvent: return EffectProperty::Kind::kBoolean;
        case ffgl::kParamOption: return EffectProperty::Kind::kOption;
        case ffgl::kParamText: return EffectProperty::Kind::kText;
        default: return EffectProperty::Kind::kNumber;
    }
}

}  // namespace

std::vector<std::string> FfglFolders() {
    std::vector<std::string> folders;
    const char* variable = std::getenv(kFfglPathVariable);
    const std::string list = variable ? variable : "";
    size_t start = 0;
    // "/a::/b" yields "/a", skips the empty piece between the colons, and yields "/b". With no
    // colon left, find returns npos and min cuts it to the list's end, so the last entry is taken
    // too.
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start) folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    if (folders.empty()) folders.push_back(kDefaultFfglFolder);
    return folders;
}

std::string PropertyName(const std::string& parameterName) {
    std::string name;
    bool gap = false;
    for (unsigned char c : parameterName) {
        // Bytes above 127 count as gaps even if the locale calls them letters, which keeps the
        // name ASCII.
        if (!std::isalnum(c) || c > 127) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) name += '-';
        gap = false;
        name += static_cast<char>(std::tolower(c));
    }
    // "3D Depth" has become "3d-depth" and now turns into "param-3d-depth". A name with no usable
    // character becomes "param-", and the next line trims it to "param".
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) name = "param-" + name;
    if (name.back() == '-') name.pop_back();
    return name;
}

// Properties are appended, so pass a fresh description. After a successful Initialise both
// outcomes reach Deinitialise and Unload at the end, and everything wanted from the library is
// read before that.
bool DescribeEffect(const std::string& path, EffectDescription* effect, std::string* error) {
    PluginLibrary plugin;
    if (!plugin.Load(path, error)) return false;
    if (!plugin.Initialise()) {
        *error = "initialise (34) failed";
        return false;
    }
    const ffgl::PluginInfo* info = plugin.GetInfo();
    bool ok = info != nullptr && info->pluginType == ffgl::kTypeEffect;
    if (info == nullptr) *error = "get info (0) failed";
    else if (!ok) *error = "not an effect (plug-in type " + std::to_string(info->pluginType) + ")";
    if (ok) {
        effect->path = path;
        effect->id = Printable(std::string(info->uniqueId, 4));
        effect->name = Printable(BoundedText(info->name, 16));
        effect->elementName = "ffgl-" + LowerAlnum(std::string(info->uniqueId, 4), '_');
        const ffgl::PluginExtendedInfo* extended = plugin.GetExtendedInfo();
        effect->description = extended ? Printable(BoundedText(extended->description, 4096)) : "";
        if (effect->description.empty())
            effect->description = "FFGL effect " + effect->id + " from " + std::filesystem::path(path).filename().string();
        std::set<std::string> names = kTakenNames;
        for (const ParamDescription& param : DescribeParameters(plugin)) {
            EffectProperty p;
            p.ffgl = param;
            p.kind = KindOf(param.type);
            // An option without entries has nothing to choose from, so it is offered as a number.
            if (p.kind == EffectProperty::Kind::kOption && param.options.empty()) p.kind = EffectProperty::Kind::kNumber;
            SettleNumbers(&p);
            if (p.kind == EffectProperty::Kind::kOption) {
                // The default is the option whose value is nearest the plug-in's default.
                float best = INFINITY;
                // Values 0, 0.5 and 1 with a default of 0.7 lie 0.7, 0.2 and 0.3 away, so index 1
                // is chosen. A tie keeps the earlier option, and a NaN default never compares as
                // nearer, leaving index 0.
                for (size_t e = 0; e < param.options.size(); ++e) {
                    const float distance = std::fabs(param.options[e].second - param.defaultValue);
                    if (distance < best) {
                        best = distance;
                        p.defaultOption = static_cast<int>(e);
                    }
                }
            }
            std::string name = PropertyName(param.name);
            // Three parameters called "Speed" become "speed", "speed-param" and "speed-2"; one
            // called "Name" becomes "name-param", since "name" is taken from the start.
            if (names.count(name)) name += "-param";
            for (int n = 2; names.count(name); ++n) name = PropertyName(param.name) + "-" + std::to_string(n);
            names.insert(name);
            p.name = name;
            effect->properties.push_back(p);
        }
    }
    plugin.Deinitialise();
    plugin.Unload();
    return ok;
}

std::vector<EffectDescription> FindEffects(const std::vector<std::string>& folders,
                                           std::vector<std::string>* problems) {
    std::vector<EffectDescription> effects;
    std::set<std::string> elementNames;
    for (const std::string& folder : folders) {
        std::error_code failure;
        std::vector<std::string> libraries;
        try {
            // The error code covers only opening the folder; stepping to the next entry can still
            // throw, so the catch turns that into the same failure. Either way the whole folder is
            // skipped, including libraries already listed.
            for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
                const std::filesystem::path& file = entry.path();
                std::error_code notRegular;
                if (file.extension() == ".so" && entry.is_regular_file(notRegular)) libraries.push_back(file.string());
            }
        } catch (const std::filesystem::filesystem_error& e) {
            failure = e.code();
        }
        if (failure) {
            problems->push_back(folder + ": " + failure.message());
            continue;
        }
        // Directory order is unspecified; sorting makes the result repeatable and settles which of
        // two clashing libraries comes first.
        std::sort(libraries.begin(), libraries.end());
        for (const std::string& path : libraries) {
            EffectDescription effect;
            std::string error;
            if (!DescribeEffect(path, &effect, &error)) {
                problems->push_back(path + ": " + error);
                continue;
            }
            // Compares the lowered element name, so identifiers "ABCD" and "abcd" clash as well.
            if (!elementNames.insert(effect.elementName).second) {
                problems->push_back(path + ": identifier " + effect.id + " already taken by an earlier library");
                continue;
            }
            effects.push_back(effect);
        }
    }
    return effects;
}
