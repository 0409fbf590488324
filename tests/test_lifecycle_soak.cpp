// Instantiate, run 30 frames, de-instantiate, over and over: the plug-in must leave no GL
// object and no memory behind. Programs belong to the GL context and are shared by the
// instances in it: a few cycles alone (each instance the first and the last, building
// every program and taking them all away again), then 80 cycles beside an instance that
// lives through them all and draws too, as a host's other layer does; when it goes last,
// nothing of the plug-in's is left.
#include "test_support.h"

#include <GL/glew.h>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <limits>

using qtest::Plugin;

namespace {

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// Bytes the process's heap hands out now (small blocks and large mapped ones): what a
// leak grows, unlike resident memory, which also follows fragmentation and the driver.
long HeapInUseKiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// A wide announced viewport keeps the analysis fields at their smallest (480 x 16); the
// drawing is clipped to the small host framebuffer.
ffgl::InstanceID Make(int cycle) {
    ffgl::InstanceID instance = Plugin().InstantiateGL(ffgl::Viewport{0, 0, 960, 32});
    // Alternate full and reduced scale so the pooled target and the blit come and go too,
    // with debris every third cycle.
    if (instance) {
        Plugin().SetParameter(instance, 21, cycle % 2 == 0 ? 1.0f : 2.0f);
        Plugin().SetParameter(instance, 15, cycle % 3 == 0 ? 9.0f : 0.0f);
    }
    return instance;
}

void Frames(ffgl::InstanceID instance, InputTexture& input, HostFramebuffer& host, int count) {
    for (int frame = 0; frame < count; ++frame) {
        qtest::FrameRecord record(input.Describe(), host.Fbo());
        ASSERT_TRUE(Plugin().SetTime(instance, frame / 60.0));
        ASSERT_TRUE(Plugin().ProcessOpenGL(instance, record.record));
    }
}

void RunCycle(InputTexture& input, HostFramebuffer& host, int cycle, ffgl::InstanceID beside) {
    ffgl::InstanceID instance = Make(cycle);
    ASSERT_NE(instance, nullptr) << "cycle " << cycle;
    ASSERT_NO_FATAL_FAILURE(Frames(instance, input, host, 30));
    if (beside) {
        ASSERT_NO_FATAL_FAILURE(Frames(beside, input, host, 1));
    }
    ASSERT_TRUE(Plugin().DeinstantiateGL(instance));
}

TEST(LifecycleSoak, NoGrowthInGLObjectsOrMemory) {
    ASSERT_TRUE(qtest::EnsureGLContext());
    std::string error;
    HostFramebuffer host;
    InputTexture input;
    ASSERT_TRUE(host.Create(24, 24, &error)) << error;
    ASSERT_TRUE(input.Upload(qtest::GradientPicture(24, 24), 0, 0, &error)) << error;
    host.BindAndClear();

    const qtest::GLObjectCounts before = qtest::CountGLObjects();
    // Alone: the first instance in the context builds every program, the last takes them
    // all away, every time.
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_NO_FATAL_FAILURE(RunCycle(input, host, cycle, nullptr));
        EXPECT_EQ(qtest::CountGLObjects(), before) << "cycle " << cycle << ": " << qtest::Describe(qtest::CountGLObjects());
    }

    // Beside an instance that lives through the cycles and draws between them.
    ffgl::InstanceID resident = Make(1);
    ASSERT_NE(resident, nullptr);
    // The first cycles warm up the driver's own caches (shader variants, pools). The heap
    // in use swings by about a megabyte with the phase of the cycles (scale and debris
    // alternate every 2 and 3 cycles, and the driver frees some memory late), so each
    // end is the least heap seen over the last 6 cycles before it, one whole period.
    long warmHeapKiB = 0, endHeapKiB = 0;
    const auto run = [&](int from, int to, long* leastHeapKiB) {
        *leastHeapKiB = std::numeric_limits<long>::max();
        for (int cycle = from; cycle < to; ++cycle) {
            ASSERT_NO_FATAL_FAILURE(RunCycle(input, host, cycle, resident));
            if (cycle >= to - 6) {
                glFinish();
                *leastHeapKiB = std::min(*leastHeapKiB, HeapInUseKiB());
            }
        }
    };
    ASSERT_NO_FATAL_FAILURE(run(0, 15, &warmHeapKiB));
    const long warmKiB = ResidentKiB();
    ASSERT_NO_FATAL_FAILURE(run(15, 80, &endHeapKiB));
    const long endKiB = ResidentKiB();
    ASSERT_TRUE(Plugin().DeinstantiateGL(resident));

    EXPECT_EQ(qtest::CountGLObjects(), before) << qtest::Describe(qtest::CountGLObjects()) << " vs "
                                               << qtest::Describe(before);
    std::printf("after 15 cycles: least heap in use %ld KiB, resident %ld KiB; after 80: %ld KiB, %ld KiB\n", warmHeapKiB,
                warmKiB, endHeapKiB, endKiB);
    // An instance left behind holds about 120 KiB (parameters, program texts, field
    // buffers): a leak of one per cycle shows as 8 MB after 65 cycles. The least heap of a
    // period still moves by up to a quarter of a megabyte between runs.
    EXPECT_LT(endHeapKiB - warmHeapKiB, 1024);
    // Resident memory also moves with fragmentation and the driver's own caches.
    EXPECT_LT(endKiB - warmKiB, 8192);
}

}  // namespace
