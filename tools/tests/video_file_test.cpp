// Video files read and written by the host kit, against fixtures made directly with
// FFmpeg's libraries: pixels, sizes and timestamps in, the same out; YUV colours decoded by
// the matrix the stream is tagged with, or guessed from its height when it is not; every
// level of alpha read back from each codec that carries it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <algorithm>
#include <string>
#include <vector>

#include "host_runs.h"
#include "video_fixtures.h"
#include "media/video_reader.h"
#include "media/video_writer.h"

namespace {

// Removes what an earlier run left under the same name, so that a test which checks whether the
// file exists sees only its own work.
std::string TempPath(const std::string& name) {
    std::filesystem::create_directories(QELI_TEST_TMPDIR);
    const std::string path = std::string(QELI_TEST_TMPDIR) + "/" + name;
    std::filesystem::remove(path);
    return path;
}

// An empty error on return means the file was read to its end. If opening fails the list is empty;
// if reading fails part way, the frames before the failure are returned together with the error,
// so callers check the error or the count.
std::vector<VideoFrame> ReadAll(const std::string& path, std::string* error) {
    VideoReader reader;
    std::vector<VideoFrame> frames;
    if (!reader.Open(path, error)) return frames;
    VideoFrame frame;
    VideoReader::Result result;
    while ((result = reader.Read(&frame, error)) == VideoReader::Result::kFrame) frames.push_back(frame);
    if (result == VideoReader::Result::kEnd) error->clear();
    return frames;
}

TEST(VideoReaderTest, LosslessFramesAndTimestampsComeBackExactly) {
    FixtureVideo video;
    video.path = TempPath("read-exact.mkv");
    video.millis = EvenMillis(12, 25.0);
    ASSERT_EQ(WriteFixtureVideo(video), "");
    std::string error;
    const std::vector<VideoFrame> frames = ReadAll(video.path, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(frames.size(), 12u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].picture.width, 64u);
        EXPECT_EQ(frames[i].picture.height, 48u);
        // The fixture draws a different picture for each index, so equal pixels also show that no
        // frame was swapped or repeated.
        EXPECT_EQ(frames[i].picture.pixels, SquareFrame(static_cast<uint32_t>(i), 64, 48).pixels) << "frame " << i;
        EXPECT_NEAR(frames[i].seconds, static_cast<double>(i) * 0.04, 1e-9) << "frame " << i;
    }
}

TEST(VideoReaderTest, VariableFrameTimesAreKeptAndSeekingStartsAtTheAskedTime) {
    FixtureVideo video;
    video.path = TempPath("read-vfr.mkv");
    // Gaps from 10 to 300 ms, so times worked out from an average frame rate would not match.
    video.millis = {0, 40, 50, 130, 140, 400, 410, 420, 700, 1000};
    ASSERT_EQ(WriteFixtureVideo(video), "");
    std::string error;
    const std::vector<VideoFrame> frames = ReadAll(video.path, &error);
    ASSERT_EQ(frames.size(), video.millis.size()) << error;
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_NEAR(frames[i].seconds, static_cast<double>(video.millis[i]) / 1000.0, 1e-9);

    VideoReader reader;
    ASSERT_TRUE(reader.Open(video.path, &error)) << error;
    // 0.4 s is the exact time of the frame at index 5 (400 ms). The frame before it is at 140 ms,
    // so starting one frame early would show in the time as well as in the picture.
    ASSERT_TRUE(reader.SeekTo(0.4, &error)) << error;
    VideoFrame frame;
    ASSERT_EQ(reader.Read(&frame, &error), VideoReader::Result::kFrame) << error;
    EXPECT_NEAR(frame.seconds, 0.4, 1e-9);
    EXPECT_EQ(frame.picture.pixels, SquareFrame(5, 64, 48).pixels);
}

TEST(VideoReaderTest, H264FramesArePresentedInOrderAndScaledOnRequest) {
    FixtureVideo video;
    video.path = TempPath("read.mp4");
    video.codec = "libx264";
    video.millis = EvenMillis(20, 30.0);
    ASSERT_EQ(WriteFixtureVideo(video), "");
    VideoReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(video.path, &error)) << error;
    EXPECT_EQ(reader.EstimatedFrames(0.0), 20u);
    EXPECT_FALSE(reader.HasAlpha());
    // Half of 64x48 on each side, set after opening and before the first read.
    reader.SetOutputSize(32, 24);
    VideoFrame frame;
    // Below any real time, so the first frame, at 0, passes the strict comparison.
    double last = -1.0;
    int count = 0;
    while (reader.Read(&frame, &error) == VideoReader::Result::kFrame) {
        EXPECT_EQ(frame.picture.width, 32u);
        EXPECT_EQ(frame.picture.height, 24u);
        // H.264 may store frames in decoding order, which differs from the order of display; times
        // that strictly rise show that the reader sorted them out.
        EXPECT_GT(frame.seconds, last);
        EXPECT_EQ(frame.picture.pixels[3], 255);
        last = frame.seconds;
        ++count;
    }
    // The loop ends on an error just as it does at the end of the stream, so the count is what
    // catches a read that stopped early.
    EXPECT_EQ(count, 20);
}

