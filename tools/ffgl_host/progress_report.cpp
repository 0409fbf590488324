/*
 * Counts finished frames and writes how far a run has got, at a pace that suits the stream. Update
 * stores each count but writes only when its interval has passed; Finish then closes with totals
 * from the last stored count. Both measure from the moment of construction, on one clock that a
 * caller can replace.
 */
#include "ffgl_host/progress_report.h"

#include <chrono>

#if defined(_WIN32)
#include <io.h>
#define QELI_ISATTY _isatty
#define QELI_FILENO _fileno
#else
#include <unistd.h>
#define QELI_ISATTY isatty
#define QELI_FILENO fileno
#endif

namespace {

// A steady clock never steps back when the system time is changed, so elapsed times cannot turn
// negative.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Rounds to the nearest second before splitting, so 59.6 reads 1:00 and not 0:60; 3725 reads
// 1:02:05. Negative times read 0:00.
std::string Clock(double seconds) {
    const long total = seconds < 0.0 ? 0L : static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

ProgressReport::Mode ProgressReport::ModeFor(bool quiet, std::FILE* stream) {
    if (quiet) return Mode::kQuiet;
    return QELI_ISATTY(QELI_FILENO(stream)) ? Mode::kTerminal : Mode::kLines;
}

// An empty `clock` falls back to SteadySeconds. Starting lastShown_ at the start time holds the
// first report back for a full interval.
ProgressReport::ProgressReport(Mode mode, uint64_t total, std::FILE* stream, std::function<double()> clock)
    : mode_(mode), total_(total), stream_(stream), clock_(clock ? std::move(clock) : SteadySeconds) {
    start_ = clock_();
    lastShown_ = start_;
}

// The rate is the average since the start. For 40 of 150 frames in 3.25 s it is 12.3 fps, and the
// 110 frames left take 8.9 s, shown as 0:09.
std::string ProgressReport::Text(uint64_t done, double elapsed) const {
    std::string text = std::to_string(done);
    if (total_ > 0) text += "/" + std::to_string(total_);
    // The noun follows the total when there is one: "1 frame", "1/1 frame", but "1/150 frames".
    text += done == 1 && total_ <= 1 ? " frame" : " frames";
    if (elapsed > 0.0 && done > 0) {
        const double fps = static_cast<double>(done) / elapsed;
        char rate[32];
        std::snprintf(rate, sizeof rate, ", %.1f fps", fps);
        text += rate;
        // The test also keeps the unsigned subtraction from wrapping when the total is unknown or
        // already passed.
        if (total_ > done) text += ", " + Clock(static_cast<double>(total_ - done) / fps) + " left";
    }
    return text;
}

void ProgressReport::Update(uint64_t done) {
    // Stored before any early return, so that Finish has the true count even when this update is
    // not shown.
    done_ = done;
    if (mode_ == Mode::kQuiet) return;
    const double now = clock_();
    const bool last = total_ > 0 && done >= total_;
    const double interval = mode_ == Mode::kTerminal ? kTerminalInterval : kLineInterval;
    // The last frame skips the wait on a terminal, so the line reaches its full count; in a log
    // the summary line says it.
    if (now - lastShown_ < interval && !(last && mode_ == Mode::kTerminal)) return;
    lastShown_ = now;
    const std::string text = Text(done, now - start_);
    if (mode_ == Mode::kTerminal) {
        // Rewrite the line in place; blanks cover what a longer earlier text left.
        const size_t width = text.size();
        // After a text of 30 characters, one of 27 gets 3 blanks.
        std::fprintf(stream_, "\r%s%s", text.c_str(), std::string(shownWidth_ > width ? shownWidth_ - width : 0, ' ').c_str());
        shownWidth_ = width;
    } else {
        std::fprintf(stream_, "ffgl_host: %s\n", text.c_str());
    }
    // The terminal text has no newline, so a buffered stream could hold it back without this.
    std::fflush(stream_);
}

void ProgressReport::Finish(const std::string& note) {
    // The totals and the sound's fate close every run that is not quiet, short runs and
    // logs included.
    if (mode_ == Mode::kQuiet) return;
    const double elapsed = clock_() - start_;
    char totals[96];
    std::snprintf(totals, sizeof totals, "%llu %s in %s, %.1f fps", static_cast<unsigned long long>(done_),
                  done_ == 1 ? "frame" : "frames", Clock(elapsed).c_str(), elapsed > 0.0 ? static_cast<double>(done_) / elapsed : 0.0);
    // The note is joined outside the fixed buffer, so a long one is not cut.
    const std::string summary = note.empty() ? std::string(totals) : std::string(totals) + ", " + note;
    if (mode_ == Mode::kTerminal) {
        const std::string& text = summary;
        std::fprintf(stream_, "\r%s%s\n", text.c_str(),
                     std::string(shownWidth_ > text.size() ? shownWidth_ - text.size() : 0, ' ').c_str());
    } else {
        std::fprintf(stream_, "ffgl_host: %s\n", summary.c_str());
    }
    std::fflush(stream_);
}
