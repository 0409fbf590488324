// ffgl_preview: runs an FFGL plug-in live in a window, as a VJ host shows an effect, with
// every parameter on a control. It is a real FFGL host: the plug-in draws into the host's
// framebuffer with the same calls, time and beat as in ffgl_host, is resized with the
// window, and the host's GL state is checked after every call; the panel is drawn after
// the plug-in. Input comes from a video file (decoded on a thread of its own, looped),
// pictures, the generated moving subject or a V4L2 camera. Anything wrong with the
// request (the plug-in, the input, the folder for snapshots) is refused with one line and
// exit status 2 before any window opens.

#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "ffgl_preview/control_panel.h"
#include "ffgl_preview/osc_control.h"
#include "ffgl_preview/frame_timing.h"
#include "ffgl_preview/full_screen.h"
#include "ffgl_preview/parameter_controls.h"
#include "ffgl_preview/picture_pump.h"
#include "ffgl_preview/picture_sources.h"
#include "ffgl_preview/playback.h"
#include "ffgl_preview/plugin_instance.h"
#include "ffgl_preview/preview_options.h"
#include "ffgl_preview/recorder.h"
#include "ffgl_preview/window_picture.h"
#include "hostkit/host_frame.h"
#include "hostkit/host_options.h"
#include "hostkit/moves_file.h"
#include "hostkit/parameter_plan.h"
#include "hostkit/preset_file.h"
#include "hostkit/plugin_library.h"
#include "hostkit/plugin_parameters.h"
#include "hostkit/text_values.h"
#include "hostkit/window_gl.h"
#include "media/file_names.h"
#include "media/video_reader.h"

namespace {

void Fail(const std::string& message) { PrintProblem("ffgl_preview", message); }

// Ctrl+C or a polite kill ends the run as closing the window does: the recording finished,
// the plug-in de-instantiated and unloaded.
volatile std::sig_atomic_t stopAsked = 0;
void AskToStop(int /*signal*/) { stopAsked = 1; }

// What the user did, on standard output (scripts wait for these lines).
void Tell(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// DIR/STEM-YYYYMMDD-HHMMSS.EXT, with -2, -3 ... when that name is taken.
std::string FreshName(const std::string& dir, const std::string& stem, const std::string& extension) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::filesystem::path folder = Utf8Path(dir);
    std::string name = stem + "-" + stamp;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(folder / (name + extension), ec) ||
                    std::filesystem::exists(folder / (name + extension + ".partial"), ec);
         ++n)
        name = stem + "-" + stamp + "-" + std::to_string(n);
    return PathUtf8(folder / (name + extension));
}

// Effects get one input, mixers as many as they ask for (the same picture in each); sources none.
uint32_t InputCount(const PluginLibrary& plugin, const ffgl::PluginInfo& info) {
    const uint32_t minimum = plugin.GetPluginCaps(ffgl::kCapMinInputFrames);
    const uint32_t maximum = plugin.GetPluginCaps(ffgl::kCapMaxInputFrames);
    uint32_t count = minimum == ffgl::kFailure ? 0u : minimum;
    if (info.pluginType != ffgl::kTypeSource && count == 0) count = 1;
    if (maximum != ffgl::kFailure && count > maximum) count = maximum;
    return count > 16 ? 16 : count;
}

class PreviewRun {
public:
    explicit PreviewRun(const PreviewOptions& options) : options_(options) {}

