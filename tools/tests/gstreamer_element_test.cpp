// Tests of the GStreamer plug-in "ffgl" on an X server of their own (xvfb-run: GStreamer
// 1.22 has no surfaceless EGL). The FFGL folder holds the real effect, the probe effect
// (which logs what it is sent: "time", "gain", "resize" ...) and the probe's refusing
// build; pipelines run in this process (appsink) or through gst-launch-1.0 as users run
// them, each with a few small frames.
#include <gst/app/gstappsink.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host_runs.h"
#include "hostkit/plugin_library.h"
#include "hostkit/plugin_parameters.h"
#include "media/image_io.h"

namespace fs = std::filesystem;

namespace {

// Root of what these tests write: the folders of single cases, the registries and the FFGL folder.
const std::string kTestDir = std::string(QELI_TEST_TMPDIR) + "/gstreamer";
// Filled by main before gst_init and named in FFGL_PLUGIN_PATH, so this process and the tools it
// starts scan the same libraries.
const std::string kFfglDir = kTestDir + "/ffgl";

// Head of a pipeline description, usable both by gst_parse_launch and on a shell command line. The
// caps fix RGBA and the size, so frames of different runs can be compared byte for byte. The rate
// decides the buffer times the tests count on: at "30/1" buffer 3 is stamped 3/30 s, at "10/1" it
// is stamped 0.3 s.
std::string Source(const std::string& pattern, int frames, int width, int height, const std::string& rate = "30/1") {
    return "videotestsrc pattern=" + pattern + " num-buffers=" + std::to_string(frames) +
           " ! video/x-raw,format=RGBA,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
           ",framerate=" + rate;
}

// ---- pipelines in this process ---------------------------------------------------------

struct PipelineRun {
    // RGBA rows without stride padding, in the order the sink delivered them; sizes may differ
    // within one run.
    std::vector<Image> frames;
    std::vector<std::string> errors;    // element errors on the bus, by message
    std::vector<std::string> warnings;  // element warnings
};

// Runs DESCRIPTION, which ends in "appsink name=out", to its end. `prepare` sees the
// pipeline before it starts.
PipelineRun RunPipeline(const std::string& description, const std::function<void(GstElement*)>& prepare = nullptr) {
    PipelineRun run;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can set an error and still return a partly built pipeline, so the error
    // decides and the pipeline is released if there is one.
    if (error != nullptr) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return run;
    }
    // Returns a reference of our own, which is dropped after the pipeline has stopped.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    // Frames come as fast as they are made instead of waiting for the clock; their timestamps stay
    // the same.
    g_object_set(sink, "sync", FALSE, nullptr);
    // Has to come before PLAYING: a probe or control binding added later could miss the first
    // buffers.
    if (prepare) prepare(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Each round waits up to 50 ms for one sample and then empties the bus. By default appsink
    // holds back its end-of-stream message until its queued samples have been pulled, so stopping
    // at EOS loses no frame. An error stops the loop at once, even with samples still queued.
    for (bool done = false; !done;) {
        // Null means a timeout or the end of the stream; which of them it was is left to the bus
        // messages below.
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND / 20)) {
            GstVideoInfo info;
            // Read from the sample's own caps, since the size can change while the pipeline runs.
            gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            gst_buffer_map(buffer, &map, GST_MAP_READ);
            Image image;
            image.width = static_cast<uint32_t>(GST_VIDEO_INFO_WIDTH(&info));
            image.height = static_cast<uint32_t>(GST_VIDEO_INFO_HEIGHT(&info));
            // A row in the buffer may be longer than width * 4 bytes. Copying row by row keeps
            // only the visible part, 64 bytes for a picture 16 wide, so that vectors of equal
            // pictures are equal.
            const size_t stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
            for (uint32_t y = 0; y < image.height; ++y)
                image.pixels.insert(image.pixels.end(), map.data + y * stride, map.data + y * stride + image.width * 4u);
            gst_buffer_unmap(buffer, &map);
            gst_sample_unref(sample);
            run.frames.push_back(image);
        }
        // The bus is drained even after an error, so errors that other elements post in its wake
        // are collected too, in the order they were posted.
        while (GstMessage* message = gst_bus_pop(bus)) {
            GError* e = nullptr;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                gst_message_parse_error(message, &e, nullptr);
                // Only the message is kept; the debug text is not asked for, hence the nullptr
                // above.
                run.errors.push_back(e->message);
                done = true;
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
                gst_message_parse_warning(message, &e, nullptr);
                run.warnings.push_back(e->message);
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
                done = true;
            }
            // The parse calls hand over a GError that the caller must free; for other message
            // types it stays null.
            if (e) g_error_free(e);
            gst_message_unref(message);
        }
    }
    // An element must be back in the NULL state before its last reference goes; this also stops
    // the streaming threads, so no callback runs after the return.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return run;
}

