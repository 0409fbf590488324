// ffgl_host with video files, as a user runs it: the real plug-in at Mix 0 gives back its
// input (exactly through lossless files, closely through H.264), frame count, size and
// timestamps carry over, the plug-in's time follows the stream, bad input is refused with
// one line and exit status 2 and leaves nothing that looks finished, a cut file gives the
// frames it holds, the contact sheet shows what it should, and the progress display
// appears on a terminal only (elsewhere only the summary).
#include <gtest/gtest.h>


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "media/contact_sheet.h"
#include "host_runs.h"
#include "video_fixtures.h"
#include "media/video_reader.h"

namespace {

namespace fs = std::filesystem;

// Each test passes its own name here, and the parameterised ones build it from their case, so no
// two runs in this suite write into the same folder.
std::string Dir(const std::string& name) { return FreshTestDir("video", name); }

// Leaves the picture size at the fixture's default, which the tests below expect to be 64x48. A
// failed write is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the path comes back all the same, so that calls can be nested inside an argument string.
std::string MakeVideo(const std::string& path, const std::string& codec, std::vector<int64_t> millis) {
    FixtureVideo video;
    video.path = path;
    video.codec = codec;
    video.millis = std::move(millis);
    const std::string error = WriteFixtureVideo(video);
    EXPECT_EQ(error, "") << path;
    return path;
}

// The plug-in's log lines "time 0.040000000", as numbers.
std::vector<double> LoggedTimes(const std::string& output) {
    std::vector<double> times;
    std::istringstream lines(output);
    std::string line;
    const std::string prefix = "plugin log: time ";
    // rfind with position 0 matches at the start of the line or not at all, so other output that
    // mentions a time further along is passed over. strtod stops at the first character that is
    // not part of a number.
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0) times.push_back(std::strtod(line.c_str() + prefix.size(), nullptr));
    return times;
}

// The trailing blank is needed: callers append "--input " directly to this string.
const std::string kMixZero = "--param Mix=0 --param Inertia=0 --param Motion_Mode=0 ";

struct RoundTripCase {
    const char* input;     // file name, its extension picks the container
    const char* codec;     // of the input
    const char* output;
    // Exactly 0.0 asks for pixel equality; any other value is an upper bound that the mean must
    // stay below.
    double tolerance;      // mean difference allowed against the input's decoded frames
};

// GoogleTest finds this by argument type, so it has to stay in the same namespace as the struct.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.input << " -> " << c.output; }

class FfglHostVideoRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// H.264 is lossy: the output is the input encoded once more, which on these flat
// pictures stays within 2 levels on average (the fixture's own loss is not counted, as the
// comparison is with the input's decoded frames).
TEST_P(FfglHostVideoRoundTrip, MixZeroGivesBackTheInputWithItsTimesAndSize) {
    const RoundTripCase& c = GetParam();
    // Named after the output because that differs in all three cases, while square.mp4 is the
    // input of two of them.
    const std::string dir = Dir(std::string("round-") + c.output);
    // 24 frames at 25 per second lie 40 ms apart, so the last one starts at 0.92 s.
    const std::string input = MakeVideo(dir + "/" + c.input, c.codec, EvenMillis(24, 25.0));
    const std::string output = dir + "/" + c.output;
    const HostOutcome run = RunHost(QELI_REAL_PLUGIN, kMixZero + "--input " + input + " --out " + output);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(fs::exists(output + ".partial"));
    const std::vector<VideoFrame> in = ReadAllFrames(input), out = ReadAllFrames(output);
    // Both counts are asserted, not just expected, because the loop indexes the two vectors
    // together and would run past the end of a shorter one.
    ASSERT_EQ(out.size(), 24u);
    ASSERT_EQ(in.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].picture.width, 64u);
        EXPECT_EQ(out[i].picture.height, 48u);
        // One millisecond leaves room for a container that rounds times to its own unit, yet is
        // far below the 40 ms between frames, so a shifted frame still fails.
        EXPECT_NEAR(out[i].seconds, in[i].seconds, 1e-3) << "frame " << i;
        if (c.tolerance == 0.0)
            EXPECT_EQ(out[i].picture.pixels, in[i].picture.pixels) << "frame " << i;
        else
            EXPECT_LT(MeanDifference(out[i].picture, in[i].picture), c.tolerance) << "frame " << i;
    }
}

