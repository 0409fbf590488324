#include "host_runs.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

HostOutcome RunHost(const std::string& plugin, const std::string& arguments) {
    const std::string command = std::string(QELI_FFGL_HOST) + " " + plugin + " " + arguments + " 2>&1";
    HostOutcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    const int raw = pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

std::string RunHostOnTerminal(const std::vector<std::string>& arguments, int* status) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        static std::string host = QELI_FFGL_HOST;
        std::vector<std::string> copies = arguments;
        std::vector<char*> argv = {host.data()};
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string text;
    *status = -1;
    if (child < 0) return text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            break;  // EIO once the child has closed the terminal
    }
    close(master);
    int raw = 0;
    waitpid(child, &raw, 0);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

std::vector<std::string> HostLines(const std::string& output) {
    std::vector<std::string> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("ffgl_host:", 0) == 0) found.push_back(line);
    return found;
}

std::vector<VideoFrame> ReadAllFrames(const std::string& path) {
    VideoReader reader;
    std::string error;
    std::vector<VideoFrame> frames;
    EXPECT_TRUE(reader.Open(path, &error)) << error;
    if (!error.empty()) return frames;
    VideoFrame frame;
    while (reader.Read(&frame, &error) == VideoReader::Result::kFrame) frames.push_back(frame);
    EXPECT_EQ(error, "") << path;
    return frames;
}

double MeanDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return 1e9;
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (i % 4 == 3) continue;
        sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
        ++count;
    }
    return count ? sum / static_cast<double>(count) : 1e9;
}

std::string FreshTestDir(const std::string& prefix, const std::string& name) {
    const std::string dir = std::string(QELI_TEST_TMPDIR) + "/" + prefix + "-" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
