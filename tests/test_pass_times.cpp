// Pass timing, switched on for this whole program by FX_PASS_TIMES: the eight groups are
// timed by elapsed-time queries begun, ended and read in frame order, summed and averaged
// over 30 frames into one report line; a frame that stops early leaves no query running.
#include "gl_query_hooks.h"
#include "in_process.h"

#include "perf/pass_timer.h"
#include "perf/timing_groups.h"

#include <regex>

using namespace qtest;

namespace {

class PassTimes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureGLContext());
        std::string error;
        ASSERT_TRUE(host.Create(16, 16, &error)) << error;
        ASSERT_TRUE(input.Upload(GradientPicture(16, 16), 0, 0, &error)) << error;
        host.BindAndClear();
        instance = InstantiateIn(16, 16);
        ASSERT_NE(instance, nullptr);
        QueryHooks::Install();
        QueryHooks::Clear();
        QueryHooks::Reset();
    }
    void TearDown() override {
        QueryHooks::Reset();
        if (instance) {
            EXPECT_TRUE(DeinstantiateIn(instance));
        }
    }
    bool Frame() { return ProcessIn(instance, input.Describe(), host.Fbo()); }
    static GLint RunningElapsedQuery() {
        GLint running = 0;
        glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running);
        return running;
    }

    HostFramebuffer host;
    InputTexture input;
    ffgl::InstanceID instance = nullptr;
};

const char* kReportPattern =
    "passes ms: stab [0-9]+\\.[0-9]{3} fields [0-9]+\\.[0-9]{3} hist [0-9]+\\.[0-9]{3} pre [0-9]+\\.[0-9]{3} "
    "state [0-9]+\\.[0-9]{3} main [0-9]+\\.[0-9]{3} blit [0-9]+\\.[0-9]{3} debris [0-9]+\\.[0-9]{3}\n";

// Declared first: it needs the process's first frames.
TEST_F(PassTimes, FirstReportEndsTheThirtiethFrame) {
    ASSERT_TRUE(perf::PassTimer::Process().On());
    ASSERT_EQ(perf::PassTimer::Process().FramesEnded(), 0u) << "run this test first in its process";
    for (int frame = 1; frame <= 30; ++frame) {
        testing::internal::CaptureStderr();
        ASSERT_TRUE(Frame());
        const std::string printed = testing::internal::GetCapturedStderr();
        if (frame < 30) {
            EXPECT_EQ(printed.find("passes ms:"), std::string::npos) << "frame " << frame;
        } else {
            EXPECT_TRUE(std::regex_match(printed, std::regex(kReportPattern))) << printed;
        }
    }
}

TEST_F(PassTimes, QueriesAreIssuedEndedAndReadInGroupOrder) {
    ASSERT_TRUE(Frame());  // the eight queries exist from the process's first frame on
    QueryHooks::Clear();
    ASSERT_TRUE(Frame());
    std::vector<QueryCall> timer;
    for (const QueryCall& c : QueryHooks::Calls())
        if (c.kind != QueryCall::Stamp && c.kind != QueryCall::AskAvailable) timer.push_back(c);
    EXPECT_TRUE(QueryHooks::CallsOf(QueryCall::Generate).empty()) << "generated once per process";

    const std::vector<QueryCall> begun = QueryHooks::CallsOf(QueryCall::Begin);
    ASSERT_EQ(begun.size(), static_cast<size_t>(perf::kTimingGroupCount));
    std::vector<QueryCall> expected;
    for (const QueryCall& b : begun) {
        EXPECT_EQ(b.target, static_cast<GLenum>(GL_TIME_ELAPSED));
        expected.push_back(b);
        expected.push_back({QueryCall::End, GL_TIME_ELAPSED, 0});
    }
    for (const QueryCall& b : begun) expected.push_back({QueryCall::ReadResult, 0, b.query});
    EXPECT_EQ(timer, expected);
    for (size_t i = 1; i < begun.size(); ++i) EXPECT_NE(begun[i].query, begun[0].query) << "one query per group";
    EXPECT_EQ(RunningElapsedQuery(), 0);
}

TEST_F(PassTimes, ReportIsTheAveragePerGroupOverThirtyFrames) {
    // Answer group k with (k + 1) ms on even frames and (k + 1) * 3 ms on odd ones, over
    // one whole 30-frame report cycle: an average of (k + 1) * 2 ms.
    QueryHooks::Clear();
    ASSERT_TRUE(Frame());
    std::vector<GLuint> groupQuery;
    for (const QueryCall& b : QueryHooks::CallsOf(QueryCall::Begin)) groupQuery.push_back(b.query);
    ASSERT_EQ(groupQuery.size(), 8u);
    testing::internal::CaptureStderr();
    while (perf::PassTimer::Process().FramesEnded() % 30 != 0) ASSERT_TRUE(Frame());
    testing::internal::GetCapturedStderr();

    int frame = 0;
    QueryHooks::result = [&](GLuint query) -> GLuint64 {
        for (size_t k = 0; k < groupQuery.size(); ++k)
            if (groupQuery[k] == query) return (k + 1) * 1000000ull * (frame % 2 ? 3 : 1);
        return 0;
    };
    testing::internal::CaptureStderr();
    for (frame = 0; frame < 30; ++frame) ASSERT_TRUE(Frame());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "passes ms: stab 2.000 fields 4.000 hist 6.000 pre 8.000 state 10.000 main 12.000 blit 14.000 "
              "debris 16.000\n");
}

TEST_F(PassTimes, FrameThatFailsAfterTheFirstGroupLeavesNoQueryRunning) {
    FXBase* effect = AsEffect(instance);
    const uint32_t ended = perf::PassTimer::Process().FramesEnded();
    effect->FailFramesPartWayForTesting(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Frame());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(RunningElapsedQuery(), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Groups "stab" and "fields" opened and were ended; nothing was read or counted.
    const std::vector<QueryCall> begun = QueryHooks::CallsOf(QueryCall::Begin);
    EXPECT_EQ(begun.size(), 2u);
    EXPECT_EQ(QueryHooks::CallsOf(QueryCall::End).size(), 2u);
    EXPECT_TRUE(QueryHooks::CallsOf(QueryCall::ReadResult).empty());
    EXPECT_EQ(perf::PassTimer::Process().FramesEnded(), ended);

    // A host that runs its own elapsed-time query right after gets no error.
    GLuint own = 0;
    glGenQueries(1, &own);
    glBeginQuery(GL_TIME_ELAPSED, own);
    glEndQuery(GL_TIME_ELAPSED);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteQueries(1, &own);

    effect->FailFramesPartWayForTesting(false);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Frame());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(perf::PassTimer::Process().FramesEnded(), ended + 1);
    EXPECT_EQ(RunningElapsedQuery(), 0);
}

}  // namespace
