/*
 * Writes recordings of moves as JSON lines and reads them back. MovesWriter remembers the values
 * it last wrote, so each frame line carries just what differs from them. On the way back ReadLines
 * splits the file, ParseHeader and ParseFrame check the shape of a line, and ReadMoves gathers the
 * frames in a local recording that reaches the caller once the whole file has passed. A frame's
 * values stay raw JSON until ResolveMovedValues turns them into settings against the parameters of
 * a loaded plug-in.
 */
#include "hostkit/moves_file.h"

#include <fstream>

#include "hostkit/text_values.h"
#include "media/file_names.h"

namespace {

// A list of pairs that each begin with a text becomes a JSON object, and ordered_json keeps its
// keys in this order. The frame rate is left out here because Open writes it at the top level of
// the header.
nlohmann::ordered_json InputJson(const MovesInput& input) {
    return {{"files", input.files}, {"subject", input.subject}, {"silhouette", input.silhouette}, {"path", input.path}};
}

// Fills `moves` while it checks, so a refused header can leave an id or some files behind. Both
// callers pass a local recording and drop it on false.
bool ParseHeader(const nlohmann::json& header, MovesRecording* moves, std::string* reason) {
    // Leaves `value` as it was when the key is absent or not a text. The result therefore matters
    // just for a required text.
    const auto text = [&](const nlohmann::json& object, const char* key, std::string* value) {
        if (!object.contains(key) || !object[key].is_string()) return false;
        *value = object[key].get<std::string>();
        return true;
    };
    // Each contains() has to come before the [] on the same key, because [] on a const object must
    // not be given a missing key. The plug-in's id is stored by this condition itself.
    if (!header.is_object() || !header.contains("moves") || header["moves"] != 1 || !header.contains("plugin") ||
        !header["plugin"].is_object() || !text(header["plugin"], "id", &moves->plugin.id) || !header.contains("fps") ||
        !header["fps"].is_number() || header["fps"].get<double>() <= 0.0 || !header.contains("input") ||
        !header["input"].is_object() || !header["input"].contains("files") || !header["input"]["files"].is_array()) {
        *reason = "not a recording of moves: its first line wants {\"moves\": 1, \"plugin\": ..., \"fps\": ..., "
                  "\"input\": ...}";
        return false;
    }
    // The result is ignored here and for the three input texts below, which makes them optional:
    // an absent one stays empty.
    text(header["plugin"], "name", &moves->plugin.name);
    const nlohmann::json& input = header["input"];
    // An empty list passes, while one entry of another kind refuses the whole header.
    for (const nlohmann::json& file : input["files"]) {
        if (!file.is_string()) {
            *reason = "not a recording of moves: its input files are not texts";
            return false;
        }
        moves->input.files.push_back(file.get<std::string>());
    }
    text(input, "subject", &moves->input.subject);
    text(input, "silhouette", &moves->input.silhouette);
    text(input, "path", &moves->input.path);
    moves->input.fps = header["fps"].get<double>();
    return true;
}

// Checks kinds before reading values. Sizes must be unsigned integers, so -640 and 640.0 are both
// refused, and the sides as stored must lie in 1..16384. The parameters are only checked to be an
// object; their names and values wait for ResolveMovedValues.
bool ParseFrame(const nlohmann::json& line, MovedFrame* frame) {
    if (!line.is_object() || !line.contains("time") || !line["time"].is_number() || !line.contains("input") ||
        !line["input"].is_number() || !line.contains("size") || !line["size"].is_array() || line["size"].size() != 2 ||
        !line["size"][0].is_number_unsigned() || !line["size"][1].is_number_unsigned() || !line.contains("params") ||
        !line["params"].is_object())
        return false;
    frame->time = line["time"].get<double>();
    frame->inputSeconds = line["input"].get<double>();
    frame->width = line["size"][0].get<uint32_t>();
    frame->height = line["size"][1].get<uint32_t>();
    frame->params = line["params"];
    return frame->width > 0 && frame->height > 0 && frame->width <= 16384 && frame->height <= 16384;
}

// The file's lines; `cut` when the last does not end in a line break.
bool ReadLines(const std::string& path, std::vector<std::string>* lines, bool* cut, std::string* error) {
    // Binary mode matches the "wb" of the writer, so the text holds the bytes as they were
    // written.
    std::ifstream in(Utf8Path(path), std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the file";
        return false;
    }
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    *cut = !text.empty() && text.back() != '\n';
    // "a\nb" gives "a" and "b" with `cut` set; "a\n" gives just "a", because `start` then equals
    // the size and the loop ends. An empty line in the middle is kept as an empty text, so line
    // numbers in messages stay right.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines->push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

}  // namespace

MovesWriter::~MovesWriter() { Close(); }

// Closes a recording still open, so one writer can serve several in turn. An existing file at
// `path` is emptied. On failure the writer is left closed.
bool MovesWriter::Open(const std::string& path, const PluginIdentity& plugin, const MovesInput& input,
                       const std::vector<ParamDescription>& params, std::string* error) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        *error = "cannot write '" + path + "'";
        return false;
    }
    path_ = path;
    params_ = params;
    // A count of zero makes the next Add write the full set of values. `last_` may still hold an
    // earlier recording's values, since Add does not look at it on the first frame.
    frames_ = 0;
    nlohmann::ordered_json header;
    header["moves"] = 1;
    header["plugin"] = {{"id", plugin.id}, {"name", plugin.name}};
    header["fps"] = input.fps;
    header["input"] = InputJson(input);
    const std::string line = header.dump() + "\n";
    // fputs may only fill the buffer, so the flush is what brings out an error such as a full
    // disk.
    if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) {
        *error = "cannot write '" + path + "'";
        Close();
        return false;
    }
    return true;
}

