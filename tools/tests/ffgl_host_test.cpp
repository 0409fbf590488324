// ffgl_host as a user runs it, against the probe plug-in: its printed description, its
// frames on disk, what reaches the plug-in, and how it reports a plug-in that leaves
// the GL state disturbed.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "media/contact_sheet.h"
#include "media/image_io.h"

namespace {

struct Outcome {
    // It is -1 when the pipe could not be opened or the host did not exit normally, for instance
    // on a signal; no real exit code has that value.
    int status = -1;
    std::string output;  // stdout, then stderr
};

// The command goes through the shell, so spaces split the arguments and a path must hold no space
// or special character. With withStderr false the error stream is dropped, which a comparison of
// the whole standard output needs.
Outcome RunHost(const std::string& arguments, bool withStderr = true) {
    const std::string command = std::string(QELI_FFGL_HOST) + " " + QELI_PROBE_PLUGIN + " " + arguments +
                                (withStderr ? " 2>&1" : " 2>/dev/null");
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    // The pipe is read to its end before pclose: a host with more to say than the pipe holds would
    // otherwise block while being waited for. The buffer has no terminating zero, so the count
    // goes along with each append.
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    // pclose gives a wait status, not an exit code; the code can be taken out of it only after a
    // normal exit.
    const int raw = pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// The old directory is removed but no new one is made. Tests that write their own input pictures
// there create it first; WritesEachFrameAndPassesTheInputThrough leaves that to the host.
std::string FreshDir(const std::string& name) {
    const std::string dir = std::string(QELI_TEST_TMPDIR) + "/" + name;
    std::filesystem::remove_all(dir);
    return dir;
}

// The whole text is compared, so one changed space fails the test. Other tests rely on numbers
// listed here: 0 for Gain and 2 for the blend option.
TEST(FfglHostTest, InfoPrintsTheFixedFormat) {
    const Outcome run = RunHost("--info", false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              "id: QTST\n"
              "name: Probe\n"
              "type: effect\n"
              "api version: 2.1\n"
              "plugin version: 1.2\n"
              "description: Copies its input\n"
              "about: Host tests\n"
              "capabilities:\n"
              "  set time: yes\n"
              "  top-left texture orientation: no\n"
              "  minimum input frames: 1\n"
              "  maximum input frames: 1\n"
              "parameters: 4\n"
              "  index  name      display name  type      range               default   options\n"
              "  0      Gain      Gain Amount   standard  0.000000..2.000000  1.000000  -\n"
              "  1      Mischief  Mischief      option    -                   0.000000  0:none=0.000000, "
              "1:texture=1.000000, 2:blend=2.000000, 3:viewport=3.000000, 4:framebuffer=4.000000\n"
              "  2      Caption   Caption       text      -                   -         -\n"
              "  3      Flood     Flood         boolean   -                   0.000000  -\n");
}

TEST(FfglHostTest, WritesEachFrameAndPassesTheInputThrough) {
    const std::string dir = FreshDir("frames");
    const Outcome run = RunHost("--size 40x24 --frames 3 --out " + dir);
    ASSERT_EQ(run.status, 0) << run.output;
    // Premultiplying loses colour where alpha is low, and all of it where alpha is 0, so the
    // expected picture is sent through the same round trip before the exact comparison.
    const Image expected = ToStraight(ToPremultiplied(MakeTestPicture(40, 24)));
    for (const char* name : {"frame_0000.png", "frame_0001.png", "frame_0002.png"}) {
        Image frame;
        std::string error;
        ASSERT_TRUE(LoadImageFile(dir + "/" + name, &frame, &error)) << error;
        EXPECT_EQ(frame.pixels, expected.pixels) << name;
    }
    // Exactly the requested number of frames is written, and numbering starts at 0.
    EXPECT_FALSE(std::filesystem::exists(dir + "/frame_0003.png"));
}

TEST(FfglHostTest, InputFilesAreCycledAndPaddingIsHidden) {
    const std::string dir = FreshDir("inputs");
    std::filesystem::create_directories(dir);
    Image a = MakeTestPicture(20, 10), b = MakeTestPicture(20, 10);
    // Every fourth byte, from offset 3, is alpha. Setting it to 255 makes b an opaque copy of a,
    // so the two inputs can be told apart in the frames.
    for (size_t i = 0; i < b.pixels.size(); i += 4) b.pixels[i + 3] = 255;
    std::string error;
    ASSERT_TRUE(WritePng(dir + "/a.png", a, &error)) << error;
    ASSERT_TRUE(WritePng(dir + "/b.png", b, &error)) << error;
    const Outcome run =
        RunHost("--input " + dir + "/a.png --input " + dir + "/b.png --pad 7 --frames 3 --out " + dir + "/out");
    ASSERT_EQ(run.status, 0) << run.output;
    // Three frames from two inputs make the list start over: a, b, then a again.
    const Image* expected[] = {&a, &b, &a};
    for (int i = 0; i < 3; ++i) {
        Image frame;
        ASSERT_TRUE(LoadImageFile(dir + "/out/frame_000" + std::to_string(i) + ".png", &frame, &error)) << error;
        // The padding of 7 must not show up as extra width.
        EXPECT_EQ(frame.width, 20u);
        EXPECT_EQ(frame.pixels, ToStraight(ToPremultiplied(*expected[i])).pixels) << "frame " << i;
    }
}

TEST(FfglHostTest, ParametersReachThePluginByNameAndIndex) {
    // A name ending in .png makes --out a single file instead of a directory.
    const std::string file = FreshDir("flood") + ".png";
    // Flood is addressed by name and Gain by its index, 0, in one run.
    const Outcome run = RunHost("--size 4x4 --param Flood=on --param 0=0.6 --out " + file);
    ASSERT_EQ(run.status, 0) << run.output;
    Image frame;
    std::string error;
    ASSERT_TRUE(LoadImageFile(file, &frame, &error)) << error;
    // The first pixel shows both values at once: the flood is an opaque red, scaled by the gain,
    // and 0.6 * 255 = 153.
    EXPECT_EQ(std::vector<uint8_t>(frame.pixels.begin(), frame.pixels.begin() + 4),
              (std::vector<uint8_t>{153, 0, 0, 255}));
    // A text leaves no mark in this test's picture, so the plug-in's log is searched for it.
    EXPECT_NE(RunHost("--size 4x4 --param Caption=hi").output.find("plugin log: caption hi"), std::string::npos);
}

// --size is a box for pictures as for video: a square picture in a 16:9 box stays square;
// --stretch takes the box as it is.
TEST(FfglHostTest, PicturesFitInsideTheSizeUnlessStretched) {
    const std::string dir = FreshDir("fit");
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(WritePng(dir + "/square.png", MakeTestPicture(64, 64), &error)) << error;
    // The smaller of the two ratios sets the scale. For 128x72 they are 2 and 1.125, so 64 becomes
    // 72 on both sides; for 40x100 the ratio 0.625 shrinks it to 40. With --stretch each side
    // takes its own ratio.
    struct Case {
        const char* options;
        uint32_t width, height;
    } cases[] = {{"--size 128x72", 72, 72}, {"--size 40x100", 40, 40}, {"--size 128x72 --stretch", 128, 72}};
    for (const Case& c : cases) {
        const std::string out = dir + "/out.png";
        const Outcome run = RunHost("--input " + dir + "/square.png " + c.options + " --out " + out);
        ASSERT_EQ(run.status, 0) << c.options << "\n" << run.output;
        Image frame;
        ASSERT_TRUE(LoadImageFile(out, &frame, &error)) << error;
        EXPECT_EQ(frame.width, c.width) << c.options;
        EXPECT_EQ(frame.height, c.height) << c.options;
    }
    // Without a --size there is no box to stretch to, and the request is refused.
    EXPECT_EQ(RunHost("--stretch").status, 2);
}

// At 120 beats a minute, four beats last 2 s, so the start at 1 s is 0.5 of the way through them.
// The next frame comes 1/4 s later, at 1.25 s, which gives 0.625.
TEST(FfglHostTest, TimeAndBeatAdvanceWithEachFrame) {
    const Outcome run = RunHost("--size 4x4 --frames 2 --fps 4 --start-time 1 --bpm 120");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("plugin log: instantiate 4x4\n"), std::string::npos) << run.output;
    // Searching for both lines as one text also demands that the time is sent directly before the
    // beat of the same frame.
    EXPECT_NE(run.output.find("plugin log: time 1.000000000\nplugin log: beat 120.000 0.500000\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("plugin log: time 1.250000000\nplugin log: beat 120.000 0.625000\n"),
              std::string::npos)
        << run.output;
}

// The test picture's bottom right corner is clear: the sheets show what lies under it.
TEST(FfglHostTest, SheetsShowTransparencyOverWhiteOrTheCheckerboard) {
    const std::string dir = FreshDir("backdrop");
    std::filesystem::create_directories(dir);
    for (const char* backdrop : {"white", "checker"}) {
        SCOPED_TRACE(backdrop);
        const std::string sheet = dir + "/" + backdrop + "-sheet.png", contact = dir + "/" + backdrop + "-contact.png";
        const Outcome run = RunHost(std::string("--size 64x48 --backdrop ") + backdrop + " --sheet " + sheet +
                                    " --contact " + contact);
        ASSERT_EQ(run.status, 0) << run.output;
        // The squares are 8 pixels wide. Pixel (63, 47) lies in column 7, row 5, whose sum is
        // even, and gets the light shade; (63, 39) lies in row 4, with an odd sum, and gets the
        // dark one. Over white both are 255.
        const bool checker = std::string(backdrop) == "checker";
        // Pixels (63, 47) and (63, 39) of the output, one square apart.
        const uint8_t expected[2] = {checker ? kCheckerLight : uint8_t{255}, checker ? kCheckerDark : uint8_t{255}};
        Image side, cells;
        std::string error;
        ASSERT_TRUE(LoadImageFile(sheet, &side, &error)) << error;
        ASSERT_TRUE(LoadImageFile(contact, &cells, &error)) << error;
        // This sheet is never written. It is filled with pictures of the same size as the host's,
        // only to ask where the output of the first cell lies.
        ContactSheet layout(1);
        layout.Add(MakeTestPicture(64, 48), MakeTestPicture(64, 48), 0.0);
        const ContactSheet::Placement cell = layout.Place(0);
        for (int k = 0; k < 2; ++k) {
            // k = 0 gives row 47 and k = 1 gives row 39, matching the order of expected.
            const uint32_t y = 47u - 8u * static_cast<uint32_t>(k);
            // The side-by-side sheet has the 64 pixel input, a gap of 8, then the output, so
            // column 63 of the output is column 135 of the sheet. The factor 4 turns a pixel into
            // a byte position, that of red. Widening y first makes the whole product size_t.
            EXPECT_EQ(side.pixels[(size_t{y} * side.width + 64u + 8u + 63u) * 4u], expected[k]);
            EXPECT_EQ(cells.pixels[(size_t{cell.outputY + y} * cells.width + cell.x + 63u) * 4u], expected[k]);
        }
    }
}

struct MischiefCase {
    const char* option;
    const char* report;
};

void PrintTo(const MischiefCase& c, std::ostream* os) { *os << c.option; }

class FfglHostMischiefTest : public ::testing::TestWithParam<MischiefCase> {};

// The disturbance happens in both frames and has to be reported in both, not just the first time.
// Status 1 sets such a run apart from a refused request, which ends with 2.
TEST_P(FfglHostMischiefTest, EachDisturbingCallIsReportedAndFailsTheRun) {
    const MischiefCase& c = GetParam();
    const Outcome run = RunHost(std::string("--size 8x8 --frames 2 --param Mischief=") + c.option);
    EXPECT_EQ(run.status, 1) << run.output;
    for (int frame = 0; frame < 2; ++frame) {
        const std::string line = "ffgl_host: after process OpenGL (17) (frame " + std::to_string(frame) + "): " +
                                 c.report;
        EXPECT_EQ(Count(run.output, line), 1u) << run.output;
    }
    // Together with the count of one for each frame, a total of two rules out reports after any
    // other call and a second complaint about the same frame.
    EXPECT_EQ(Count(run.output, "ffgl_host: after "), 2u) << run.output;
    EXPECT_NE(run.output.find("2 GL state violation(s)"), std::string::npos) << run.output;
}

// "2" picks blend by its number, the others go by name. Texture and framebuffer reports are
// matched only up to the values that follow, while the viewport row's 8x8 comes from the --size
// used above.
INSTANTIATE_TEST_SUITE_P(Options, FfglHostMischiefTest,
                         ::testing::Values(MischiefCase{"texture", "texture "},
                                           MischiefCase{"2", "blending is enabled"},
                                           MischiefCase{"viewport", "viewport is 0,0 1x1 (expected 0,0 8x8)"},
                                           MischiefCase{"framebuffer", "read framebuffer is "}));

struct UsageCase {
    const char* arguments;
    int status;
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.arguments; }

class FfglHostUsageTest : public ::testing::TestWithParam<UsageCase> {};

// The message is looked for in both output streams together, so the test does not fix which of
// them carries it.
TEST_P(FfglHostUsageTest, BadRequestsAreRefusedWithAReason) {
    const UsageCase& c = GetParam();
    const Outcome run = RunHost(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
}

// Most messages are matched by a part only, so wording after it may change, such as the rest of
// the option list in the chaos row. In the one.png row each option is valid alone; it is two
// frames for a single file that is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfglHostUsageTest,
    ::testing::Values(UsageCase{"--param Nope=1", 2, "no parameter named or numbered 'Nope'"},
                      UsageCase{"--param Mischief=chaos", 2, "has no option 'chaos' (options: none, texture"},
                      UsageCase{"--param Gain=loud", 2, "wants a number, got 'loud'"},
                      UsageCase{"--size 10", 2, "--size wants WxH"},
                      UsageCase{"--frames 2 --out one.png", 2, "names one .png file but 2 frames"},
                      UsageCase{"--input /nonexistent/x.png", 2, "/nonexistent/x.png"},
                      UsageCase{"--wobble", 2, "unknown option '--wobble'"},
                      UsageCase{"--backdrop purple", 2, "--backdrop wants white or checker, got 'purple'"},
                      UsageCase{"--crf best --out x.webm", 2, "--crf wants a whole number, got 'best'"}));

}  // namespace
