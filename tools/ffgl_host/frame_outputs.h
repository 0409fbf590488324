// Where an ffgl_host run's frames go: PNG frames or one PNG, a video file (Linux build),
// the side-by-side sheet of the last frame and the contact sheet. Everything is checked
// and opened before the first frame, so that a place that cannot be written fails the run
// before any work, and no output may be one of the run's inputs; a folder of frames is
// cleared of an earlier run's frames. A run that fails part-way removes its video or marks
// its folder of frames. A video output carries the input video's sound unless asked not
// to (or --fps changes the video's timing, or the sound starts after the video ends);
// pictures have none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/contact_sheet.h"
#include "ffgl_host/frame_source.h"
#include "ffgl_host/ffgl_host_options.h"
#include "media/image_io.h"

#if QELI_HOST_VIDEO
#include "media/video_writer.h"
#endif

class FrameOutputs {
public:
    // `options` must outlive this object.
    explicit FrameOutputs(const Options& options) : options_(options) {}

    // Checks and opens every output for a run of about `expectedFrames` (0: unknown).
    bool Open(const FrameSource& source, uint64_t expectedFrames, std::string* error);

    // What became of the input's sound, for the run's summary ("" when there is nothing
    // to say), and what the user is told at once, one line each.
    std::string SoundSummary() const;
    const std::vector<std::string>& Notes() const { return notes_; }

    // Whether any output wants the frames' pictures read back.
    bool NeedsPicture() const { return !options_.out.empty() || !options_.sheet.empty() || contact_ != nullptr; }

    // One frame's output (premultiplied) with its input; false when it could not be written.
    bool Add(uint64_t frame, const FrameSource& source, const Image& output, std::string* error);

    // Completes every output after the last frame.
    bool Finish(std::string* error);

    // After a failure part-way: removes the video or marks a folder of frames with
    // INCOMPLETE.txt holding `reason`. Returns what was done, as the end of a message.
    std::string Abandon(const std::string& reason);

private:
    bool InputProblem(std::string* error) const;
    bool ClearFolder(std::string* error);
    Backdrop SheetBackdrop() const;

    const Options& options_;
    bool singleFile_ = false;
    uint64_t framesWritten_ = 0;
    Image lastInput_, lastOutput_;
    std::unique_ptr<ContactSheet> contact_;
    std::string soundSummary_;
    std::vector<std::string> notes_;
#if QELI_HOST_VIDEO
    void OpenSound(const FrameSource& source);

    std::unique_ptr<AudioTrack> sound_;  // outlives the writer, which writes through it
    std::unique_ptr<VideoWriter> video_;
#endif
};

// The folder a file is to be written in must exist before a long render starts: true,
// with the reason, when it does not.
bool FolderProblem(const std::string& file, std::string* error);
