// The guarded maths and the shared shader library, run on real GL inside a program made the
// way the plug-in makes its effect programs, against values computed here from the formulas.
#include "shader_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using qtest::LibraryProbe;
using qtest::Near;
using qtest::Vec4;

namespace {

// ---- Formulas on the CPU --------------------------------------------------------------

double FractD(double x) { return x - std::floor(x); }

// At a quarter of the way, t = 0.25 gives 0.0625 * 2.5 = 0.15625, a number the tables below use.
// Reversed edges work too: Smoothstep(1, 0, 0.25) has t = 0.75 and gives 0.84375. Equal edges
// divide by zero, so the expected values for that case are written out by hand instead of computed
// here.
float Smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The third component takes px again, making three values out of two coordinates. For (1, 2) they
// are 0.1031, 0.2062 and 0.1031, d is about 13.80 and the product about 387.9. Only its fraction
// is kept, so the digits spent on 387 are lost to the result; that is why the shader's single
// precision needs a wide tolerance. At (0, 0) everything is 0.
double Hash21(double px, double py) {
    double q0 = FractD(px * 0.1031), q1 = FractD(py * 0.1031), q2 = FractD(px * 0.1031);
    // d must be complete before the first addition, since it reads all three components in their
    // original state.
    const double d = q0 * (q1 + 33.33) + q1 * (q2 + 33.33) + q2 * (q0 + 33.33);
    q0 += d;
    q1 += d;
    q2 += d;
    return FractD((q0 + q1) * q2);
}

// Blends the hashes of the four lattice corners around the point, with smoothed weights. On a
// lattice point both weights are 0 and the result is that corner's hash. Floor rather than
// truncation keeps negative cells right: -1.25 lies in cell -2 at fraction 0.75.
double Vnoise(double px, double py) {
    const double ix = std::floor(px), iy = std::floor(py);
    const double fx = px - ix, fy = py - iy;
    const double ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
    const auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    return mix(mix(Hash21(ix, iy), Hash21(ix + 1, iy), ux), mix(Hash21(ix, iy + 1), Hash21(ix + 1, iy + 1), ux), uy);
}

// Single precision, like the shader's own vectors, so both sides of a comparison round on a
// similar scale.
struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// There is no guard for a zero vector here. Every caller below passes a vector with a nonzero z.
V3 Normalize(V3 v) { return v * (1.0f / std::sqrt(Dot(v, v))); }
// t is not clamped. The saturation step of the studio relighting relies on that and passes 1.18 to
// go past b.
V3 Mix(V3 a, V3 b, float t) { return a + (b - a) * t; }
// Raises the base to at least 1e-30 first, as the shader's guarded power does. A zero or negative
// base thus gives a tiny positive number or an underflow to 0, and never NaN.
float Pow(float x, float y) { return std::pow(std::max(x, 1e-30f), y); }

// A small mask field, one value per texel, linear in x and y so gradients are known.
constexpr int kFieldSize = 8;
// Channels are named members so that the gradient test can choose one through a pointer to member.
struct FieldTexel {
    float r, g, b, a;
};
// Coordinates outside the grid repeat the edge texel. The shading and gradient cases below do not
// depend on this: their centres lie between 2 and 5, and two texels to either side reach 0 to 7 at
// the most.
FieldTexel FieldAt(int x, int y) {
    x = std::clamp(x, 0, kFieldSize - 1);
    y = std::clamp(y, 0, kFieldSize - 1);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return {0.06f * fx - 0.1f + 0.01f * fy, 0.04f * fx + 0.02f * fy, 0.5f + 0.06f * fx + 0.04f * fy,
            0.3f + 0.05f * fx - 0.02f * fy};
}
// Rows follow one another with x running fastest, the order in which GL takes texture data.
std::vector<float> FieldTexels() {
    std::vector<float> texels;
    for (int y = 0; y < kFieldSize; ++y)
        for (int x = 0; x < kFieldSize; ++x) {
            const FieldTexel t = FieldAt(x, y);
            texels.insert(texels.end(), {t.r, t.g, t.b, t.a});
        }
    return texels;
}
// A filtered read at a texel's centre returns that texel unmixed. The six decimals of to_string
// lose nothing: the centres of an 8-texel grid are odd sixteenths, for example 0.4375 for x = 3.
std::string TexelCentre(int x, int y) {
    return "vec2( " + std::to_string((x + 0.5) / kFieldSize) + ", " + std::to_string((y + 0.5) / kFieldSize) + " )";
}

// Relief shading of a straight colour at texel (x, y) of the field, field texel 1/8: the
// gradient taps two texels to either side land on texel centres.
V3 Vol3D(V3 col, int x, int y, float amt) {
    const FieldTexel F = FieldAt(x, y), Fx1 = FieldAt(x + 2, y), Fx0 = FieldAt(x - 2, y), Fy1 = FieldAt(x, y + 2),
                     Fy0 = FieldAt(x, y - 2);
    // The field is linear, so the slopes are the same at every tested texel. Across four texels in
    // x, blue rises by 0.24 and green by 0.16, giving gBx = 0.24 * 0.65 + 0.16 * 0.35 = 0.212. In
    // the same way gBy is 0.132.
    const auto height = [](const FieldTexel& t) { return t.b * 0.65f + t.g * 0.35f; };
    const float gBx = height(Fx1) - height(Fx0), gBy = height(Fy1) - height(Fy0);
    // The slope of alpha counts only where red reaches 0.2. The cases fall on both sides: red is
    // 0.04 at texel (2, 2) and 0.23 at (5, 3).
    const float inside = F.r < 0.2f ? 0.0f : 1.0f;
    const float gLx = (Fx1.a - Fx0.a) * inside, gLy = (Fy1.a - Fy0.a) * inside;
    const float gMx = Fx1.r - Fx0.r, gMy = Fy1.r - Fy0.r;
    const V3 N = Normalize({-(gBx * 7 + gMx * 1.2f + gLx * 1.8f), -(gBy * 7 + gMy * 1.2f + gLy * 1.8f), 1});
    const V3 Ld = Normalize({-0.45f, 0.55f, 0.7f});
    const V3 H = Normalize(Ld + V3{0, 0, 1});
    // Dividing by the value of a flat normal makes dif exactly what leaves the colour alone: with
    // N = (0, 0, 1) the quotient is 1. The highlight below subtracts its flat value for the same
    // effect, and the rim vanishes there because 1 - N.z is 0. A flat field therefore keeps its
    // colour apart from ao.
    const float dif = (0.3f + std::clamp(Dot(N, Ld), 0.0f, 1.0f)) / (0.3f + Ld.z);
    const float rim = Pow(1 - std::clamp(N.z, 0.0f, 1.0f), 1.6f);
    const float spc = std::max(Pow(std::clamp(Dot(N, H), 0.0f, 1.0f), 40) - Pow(H.z, 40), 0.0f);
    // Above a blue of 0.98 there is no darkening at all. Below that the factor climbs from 0.55 at
    // 0 and has already reached 1 at 0.6, so the switch makes no visible step.
    const float ao = 1 - F.b >= 0.02f ? Smoothstep(0, 0.6f, F.b) * 0.45f + 0.55f : 1.0f;
    const V3 lit = col * (dif * ao) + (col * 0.6f + V3{0.4f, 0.4f, 0.4f}) * (rim * 0.7f) + V3{1, 1, 1} * (spc * 0.55f);
    // Coverage scales the amount, so the shading fades out with the mask: at texel (2, 2) red plus
    // half of green is 0.1, which lets about 0.28 of amt through.
    return Mix(col, lit, amt * Smoothstep(0.02f, 0.25f, F.r + F.g * 0.5f));
}

// Studio 3D relighting on a uniform field (flat normal) of wide blur b; no tube.
Vec4 Make3DOnUniformField(Vec4 fx, float bvx, float bvy, float b, float relief, float shadow) {
    // The lighting works on straight colour, so alpha is divided out here and multiplied back in
    // at rel. Below 1e-4 the division would blow up noise, and black is used.
    const V3 c = fx[3] > 1e-4f ? V3{fx[0] / fx[3], fx[1] / fx[3], fx[2] / fx[3]} : V3{0, 0, 0};
    const float cm = std::max({c.x, c.y, c.z});
    // Scales the brightest channel to 1 and so keeps hue without brightness: (0.5, 0.333, 0.167)
    // becomes (1, 0.667, 0.333). Near black there is no hue to keep, hence white.
    const V3 hueC = cm > 1e-3f ? c * (1 / cm) : V3{1, 1, 1};
    const V3 N{0, 0, 1};
    // The key light leans against the body's movement: a bvx of 0.5 moves its x from -0.45 to
    // -0.85 before normalising.
    const V3 Lk = Normalize({-0.45f - bvx * 1.6f * 0.5f, 0.62f - bvy * 1.6f * 0.5f, 0.62f});
    const V3 Lr = Normalize({0.75f, 0.25f, -0.35f});
    const V3 Lf = Normalize({0.5f, -0.3f, 0.8f});
    const float dk = std::max(Dot(N, Lk), 0.0f), df = std::max(Dot(N, Lf), 0.0f);
    const float wrapR = std::clamp((Dot(N, Lr) + 0.55f) / 1.55f, 0.0f, 1.0f);
    // The flat normal makes this a power of 0, which underflows to 0, so the coloured rim adds
    // nothing to lit in these cases.
    const float fres = Pow(1 - std::max(N.z, 0.0f), 2.5f);
    const V3 Hk = Normalize(Lk + V3{0, 0, 1});
    const float coat = Pow(std::max(Dot(N, Hk), 0.0f), 110), broad = Pow(std::max(Dot(N, Hk), 0.0f), 14);
    const float ao = 0.55f + 0.45f * Smoothstep(0.45f, 0.92f, b);
    V3 lit = c * (V3{1, 0.96f, 0.9f} * dk + V3{0.75f, 0.85f, 1} * (df * 0.28f) + V3{0.4f, 0.4f, 0.4f}) * ao +
             V3{1, 0.97f, 0.92f} * (coat * 0.95f + broad * 0.18f) +
             Mix({0.65f, 0.8f, 1}, hueC, 0.65f) * (fres * wrapR * 0.9f);
    // Compresses any brightness to below 1: a lit value of 1 becomes about 0.82, and larger ones
    // approach 1 without clipping.
    lit = {1 - std::exp(-lit.x * 1.7f), 1 - std::exp(-lit.y * 1.7f), 1 - std::exp(-lit.z * 1.7f)};
    const float y = Dot(lit, {0.299f, 0.587f, 0.114f});
    // A weight above 1 moves the colour away from its own grey, which raises saturation by 18 per
    // cent. Grey input stays nearly grey.
    lit = Mix({y, y, y}, lit, 1.18f);
    // The factor 1.1 makes the relit colour take over completely from a relief of about 0.91. At
    // relief 0 this is the input colour again.
    const V3 rel = Mix(c, lit, std::clamp(relief * 1.1f, 0.0f, 1.0f)) * fx[3];
    const float sh = Smoothstep(0.05f, 0.55f, b) * 0.55f + Smoothstep(0.3f, 0.6f, b) * 0.35f;
    // The uncovered share 1 - alpha enters here and again in the returned alpha. For alpha 0.6, b
    // = 0.7 and shadow 0.5, sh is 0.9, shadowA is 0.45 * 0.4 = 0.18 and the result 0.6 + 0.18 *
    // 0.4 = 0.672. Only alpha grows: the shadow is black, so the premultiplied colour stays.
    const float shadowA = std::clamp(sh * shadow, 0.0f, 0.9f) * (1 - fx[3]);
    return {rel.x, rel.y, rel.z, fx[3] + shadowA * (1 - fx[3])};
}

// Data for a texture of a single texel, which reads the same at every coordinate and so gives a
// field without slopes.
std::vector<float> Texel(float r, float g, float b, float a) { return {r, g, b, a}; }

// Stricter than ==: it tells 0 from -0 and accepts a NaN only with the same bits. Used where a
// value must pass through or repeat untouched.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- Guarded maths --------------------------------------------------------------------

TEST(SafeMathOnGL, GuardedArgumentsGiveDefinedResults) {
    // About -69.08, the finite answer expected for the logarithm of 0, where the guard raises the
    // argument to 1e-30.
    const float log1e30 = std::log(1e-30f);
    // The expected values take probeZero as 0. The first row shows why it scales: the guarded root
    // of a negative base is 1e-15, too near 0 to be told apart from it, but times 1e15 it is 1.
    // For equal edges smoothstep acts as a step, with 1 at the edge itself. A zero vec3 normalises
    // to (0, 0, 1), while vec2 and vec4 give zero.
    const struct {
        const char* code;
        Vec4 expected;
    } cases[] = {
        // The guarded power of a tiny base is tiny, not zero: scaled up to be seen.
        {"probe = vec4( pow( -2.0 + probeZero, 0.5 ) * 1e15, pow( probeZero, 0.5 ) * 1e15, 0.0, 0.0 );",
         {std::pow(1e-30f, 0.5f) * 1e15f, std::pow(1e-30f, 0.5f) * 1e15f, 0, 0}},
        {"probe = vec4( pow( probeZero, 2.0 ), pow( 3.0 + probeZero, 2.0 ), 0.0, 0.0 );", {0, 9, 0, 0}},
        {"probe = vec4( sqrt( -4.0 + probeZero ), sqrt( 9.0 + probeZero ), 0.0, 0.0 );", {0, 3, 0, 0}},
        {"probe = vec4( log( probeZero ), log2( probeZero ), log( 1.0 + probeZero ), log2( 8.0 + probeZero ) );",
         {log1e30, std::log2(1e-30f), 0, 3}},
        {"probe = vec4( atan( probeZero, probeZero ), atan( 1.0 + probeZero, -1.0 ), atan( 1.0 + probeZero ), 0.0 );",
         {0, std::atan2(1.0f, -1.0f), std::atan(1.0f), 0}},
        {"probe = vec4( normalize( vec2( probeZero ) ), 7.0, 7.0 );", {0, 0, 7, 7}},
        {"probe = vec4( normalize( vec3( probeZero ) ), 7.0 );", {0, 0, 1, 7}},
        {"probe = normalize( vec4( probeZero ) );", {0, 0, 0, 0}},
        {"probe = vec4( normalize( vec3( 3.0 + probeZero, 0.0, 4.0 ) ), normalize( vec2( 0.0, -2.0 + probeZero ) ).y );",
         {0.6f, 0, 0.8f, -1}},
        {"float e = 0.5 + probeZero;"
         " probe = vec4( smoothstep( e, e, 0.7 ), smoothstep( e, e, 0.3 ), smoothstep( e, e, 0.5 ), 0.0 );",
         {1, 0, 1, 0}},
        {"probe = vec4( smoothstep( vec3( 0.5 + probeZero ), vec3( 0.5 ), vec3( 0.3, 0.5, 0.7 ) ), 0.0 );",
         {0, 1, 1, 0}},
        {"probe = smoothstep( probeZero, 1.0, vec4( -1.0, 0.25, 0.5, 2.0 ) );", {0, 0.15625f, 0.5f, 1}},
        {"probe = smoothstep( vec4( 0.0, 1.0, 0.2, 0.0 ), vec4( 1.0, 0.0, 0.2, 2.0 ), vec4( 0.25 + probeZero ) );",
         {0.15625f, 1 - 0.15625f, 1, Smoothstep(0, 2, 0.25f)}},
        {"probe = vec4( pow( vec3( -1.0 + probeZero, 4.0, 9.0 ), vec3( 0.5 ) ) * vec3( 1e15, 1.0, 1.0 ), 0.0 );",
         {1, 2, 3, 0}},
        {"probe = sqrt( vec4( -1.0 + probeZero, 4.0, 9.0, 16.0 ) );", {0, 2, 3, 4}},
        {"probe = vec4( log( vec3( probeZero, 1.0, 2.718281828 ) ), 0.0 );", {log1e30, 0, 1, 0}},
    };
    // All snippets go into one probe, and the results come back in the order of the snippets, so
    // index i means the same row in code, got and cases.
    std::vector<std::string> code;
    for (const auto& c : cases) code.push_back(c.code);
    LibraryProbe probe;
    ASSERT_TRUE(probe.Build(code));
    const std::vector<Vec4> got = probe.Run();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(Near(got[i], cases[i].expected, 1e-6f, 1e-5f)) << cases[i].code;
    }
}

