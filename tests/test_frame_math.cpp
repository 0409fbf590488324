// The frame's arithmetic on its own: render scale, working size, field height, rounding
// of host floats, the demo clock and the beat clock.
#include "fields/field_geometry.h"
#include "fx/program_clocks.h"
#include "fx/render_scale.h"
#include "gpu/rounding.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// Checks pure functions against tables of hand-worked results, without a GL context or a plug-in
// instance. Render scale feeds working size, so those two are tested as a chain; the field,
// rounding and demo clock functions are called on their own with plain values. Only the beat clock
// carries state between calls, and it gets a new object for each sequence. The tables concentrate
// on borders: zero sizes, halves, NaN, infinities, wrap-around and unknown options.
TEST(RenderScale, AutoAndFixedChoices) {
    const struct {
        int option, w, h;
        float scale;
        int workW, workH;
    } cases[] = {
        {fx::kScaleAuto, 1920, 1080, 1.0f, 1920, 1080},
        {fx::kScaleAuto, 3840, 2160, 1.0f, 3840, 2160},
        {fx::kScaleAuto, 4096, 2160, 1.0f, 4096, 2160},  // s ~ 0.968: not worth a blit
        {fx::kScaleAuto, 5120, 2880, 0.75f, 3840, 2160},
        {fx::kScaleAuto, 7680, 4320, 0.5f, 3840, 2160},
        {fx::kScaleAuto, 1, 1, 1.0f, 16, 16},
        {fx::kScaleAuto, 0, 0, 1.0f, 16, 16},
        {fx::kScaleFull, 7680, 4320, 1.0f, 7680, 4320},
        {fx::kScale75, 1280, 720, 0.75f, 960, 540},
        {fx::kScale50, 20, 20, 0.5f, 16, 16},
        {fx::kScale50, 1921, 1081, 0.5f, 961, 541},  // halves round away from zero
        {7, 1920, 1080, 1.0f, 1920, 1080},           // no such option: "Auto"
        {-1, 7680, 4320, 0.5f, 3840, 2160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        // The scale found here goes into WorkingSizeFor, so a wrong scale also shows up as a wrong
        // size. For 1921 x 1081 at 0.5 the products are 960.5 and 540.5, which become 961 and 541.
        const float scale = fx::RenderScaleFor(c.option, c.w, c.h);
        EXPECT_FLOAT_EQ(scale, c.scale);
        const fx::WorkingSize size = fx::WorkingSizeFor(c.w, c.h, scale);
        EXPECT_EQ(size.width, c.workW);
        EXPECT_EQ(size.height, c.workH);
    }
    // The height before the minimum is applied stays available: 20 * 0.5 is 10, although the
    // reported height is 16.
    EXPECT_EQ(fx::WorkingSizeFor(20, 20, 0.5f).unclampedHeight, 10);
}

TEST(Rounding, HostFloatsNeverOverflow) {
    const struct {
        double in;
        // Converting a NaN or an out-of-range double to int is undefined in C++, so such values
        // must be handled before the cast. 2147483647.6 would round to one above INT_MAX and has
        // to stop at INT_MAX.
        int out;
    } cases[] = {{0.5, 1},
                 {-0.5, -1},
                 {2.4999, 2},
                 {1.5, 2},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), INT_MAX},
                 {-std::numeric_limits<double>::infinity(), INT_MIN},
                 {3.0e38, INT_MAX},
                 {-3.0e38, INT_MIN},
                 {2147483647.6, INT_MAX}};
    for (const auto& c : cases) EXPECT_EQ(gpu::RoundHalfAway(c.in), c.out) << c.in;
}

TEST(FieldGeometry, HeightFollowsTheAspect) {
    const struct {
        uint32_t w, h;
        int rows;
    } cases[] = {{1920, 1080, 270}, {1280, 720, 270}, {1024, 768, 360}, {720, 1280, 853},
                 {10000, 100, 16},  {0, 0, 480},      {0, 5, 2400},     {5, 0, 96}};
    for (const auto& c : cases) EXPECT_EQ(fields::FieldHeightFor(c.w, c.h), c.rows) << c.w << "x" << c.h;
}