TEST(VideoWriterTest, MkvIsLosslessAndMp4IsCloseWithTheSameTimes) {
    // With the time base of 1/1000 given to Open, these are the timestamps themselves. They are
    // uneven, so a writer that spaced frames by the nominal 30 per second would fail.
    const std::vector<int64_t> millis = {0, 33, 100, 133, 300, 333, 366, 600};
    for (const char* name : {"write.mkv", "write.mp4"}) {
        const std::string path = TempPath(name);
        const bool lossless = std::string(name).find(".mkv") != std::string::npos;
        VideoWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(path, 64, 48, Rational{1, 1000}, Rational{30, 1}, &error)) << error;
        // The video grows under a ".partial" name and takes its real name only in Finish, so a
        // file under the real name is a finished one.
        EXPECT_TRUE(std::filesystem::exists(path + ".partial"));
        EXPECT_FALSE(std::filesystem::exists(path));
        for (size_t i = 0; i < millis.size(); ++i)
            ASSERT_TRUE(writer.WriteFrame(SquareFrame(static_cast<uint32_t>(i), 64, 48), millis[i], &error)) << error;
        ASSERT_TRUE(writer.Finish(&error)) << error;
        EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
        const std::vector<VideoFrame> frames = ReadAll(path, &error);
        ASSERT_EQ(frames.size(), millis.size()) << name << ": " << error;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_NEAR(frames[i].seconds, static_cast<double>(millis[i]) / 1000.0, 1e-9) << name << " frame " << i;
            const Image expected = SquareFrame(static_cast<uint32_t>(i), 64, 48);
            // Matroska output must match to the byte. MP4 output is lossy, so only its mean
            // difference is bounded, at 3 levels.
            if (lossless)
                EXPECT_EQ(frames[i].picture.pixels, expected.pixels) << name << " frame " << i;
            else
                EXPECT_LT(MeanDifference(frames[i].picture, expected), 3.0) << name << " frame " << i;
        }
    }
}

TEST(VideoWriterTest, AnAbandonedVideoLeavesNoFile) {
    const std::string path = TempPath("abandoned.mkv");
    {
        // The inner block ends without Finish, so it is the writer's destructor that has to remove
        // the partial file before the checks below.
        VideoWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(path, 64, 48, Rational{1, 30}, Rational{30, 1}, &error)) << error;
        ASSERT_TRUE(writer.WriteFrame(SquareFrame(0, 64, 48), 0, &error)) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
    // A width of 63 must be refused by Open itself, with a message that tells the user what to
    // change.
    VideoWriter odd;
    std::string error;
    EXPECT_FALSE(odd.Open(TempPath("odd.mp4"), 63, 48, Rational{1, 30}, Rational{30, 1}, &error));
    EXPECT_NE(error.find("even width and height"), std::string::npos) << error;
}

// Limited-range YUV (8-bit levels) to RGB levels by the matrix with red and blue weights
// kr and kb: BT.601 is 0.299, 0.114; BT.709 is 0.2126, 0.0722.
struct Matrix {
    const char* name;
    // Green's weight is not stored, as the three add up to 1: it is 0.587 for BT.601 and 0.7152
    // for BT.709.
    double kr, kb;
};
constexpr Matrix kBt601{"BT.601", 0.299, 0.114};
constexpr Matrix kBt709{"BT.709", 0.2126, 0.0722};

// Works in doubles without rounding or clamping, so the colours passed in must lie inside the RGB
// range. Y 150, U 70, V 80 gives about (79, 218, 39) by BT.601 and (70, 194, 34) by BT.709.
std::array<double, 3> LimitedYuvToRgb(int y, int u, int v, const Matrix& m) {
    // Limited range puts black at 16 and white at 235, a span of 219. Chroma is centred on 128
    // with a span of 224, which makes pb and pr run from -0.5 to 0.5.
    const double luma = (y - 16) / 219.0, pb = (u - 128) / 224.0, pr = (v - 128) / 224.0;
    const double r = luma + 2.0 * (1.0 - m.kr) * pr, b = luma + 2.0 * (1.0 - m.kb) * pb;
    // Luma is the weighted sum of red, green and blue, so green is what remains after the other
    // two are taken out, divided by its own weight.
    const double g = (luma - m.kr * r - m.kb * b) / (1.0 - m.kr - m.kb);
    return {r * 255.0, g * 255.0, b * 255.0};
}