// ---- Whole library ----------------------------------------------------------------------

TEST(ShaderLibrary, CompilesAndLinksWithATrivialMain) {
    // Unused functions are dropped only after they compiled: any fault in them fails here.
    LibraryProbe probe;
    ASSERT_TRUE(probe.Build({"probe = vec4( 0.25, 0.5, 0.75, 1.0 );"}));
    EXPECT_TRUE(Near(probe.Run()[0], {0.25f, 0.5f, 0.75f, 1}, 0));
}

TEST(ShaderLibrary, UnboundBrandKitDrawsNothing) {
    LibraryProbe probe;
    // No uniform is set and no texture bound between Build and Run, so the brand functions run on
    // what the build leaves them. The first snippet must return its input colour unchanged, the
    // others zero.
    ASSERT_TRUE(probe.Build({
        "probe = brandScreen( vec4( 0.2, 0.3, 0.4, 0.5 ), probeUV );",
        "vec2 P = toP( probeUV ); probe = vec4( brandL( 0, P, vec2( 0.0 ), 0.1 ), brandC( 1, P, vec2( 0.5 ), 0.2 ),"
        " brandRB( 0, P, vec2( 1.0 ), 0.1, 1.0 ) + brandLB( 0, P, vec2( 0.0 ), 0.1, 1.0 ), brandW( 0 ) );",
        "vec2 P = toP( probeUV ); probe = brandLogoBeside( P, vec2( 0.5 ), 0.1 ) + brandLogoAfter( P, vec2( 0.1 ), 0.1,"
        " 0.5 ) + brandLogoPM( vec2( 0.5 ) );",
        "probe = vec4( brandLogoGap( 0.1 ), brandLogoLod( 0.1 ), float( brandHasLogo() ), float( brandWithText() ) );",
    }));
    const std::vector<Vec4> got = probe.Run();
    EXPECT_TRUE(Near(got[0], {0.2f, 0.3f, 0.4f, 0.5f}, 0));
    for (size_t i = 1; i < got.size(); ++i) EXPECT_TRUE(Near(got[i], {0, 0, 0, 0}, 0)) << i;
}