// The third case has a lossy input but tolerance 0: H.264 has already done its damage in the
// decoded input frames, and writing those to .mkv must lose nothing more. Only the .mp4 output is
// encoded lossily again and needs the 2 levels.
INSTANTIATE_TEST_SUITE_P(Containers, FfglHostVideoRoundTrip,
                         ::testing::Values(RoundTripCase{"square.mkv", "ffv1", "out.mkv", 0.0},
                                           RoundTripCase{"square.mp4", "libx264", "out.mp4", 2.0},
                                           RoundTripCase{"square.mp4", "libx264", "lossless.mkv", 0.0}));

TEST(FfglHostVideoTest, PluginTimeAndOutputTimesFollowAVariableRateStream) {
    const std::string dir = Dir("vfr");
    // The gaps run from 10 to 300 ms, so no fixed rate fits. Counting at 25 frames per second, for
    // instance, would agree for 0 and 40 ms and then give 80 where the stream says 50.
    const std::vector<int64_t> millis = {0, 40, 50, 130, 140, 400, 410, 420, 700, 1000};
    const std::string input = MakeVideo(dir + "/vfr.mkv", "ffv1", millis);
    const HostOutcome run = RunHost(QELI_PROBE_PLUGIN, "--input " + input + " --out " + dir + "/out.mkv");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<double> times = LoggedTimes(run.output);
    ASSERT_EQ(times.size(), millis.size()) << run.output;
    // The times are whole milliseconds and the log prints nine decimals, so nothing is lost in the
    // text and the tolerance only covers floating-point conversion.
    for (size_t i = 0; i < millis.size(); ++i) EXPECT_NEAR(times[i], static_cast<double>(millis[i]) / 1000.0, 1e-9);
    const std::vector<VideoFrame> out = ReadAllFrames(dir + "/out.mkv");
    ASSERT_EQ(out.size(), millis.size());
    for (size_t i = 0; i < millis.size(); ++i) {
        EXPECT_NEAR(out[i].seconds, static_cast<double>(millis[i]) / 1000.0, 1e-9) << "frame " << i;
        // Pixel equality holds because the input is lossless, the probe with its default
        // parameters hands its input on, and the .mkv output is lossless too. Comparing with the
        // picture drawn for index i also catches dropped, repeated or swapped frames.
        EXPECT_EQ(out[i].picture.pixels, SquareFrame(static_cast<uint32_t>(i), 64, 48).pixels) << "frame " << i;
    }

    // A range from the middle, its times counted at --fps instead, and --start-time added.
    const HostOutcome ranged =
        RunHost(QELI_PROBE_PLUGIN, "--input " + input + " --start 0.13 --frames 4 --fps 10 --start-time 2 --out " + dir +
                                   "/ranged.mkv");
    ASSERT_EQ(ranged.status, 0) << ranged.output;
    // Exact comparison of doubles works here because the values were printed with fixed decimals
    // and parsed again: the text 2.100000000 reads back as the same double as the literal 2.1. The
    // sums are 2 + 0/10, 2 + 1/10 and so on.
    EXPECT_EQ(LoggedTimes(ranged.output), (std::vector<double>{2.0, 2.1, 2.2, 2.3}));
    const std::vector<VideoFrame> part = ReadAllFrames(dir + "/ranged.mkv");
    ASSERT_EQ(part.size(), 4u);
    for (size_t i = 0; i < part.size(); ++i) {
        // The file's own times begin at 0 and step by 0.1 s: --start-time moves the plug-in's
        // clock but not the timestamps written.
        EXPECT_NEAR(part[i].seconds, 0.1 * static_cast<double>(i), 1e-9);
        // Start 0.13 s is the frame at 130 ms, index 3 in the list, so the four output frames are
        // source pictures 3 to 6.
        EXPECT_EQ(part[i].picture.pixels, SquareFrame(static_cast<uint32_t>(i + 3), 64, 48).pixels) << "frame " << i;
    }
}

TEST(FfglHostVideoTest, PicturesBecomeALosslessVideoWithAlphaTimedAtFps) {
    const std::string dir = Dir("stills");
    // Without --input the host feeds its test picture, so the size, the number of frames and the
    // rate all come from the options.
    const HostOutcome run = RunHost(QELI_PROBE_PLUGIN, "--size 40x24 --frames 5 --fps 25 --out " + dir + "/out.mkv");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<VideoFrame> out = ReadAllFrames(dir + "/out.mkv");
    ASSERT_EQ(out.size(), 5u);
    // The test picture has partial alpha: the file keeps it, straight.
    const Image expected = ToStraight(ToPremultiplied(MakeTestPicture(40, 24)));
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i].seconds, 0.04 * static_cast<double>(i), 1e-9);
        EXPECT_EQ(out[i].picture.pixels, expected.pixels) << "frame " << i;
    }
}