TEST(VideoReaderTest, UntaggedYuvIsReadAsBt709From720LinesAndBt601BelowTaggedYuvByItsTag) {
    constexpr int kY = 150, kU = 70, kV = 80;  // a green the two matrices tell far apart
    // Guards the test itself: the greens are about 218 and 194, far more than the tolerance of 2
    // apart, so a picture decoded by the wrong matrix cannot pass.
    ASSERT_GT(LimitedYuvToRgb(kY, kU, kV, kBt601)[1] - LimitedYuvToRgb(kY, kU, kV, kBt709)[1], 20.0);
    // The untagged heights sit on either side of the 720-line limit. Each tagged case uses the
    // height at which guessing would pick the other matrix, so it passes only if the tag is
    // obeyed.
    const struct {
        const char* file;
        uint32_t height;
        YuvTag tag;
        Matrix expected;
    } cases[] = {
        {"untagged-718.mkv", 718, YuvTag::kUntagged, kBt601},
        {"untagged-720.mkv", 720, YuvTag::kUntagged, kBt709},
        {"bt709-718.mkv", 718, YuvTag::kBt709, kBt709},
        {"bt601-720.mkv", 720, YuvTag::kBt601, kBt601},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = TempPath(std::string("flat-yuv-") + c.file);
        ASSERT_EQ(WriteFlatYuvVideo(path, 16, c.height, kY, kU, kV, c.tag), "");
        VideoReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(path, &error)) << error;
        VideoFrame frame;
        ASSERT_EQ(reader.Read(&frame, &error), VideoReader::Result::kFrame) << error;
        ASSERT_EQ(frame.picture.height, c.height);
        const std::array<double, 3> rgb = LimitedYuvToRgb(kY, kU, kV, c.expected);
        // The whole picture is one colour, so a single expected value serves for every pixel. The
        // 2 levels allow for rounding in the conversion.
        for (size_t i = 0; i < frame.picture.pixels.size(); i += 4) {
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(frame.picture.pixels[i + k], rgb[k], 2.0)
                    << "pixel " << i / 4 << " channel " << k << ", expected by " << c.expected.name;
            ASSERT_EQ(frame.picture.pixels[i + 3], 255);
        }
    }
}

// A picture whose alpha runs through every level along each row (0 at the left, 255 at
// the right), over colours that change down the rows, straight.
Image EveryAlphaLevel() {
    Image image;
    image.width = 256;
    image.height = 8;
    image.pixels.resize(256u * 8u * 4u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * 256u + x) * 4u];
            // Over the 8 rows red falls from 200 to 60 and green rises from 40 to 215, so both
            // stay within a byte.
            p[0] = static_cast<uint8_t>(200 - 20 * y);
            p[1] = static_cast<uint8_t>(40 + 25 * y);
            p[2] = 90;
            p[3] = static_cast<uint8_t>(x);
        }
    return image;
}

struct AlphaCase {
    const char* file;
    const char* encoder;
    const char* pixelFormat;
    // Encoder options as name=value pairs joined by colons; empty for the encoder's defaults.
    const char* options;
    int tolerance;  // largest alpha error, in levels
};

// GoogleTest finds this by its name and prints the file name for a failing case, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.file; }

class VideoReaderAlpha : public ::testing::TestWithParam<AlphaCase> {};

