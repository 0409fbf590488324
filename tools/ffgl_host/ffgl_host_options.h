// What one ffgl_host run is asked to do: the options every host here shares, and the
// offline host's own (what it writes, how many frames, what it reports).
#pragma once

#include <cstdint>
#include <string>

#include "hostkit/host_options.h"
#include "media/file_names.h"

namespace CLI {
class App;
}

struct Options : SharedOptions {
    bool info = false;
    bool rawPng = false;
    std::string sheet;
    uint32_t frames = 1;
    bool framesGiven = false;
    std::string contact;
    uint64_t every = 0;  // 0: chosen from the run's length
    bool quiet = false;
    std::string out;
    bool noAudio = false;  // a video output leaves the input's sound out
    std::string codec;     // a video output's codec; empty: its extension's own
    int quality = -1;      // the codec's constant-quality level; negative: its standard
    bool checkerBackdrop = false;  // the sheets show transparency over a checkerboard
    std::string savePreset;        // the values rendered with (with --info: the defaults) go here
    std::string moves;             // recorded moves to render again
    bool stretch = false;          // pictures take --size exactly instead of fitting inside it
};

// Registers ffgl_host's whole command line on `app`, writing into `options`.
void AddFfglHostOptions(CLI::App& app, Options& options);

// What cannot be asked together; empty when nothing.
std::string FfglHostOptionsProblem(const Options& options);