// Needs `held` to have an entry for each index in the parameters given to Open. Returns false
// without touching `error` when no file is open.
bool MovesWriter::Add(double time, double inputSeconds, uint32_t width, uint32_t height, const HeldValues& held,
                      std::string* error) {
    if (file_ == nullptr) return false;
    nlohmann::ordered_json line;
    line["time"] = time;
    line["input"] = inputSeconds;
    line["size"] = {width, height};
    // Made an object explicitly: a default value would be written as null when nothing moved, and
    // ParseFrame would refuse that line.
    nlohmann::ordered_json changed = nlohmann::ordered_json::object();
    for (const ParamDescription& p : params_) {
        const bool first = frames_ == 0;
        // A text counts once it is known, then when it was unknown before or differs. Numbers are
        // compared exactly: 0.5, 0.5, 0.7 over three frames is written on the first and the third.
        const bool moved = p.type == ffgl::kParamText
                               ? held.textKnown[p.index] && (first || !last_.textKnown[p.index] ||
                                                             held.texts[p.index] != last_.texts[p.index])
                               : first || held.numbers[p.index] != last_.numbers[p.index];
        if (!moved) continue;
        nlohmann::ordered_json value = ValueToJson(p, held);
        if (!value.is_null()) changed[p.name] = value;
    }
    line["params"] = changed;
    const std::string text = line.dump() + "\n";
    if (std::fputs(text.c_str(), file_) < 0 || std::fflush(file_) != 0) {
        *error = "cannot write '" + path_ + "'";
        return false;
    }
    // Updated only after the line is written, so after a failure the next comparison is still with
    // the last frame that went out.
    last_ = held;
    ++frames_;
    return true;
}

// Can be called again without harm, as the pointer is cleared. The path and the frame count stay
// readable afterwards.
void MovesWriter::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

