// ffgl_host with media files as users have them: cut short, damaged, oddly timed, oddly
// shaped and oddly named, each made here with FFmpeg's libraries. Every row runs the host
// as a user would and checks what a user expects: an input is never replaced, no run
// waits on its input, what can be read is rendered and the user is told how much, plain
// names are plain files, a huge picture is refused from its header, and the summary line
// says what became of the sound. Fixtures are a few frames at small sizes, so that the
// sanitizer build runs this file too.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "clip_fixtures.h"
#include "host_runs.h"
#include "media/image_io.h"
#include "media/video_reader.h"
#include "video_fixtures.h"

namespace {

namespace fs = std::filesystem;

using Arguments = std::vector<std::string>;

// No run may take longer than this; a run that waits on its input is stopped here.
constexpr double kRunLimitSeconds = 60.0;

HostOutcome RunIn(const std::string& dir, const Arguments& arguments) {
    return RunHostWithin(QELI_PROBE_PLUGIN, arguments, kRunLimitSeconds, dir);
}

bool Says(const HostOutcome& run, const std::string& text) {
    for (const std::string& line : HostLines(run.output))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The plug-in's log lines "time 0.040000000", as numbers.
std::vector<double> PluginTimes(const std::string& output) {
    std::vector<double> times;
    std::istringstream lines(output);
    std::string line;
    const std::string prefix = "plugin log: time ";
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0) times.push_back(std::strtod(line.c_str() + prefix.size(), nullptr));
    return times;
}

// A small clip: `frames` frames of 32x24 at 25 fps, changed as `tune` asks.
std::string MakeClip(const std::string& path, uint32_t frames, const std::function<void(ClipFixture&)>& tune = {}) {
    ClipFixture clip;
    clip.path = path;
    clip.width = 32;
    clip.height = 24;
    clip.frames = frames;
    if (tune) tune(clip);
    EXPECT_EQ(WriteClip(clip), "") << path;
    return path;
}

// The first part of a file, as an interrupted copy or download leaves it.
void CutTo(const std::string& path, double fraction) {
    const auto size = static_cast<double>(fs::file_size(path));
    // An odd number of bytes: not a whole number of any container's fixed-size units.
    fs::resize_file(path, static_cast<uintmax_t>(size * fraction) | 1u);
}

std::vector<double> FrameTimes(const std::string& path) {
    std::vector<double> times;
    for (const VideoFrame& frame : ReadAllFrames(path)) times.push_back(frame.seconds);
    return times;
}

bool StrictlyIncreasing(const std::vector<double>& times) {
    for (size_t i = 1; i < times.size(); ++i)
        if (!(times[i] > times[i - 1])) return false;
    return true;
}

// The colour at the middle of each quadrant of a picture, as 0xRRGGBB.
std::vector<uint32_t> QuadrantColours(const Image& picture) {
    std::vector<uint32_t> colours;
    for (uint32_t row : {picture.height / 4, picture.height * 3 / 4})
        for (uint32_t column : {picture.width / 4, picture.width * 3 / 4}) {
            const uint8_t* p = &picture.pixels[(size_t{row} * picture.width + column) * 4u];
            // Rounded to 32 levels: JPEG and scaling move colours a little, never to another quadrant's.
            const auto level = [](uint8_t v) { return static_cast<uint32_t>((v + 16) / 32); };
            colours.push_back(level(p[0]) << 16 | level(p[1]) << 8 | level(p[2]));
        }
    return colours;
}

// ---- pictures with EXIF orientations

// Where the stored pixel (x, y) of a picture with EXIF orientation `o` comes from in the
// upright W x H picture, from EXIF's own description of each orientation.
std::pair<uint32_t, uint32_t> StoredFrom(int o, uint32_t x, uint32_t y, uint32_t W, uint32_t H) {
    switch (o) {
        case 2: return {W - 1 - x, y};          // mirrored left to right
        case 3: return {W - 1 - x, H - 1 - y};  // half turn
        case 4: return {x, H - 1 - y};          // mirrored top to bottom
        case 5: return {y, x};                  // transposed
        case 6: return {W - 1 - y, x};          // stored turned anticlockwise; shown a quarter clockwise
        case 7: return {W - 1 - y, H - 1 - x};  // transposed across the other diagonal
        case 8: return {y, H - 1 - x};          // stored turned clockwise; shown a quarter anticlockwise
        default: return {x, y};
    }
}

// An EXIF segment (APP1) holding one Orientation tag, little-endian TIFF.
std::string ExifSegment(int orientation) {
    const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,                 // header, IFD0 at 8
                                  1, 0,                                          // one entry
                                  0x12, 0x01, 3, 0, 1, 0, 0, 0,                  // Orientation, SHORT, 1
                                  static_cast<unsigned char>(orientation), 0, 0, 0,
                                  0, 0, 0, 0};                                   // no next IFD
    std::string body = std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char*>(tiff), sizeof tiff);
    const size_t length = body.size() + 2;
    return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + body;
}

