/*
 * Defines and reads the command line the hosts have in common. ConfigureHostApp sets the rules and
 * help layout, AddSharedOptions then ties each option to a field of SharedOptions, and
 * ParseHostCommandLine runs the parse and turns the outcome into an exit code. Values are checked
 * in two stages: a callback refuses a value that is wrong by itself, and SharedOptionsProblem
 * looks at combinations once all values are in. The callbacks hold a reference to the
 * SharedOptions object, so it has to outlive the parse.
 */
#include "hostkit/host_options.h"

#include "hostkit/text_values.h"
#include "media/file_names.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#endif

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// A value that does not fit its option: the reason, worded in full, ends the parse.
[[noreturn]] void Refuse(const std::string& reason) { throw CLI::ValidationError(reason); }

// An option whose text value is checked and taken by `take`, which refuses what does not fit.
template <typename Take>
CLI::Option* AddChecked(CLI::App& app, const std::string& name, const std::string& valueText,
                        const std::string& description, Take take) {
    // The callback runs during the parse, and what Refuse throws from it ends up as a ParseError
    // in ParseHostCommandLine.
    return app.add_option_function<std::string>(name, take, description)->option_text(valueText);
}

// Every host here is called as "PROGRAM PLUGIN [options]"; the rest of the layout is CLI11's.
class HostHelpFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* /*app*/, std::string name) const override {
        return "usage: " + name + " PLUGIN [options]\n";
    }
};

// The same for an option that may be given again and again: `take` sees each value in turn.
template <typename Take>
CLI::Option* AddRepeatable(CLI::App& app, const std::string& name, const std::string& valueText,
                           const std::string& description, Take take) {
    // Without allow_extra_args(false), a list option would swallow the words after its value: in
    // "--input a.png plugin", the plug-in's name would become a second input. TakeAll overrides
    // the keep-the-last default, so values reach `take` in the order they were typed.
    return app
        .add_option_function<std::vector<std::string>>(
            name,
            [take](const std::vector<std::string>& values) {
                for (const std::string& value : values) take(value);
            },
            description)
        ->option_text(valueText)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

}  // namespace

// Call this before adding options: CLI11 copies the option defaults into an option when it is
// added, so earlier ones would miss the group and the keep-the-last rule.
void ConfigureHostApp(CLI::App& app, const std::string& program, const std::string& version) {
    app.name(program);
    app.option_defaults()->group("options");
    app.set_help_flag("-h,--help", "print this help, then stop");
    app.set_version_flag("--version", program + " " + version, "print the program's version, then stop");
    // Unknown words are reported by ParseHostCommandLine, in the hosts' own words.
    app.allow_extras();
    // A value option given twice keeps the last, as hosts' command lines always have.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    auto formatter = std::make_shared<HostHelpFormatter>();
    formatter->column_width(28);
    formatter->label("Positionals", "arguments");
    app.formatter(formatter);
}

