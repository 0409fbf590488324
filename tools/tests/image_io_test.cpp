/*
 * Checks the image helpers by value: alpha conversion in both directions, writing and reloading
 * files, the pixel limit, the generated test picture and resizing. Most expectations are small
 * pictures worked out by hand, so a change in rounding or channel order shows as a wrong number.
 * Tests that touch the disk write under the shared temporary folder, each with its own file names,
 * and load the result back through the same library. Pixels are four bytes each, in the order red,
 * green, blue, alpha, with a flag telling whether colours are premultiplied.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "hostkit/host_options.h"
#include "media/image_io.h"
#include "media/pixel_limit.h"

namespace {

// Stores the values as given: `premultiplied` only labels them, and nothing is converted.
Image OnePixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool premultiplied) {
    Image image;
    image.width = image.height = 1;
    image.pixels = {r, g, b, a};
    image.premultiplied = premultiplied;
    return image;
}

// Creates the folder on each call, which does nothing once it exists, so tests can run alone or in
// any order. Files from earlier runs are left in place and overwritten.
std::string TempPath(const std::string& name) {
    std::filesystem::create_directories(QELI_TEST_TMPDIR);
    return std::string(QELI_TEST_TMPDIR) + "/" + name;
}

// One colour in both forms; `premultiplied` is the exact result expected from `straight`, rounded
// to the nearest level.
struct AlphaCase {
    uint8_t straight[4];
    uint8_t premultiplied[4];
};

// GoogleTest finds this by its name and argument types and uses it to show a failing case. The int
// conversions print numbers where uint8_t would print characters.
void PrintTo(const AlphaCase& c, std::ostream* os) {
    *os << int{c.straight[0]} << ',' << int{c.straight[1]} << ',' << int{c.straight[2]} << ',' << int{c.straight[3]};
}

class AlphaConversionTest : public ::testing::TestWithParam<AlphaCase> {};

// Takes each case to premultiplied and back. The first direction must match exactly; the way back
// is held only to the precision its alpha leaves.
TEST_P(AlphaConversionTest, PremultipliesAndBack) {
    const AlphaCase& c = GetParam();
    const Image straight = OnePixel(c.straight[0], c.straight[1], c.straight[2], c.straight[3], false);
    const Image premultiplied = ToPremultiplied(straight);
    EXPECT_TRUE(premultiplied.premultiplied);
    EXPECT_EQ(premultiplied.pixels, std::vector<uint8_t>(c.premultiplied, c.premultiplied + 4));
    const Image back = ToStraight(premultiplied);
    EXPECT_FALSE(back.premultiplied);
    if (c.straight[3] == 255 || c.straight[3] == 0) {
        // Exact at the ends; in between precision is lost, but never more than the step.
        if (c.straight[3] == 255) EXPECT_EQ(back.pixels, straight.pixels);
        else EXPECT_EQ(back.pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
    } else {
        // One premultiplied level is worth 255 / alpha straight levels. At alpha 51 that is 5: 99
        // becomes 19.8, stored as 20, and returns as 100, one off but within the step.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back.pixels[i], straight.pixels[i], 255.0 / c.straight[3]) << "channel " << i;
    }
}

// The cases cover full alpha, where nothing changes, zero alpha, where the colour is lost, and
// alpha 1, where only 0 and 1 remain as colour levels. For 128 at alpha 128, 128 * 128 / 255 =
// 64.25 gives 64.
INSTANTIATE_TEST_SUITE_P(Pixels, AlphaConversionTest,
                         ::testing::Values(AlphaCase{{200, 100, 50, 255}, {200, 100, 50, 255}},
                                           AlphaCase{{200, 100, 50, 0}, {0, 0, 0, 0}},
                                           AlphaCase{{255, 128, 0, 128}, {128, 64, 0, 128}},
                                           AlphaCase{{10, 250, 99, 51}, {2, 50, 20, 51}},
                                           AlphaCase{{255, 255, 255, 1}, {1, 1, 1, 1}}));

// The flag alone decides whether work is done; converting twice would darken or brighten the
// colours.
TEST(ImageIoTest, ConversionOfAnAlreadyConvertedImageChangesNothing) {
    const Image premultiplied = OnePixel(100, 50, 25, 128, true);
    EXPECT_EQ(ToPremultiplied(premultiplied).pixels, premultiplied.pixels);
    const Image straight = OnePixel(100, 50, 25, 128, false);
    EXPECT_EQ(ToStraight(straight).pixels, straight.pixels);
}

// The odd, unequal sides would show a swapped width and height or a padded row.
TEST(ImageIoTest, PngRoundTripKeepsStraightPixels) {
    const Image picture = MakeTestPicture(37, 21);
    const std::string path = TempPath("round_trip.png");
    std::string error;
    ASSERT_TRUE(WritePng(path, picture, &error)) << error;
    Image loaded;
    ASSERT_TRUE(LoadImageFile(path, &loaded, &error)) << error;
    EXPECT_EQ(loaded.width, 37u);
    EXPECT_EQ(loaded.height, 21u);
    EXPECT_FALSE(loaded.premultiplied);
    EXPECT_EQ(loaded.pixels, picture.pixels);
}

// WritePng undoes the premultiplication: 64 * 255 / 128 = 127.5 is stored as 128, and 32 becomes
// 63.75, stored as 64. WritePngRaw puts the bytes in the file as they are, so they reload
// unchanged.
TEST(ImageIoTest, PremultipliedPicturesAreWrittenStraightUnlessRaw) {
    const Image premultiplied = OnePixel(64, 32, 0, 128, true);
    std::string error;
    Image loaded;
    ASSERT_TRUE(WritePng(TempPath("straight.png"), premultiplied, &error)) << error;
    ASSERT_TRUE(LoadImageFile(TempPath("straight.png"), &loaded, &error)) << error;
    EXPECT_EQ(loaded.pixels, (std::vector<uint8_t>{128, 64, 0, 128}));
    ASSERT_TRUE(WritePngRaw(TempPath("raw.png"), premultiplied, &error)) << error;
    ASSERT_TRUE(LoadImageFile(TempPath("raw.png"), &loaded, &error)) << error;
    EXPECT_EQ(loaded.pixels, premultiplied.pixels);
}

// Covers a file that does not exist, one whose content is not an image, and writing a picture with
// no pixels. Only the first also checks that the message names the file.
TEST(ImageIoTest, FailuresSayWhichFile) {
    Image image;
    std::string error;
    EXPECT_FALSE(LoadImageFile(TempPath("missing.png"), &image, &error));
    EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
    const std::string notAnImage = TempPath("not_an_image.png");
    FILE* f = std::fopen(notAnImage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("plain text", f);
    std::fclose(f);
    EXPECT_FALSE(LoadImageFile(notAnImage, &image, &error));
    EXPECT_FALSE(WritePng(TempPath("empty.png"), Image(), &error));
}

// The pixel limit admits a picture exactly its size: 8K UHD at the default limit, and a
// picture's own pixel count given as the limit. One pixel more is refused.
TEST(PixelLimitTest, APictureExactlyOnTheLimitIsTakenIn) {
    // The limit counts pixels, not sides, so the portrait and landscape forms of 7680 x 4320
    // (33,177,600 pixels) are treated alike. An empty problem text means the size is accepted.
    const struct {
        uint64_t width, height, limit;
        bool taken;
    } cases[] = {
        {7680, 4320, kDefaultMaxPixels, true},  {4320, 7680, kDefaultMaxPixels, true},
        {7681, 4320, kDefaultMaxPixels, false}, {7680, 4321, kDefaultMaxPixels, false},
        {32, 24, 768, true},                    {32, 24, 767, false},
        {1, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " under " + std::to_string(c.limit));
        EXPECT_EQ(PixelLimitProblem("'p.png' is", c.width, c.height, c.limit).empty(), c.taken);
    }
    // What the hosts check before rendering: --size of exactly 8K UHD goes through.
    SharedOptions options;
    options.plugin = "plugin.so";
    options.width = 7680;
    options.height = 4320;
    EXPECT_EQ(SharedOptionsProblem(options), "");
    // The height stays at 4320, so one extra column alone has to trigger the refusal.
    options.width = 7681;
    EXPECT_NE(SharedOptionsProblem(options).find("more than the limit"), std::string::npos);
    // And an image file of 4x3 under a limit of 12 pixels.
    Image picture;
    picture.width = 4;
    picture.height = 3;
    picture.pixels.assign(4 * 3 * 4, 200);
    std::string error;
    const std::string path = TempPath("on_the_limit.png");
    ASSERT_TRUE(WritePng(path, picture, &error)) << error;
    Image loaded;
    // The last argument replaces the default limit. The same 12-pixel file passes at 12 and fails
    // at 11, so the refusal comes from the limit and not from the file.
    EXPECT_TRUE(LoadImageFile(path, &loaded, &error, 12)) << error;
    EXPECT_FALSE(LoadImageFile(path, &loaded, &error, 11));
}

// Two calls with the same size must agree byte for byte, since other tests build the picture again
// to get their expected pixels. The 1 x 1 and 3 x 2 sizes exercise the smallest layouts.
TEST(TestPictureTest, IsDeterministicAndSized) {
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {3, 2}, {64, 36}, {320, 180}}) {
        const Image a = MakeTestPicture(w, h);
        EXPECT_EQ(a.width, w);
        EXPECT_EQ(a.height, h);
        ASSERT_EQ(a.pixels.size(), size_t{w} * h * 4u);
        EXPECT_EQ(a.pixels, MakeTestPicture(w, h).pixels);
        EXPECT_FALSE(a.premultiplied);
    }
}

// Starts at byte 3 and steps by 4 to visit only the alphas.
TEST(TestPictureTest, HasOpaquePartialAndTransparentPixelsAndARedTopLeft) {
    const Image picture = MakeTestPicture(64, 36);
    size_t opaque = 0, partial = 0, clear = 0;
    for (size_t i = 3; i < picture.pixels.size(); i += 4) {
        const uint8_t a = picture.pixels[i];
        if (a == 255) ++opaque;
        else if (a == 0) ++clear;
        else ++partial;
    }
    // 64 x 36 is 2304 pixels or 9216 bytes, so an eighth of the byte count is 1152: more than half
    // of the pixels must be opaque.
    EXPECT_GT(opaque, picture.pixels.size() / 8);
    EXPECT_GT(partial, 20u);
    EXPECT_GT(clear, 10u);
    EXPECT_EQ(std::vector<uint8_t>(picture.pixels.begin(), picture.pixels.begin() + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    // The bottom-right corner is fully transparent, so up and down are not the same.
    EXPECT_EQ(picture.pixels.back(), 0);
}

// Each result pixel averages a 2 x 2 block: (0 + 100 + 20 + 60) / 4 = 45 on the left and (200 + 40
// + 0 + 80) / 4 = 80 on the right.
TEST(ResizeTest, EachPixelIsTheAreaMeanOfWhatItCovers) {
    Image image;
    image.width = 4;
    image.height = 2;
    image.pixels = {0,   0, 0, 255, 100, 0, 0, 255, 200, 0, 0, 255, 40, 0, 0, 255,
                    20,  0, 0, 255, 60,  0, 0, 255, 0,   0, 0, 255, 80, 0, 0, 255};
    const Image half = Resized(image, 2, 1);
    EXPECT_EQ(half.pixels, (std::vector<uint8_t>{45, 0, 0, 255, 80, 0, 0, 255}));
    // Three source columns into two: the middle one is shared half and half.
    Image row;
    row.width = 3;
    row.height = 1;
    row.pixels = {0, 0, 0, 255, 90, 0, 0, 255, 180, 0, 0, 255};
    // Each result covers 1.5 columns: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) / 1.5 = 150.
    // Resizing to the same size must return the pixels untouched.
    EXPECT_EQ(Resized(row, 2, 1).pixels, (std::vector<uint8_t>{30, 0, 0, 255, 150, 0, 0, 255}));
    EXPECT_EQ(Resized(row, 3, 1).pixels, row.pixels);
}

// JPEG has no alpha channel, so transparent parts must be blended onto something before writing.
// The check allows down to 241 rather than demanding 255 because the compression is lossy.
TEST(ResizeTest, JpegsKeepThePictureOverWhite) {
    Image image = MakeTestPicture(48, 32);
    const std::string path = TempPath("picture.jpg");
    std::string error;
    ASSERT_TRUE(WritePicture(path, image, &error)) << error;
    Image back;
    ASSERT_TRUE(LoadImageFile(path, &back, &error)) << error;
    ASSERT_EQ(back.width, 48u);
    // The fully transparent corner reads as white paper.
    const uint8_t* corner = &back.pixels[(size_t{31} * 48u + 47u) * 4u];
    EXPECT_GT(corner[0], 240);
    EXPECT_GT(corner[1], 240);
    EXPECT_GT(corner[2], 240);
}

}  // namespace