// The newline after every line lets a search for "TEXT\n" match only where a line ends, so "resize
// 80x60\n" does not match "resize 80x600".
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The plug-ins' log lines ("plugin log: TEXT" in the "ffgl" category), as they come.
std::mutex g_logMutex;
// Written from whichever thread logs and read by the test's thread, so it is touched only with
// g_logMutex held.
std::vector<std::string> g_pluginLog;

// Installed by main as a log function. GStreamer calls it on the thread that logs, for messages of
// any category that pass their threshold, so it filters first and takes the lock only for a line
// it keeps.
void CollectPluginLog(GstDebugCategory* category, GstDebugLevel, const gchar*, const gchar*, gint, GObject*,
                      GstDebugMessage* message, gpointer) {
    if (std::string(gst_debug_category_get_name(category)) != "ffgl") return;
    const std::string text = gst_debug_message_get(message);
    const std::string prefix = "plugin log: ";
    // rfind from position 0 is a test for "starts with". From "plugin log: gain 0.2" the text
    // "gain 0.2" is kept.
    if (text.rfind(prefix, 0) != 0) return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_pluginLog.push_back(text.substr(prefix.size()));
}

// Swapping empties the shared list in the same locked step, so a line is handed out once. Tests
// call it before a run to discard what earlier tests left, and after the run to read their own
// lines.
std::vector<std::string> TakePluginLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::vector<std::string> lines;
    lines.swap(g_pluginLog);
    return lines;
}

// ---- gst-launch-1.0 and gst-inspect-1.0 as users run them --------------------------------

struct Launch {
    int status = -1;  // exit status; -1 when it did not exit normally (a crash)
    std::string output;
};

