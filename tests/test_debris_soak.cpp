// A randomised soak through plugMain, played as a VJ would: 2,000 small frames with every
// parameter automated at random, the output size changing now and then, host time
// jittering, pausing and once running backwards, and flying pieces thrown in from time to
// time. Every frame must succeed and hand back the host's GL state untouched, raise no GL
// error, and draw only finite, valid premultiplied colour (the host framebuffer here holds
// floats, so nothing is hidden by 8-bit clamping); the piece state must stay finite and in
// its ranges. Seeded and repeatable: QELI_SOAK_SEED picks another seed.
#include "debris_support.h"
#include "in_process.h"

#include "gpu/shared_target_pool.h"
#include "hostkit/gl_state_check.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>

using namespace qtest;
using dtest::Piece;
using dtest::State;

namespace {

constexpr int kFrames = 2000;

struct ParamRange {
    uint32_t index;
    float lo, hi;
    bool option;
};
// Every parameter of the hatch effect, in host order.
const ParamRange kParams[] = {
    {0, 20, 300, false}, {1, 0, 180, false}, {2, 0, 1, false},     {3, 0, 1, false},     {4, 0, 1, false},
    {5, 0, 1, false},    {6, 0, 1, false},   {7, 0, 1, true},      {8, 0, 1, false},     {9, 0, 1, false},
    {10, 0, 0.99f, false}, {11, 0, 1, false}, {12, 0, 1, false},   {13, 0, 1, false},    {14, 0, 1, false},
    {15, 0, 11, true},   {16, 0, 1, false},  {17, 0, 2, false},    {18, 0, 1, true},     {19, 0, 1, true},
    {20, 0, 1, false},   {21, 0, 3, true},
};
constexpr uint32_t kDebris = 12, kMaterial = 15;

uint32_t SoakSeed() {
    const char* text = std::getenv("QELI_SOAK_SEED");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 7919u;
}

State RandomPieces(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    State state{};
    for (Piece& p : state) {
        if (unit(random) < 0.4f) continue;
        p.px = unit(random);
        p.py = unit(random);
        p.vx = (unit(random) - 0.5f) * 4.0f;
        p.vy = (unit(random) - 0.5f) * 4.0f;
        p.life = unit(random);
        p.g = (unit(random) - 0.2f) * 6.0f;
        p.angle = unit(random) * 6.0f;
        p.spin = (unit(random) - 0.5f) * 20.0f;
        p.size = 0.002f + 0.09f * unit(random);
        p.phase = unit(random) * 97.0f;
        p.L = 0.6f + 0.8f * unit(random);
        p.z = -1.1f + 4.1f * unit(random);
        p.vz = (unit(random) - 0.5f) * 4.0f;
        p.tilt = unit(random) * 6.0f;
        p.tiltSpeed = (unit(random) - 0.5f) * 8.0f;
    }
    return state;
}

// The parameter values and the path of the last frame, for a failure message.
std::string DescribeFrame(ffgl::InstanceID instance) {
    const FXBase* effect = AsEffect(instance);
    std::string text = "(main target " + std::to_string(static_cast<int>(effect->LastFrame().mainTarget)) + ";";
    for (uint32_t i = 0; i < effect->GetNumParams(); ++i)
        text += " " + effect->GetParam(i)->GetName() + "=" + std::to_string(effect->GetParam(i)->GetValue());
    return text + ")";
}

TEST(DebrisSoak, TwoThousandRandomFrames) {
    ASSERT_TRUE(EnsureGLContext());
    const uint32_t seed = SoakSeed();
    SCOPED_TRACE("soak seed " + std::to_string(seed) + " (QELI_SOAK_SEED=" + std::to_string(seed) + " repeats it)");
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);

    std::string error;
    InputTexture inputs[3];
    ASSERT_TRUE(inputs[0].Upload(MakeTestPicture(48, 27), 0, 0, &error)) << error;
    ASSERT_TRUE(inputs[1].Upload(GradientPicture(48, 27), 3, 2, &error)) << error;
    ASSERT_TRUE(inputs[2].Upload(MakeTestPicture(40, 30), 0, 0, &error)) << error;
    const int sizes[][2] = {{48, 27}, {64, 36}, {40, 30}, {17, 23}, {16, 16}};
    std::map<int, std::unique_ptr<FloatHostFramebuffer>> hosts;

    ffgl::InstanceID instance = InstantiateIn(48, 27);
    ASSERT_NE(instance, nullptr);
    const FXBase* effect = AsEffect(instance);
    int size = 0, picture = 0, debrisFrames = 0;
    double hostTime = 10.0;
    const int backwardsAt = 700 + static_cast<int>(random() % 600);
    int pausedFor = 0;
    const auto start = std::chrono::steady_clock::now();

