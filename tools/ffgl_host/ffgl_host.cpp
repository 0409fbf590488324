// ffgl_host: runs an FFGL plug-in offline, the way a VJ host would, and checks that it
// hands the GL context back untouched after every call. It feeds pictures or (Linux
// build) a video file's frames and writes PNG frames, a video file and sheets. Bad input
// is refused with one line and exit status 2 before any output looks finished.

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/gl_state_check.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "media/image_io.h"
#include "hostkit/plugin_library.h"
#include "ffgl_host/frame_outputs.h"
#include "ffgl_host/frame_source.h"
#include "hostkit/host_options.h"
#include "ffgl_host/progress_report.h"

#if QELI_HOST_VIDEO
#define QELI_VIDEO_NOTE ""
#else
#define QELI_VIDEO_NOTE " (Linux build)"
#endif

namespace {

const char kUsage[] =
    "usage: ffgl_host PLUGIN [options]\n"
    "  --info                    print the plug-in's identity and parameters, then stop\n"
    "  --param NAME_OR_INDEX=VALUE\n"
    "                            set a parameter before every frame (repeatable); option\n"
    "                            parameters take an option name or an option index\n"
    "  --input FILE              a PNG or JPEG picture (repeatable: a sequence, cycled) or\n"
    "                            one video file" QELI_VIDEO_NOTE "; default: a generated test picture\n"
    "  --size WxH                output size (default: first input's size, else 320x180); a\n"
    "                            video is scaled to fit inside, keeping its aspect, even sides\n"
    "  --frames N                number of frames (default 1; a video: all from --start on)\n"
    "  --start SECONDS           a video's first frame: the first shown at or after this time\n"
    "  --fps F                   frame rate for the time sent to the plug-in (default 60; a\n"
    "                            video's time follows its own timestamps unless --fps is given)\n"
    "  --start-time SECONDS      added to the time sent to the plug-in (default 0)\n"
    "  --bpm B                   also send beat info at this tempo (4 beats a bar)\n"
    "  --pad N                   make input textures N pixels bigger than the picture\n"
    "  --subject IMAGE           a generated clip: IMAGE crosses the frame over the first\n"
    "                            --input picture (or over transparency), at rest, then at\n"
    "                            constant speed, then at rest again\n"
    "  --silhouette MASK         cut the subject out by MASK (dark or opaque = subject)\n"
    "  --path X0,X1,T0,T1        the subject's centre moves from X0 to X1 (fractions of the\n"
    "                            width) between T0 and T1 seconds (default 0.25,0.75,0.5,2)\n"
    "  --out PATH                DIR: frames as DIR/frame_0000.png ...; FILE.png: one frame;\n"
    "                            FILE.mp4: H.264 video; FILE.mkv: lossless FFV1 video" QELI_VIDEO_NOTE "\n"
    "  --no-audio                a video output leaves out the input's sound (kept by\n"
    "                            default: copied, or encoded to AAC)\n"
    "  --raw-png                 write premultiplied pixels as they are\n"
    "  --sheet FILE.png|.jpg     also write the last frame's input and output side by side,\n"
    "                            the input shown at the output's size\n"
    "  --contact FILE.png        also write a contact sheet: every K-th frame, input above\n"
    "                            output, with its time\n"
    "  --every K                 the contact sheet's step (default: about a dozen cells)\n"
    "  --quiet                   no progress display (shown on stderr for runs of 2+ frames)\n"
    "  --verbose                 report the GL context and every frame on stderr\n"
#if !QELI_HOST_VIDEO
    "video files (--input clip.mp4, --out render.mp4/.mkv) need the Linux build of ffgl_host\n"
#endif
    "exit status: 0 clean run, 1 a call failed or the GL state was disturbed, 2 bad usage or\n"
    "bad input (a file that cannot be read, an output that cannot be written)\n";

struct ParamDescription {
    uint32_t index = 0;
    std::string name;
    std::string displayName;
    uint32_t type = 0;
    float defaultValue = 0.0f;
    bool hasRange = false;
    ffgl::Range range = {0.0f, 1.0f};
    std::vector<std::pair<std::string, float>> options;
};

struct ParamSetting {
    uint32_t index = 0;
    bool isText = false;
    float value = 0.0f;
    std::string text;
    std::string label;  // as the user wrote it, for messages
};

void Fail(const std::string& message) { std::fprintf(stderr, "ffgl_host: %s\n", message.c_str()); }


// Fixed precision and hand-written special values: identical text from every C library.
std::string Fixed(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Plug-in text goes to a terminal or a file: keep it on one line and printable.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

bool ParseUInt(const std::string& text, uint32_t* value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    return ParseUInt(text.substr(0, x), width) && ParseUInt(text.substr(x + 1), height) && *width > 0 &&
           *height > 0 && *width <= 16384 && *height <= 16384;
}

bool ParseArguments(const std::vector<std::string>& args, Options* options, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasInlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            const size_t equals = arg.find('=');
            if (equals != std::string::npos && arg != "--param") {
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                hasInlineValue = true;
            }
        }
        auto next = [&](std::string* out) {
            if (hasInlineValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--info") {
            options->info = true;
        } else if (arg == "--verbose" || arg == "-v") {
            options->verbose = true;
        } else if (arg == "--no-audio") {
            options->noAudio = true;
        } else if (arg == "--raw-png") {
            options->rawPng = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options->quiet = true;
        } else if (arg == "--contact") {
            if (!next(&v)) return false;
            if (!EndsWithPng(v)) {
                *error = "--contact needs a .png file name";
                return false;
            }
            options->contact = v;
        } else if (arg == "--every") {
            if (!next(&v)) return false;
            uint32_t every = 0;
            if (!ParseUInt(v, &every) || every == 0) {
                *error = "--every wants a positive whole number, got '" + v + "'";
                return false;
            }
            options->every = every;
        } else if (arg == "--start") {
            if (!next(&v)) return false;
            if (!ParseDouble(v, &options->start) || options->start < 0.0) {
                *error = "--start wants seconds (0 or more), got '" + v + "'";
                return false;
            }
            options->startGiven = true;
        } else if (arg == "--sheet") {
            if (!next(&v)) return false;
            if (!EndsWithPng(v) && !EndsWith(v, ".jpg") && !EndsWith(v, ".jpeg")) {
                *error = "--sheet needs a .png or .jpg file name";
                return false;
            }
            options->sheet = v;
        } else if (arg == "--param") {
            if (!next(&v)) return false;
            if (v.find('=') == std::string::npos || v[0] == '=') {
                *error = "--param wants NAME_OR_INDEX=VALUE, got '" + v + "'";
                return false;
            }
            options->params.push_back(v);
        } else if (arg == "--input") {
            if (!next(&v)) return false;
            options->inputs.push_back(v);
        } else if (arg == "--size") {
            if (!next(&v)) return false;
            if (!ParseSize(v, &options->width, &options->height)) {
                *error = "--size wants WxH, got '" + v + "'";
                return false;
            }
        } else if (arg == "--frames") {
            if (!next(&v)) return false;
            if (!ParseUInt(v, &options->frames) || options->frames == 0) {
                *error = "--frames wants a positive whole number, got '" + v + "'";
                return false;
            }
            options->framesGiven = true;
        } else if (arg == "--fps") {
            if (!next(&v)) return false;
            if (!ParseDouble(v, &options->fps) || options->fps <= 0.0 || options->fps > 10000.0) {
                *error = "--fps wants a positive number, got '" + v + "'";
                return false;
            }
            options->fpsGiven = true;
        } else if (arg == "--start-time") {
            if (!next(&v)) return false;
            if (!ParseDouble(v, &options->startTime)) {
                *error = "--start-time wants seconds, got '" + v + "'";
                return false;
            }
        } else if (arg == "--bpm") {
            if (!next(&v)) return false;
            double bpm = 0.0;
            if (!ParseDouble(v, &bpm) || bpm <= 0.0) {
                *error = "--bpm wants a positive number, got '" + v + "'";
                return false;
            }
            options->hasBpm = true;
            options->bpm = static_cast<float>(bpm);
        } else if (arg == "--pad") {
            if (!next(&v)) return false;
            if (!ParseUInt(v, &options->pad) || options->pad > 4096) {
                *error = "--pad wants a number of pixels, got '" + v + "'";
                return false;
            }
        } else if (arg == "--out") {
            if (!next(&v)) return false;
            options->out = v;
        } else if (arg == "--subject") {
            if (!next(&v)) return false;
            options->subject = v;
        } else if (arg == "--silhouette") {
            if (!next(&v)) return false;
            options->silhouette = v;
        } else if (arg == "--path") {
            if (!next(&v)) return false;
            options->subjectPath = v;
        } else if (arg == "--help" || arg == "-h") {
            *error = "";
            return false;
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            *error = "unknown option '" + arg + "'";
            return false;
        } else if (options->plugin.empty()) {
            options->plugin = arg;
        } else {
            *error = "unexpected argument '" + arg + "'";
            return false;
        }
    }
    if (options->plugin.empty()) {
        *error = "no plug-in given";
        return false;
    }
    size_t videos = 0;
    for (const std::string& input : options->inputs) videos += IsStillName(input) ? 0u : 1u;
    if (videos > 0 && options->inputs.size() > 1) {
        *error = "a video --input cannot be combined with other inputs";
        return false;
    }
    if (options->startGiven && videos == 0) {
        *error = "--start needs a video --input";
        return false;
    }
    if (options->every != 0 && options->contact.empty()) {
        *error = "--every needs --contact";
        return false;
    }
#if !QELI_HOST_VIDEO
    if (videos > 0 || IsVideoOutName(options->out)) {
        *error = "video files need the Linux build of ffgl_host; this one reads and writes PNG and JPEG";
        return false;
    }
#endif
    return true;
}

std::string TypeName(uint32_t type) {
    switch (type) {
        case ffgl::kParamBoolean: return "boolean";
        case ffgl::kParamEvent: return "event";
        case ffgl::kParamRed: return "red";
        case ffgl::kParamGreen: return "green";
        case ffgl::kParamBlue: return "blue";
        case ffgl::kParamStandard: return "standard";
        case ffgl::kParamOption: return "option";
        case ffgl::kParamHue: return "hue";
        case ffgl::kParamSaturation: return "saturation";
        case ffgl::kParamBrightness: return "brightness";
        case ffgl::kParamAlpha: return "alpha";
        case ffgl::kParamText: return "text";
        default: return "type " + std::to_string(type);
    }
}

std::string PluginTypeName(uint32_t type) {
    switch (type) {
        case ffgl::kTypeEffect: return "effect";
        case ffgl::kTypeSource: return "source";
        case ffgl::kTypeMixer: return "mixer";
        default: return "type " + std::to_string(type);
    }
}

std::vector<ParamDescription> DescribeParameters(const PluginLibrary& plugin) {
    std::vector<ParamDescription> params;
    const uint32_t count = plugin.GetNumParameters();
    for (uint32_t i = 0; i < count; ++i) {
        ParamDescription p;
        p.index = i;
        p.name = plugin.GetParameterName(i);
        if (!plugin.GetParameterDisplayName(i, nullptr, &p.displayName) || p.displayName.empty())
            p.displayName = p.name;
        p.type = plugin.GetParameterType(i);
        p.defaultValue = plugin.GetParameterDefault(i);
        p.hasRange = plugin.GetParameterRange(i, &p.range);
        if (p.type == ffgl::kParamOption) {
            const uint32_t elements = plugin.GetNumParameterElements(i);
            for (uint32_t e = 0; e < elements && e < 4096; ++e)
                p.options.emplace_back(plugin.GetParameterElementName(i, e), plugin.GetParameterElementValue(i, e));
        }
        params.push_back(p);
    }
    return params;
}

void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c) widths.push_back(0);
            if (row[c].size() > widths[c]) widths[c] = row[c].size();
        }
    for (const auto& row : rows) {
        std::string line = " ";
        for (size_t c = 0; c < row.size(); ++c) {
            line += " " + row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 1, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

void PrintInfo(const PluginLibrary& plugin, const ffgl::PluginInfo& info, const std::vector<ParamDescription>& params) {
    std::printf("id: %s\n", Printable(std::string(info.uniqueId, 4)).c_str());
    std::printf("name: %s\n", Printable(BoundedText(info.name, 16)).c_str());
    std::printf("type: %s\n", PluginTypeName(info.pluginType).c_str());
    std::printf("api version: %u.%u\n", info.apiMajor, info.apiMinor);
    const ffgl::PluginExtendedInfo* extended = plugin.GetExtendedInfo();
    if (extended != nullptr) {
        std::printf("plugin version: %u.%u\n", extended->pluginMajor, extended->pluginMinor);
        std::printf("description: %s\n", Printable(BoundedText(extended->description, 4096)).c_str());
        std::printf("about: %s\n", Printable(BoundedText(extended->about, 4096)).c_str());
    } else {
        std::printf("plugin version: -\ndescription: -\nabout: -\n");
    }
    auto yesNo = [](uint32_t answer) { return answer == 1u ? "yes" : "no"; };
    std::printf("capabilities:\n");
    std::printf("  set time: %s\n", yesNo(plugin.GetPluginCaps(ffgl::kCapSetTime)));
    std::printf("  top-left texture orientation: %s\n", yesNo(plugin.GetPluginCaps(ffgl::kCapTopLeftTextureOrientation)));
    std::printf("  minimum input frames: %u\n", plugin.GetPluginCaps(ffgl::kCapMinInputFrames));
    std::printf("  maximum input frames: %u\n", plugin.GetPluginCaps(ffgl::kCapMaxInputFrames));
    std::printf("parameters: %zu\n", params.size());
    if (params.empty()) return;
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"index", "name", "display name", "type", "range", "default", "options"});
    for (const ParamDescription& p : params) {
        const bool text = p.type == ffgl::kParamText;
        std::string range = p.hasRange && !text ? Fixed(p.range.min) + ".." + Fixed(p.range.max) : "-";
        std::string options;
        for (size_t e = 0; e < p.options.size(); ++e) {
            if (e) options += ", ";
            options += std::to_string(e) + ":" + Printable(p.options[e].first) + "=" + Fixed(p.options[e].second);
        }
        rows.push_back({std::to_string(p.index), Printable(p.name), Printable(p.displayName), TypeName(p.type), range,
                        text ? "-" : Fixed(p.defaultValue), options.empty() ? "-" : options});
    }
    PrintTable(rows);
}

