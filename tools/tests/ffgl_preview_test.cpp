// ffgl_preview without a window: a request it cannot carry out is refused with one line and
// exit status 2 before any window opens (run with no X server at all, so that a window
// would fail differently); --help of both hosts lists every option they take; and the
// picture pump that feeds the window loops its input on one rising timeline, reports a
// damaged pass once and keeps a camera's newest picture.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "ffgl_host/ffgl_host_options.h"
#include "ffgl_preview/control_panel.h"
#include "ffgl_preview/frame_timing.h"
#include "ffgl_preview/parameter_controls.h"
#include "ffgl_preview/picture_pump.h"
#include "ffgl_preview/preview_options.h"
#include "host_runs.h"
#include "preview_runs.h"

namespace {

struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;  // {plugin} is replaced by the real plug-in
    const char* says;                    // part of the one line
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

std::string RefusalName(const ::testing::TestParamInfo<RefusalCase>& param) {
    std::string name = param.param.name;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

class PreviewRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PreviewRefusalTest, OneLineAndExitStatusTwoBeforeAnyWindow) {
    const RefusalCase& c = GetParam();
    const std::string dir = FreshTestDir("preview-refusal", c.name);
    std::ofstream(dir + "/junk.so") << "not a library\n";
    std::ofstream(dir + "/clip.mp4") << "not a video\n";
    std::vector<std::string> args;
    for (std::string a : c.arguments) {
        if (a == "{plugin}") a = QELI_REAL_PLUGIN;
        if (a.rfind("{dir}", 0) == 0) a = dir + a.substr(5);
        args.push_back(a);
    }
    const PreviewOutcome run = RunPreview(args, dir + "/stderr.txt", false);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.lines, std::vector<std::string>{});
    const std::vector<std::string> errors = SplitLines(run.errors);
    ASSERT_EQ(errors.size(), 1u) << run.errors;
    EXPECT_EQ(errors[0].rfind("ffgl_preview: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PreviewRefusalTest,
    ::testing::Values(RefusalCase{"plugin-not-a-library", {"{dir}/junk.so"}, "cannot load"},
                      RefusalCase{"missing-camera", {"{plugin}", "--camera", "{dir}/video9"}, "cannot open camera"},
                      RefusalCase{"input-not-a-video", {"{plugin}", "--input", "{dir}/clip.mp4"}, "clip.mp4"},
                      RefusalCase{"missing-picture", {"{plugin}", "--input", "{dir}/none.png"}, "none.png"},
                      RefusalCase{"above-range", {"{plugin}", "--param", "Density=1000"}, "takes 20..300, got 1000"},
                      RefusalCase{"below-range", {"{plugin}", "--param", "Density=-5"}, "takes 20..300, got -5"},
                      RefusalCase{"size-zero", {"{plugin}", "--size", "0x0"}, "(see ffgl_preview --help)"},
                      RefusalCase{"unknown-option", {"{plugin}", "--wobble"}, "(see ffgl_preview --help)"}),
    RefusalName);

std::string HelpOf(const std::string& program) {
    std::string text;
    FILE* pipe = popen((program + " --help").c_str(), "r");
    char buffer[4096];
    size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int raw = pipe != nullptr ? pclose(pipe) : -1;
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << program;
    return text;
}

// Every option each program registers, read from the parser itself, is in its --help.
TEST(HostHelpTest, BothHostsListEveryOptionTheyTake) {
    struct Program {
        std::string path;
        std::function<void(CLI::App&)> add;
    };
    Options hostOptions;
    PreviewOptions previewOptions;
    const Program programs[] = {
        {QELI_FFGL_HOST, [&hostOptions](CLI::App& app) { AddFfglHostOptions(app, hostOptions); }},
        {QELI_FFGL_PREVIEW, [&previewOptions](CLI::App& app) { AddPreviewOptions(app, previewOptions); }},
    };
    std::vector<std::vector<std::string>> names;
    for (const Program& program : programs) {
        CLI::App app;
        ConfigureHostApp(app, "host", "0");
        program.add(app);
        const std::string help = HelpOf(program.path);
        names.emplace_back();
        for (const CLI::Option* option : app.get_options()) {
            std::vector<std::string> spellings;
            for (const std::string& name : option->get_lnames()) spellings.push_back("--" + name);
            for (const std::string& name : option->get_snames()) spellings.push_back("-" + name);
            if (option->get_positional()) spellings.push_back(option->get_name());
            ASSERT_FALSE(spellings.empty());
            for (const std::string& spelling : spellings) {
                EXPECT_NE(help.find(spelling), std::string::npos) << program.path << " --help lacks " << spelling;
                names.back().push_back(spelling);
            }
        }
        EXPECT_GT(names.back().size(), 15u) << program.path;
    }
    // What the hosts share is spelled the same in both.
    for (const char* shared : {"PLUGIN", "--param", "--input", "--size", "--fps", "--start", "--start-time", "--bpm",
                               "--pad", "--subject", "--silhouette", "--path", "--verbose", "--frames"}) {
        for (const std::vector<std::string>& list : names)
            EXPECT_NE(std::find(list.begin(), list.end(), shared), list.end()) << shared;
    }
}

// A source of numbered pictures at a fixed step, for the pump.
class CountingSource : public PictureSource {
public:
    CountingSource(int pictures, double first, double step, int failAt = -1, bool loops = true, bool live = false)
        : pictures_(pictures), first_(first), step_(step), failAt_(failAt), loops_(loops), live_(live) {
        width_ = height_ = 1;
    }

    Result Read(TimedPicture* picture, std::string* error) override {
        if (next_ == failAt_) {
            *error = live_ ? "stopped" : "damaged at picture " + std::to_string(next_);
            return Result::kError;
        }
        if (next_ >= pictures_) return Result::kEnd;
        auto image = std::make_shared<Image>();
        image->width = static_cast<uint32_t>(next_);  // which picture it is
        picture->picture = image;
        picture->seconds = first_ + step_ * next_;
        ++next_;
        return Result::kPicture;
    }
    bool Rewind(std::string* error) override {
        error->clear();
        next_ = 0;
        ++rewinds;
        return loops_;
    }
    bool IsLive() const override { return live_; }

    std::atomic<int> rewinds{0};

private:
    int pictures_;
    double first_, step_;
    int failAt_;
    bool loops_, live_;
    int next_ = 0;
};

std::vector<double> TakeTimes(PicturePump& pump, size_t count, std::vector<uint32_t>* which = nullptr) {
    std::vector<double> times;
    TimedPicture picture;
    while (times.size() < count && pump.TakeNext(&picture, true)) {
        times.push_back(picture.seconds);
        if (which != nullptr) which->push_back(picture.picture->width);
    }
    return times;
}

// Three pictures from 0.5 s, looped: the time goes on rising by the picture step.
TEST(PicturePumpTest, LoopsOnOneRisingTimeline) {
    PicturePump pump(std::make_unique<CountingSource>(3, 0.5, 0.1));
    std::string error;
    ASSERT_TRUE(pump.Start(&error)) << error;
    std::vector<uint32_t> which;
    const std::vector<double> times = TakeTimes(pump, 8, &which);
    ASSERT_EQ(times.size(), 8u);
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], 0.5 + 0.1 * static_cast<double>(i), 1e-9) << i;
        EXPECT_EQ(which[i], i % 3) << i;
    }
    EXPECT_EQ(pump.TakeProblem(), "");
}

