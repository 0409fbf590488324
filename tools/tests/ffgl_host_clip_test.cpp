// ffgl_host with clips as phones and cameras make them: a display matrix turns the picture
// upright for the plug-in, the output and the sheets; the sound goes into a video output
// (copied or encoded to AAC) in step with the rendered range, or is left out when asked or
// when it cannot be decoded; an odd-sized picture becomes even for H.264 by itself.
#include <gtest/gtest.h>


extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "clip_fixtures.h"
#include "host_runs.h"
#include "media/image_io.h"
#include "video_fixtures.h"
#include "media/video_reader.h"

namespace {

namespace fs = std::filesystem;

std::string Dir(const std::string& name) { return FreshTestDir("clip", name); }

const std::string kMixZero = "--param Mix=0 --param Inertia=0 --param Motion_Mode=0 ";

// ---- turns

// A picture of `width` x `height` whose pixel (x, y) is `coded`'s pixel from(x, y).
Image Remapped(const Image& coded, uint32_t width, uint32_t height,
               const std::function<std::pair<uint32_t, uint32_t>(uint32_t, uint32_t)>& from) {
    Image out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t{width} * height * 4u);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto [sx, sy] = from(x, y);
            for (int k = 0; k < 4; ++k)
                out.pixels[(size_t{y} * width + x) * 4u + k] = coded.pixels[(size_t{sy} * coded.width + sx) * 4u + k];
        }
    return out;
}

struct TurnCase {
    const char* name;
    int clockwiseDegrees;
    bool mirrored;
    bool swapsSides;
    // Where upright pixel (x, y) comes from in a W x H coded picture.
    std::pair<uint32_t, uint32_t> (*from)(uint32_t x, uint32_t y, uint32_t W, uint32_t H);
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class FfglHostTurn : public ::testing::TestWithParam<TurnCase> {};

// The fixture is 64x48 H.264 in MP4 (the container that carries a display matrix). The
// same clip without a matrix gives the decoded coded pictures; turned by hand, they are
// what the output must match within the H.264 round trip's 2 levels.
TEST_P(FfglHostTurn, MixZeroGivesTheUprightPictureAtItsUprightSize) {
    const TurnCase& c = GetParam();
    const std::string dir = Dir(std::string("turn-") + c.name);
    ClipFixture clip;
    clip.path = dir + "/plain.mp4";
    clip.videoCodec = "libx264";
    clip.frames = 3;
    clip.quadrants = true;
    ASSERT_EQ(WriteClip(clip), "");
    const std::vector<VideoFrame> coded = ReadAllFrames(clip.path);
    clip.path = dir + "/phone.mp4";
    clip.clockwiseDegrees = c.clockwiseDegrees;
    clip.mirrored = c.mirrored;
    ASSERT_EQ(WriteClip(clip), "");
    const HostOutcome run = RunHost(QELI_REAL_PLUGIN, kMixZero + "--input " + clip.path + " --out " + dir +
                                                      "/out.mp4 --sheet " + dir + "/sheet.png --contact " + dir +
                                                      "/contact.png");
    ASSERT_EQ(run.status, 0) << run.output;

    const uint32_t W = clip.width, H = clip.height;
    const uint32_t width = c.swapsSides ? H : W, height = c.swapsSides ? W : H;
    const auto upright = [&](const Image& picture) {
        return Remapped(picture, width, height, [&](uint32_t x, uint32_t y) { return c.from(x, y, W, H); });
    };
    const std::vector<VideoFrame> out = ReadAllFrames(dir + "/out.mp4");
    ASSERT_EQ(out.size(), 3u);
    ASSERT_EQ(coded.size(), 3u);
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i].picture.width, width);
        ASSERT_EQ(out[i].picture.height, height);
        EXPECT_LT(MeanDifference(out[i].picture, upright(coded[i].picture)), 2.0) << "frame " << i;
    }
    // The sheet's left half is the last input as the plug-in got it.
    Image sheet;
    std::string error;
    ASSERT_TRUE(LoadImageFile(dir + "/sheet.png", &sheet, &error)) << error;
    ASSERT_EQ(sheet.height, height);
    const Image left = Remapped(sheet, width, height, [](uint32_t x, uint32_t y) { return std::make_pair(x, y); });
    EXPECT_LT(MeanDifference(left, upright(coded[2].picture)), 1.0);
    EXPECT_TRUE(fs::exists(dir + "/contact.png"));

    // Through a lossless file the turn is exact; --size fits the upright picture.
    const HostOutcome exact = RunHost(QELI_PROBE_PLUGIN, "--input " + clip.path + " --out " + dir + "/exact.mkv");
    ASSERT_EQ(exact.status, 0) << exact.output;
    const std::vector<VideoFrame> lossless = ReadAllFrames(dir + "/exact.mkv");
    ASSERT_EQ(lossless.size(), 3u);
    for (size_t i = 0; i < lossless.size(); ++i)
        EXPECT_EQ(lossless[i].picture.pixels, upright(coded[i].picture).pixels) << "frame " << i;
    const HostOutcome sized = RunHost(QELI_PROBE_PLUGIN, "--input " + clip.path + " --size 40x40 --frames 1 --out " + dir +
                                                         "/sized.png");
    ASSERT_EQ(sized.status, 0) << sized.output;
    const std::string instantiated = c.swapsSides ? "instantiate 30x40\n" : "instantiate 40x30\n";
    EXPECT_NE(sized.output.find("plugin log: " + instantiated), std::string::npos) << sized.output;
}

