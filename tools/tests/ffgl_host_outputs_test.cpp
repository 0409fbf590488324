// ffgl_host's video outputs for shows, as a user runs them: ProRes 4444 and HAP in .mov,
// VP9 with alpha in .webm. At Mix 0 the real plug-in gives back its input, so what FFmpeg's
// libraries read back from each file is checked against the input and straight-alpha
// maths done here: codec, tag and pixel format, frames and size, alpha within each codec's
// tolerance, colour where alpha is 0 and where it is partial. Requests an output cannot
// take are refused with one line; sizes a codec cannot take are fitted with one line;
// --crf sets VP9's quality.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host_runs.h"
#include "media/image_io.h"
#include "media/video_reader.h"
#include "video_fixtures.h"

namespace {

namespace fs = std::filesystem;

std::string Dir(const std::string& name) { return FreshTestDir("outputs", name); }

const std::string kMixZero = "--param Mix=0 --param Inertia=0 --param Motion_Mode=0 ";

// What FFmpeg's libraries say of a file's video stream, its first frame decoded as the
// host decodes it (VP9 that announces alpha by libvpx, which keeps it).
struct StreamFacts {
    std::string codec;        // "prores"
    std::string tag;          // "ap4h"; empty when the container has none
    std::string pixelFormat;  // of the first decoded frame
    bool alphaAnnounced = false;  // WebM's AlphaMode
};

StreamFacts FactsOf(const std::string& path) {
    StreamFacts facts;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return facts;
    const AVCodec* decoder = nullptr;
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0)
                          : -1;
    if (index < 0 || decoder == nullptr) {
        avformat_close_input(&format);
        return facts;
    }
    const AVStream* stream = format->streams[index];
    facts.codec = avcodec_get_name(stream->codecpar->codec_id);
    const uint32_t tag = stream->codecpar->codec_tag;
    for (int i = 0; i < 4 && tag != 0; ++i) facts.tag += static_cast<char>((tag >> (8 * i)) & 0xFF);
    const AVDictionaryEntry* alpha = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
    facts.alphaAnnounced = alpha != nullptr && std::string(alpha->value) == "1";
    if (facts.alphaAnnounced && stream->codecpar->codec_id == AV_CODEC_ID_VP9)
        decoder = avcodec_find_decoder_by_name("libvpx-vp9");
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_parameters_to_context(codec, stream->codecpar) >= 0 && avcodec_open2(codec, decoder, nullptr) >= 0) {
        bool decoded = false;
        while (!decoded && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            decoded = avcodec_receive_frame(codec, frame) == 0;
        }
        if (decoded) facts.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return facts;
}

// How far a read-back frame is from the one expected, by region of the input's alpha.
struct Errors {
    int alphaMax = 0;         // over every pixel
    int clearColourMax = 0;   // colour where the input's alpha is 0 (expected 0)
    double partialMean = 0;   // colour where it is partial
    double opaqueMean = 0;    // colour where it is 255
};

Errors Compare(const Image& got, const Image& want, const Image& input) {
    Errors e;
    double partialSum = 0, opaqueSum = 0;
    size_t partial = 0, opaque = 0;
    for (size_t i = 0; i < want.pixels.size(); i += 4) {
        const int alpha = input.pixels[i + 3];
        e.alphaMax = std::max(e.alphaMax, std::abs(int{got.pixels[i + 3]} - int{want.pixels[i + 3]}));
        for (size_t c = 0; c < 3; ++c) {
            const int difference = std::abs(int{got.pixels[i + c]} - int{want.pixels[i + c]});
            if (alpha == 0) {
                e.clearColourMax = std::max<int>(e.clearColourMax, got.pixels[i + c]);
            } else if (alpha == 255) {
                opaqueSum += difference;
                ++opaque;
            } else {
                partialSum += difference;
                ++partial;
            }
        }
    }
    e.partialMean = partial ? partialSum / static_cast<double>(partial) : 1e9;
    e.opaqueMean = opaque ? opaqueSum / static_cast<double>(opaque) : 1e9;
    return e;
}

struct OutputCase {
    const char* codec;        // --codec
    const char* file;         // its extension picks the container
    const char* readCodec;    // what FFmpeg reads back
    const char* tag;
    const char* pixelFormat;
    bool keepsAlpha;          // else: the picture over black, opaque
    int alphaMax;             // tolerances, in 8-bit levels
    int clearColourMax;
    double partialMean;
    double opaqueMean;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.codec; }

class FfglHostOutput : public ::testing::TestWithParam<OutputCase> {};