// PROGRAM ARGUMENTS with the environment's settings in `env` ("NAME=VALUE ..."), output joined.
Launch RunTool(const std::string& env, const std::string& command) {
    Launch launch;
    // The shell joins stderr to stdout, because errors and debug lines go to stderr. The child
    // inherits the variables main has set; those in `env` win over them, and an empty `env`
    // changes nothing.
    FILE* pipe = popen(("env " + env + " " + command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return launch;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) launch.output.append(buffer, n);
    // Waits for the child. The output has been read to its end by now, so the child cannot be
    // stuck on a full pipe.
    const int raw = pclose(pipe);
    launch.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return launch;
}

// A registry and FFGL folder of a case's own, so that its libraries are scanned afresh.
std::string OwnSetup(const std::string& name, const std::string& ffglDir) {
    // GStreamer keeps the result of a scan in its registry file, so a case with other libraries
    // needs another file. Both settings replace the ones inherited from main.
    return "GST_REGISTRY=" + kTestDir + "/" + name + ".registry FFGL_PLUGIN_PATH=" + ffglDir;
}

// The search goes on one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". `what` must not be empty.
size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// ---- the element's description ---------------------------------------------------------

TEST(GstreamerElement, ListsEveryParameterWithItsRangeDefaultAndOptions) {
    PluginLibrary plugin;
    std::string error;
    // The expected values come straight from the library through hostkit, and the element must
    // publish the same ones.
    ASSERT_TRUE(plugin.Load(QELI_REAL_PLUGIN, &error)) << error;
    ASSERT_TRUE(plugin.Initialise());
    const std::vector<ParamDescription> params = DescribeParameters(plugin);
    plugin.Deinitialise();
    ASSERT_EQ(params.size(), 22u);

    GstElementFactory* factory = gst_element_factory_find("ffgl-ql19");
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME), "Qeli Dariv");
    GstElement* element = gst_element_factory_create(factory, nullptr);
    ASSERT_NE(element, nullptr);
    // Names written out by hand, as a check on the conversion rule in the loop as well as on the
    // element.
    const std::map<std::string, std::string> named = {
        {"Density", "density"}, {"Motion_Mode", "motion-mode"}, {"Material", "material"}, {"Volume_3D", "volume-3d"}};
    size_t checked = 0;
    for (const ParamDescription& p : params) {
        std::string name;
        // "Volume_3D" becomes "volume-3d". The cast to unsigned char is needed because
        // std::tolower is undefined for negative values.
        for (char c : p.name) name += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (named.count(p.name)) {
            EXPECT_EQ(named.at(p.name), name);
        }
        GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.c_str());
        ASSERT_NE(property, nullptr) << name;
        // Without this flag a control binding could not drive the property, as the ramp test does
        // with "gain".
        EXPECT_TRUE(property->flags & GST_PARAM_CONTROLLABLE) << name;
        if (p.type == ffgl::kParamOption) {
            ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(property)) << name;
            // An option is published as an enum: entry e must carry the name of option e, so the
            // order counts as well as the names.
            GEnumClass* options = G_PARAM_SPEC_ENUM(property)->enum_class;
            ASSERT_EQ(options->n_values, p.options.size()) << name;
            for (guint e = 0; e < options->n_values; ++e) EXPECT_EQ(options->values[e].value_nick, p.options[e].first);
            EXPECT_EQ(G_PARAM_SPEC_ENUM(property)->default_value, static_cast<gint>(p.defaultValue)) << name;
        } else {
            ASSERT_TRUE(G_IS_PARAM_SPEC_FLOAT(property)) << name;
            // Compared exactly: range and default have to arrive as the same floats, without
            // rounding on the way.
            EXPECT_EQ(G_PARAM_SPEC_FLOAT(property)->minimum, p.range.min) << name;
            EXPECT_EQ(G_PARAM_SPEC_FLOAT(property)->maximum, p.range.max) << name;
            EXPECT_EQ(G_PARAM_SPEC_FLOAT(property)->default_value, p.defaultValue) << name;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 22u);
    gst_object_unref(element);
    gst_object_unref(factory);

    // gst-inspect-1.0 shows the same: 22 parameters, the bpm, and every option's name.
    const Launch inspect = RunTool("", "gst-inspect-1.0 ffgl-ql19");
    ASSERT_EQ(inspect.status, 0) << inspect.output;
    EXPECT_EQ(CountOf(inspect.output, ": FFGL parameter "), 22u) << inspect.output;
    EXPECT_NE(inspect.output.find("Long-name                Qeli Dariv"), std::string::npos) << inspect.output;
    // The runs of blanks belong to gst-inspect-1.0's column layout and have to match exactly.
    EXPECT_NE(inspect.output.find("Range:              20 -             300 Default:              90"),
              std::string::npos)
        << inspect.output;
    for (const char* option : {"(4): Leaf Paper", "(1): Motion ", "(1): Person", "(3): 50%"})
        EXPECT_NE(inspect.output.find(option), std::string::npos) << option;
    EXPECT_NE(inspect.output.find("  bpm "), std::string::npos);
}

// ---- frames ------------------------------------------------------------------------------