bool ResolveSetting(const std::string& assignment, const std::vector<ParamDescription>& params, ParamSetting* setting,
                    std::string* error) {
    const size_t equals = assignment.find('=');
    const std::string key = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    const ParamDescription* param = nullptr;
    for (const ParamDescription& p : params)
        if (p.name == key) param = &p;
    if (param == nullptr)
        for (const ParamDescription& p : params)
            if (p.displayName == key) param = &p;
    uint32_t index = 0;
    if (param == nullptr && ParseUInt(key, &index) && index < params.size()) param = &params[index];
    if (param == nullptr) {
        *error = "no parameter named or numbered '" + key + "'";
        return false;
    }
    setting->index = param->index;
    setting->label = param->name + "=" + value;
    if (param->type == ffgl::kParamText) {
        setting->isText = true;
        setting->text = value;
        return true;
    }
    if (param->type == ffgl::kParamOption) {
        for (const auto& option : param->options)
            if (option.first == value) {
                setting->value = option.second;
                return true;
            }
        uint32_t element = 0;
        if (ParseUInt(value, &element) && element < param->options.size()) {
            setting->value = param->options[element].second;
            return true;
        }
        std::string known;
        for (size_t e = 0; e < param->options.size(); ++e) known += (e ? ", " : "") + param->options[e].first;
        *error = "parameter '" + param->name + "' has no option '" + value + "' (options: " + known + ")";
        return false;
    }
    if (param->type == ffgl::kParamBoolean || param->type == ffgl::kParamEvent) {
        if (value == "on" || value == "true" || value == "yes") {
            setting->value = 1.0f;
            return true;
        }
        if (value == "off" || value == "false" || value == "no") {
            setting->value = 0.0f;
            return true;
        }
    }
    double number = 0.0;
    if (!ParseDouble(value, &number)) {
        *error = "parameter '" + param->name + "' wants a number, got '" + value + "'";
        return false;
    }
    setting->value = static_cast<float>(number);
    return true;
}