// The input is the host's test picture, 64x48: gradients, a disc, a checkerboard, a band
// whose alpha falls from opaque to nothing, and a clear corner. The plug-in gets it
// premultiplied and gives it back so at Mix 0; the file holds it straight (alpha kept) or
// over black (no alpha).
TEST_P(FfglHostOutput, MixZeroComesBackWithItsAlphaWithinTheCodecsTolerance) {
    const OutputCase& c = GetParam();
    const std::string dir = Dir(std::string("round-") + c.codec);
    const std::string output = dir + "/" + c.file;
    const HostOutcome run = RunHost(QELI_REAL_PLUGIN, kMixZero + "--size 64x48 --frames 3 --fps 25 --codec " +
                                                          c.codec + " --out " + output);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(NoticeLines(run.output).empty()) << run.output;
    EXPECT_NE(SummaryLine(run.output), "") << run.output;
    EXPECT_FALSE(fs::exists(output + ".partial"));

    const StreamFacts facts = FactsOf(output);
    EXPECT_EQ(facts.codec, c.readCodec);
    EXPECT_EQ(facts.tag, c.tag);
    EXPECT_EQ(facts.pixelFormat, c.pixelFormat);
    EXPECT_EQ(facts.alphaAnnounced, std::string(c.file).find(".webm") != std::string::npos);

    const Image input = MakeTestPicture(64, 48);
    const Image premultiplied = ToPremultiplied(input);
    Image want = ToStraight(premultiplied);
    if (!c.keepsAlpha) {
        want = premultiplied;
        for (size_t i = 3; i < want.pixels.size(); i += 4) want.pixels[i] = 255;
        want.premultiplied = false;
    }
    const std::vector<VideoFrame> frames = ReadAllFrames(output);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(frames[i].picture.width, 64u);
        ASSERT_EQ(frames[i].picture.height, 48u);
        EXPECT_NEAR(frames[i].seconds, 0.04 * static_cast<double>(i), 1e-6);
        const Errors e = Compare(frames[i].picture, want, input);
        EXPECT_LE(e.alphaMax, c.alphaMax);
        EXPECT_LE(e.clearColourMax, c.clearColourMax);
        EXPECT_LE(e.partialMean, c.partialMean);
        EXPECT_LE(e.opaqueMean, c.opaqueMean);
    }
}

// The tolerances, from what each codec does to this picture (measured, with room):
// ProRes 4444 keeps alpha exactly (16-bit alpha) and colour within half a level (10-bit
// 4:4:4); HAP's DXT blocks (4x4 pixels, two 5:6:5 end colours and 4 levels between, DXT5
// alpha 8 levels) stay within a few levels on these gradients; VP9 at its standard
// quality stays within 7 levels on average, and its 4:2:0 chroma lends transparent pixels
// next to coloured ones some colour, which alpha 0 hides.
INSTANTIATE_TEST_SUITE_P(
    Codecs, FfglHostOutput,
    ::testing::Values(
        OutputCase{"prores-4444", "out.mov", "prores", "ap4h", "yuva444p12le", true, 0, 0, 0.5, 0.5},
        OutputCase{"hap", "out.mov", "hap", "Hap1", "rgb0", false, 0, 4, 4.0, 4.0},
        OutputCase{"hap-alpha", "out.mov", "hap", "Hap5", "rgba", true, 4, 4, 5.0, 4.0},
        OutputCase{"hap-q", "out.mov", "hap", "HapY", "rgb0", false, 0, 4, 4.0, 4.0},
        OutputCase{"vp9", "out.webm", "vp9", "", "yuva420p", true, 6, 24, 7.0, 7.0}));

// ---- requests an output cannot take

