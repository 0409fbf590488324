// What the preview tests share: ffgl_preview started as a user starts it, on the X server
// the tests run under (xvfb-run), with its standard output read line by line as it comes
// (the lines it prints for what the user did) and its standard error kept in a file; its
// window found, driven with xdotool, captured as the X server shows it, and closed the way
// a window manager closes it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "media/image_io.h"

class PreviewProcess {
public:
    // ffgl_preview ARGUMENTS; without `display` it runs with no X server to talk to.
    PreviewProcess(const std::vector<std::string>& arguments, const std::string& stderrFile, bool display = true);
    ~PreviewProcess();  // a run still going is killed and reaped
    PreviewProcess(const PreviewProcess&) = delete;
    PreviewProcess& operator=(const PreviewProcess&) = delete;

    // The next line of its output that starts with `prefix`, waited for up to `seconds`;
    // "" when it did not come. Lines already returned are not returned again.
    std::string WaitForLine(const std::string& prefix, double seconds);
    // Its exit status once it ends, waited for up to `seconds`; -1 when it did not end
    // normally in time (it is then killed).
    int Wait(double seconds);

    const std::vector<std::string>& Lines() const { return lines_; }
    std::string Stderr() const;

private:
    void ReadAvailable(int timeoutMillis);

    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string stderrFile_;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t seen_ = 0;
    int status_ = -1;
};

// A whole scripted run: exit status, output lines and standard error.
struct PreviewOutcome {
    int status = -1;
    std::vector<std::string> lines;
    std::string errors;
};
PreviewOutcome RunPreview(const std::vector<std::string>& arguments, const std::string& stderrFile,
                          bool display = true);

// The non-empty lines of `text`.
std::vector<std::string> SplitLines(const std::string& text);

// The preview's window (its id, as xdotool and X name it), waited for up to `seconds`; "".
std::string FindPreviewWindow(double seconds);
// xdotool ARGUMENTS; true when it succeeded.
bool Xdotool(const std::string& arguments);
// The window as the X server shows it, read through ImageMagick's import.
Image CaptureWindow(const std::string& window, const std::string& file);
// Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
bool CloseWindow(const std::string& window);
