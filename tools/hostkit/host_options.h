// The command line that the FFGL hosts here share, parsed with CLI11: the plug-in, its
// parameter settings, the pictures or video fed to it and how time runs. Each program
// adds its own options to the same parser, so a shared option has the same name, help
// text and checks in every host, and every host answers the same way: --help and
// --version on standard output with exit status 0, bad usage as one line
// "PROGRAM: reason (see PROGRAM --help)" on standard error with exit status 2.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/pixel_limit.h"

namespace CLI {
class App;
}

struct SharedOptions {
    std::string plugin;
    bool verbose = false;
    std::vector<std::string> params;  // NAME_OR_INDEX=VALUE, resolved once the plug-in is loaded
    std::string preset;               // a preset file, applied before the --param settings
    std::vector<std::string> inputs;
    uint32_t width = 0;  // 0: from the input
    uint32_t height = 0;
    double fps = 60.0;
    bool fpsGiven = false;
    double startTime = 0.0;
    double start = 0.0;  // where a video's range begins
    bool startGiven = false;
    bool hasBpm = false;
    float bpm = 120.0f;
    uint32_t pad = 0;
    uint64_t maxPixels = kDefaultMaxPixels;  // the largest picture taken in or made
    // A generated clip: `subject` crossing the frame over the stills (or transparency),
    // cut out by `silhouette` when given, along "X0,X1,T0,T1" (fractions of the width,
    // seconds of host time).
    std::string subject;
    std::string silhouette;
    std::string subjectPath;
};

// A parser named `program`, with --help and --version ("PROGRAM VERSION") and the help
// laid out as every host here lays it out.
void ConfigureHostApp(CLI::App& app, const std::string& program, const std::string& version);

// Registers the shared options on `app`, writing into `options`.
void AddSharedOptions(CLI::App& app, SharedOptions& options);

// What cannot be asked together among the shared options; empty when nothing.
std::string SharedOptionsProblem(const SharedOptions& options);

// Parses `args` (without the program's own name). Returns -1 when the program should go
// on, otherwise its exit status. `check` runs after a clean parse and names a problem
// with the request, or returns "" when there is none.
int ParseHostCommandLine(CLI::App& app, const std::vector<std::string>& args,
                         const std::function<std::string()>& check);

// The program's arguments as UTF-8 text, without its own name; on Windows from the wide
// command line, which can carry every file name the ANSI one cannot.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// "PROGRAM: message" on standard error.
void PrintProblem(const std::string& program, const std::string& message);