TEST(FfglHostVideoTest, SizeScalesTheVideoKeepingItsAspect) {
    const std::string dir = Dir("size");
    const std::string input = MakeVideo(dir + "/in.mkv", "ffv1", EvenMillis(3, 30.0));
    // 64x48 has to fit inside 40x40: the width allows a factor of 40/64 = 0.625, the height 40/48
    // = 0.83. The smaller one wins, giving 40x30. An output path without a video extension becomes
    // a folder of numbered pictures.
    const HostOutcome run = RunHost(QELI_PROBE_PLUGIN, "--input " + input + " --size 40x40 --out " + dir + "/frames");
    ASSERT_EQ(run.status, 0) << run.output;
    // The plug-in itself is created at the scaled size, so the video is scaled for it and not
    // merely the finished picture.
    EXPECT_NE(run.output.find("plugin log: instantiate 40x30\n"), std::string::npos) << run.output;
    Image frame;
    std::string error;
    // Numbering starts at 0, so 0002 is the last of three frames, and 0003 must not exist.
    ASSERT_TRUE(LoadImageFile(dir + "/frames/frame_0002.png", &frame, &error)) << error;
    EXPECT_EQ(frame.width, 40u);
    EXPECT_EQ(frame.height, 30u);
    EXPECT_FALSE(fs::exists(dir + "/frames/frame_0003.png"));
}

