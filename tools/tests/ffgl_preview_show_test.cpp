// Playing a show in the preview and rendering it again in ffgl_host: a preset saved with p
// renders in the host as the preview showed it; a scripted run with a ramp and OSC
// messages sent mid-run records moves whose replay at the recorded size is the preview's
// picture bit for bit, and at twice the size sends the plug-in the recorded values
// (the probe plug-in logs them); OSC listens on localhost and counts what it refuses.
// Tests whose names hold "PreviewWindow" run under xvfb-run; the rest need no display.
#include <gtest/gtest.h>

#include <lo/lo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ffgl_preview/osc_control.h"
#include "host_runs.h"
#include "hostkit/plugin_library.h"
#include "hostkit/plugin_parameters.h"
#include "media/image_io.h"
#include "preview_runs.h"
#include "video_fixtures.h"

namespace {

namespace fs = std::filesystem;

std::vector<ParamDescription> ProbeParameters() {
    PluginLibrary probe;
    std::string error;
    EXPECT_TRUE(probe.Load(QELI_PROBE_PLUGIN, &error)) << error;
    EXPECT_TRUE(probe.Initialise());
    std::vector<ParamDescription> params = DescribeParameters(probe);
    probe.Deinitialise();
    probe.Unload();
    return params;
}

// The colour channels, as the window shows them over black: a screenshot against a
// premultiplied (--raw-png) frame of the host.
std::vector<uint8_t> Colours(const Image& image) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < image.pixels.size(); ++i)
        if (i % 4 != 3) rgb.push_back(image.pixels[i]);
    return rgb;
}

Image Load(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(LoadImageFile(path, &image, &error)) << error;
    return image;
}

// A UDP port nobody listens on now.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The probe's "process gain G mischief M flood F" lines, as written.
std::vector<std::string> ProcessLines(const std::string& output) {
    std::vector<std::string> found;
    for (const std::string& line : SplitLines(output))
        if (line.rfind("plugin log: process ", 0) == 0) found.push_back(line);
    return found;
}

// Waits until standard error holds `text` (the preview's --verbose frame lines).
bool WaitForError(const PreviewProcess& run, const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (run.Stderr().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<nlohmann::json> MovedFrames(const std::string& path) {
    std::vector<nlohmann::json> frames;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) frames.push_back(nlohmann::json::parse(line));
    return frames;
}

class PreviewWindowShowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = FreshTestDir("preview", "show");
        clip_ = dir_ + "/clip.mkv";
        FixtureVideo video;
        video.path = clip_;
        video.width = 160;
        video.height = 120;
        video.millis = EvenMillis(10, 25.0);
        clipError_ = WriteFixtureVideo(video);
        // The host renders with the effect's clock on host time, as the preview runs it.
        setenv("FX_DEMO_CLOCK", "1", 1);
    }
    void SetUp() override { ASSERT_EQ(clipError_, ""); }

    static std::string dir_, clip_, clipError_;
};
std::string PreviewWindowShowTest::dir_, PreviewWindowShowTest::clip_, PreviewWindowShowTest::clipError_;

// The look found live, saved with p while the run plays; ffgl_host with that preset gives
// the preview's last picture.
TEST_F(PreviewWindowShowTest, APresetSavedWithPRendersInTheHostAsThePreviewShowedIt) {
    const std::string out = dir_ + "/p";
    fs::create_directories(out);
    const std::string shot = out + "/shot.png";
    PreviewProcess run({QELI_REAL_PLUGIN, "--input", clip_, "--frames", "10", "--screenshot", shot, "--hide-ui",
                        "--out-dir", out, "--param", "Density=70", "--param", "Tint=0.7", "--param",
                        "Material=Sparks", "--param", "Studio_3D=0.4"},
                       out + "/preview.err");
    const std::string window = FindPreviewWindow(60.0);
    ASSERT_NE(window, "") << run.Stderr();
    ASSERT_TRUE(Xdotool("windowfocus --sync " + window));
    ASSERT_TRUE(Xdotool("key p"));
    const std::string saved = run.WaitForLine("preset: ", 60.0);
    ASSERT_NE(saved, "") << run.Stderr();
    ASSERT_EQ(run.Wait(120.0), 0) << run.Stderr();
    const std::string preset = saved.substr(8);
    const nlohmann::json look = nlohmann::json::parse(std::ifstream(preset), nullptr, false);
    EXPECT_EQ(look["plugin"]["id"], "QL19");
    EXPECT_EQ(look["parameters"]["Density"], 70);
    EXPECT_EQ(look["parameters"]["Material"], "Sparks");

    const HostOutcome host = RunHostWithin(QELI_REAL_PLUGIN,
                                           {"--input", clip_, "--frames", "10", "--preset", preset, "--raw-png",
                                            "--out", out + "/host", "-q"},
                                           300.0);
    ASSERT_EQ(host.status, 0) << host.output;
    const Image screenshot = Load(shot), frame = Load(out + "/host/frame_0009.png");
    ASSERT_EQ(screenshot.width, frame.width);
    ASSERT_EQ(screenshot.height, frame.height);
    EXPECT_TRUE(Colours(screenshot) == Colours(frame));
}

