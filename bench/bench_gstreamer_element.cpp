// Prints the GStreamer element's time per frame at 1920x1080 beside ffgl_host's, for the
// plug-in at its defaults, and what the element adds: directly, as the ratio of the two;
// and, less disturbed by the plug-in's own large and noisy frame, as what the element
// costs beyond ffgl_host with the host tests' probe plug-in (a copy of its input) as the
// effect, taken as a share of ffgl_host's frame of the real plug-in. Both run as users run them, as
// programs: gst-launch-1.0 (the element after glupload, into fakesink) and ffgl_host (a
// still picture, no output). A frame's time is the difference between a long run and a
// short one divided by the frames between, so start-up and shader builds cancel out; the
// element's run has the time of a run with glupload alone (the same frames uploaded)
// taken off. Each round times the three runs back to back; the medians of the rounds
// are printed, in milliseconds of processor time (the programs' own, software GL's
// threads included), which the other work of a shared machine disturbs far less than
// the wall clock.
//
// GStreamer 1.22's GL needs a display: run it on an X server, e.g.
//   . scripts/gl-env.sh && xvfb-run -a -s "-noreset" build/linux/bench/bench_gstreamer_element [ROUNDS [FRAMES]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    const auto perFrame = [&](const std::string& longRun, const std::string& shortRun) {
        return 1000.0 * (TimeOf(longRun) - TimeOf(shortRun)) / between;
    };

    std::printf("1920x1080, Qeli Dariv at its defaults, %d rounds of %d frames (processor ms per frame)\n", rounds,
                frames);
    std::printf("round   ffgl_host   element   glupload alone   probe: ffgl_host   element\n");
    std::vector<double> hostMs, elementMs, uploadMs, probeHostMs, probeElementMs, ratios, shares;
    for (int r = 0; r < rounds; ++r) {
        const double h = perFrame(host(QELI_PLUGIN_PATH, frames), host(QELI_PLUGIN_PATH, kShortRun));
        const double u = perFrame(Frames(frames, ""), Frames(kShortRun, ""));
        const double e = perFrame(Frames(frames, "ffgl-ql19"), Frames(kShortRun, "ffgl-ql19")) - u;
        const double ph = perFrame(host(QELI_PROBE_PLUGIN, frames), host(QELI_PROBE_PLUGIN, kShortRun));
        const double pe = perFrame(Frames(frames, "ffgl-qtst"), Frames(kShortRun, "ffgl-qtst")) - u;
        std::printf("%5d %11.1f %9.1f %16.1f %18.1f %9.1f\n", r + 1, h, e, u, ph, pe);
        hostMs.push_back(h);
        elementMs.push_back(e);
        uploadMs.push_back(u);
        probeHostMs.push_back(ph);
        probeElementMs.push_back(pe);
        ratios.push_back(e / h);
        shares.push_back((pe - ph) / h);
    }
    std::printf("median %10.1f %9.1f %16.1f %18.1f %9.1f\n", Median(hostMs), Median(elementMs), Median(uploadMs),
                Median(probeHostMs), Median(probeElementMs));
    std::printf("the element adds %+.1f %% to ffgl_host's time per frame (median of the rounds' ratios)\n",
                100.0 * (Median(ratios) - 1.0));
    std::printf("beyond ffgl_host, the element costs %+.1f %% of ffgl_host's frame (probe runs; median)\n",
                100.0 * Median(shares));
    fs::remove_all(dir);
    return 0;
}
