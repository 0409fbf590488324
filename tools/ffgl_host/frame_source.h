// Where an ffgl_host run's pictures come from: stills (cycled in order, or the generated
// test picture), or the frames of one video file (Linux build). It holds the input
// textures, so it must be opened and dropped while the GL context is current. Frame by
// frame it gives the picture, the textures, the time sent to the plug-in and, for video
// output, the frame's timestamp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/host_frame.h"
#include "ffgl_host/ffgl_host_options.h"
#include "media/image_io.h"
#include "media/moving_subject.h"

#ifndef QELI_HOST_VIDEO
#define QELI_HOST_VIDEO 0
#endif
#if QELI_HOST_VIDEO
#include "media/video_reader.h"
#endif

class FrameSource {
public:
    enum class Next { kFrame, kEnd, kError };

    // Reads the stills or opens the video and settles the output size. Every failure here
    // is bad input. `options` must outlive this object.
    bool Open(const Options& options, std::string* error);

    bool IsVideo() const { return video_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

    // What the run changed on its own and tells the user, one line each.
    const std::vector<std::string>& Notes() const { return notes_; }

    // Frames the run will make; 0 when a video does not say how long it is.
    uint64_t ExpectedFrames() const;

    // Moves to frame `index` (0, 1, 2 ... in turn): kEnd after the last, kError with a
    // reason when a video's data is damaged or cut short.
    Next Advance(uint64_t index, std::string* error);

    // Replaying recorded moves: the next Advance takes the input's picture at `seconds` on
    // its own clock (a video's frame shown then, a still counted at --fps, the generated
    // clip at that time) instead of the next one in turn. A video shorter than that holds
    // its last picture; one that went back (a looped clip) is read again from its start.
    void FollowRecordedInput(double seconds) {
        following_ = true;
        followSeconds_ = seconds;
    }

    // The current frame's picture (straight alpha) and the texture of its input k.
    const Image& Picture() const;
    ffgl::Texture* Texture(uint32_t k) { return textures_[(PictureIndex() + k) % textures_.size()]->Describe(); }

    // The time sent to the plug-in: --start-time plus the stream's own time, or the frame
    // counted at --fps.
    double HostTime() const;

    // What was wrong with a video, once it has been read to its end (see VideoReader);
    // empty for pictures and for a file that read cleanly.
    std::vector<std::string> ReadingNotes() const;

#if QELI_HOST_VIDEO
    // Output timestamps start at 0 and keep the input's spacing (or --fps's).
    Rational OutputTimeBase() const;
    Rational OutputFrameRate() const;
    int64_t OutputPts() const;
    // Where the first frame is in the video's own time, once it has been read.
    double FirstFrameSeconds() const { return firstSeconds_; }
    // Where the container says the video ends (seconds from the file's start; negative
    // when it does not say) and its average frame rate (0/1 when unknown).
    double VideoEndSeconds() const;
    Rational VideoFrameRate() const;

#endif

private:
    bool OpenVideo(const std::string& path, std::string* error);
    bool OpenSubject(std::string* error);
    void FitSidesToCodec();
    uint64_t PictureIndex() const;
    Next AdvanceToRecorded(std::string* error);
    uint32_t BoxSideMultiple() const;

#if QELI_HOST_VIDEO
    VideoReader reader_;
    VideoFrame frame_;
    int64_t firstPts_ = 0;
    double firstSeconds_ = 0.0;
    std::string videoPath_;
    bool haveFrame_ = false;
#endif
    bool following_ = false;
    double followSeconds_ = 0.0;
    const Options* options_ = nullptr;
    bool video_ = false;
    std::vector<Image> stills_;
    bool moving_ = false;  // a generated moving-subject clip
    Image subject_;
    SubjectPath path_;
    Image movingFrame_;
    std::vector<std::unique_ptr<InputTexture>> textures_;
    uint32_t width_ = 0, height_ = 0;
    uint64_t index_ = 0;
    std::vector<std::string> notes_;
};
