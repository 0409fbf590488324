// ffgl_host: runs an FFGL plug-in offline, the way a VJ host would, and checks that it
// hands the GL context back untouched after every call. It feeds pictures or (Linux
// build) a video file's frames and writes PNG frames, a video file and sheets. Bad input
// is refused with one line and exit status 2 before any output looks finished.

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "ffgl_host/ffgl_host_options.h"
#include "ffgl_host/frame_outputs.h"
#include "ffgl_host/frame_source.h"
#include "ffgl_host/moves_replay.h"
#include "ffgl_host/progress_report.h"
#include "hostkit/gl_state_check.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "hostkit/host_options.h"
#include "hostkit/parameter_plan.h"
#include "hostkit/preset_file.h"
#include "hostkit/plugin_library.h"
#include "hostkit/plugin_parameters.h"
#include "hostkit/text_values.h"

namespace {

// Prints without touching the exit status, so notes, warnings and verbose lines go through here as
// well as errors. Report is the variant that makes the run fail.
void Fail(const std::string& message) { PrintProblem("ffgl_host", message); }

std::string PluginTypeName(uint32_t type) {
    switch (type) {
        case ffgl::kTypeEffect: return "effect";
        case ffgl::kTypeSource: return "source";
        case ffgl::kTypeMixer: return "mixer";
        default: return "type " + std::to_string(type);
    }
}

// Takes two passes, because a column's width is known only after the last row. Rows may differ in
// length, since the widths grow as longer rows appear.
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
            // Pads to the column's width plus one, and the next cell adds its own leading space,
            // so columns stand two spaces apart. Under "index", the cell "0" gets five spaces
            // here. The last cell of a row gets none.
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 1, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

void PrintInfo(const PluginLibrary& plugin, const ffgl::PluginInfo& info, const std::vector<ParamDescription>& params) {
    // The identifier is taken as exactly four bytes, so it needs no terminating NUL.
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
        // A plug-in without extended information still gets the three lines, with dashes, so the
        // report keeps its shape.
        std::printf("plugin version: -\ndescription: -\nabout: -\n");
    }
    // An answer other than exactly 1 reads as no, which includes a failure code.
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
        // A text parameter has no numeric range or default to show, so both columns get a dash.
        const bool text = p.type == ffgl::kParamText;
        std::string range = p.hasRange && !text ? Fixed(p.range.min) + ".." + Fixed(p.range.max) : "-";
        std::string options;
        for (size_t e = 0; e < p.options.size(); ++e) {
            if (e) options += ", ";
            // An option is written as its position, its name and its value, as in 1:Add= followed
            // by the number. The position and the value are separate things and need not agree.
            options += std::to_string(e) + ":" + Printable(p.options[e].first) + "=" + Fixed(p.options[e].second);
        }
        rows.push_back({std::to_string(p.index), Printable(p.name), Printable(p.displayName), ParamTypeName(p.type), range,
                        text ? "-" : Fixed(p.defaultValue), options.empty() ? "-" : options});
    }
    PrintTable(rows);
}

// Runs the whole host sequence; returns the exit status.
class HostRun {
public:
    // Keeps a reference, so the options must outlive the run; main holds both in the same scope.
    explicit HostRun(const Options& options) : options_(options) {}

