// ffgl_preview in a real window on Xvfb, as a user runs it: a scripted run's screenshot is
// the clip's frame at Mix 0 and ffgl_host's frame at the defaults; the panel holds a
// control of the right kind for every parameter; a GL problem is printed once however
// often it happens; and, driven with xdotool, dragging a slider changes the picture, s
// writes exactly what the window shows, r twice writes a playable video, and closing the
// window ends the run cleanly. Run by ctest under xvfb-run (the tests named *PreviewWindow*).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host_runs.h"
#include "hostkit/plugin_library.h"
#include "hostkit/plugin_parameters.h"
#include "media/image_io.h"
#include "media/video_reader.h"
#include "preview_runs.h"
#include "video_fixtures.h"

namespace {

namespace fs = std::filesystem;

// The mean difference the host tests allow between two renders of one frame.
constexpr double kVideoTolerance = 2.0;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(uint32_t px, uint32_t py) const {
        return static_cast<int>(px) >= x && static_cast<int>(px) < x + width && static_cast<int>(py) >= y &&
               static_cast<int>(py) < y + height;
    }
};

struct ListedControl {
    uint32_t index = 0;
    std::string kind, name;
    Rect rect;
};

// "panel X,Y WxH" and "control INDEX KIND X,Y WxH NAME", as --list-controls prints them.
bool ParsePanel(const std::string& line, Rect* rect) {
    return std::sscanf(line.c_str(), "panel %d,%d %dx%d", &rect->x, &rect->y, &rect->width, &rect->height) == 4;
}

std::vector<ListedControl> ParseControls(const std::vector<std::string>& lines) {
    std::vector<ListedControl> controls;
    for (const std::string& line : lines) {
        ListedControl c;
        char kind[32] = {};
        int consumed = 0;
        if (std::sscanf(line.c_str(), "control %u %31s %d,%d %dx%d %n", &c.index, kind, &c.rect.x, &c.rect.y,
                        &c.rect.width, &c.rect.height, &consumed) != 6)
            continue;
        c.kind = kind;
        c.name = line.substr(static_cast<size_t>(consumed));
        controls.push_back(c);
    }
    return controls;
}

// The colour channels only, premultiplied: the window shows a picture over black.
Image OverBlack(const Image& image) {
    Image over = ToPremultiplied(image);
    for (size_t i = 3; i < over.pixels.size(); i += 4) over.pixels[i] = 255;
    over.premultiplied = false;
    return over;
}

// Mean colour difference inside or outside a rectangle.
double MeanDifferenceWhere(const Image& a, const Image& b, const Rect& rect, bool inside) {
    if (a.width != b.width || a.height != b.height) return 1e9;
    double sum = 0.0;
    size_t count = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            if (rect.Contains(x, y) != inside) continue;
            const size_t at = (size_t{y} * a.width + x) * 4u;
            for (size_t c = 0; c < 3; ++c) sum += std::abs(int{a.pixels[at + c]} - int{b.pixels[at + c]});
            count += 3;
        }
    return count ? sum / static_cast<double>(count) : 1e9;
}

Image Load(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(LoadImageFile(path, &image, &error)) << error;
    return image;
}

// Lines of standard error that report a GL problem or a failed call.
std::vector<std::string> ProblemLines(const std::string& errors) {
    std::vector<std::string> found;
    for (const std::string& line : SplitLines(errors))
        if (line.find("GL ") != std::string::npos || line.find("after ") != std::string::npos ||
            line.find("failed") != std::string::npos || line.find("violation") != std::string::npos)
            found.push_back(line);
    return found;
}

// The clip every scripted run plays, and ffgl_host's render of it at the defaults: made
// once for the suite.
class PreviewWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = FreshTestDir("preview", "window");
        clip_ = dir_ + "/clip.mkv";
        FixtureVideo video;
        video.path = clip_;
        video.width = 160;
        video.height = 120;
        video.millis = EvenMillis(8, 25.0);
        clipError_ = WriteFixtureVideo(video);
        if (!clipError_.empty()) return;
        const HostOutcome host = RunHost(QELI_REAL_PLUGIN, "--input " + clip_ + " --frames 5 --out " + dir_ + "/host --quiet");
        hostStatus_ = host.status;
        hostOutput_ = host.output;
    }

    void SetUp() override { ASSERT_EQ(clipError_, ""); }

    static std::string dir_, clip_, clipError_, hostOutput_;
    static int hostStatus_;
};

std::string PreviewWindowTest::dir_, PreviewWindowTest::clip_, PreviewWindowTest::clipError_,
    PreviewWindowTest::hostOutput_;
