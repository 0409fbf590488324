// The performance log on Linux, with a clock the test drives: the switches (FX_PERF, the
// marker file in the candidate folders) are looked at every 3 s, a line follows every 5 s,
// the GPU stamps are read only when available, and with everything off no query is made.
// This program runs without FX_PASS_TIMES, so every query it sees is the log's.
#include "gl_query_hooks.h"
#include "in_process.h"

#include "perf/perf_log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace qtest;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRenderScale = 21;
// The time the log sees. It lives for the whole program and is only ever moved forward, by SetUp
// between tests and by the frame loops within them, so no test waits in real time.
double fakeNow = 1000.0;
double FakeClock() { return fakeNow; }

// A file that cannot be opened gives an empty list, so a test may ask for the line count before
// the log has written anything.
std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives each test a temporary folder tree, an environment that points into it and a clock that
// stands still until moved. A test sets its switches first, then makes an instance, then draws
// frames while moving the clock, and judges the result by the log's state, the file and the
// recorded query calls.
class PerfLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureGLContext());
        std::string error;
        ASSERT_TRUE(host.Create(16, 16, &error)) << error;
        ASSERT_TRUE(input.Upload(GradientPicture(16, 16), 0, 0, &error)) << error;
        host.BindAndClear();

        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qeli_perf_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        home = root / "home";
        user = root / "user";
        // Only the bare home folder is made here, while the user side gets its full log folder.
        // Tests that want the home log folder create it themselves, which lets others check what
        // happens when it is missing.
        fs::create_directories(home);
        fs::create_directories(UserFolder());
        setenv("HOME", home.c_str(), 1);
        setenv("USERPROFILE", user.c_str(), 1);
        // Cleared so that the environment the tests are started from can neither add candidate
        // folders nor switch the log on.
        unsetenv("OneDrive");
        unsetenv("PUBLIC");
        unsetenv("FX_PERF");
        perf::ResetSharedStateForTesting();
        perf::SetClockForTesting(&FakeClock);
        // A jump far longer than the 3 s and 5 s intervals, so a deadline set in an earlier test
        // has passed before this one starts.
        fakeNow += 100.0;
        QueryHooks::Reset();
    }
    void TearDown() override {
        // Faked query answers go first, and the fake clock stays in place until every instance is
        // gone.
        QueryHooks::Reset();
        for (ffgl::InstanceID instance : instances) EXPECT_TRUE(DeinstantiateIn(instance));
        perf::SetClockForTesting(nullptr);
        unsetenv("FX_PERF");
        std::error_code ignored;
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // the test.
        fs::remove_all(root, ignored);
    }

    fs::path HomeFolder() const { return home / "Documents" / "QelFX"; }
    fs::path UserFolder() const { return user / "Documents" / "QelFX"; }
    // The parent folder must already exist, because an ofstream creates the file but no
    // directories.
    static void Touch(const fs::path& file) { std::ofstream(file).put('\n'); }

    // The check is an EXPECT because ASSERT macros need a function that returns void. TearDown
    // releases whatever is stored here, so tests do not deinstantiate it themselves.
    ffgl::InstanceID NewInstance(uint32_t w = 16, uint32_t h = 16) {
        ffgl::InstanceID instance = InstantiateIn(w, h);
        EXPECT_NE(instance, nullptr);
        instances.push_back(instance);
        QueryHooks::Install();
        return instance;
    }
    bool Frame(ffgl::InstanceID instance) { return ProcessIn(instance, input.Describe(), host.Fbo()); }
    // Frames every `step` seconds until `until` holds or `limit` seconds have passed; answers
    // the time it held at, or a negative number.
    template <typename Until>
    double RunUntil(ffgl::InstanceID instance, double step, double limit, Until until) {
        // The condition is tested after the frame and before the clock moves, so the answer is the
        // time of the frame that made it true. The limit is inclusive: a step of 0.5 and a limit
        // of 8 draw 17 frames, at 0 to 8.0 s, and leave the clock at 8.5 s.
        const double start = fakeNow;
        while (fakeNow - start <= limit) {
            if (!Frame(instance)) return -1.0;
            if (until()) return fakeNow;
            fakeNow += step;
        }
        return -1.0;
    }
    // The condition never holds, so RunUntil goes on to its time limit and its negative answer
    // carries no information here.
    void RunFor(ffgl::InstanceID instance, double step, double seconds) {
        RunUntil(instance, step, seconds, [] { return false; });
    }

    HostFramebuffer host;
    InputTexture input;
    fs::path root, home, user;
    std::vector<ffgl::InstanceID> instances;
};

