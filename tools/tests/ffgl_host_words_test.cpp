// ffgl_host with the real plug-in, spoken to in a user's words: a parameter by the name a
// host shows (its display name, which the plug-in gives only for an instance) sets the
// same value as its name; a value outside the parameter's range is refused; every
// refusal of a command line is one line, with the exit status that says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host_runs.h"
#include "media/image_io.h"

namespace {

// The lines a run printed, on standard output and standard error together.
std::vector<std::string> OutputLines(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        const size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

Image LoadFrame(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(LoadImageFile(path, &image, &error)) << error;
    return image;
}

// The display name (with a blank) and the name (with an underscore) set the same value;
// the setting does take effect; --info shows the display names an instance gives.
TEST(FfglHostWordsTest, ADisplayNameSetsWhatTheNameSets) {
    const std::string dir = FreshTestDir("words", "display-name");
    const std::vector<std::string> common = {"--size", "64x36", "--quiet"};
    struct Run {
        std::vector<std::string> params;
        std::string file;
    } runs[] = {{{"--param", "Volume 3D=1"}, dir + "/display.png"},
                {{"--param", "Volume_3D=1"}, dir + "/name.png"},
                {{}, dir + "/default.png"}};
    for (const Run& run : runs) {
        std::vector<std::string> args = common;
        args.insert(args.end(), run.params.begin(), run.params.end());
        args.insert(args.end(), {"--out", run.file});
        const HostOutcome outcome = RunHostWithin(QELI_REAL_PLUGIN, args, 120.0);
        ASSERT_EQ(outcome.status, 0) << outcome.output;
    }
    const Image byDisplayName = LoadFrame(runs[0].file), byName = LoadFrame(runs[1].file);
    const Image byDefault = LoadFrame(runs[2].file);
    EXPECT_EQ(byDisplayName.pixels, byName.pixels);
    EXPECT_NE(byName.pixels, byDefault.pixels) << "Volume_3D=1 changed nothing: the test shows nothing";

    const HostOutcome info = RunHostWithin(QELI_REAL_PLUGIN, {"--info"}, 120.0);
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Volume_3D     Volume 3D "), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Render_Scale  Render Scale "), std::string::npos) << info.output;
}

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;  // {dir} is the test's own folder
    int status;
    size_t lines;      // printed in all
    const char* says;  // part of the first line
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

std::string CommandName(const ::testing::TestParamInfo<CommandCase>& param) {
    std::string name = param.param.name;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

class FfglHostCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(FfglHostCommandTest, StatusAndPrintedLines) {
    const CommandCase& c = GetParam();
    const std::string dir = FreshTestDir("words", c.name);
    std::vector<std::string> args;
    for (std::string a : c.arguments) {
        if (a.rfind("{dir}", 0) == 0) a = dir + a.substr(5);
        args.push_back(a);
    }
    const HostOutcome run = RunHostWithin(QELI_REAL_PLUGIN, args, 120.0);
    EXPECT_EQ(run.status, c.status) << run.output;
    const std::vector<std::string> lines = OutputLines(run.output);
    ASSERT_EQ(lines.size(), c.lines) << run.output;
    if (c.lines > 0) {
        EXPECT_EQ(lines[0].rfind("ffgl_host: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    }
    // Nothing is left behind by a refused run.
    if (c.status == 2) {
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << dir;
    }
}

const char* const kUsage = "(see ffgl_host --help)";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, FfglHostCommandTest,
    ::testing::Values(
        // Usage: one line that points to the help, never the help itself.
        CommandCase{"h264-in-mov", {"--codec", "h264", "--out", "{dir}/x.mov"}, 2, 1, kUsage},
        CommandCase{"unknown-codec", {"--codec", "wobble", "--out", "{dir}/x.mp4"}, 2, 1, kUsage},
        CommandCase{"gif-out", {"--out", "{dir}/x.gif"}, 2, 1, kUsage},
        CommandCase{"jpeg-contact", {"--contact", "{dir}/x.jpg"}, 2, 1, kUsage},
        CommandCase{"size-zero", {"--size", "0x0"}, 2, 1, kUsage},
        CommandCase{"unknown-option", {"--wobble"}, 2, 1, kUsage},
        // Parameters by the names users read, inside their ranges.
        CommandCase{"display-name", {"--size", "32x18", "--quiet", "--param", "Volume 3D=1"}, 0, 0, ""},
        CommandCase{"range-top", {"--size", "32x18", "--quiet", "--param", "Density=300"}, 0, 0, ""},
        CommandCase{"range-bottom", {"--size", "32x18", "--quiet", "--param", "Motion Decay=0"}, 0, 0, ""},
        // Bad input: one line, no pointer needed.
        CommandCase{"above-range", {"--param", "Density=1000"}, 2, 1, "parameter 'Density' takes 20..300, got 1000"},
        CommandCase{"below-range", {"--param", "Density=-5"}, 2, 1, "parameter 'Density' takes 20..300, got -5"},
        CommandCase{"display-name-above-range", {"--param", "Motion Decay=1"}, 2, 1,
                    "parameter 'Motion_Decay' takes 0..0.99, got 1"},
        CommandCase{"no-such-name", {"--param", "Volume 4D=1"}, 2, 1, "no parameter named or numbered 'Volume 4D'"}),
    CommandName);

}  // namespace
