// The reveal's vote read from change flags that the stabilisation pass writes gives the
// same reveal field, byte for byte, as the vote on both stabilised pictures, and the same
// frames out of the plug-in in "Motion" mode. The flags judge the stored RGBA8 values,
// so the two facts of the store they rely on are checked against GL itself: a value is
// stored as the nearest byte of the clamped value times 255, ties to even; a byte is read
// back as the byte times the float nearest 1/255.
#include "field_harness.h"
#include "in_process.h"
#include "media/moving_subject.h"

#include "fields/field_geometry.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#pragma GCC diagnostic ignored "-Wconversion"

using namespace qtest;

namespace {

constexpr const char* kFetchVS =
    "#version 410 core\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "void main() { gl_Position = vPosition; }\n";

// Each texel of the target takes the source's texel exactly (no filtering) ...
constexpr const char* kFetchFS =
    "#version 410 core\n"
    "uniform sampler2D src;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = texelFetch( src, ivec2( gl_FragCoord.xy ), 0 ); }\n";

// ... or is filtered from it at its own centre, as the field passes sample.
constexpr const char* kSampleFS =
    "#version 410 core\n"
    "uniform sampler2D src;\n"
    "uniform vec2 size;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = texture( src, gl_FragCoord.xy / size ); }\n";

struct Texture {
    GLuint name = 0;
    ~Texture() {
        if (name) glDeleteTextures(1, &name);
    }
};

// Draws `src` into a new w x h texture of `format` with `fragment`, and reads it back.
template <typename T>
std::vector<T> DrawInto(GLuint src, int w, int h, GLenum format, const char* fragment, GLenum readType) {
    Texture target;
    glGenTextures(1, &target.name);
    glBindTexture(GL_TEXTURE_2D, target.name);
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.name, 0);
    ffglex::Shader program;
    ffglex::FullscreenQuad quad;
    std::vector<T> out(size_t(w) * h * 4);
    if (program.Compile(kFetchVS, fragment) && quad.Create()) {
        glViewport(0, 0, w, h);
        glUseProgram(program.GetGLID());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, src);
        program.SetInt("src", 0);
        program.Set("size", static_cast<float>(w), static_cast<float>(h));
        quad.Draw();
        glUseProgram(0);
        glBindTexture(GL_TEXTURE_2D, target.name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, readType, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    quad.Release();
    program.FreeGLResources();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return out;
}

GLuint MakeTexture(int w, int h, GLenum format, GLenum type, const void* data) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, GL_RGBA, type, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

uint8_t StoredByte(float v) {
    return static_cast<uint8_t>(std::nearbyint(std::clamp(v, 0.0f, 1.0f) * 255.0f));  // ties to even
}

TEST(RevealFlags, RgbaStoreRoundsToNearestEvenAndReadsBackAsByteTimesAFloatReciprocal) {
    ASSERT_TRUE(EnsureGLContext());
    // Every exact tie k + 0.5 that a float times 255 can land on, its neighbours either
    // side, and random values over and beyond 0..1.
    std::vector<float> values;
    for (int k = 0; k < 255; ++k) {
        float x = (k + 0.5f) / 255.0f;
        for (int step = 0; step < 8 && x * 255.0f != k + 0.5f; ++step)
            x = std::nextafter(x, x * 255.0f < k + 0.5f ? 2.0f : -2.0f);
        if (x * 255.0f == k + 0.5f) values.push_back(x);
        values.push_back(std::nextafter(x, 2.0f));
        values.push_back(std::nextafter(x, -2.0f));
    }
    const size_t ties = values.size();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(-0.1f, 1.1f);
    while (values.size() % 256 != 0 || values.size() < 4096) values.push_back(any(random));
    const int w = 256, h = static_cast<int>(values.size() / 256 / 4 + 1);
    std::vector<float> texels(size_t(w) * h * 4, 0.0f);
    std::copy(values.begin(), values.end(), texels.begin());
    Texture source;
    source.name = MakeTexture(w, h, GL_RGBA32F, GL_FLOAT, texels.data());
    const std::vector<uint8_t> stored = DrawInto<uint8_t>(source.name, w, h, GL_RGBA8, kFetchFS, GL_UNSIGNED_BYTE);
    int wrong = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (stored[i] != StoredByte(values[i]) && wrong++ < 5)
            ADD_FAILURE() << "value " << values[i] << " stored as " << int(stored[i]) << ", expected "
                          << int(StoredByte(values[i]));
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(ties, 600u);  // the ties were really found and drawn

    // All 256 bytes, read by a filtered sample at their texel's centre.
    std::vector<uint8_t> bytes(256 * 4);
    for (int i = 0; i < 256 * 4; ++i) bytes[i] = static_cast<uint8_t>(i / 4);
    Texture byteSource;
    byteSource.name = MakeTexture(256, 1, GL_RGBA8, GL_UNSIGNED_BYTE, bytes.data());
    const std::vector<float> read = DrawInto<float>(byteSource.name, 256, 1, GL_RGBA32F, kSampleFS, GL_FLOAT);
    for (int i = 0; i < 256 * 4; ++i) {
        const float expected = static_cast<float>(i / 4) * (1.0f / 255.0f);
        ASSERT_EQ(std::memcmp(&read[i], &expected, sizeof(float)), 0) << "byte " << i / 4 << " read as " << read[i];
    }
}

std::vector<uint8_t> ReadBytes(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

Image TexturedDisc(int size) {
    Image disc;
    disc.width = disc.height = static_cast<uint32_t>(size);
    disc.pixels.resize(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &disc.pixels[(size_t(y) * size + x) * 4];
            p[0] = static_cast<uint8_t>(30 + 7 * x);
            p[1] = static_cast<uint8_t>(230 - 6 * y);
            p[2] = static_cast<uint8_t>(((x / 3 + y / 3) & 1) * 180 + 20);
            // A soft rim, so that the stabilised alpha takes many in-between values.
            const float r = std::hypot(x - (size - 1) / 2.0f, y - (size - 1) / 2.0f) / (size / 2.0f);
            p[3] = static_cast<uint8_t>(std::clamp((1.0f - r) * 4.0f, 0.0f, 1.0f) * 255.0f);
        }
    return disc;
}

// A picture with noise in every frame, so that many texels change by about thr.
Image NoisyBackground(uint32_t w, uint32_t h, unsigned seed) {
    Image picture = MakeTestPicture(w, h);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-40, 40);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        if (i % 4 != 3) picture.pixels[i] = static_cast<uint8_t>(std::clamp(picture.pixels[i] + noise(random), 0, 255));
    return picture;
}

TEST(RevealFlags, SameRevealFieldAsTheVoteOnBothPictures) {
    ASSERT_TRUE(EnsureGLContext());
    FieldHarness flags, differences;
    for (FieldHarness* h : {&flags, &differences}) {
        ASSERT_TRUE(h->Init());
        ASSERT_TRUE(h->set.EnsureFieldTargets(fields::kFieldWidth, 32));
    }
    differences.set.SetRevealPathForTesting(fields::RevealPath::NeighbourDifferences);
    constexpr uint32_t kW = 97, kH = 55;  // odd sizes: texel steps that are not powers of two
    SubjectPath path;
    path.startTime = 0.03;
    path.stopTime = 0.3;
    const Image disc = TexturedDisc(40);
    int litFrames = 0;
    size_t changedBytes = 0;
    for (int f = 0; f < 24; ++f) {
        const double t = f / 60.0;
        InputTexture input;
        std::string error;
        const Image background = NoisyBackground(kW, kH, static_cast<unsigned>(f / 3));  // new noise every third frame
        ASSERT_TRUE(input.Upload(MovingSubjectFrame(disc, background, path, t, kW, kH), 0, 0, &error));
        fields::FrameInput in;
        in.texture = input.Handle();
        in.storageWidth = kW;
        in.storageHeight = kH;
        fields::StabiliseSettings s;
        s.revealOn = true;
        s.scope = 1.0f;
        s.edgeSmooth = 0.8f;
        s.edgeRetention = fields::EdgeRetention(0.8f, 1.0f / 60.0f);
        s.motion.sens = f < 12 ? 0.6f : 1.0f;
        s.renderWidth = kW;
        s.renderHeight = kH;
        std::vector<uint8_t> reveal[2];
        int k = 0;
        for (FieldHarness* h : {&flags, &differences}) {
            h->set.AdvanceClock(t);
            h->set.Stabilise(in, s);
            ASSERT_TRUE(h->set.RevealRanLastFrame());
            reveal[k++] = ReadBytes(h->set.RevealField());
        }
        ASSERT_EQ(reveal[0], reveal[1]) << "frame " << f;
        int lit = 0;
        for (size_t i = 1; i < reveal[0].size(); i += 4) lit += reveal[0][i] > 0;  // raw motion
        litFrames += lit > 0;
        for (size_t i = 0; i < reveal[0].size(); i += 4) changedBytes += reveal[0][i] > 0;
    }
    std::printf("frames with raw motion: %d of 24; trail texels over all frames: %zu\n", litFrames, changedBytes);
    EXPECT_GE(litFrames, 10);  // the vote really saw motion, on most warm frames
}

TEST(RevealFlags, MotionModeFramesAreTheSame) {
    ASSERT_TRUE(EnsureGLContext());
    constexpr uint32_t kW = 64, kH = 36;
    HostFramebuffer host;
    std::string error;
    ASSERT_TRUE(host.Create(kW, kH, &error));
    host.BindAndClear();
    ffgl::InstanceID flags = InstantiateIn(kW, kH), differences = InstantiateIn(kW, kH);
    ASSERT_NE(flags, nullptr);
    ASSERT_NE(differences, nullptr);
    AsEffect(differences)->FieldsForTesting().SetRevealPathForTesting(fields::RevealPath::NeighbourDifferences);
    const struct {
        uint32_t index;
        float value;
    } settings[] = {{7, 1.0f} /* Motion_Mode "Motion" */, {18, 1.0f} /* Scope "Person" */};
    for (ffgl::InstanceID i : {flags, differences})
        for (const auto& p : settings) ASSERT_TRUE(SetParamIn(i, p.index, p.value));
    SubjectPath path;
    path.startTime = 0.03;
    path.stopTime = 0.25;
    const Image disc = TexturedDisc(24);
    int differingFromStill = 0;
    Image first;
    for (int f = 0; f < 16; ++f) {
        double t = f / 60.0;
        InputTexture input;
        ASSERT_TRUE(input.Upload(MovingSubjectFrame(disc, MakeTestPicture(kW, kH), path, t, kW, kH), 0, 0, &error));
        Image out[2];
        int k = 0;
        for (ffgl::InstanceID i : {flags, differences}) {
            PlugMainIn(ffgl::kSetTime, &t, i);
            host.BindAndClear();
            ASSERT_TRUE(ProcessIn(i, input.Describe(), host.Fbo()));
            EXPECT_TRUE(AsEffect(i)->LastFrame().revealRan);
            out[k++] = host.ReadBack();
        }
        ASSERT_EQ(out[0].pixels, out[1].pixels) << "frame " << f;
        if (f == 0) first = out[0];
        differingFromStill += MaxChannelDifference(first, out[0]) > 0;
    }
    EXPECT_GT(differingFromStill, 5);  // the frames moved
    ASSERT_TRUE(DeinstantiateIn(flags));
    ASSERT_TRUE(DeinstantiateIn(differences));
}

}  // namespace