struct RefusalCase {
    const char* name;
    const char* arguments;  // after the plug-in; OUT stands for the test's folder
    const char* message;
    const char* output;     // relative to the folder: must not exist afterwards (nor .partial)
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class FfglHostOutputRefusal : public ::testing::TestWithParam<RefusalCase> {};

std::string WithFolder(std::string text, const std::string& dir) {
    for (size_t at = text.find("OUT"); at != std::string::npos; at = text.find("OUT", at + dir.size()))
        text.replace(at, 3, dir);
    return text;
}

TEST_P(FfglHostOutputRefusal, IsOneLineWithStatus2AndNoFile) {
    const RefusalCase& c = GetParam();
    const std::string dir = Dir(std::string("refused-") + c.name);
    const HostOutcome run = RunHost(QELI_PROBE_PLUGIN, WithFolder(c.arguments, dir));
    EXPECT_EQ(run.status, 2) << run.output;
    const std::vector<std::string> lines = HostLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(dir + "/" + c.output));
    EXPECT_FALSE(fs::exists(dir + "/" + c.output + ".partial"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FfglHostOutputRefusal,
    ::testing::Values(
        RefusalCase{"hap_in_mp4", "--codec hap --out OUT/out.mp4",
                    "--codec hap cannot go into .mp4, which takes h264; hap goes into .mov", "out.mp4"},
        RefusalCase{"prores_in_mkv", "--codec prores-4444 --out OUT/out.mkv",
                    "--codec prores-4444 cannot go into .mkv, which takes ffv1; prores-4444 goes into .mov",
                    "out.mkv"},
        RefusalCase{"unknown_codec", "--codec dxv --out OUT/out.mov",
                    "unknown --codec 'dxv'; the codecs are h264 (.mp4), ffv1 (.mkv), prores-4444, hap, hap-alpha, "
                    "hap-q (.mov), vp9 (.webm)",
                    "out.mov"},
        RefusalCase{"codec_for_frames", "--codec hap --out OUT/frames", "--codec and --crf need a video --out",
                    "frames"},
        RefusalCase{"hap_size", "--size 66x50 --frames 2 --codec hap-alpha --out OUT/out.mov",
                    "HAP Alpha needs a width and height in multiples of 4, not 66x50", "out.mov"},
        RefusalCase{"quality_without_scale", "--crf 20 --out OUT/out.mov",
                    "--crf: ProRes 4444 has no quality level to set", "out.mov"},
        RefusalCase{"quality_out_of_range", "--crf 64 --out OUT/out.webm", "--crf: VP9 takes 0 to 63, not 64",
                    "out.webm"}));

// ---- sizes

struct FitCase {
    const char* name;
    uint32_t width, height;  // of the input video
    const char* file;        // the output, its extension picks the container
    const char* options;     // --codec, --size
    uint32_t outWidth, outHeight;
    const char* note;        // the one line said, or "" for none
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FfglHostOutputFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(FfglHostOutputFit, SizesTheCodecCannotTakeAreFittedWithOneLine) {
    const FitCase& c = GetParam();
    const std::string dir = Dir(std::string("fit-") + c.name);
    FixtureVideo video;
    video.path = dir + "/in.mkv";
    video.width = c.width;
    video.height = c.height;
    video.millis = EvenMillis(2, 25.0);
    ASSERT_EQ(WriteFixtureVideo(video), "");
    const std::string output = dir + "/" + c.file;
    const HostOutcome run =
        RunHost(QELI_PROBE_PLUGIN, "--input " + video.path + " " + c.options + " --out " + output);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> lines = NoticeLines(run.output);
    if (std::string(c.note).empty()) {
        EXPECT_TRUE(lines.empty()) << run.output;
    } else {
        ASSERT_EQ(lines.size(), 1u) << run.output;
        EXPECT_NE(lines[0].find(c.note), std::string::npos) << lines[0];
    }
    const std::vector<VideoFrame> frames = ReadAllFrames(output);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].picture.width, c.outWidth);
    EXPECT_EQ(frames[0].picture.height, c.outHeight);
}

// A box given with --size is fitted to sides the codec takes without a word, as it always
// is fitted to the video's aspect.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfglHostOutputFit,
    ::testing::Values(
        FitCase{"hap", 66, 50, "out.mov", "--codec hap", 64, 48,
                "the picture is 66x50; HAP needs sides in multiples of 4, so the video is 64x48"},
        FitCase{"hap_q_box", 64, 48, "out.mov", "--codec hap-q --size 70x70", 68, 52, ""},
        FitCase{"prores_odd", 33, 25, "out.mov", "", 33, 25, ""},
        FitCase{"vp9_odd", 33, 25, "out.webm", "", 33, 25, ""}));

// ---- quality

TEST(FfglHostOutputQualityTest, CrfSetsVp9sQuality) {
    const std::string dir = Dir("crf");
    std::vector<uintmax_t> sizes;
    for (const char* level : {"4", "60"}) {
        const std::string output = dir + "/crf" + level + ".webm";
        const HostOutcome run = RunHost(QELI_PROBE_PLUGIN, std::string("--size 64x48 --frames 2 --crf ") + level +
                                                               " --out " + output);
        ASSERT_EQ(run.status, 0) << run.output;
        sizes.push_back(fs::file_size(output));
    }
    // Finer quality costs bytes: on this picture several times as many.
    EXPECT_GT(sizes[0], 2 * sizes[1]);
}

}  // namespace