TEST(GstreamerElement, MixZeroGivesTheInputBack) {
    // The reference run goes without OpenGL, so the comparison covers upload, effect and download
    // together; one changed byte fails it.
    const PipelineRun input = RunPipeline(Source("pinwheel", 2, 96, 64) + " ! appsink name=out");
    const PipelineRun mixed =
        RunPipeline(Source("pinwheel", 2, 96, 64) + " ! glupload ! ffgl-ql19 mix=0 ! gldownload ! appsink name=out");
    // Comparing with an empty list instead of testing for emptiness prints the messages when it
    // fails.
    ASSERT_EQ(mixed.errors, std::vector<std::string>{});
    ASSERT_EQ(input.frames.size(), 2u);
    ASSERT_EQ(mixed.frames.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(mixed.frames[i].pixels == input.frames[i].pixels) << "frame " << i;
}

// The same picture at the same host times through gst-launch-1.0 and through ffgl_host.
TEST(GstreamerElement, DefaultsDrawWhatFfglHostDraws) {
    const std::string dir = kTestDir + "/defaults";
    // Clears frames of an earlier run, which could otherwise stand in for ones that were not
    // written.
    fs::remove_all(dir);
    fs::create_directories(dir + "/host");
    // One still picture is enough for all three host frames, as the pattern does not move.
    const Launch picture = RunTool("", "gst-launch-1.0 -q " + Source("pinwheel", 1, 160, 120) +
                                           " ! pngenc ! filesink location=" + dir + "/in.png");
    ASSERT_EQ(picture.status, 0) << picture.output;
    const Launch element = RunTool("", "gst-launch-1.0 -q " + Source("pinwheel", 3, 160, 120) +
                                           " ! glupload ! ffgl-ql19 ! gldownload ! pngenc ! multifilesink location=" +
                                           dir + "/gst_%d.png");
    ASSERT_EQ(element.status, 0) << element.output;
    // 30 frames a second gives the host the same times as Source's default rate: 0, 1/30 and 2/30
    // s.
    const HostOutcome host = RunHost(QELI_REAL_PLUGIN, "--input " + dir + "/in.png --frames 3 --fps 30 --bpm 120 "
                                                       "--quiet --out " + dir + "/host");
    ASSERT_EQ(host.status, 0) << host.output;
    for (int i = 0; i < 3; ++i) {
        Image ours, theirs;
        std::string error;
        char name[32];
        // The two writers number differently: for i = 2, gst_2.png is compared with
        // host/frame_0002.png.
        std::snprintf(name, sizeof name, "/host/frame_%04d.png", i);
        ASSERT_TRUE(LoadImageFile(dir + "/gst_" + std::to_string(i) + ".png", &ours, &error)) << error;
        ASSERT_TRUE(LoadImageFile(dir + name, &theirs, &error)) << error;
        EXPECT_TRUE(ours.pixels == theirs.pixels) << "frame " << i;
    }
}

// Flood fills the picture with the gain as red: a property set before a buffer reaches
// the element shows in that buffer's frame, not in the one before.
TEST(GstreamerElement, APropertySetMidStreamChangesTheNextFrame) {
    const PipelineRun run = RunPipeline(
        Source("black", 6, 16, 12) + " ! glupload ! ffgl-qtst name=fx flood=true gain=0.2 ! gldownload ! appsink name=out",
        [](GstElement* pipeline) {
            GstElement* fx = gst_bin_get_by_name(GST_BIN(pipeline), "fx");
            // The probe sits on the effect's input, so it runs on the streaming thread just before
            // the element gets the buffer. That fixes the order of property change and frame,
            // which a change from the test's thread would not.
            GstPad* pad = gst_element_get_static_pad(fx, "sink");
            gst_pad_add_probe(
                pad, GST_PAD_PROBE_TYPE_BUFFER,
                [](GstPad* p, GstPadProbeInfo* info, gpointer) {
                    // 3/30 s is the time of the fourth buffer, index 3. GST_PAD_PARENT adds no
                    // reference, so there is none to drop.
                    if (GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)) == 3 * GST_SECOND / 30)
                        g_object_set(GST_PAD_PARENT(p), "gain", 0.6f, nullptr);
                    // Lets the buffer through and keeps the probe installed for the following
                    // ones.
                    return GST_PAD_PROBE_OK;
                },
                nullptr, nullptr);
            gst_object_unref(pad);
            gst_object_unref(fx);
        });
    ASSERT_EQ(run.errors, std::vector<std::string>{});
    ASSERT_EQ(run.frames.size(), 6u);
    // The gain shows as red: 0.2 * 255 = 51 for frames 0 to 2, then 0.6 * 255 = 153 from frame 3
    // on.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(run.frames[i].pixels[0], i < 3 ? 51 : 153) << "frame " << i;
}

