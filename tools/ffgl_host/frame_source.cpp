#include "ffgl_host/frame_source.h"

#include <algorithm>
#include <string>

#if QELI_HOST_VIDEO
#include "media/video_writer.h"
#endif

bool FrameSource::Open(const Options& options, std::string* error) {
    options_ = &options;
    for (const std::string& path : options.inputs) {
        if (!IsStillName(path)) return OpenVideo(path, error);
        Image image;
        if (!LoadImageFile(path, &image, error)) return false;
        stills_.push_back(std::move(image));
    }
    width_ = options.width;
    height_ = options.height;
    if (width_ == 0) {
        width_ = stills_.empty() ? 320u : stills_[0].width;
        height_ = stills_.empty() ? 180u : stills_[0].height;
        EvenSidesForH264();
    }
    if (!options.subject.empty()) return OpenSubject(error);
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
    if (!LoadImageFile(options_->subject, &picture, error)) return false;
    subject_ = std::move(picture);
    if (!options_->silhouette.empty()) {
        Image silhouette;
        if (!LoadImageFile(options_->silhouette, &silhouette, error)) return false;
        subject_ = CutOut(subject_, silhouette);
    }
    if (!options_->subjectPath.empty() && !ParseSubjectPath(options_->subjectPath, &path_)) {
        *error = "--path wants X0,X1,T0,T1 with T0 <= T1, got '" + options_->subjectPath + "'";
        return false;
    }
    moving_ = true;
    textures_.push_back(std::make_unique<InputTexture>());
    return true;
}

uint64_t FrameSource::ExpectedFrames() const {
    if (!video_) return options_->frames;
#if QELI_HOST_VIDEO
    const uint64_t declared = reader_.EstimatedFrames(options_->start);
    if (options_->framesGiven) return declared == 0 ? options_->frames : std::min<uint64_t>(declared, options_->frames);
    return declared;
#else
    return 0;
#endif
}

FrameSource::Next FrameSource::Advance(uint64_t index, std::string* error) {
    index_ = index;
    if (moving_) {
        if (index >= options_->frames) return Next::kEnd;
        movingFrame_ = MovingSubjectFrame(subject_, stills_.empty() ? Image() : stills_[0], path_, HostTime() - options_->startTime,
                                          width_, height_);
        return textures_[0]->Upload(movingFrame_, options_->pad, options_->pad, error) ? Next::kFrame : Next::kError;
    }
    if (!video_) return index < options_->frames ? Next::kFrame : Next::kEnd;
#if QELI_HOST_VIDEO
    if (options_->framesGiven && index >= options_->frames) return Next::kEnd;
    const VideoReader::Result result = reader_.Read(&frame_, error);
    if (result == VideoReader::Result::kEnd) return Next::kEnd;
    if (result == VideoReader::Result::kError) return Next::kError;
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

// H.264 in 4:2:0 cannot hold an odd side. A size the user chose is kept (and refused by
// the writer); one that only came from the input is fitted inside itself as --size would.
void FrameSource::EvenSidesForH264() {
#if QELI_HOST_VIDEO
    if (!IsH264OutName(options_->out) || (width_ % 2u == 0 && height_ % 2u == 0)) return;
    uint32_t width = 0, height = 0;
    FitInside(width_, height_, width_, height_, &width, &height);
    notes_.push_back("the picture is " + std::to_string(width_) + "x" + std::to_string(height_) +
                     "; H.264 needs even sides, so the video is " + std::to_string(width) + "x" +
                     std::to_string(height));
    width_ = width;
    height_ = height;
#endif
}

const Image& FrameSource::Picture() const {
    if (moving_) return movingFrame_;
#if QELI_HOST_VIDEO
    if (video_) return frame_.picture;
#endif
    return stills_[index_ % stills_.size()];
}

double FrameSource::HostTime() const {
#if QELI_HOST_VIDEO
    if (video_ && !options_->fpsGiven) return options_->startTime + frame_.seconds;
#endif
    return options_->startTime + static_cast<double>(index_) / options_->fps;
}

#if QELI_HOST_VIDEO

Rational FrameSource::OutputTimeBase() const {
    if (video_ && !options_->fpsGiven) return reader_.TimeBase();
    const Rational rate = RateAsRational(options_->fps);
    return {rate.den, rate.num};
}

Rational FrameSource::OutputFrameRate() const {
    if (video_ && !options_->fpsGiven && reader_.FrameRate().num > 0) return reader_.FrameRate();
    return RateAsRational(options_->fps);
}

int64_t FrameSource::OutputPts() const {
    return video_ && !options_->fpsGiven ? frame_.pts - firstPts_ : static_cast<int64_t>(index_);
}

bool FrameSource::OpenVideo(const std::string& path, std::string* error) {
    video_ = true;
    if (!reader_.Open(path, error)) return false;
    width_ = reader_.SourceWidth();
    height_ = reader_.SourceHeight();
    if (options_->width != 0) {
        FitInside(width_, height_, options_->width, options_->height, &width_, &height_);
        reader_.SetOutputSize(width_, height_);
    } else {
        EvenSidesForH264();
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
