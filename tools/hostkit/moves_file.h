// Recorded moves: what a live run sent the plug-in, frame by frame, so that ffgl_host can
// render the same show again at any size, in any codec, on the same clip or another.
// JSON lines, written a frame at a time and flushed, so that a crash keeps what was
// played. The first line says what the recording is of:
//
//   {"moves": 1, "plugin": {"id": "QL19", "name": "Qeli Dariv"}, "fps": 60,
//    "input": {"files": ["/clips/dance.mp4"], "subject": "", "silhouette": "", "path": ""}}
//
// then one line per frame drawn: the host time sent, the input's picture (its time on the
// input's own clock: a video's timestamp, or the picture counted at "fps" for stills and
// the generated clip), the picture's size, and every parameter whose value changed since
// the frame before (all of them on the first frame), as presets write them:
//
//   {"time": 1.25, "input": 1.25, "size": [640, 360], "params": {"Density": 70}}
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hostkit/parameter_json.h"
#include "hostkit/preset_file.h"

struct MovesInput {
    std::vector<std::string> files;  // absolute paths; none: the generated test picture
    std::string subject, silhouette, path;
    double fps = 60.0;
};

struct MovedFrame {
    double time = 0.0;
    double inputSeconds = 0.0;
    uint32_t width = 0, height = 0;
    nlohmann::json params;  // by name, resolved against the plug-in by ResolveMovedValues
};

struct MovesRecording {
    PluginIdentity plugin;
    MovesInput input;
    std::vector<MovedFrame> frames;
    std::vector<std::string> notes;  // a last line cut short, one line
};

class MovesWriter {
public:
    MovesWriter() = default;
    ~MovesWriter();
    MovesWriter(const MovesWriter&) = delete;
    MovesWriter& operator=(const MovesWriter&) = delete;

    bool Open(const std::string& path, const PluginIdentity& plugin, const MovesInput& input,
              const std::vector<ParamDescription>& params, std::string* error);
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Path() const { return path_; }
    uint64_t Frames() const { return frames_; }
    // One frame drawn with `held`: the parameters that changed since the last (all on the first).
    bool Add(double time, double inputSeconds, uint32_t width, uint32_t height, const HeldValues& held,
             std::string* error);
    void Close();

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::vector<ParamDescription> params_;
    HeldValues last_;
    uint64_t frames_ = 0;
};

// Reads a whole recording. False with one line ("FILE: reason") for a file that is not
// one, of another plug-in, or with a damaged frame; a last line cut short (a crash while
// recording) is left out with a note.
bool ReadMoves(const std::string& path, const PluginIdentity& plugin, MovesRecording* moves, std::string* error);

// The first line alone, to know the recorded plug-in and input before the plug-in is loaded.
bool ReadMovesInput(const std::string& path, PluginIdentity* plugin, MovesInput* input, std::string* error);

// A frame's changed values as settings; false with one line for a value that does not fit.
bool ResolveMovedValues(const std::string& path, size_t frame, const nlohmann::json& values,
                        const std::vector<ParamDescription>& params, std::vector<ParamSetting>* settings,
                        std::vector<std::string>* notes, std::string* error);
