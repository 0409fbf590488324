// ffgl_preview in a real window on Xvfb, as a user runs it: a scripted run's screenshot is
// the clip's frame at Mix 0 and ffgl_host's frame at the defaults; the panel holds a
// control of the right kind for every parameter; a GL problem is printed once however
// often it happens; and, driven with xdotool, dragging a slider changes the picture, s
// writes exactly what the window shows, r twice writes a playable video, and closing the
// window ends the run cleanly. Run by ctest under xvfb-run (the tests named *PreviewWindow*).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host_runs.h"
#include "hostkit/plugin_library.h"
#include "hostkit/plugin_parameters.h"
#include "media/contact_sheet.h"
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

// "panel X,Y WxH ...", "picture X,Y WxH" and "control INDEX KIND X,Y WxH NAME", as
// --list-controls prints them.
bool ParsePanel(const std::string& line, Rect* rect) {
    return std::sscanf(line.c_str(), "panel %d,%d %dx%d", &rect->x, &rect->y, &rect->width, &rect->height) == 4;
}
bool ParsePicture(const std::string& line, Rect* rect) {
    return std::sscanf(line.c_str(), "picture %d,%d %dx%d", &rect->x, &rect->y, &rect->width, &rect->height) == 4;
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

// The part of `image` inside `rect`.
Image Crop(const Image& image, const Rect& rect) {
    Image part;
    if (rect.x < 0 || rect.y < 0 || rect.x + rect.width > static_cast<int>(image.width) ||
        rect.y + rect.height > static_cast<int>(image.height))
        return part;
    part.width = static_cast<uint32_t>(rect.width);
    part.height = static_cast<uint32_t>(rect.height);
    for (int y = 0; y < rect.height; ++y) {
        const auto row = image.pixels.begin() + ((static_cast<size_t>(rect.y + y) * image.width + rect.x) * 4u);
        part.pixels.insert(part.pixels.end(), row, row + static_cast<std::ptrdiff_t>(rect.width) * 4);
    }
    return part;
}

// Where the window shows a picture of w x h: centred, as the preview fits it, when it
// has the whole window.
Rect Centred(const Image& window, uint32_t w, uint32_t h) {
    const int bottom = (static_cast<int>(window.height) - static_cast<int>(h)) / 2;
    return Rect{(static_cast<int>(window.width) - static_cast<int>(w)) / 2,
                static_cast<int>(window.height) - bottom - static_cast<int>(h), static_cast<int>(w),
                static_cast<int>(h)};
}

// One listing of --list-controls: the window, the picture, the panel and its scroll, the
// controls, and which of them it says are off screen.
struct Listing {
    int windowWidth = 0, windowHeight = 0;
    Rect picture, panel;
    int scroll = -1, scrollMax = -1;
    std::vector<ListedControl> controls;
    std::vector<uint32_t> offScreen;
    bool complete = false;
};

// The listings in `lines`, in order.
std::vector<Listing> ParseListings(const std::vector<std::string>& lines) {
    std::vector<Listing> listings;
    for (const std::string& line : lines) {
        int w = 0, h = 0;
        if (std::sscanf(line.c_str(), "window %dx%d", &w, &h) == 2) {
            listings.emplace_back();
            listings.back().windowWidth = w;
            listings.back().windowHeight = h;
            continue;
        }
        if (listings.empty()) continue;
        Listing& l = listings.back();
        if (ParsePicture(line, &l.picture)) continue;
        if (ParsePanel(line, &l.panel)) {
            std::sscanf(line.c_str(), "panel %*d,%*d %*dx%*d scrolled %d of %d", &l.scroll, &l.scrollMax);
            continue;
        }
        const std::vector<ListedControl> one = ParseControls({line});
        if (!one.empty()) l.controls.push_back(one[0]);
        const std::string off = "off screen (scroll the panel):";
        if (line.rfind(off, 0) == 0) {
            std::istringstream words(line.substr(off.size()));
            for (std::string word; words >> word;)
                if (word != "none") l.offScreen.push_back(static_cast<uint32_t>(std::stoul(word)));
        }
        if (line.rfind("controls: ", 0) == 0) l.complete = true;
    }
    return listings;
}

bool Inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Waits for the next complete listing whose window is w x h and that `accept` takes.
Listing WaitForListing(PreviewProcess& run, int w, int h, const std::function<bool(const Listing&)>& accept,
                       double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t seen = 0;
    while (std::chrono::steady_clock::now() < end) {
        run.WaitForLine("controls: ", 1.0);
        const std::vector<Listing> listings = ParseListings(run.Lines());
        for (; seen < listings.size(); ++seen) {
            const Listing& l = listings[seen];
            if (!l.complete) break;
            if (l.windowWidth == w && l.windowHeight == h && accept(l)) return l;
        }
    }
    return Listing{};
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
    const std::vector<Listing> listings = ParseListings(run.Lines());
    ASSERT_FALSE(listings.empty());
    const Rect panel = listings[0].panel, picture = listings[0].picture;
    const std::vector<ListedControl> controls = listings[0].controls;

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
    // The window shows the panel beside the picture, which it leaves whole: the picture at
    // its own size where the listing placed it, left of the panel.
    const Image withPanel = CaptureWindow(window, dir_ + "/live-panel.png");
    const Image first = OverBlack(Load(before.substr(10)));
    ASSERT_EQ(first.width, 480u);
    ASSERT_EQ(picture.width, 480);
    ASSERT_EQ(picture.height, 320);
    EXPECT_LE(picture.x + picture.width, panel.x);
    EXPECT_LT(MeanDifference(Crop(withPanel, picture), first), 0.5);

    // Density from near its start to near its end.
    const int y = density->rect.y + density->rect.height / 2;
    const int from = density->rect.x + density->rect.width / 10, to = density->rect.x + density->rect.width * 9 / 10;
    ASSERT_TRUE(Xdotool("mousemove --window " + window + " " + std::to_string(from) + " " + std::to_string(y) +
                        " mousedown 1 sleep 0.3 mousemove --window " + window + " " + std::to_string(to) + " " +
                        std::to_string(y) + " sleep 0.3 mouseup 1 sleep 0.3"));
    ASSERT_TRUE(Xdotool("key s"));
    const std::string dragged = run.WaitForLine("snapshot: ", 30.0);
    ASSERT_NE(dragged, "") << run.Stderr();
    EXPECT_GT(MeanDifference(OverBlack(Load(dragged.substr(10))), first), 5.0)
        << "dragging Density did not change the picture";
    ASSERT_TRUE(Xdotool("key h sleep 0.5 key s"));
    const std::string after = run.WaitForLine("snapshot: ", 30.0);
    ASSERT_NE(after, "") << run.Stderr();
    Xdotool("sleep 0.5");
    // Without the panel the picture has the whole window, centred in it.
    const Image shown = CaptureWindow(window, dir_ + "/live-shown.png");
    const Image second = OverBlack(Load(after.substr(10)));
    EXPECT_NEAR(static_cast<double>(second.width) / second.height, 1.5, 0.01) << "the picture lost its aspect";
    EXPECT_GT(second.width, first.width) << "the picture did not take the panel's place";
    EXPECT_EQ(Crop(shown, Centred(shown, second.width, second.height)).pixels, second.pixels)
        << "the snapshot is not what the window shows";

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

// A first run with no options: the window opens with the picture beside the panel, every
// control in sight, under the names hosts show; the picture is ffgl_host's at the defaults.
TEST_F(PreviewWindowTest, AFirstRunShowsThePictureAndEveryControl) {
    const std::string shot = dir_ + "/first-run.png";
    const PreviewOutcome run =
        RunPreview({QELI_REAL_PLUGIN, "--frames", "4", "--screenshot", shot, "--list-controls"}, dir_ + "/first-run.err");
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<Listing> listings = ParseListings(run.lines);
    ASSERT_FALSE(listings.empty());
    const Listing& l = listings.back();
    ASSERT_TRUE(l.complete);
    const Rect window{0, 0, l.windowWidth, l.windowHeight};
    EXPECT_EQ(l.picture.width, 320);
    EXPECT_EQ(l.picture.height, 180);
    EXPECT_LE(l.picture.x + l.picture.width, l.panel.x) << "the panel covers the picture";
    ASSERT_EQ(l.controls.size(), 22u);
    EXPECT_EQ(l.offScreen, std::vector<uint32_t>{});
    for (const ListedControl& c : l.controls) {
        EXPECT_TRUE(Inside(c.rect, window)) << c.name;
        EXPECT_TRUE(Inside(c.rect, l.panel)) << c.name;
    }
    EXPECT_TRUE(std::any_of(l.controls.begin(), l.controls.end(), [](const ListedControl& c) { return c.name == "Volume 3D"; }))
        << "the panel does not show the plug-in's display names";

    const std::string host = dir_ + "/first-run-host";
    const HostOutcome hosted = RunHost(QELI_REAL_PLUGIN, "--frames 4 --out " + host + " --quiet");
    ASSERT_EQ(hosted.status, 0) << hosted.output;
    const Image screenshot = Load(shot);
    ASSERT_EQ(static_cast<int>(screenshot.width), l.windowWidth);
    EXPECT_LT(MeanDifference(Crop(screenshot, l.picture), OverBlack(Load(host + "/frame_0003.png"))), kVideoTolerance);
    // The panel is drawn where it was listed: not the black around the picture.
    EXPECT_GT(MeanDifferenceWhere(screenshot, Image{screenshot.width, screenshot.height, 
                                  std::vector<uint8_t>(screenshot.pixels.size(), 0), false}, l.panel, true), 5.0);
}

// The window made small, then large, as a user drags its corner: at 1200x500 the controls
// that do not fit are listed as off screen and come into sight when the panel is scrolled;
// at 1920x1080 every one is in sight at once.
TEST_F(PreviewWindowTest, EveryControlCanBeReachedAtEverySize) {
    PreviewProcess run({QELI_REAL_PLUGIN, "--list-controls"}, dir_ + "/sizes.err");
    const std::string window = FindPreviewWindow(60.0);
    ASSERT_NE(window, "") << run.Stderr();
    ASSERT_NE(run.WaitForLine("controls: ", 60.0), "") << run.Stderr();

    ASSERT_TRUE(Xdotool("windowsize " + window + " 1200 500"));
    const Listing small = WaitForListing(run, 1200, 500, [](const Listing&) { return true; }, 60.0);
    ASSERT_TRUE(small.complete) << run.Stderr();
    ASSERT_EQ(small.controls.size(), 22u);
    ASSERT_FALSE(small.offScreen.empty()) << "22 controls fit 500 pixels?";
    EXPECT_GT(small.scrollMax, 0);
    const Rect smallWindow{0, 0, 1200, 500};
    for (const ListedControl& c : small.controls) {
        const bool listedOff = std::find(small.offScreen.begin(), small.offScreen.end(), c.index) != small.offScreen.end();
        EXPECT_EQ(listedOff, !Inside(c.rect, smallWindow) || !Inside(c.rect, small.panel)) << c.name;
        // What is below the panel's edge is at most one full scroll away.
        EXPECT_LE(c.rect.y + c.rect.height, 500 + small.scrollMax) << c.name;
    }
    EXPECT_LE(small.picture.x + small.picture.width, small.panel.x);

    // The wheel over the panel scrolls it to its end.
    const std::string over = std::to_string(small.panel.x + small.panel.width / 2) + " 250";
    ASSERT_TRUE(Xdotool("mousemove --window " + window + " " + over + " click --repeat 40 --delay 30 5"));
    const Listing scrolled = WaitForListing(
        run, 1200, 500, [](const Listing& l) { return l.scroll > 0 && l.scroll == l.scrollMax; }, 60.0);
    ASSERT_TRUE(scrolled.complete) << run.Stderr();
    ASSERT_EQ(scrolled.controls.size(), 22u);
    for (uint32_t index : small.offScreen) {
        EXPECT_EQ(std::find(scrolled.offScreen.begin(), scrolled.offScreen.end(), index), scrolled.offScreen.end())
            << "control " << index << " stays off screen after scrolling";
        EXPECT_TRUE(Inside(scrolled.controls[index].rect, smallWindow)) << scrolled.controls[index].name;
    }

    ASSERT_TRUE(Xdotool("windowsize " + window + " 1920 1080"));
    const Listing large = WaitForListing(run, 1920, 1080, [](const Listing&) { return true; }, 60.0);
    ASSERT_TRUE(large.complete) << run.Stderr();
    EXPECT_EQ(large.offScreen, std::vector<uint32_t>{});
    const Rect largeWindow{0, 0, 1920, 1080};
    for (const ListedControl& c : large.controls) EXPECT_TRUE(Inside(c.rect, largeWindow)) << c.name;
    EXPECT_LE(large.picture.x + large.picture.width, large.panel.x);
    EXPECT_GT(large.picture.width, small.picture.width) << "the picture did not grow with the window";

    ASSERT_TRUE(CloseWindow(window));
    EXPECT_EQ(run.Wait(60.0), 0) << run.Stderr();
    EXPECT_EQ(ProblemLines(run.Stderr()), std::vector<std::string>{});
}

// The generated test picture's bottom-right corner is clear: over black it is black, over
// the checkerboard it shows the sheets' greys, counted from the picture's top-left corner.
Image OverChecker(const Image& straight) {
    const Image pm = ToPremultiplied(straight);
    Image over = pm;
    over.premultiplied = false;
    for (uint32_t y = 0; y < pm.height; ++y)
        for (uint32_t x = 0; x < pm.width; ++x) {
            const size_t at = (size_t{y} * pm.width + x) * 4u;
            const double grey = ((x / kCheckerSquare + y / kCheckerSquare) % 2u) == 0u ? kCheckerLight : kCheckerDark;
            for (size_t c = 0; c < 3; ++c)
                over.pixels[at + c] = static_cast<uint8_t>(
                    std::lround(pm.pixels[at + c] + (255.0 - pm.pixels[at + 3]) * grey / 255.0));
            over.pixels[at + 3] = 255;
        }
    return over;
}

TEST_F(PreviewWindowTest, TransparencyShowsOverTheCheckerboardAndBSwitchesIt) {
    const std::string shot = dir_ + "/checker.png";
    const PreviewOutcome run = RunPreview(
        {QELI_PROBE_PLUGIN, "--backdrop", "checker", "--hide-ui", "--frames", "2", "--screenshot", shot},
        dir_ + "/checker.err");
    ASSERT_EQ(run.status, 0) << run.errors;
    const Image screenshot = Load(shot);
    const Image expected = OverChecker(MakeTestPicture(320, 180));
    ASSERT_EQ(screenshot.width, 320u);
    EXPECT_LT(MeanDifference(screenshot, expected), 0.5);
    EXPECT_GT(MeanDifference(screenshot, OverBlack(MakeTestPicture(320, 180))), 1.0) << "no checkerboard";

    // Live: b switches between black and the checkerboard.
    PreviewProcess live({QELI_PROBE_PLUGIN, "--hide-ui"}, dir_ + "/checker-live.err");
    const std::string window = FindPreviewWindow(60.0);
    ASSERT_NE(window, "") << live.Stderr();
    Xdotool("sleep 1");
    const Image black = CaptureWindow(window, dir_ + "/checker-black.png");
    ASSERT_TRUE(Xdotool("windowfocus --sync " + window + " key b sleep 0.5"));
    const Image checker = CaptureWindow(window, dir_ + "/checker-live.png");
    EXPECT_LT(MeanDifference(black, OverBlack(MakeTestPicture(320, 180))), 0.5);
    EXPECT_LT(MeanDifference(checker, expected), 0.5);
    ASSERT_TRUE(CloseWindow(window));
    EXPECT_EQ(live.Wait(60.0), 0) << live.Stderr();
}

// With --no-timings a screenshot with the panel is the same at every run: nothing in it
// depends on how fast the machine was.
TEST_F(PreviewWindowTest, WithoutTimingsTheScreenshotIsTheSameEveryRun) {
    std::vector<std::vector<uint8_t>> shots;
    for (int run = 0; run < 2; ++run) {
        const std::string shot = dir_ + "/steady-" + std::to_string(run) + ".png";
        const PreviewOutcome outcome = RunPreview({QELI_PROBE_PLUGIN, "--no-timings", "--frames", "8", "--screenshot", shot},
                                                  dir_ + "/steady.err");
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
        shots.push_back(Load(shot).pixels);
    }
    EXPECT_EQ(shots[0], shots[1]);
}

// A value typed into a field and confirmed with Enter reaches the plug-in, also when Enter
// is pressed and released between two frames, as a quick tap is at a low frame rate (and
// as xdotool sends it: both at once).
TEST_F(PreviewWindowTest, ATypedValueConfirmedByATappedEnterReachesThePlugin) {
    PreviewProcess run({QELI_PROBE_PLUGIN, "--size", "480x320", "--list-controls"}, dir_ + "/typed.err");
    const std::string window = FindPreviewWindow(60.0);
    ASSERT_NE(window, "") << run.Stderr();
    ASSERT_NE(run.WaitForLine("controls: ", 60.0), "") << run.Stderr();
    const std::vector<Listing> listings = ParseListings(run.Lines());
    ASSERT_FALSE(listings.empty());
    const auto caption = std::find_if(listings[0].controls.begin(), listings[0].controls.end(),
                                      [](const ListedControl& c) { return c.kind == "text"; });
    ASSERT_NE(caption, listings[0].controls.end());
    const std::string at = std::to_string(caption->rect.x + caption->rect.width / 2) + " " +
                           std::to_string(caption->rect.y + caption->rect.height / 2);
    ASSERT_TRUE(Xdotool("windowfocus --sync " + window + " mousemove --window " + window + " " + at +
                        " click 1 sleep 0.3 type --delay 50 tapped"));
    ASSERT_TRUE(Xdotool("sleep 0.3 key --delay 0 Return sleep 1"));
    ASSERT_TRUE(CloseWindow(window));
    EXPECT_EQ(run.Wait(60.0), 0) << run.Stderr();
    EXPECT_NE(run.Stderr().find("plugin log: caption tapped"), std::string::npos) << run.Stderr();
}

}  // namespace