// The bpm property sets the beat information too: four beats to the bar, the bar's phase
// from the host time.
TEST(GstreamerElement, AControllerRampReachesThePluginAtTheBuffersTimes) {
    // Drops lines logged by earlier tests, which would be counted as frames below.
    TakePluginLog();
    GstControlSource* ramp = gst_interpolation_control_source_new();
    g_object_set(ramp, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
    // Two points make a straight line, gain = 2 * t. Eight buffers at 10 a second end at 0.7 s
    // with a gain of 1.4, inside the ramp.
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(ramp), 0, 0.0);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(ramp), GST_SECOND, 2.0);
    const PipelineRun run = RunPipeline(Source("black", 8, 16, 12, "10/1") +
                                    " ! glupload ! ffgl-qtst name=fx bpm=60 ! gldownload ! appsink name=out",
                                [ramp](GstElement* pipeline) {
                                    GstElement* fx = gst_bin_get_by_name(GST_BIN(pipeline), "fx");
                                    // The absolute binding uses the ramp's values as they are; the
                                    // plain direct binding would take them as 0 to 1 and stretch
                                    // them over the property's range.
                                    gst_object_add_control_binding(
                                        GST_OBJECT(fx), gst_direct_control_binding_new_absolute(GST_OBJECT(fx), "gain", ramp));
                                    gst_object_unref(fx);
                                });
    // Only the test's own reference; the binding held one for as long as the pipeline lived.
    gst_object_unref(ramp);
    ASSERT_EQ(run.errors, std::vector<std::string>{});
    ASSERT_EQ(run.frames.size(), 8u);
    // Each frame's time, and the beat and gain sent before that frame.
    struct Sent {
        // NAN marks a value that was not logged: it fails both EXPECT_EQ and EXPECT_NEAR, so a
        // missing line cannot pass for a zero.
        double time = NAN, bpm = NAN, phase = NAN, gain = NAN;
    };
    std::vector<Sent> sent;
    for (const std::string& line : TakePluginLog()) {
        double a = 0.0, b = 0.0;
        // A "time" line opens a frame's record, and later lines fill it until the next "time".
        // sscanf returns the number of values it read, so lines of another kind give 0 and fall
        // through.
        if (std::sscanf(line.c_str(), "time %lf", &a) == 1) sent.push_back(Sent{a});
        // Lines before the first time belong to no frame.
        if (sent.empty()) continue;
        if (std::sscanf(line.c_str(), "gain %lf", &a) == 1) sent.back().gain = a;
        if (std::sscanf(line.c_str(), "beat %lf %lf", &a, &b) == 2) {
            sent.back().bpm = a;
            sent.back().phase = b;
        }
    }
    ASSERT_EQ(sent.size(), 8u);
    for (size_t i = 0; i < sent.size(); ++i) {
        const double t = 0.1 * static_cast<double>(i);
        EXPECT_NEAR(sent[i].time, t, 1e-9);
        // Wider than the tolerance for the time, because the gain passes through a float property.
        // Frame 3 expects 0.6.
        EXPECT_NEAR(sent[i].gain, 2.0 * t, 1e-5) << "frame " << i;
        EXPECT_EQ(sent[i].bpm, 60.0);
        // At 60 bpm a bar of four beats lasts 4 s, so the phase at 0.7 s is 0.7 * 60 / 240 =
        // 0.175. The run ends within the first bar, so no wrap-around has to be allowed for.
        EXPECT_NEAR(sent[i].phase, t * 60.0 / 240.0, 1e-6) << "frame " << i;
    }
}

