/*
 * Supplies one input picture per output frame, from stills, a video, a subject moved over a
 * backdrop or a generated test picture. Open settles the kind of source, the output size and the
 * textures. Advance must then run for an index before Picture, HostTime or OutputPts is asked
 * about it, since they answer from what it left in index_, frame_ or movingFrame_. When following_
 * is set, the recorded time in followSeconds_ chooses the picture instead of the index.
 */
#include "ffgl_host/frame_source.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "media/fit_inside.h"
#include "media/input_files.h"

#if QELI_HOST_VIDEO
#include "media/video_output_formats.h"
#include "media/video_writer.h"

namespace {

// The video output's codec, when the run writes one.
const VideoOutputFormat* VideoOutput(const Options& options) {
    // The reason for a failed lookup is dropped: callers take null as no codec limits on the size,
    // whether the codec is unknown or no video is written.
    std::string unused;
    return IsVideoOutName(options.out) ? FindVideoOutput(options.out, options.codec, &unused) : nullptr;
}

}  // namespace
#endif

bool FrameSource::Open(const Options& options, std::string* error) {
    // Kept as a pointer and read by later calls, so the options must outlive this object.
    options_ = &options;
    // Every name is checked before any is read, so that a pipe or a device is refused
    // instead of waited on.
    for (const std::string* path : {&options.subject, &options.silhouette}) {
        if (path->empty()) continue;
        *error = InputFileProblem(*path);
        if (!error->empty()) return false;
    }
    for (const std::string& path : options.inputs) {
        *error = InputFileProblem(path);
        if (!error->empty()) return false;
    }
    for (const std::string& path : options.inputs) {
        // The first video decides the run: OpenVideo sets the size and the texture itself, nothing
        // further down is reached, and later inputs are not loaded.
        if (!IsStillName(path)) return OpenVideo(path, error);
        Image image;
        if (!LoadImageFile(path, &image, error, options.maxPixels)) return false;
        stills_.push_back(std::move(image));
    }
    width_ = options.width;
    height_ = options.height;
    // A width of 0 means no size was given. The first still then sets it for the whole run, or
    // 320x180 when there is none.
    if (width_ == 0) {
        width_ = stills_.empty() ? 320u : stills_[0].width;
        height_ = stills_.empty() ? 180u : stills_[0].height;
        FitSidesToCodec();
    } else if (!stills_.empty() && !options.stretch) {
        // A box, as for a video: the first picture's shape, as large as fits inside.
        FitInside(stills_[0].width, stills_[0].height, options.width, options.height, &width_, &height_,
                  BoxSideMultiple());
    }
    // Comes after the sizing, because subject frames are composed at width_ by height_. The stills
    // get no textures in this case, as the first one serves as the backdrop.
    if (!options.subject.empty()) return OpenSubject(error);
    // Leaves at least one still, which the modulo in Picture depends on.
    if (stills_.empty()) stills_.push_back(MakeTestPicture(width_, height_));
    for (const Image& image : stills_) {
        textures_.push_back(std::make_unique<InputTexture>());
        if (!textures_.back()->Upload(image, options.pad, options.pad, error)) return false;
    }
    return true;
}

// The subject over the first still (or over transparency), one input texture refilled
// every frame.
bool FrameSource::OpenSubject(std::string* error) {
    Image picture;
    if (!LoadImageFile(options_->subject, &picture, error, options_->maxPixels)) return false;
    subject_ = std::move(picture);
    if (!options_->silhouette.empty()) {
        Image silhouette;
        if (!LoadImageFile(options_->silhouette, &silhouette, error, options_->maxPixels)) return false;
        subject_ = CutOut(subject_, silhouette);
    }
    if (!options_->subjectPath.empty() && !ParseSubjectPath(options_->subjectPath, &path_)) {
        *error = "--path wants X0,X1,T0,T1 with T0 <= T1, got '" + options_->subjectPath + "'";
        return false;
    }
    // The texture made here stays unfilled until Advance composes a frame and uploads it to
    // textures_[0].
    moving_ = true;
    textures_.push_back(std::make_unique<InputTexture>());
    return true;
}

uint64_t FrameSource::ExpectedFrames() const {
    if (!video_) return options_->frames;
#if QELI_HOST_VIDEO
    const uint64_t declared = reader_.EstimatedFrames(options_->start);
    // A declared length caps --frames: with 100 declared, --frames 250 gives 100 and --frames 40
    // gives 40. When nothing is declared, --frames is taken as it is.
    if (options_->framesGiven) return declared == 0 ? options_->frames : std::min<uint64_t>(declared, options_->frames);
    return declared;
#else
    return 0;
#endif
}