void FFGL_CALL PrintPluginLog(char* text) {
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::fprintf(stderr, "plugin log: %s\n", line.c_str());
}

// Runs the whole host sequence; returns the exit status.
class HostRun {
public:
    explicit HostRun(const Options& options) : options_(options) {}

    int Run() {
        std::string error;
        const bool haveGL = gl_.Create(&error);
        if (!haveGL) {
            if (!options_.info) {
                Fail("cannot create an OpenGL 4.1 core context: " + error);
                return 1;
            }
            Fail("warning: no OpenGL context (" + error + "); describing the plug-in without one");
        } else if (options_.verbose) {
            Fail("OpenGL " + HeadlessGLContext::VersionText() + " on " + HeadlessGLContext::RendererText());
        }
        const int status = RunWithContext();
        gl_.Destroy();
        return status;
    }

private:
    int RunWithContext() {
        std::string error;
        if (!plugin_.Load(options_.plugin, &error)) {
            Fail(error);
            return 1;
        }
        plugin_.SetLogCallback(PrintPluginLog);
        if (!plugin_.Initialise()) {
            Fail("initialise (34) failed");
            plugin_.Unload();
            return 1;
        }
        const int status = RunInitialised();
        if (!plugin_.Deinitialise()) Report("de-initialise (2) failed");
        plugin_.Unload();
        if (violations_ > 0) Fail(std::to_string(violations_) + " GL state violation(s)");
        return status != 0 ? status : (failed_ || violations_ > 0 ? 1 : 0);
    }