// Damage in every pass ends that pass: reported once, and the loop goes on from the start.
TEST(PicturePumpTest, ADamagedPassIsReportedOnceAndTheLoopGoesOn) {
    PicturePump pump(std::make_unique<CountingSource>(5, 0.0, 0.04, 2));
    std::string error;
    ASSERT_TRUE(pump.Start(&error)) << error;
    std::vector<uint32_t> which;
    const std::vector<double> times = TakeTimes(pump, 6, &which);
    EXPECT_EQ(which, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.04, 1e-9) << i;
    EXPECT_EQ(pump.TakeProblem(), "damaged at picture 2");
    TakeTimes(pump, 4);
    EXPECT_EQ(pump.TakeProblem(), "");
}

// A single still is given once and then stays; an input that fails at once is refused.
TEST(PicturePumpTest, AStillStaysAndAnInputWithoutPicturesIsRefused) {
    PicturePump still(std::make_unique<CountingSource>(1, 0.0, 0.0, -1, false));
    std::string error;
    ASSERT_TRUE(still.Start(&error)) << error;
    EXPECT_EQ(TakeTimes(still, 5).size(), 1u);
    PicturePump broken(std::make_unique<CountingSource>(3, 0.0, 0.1, 0));
    EXPECT_FALSE(broken.Start(&error));
    EXPECT_EQ(error, "damaged at picture 0");
}