// ---- Coordinates, colour and premultiplied output ---------------------------------------

TEST(ShaderLibrary, CoordinatesStayFiniteForAnyResolution) {
    LibraryProbe probe;
    ASSERT_TRUE(probe.Build({
        "probe = vec4( ASPECT(), PX(), toP( vec2( 0.5, 0.25 ) ) );",
        "probe = vec4( toUV( vec2( 1.0, 0.75 ) ), rot2( PI * 0.5 ) * vec2( 1.0, 0.0 ) );",
    }));
    // Heights below 1 count as 1, which keeps both divisions finite: 64 x 0 gives aspect 64 and a
    // pixel of 1, the same as 64 x 1 would.
    const struct {
        float w, h, aspect, px;
    } cases[] = {{64, 32, 2, 1.0f / 32}, {64, 0, 64, 1}, {48, 0.5f, 48, 1}, {30, 60, 0.5f, 1.0f / 60}};
    for (const auto& c : cases) {
        probe.SetVec2("resolution", c.w, c.h);
        const std::vector<Vec4> got = probe.Run();
        EXPECT_TRUE(Near(got[0], {c.aspect, c.px, 0.5f * c.aspect, 0.25f}, 0, 1e-6f)) << c.w << "x" << c.h;
        // toUV undoes the aspect on x alone. The quarter turn takes (1, 0) to (0, 1), but the
        // cosine of a rounded half pi is not exactly 0, so this row needs an absolute tolerance
        // where the one above does not.
        EXPECT_TRUE(Near(got[1], {1 / c.aspect, 0.75f, 0, 1}, 1e-6f, 1e-6f)) << c.w << "x" << c.h;
    }
}

