// The GStreamer element's picture conversion on a real context, against the CPU's
// premultiplication and its inverse: every texel lands on its mirrored row, none is
// blended with a neighbour, at sizes odd and even, tiny and full HD.
#include "gstreamer/picture_conversion.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "media/image_io.h"

namespace {

// Every alpha from 0 to 255 and colours that change from texel to texel and row to row,
// so that a texel taken from a neighbour or a wrong row shows.
Image VariedStraightPicture(uint32_t width, uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t{width} * height * 4u);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4u];
            p[0] = static_cast<uint8_t>(x * 7u + y * 13u);
            p[1] = static_cast<uint8_t>(x * 29u + y * 3u + 101u);
            p[2] = static_cast<uint8_t>(x ^ (y * 5u));
            p[3] = static_cast<uint8_t>(x * 3u + y * 17u);
        }
    return image;
}

// A texture whose storage holds `rows` in order, the first at texture row 0.
GLuint TextureHolding(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rows.data());
    // As GStreamer's textures are: filtered linearly, which the conversion must not use.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// The framebuffer's storage in order, texture row 0 first.
std::vector<uint8_t> StorageOf(const HostFramebuffer& framebuffer) {
    std::vector<uint8_t> rows(size_t{framebuffer.Width()} * framebuffer.Height() * 4u);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer.Fbo());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(framebuffer.Width()), static_cast<GLsizei>(framebuffer.Height()), GL_RGBA,
                 GL_UNSIGNED_BYTE, rows.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return rows;
}

class PictureConversionTest : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(gl_.Create(&error)) << error;
        ASSERT_TRUE(conversion_.Create(&error)) << error;
    }
    void TearDown() override {
        conversion_.Destroy();
        gl_.Destroy();
    }

    HeadlessGLContext gl_;
    PictureConversion conversion_;
};

// GStreamer's picture (straight, top row first in storage) to FFGL's (premultiplied,
// bottom row first) and back.
TEST_P(PictureConversionTest, ConvertsToFfglExactlyAndBackWithinOneStep) {
    const auto [width, height] = GetParam();
    const Image straight = VariedStraightPicture(width, height);
    const GLuint gstreamerTexture = TextureHolding(straight.pixels, width, height);
    HostFramebuffer ffgl, back;
    std::string error;
    ASSERT_TRUE(ffgl.Create(width, height, &error)) << error;
    ASSERT_TRUE(back.Create(width, height, &error)) << error;

    ffgl.BindAndClear();
    conversion_.Draw(gstreamerTexture, PictureConversion::Direction::kToFfgl);
    // ReadBack turns FFGL's bottom-first storage into top-first rows.
    const Image premultiplied = ffgl.ReadBack();
    const Image expected = ToPremultiplied(straight);
    size_t wrong = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i) wrong += premultiplied.pixels[i] != expected.pixels[i];
    EXPECT_EQ(wrong, 0u) << "channels off after the conversion to FFGL";

    back.BindAndClear();
    conversion_.Draw(ffgl.ColourTexture(), PictureConversion::Direction::kFromFfgl);
    const std::vector<uint8_t> gstreamerRows = StorageOf(back);
    const Image straightAgain = ToStraight(expected);
    size_t offByMore = 0, alphaOff = 0;
    for (size_t i = 0; i < gstreamerRows.size(); ++i) {
        if (i % 4u == 3u) alphaOff += gstreamerRows[i] != straightAgain.pixels[i];
        offByMore += std::abs(int{gstreamerRows[i]} - int{straightAgain.pixels[i]}) > 1;
    }
    EXPECT_EQ(alphaOff, 0u) << "alphas changed by the conversion from FFGL";
    EXPECT_EQ(offByMore, 0u) << "channels more than one step off after the conversion from FFGL";

    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLuint name = gstreamerTexture;
    glDeleteTextures(1, &name);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureConversionTest,
                         ::testing::Values(std::make_pair(1u, 1u), std::make_pair(7u, 5u),
                                           std::make_pair(333u, 197u), std::make_pair(1920u, 1080u)));

}  // namespace