// A camera's pictures do not wait for the window: the oldest give way, the newest is shown.
TEST(PicturePumpTest, ACamerasNewestPictureIsKept) {
    auto source = std::make_unique<CountingSource>(1000, 0.0, 0.01, 40, false, true);
    PicturePump pump(std::move(source), 4);
    std::string error;
    ASSERT_TRUE(pump.Start(&error)) << error;
    std::string problem;
    for (int i = 0; i < 500 && problem.empty(); ++i) {
        problem = pump.TakeProblem();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(problem, "stopped");
    TimedPicture newest;
    ASSERT_TRUE(pump.TakeNewest(&newest));
    EXPECT_EQ(newest.picture->width, 39u);
    EXPECT_FALSE(pump.TakeNext(&newest, true));
}

// Due pictures: the newest one whose time has come, the ones before it dropped.
TEST(PicturePumpTest, TheNewestDuePictureIsTakenAndOlderOnesDropped) {
    auto source = std::make_unique<CountingSource>(3, 0.0, 0.1, -1, false);
    CountingSource& watched = *source;
    PicturePump pump(std::move(source));
    std::string error;
    ASSERT_TRUE(pump.Start(&error)) << error;
    for (int i = 0; i < 1000 && watched.rewinds == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(watched.rewinds, 1);  // all three are queued
    TimedPicture picture;
    EXPECT_TRUE(pump.TakeDue(0.15, &picture));
    EXPECT_EQ(picture.picture->width, 1u);
    EXPECT_FALSE(pump.TakeDue(0.15, &picture));
    EXPECT_TRUE(pump.TakeDue(0.2, &picture));
    EXPECT_EQ(picture.picture->width, 2u);
}

// A slider's value is shown with about a hundred steps of its range, never six decimals.
TEST(PreviewValuesTest, PrecisionSuitsTheRange) {
    struct Case {
        float low, high;
        const char* format;
    } cases[] = {{20.0f, 300.0f, "%.0f"}, {0.0f, 180.0f, "%.0f"}, {0.0f, 1.0f, "%.2f"}, {0.0f, 0.99f, "%.2f"},
                 {0.0f, 2.0f, "%.2f"},    {0.0f, 10.0f, "%.1f"},  {0.0f, 0.001f, "%.5f"}, {1.0f, 1.0f, "%.3f"}};
    for (const Case& c : cases) EXPECT_EQ(ValueFormat(c.low, c.high), c.format) << c.low << ".." << c.high;
}

// One 3.5 s frame (a resize) among 300 ms frames leaves the 300 ms line in the graph's
// upper part; fast frames keep the 16.7 and 33.3 ms lines on it.
TEST(PreviewGraphTest, OneLongFrameDoesNotSetTheScale) {
    std::vector<float> cpu(FrameTiming::kHistory, 300.0f), gpu(FrameTiming::kHistory, 280.0f);
    cpu[100] = 3500.0f;
    gpu[100] = 3400.0f;
    const float top = GraphTopFor(cpu, gpu);
    EXPECT_GE(top, 300.0f);
    EXPECT_LE(top, 400.0f);
    EXPECT_GE(GraphTopFor(std::vector<float>(50, 2.0f), {}), 34.0f);
    EXPECT_GE(GraphTopFor({}, {}), 34.0f);
}

// The panel leaves the picture a place beside it however narrow the window.
TEST(PreviewPanelTest, ThePanelLeavesThePictureAPlace) {
    EXPECT_EQ(PanelWidth(1920, 1.0f), 380u);
    EXPECT_EQ(PanelWidth(1920, 2.0f), 760u);
    EXPECT_LE(PanelWidth(320, 1.0f), 192u);
    EXPECT_GT(PanelTallest(22, 2.0f), PanelTallest(22, 1.0f));
}

}  // namespace
