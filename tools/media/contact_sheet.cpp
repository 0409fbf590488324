/*
 * Shrinks pairs of pictures as they arrive and lays them out as one sheet at the end. Add turns
 * each pair into two opaque thumbnails and a label, and widens the shared maximum sizes. Place
 * derives every position from those maxima, and Compose pastes and labels through Place, so
 * drawing and reported positions agree. Positions are final only after the last Add, since a
 * larger picture moves the cells already added.
 */
#include "media/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Rows of 5 bits, top first, bit 4 the leftmost pixel.
struct Glyph {
    char c;
    uint8_t rows[7];
};
// A character without an entry here is drawn as a blank, so a new kind of label needs its
// characters added.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
};

// The backdrop's grey at a pixel.
uint32_t BackdropAt(Backdrop backdrop, uint32_t x, uint32_t y) {
    if (backdrop == Backdrop::kWhite) return 255u;
    // The top left square is light: pixel (8, 0) gives 1 and is dark, (8, 8) gives 2 and is light
    // again.
    return ((x / kCheckerSquare + y / kCheckerSquare) % 2u) == 0u ? kCheckerLight : kCheckerDark;
}

// At 160 pixels a label of nine characters still fits at double size, being 9 * 6 * 2 = 108 wide.
uint32_t LabelScale(uint32_t thumbWidth) { return thumbWidth >= 160 ? 2u : 1u; }

// Wide enough for the picture and for a label like "123.456 s".
uint32_t ColumnWidth(uint32_t thumbWidth) {
    // The label decides only for narrow thumbnails: one 40 wide gets a column of 54.
    return std::max(thumbWidth, 9u * kGlyphAdvance * LabelScale(thumbWidth));
}

}  // namespace

std::string SheetTimeLabel(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

void DrawText(Image* picture, uint32_t x, uint32_t y, const std::string& text, uint32_t scale, const uint8_t rgb[3]) {
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = nullptr;
        for (const Glyph& g : kGlyphs)
            if (g.c == text[i]) glyph = &g;
        if (glyph == nullptr) continue;
        // The place comes from the character's index, so a skipped character still leaves its gap.
        const uint32_t left = x + static_cast<uint32_t>(i) * kGlyphAdvance * scale;
        for (uint32_t row = 0; row < kGlyphHeight * scale; ++row)
            for (uint32_t col = 0; col < kGlyphWidth * scale; ++col) {
                // Dividing by the scale makes each font bit a square of scale by scale pixels.
                if (!(glyph->rows[row / scale] & (0x10u >> (col / scale)))) continue;
                const uint32_t px = left + col, py = y + row;
                if (px >= picture->width || py >= picture->height) continue;
                uint8_t* p = &picture->pixels[(size_t{py} * picture->width + px) * 4u];
                std::memcpy(p, rgb, 3);
                p[3] = 255;
            }
    }
}

Image Thumbnail(const Image& picture, uint32_t maxWidth, Backdrop backdrop) {
    // Rounded up, so that the result never exceeds maxWidth: 500 across with a limit of 240 gives
    // 3 and a width of 166, the last 2 columns being dropped.
    const uint32_t factor = std::max(1u, (picture.width + maxWidth - 1u) / maxWidth);
    // Averaging premultiplied colour keeps the hidden colour of transparent pixels out of the
    // result.
    const Image premultiplied = ToPremultiplied(picture);
    Image thumb;
    thumb.width = std::max(1u, picture.width / factor);
    thumb.height = std::max(1u, picture.height / factor);
    thumb.pixels.resize(size_t{thumb.width} * thumb.height * 4u);
    for (uint32_t y = 0; y < thumb.height; ++y)
        for (uint32_t x = 0; x < thumb.width; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            uint32_t count = 0;
            // The height test matters for a picture lower than the factor: its single row averages
            // only the rows that exist, and count follows.
            for (uint32_t dy = 0; dy < factor && y * factor + dy < picture.height; ++dy)
                for (uint32_t dx = 0; dx < factor && x * factor + dx < picture.width; ++dx) {
                    const uint8_t* p =
                        &premultiplied.pixels[(size_t{y * factor + dy} * picture.width + x * factor + dx) * 4u];
                    for (int k = 0; k < 4; ++k) sum[k] += p[k];
                    ++count;
                }
            uint8_t* to = &thumb.pixels[(size_t{y} * thumb.width + x) * 4u];
            // Premultiplied colour over the backdrop: colour + backdrop * (1 - alpha).
            const uint32_t alpha = (sum[3] + count / 2) / count;
            // Taken at the thumbnail's own pixels, so the squares keep their size whatever the
            // factor.
            const uint32_t under = BackdropAt(backdrop, x, y);
            // Colour 64 with alpha 128 over white gives 64 + 127 = 191. The clamp stops a sum
            // above 255 from wrapping in the byte.
            for (int k = 0; k < 3; ++k)
                to[k] = static_cast<uint8_t>(
                    std::min(255u, (sum[k] + count / 2) / count + (under * (255u - alpha) + 127u) / 255u));
            to[3] = 255;
        }
    return thumb;
}

