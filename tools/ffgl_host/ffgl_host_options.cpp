/*
 * Declares the command line of ffgl_host and finds combinations of options that cannot work.
 * AddFfglHostOptions binds options to fields of one Options object, and its callbacks refuse a
 * malformed value while parsing. FfglHostOptionsProblem runs on the filled object and checks what
 * depends on several options or on the disk; an empty string means no problem. Help texts and
 * codec checks draw on the same table of video formats, so what is advertised and what is accepted
 * stay together.
 */
#include "ffgl_host/ffgl_host_options.h"

#include "hostkit/text_values.h"
#include "media/video_output_formats.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <system_error>

namespace {

// Throws CLI11's own validation error, so a refusal ends parsing as any other bad option does. In
// the callbacks that call it before storing, the field keeps its earlier value.
[[noreturn]] void Refuse(const std::string& reason) { throw CLI::ValidationError(reason); }

// --out names a file of a type this host writes, or a folder of frames: a name without
// an extension, one ending in a separator, or an existing folder. A name with any other
// extension is refused, as is a file name that is already a folder, so that neither
// turns into something the user did not ask for.
std::string OutNameProblem(const std::string& out) {
    // No name at all means no output, and a closing separator of either kind settles that a folder
    // is meant.
    if (out.empty() || out.back() == '/' || out.back() == '\\') return "";
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as not being a
    // folder.
    const bool existingFolder = std::filesystem::is_directory(Utf8Path(out), ec);
    if (OutputTypeOf(out) != nullptr) {
        // A writable extension on an existing folder is ambiguous, and the message offers both
        // ways out: another name, or a trailing slash.
        if (!existingFolder) return "";
        return "--out '" + out + "' is an existing folder: name a file that is not one, or write '" + out +
               "/' to put frames in that folder";
    }
    const std::string extension = LowerExtension(out);
    // An existing folder may have a dot in its name: frames.v2 is accepted if it is there, but
    // refused as an unknown file type if it is not.
    if (extension.empty() || existingFolder) return "";
    return "--out '" + out + "': this host cannot write " + extension + " files; it writes " +
           WritableExtensionsText() + " files, or frames into a folder (a name without an extension)";
}

// ".mp4 h264; .mkv ffv1;\n.mov prores-4444, hap, ...": a line for every two extensions.
std::string CodecsByExtension() {
    std::string text, extension;
    int extensions = 0;
    // Relies on formats with the same extension standing next to each other in the table; one that
    // returned later would start a second entry.
    for (const VideoOutputFormat& format : VideoOutputFormats()) {
        if (format.extension == extension) {
            text += std::string(", ") + format.codecName;
            continue;
        }
        // The count is of extensions already written: before the second it is 1 and gives "; ",
        // before the third it is 2 and gives a line break.
        if (extensions > 0) text += extensions % 2 == 0 ? ";\n" : "; ";
        extension = format.extension;
        text += extension + " " + format.codecName;
        ++extensions;
    }
    return text;
}

// "H.264 0..51 (default 18), VP9 0..63 (default 24)"
std::string QualityScales() {
    std::string text;
    for (const VideoOutputFormat& format : VideoOutputFormats()) {
        const QualityScale& q = format.quality;
        // Formats without a quality level are left out, so the help lists just those that --crf
        // can act on.
        if (!q.Exists()) continue;
        text += std::string(text.empty() ? "" : ", ") + format.label + " " + std::to_string(q.best) + ".." +
                std::to_string(q.worst) + " (default " + std::to_string(q.standard) + ")";
    }
    return text;
}

// A codec or quality that the output cannot take.
std::string EncodingProblem(const Options& o) {
    // A negative quality means that --crf was not given, since 0 is a level the user can choose.
    const bool chosen = !o.codec.empty() || o.quality >= 0;
    // Either option without a video output would have no effect, so it is refused and not silently
    // ignored.
    if (!IsVideoOutName(o.out)) return chosen ? "--codec and --crf need a video --out: " + VideoCodecList() : "";
    std::string reason;
    const VideoOutputFormat* format = FindVideoOutput(o.out, o.codec, &reason);
    // The lookup explains its own failure, such as a codec that does not belong to the extension.
    if (format == nullptr) return reason;
    if (o.quality < 0) return "";
    const QualityScale& scale = format->quality;
    if (!scale.Exists()) return std::string("--crf: ") + format->label + " has no quality level to set";
    // Lower is better, so best is the small end and both ends are allowed: on a scale of 0 to 51,
    // 51 passes and 52 is refused.
    if (o.quality < scale.best || o.quality > scale.worst)
        return std::string("--crf: ") + format->label + " takes " + std::to_string(scale.best) + " to " +
               std::to_string(scale.worst) + ", not " + std::to_string(o.quality);
    return "";
}

}  // namespace

