// Test side of the debris pieces: the 96 x 1 state read and written as plain structs,
// small float textures that the simulation samples (with a CPU sampler matching GL's
// linear filtering and edge clamping), and a CPU computation of one simulation step of
// a piece from the update's formulas, to compare with what the GPU wrote.
#pragma once

#include "debris/pieces.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace dtest {

// Recomputes debris motion on the CPU so that a test can set up pieces, let the GPU step them and
// judge the result. ReadState and WriteState carry pieces between the state textures and Piece,
// four floats per stage, on whichever copy Index() names at the time of the call. StepPiece
// predicts one step from a piece and a StepInputs, whose pictures must hold the same values as the
// textures the GPU samples; FillRGBA8 returns its rounded picture for that purpose. Existing
// pieces can be compared with StepPiece directly, while births go to CheckNewborn, which accepts
// any valid random draw.
struct Piece {
    float px = 0, py = 0, vx = 0, vy = 0;               // stage 0
    float life = 0, g = 0, angle = 0, spin = 0;         // stage 1
    float size = 0, phase = 0, spawned = 0, L = 0;      // stage 2
    float z = 0, vz = 0, tilt = 0, tiltSpeed = 0;       // stage 3
    // Relies on the sixteen floats lying in declaration order without gaps, so reordering or
    // inserting a field changes what the state textures mean. s runs from 0 to 3; Stage(2) points
    // at size.
    float* Stage(int s) { return &px + 4 * s; }
    const float* Stage(int s) const { return &px + 4 * s; }
};
using State = std::array<Piece, debris::kPieceCount>;

// Must stay four packed floats in this order, because FloatTexture hands an array of these
// straight to GL as RGBA float data.
struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;
};

// A picture the CPU can sample like GL does: texel centres at (i + 0.5) / w, linear
// filtering, clamp to edge. Rows bottom first.
struct Picture {
    int width = 0, height = 0;
    // Row by row, texel (x, y) at y * width + x; must hold width * height entries.
    std::vector<RGBA> texels;

    // Calls at once per texel with the coordinates of its centre, x running fastest to match
    // Texel's indexing. With w = 4 the first u is 0.125.
    static Picture Make(int w, int h, const std::function<RGBA(float u, float v)>& at) {
        Picture p;
        p.width = w;
        p.height = h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.texels.push_back(at((static_cast<float>(x) + 0.5f) / static_cast<float>(w), (static_cast<float>(y) + 0.5f) / static_cast<float>(h)));
        return p;
    }
    const RGBA& Texel(int x, int y) const {
        // Clamping the index gives clamp to edge. It needs a picture of at least 1 x 1, since an
        // empty one leaves no valid range to clamp to.
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return texels[static_cast<size_t>(y) * width + x];
    }
    RGBA Sample(float u, float v) const {
        // The half texel shift makes a texel centre land on a whole number, where that texel gets
        // full weight. With width 4, u = 0.5 gives fx = 1.5, an even blend of texels 1 and 2.
        const float fx = u * static_cast<float>(width) - 0.5f, fy = v * static_cast<float>(height) - 0.5f;
        // Floor rather than a plain cast, which would round towards zero: u = 0 gives fx = -0.5,
        // which must become texel -1 with weight 0.5, not texel 0 with weight -0.5.
        const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
        const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
        const RGBA &a = Texel(x0, y0), &b = Texel(x0 + 1, y0), &c = Texel(x0, y0 + 1), &d = Texel(x0 + 1, y0 + 1);
        const auto mix = [&](float p, float q, float r, float s) {
            return (p * (1 - ax) + q * ax) * (1 - ay) + (r * (1 - ax) + s * ax) * ay;
        };
        return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
    }
};

// An RGBA32F texture holding a picture, linear filtering, clamp to edge.
class FloatTexture {
public:
    // Needs a current GL context and leaves no 2D texture bound on the active unit.
    explicit FloatTexture(const Picture& picture) {
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, picture.width, picture.height, 0, GL_RGBA, GL_FLOAT,
                     picture.texels.data());
        // GL's default minifying filter expects mipmaps; with just level 0 uploaded the texture
        // would be incomplete and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~FloatTexture() { glDeleteTextures(1, &id); }
    // The object owns the texture name, so a copy would delete the same texture twice.
    FloatTexture(const FloatTexture&) = delete;
    FloatTexture& operator=(const FloatTexture&) = delete;
    GLuint Id() const { return id; }

private:
    GLuint id = 0;
};

