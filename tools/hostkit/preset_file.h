// Presets: one JSON file of parameter values that every host here reads and writes, so
// that a look found live in ffgl_preview renders the same in ffgl_host. It names the
// plug-in it belongs to and holds each parameter by its name (see parameter_json.h):
//
//   {"plugin": {"id": "QL19", "name": "Qeli Dariv"},
//    "parameters": {"Density": 70, "Material": "Sparks", "Studio_3D": 0.4}}
//
// A preset of another plug-in, one that is not JSON, a value of the wrong kind and an
// option name the parameter does not have are refused whole; a name the plug-in does not
// have is skipped, and a number outside its range is clamped, each with a note.
#pragma once

#include <string>
#include <vector>

#include "ffgl/abi.h"
#include "hostkit/parameter_json.h"
#include "hostkit/plugin_parameters.h"

// The plug-in a preset or a recording belongs to: its four-character id and its name.
struct PluginIdentity {
    std::string id;
    std::string name;
};
PluginIdentity IdentityOf(const ffgl::PluginInfo& info);

struct PresetContents {
    std::vector<ParamSetting> settings;  // in the file's order
    std::vector<std::string> notes;      // one line each: a skipped name, a clamped value
};

// False with one line ("FILE: reason") when the preset is refused.
bool ReadPreset(const std::string& path, const PluginIdentity& plugin, const std::vector<ParamDescription>& params,
                PresetContents* contents, std::string* error);

// Writes `held` for every parameter (a text only when known), whole or not at all.
bool WritePreset(const std::string& path, const PluginIdentity& plugin, const std::vector<ParamDescription>& params,
                 const HeldValues& held, std::string* error);

// Reads a JSON document from a file; false with one line when it cannot be read or parsed.
bool ReadJsonFile(const std::string& path, nlohmann::json* document, std::string* error);
// The parse error's own words, without the library's "[json.exception...]" prefix.
std::string JsonErrorText(const std::exception& e);
// Writes `text` to `path` through a ".partial" file renamed at the end: whole or not at all.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error);