// The options and callbacks keep references to o, which must therefore live until parsing is over.
void AddFfglHostOptions(CLI::App& app, Options& o) {
    app.add_flag("--info", o.info, "print the plug-in's identity and parameters, then stop");
    AddSharedOptions(app, o);
    app.add_option_function<std::string>(
           "--frames",
           [&o](const std::string& v) {
               // Zero is refused here because a run of no frames would have nothing to render.
               if (!ParseUInt(v, &o.frames) || o.frames == 0)
                   Refuse("--frames wants a positive whole number, got '" + v + "'");
               // Tells a count that the user asked for from the default of 1, as a video without
               // --frames runs to its end.
               o.framesGiven = true;
           },
           "number of frames (default 1; a video: all from --start on)")
        ->option_text("N");
    // Taken as it is; whether the name can be used depends on the disk and other options, so it is
    // checked after parsing.
    app.add_option("--out", o.out,
                   "DIR: frames as DIR/frame_0000.png ... (the folder's earlier\n"
                   "frames are cleared); FILE.png: one frame; FILE.mp4: H.264\n"
                   "video; FILE.mkv: lossless FFV1 video with alpha;\n"
                   "FILE.mov: ProRes 4444 with alpha, or HAP (see --codec);\n"
                   "FILE.webm: VP9 with alpha"
#if !QELI_HOST_VIDEO
                   " (Linux build)"
#endif
                   )
        ->option_text("PATH");
    app.add_option("--codec", o.codec, "the video output's codec, by extension (default first):\n" + CodecsByExtension())
        ->option_text("NAME");
    app.add_option_function<std::string>(
           "--crf",
           [&o](const std::string& v) {
               uint32_t level = 0;
               // A coarse limit that keeps the number well inside an int. The codec's own range is
               // checked after parsing, when the output name and codec are both known whatever
               // order they were typed in.
               if (!ParseUInt(v, &level) || level > 1000) Refuse("--crf wants a whole number, got '" + v + "'");
               o.quality = static_cast<int>(level);
           },
           "constant quality, lower is better and bigger:\n" + QualityScales())
        ->option_text("LEVEL");
    app.add_flag("--no-audio", o.noAudio,
                 "a video output leaves out the input's sound (kept by\n"
                 "default: copied, or encoded to AAC, or Opus in .webm)");
    app.add_flag("--raw-png", o.rawPng, "write premultiplied pixels as they are");
    app.add_flag("--stretch", o.stretch,
                 "pictures take --size exactly, stretched to its shape (by\n"
                 "default they fit inside it, keeping their aspect, as video)");
    app.add_option_function<std::string>(
           "--sheet",
           [&o](const std::string& v) {
               // The sheet may be a JPEG as well as a PNG; the contact sheet below takes PNG
               // alone.
               if (!EndsWithPng(v) && !EndsWith(v, ".jpg") && !EndsWith(v, ".jpeg"))
                   Refuse("--sheet needs a .png or .jpg file name");
               o.sheet = v;
           },
           "also write the last frame's input and output side by side,\n"
           "the input shown at the output's size")
        ->option_text("FILE.png|.jpg");
    app.add_option_function<std::string>(
           "--contact",
           [&o](const std::string& v) {
               if (!EndsWithPng(v)) Refuse("--contact needs a .png file name");
               o.contact = v;
           },
           "also write a contact sheet: every K-th frame, input above\n"
           "output, with its time")
        ->option_text("FILE.png");
    app.add_option_function<std::string>(
           "--every",
           [&o](const std::string& v) {
               uint32_t every = 0;
               // Zero is refused because 0 in the field stands for a step that was not given.
               if (!ParseUInt(v, &every) || every == 0)
                   Refuse("--every wants a positive whole number, got '" + v + "'");
               o.every = every;
           },
           "the contact sheet's step (default: about a dozen cells)")
        ->option_text("K");
    app.add_option_function<std::string>(
           "--backdrop",
           [&o](const std::string& v) {
               if (v != "white" && v != "checker") Refuse("--backdrop wants white or checker, got '" + v + "'");
               // Other words were refused just above, so false can only mean white.
               o.checkerBackdrop = v == "checker";
           },
           "what the sheets show under transparent parts (default white)")
        ->option_text("white|checker");
    app.add_option_function<std::string>(
           "--save-preset",
           [&o](const std::string& v) {
               // The ending is checked while parsing, so a wrong name is refused before rendering
               // starts and not after it.
               if (!EndsWith(v, ".json")) Refuse("--save-preset needs a .json file name, got '" + v + "'");
               o.savePreset = v;
           },
           "also write the parameter values rendered with as a preset\n"
           "(with --info: the plug-in's defaults), once the run succeeds")
        ->option_text("FILE.json");
    app.add_option("--moves", o.moves,
                   "render moves recorded in ffgl_preview (--moves, m): a frame\n"
                   "per recorded frame at its time, input picture and values;\n"
                   "--input, --size, --out and --param still apply")
        ->option_text("FILE");
    app.add_flag("-q,--quiet", o.quiet, "no progress display and no summary (shown on stderr)");
    app.footer(
#if !QELI_HOST_VIDEO
        "video files (--input clip.mp4, --out render.mp4/.mkv) need the Linux build of ffgl_host\n"
#endif
        "exit status: 0 clean run, 1 a call failed or the GL state was disturbed, 2 bad usage or\n"
        "bad input (a file that cannot be read, an output that cannot be written)");
}

// Returns the first problem found, so the order decides which message the user sees. The shared
// options come first, and the output name is settled before the codec and quality that depend on
// it.
std::string FfglHostOptionsProblem(const Options& o) {
    const std::string shared = SharedOptionsProblem(o);
    if (!shared.empty()) return shared;
    // A step without a contact sheet would do nothing.
    if (o.every != 0 && o.contact.empty()) return "--every needs --contact";
    if (!o.moves.empty() && o.startGiven) return "--moves takes the input's times from the recording; drop --start";
    // A width of 0 means that no --size was given, which leaves no shape to stretch to.
    if (o.stretch && o.width == 0) return "--stretch needs --size";
    const std::string outProblem = OutNameProblem(o.out);
    if (!outProblem.empty()) return outProblem;
    if (const std::string problem = EncodingProblem(o); !problem.empty()) return problem;
#if !QELI_HOST_VIDEO
    bool video = IsVideoOutName(o.out);
    // An input whose name is not that of a still picture counts as video, so one such name among
    // several is enough to refuse.
    for (const std::string& input : o.inputs) video = video || !IsStillName(input);
    if (video) return "video files need the Linux build of ffgl_host; this one reads and writes PNG and JPEG";
#endif
    return "";
}