// The reader says a stream has alpha before its first frame (VP9's by the track's mark,
// which makes it choose libvpx's decoder) and hands every level back: exactly from the
// lossless codecs and from ProRes 4444's 16-bit alpha; within what DXT5 can miss for HAP
// Alpha (8 levels between two ends a 4x4 block: a fourteenth of the block's range, at most
// 9 levels, and rounding); within a few levels for VP9's lossy alpha.
TEST_P(VideoReaderAlpha, EveryLevelComesBack) {
    const AlphaCase& c = GetParam();
    KeyedVideo video;
    video.path = TempPath(std::string("alpha-") + c.file);
    video.encoder = c.encoder;
    video.pixelFormat = c.pixelFormat;
    video.options = c.options;
    video.frames = {EveryAlphaLevel(), EveryAlphaLevel()};
    ASSERT_EQ(WriteKeyedVideo(video), "");
    VideoReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(video.path, &error)) << error;
    // Asked before the first Read on purpose: the answer has to come from opening the stream
    // alone.
    EXPECT_TRUE(reader.HasAlpha());
    VideoFrame frame;
    ASSERT_EQ(reader.Read(&frame, &error), VideoReader::Result::kFrame) << error;
    const Image expected = EveryAlphaLevel();
    // Keeps only the largest error, so a bad codec gives one failure with a useful number instead
    // of one for each of 2048 pixels.
    int worst = 0;
    // Starts at byte 3 and steps by 4, so only alpha is compared; the colours are not checked
    // here.
    for (size_t i = 3; i < expected.pixels.size(); i += 4)
        worst = std::max(worst, std::abs(int{frame.picture.pixels[i]} - int{expected.pixels[i]}));
    EXPECT_LE(worst, c.tolerance);
}

// Each row runs as a test of its own, numbered from 0 to 5 in this order, so inserting a row
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoReaderAlpha,
    ::testing::Values(AlphaCase{"ffv1.mkv", "ffv1", "bgra", "", 0},
                      AlphaCase{"prores-4444.mov", "prores_ks", "yuva444p10le", "profile=4444", 0},
                      AlphaCase{"qtrle.mov", "qtrle", "argb", "", 0}, AlphaCase{"png.mov", "png", "rgba", "", 0},
                      AlphaCase{"hap-alpha.mov", "hap", "rgba", "format=hap_alpha", 10},
                      AlphaCase{"vp9.webm", "libvpx-vp9", "yuva420p", "b=0:crf=24", 6}));

// The source size, the box it must fit in, and the size expected from FitInside, in that order.
struct FitCase {
    uint32_t sourceWidth, sourceHeight, boxWidth, boxHeight, width, height;
};

TEST(FitInsideTest, KeepsTheAspectWithEvenSides) {
    // 768x576 in 1280x720 is limited by the height: a scale of 1.25 gives 960x720, so small
    // sources are enlarged. 101x51 drops to even sides, 100x50. 1000x10 in a box of 100 would be 1
    // line high and is raised to 2, the smallest even side.
    const FitCase cases[] = {
        {768, 576, 384, 384, 384, 288}, {768, 576, 1280, 720, 960, 720}, {1920, 1080, 640, 640, 640, 360},
        {64, 48, 64, 48, 64, 48},       {101, 51, 101, 51, 100, 50},     {1000, 10, 100, 100, 100, 2},
        {1280, 720, 853, 480, 852, 480},  // the height, 479.8, rounds up to the box's
    };
    for (const FitCase& c : cases) {
        uint32_t w = 0, h = 0;
        FitInside(c.sourceWidth, c.sourceHeight, c.boxWidth, c.boxHeight, &w, &h);
        EXPECT_EQ(w, c.width) << c.sourceWidth << "x" << c.sourceHeight << " in " << c.boxWidth << "x" << c.boxHeight;
        EXPECT_EQ(h, c.height) << c.sourceWidth << "x" << c.sourceHeight << " in " << c.boxWidth << "x" << c.boxHeight;
    }
}

}  // namespace

namespace {

TEST(FitInsideTest, KeepsTheAspectWithSidesInMultiplesOfFourForHap) {
    // 64x48 in 70x70 scales to 70x52.5 and settles on 68x52, the multiples of 4 that fit the box.
    // 1000x10 scales to a height of 1 and is raised to 4, since a side may not become 0.
    const FitCase cases[] = {
        {66, 50, 66, 50, 64, 48}, {64, 48, 70, 70, 68, 52}, {1920, 1080, 854, 480, 852, 480}, {1000, 10, 100, 100, 100, 4},
    };
    for (const FitCase& c : cases) {
        uint32_t w = 0, h = 0;
        // The last argument is the number both sides must be a multiple of. HAP stores its
        // textures in blocks of 4x4 pixels, hence 4; the calls without it above expect even sides.
        FitInside(c.sourceWidth, c.sourceHeight, c.boxWidth, c.boxHeight, &w, &h, 4);
        EXPECT_EQ(w, c.width) << c.sourceWidth << "x" << c.sourceHeight << " in " << c.boxWidth << "x" << c.boxHeight;
        EXPECT_EQ(h, c.height) << c.sourceWidth << "x" << c.sourceHeight << " in " << c.boxWidth << "x" << c.boxHeight;
    }
}

}  // namespace
