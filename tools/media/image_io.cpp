/*
 * Decodes PNG and JPEG bytes into RGBA8 pictures, changes their size and alpha convention, and
 * writes them out again. Loading goes from signature to header to pixel count to decoding, so that
 * each check stands before the costlier step after it. The premultiplied flag decides which
 * conversion a picture needs: averaging and flattening over white go through ToPremultiplied, and
 * WritePng goes through ToStraight where WritePngRaw does not. Loaders and writers return false on
 * failure and put the reason in the optional error string.
 */
#include "media/image_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "media/display_orientation.h"
#include "media/exif_orientation.h"
#include "media/file_names.h"

// The codecs themselves are compiled in stb_codecs.cpp.
#include <stb_image.h>
#include <stb_image_write.h>

namespace {

uint8_t Premultiply(uint8_t colour, uint8_t alpha) {
    // Adding 127, about half of 255, rounds to the nearest: colour 200 at alpha 128 gives 25727 /
    // 255 = 100.
    return static_cast<uint8_t>((colour * alpha + 127) / 255);
}

uint8_t Unpremultiply(uint8_t colour, uint8_t alpha) {
    // Colour cannot be recovered at alpha 0, and the division below needs a nonzero alpha.
    if (alpha == 0) return 0;
    unsigned value = (colour * 255u + alpha / 2u) / alpha;
    // A colour above its alpha would pass 255: 200 at alpha 100 gives 510 and is held to 255.
    return static_cast<uint8_t>(value > 255u ? 255u : value);
}

// stb reports a failed write without a reason; the system's is in errno.
std::string WriteFailure(const std::string& path) {
    return "cannot write '" + path + "'" + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
}

// The bounds are tested before the cast because converting an out-of-range double to an 8-bit
// integer is undefined; adding 0.5 then rounds to the nearest.
uint8_t Clamp255(double value) {
    if (value <= 0.0) return 0;
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(value + 0.5);
}

}  // namespace

namespace {

bool IsPngSignature(const std::vector<uint8_t>& bytes) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length is tested first, so that a file shorter than the signature is not read past its
    // end.
    return bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin());
}

bool IsJpegSignature(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// stb's reasons are terse codes ("outofdata", "bad IHDR len", sometimes none at all).
std::string DamageReason(const std::string& path) {
    const char* code = stbi_failure_reason();
    const std::string detail = code != nullptr && *code != '\0' ? std::string(" (") + code + ")" : "";
    return "cannot read image '" + path + "': it is damaged or cut short" + detail;
}

}  // namespace

bool LoadImageFile(const std::string& path, Image* image, std::string* error, uint64_t maxPixels) {
    std::string ignored;
    // Lets the rest of the function set a reason without testing for a null pointer each time.
    std::string& reason = error != nullptr ? *error : ignored;
    std::ifstream file(Utf8Path(path), std::ios::binary);
    if (!file) {
        reason = "cannot read image '" + path + "': " + std::strerror(errno);
        return false;
    }
    // The extra parentheses keep this from being parsed as a function declaration. The whole file
    // is held because the signature, the header, the pixels and the EXIF data are all read from
    // these bytes.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!IsPngSignature(bytes) && !IsJpegSignature(bytes)) {
        reason = "cannot read image '" + path + "': it is not a PNG or JPEG picture";
        return false;
    }
    // stb takes the length as an int, so a larger count is passed as INT32_MAX instead of wrapping
    // to a negative one.
    const int size = bytes.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
        reason = DamageReason(path);
        return false;
    }
    const std::string tooLarge = PixelLimitProblem("'" + path + "' is", static_cast<uint64_t>(width),
                                                   static_cast<uint64_t>(height), maxPixels);
    if (!tooLarge.empty()) {
        reason = tooLarge;
        return false;
    }
    // The last argument asks for four channels whatever the file holds, so the buffer is width *
    // height * 4 bytes; `channels` still reports the file's own count.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 4);
    if (data == nullptr) {
        reason = DamageReason(path);
        return false;
    }
    Image coded;
    coded.width = static_cast<uint32_t>(width);
    coded.height = static_cast<uint32_t>(height);
    // The pixels are copied so that stb's buffer can go back through stb's own free call.
    coded.pixels.assign(data, data + static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    coded.premultiplied = false;
    stbi_image_free(data);
    // stb leaves the EXIF orientation unapplied, so it is read here from the same bytes. The
    // caller's picture is assigned only after this, so a failed load leaves it as it was.
    const DisplayOrientation orientation =
        IsJpegSignature(bytes) ? OrientationFromExif(ExifOrientation(bytes.data(), bytes.size())) : DisplayOrientation{};
    *image = orientation.IsIdentity() ? std::move(coded) : Oriented(coded, orientation);
    return true;
}

