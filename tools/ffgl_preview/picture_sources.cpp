/*
 * Turns the preview's options into one opened source of pictures, chosen in a fixed order: a
 * camera, then a lone input that is not named like a still, then a moving subject, then stills or
 * the test picture. Video and camera sources pass on what a VideoReader decodes, with its times;
 * the other two count pictures and divide by the frame rate. After opening, the caller reads until
 * the pass ends, then rewinds and reads again. The sources keep their position without a lock, so
 * one thread at a time may read or rewind.
 */
#include "ffgl_preview/picture_sources.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

extern "C" {
#include <libavdevice/avdevice.h>
}

#include "media/file_names.h"
#include "media/input_files.h"
#include "media/moving_subject.h"
#include "media/video_reader.h"

namespace {

// A video file, played from --start to its end and again from --start: each pass reopens
// the file, which every container and codec allows, seekable or not.
class VideoFileSource : public PictureSource {
public:
    // Needs at least one input. The pixel limit is set before the file is opened and the output
    // size after, since that is worked out from the size the opened file reports. The final seek
    // makes the first Read start at --start.
    bool Open(const PreviewOptions& options, std::string* error) {
        path_ = options.inputs[0];
        start_ = options.start;
        fpsGiven_ = options.fpsGiven;
        maxPixels_ = options.maxPixels;
        reader_.SetMaxPixels(maxPixels_);
        if (!reader_.Open(path_, error)) return false;
        width_ = reader_.SourceWidth();
        height_ = reader_.SourceHeight();
        // A width of 0 means no size was asked for, and the file's own size stays.
        if (options.width != 0) FitInside(width_, height_, options.width, options.height, &width_, &height_);
        reader_.SetOutputSize(width_, height_);
        return reader_.SeekTo(start_, error);
    }

    Result Read(TimedPicture* picture, std::string* error) override {
        VideoFrame frame;
        switch (reader_.Read(&frame, error)) {
            case VideoReader::Result::kFrame: break;
            case VideoReader::Result::kEnd: return Result::kEnd;
            case VideoReader::Result::kError: return Result::kError;
        }
        // The decoded picture is moved out of the local frame into a shared const image, so the
        // reading thread and the drawing thread can both hold it and the last one frees it.
        picture->picture = std::make_shared<const Image>(std::move(frame.picture));
        picture->seconds = frame.seconds;
        return Result::kPicture;
    }

    // Repeats the set-up of Open from the values kept there. The output size is not worked out
    // anew, so pictures keep the size Width() and Height() announced, in each pass.
    bool Rewind(std::string* error) override {
        reader_.SetMaxPixels(maxPixels_);
        if (!reader_.Open(path_, error)) return false;
        reader_.SetOutputSize(width_, height_);
        return reader_.SeekTo(start_, error);
    }

    // Giving --fps switches the stream's times off for a scripted run: Playback then counts frames
    // instead, so at --fps 25 frame 50 is sent as 2.0 seconds whatever the file says.
    bool HasOwnTimes() const override { return !fpsGiven_; }

private:
    VideoReader reader_;
    std::string path_;
    double start_ = 0.0;
    bool fpsGiven_ = false;
    uint64_t maxPixels_ = kDefaultMaxPixels;
};

// A V4L2 camera through libavdevice: its pictures in the order it delivers them.
class CameraSource : public PictureSource {
public:
    bool Open(const PreviewOptions& options, std::string* error) {
        // With an error code the test does not throw; a path that cannot be examined counts as
        // absent and gets the same message.
        std::error_code ec;
        if (!std::filesystem::exists(Utf8Path(options.camera), ec)) {
            *error = "cannot open camera '" + options.camera + "': no such device";
            return false;
        }
        // FFmpeg finds the "v4l2" input by name only after its devices are registered, so this has
        // to come before Open. Registering again for a later source does no harm.
        avdevice_register_all();
        reader_.SetMaxPixels(options.maxPixels);
        // The reader's reason goes into a string of its own, so that the message can put the
        // camera's name in front of it.
        std::string reason;
        if (!reader_.Open(options.camera, &reason, "v4l2")) {
            *error = "cannot open camera '" + options.camera + "': " + reason;
            return false;
        }
        width_ = reader_.SourceWidth();
        height_ = reader_.SourceHeight();
        if (options.width != 0) FitInside(width_, height_, options.width, options.height, &width_, &height_);
        reader_.SetOutputSize(width_, height_);
        return true;
    }

    Result Read(TimedPicture* picture, std::string* error) override {
        VideoFrame frame;
        switch (reader_.Read(&frame, error)) {
            case VideoReader::Result::kFrame: break;
            // A camera has no last picture to loop from, so the end of its stream becomes an error
            // with a reason and Read never gives kEnd here.
            case VideoReader::Result::kEnd:
                *error = "the camera stopped sending pictures";
                return Result::kError;
            case VideoReader::Result::kError: return Result::kError;
        }
        picture->picture = std::make_shared<const Image>(std::move(frame.picture));
        picture->seconds = frame.seconds;
        return Result::kPicture;
    }

    bool Rewind(std::string* error) override {
        error->clear();
        return false;
    }

    bool IsLive() const override { return true; }

private:
    VideoReader reader_;
};

// Stills, one after another at --fps, over and over; a single picture simply stays.
class StillsSource : public PictureSource {
public:
    // The frame rate must be above zero, as Read divides by it. The size is assigned in the body
    // because the fields belong to the base class.
    StillsSource(std::vector<std::shared_ptr<const Image>> stills, uint32_t width, uint32_t height, double fps)
        : stills_(std::move(stills)), fps_(fps) {
        width_ = width;
        height_ = height;
    }

