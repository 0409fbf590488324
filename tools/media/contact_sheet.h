// A contact sheet of a run: every K-th frame as a cell with the input above the output
// and the frame's time written under them, cells left to right in rows, on white. Motion
// can be judged from it without a player.
//
// Each picture is shrunk by a whole factor to at most kMaxThumbWidth pixels across (a
// box average; pictures that fit are copied exactly), composited over white, or over a
// grey checkerboard so that transparency shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/image_io.h"

// What transparent parts of a picture are shown over on a sheet.
enum class Backdrop { kWhite, kChecker };

// The checkerboard's squares, in pixels of the picture laid on it, and its two greys.
constexpr uint32_t kCheckerSquare = 8;
constexpr uint8_t kCheckerDark = 102, kCheckerLight = 153;

class ContactSheet {
public:
    static constexpr uint32_t kMaxThumbWidth = 240;
    static constexpr uint32_t kColumns = 6;  // cells per row at most
    static constexpr uint32_t kGap = 8;      // pixels around and between cells

    explicit ContactSheet(uint64_t every, Backdrop backdrop = Backdrop::kWhite)
        : every_(every == 0 ? 1 : every), backdrop_(backdrop) {}

    uint64_t Every() const { return every_; }
    bool Wants(uint64_t frame) const { return frame % every_ == 0; }

    // The input (straight or premultiplied) and the output of a frame shown at `seconds`.
    void Add(const Image& input, const Image& output, double seconds);
    size_t Count() const { return cells_.size(); }

    Image Compose() const;

    // Where cell `index`'s pieces land in Compose()'s picture, for callers that check it.
    struct Placement {
        uint32_t x, inputY, outputY, labelY;
    };
    Placement Place(size_t index) const;

private:
    struct Cell {
        Image input, output;  // opaque, shrunk
        std::string label;
    };
    uint64_t every_;
    Backdrop backdrop_;
    std::vector<Cell> cells_;
    uint32_t thumbWidth_ = 0, inputHeight_ = 0, outputHeight_ = 0;
};

// The label under a frame: "12.345 s".
std::string SheetTimeLabel(double seconds);

// Text in a 5x7 pixel font at `scale`, for digits, '.', ':', '-', '#', 's' and blanks (other
// characters are drawn as blanks). Pixels outside the picture are skipped.
constexpr uint32_t kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;
void DrawText(Image* picture, uint32_t x, uint32_t y, const std::string& text, uint32_t scale, const uint8_t rgb[3]);

// An opaque picture over the backdrop, shrunk by a whole factor to at most maxWidth across.
Image Thumbnail(const Image& picture, uint32_t maxWidth, Backdrop backdrop = Backdrop::kWhite);

// The picture over the backdrop, opaque, at its own size.
Image OverBackdrop(const Image& picture, Backdrop backdrop);
