// The progress of a run of frames on standard error: on a terminal one line rewritten in
// place (frames done/total, frames per second, time left), elsewhere a plain line every
// few seconds so that logs stay readable, and nothing at all when asked to be quiet.
// Every run that is not quiet ends with a summary line, however short it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class ProgressReport {
public:
    enum class Mode { kQuiet, kTerminal, kLines };

    static constexpr double kLineInterval = 5.0;      // seconds between plain lines
    static constexpr double kTerminalInterval = 0.1;  // at most this often on a terminal

    // Quiet when asked, the terminal form when `stream` is one, plain lines otherwise.
    static Mode ModeFor(bool quiet, std::FILE* stream);

    // `total` frames are expected, 0 when unknown; `clock` gives seconds and defaults to
    // a steady clock. The run starts now.
    ProgressReport(Mode mode, uint64_t total, std::FILE* stream, std::function<double()> clock = {});

    // `done` frames are finished.
    void Update(uint64_t done);
    // Closes the terminal line, or writes a plain line, with the totals. `note`, when not
    // empty, ends the summary ("sound: aac copied").
    void Finish(const std::string& note = "");

    // "40/150 frames, 12.3 fps, 0:09 left" (the total and the time left when known).
    std::string Text(uint64_t done, double elapsed) const;

private:
    Mode mode_;
    uint64_t total_;
    std::FILE* stream_;
    std::function<double()> clock_;
    double start_ = 0.0;
    double lastShown_ = 0.0;
    uint64_t done_ = 0;
    size_t shownWidth_ = 0;
};
