#include "ffgl_host/ffgl_host_options.h"

#include "hostkit/text_values.h"

#include <CLI/CLI.hpp>

namespace {

[[noreturn]] void Refuse(const std::string& reason) { throw CLI::ValidationError(reason); }

}  // namespace

void AddFfglHostOptions(CLI::App& app, Options& o) {
    app.add_flag("--info", o.info, "print the plug-in's identity and parameters, then stop");
    AddSharedOptions(app, o);
    app.add_option_function<std::string>(
           "--frames",
           [&o](const std::string& v) {
               if (!ParseUInt(v, &o.frames) || o.frames == 0)
                   Refuse("--frames wants a positive whole number, got '" + v + "'");
               o.framesGiven = true;
           },
           "number of frames (default 1; a video: all from --start on)")
        ->option_text("N");
    app.add_option("--out", o.out,
                   "DIR: frames as DIR/frame_0000.png ...; FILE.png: one frame;\n"
                   "FILE.mp4: H.264 video; FILE.mkv: lossless FFV1 video"
#if !QELI_HOST_VIDEO
                   " (Linux build)"
#endif
                   )
        ->option_text("PATH");
    app.add_flag("--no-audio", o.noAudio,
                 "a video output leaves out the input's sound (kept by\n"
                 "default: copied, or encoded to AAC)");
    app.add_flag("--raw-png", o.rawPng, "write premultiplied pixels as they are");
    app.add_option_function<std::string>(
           "--sheet",
           [&o](const std::string& v) {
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
               if (!ParseUInt(v, &every) || every == 0)
                   Refuse("--every wants a positive whole number, got '" + v + "'");
               o.every = every;
           },
           "the contact sheet's step (default: about a dozen cells)")
        ->option_text("K");
    app.add_flag("-q,--quiet", o.quiet, "no progress display (shown on stderr for runs of 2+ frames)");
    app.footer(
#if !QELI_HOST_VIDEO
        "video files (--input clip.mp4, --out render.mp4/.mkv) need the Linux build of ffgl_host\n"
#endif
        "exit status: 0 clean run, 1 a call failed or the GL state was disturbed, 2 bad usage or\n"
        "bad input (a file that cannot be read, an output that cannot be written)");
}

std::string FfglHostOptionsProblem(const Options& o) {
    const std::string shared = SharedOptionsProblem(o);
    if (!shared.empty()) return shared;
    if (o.every != 0 && o.contact.empty()) return "--every needs --contact";
#if !QELI_HOST_VIDEO
    bool video = IsVideoOutName(o.out);
    for (const std::string& input : o.inputs) video = video || !IsStillName(input);
    if (video) return "video files need the Linux build of ffgl_host; this one reads and writes PNG and JPEG";
#endif
    return "";
}