// Fills an RGBA8 texture (the debris target) with a picture given in straight 0..1 floats
// already premultiplied by the caller; answers what the texture holds, as floats.
inline Picture FillRGBA8(GLuint texture, const Picture& picture) {
    std::vector<uint8_t> bytes;
    Picture stored = picture;
    for (RGBA& t : stored.texels) {
        for (float* c : {&t.r, &t.g, &t.b, &t.a}) {
            // Rounds to the nearest of 256 levels after clamping: 0.5 becomes 127.5, then 128, and
            // is stored back as about 0.50196. Sampling the unrounded picture on the CPU would
            // differ from the GPU by up to half a level.
            const auto q = static_cast<uint8_t>(std::lround(std::clamp(*c, 0.0f, 1.0f) * 255.0f));
            bytes.push_back(q);
            *c = q / 255.0f;
        }
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    // Replaces texels in storage that must already exist and be at least as large as the picture.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return stored;
}

// The current copy of the state.
inline State ReadState(const debris::Pieces& pieces) {
    State state{};
    // One stage of every piece, reused for each stage in turn.
    std::vector<float> row(debris::kPieceCount * 4);
    for (int s = 0; s < debris::kStageCount; ++s) {
        glBindTexture(GL_TEXTURE_2D, pieces.StateTexture(s, pieces.Index()));
        // Reads the whole of level 0 whatever its size, so the texture must be exactly kPieceCount
        // x 1 or the row buffer would not fit.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, row.data());
        for (int i = 0; i < debris::kPieceCount; ++i) std::copy_n(&row[i * 4], 4, state[i].Stage(s));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return state;
}

// Overwrites the current copy in place, without switching to another copy.
inline void WriteState(const debris::Pieces& pieces, const State& state) {
    std::vector<float> row(debris::kPieceCount * 4);
    for (int s = 0; s < debris::kStageCount; ++s) {
        for (int i = 0; i < debris::kPieceCount; ++i) std::copy_n(state[i].Stage(s), 4, &row[i * 4]);
        glBindTexture(GL_TEXTURE_2D, pieces.StateTexture(s, pieces.Index()));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, debris::kPieceCount, 1, GL_RGBA, GL_FLOAT, row.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Matches GLSL fract for negatives too: -0.25 gives 0.75.
inline float Fract(float x) { return x - std::floor(x); }

// Repeatable hash of two numbers into 0..1. The arguments are scaled differently, so swapping them
// gives another draw; the callers' argument order and offsets are part of the formulas.
inline float H21(float a, float b) {
    float px = Fract(a * 123.34f), py = Fract(b * 456.21f);
    const float d = px * (px + 45.32f) + py * (py + 45.32f);
    px += d;
    py += d;
    return Fract(px * py);
}

// Needs different edges, as it divides by e1 - e0. Halfway between them, such as 0.675 for edges
// 0.15 and 1.2, it gives 0.5.
inline float Smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Seed of the n-th debris frame (n from 1).
inline float SeedOfFrame(uint32_t n) { return static_cast<float>(n % 9973u) * 0.61803f + 1.0f; }

// Everything one simulation step reads besides the piece.
struct StepInputs {
    // StepPiece follows fx, phys and field without a null check. It reads alpha from fx, body
    // velocity from phys.rg, and from field an inside test (r), a depth for the push (g) and the
    // outline value (b).
    const Picture* fx = nullptr;
    const Picture* phys = nullptr;
    const Picture* field = nullptr;
    const Picture* motion = nullptr;  // null: motion off
    debris::DebrisMaterial row{};
    // The default amount of 0 makes the birth chance 0, so a test must set it to see new pieces.
    float dt = 1.0f / 60.0f, amount = 0, collide = 1, ground = 1, inertia = 1, aspect = 16.0f / 9.0f, seed = 1;
};

// One step of piece i, from the update's formulas.
inline Piece StepPiece(const Piece& in, int i, const StepInputs& s) {
    const debris::DebrisMaterial& m = s.row;
    const float fi = static_cast<float>(i), aspect = s.aspect, dt = s.dt, seed = s.seed;
    // The overall setting and the material's own strength multiply; either at 0 switches off body
    // collision, floor and side walls.
    const float mCollide = s.collide * m.mCollide;
    Piece o = in;
    // A cleared state holds L = 0, which would divide by zero where life is reduced.
    o.L = in.L > 0.1f ? in.L : 1.0f;
    // Marks just the step of birth, so it is cleared first and set again when a birth succeeds.
    o.spawned = 0;
    // Difference of the outline value across 0.008, not divided by that distance: the callers
    // normalise it and need just its direction.
    const auto wideGrad = [&](float x, float y, float* gx, float* gy) {
        *gx = s.field->Sample(x + 0.004f, y).b - s.field->Sample(x - 0.004f, y).b;
        *gy = s.field->Sample(x, y + 0.004f).b - s.field->Sample(x, y - 0.004f).b;
    };
    if (in.life > 0) {
        const float sizeMid = 0.5f * (m.mSizeMin + m.mSizeMax);
        // Larger pieces feel drag later, and so keep speed longer and fall faster. A piece twice
        // the middle size doubles tau; the clamp limits the factor to 0.35..2.8.
        const float tau = m.mTau * std::clamp(in.size / std::max(sizeMid, 0.0001f), 0.35f, 2.8f);
        const float k = std::exp(-dt / tau);
        // Velocity decays towards the terminal speed Ty by the exact solution for linear drag, not
        // by small Euler steps. With g = 1, tau = 0.5, dt = 0.1 and uy = 0: k is about 0.819, Ty =
        // -0.5, and vy becomes about -0.091.
        const float Ty = -in.g * tau;
        const float ux = in.vx, uy = in.vy;
        o.vx = ux * k;
        o.vy = Ty + (uy - Ty) * k;
        // The square root of dt makes the random kicks spread equally over a second at any frame
        // rate. Dividing by aspect keeps them equal on screen, as x counts picture widths and y
        // heights.
        o.vx += (H21(fi, seed) - 0.5f) * m.mTurb * (1 / aspect) * std::sqrt(dt) * 4;
        o.vy += (H21(seed, fi + 5) - 0.5f) * m.mTurb * std::sqrt(dt) * 4;
        // Integrates the old velocity over the step, hence ux and uy instead of the updated
        // values; this step's kick moves the piece from the next step on.
        o.px += ux * tau * (1 - k);
        o.py += Ty * dt + (uy - Ty) * tau * (1 - k);

        // Pieces are born on the outline, so collision waits until they have had time to leave:
        // with mLife = 2 it starts once life drops below 0.96. Pieces far enough in front or
        // behind pass the body by.
        if (mCollide > 0 && (1 - in.life) * m.mLife > 0.08f && std::fabs(in.z) < 0.28f) {
            const RGBA F = s.field->Sample(o.px, o.py);
            float gx, gy;
            wideGrad(o.px, o.py, &gx, &gy);
            // Collision works in picture heights on both axes, so that the normal and the bounce
            // are right on a wide picture. The normal points towards falling b.
            const float gPx = gx / aspect, gPy = gy;
            const float lambda = std::hypot(gPx, gPy);
            if (F.r > 0.5f && lambda > 0.000001f) {
                const float nx = -gPx / lambda, ny = -gPy / lambda;
                const RGBA body = s.phys->Sample(o.px, o.py);
                const float bx = body.r * 1.6f * aspect, by = body.g * 1.6f;
                // Measured relative to the moving body, so a body running into a resting piece
                // knocks it away.
                float rx = o.vx * aspect - bx, ry = o.vy - by;
                const float vn = rx * nx + ry * ny;
                // A piece already moving away keeps its velocity, though the push below still
                // applies.
                if (vn < 0) {
                    const float tx = rx - vn * nx, ty = ry - vn * ny;
                    const float rest = m.mRest * mCollide, fric = m.mFric * mCollide;
                    // Turns the inward part round, scaled by rest, and slows the sliding part by
                    // friction. With vn = -0.5 and rest = 0.4 the piece leaves at 0.2 along the
                    // normal.
                    rx = -rest * vn * nx + tx * (1 - fric);
                    ry = -rest * vn * ny + ty * (1 - fric);
                    o.spin += (tx * ny - ty * nx) * 40 * fric;
                    o.tiltSpeed += std::fabs(vn) * 6 * fric;
                    o.vx = (bx + rx) / aspect;
                    o.vy = by + ry;
                }
                // Moves the piece out by at least 0.004, more when deeper: F.g = 0.7 gives 0.006 +
                // 0.004 = 0.010, before scaling by mCollide.
                const float push = std::max((F.g - 0.5f) * 0.03f, 0.0f) + 0.004f;
                o.px += nx / aspect * push * mCollide;
                o.py += ny * push * mCollide;
            }
        }
        // Nearly weightless and rising pieces ignore the floor.
        if (s.ground > 0.5f && mCollide > 0 && in.g > 0.05f) {
            const float floorLine = 0.03f + in.size * 0.5f;
            if (o.py < floorLine) {
                o.py = floorLine;
                if (o.vy < 0) {
                    o.vy = -o.vy * m.mRest;
                    // Ends endless tiny bounces: landing at -0.1 with mRest = 0.4 would give 0.04,
                    // which becomes 0.
                    if (o.vy < 0.06f) o.vy = 0;
                    o.vx *= 1 - m.mFric * 0.7f;
                    o.spin *= 0.4f;
                    o.tiltSpeed *= 0.3f;
                }
                o.vx *= std::exp(-dt * 6 * m.mFric);
                // Nearest multiple of half a turn, where the piece lies flat. A tilt of 2.0 heads
                // for 3.14159 and covers a quarter of the gap in this step, reaching about 2.285.
                const float lying = std::floor(o.tilt / 3.14159f + 0.5f) * 3.14159f;
                o.tilt += (lying - o.tilt) * 0.25f;
            }
        }
        if (mCollide > 0) {
            // The velocity test keeps a piece that is already returning from being turned outward
            // again.
            if (o.px < 0 && o.vx < 0) { o.px = 0; o.vx = -o.vx * m.mRest; }
            if (o.px > 1 && o.vx > 0) { o.px = 1; o.vx = -o.vx * m.mRest; }
        }
        o.vz *= k;
        o.z = std::clamp(o.z + o.vz * dt, -1.1f, 3.0f);
        o.angle += o.spin * dt;
        o.spin *= std::exp(-dt / 1.5f);
        o.tilt += o.tiltSpeed * dt;
        o.tiltSpeed *= std::exp(-dt / 2.0f);
        // Life runs from 1 to 0 in mLife * L seconds: 2 and 1.2 last 144 steps at 60 per second.
        o.life -= dt / (m.mLife * o.L);
        // Written as a negated inside test so that a position that is not a number also ends the
        // piece.
        if (!(o.px > -0.2f && o.px < 1.2f && o.py > -0.2f && o.py < 1.35f)) o.life = 0;
    } else if (H21(fi, seed) < std::min(s.amount * 0.6f * m.mSpawn, 0.95f)) {
        // Reached by a dead piece that won its birth draw; amount 0.5 with mSpawn 1 gives a chance
        // of 0.3 per step. dripDraw is taken once, outside the loop, so 24 tries do not multiply
        // the chance of a drip.
        const float dripDraw = H21(fi + 3, seed * 2.3f);
        const float hx = H21(fi, seed + 7), hy = H21(fi + 9, seed), hz = H21(seed, fi * 3), hw = H21(seed * 0.7f, fi + 11);
        // The first acceptable point wins. If none of the 24 passes, the piece stays dead until a
        // later step.
        for (int t = 0; t < 24; ++t) {
            const float ft = static_cast<float>(t);
            const float cx = H21(fi * 1.37f + ft, seed * 1.1f), cy = H21(ft * 2.11f + fi, seed * 1.7f + 3);
            const RGBA bodyAt = s.phys->Sample(cx, cy);
            const float bvx = bodyAt.r * 1.6f, bvy = bodyAt.g * 1.6f;
            const float speed = std::hypot(bvx * aspect, bvy);
            // Is 1 on the outline (b = 0.5) and 0 at b = 0 or 1; the 0.35 limit admits b from
            // about 0.175 to 0.825.
            const float edge = 1 - std::fabs(s.field->Sample(cx, cy).b - 0.5f) * 2;
            const float motion = s.motion ? s.motion->Sample(cx, cy).r : 1.0f;
            if (edge < 0.35f || motion < 0.3f || s.fx->Sample(cx, cy).a < 0.6f) continue;
            float gx, gy;
            wideGrad(cx, cy, &gx, &gy);
            const float gl = std::hypot(gx, gy);
            const float nx = gl > 0.00001f ? -gx / gl : 0, ny = gl > 0.00001f ? -gy / gl : 0;
            // A slow body sheds pieces just from its underside, and just for materials that drip.
            const bool drip = m.mDrip > 0 && ny < -0.55f && speed < 0.15f;
            if (speed < 0.15f && !drip) continue;
            if (drip && dripDraw > 0.25f) continue;
            const float sv = Smoothstep(0.15f, 1.2f, speed);
            const float Bx = bvx * m.mInherit * s.inertia, By = bvy * m.mInherit * s.inertia;
            o.px = cx;
            o.py = cy;
            o.z = 0;
            o.life = 1;
            o.angle = 0;
            o.tilt = 0;
            o.spawned = 1;
            if (drip) {
                o.vx = 0;
                // CheckNewborn recognises a drip by exactly these three velocities, so change both
                // together.
                o.vy = -0.05f;
                o.vz = 0;
            } else {
                const float pop = m.mPop * (0.6f + 0.8f * hz) * (0.5f + sv) * s.inertia;
                o.vx = Bx + nx * pop / aspect + (hx - 0.5f) * (0.14f / aspect) * (0.5f + sv);
                o.vy = By + ny * pop + (hy - 0.5f) * 0.14f * (0.5f + sv);
                o.vz = (hw - 0.5f) * 2 * (m.mPop * 1.8f + 0.15f) * (0.4f + sv) * s.inertia;
            }
            // Materials with mG from 0 up to 0.5 get a light fall of 0.02 to 0.14 instead of their
            // own value; others, negative ones included, vary by 20 percent either way.
            o.g = (m.mG >= 0 && m.mG < 0.5f) ? 0.02f + 0.12f * hx : m.mG * (0.8f + 0.4f * hx);
            o.spin = (hy - 0.5f) * 2 * m.mSpin * (0.5f + sv);
            o.tiltSpeed = (hz - 0.5f) * 2 * (m.mSpin * 1.2f + 0.4f) * (0.4f + sv);
            const float sMid = 0.5f * (m.mSizeMin + m.mSizeMax);
            // The sign of mSizeBy picks whether fast bodies shed large or small pieces, its
            // magnitude how strongly.
            const float aim = m.mSizeBy >= 0 ? m.mSizeMax : m.mSizeMin;
            float size = (sMid + (aim - sMid) * sv * std::fabs(m.mSizeBy)) * (0.65f + 0.7f * hz);
            size *= std::exp((hw - 0.5f) * 1.9f);
            o.size = std::clamp(size, m.mSizeMin * 0.4f, m.mSizeMax * 2);
            const float mass = std::clamp(o.size / std::max(sMid, 0.0001f), 0.4f, 2.5f);
            if (!drip) {
                const float keep = 0.7f + 0.6f * Fract(hy * 5.3f);
                // Takes the inherited velocity out first, so that mass damps just the piece's own
                // burst while the inherited part is scaled by 0.7 to 1.3.
                o.vx = (o.vx - Bx) / std::sqrt(mass) + Bx * keep;
                o.vy = (o.vy - By) / std::sqrt(mass) + By * keep;
            }
            o.L = 0.6f + 0.8f * Fract(hx * 7.31f + hw);
            // CheckNewborn divides by the same 97 to recover hx.
            o.phase = hx * 97;
            break;
        }
    }
    o.life = std::max(o.life, 0.0f);
    return o;
}

// A piece the GPU gave birth to this frame, judged without redoing its random draws: the
// shader compiler may fold and fuse the hash's products differently from the CPU, and the
// hash of large arguments amplifies such last-bit differences. The draws hx (from the
// phase), hz (from the tilt speed), hw (from the depth velocity) and hy (from the spin,
// when the material spins) are read back out of the piece; every other value of the
// initial state must then follow from them and from the inputs at the birth point.
inline ::testing::AssertionResult CheckNewborn(const Piece& p, const StepInputs& s) {
    const debris::DebrisMaterial& m = s.row;
    const auto fail = [&](const char* what) {
        return ::testing::AssertionFailure() << what << " (at " << p.px << ", " << p.py << ")";
    };
    // Allows 0.0001 plus 0.2 percent of the expected value b.
    const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-4f + 2e-3f * std::fabs(b); };
    if (p.life != 1 || p.spawned != 1 || p.z != 0 || p.angle != 0 || p.tilt != 0) return fail("initial values");
    const float cx = p.px, cy = p.py;
    const RGBA bodyAt = s.phys->Sample(cx, cy);
    const float bvx = bodyAt.r * 1.6f, bvy = bodyAt.g * 1.6f;
    const float speed = std::hypot(bvx * s.aspect, bvy);
    const float slack = 0.01f;  // the point itself may sit a filtering step from a threshold
    if (1 - std::fabs(s.field->Sample(cx, cy).b - 0.5f) * 2 < 0.35f - slack) return fail("away from the outline");
    if (s.motion && s.motion->Sample(cx, cy).r < 0.3f - slack) return fail("where nothing moves");
    if (s.fx->Sample(cx, cy).a < 0.6f - slack) return fail("where the picture is transparent");
    const float gx = s.field->Sample(cx + 0.004f, cy).b - s.field->Sample(cx - 0.004f, cy).b;
    const float gy = s.field->Sample(cx, cy + 0.004f).b - s.field->Sample(cx, cy - 0.004f).b;
    const float gl = std::hypot(gx, gy);
    const float nx = gl > 0.00001f ? -gx / gl : 0, ny = gl > 0.00001f ? -gy / gl : 0;
    const bool drip = p.vx == 0 && p.vy == -0.05f && p.vz == 0;
    if (drip && !(m.mDrip > 0 && ny < -0.55f + slack && speed < 0.15f + slack)) return fail("drip off the underside");
    if (!drip && speed < 0.15f - slack) return fail("born where the body is slow");

    const float sv = Smoothstep(0.15f, 1.2f, speed);
    const float hx = p.phase / 97;
    // This and the later range tests are negated so that a value that is not a number fails.
    if (!(hx >= 0 && hx < 1)) return fail("phase");
    // Solves StepPiece's tiltSpeed formula for hz; the factors must stay the same in both.
    const float hz = p.tiltSpeed / (2 * (m.mSpin * 1.2f + 0.4f) * (0.4f + sv)) + 0.5f;
    if (!(hz > -1e-3f && hz < 1.001f)) return fail("tilt speed");
    const float g = (m.mG >= 0 && m.mG < 0.5f) ? 0.02f + 0.12f * hx : m.mG * (0.8f + 0.4f * hx);
    if (!near(p.g, g)) return fail("gravity");
    const float sMid = 0.5f * (m.mSizeMin + m.mSizeMax);
    const float aim = m.mSizeBy >= 0 ? m.mSizeMax : m.mSizeMin;
    const float base = (sMid + (aim - sMid) * sv * std::fabs(m.mSizeBy)) * (0.65f + 0.7f * hz);
    if (!(p.size >= m.mSizeMin * 0.4f * 0.999f && p.size <= m.mSizeMax * 2 * 1.001f)) return fail("size range");
    // A drip has no depth velocity to recover hw from, so its exact size and life scale go
    // unchecked.
    if (drip) return ::testing::AssertionSuccess();

    // Needs a non-zero inertia, which the birth formula multiplies in; at 0 this is 0 / 0 and the
    // check fails.
    const float hw = p.vz / (2 * (m.mPop * 1.8f + 0.15f) * (0.4f + sv) * s.inertia) + 0.5f;
    if (!(hw > -1e-3f && hw < 1.001f)) return fail("depth velocity");
    const float size = std::clamp(base * std::exp((hw - 0.5f) * 1.9f), m.mSizeMin * 0.4f, m.mSizeMax * 2);
    if (!near(p.size, size)) return fail("size");
    const float L = 0.6f + 0.8f * Fract(hx * 7.31f + hw);
    // Near a whole number a tiny error in hw makes Fract wrap, moving L by 0.8, for example from
    // 1.3999 to 0.6001. Such a jump is accepted.
    if (!near(p.L, L) && std::fabs(std::fabs(p.L - L) - 0.8f) > 2e-3f) return fail("life scale");
    // Without spin, hy cannot be recovered, and the velocity depends on it.
    if (m.mSpin <= 0) return ::testing::AssertionSuccess();

    const float hy = p.spin / (2 * m.mSpin * (0.5f + sv)) + 0.5f;
    const float Bx = bvx * m.mInherit * s.inertia, By = bvy * m.mInherit * s.inertia;
    const float pop = m.mPop * (0.6f + 0.8f * hz) * (0.5f + sv) * s.inertia;
    const float mass = std::clamp(p.size / std::max(sMid, 0.0001f), 0.4f, 2.5f);
    const float keep = 0.7f + 0.6f * Fract(hy * 5.3f);
    // StepPiece's two velocity steps in one: the burst divided by the root of mass, plus the
    // inherited part times keep. Mass comes from the piece's actual size.
    const float vx = (nx * pop / s.aspect + (hx - 0.5f) * (0.14f / s.aspect) * (0.5f + sv)) / std::sqrt(mass) + Bx * keep;
    const float vy = (ny * pop + (hy - 0.5f) * 0.14f * (0.5f + sv)) / std::sqrt(mass) + By * keep;
    if (std::fabs(p.vx - vx) > 2e-3f || std::fabs(p.vy - vy) > 2e-3f) return fail("velocity");
    return ::testing::AssertionSuccess();
}

}  // namespace dtest