    int RunInitialised() {
        const ffgl::PluginInfo* info = plugin_.GetInfo();
        if (info == nullptr) {
            Report("get info (0) failed");
            return 1;
        }
        const std::vector<ParamDescription> params = DescribeParameters(plugin_);
        if (options_.info) {
            PrintInfo(plugin_, *info, params);
            std::fflush(stdout);
            return 0;
        }
        std::vector<ParamSetting> settings;
        for (const std::string& assignment : options_.params) {
            ParamSetting setting;
            std::string error;
            if (!ResolveSetting(assignment, params, &setting, &error)) {
                Fail(error);
                return 2;
            }
            settings.push_back(setting);
        }
        FrameSource source;
        std::string error;
        if (!source.Open(options_, &error)) {
            Fail(error);
            return 2;
        }
        const uint64_t expected = source.ExpectedFrames();
        FrameOutputs outputs(options_);
        if (!outputs.Open(source, expected, &error)) {
            Fail(error);
            return 2;
        }
        for (const std::string& note : source.Notes()) Fail(note);
        for (const std::string& note : outputs.Notes()) Fail(note);
        return RunFrames(*info, settings, source, outputs, expected);
    }

    int RunFrames(const ffgl::PluginInfo& info, const std::vector<ParamSetting>& settings, FrameSource& source,
                  FrameOutputs& outputs, uint64_t expected) {
        std::string error;
        const uint32_t width = source.Width(), height = source.Height();
        HostFramebuffer target;
        if (!target.Create(width, height, &error)) {
            Fail(error);
            return 1;
        }
        const uint32_t inputCount = InputCount(info);
        const bool sendTime = plugin_.GetPluginCaps(ffgl::kCapSetTime) == 1u;

        target.BindAndClear();
        const HostGLState host = target.ExpectedState();
        const ffgl::Viewport viewport{0, 0, width, height};
        ffgl::InstanceID instance = plugin_.InstantiateGL(viewport);
        CheckState(host, "instantiate GL (18)");
        if (instance == nullptr) {
            Report("instantiate GL (18) failed");
            return 1;
        }
        const bool showProgress = expected != 1;
        ProgressReport progress(ProgressReport::ModeFor(options_.quiet || !showProgress, stderr), expected, stderr);
        int status = 0;
        uint64_t frame = 0;
        for (;; ++frame) {
            const FrameSource::Next next = source.Advance(frame, &error);
            if (next == FrameSource::Next::kEnd) break;
            if (next == FrameSource::Next::kError) {
                status = StopPartWay(frame, error, outputs, 2);
                break;
            }
            const std::string when = " (frame " + std::to_string(frame) + ")";
            const double time = source.HostTime();
            if (sendTime && !plugin_.SetTime(instance, time)) Report("set time (20) failed" + when);
            if (options_.hasBpm) {
                const double bars = time * options_.bpm / 60.0 / 4.0;
                const float phase = static_cast<float>(bars - std::floor(bars));
                if (!plugin_.SetBeatInfo(instance, options_.bpm, phase)) Report("set beat info (38) failed" + when);
            }
            for (const ParamSetting& s : settings) {
                const bool ok = s.isText ? plugin_.SetParameterText(instance, s.index, s.text)
                                         : plugin_.SetParameter(instance, s.index, s.value);
                if (!ok) Report("set parameter (8) " + s.label + " failed" + when);
            }
            std::vector<ffgl::Texture*> inputs;
            for (uint32_t k = 0; k < inputCount; ++k) inputs.push_back(source.Texture(k));
            target.BindAndClear();
            const ffgl::ProcessOpenGL process{inputCount, inputs.empty() ? nullptr : inputs.data(), target.Fbo()};
            if (!plugin_.ProcessOpenGL(instance, process)) Report("process OpenGL (17) failed" + when);
            CheckState(host, "process OpenGL (17)" + when);
            if (options_.verbose) Fail("frame " + std::to_string(frame) + " at " + Fixed(time) + " s");
            if (outputs.NeedsPicture() && !outputs.Add(frame, source, target.ReadBack(), &error)) {
                status = StopPartWay(frame, error, outputs, 1);
                break;
            }
            progress.Update(frame + 1);
        }
        progress.Finish(outputs.SoundSummary());
        if (status == 0 && frame == 0) {
            Fail(source.IsVideo() ? "no frames to render: the video has none from " + Fixed(options_.start) + " s on"
                                  : "no frames to render");
            outputs.Abandon("no frames");
            status = 2;
        }
        if (status == 0 && !outputs.Finish(&error)) {
            Fail(error);
            outputs.Abandon(error);
            status = 1;
        }
        target.BindAndClear();
        if (!plugin_.DeinstantiateGL(instance)) Report("de-instantiate GL (19) failed");
        CheckState(host, "de-instantiate GL (19)");
        return status;
    }