TEST_F(PerfLogTest, CandidateFoldersInOrder) {
    setenv("OneDrive", "/od", 1);
    setenv("PUBLIC", "/pub", 1);
    // Reset after the two variables are set, so the folder list is worked out with all four roots
    // present.
    perf::ResetSharedStateForTesting();
    const std::vector<std::string> expected = {home.string() + "/Documents/QelFX/", "/od/Documents/QelFX/",
                                               user.string() + "/Documents/QelFX/", "/pub/Documents/QelFX/"};
    EXPECT_EQ(perf::PerfFolders(), expected);
}

TEST_F(PerfLogTest, WithEverythingOffNoQueryIsEverMade) {
    ffgl::InstanceID instance = NewInstance();
    QueryHooks::Clear();
    // Eight seconds spans more than one 3 s look at the switches and a full 5 s line interval.
    RunFor(instance, 0.5, 8.0);
    EXPECT_FALSE(AsEffect(instance)->PerfLogState().On());
    EXPECT_TRUE(QueryHooks::Calls().empty());
    EXPECT_FALSE(fs::exists(UserFolder() / "perf.log"));
}

TEST_F(PerfLogTest, MarkerMadeWhileRunningStartsAndDeletingItStops) {
    ffgl::InstanceID instance = NewInstance();
    const perf::PerfLog& log = AsEffect(instance)->PerfLogState();
    // Lets the log look once and find nothing, so that the marker made next can only be noticed by
    // a later look.
    RunFor(instance, 0.1, 1.0);
    ASSERT_FALSE(log.On());

    const double made = fakeNow;
    Touch(UserFolder() / "perf_on");
    const double on = RunUntil(instance, 0.1, 10.0, [&] { return log.On(); });
    ASSERT_GT(on, 0.0);
    // The tiny allowance absorbs the rounding that builds up from adding 0.1 repeatedly.
    EXPECT_LE(on - made, 3.0 + 1e-9);
    EXPECT_EQ(log.Folder(), UserFolder().string() + "/");

    const fs::path file = UserFolder() / "perf.log";
    const double written = RunUntil(instance, 0.1, 10.0, [&] { return fs::exists(file); });
    ASSERT_GT(written, 0.0);
    EXPECT_GE(written - on, 5.0 - 1e-9);
    // A line can only be written during a frame, so it may come up to one 0.1 s step after the 5 s
    // are over.
    EXPECT_LE(written - on, 5.1 + 1e-9);
    const std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  "
                                                      "Qeli Dariv           16x16    scale 100%  +[0-9]+\\.[0-9] fps  "
                                                      "gpu +-?[0-9]+\\.[0-9]{2} ms \\(max +[0-9]+\\.[0-9]{2}\\)  "
                                                      "cpu +[0-9]+\\.[0-9]{2} ms \\(max +[0-9]+\\.[0-9]{2}\\)")))
        << lines[0];

    const double deleted = fakeNow;
    fs::remove(UserFolder() / "perf_on");
    const double off = RunUntil(instance, 0.1, 10.0, [&] { return !log.On(); });
    ASSERT_GT(off, 0.0);
    EXPECT_LE(off - deleted, 3.0 + 1e-9);
    // Counted only once the log is off, since a line may still fall due in the up to 3 s before
    // the deletion is noticed. The 12 s that follow would hold two more lines if it were still
    // running.
    const size_t count = Lines(file).size();
    RunFor(instance, 0.5, 12.0);
    EXPECT_EQ(Lines(file).size(), count);
}

TEST_F(PerfLogTest, EarlierFolderMarkerWins) {
    fs::create_directories(HomeFolder());
    Touch(HomeFolder() / "perf_on");
    Touch(UserFolder() / "perf_on");
    ffgl::InstanceID instance = NewInstance();
    // One frame is enough, because the first frame already looks at the switches.
    ASSERT_TRUE(Frame(instance));
    EXPECT_TRUE(AsEffect(instance)->PerfLogState().On());
    EXPECT_EQ(AsEffect(instance)->PerfLogState().Folder(), HomeFolder().string() + "/");
}