// Forty frames over a ten-frame clip (which loops), Density ramped and OSC messages sent
// mid-run: the moves replay in ffgl_host to the preview's very picture.
TEST_F(PreviewWindowShowTest, MovesWithARampAndOscReplayBitForBitAtTheRecordedSize) {
    const std::string out = dir_ + "/moves";
    fs::create_directories(out);
    const std::string shot = out + "/shot.png", moves = out + "/show.jsonl";
    const int port = FreePort();
    PreviewProcess run({QELI_REAL_PLUGIN, "--input", clip_, "--frames", "40", "--screenshot", shot, "--hide-ui",
                        "--moves", moves, "--osc", std::to_string(port), "--param", "Density=40@0,200@1", "-v"},
                       out + "/preview.err");
    const std::string listening = run.WaitForLine("osc: listening on ", 60.0);
    EXPECT_EQ(listening, "osc: listening on 127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(WaitForError(run, "frame 5 at", 120.0)) << run.Stderr();
    lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
    lo_send(to, "/Tint", "f", 0.7f);
    lo_send(to, "/Material", "s", "Sparks");
    lo_send(to, "/Volume_3D/normalized", "f", 0.5f);
    lo_send(to, "/Nothing", "f", 1.0f);
    lo_send(to, "/Density", "s", "high");
    lo_address_free(to);
    ASSERT_EQ(run.Wait(180.0), 0) << run.Stderr();
    EXPECT_NE(run.WaitForLine("OSC on 127.0.0.1:", 1.0), "") << run.Stderr();
    const std::vector<std::string>& lines = run.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "OSC on 127.0.0.1:" + std::to_string(port) + ": 3 taken, 1 unknown address, 1 wrong type"),
              lines.end());

    // The OSC values arrive in a later frame than the first, and stay.
    const std::vector<nlohmann::json> frames = MovedFrames(moves);
    ASSERT_EQ(frames.size(), 40u);
    EXPECT_EQ(frames[0]["params"].size(), 22u);
    size_t tinted = 0;
    for (size_t f = 1; f < frames.size(); ++f)
        if (frames[f]["params"].contains("Tint")) {
            tinted = f;
            EXPECT_EQ(frames[f]["params"]["Tint"], 0.7);
            EXPECT_EQ(frames[f]["params"]["Material"], "Sparks");
            EXPECT_EQ(frames[f]["params"]["Volume_3D"], 0.5);
        }
    EXPECT_GT(tinted, 5u);
    EXPECT_LT(tinted, 39u);
    EXPECT_EQ(frames[39]["size"], nlohmann::json::parse("[160, 120]"));

    const HostOutcome host =
        RunHostWithin(QELI_REAL_PLUGIN, {"--moves", moves, "--raw-png", "--out", out + "/host", "-q"}, 300.0);
    ASSERT_EQ(host.status, 0) << host.output;
    ASSERT_TRUE(fs::exists(out + "/host/frame_0039.png"));
    EXPECT_FALSE(fs::exists(out + "/host/frame_0040.png"));
    EXPECT_TRUE(Colours(Load(shot)) == Colours(Load(out + "/host/frame_0039.png")));
    // The input looped: the last frames show the clip's first pictures again.
    EXPECT_LT(frames[39]["input"].get<double>(), 0.4);
}