TEST(ShaderLibrary, OutputAndCompositingHelpers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One non-finite channel blanks the whole pixel in safePM, and finite colour is held to its
    // alpha: 0.8 at alpha 0.5 becomes 0.5. hudOver takes a straight colour and a premultiplied
    // overlay and gives a straight colour back, so (0, 0.2, 0.3) at alpha 0.5 over nothing becomes
    // (0, 0.4, 0.6). In over, the lower layer shows through by 1 - 0.4: 0.1 + 0.5 * 0.6 = 0.4.
    const struct {
        const char* code;
        Vec4 expected;
    } cases[] = {
        {"probe = safePM( vec4( probeNaN, 0.2, 0.2, 0.5 ) );", {0, 0, 0, 0}},
        {"probe = safePM( vec4( 0.2, 0.2, 0.2, probeInf ) );", {0, 0, 0, 0}},
        {"probe = safePM( vec4( 0.2, -probeInf, 0.2, 1.0 ) );", {0, 0, 0, 0}},
        {"probe = safePM( vec4( 0.8, 0.2, 0.2, 0.5 + probeZero ) );", {0.5f, 0.2f, 0.2f, 0.5f}},
        {"probe = safePM( vec4( 1.5, -1.0, 0.3, 2.0 + probeZero ) );", {1, 0, 0.3f, 1}},
        {"probe = outPM( vec3( 2.0, 0.5, -1.0 ), 1.5 + probeZero );", {1, 0.5f, 0, 1}},
        {"probe = outPM( vec3( 0.5, 0.25, 1.0 ), -0.5 + probeZero );", {0, 0, 0, 0}},
        {"probe = outPM( vec3( 0.5, 0.25, 1.0 ), 0.5 + probeZero );", {0.25f, 0.125f, 0.5f, 0.5f}},
        // Opaque overlay: its colour, alpha 1.
        {"vec3 c = vec3( 0.2, 0.3, 0.4 ); float a = 0.5 + probeZero;"
         " hudOver( c, a, vec4( 0.9, 0.1, 0.5, 1.0 ) ); probe = vec4( c, a );",
         {0.9f, 0.1f, 0.5f, 1}},
        // Transparent overlay: unchanged.
        {"vec3 c = vec3( 0.2, 0.3, 0.4 ); float a = 0.5 + probeZero;"
         " hudOver( c, a, vec4( 0.0 ) ); probe = vec4( c, a );",
         {0.2f, 0.3f, 0.4f, 0.5f}},
        // Nothing under, nothing over: the colour stays.
        {"vec3 c = vec3( 0.2, 0.3, 0.4 ); float a = probeZero;"
         " hudOver( c, a, vec4( 0.0 ) ); probe = vec4( c, a );",
         {0.2f, 0.3f, 0.4f, 0}},
        // Half-covering overlay over a transparent colour: the overlay's own straight colour.
        {"vec3 c = vec3( 1.0, 0.0, 0.0 ); float a = probeZero;"
         " hudOver( c, a, vec4( 0.0, 0.2, 0.3, 0.5 ) ); probe = vec4( c, a );",
         {0, 0.4f, 0.6f, 0.5f}},
        // Half-covering overlay over an opaque colour.
        {"vec3 c = vec3( 1.0, 0.0, 0.0 ); float a = 1.0 + probeZero;"
         " hudOver( c, a, vec4( 0.0, 0.0, 0.5, 0.5 ) ); probe = vec4( c, a );",
         {0.5f, 0, 0.5f, 1}},
        {"probe = over( vec4( 0.1, 0.2, 0.3, 0.4 + probeZero ), vec4( 0.5, 0.5, 0.5, 1.0 ) );", {0.4f, 0.5f, 0.6f, 1}},
        {"probe = vec4( grad4( 0.5 + probeZero, vec3( 0.0 ), vec3( 1.0, 0.0, 0.0 ), vec3( 0.0, 1.0, 0.0 ),"
         " vec3( 0.0, 0.0, 1.0 ) ), luma( vec3( 1.0, 0.5, 0.25 + probeZero ) ) );",
         {0.5f, 0.5f, 0, 0.299f + 0.587f * 0.5f + 0.114f * 0.25f}},
        {"probe = vec4( grad4( 7.0 + probeZero, vec3( 0.0 ), vec3( 0.0 ), vec3( 0.0 ), vec3( 0.3, 0.6, 0.9 ) ),"
         " grad4( -1.0 + probeZero, vec3( 0.7 ), vec3( 0.0 ), vec3( 0.0 ), vec3( 0.0 ) ).x );",
         {0.3f, 0.6f, 0.9f, 0.7f}},
        {"probe = vec4( hex( 0x336699 + int( probeZero ) ), 0.0 );", {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0}},
    };
    std::vector<std::string> code;
    for (const auto& c : cases) code.push_back(c.code);
    LibraryProbe probe;
    // GLSL has no literal for NaN or infinity, so both come in as uniforms, declared through the
    // second argument and set once the program is built.
    ASSERT_TRUE(probe.Build(code, "uniform float probeNaN;\nuniform float probeInf;\n"));
    probe.SetFloat("probeNaN", nan);
    probe.SetFloat("probeInf", inf);
    const std::vector<Vec4> got = probe.Run();
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(Near(got[i], cases[i].expected, 1e-6f)) << cases[i].code;
}

// ---- Hashes and noises ------------------------------------------------------------------