    Result Read(TimedPicture* picture, std::string* /*error*/) override {
        if (next_ >= stills_.size()) return Result::kEnd;
        picture->picture = stills_[next_];
        // The time follows from the index: at 25 pictures a second the fourth still (index 3)
        // comes at 0.12 seconds. It starts from 0 again after Rewind; the rising timeline is made
        // by PicturePump.
        picture->seconds = static_cast<double>(next_) / fps_;
        ++next_;
        return Result::kPicture;
    }

    bool Rewind(std::string* error) override {
        error->clear();
        next_ = 0;
        // For one still the answer is false with an empty error, which tells the caller that the
        // picture stays, not that looping failed.
        return stills_.size() > 1;
    }

private:
    std::vector<std::shared_ptr<const Image>> stills_;
    double fps_;
    size_t next_ = 0;
};

// The generated clip: the subject rests, crosses the frame and rests again for as long as
// it waited at the start (half a second at least), frames made at --fps, then anew.
class SubjectSource : public PictureSource {
public:
    SubjectSource(Image subject, Image background, SubjectPath path, uint32_t width, uint32_t height, double fps)
        : subject_(std::move(subject)), background_(std::move(background)), path_(path), fps_(fps) {
        width_ = width;
        height_ = height;
        // A start at 1 s and a stop at 3 s give 3 + 1 = 4 seconds, or 240 frames at 60 a second. A
        // start at 0 and a stop at 0.2 give 0.7, raised to 1 second. A part of a frame is rounded
        // up, so the closing rest is not cut short.
        const double period = std::max(1.0, path_.stopTime + std::max(0.5, path_.startTime));
        frames_ = static_cast<uint64_t>(std::ceil(period * fps_));
    }

    Result Read(TimedPicture* picture, std::string* /*error*/) override {
        if (next_ >= frames_) return Result::kEnd;
        // Taken from the frame number rather than summed up, so rounding does not build up and the
        // times are the same in each pass. The frame is drawn on the thread that calls Read.
        const double t = static_cast<double>(next_) / fps_;
        picture->picture = std::make_shared<const Image>(MovingSubjectFrame(subject_, background_, path_, t, width_, height_));
        picture->seconds = t;
        ++next_;
        return Result::kPicture;
    }

    bool Rewind(std::string* error) override {
        error->clear();
        next_ = 0;
        return true;
    }

private:
    Image subject_, background_;
    SubjectPath path_;
    double fps_;
    uint64_t frames_ = 0;
    uint64_t next_ = 0;
};

}  // namespace

std::unique_ptr<PictureSource> OpenPictureSource(const PreviewOptions& options, std::string* error) {
    // Every name is checked before any is read: a pipe, a device or a folder given as a
    // file is refused instead of waited on (a video is read again for every loop).
    for (const std::string* path : {&options.subject, &options.silhouette}) {
        // The check's answer is stored and tested in one go: an empty one means the name passed,
        // and otherwise the error is already filled in. An option that was not given is skipped.
        if (!path->empty() && !(*error = InputFileProblem(*path)).empty()) return nullptr;
    }
    for (const std::string& path : options.inputs)
        if (!(*error = InputFileProblem(path)).empty()) return nullptr;
    if (!options.camera.empty()) {
        auto camera = std::make_unique<CameraSource>();
        if (!camera->Open(options, error)) return nullptr;
        return camera;
    }
    // Only a single input can be a video; with two or more names, each is loaded as a still.
    if (options.inputs.size() == 1 && !IsStillName(options.inputs[0])) {
        auto video = std::make_unique<VideoFileSource>();
        if (!video->Open(options, error)) return nullptr;
        return video;
    }
    // Stills are decoded here, before playback, so a bad one is refused at the start and Read only
    // hands out pointers. Memory use grows with their number.
    std::vector<std::shared_ptr<const Image>> stills;
    for (const std::string& path : options.inputs) {
        Image image;
        if (!LoadImageFile(path, &image, error, options.maxPixels)) return nullptr;
        stills.push_back(std::make_shared<const Image>(std::move(image)));
    }
    uint32_t width = options.width, height = options.height;
    // The width alone tells whether a size was given. Without one, the first still decides:
    // 1920x1080 followed by 800x600 gives 1920x1080.
    if (width == 0) {
        width = stills.empty() ? 320u : stills[0]->width;
        height = stills.empty() ? 180u : stills[0]->height;
    }
    if (!options.subject.empty()) {
        Image subject;
        if (!LoadImageFile(options.subject, &subject, error, options.maxPixels)) return nullptr;
        if (!options.silhouette.empty()) {
            Image silhouette;
            if (!LoadImageFile(options.silhouette, &silhouette, error, options.maxPixels)) return nullptr;
            subject = CutOut(subject, silhouette);
        }
        // Without --path the default SubjectPath is used as it stands.
        SubjectPath path;
        if (!options.subjectPath.empty() && !ParseSubjectPath(options.subjectPath, &path)) {
            *error = "--path wants X0,X1,T0,T1 with T0 <= T1, got '" + options.subjectPath + "'";
            return nullptr;
        }
        // With a subject, the first still serves as its background; with no still, an empty image
        // is passed.
        return std::make_unique<SubjectSource>(std::move(subject), stills.empty() ? Image() : *stills[0], path, width,
                                               height, options.fps);
    }
    // StillsSource thus has at least one picture; the test picture alone behaves as a single still
    // and is not looped.
    if (stills.empty()) stills.push_back(std::make_shared<const Image>(MakeTestPicture(width, height)));
    return std::make_unique<StillsSource>(std::move(stills), width, height, options.fps);
}