// A new size mid-stream reaches the plug-in as a resize; the real effect's state and GL
// errors are checked after every call (GST_FFGL_CHECK_GL=1), with nothing found.
TEST(GstreamerElement, ACapsChangeMidStreamIsAResize) {
    for (const char* element : {"ffgl-qtst", "ffgl-ql19"}) {
        TakePluginLog();
        // Written out instead of using Source, because the probe needs the source and the filter
        // by name.
        const PipelineRun run = RunPipeline(
            "videotestsrc name=src pattern=pinwheel num-buffers=6 ! capsfilter name=size "
            "caps=video/x-raw,format=RGBA,width=64,height=48,framerate=30/1 ! glupload ! " +
                std::string(element) + " ! gldownload ! appsink name=out",
            [](GstElement* pipeline) {
                GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
                GstElement* size = gst_bin_get_by_name(GST_BIN(pipeline), "size");
                GstPad* pad = gst_element_get_static_pad(source, "src");
                // After the second buffer has left the source, the filter asks for another size.
                gst_pad_add_probe(
                    pad, GST_PAD_PROBE_TYPE_BUFFER,
                    [](GstPad*, GstPadProbeInfo* info, gpointer filter) {
                        // GST_SECOND / 30 rounds down to 33333333 ns, which is also how the source
                        // stamps its second buffer.
                        if (GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)) == GST_SECOND / 30) {
                            GstCaps* caps = gst_caps_from_string("video/x-raw,format=RGBA,width=80,height=60,framerate=30/1");
                            // The property takes a reference of its own, so ours is released right
                            // after.
                            g_object_set(filter, "caps", caps, nullptr);
                            gst_caps_unref(caps);
                        }
                        return GST_PAD_PROBE_OK;
                    },
                    size, nullptr);
                gst_object_unref(pad);
                // The probe still holds this pointer as its user data; the pipeline's own
                // reference keeps the filter alive for the whole run.
                gst_object_unref(size);
                gst_object_unref(source);
            });
        EXPECT_EQ(run.errors, std::vector<std::string>{}) << element;
        // Findings of the OpenGL check arrive as element warnings, so an empty list is what shows
        // that nothing was found.
        EXPECT_EQ(run.warnings, std::vector<std::string>{}) << element;
        ASSERT_EQ(run.frames.size(), 6u) << element;
        // Only the first and last frames are checked for size; at which buffer the new caps take
        // effect is left open.
        EXPECT_EQ(run.frames.front().width, 64u) << element;
        EXPECT_EQ(run.frames.back().width, 80u) << element;
        EXPECT_EQ(run.frames.back().height, 60u) << element;
        // Only the probe logs its calls. Exactly one line is expected: frames after the change
        // must not repeat the resize.
        if (std::string(element) == "ffgl-qtst") {
            const std::vector<std::string> log = TakePluginLog();
            EXPECT_EQ(CountOf(Joined(log), "resize 80x60\n"), 1u) << Joined(log);
        }
    }
}

// The check is live: a plug-in that leaves blending on is reported after the call, once
// per frame, and the state is put right, so the frames come out as they should.
TEST(GstreamerElement, AStateLeftDisturbedIsAnElementWarning) {
    const PipelineRun run = RunPipeline(Source("pinwheel", 2, 16, 12) +
                                        " ! glupload ! ffgl-qtst mischief=blend ! gldownload ! appsink name=out");
    const PipelineRun input = RunPipeline(Source("pinwheel", 2, 16, 12) + " ! appsink name=out");
    EXPECT_EQ(run.errors, std::vector<std::string>{});
    // Two frames, one warning each. A state that was reported but not repaired, or a check made
    // only once, would give another picture or another count.
    ASSERT_EQ(run.warnings.size(), 2u) << Joined(run.warnings);
    for (const std::string& warning : run.warnings) {
        EXPECT_EQ(warning.rfind("after process OpenGL (17): ", 0), 0u) << warning;
        EXPECT_NE(warning.find("blending is enabled"), std::string::npos) << warning;
    }
    ASSERT_EQ(run.frames.size(), 2u);
    ASSERT_EQ(input.frames.size(), 2u);
    // Without flood the probe hands its input through, so blending left on by the first frame
    // would show up as a difference in the second.
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(run.frames[i].pixels == input.frames[i].pixels) << "frame " << i;
}