    int Run() {
        int status = LoadPlugin();
        if (status != 0) return status;
        status = OpenInput();
        if (status == 0) status = RunWindow();
        plugin_.Deinitialise();
        plugin_.Unload();
        window_.Destroy();
        return status;
    }

private:
    // The plug-in is loaded, initialised and asked for its parameters before any window:
    // one that cannot be is bad input.
    int LoadPlugin() {
        std::string error;
        if (!plugin_.Load(options_.plugin, &error)) {
            Fail(error);
            return 2;
        }
        plugin_.SetLogCallback(PrintPluginLog);
        if (!plugin_.Initialise()) {
            Fail("'" + options_.plugin + "': initialise (34) failed");
            plugin_.Unload();
            return 2;
        }
        info_ = plugin_.GetInfo();
        if (info_ == nullptr) {
            Fail("'" + options_.plugin + "': get info (0) failed");
            plugin_.Deinitialise();
            plugin_.Unload();
            return 2;
        }
        params_ = DescribeParameters(plugin_);
        identity_ = IdentityOf(*info_);
        // A setting that names no parameter yet may name a display name that the plug-in
        // gives only for an instance: the settings are then planned once there is one, while
        // the window is still hidden.
        planAfterInstance_ = std::any_of(options_.params.begin(), options_.params.end(),
                                         [this](const std::string& a) { return NamesNoParameter(a, params_); });
        if (!planAfterInstance_ && !PlanSettings(&error)) {
            Fail(error);
            plugin_.Deinitialise();
            plugin_.Unload();
            return 2;
        }
        return 0;
    }

    // The preset and the --param settings (ramps among them) as one plan, and the values
    // of the first frame.
    bool PlanSettings(std::string* error) {
        if (!MakeParameterPlan(options_.preset, options_.params, identity_, params_, &plan_, error)) return false;
        for (const std::string& note : plan_.notes) {
            Fail(note);
            notes_.push_back(note);
        }
        settings_ = plan_.SettingsAt(options_.startTime);
        return true;
    }

    int OpenInput() {
        std::string error;
        std::error_code ec;
        if (!std::filesystem::is_directory(Utf8Path(options_.outDir), ec)) {
            Fail("--out-dir: no folder '" + options_.outDir + "'");
            return 2;
        }
        const std::filesystem::path shotFolder = Utf8Path(options_.screenshot).parent_path();
        if (!options_.screenshot.empty() && !shotFolder.empty() && !std::filesystem::is_directory(shotFolder, ec)) {
            Fail("cannot write '" + options_.screenshot + "': no folder '" + PathUtf8(shotFolder) + "'");
            return 2;
        }
        const std::filesystem::path movesFolder = Utf8Path(options_.moves).parent_path();
        if (!options_.moves.empty() && !movesFolder.empty() && !std::filesystem::is_directory(movesFolder, ec)) {
            Fail("cannot write '" + options_.moves + "': no folder '" + PathUtf8(movesFolder) + "'");
            return 2;
        }
        if (options_.oscPort != 0) {
            if (!osc_.Start(options_.oscHost, static_cast<uint16_t>(options_.oscPort), params_, &error)) {
                Fail(error);
                return 2;
            }
            Tell("osc: listening on " + osc_.BoundAddress());
        }
        std::unique_ptr<PictureSource> source = OpenPictureSource(options_, &error);
        if (source == nullptr) {
            Fail(error);
            return 2;
        }
        pump_ = std::make_unique<PicturePump>(std::move(source));
        if (!pump_->Start(&error)) {
            Fail(error);
            pump_.reset();
            return 2;
        }
        return 0;
    }