TEST(ShaderLibrary, HashAndValueNoiseFollowTheirFormulas) {
    const struct {
        double x, y;
    } lattice[] = {{1, 2}, {-3, 7}, {40, -11}, {0, 0}};
    const struct {
        double x, y;
    } points[] = {{2.3, 5.7}, {-1.25, 0.5}, {10.9, -3.4}};
    // to_string writes a decimal point even for whole numbers, as in "1.000000", so each
    // coordinate is a float literal in the shader. The lattice rows come first, and expected must
    // be filled in the same order.
    std::vector<std::string> code;
    for (const auto& p : lattice) {
        code.push_back("probe = vec4( hash21( vec2( " + std::to_string(p.x) + ", " + std::to_string(p.y) +
                       " ) + probeZero ) );");
    }
    for (const auto& p : points) {
        code.push_back("probe = vec4( vnoise( vec2( " + std::to_string(p.x) + ", " + std::to_string(p.y) +
                       " ) + probeZero ) );");
    }
    LibraryProbe probe;
    ASSERT_TRUE(probe.Build(code));
    probe.SetFloat("time", 0.0f);
    const std::vector<Vec4> first = probe.Run();
    // The second run differs from the first in time alone, so any difference in bits means that a
    // noise reads the clock.
    probe.SetFloat("time", 1234.5f);
    const std::vector<Vec4> later = probe.Run();

    std::vector<double> expected;
    for (const auto& p : lattice) expected.push_back(Hash21(p.x, p.y));
    for (const auto& p : points) expected.push_back(Vnoise(p.x, p.y));
    for (size_t i = 0; i < expected.size(); ++i) {
        // Single-precision hashing: a few units in the last place of values near 400.
        EXPECT_NEAR(first[i][0], expected[i], 2e-3) << code[i];
        EXPECT_TRUE(SameBits(first[i][0], later[i][0])) << "changes with time: " << code[i];
    }
}

TEST(ShaderLibrary, NoisesStayInTheirRanges) {
    constexpr int kSide = 32;
    LibraryProbe probe;
    // Every pixel samples another point. With pixel centres from 0.5 to 31.5, q runs from about
    // -8.9 to 13.7 and so crosses zero. The second fbm2 covers about 669 to 1508, where coarse
    // float steps might push a result out of range.
    ASSERT_TRUE(probe.Build({"vec2 q = gl_FragCoord.xy * 0.731 - 9.3;"
                             " probe = vec4( fbm2( q ), fbm2( q * 37.0 + 1000.0 ), snoise( vec3( q, 0.37 * q.x ) ),"
                             " fbm3( vec3( q * 0.5, 1.3 ) ) );"},
                            "", kSide, kSide));
    const std::vector<Vec4> got = probe.Run();
    float lo[4] = {1e9f, 1e9f, 1e9f, 1e9f}, hi[4] = {-1e9f, -1e9f, -1e9f, -1e9f};
    for (const Vec4& v : got)
        for (size_t c = 0; c < 4; ++c) {
            // std::min and std::max, called in this order, keep the old bound when the new value
            // is NaN. Without this check a NaN would leave no trace in lo and hi.
            ASSERT_TRUE(std::isfinite(v[c]));
            lo[c] = std::min(lo[c], v[c]);
            hi[c] = std::max(hi[c], v[c]);
        }
    for (int c = 0; c < 2; ++c) {
        EXPECT_GE(lo[c], 0.0f);
        EXPECT_LE(hi[c], 1.0f);
        // A constant would satisfy the range checks, so the spread is tested too.
        EXPECT_GT(hi[c] - lo[c], 0.3f) << "fbm2 barely varies";
    }
    // snoise is signed, unlike the two fbm functions, which stay within 0 to 1.
    EXPECT_GE(lo[2], -1.0f);
    EXPECT_LE(hi[2], 1.0f);
    EXPECT_GT(hi[2] - lo[2], 0.8f) << "snoise barely varies";
    EXPECT_GE(lo[3], 0.0f);
    EXPECT_LE(hi[3], 1.0f);
    EXPECT_GT(hi[3] - lo[3], 0.2f) << "fbm3 barely varies";
}

// ---- Accessors ---------------------------------------------------------------------------

TEST(ShaderLibrary, EchoFramesAreChosenByIndex) {
    LibraryProbe probe;
    std::vector<std::string> code;
    const int indices[] = {0, 1, 2, 3, 4, -1, 99};
    for (int i : indices) code.push_back("probe = echoAt( " + std::to_string(i) + " + int( probeZero ), probeUV );");
    ASSERT_TRUE(probe.Build(code));
    for (int k = 0; k < 4; ++k) {
        // Each frame gets its own colour, such as (0.1, 0.6, 0.9, 1) for frame 0, so a wrong
        // choice shows in the values.
        const float v = 0.1f * static_cast<float>(k + 1);
        probe.BindTexture("echoTex" + std::to_string(k), 9 + k, 1, 1, Texel(v, v + 0.5f, 1 - v, 1));
    }
    const std::vector<Vec4> got = probe.Run();
    for (size_t i = 0; i < std::size(indices); ++i) {
        // Any index outside 0 to 2 falls to the last frame, negative ones included: -1, 4 and 99
        // all read frame 3.
        const int frame = indices[i] >= 0 && indices[i] <= 2 ? indices[i] : 3;
        const float v = 0.1f * static_cast<float>(frame + 1);
        EXPECT_TRUE(Near(got[i], {v, v + 0.5f, 1 - v, 1}, 0)) << "index " << indices[i];
    }
}

TEST(ShaderLibrary, CellReadsHitTheTexelUnderThePoint) {
    // A 4 x 4 memory whose texel (x, y) holds (x, y, x + 4y, 1).
    std::vector<float> cells;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            cells.insert(cells.end(), {float(x), float(y), float(x + 4 * y), 1.0f});
    // The cell is the floor of the coordinate times 4, held to 0..3: 0.3 gives 1.2 and cell 1,
    // while 1 gives 4 and is held at 3. A negative coordinate lands in cell 0.
    const struct {
        float px, py;
        int x, y;
    } cases[] = {{1, 1, 3, 3}, {0, 0, 0, 0}, {0.3f, 0.6f, 1, 2}, {0.999f, 0.25f, 3, 1}, {-0.5f, 2, 0, 3}};
    std::vector<std::string> code;
    for (const auto& c : cases) {
        const std::string p = "vec2( " + std::to_string(c.px) + ", " + std::to_string(c.py) + " ) + probeZero";
        // The two reads are weighted 100 and 1, so one sum checks both: texel (1, 2) must give 101
        // and 202, and a miss by either function changes the digits in its own place.
        code.push_back("probe = stateCell( " + p + " ) * 100.0 + preCell( " + p + " );");
    }
    // Filtered read at a texel centre.
    code.push_back("probe = stateAt( vec2( 1.5, 2.5 ) / 4.0 + probeZero ) + preAt( vec2( 5.0 ) );");
    LibraryProbe probe;
    ASSERT_TRUE(probe.Build(code));
    probe.BindTexture("stateTex", 3, 4, 4, cells, true);
    probe.BindTexture("preTex", 4, 4, 4, cells, true);
    const std::vector<Vec4> got = probe.Run();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const float x = float(cases[i].x), y = float(cases[i].y);
        EXPECT_TRUE(Near(got[i], {101 * x, 101 * y, 101 * (x + 4 * y), 101}, 1e-4f)) << code[i];
    }
    // stateAt reads texel (1, 2), which holds 9 in blue. preAt lies far outside and is clamped to
    // texel (3, 3), which holds 15.
    EXPECT_TRUE(Near(got.back(), {1 + 3, 2 + 3, 9 + 15, 2}, 1e-4f));
}

