#include "ffgl_host/frame_outputs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

bool FolderProblem(const std::string& file, std::string* error) {
    const std::filesystem::path parent = Utf8Path(file).parent_path();
    if (parent.empty()) return false;
    std::error_code ec;
    if (std::filesystem::is_directory(parent, ec)) return false;
    *error = "cannot write '" + file + "': no folder '" + PathUtf8(parent) + "'";
    return true;
}

bool FrameOutputs::Open(const FrameSource& source, uint64_t expectedFrames, std::string* error) {
    for (const std::string* file : {&options_.sheet, &options_.contact})
        if (!file->empty() && FolderProblem(*file, error)) return false;
    if (!options_.contact.empty()) {
        // About a dozen cells over the run; a run of unknown length gets one every 25 frames.
        const uint64_t every = options_.every != 0 ? options_.every
                               : expectedFrames > 0 ? (expectedFrames + 11) / 12
                                                    : 25;
        contact_ = std::make_unique<ContactSheet>(every);
    }
    if (options_.out.empty()) return true;
    if (IsVideoOutName(options_.out)) {
#if QELI_HOST_VIDEO
        OpenSound(source);
        video_ = std::make_unique<VideoWriter>();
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
        if (expectedFrames != 1) {
            *error = source.IsVideo() ? "--out names one .png file but the input is a video (give --frames 1, "
                                        "a folder, .mp4 or .mkv)"
                                      : "--out names one .png file but " + std::to_string(expectedFrames) +
                                            " frames were asked for";
            return false;
        }
        return !FolderProblem(options_.out, error);
    }
    std::error_code ec;
    std::filesystem::create_directories(Utf8Path(options_.out), ec);
    if (ec) {
        *error = "cannot create '" + options_.out + "': " + ec.message();
        return false;
    }
    return true;
}

#if QELI_HOST_VIDEO

// A sound that cannot be carried costs the video nothing: it is left out with one line.
void FrameOutputs::OpenSound(const FrameSource& source) {
    if (!source.IsVideo()) return;
    if (options_.noAudio) {
        if (AudioTrack::HasSound(options_.inputs[0])) soundSummary_ = "sound: left out (--no-audio)";
        return;
    }
    auto sound = std::make_unique<AudioTrack>();
    std::string reason;
    switch (sound->Open(options_.inputs[0], options_.start, options_.out, &reason)) {
        case AudioTrack::Opened::kReady:
            soundSummary_ = sound->Summary();
            sound_ = std::move(sound);
            break;
        case AudioTrack::Opened::kNone:
            soundSummary_ = "sound: none in the input";
            break;
        case AudioTrack::Opened::kUnusable:
            notes_.push_back("the sound of '" + options_.inputs[0] + "' cannot be used (" + reason +
                             "); the video is rendered without it");
            soundSummary_ = "sound: left out (cannot be decoded)";
            break;
    }
}

#endif

bool FrameOutputs::Add(uint64_t frame, const FrameSource& source, const Image& output, std::string* error) {
    if (!options_.sheet.empty()) {
        lastInput_ = source.Picture();
        lastOutput_ = output;
    }
    if (contact_ && contact_->Wants(frame)) contact_->Add(source.Picture(), output, source.HostTime());
#if QELI_HOST_VIDEO
    if (sound_ && frame == 0) sound_->SetOrigin(source.FirstFrameSeconds());
    if (video_) return video_->WriteFrame(output, source.OutputPts(), error);
#endif
    if (options_.out.empty()) return true;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04llu.png", static_cast<unsigned long long>(frame));
    const std::string path = singleFile_ ? options_.out : PathUtf8(Utf8Path(options_.out) / name);
    ++framesWritten_;
    return options_.rawPng ? WritePngRaw(path, output, error) : WritePng(path, output, error);
}

bool FrameOutputs::Finish(std::string* error) {
#if QELI_HOST_VIDEO
    if (video_ && !video_->Finish(error)) return false;
#endif
    // The input is shown at the output's size, so that the two can be compared.
    if (!options_.sheet.empty() && !lastOutput_.Empty() &&
        !WritePicture(options_.sheet,
                      SideBySide(ToStraight(Resized(lastInput_, lastOutput_.width, lastOutput_.height)),
                                 ToStraight(lastOutput_)),
                      error))
        return false;
    if (contact_ && contact_->Count() > 0 && !WritePng(options_.contact, contact_->Compose(), error)) return false;
    return true;
}

std::string FrameOutputs::Abandon(const std::string& reason) {
#if QELI_HOST_VIDEO
    if (video_) {
        video_->Abandon();
        return "; no video written";
    }
#endif
    if (framesWritten_ > 0 && !singleFile_) {
        const std::filesystem::path marker = Utf8Path(options_.out) / "INCOMPLETE.txt";
        std::ofstream(marker, std::ios::binary) << reason << "\n";
        return "; the frames written so far are marked by " + PathUtf8(marker);
    }
    return "";
}