// Splits the whole file but parses only its first line, so damaged frames further on do not matter
// here. The outputs are written once the header has passed.
bool ReadMovesInput(const std::string& path, PluginIdentity* plugin, MovesInput* input, std::string* error) {
    std::vector<std::string> lines;
    bool cut = false;
    if (!ReadLines(path, &lines, &cut, error)) return false;
    MovesRecording moves;
    std::string reason = "not a recording of moves: it is empty";
    if (lines.empty()) {
        *error = path + ": " + reason;
        return false;
    }
    nlohmann::json header;
    try {
        header = nlohmann::json::parse(lines[0]);
    } catch (const std::exception& e) {
        *error = path + ": line 1 is not JSON: " + JsonErrorText(e);
        return false;
    }
    if (!ParseHeader(header, &moves, &reason)) {
        *error = path + ": " + reason;
        return false;
    }
    *input = moves.input;
    *plugin = moves.plugin;
    return true;
}

bool ReadMoves(const std::string& path, const PluginIdentity& plugin, MovesRecording* moves, std::string* error) {
    std::vector<std::string> lines;
    bool cut = false;
    if (!ReadLines(path, &lines, &cut, error)) return false;
    MovesRecording read;
    const auto refuse = [&](const std::string& reason) {
        *error = path + ": " + reason;
        return false;
    };
    // A single line without its line break is a header that was cut off, and is treated like an
    // empty file.
    if (lines.empty() || (cut && lines.size() == 1)) return refuse("not a recording of moves: it is empty");
    for (size_t n = 0; n < lines.size(); ++n) {
        nlohmann::json line;
        try {
            line = nlohmann::json::parse(lines[n]);
        } catch (const std::exception& e) {
            // Only a last line that lacks its line break and does not parse is forgiven. With a
            // header, three whole frames and a piece of a fourth, the note speaks of 3 frames. A
            // last line that lacks the break but parses is checked like the others.
            if (cut && n + 1 == lines.size() && n > 0) {
                read.notes.push_back(path + ": its last line is cut short (the recording was interrupted); " +
                                     std::to_string(read.frames.size()) + " whole frames are replayed");
                break;
            }
            return refuse("line " + std::to_string(n + 1) + " is not JSON: " + JsonErrorText(e));
        }
        if (n == 0) {
            std::string reason;
            if (!ParseHeader(line, &read, &reason)) return refuse(reason);
            // The id alone decides; the names serve the message.
            if (read.plugin.id != plugin.id)
                return refuse("moves recorded with plug-in " + Printable(read.plugin.id) +
                              (read.plugin.name.empty() ? "" : " (" + Printable(read.plugin.name) + ")") + ", not " +
                              plugin.id + " (" + plugin.name + ")");
            continue;
        }
        MovedFrame frame;
        if (!ParseFrame(line, &frame))
            return refuse("line " + std::to_string(n + 1) +
                          " is not a frame: it wants {\"time\": ..., \"input\": ..., \"size\": [W, H], \"params\": {...}}");
        read.frames.push_back(std::move(frame));
    }
    // Also reached when the only frame line was cut short and left out above.
    if (read.frames.empty()) return refuse("the recording holds no frame");
    *moves = std::move(read);
    return true;
}

// A name the plug-in lacks is noted and skipped, but a value that does not fit ends the call.
// Settings are appended, so those found before the bad value remain in the list. They come in
// order of name, because nlohmann::json sorts its keys.
bool ResolveMovedValues(const std::string& path, size_t frame, const nlohmann::json& values,
                        const std::vector<ParamDescription>& params, std::vector<ParamSetting>* settings,
                        std::vector<std::string>* notes, std::string* error) {
    for (const auto& [name, value] : values.items()) {
        const ParamDescription* param = FindParameterByName(params, name);
        if (param == nullptr) {
            notes->push_back(path + ": no parameter named '" + Printable(name) + "', skipped");
            continue;
        }
        ParamSetting setting;
        std::string reason, note;
        if (!ValueFromJson(*param, value, params, &setting, &reason, &note)) {
            *error = path + ": frame " + std::to_string(frame) + ": " + reason;
            return false;
        }
        if (!note.empty()) notes->push_back(path + ": frame " + std::to_string(frame) + ": " + note);
        settings->push_back(setting);
    }
    return true;
}