TEST(ShaderLibrary, InputAndMotionAccessors) {
    // Input texels, premultiplied: light half-covered, dark opaque, nearly transparent, key edge.
    std::vector<float> input = {0.5f,  0.5f,  0.5f,  0.5f, 0.05f, 0.05f, 0.05f, 1.0f,
                                0.3f,  0.3f,  0.3f,  5e-5f, 0.13f, 0.13f, 0.13f, 1.0f};
    const auto at = [](int i) { return "vec2( " + std::to_string((i + 0.5) / 4.0) + ", 0.5 ) + probeZero"; };
    std::vector<std::string> code;
    for (int i = 0; i < 4; ++i) code.push_back("probe = vec4( srcRGB( " + at(i) + " ), maskAt( " + at(i) + " ) );");
    // A point off the picture, held to its last texel.
    code.push_back("probe = srcPM( vec2( 1.5, -0.2 ) + probeZero );");
    // 0.45 * 4 = 1.8 lies in texel 1 but off its centre. Linear filtering would mix in 30 per cent
    // of texel 2, and the exact comparison below rules that out.
    code.push_back("probe = srcPM( vec2( 0.45, 0.5 ) + probeZero );");
    code.push_back("probe = vec4( bodyVel( vec2( 0.5 ) ), inertiaD( vec2( 0.5 ) ) );");
    code.push_back("probe = vec4( bodyVelP( probeUV ), inertiaP( probeUV ) );");
    code.push_back("probe = motionAt( vec2( -3.0, 0.5 ) );");
    LibraryProbe probe;
    ASSERT_TRUE(probe.Build(code));
    probe.BindTexture("inputTexture", 0, 4, 1, input);
    probe.BindTexture("physField", 5, 1, 1, Texel(0.2f, -0.1f, 0.03f, 0.04f));
    probe.BindTexture("motionField", 6, 1, 1, Texel(0.7f, 0.6f, 0.5f, 0.4f));
    probe.SetFloat("Inertia", 1.5f);

    // The key at 0.12 has a soft band of 0.04 to either side. The grey 0.13 sits at t = 0.625 in
    // it and gets a mask of about 0.68, which tells a soft key from a hard one.
    const float keyEdge = Smoothstep(0.08f, 0.16f, 0.13f);
    const struct {
        float scope, source;
        Vec4 masks;
    } modes[] = {
        {0, 1, {1, 1, 1, 1}},                          // Full Frame, whatever the source
        {1, 0, {0.5f, 1, 5e-5f, 1}},                   // alpha
        {1, 1, {1, 0, 0, keyEdge}},                    // luma key at 0.12
        {1, 2, {1, 1, 1, 1}},                          // the third source
    };
    for (const auto& m : modes) {
        probe.SetFloat("Scope", m.scope);
        probe.SetFloat("Mask_Source", m.source);
        probe.SetFloat("Luma_Key", 0.12f);
        const std::vector<Vec4> got = probe.Run();
        // The straight colour does not depend on the mask mode, so it stands once for all modes.
        // Dividing by alpha turns 0.5 at alpha 0.5 into 1, while an alpha of 5e-5 is too small to
        // divide by and gives black.
        const Vec4 straight[4] = {{1, 1, 1, 0}, {0.05f, 0.05f, 0.05f, 0}, {0, 0, 0, 0}, {0.13f, 0.13f, 0.13f, 0}};
        for (int i = 0; i < 4; ++i) {
            Vec4 expected = straight[i];
            expected[3] = m.masks[static_cast<size_t>(i)];
            EXPECT_TRUE(Near(got[static_cast<size_t>(i)], expected, 1e-5f))
                << "texel " << i << " scope " << m.scope << " source " << m.source;
        }
        EXPECT_TRUE(Near(got[4], {0.13f, 0.13f, 0.13f, 1}, 0));
        EXPECT_TRUE(Near(got[5], {0.05f, 0.05f, 0.05f, 1}, 0));
        EXPECT_TRUE(Near(got[6], {0.2f, -0.1f, 0.03f, 0.04f}, 0));
        // The P versions scale the raw texel: velocity by 1.6 and inertia by the Inertia uniform,
        // with a further factor of 2 on both x parts. So 0.2 becomes 0.64 and 0.03 becomes 0.09.
        EXPECT_TRUE(Near(got[7], {0.2f * 1.6f * 2, -0.1f * 1.6f, 0.03f * 2 * 1.5f, 0.04f * 1.5f}, 1e-6f));
        EXPECT_TRUE(Near(got[8], {0.7f, 0.6f, 0.5f, 0.4f}, 0));
    }
    // Only part of the input texture holds the picture.
    probe.SetVec2("maxUV", 0.5f, 1.0f);
    // With half the width in use, 0.45 becomes 0.225, which is 0.9 of a texel, so the same snippet
    // now reads texel 0 instead of texel 1.
    EXPECT_TRUE(Near(probe.Run()[5], {0.5f, 0.5f, 0.5f, 0.5f}, 0)) << "maxUV scales the read";
}

