// Prints the GStreamer element's time per frame at 1920x1080 beside ffgl_host's, for the
// plug-in at its defaults, and what the element adds: directly, as the ratio of the two
// (the criterion: under 10 %); and, less disturbed by the plug-in's own large and noisy
// frame, as what the element costs beyond ffgl_host with the host tests' probe plug-in (a
// copy of its input) as the effect, taken as a share of ffgl_host's frame of the real
// plug-in; and that element's cost beyond the plainest GL filter, gleffects' identity (one
// pass), also as a share of ffgl_host's frame. All run as users run them, as programs:
// gst-launch-1.0 (the element after glupload, into fakesink) and ffgl_host (a still
// picture, no output). A frame's time is
// the difference between a long run and a short one divided by the frames between, so
// start-up and shader builds cancel out; the element's run has the time of a run with
// glupload alone (the same frames uploaded) taken off. Times are processor time (the
// programs' own, software GL's threads included).
//
// On a shared virtual machine even processor time swings (a stolen processor still counts
// as the program's), and only ever upwards: each round times every run back to back, and
// besides the medians of the rounds the figures are also worked out from each run's least
// time over the rounds, the least disturbed estimate. The load average is printed before
// and after.
//
// What the element's figure holds beyond ffgl_host's: its two picture conversions (see
// bench_picture_conversion for one alone), the host framebuffer's clear (ffgl_host clears
// too), and what any GL filter costs in GStreamer. glupload only wraps each frame in a new
// texture and pixel buffer; the pixels are copied in when the first GL element reads the
// texture (on Mesa, from the pixel buffer by a shader pass of its own), so that upload is
// in every GL filter's figure, where ffgl_host uploads its still picture once. The
// identity filter's figure holds it too: the element's cost beyond that filter is the
// part that is the element's own. The new texture and buffer a frame also cost fresh
// memory (page faults), which varies from run to run.
//
// GStreamer 1.22's GL needs a display: run it on an X server, e.g.
//   . scripts/gl-env.sh && xvfb-run -a -s "-noreset" build/linux/bench/bench_gstreamer_element [ROUNDS [FRAMES]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

constexpr int kShortRun = 2;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double ChildrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor seconds the command took; exits when it fails.
double TimeOf(const std::string& command) {
    const double start = ChildrenSeconds();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "bench_gstreamer_element: failed: %s\n", command.c_str());
        std::exit(1);
    }
    return ChildrenSeconds() - start;
}

