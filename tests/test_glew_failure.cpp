// GLEW is tried once per process: an instantiation without a usable context fails, and
// so does every later one, even once a context is there.
#include "test_support.h"

using qtest::Plugin;

namespace {

TEST(GlewOnce, FirstFailureHoldsForTheProcess) {
    ASSERT_EQ(Plugin().GetNumParameters(), 22u);  // no GL needed for queries
    EXPECT_EQ(Plugin().InstantiateGL(ffgl::Viewport{0, 0, 16, 16}), nullptr);

    ASSERT_TRUE(qtest::EnsureGLContext());
    EXPECT_EQ(Plugin().InstantiateGL(ffgl::Viewport{0, 0, 16, 16}), nullptr);
    EXPECT_EQ(Plugin().GetNumParameters(), 22u);
}

}  // namespace