bool WritePngRaw(const std::string& path, const Image& image, std::string* error) {
    // stb reads width * height * 4 bytes whatever the vector holds, so the size has to agree
    // first. size_t widens the product before it could wrap at 32 bits.
    if (image.Empty() || image.pixels.size() != size_t{image.width} * image.height * 4u) {
        if (error) *error = "cannot write '" + path + "': the picture is empty or malformed";
        return false;
    }
    // WriteFailure takes a nonzero errno as the cause, so a value left by an earlier call is
    // cleared first.
    errno = 0;
    int ok = stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                            image.pixels.data(), static_cast<int>(image.width * 4u));
    if (!ok) {
        if (error) *error = WriteFailure(path);
        return false;
    }
    return true;
}

bool WriteJpeg(const std::string& path, const Image& image, int quality, std::string* error) {
    if (image.Empty() || image.pixels.size() != size_t{image.width} * image.height * 4u) {
        if (error) *error = "cannot write '" + path + "': the picture is empty or malformed";
        return false;
    }
    const Image premultiplied = ToPremultiplied(image);
    std::vector<uint8_t> rgb(size_t{image.width} * image.height * 3u);
    // Over white, a premultiplied colour becomes colour + 255 - alpha: 100 at alpha 128 gives 227,
    // and a fully transparent pixel gives 255. The minimum holds back a colour that exceeds its
    // alpha.
    for (size_t i = 0, o = 0; i < premultiplied.pixels.size(); i += 4, o += 3)
        for (size_t k = 0; k < 3; ++k)
            rgb[o + k] = static_cast<uint8_t>(
                std::min(255, premultiplied.pixels[i + k] + 255 - premultiplied.pixels[i + 3]));
    errno = 0;
    if (!stbi_write_jpg(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 3, rgb.data(),
                        quality)) {
        if (error) *error = WriteFailure(path);
        return false;
    }
    return true;
}

bool WritePicture(const std::string& path, const Image& image, std::string* error) {
    std::string tail = path.size() >= 5 ? path.substr(path.size() - 5) : path;
    // Only ASCII letters are lowered, which leaves UTF-8 bytes alone and does not depend on the
    // locale. A name with neither JPEG extension is written as PNG.
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool jpeg = tail.size() >= 4 && (tail.substr(tail.size() - 4) == ".jpg" || tail == ".jpeg");
    return jpeg ? WriteJpeg(path, image, 85, error) : WritePng(path, image, error);
}

namespace {

// For each output position along one axis: the source indices it covers and their weights.
struct Span {
    // Source index that weights[0] belongs to; weights[k] belongs to first + k.
    uint32_t first = 0;
    std::vector<double> weights;
};

// Cuts the source axis into `to` equal stretches and weighs each source pixel by the share of the
// stretch it fills, so a span's weights sum to about 1. From 3 to 2 the scale is 1.5: output 0
// starts at index 0 with weights 2/3 and 1/3, output 1 at index 1 with 1/3 and 2/3. Enlarging 2 to
// 4 gives each output a single weight of 1, so pixels repeat without blending.
std::vector<Span> Spans(uint32_t from, uint32_t to) {
    std::vector<Span> spans(to);
    const double scale = static_cast<double>(from) / to;
    for (uint32_t i = 0; i < to; ++i) {
        const double begin = i * scale, end = (i + 1) * scale;
        Span& span = spans[i];
        span.first = static_cast<uint32_t>(begin);
        // The test against `from` is needed because rounding can put the last `end` slightly past
        // the source, which would add an index that does not exist.
        for (uint32_t s = span.first; s < from && s < end; ++s)
            span.weights.push_back((std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s))) / scale);
    }
    return spans;
}

}  // namespace

Image Resized(const Image& image, uint32_t width, uint32_t height) {
    // An unchanged size returns the same bytes, without the rounding of a trip through
    // premultiplied colour.
    if (image.width == width && image.height == height) return image;
    // Averaging straight colours would let transparent pixels mix in a colour that nobody sees.
    const Image source = ToPremultiplied(image);
    const std::vector<Span> xs = Spans(image.width, width), ys = Spans(image.height, height);
    Image out;
    out.width = width;
    out.height = height;
    out.premultiplied = true;
    out.pixels.resize(size_t{width} * height * 4u);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (size_t j = 0; j < ys[y].weights.size(); ++j)
                for (size_t i = 0; i < xs[x].weights.size(); ++i) {
                    // A pixel's area weight is the product of its two axis weights, so spans are
                    // worked out once per axis and not once per output pixel.
                    const double w = ys[y].weights[j] * xs[x].weights[i];
                    const uint8_t* p = &source.pixels[(size_t{ys[y].first + j} * image.width + xs[x].first + i) * 4u];
                    for (int k = 0; k < 4; ++k) sum[k] += w * p[k];
                }
            uint8_t* to = &out.pixels[(size_t{y} * width + x) * 4u];
            for (int k = 0; k < 4; ++k) to[k] = Clamp255(sum[k]);
        }
    return image.premultiplied ? out : ToStraight(out);
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
    return WritePngRaw(path, image.premultiplied ? ToStraight(image) : image, error);
}