    // Brackets the run with the GL context. RunWithContext has unloaded the plug-in by the time it
    // returns, so no plug-in code is left to run when the context goes.
    int Run() {
        std::string error;
        haveGL_ = gl_.Create(&error);
        if (!haveGL_) {
            // Describing a plug-in can work without GL, so --info goes on with a warning while a
            // render stops here.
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
        // Set before initialise so that what the plug-in logs during that call is already printed.
        plugin_.SetLogCallback(PrintPluginLog);
        if (!plugin_.Initialise()) {
            Fail("initialise (34) failed");
            // An initialise that failed is not paired with a de-initialise; the library is just
            // unloaded.
            plugin_.Unload();
            return 1;
        }
        // The instance, framebuffer, source and outputs live inside this call, so they are gone
        // before the plug-in is de-initialised.
        const int status = RunInitialised();
        if (!plugin_.Deinitialise()) Report("de-initialise (2) failed");
        plugin_.Unload();
        if (violations_ > 0) Fail(std::to_string(violations_) + " GL state violation(s)");
        // A status from the run itself wins, so bad input stays 2 even when GL violations were
        // counted too. A run that got to its end with status 0 still exits with 1 if some call
        // failed or disturbed the state on the way.
        return status != 0 ? status : (failed_ || violations_ > 0 ? 1 : 0);
    }

    // Works from cheap checks to costly work: parameters, then recorded moves, then the input,
    // then the outputs, and only then the instance that renders. Refusals of what the user gave
    // return 2 before that instance exists, while failures of GL or the plug-in return 1.
    int RunInitialised() {
        const ffgl::PluginInfo* info = plugin_.GetInfo();
        if (info == nullptr) {
            Report("get info (0) failed");
            return 1;
        }
        std::vector<ParamDescription> params = DescribeParameters(plugin_);
        const PluginIdentity identity = IdentityOf(*info);
        std::string error;
        if (options_.info) {
            // Without a context no instance can be made, and the table shows the names from
            // DescribeParameters as they are.
            if (haveGL_) AskDisplayNamesOfAnInstance(&params);
            PrintInfo(plugin_, *info, params);
            // Puts the description out before the preset is written, so a message about the preset
            // cannot overtake it.
            std::fflush(stdout);
            if (!options_.savePreset.empty() &&
                !WritePreset(options_.savePreset, identity, params, DefaultValues(params), &error)) {
                Fail(error);
                return 2;
            }
            return 0;
        }
        // A setting may name a parameter by the display name that the plug-in gives only for
        // an instance: one is then made to ask, before anything is planned or opened, so that
        // a refusal still leaves nothing written. (Programs are shared in the context, so the
        // instance that renders costs no second compile.)
        const bool namesByDisplay = std::any_of(options_.params.begin(), options_.params.end(),
                                                [&params](const std::string& a) { return NamesNoParameter(a, params); });
        // Done before the plan, which looks the settings up in params and would refuse a name that
        // is known only to an instance.
        if (namesByDisplay && haveGL_) AskDisplayNamesOfAnInstance(&params);
        ParameterPlan plan;
        if (!MakeParameterPlan(options_.preset, options_.params, identity, params, &plan, &error)) {
            Fail(error);
            return 2;
        }
        for (const std::string& note : plan.notes) Fail(note);
        if (!options_.moves.empty()) {
            // Comes after any display names were filled in, because the replay is matched against
            // the same params as the plan.
            if (!LoadReplay(options_.moves, identity, params, &replay_, &error)) {
                Fail(error);
                return 2;
            }
            for (const std::string& note : replay_.notes) Fail(note);
        }
        FrameSource source;
        if (!source.Open(options_, &error)) {
            Fail(error);
            return 2;
        }
        // Every output is checked and opened before the plug-in has any work.
        const uint64_t expected = source.ExpectedFrames();
        FrameOutputs outputs(options_);
        if (!outputs.Open(source, expected, &error)) {
            Fail(error);
            return 2;
        }
        const uint32_t width = source.Width(), height = source.Height();
        HostFramebuffer target;
        if (!target.Create(width, height, &error)) {
            Fail(error);
            return 1;
        }
        target.BindAndClear();
        // The state that the host expects to find again after a plug-in call. Instantiate and
        // de-instantiate are both judged against this copy.
        const HostGLState host = target.ExpectedState();
        ffgl::InstanceID instance = plugin_.InstantiateGL(ffgl::Viewport{0, 0, width, height});
        CheckState(host, "instantiate GL (18)");
        if (instance == nullptr) {
            Report("instantiate GL (18) failed");
            return 1;
        }
        // Held back until the instance exists, so a refused run shows its reason without these
        // notes around it.
        for (const std::string& note : source.Notes()) Fail(note);
        for (const std::string& note : outputs.Notes()) Fail(note);
        int status = RunFrames(*info, plan, source, outputs, expected, target, instance);
        // The framebuffer is bound again so that de-instantiate starts from the host's state and
        // the check after it measures that call alone.
        target.BindAndClear();
        if (!plugin_.DeinstantiateGL(instance)) Report("de-instantiate GL (19) failed");
        CheckState(host, "de-instantiate GL (19)");
        if (status == 0 && !options_.savePreset.empty()) {
            // The values of the first frame: a ramp's later values are in its keys.
            HeldValues held = DefaultValues(params);
            // The settings are laid over the defaults, so a parameter that nobody set is saved
            // with its default value.
            for (const ParamSetting& s : plan.SettingsAt(options_.startTime)) ApplySetting(s, &held);
            if (!WritePreset(options_.savePreset, identity, params, held, &error)) {
                Fail(error);
                // The status is 1 here but 2 under --info, as the frames have already been
                // rendered by now.
                return 1;
            }
        }
        return status;
    }

    // The display names as the plug-in gives them for an instance, from a small one made
    // for the question alone.
    void AskDisplayNamesOfAnInstance(std::vector<ParamDescription>* params) {
        HostFramebuffer target;
        std::string error;
        // Failing to get a target or an instance only means that the names stay as they were, so
        // neither ends the run. A disturbed GL state is still counted.
        if (!target.Create(16, 16, &error)) return;
        target.BindAndClear();
        const HostGLState host = target.ExpectedState();
        ffgl::InstanceID instance = plugin_.InstantiateGL(ffgl::Viewport{0, 0, 16, 16});
        CheckState(host, "instantiate GL (18)");
        if (instance == nullptr) return;
        AskDisplayNames(plugin_, instance, params);
        // Binds the small target again, so the check after de-instantiate compares with the state
        // taken above.
        target.BindAndClear();
        if (!plugin_.DeinstantiateGL(instance)) Report("de-instantiate GL (19) failed");
        CheckState(host, "de-instantiate GL (19)");
    }

    // Renders until the source ends or something stops it. A frame goes through a fixed order:
    // input, time, beat, parameters, process, state check, then read-back. A plug-in call that
    // fails is reported and the loop goes on, while an input or output error ends it.
    int RunFrames(const ffgl::PluginInfo& info, const ParameterPlan& plan, FrameSource& source,
                  FrameOutputs& outputs, uint64_t expected, HostFramebuffer& target, ffgl::InstanceID instance) {
        std::string error;
        const uint32_t inputCount = InputCount(info);
        // Asked once, because the answer decides for the whole run whether set time is sent.
        const bool sendTime = plugin_.GetPluginCaps(ffgl::kCapSetTime) == 1u;
        const HostGLState host = target.ExpectedState();
        ProgressReport progress(ProgressReport::ModeFor(options_.quiet, stderr), expected, stderr);
        int status = 0;
        uint64_t frame = 0;
        // The counter moves on only when a frame has gone right through, so after any break it
        // equals the number of completed frames.
        for (;; ++frame) {
            const bool replaying = !options_.moves.empty();
            if (replaying) source.FollowRecordedInput(replay_.moves.frames[frame].inputSeconds);
            const FrameSource::Next next = source.Advance(frame, &error);
            if (next == FrameSource::Next::kEnd) break;
            if (next == FrameSource::Next::kError) {
                // Trouble with the input exits with 2; trouble with writing, further down, exits
                // with 1.
                status = StopPartWay(frame, error, outputs, 2);
                break;
            }
            const std::string when = " (frame " + std::to_string(frame) + ")";
            // A replay runs on the recorded clock, so beat and ramps follow the recording and not
            // the source's own time.
            const double time = replaying ? replay_.moves.frames[frame].time : source.HostTime();
            if (sendTime && !plugin_.SetTime(instance, time)) Report("set time (20) failed" + when);
            if (options_.hasBpm) {
                // Beats are grouped in fours to a bar. At 120 bpm, 3 seconds are 6 beats or 1.5
                // bars, which gives a phase of 0.5.
                const double bars = time * options_.bpm / 60.0 / 4.0;
                const float phase = static_cast<float>(bars - std::floor(bars));
                if (!plugin_.SetBeatInfo(instance, options_.bpm, phase)) Report("set beat info (38) failed" + when);
            }
            std::vector<ParamSetting> settings = plan.SettingsAt(time);
            // Recorded values go in front, so a setting from --param or a preset for the same
            // parameter is sent later and wins.
            if (replaying) settings.insert(settings.begin(), replay_.changed[frame].begin(), replay_.changed[frame].end());
            for (const ParamSetting& s : settings) {
                const bool ok = s.isText ? plugin_.SetParameterText(instance, s.index, s.text)
                                         : plugin_.SetParameter(instance, s.index, s.value);
                // The label and the frame tell which setting was refused; the others are still
                // sent and the frame is still drawn.
                if (!ok) Report("set parameter (8) " + s.label + " failed" + when);
            }
            // The record below holds a bare pointer into this vector, so it must stay alive and
            // unchanged until the process call returns.
            std::vector<ffgl::Texture*> inputs;
            for (uint32_t k = 0; k < inputCount; ++k) inputs.push_back(source.Texture(k));
            // Clears what the previous frame drew and binds the framebuffer whose name is handed
            // over as the host's.
            target.BindAndClear();
            // A source without inputs gets a null list along with the count of 0.
            const ffgl::ProcessOpenGL process{inputCount, inputs.empty() ? nullptr : inputs.data(), target.Fbo()};
            if (!plugin_.ProcessOpenGL(instance, process)) Report("process OpenGL (17) failed" + when);
            // Comes before the read-back, so that the host's own GL work cannot be blamed on the
            // plug-in or hide what it did.
            CheckState(host, "process OpenGL (17)" + when);
            if (options_.verbose) Fail("frame " + std::to_string(frame) + " at " + Fixed(time) + " s");
            // Reading pixels back makes the CPU wait for the GPU, so it is skipped when no output
            // wants the picture.
            if (outputs.NeedsPicture() && !outputs.Add(frame, source, target.ReadBack(), &error)) {
                status = StopPartWay(frame, error, outputs, 1);
                break;
            }
            progress.Update(frame + 1);
        }
        // A damaged or cut input gives what can be read; only one that gives no frame at
        // all is bad input.
        const std::vector<std::string> readingNotes = source.ReadingNotes();
        // An error on the first frame has set a status already, so this handles an input that
        // simply ended at once.
        if (status == 0 && frame == 0) {
            std::string reason = source.IsVideo() ? "the video has none from " + Short(options_.start) + " s on" : "";
            if (!readingNotes.empty()) {
                // Notes from the reader say more than the general reason and replace it, joined by
                // semicolons.
                reason.clear();
                for (const std::string& note : readingNotes) reason += (reason.empty() ? "" : "; ") + note;
            }
            Fail("no frames to render" + (reason.empty() ? "" : ": " + reason));
            outputs.Abandon("no frames");
            status = 2;
        }
        // Reached with status 0 only if at least one frame was rendered, so outputs are not
        // finished after they were abandoned.
        if (status == 0 && !outputs.Finish(&error)) {
            Fail(error);
            outputs.Abandon(error);
            status = 1;
        }
        // With no frames the reading notes were already part of the failure line, so they are
        // repeated as warnings only when something was rendered.
        if (frame > 0) {
            progress.Finish(outputs.SoundSummary());
            const std::string rendered =
                " (" + std::to_string(frame) + (frame == 1 ? " frame" : " frames") + " rendered)";
            for (const std::string& note : readingNotes) Fail("warning: " + note + rendered);
        }
        return status;
    }

    // A render that cannot go on says where it stopped and leaves nothing that looks whole.
    int StopPartWay(uint64_t frame, const std::string& reason, FrameOutputs& outputs, int status) {
        const std::string message = "stopped at frame " + std::to_string(frame) + ": " + reason;
        // Abandon gets the message and returns text that ends the printed line, so one line tells
        // both where the run stopped and what became of the outputs.
        Fail(message + outputs.Abandon(message));
        return status;
    }

    // Effects get one input, mixers as many as they ask for; sources none.
    uint32_t InputCount(const ffgl::PluginInfo& info) const {
        const uint32_t minimum = plugin_.GetPluginCaps(ffgl::kCapMinInputFrames);
        const uint32_t maximum = plugin_.GetPluginCaps(ffgl::kCapMaxInputFrames);
        // A failure code here means that the plug-in gave no number, and it counts as 0.
        uint32_t count = minimum == ffgl::kFailure ? 0u : minimum;
        // An effect or mixer that asks for nothing still gets one picture.
        if (info.pluginType != ffgl::kTypeSource && count == 0) count = 1;
        // Applied after the raise to one, so a plug-in that accepts at most 0 inputs gets none. A
        // mixer with a minimum of 2 and a maximum of 4 gets 2, as the minimum is what counts.
        if (maximum != ffgl::kFailure && count > maximum) count = maximum;
        // Keeps an absurd answer from making the frame loop build a huge input list.
        return count > 16 ? 16 : count;
    }

    // A disturbed state is put right afterwards, so each later call is judged on its own.
    void CheckState(const HostGLState& host, const std::string& call) {
        const std::vector<std::string> problems = CheckHostGLState(host);
        for (const std::string& problem : problems) Fail("after " + call + ": " + problem);
        if (!problems.empty()) {
            // Adds one for each problem found, so a single call can raise the total by several.
            violations_ += problems.size();
            RestoreHostGLState(host);
        }
    }

    // For failed plug-in calls that need not stop the run: the flag turns an otherwise good exit
    // status into 1 at the end.
    void Report(const std::string& message) {
        Fail(message);
        failed_ = true;
    }

    const Options& options_;
    // Declared before the plug-in so that it is destroyed after it, since members go in reverse
    // order.
    HeadlessGLContext gl_;
    PluginLibrary plugin_;
    // Filled only when --moves is given, and the frame loop looks at it only then.
    Replay replay_;
    // Can be false past the start only under --info, since a render has stopped by then.
    bool haveGL_ = false;
    bool failed_ = false;
    size_t violations_ = 0;
};

}  // namespace

// Options are parsed and checked as a whole before any GL or plug-in work begins.
int main(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes as on Linux: no CR added before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    Options options;
    CLI::App app;
    ConfigureHostApp(app, "ffgl_host", QELI_VERSION);
    AddFfglHostOptions(app, options);
    const int status = ParseHostCommandLine(app, CommandLineArguments(argc, argv),
                                            [&options] { return FfglHostOptionsProblem(options); });
    // Zero or more is a final exit status; a negative value means that the run should go ahead.
    if (status >= 0) return status;
    if (!options.moves.empty()) {
        std::string error;
        // Receives the options for writing, so it has to run before HostRun takes its read-only
        // reference.
        if (!PrepareReplay(&options, &error)) {
            Fail(error);
            return 2;
        }
    }
    HostRun run(options);
    return run.Run();
}