// 480 across up to 1:4; taller: square texels, at most 480 x 1920 of them, no side above
// the largest texture, at least 16 across.
TEST(FieldGeometry, SizeIsBoundedWithSquareTexelsBeyondOneToFour) {
    const struct {
        uint32_t w, h;
        int largest, fieldW, fieldH;
    } cases[] = {{1920, 1080, 16384, 480, 270},  {1080, 1920, 16384, 480, 853},  {1080, 2520, 16384, 480, 1120},
                 {480, 1920, 16384, 480, 1920},  {1000, 4001, 16384, 480, 1920}, {1000, 4002, 16384, 479, 1916},
                 {64, 4096, 16384, 120, 7680},   {64, 4096, 32768, 120, 7680},   {7, 4096, 16384, 28, 16384},
                 {7, 4096, 32768, 39, 22820},     {7, 4096, 4096, 16, 4096},      {1, 16384, 16384, 16, 16384},
                 {1, 5, 16384, 429, 2145},        {10000, 100, 16384, 480, 16},   {4096, 7, 16384, 480, 16},
                 {0, 0, 16384, 480, 480},         {1920, 1080, 200, 480, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " within " + std::to_string(c.largest));
        const fields::FieldSize size = fields::FieldSizeFor(c.w, c.h, c.largest);
        EXPECT_EQ(size.width, c.fieldW);
        EXPECT_EQ(size.height, c.fieldH);
        EXPECT_LE(size.width * size.height, fields::kFieldMaxTexels);
        EXPECT_LE(size.height, c.largest);
    }
}

TEST(DemoClock, FollowsHostTimeModulo4096) {
    const struct {
        double host;
        float previous, time, delta;
    } cases[] = {
        {5000.25, 0.0f, 904.25f, 0.25f},  // a first big step is capped
        {4096.1, 4095.9f, 0.1f, 0.0f},    // wrap of the modulo
        {10.0, 10.1f, 10.0f, 0.0f},       // host running backwards
        {10.1, 10.0f, 10.1f, 0.1f},
        {10.0, 10.0f, 10.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const fx::ProgramTime t = fx::AdvanceDemoClock(c.host, c.previous);
        EXPECT_NEAR(t.time, c.time, 1e-3) << c.host;
        EXPECT_NEAR(t.deltaTime, c.delta, 1e-3) << c.host;
    }
    // A NaN host time must not leak into the step, since NaN would spread through anything that
    // accumulates it.
    const fx::ProgramTime nan = fx::AdvanceDemoClock(std::numeric_limits<double>::quiet_NaN(), 1.0f);
    EXPECT_EQ(nan.deltaTime, 0.0f);
}

TEST(BeatClock, CountsBarsOnLargePhaseDrops) {
    const struct {
        std::vector<float> phases;
        std::vector<float> clocks;
    } cases[] = {
        {{0.9f, 0.95f, 0.02f}, {0.9f, 0.95f, 1.02f}},
        {{0.6f, 0.3f}, {0.6f, 0.3f}},
        {{0.9f, 0.35f}, {0.9f, 1.35f}},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{0.99f, 0.0f, 0.99f, 0.0f}, {0.99f, 1.0f, 1.99f, 2.0f}},
    };
    for (const auto& c : cases) {
        fx::BeatClock beat;
        for (size_t i = 0; i < c.phases.size(); ++i) EXPECT_FLOAT_EQ(beat.Advance(c.phases[i]), c.clocks[i]) << i;
        // Peek combines the bars counted so far with the given phase: after 1.02 it returns 1.5.
        EXPECT_FLOAT_EQ(beat.Peek(0.5f), std::floor(c.clocks.back()) + 0.5f);
    }
}

}  // namespace
