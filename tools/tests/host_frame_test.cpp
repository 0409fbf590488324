// Host conventions on a real context: inputs arrive premultiplied with the bottom row
// first, padding surrounds the visible part, and readback returns top-first rows.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <vector>

#include "hostkit/gl_state_check.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"

namespace {

// Gives every test a new OpenGL context, so state left by one test cannot reach the next.
class HostFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here makes GoogleTest skip the test body, so no OpenGL call runs without
        // a context.
        ASSERT_TRUE(gl_.Create(&error)) << error;
    }
    // Runs after the body has returned: textures and framebuffers local to a test are destroyed
    // while the context still exists.
    void TearDown() override { gl_.Destroy(); }

    // The whole storage of a texture, bottom row first, as the GPU holds it.
    static std::vector<uint8_t> TextureStorage(GLuint texture, uint32_t width, uint32_t height) {
        // A texture is read by attaching it to a temporary framebuffer. Only the read binding
        // changes, and it goes back to 0. `width` and `height` must be the storage size with
        // padding, not the visible size.
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        std::vector<uint8_t> pixels(size_t{width} * height * 4u);
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return pixels;
    }

    HeadlessGLContext gl_;
};

// Four different pixels with straight alpha, so a wrong row order, swapped columns and missing
// premultiplication each give different bytes.
Image TwoRows() {
    // Top row: opaque red, half-transparent white. Bottom row: opaque blue, transparent green.
    Image image;
    image.width = 2;
    image.height = 2;
    image.pixels = {255, 0, 0, 255, 255, 255, 255, 128, 0, 0, 255, 255, 0, 255, 0, 0};
    return image;
}

TEST_F(HostFrameTest, InputIsFlippedAndPremultiplied) {
    InputTexture input;
    std::string error;
    ASSERT_TRUE(input.Upload(TwoRows(), 0, 0, &error)) << error;
    const ffgl::Texture* record = input.Describe();
    EXPECT_EQ(record->width, 2u);
    EXPECT_EQ(record->hardwareWidth, 2u);
    EXPECT_NE(record->handle, 0u);
    // Bottom row first: blue stays, and green with alpha 0 becomes all zero. Then the top row: red
    // stays, and white with alpha 128 becomes 255 * 128 / 255 = 128 in every channel.
    const std::vector<uint8_t> expected = {0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255, 128, 128, 128, 128};
    EXPECT_EQ(TextureStorage(input.Handle(), 2, 2), expected);
}

TEST_F(HostFrameTest, PaddingSurroundsTheVisiblePartOnTheRightAndTop) {
    InputTexture input;
    std::string error;
    // Three extra columns and one extra row: the storage is 2 + 3 = 5 wide and 2 + 1 = 3 high,
    // while the visible size stays 2 by 2.
    ASSERT_TRUE(input.Upload(TwoRows(), 3, 1, &error)) << error;
    const ffgl::Texture* record = input.Describe();
    EXPECT_EQ(record->width, 2u);
    EXPECT_EQ(record->height, 2u);
    EXPECT_EQ(record->hardwareWidth, 5u);
    EXPECT_EQ(record->hardwareHeight, 3u);
    const std::vector<uint8_t> storage = TextureStorage(input.Handle(), 5, 3);
    // Rows are 5 pixels long here, so pixel (1, 1) starts at byte (1 * 5 + 1) * 4 = 24.
    auto pixel = [&](uint32_t x, uint32_t y) {
        return std::vector<uint8_t>(storage.begin() + (y * 5 + x) * 4, storage.begin() + (y * 5 + x) * 4 + 4);
    };
    const std::vector<uint8_t> padding(InputTexture::kPaddingColour, InputTexture::kPaddingColour + 4);
    EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(1, 1), (std::vector<uint8_t>{128, 128, 128, 128}));
    // Covers the 15 - 4 = 11 pixels outside the picture, the corner included.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            if (x >= 2 || y >= 2) {
                EXPECT_EQ(pixel(x, y), padding) << x << "," << y;
            }
}

TEST_F(HostFrameTest, ReadBackReturnsTopRowFirst) {
    HostFramebuffer target;
    std::string error;
    ASSERT_TRUE(target.Create(4, 3, &error)) << error;
    target.BindAndClear();
    // Paint only the bottom row (GL row 0) white.
    glEnablei(GL_SCISSOR_TEST, 0);
    // A clear obeys the scissor box, so only the four pixels of GL row 0 turn white.
    glScissor(0, 0, 4, 1);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Colour and scissor test are put back, so that ReadBack starts from the state it had before
    // the painting.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDisablei(GL_SCISSOR_TEST, 0);
    const Image picture = target.ReadBack();
    EXPECT_TRUE(picture.premultiplied);
    ASSERT_EQ(picture.pixels.size(), 4u * 3u * 4u);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        // GL row 0 must come last of the three rows: bytes 0 to 31 are zero and bytes 32 to 47 are
        // 255.
        const bool lastRow = i >= 2u * 4u * 4u;
        EXPECT_EQ(picture.pixels[i], lastRow ? 255 : 0) << "byte " << i;
    }
}

TEST_F(HostFrameTest, HostWorkLeavesTheDefaultState) {
    HostFramebuffer target;
    InputTexture input;
    std::string error;
    ASSERT_TRUE(target.Create(16, 8, &error)) << error;
    target.BindAndClear();
    ASSERT_TRUE(input.Upload(MakeTestPicture(16, 8), 2, 2, &error)) << error;
    (void)target.ReadBack();
    // Checked after clear, upload and readback together; an empty list means no difference from
    // the state the target expects.
    EXPECT_EQ(CheckHostGLState(target.ExpectedState()), std::vector<std::string>());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(HeadlessGLContextTest, TwoContextsLiveSideBySide) {
    HeadlessGLContext first, second;
    std::string error;
    ASSERT_TRUE(first.Create(&error)) << error;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // A generated name becomes a texture only when it is first bound; without this, glIsTexture
    // would be false in the first context too.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(second.Create(&error)) << error;
    EXPECT_NE(first.NativeHandle(), nullptr);
    EXPECT_NE(first.NativeHandle(), second.NativeHandle());
    // Creating the second context made it current, so this question and the version below go to
    // the second one.
    EXPECT_FALSE(glIsTexture(texture)) << "the second context shares objects with the first";
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 4);
    // Lets go of the second context before the first is made current again on the same thread.
    second.ReleaseCurrent();
    ASSERT_TRUE(first.MakeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    // Destroying a context that is not current must leave the current one and its objects alone.
    second.Destroy();
    EXPECT_TRUE(glIsTexture(texture));
    first.Destroy();
    // A destroyed context reports failure instead of becoming current.
    EXPECT_FALSE(first.MakeCurrent());
}

}  // namespace