FrameSource::Next FrameSource::Advance(uint64_t index, std::string* error) {
    // Stored first, because HostTime, called below for a moving subject, computes from it.
    index_ = index;
    if (following_ && index >= options_->frames) return Next::kEnd;
    // Has to come before the plain video read further down, which only takes the next frame and
    // cannot go to a recorded time.
    if (following_ && video_) return AdvanceToRecorded(error);
    if (moving_) {
        if (index >= options_->frames) return Next::kEnd;
        // Seconds since the start of the run, so a start time does not shift the subject's path:
        // frame 30 at 60 fps gives 0.5.
        const double t = following_ ? followSeconds_ : HostTime() - options_->startTime;
        movingFrame_ = MovingSubjectFrame(subject_, stills_.empty() ? Image() : stills_[0], path_, t, width_, height_);
        return textures_[0]->Upload(movingFrame_, options_->pad, options_->pad, error) ? Next::kFrame : Next::kError;
    }
    // Stills were uploaded in Open, so only the frame count is left to check.
    if (!video_) return index < options_->frames ? Next::kFrame : Next::kEnd;
#if QELI_HOST_VIDEO
    // Without --frames a video runs to its end; the default count of 1 must not stop it.
    if (options_->framesGiven && index >= options_->frames) return Next::kEnd;
    const VideoReader::Result result = reader_.Read(&frame_, error);
    if (result == VideoReader::Result::kEnd) return Next::kEnd;
    if (result == VideoReader::Result::kError) return Next::kError;
    // Kept as the zero point for OutputPts, so that a run starting in the middle of a video still
    // gives output stamps that begin at 0.
    if (index == 0) {
        firstPts_ = frame_.pts;
        firstSeconds_ = frame_.seconds;
    }
    return textures_[0]->Upload(frame_.picture, options_->pad, options_->pad, error) ? Next::kFrame : Next::kError;
#else
    (void)error;
    return Next::kEnd;
#endif
}

uint64_t FrameSource::PictureIndex() const {
    if (!following_) return index_;
    // Rounds to the nearest frame, so a recorded time slightly short of one still counts: 0.4999 s
    // at 60 fps is 29.994 and gives 30.
    const double counted = std::floor(followSeconds_ * options_->fps + 0.5);
    // Converting a negative double to an unsigned type is undefined, so times before the start
    // give picture 0.
    return counted > 0.0 ? static_cast<uint64_t>(counted) : 0u;
}

FrameSource::Next FrameSource::AdvanceToRecorded(std::string* error) {
#if QELI_HOST_VIDEO
    // Frame times on both sides come from the same stream: a millisecond is far closer
    // than any two frames.
    const double slack = 1e-3;
    // Reading only moves forward, so a recorded time before the held frame reopens the file. The
    // output size is set again, and clearing haveFrame_ makes the loop below read afresh.
    if (haveFrame_ && followSeconds_ < frame_.seconds - slack) {
        if (!reader_.Open(videoPath_, error)) return Next::kError;
        reader_.SetOutputSize(width_, height_);
        haveFrame_ = false;
    }
    bool fresh = false;
    // Stops at the first frame not earlier than the wanted time, less the slack. With frames at
    // 0.00, 0.04 and 0.08 s, a time of 0.0405 takes 0.04 and a time of 0.05 takes 0.08.
    while (!haveFrame_ || frame_.seconds < followSeconds_ - slack) {
        VideoFrame next;
        const VideoReader::Result result = reader_.Read(&next, error);
        if (result == VideoReader::Result::kError) return Next::kError;
        if (result == VideoReader::Result::kEnd) {
            // Past the end of the video the last frame is held; only a stream that gave no frame
            // at all ends the run.
            if (!haveFrame_) return Next::kEnd;
            break;
        }
        frame_ = std::move(next);
        haveFrame_ = fresh = true;
    }
    if (index_ == 0) {
        firstPts_ = frame_.pts;
        firstSeconds_ = frame_.seconds;
    }
    // A repeated frame is already in the texture, so its upload is skipped, except at index 0.
    if (!fresh && index_ > 0) return Next::kFrame;
    return textures_[0]->Upload(frame_.picture, options_->pad, options_->pad, error) ? Next::kFrame : Next::kError;
#else
    (void)error;
    return Next::kEnd;
#endif
}

// What the sides of a size fitted into --size are multiples of: even, as 4:2:0 video
// needs, or the video output codec's own step.
uint32_t FrameSource::BoxSideMultiple() const {
#if QELI_HOST_VIDEO
    const VideoOutputFormat* format = VideoOutput(*options_);
    // A codec step of 1 still gives even sides, and a step of 4 gives 4.
    return format != nullptr ? std::max(2u, format->sideMultiple) : 2u;
#else
    return 2u;
#endif
}

