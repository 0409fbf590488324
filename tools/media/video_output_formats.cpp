/*
 * Holds the table of output formats and answers from it which row suits a file name and codec, and
 * which sides that row takes. Lookups return pointers into one table that is built on first use
 * and then kept, so they stay valid. Row order matters: rows with the same extension must stand
 * together for VideoCodecList, and error texts name the codecs in table order.
 */
#include "media/video_output_formats.h"

#include "media/file_names.h"

namespace {

constexpr QualityScale kNoQuality{};

// Rows are filled by position, so a member added to the struct or moved in it has to be matched in
// every row.
std::vector<VideoOutputFormat> MakeFormats() {
    // clang-format off
    return {
        // Plays everywhere; no alpha.
        {".mp4", "h264", true, "H.264", "mp4", "libx264", "preset=fast", "yuv420p",
         false, true, 2, {0, 51, 18}, "movflags=+faststart", "aac", "AAC"},
        // Lossless, for exact comparisons. FFV1 version 3: slices with checksums.
        {".mkv", "ffv1", true, "FFV1", "matroska", "ffv1", "level=3", "bgra",
         true, false, 1, kNoQuality, "", "aac", "AAC"},
        // The show clips of media servers. ProRes 4444 keeps alpha at 16 bits, so 8-bit
        // alpha comes back exactly.
        {".mov", "prores-4444", true, "ProRes 4444", "mov", "prores_ks", "profile=4444:alpha_bits=16",
         "yuva444p10le", true, true, 1, kNoQuality, "movflags=+faststart", "aac", "AAC"},
        // HAP is DXT-compressed on 4x4 blocks, which the GPU decodes.
        {".mov", "hap", false, "HAP", "mov", "hap", "format=hap", "rgba",
         false, false, 4, kNoQuality, "movflags=+faststart", "aac", "AAC"},
        {".mov", "hap-alpha", false, "HAP Alpha", "mov", "hap", "format=hap_alpha", "rgba",
         true, false, 4, kNoQuality, "movflags=+faststart", "aac", "AAC"},
        {".mov", "hap-q", false, "HAP Q", "mov", "hap", "format=hap_q", "rgba",
         false, false, 4, kNoQuality, "movflags=+faststart", "aac", "AAC"},
        // For browsers and players that take WebM: alpha travels beside the picture, and
        // the muxer marks the track as having it (AlphaMode) for a picture in yuva420p.
        // Constant quality: no bit rate, the level decides.
        {".webm", "vp9", true, "VP9", "webm", "libvpx-vp9", "b=0:deadline=good:cpu-used=2:row-mt=1", "yuva420p",
         true, true, 1, {0, 63, 24}, "", "libopus", "Opus"},
    };
    // clang-format on
}

}  // namespace

const std::vector<VideoOutputFormat>& VideoOutputFormats() {
    // A local static is built once, on the first call, even when threads make that call together.
    static const std::vector<VideoOutputFormat> formats = MakeFormats();
    return formats;
}

// Returns at the first row that fits; when none does, the loop has already gathered what the
// reason needs, and `reason` must then point to a string.
const VideoOutputFormat* FindVideoOutput(const std::string& path, const std::string& codec, std::string* reason) {
    const VideoOutputFormat* byExtension = nullptr;
    const VideoOutputFormat* byCodec = nullptr;
    std::string extensionCodecs;
    for (const VideoOutputFormat& format : VideoOutputFormats()) {
        const bool extensionMatches = IsVideoOutName(path) && EndsWith(path, format.extension);
        if (extensionMatches) {
            extensionCodecs += std::string(extensionCodecs.empty() ? "" : ", ") + format.codecName;
            // Without a codec the extension's default row is taken; with one, the name has to
            // match exactly, case included.
            if (codec.empty() ? format.isDefault : codec == format.codecName) return &format;
            if (format.isDefault) byExtension = &format;
        }
        // Noted whatever the extension, to tell an unknown codec from one that belongs in another
        // kind of file: vp9 with a .mp4 name finds the .webm row here.
        if (!codec.empty() && codec == format.codecName && byCodec == nullptr) byCodec = &format;
    }
    // The order of these tests guards the pointers. The last branch needs both set: an empty codec
    // with a known extension has already returned its default row, so there the codec is a known
    // one.
    if (!codec.empty() && byCodec == nullptr) {
        *reason = "unknown --codec '" + codec + "'; the codecs are " + VideoCodecList();
    } else if (byExtension == nullptr) {
        *reason = "'" + path + "' is no video file name (" + VideoCodecList() + ")";
    } else {
        *reason = "--codec " + codec + " cannot go into " + byExtension->extension + ", which takes " +
                  extensionCodecs + "; " + codec + " goes into " + byCodec->extension;
    }
    return nullptr;
}

std::string VideoCodecList() {
    std::string list;
    const std::vector<VideoOutputFormat>& formats = VideoOutputFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        if (i > 0) list += ", ";
        list += formats[i].codecName;
        // The extension is printed once, after the last row of its run: "prores-4444, hap,
        // hap-alpha, hap-q (.mov)". Testing for the end first keeps i + 1 inside the table.
        const bool lastOfExtension =
            i + 1 == formats.size() || std::string(formats[i + 1].extension) != formats[i].extension;
        if (lastOfExtension) list += std::string(" (") + formats[i].extension + ")";
    }
    return list;
}

bool TakesSize(const VideoOutputFormat& format, uint32_t width, uint32_t height) {
    // The multiple is a divisor and must not be 0. With 4, 1920x1080 passes and 1366x768 does not,
    // as 1366 leaves 2.
    return width % format.sideMultiple == 0 && height % format.sideMultiple == 0;
}

std::string SidesRule(const VideoOutputFormat& format) {
    if (format.sideMultiple <= 1) return "";
    if (format.sideMultiple == 2) return "even sides";
    return "sides in multiples of " + std::to_string(format.sideMultiple);
}

// Gives text even for a multiple of 1, where SidesRule gives none.
std::string SidesRuleInFull(const VideoOutputFormat& format) {
    if (format.sideMultiple <= 1) return "a width and height of at least 1";
    if (format.sideMultiple == 2) return "an even width and height";
    return "a width and height in multiples of " + std::to_string(format.sideMultiple);
}