// The upright picture U stored as orientation `o` asks, written as a JPEG with its EXIF.
std::string WriteOrientedJpeg(const std::string& path, const Image& upright, int o) {
    const bool swaps = o >= 5;
    Image stored;
    stored.width = swaps ? upright.height : upright.width;
    stored.height = swaps ? upright.width : upright.height;
    stored.pixels.resize(size_t{stored.width} * stored.height * 4u);
    for (uint32_t y = 0; y < stored.height; ++y)
        for (uint32_t x = 0; x < stored.width; ++x) {
            const auto [ux, uy] = StoredFrom(o, x, y, upright.width, upright.height);
            std::copy_n(&upright.pixels[(size_t{uy} * upright.width + ux) * 4u], 4,
                        &stored.pixels[(size_t{y} * stored.width + x) * 4u]);
        }
    std::string error;
    EXPECT_TRUE(WriteJpeg(path, stored, 100, &error)) << error;
    const std::string jpeg = Bytes(path);
    WriteBytes(path, jpeg.substr(0, 2) + ExifSegment(o) + jpeg.substr(2));
    return path;
}

// ---- the table

struct MediaCase {
    const char* name;
    // Makes the fixtures in `dir` (earlier runs too, where the case needs them) and returns
    // the arguments after the plug-in; the host runs in `dir`.
    std::function<Arguments(const std::string& dir)> arrange;
    int status;                       // the run's exit status
    std::vector<std::string> says;    // each in one of the host's own lines
    // What the files must hold afterwards, and further runs of the same case.
    std::function<void(const std::string& dir, const HostOutcome& run)> check;
};

void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.name; }

class FfglHostMedia : public ::testing::TestWithParam<MediaCase> {};

TEST_P(FfglHostMedia, IsHandledAsAUserExpects) {
    const MediaCase& c = GetParam();
    const std::string dir = FreshTestDir("media", c.name);
    const Arguments arguments = c.arrange(dir);
    if (HasFatalFailure()) return;
    const HostOutcome run = RunIn(dir, arguments);
    ASSERT_NE(run.status, -2) << "stopped after " << kRunLimitSeconds << " s: " << run.output;
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& text : c.says) EXPECT_TRUE(Says(run, text)) << "no line says \"" << text << "\":\n" << run.output;
    if (c.check) c.check(dir, run);
}

// A truncated file renders what it holds, says it is cut short and how many frames were
// rendered, copies no damaged sound, and ends with its summary.
void ExpectAPartialRender(const std::string& output, const HostOutcome& run, size_t allFrames) {
    const size_t frames = ReadAllFrames(output).size();
    EXPECT_GT(frames, 0u) << run.output;
    EXPECT_LT(frames, allFrames) << run.output;
    EXPECT_TRUE(Says(run, std::to_string(frames) + " frames rendered)")) << run.output;
    EXPECT_NE(SummaryLine(run.output).find("sound: "), std::string::npos) << run.output;
    const Sound sound = SoundOf(output);
    EXPECT_TRUE(sound.present) << run.output;
    EXPECT_EQ(sound.decodeErrors, 0) << run.output;
}