// Recorded on the probe, replayed at twice the size: every frame sent the values the
// preview sent.
TEST_F(PreviewWindowShowTest, MovesReplayedAtTwiceTheSizeSendTheRecordedValues) {
    const std::string out = dir_ + "/probe";
    fs::create_directories(out);
    const std::string moves = out + "/show.jsonl";
    const PreviewOutcome preview = RunPreview({QELI_PROBE_PLUGIN, "--input", clip_, "--frames", "12", "--moves", moves,
                                               "--param", "Gain=0.2@0,1.8@0.4", "--param", "Flood=off@0,on@0.2"},
                                              out + "/preview.err");
    ASSERT_EQ(preview.status, 0) << preview.errors;
    const std::vector<std::string> sent = ProcessLines(preview.errors);
    ASSERT_EQ(sent.size(), 12u) << preview.errors;
    const HostOutcome host = RunHostWithin(QELI_PROBE_PLUGIN, {"--moves", moves, "--size", "320x240", "-q"}, 120.0);
    ASSERT_EQ(host.status, 0) << host.output;
    EXPECT_NE(host.output.find("plugin log: instantiate 320x240\n"), std::string::npos) << host.output;
    EXPECT_EQ(ProcessLines(host.output), sent);
}

// Full screen on the X server's one monitor: the window fills the screen, the picture at
// its aspect in the middle, and the panel is hidden although --hide-ui was not given, so
// the bars on either side are black. A monitor that is not there is refused.
TEST_F(PreviewWindowShowTest, FullScreenFillsTheMonitorWithoutThePanel) {
    const std::string out = dir_ + "/full";
    fs::create_directories(out);
    const std::string shot = out + "/shot.png";
    const PreviewOutcome run = RunPreview({QELI_PROBE_PLUGIN, "--input", clip_, "--fullscreen", "--frames", "3",
                                           "--screenshot", shot},
                                          out + "/preview.err");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "full screen on monitor 0 (1280x720)"), run.lines.end());
    const Image screen = Load(shot);
    ASSERT_EQ(screen.width, 1280u);
    ASSERT_EQ(screen.height, 720u);
    // 160x120 fills 960x720: bars of 160 pixels left and right.
    size_t lit = 0;
    for (uint32_t y = 0; y < screen.height; ++y)
        for (uint32_t x = 0; x < screen.width; ++x) {
            if (x >= 160 && x < 1120) continue;
            const size_t at = (size_t{y} * screen.width + x) * 4u;
            lit += screen.pixels[at] + screen.pixels[at + 1] + screen.pixels[at + 2] > 0 ? 1u : 0u;
        }
    EXPECT_EQ(lit, 0u);

    const PreviewOutcome missing = RunPreview({QELI_PROBE_PLUGIN, "--input", clip_, "--fullscreen", "7", "--frames", "3"},
                                              out + "/missing.err");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.errors.find("ffgl_preview: --fullscreen: no monitor 7 (there is 1, numbered from 0)\n"),
              std::string::npos)
        << missing.errors;
}