    int RunWindow() {
        const PictureSource& source = pump_->Source();
        pictureWidth_ = source.Width();
        pictureHeight_ = source.Height();
        const std::string name = Printable(BoundedText(info_->name, 16));
        std::string error;
        // Hidden until the plug-in has an instance and the settings are all understood.
        if (!window_.Create("ffgl_preview: " + name, pictureWidth_, pictureHeight_, &error, false)) {
            Fail(error);
            return 1;
        }
        if (options_.verbose)
            Fail("OpenGL " + std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))) + " on " +
                 reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        // Scripted runs draw as fast as they can; live ones at the screen's pace.
        window_.SetSwapInterval(options_.frames > 0 ? 0 : 1);
        glfwSetWindowUserPointer(window_.Window(), this);
        glfwSetKeyCallback(window_.Window(), OnKey);  // before ImGui's, which calls it on
        glfwSetDropCallback(window_.Window(), OnDrop);

        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;  // nothing left behind in the working folder
        ImGui::StyleColorsDark();
        uiScale_ = options_.uiScale > 0.0f ? options_.uiScale : window_.ContentScale();
        ImGui::GetStyle().ScaleAllSizes(uiScale_);
        ImGui::GetIO().FontGlobalScale = uiScale_;
        showUi_ = !options_.hideUi;
        // With the panel, the window opens wide and tall enough for the picture beside it
        // and for every control.
        if (showUi_)
            window_.SetSize(pictureWidth_ + PanelWidth(1u << 20, uiScale_),
                            std::max(pictureHeight_, PanelTallest(params_.size(), uiScale_)));
        ImGui_ImplGlfw_InitForOpenGL(window_.Window(), true);
        // The renderer draws through GLEW, which the window's context has just loaded:
        // one set of GL entry points for the host, the panel and the plug-in.
        if (!ImGui_ImplOpenGL3_Init("#version 410 core")) {
            Fail("the panel's OpenGL 4.1 renderer could not start");
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
            return 1;
        }

        if (options_.fullscreen >= 0 && !ToggleFullScreen(options_.fullscreen)) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
            return 2;
        }
        if (!options_.moves.empty() && !StartMoves(options_.moves)) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
            return 2;
        }
        timing_.Create();
        if (!picture_.Create(&error)) {
            Fail(error);
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
            return 1;
        }
        picture_.SetCheckerBackdrop(options_.checkerBackdrop);
        const int status = Show();

        if (recorder_.IsRecording()) StopRecording();
        if (moves_.IsOpen()) StopMoves();
        if (osc_.IsListening()) Tell(osc_.Summary());
        instance_.Deinstantiate(target_);
        input_.Destroy();
        target_.Destroy();
        picture_.Destroy();
        timing_.Destroy();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        pump_.reset();
        if (instance_.StateViolations() > 0)
            Fail(std::to_string(instance_.StateViolations()) + " GL state violation(s) or error(s)");
        if (status != 0) return status;
        return instance_.CallFailed() || instance_.StateViolations() > 0 ? 1 : 0;
    }

    // The frames until the window is closed, Esc is pressed or a scripted run is done.
    int Show() {
        std::string error;
        RenderSize(&renderWidth_, &renderHeight_);
        if (!target_.Create(renderWidth_, renderHeight_, &error)) {
            Fail(error);
            return 1;
        }
        if (!instance_.Instantiate(target_)) return 1;
        AskDisplayNames(plugin_, instance_.Id(), &params_);
        if (planAfterInstance_ && !PlanSettings(&error)) {
            Fail(error);
            return 2;
        }
        window_.Show();
        controls_ = std::make_unique<ParameterControls>(params_);
        controls_->SetStartingValues(settings_);
        controls_->SendStartingValues(instance_);
        inputCount_ = InputCount(plugin_, *info_);
        sendTime_ = plugin_.GetPluginCaps(ffgl::kCapSetTime) == 1u;
        Playback playback(*pump_, options_);
        auto frameStart = std::chrono::steady_clock::now();
        for (uint64_t shown = 0; !glfwWindowShouldClose(window_.Window()); ++shown) {
            if (!playback.IsScripted()) Pace(&frameStart);
            ReleaseTappedKeys();
            glfwPollEvents();
            HoldTappedKeys();
            if (glfwGetWindowAttrib(window_.Window(), GLFW_ICONIFIED) == GLFW_TRUE && !playback.IsScripted()) {
                // Nothing to see: the plug-in keeps its size and waits.
                glfwWaitEventsTimeout(0.1);
                continue;
            }
            PanelRequests requests = keys_;
            keys_ = PanelRequests{};
            requests.compare = compareHeld_;

            bool redraw = shown == 0;
            uint32_t windowWidth = 0, windowHeight = 0;
            window_.FramebufferSize(&windowWidth, &windowHeight);
            uint32_t width = 0, height = 0;
            RenderSize(&width, &height);
            if (width != renderWidth_ || height != renderHeight_) {
                if (!Resize(width, height)) return 1;
                redraw = true;
            }
            if (!playback.IsScripted() && requests.togglePause) {
                playback.SetPaused(!playback.IsPaused());
                Tell(playback.IsPaused() ? "paused at " + Fixed(playback.HostTime()) + " s" : "playing");
            }
            redraw = playback.Advance(requests.step) || redraw;
            if (!UploadInput(playback)) return 2;
            for (std::string problem = pump_->TakeProblem(); !problem.empty(); problem = pump_->TakeProblem()) {
                Fail(problem);
                notes_.push_back(problem);
            }

            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();
            // Esc closes an open list first.
            if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) requests.quit = false;

            PanelLayout layout;
            const bool lastScripted = options_.frames > 0 && shown + 1 == options_.frames;
            const bool listNow = options_.listControls && showUi_ && LayoutSettled(windowWidth, windowHeight, lastScripted);
            if (showUi_) {
                const uint64_t sentBefore = instance_.ParameterCalls();
                PanelRequests clicked;
                DrawPanel(playback, &clicked, &layout);
                panelScroll_ = layout.scroll;
                redraw = redraw || instance_.ParameterCalls() != sentBefore;
                // Pause and step act from the next frame, as their keys do.
                keys_.togglePause = keys_.togglePause || clicked.togglePause;
                keys_.step = keys_.step || clicked.step;
                requests.compare = requests.compare || clicked.compare;
                requests.snapshot = requests.snapshot || clicked.snapshot;
                requests.toggleRecording = requests.toggleRecording || clicked.toggleRecording;
                requests.savePreset = requests.savePreset || clicked.savePreset;
                requests.toggleMoves = requests.toggleMoves || clicked.toggleMoves;
            }
            const uint64_t sentBefore = instance_.ParameterCalls();
            LoadDroppedPresets();
            for (const ParamSetting& s : osc_.Poll()) controls_->Apply(s, instance_);
            if (redraw) FollowRamps(playback.HostTime());
            redraw = redraw || instance_.ParameterCalls() != sentBefore;
            if (redraw) DrawPlugin(playback);

            uint32_t areaWidth = 0, areaHeight = 0;
            PictureArea(&areaWidth, &areaHeight);
            if (requests.toggleBackdrop) picture_.SetCheckerBackdrop(!picture_.CheckerBackdrop());
            if (requests.compare && input_.Handle() != 0)
                picture_.ShowTexture(*input_.Describe(), areaWidth, areaHeight, windowWidth, windowHeight);
            else
                picture_.ShowFramebuffer(target_, areaWidth, areaHeight, windowWidth, windowHeight);
            ImGui::Render();
            if (showUi_) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            if (listNow) ListControls(layout, windowWidth, windowHeight);

            if (recorder_.IsRecording()) Record();
            if (requests.snapshot) Snapshot();
            if (requests.savePreset) SavePreset();
            if (requests.toggleMoves) moves_.IsOpen() ? StopMoves() : (void)StartMoves("");
            if (requests.toggleRecording) recorder_.IsRecording() ? StopRecording() : StartRecording();
            if (requests.toggleUi) showUi_ = !showUi_;
            if (requests.toggleFullScreen) ToggleFullScreen(options_.fullscreen >= 0 ? options_.fullscreen : 0);
            const bool last = playback.IsScripted() && shown + 1 >= options_.frames;
            if (last && !options_.screenshot.empty() &&
                !WritePicture(options_.screenshot, WindowPicture::ReadWindow(windowWidth, windowHeight), &error)) {
                Fail(error);
                return 2;
            }
            window_.SwapBuffers();
            timing_.FrameShown();
            if (last || requests.quit || stopAsked) break;
        }
        return 0;
    }

    // Live frames no faster than the screen refreshes, also where swaps do not wait for it.
    void Pace(std::chrono::steady_clock::time_point* frameStart) {
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
        const int rate = mode != nullptr && mode->refreshRate >= 30 ? mode->refreshRate : 60;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate));
        std::this_thread::sleep_until(*frameStart + period);
        *frameStart = std::chrono::steady_clock::now();
    }

    // Where the picture is shown: the window, less the panel beside it when it shows.
    void PictureArea(uint32_t* width, uint32_t* height) const {
        uint32_t windowWidth = 0, windowHeight = 0;
        window_.FramebufferSize(&windowWidth, &windowHeight);
        const uint32_t panel = showUi_ ? PanelWidth(windowWidth, uiScale_) : 0u;
        *width = std::max(1u, windowWidth - panel);
        *height = windowHeight;
    }

    // The plug-in's picture: the input's aspect, as large as its area holds, even sides
    // (so that a recording's H.264 can hold it).
    void RenderSize(uint32_t* width, uint32_t* height) const {
        uint32_t areaWidth = 0, areaHeight = 0;
        PictureArea(&areaWidth, &areaHeight);
        FitInside(pictureWidth_, pictureHeight_, areaWidth, areaHeight, width, height);
    }

    // Whether the panel's layout is worth listing now: new since the last listing (window
    // size, scroll), and unchanged for two frames so that it has settled; or the scripted
    // run's last frame.
    bool LayoutSettled(uint32_t windowWidth, uint32_t windowHeight, bool lastScripted) {
        const std::array<float, 3> key = {static_cast<float>(windowWidth), static_cast<float>(windowHeight),
                                          std::round(panelScroll_)};
        if (key != seenLayout_) {
            seenLayout_ = key;
            sameLayoutFrames_ = 0;
        } else {
            ++sameLayoutFrames_;
        }
        return key != listedLayout_ && (sameLayoutFrames_ >= 2 || lastScripted) && (listedLayout_ = key, true);
    }

    bool Resize(uint32_t width, uint32_t height) {
        std::string error;
        if (!target_.Create(width, height, &error)) {
            Fail(error);
            return false;
        }
        renderWidth_ = width;
        renderHeight_ = height;
        instance_.Resize(target_);
        if (recorder_.IsRecording()) {
            notes_.push_back("the picture changed size, so the recording stopped");
            Tell(notes_.back());
            StopRecording();
        }
        return true;
    }

    bool UploadInput(const Playback& playback) {
        if (playback.PictureSerial() == uploadedSerial_) return true;
        uploadedSerial_ = playback.PictureSerial();
        std::string error;
        if (!input_.Upload(*playback.Picture().picture, options_.pad, options_.pad, &error)) {
            Fail(error);
            return false;
        }
        return true;
    }

    void DrawPanel(const Playback& playback, PanelRequests* requests, PanelLayout* layout) {
        PanelView view;
        view.pluginName = Printable(BoundedText(info_->name, 16));
        view.width = renderWidth_;
        view.height = renderHeight_;
        view.hostTime = playback.HostTime();
        view.paused = playback.IsPaused();
        view.recording = recorder_.IsRecording();
        view.recordingSeconds = recorder_.Seconds();
        view.recordingMoves = moves_.IsOpen();
        view.movedFrames = moves_.Frames();
        if (osc_.IsListening()) view.osc = osc_.Summary();
        view.timing = options_.noTimings ? nullptr : &timing_;
        view.problems = &instance_.Problems();
        view.notes = &notes_;
        uint32_t windowWidth = 0, windowHeight = 0;
        window_.FramebufferSize(&windowWidth, &windowHeight);
        DrawControlPanel(view, *controls_, plugin_, instance_, static_cast<float>(PanelWidth(windowWidth, uiScale_)),
                         requests, layout);
    }

    // The frame's calls, in the order hosts make them: time, beat, process.
    void DrawPlugin(const Playback& playback) {
        instance_.SetFrame(processed_);
        const double time = playback.HostTime();
        if (sendTime_) instance_.SetTime(time);
        if (options_.hasBpm) {
            const double bars = time * options_.bpm / 60.0 / 4.0;
            instance_.SetBeat(options_.bpm, static_cast<float>(bars - std::floor(bars)));
        }
        std::vector<ffgl::Texture*> inputs(inputCount_, input_.Describe());
        instance_.Process(target_, inputs, &timing_);
        if (moves_.IsOpen()) {
            std::string error;
            if (!moves_.Add(time, playback.Picture().sourceSeconds, renderWidth_, renderHeight_, controls_->Held(), &error)) {
                Fail(error);
                notes_.push_back(error);
                moves_.Close();
            }
        }
        controls_->ReleaseEvents(instance_);
        if (options_.verbose) Fail("frame " + std::to_string(processed_) + " at " + Fixed(time) + " s");
        ++processed_;
    }

    // The window, the picture's and the panel's places, then one line per control and
    // which are off screen: scripts and tests find them by it.
    void ListControls(const PanelLayout& layout, uint32_t windowWidth, uint32_t windowHeight) {
        char line[160];
        std::snprintf(line, sizeof line, "window %ux%u", windowWidth, windowHeight);
        Tell(line);
        const PictureRect& placed = picture_.Placed();
        std::snprintf(line, sizeof line, "picture %d,%d %dx%d", placed.x, placed.y, placed.width, placed.height);
        Tell(line);
        std::snprintf(line, sizeof line, "panel %d,%d %dx%d scrolled %d of %d", static_cast<int>(std::lround(layout.x)),
                      static_cast<int>(std::lround(layout.y)), static_cast<int>(std::lround(layout.width)),
                      static_cast<int>(std::lround(layout.height)), static_cast<int>(std::lround(layout.scroll)),
                      static_cast<int>(std::lround(layout.scrollMax)));
        Tell(line);
        for (const DrawnControl& c : layout.controls) {
            std::snprintf(line, sizeof line, "control %u %s %d,%d %dx%d ", c.index, c.kind.c_str(),
                          static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y)),
                          static_cast<int>(std::lround(c.width)), static_cast<int>(std::lround(c.height)));
            Tell(line + Printable(c.name));
        }
        std::string hidden;
        for (const DrawnControl& c : layout.controls)
            if (!layout.Shows(c)) hidden += " " + std::to_string(c.index);
        Tell("off screen (scroll the panel):" + (hidden.empty() ? std::string(" none") : hidden));
        Tell("controls: " + std::to_string(layout.controls.size()));
    }

    void Snapshot() {
        const std::string path = FreshName(options_.outDir, "snapshot", ".png");
        std::string error;
        if (!WritePng(path, target_.ReadBack(), &error)) {
            Fail(error);
            notes_.push_back(error);
            return;
        }
        notes_.push_back("snapshot: " + path);
        Tell(notes_.back());
    }

    // Full screen hides the panel (h shows it); back in a window it is as it was.
    bool ToggleFullScreen(int monitor) {
        if (fullScreen_.IsOn()) {
            fullScreen_.Leave(window_.Window());
            showUi_ = uiBeforeFullScreen_;
            Tell("windowed");
            return true;
        }
        std::string error;
        if (!fullScreen_.Enter(window_.Window(), monitor, &error)) {
            Fail(error);
            notes_.push_back(error);
            return false;
        }
        uiBeforeFullScreen_ = showUi_;
        showUi_ = false;
        Tell("full screen on " + fullScreen_.Description());
        return true;
    }

    // Moves go to `path`, or to a fresh name in --out-dir.
    bool StartMoves(const std::string& path) {
        MovesInput input;
        const auto absolute = [](const std::string& file) {
            std::error_code ec;
            const std::filesystem::path full = std::filesystem::absolute(Utf8Path(file), ec);
            return ec || file.empty() ? file : PathUtf8(full);
        };
        for (const std::string& file : options_.inputs) input.files.push_back(absolute(file));
        input.subject = absolute(options_.subject);
        input.silhouette = absolute(options_.silhouette);
        input.path = options_.subjectPath;
        input.fps = options_.fps;
        const std::string file = path.empty() ? FreshName(options_.outDir, "moves", ".jsonl") : path;
        std::string error;
        if (!moves_.Open(file, identity_, input, params_, &error)) {
            Fail(error);
            notes_.push_back(error);
            return false;
        }
        notes_.push_back("moves: " + file);
        Tell(notes_.back());
        return true;
    }

    void StopMoves() {
        notes_.push_back("moves recorded: " + moves_.Path() + ", " + std::to_string(moves_.Frames()) + " frames");
        moves_.Close();
        Tell(notes_.back());
    }

    // Ramped parameters take their value at this frame's time, as in ffgl_host.
    void FollowRamps(double time) {
        for (const ParameterPlan::Entry& e : plan_.entries) {
            if (!e.ramped) continue;
            ParamSetting s;
            s.index = e.ramp.index;
            s.value = RampValueAt(e.ramp, time);
            controls_->Apply(s, instance_);
        }
    }

    void SavePreset() {
        const std::string path = FreshName(options_.outDir, "preset", ".json");
        std::string error;
        if (!WritePreset(path, identity_, params_, controls_->Held(), &error)) {
            Fail(error);
            notes_.push_back(error);
            return;
        }
        notes_.push_back("preset: " + path);
        Tell(notes_.back());
    }

    // A preset dropped on the window applies whole, or not at all with one line.
    void LoadDroppedPresets() {
        std::vector<std::string> dropped;
        dropped.swap(dropped_);
        for (const std::string& path : dropped) {
            PresetContents preset;
            std::string error;
            if (!ReadPreset(path, identity_, params_, &preset, &error)) {
                Fail(error);
                notes_.push_back(error);
                continue;
            }
            for (const std::string& note : preset.notes) {
                Fail(note);
                notes_.push_back(note);
            }
            for (const ParamSetting& s : preset.settings) controls_->Apply(s, instance_);
            notes_.push_back("loaded preset: " + path);
            Tell(notes_.back());
        }
    }

    static void OnDrop(GLFWwindow* window, int count, const char** paths) {
        auto* run = static_cast<PreviewRun*>(glfwGetWindowUserPointer(window));
        if (run == nullptr) return;
        for (int i = 0; i < count; ++i) run->dropped_.emplace_back(paths[i]);
    }

    void StartRecording() {
        const std::string path = FreshName(options_.outDir, "recording", ".mp4");
        std::string error;
        if (!recorder_.Start(path, renderWidth_, renderHeight_, &error)) {
            Fail(error);
            notes_.push_back(error);
            return;
        }
        notes_.push_back("recording: " + path);
        Tell(notes_.back());
    }

    void Record() { recorder_.Add(target_.ReadBack()); }

    void StopRecording() {
        std::string summary;
        if (!recorder_.Stop(&summary)) {
            Fail(summary);
            notes_.push_back(summary);
            return;
        }
        notes_.push_back("recorded: " + summary);
        Tell(notes_.back());
    }

    // A key pressed and released between two frames (Enter tapped at a low frame rate) is
    // seen by the panel as down for one frame: its key state is read once a frame, and a
    // typed value would otherwise never be taken.
    void HoldTappedKeys() {
        ImGuiIO& io = ImGui::GetIO();
        for (int key : tappedKeys_)
            if (key >= 0 && key < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[key] = true;
        heldKeys_.swap(tappedKeys_);
        tappedKeys_.clear();
        pressedKeys_.clear();
    }
    void ReleaseTappedKeys() {
        ImGuiIO& io = ImGui::GetIO();
        for (int key : heldKeys_)
            if (key >= 0 && key < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[key] = false;
        heldKeys_.clear();
    }

    // Keys ask for what the panel's buttons ask for; typing in a text field is left alone.
    static void OnKey(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
        auto* run = static_cast<PreviewRun*>(glfwGetWindowUserPointer(window));
        if (run == nullptr) return;
        if (action == GLFW_PRESS) run->pressedKeys_.push_back(key);
        if (action == GLFW_RELEASE &&
            std::find(run->pressedKeys_.begin(), run->pressedKeys_.end(), key) != run->pressedKeys_.end())
            run->tappedKeys_.push_back(key);
        if (key == GLFW_KEY_C) run->compareHeld_ = action != GLFW_RELEASE;
        if (action == GLFW_RELEASE || ImGui::GetIO().WantTextInput) return;
        PanelRequests& keys = run->keys_;
        switch (key) {
            case GLFW_KEY_SPACE:
                if (action == GLFW_PRESS) keys.togglePause = true;
                break;
            case GLFW_KEY_RIGHT: keys.step = true; break;
            case GLFW_KEY_S:
                if (action == GLFW_PRESS) keys.snapshot = true;
                break;
            case GLFW_KEY_R:
                if (action == GLFW_PRESS) keys.toggleRecording = true;
                break;
            case GLFW_KEY_F:
                if (action == GLFW_PRESS) keys.toggleFullScreen = true;
                break;
            case GLFW_KEY_M:
                if (action == GLFW_PRESS) keys.toggleMoves = true;
                break;
            case GLFW_KEY_P:
                if (action == GLFW_PRESS) keys.savePreset = true;
                break;
            case GLFW_KEY_H:
                if (action == GLFW_PRESS) keys.toggleUi = true;
                break;
            case GLFW_KEY_B:
                if (action == GLFW_PRESS) keys.toggleBackdrop = true;
                break;
            case GLFW_KEY_ESCAPE: keys.quit = true; break;
            default: break;
        }
    }

    const PreviewOptions& options_;
    PluginLibrary plugin_;
    const ffgl::PluginInfo* info_ = nullptr;
    std::vector<ParamDescription> params_;
    std::vector<ParamSetting> settings_;
    PluginIdentity identity_;
    ParameterPlan plan_;
    std::vector<std::string> dropped_;  // files dropped on the window, not yet read
    MovesWriter moves_;
    OscControl osc_;
    FullScreen fullScreen_;
    bool uiBeforeFullScreen_ = true;
    bool planAfterInstance_ = false;  // a setting names a display name: planned with the instance
    std::unique_ptr<PicturePump> pump_;
    WindowGLContext window_;
    PluginInstance instance_{plugin_};
    std::unique_ptr<ParameterControls> controls_;
    HostFramebuffer target_;
    InputTexture input_;
    WindowPicture picture_;
    FrameTiming timing_;
    Recorder recorder_;
    uint32_t pictureWidth_ = 0, pictureHeight_ = 0;  // the input's, for the aspect
    uint32_t renderWidth_ = 0, renderHeight_ = 0;
    uint32_t inputCount_ = 1;
    bool sendTime_ = false;
    bool showUi_ = true;
    float uiScale_ = 1.0f;
    float panelScroll_ = 0.0f;
    std::array<float, 3> seenLayout_{}, listedLayout_{};
    int sameLayoutFrames_ = 0;
    std::vector<int> pressedKeys_, tappedKeys_, heldKeys_;  // see HoldTappedKeys
    bool compareHeld_ = false;
    PanelRequests keys_;
    uint64_t uploadedSerial_ = 0;
    uint64_t processed_ = 0;
    std::vector<std::string> notes_;
};

}  // namespace

int main(int argc, char** argv) {
    PreviewOptions options;
    CLI::App app;
    ConfigureHostApp(app, "ffgl_preview", QELI_VERSION);
    AddPreviewOptions(app, options);
    const int status = ParseHostCommandLine(app, CommandLineArguments(argc, argv),
                                            [&options] { return PreviewOptionsProblem(options); });
    if (status >= 0) return status;
    // The effect's clock follows host time, as ffgl_host's does when it replays moves: a
    // stretch recorded with m at any moment renders again frame for frame.
    setenv("FX_DEMO_CLOCK", "1", 0);
    std::signal(SIGINT, AskToStop);
    std::signal(SIGTERM, AskToStop);
    PreviewRun run(options);
    return run.Run();
}