TEST_F(PerfLogTest, FxPerfAloneWritesIntoTheFirstFolderOnlyWhenItExists) {
    setenv("FX_PERF", "", 1);
    ffgl::InstanceID instance = NewInstance();
    RunFor(instance, 0.25, 6.0);
    const perf::PerfLog& log = AsEffect(instance)->PerfLogState();
    EXPECT_TRUE(log.On());
    EXPECT_EQ(log.Folder(), HomeFolder().string() + "/");
    EXPECT_FALSE(fs::exists(HomeFolder()));  // no folder is ever made
    EXPECT_FALSE(fs::exists(UserFolder() / "perf.log"));

    fs::create_directories(HomeFolder());
    // These frames run from 6.25 s to 11.75 s after the first one. That takes in the line due at
    // 10 s but not one at 15 s, and the line that found no folder at 5 s is not made up for, so
    // exactly one is expected.
    RunFor(instance, 0.25, 5.5);
    EXPECT_EQ(Lines(HomeFolder() / "perf.log").size(), 1u);
    EXPECT_FALSE(fs::exists(UserFolder() / "perf.log"));
}

// The columns from the plug-in name on, for a line with these figures.
std::string Columns(const std::string& line) { return line.size() > 21 ? line.substr(21) : std::string(); }

TEST_F(PerfLogTest, LineShowsHostViewportScaleRateAndGpuTimes) {
    setenv("FX_PERF", "1", 1);
    fs::create_directories(HomeFolder());
    ffgl::InstanceID instance = NewInstance(64, 36);
    ASSERT_TRUE(SetParamIn(instance, kRenderScale, 2.0f));  // 75%
    glViewport(0, 0, 64, 36);
    QueryHooks::Clear();
    ASSERT_TRUE(Frame(instance));
    const std::vector<QueryCall> made = QueryHooks::CallsOf(QueryCall::Generate);
    // Four frames' worth of queries, a start and an end stamp for each, all generated on the first
    // frame. Even positions are start stamps and odd ones end stamps, which the faked answers rely
    // on.
    ASSERT_EQ(made.size(), 8u);
    // Start stamps at 1 s, end stamps 2.5 ms later.
    QueryHooks::availability = [](GLuint) { return 1; };
    // The list is captured by copy because the hook stays installed until TearDown, after this
    // test's locals are gone. The pair differs by 2,500,000 ns, which the line shows as 2.50 ms.
    QueryHooks::result = [made](GLuint query) -> GLuint64 {
        for (size_t i = 0; i < made.size(); ++i)
            if (made[i].query == query) return i % 2 ? 1002500000ull : 1000000000ull;
        return 0;
    };
    const fs::path file = HomeFolder() / "perf.log";
    const double start = fakeNow;
    int n = 0;
    // The step is 0 because the condition moves the clock itself, computing each time from the
    // start so that rounding does not add up. The clock stands still while a frame is drawn, which
    // is why the CPU columns must read 0.00.
    ASSERT_GT(RunUntil(instance, 0.0, 10.0, [&] {
                  fakeNow = start + (++n) / 60.0;
                  return fs::exists(file);
              }),
              0.0);
    const std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    const std::string columns = Columns(lines[0]);
    ASSERT_TRUE(std::regex_match(columns, m,
                                 std::regex("Qeli Dariv           64x36    scale  75%   ([0-9.]+) fps  "
                                            "gpu   2\\.50 ms \\(max   2\\.50\\)  cpu  0\\.00 ms \\(max  0\\.00\\)")))
        << lines[0];
    // Two frames share the starting time, the one drawn above and the loop's first. Even 302
    // frames in 5 s give 60.4, inside the tolerance.
    EXPECT_NEAR(std::stod(m[1].str()), 60.0, 0.5);
}