// Stores values and checks each by itself. Since options may come in any order, rules that involve
// two of them are left to SharedOptionsProblem.
void AddSharedOptions(CLI::App& app, SharedOptions& o) {
    app.add_option("PLUGIN", o.plugin, "the FFGL plug-in library to load")->type_name("");
    app.add_flag("-v,--verbose", o.verbose, "report the GL context and every frame on stderr");
    AddRepeatable(app, "--param", "NAME_OR_INDEX=VALUE",
               "set a parameter before every frame (repeatable); option\n"
               "parameters take an option name or an option index;\n"
               "NAME=V0@T0,V1@T1,... ramps it over host time (seconds):\n"
               "linear between keys, held outside them; options and\n"
               "booleans switch at their keys",
               [&o](const std::string& v) {
                   // The name must not be empty, but the value may be: "gain=" passes and "=1"
                   // does not. An empty text has no '=', so the first test catches it before v[0]
                   // is read. Whether the parameter exists is not looked at here.
                   if (v.find('=') == std::string::npos || v[0] == '=')
                       Refuse("--param wants NAME_OR_INDEX=VALUE, got '" + v + "'");
                   o.params.push_back(v);
               });
    AddChecked(app, "--preset", "FILE",
               "start from the parameter values of a preset file (JSON,\n"
               "as --save-preset and the preview's p write it); a --param\n"
               "overrides it",
               [&o](const std::string& v) { o.preset = v; });
    AddRepeatable(app, "--input", "FILE",
               "a PNG or JPEG picture (repeatable: a sequence, cycled) or\n"
               "one video file"
#if !QELI_HOST_VIDEO
               " (Linux build)"
#endif
               "; default: a generated test picture",
               [&o](const std::string& v) { o.inputs.push_back(v); });
    AddChecked(app, "--size", "WxH",
               "output size (default: first input's size, else 320x180);\n"
               "pictures and video are scaled to fit inside, keeping their\n"
               "aspect, even sides",
               [&o](const std::string& v) {
                   if (!ParseSize(v, &o.width, &o.height)) Refuse("--size wants WxH, got '" + v + "'");
               });
    AddChecked(app, "--start", "SECONDS", "a video's first frame: the first shown at or after this time",
               [&o](const std::string& v) {
                   // 0 is a valid start, so the value alone cannot show that the option was used;
                   // startGiven records it.
                   if (!ParseDouble(v, &o.start) || o.start < 0.0)
                       Refuse("--start wants seconds (0 or more), got '" + v + "'");
                   o.startGiven = true;
               });
    AddChecked(app, "--fps", "F",
               "frame rate for the time sent to the plug-in (default 60; a\n"
               "video's time follows its own timestamps unless --fps is given)",
               [&o](const std::string& v) {
                   // Above 0 and up to 10000 inclusive: 0 and 10000.5 are refused, 10000 is taken.
                   if (!ParseDouble(v, &o.fps) || o.fps <= 0.0 || o.fps > 10000.0)
                       Refuse("--fps wants a positive number, got '" + v + "'");
                   // Tells an explicit --fps 60 from the default of 60, which matters for video,
                   // where a given rate replaces the file's timestamps.
                   o.fpsGiven = true;
               });
    AddChecked(app, "--start-time", "SECONDS", "added to the time sent to the plug-in (default 0)",
               [&o](const std::string& v) {
                   // Has no range check, so a negative offset is accepted.
                   if (!ParseDouble(v, &o.startTime)) Refuse("--start-time wants seconds, got '" + v + "'");
               });
    AddChecked(app, "--bpm", "B", "also send beat info at this tempo (4 beats a bar)", [&o](const std::string& v) {
        // Parsed into a local first, so a refused tempo leaves both hasBpm and bpm unchanged.
        double bpm = 0.0;
        if (!ParseDouble(v, &bpm) || bpm <= 0.0) Refuse("--bpm wants a positive number, got '" + v + "'");
        o.hasBpm = true;
        o.bpm = static_cast<float>(bpm);
    });
    AddChecked(app, "--pad", "N", "make input textures N pixels bigger than the picture", [&o](const std::string& v) {
        // 0 to 4096 inclusive; 0 means no padding.
        if (!ParseUInt(v, &o.pad) || o.pad > 4096) Refuse("--pad wants a number of pixels, got '" + v + "'");
    });
    AddChecked(app, "--max-pixels", "N",
               "the largest picture taken in or drawn, in pixels (default\n" +
                   std::to_string(kDefaultMaxPixels) + ", 8K UHD): a bound on memory",
               [&o](const std::string& v) {
                   // Only the number itself is checked here. --size may come before or after this
                   // option, so the two are compared after the parse.
                   if (!ParseUInt64(v, &o.maxPixels) || o.maxPixels == 0)
                       Refuse("--max-pixels wants a positive whole number, got '" + v + "'");
               });
    AddChecked(app, "--subject", "IMAGE",
               "a generated clip: IMAGE crosses the frame over the first\n"
               "--input picture (or over transparency), at rest, then at\n"
               "constant speed, then at rest again",
               [&o](const std::string& v) { o.subject = v; });
    AddChecked(app, "--silhouette", "MASK", "cut the subject out by MASK (dark or opaque = subject)",
               [&o](const std::string& v) { o.silhouette = v; });
    // Kept as text; the four numbers are not parsed at this point.
    AddChecked(app, "--path", "X0,X1,T0,T1",
               "the subject's centre moves from X0 to X1 (fractions of the\n"
               "width) between T0 and T1 seconds (default 0.25,0.75,0.5,2)",
               [&o](const std::string& v) { o.subjectPath = v; });
}