TEST(ShaderLibrary, FieldGradientByCentralDifferences) {
    LibraryProbe probe;
    ASSERT_TRUE(probe.Build({
        "probe = vec4( fieldGrad( " + TexelCentre(3, 4) + " + probeZero, 2 ), fieldGrad( " + TexelCentre(3, 4) +
            ", 0 ) );",
        "probe = vec4( fieldGrad( " + TexelCentre(5, 2) + " + probeZero, 1 ), fieldGrad( " + TexelCentre(5, 2) +
            ", 3 ) );",
        "probe = field( " + TexelCentre(6, 1) + " + probeZero );",
    }));
    probe.BindTexture("maskField", 7, kFieldSize, kFieldSize, FieldTexels());
    // One field texel of 1/12 makes the 1.5-texel step exactly one texel of this field.
    probe.SetVec2("fieldTexel", 1.0f / 12, 1.0f / 12);
    const std::vector<Vec4> got = probe.Run();
    // Neighbours one texel away on each side are 2/8 apart in texture coordinates, so the slope is
    // the difference times 4. Blue gives 0.12 * 4 = 0.48 in x and 0.08 * 4 = 0.32 in y.
    const auto grad = [](int x, int y, float FieldTexel::*ch) {
        return std::array<float, 2>{(FieldAt(x + 1, y).*ch - FieldAt(x - 1, y).*ch) * 4,
                                    (FieldAt(x, y + 1).*ch - FieldAt(x, y - 1).*ch) * 4};
    };
    // The shader's channel numbers 0 to 3 stand for r, g, b and a, so the 2 and 0 of the first
    // snippet are checked against b and r.
    const auto b34 = grad(3, 4, &FieldTexel::b), r34 = grad(3, 4, &FieldTexel::r);
    const auto g52 = grad(5, 2, &FieldTexel::g), a52 = grad(5, 2, &FieldTexel::a);
    EXPECT_TRUE(Near(got[0], {b34[0], b34[1], r34[0], r34[1]}, 1e-4f));
    EXPECT_TRUE(Near(got[1], {g52[0], g52[1], a52[0], a52[1]}, 1e-4f));
    const FieldTexel f = FieldAt(6, 1);
    EXPECT_TRUE(Near(got[2], {f.r, f.g, f.b, f.a}, 0));
}

// ---- Relief and volume shading ------------------------------------------------------------

TEST(ReliefShading, VolumeLeavesTheColourAloneWhereItHasNothingToShade) {
    const char* col = "vec3( 0.123456789, 0.654321, 0.9 + probeZero )";
    std::vector<std::string> code;
    // Amounts up to 0.001 must skip the shading entirely. These results are compared bit for bit,
    // since even a blend by weight 0 could round the colour.
    const float off[] = {0.001f, 0.0f, -2.0f};
    for (float amt : off)
        code.push_back("probe = vec4( vol3D( " + std::string(col) + ", " + TexelCentre(5, 3) + ", " +
                       std::to_string(amt) + " + probeZero ), 0.0 );");
    const float on[] = {0.5f, 1.0f, 4.0f};
    for (float amt : on)
        code.push_back("probe = vec4( vol3D( " + std::string(col) + ", probeUV, " + std::to_string(amt) +
                       " + probeZero ), 0.0 );");
    // The results lie in the order pushed: three with the shading off, three with it on, then
    // these two premultiplied ones at indices 6 and 7.
    code.push_back("probe = vol3DPM( vec4( 0.2, 0.1, 0.05, 0.5 + probeZero ), probeUV, 1.0 );");
    code.push_back("probe = vol3DPM( vec4( probeZero ), probeUV, 1.0 );");

    // The shaded cases on a curved field, the identities on it, then the flat full frame.
    LibraryProbe curved;
    ASSERT_TRUE(curved.Build(code));
    curved.BindTexture("maskField", 7, kFieldSize, kFieldSize, FieldTexels());
    curved.SetVec2("fieldTexel", 1.0f / kFieldSize, 1.0f / kFieldSize);
    // Only the first three results are read from this probe. The rest of the same code is judged
    // on the flat field, where the shading runs but must cancel out.
    const std::vector<Vec4> onCurved = curved.Run();
    const float c0 = 0.123456789f, c1 = 0.654321f, c2 = 0.9f;
    for (size_t i = 0; i < std::size(off); ++i) {
        EXPECT_TRUE(SameBits(onCurved[i][0], c0) && SameBits(onCurved[i][1], c1) && SameBits(onCurved[i][2], c2))
            << "amt " << off[i];
    }

    LibraryProbe flat;
    ASSERT_TRUE(flat.Build(code));
    // A blue of 1 switches the darkening off, and a single texel has no slope in any channel,
    // whatever alpha it holds. The shading then computes the colour back, which takes arithmetic
    // and so gets a small tolerance instead of equal bits.
    flat.BindTexture("maskField", 7, 1, 1, Texel(1, 1, 1, 0.37f));
    flat.SetVec2("fieldTexel", 1.0f / 480, 1.0f / 270);
    const std::vector<Vec4> onFlat = flat.Run();
    for (size_t i = 0; i < std::size(on); ++i) {
        EXPECT_TRUE(Near(onFlat[std::size(off) + i], {c0, c1, c2, 0}, 2e-6f)) << "flat field, amt " << on[i];
    }
    EXPECT_TRUE(Near(onFlat[6], {0.2f, 0.1f, 0.05f, 0.5f}, 2e-6f));
    EXPECT_TRUE(Near(onFlat[7], {0, 0, 0, 0}, 0));
}

TEST(ReliefShading, VolumeShadesACurvedFieldByTheFormula) {
    const struct {
        int x, y;
        float amt;
    } cases[] = {{2, 2, 1.0f}, {5, 3, 0.7f}, {5, 5, 1.0f}, {4, 4, 0.3f}};
    const V3 col{0.8f, 0.4f, 0.2f};
    std::vector<std::string> code;
    for (const auto& c : cases)
        code.push_back("probe = vec4( vol3D( vec3( 0.8, 0.4, 0.2 + probeZero ), " + TexelCentre(c.x, c.y) + ", " +
                       std::to_string(c.amt) + " ), 0.0 );");
    LibraryProbe probe;
    ASSERT_TRUE(probe.Build(code));
    probe.BindTexture("maskField", 7, kFieldSize, kFieldSize, FieldTexels());
    probe.SetVec2("fieldTexel", 1.0f / kFieldSize, 1.0f / kFieldSize);
    const std::vector<Vec4> got = probe.Run();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const V3 e = Vol3D(col, cases[i].x, cases[i].y, cases[i].amt);
        EXPECT_TRUE(Near(got[i], {e.x, e.y, e.z, 0}, 2e-4f)) << "texel " << cases[i].x << "," << cases[i].y;
        // Guards the test itself: if the formula left the colour as it was, a shader that did
        // nothing would match too. The bound of 1e-3 is five times the tolerance above.
        EXPECT_GT(std::fabs(e.x - col.x) + std::fabs(e.y - col.y) + std::fabs(e.z - col.z), 1e-3f)
            << "case shades nothing: " << i;
    }
}

