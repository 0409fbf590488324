// The contact sheet's layout: where each frame's input, output and time label land, how
// big pictures are shrunk, and what transparency is shown over.
#include <gtest/gtest.h>

#include "media/contact_sheet.h"

namespace {

// Builds an opaque picture of one colour, four bytes a pixel in the order red, green, blue, alpha.
Image Plain(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
    Image image;
    image.width = width;
    image.height = height;
    // Widening to size_t before multiplying keeps the byte count from wrapping in 32 bits.
    image.pixels.resize(size_t{width} * height * 4u);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
        image.pixels[i + 3] = 255;
    }
    return image;
}

// Points at the red byte of a pixel, with green, blue and alpha after it. Nothing checks the
// bounds, and the pointer lasts only as long as the image's pixels do.
const uint8_t* At(const Image& image, uint32_t x, uint32_t y) {
    return &image.pixels[(size_t{y} * image.width + x) * 4u];
}

// Looks at red alone, so it detects dark ink on a light ground; the rectangle must lie inside the
// image.
bool Ink(const Image& image, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
    for (uint32_t y = y0; y < y0 + height; ++y)
        for (uint32_t x = x0; x < x0 + width; ++x)
            if (At(image, x, y)[0] < 128) return true;
    return false;
}

TEST(ContactSheetTest, CellsRunInRowsWithInputAboveOutputAndTheTimeBelow) {
    ContactSheet sheet(3);
    EXPECT_TRUE(sheet.Wants(0));
    EXPECT_FALSE(sheet.Wants(4));
    EXPECT_TRUE(sheet.Wants(6));
    // Two cells more than a row holds, so that a second row begins.
    const size_t cells = ContactSheet::kColumns + 2;
    // The cell's index is coded in the input's red and the output's blue, so a swapped or
    // misplaced cell shows. Red is 10 * i in one byte, so the index must stay at 25 or below.
    for (size_t i = 0; i < cells; ++i)
        sheet.Add(Plain(60, 30, static_cast<uint8_t>(10 * i), 200, 0), Plain(60, 30, 0, 0, static_cast<uint8_t>(200 + i)),
                  0.1 * static_cast<double>(i));
    const Image picture = sheet.Compose();
    for (size_t i = 0; i < cells; ++i) {
        const ContactSheet::Placement p = sheet.Place(i);
        EXPECT_EQ(At(picture, p.x, p.inputY)[0], 10 * i) << "cell " << i;
        // Offsets 59 and 29 reach the last pixel of a 60x30 picture, which shows that it was
        // placed unshrunk.
        EXPECT_EQ(At(picture, p.x + 59, p.inputY + 29)[1], 200) << "cell " << i;
        EXPECT_EQ(At(picture, p.x + 59, p.outputY + 29)[2], 200 + i) << "cell " << i;
        EXPECT_GT(p.outputY, p.inputY + 29);
        EXPECT_GT(p.labelY, p.outputY + 29);
        // The label is drawn exactly as DrawText draws the formatted time.
        Image label = Plain(9 * kGlyphAdvance, kGlyphHeight, 255, 255, 255);
        const uint8_t ink[3] = {20, 20, 20};
        DrawText(&label, 0, 0, SheetTimeLabel(0.1 * static_cast<double>(i)), 1, ink);
        // Comparing the whole area, not just the inked pixels, also catches stray marks around the
        // text.
        for (uint32_t y = 0; y < label.height; ++y)
            for (uint32_t x = 0; x < label.width; ++x)
                ASSERT_EQ(At(picture, p.x + x, p.labelY + y)[0], At(label, x, y)[0]) << "cell " << i;
    }
    // Cell kColumns is the first of the second row: back at the left edge, below the first row's
    // labels.
    EXPECT_EQ(sheet.Place(ContactSheet::kColumns).x, sheet.Place(0).x);
    EXPECT_GT(sheet.Place(ContactSheet::kColumns).inputY, sheet.Place(0).labelY);
    EXPECT_EQ(SheetTimeLabel(12.3456), "12.346 s");
}

