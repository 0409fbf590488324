/*
 * Runs the preview as a child process and hands its output to tests as whole lines. The
 * constructor forks the child and keeps the read end of its output pipe. WaitForLine and Wait both
 * pull from that pipe through ReadAvailable, which appends to one shared list of lines and sets
 * stdout_ to -1 at end of output. The window helpers hold no link to the process:
 * FindPreviewWindow looks a window up by its title and returns the id that CaptureWindow and
 * CloseWindow take.
 */
#include "preview_runs.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait forever". Fractions are dropped,
// so 0.9 ms left gives 0.
int MillisLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point After(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string CommandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

}  // namespace

PreviewProcess::PreviewProcess(const std::vector<std::string>& arguments, const std::string& stderrFile, bool display)
    : stderrFile_(stderrFile) {
    int pipeEnds[2] = {-1, -1};
    if (pipe(pipeEnds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        const int errors = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errors, STDERR_FILENO);
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        close(pipeEnds[0]);
        if (!display) unsetenv("DISPLAY");
        static std::string program = QELI_FFGL_PREVIEW;
        // execv takes writable char pointers, so the const arguments are copied first. argv only
        // points into program and copies, which must stay unchanged from here on.
        std::vector<std::string> copies = arguments;
        std::vector<char*> argv = {program.data()};
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, and Wait then reports 127.
        _exit(127);
    }
    // The parent must drop its own copy of the write end, or read would never report end of output
    // once the child is gone.
    close(pipeEnds[1]);
    stdout_ = pipeEnds[0];
}

PreviewProcess::~PreviewProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
}

void PreviewProcess::ReadAvailable(int timeoutMillis) {
    if (stdout_ < 0) return;
    pollfd wanted{stdout_, POLLIN, 0};
    if (poll(&wanted, 1, timeoutMillis) <= 0) return;
    char buffer[4096];
    const ssize_t n = read(stdout_, buffer, sizeof buffer);
    if (n <= 0) {
        close(stdout_);
        stdout_ = -1;
        return;
    }
    partial_.append(buffer, static_cast<size_t>(n));
    // One read may bring several lines or a piece of one, so an unfinished piece waits in partial_
    // for its newline. Text after the last newline never reaches lines_.
    for (size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
}

std::string PreviewProcess::WaitForLine(const std::string& prefix, double seconds) {
    const Clock::time_point end = After(seconds);
    for (;;) {
        // seen_ also moves past lines that do not match, so a later wait cannot find them; tests
        // must wait for lines in the order they are printed.
        for (; seen_ < lines_.size(); ++seen_)
            if (lines_[seen_].rfind(prefix, 0) == 0) return lines_[seen_++];
        if (stdout_ < 0 || Clock::now() >= end) return "";
        ReadAvailable(std::max(1, MillisLeft(end)));
    }
}

int PreviewProcess::Wait(double seconds) {
    if (pid_ <= 0) return status_;
    const Clock::time_point end = After(seconds);
    for (;;) {
        // Its output is read meanwhile, so that a full pipe never holds it up.
        ReadAvailable(20);
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // The child is reaped now, so the destructor must not signal a number the system may
            // reuse. What is left in the pipe is then read to its end, which makes Lines()
            // complete.
            pid_ = -1;
            while (stdout_ >= 0) ReadAvailable(1000);
            // A child ended by a signal has no exit status and counts as -1.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return status_;
        }
        if (Clock::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
    }
}

std::string PreviewProcess::Stderr() const {
    std::ifstream in(stderrFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

PreviewOutcome RunPreview(const std::vector<std::string>& arguments, const std::string& stderrFile, bool display) {
    PreviewProcess run(arguments, stderrFile, display);
    PreviewOutcome outcome;
    outcome.status = run.Wait(240.0);
    outcome.lines = run.Lines();
    outcome.errors = run.Stderr();
    return outcome;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string FindPreviewWindow(double seconds) {
    const Clock::time_point end = After(seconds);
    // The search runs at least once, even when seconds is 0.
    do {
        const std::vector<std::string> found =
            SplitLines(CommandOutput("xdotool search --onlyvisible --name '^ffgl_preview' 2>/dev/null"));
        if (!found.empty()) return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < end);
    return "";
}

bool Xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

Image CaptureWindow(const std::string& window, const std::string& file) {
    Image image;
    std::string error;
    if (std::system(("import -window " + window + " png:" + file).c_str()) == 0) LoadImageFile(file, &image, &error);
    return image;
}

bool CloseWindow(const std::string& window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::strtoul(window.c_str(), nullptr, 10);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    // XSendEvent only queues the event; closing the connection flushes it to the server.
    XCloseDisplay(display);
    return sent;
}