// While running: m starts and stops recording moves into --out-dir, f switches full
// screen on and off, p saves a preset; each says what it did.
TEST_F(PreviewWindowShowTest, KeysRecordMovesSwitchFullScreenAndSaveAPreset) {
    const std::string out = dir_ + "/keys";
    fs::create_directories(out);
    // The real plug-in: going full screen resizes it, which the probe does not take.
    PreviewProcess run({QELI_REAL_PLUGIN, "--input", clip_, "--out-dir", out, "--param", "Density=70"},
                       out + "/preview.err");
    const std::string window = FindPreviewWindow(60.0);
    ASSERT_NE(window, "") << run.Stderr();
    ASSERT_TRUE(Xdotool("windowfocus --sync " + window));
    ASSERT_TRUE(Xdotool("key m"));
    const std::string started = run.WaitForLine("moves: ", 90.0);
    ASSERT_NE(started, "") << run.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Xdotool("key m"));
    const std::string stopped = run.WaitForLine("moves recorded: ", 30.0);
    ASSERT_NE(stopped, "") << run.Stderr();
    ASSERT_TRUE(Xdotool("key f"));
    EXPECT_EQ(run.WaitForLine("full screen on ", 30.0), "full screen on monitor 0 (1280x720)") << run.Stderr();
    ASSERT_TRUE(Xdotool("key f"));
    EXPECT_EQ(run.WaitForLine("windowed", 30.0), "windowed") << run.Stderr();
    ASSERT_TRUE(Xdotool("key p"));
    const std::string preset = run.WaitForLine("preset: ", 30.0);
    ASSERT_NE(preset, "") << run.Stderr();
    ASSERT_TRUE(CloseWindow(window));
    EXPECT_EQ(run.Wait(30.0), 0) << run.Stderr();

    // "moves recorded: PATH, N frames": the file holds N frames after its header.
    const std::string path = started.substr(7);
    EXPECT_EQ(path.rfind(out + "/moves-", 0), 0u) << path;
    const size_t comma = stopped.rfind(", ");
    EXPECT_EQ(stopped.substr(16, comma - 16), path);
    const size_t frames = std::stoul(stopped.substr(comma + 2));
    EXPECT_GT(frames, 0u);
    const std::vector<nlohmann::json> moved = MovedFrames(path);
    EXPECT_EQ(moved.size(), frames);
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved[0]["params"]["Density"], 70);
    EXPECT_EQ(moved[0]["params"].size(), 22u);
    const nlohmann::json look = nlohmann::json::parse(std::ifstream(preset.substr(8)), nullptr, false);
    EXPECT_EQ(look["parameters"]["Density"], 70);
}

// The preview reads presets with the host's rules: refused before any window with one
// line and exit status 2.
struct PreviewBadStart {
    const char* name;
    const char* preset;  // the file's contents
    std::vector<std::string> args;
    const char* line;
};

void PrintTo(const PreviewBadStart& c, std::ostream* os) { *os << c.name; }

class PreviewBadStartTest : public ::testing::TestWithParam<PreviewBadStart> {};