// The flag makes a second call harmless: a picture already premultiplied comes back as a plain
// copy and is not multiplied again.
Image ToPremultiplied(const Image& image) {
    Image out = image;
    if (image.premultiplied) return out;
    for (size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
        const uint8_t alpha = out.pixels[i + 3];
        for (size_t c = 0; c < 3; ++c) out.pixels[i + c] = Premultiply(out.pixels[i + c], alpha);
    }
    out.premultiplied = true;
    return out;
}

// Undoes ToPremultiplied only as far as 8 bits allow: colour 100 at alpha 10 is stored as 4 and
// comes back as 102, and at alpha 0 it comes back as 0.
Image ToStraight(const Image& image) {
    Image out = image;
    if (!image.premultiplied) return out;
    for (size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
        const uint8_t alpha = out.pixels[i + 3];
        for (size_t c = 0; c < 3; ++c) out.pixels[i + c] = Unpremultiply(out.pixels[i + c], alpha);
    }
    out.premultiplied = false;
    return out;
}

Image MakeTestPicture(uint32_t width, uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t{width} * height * 4u);
    // Dividing by width - 1 makes u run from 0 to exactly 1 across the columns; a side of 1
    // divides by 1 instead of 0.
    const double w = width > 1 ? width - 1.0 : 1.0;
    const double h = height > 1 ? height - 1.0 : 1.0;
    const double cx = width * 0.5, cy = height * 0.5;
    const double radius = (width < height ? width : height) * 0.25;
    // The + 1 keeps the cell above 0 for sides under 8, as it is a divisor in the checkerboard.
    const uint32_t cell = (width < height ? width : height) / 8u + 1u;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const double u = x / w, v = y / h;
            // The shapes below overwrite this gradient in turn, so the later one wins where they
            // overlap; their order is part of the picture.
            double r = 255.0 * u, g = 255.0 * v, b = 255.0 * (1.0 - u) * (1.0 - v) + 64.0 * u * v;
            // In the bottom band alpha is 255 at u = 0.5, 128 at u = 0.6875 and 0 from u = 0.875
            // on.
            double a = 255.0;
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= radius * radius) r = g = b = 240.0;
            // Checkerboard in the lower-left quarter.
            if (u < 0.5 && v >= 0.5 && ((x / cell + y / cell) % 2u) == 0u) r = g = b = 16.0;
            // Red marker in the top-left corner shows which way up a picture came back.
            if (x < cell && y < cell) {
                r = 255.0;
                g = b = 0.0;
            }
            // Alpha falls off to the right along the bottom band, to nothing in the corner.
            if (v >= 0.75 && u >= 0.5) a = u >= 0.875 ? 0.0 : 255.0 * (0.875 - u) / 0.375;
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4u];
            p[0] = Clamp255(r);
            p[1] = Clamp255(g);
            p[2] = Clamp255(b);
            p[3] = Clamp255(a);
        }
    }
    return image;
}

Image SideBySide(const Image& left, const Image& right) {
    constexpr uint32_t kGap = 8;
    Image sheet;
    sheet.width = left.width + kGap + right.width;
    sheet.height = std::max(left.height, right.height);
    // Filling all four bytes with 255 makes the gap and the space under the shorter picture opaque
    // white before anything is placed.
    sheet.pixels.assign(size_t{sheet.width} * sheet.height * 4, 255);
    const auto place = [&](const Image& picture, uint32_t x0) {
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x) {
                const uint8_t* from = &picture.pixels[(size_t{y} * picture.width + x) * 4];
                uint8_t* to = &sheet.pixels[(size_t{y} * sheet.width + x0 + x) * 4];
                // Composite over white so that transparent parts read as paper, not black.
                const int alpha = from[3];
                // Black at alpha 128 gives (32385 + 127) / 255 = 127; the sum is taken in int and
                // narrowed only at the end.
                for (int k = 0; k < 3; ++k) to[k] = static_cast<uint8_t>((from[k] * alpha + 255 * (255 - alpha) + 127) / 255);
                to[3] = 255;
            }
    };
    place(left, 0);
    place(right, left.width + kGap);
    return sheet;
}