TEST_F(PerfLogTest, StampsAreReadOnlyWhenAvailableAndBadPairsDropped) {
    setenv("FX_PERF", "1", 1);
    fs::create_directories(HomeFolder());
    ffgl::InstanceID instance = NewInstance();
    QueryHooks::Clear();
    QueryHooks::availability = [](GLuint) { return 0; };
    const fs::path file = HomeFolder() / "perf.log";
    ASSERT_GT(RunUntil(instance, 0.1, 10.0, [&] { return fs::exists(file); }), 0.0);
    // Four frames fill the ring; later frames get no stamps while it is pending.
    EXPECT_EQ(QueryHooks::CallsOf(QueryCall::Stamp).size(), 8u);
    EXPECT_FALSE(QueryHooks::CallsOf(QueryCall::AskAvailable).empty());
    EXPECT_TRUE(QueryHooks::CallsOf(QueryCall::ReadResult).empty());
    ASSERT_EQ(Lines(file).size(), 1u);
    // With no stamp pair collected, the line shows -1.00 as the average and 0.00 as the maximum.
    EXPECT_NE(Lines(file)[0].find("gpu  -1.00 ms (max   0.00)"), std::string::npos) << Lines(file)[0];

    // Results now available, but every end stamp before its start: read, then dropped.
    QueryHooks::availability = [](GLuint) { return 1; };
    const std::vector<QueryCall> made = QueryHooks::CallsOf(QueryCall::Generate);
    ASSERT_EQ(made.size(), 8u);
    // Start stamps answer 2 s and end stamps 1 s. In unsigned arithmetic that difference would
    // wrap to an enormous time, so a pair that slipped through would show in the columns checked
    // below.
    QueryHooks::result = [made](GLuint query) -> GLuint64 {
        for (size_t i = 0; i < made.size(); ++i)
            if (made[i].query == query) return i % 2 ? 1000000000ull : 2000000000ull;
        return 0;
    };
    // The query names had to be copied into the list above before this drops the recorded calls.
    // From here on, only reads and stamps after the first line count.
    QueryHooks::Clear();
    ASSERT_GT(RunUntil(instance, 0.1, 10.0, [&] { return Lines(file).size() == 2; }), 0.0);
    EXPECT_NE(Lines(file)[1].find("gpu  -1.00 ms (max   0.00)"), std::string::npos) << Lines(file)[1];
    EXPECT_FALSE(QueryHooks::CallsOf(QueryCall::ReadResult).empty());
    EXPECT_GT(QueryHooks::CallsOf(QueryCall::Stamp).size(), 8u) << "collected slots are stamped again";
}

TEST_F(PerfLogTest, TwoInstancesWriteTheirOwnLines) {
    setenv("FX_PERF", "1", 1);
    fs::create_directories(HomeFolder());
    ffgl::InstanceID a = NewInstance();
    ffgl::InstanceID b = NewInstance();
    // The last frame is at 5.4 s, past the first line's due time and well short of the second's,
    // so each instance writes one line into the shared file.
    for (int i = 0; i < 55; ++i) {
        ASSERT_TRUE(Frame(a));
        ASSERT_TRUE(Frame(b));
        fakeNow += 0.1;
    }
    const std::vector<std::string> lines = Lines(HomeFolder() / "perf.log");
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) EXPECT_EQ(Columns(line).substr(0, 16), "Qeli Dariv      ");
}

TEST_F(PerfLogTest, CleanUpDeletesTheStampQueriesAndTheNextFrameMakesNewOnes) {
    setenv("FX_PERF", "1", 1);
    ffgl::InstanceID instance = NewInstance();
    QueryHooks::Clear();
    // Half a second is too short for a line to fall due, and the missing log folder does not keep
    // the stamps from being made.
    RunFor(instance, 0.1, 0.5);
    const std::vector<QueryCall> made = QueryHooks::CallsOf(QueryCall::Generate);
    ASSERT_EQ(made.size(), 8u);
    CFFGLPlugin* plugin = static_cast<CFFGLPlugin*>(instance);
    // Called directly on the plug-in, so the GL objects go while the instance and its log live on.
    ASSERT_EQ(plugin->DeInitGL(), ffgl::kSuccess);
    std::vector<QueryCall> deleted = QueryHooks::CallsOf(QueryCall::Delete);
    ASSERT_EQ(deleted.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(deleted[i].query, made[i].query);
    // Asks GL itself, where the recorded calls only show that deletion was requested.
    for (const QueryCall& c : made) EXPECT_FALSE(glIsQuery(c.query));
    EXPECT_TRUE(AsEffect(instance)->PerfLogState().On()) << "switch state survives clean-up";

    ASSERT_EQ(plugin->InitGL(ffgl::Viewport{0, 0, 16, 16}), ffgl::kSuccess);
    QueryHooks::Clear();
    ASSERT_TRUE(Frame(instance));
    EXPECT_EQ(QueryHooks::CallsOf(QueryCall::Generate).size(), 8u);
    // The whole set of eight is generated again at once, but a single frame stamps just its own
    // start and end.
    EXPECT_EQ(QueryHooks::CallsOf(QueryCall::Stamp).size(), 2u);
}

}  // namespace