TEST_P(PreviewBadStartTest, IsRefusedWithOneLine) {
    const PreviewBadStart& c = GetParam();
    const std::string dir = FreshTestDir("preview-bad", c.name);
    const std::string preset = dir + "/preset.json";
    std::ofstream(preset) << c.preset;
    std::vector<std::string> args = {QELI_PROBE_PLUGIN, "--preset", preset, "--moves", dir + "/show.jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PreviewOutcome run = RunPreview(args, dir + "/preview.err", false);
    EXPECT_EQ(run.status, 2);
    const std::vector<std::string> lines = SplitLines(run.errors);
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(dir + "/show.jsonl"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreviewBadStartTest,
    ::testing::Values(
        PreviewBadStart{"other_plugin", R"({"plugin": {"id": "QL19"}, "parameters": {}})", {},
                        "a preset of plug-in QL19, not of QTST (Probe)"},
        PreviewBadStart{"malformed", R"({"plugin": {"id": "QTST"}, "parameters": {)", {}, "not JSON: "},
        PreviewBadStart{"wrong_kind", R"({"plugin": {"id": "QTST"}, "parameters": {"Flood": "yes"}})", {},
                        "parameter 'Flood' wants true or false, got a text"},
        PreviewBadStart{"unknown_option", R"({"plugin": {"id": "QTST"}, "parameters": {"Mischief": "x"}})", {},
                        "parameter 'Mischief' has no option 'x'"},
        PreviewBadStart{"address_not_here", R"({"plugin": {"id": "QTST"}, "parameters": {}})", {"--osc-host", "192.0.2.1", "--osc", "9"},
                        "--osc: cannot listen on UDP 192.0.2.1:9"}));

// What OSC messages set, and which it refuses: a table over the probe's parameters.
struct OscCase {
    const char* path;
    const char* types;
    double number;
    const char* text;
    bool taken;
    bool unknown;
    float value;
    const char* setText;
};

void PrintTo(const OscCase& c, std::ostream* os) { *os << c.path << " " << c.types; }

class OscMessageTest : public ::testing::TestWithParam<OscCase> {};

TEST_P(OscMessageTest, SetsOrIsCounted) {
    const OscCase& c = GetParam();
    OscControl osc;
    std::string error;
    ASSERT_TRUE(osc.Start("127.0.0.1", 0, ProbeParameters(), &error)) << error;
    const std::string types = c.types;
    std::vector<double> numbers(types.size(), c.number);
    std::vector<std::string> texts(types.size(), c.text);
    ParamSetting setting;
    bool unknown = false;
    EXPECT_EQ(osc.Interpret(c.path, types, numbers, texts, &setting, &unknown), c.taken);
    EXPECT_EQ(unknown, c.unknown);
    if (!c.taken) return;
    if (setting.isText)
        EXPECT_EQ(setting.text, c.setText);
    else
        EXPECT_EQ(setting.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OscMessageTest,
    ::testing::Values(OscCase{"/Gain", "f", 1.5, "", true, false, 1.5f, ""},
                      OscCase{"/Gain Amount", "d", 0.5, "", true, false, 0.5f, ""},
                      OscCase{"/Gain/normalized", "f", 0.25, "", true, false, 0.5f, ""},
                      OscCase{"/Gain", "f", 9.0, "", true, false, 2.0f, ""},
                      OscCase{"/Gain", "i", 1, "", true, false, 1.0f, ""},
                      OscCase{"/Mischief", "s", 0, "blend", true, false, 2.0f, ""},
                      OscCase{"/Mischief", "i", 3, "", true, false, 3.0f, ""},
                      OscCase{"/Mischief/normalized", "f", 1.0, "", true, false, 4.0f, ""},
                      OscCase{"/Caption", "s", 0, "hello", true, false, 0.0f, "hello"},
                      OscCase{"/Flood", "i", 1, "", true, false, 1.0f, ""},
                      OscCase{"/Mischief", "i", 9, "", false, false, 0.0f, ""},
                      OscCase{"/Mischief", "s", 0, "chaos", false, false, 0.0f, ""},
                      OscCase{"/Caption", "f", 1, "", false, false, 0.0f, ""},
                      OscCase{"/Gain", "s", 0, "loud", false, false, 0.0f, ""},
                      OscCase{"/Gain", "ff", 1, "", false, false, 0.0f, ""},
                      OscCase{"/Gain", "", 0, "", false, false, 0.0f, ""},
                      OscCase{"/Nothing", "f", 1, "", false, true, 0.0f, ""},
                      OscCase{"/Gain/louder", "f", 1, "", false, true, 0.0f, ""}));

// The listener binds to localhost unless told otherwise, and counts what it is sent over
// the wire, garbage included, without stopping.
TEST(OscListenerTest, BindsToLocalhostAndCountsWhatItRefuses) {
    OscControl osc;
    std::string error;
    ASSERT_TRUE(osc.Start("127.0.0.1", 0, ProbeParameters(), &error)) << error;
    const std::string bound = osc.BoundAddress();
    ASSERT_EQ(bound.rfind("127.0.0.1:", 0), 0u) << bound;
    const std::string port = bound.substr(10);
    lo_address to = lo_address_new("127.0.0.1", port.c_str());
    lo_send(to, "/Gain", "f", 0.5f);
    lo_send(to, "/Mischief", "s", "texture");
    lo_send(to, "/Nothing", "f", 1.0f);
    lo_send(to, "/Gain", "s", "loud");
    lo_address_free(to);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
    const char garbage[] = "not osc at all";
    sendto(fd, garbage, sizeof garbage, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    std::vector<ParamSetting> settings;
    for (int tries = 0; tries < 100 && osc.Accepted() + osc.UnknownAddresses() + osc.WrongTypes() < 5; ++tries) {
        for (const ParamSetting& s : osc.Poll()) settings.push_back(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].value, 0.5f);
    EXPECT_EQ(settings[1].value, 1.0f);
    EXPECT_EQ(osc.UnknownAddresses(), 1u);
    EXPECT_EQ(osc.WrongTypes(), 2u);
    EXPECT_EQ(osc.Summary(), "OSC on " + bound + ": 2 taken, 1 unknown address, 2 wrong types");
}

}  // namespace