struct BadInputCase {
    // Becomes part of the folder name, so it has to be unique in the table and usable in a path.
    const char* name;
    // Makes the files in `dir` and returns the arguments after the plug-in.
    std::function<std::string(const std::string& dir)> arguments;
    // Searched for within the one printed line, so it may leave out what varies, such as the
    // folder.
    const char* message;
    const char* output;  // relative to dir: must not exist afterwards (nor OUTPUT.partial)
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class FfglHostBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(FfglHostBadInput, IsRefusedWithOneLineAndStatus2AndNoFinishedOutput) {
    const BadInputCase& c = GetParam();
    const std::string dir = Dir(std::string("bad-") + c.name);
    // Calling arguments(dir) is what creates the input files, so it has to happen after the folder
    // is made and before the host starts; as an argument of RunHost it does.
    const HostOutcome run = RunHost(QELI_PROBE_PLUGIN, c.arguments(dir));
    EXPECT_EQ(run.status, 2) << run.output;
    const std::vector<std::string> lines = HostLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    EXPECT_EQ(run.output.find("usage:"), std::string::npos) << run.output;
    // For outputs such as file/out.mp4, whose parent is a regular file, exists() answers false
    // instead of throwing, so the same check serves every case.
    EXPECT_FALSE(fs::exists(dir + "/" + c.output)) << c.output;
    EXPECT_FALSE(fs::exists(dir + "/" + c.output + ".partial")) << c.output;
}

std::string WriteText(const std::string& path, const std::string& text) {
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before the path is handed to the host.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The first `fraction` of a file, as an interrupted copy or download leaves it.
std::string CutShort(const std::string& path, double fraction) {
    const auto size = static_cast<double>(fs::file_size(path));
    // Shortens the file in place, rounding down to whole bytes: 0.6 of 1001 bytes leaves 600. The
    // path is returned so that the call can wrap MakeVideo.
    fs::resize_file(path, static_cast<uintmax_t>(size * fraction));
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FfglHostBadInput,
    ::testing::Values(
        BadInputCase{"missing",
                     [](const std::string& d) { return "--input " + d + "/nothing.mp4 --out " + d + "/out.mp4"; },
                     "nothing.mp4': No such file or directory", "out.mp4"},
        BadInputCase{"not_a_video",
                     [](const std::string& d) {
                         // The extension says video and the content does not, so the host has to
                         // judge by what is in the file.
                         return "--input " + WriteText(d + "/notes.mp4", "just some notes\n") + " --out " + d +
                                "/out.mp4";
                     },
                     "notes.mp4' is not a video this host can read", "out.mp4"},
        BadInputCase{"cut_mp4",
                     [](const std::string& d) {
                         // An MP4 normally gets its index last, when writing ends. Losing the
                         // final 40 percent takes the index away, so even the frame data still
                         // present cannot be read.
                         return "--input " + CutShort(MakeVideo(d + "/cut.mp4", "libx264", EvenMillis(30, 30.0)), 0.6) +
                                " --out " + d + "/out.mkv";
                     },
                     "cut.mp4' is not a video this host can read", "out.mkv"},
        BadInputCase{"cut_mkv_without_a_whole_frame",
                     [](const std::string& d) {
                         // Matroska can be read from the front without an index, so a cut alone
                         // does not make it unreadable, as the folder test below shows at one
                         // half. Only 5 percent is kept here so that no frame is complete. The
                         // message must go on with a reason in brackets.
                         return "--input " + CutShort(MakeVideo(d + "/cut.mkv", "ffv1", EvenMillis(30, 30.0)), 0.05) +
                                " --out " + d + "/out.mp4";
                     },
                     "cut.mkv' is not a video this host can read (", "out.mp4"},
        BadInputCase{"audio_only",
                     [](const std::string& d) {
                         // EXPECT is used because the lambda returns the argument string; a
                         // failure to write the sound file is still reported against this case.
                         EXPECT_EQ(WriteAudioOnly(d + "/sound.mkv"), "");
                         return "--input " + d + "/sound.mkv --out " + d + "/out.mp4";
                     },
                     "sound.mkv' has no video stream", "out.mp4"},
        BadInputCase{"empty_range",
                     [](const std::string& d) {
                         // Ten frames at 10 per second end with the one at 0.9 s, so nothing lies
                         // at or after 5 s.
                         return "--input " + MakeVideo(d + "/short.mkv", "ffv1", EvenMillis(10, 10.0)) +
                                " --start 5 --out " + d + "/out.mkv --contact " + d + "/sheet.png";
                     },
                     "no frames to render: the video has none from 5 s on", "out.mkv"},
        BadInputCase{"unwritable_video",
                     [](const std::string& d) {
                         // A regular file stands where the output's folder should be. That makes
                         // the path impossible for any user, whereas removed write permission
                         // would not stop a run as root.
                         return "--input " + MakeVideo(d + "/in.mkv", "ffv1", EvenMillis(3, 10.0)) + " --out " +
                                WriteText(d + "/file", "") + "/out.mp4";
                     },
                     "cannot write '", "file/out.mp4"},
        BadInputCase{"unwritable_frames",
                     [](const std::string& d) {
                         // The same obstacle, but with no video extension the output is a folder
                         // of frames, which fails when it is created and so gives a different
                         // message.
                         return "--input " + MakeVideo(d + "/in.mkv", "ffv1", EvenMillis(3, 10.0)) + " --out " +
                                WriteText(d + "/file", "") + "/frames";
                     },
                     "cannot create '", "file/frames"},
        BadInputCase{"unwritable_contact",
                     [](const std::string& d) {
                         // The video path is usable and only the contact sheet's folder is
                         // missing; the run must still be refused without leaving out.mkv.
                         return "--input " + MakeVideo(d + "/in.mkv", "ffv1", EvenMillis(3, 10.0)) + " --out " + d +
                                "/out.mkv --contact " + d + "/no/sheet.png";
                     },
                     "no folder '", "out.mkv"}));

// A cut file is rendered as far as it reads, which makes a complete folder of the frames
// it holds: no INCOMPLETE.txt, and a warning that says how many there are.
TEST(FfglHostVideoTest, AFolderOfFramesFromACutVideoHoldsEveryFrameItHolds) {
    const std::string dir = Dir("cut-frames");
    const std::string input = CutShort(MakeVideo(dir + "/cut.mkv", "ffv1", EvenMillis(30, 30.0)), 0.5);
    const HostOutcome run = RunHost(QELI_PROBE_PLUGIN, "--input " + input + " --out " + dir + "/frames");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> notices = NoticeLines(run.output);
    ASSERT_EQ(notices.size(), 1u) << run.output;
    EXPECT_NE(notices[0].find("cut.mkv' is cut short"), std::string::npos) << notices[0];
    size_t frames = 0;
    // Counts upward from 0 to the first missing number, so a gap would end the count early and
    // disagree with the warning. The padding gives four digits, as in frame_0007 and frame_0012,
    // and holds up to 99, enough for 30 frames.
    while (fs::exists(dir + "/frames/frame_" + std::string(frames < 10 ? "000" : "00") + std::to_string(frames) + ".png"))
        ++frames;
    // How many frames survive depends on how large each one was encoded, so only bounds are
    // checked: clearly more than a few, and fewer than the 30 written.
    EXPECT_GT(frames, 5u);
    EXPECT_LT(frames, 30u);
    EXPECT_NE(notices[0].find("(" + std::to_string(frames) + " frames rendered)"), std::string::npos) << notices[0];
    EXPECT_FALSE(fs::exists(dir + "/frames/INCOMPLETE.txt"));
}

TEST(FfglHostVideoTest, ContactSheetShowsEveryKthInputAboveItsOutputWithItsTime) {
    const std::string dir = Dir("contact");
    const std::string input = MakeVideo(dir + "/in.mkv", "ffv1", EvenMillis(10, 25.0));
    // The probe floods its output with (Gain, 0, 0): outputs differ plainly from inputs.
    const HostOutcome run = RunHost(QELI_PROBE_PLUGIN, "--input " + input + " --param Flood=on --param Gain=0.6 --every 4 "
                                               "--contact " + dir + "/sheet.png --quiet");
    ASSERT_EQ(run.status, 0) << run.output;
    Image sheet;
    std::string error;
    ASSERT_TRUE(LoadImageFile(dir + "/sheet.png", &sheet, &error)) << error;

    Image flood;
    flood.width = 64;
    flood.height = 48;
    // New elements are zero, so green and blue need no assignment below.
    flood.pixels.resize(64u * 48u * 4u);
    for (size_t i = 0; i < flood.pixels.size(); i += 4) {
        // Gain 0.6 of full scale is 0.6 * 255 = 153.
        flood.pixels[i] = 153;
        flood.pixels[i + 3] = 255;
    }
    ContactSheet expected(4);
    // With --every 4, ten frames give numbers 0, 4 and 8, at 0, 0.16 and 0.32 s. The expected
    // sheet is composed by ContactSheet itself, so the test covers which frames are chosen, their
    // order, pairing and times, not the drawing of the sheet.
    for (uint32_t frame : {0u, 4u, 8u}) expected.Add(SquareFrame(frame, 64, 48), flood, frame / 25.0);
    const Image want = expected.Compose();
    ASSERT_EQ(sheet.width, want.width);
    ASSERT_EQ(sheet.height, want.height);
    EXPECT_EQ(sheet.pixels, want.pixels);
}

TEST(FfglHostVideoTest, ProgressIsOneRewrittenLineOnATerminalAndOnlyTheSummaryElsewhere) {
    const std::string dir = Dir("progress");
    const std::string input = MakeVideo(dir + "/in.mkv", "ffv1", EvenMillis(12, 25.0));
    // Starts at a value that is not success, so a run that never reports its status fails the
    // check.
    int status = -1;
    const std::string shown =
        RunHostOnTerminal({QELI_PROBE_PLUGIN, "--input", input, "--out", dir + "/out.mkv"}, &status);
    EXPECT_EQ(status, 0) << shown;
    // The carriage return takes the cursor back to the start of the line, which is how each update
    // overwrites the last.
    EXPECT_NE(shown.find("\r12/12 frames, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" fps"), std::string::npos) << shown;
    // The summary also starts with a carriage return and so replaces the progress line. Only the
    // leading 0:0 of the elapsed time is matched, as the rest varies between runs.
    EXPECT_NE(shown.find("\r12 frames in 0:0"), std::string::npos) << shown;

    const std::string quiet =
        RunHostOnTerminal({QELI_PROBE_PLUGIN, "--input", input, "--quiet", "--out", dir + "/quiet.mkv"}, &status);
    EXPECT_EQ(status, 0) << quiet;
    // Both the progress line and the summary contain this word, so its absence shows that --quiet
    // silences the two of them.
    EXPECT_EQ(quiet.find("frames"), std::string::npos) << quiet;

    // Not a terminal, and too short for a periodic line: no progress, only the summary.
    const HostOutcome piped = RunHost(QELI_PROBE_PLUGIN, "--input " + input + " --out " + dir + "/piped.mkv");
    EXPECT_EQ(piped.status, 0) << piped.output;
    const std::vector<std::string> lines = HostLines(piped.output);
    ASSERT_EQ(lines.size(), 1u) << piped.output;
    // Away from a terminal the summary carries the program's name in front, where the terminal
    // version follows the carriage return directly.
    EXPECT_EQ(lines[0].rfind("ffgl_host: 12 frames in 0:0", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(", sound: none in the input"), std::string::npos) << lines[0];
    EXPECT_EQ(piped.output.find('\r'), std::string::npos) << piped.output;
}

}  // namespace
