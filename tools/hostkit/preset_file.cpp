/*
 * Reads and writes presets on top of small JSON and file helpers. ReadPreset goes from parsing to
 * a shape check, then the plug-in id, then each value, and stops at the first refusal. WritePreset
 * builds the document in memory and leaves the disk work to WriteWholeFile. Text taken from a file
 * passes through Printable before it enters a message, so that control characters cannot break the
 * line.
 */
#include "hostkit/preset_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "hostkit/plugin_library.h"
#include "hostkit/text_values.h"
#include "media/file_names.h"

PluginIdentity IdentityOf(const ffgl::PluginInfo& info) {
    // The id is taken as exactly four bytes, with no terminator needed. A zero byte in it becomes
    // a space; WritePreset stores this cleaned form, so ReadPreset's comparison still matches.
    return {Printable(std::string(info.uniqueId, 4)), Printable(BoundedText(info.name, 16))};
}

std::string JsonErrorText(const std::exception& e) {
    std::string text = e.what();
    // For "[json.exception.parse_error.101] parse error" the search stops at "] " and adding 2
    // skips both characters, leaving "parse error".
    if (!text.empty() && text[0] == '[') {
        const size_t end = text.find("] ");
        if (end != std::string::npos) text = text.substr(end + 2);
    }
    return Printable(text);
}

bool ReadJsonFile(const std::string& path, nlohmann::json* document, std::string* error) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the file";
        return false;
    }
    try {
        *document = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        *error = path + ": not JSON: " + JsonErrorText(e);
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error) {
    const std::filesystem::path target = Utf8Path(path);
    // The partial file sits beside the target, so the rename stays within one directory and an
    // existing target keeps its old content until then.
    const std::filesystem::path partial = Utf8Path(path + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes what is still buffered, so a full disk shows here and not in the
        // destructor, where it would go unnoticed. A failed open leaves the stream failed too, so
        // one test covers open, write and close.
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(partial, ec);
            *error = "cannot write '" + path + "'";
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(partial, target, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        *error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

bool ReadPreset(const std::string& path, const PluginIdentity& plugin, const std::vector<ParamDescription>& params,
                PresetContents* contents, std::string* error) {
    nlohmann::json document;
    if (!ReadJsonFile(path, &document, error)) return false;
    const auto refuse = [&](const std::string& reason) {
        *error = path + ": " + reason;
        return false;
    };
    // The order matters: each contains() must come before the [] on the same key, because [] on a
    // missing key would insert a null, and on a value that is not an object it can throw.
    if (!document.is_object() || !document.contains("plugin") || !document["plugin"].is_object() ||
        !document["plugin"].contains("id") || !document["plugin"]["id"].is_string() ||
        !document.contains("parameters") || !document["parameters"].is_object())
        return refuse("not a preset: it wants {\"plugin\": {\"id\": ...}, \"parameters\": {...}}");
    const std::string id = document["plugin"]["id"].get<std::string>();
    if (id != plugin.id) {
        std::string name;
        if (document["plugin"].contains("name") && document["plugin"]["name"].is_string())
            name = " (" + Printable(document["plugin"]["name"].get<std::string>()) + ")";
        return refuse("a preset of plug-in " + Printable(id) + name + ", not of " + plugin.id + " (" + plugin.name + ")");
    }
    // Collected apart and copied out at the end, so a refusal halfway leaves the caller's contents
    // untouched.
    PresetContents read;
    for (const auto& [name, value] : document["parameters"].items()) {
        const ParamDescription* param = FindParameterByName(params, name);
        if (param == nullptr) {
            read.notes.push_back(path + ": no parameter named '" + Printable(name) + "', skipped");
            continue;
        }
        ParamSetting setting;
        std::string reason, note;
        if (!ValueFromJson(*param, value, params, &setting, &reason, &note)) return refuse(reason);
        if (!note.empty()) read.notes.push_back(path + ": " + note);
        read.settings.push_back(setting);
    }
    *contents = read;
    return true;
}

bool WritePreset(const std::string& path, const PluginIdentity& plugin, const std::vector<ParamDescription>& params,
                 const HeldValues& held, std::string* error) {
    // The ordered type keeps insertion order: "plugin" comes first and parameters follow the
    // plug-in's own order, where the plain json type would sort the keys.
    nlohmann::ordered_json document;
    document["plugin"] = {{"id", plugin.id}, {"name", plugin.name}};
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const ParamDescription& p : params) {
        nlohmann::ordered_json value = ValueToJson(p, held);
        if (!value.is_null()) values[p.name] = value;
    }
    document["parameters"] = values;
    return WriteWholeFile(path, document.dump(2) + "\n", error);
}