TEST(ContactSheetTest, DigitsAreDistinctAndUnknownCharactersBlank) {
    const uint8_t ink[3] = {0, 0, 0};
    std::vector<std::vector<uint8_t>> seen;
    for (char c : std::string("0123456789.s")) {
        Image glyph = Plain(kGlyphWidth, kGlyphHeight, 255, 255, 255);
        DrawText(&glyph, 0, 0, std::string(1, c), 1, ink);
        EXPECT_TRUE(Ink(glyph, 0, 0, kGlyphWidth, kGlyphHeight)) << c;
        // Each glyph is compared with all earlier ones, so every pair is covered.
        for (const auto& other : seen) EXPECT_NE(glyph.pixels, other) << c;
        seen.push_back(glyph.pixels);
    }
    Image blank = Plain(20, 10, 255, 255, 255);
    DrawText(&blank, 0, 0, "Q?", 1, ink);
    EXPECT_FALSE(Ink(blank, 0, 0, 20, 10));
}

TEST(ContactSheetTest, BigPicturesShrinkByAWholeFactorAndTransparencyShowsWhite) {
    Image big = Plain(500, 100, 0, 0, 0);
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 500; x += 2) big.pixels[(size_t{y} * 500u + x) * 4u] = 255;  // alternate columns red
    // Columns 0 to 2 hold red at 0 and 2, giving 2 * 255 / 3 = 170; columns 3 to 5 hold it only at
    // 4, giving 85. The two columns left over from 500 are dropped.
    const Image thumb = Thumbnail(big, ContactSheet::kMaxThumbWidth);
    EXPECT_EQ(thumb.width, 166u);  // 500 / 3
    EXPECT_EQ(thumb.height, 33u);
    // Three columns averaged: two red of three, or one.
    EXPECT_EQ(At(thumb, 0, 0)[0], 170);
    EXPECT_EQ(At(thumb, 1, 0)[0], 85);
    Image clear = Plain(10, 10, 0, 0, 0);
    // The colour stays black, so a thumbnail that ignored alpha would give 0 here, not 255.
    for (size_t i = 3; i < clear.pixels.size(); i += 4) clear.pixels[i] = 0;
    EXPECT_EQ(At(Thumbnail(clear, 240), 5, 5)[1], 255);
}

TEST(ContactSheetTest, TransparencyShowsACheckerboardWhenAsked) {
    // Clear on the left half, half-covered red on the right; 32x16.
    Image picture = Plain(32, 16, 255, 0, 0);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) picture.pixels[(size_t{y} * 32u + x) * 4u + 3] = x < 16 ? 0 : 128;
    const Image over = OverBackdrop(picture, Backdrop::kChecker);
    ASSERT_EQ(over.width, 32u);
    const auto grey = [](uint32_t x, uint32_t y) {
        return ((x / kCheckerSquare + y / kCheckerSquare) % 2u) == 0u ? kCheckerLight : kCheckerDark;
    };
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const uint8_t* p = At(over, x, y);
            const int under = grey(x, y);
            // Straight red at alpha 128 over the grey: red * a + grey * (1 - a), rounded as premultiplied.
            const int red = x < 16 ? under : (255 * 128 + 127) / 255 + (under * 127 + 127) / 255;
            // Green and blue are 0 in the picture, so only the grey's share remains. For a grey of
            // 200 that is (200 * 127 + 127) / 255 = 100, and red is 128 + 100 = 228.
            const int other = x < 16 ? under : (under * 127 + 127) / 255;
            ASSERT_EQ(p[0], red) << x << "," << y;
            ASSERT_EQ(p[1], other) << x << "," << y;
            ASSERT_EQ(p[3], 255);
        }
    // With equal greys the loop above would pass on a plain ground too.
    EXPECT_NE(grey(0, 0), grey(kCheckerSquare, 0));
    // A sheet made over the checkerboard shows it in the clear part of a cell.
    ContactSheet sheet(1, Backdrop::kChecker);
    sheet.Add(picture, picture, 0.0);
    const Image composed = sheet.Compose();
    const ContactSheet::Placement p = sheet.Place(0);
    // The squares count from the picture's own corner, wherever the cell lies. The second sample
    // needs kCheckerSquare below 16, the width of the clear half.
    EXPECT_EQ(At(composed, p.x, p.outputY)[0], kCheckerLight);
    EXPECT_EQ(At(composed, p.x + kCheckerSquare, p.outputY)[0], kCheckerDark);
}

}  // namespace