INSTANTIATE_TEST_SUITE_P(
    DisplayMatrices, FfglHostTurn,
    ::testing::Values(
        TurnCase{"quarter_clockwise", 90, false, true,
                 [](uint32_t x, uint32_t y, uint32_t, uint32_t H) { return std::make_pair(y, H - 1 - x); }},
        TurnCase{"half", 180, false, false,
                 [](uint32_t x, uint32_t y, uint32_t W, uint32_t H) { return std::make_pair(W - 1 - x, H - 1 - y); }},
        TurnCase{"quarter_anticlockwise", 270, false, true,
                 [](uint32_t x, uint32_t y, uint32_t W, uint32_t) { return std::make_pair(W - 1 - y, x); }},
        TurnCase{"mirrored", 0, true, false,
                 [](uint32_t x, uint32_t y, uint32_t W, uint32_t) { return std::make_pair(W - 1 - x, y); }},
        TurnCase{"quarter_clockwise_mirrored", 90, true, true,
                 [](uint32_t x, uint32_t y, uint32_t, uint32_t) { return std::make_pair(y, x); }}));

// ---- sound

// Samples in a packet of the AAC encoder.
constexpr int kAacPacketSamples = 1024;

struct SoundCase {
    const char* name;
    const char* input;       // its extension picks the container
    const char* videoCodec;
    const char* sound;       // of the input
    const char* output;
    const char* range;       // extra arguments
    const char* outCodec;    // of the output's sound
    size_t frames;           // rendered
    double onset;            // where the tone starts in the output, seconds
    int rate = 0;            // of the output's sound; 0: the input's
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class FfglHostSound : public ::testing::TestWithParam<SoundCase> {};

// The fixture: 2 s at 25 fps, a 440 Hz tone from 1 s on after silence, mono 44.1 kHz.
TEST_P(FfglHostSound, IsCarriedInStepWithTheRenderedFrames) {
    const SoundCase& c = GetParam();
    const std::string dir = Dir(std::string("sound-") + c.name);
    ClipFixture clip;
    clip.path = dir + "/" + c.input;
    clip.videoCodec = c.videoCodec;
    clip.frames = 50;
    clip.sound = c.sound;
    clip.toneStart = 1.0;
    ASSERT_EQ(WriteClip(clip), "");
    const std::string output = dir + "/" + c.output;
    const HostOutcome run = RunHost(QELI_PROBE_PLUGIN, "--input " + clip.path + " " + c.range + " --out " + output);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(NoticeLines(run.output).empty()) << run.output;
    EXPECT_NE(SummaryLine(run.output).find(std::string("sound: ") + c.sound), std::string::npos) << run.output;

    const std::vector<VideoFrame> frames = ReadAllFrames(output);
    ASSERT_EQ(frames.size(), c.frames);
    const double frameTime = 1.0 / clip.fps;
    const double videoEnd = frames.back().seconds + frameTime;
    const Sound sound = SoundOf(output);
    ASSERT_TRUE(sound.present) << run.output;
    EXPECT_EQ(sound.codec, c.outCodec);
    EXPECT_EQ(sound.rate, c.rate != 0 ? c.rate : clip.sampleRate);
    EXPECT_EQ(sound.channels, 1) << "a mono sound stays mono, copied or encoded";
    EXPECT_NEAR(sound.start, 0.0, frameTime);
    if (std::string(c.sound) != c.outCodec) {
        // Encoded: cut at the video's end, and the last packet decodes whole (the decoder
        // drops the encoder's priming), so the sound ends less than a packet after it.
        const double sample = 1.0 / clip.sampleRate;
        EXPECT_GE(sound.End(), videoEnd - sample);
        EXPECT_LE(sound.End(), videoEnd + (kAacPacketSamples + 1) * sample);
    } else {
        EXPECT_NEAR(sound.End(), videoEnd, frameTime);
    }
    // A tone that begins inside the output times the sound to a fraction of its period;
    // one that begins at the first frame may be cut by a copied packet's start.
    const double onsetTolerance = c.onset > 0.0 ? 0.002 : frameTime;
    EXPECT_NEAR(sound.Onset(0.2 * kTonePeak), c.onset, onsetTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FfglHostSound,
    ::testing::Values(
        SoundCase{"aac_into_mp4_copied", "in.mp4", "libx264", "aac", "out.mp4", "", "aac", 50, 1.0},
        SoundCase{"pcm_into_mp4_encoded", "in.mkv", "ffv1", "pcm_s16le", "out.mp4", "", "aac", 50, 1.0},
        SoundCase{"pcm_into_mkv_copied", "in.mkv", "ffv1", "pcm_s16le", "out.mkv", "", "pcm_s16le", 50, 1.0},
        SoundCase{"aac_copied_from_1s", "in.mp4", "libx264", "aac", "out.mp4", "--start 1", "aac", 25, 0.0},
        SoundCase{"pcm_encoded_from_1s_for_10_frames", "in.mkv", "ffv1", "pcm_s16le", "out.mp4",
                  "--start 1 --frames 10", "aac", 10, 0.0},
        SoundCase{"pcm_copied_from_0.52s_at_fps", "in.mkv", "ffv1", "pcm_s16le", "out.mkv", "--start 0.52 --fps 25",
                  "pcm_s16le", 37, 0.48},
        // QuickTime takes AAC and PCM as they are; WebM takes neither, and gets Opus at 48 kHz.
        SoundCase{"aac_into_mov_copied", "in.mp4", "libx264", "aac", "out.mov", "", "aac", 50, 1.0},
        SoundCase{"pcm_into_mov_copied_from_1s", "in.mkv", "ffv1", "pcm_s16le", "out.mov", "--start 1", "pcm_s16le",
                  25, 0.0},
        SoundCase{"aac_into_webm_encoded", "in.mp4", "libx264", "aac", "out.webm", "", "opus", 50, 1.0, 48000},
        SoundCase{"pcm_into_webm_encoded_for_10_frames", "in.mkv", "ffv1", "pcm_s16le", "out.webm",
                  "--start 1 --frames 10", "opus", 10, 0.0, 48000},
        // Between frames: the first frame shown is the one at 0.52 s, and the sound follows it.
        SoundCase{"aac_copied_from_0.5s_between_frames", "in.mp4", "libx264", "aac", "out.mp4", "--start 0.5", "aac", 37,
                  0.48}));

TEST(FfglHostSoundTest, NoAudioLeavesTheSoundOut) {
    const std::string dir = Dir("no-audio");
    ClipFixture clip;
    clip.path = dir + "/in.mkv";
    clip.frames = 5;
    clip.sound = "pcm_s16le";
    ASSERT_EQ(WriteClip(clip), "");
    const HostOutcome kept = RunHost(QELI_PROBE_PLUGIN, "--input " + clip.path + " --out " + dir + "/kept.mkv");
    ASSERT_EQ(kept.status, 0) << kept.output;
    EXPECT_TRUE(SoundOf(dir + "/kept.mkv").present);
    const HostOutcome left = RunHost(QELI_PROBE_PLUGIN, "--input " + clip.path + " --no-audio --out " + dir + "/left.mkv");
    ASSERT_EQ(left.status, 0) << left.output;
    EXPECT_FALSE(SoundOf(dir + "/left.mkv").present);
    EXPECT_EQ(ReadAllFrames(dir + "/left.mkv").size(), 5u);
}

TEST(FfglHostSoundTest, AnUndecodableSoundLeavesTheVideoWithOneLineAndStatus0) {
    const std::string dir = Dir("undecodable");
    ClipFixture clip;
    clip.path = dir + "/in.mkv";
    clip.frames = 10;
    clip.sound = "undecodable";
    ASSERT_EQ(WriteClip(clip), "");
    const HostOutcome run = RunHost(QELI_PROBE_PLUGIN, "--input " + clip.path + " --out " + dir + "/out.mp4");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> lines = NoticeLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_NE(lines[0].find("in.mkv' cannot be used ("), std::string::npos) << lines[0];
    EXPECT_NE(SummaryLine(run.output).find("sound: left out (cannot be decoded)"), std::string::npos) << run.output;
    EXPECT_NE(lines[0].find("the video is rendered without it"), std::string::npos) << lines[0];
    EXPECT_EQ(ReadAllFrames(dir + "/out.mp4").size(), 10u);
    EXPECT_FALSE(SoundOf(dir + "/out.mp4").present);
}

TEST(FfglHostSoundTest, TheProgressSummarySaysWhatBecameOfTheSound) {
    const std::string dir = Dir("summary");
    ClipFixture clip;
    clip.path = dir + "/in.mkv";
    clip.frames = 4;
    clip.sound = "pcm_s16le";
    ASSERT_EQ(WriteClip(clip), "");
    struct Case {
        std::vector<std::string> arguments;
        const char* summary;
    };
    const Case cases[] = {
        {{"--out", dir + "/out.mp4"}, "sound: pcm_s16le encoded to AAC\r\n"},
        {{"--out", dir + "/out.mkv"}, "sound: pcm_s16le copied\r\n"},
        {{"--out", dir + "/out.webm"}, "sound: pcm_s16le encoded to Opus\r\n"},
        {{"--no-audio", "--out", dir + "/quiet.mp4"}, "sound: left out (--no-audio)\r\n"},
        {{"--out", dir + "/frames"}, "sound: none in pictures\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {QELI_PROBE_PLUGIN, "--input", clip.path};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        int status = -1;
        const std::string shown = RunHostOnTerminal(arguments, &status);
        EXPECT_EQ(status, 0) << shown;
        EXPECT_NE(shown.find("\r4 frames in 0:0"), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.summary), std::string::npos) << shown;
    }
}

// ---- odd sizes

TEST(FfglHostOddSizeTest, H264GetsEvenSidesByItselfButNotAgainstAnExplicitSize) {
    const std::string dir = Dir("odd");
    FixtureVideo video;
    video.path = dir + "/odd.mkv";
    video.width = 321;
    video.height = 241;
    video.millis = EvenMillis(2, 25.0);
    ASSERT_EQ(WriteFixtureVideo(video), "");

    const HostOutcome mp4 = RunHost(QELI_PROBE_PLUGIN, "--input " + video.path + " --out " + dir + "/out.mp4");
    ASSERT_EQ(mp4.status, 0) << mp4.output;
    const std::vector<std::string> lines = NoticeLines(mp4.output);
    ASSERT_EQ(lines.size(), 1u) << mp4.output;
    EXPECT_NE(lines[0].find("321x241; H.264 needs even sides, so the video is 320x240"), std::string::npos)
        << lines[0];
    EXPECT_NE(mp4.output.find("plugin log: instantiate 320x240\n"), std::string::npos) << mp4.output;
    const std::vector<VideoFrame> even = ReadAllFrames(dir + "/out.mp4");
    ASSERT_EQ(even.size(), 2u);
    EXPECT_EQ(even[0].picture.width, 320u);
    EXPECT_EQ(even[0].picture.height, 240u);

    // A still picture without --size is fitted the same way, also when only one side is odd.
    const struct {
        uint32_t width, height;
    } stills[] = {{33, 25}, {32, 25}, {33, 24}};
    for (const auto& size : stills) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(WritePng(dir + "/" + name + ".png", QuadrantPicture(size.width, size.height), &error)) << error;
        const HostOutcome picture = RunHost(QELI_PROBE_PLUGIN, "--input " + dir + "/" + name + ".png --frames 2 --out " +
                                                                   dir + "/" + name + ".mp4");
        ASSERT_EQ(picture.status, 0) << picture.output;
        EXPECT_NE(picture.output.find(name + "; H.264 needs even sides, so the video is 32x24"), std::string::npos)
            << picture.output;
        const std::vector<VideoFrame> frames = ReadAllFrames(dir + "/" + name + ".mp4");
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].picture.width, 32u);
        EXPECT_EQ(frames[0].picture.height, 24u);
    }

    // Lossless video keeps the odd size; an odd size asked for is still refused for H.264.
    const HostOutcome mkv = RunHost(QELI_PROBE_PLUGIN, "--input " + video.path + " --out " + dir + "/out.mkv");
    ASSERT_EQ(mkv.status, 0) << mkv.output;
    EXPECT_TRUE(NoticeLines(mkv.output).empty()) << mkv.output;
    EXPECT_EQ(ReadAllFrames(dir + "/out.mkv").at(0).picture.width, 321u);
    const HostOutcome asked = RunHost(QELI_PROBE_PLUGIN, "--size 321x241 --frames 2 --out " + dir + "/asked.mp4");
    EXPECT_EQ(asked.status, 2) << asked.output;
    EXPECT_NE(asked.output.find("H.264 needs an even width and height, not 321x241"), std::string::npos)
        << asked.output;
}

}  // namespace