// Some codecs cannot take every size (H.264 in 4:2:0 an odd side, HAP's 4x4 blocks a side
// that is no multiple of 4). A size the user chose is kept (and refused by the writer); one
// that only came from the input is fitted inside itself as --size would.
void FrameSource::FitSidesToCodec() {
#if QELI_HOST_VIDEO
    const VideoOutputFormat* format = VideoOutput(*options_);
    if (format == nullptr || TakesSize(*format, width_, height_)) return;
    // Fitted into separate variables, because the note below needs the old size as well as the new
    // one.
    uint32_t width = 0, height = 0;
    FitInside(width_, height_, width_, height_, &width, &height, format->sideMultiple);
    notes_.push_back("the picture is " + std::to_string(width_) + "x" + std::to_string(height_) + "; " +
                     format->label + " needs " + SidesRule(*format) + ", so the video is " + std::to_string(width) +
                     "x" + std::to_string(height));
    width_ = width;
    height_ = height;
#endif
}

const Image& FrameSource::Picture() const {
    if (moving_) return movingFrame_;
#if QELI_HOST_VIDEO
    if (video_) return frame_.picture;
#endif
    // When there are more frames than stills they start over: with 3 stills, index 4 shows
    // stills_[1].
    return stills_[PictureIndex() % stills_.size()];
}

std::vector<std::string> FrameSource::ReadingNotes() const {
#if QELI_HOST_VIDEO
    if (video_) return reader_.ReadingNotes();
#endif
    return {};
}

double FrameSource::HostTime() const {
#if QELI_HOST_VIDEO
    // A video keeps its own frame times unless --fps is given. Otherwise time is counted from the
    // index: frame 45 at 30 fps is 1.5 s after startTime.
    if (video_ && !options_->fpsGiven) return options_->startTime + frame_.seconds;
#endif
    return options_->startTime + static_cast<double>(index_) / options_->fps;
}

#if QELI_HOST_VIDEO

Rational FrameSource::OutputTimeBase() const {
    if (video_ && !options_->fpsGiven) return reader_.TimeBase();
    const Rational rate = RateAsRational(options_->fps);
    // The rate turned over, so that one tick is one frame: 30000/1001 fps gives a time base of
    // 1001/30000 s.
    return {rate.den, rate.num};
}

Rational FrameSource::OutputFrameRate() const {
    // A video that states no rate falls through to the fps option.
    if (video_ && !options_->fpsGiven && reader_.FrameRate().num > 0) return reader_.FrameRate();
    return RateAsRational(options_->fps);
}

double FrameSource::VideoEndSeconds() const { return video_ ? reader_.DeclaredEndSeconds() : -1.0; }

Rational FrameSource::VideoFrameRate() const { return video_ ? reader_.FrameRate() : Rational{0, 1}; }

int64_t FrameSource::OutputPts() const {
    // Must choose by the same condition as OutputTimeBase, or stamps and ticks would not match.
    // With a first stamp of 9000, a frame at 12000 is written at 3000.
    return video_ && !options_->fpsGiven ? frame_.pts - firstPts_ : static_cast<int64_t>(index_);
}

bool FrameSource::OpenVideo(const std::string& path, std::string* error) {
    video_ = true;
    videoPath_ = path;
    // Set before Open, so that the limit is in place when the file is first read.
    reader_.SetMaxPixels(options_->maxPixels);
    if (!reader_.Open(path, error)) return false;
    width_ = reader_.SourceWidth();
    height_ = reader_.SourceHeight();
    const Rational aspect = reader_.PixelAspect();
    if (aspect.num != aspect.den)
        notes_.push_back("'" + path + "' has pixels of " + std::to_string(aspect.num) + ":" +
                         std::to_string(aspect.den) + ", not square: it is drawn at its display shape, " +
                         std::to_string(width_) + "x" + std::to_string(height_));
    if (options_->width != 0) {
        // A box: the video fits inside it, with sides every output's codec can take.
        FitInside(width_, height_, options_->width, options_->height, &width_, &height_, BoxSideMultiple());
        reader_.SetOutputSize(width_, height_);
    } else {
        // May change width_ and height_, so the reader is told the output size only afterwards.
        FitSidesToCodec();
        reader_.SetOutputSize(width_, height_);
    }
    if (options_->startGiven && !reader_.SeekTo(options_->start, error)) return false;
    textures_.push_back(std::make_unique<InputTexture>());
    return true;
}

#else

bool FrameSource::OpenVideo(const std::string& path, std::string* error) {
    *error = "'" + path + "' is a video; video needs the Linux build of ffgl_host";
    return false;
}

#endif
