// Presets and ramps in ffgl_host, against the probe plug-in, which logs the values each
// frame is drawn with: --save-preset writes what is rendered (with --info, the defaults)
// and --preset reads it back; a --param overrides the preset; a table of bad presets, each
// refused with one line and nothing written, or applied with its one note; and a ramp's
// frames are, one by one, a single-value render at that frame's time and value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_runs.h"
#include "media/image_io.h"

namespace {

namespace fs = std::filesystem;

// The caller's list is copied because -q has to be appended; it goes last, after whatever the test
// asked for, and no test has to list it itself.
HostOutcome Host(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    args.push_back("-q");
    return RunHostWithin(QELI_PROBE_PLUGIN, args, 60.0);
}

// Binary mode keeps each newline as given, so a recording's lines reach the host unchanged. The
// stream closes when the function returns, so the text is on disk before the host is started on
// it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// With the last argument false, a missing or malformed file gives a discarded value instead of a
// parse exception, and that value equals no expected document.
nlohmann::json ReadJson(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

// The probe's per-frame report: "process gain G mischief M flood F", as numbers.
struct Drawn {
    // These stand only until sscanf fills them: DrawnValues keeps an entry just when all three
    // were read, so -1 does not reach a test.
    double gain = -1, mischief = -1, flood = -1;
};
// Entries follow the order of the log, so drawn[i] belongs to frame i and the size is the number
// of frames processed. An output without such lines gives an empty list, which is how the refusal
// tests show that nothing was drawn.
std::vector<Drawn> DrawnValues(const std::string& output) {
    std::vector<Drawn> drawn;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        Drawn d;
        // The result 3 means that all three numbers were read; other log lines stop matching
        // earlier and are passed over.
        if (std::sscanf(line.c_str(), "plugin log: process gain %lf mischief %lf flood %lf", &d.gain, &d.mischief,
                        &d.flood) == 3)
            drawn.push_back(d);
    }
    return drawn;
}

// EXPECT is used because a fatal assertion cannot stand in a function that returns a value. A
// failed load is recorded with its message and the caller goes on with whatever the image then
// holds.
Image Load(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(LoadImageFile(path, &image, &error)) << error;
    return image;
}

class HostPresetTest : public ::testing::Test {
protected:
    // The running test's name is passed on to keep tests apart, and a table test's name ends in
    // its row number, so rows are apart too. The suite's name is not passed: tests in different
    // suites here need different names.
    void SetUp() override {
        dir_ = FreshTestDir("preset", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string dir_;
};

// Two sources of a saved preset are covered in turn: --info, where nothing is rendered, and a run
// with values set, whose file is then fed back to a third run.
TEST_F(HostPresetTest, InfoWritesTheDefaultsAndARunWritesWhatItRenders) {
    const std::string defaults = dir_ + "/defaults.json";
    const HostOutcome info = Host({"--info", "--save-preset", defaults});
    ASSERT_EQ(info.status, 0) << info.output;
    // The whole document is compared, so an extra key would fail as well. Caption has no default
    // and is absent here; it appears in the second preset, once it has been given.
    EXPECT_EQ(ReadJson(defaults), nlohmann::json::parse(R"({"plugin": {"id": "QTST", "name": "Probe"},
        "parameters": {"Gain": 1, "Mischief": "none", "Flood": false}})"));

    const std::string look = dir_ + "/look.json";
    // One number, one text and one boolean are set; Mischief is not, and must still be saved, at
    // its default.
    const HostOutcome run = Host({"--size", "8x8", "--param", "Gain=0.7", "--param", "Caption=hi there",
                                  "--param", "Flood=on", "--save-preset", look});
    ASSERT_EQ(run.status, 0) << run.output;
    const nlohmann::json saved = ReadJson(look);
    // Gain must come back as the double 0.7. The float 0.7f written out with all its digits would
    // be about 0.699999988 and would not compare equal.
    EXPECT_EQ(saved["parameters"], nlohmann::json::parse(
                                       R"({"Gain": 0.7, "Mischief": "none", "Caption": "hi there", "Flood": true})"));
    // Written as the shortest text that reads back as the same float.
    std::ifstream in(look);
    // The raw text is needed because 0.7 and 0.69999999999999996 parse to the same double, so the
    // comparison above cannot tell them apart. The extra parentheses around the first iterator
    // keep the line from being read as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"Gain\": 0.7,"), std::string::npos) << text;

    // No --param is given this time, so what differs from the defaults can only have come from the
    // preset.
    const HostOutcome again = Host({"--size", "8x8", "--preset", look});
    ASSERT_EQ(again.status, 0) << again.output;
    const std::vector<Drawn> drawn = DrawnValues(again.output);
    ASSERT_EQ(drawn.size(), 1u) << again.output;
    // The log's decimals are read as a double, while 0.7 has no exact float, so the value is
    // narrowed before comparing. Flood's 1.0 is exact and needs no cast.
    EXPECT_EQ(static_cast<float>(drawn[0].gain), 0.7f);
    EXPECT_EQ(drawn[0].flood, 1.0);
    // The newline in the searched text pins the caption's end: the space is kept and nothing
    // follows.
    EXPECT_NE(again.output.find("plugin log: caption hi there\n"), std::string::npos) << again.output;
}

// The preset's Gain of 0.5 must give way to 1.5, while its Flood, which no --param touches, must
// still be applied.
TEST_F(HostPresetTest, AParamOverridesThePreset) {
    const std::string look = dir_ + "/look.json";
    WriteText(look, R"({"plugin": {"id": "QTST"}, "parameters": {"Gain": 0.5, "Mischief": "none", "Flood": true}})");
    // Wherever --param stands, it wins over the preset.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--preset", look, "--param", "Gain=1.5"},
          std::vector<std::string>{"--param", "Gain=1.5", "--preset", look}}) {
        std::vector<std::string> full = args;
        full.insert(full.end(), {"--size", "8x8"});
        const HostOutcome run = Host(full);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<Drawn> drawn = DrawnValues(run.output);
        ASSERT_EQ(drawn.size(), 1u);
        // 1.5 is exact in binary, so the logged number can be compared as a double without
        // narrowing.
        EXPECT_EQ(drawn[0].gain, 1.5);
        EXPECT_EQ(drawn[0].flood, 1.0);
    }
}

// One row of the table. The test reads gain only when status is 0, so refused rows put 0 there.
struct BadPreset {
    const char* name;
    const char* text;     // the preset's contents; null: no such file
    int status;           // 2: refused; 0: applied with a note
    const char* line;     // what the one line says
    double gain;          // what the frame is drawn with when applied
};

// GoogleTest finds this by the argument's type, so it has to stay in the struct's namespace;
// failures then show the row's name instead of its bytes.
void PrintTo(const BadPreset& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds GetParam without a second ::testing::Test base, which TestWithParam
// would bring in beside the one HostPresetTest already has. The directory and SetUp are inherited.
class HostBadPresetTest : public HostPresetTest, public ::testing::WithParamInterface<BadPreset> {};

TEST_P(HostBadPresetTest, OneLineAndNothingWrittenOrOneNote) {
    const BadPreset& c = GetParam();
    const std::string preset = dir_ + "/preset.json";
    // A null text leaves the path unwritten, while the host is still told to read it.
    if (c.text != nullptr) WriteText(preset, c.text);
    const std::string out = dir_ + "/frame.png", saved = dir_ + "/saved.json";
    // Both outputs are asked for in each row, so a refusal can be seen to leave neither behind.
    const HostOutcome run = Host({"--size", "8x8", "--preset", preset, "--out", out, "--save-preset", saved});
    EXPECT_EQ(run.status, c.status) << run.output;
    // The count is asserted, not just expected, because lines[0] is indexed right after it.
    const std::vector<std::string> lines = NoticeLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    // The notice has to name the file at fault as well; no row's expected text contains that name.
    EXPECT_NE(lines[0].find("preset.json"), std::string::npos) << lines[0];
    if (c.status != 0) {
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(saved));
        // No process line means the refusal came before the plug-in drew anything.
        EXPECT_TRUE(DrawnValues(run.output).empty());
        return;
    }
    EXPECT_TRUE(fs::exists(out));
    const std::vector<Drawn> drawn = DrawnValues(run.output);
    ASSERT_EQ(drawn.size(), 1u);
    // The applied rows use 0.25, 2 and 0, which are exact as floats, so plain equality holds.
    EXPECT_EQ(drawn[0].gain, c.gain);
}

// The rows up to missing_file are refused with status 2; the last three are applied. In
// unknown_name the valid Gain beside the skipped Volume must still take effect. In display_name
// the key is "Gain Amount" but the notice says 'Gain', so presets may use either name, and 5
// becomes 2. "not JSON: " stops at the colon, leaving the parser's reason free.
INSTANTIATE_TEST_SUITE_P(
    Table, HostBadPresetTest,
    ::testing::Values(
        BadPreset{"other_plugin", R"({"plugin": {"id": "QL19", "name": "Qeli Dariv"}, "parameters": {}})", 2,
                  "a preset of plug-in QL19 (Qeli Dariv), not of QTST (Probe)", 0},
        BadPreset{"malformed", R"({"plugin": {"id": "QTST"}, "parameters": {"Gain": 0.5,}})", 2, "not JSON: ", 0},
        BadPreset{"cut_short", R"({"plugin": {"id": "QTST"}, "param)", 2, "not JSON: ", 0},
        BadPreset{"not_a_preset", "[1, 2, 3]", 2, "not a preset", 0},
        BadPreset{"number_as_text", R"({"plugin": {"id": "QTST"}, "parameters": {"Gain": "loud"}})", 2,
                  "parameter 'Gain' wants a number, got a text", 0},
        BadPreset{"option_as_number", R"({"plugin": {"id": "QTST"}, "parameters": {"Mischief": 2}})", 2,
                  "parameter 'Mischief' wants an option name, got a number", 0},
        BadPreset{"unknown_option", R"({"plugin": {"id": "QTST"}, "parameters": {"Mischief": "chaos"}})", 2,
                  "parameter 'Mischief' has no option 'chaos'", 0},
        BadPreset{"boolean_as_half", R"({"plugin": {"id": "QTST"}, "parameters": {"Flood": 0.5}})", 2,
                  "parameter 'Flood' wants true or false, got a number", 0},
        BadPreset{"text_as_list", R"({"plugin": {"id": "QTST"}, "parameters": {"Caption": ["a"]}})", 2,
                  "parameter 'Caption' wants a text, got a list", 0},
        BadPreset{"missing_file", nullptr, 2, "cannot read the file", 0},
        BadPreset{"unknown_name", R"({"plugin": {"id": "QTST"}, "parameters": {"Volume": 3, "Gain": 0.25}})", 0,
                  "no parameter named 'Volume', skipped", 0.25},
        BadPreset{"display_name", R"({"plugin": {"id": "QTST"}, "parameters": {"Gain Amount": 5}})", 0,
                  "parameter 'Gain': 5 is outside 0..2, clamped to 2", 2.0},
        BadPreset{"below_range", R"({"plugin": {"id": "QTST"}, "parameters": {"Gain": -1}})", 0,
                  "parameter 'Gain': -1 is outside 0..2, clamped to 0", 0.0}));

// The value a ramp of keys (value, time) has at `time`, worked out here: linear between
// keys, held outside.
float Interpolated(const std::vector<std::pair<double, double>>& keys, double time) {
    // Reading front() needs at least one key, and the keys must be in order of time.
    if (time <= keys.front().second) return static_cast<float>(keys.front().first);
    for (size_t k = 0; k + 1 < keys.size(); ++k)
        if (time < keys[k + 1].second) {
            // Here time is at or past key k and before key k+1, so the divisor is above zero; two
            // keys at the same time are stepped over. With 0.2 at 0.5 s and 1 at 1.5 s, time 0.75
            // gives along = 0.25 and the value 0.2 + 0.8 * 0.25 = 0.4.
            const double along = (time - keys[k].second) / (keys[k + 1].second - keys[k].second);
            return static_cast<float>(keys[k].first + (keys[k + 1].first - keys[k].first) * along);
        }
    return static_cast<float>(keys.back().first);
}

// Seventeen significant digits are enough for a double to read back as itself, so the single
// render is sent the very number computed here. The longest such text, with sign, point and
// exponent, fits well within 40 characters.
std::string Exact(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Gain from 0.2 at 0.5 s up to 1 at 1.5 s and Flood on from 1 s, at 4 frames a second:
// each frame is drawn with the ramp's value at its time and equals a one-frame render
// sent that time and that value.
TEST_F(HostPresetTest, ARampsFramesAreSingleValueRendersAtTheirTimes) {
    const std::vector<std::pair<double, double>> keys = {{0.2, 0.5}, {1.0, 1.5}};
    // Nine frames at 4 a second run from 0 to 2 s and cover each part of the ramp: frames 0 to 2
    // hold 0.2, frames 3 to 5 climb through 0.4, 0.6 and 0.8, and frames 6 to 8 hold 1.
    const HostOutcome run = Host({"--size", "8x8", "--fps", "4", "--frames", "9", "--param", "Gain=0.2@0.5,1@1.5",
                                  "--param", "Flood=off@0,on@1", "--out", dir_ + "/ramp"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<Drawn> drawn = DrawnValues(run.output);
    ASSERT_EQ(drawn.size(), 9u) << run.output;
    for (int frame = 0; frame < 9; ++frame) {
        // Quarter seconds are exact in binary, so Flood's switch falls exactly on frame 4, at 1 s.
        const double time = frame / 4.0;
        const float gain = Interpolated(keys, time);
        EXPECT_EQ(static_cast<float>(drawn[frame].gain), gain) << "frame " << frame;
        EXPECT_EQ(drawn[frame].flood, time >= 1.0 ? 1.0 : 0.0) << "frame " << frame;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", frame);
        const std::string single = dir_ + "/single" + std::to_string(frame) + ".png";
        // --start-time puts the only frame of this run at the ramp frame's time, and both
        // parameters are sent as plain values without any key.
        const HostOutcome one = Host({"--size", "8x8", "--start-time", Exact(time), "--param",
                                      "Gain=" + Exact(gain), "--param", time >= 1.0 ? "Flood=on" : "Flood=off",
                                      "--out", single});
        ASSERT_EQ(one.status, 0) << one.output;
        // The log has shown the values to be right; equal pixels show that the ramp leaves no
        // other trace in the picture.
        EXPECT_EQ(Load(dir_ + "/ramp" + name).pixels, Load(single).pixels) << "frame " << frame;
    }
}

struct BadRamp {
    const char* param;
    const char* line;
};

void PrintTo(const BadRamp& c, std::ostream* os) { *os << c.param; }

class HostBadRampTest : public HostPresetTest, public ::testing::WithParamInterface<BadRamp> {};

// A bad ramp stops the run before any picture is written, with the same status 2 as a bad preset.
TEST_P(HostBadRampTest, IsRefusedWithOneLine) {
    const std::string out = dir_ + "/frame.png";
    const HostOutcome run = Host({"--size", "8x8", "--param", GetParam().param, "--out", out});
    EXPECT_EQ(run.status, 2) << run.output;
    const std::vector<std::string> lines = NoticeLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_NE(lines[0].find(GetParam().line), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(out));
}

// "Gain=0@0," ends in a comma, which leaves an empty second key. In the Mischief row the first key
// is valid, so later keys are checked too.
INSTANTIATE_TEST_SUITE_P(Table, HostBadRampTest,
                         ::testing::Values(BadRamp{"Gain=0@1,1@0", "the ramp's times must not go backwards"},
                                           BadRamp{"Gain=0@x", "a ramp wants VALUE@SECONDS keys"},
                                           BadRamp{"Gain=0@0,", "a ramp wants VALUE@SECONDS keys"},
                                           BadRamp{"Gain=loud@0", "wants a number"},
                                           BadRamp{"Mischief=none@0,chaos@1", "has no option 'chaos'"},
                                           BadRamp{"Volume=0@0", "no parameter named"}));

}  // namespace

namespace {

// A recording of moves for the probe, written here: frame times, input times, sizes and
// the values changed in each frame.
std::string MovesHeader(const std::string& id, const std::string& file) {
    return R"({"moves": 1, "plugin": {"id": ")" + id + R"(", "name": "Probe"}, "fps": 10, "input": {"files": [)" +
           (file.empty() ? "" : "\"" + file + "\"") + R"(], "subject": "", "silhouette": "", "path": ""}})" + "\n";
}

// Only the first frame names all three values; the second changes Gain alone and the third changes
// nothing, which shows whether values are kept. The time falls from 5.5 to 4.0 on purpose.
const char* const kThreeFrames =
    R"({"time": 5.0, "input": 0, "size": [8, 6], "params": {"Gain": 0.25, "Mischief": "none", "Flood": true}})"
    "\n"
    R"({"time": 5.5, "input": 0.1, "size": [8, 6], "params": {"Gain": 0.5}})"
    "\n"
    R"({"time": 4.0, "input": 0.2, "size": [8, 6], "params": {}})"
    "\n";

// Times are listed in the order sent, not sorted, so a step back in time stays visible.
std::vector<double> SentTimes(const std::string& output) {
    std::vector<double> times;
    std::istringstream lines(output);
    std::string line;
    double t = 0;
    while (std::getline(lines, line))
        if (std::sscanf(line.c_str(), "plugin log: time %lf", &t) == 1) times.push_back(t);
    return times;
}

}  // namespace

// Each recorded frame at its own time (even one that goes back), at the recorded size,
// with the values it changed kept until changed again.
TEST_F(HostPresetTest, MovesReplayAtTheirTimesSizeAndValues) {
    const std::string moves = dir_ + "/show.jsonl";
    WriteText(moves, MovesHeader("QTST", "") + kThreeFrames);
    const HostOutcome run = Host({"--moves", moves, "--out", dir_ + "/frames"});
    ASSERT_EQ(run.status, 0) << run.output;
    // The recorded times arrive as they are, neither shifted to start at 0 nor put in order.
    EXPECT_EQ(SentTimes(run.output), (std::vector<double>{5.0, 5.5, 4.0}));
    const std::vector<Drawn> drawn = DrawnValues(run.output);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].gain, 0.25);
    EXPECT_EQ(drawn[1].gain, 0.5);
    // The third frame's params are empty: its Gain comes from the second frame and its Flood from
    // the first.
    EXPECT_EQ(drawn[2].gain, 0.5);
    EXPECT_EQ(drawn[2].flood, 1.0);
    // No --size was given, so 8x6 can only come from the recording.
    EXPECT_NE(run.output.find("plugin log: instantiate 8x6\n"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(dir_ + "/frames/frame_0002.png"));
    EXPECT_FALSE(fs::exists(dir_ + "/frames/frame_0003.png"));
    // At another size and with a --param over the recorded values.
    const HostOutcome bigger = Host({"--moves", moves, "--size", "16x12", "--param", "Flood=off"});
    ASSERT_EQ(bigger.status, 0) << bigger.output;
    EXPECT_NE(bigger.output.find("plugin log: instantiate 16x12\n"), std::string::npos) << bigger.output;
    const std::vector<Drawn> over = DrawnValues(bigger.output);
    ASSERT_EQ(over.size(), 3u);
    EXPECT_EQ(over[1].gain, 0.5);
    EXPECT_EQ(over[1].flood, 0.0);
}

// text is a std::string, unlike BadPreset's pointer, because most rows are joined from MovesHeader
// and the frames.
struct BadMoves {
    const char* name;
    std::string text;  // empty: no such file
    int status;
    const char* line;
    size_t frames;  // rendered, when the status is 0
};

void PrintTo(const BadMoves& c, std::ostream* os) { *os << c.name; }

class HostBadMovesTest : public HostPresetTest, public ::testing::WithParamInterface<BadMoves> {};

TEST_P(HostBadMovesTest, OneLineAndNothingWrittenOrTheWholeFrames) {
    const BadMoves& c = GetParam();
    const std::string moves = dir_ + "/show.jsonl";
    if (!c.text.empty()) WriteText(moves, c.text);
    const std::string out = dir_ + "/frames";
    const HostOutcome run = Host({"--moves", moves, "--out", out});
    EXPECT_EQ(run.status, c.status) << run.output;
    const std::vector<std::string> lines = NoticeLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    if (c.status != 0) {
        // Not even the directory for the frames may be left behind by a refusal.
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(DrawnValues(run.output).empty());
        return;
    }
    EXPECT_EQ(DrawnValues(run.output).size(), c.frames);
    // Three frames end at frame_0002.png. The name is built for one digit, so a replayed row needs
    // from 1 to 10 frames; with 0 the subtraction would wrap around.
    EXPECT_TRUE(fs::exists(out + "/frame_000" + std::to_string(c.frames - 1) + ".png"));
}

// Where the damage lies decides the outcome: damaged_frame has whole frames after the broken line
// and is refused, while cut_mid_frame breaks off in the last line and replays the 3 frames before
// it with a note. The wrong_value row counts frames from 0, whereas the rows about lines count
// from 1 with the header included.
INSTANTIATE_TEST_SUITE_P(
    Table, HostBadMovesTest,
    ::testing::Values(
        BadMoves{"missing_file", "", 2, "cannot read the file", 0},
        BadMoves{"not_json", "moves\n", 2, "line 1 is not JSON", 0},
        BadMoves{"not_moves", "{\"preset\": 1}\n", 2, "not a recording of moves", 0},
        BadMoves{"no_frames", MovesHeader("QTST", ""), 2, "the recording holds no frame", 0},
        BadMoves{"other_plugin", MovesHeader("QL19", "") + kThreeFrames, 2,
                 "moves recorded with plug-in QL19 (Probe), not QTST (Probe)", 0},
        BadMoves{"damaged_frame", MovesHeader("QTST", "") + "{\"time\": 1, \"inp\n" + kThreeFrames, 2,
                 "line 2 is not JSON", 0},
        BadMoves{"frame_without_size", MovesHeader("QTST", "") + "{\"time\": 1, \"input\": 0, \"params\": {}}\n", 2,
                 "line 2 is not a frame", 0},
        BadMoves{"wrong_value", MovesHeader("QTST", "") + R"({"time": 1, "input": 0, "size": [8, 6], "params": {"Gain": "x"}})" + "\n",
                 2, "frame 0: parameter 'Gain' wants a number, got a text", 0},
        BadMoves{"clip_missing", MovesHeader("QTST", "/nowhere/dance.mp4") + kThreeFrames, 2,
                 "the recorded input '/nowhere/dance.mp4' is missing; give --input", 0},
        BadMoves{"cut_mid_frame", MovesHeader("QTST", "") + kThreeFrames + R"({"time": 6.0, "input": 0.3, "si)", 0,
                 "its last line is cut short (the recording was interrupted); 3 whole frames are replayed", 3}));