// element: "" for glupload alone.
std::string Frames(int frames, const std::string& element) {
    return "gst-launch-1.0 -q videotestsrc pattern=pinwheel num-buffers=1 ! "
           "video/x-raw,format=RGBA,width=1920,height=1080,framerate=30/1 ! imagefreeze num-buffers=" +
           std::to_string(frames) + " ! glupload ! " + (element.empty() ? "" : element + " ! ") + "fakesink sync=false";
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int frames = argc > 2 ? std::max(kShortRun + 1, std::atoi(argv[2])) : 12;
    const fs::path dir = fs::temp_directory_path() / "bench_gstreamer_element";
    fs::remove_all(dir);
    fs::create_directories(dir / "ffgl");
    fs::create_symlink(QELI_PLUGIN_PATH, dir / "ffgl" / fs::path(QELI_PLUGIN_PATH).filename());
    fs::create_symlink(QELI_PROBE_PLUGIN, dir / "ffgl" / fs::path(QELI_PROBE_PLUGIN).filename());
    setenv("FFGL_PLUGIN_PATH", (dir / "ffgl").c_str(), 1);
    setenv("GST_PLUGIN_PATH", QELI_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", (dir / "registry.bin").c_str(), 1);
    const std::string picture = (dir / "picture.png").string();
    TimeOf("gst-launch-1.0 -q videotestsrc pattern=pinwheel num-buffers=1 ! "
           "video/x-raw,format=RGBA,width=1920,height=1080 ! pngenc ! filesink location=" + picture);
    const auto host = [&](const char* plugin, int n) {
        return std::string(QELI_FFGL_HOST) + " " + plugin + " --input " + picture + " --frames " +
               std::to_string(n) + " --fps 30 --bpm 120 --quiet";
    };
    const double between = frames - kShortRun;

    // The ten runs a round makes, in the order made.
    enum Run { kHostLong, kHostShort, kUploadLong, kUploadShort, kElementLong, kElementShort, kProbeHostLong,
               kProbeHostShort, kProbeElementLong, kProbeElementShort, kIdentityLong, kIdentityShort, kRuns };
    const std::string identity = "gleffects effect=identity";
    const std::string commands[kRuns] = {
        host(QELI_PLUGIN_PATH, frames), host(QELI_PLUGIN_PATH, kShortRun), Frames(frames, ""), Frames(kShortRun, ""),
        Frames(frames, "ffgl-ql19"), Frames(kShortRun, "ffgl-ql19"), host(QELI_PROBE_PLUGIN, frames),
        host(QELI_PROBE_PLUGIN, kShortRun), Frames(frames, "ffgl-qtst"), Frames(kShortRun, "ffgl-qtst"),
        Frames(frames, identity), Frames(kShortRun, identity)};
    struct Figures {
        double host, element, upload, probeHost, probeElement, identity;
    };
    // Milliseconds per frame from one set of run times (seconds).
    const auto figuresOf = [&](const double* t) {
        const auto perFrame = [&](Run longRun, Run shortRun) { return 1000.0 * (t[longRun] - t[shortRun]) / between; };
        Figures f{};
        f.host = perFrame(kHostLong, kHostShort);
        f.upload = perFrame(kUploadLong, kUploadShort);
        f.element = perFrame(kElementLong, kElementShort) - f.upload;
        f.probeHost = perFrame(kProbeHostLong, kProbeHostShort);
        f.probeElement = perFrame(kProbeElementLong, kProbeElementShort) - f.upload;
        f.identity = perFrame(kIdentityLong, kIdentityShort) - f.upload;
        return f;
    };
    const auto printRow = [](const char* label, const Figures& f) {
        std::printf("%-7s %9.1f %9.1f %16.1f %18.1f %9.1f %17.1f\n", label, f.host, f.element, f.upload,
                    f.probeHost, f.probeElement, f.identity);
    };
    const auto printShares = [](const char* how, const Figures& f) {
        std::printf("%s:\n  the element adds %+.1f %% to ffgl_host's time per frame (the criterion)\n"
                    "  beyond ffgl_host it costs %+.1f %% of ffgl_host's frame (probe runs)\n"
                    "  beyond a plain GL filter it costs %+.1f %% of ffgl_host's frame (probe run less identity)\n",
                    how, 100.0 * (f.element / f.host - 1.0), 100.0 * (f.probeElement - f.probeHost) / f.host,
                    100.0 * (f.probeElement - f.identity) / f.host);
    };

    std::printf("1920x1080, Qeli Dariv at its defaults, %d rounds of %d frames (processor ms per frame)\n", rounds,
                frames);
    std::printf("load average before: %s\n", LoadAverage().c_str());
    std::printf("round   ffgl_host   element   glupload alone   probe: ffgl_host   element   identity filter\n");
    std::vector<double> least(kRuns, 1e30);
    std::vector<double> hostMs, elementMs, uploadMs, probeHostMs, probeElementMs, identityMs;
    for (int r = 0; r < rounds; ++r) {
        double t[kRuns];
        for (int k = 0; k < kRuns; ++k) {
            t[k] = TimeOf(commands[k]);
            least[k] = std::min(least[k], t[k]);
        }
        const Figures f = figuresOf(t);
        printRow(std::to_string(r + 1).c_str(), f);
        hostMs.push_back(f.host);
        elementMs.push_back(f.element);
        uploadMs.push_back(f.upload);
        probeHostMs.push_back(f.probeHost);
        probeElementMs.push_back(f.probeElement);
        identityMs.push_back(f.identity);
    }
    const Figures medians{Median(hostMs),      Median(elementMs),      Median(uploadMs),
                          Median(probeHostMs), Median(probeElementMs), Median(identityMs)};
    printRow("median", medians);
    const Figures best = figuresOf(least.data());
    printRow("least", best);
    std::printf("load average after: %s\n", LoadAverage().c_str());
    printShares("from the medians of the rounds", medians);
    printShares("from each run's least time", best);
    fs::remove_all(dir);
    return 0;
}
