/*
 * Declares the preview's command line on top of the options it shares, and checks it in two
 * stages. While CLI11 parses, callbacks test single values and store them in the PreviewOptions,
 * throwing on a bad one. Rules between options wait for PreviewOptionsProblem, which has to run
 * after parsing because options may come in any order; it returns the first conflict as text, or
 * an empty string.
 */
#include "ffgl_preview/preview_options.h"

#include "hostkit/text_values.h"
#include "media/file_names.h"

#include <CLI/CLI.hpp>

namespace {

// Throws CLI11's own validation error, so a refused value leaves the parse the same way as one the
// library itself rejects. It does not return, so the code after a check can rely on the value.
[[noreturn]] void Refuse(const std::string& reason) { throw CLI::ValidationError(reason); }

}  // namespace

// The callbacks keep a reference to the options, which therefore have to outlive parsing.
void AddPreviewOptions(CLI::App& app, PreviewOptions& o) {
    // Comes first because get_option below throws for a name that has not been added yet.
    AddSharedOptions(app, o);
    // Shared options whose meaning a live window changes a little, said in its terms.
    app.get_option("--param")->description(
        "a parameter's starting value (repeatable); option parameters\n"
        "take an option name or an option index");
    app.get_option("--size")->description(
        "the picture's size when the window opens (default: first\n"
        "input's size, else 320x180); a video is scaled to fit inside");
    app.get_option("--fps")->description(
        "pictures in turn and the moving subject at F frames a second\n"
        "(default 60); with --frames, time as ffgl_host counts it");
    // Stored without a check here; whether the device exists is found out when the source is
    // opened.
    app.add_option("--camera", o.camera,
                   "a V4L2 camera as the input, read through FFmpeg's\n"
                   "libavdevice (instead of --input and --subject)")
        ->option_text("/dev/videoN");
    app.add_option_function<std::string>(
           "--frames",
           [&o](const std::string& v) {
               // Zero is refused because a frame count of 0 is what marks a live run, in Playback
               // and in the checks below.
               if (!ParseUInt(v, &o.frames) || o.frames == 0)
                   Refuse("--frames wants a positive whole number, got '" + v + "'");
           },
           "draw N frames, each with the input's next frame and its time\n"
           "as ffgl_host sends it, then quit (default: run until closed)")
        ->option_text("N");
    app.add_option_function<std::string>(
           "--screenshot",
           [&o](const std::string& v) {
               // Only the ending is looked at, and the name is stored once it has passed.
               if (!EndsWithPng(v) && !EndsWith(v, ".jpg") && !EndsWith(v, ".jpeg"))
                   Refuse("--screenshot needs a .png or .jpg file name");
               o.screenshot = v;
           },
           "after the last of --frames, write the window's contents")
        ->option_text("FILE.png");
    app.add_flag("--hide-ui", o.hideUi, "start with the control panel hidden (h shows it): the\nwindow and its screenshot hold the picture alone");
    app.add_flag("--list-controls", o.listControls,
                 "print the panel's controls once drawn, and again when the\n"
                 "window's size or the panel's scroll changes: index, kind,\n"
                 "place and size in the window, parameter name, and which are\n"
                 "off screen (scroll the panel to reach them)");
    app.add_option_function<std::string>(
           "--ui-scale",
           [&o](const std::string& v) {
               double scale = 0.0;
               // Both ends of the range are allowed. The test is made on the double, before it is
               // narrowed to the float that is kept.
               if (!ParseDouble(v, &scale) || scale < 0.5 || scale > 4.0)
                   Refuse("--ui-scale wants a number from 0.5 to 4, got '" + v + "'");
               o.uiScale = static_cast<float>(scale);
           },
           "the panel's size, for screens of many pixels per inch\n"
           "(default: the monitor's content scale)")
        ->option_text("S");
    app.add_option_function<std::string>(
           "--backdrop",
           [&o](const std::string& v) {
               // After this only two words are left, so one comparison settles the flag: true for
               // checker, false for black.
               if (v != "black" && v != "checker") Refuse("--backdrop wants black or checker, got '" + v + "'");
               o.checkerBackdrop = v == "checker";
           },
           "what shows under transparent parts of the picture (default\n"
           "black; b switches between them)")
        ->option_text("black|checker");
    app.add_flag("--no-timings", o.noTimings,
                 "leave frame times and frames per second out of the panel, so\n"
                 "that a screenshot is the same at every run");
    app.add_option_function<std::string>(
           "--moves",
           [&o](const std::string& v) {
               if (!EndsWith(v, ".jsonl")) Refuse("--moves needs a .jsonl file name, got '" + v + "'");
               o.moves = v;
           },
           "record the moves (host time, input picture, size and every\n"
           "parameter change of each frame drawn) from the first frame,\n"
           "for ffgl_host --moves to render again; m starts and stops\n"
           "a recording into --out-dir while running")
        ->option_text("FILE.jsonl");
    app.add_option_function<std::string>(
           "--osc",
           [&o](const std::string& v) {
               // Parsed as a wider number first, so that 70000 is refused by the range test
               // instead of wrapping into a valid port. Zero is refused because it stands for OSC
               // not being asked for.
               if (!ParseUInt(v, &o.oscPort) || o.oscPort == 0 || o.oscPort > 65535)
                   Refuse("--osc wants a UDP port 1..65535, got '" + v + "'");
           },
           "take OSC messages on this UDP port: /NAME f (the parameter's\n"
           "range), /NAME/normalized f (0..1), an option also s (name)\n"
           "or i (index), a text s")
        ->option_text("PORT");
    app.add_option("--osc-host", o.oscHost,
                   "the address OSC listens on (default 127.0.0.1: this\n"
                   "computer only; 0.0.0.0 takes messages from the network)")
        ->option_text("ADDRESS");
    app.add_option_function<std::string>(
           "--fullscreen",
           [&o](const std::string& v) {
               // The option may stand without a value, which arrives as an empty string and leaves
               // the monitor at 0. So --fullscreen alone gives 0, --fullscreen 2 gives 2, and 65
               // is refused. The limit also keeps the cast to int in range.
               uint32_t monitor = 0;
               if (!v.empty() && (!ParseUInt(v, &monitor) || monitor > 64))
                   Refuse("--fullscreen wants a monitor number (0 is the primary), got '" + v + "'");
               o.fullscreen = static_cast<int>(monitor);
           },
           "start full screen on monitor MONITOR (default 0, the\n"
           "primary); f switches full screen on and off, and the panel\n"
           "stays hidden in full screen unless h shows it")
        ->option_text("[MONITOR]")
        ->expected(0, 1)
        ->default_str("");
    app.add_option("--out-dir", o.outDir, "where snapshots (s), recordings (r), presets (p) and\nmoves (m) go (default: .)")
        ->option_text("DIR");
    // The keys and the exit status have sections of their own in the manual page.
    app.footer(
        "keys: space, right arrow, c (held), s, r, m, p, f, h, b, Esc; a preset file dropped on\n"
        "the window is loaded; the effect's clock follows host time (FX_DEMO_CLOCK is set), so\n"
        "that recorded moves render again exactly in ffgl_host; the keys and the exit status\n"
        "(0 clean, 1 a call failed, 2 bad usage or input) are told in man ffgl_preview");
}

// The shared rules are tested first and only one problem is told at a time, so the order of the
// tests decides which message a command line with several conflicts gets.
std::string PreviewOptionsProblem(const PreviewOptions& o) {
    const std::string shared = SharedOptionsProblem(o);
    if (!shared.empty()) return shared;
    // OpenPictureSource takes the camera before anything else, so inputs or a subject given with
    // it would be left out without a word.
    if (!o.camera.empty() && (!o.inputs.empty() || !o.subject.empty()))
        return "--camera cannot be combined with --input or --subject";
    // The screenshot belongs to the last scripted frame, and a live run has no such frame.
    if (!o.screenshot.empty() && o.frames == 0) return "--screenshot needs --frames";
    // A silhouette, like the path tested next, is used only while a subject is being set up; alone
    // it would have no effect.
    if (!o.silhouette.empty() && o.subject.empty()) return "--silhouette needs --subject";
    if (!o.subjectPath.empty() && o.subject.empty()) return "--path needs --subject";
    // Whether the option was given is judged by its value, so writing out the default address
    // without --osc is accepted. The text here has to match that default; if they differed, a
    // plain run would be refused.
    if (o.oscHost != "127.0.0.1" && o.oscPort == 0) return "--osc-host needs --osc";
    return "";
}