// Returns the first problem found, or an empty text when the options fit together. Meant for after
// the parse, when the fields are final.
std::string SharedOptionsProblem(const SharedOptions& o) {
    if (o.plugin.empty()) return "no plug-in given";
    size_t videos = 0;
    // Whatever IsStillName does not accept counts as a video. One still and one video give videos
    // = 1 with two inputs, which is refused below; stills alone give 0 and may be as many as
    // wanted.
    for (const std::string& input : o.inputs) videos += IsStillName(input) ? 0u : 1u;
    if (videos > 0 && o.inputs.size() > 1) return "a video --input cannot be combined with other inputs";
    if (o.startGiven && videos == 0) return "--start needs a video --input";
    // A width of 0 means no output size was given, so there is nothing to hold against the limit.
    if (o.width != 0) {
        const std::string tooLarge = PixelLimitProblem("--size", o.width, o.height, o.maxPixels);
        if (!tooLarge.empty()) return tooLarge;
    }
    return "";
}

void PrintProblem(const std::string& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

// Returns -1 when the program should go on, 0 when help or the version was printed, and 2 when the
// command line was wrong. `check` runs only after a parse that left no words over, and an empty
// text from it means all is well.
int ParseHostCommandLine(CLI::App& app, const std::vector<std::string>& args,
                         const std::function<std::string()>& check) {
    std::string problem;
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
        app.parse(reversed);
        const std::vector<std::string> extras = app.remaining();
        if (!extras.empty()) {
            const std::string& word = extras.front();
            // Only the first leftover word is reported. "-x" is called an unknown option, while a
            // lone "-" is one character long and so counts as an unexpected argument, like a
            // second plug-in name.
            problem = word.size() > 1 && word[0] == '-' ? "unknown option '" + word + "'"
                                                        : "unexpected argument '" + word + "'";
        } else {
            problem = check();
        }
    } catch (const CLI::CallForHelp&) {
        // CLI11 signals help and version by exceptions derived from ParseError, so their handlers
        // must stand before the general one; otherwise --help would end as an error with code 2.
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::printf("%s\n", app.version().c_str());
        return 0;
    } catch (const CLI::ParseError& error) {
        problem = error.what();
    }
    if (problem.empty()) return -1;
    // One line a user reads at once; the help is a command away.
    PrintProblem(app.get_name(), problem + " (see " + app.get_name() + " --help)");
    return 2;
}

// Gives the arguments without the program name, as UTF-8 on Windows. There argv is in the system's
// code page and may have lost characters, so the wide command line is split again instead.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the split fails, wide is null and the list comes back empty.
    for (int i = 1; wide != nullptr && i < count; ++i) {
        // The first call only measures. A length of -1 includes the closing zero, so "a.png" needs
        // 6 bytes.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // At least one zero byte, so that a failed conversion leaves an empty argument and strlen
        // still finds an end.
        std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &utf8[0], bytes, nullptr, nullptr);
        // Drops the closing zero, which would otherwise count as part of the string: 6 bytes
        // become 5 for "a.png".
        utf8.resize(std::strlen(utf8.c_str()));
        args.push_back(utf8);
    }
    // The pointer array and its strings are one block, so a single LocalFree releases both.
    if (wide != nullptr) LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    return args;
}
