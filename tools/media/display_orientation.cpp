#include "media/display_orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

DisplayOrientation OrientationFromMatrix(const int32_t matrix[9]) {
    // Scaled matrices and the rounding of cos 90 degrees are common: each entry counts by
    // its sign when it is at least half the largest, and as zero otherwise.
    const double entries[4] = {matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0, matrix[4] / 65536.0};
    double largest = 0.0;
    for (double e : entries) largest = std::max(largest, std::fabs(e));
    if (largest == 0.0) return {};
    int rounded[4];
    for (int i = 0; i < 4; ++i)
        rounded[i] = std::fabs(entries[i]) < 0.5 * largest ? 0 : (entries[i] > 0.0 ? 1 : -1);
    DisplayOrientation o;
    o.a = rounded[0];
    o.b = rounded[1];
    o.c = rounded[2];
    o.d = rounded[3];
    const bool straight = o.b == 0 && o.c == 0 && o.a != 0 && o.d != 0;
    const bool quarter = o.a == 0 && o.d == 0 && o.b != 0 && o.c != 0;
    return straight || quarter ? o : DisplayOrientation{};
}

Image Oriented(const Image& coded, DisplayOrientation o) {
    if (o.IsIdentity()) return coded;
    Image shown;
    shown.premultiplied = coded.premultiplied;
    shown.width = o.SwapsSides() ? coded.height : coded.width;
    shown.height = o.SwapsSides() ? coded.width : coded.height;
    shown.pixels.resize(coded.pixels.size());
    // Pixel centres in doubled coordinates from the picture's centre keep every step an
    // integer; the matrix is orthogonal, so its transpose takes a shown point back.
    const int64_t cw = coded.width, ch = coded.height, sw = shown.width, sh = shown.height;
    for (int64_t y = 0; y < sh; ++y) {
        const int64_t q = 2 * y + 1 - sh;
        for (int64_t x = 0; x < sw; ++x) {
            const int64_t p = 2 * x + 1 - sw;
            const int64_t sourceX = (o.a * p + o.b * q + cw - 1) / 2;
            const int64_t sourceY = (o.c * p + o.d * q + ch - 1) / 2;
            const uint8_t* from = &coded.pixels[static_cast<size_t>((sourceY * cw + sourceX) * 4)];
            std::copy(from, from + 4, &shown.pixels[static_cast<size_t>((y * sw + x) * 4)]);
        }
    }
    return shown;
}
