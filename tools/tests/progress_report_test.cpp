// The progress display, driven by a clock the test moves: what a terminal shows, what a
// log gets (a summary even for a short run), and that a quiet run prints nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ffgl_host/progress_report.h"

namespace {

// Runs `frames` frames of `secondsEach` and returns what the report wrote.
std::string Show(ProgressReport::Mode mode, uint64_t total, uint64_t frames, double secondsEach,
                 const std::string& note = "") {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    double now = 100.0;
    {
        ProgressReport report(mode, total, stream, [&] { return now; });
        for (uint64_t i = 1; i <= frames; ++i) {
            now += secondsEach;
            report.Update(i);
        }
        report.Finish(note);
    }
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(ProgressReportTest, PlainLinesComeEveryFewSecondsAndEndWithTheTotals) {
    EXPECT_EQ(Show(ProgressReport::Mode::kLines, 12, 12, 1.0),
              "ffgl_host: 5/12 frames, 1.0 fps, 0:07 left\n"
              "ffgl_host: 10/12 frames, 1.0 fps, 0:02 left\n"
              "ffgl_host: 12 frames in 0:12, 1.0 fps\n");
    // A run too short for a periodic line still ends with its summary.
    EXPECT_EQ(Show(ProgressReport::Mode::kLines, 12, 12, 0.1), "ffgl_host: 12 frames in 0:01, 10.0 fps\n");
}

TEST(ProgressReportTest, ATerminalLineIsRewrittenInPlaceAndClosed) {
    const std::string shown = Show(ProgressReport::Mode::kTerminal, 3, 3, 0.5);
    EXPECT_EQ(shown,
              "\r1/3 frames, 2.0 fps, 0:01 left"
              "\r2/3 frames, 2.0 fps, 0:01 left"
              "\r3/3 frames, 2.0 fps           "
              "\r3 frames in 0:02, 2.0 fps\n");
    // An unknown total shows frames and rate without a time left.
    EXPECT_EQ(Show(ProgressReport::Mode::kTerminal, 0, 1, 0.25), "\r1 frame, 4.0 fps\r1 frame in 0:00, 4.0 fps\n");
    // Hours once a run is long enough.
    EXPECT_EQ(ProgressReport(ProgressReport::Mode::kQuiet, 100000, stderr, [] { return 0.0; }).Text(10, 1.0),
              "10/100000 frames, 10.0 fps, 2:46:39 left");
}

TEST(ProgressReportTest, TheSummaryEndsWithWhatBecameOfTheSound) {
    EXPECT_EQ(Show(ProgressReport::Mode::kLines, 6, 6, 1.0, "sound: aac copied"),
              "ffgl_host: 5/6 frames, 1.0 fps, 0:01 left\n"
              "ffgl_host: 6 frames in 0:06, 1.0 fps, sound: aac copied\n");
    EXPECT_EQ(Show(ProgressReport::Mode::kTerminal, 1, 1, 0.5, "sound: left out (--no-audio)"),
              "\r1/1 frame, 2.0 fps\r1 frame in 0:01, 2.0 fps, sound: left out (--no-audio)\n");
    EXPECT_EQ(Show(ProgressReport::Mode::kQuiet, 6, 6, 1.0, "sound: aac copied"), "");
}

TEST(ProgressReportTest, QuietShowsNothing) { EXPECT_EQ(Show(ProgressReport::Mode::kQuiet, 50, 50, 10.0), ""); }

}  // namespace