    for (int frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Automation: each parameter moves now and then; debris is on most of the time.
        for (const ParamRange& p : kParams) {
            if (unit(random) > 0.08f) continue;
            float value = p.lo + (p.hi - p.lo) * unit(random);
            if (p.option && unit(random) < 0.8f) value = std::round(value);
            if (p.index == kMaterial && unit(random) < 0.7f) value = std::max(value, 1.0f);
            if (p.index == kDebris && unit(random) < 0.7f) value = std::max(value, 0.2f);
            ASSERT_TRUE(SetParamIn(instance, p.index, value));
        }
        // Debris switched off and on again, as a performer would.
        if (unit(random) < 0.05f) {
            ASSERT_TRUE(SetParamIn(instance, unit(random) < 0.5f ? kMaterial : kDebris, 0.0f));
        }
        if (unit(random) < 0.03f) {
            ASSERT_TRUE(SetParamIn(instance, kMaterial, static_cast<float>(1 + random() % 11)));
            ASSERT_TRUE(SetParamIn(instance, kDebris, 0.2f + 0.8f * unit(random)));
        }
        if (unit(random) < 0.01f) {
            size = static_cast<int>(random() % std::size(sizes));
            ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(sizes[size][0]), static_cast<uint32_t>(sizes[size][1])};
            PlugMainIn(ffgl::kResize, &viewport, instance);
        }
        if (unit(random) < 0.05f) picture = static_cast<int>(random() % 3);

        // Host time: jittering steps, a pause now and then, and once two seconds back.
        if (pausedFor > 0) {
            --pausedFor;
        } else if (frame == backwardsAt) {
            hostTime -= 2.0;
        } else {
            hostTime += (1.0 + (unit(random) - 0.5) * 0.8) / 60.0;
            if (unit(random) < 0.005f) pausedFor = 20;
        }
        PlugMainIn(ffgl::kSetTime, &hostTime, instance);

        // Pieces in flight, as the fields would shed them from a moving subject.
        const debris::Pieces& pieces = effect->Debris();
        if (pieces.StateTexture(0, 0) != 0 && unit(random) < 0.02f) dtest::WriteState(pieces, RandomPieces(random));

        std::unique_ptr<FloatHostFramebuffer>& host = hosts[size];
        if (!host) host = std::make_unique<FloatHostFramebuffer>(sizes[size][0], sizes[size][1]);
        host->BindAndClear();
        const HostGLState expected = CaptureHostGLState();
        ASSERT_TRUE(ProcessIn(instance, inputs[picture].Describe(), host->fbo));
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<std::string> problems = CheckHostGLState(expected);
        ASSERT_TRUE(problems.empty()) << problems.front();
        debrisFrames += effect->LastFrame().mainTarget == FXBase::MainTarget::DebrisTarget ? 1 : 0;

        const std::vector<float> out = host->ReadBack();
        for (size_t i = 0; i < out.size(); i += 4) {
            const float a = out[i + 3];
            ASSERT_TRUE(std::isfinite(a) && a >= 0.0f && a <= 1.0f) << "alpha " << a << " at " << i / 4;
            for (int c = 0; c < 3; ++c)
                ASSERT_TRUE(std::isfinite(out[i + c]) && out[i + c] >= 0.0f && out[i + c] <= a)
                    << "channel " << c << " " << out[i + c] << " over alpha " << a << " at " << i / 4 << " " << DescribeFrame(instance);
        }
        if (pieces.StateTexture(0, 0) != 0) {
            const State state = dtest::ReadState(pieces);
            for (int i = 0; i < debris::kPieceCount; ++i) {
                const Piece& p = state[i];
                for (int k = 0; k < 16; ++k) ASSERT_TRUE(std::isfinite((&p.px)[k])) << "piece " << i << " value " << k;
                ASSERT_GE(p.life, 0.0f) << "piece " << i;
                ASSERT_GE(p.z, -1.1f) << "piece " << i;
                ASSERT_LE(p.z, 3.0f) << "piece " << i;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d frames (%d with debris) in %.1f s\n", kFrames, debrisFrames, seconds);
    EXPECT_GT(debrisFrames, kFrames / 3);
    EXPECT_LT(debrisFrames, kFrames * 9 / 10);

    ASSERT_TRUE(DeinstantiateIn(instance));
    hosts.clear();
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 0u);
}

}  // namespace
