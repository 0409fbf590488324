/*
 * Draws frames on the CPU, working out each pixel from the time and the path with nothing carried
 * over between frames, so they can be asked for in any order. CutOut makes a subject from a
 * picture and a silhouette; MovingSubjectFrame places a subject where CentreXAt says and
 * composites it over the background. Both scale through SampleStraight, which gives straight alpha
 * back as floats from 0 to 1.
 */
#include "media/moving_subject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

float F(uint32_t v) { return static_cast<float>(v); }

struct Rgba {
    float r, g, b, a;
};

// Bilinear sample of a straight-alpha picture at (x, y) in its pixels, edges clamped;
// colour is interpolated premultiplied so that transparent pixels do not bleed colour.
Rgba SampleStraight(const Image& image, float x, float y) {
    // Pixel centres lie at half coordinates, so 0.5 comes off first: x = 2.5 falls on pixel 2
    // alone, x = 3 halfway between pixels 2 and 3. The picture needs at least one pixel, as width
    // - 1 wraps at 0.
    const float fx = std::clamp(x - 0.5f, 0.0f, F(image.width - 1));
    const float fy = std::clamp(y - 0.5f, 0.0f, F(image.height - 1));
    const uint32_t x0 = static_cast<uint32_t>(fx), y0 = static_cast<uint32_t>(fy);
    const uint32_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
    Rgba sum{0, 0, 0, 0};
    const uint32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const float wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const uint8_t* p = &image.pixels[(size_t{ys[j]} * image.width + xs[i]) * 4];
            const float w = wx[i] * wy[j], a = p[3] / 255.0f;
            sum.r += w * a * p[0] / 255.0f;
            sum.g += w * a * p[1] / 255.0f;
            sum.b += w * a * p[2] / 255.0f;
            sum.a += w * a;
        }
    // The sums hold colour times alpha, so dividing by alpha makes them straight again; the
    // threshold avoids dividing by zero where nothing is visible.
    if (sum.a > 1e-6f) {
        sum.r /= sum.a;
        sum.g /= sum.a;
        sum.b /= sum.a;
    }
    return sum;
}

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

float SubjectPath::CentreXAt(double t) const {
    // The negated comparison also sends a NaN time to fromX.
    if (!(t > startTime)) return fromX;
    // A stop at or before the start becomes a jump to toX, which keeps the division below from a
    // zero span. With the default path, t = 1.25 gives f = 0.5 and a centre of 0.5.
    if (t >= stopTime || stopTime <= startTime) return toX;
    const double f = (t - startTime) / (stopTime - startTime);
    return static_cast<float>(fromX + (toX - fromX) * f);
}

Image CutOut(const Image& picture, const Image& silhouette) {
    Image out;
    out.width = silhouette.width;
    out.height = silhouette.height;
    out.pixels.resize(size_t{out.width} * out.height * 4);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint8_t* m = &silhouette.pixels[(size_t{y} * out.width + x) * 4];
            const float luma = (0.299f * m[0] + 0.587f * m[1] + 0.114f * m[2]) / 255.0f;
            // Opaque black gives 1, opaque white 0, and a transparent pixel 0 whatever its colour.
            const float coverage = m[3] / 255.0f * (1.0f - luma);
            // The picture is stretched over the silhouette's box.
            const Rgba c = SampleStraight(picture, (F(x) + 0.5f) * F(picture.width) / F(out.width),
                                          (F(y) + 0.5f) * F(picture.height) / F(out.height));
            uint8_t* p = &out.pixels[(size_t{y} * out.width + x) * 4];
            p[0] = Byte(c.r);
            p[1] = Byte(c.g);
            p[2] = Byte(c.b);
            p[3] = Byte(coverage * c.a);
        }
    return out;
}

Image MovingSubjectFrame(const Image& subject, const Image& background, const SubjectPath& path, double t,
                         uint32_t width, uint32_t height) {
    Image out;
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t{width} * height * 4, 0);
    const float subjectH = path.heightFraction * static_cast<float>(height);
    // One scale, taken from the height, serves both axes and keeps the aspect: at 0.6 of a frame
    // 1000 high, a 200x300 subject gets scale 2 and is drawn 400x600.
    const float scale = subject.Empty() ? 1.0f : subjectH / static_cast<float>(subject.height);
    const float subjectW = subject.Empty() ? 0.0f : scale * static_cast<float>(subject.width);
    const float left = path.CentreXAt(t) * static_cast<float>(width) - subjectW * 0.5f;
    const float top = path.centreY * static_cast<float>(height) - subjectH * 0.5f;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            Rgba under{0, 0, 0, 0};
            if (!background.Empty())
                under = SampleStraight(background, (F(x) + 0.5f) * F(background.width) / F(width),
                                       (F(y) + 0.5f) * F(background.height) / F(height));
            Rgba over{0, 0, 0, 0};
            // Goes backwards from the frame pixel's centre to the subject's own pixels, so
            // enlarging leaves no holes.
            const float sx = (static_cast<float>(x) + 0.5f - left) / scale;
            const float sy = (static_cast<float>(y) + 0.5f - top) / scale;
            // SampleStraight clamps to the edges, so without these bounds the subject's border
            // would smear across the frame.
            if (!subject.Empty() && sx >= 0 && sy >= 0 && sx < F(subject.width) && sy < F(subject.height))
                over = SampleStraight(subject, sx, sy);
            // Straight-alpha "over".
            const float a = over.a + under.a * (1 - over.a);
            uint8_t* p = &out.pixels[(size_t{y} * width + x) * 4];
            // Dividing by the combined alpha gives straight colour; where it is about 0, the
            // colour keeps the zeros from the fill above.
            if (a > 1e-6f) {
                p[0] = Byte((over.r * over.a + under.r * under.a * (1 - over.a)) / a);
                p[1] = Byte((over.g * over.a + under.g * under.a * (1 - over.a)) / a);
                p[2] = Byte((over.b * over.a + under.b * under.a * (1 - over.a)) / a);
            }
            p[3] = Byte(a);
        }
    return out;
}

bool ParseSubjectPath(const std::string& text, SubjectPath* path) {
    double x0 = 0, x1 = 0, t0 = 0, t1 = 0;
    char tail = 0;
    // The final %c catches trailing text: "0,1,0,2x" converts five items and is refused.
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &x0, &x1, &t0, &t1, &tail) != 4) return false;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(t0) || !std::isfinite(t1) || t1 < t0) return false;
    // Written only once every test has passed, so bad text leaves the path unchanged; centreY and
    // heightFraction are not touched.
    path->fromX = static_cast<float>(x0);
    path->toX = static_cast<float>(x1);
    path->startTime = t0;
    path->stopTime = t1;
    return true;
}