    // A render that cannot go on says where it stopped and leaves nothing that looks whole.
    int StopPartWay(uint64_t frame, const std::string& reason, FrameOutputs& outputs, int status) {
        const std::string message = "stopped at frame " + std::to_string(frame) + ": " + reason;
        Fail(message + outputs.Abandon(message));
        return status;
    }

    // Effects get one input, mixers as many as they ask for; sources none.
    uint32_t InputCount(const ffgl::PluginInfo& info) const {
        const uint32_t minimum = plugin_.GetPluginCaps(ffgl::kCapMinInputFrames);
        const uint32_t maximum = plugin_.GetPluginCaps(ffgl::kCapMaxInputFrames);
        uint32_t count = minimum == ffgl::kFailure ? 0u : minimum;
        if (info.pluginType != ffgl::kTypeSource && count == 0) count = 1;
        if (maximum != ffgl::kFailure && count > maximum) count = maximum;
        return count > 16 ? 16 : count;
    }

    // A disturbed state is put right afterwards, so each later call is judged on its own.
    void CheckState(const HostGLState& host, const std::string& call) {
        const std::vector<std::string> problems = CheckHostGLState(host);
        for (const std::string& problem : problems) Fail("after " + call + ": " + problem);
        if (!problems.empty()) {
            violations_ += problems.size();
            RestoreHostGLState(host);
        }
    }

    void Report(const std::string& message) {
        Fail(message);
        failed_ = true;
    }

    const Options& options_;
    HeadlessGLContext gl_;
    PluginLibrary plugin_;
    bool failed_ = false;
    size_t violations_ = 0;
};

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
#if defined(_WIN32)
    // The ANSI argv cannot carry every file name; the wide command line can.
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &utf8[0], bytes, nullptr, nullptr);
        utf8.resize(std::strlen(utf8.c_str()));
        args.push_back(utf8);
    }
    if (wide != nullptr) LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    return args;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes as on Linux: no CR added before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    Options options;
    std::string error;
    if (!ParseArguments(CommandLineArguments(argc, argv), &options, &error)) {
        if (error.empty()) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        Fail(error);
        std::fputs(kUsage, stderr);
        return 2;
    }
    HostRun run(options);
    return run.Run();
}