// ---- what goes wrong ends in an element error, never in a crash ---------------------------

// Each case: gst-launch-1.0 ends with an error from the element, exit status 1.
TEST(GstreamerElement, BadCasesEndInAnElementError) {
    // The cases run in processes of their own, since their variables must be in place before
    // GStreamer creates its OpenGL context.
    const std::string frames = Source("black", 3, 16, 12) + " ! glupload ! ";
    const std::string end = " ! gldownload ! fakesink";
    struct Case {
        const char* what;
        std::string env;
        std::string element;
        const char* message;
    } cases[] = {
        {"instantiation fails", "", "ffgl-qrfs", "instantiate GL (18) failed"},
        {"a compatibility context", "GST_GL_API=opengl", "ffgl-qtst", "need an OpenGL 4.1 core context"},
        {"a 3.3 core context", "MESA_GL_VERSION_OVERRIDE=3.3", "ffgl-qtst", "GStreamer's is OpenGL core 3.3"},
    };
    for (const Case& c : cases) {
        const Launch launch = RunTool(c.env, "gst-launch-1.0 " + frames + c.element + end);
        EXPECT_EQ(launch.status, 1) << c.what << "\n" << launch.output;
        // gst-launch-1.0 prints this prefix for an error message on the bus, so finding it tells
        // an element error from a crash or a parse error.
        const size_t first = launch.output.find("ERROR: from element");
        ASSERT_NE(first, std::string::npos) << c.what << "\n" << launch.output;
        EXPECT_NE(launch.output.find("GstFfgl_", first), std::string::npos) << c.what;
        // The two searches agree if the text first occurs after the error line began, or not at
        // all; the next check rules out the second case.
        EXPECT_EQ(launch.output.find(c.message), launch.output.find(c.message, first)) << c.what;
        EXPECT_NE(launch.output.find(c.message), std::string::npos) << c.what << "\n" << launch.output;
    }
}

// A broken library beside a good one: the scan leaves it out, saying why, and the good one
// works.
TEST(GstreamerElement, TheScanLeavesABrokenLibraryOut) {
    const std::string dir = kTestDir + "/broken";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(QELI_PROBE_PLUGIN, dir + "/probe.so");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the scan starts.
    std::ofstream(dir + "/broken.so") << "not a library";
    const std::string setup = OwnSetup("broken", dir);
    // Level 2 lets warnings through, and they reach the output by way of stderr.
    const Launch inspect = RunTool(setup + " GST_DEBUG=ffgl:2", "gst-inspect-1.0 ffgl");
    EXPECT_EQ(inspect.status, 0) << inspect.output;
    EXPECT_NE(inspect.output.find("ffgl-qtst: Probe"), std::string::npos) << inspect.output;
    // One feature for two files: the broken library must not leave an element behind.
    EXPECT_NE(inspect.output.find("1 features"), std::string::npos) << inspect.output;
    EXPECT_NE(inspect.output.find("FFGL library left out: " + dir + "/broken.so: "), std::string::npos)
        << inspect.output;
    // Uses the registry the first run wrote, so the good element must also work from the stored
    // scan.
    const Launch good = RunTool(setup, "gst-launch-1.0 " + Source("black", 2, 16, 12) +
                                           " ! glupload ! ffgl-qtst ! gldownload ! fakesink");
    EXPECT_EQ(good.status, 0) << good.output;
}