int PreviewWindowTest::hostStatus_ = -1;

struct ScriptedCase {
    const char* name;
    std::vector<std::string> params;
    bool againstHost;  // ffgl_host's frame 4; else the clip's own frame 4
};

void PrintTo(const ScriptedCase& c, std::ostream* os) { *os << c.name; }

class PreviewWindowScriptedTest : public PreviewWindowTest, public ::testing::WithParamInterface<ScriptedCase> {};

// Five frames in the window: the fifth picture is the clip's fifth frame given back at
// Mix 0 (with Inertia 0, as in the host's tests: inertia moves a moving picture even
// unmixed), and at the defaults the offline host's fifth frame of the same clip.
TEST_P(PreviewWindowScriptedTest, ScreenshotAfterFiveFramesIsTheExpectedFrame) {
    const ScriptedCase& c = GetParam();
    const std::string shot = dir_ + "/" + c.name + ".png";
    std::vector<std::string> args = {QELI_REAL_PLUGIN, "--input", clip_, "--frames", "5", "--screenshot", shot, "--hide-ui"};
    for (const std::string& p : c.params) args.insert(args.end(), {"--param", p});
    const PreviewOutcome run = RunPreview(args, dir_ + "/" + c.name + ".err");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ProblemLines(run.errors), std::vector<std::string>{});
    const Image screenshot = Load(shot);
    ASSERT_EQ(screenshot.width, 160u);
    ASSERT_EQ(screenshot.height, 120u);
    if (c.againstHost) {
        ASSERT_EQ(hostStatus_, 0) << hostOutput_;
        const Image host = OverBlack(Load(dir_ + "/host/frame_0004.png"));
        EXPECT_LT(MeanDifference(screenshot, host), kVideoTolerance);
    } else {
        const std::vector<VideoFrame> frames = ReadAllFrames(clip_);
        ASSERT_GE(frames.size(), 5u);
        EXPECT_EQ(screenshot.pixels, OverBlack(frames[4].picture).pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, PreviewWindowScriptedTest,
                         ::testing::Values(ScriptedCase{"mix-zero", {"Mix=0", "Inertia=0"}, false},
                                           ScriptedCase{"defaults", {}, true}));

// The probe plug-in has one parameter of each kind; the panel lists a control for each,
// of the kind its type calls for, under the plug-in's display name.
TEST_F(PreviewWindowTest, PanelHasAControlOfTheRightKindForEveryParameter) {
    PluginLibrary probe;
    std::string error;
    ASSERT_TRUE(probe.Load(QELI_PROBE_PLUGIN, &error)) << error;
    ASSERT_TRUE(probe.Initialise());
    const std::vector<ParamDescription> params = DescribeParameters(probe);
    probe.Deinitialise();
    probe.Unload();
    const PreviewOutcome run = RunPreview({QELI_PROBE_PLUGIN, "--size", "480x320", "--frames", "3", "--list-controls"},
                                          dir_ + "/probe-controls.err");
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<ListedControl> controls = ParseControls(run.lines);
    ASSERT_EQ(controls.size(), params.size());
    const char* kinds[][2] = {{"Gain", "slider"}, {"Mischief", "combo"}, {"Caption", "text"}, {"Flood", "checkbox"}};
    for (size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(controls[i].index, params[i].index);
        EXPECT_EQ(controls[i].name, params[i].displayName);
        ASSERT_EQ(params[i].name, kinds[i][0]);
        EXPECT_EQ(controls[i].kind, kinds[i][1]) << params[i].name;
        EXPECT_GT(controls[i].rect.width, 0);
    }
    EXPECT_EQ(controls[0].name, "Gain Amount");
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "controls: " + std::to_string(params.size())),
              run.lines.end());
}

// A plug-in that leaves blending on after every frame: the problem is printed once, not
// once a frame, and fails the run.
TEST_F(PreviewWindowTest, AStateViolationIsPrintedOnceAndFailsTheRun) {
    const PreviewOutcome run = RunPreview({QELI_PROBE_PLUGIN, "--param", "Mischief=blend", "--frames", "6"},
                                          dir_ + "/probe-mischief.err");
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> blend;
    for (const std::string& line : SplitLines(run.errors))
        if (line.find("blending is enabled") != std::string::npos) blend.push_back(line);
    ASSERT_EQ(blend.size(), 1u) << run.errors;
    EXPECT_EQ(blend[0], "ffgl_preview: after process OpenGL (17): blending is enabled (frame 0)");
}

