/*
 * Starts the host program in three ways and turns its output, and the media files it leaves, into
 * values a test can compare. The launchers gather output until the host closes its end or time
 * runs out, then collect the exit status, with -1 standing for anything but a normal exit. The
 * text they return feeds the line filters, which split the host's own lines into summary and
 * notices. The media readers decode whole files into memory and report trouble either as test
 * failures or in the returned value. No state is shared between calls.
 */
#include "host_runs.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

// Goes through popen and so through a shell: `arguments` is one string that the shell splits, and
// quoting is up to the caller. The trailing 2>&1 sends stderr down the same pipe.
HostOutcome RunHost(const std::string& plugin, const std::string& arguments) {
    const std::string command = std::string(QELI_FFGL_HOST) + " " + plugin + " " + arguments + " 2>&1";
    HostOutcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    // pclose waits for the command and gives a wait status, not an exit code; a command ended by a
    // signal has no exit code and becomes -1.
    const int raw = pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

// forkpty makes the terminal and the child together, with the child's standard streams already on
// it. The parent reads the master side until the child is gone and only then asks for its status.
std::string RunHostOnTerminal(const std::vector<std::string>& arguments, int* status) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        static std::string host = QELI_FFGL_HOST;
        // execv wants writable, null-terminated char pointers, so the strings are copied and must
        // outlive `argv`, which only points into them.
        std::vector<std::string> copies = arguments;
        std::vector<char*> argv = {host.data()};
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, which would otherwise run or be flushed twice.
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

// Keeps a line only when the prefix stands at position 0; a mention further along does not count.
// getline removes the newline but not a carriage return, which a terminal normally adds before it.
std::vector<std::string> HostLines(const std::string& output) {
    std::vector<std::string> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("ffgl_host:", 0) == 0) found.push_back(line);
    return found;
}

namespace {

// The singular form is needed for a run of one frame, as in "1 frame in", which the plural text
// would miss.
bool IsSummary(const std::string& line) {
    return line.find(" frames in ") != std::string::npos || line.find(" frame in ") != std::string::npos;
}

}  // namespace

std::string SummaryLine(const std::string& output) {
    for (const std::string& line : HostLines(output))
        if (IsSummary(line)) return line;
    return "";
}

std::vector<std::string> NoticeLines(const std::string& output) {
    std::vector<std::string> notices;
    for (const std::string& line : HostLines(output))
        if (!IsSummary(line)) notices.push_back(line);
    return notices;
}

// Read reports both the end of the file and a failure by something other than kFrame, so `error`
// tells them apart after the loop. Frames read before a failure are still returned.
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

// Skips every fourth byte, the alpha, and averages over channels rather than pixels: (10, 20, 30)
// against (13, 20, 24) gives (3 + 0 + 6) / 3 = 3. The huge value for unusable input makes an "is
// it close" check fail.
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

// Compares magnitudes, so a negative swing counts too. With start 0.1 and rate 48000, a first loud
// sample at index 24000 gives 0.1 + 0.5 = 0.6 seconds; -1 means nothing exceeded the level.
double Sound::Onset(double level) const {
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > level) return start + static_cast<double>(i) / rate;
    return -1.0;
}

// Demuxes the file, feeds the best audio stream's packets to its decoder and collects the first
// channel as floats. A file that cannot be opened, or has no decodable audio stream, returns with
// `present` still false.
Sound SoundOf(const std::string& path) {
    Sound sound;
    AVFormatContext* format = nullptr;
    // The "file:" prefix keeps a path containing a colon from being taken for a protocol name.
    if (avformat_open_input(&format, ("file:" + path).c_str(), nullptr, nullptr) < 0) return sound;
    const AVCodec* decoder = nullptr;
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0)
                          : -1;
    if (index < 0 || decoder == nullptr) {
        avformat_close_input(&format);
        return sound;
    }
    const AVStream* stream = format->streams[index];
    sound.present = true;
    sound.codec = avcodec_get_name(stream->codecpar->codec_id);
    sound.rate = stream->codecpar->sample_rate;
    sound.channels = stream->codecpar->ch_layout.nb_channels;
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    // Tells the decoder which unit the packets' timestamps are in.
    codec->pkt_timebase = stream->time_base;
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool first = true;
    // Empties the decoder of every frame it has ready, stopping when it wants more input or is
    // finished. `first` is captured by reference, so only the very first frame of the file sets
    // the start time.
    const auto take = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            if (first) sound.start = static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream->time_base);
            first = false;
            // The first channel: every sample of a plane, or every n-th of interleaved ones.
            const auto samples = static_cast<AVSampleFormat>(frame->format);
            // For interleaved stereo the step is 2, so sample 3 is read from element 6; a planar
            // format has the first channel alone in data[0].
            const int step = av_sample_fmt_is_planar(samples) ? 1 : frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i) {
                if (av_get_packed_sample_fmt(samples) == AV_SAMPLE_FMT_FLT)
                    sound.samples.push_back(reinterpret_cast<const float*>(frame->data[0])[i * step]);
                else if (av_get_packed_sample_fmt(samples) == AV_SAMPLE_FMT_S16)
                    sound.samples.push_back(reinterpret_cast<const int16_t*>(frame->data[0])[i * step] / 32768.0f);
                else
                    ADD_FAILURE() << "sample format " << frame->format;
            }
        }
    };
    // Packets of other streams are dropped, but each packet is unreferenced before the next read.
    // Draining after each send leaves the decoder room for the next packet.
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec, packet) < 0) ++sound.decodeErrors;
        av_packet_unref(packet);
        take();
    }
    // A null packet marks the end of input; without it, frames the decoder still holds back would
    // be missing from the end of the sound.
    avcodec_send_packet(codec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return sound;
}

// Uses fork and execv directly, then alternates between checking the deadline and waiting for
// output, so a silent host is stopped as surely as a talkative one.
HostOutcome RunHostWithin(const std::string& plugin, const std::vector<std::string>& arguments, double seconds,
                          const std::string& workingDir) {
    HostOutcome outcome;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return outcome;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // 126 marks a folder that could not be entered, 127 a host that could not be started; both
        // reach the caller as ordinary exit statuses.
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
        std::vector<std::string> copies = {QELI_FFGL_HOST, plugin};
        copies.insert(copies.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must give up its write end, or read would never report the end of output after
    // the host exits.
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool stopped = false;
    char buffer[4096];
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0.0) {
            kill(child, SIGKILL);
            stopped = true;
            break;
        }
        pollfd wait = {pipeEnds[0], POLLIN, 0};
        // Waits at most about a second per turn. The added millisecond keeps the timeout above
        // zero: 0.0004 s left truncates to 0 and becomes 1, instead of spinning.
        const int ready = poll(&wait, 1, static_cast<int>(std::min(left, 1.0) * 1000.0) + 1);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            outcome.output.append(buffer, static_cast<size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            break;  // the host closed its output: it has ended
    }
    close(pipeEnds[0]);
    int raw = 0;
    // Needed after SIGKILL as well, to reap the child. `stopped` is tested first below because a
    // killed child would otherwise read as -1.
    waitpid(child, &raw, 0);
    outcome.status = stopped ? -2 : (WIFEXITED(raw) ? WEXITSTATUS(raw) : -1);
    return outcome;
}

// Deletes what an earlier run left, so the same prefix and name must not be used by two tests
// running at once. Missing parent folders are created too.
std::string FreshTestDir(const std::string& prefix, const std::string& name) {
    const std::string dir = std::string(QELI_TEST_TMPDIR) + "/" + prefix + "-" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
