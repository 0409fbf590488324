/*
 * Sends rendered frames to a video, a single PNG or a folder of PNGs, and optionally to a sheet of
 * the last frame and a contact sheet. Open must succeed first: it refuses outputs that would
 * replace inputs, probes the PNG and sheet destinations, and sets singleFile_, contact_, video_
 * and sound_, which decide what the later calls do. Add then takes one frame at a time, writing it
 * straight to the video or PNG and keeping copies for the last-frame sheet. Finish completes the
 * video before writing the sheets, while Abandon is for a run that failed part-way.
 */
#include "ffgl_host/frame_outputs.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "media/input_files.h"

namespace {

// A frame the host writes into a folder: "frame_" with at least four digits, ".png".
bool IsFrameName(const std::string& name) {
    // The length test comes first because it keeps the start of the tail comparison from wrapping
    // below zero. "frame_0000.png" has the least length allowed, 6 + 4 + 4 = 14; "frame_12.png"
    // has 12 and is refused.
    const std::string head = "frame_", tail = ".png";
    if (name.size() < head.size() + 4 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // Longer numbers pass too, since the %04llu in Add pads but never cuts: frame 12345 becomes
    // frame_12345.png and must be recognised when a later run clears the folder.
    for (size_t i = head.size(); i < name.size() - tail.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// Abandon spells this name out again. The two must stay equal, or ClearFolder would leave an old
// marker beside the frames of a new run.
const char kIncompleteMarker[] = "INCOMPLETE.txt";

// Whether `file` can be written, found out by opening it as a write would, before a long
// render rather than after; it is left as it was (a file made only for this is removed).
bool WriteProblem(const std::string& file, std::string* error) {
    std::error_code ec;
    const std::filesystem::path path = Utf8Path(file);
    // Asked before the probe, because opening for append creates a missing file and the two cases
    // could then not be told apart.
    const bool existed = std::filesystem::exists(path, ec);
    // A failed stream open need not set errno. Cleared here, it cannot add the reason of some
    // earlier failure to the message.
    errno = 0;
    {
        // Append mode keeps the contents of an existing file, which plain output mode would
        // truncate. The inner scope closes the stream before the removal below, as some platforms
        // refuse to delete an open file.
        std::ofstream probe(path, std::ios::binary | std::ios::app);
        if (!probe) {
            *error = "cannot write '" + file + "'" + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
            return true;
        }
    }
    if (!existed) std::filesystem::remove(path, ec);
    return false;
}

}  // namespace

bool FolderProblem(const std::string& file, std::string* error) {
    const std::filesystem::path parent = Utf8Path(file).parent_path();
    // A bare name such as "out.png" has no parent and is written to the current folder, so there
    // is nothing to check.
    if (parent.empty()) return false;
    std::error_code ec;
    // With an error code this returns false instead of throwing, so a folder that cannot be
    // examined is reported like a missing one.
    if (std::filesystem::is_directory(parent, ec)) return false;
    *error = "cannot write '" + file + "': no folder '" + PathUtf8(parent) + "'";
    return true;
}

// The output never replaces an input: every file the run writes (a video's temporary file
// included) is compared with every input, by the file it leads to, and a frames folder
// must not hold an input among the files the run clears and writes there.
bool FrameOutputs::InputProblem(std::string* error) const {
    // The subject and silhouette pictures are read like the listed inputs, so they join a copy of
    // that list and get the same protection.
    std::vector<std::string> inputs = options_.inputs;
    for (const std::string* path : {&options_.subject, &options_.silhouette})
        if (!path->empty()) inputs.push_back(*path);
    std::vector<std::pair<std::string, std::string>> outputs = {{"--sheet", options_.sheet},
                                                                {"--contact", options_.contact}};
    // Any --out that is neither a video name nor a .png is a folder. It is checked by the names
    // inside it, further down, instead of joining the outputs list.
    const bool folder = !options_.out.empty() && !IsVideoOutName(options_.out) && !EndsWithPng(options_.out);
    if (!folder && !options_.out.empty()) {
        outputs.push_back({"--out", options_.out});
        outputs.push_back({"--out", options_.out + ".partial"});
    }
    for (const std::string& input : inputs) {
        for (const auto& [option, output] : outputs) {
            // --sheet and --contact are listed even when not given; their empty names are skipped
            // here.
            if (output.empty() || !SameFile(input, output)) continue;
            *error = option + " '" + output + "' is the input '" + input +
                     "': the render would replace it (choose another name)";
            return true;
        }
        const std::filesystem::path inputPath = Utf8Path(input);
        const std::string name = PathUtf8(inputPath.filename());
        // A bare input name has no parent path, so "." stands in for it: the input
        // "frame_0003.png" with --out "." is caught by the test below.
        const std::string parent = inputPath.has_parent_path() ? PathUtf8(inputPath.parent_path()) : ".";
        // An input of another name, say photo.png, may stay in the folder, because ClearFolder and
        // Add touch only frame names and the marker.
        if (folder && (IsFrameName(name) || name == kIncompleteMarker) && SameFile(parent, options_.out)) {
            *error = "the input '" + input + "' is in the frames folder '" + options_.out +
                     "', whose frames the render replaces (choose another folder)";
            return true;
        }
    }
    return false;
}

// The folder holds exactly this run's frames: those of an earlier run, and its marker of
// an unfinished run, are cleared before the first is written.
bool FrameOutputs::ClearFolder(std::string* error) {
    std::error_code ec;
    uint64_t cleared = 0;
    // A folder that cannot be opened sets ec and gives an end iterator, so the loop is skipped and
    // the test after it reports the failure.
    for (const auto& entry : std::filesystem::directory_iterator(Utf8Path(options_.out), ec)) {
        const std::string name = PathUtf8(entry.path().filename());
        // Other files are left alone, and so is a subfolder, even one named like a frame.
        if (!(IsFrameName(name) || name == kIncompleteMarker) || !entry.is_regular_file(ec)) continue;
        if (!std::filesystem::remove(entry.path(), ec) || ec) {
            *error = "cannot clear '" + PathUtf8(entry.path()) + "' from the frames folder: " + ec.message();
            return false;
        }
        // The marker is removed but not counted, so that the note speaks of frames only.
        cleared += IsFrameName(name) ? 1u : 0u;
    }
    if (ec) {
        *error = "cannot read the frames folder '" + options_.out + "': " + ec.message();
        return false;
    }
    if (cleared > 0)
        notes_.push_back("cleared " + std::to_string(cleared) + (cleared == 1 ? " frame" : " frames") +
                         " an earlier run left in '" + options_.out + "'");
    return true;
}

// Both sheets take their backdrop from here, so they show transparency the same way.
Backdrop FrameOutputs::SheetBackdrop() const { return options_.checkerBackdrop ? Backdrop::kChecker : Backdrop::kWhite; }

bool FrameOutputs::Open(const FrameSource& source, uint64_t expectedFrames, std::string* error) {
    // Comes before the probes and the clearing, so that a run refused for this reason has changed
    // no file.
    if (InputProblem(error)) return false;
    // The folder is checked before the file, so a missing folder is named as such instead of
    // showing up as a failed open.
    for (const std::string* file : {&options_.sheet, &options_.contact})
        if (!file->empty() && (FolderProblem(*file, error) || WriteProblem(*file, error))) return false;
    // Rounding up keeps the step at 1 or more: 5 expected frames give 16 / 12 = 1, and 100 give
    // 111 / 12 = 9.
    if (!options_.contact.empty()) {
        // About a dozen cells over the run; a run of unknown length gets one every 25 frames.
        const uint64_t every = options_.every != 0 ? options_.every
                               : expectedFrames > 0 ? (expectedFrames + 11) / 12
                                                    : 25;
        contact_ = std::make_unique<ContactSheet>(every, SheetBackdrop());
    }
    if (options_.out.empty()) return true;
    if (IsVideoOutName(options_.out)) {
#if QELI_HOST_VIDEO
        // The sound is settled before the writer opens, because Open is handed the track, or null
        // when none is carried.
        OpenSound(source);
        video_ = std::make_unique<VideoWriter>();
        video_->SetEncoding(VideoEncoding{options_.codec, options_.quality});
        return video_->Open(options_.out, source.Width(), source.Height(), source.OutputTimeBase(),
                            source.OutputFrameRate(), error, sound_.get());
#else
        *error = "video files need the Linux build of ffgl_host";
        return false;
#endif
    }
#if QELI_HOST_VIDEO
    if (source.IsVideo() && AudioTrack::HasSound(options_.inputs[0])) soundSummary_ = "sound: none in pictures";
#endif
    singleFile_ = EndsWithPng(options_.out);
    if (singleFile_) {
        // An unknown length, 0, is refused as well. With --frames 1, ExpectedFrames gives 1 even
        // for a video that declares no length.
        if (expectedFrames != 1) {
            *error = source.IsVideo() ? "--out names one .png file but the input is a video (give --frames 1, "
                                        "a folder, .mp4 or .mkv)"
                                      : "--out names one .png file but " + std::to_string(expectedFrames) +
                                            " frames were asked for";
            return false;
        }
        return !FolderProblem(options_.out, error) && !WriteProblem(options_.out, error);
    }
    std::error_code ec;
    std::filesystem::create_directories(Utf8Path(options_.out), ec);
    if (ec) {
        *error = "cannot create '" + options_.out + "': " + ec.message();
        return false;
    }
    // Clearing goes first, so an old frame_0000.png is gone when the probe runs; the probe then
    // creates the file and removes it again, which shows that new files can be made here.
    return ClearFolder(error) && !WriteProblem(PathUtf8(Utf8Path(options_.out) / "frame_0000.png"), error);
}

std::string FrameOutputs::SoundSummary() const {
#if QELI_HOST_VIDEO
    // A carried track describes itself; soundSummary_ is filled only where no sound is carried.
    if (sound_) return sound_->Summary();
#endif
    return soundSummary_;
}

#if QELI_HOST_VIDEO

// A sound that cannot be carried costs the video nothing: it is left out with one line.
void FrameOutputs::OpenSound(const FrameSource& source) {
    if (!source.IsVideo()) return;
    if (options_.noAudio) {
        // Asked first, so that the summary does not claim to leave out a sound the input never
        // had.
        if (AudioTrack::HasSound(options_.inputs[0])) soundSummary_ = "sound: left out (--no-audio)";
        return;
    }
    const std::string& input = options_.inputs[0];
    // --fps re-times the frames; a sound cannot follow a picture played at another speed.
    if (options_.fpsGiven && AudioTrack::HasSound(input)) {
        const Rational rate = source.VideoFrameRate();
        // A numerator of zero or less means no steady rate is known. The 0.0 it leaves counts
        // below as changed timing, since the speeds cannot be shown to match.
        const double own = rate.num > 0 ? static_cast<double>(rate.num) / rate.den : 0.0;
        // The tolerance is one part in ten thousand: --fps 29.97 matches a 30000/1001 video (off
        // by about 1e-6), while --fps 30 is off by 1e-3 and drops the sound.
        if (own <= 0.0 || std::fabs(options_.fps / own - 1.0) > 1e-4) {
            char text[160];
            if (own > 0.0)
                std::snprintf(text, sizeof text, "--fps %g plays its %g fps video at %.3g times its speed", options_.fps,
                              own, options_.fps / own);
            else
                std::snprintf(text, sizeof text, "--fps %g re-times a video of no steady frame rate", options_.fps);
            notes_.push_back("the sound of '" + input + "' is left out: " + text +
                             ", and the sound cannot follow (leave out --fps to keep the video's own timing)");
            soundSummary_ = "sound: left out (--fps changes the video's timing)";
            return;
        }
    }
    auto sound = std::make_unique<AudioTrack>();
    std::string reason;
    // Only a ready track that starts in time is moved into sound_. The other outcomes leave it
    // null and the render goes on without sound.
    switch (sound->Open(input, options_.start, options_.out, &reason)) {
        case AudioTrack::Opened::kReady: {
            // A sound that starts after the video ends has nothing to give the output.
            const double soundStart = sound->FirstSoundSeconds();
            const double videoEnd = source.VideoEndSeconds();
            // Both times must be known for the sound to be dropped: a negative start, or an end of
            // zero or less such as the -1.0 of VideoEndSeconds, keeps the track.
            if (soundStart >= 0.0 && videoEnd > 0.0 && soundStart >= videoEnd) {
                char text[128];
                std::snprintf(text, sizeof text, "' starts at %.3f s, after its video ends at %.3f s: it is left out",
                              soundStart, videoEnd);
                notes_.push_back("the sound of '" + input + text);
                soundSummary_ = "sound: left out (it starts after the video ends)";
                break;
            }
            sound_ = std::move(sound);
            break;
        }
        case AudioTrack::Opened::kNone:
            soundSummary_ = "sound: none in the input";
            break;
        case AudioTrack::Opened::kUnusable:
            notes_.push_back("the sound of '" + input + "' cannot be used (" + reason +
                             "); the video is rendered without it");
            soundSummary_ = "sound: left out (cannot be decoded)";
            break;
    }
}

#endif

bool FrameOutputs::Add(uint64_t frame, const FrameSource& source, const Image& output, std::string* error) {
    // Each frame replaces the pair, so Finish finds the last one here. They are copies because the
    // source may replace its picture on the next Advance.
    if (!options_.sheet.empty()) {
        lastInput_ = source.Picture();
        lastOutput_ = output;
    }
    if (contact_ && contact_->Wants(frame)) contact_->Add(source.Picture(), output, source.HostTime());
#if QELI_HOST_VIDEO
    // The time of the first frame is known only once it has been read, so OpenSound cannot set it;
    // it has to be set before that frame reaches the writer.
    if (sound_ && frame == 0) sound_->SetOrigin(source.FirstFrameSeconds());
    if (video_) return video_->WriteFrame(output, source.OutputPts(), error);
#endif
    if (options_.out.empty()) return true;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04llu.png", static_cast<unsigned long long>(frame));
    const std::string path = singleFile_ ? options_.out : PathUtf8(Utf8Path(options_.out) / name);
    // Counted before the write, so that a first frame that fails half-way still makes Abandon mark
    // the folder.
    ++framesWritten_;
    return options_.rawPng ? WritePngRaw(path, output, error) : WritePng(path, output, error);
}

bool FrameOutputs::Finish(std::string* error) {
#if QELI_HOST_VIDEO
    // If the video cannot be completed, neither sheet is written.
    if (video_ && !video_->Finish(error)) return false;
#endif
    // The input is shown at the output's size, so that the two can be compared.
    if (!options_.sheet.empty() && !lastOutput_.Empty()) {
        // Scaled while still premultiplied, so that colour hidden in transparent pixels does not
        // bleed into the edges; only then made straight.
        Image input = ToStraight(Resized(lastInput_, lastOutput_.width, lastOutput_.height));
        Image output = ToStraight(lastOutput_);
        if (SheetBackdrop() != Backdrop::kWhite) {
            input = OverBackdrop(input, SheetBackdrop());
            output = OverBackdrop(output, SheetBackdrop());
        }
        if (!WritePicture(options_.sheet, SideBySide(input, output), error)) return false;
    }
    // When no frame reached the contact sheet, no file is written for it.
    if (contact_ && contact_->Count() > 0 && !WritePng(options_.contact, contact_->Compose(), error)) return false;
    return true;
}

std::string FrameOutputs::Abandon(const std::string& reason) {
#if QELI_HOST_VIDEO
    // A writer exists only when --out is a video, so there is no frames folder to mark.
    if (video_) {
        video_->Abandon();
        return "; no video written";
    }
#endif
    // A single .png gets no marker, since --out then names a file and not a folder that could hold
    // one.
    if (framesWritten_ > 0 && !singleFile_) {
        const std::filesystem::path marker = Utf8Path(options_.out) / "INCOMPLETE.txt";
        std::ofstream(marker, std::ios::binary) << reason << "\n";
        return "; the frames written so far are marked by " + PathUtf8(marker);
    }
    return "";
}