const MediaCase kCases[] = {
    {"same_path",
     [](const std::string& d) {
         MakeClip(d + "/in.mkv", 5);
         WriteBytes(d + "/kept.bin", Bytes(d + "/in.mkv"));
         std::string error;
         EXPECT_TRUE(WritePng(d + "/still.png", QuadrantPicture(8, 8), &error)) << error;
         return Arguments{"--input", "in.mkv", "--out", "in.mkv"};
     },
     2, {"--out 'in.mkv' is the input 'in.mkv': the render would replace it"},
     [](const std::string& d, const HostOutcome&) {
         // Another spelling of the same file, and a second name for it, are the same input.
         fs::create_directories(d + "/sub");
         fs::create_hard_link(d + "/in.mkv", d + "/link.mkv");
         for (const Arguments& again : {Arguments{"--input", "in.mkv", "--out", "sub/../in.mkv"},
                                        Arguments{"--input", "in.mkv", "--out", "link.mkv"},
                                        Arguments{"--input", "still.png", "--out", "out.png", "--sheet", "./still.png"}}) {
             const HostOutcome run = RunIn(d, again);
             EXPECT_EQ(run.status, 2) << run.output;
             EXPECT_TRUE(Says(run, "the render would replace it")) << run.output;
         }
         EXPECT_EQ(Bytes(d + "/in.mkv"), Bytes(d + "/kept.bin"));
         EXPECT_FALSE(fs::exists(d + "/out.png"));
         EXPECT_FALSE(fs::exists(d + "/in.mkv.partial"));
     }},
    {"named_pipe",
     [](const std::string& d) {
         EXPECT_EQ(mkfifo((d + "/stream.mkv").c_str(), 0600), 0);
         return Arguments{"--input", "stream.mkv", "--out", "out.mkv"};
     },
     2, {"'stream.mkv' is a pipe or a device, not a file"},
     [](const std::string& d, const HostOutcome&) { EXPECT_FALSE(fs::exists(d + "/out.mkv")); }},
    {"cut_transport_stream",
     [](const std::string& d) {
         MakeClip(d + "/cut.ts", 20, [](ClipFixture& c) {
             c.videoCodec = "libx264";
             c.sound = "aac";
         });
         CutTo(d + "/cut.ts", 0.5);
         return Arguments{"--input", "cut.ts", "--out", "out.mp4"};
     },
     0, {"warning: 'cut.ts' is cut short"},
     [](const std::string& d, const HostOutcome& run) { ExpectAPartialRender(d + "/out.mp4", run, 20); }},
    {"cut_mp4_with_its_index_first",
     [](const std::string& d) {
         MakeClip(d + "/cut.mp4", 20, [](ClipFixture& c) {
             c.videoCodec = "libx264";
             c.sound = "aac";
             c.faststart = true;
         });
         CutTo(d + "/cut.mp4", 0.5);
         return Arguments{"--input", "cut.mp4", "--out", "out.mp4"};
     },
     0, {"warning: 'cut.mp4' is cut short: its video stops at", "damaged packet"},
     [](const std::string& d, const HostOutcome& run) { ExpectAPartialRender(d + "/out.mp4", run, 20); }},
    {"cut_matroska_with_sound",
     [](const std::string& d) {
         MakeClip(d + "/cut.mkv", 20, [](ClipFixture& c) { c.sound = "pcm_s16le"; });
         CutTo(d + "/cut.mkv", 0.6);
         return Arguments{"--input", "cut.mkv", "--out", "out.mkv"};
     },
     0, {"warning: 'cut.mkv' is cut short: its video stops at"},
     [](const std::string& d, const HostOutcome& run) { ExpectAPartialRender(d + "/out.mkv", run, 20); }},
    {"flac_sound_into_mp4",
     [](const std::string& d) {
         MakeClip(d + "/in.mkv", 10, [](ClipFixture& c) { c.sound = "flac"; });
         return Arguments{"--input", "in.mkv", "--out", "out.mp4"};
     },
     0, {"sound: flac encoded to AAC"},
     [](const std::string& d, const HostOutcome& run) {
         EXPECT_EQ(ReadAllFrames(d + "/out.mp4").size(), 10u);
         EXPECT_EQ(SoundOf(d + "/out.mp4").codec, "aac") << run.output;
     }},
    {"joined_transport_streams",
     [](const std::string& d) {
         const auto tune = [](ClipFixture& c) {
             c.videoCodec = "libx264";
             c.sound = "aac";
         };
         const std::string first = Bytes(MakeClip(d + "/first.ts", 10, tune));
         const std::string second = Bytes(MakeClip(d + "/second.ts", 10, tune));
         WriteBytes(d + "/joined.ts", first + second);  // as `cat first.ts second.ts` joins them
         return Arguments{"--input", "joined.ts", "--out", "out.mp4"};
     },
     0, {"'joined.ts': its timestamps jump, go back or repeat", "sound: aac copied"},
     [](const std::string& d, const HostOutcome& run) {
         const std::vector<double> times = FrameTimes(d + "/out.mp4");
         ASSERT_EQ(times.size(), 20u) << run.output;
         EXPECT_TRUE(StrictlyIncreasing(times)) << run.output;
         // The second file follows the first: 20 frames of 40 ms.
         EXPECT_NEAR(times.back(), 19 * 0.04, 0.05);
         const std::vector<double> plugin = PluginTimes(run.output);
         EXPECT_TRUE(StrictlyIncreasing(plugin)) << run.output;
         EXPECT_GT(SoundOf(d + "/out.mp4").End(), 0.7);
     }},
    {"transport_streams_joined_with_a_clock_100s_later",
     [](const std::string& d) {
         // A recorder's two parts: the second's clock runs on 100 s later. In MPEG-TS,
         // whose clock may restart, a jump of more than 10 s either way is a break.
         const auto tune = [](double clockStart) {
             return [clockStart](ClipFixture& c) {
                 c.videoCodec = "libx264";
                 c.sound = "aac";
                 c.clockStart = clockStart;
             };
         };
         const std::string first = Bytes(MakeClip(d + "/first.ts", 10, tune(0.0)));
         const std::string second = Bytes(MakeClip(d + "/second.ts", 10, tune(100.0)));
         WriteBytes(d + "/joined.ts", first + second);
         return Arguments{"--input", "joined.ts", "--out", "out.mp4"};
     },
     0, {"'joined.ts': its timestamps jump, go back or repeat", "sound: aac copied"},
     [](const std::string& d, const HostOutcome& run) {
         // The second part follows the first, with no 99.5 s still frame between them; the
         // 100 s the file's clock declares are no sign of a file cut short.
         EXPECT_FALSE(Says(run, "is cut short")) << run.output;
         const std::vector<double> times = FrameTimes(d + "/out.mp4");
         ASSERT_EQ(times.size(), 20u) << run.output;
         EXPECT_TRUE(StrictlyIncreasing(times)) << run.output;
         EXPECT_NEAR(times.back(), 19 * 0.04, 0.05);
         const std::vector<double> plugin = PluginTimes(run.output);
         ASSERT_FALSE(plugin.empty()) << run.output;
         EXPECT_LT(plugin.back(), 1.0) << run.output;
         const Sound sound = SoundOf(d + "/out.mp4");
         EXPECT_GT(sound.End(), 0.7);
         EXPECT_LT(sound.End(), 1.0);
     }},
    {"repeated_timestamps",
     [](const std::string& d) {
         FixtureVideo video;
         video.path = d + "/repeats.mkv";
         video.width = 32;
         video.height = 24;
         video.millis = {0, 40, 80, 80, 120, 160, 160, 200};
         EXPECT_EQ(WriteFixtureVideo(video), "");
         return Arguments{"--input", "repeats.mkv", "--out", "out.mp4"};
     },
     0, {"'repeats.mkv': its timestamps jump, go back or repeat in 2 places"},
     [](const std::string& d, const HostOutcome& run) {
         const std::vector<double> times = FrameTimes(d + "/out.mp4");
         EXPECT_EQ(times.size(), 8u) << run.output;
         EXPECT_TRUE(StrictlyIncreasing(times)) << run.output;
     }},
    {"sound_starting_long_after_the_video",
     [](const std::string& d) {
         MakeClip(d + "/late.mkv", 10, [](ClipFixture& c) {
             c.sound = "pcm_s16le";
             c.soundDelay = 3000.0;
         });
         return Arguments{"--input", "late.mkv", "--out", "out.mp4"};
     },
     0, {"the sound of 'late.mkv' starts at 3000.000 s, after its video ends at 0.400 s: it is left out",
         "sound: left out (it starts after the video ends)"},
     [](const std::string& d, const HostOutcome& run) {
         EXPECT_EQ(ReadAllFrames(d + "/out.mp4").size(), 10u);
         EXPECT_FALSE(SoundOf(d + "/out.mp4").present) << run.output;
     }},
    {"pixels_that_are_not_square",
     [](const std::string& d) {
         MakeClip(d + "/wide.mkv", 3, [](ClipFixture& c) {
             c.width = 24;
             c.height = 18;
             c.pixelAspectNum = 4;
             c.pixelAspectDen = 3;
             c.quadrants = true;
         });
         return Arguments{"--input", "wide.mkv", "--out", "out.mkv"};
     },
     0, {"'wide.mkv' has pixels of 4:3, not square: it is drawn at its display shape, 32x18"},
     [](const std::string& d, const HostOutcome&) {
         const std::vector<VideoFrame> frames = ReadAllFrames(d + "/out.mkv");
         ASSERT_EQ(frames.size(), 3u);
         EXPECT_EQ(frames[0].picture.width, 32u);
         EXPECT_EQ(frames[0].picture.height, 18u);
         EXPECT_EQ(QuadrantColours(frames[0].picture), QuadrantColours(QuadrantPicture(32, 18)));
     }},
    {"exif_orientations",
     [](const std::string& d) {
         // Every orientation, read as the host reads pictures: upright at the upright size.
         const Image upright = QuadrantPicture(32, 16);
         for (int o = 1; o <= 8; ++o) {
             Image read;
             std::string error;
             const std::string path = WriteOrientedJpeg(d + "/o" + std::to_string(o) + ".jpg", upright, o);
             EXPECT_TRUE(LoadImageFile(path, &read, &error)) << error;
             if (read.Empty()) continue;
             EXPECT_EQ(read.width, 32u) << "orientation " << o;
             EXPECT_EQ(read.height, 16u) << "orientation " << o;
             EXPECT_EQ(QuadrantColours(read), QuadrantColours(upright)) << "orientation " << o;
         }
         return Arguments{"--input", "o6.jpg", "--out", "out.png"};
     },
     0, {},
     [](const std::string& d, const HostOutcome& run) {
         Image out;
         std::string error;
         ASSERT_TRUE(LoadImageFile(d + "/out.png", &out, &error)) << error << run.output;
         EXPECT_EQ(out.width, 32u);
         EXPECT_EQ(out.height, 16u);
         EXPECT_EQ(QuadrantColours(out), QuadrantColours(QuadrantPicture(32, 16)));
     }},
    {"tiny_pictures_into_mkv",
     [](const std::string& d) {
         std::string error;
         for (const auto& [name, width, height] : {std::tuple<const char*, uint32_t, uint32_t>{"2x2", 2, 2},
                                                   std::tuple<const char*, uint32_t, uint32_t>{"1x9", 1, 9}}) {
             Image tiny;
             tiny.width = width;
             tiny.height = height;
             for (uint32_t i = 0; i < width * height; ++i)
                 tiny.pixels.insert(tiny.pixels.end(), {static_cast<uint8_t>(40 + 50 * i), static_cast<uint8_t>(250 - 25 * i),
                                                        static_cast<uint8_t>(90 + 17 * i), 255});
             EXPECT_TRUE(WritePng(d + "/" + name + ".png", tiny, &error)) << error;
         }
         return Arguments{"--input", "2x2.png", "--frames", "2", "--out", "2x2.mkv"};
     },
     0, {},
     [](const std::string& d, const HostOutcome&) {
         const HostOutcome tall = RunIn(d, {"--input", "1x9.png", "--frames", "2", "--out", "1x9.mkv"});
         EXPECT_EQ(tall.status, 0) << tall.output;
         for (const char* name : {"2x2", "1x9"}) {
             Image in;
             std::string error;
             ASSERT_TRUE(LoadImageFile(d + "/" + name + ".png", &in, &error)) << error;
             const std::vector<VideoFrame> frames = ReadAllFrames(d + "/" + name + ".mkv");
             ASSERT_EQ(frames.size(), 2u) << name;
             EXPECT_EQ(frames[1].picture.pixels, in.pixels) << name;
         }
     }},
    {"fps_that_changes_the_speed_of_a_clip_with_sound",
     [](const std::string& d) {
         MakeClip(d + "/in.mkv", 10, [](ClipFixture& c) { c.sound = "pcm_s16le"; });
         return Arguments{"--input", "in.mkv", "--fps", "50", "--out", "out.mkv"};
     },
     0, {"the sound of 'in.mkv' is left out: --fps 50 plays its 25 fps video at 2 times its speed",
         "sound: left out (--fps changes the video's timing)"},
     [](const std::string& d, const HostOutcome& run) {
         EXPECT_EQ(ReadAllFrames(d + "/out.mkv").size(), 10u);
         EXPECT_FALSE(SoundOf(d + "/out.mkv").present) << run.output;
         // The clip's own rate keeps its sound.
         const HostOutcome same = RunIn(d, {"--input", "in.mkv", "--fps", "25", "--out", "same.mkv"});
         EXPECT_EQ(same.status, 0) << same.output;
         EXPECT_TRUE(SoundOf(d + "/same.mkv").present) << same.output;
     }},
    {"damaged_sound_packets",
     [](const std::string& d) {
         MakeClip(d + "/in.mkv", 10, [](ClipFixture& c) {
             c.sound = "aac";
             c.damagedSoundPacket = 4;
             c.repeatedSoundPacket = 8;
         });
         return Arguments{"--input", "in.mkv", "--out", "out.mp4"};
     },
     0, {"sound: aac copied (1 damaged packet left out; 1 packet repeating a time left out)"},
     [](const std::string& d, const HostOutcome& run) {
         EXPECT_EQ(ReadAllFrames(d + "/out.mp4").size(), 10u);
         const Sound sound = SoundOf(d + "/out.mp4");
         EXPECT_TRUE(sound.present) << run.output;
         EXPECT_EQ(sound.decodeErrors, 0) << run.output;
     }},
    {"two_sound_tracks",
     [](const std::string& d) {
         MakeClip(d + "/in.mkv", 5, [](ClipFixture& c) {
             c.sound = "pcm_s16le";
             c.soundTracks = 2;
         });
         return Arguments{"--input", "in.mkv", "--out", "out.mkv"};
     },
     0, {"sound: pcm_s16le copied (1 of 2 sound tracks; the others are left out)"},
     [](const std::string& d, const HostOutcome& run) { EXPECT_TRUE(SoundOf(d + "/out.mkv").present) << run.output; }},
    {"clock_that_starts_late_with_start",
     [](const std::string& d) {
         MakeClip(d + "/late.ts", 20, [](ClipFixture& c) {
             c.videoCodec = "libx264";
             c.clockStart = 100.0;
         });
         return Arguments{"--input", "late.ts", "--start", "0.4", "--out", "out.mkv"};
     },
     0, {},
     [](const std::string& d, const HostOutcome& run) {
         EXPECT_EQ(ReadAllFrames(d + "/out.mkv").size(), 10u) << run.output;
         const std::vector<double> times = PluginTimes(run.output);
         ASSERT_FALSE(times.empty()) << run.output;
         EXPECT_NEAR(times.front(), 0.4, 1e-6);  // counted from the file's start, as players count
     }},
    {"names_the_host_cannot_write",
     [](const std::string&) { return Arguments{"--out", "render.avi"}; },
     2, {"--out 'render.avi': this host cannot write .avi files; it writes .png, .mp4, .mkv, .mov or .webm files"},
     [](const std::string& d, const HostOutcome&) {
         EXPECT_FALSE(fs::exists(d + "/render.avi"));
         for (const char* name : {"render.gif", "render.JPG", "render.flv"}) {
             const HostOutcome run = RunIn(d, {"--out", name});
             EXPECT_EQ(run.status, 2) << run.output;
             EXPECT_TRUE(Says(run, "this host cannot write")) << run.output;
             EXPECT_FALSE(fs::exists(d + "/" + name)) << name;
         }
         // A name without an extension is a folder of frames.
         const HostOutcome folder = RunIn(d, {"--size", "8x8", "--out", "frames"});
         EXPECT_EQ(folder.status, 0) << folder.output;
         EXPECT_TRUE(fs::exists(d + "/frames/frame_0000.png"));
     }},
    {"a_reused_frames_folder",
     [](const std::string& d) {
         const Arguments six = {"--size", "8x8", "--frames", "6", "--out", "frames"};
         EXPECT_EQ(RunIn(d, six).status, 0);
         // A run that fails part-way (a folder where frame 2 goes) marks what it left.
         fs::remove(d + "/frames/frame_0002.png");
         fs::create_directory(d + "/frames/frame_0002.png");
         const HostOutcome failed = RunIn(d, six);
         EXPECT_EQ(failed.status, 1) << failed.output;
         EXPECT_TRUE(fs::exists(d + "/frames/INCOMPLETE.txt")) << failed.output;
         fs::remove(d + "/frames/frame_0002.png");
         // The user's own files beside the frames, a picture among them, are no frames.
         WriteBytes(d + "/frames/notes.txt", "keep me");
         std::string error;
         EXPECT_TRUE(WritePng(d + "/frames/reference.png", QuadrantPicture(4, 4), &error)) << error;
         return Arguments{"--size", "8x8", "--frames", "3", "--out", "frames"};
     },
     0, {"cleared 2 frames an earlier run left in 'frames'"},
     [](const std::string& d, const HostOutcome&) {
         std::vector<std::string> names;
         for (const auto& entry : fs::directory_iterator(d + "/frames")) names.push_back(entry.path().filename());
         std::sort(names.begin(), names.end());
         EXPECT_EQ(names, (std::vector<std::string>{"frame_0000.png", "frame_0001.png", "frame_0002.png", "notes.txt",
                                                    "reference.png"}));
         EXPECT_EQ(Bytes(d + "/frames/notes.txt"), "keep me");
     }},
    {"names_with_a_colon",
     [](const std::string& d) {
         MakeClip(d + "/clip:1.mkv", 4);
         return Arguments{"--input", "clip:1.mkv", "--out", "a:b.mkv"};
     },
     0, {},
     [](const std::string& d, const HostOutcome& run) {
         EXPECT_EQ(ReadAllFrames(d + "/a:b.mkv").size(), 4u) << run.output;
     }},
    {"reasons_a_user_can_act_on",
     [](const std::string& d) {
         WriteBytes(d + "/huge.y4m", "YUV4MPEG2 W65535 H65535 F25:1 Ip A1:1 C420jpeg\nFRAME\nabcdefgh");
         return Arguments{"--input", "huge.y4m", "--out", "out.mkv"};
     },
     2, {"'huge.y4m' is not a video this host can read (Picture size 65535x65535 is invalid)"},
     [](const std::string& d, const HostOutcome&) {
         // A picture cut after 32 bytes.
         std::string error;
         EXPECT_TRUE(WritePng(d + "/whole.png", QuadrantPicture(16, 16), &error)) << error;
         WriteBytes(d + "/cut.png", Bytes(d + "/whole.png").substr(0, 32));
         const HostOutcome cut = RunIn(d, {"--input", "cut.png", "--out", "out.png"});
         EXPECT_EQ(cut.status, 2) << cut.output;
         EXPECT_TRUE(Says(cut, "cannot read image 'cut.png': it is damaged or cut short")) << cut.output;
         // A folder this process may not write in (even as root), found before rendering.
         MakeClip(d + "/in.mkv", 3);
         const HostOutcome sheet = RunIn(d, {"--input", "in.mkv", "--out", "out.mkv", "--contact", "/sys/sheet.png"});
         EXPECT_EQ(sheet.status, 2) << sheet.output;
         EXPECT_TRUE(Says(sheet, "cannot write '/sys/sheet.png': Permission denied")) << sheet.output;
         EXPECT_EQ(sheet.output.find("plugin log: instantiate"), std::string::npos) << sheet.output;
         // A video named like a folder that exists.
         fs::create_directory(d + "/made.mp4");
         const HostOutcome folder = RunIn(d, {"--input", "in.mkv", "--out", "made.mp4"});
         EXPECT_EQ(folder.status, 2) << folder.output;
         EXPECT_TRUE(Says(folder, "--out 'made.mp4' is an existing folder")) << folder.output;
     }},
    {"a_bound_on_picture_memory",
     [](const std::string& d) {
         // A PNG header claiming 8192x8192, without its pixels.
         const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                         0, 0, 0x20, 0, 0, 0, 0x20, 0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
         WriteBytes(d + "/huge.png", std::string(reinterpret_cast<const char*>(header), sizeof header));
         return Arguments{"--input", "huge.png", "--out", "out.png"};
     },
     2, {"'huge.png' is 8192x8192 (67108864 pixels), more than the limit of 33177600 (--max-pixels)"},
     [](const std::string& d, const HostOutcome&) {
         MakeClip(d + "/in.mkv", 3);
         const HostOutcome video = RunIn(d, {"--input", "in.mkv", "--max-pixels", "700", "--out", "out.mkv"});
         EXPECT_EQ(video.status, 2) << video.output;
         EXPECT_TRUE(Says(video, "'in.mkv' has frames of 32x24 (768 pixels), more than the limit of 700")) << video.output;
         // Exactly on the limit: every frame is decoded (a decoder rounds the width up to
         // its alignment before it compares).
         const HostOutcome onLimit = RunIn(d, {"--input", "in.mkv", "--max-pixels", "768", "--out", "on.mkv"});
         EXPECT_EQ(onLimit.status, 0) << onLimit.output;
         EXPECT_EQ(ReadAllFrames(d + "/on.mkv").size(), 3u) << onLimit.output;
         const HostOutcome size = RunIn(d, {"--size", "8000x8000", "--out", "out.png"});
         EXPECT_EQ(size.status, 2) << size.output;
         EXPECT_TRUE(Says(size, "--size 8000x8000 (64000000 pixels), more than the limit")) << size.output;
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, FfglHostMedia, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MediaCase>& row) { return std::string(row.param.name); });

// ---- where a stream's clock starts

struct ClockCase {
    const char* name;
    const char* extension;  // the container
    double clockStart;      // the first frame's time in the file, seconds
    size_t shown = 50;      // frames shown of the 50 (an MP4's edit starts at zero)
    // The share of the file left by the cut: frames after 1 s must be left. An MP4's index
    // at the front is a large share of these small files.
    double cutTo = 0.7;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class FfglHostClockStart : public ::testing::TestWithParam<ClockCase> {};

// A clip's times count from its own first frame whatever its clock says: --start 1 is one
// second into the picture, and a file is cut short only when its video stops before the
// length it declares (counted the same way). 50 frames at 25 fps, whole and with its end
// cut off, with and without --start 1. (Cut at 70 %, a transport stream's search for
// 1 s lands past its last whole frame.)
TEST_P(FfglHostClockStart, StartAndTheCutShortCheckCountFromTheStreamsOwnStart) {
    const ClockCase& c = GetParam();
    const std::string dir = FreshTestDir("clock", c.name);
    const std::string whole = std::string("whole.") + c.extension, cut = std::string("cut.") + c.extension;
    const auto tune = [&c](ClipFixture& clip) {
        clip.videoCodec = std::string(c.extension) == "mkv" ? "ffv1" : "libx264";
        clip.clockStart = c.clockStart;
        clip.faststart = true;  // an MP4 cut short keeps its index
    };
    MakeClip(dir + "/" + whole, 50, tune);
    MakeClip(dir + "/" + cut, 50, tune);
    CutTo(dir + "/" + cut, c.cutTo);
    const struct {
        const std::string* input;
        bool cutShort;
        double start;
        size_t frames;  // of the whole clip
    } runs[] = {{&whole, false, 0.0, c.shown}, {&whole, false, 1.0, c.shown - 25},
                {&cut, true, 0.0, c.shown}, {&cut, true, 1.0, c.shown - 25}};
    for (const auto& r : runs) {
        Arguments arguments = {"--input", *r.input, "--out", "out.mkv"};
        if (r.start > 0.0) arguments.insert(arguments.end(), {"--start", "1"});
        SCOPED_TRACE(*r.input + (r.start > 0.0 ? " --start 1" : ""));
        const HostOutcome run = RunIn(dir, arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(Says(run, "is cut short"), r.cutShort) << run.output;
        const size_t frames = ReadAllFrames(dir + "/out.mkv").size();
        if (r.cutShort) {
            EXPECT_GT(frames, 0u) << run.output;
            EXPECT_LT(frames, r.frames) << run.output;
        } else {
            EXPECT_EQ(frames, r.frames) << run.output;
        }
        const std::vector<double> times = PluginTimes(run.output);
        ASSERT_FALSE(times.empty()) << run.output;
        EXPECT_NEAR(times.front(), r.start, 1e-6) << run.output;
        EXPECT_NEAR(times.back() - times.front(), 0.04 * static_cast<double>(frames - 1), 1e-6) << run.output;
    }
    // --start past the end: nothing to render, and no claim that the file is cut short.
    const HostOutcome past = RunIn(dir, {"--input", whole, "--start", "5", "--out", "past.mkv"});
    EXPECT_EQ(past.status, 2) << past.output;
    EXPECT_TRUE(Says(past, "the video has none from 5")) << past.output;
    EXPECT_FALSE(Says(past, "is cut short")) << past.output;
}

// Below zero: the first 0.4 s lie before the clock's zero, as a lead-in. Matroska and
// MPEG-TS move every time up; an MP4's edit list starts the picture at zero, and players
// and the host show the 40 frames from there.
INSTANTIATE_TEST_SUITE_P(
    Clips, FfglHostClockStart,
    ::testing::Values(ClockCase{"mkv_at_0", "mkv", 0.0}, ClockCase{"mkv_at_1.4", "mkv", 1.4},
                      ClockCase{"mkv_at_100", "mkv", 100.0}, ClockCase{"mkv_below_0", "mkv", -0.4},
                      ClockCase{"mp4_at_0", "mp4", 0.0, 50, 0.85}, ClockCase{"mp4_at_1.4", "mp4", 1.4, 50, 0.85},
                      ClockCase{"mp4_at_100", "mp4", 100.0, 50, 0.85}, ClockCase{"mp4_below_0", "mp4", -0.4, 40, 0.85},
                      ClockCase{"ts_at_0", "ts", 0.0}, ClockCase{"ts_at_1.4", "ts", 1.4},
                      ClockCase{"ts_at_100", "ts", 100.0}, ClockCase{"ts_below_0", "ts", -0.4}),
    [](const ::testing::TestParamInfo<ClockCase>& row) {
        std::string name = row.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

}  // namespace
