// Keyed clips reach the subject mask with the same alpha whatever codec carries them. A
// soft-edged disc crossing a transparent frame is written as FFV1, ProRes 4444, QuickTime
// Animation, PNG, HAP Alpha and VP9 with alpha, read back by the offline host's reader and
// uploaded as the host uploads frames (premultiplied); with Scope Person and Mask Source
// Alpha the mask field the plug-in builds from it (the outline debris sheds from) is the
// one built from the pictures themselves: the same for the codecs that keep alpha exactly,
// within a stated tolerance for HAP's blocks and VP9. A clip that loses its alpha (H.264)
// gives a plainly different mask, so the comparison can tell.
#include "field_harness.h"
#include "in_process.h"
#include "media/moving_subject.h"
#include "media/video_reader.h"
#include "video_fixtures.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>

using namespace qtest;

namespace {

constexpr uint32_t kScope = 18, kMaskSource = 19, kInertia = 17;
constexpr uint32_t kWidth = 96, kHeight = 56, kFrames = 4;
constexpr double kFps = 30.0;

// The disc rests a moment, then crosses; frame i at i / 30 s, over transparency.
std::vector<Image> KeyedFrames() {
    SubjectPath path;
    path.startTime = 0.03;
    path.stopTime = 1.0;
    path.heightFraction = 0.6f;
    std::vector<Image> frames;
    for (uint32_t i = 0; i < kFrames; ++i)
        frames.push_back(MovingSubjectFrame(SoftEdgedDisc(), Image(), path, i / kFps, kWidth, kHeight));
    return frames;
}

// The subject mask (the mask field's red) after the frames, each uploaded as the host
// uploads it, Scope Person with Mask Source Alpha.
FloatImage MaskAfter(const std::vector<Image>& frames) {
    std::string error;
    HostFramebuffer host;
    EXPECT_TRUE(host.Create(kWidth, kHeight, &error)) << error;
    host.BindAndClear();
    ffgl::InstanceID instance = InstantiateIn(kWidth, kHeight);
    EXPECT_NE(instance, nullptr);
    FloatImage mask;
    if (instance == nullptr) return mask;
    EXPECT_TRUE(SetParamIn(instance, kScope, 1.0f));
    EXPECT_TRUE(SetParamIn(instance, kMaskSource, 0.0f));
    EXPECT_TRUE(SetParamIn(instance, kInertia, 0.0f));
    InputTexture input;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(input.Upload(frames[i], 0, 0, &error)) << error;
        double t = static_cast<double>(i) / kFps;
        PlugMainIn(ffgl::kSetTime, &t, instance);
        host.BindAndClear();
        EXPECT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
    }
    mask = ReadTexture(AsEffect(instance)->Fields().MaskField());
    EXPECT_TRUE(DeinstantiateIn(instance));
    return mask;
}

struct MaskDifference {
    float largest = 1e9f;
    double mean = 1e9;
};

MaskDifference Compare(const FloatImage& a, const FloatImage& b) {
    MaskDifference d;
    if (a.width != b.width || a.height != b.height || a.width == 0) return d;
    d.largest = 0.0f;
    double sum = 0.0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        const float difference = std::fabs(a.rgba[i] - b.rgba[i]);
        d.largest = std::max(d.largest, difference);
        sum += difference;
    }
    d.mean = sum / static_cast<double>(a.rgba.size() / 4);
    return d;
}

struct KeyedCase {
    const char* file;
    const char* encoder;
    const char* pixelFormat;
    const char* options;
    bool keepsAlpha;
    float largest;  // tolerances of the mask's difference (0..1): largest, and mean over the field
    double mean;
};

void PrintTo(const KeyedCase& c, std::ostream* os) { *os << c.file; }

class KeyedInputs : public ::testing::TestWithParam<KeyedCase> {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureGLContext()); }

    // The mask from the pictures themselves, made once.
    static const FloatImage& Reference() {
        static const FloatImage mask = MaskAfter(KeyedFrames());
        return mask;
    }
};

TEST_P(KeyedInputs, GiveThePluginTheSubjectMaskOfThePictures) {
    const KeyedCase& c = GetParam();
    const FloatImage& reference = Reference();
    // The reference is a subject: whole inside, nothing far outside.
    float inside = 0.0f, outside = 1.0f;
    for (size_t i = 0; i < reference.rgba.size(); i += 4) {
        inside = std::max(inside, reference.rgba[i]);
        outside = std::min(outside, reference.rgba[i]);
    }
    ASSERT_GT(inside, 0.9f);
    ASSERT_LT(outside, 0.1f);

    const std::string dir = std::string(QELI_TEST_TMPDIR) + "/keyed";
    std::filesystem::create_directories(dir);
    KeyedVideo video;
    video.path = dir + "/" + c.file;
    video.encoder = c.encoder;
    video.pixelFormat = c.pixelFormat;
    video.options = c.options;
    video.frames = KeyedFrames();
    video.fps = static_cast<int>(kFps);
    ASSERT_EQ(WriteKeyedVideo(video), "");

    VideoReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(video.path, &error)) << error;
    std::vector<Image> decoded;
    VideoFrame frame;
    while (reader.Read(&frame, &error) == VideoReader::Result::kFrame) decoded.push_back(frame.picture);
    ASSERT_EQ(decoded.size(), kFrames) << error;

    const MaskDifference difference = Compare(MaskAfter(decoded), reference);
    if (c.keepsAlpha) {
        EXPECT_LE(difference.largest, c.largest);
        EXPECT_LE(difference.mean, c.mean);
    } else {
        EXPECT_GT(difference.mean, 0.5);
    }
}

// HAP Alpha's blocks and VP9's lossy alpha move the mask only along the soft outline: by
// at most 0.15 at a texel there, by less than 0.002 over the field (measured: 0.12 and
// 0.0009 for HAP Alpha, 0.13 and 0.0006 for VP9 at quality 24).
INSTANTIATE_TEST_SUITE_P(
    Codecs, KeyedInputs,
    ::testing::Values(KeyedCase{"ffv1.mkv", "ffv1", "bgra", "", true, 0.0f, 0.0},
                      KeyedCase{"prores-4444.mov", "prores_ks", "yuva444p10le", "profile=4444", true, 0.0f, 0.0},
                      KeyedCase{"qtrle.mov", "qtrle", "argb", "", true, 0.0f, 0.0},
                      KeyedCase{"png.mov", "png", "rgba", "", true, 0.0f, 0.0},
                      KeyedCase{"hap-alpha.mov", "hap", "rgba", "format=hap_alpha", true, 0.15f, 0.002},
                      KeyedCase{"vp9.webm", "libvpx-vp9", "yuva420p", "b=0:crf=24", true, 0.15f, 0.002},
                      KeyedCase{"h264-without-alpha.mkv", "libx264", "yuv420p", "crf=18", false, 0.0f, 0.0}));

}  // namespace
