/*
 * Turns a recording made in ffgl_preview into an ordinary run in two passes over the same file.
 * The first pass runs before the plug-in is known and fills the gaps in the options; the second
 * checks the file against the real plug-in and resolves each frame's parameter values.
 */
#include "ffgl_host/moves_replay.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "media/file_names.h"

// A false return can leave `o` partly filled, since the frame count and size are set before the
// input files are looked for.
bool PrepareReplay(Options* o, std::string* error) {
    MovesInput input;
    PluginIdentity recorded;
    if (!ReadMovesInput(o->moves, &recorded, &input, error)) return false;
    // The whole file is read again once the plug-in is known, which it is checked against.
    MovesRecording moves;
    if (!ReadMoves(o->moves, recorded, &moves, error)) return false;
    const uint64_t count = moves.frames.size();
    // With 200 recorded frames, --frames 500 gives 200 and --frames 120 gives 120. The minimum is
    // taken in 64 bits, before the cast narrows it.
    o->frames = o->framesGiven ? static_cast<uint32_t>(std::min<uint64_t>(o->frames, count)) : static_cast<uint32_t>(count);
    o->framesGiven = true;
    if (o->width == 0) {
        o->width = moves.frames[0].width;
        o->height = moves.frames[0].height;
    }
    // The recorded sound would not follow the recorded times.
    o->noAudio = true;
    // Giving either option drops the recorded input whole, silhouette and path included, so that
    // two inputs never mix.
    if (o->inputs.empty() && o->subject.empty()) {
        std::error_code ec;
        for (const std::string& file : input.files)
            if (!std::filesystem::is_regular_file(Utf8Path(file), ec)) {
                *error = o->moves + ": the recorded input '" + file +
                         "' is missing; give --input to replay the moves on another";
                return false;
            }
        o->inputs = input.files;
        o->subject = input.subject;
        o->silhouette = input.silhouette;
        o->subjectPath = input.path;
    }
    if (!o->fpsGiven) o->fps = input.fps;
    // The clock of every instance follows host time from its first frame on.
#if defined(_WIN32)
    _putenv_s("FX_DEMO_CLOCK", "1");
#else
    // The last argument replaces a value the user has already set; ffgl_preview passes 0 and keeps
    // it.
    setenv("FX_DEMO_CLOCK", "1", 1);
#endif
    return true;
}

bool LoadReplay(const std::string& path, const PluginIdentity& plugin, const std::vector<ParamDescription>& params,
                Replay* replay, std::string* error) {
    // Built aside and moved out at the end, so a failure leaves `*replay` untouched. Entry f of
    // `changed` belongs to frame f of `moves`.
    Replay loaded;
    if (!ReadMoves(path, plugin, &loaded.moves, error)) return false;
    std::vector<std::string> notes = loaded.moves.notes;
    for (size_t f = 0; f < loaded.moves.frames.size(); ++f) {
        std::vector<ParamSetting> settings;
        if (!ResolveMovedValues(path, f, loaded.moves.frames[f].params, params, &settings, &notes, error)) return false;
        loaded.changed.push_back(std::move(settings));
    }
    // First appearances keep their order: A, B, A becomes A, B.
    for (const std::string& note : notes)
        if (std::find(loaded.notes.begin(), loaded.notes.end(), note) == loaded.notes.end()) loaded.notes.push_back(note);
    *replay = std::move(loaded);
    return true;
}