TEST(ReliefShading, TubeAlongTheOutline) {
    // Uniform fields put the pixel at a known distance from the tube's centre level 0.5.
    const float hw = 0.05f + 0.14f * 1.0f;
    const struct {
        float b;
        const char* why;
    } fields[] = {{0.5f, "on the centre line"}, {0.5f + hw * 0.95f, "near the tube's edge"}, {0.1f, "far outside"}};
    std::vector<std::string> code = {
        "probe = rimTube3( probeUV, 1.0 + probeZero, vec3( 0.1, 0.2, 0.3 ), vec3( 0.9, 0.6, 0.3 ), vec3( 1.0, 1.0, 0.5 ),"
        " 0.5, 0.0, 0.0 );",
        "probe = rimTube3( probeUV, probeZero, vec3( 0.1 ), vec3( 0.9 ), vec3( 1.0 ), 0.5, 0.0, 1.0 );",
    };
    for (const auto& f : fields) {
        LibraryProbe probe;
        ASSERT_TRUE(probe.Build(code));
        probe.BindTexture("maskField", 7, 1, 1, Texel(1, 1, f.b, 0.5f));
        probe.SetVec2("fieldTexel", 1.0f / 480, 1.0f / 270);
        const std::vector<Vec4> got = probe.Run();
        EXPECT_TRUE(Near(got[1], {0, 0, 0, 0}, 0)) << "width 0, " << f.why;

        // Falls from 1 on the centre line to 0 at the half width. The three fields give 1, 0.05
        // and a negative value, so the last one must draw exactly nothing.
        const float w = 1 - std::fabs(f.b - 0.5f) / hw;
        if (w <= 0) {
            EXPECT_TRUE(Near(got[0], {0, 0, 0, 0}, 0)) << f.why;
            continue;
        }
        // Flat field: normal (0, 0, 1), so the reflection's z equals the light's z.
        const V3 Ld = Normalize({-0.4f, 0.6f, 0.7f});
        // The light's z is about 0.70 and the exponent 50, so sp is around 1e-8 and the diffuse
        // mix decides the colour here.
        const float df = Ld.z, sp = Pow(Ld.z, 20 + 60 * 0.5f);
        const V3 c = Mix({0.1f, 0.2f, 0.3f}, {0.9f, 0.6f, 0.3f}, df) * (0.45f + 0.7f * df) +
                     V3{1, 1, 0.5f} * (sp * (0.4f + 0.5f));
        // Only the outer 15 per cent of the tube is soft: at w = 0.05 the coverage is about 0.26.
        // The colour is multiplied by it because the result is premultiplied.
        const float al = Smoothstep(0, 0.15f, w);
        EXPECT_TRUE(Near(got[0], {c.x * al, c.y * al, c.z * al, al}, 2e-4f)) << f.why;
    }
}

TEST(ReliefShading, StudioRelightingOnAUniformField) {
    const Vec4 fx = {0.3f, 0.2f, 0.1f, 0.6f};
    // The shadow rows can be followed by hand. At b = 0.5 the two ramps add up to about 0.794, and
    // a shadow of 0.8 gives alpha 0.635 on a transparent pixel. At b = 0.7 they reach 0.9, and a
    // shadow of 3 would give 2.7 but is held at 0.9.
    const struct {
        Vec4 fx;
        float b, bvx, bvy, relief, shadow;
        const char* why;
    } cases[] = {
        {fx, 0.7f, 0.3f, 0.1f, 0.0f, 0.0f, "no relief, edge or shadow: the effect's own output"},
        {{0.3f, 0.2f, 0.1f, 1.0f}, 0.7f, 0, 0, 0.0f, 1.0f, "an opaque picture takes no shadow"},
        {{0, 0, 0, 0}, 0.5f, 0, 0, 0.0f, 0.8f, "a transparent pixel shows the shadow alone"},
        {{0, 0, 0, 0}, 0.7f, 0, 0, 0.0f, 3.0f, "the shadow never passes 0.9"},
        {fx, 0.7f, 0, 0, 1.0f, 0.5f, "relit, flat normal"},
        {fx, 0.5f, 0.5f, -0.2f, 0.6f, 0.0f, "relit with the body moving"},
        {{0.9f, 0.9f, 0.9f, 1.0f}, 0.95f, -0.4f, 0.0f, 1.0f, 0.0f, "relit grey"},
    };
    for (const auto& c : cases) {
        LibraryProbe probe;
        const std::string fxText = "vec4( " + std::to_string(c.fx[0]) + ", " + std::to_string(c.fx[1]) + ", " +
                                   std::to_string(c.fx[2]) + ", " + std::to_string(c.fx[3]) + " + probeZero )";
        ASSERT_TRUE(probe.Build({"probe = make3DPM( " + fxText + ", probeUV, " + std::to_string(c.relief) +
                                 ", 0.0, " + std::to_string(c.shadow) + " );"}));
        probe.BindTexture("maskField", 7, 1, 1, Texel(1, 1, c.b, 0.5f));
        probe.BindTexture("physField", 5, 1, 1, Texel(c.bvx, c.bvy, 0, 0));
        // The CPU formula takes no input colour, so a match also shows that this texture does not
        // reach the result while the fourth argument, the tube's, is 0.
        probe.BindTexture("inputTexture", 0, 1, 1, Texel(0.2f, 0.4f, 0.6f, 1));
        probe.SetVec2("fieldTexel", 1.0f / 480, 1.0f / 270);
        const Vec4 expected = Make3DOnUniformField(c.fx, c.bvx, c.bvy, c.b, c.relief, c.shadow);
        EXPECT_TRUE(Near(probe.Run()[0], expected, 2e-4f)) << c.why;
    }
}

TEST(ReliefShading, StudioRelightingWithoutAmountsReturnsTheInputOnACurvedField) {
    LibraryProbe probe;
    ASSERT_TRUE(probe.Build({"probe = make3DPM( vec4( 0.3, 0.2, 0.1, 0.6 + probeZero ), " + TexelCentre(4, 4) +
                             ", 0.0, 0.0, 0.0 );"}));
    probe.BindTexture("maskField", 7, kFieldSize, kFieldSize, FieldTexels());
    probe.BindTexture("physField", 5, 1, 1, Texel(0.5f, 0.5f, 0, 0));
    probe.BindTexture("inputTexture", 0, 1, 1, Texel(0.2f, 0.4f, 0.6f, 1));
    probe.SetVec2("fieldTexel", 1.0f / kFieldSize, 1.0f / kFieldSize);
    // The field's slopes tilt the normal and the body moves, yet a relief of 0 must mix all of
    // that lighting out. What remains is the colour divided by alpha and multiplied back, hence a
    // tolerance instead of equality.
    EXPECT_TRUE(Near(probe.Run()[0], {0.3f, 0.2f, 0.1f, 0.6f}, 1e-6f));
}

}  // namespace