Image OverBackdrop(const Image& picture, Backdrop backdrop) { return Thumbnail(picture, picture.width, backdrop); }

void ContactSheet::Add(const Image& input, const Image& output, double seconds) {
    Cell cell;
    cell.output = Thumbnail(output, kMaxThumbWidth, backdrop_);
    // The input is shown as wide as the output, so that the two line up.
    const uint32_t factor = std::max(1u, (input.width + cell.output.width - 1u) / cell.output.width);
    // An input narrower than the output's thumbnail gets factor 1 and keeps its size, as nothing
    // is enlarged.
    cell.input = Thumbnail(input, input.width / factor, backdrop_);
    cell.label = SheetTimeLabel(seconds);
    thumbWidth_ = std::max({thumbWidth_, cell.input.width, cell.output.width});
    inputHeight_ = std::max(inputHeight_, cell.input.height);
    outputHeight_ = std::max(outputHeight_, cell.output.height);
    cells_.push_back(std::move(cell));
}

ContactSheet::Placement ContactSheet::Place(size_t index) const {
    const uint32_t scale = LabelScale(thumbWidth_);
    // With thumbnails of 240 by 135 a cell is 135 + 4 + 135 + 4 + 14 + 8 = 300 high, so index 7
    // (column 1, row 1) lands at x 256, inputY 308, outputY 447 and labelY 586.
    const uint32_t cellHeight = inputHeight_ + kGap / 2 + outputHeight_ + kGap / 2 + kGlyphHeight * scale + kGap;
    const uint32_t column = static_cast<uint32_t>(index % kColumns), row = static_cast<uint32_t>(index / kColumns);
    Placement place;
    place.x = kGap + column * (ColumnWidth(thumbWidth_) + kGap);
    place.inputY = kGap + row * cellHeight;
    place.outputY = place.inputY + inputHeight_ + kGap / 2;
    place.labelY = place.outputY + outputHeight_ + kGap / 2;
    return place;
}

Image ContactSheet::Compose() const {
    Image sheet;
    // Without this, the index of the last cell below would wrap around.
    if (cells_.empty()) return sheet;
    const uint32_t columns = static_cast<uint32_t>(std::min<size_t>(cells_.size(), kColumns));
    // The last cell lies in the lowest row, so its label sets the sheet's height.
    const Placement last = Place(cells_.size() - 1);
    sheet.width = kGap + columns * (ColumnWidth(thumbWidth_) + kGap);
    sheet.height = last.labelY + kGlyphHeight * LabelScale(thumbWidth_) + kGap;
    sheet.pixels.assign(size_t{sheet.width} * sheet.height * 4u, 255);
    // Rows are copied without a bounds check; they fit because Place reserves the largest width
    // and heights of all cells.
    const auto paste = [&](const Image& picture, uint32_t x0, uint32_t y0) {
        for (uint32_t y = 0; y < picture.height; ++y)
            std::memcpy(&sheet.pixels[(size_t{y0 + y} * sheet.width + x0) * 4u], &picture.pixels[size_t{y} * picture.width * 4u],
                        size_t{picture.width} * 4u);
    };
    const uint8_t ink[3] = {20, 20, 20};
    for (size_t i = 0; i < cells_.size(); ++i) {
        const Placement place = Place(i);
        paste(cells_[i].input, place.x, place.inputY);
        paste(cells_[i].output, place.x, place.outputY);
        DrawText(&sheet, place.x, place.labelY, cells_[i].label, LabelScale(thumbWidth_), ink);
    }
    return sheet;
}