// A library that breaks after GStreamer registered its element: starting the element is
// an element error.
TEST(GstreamerElement, ALibraryBrokenAfterTheScanIsAnElementError) {
    const std::string path = kFfglDir + "/breakable.so";
    // The order matters: the element has to be registered while the library is still whole, or
    // there would be no "ffgl-qbrk" to start.
    GstElement* first = gst_element_factory_make("ffgl-qbrk", nullptr);  // loads the GStreamer plug-in
    ASSERT_NE(first, nullptr);
    gst_object_unref(first);
    // Removing first makes the text a new file instead of writing into the library's own. The
    // element stays broken for the rest of this process, and no other test uses it.
    fs::remove(path);
    std::ofstream(path) << "broken since";
    const PipelineRun run =
        RunPipeline(Source("black", 2, 16, 12) + " ! glupload ! ffgl-qbrk ! gldownload ! appsink name=out");
    // The element's own error first, and only once.
    ASSERT_FALSE(run.errors.empty());
    // Searched over all errors of the run, because other elements may add their own once this one
    // fails.
    EXPECT_EQ(CountOf(Joined(run.errors), "cannot load the FFGL plug-in"), 1u) << Joined(run.errors);
    EXPECT_EQ(run.errors[0].rfind("cannot load the FFGL plug-in " + path + ": ", 0), 0u) << run.errors[0];
    EXPECT_TRUE(run.frames.empty());
}

// GStreamer itself refuses a value outside the parameter's range: the property keeps its
// value, which the frame shows.
TEST(GstreamerElement, AnOutOfRangeValueIsRefusedByGStreamer) {
    // The parser sets the property from text; the second half sets it through GObject, so both
    // ways in are covered.
    const Launch launch = RunTool("", "gst-launch-1.0 " + Source("black", 1, 16, 12) +
                                          " ! glupload ! ffgl-qtst flood=true gain=5 ! gldownload ! fakesink");
    EXPECT_NE(launch.output.find("out of range for property 'gain'"), std::string::npos) << launch.output;
    const PipelineRun run = RunPipeline(Source("black", 1, 16, 12) +
                                " ! glupload ! ffgl-qtst name=fx flood=true gain=0.2 ! gldownload ! appsink name=out",
                                [](GstElement* pipeline) {
                                    GstElement* fx = gst_bin_get_by_name(GST_BIN(pipeline), "fx");
                                    GValue value = G_VALUE_INIT;
                                    g_value_init(&value, G_TYPE_FLOAT);
                                    g_value_set_float(&value, 5.0f);
                                    // Runs after the description has set 0.2 and before the
                                    // pipeline starts. GObject checks the value against the
                                    // property's range and does not pass a refused one on to the
                                    // element.
                                    g_object_set_property(G_OBJECT(fx), "gain", &value);
                                    gst_object_unref(fx);
                                });
    ASSERT_EQ(run.frames.size(), 1u);
    // 0.2 * 255 = 51, so the earlier gain is still in force.
    EXPECT_EQ(run.frames[0].pixels[0], 51);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Starts from an empty folder, since creating a link fails where one exists and an earlier run
    // leaves its replaced breakable.so behind.
    fs::remove_all(kFfglDir);
    fs::create_directories(kFfglDir);
    for (const char* library : {QELI_REAL_PLUGIN, QELI_PROBE_PLUGIN, QELI_REFUSING_PLUGIN})
        fs::create_symlink(library, kFfglDir + "/" + fs::path(library).filename().string());
    // The file that ALibraryBrokenAfterTheScanIsAnElementError deletes and replaces.
    fs::copy_file(QELI_BREAKABLE_PLUGIN, kFfglDir + "/breakable.so");
    // The variables have to be set before gst_init, which reads the registry and scans plug-ins;
    // tools started later inherit them.
    setenv("FFGL_PLUGIN_PATH", kFfglDir.c_str(), 1);
    setenv("GST_REGISTRY", (kTestDir + "/main.registry").c_str(), 1);
    setenv("GST_FFGL_CHECK_GL", "1", 1);
    gst_init(&argc, &argv);
    (gst_debug_remove_log_function)(gst_debug_log_default);  // the function: its macro compares a function pointer with void*
    (gst_debug_add_log_function)(CollectPluginLog, nullptr, nullptr);
    // Messages beyond a category's threshold are dropped before any log function runs, so
    // CollectPluginLog depends on this line.
    gst_debug_set_threshold_for_name("ffgl", GST_LEVEL_INFO);
    return RUN_ALL_TESTS();
}