// A live session driven as a user drives it: pause, drag Density, hide the panel, s, r
// twice, then close the window.
TEST_F(PreviewWindowTest, DraggingSnapshotRecordingAndClosingTheWindow) {
    const std::string out = dir_ + "/live";
    fs::create_directories(out);
    PreviewProcess run({QELI_REAL_PLUGIN, "--size", "480x320", "--out-dir", out, "--list-controls"},
                       dir_ + "/live.err");
    const std::string window = FindPreviewWindow(60.0);
    ASSERT_NE(window, "") << run.Stderr();
    ASSERT_NE(run.WaitForLine("controls: ", 60.0), "") << run.Stderr();
    Rect panel;
    ASSERT_TRUE(std::any_of(run.Lines().begin(), run.Lines().end(),
                            [&panel](const std::string& line) { return ParsePanel(line, &panel); }));
    const std::vector<ListedControl> controls = ParseControls(run.Lines());

    // One control per parameter of the real plug-in.
    PluginLibrary plugin;
    std::string error;
    ASSERT_TRUE(plugin.Load(QELI_REAL_PLUGIN, &error)) << error;
    ASSERT_TRUE(plugin.Initialise());
    const size_t parameters = DescribeParameters(plugin).size();
    plugin.Deinitialise();
    plugin.Unload();
    ASSERT_EQ(controls.size(), parameters);
    const auto density = std::find_if(controls.begin(), controls.end(),
                                      [](const ListedControl& c) { return c.name == "Density"; });
    ASSERT_NE(density, controls.end());
    ASSERT_EQ(density->kind, "slider");

    ASSERT_TRUE(Xdotool("windowfocus --sync " + window));
    ASSERT_TRUE(Xdotool("key space"));
    ASSERT_NE(run.WaitForLine("paused at ", 30.0), "") << run.Stderr();
    ASSERT_TRUE(Xdotool("key s"));
    const std::string before = run.WaitForLine("snapshot: ", 30.0);
    ASSERT_NE(before, "") << run.Stderr();
    // The window shows the panel over the picture: the same picture around it, not inside it.
    const Image withPanel = CaptureWindow(window, dir_ + "/live-panel.png");
    const Image first = OverBlack(Load(before.substr(10)));
    ASSERT_EQ(withPanel.width, 480u);
    EXPECT_LT(MeanDifferenceWhere(withPanel, first, panel, false), 0.5);
    EXPECT_GT(MeanDifferenceWhere(withPanel, first, panel, true), 10.0);

    // Density from near its start to near its end.
    const int y = density->rect.y + density->rect.height / 2;
    const int from = density->rect.x + density->rect.width / 10, to = density->rect.x + density->rect.width * 9 / 10;
    ASSERT_TRUE(Xdotool("mousemove --window " + window + " " + std::to_string(from) + " " + std::to_string(y) +
                        " mousedown 1 sleep 0.3 mousemove --window " + window + " " + std::to_string(to) + " " +
                        std::to_string(y) + " sleep 0.3 mouseup 1 sleep 0.3"));
    ASSERT_TRUE(Xdotool("key h sleep 0.3 key s"));
    const std::string after = run.WaitForLine("snapshot: ", 30.0);
    ASSERT_NE(after, "") << run.Stderr();
    Xdotool("sleep 0.5");
    const Image shown = CaptureWindow(window, dir_ + "/live-shown.png");
    const Image second = OverBlack(Load(after.substr(10)));
    EXPECT_GT(MeanDifference(second, first), 5.0) << "dragging Density did not change the picture";
    EXPECT_EQ(shown.pixels, second.pixels) << "the snapshot is not what the window shows";

    ASSERT_TRUE(Xdotool("key r"));
    ASSERT_NE(run.WaitForLine("recording: ", 30.0), "") << run.Stderr();
    Xdotool("sleep 1");
    ASSERT_TRUE(Xdotool("key r"));
    const std::string recorded = run.WaitForLine("recorded: ", 30.0);
    ASSERT_NE(recorded, "") << run.Stderr();
    const std::string video = recorded.substr(10, recorded.find(" (") - 10);
    const std::vector<std::string> probe = SplitLines([&video] {
        std::string text;
        FILE* pipe = popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                            "-of default=nw=1:nk=1 " + video).c_str(), "r");
        char buffer[256];
        size_t n = 0;
        while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        if (pipe != nullptr) pclose(pipe);
        return text;
    }());
    ASSERT_EQ(probe.size(), 1u) << video;
    EXPECT_GT(std::atoi(probe[0].c_str()), 0) << video;

    ASSERT_TRUE(CloseWindow(window));
    EXPECT_EQ(run.Wait(60.0), 0) << run.Stderr();
    EXPECT_EQ(ProblemLines(run.Stderr()), std::vector<std::string>{});
}

}  // namespace
