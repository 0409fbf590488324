/*
 * Moves pictures from the thread that draws them to an encoding thread through a short queue.
 * Start opens the writer and launches Encode, Add stamps and queues pictures, and Stop lets the
 * queue drain, joins the thread and settles the file. mutex_ covers what both threads touch while
 * the encoder runs; writer_ itself and lastMillis_ have no lock, so Start, Add, Seconds and Stop
 * belong on one thread.
 */
#include "ffgl_preview/recorder.h"

#include "media/video_writer.h"

namespace {

// Frames waiting for the encoder: about a sixth of a second at 60 frames a second.
constexpr size_t kMaxPending = 10;

}  // namespace

Recorder::Recorder() = default;

Recorder::~Recorder() {
    std::string summary;
    if (IsRecording()) Stop(&summary);
}

// Call only when nothing is recording: assigning over a thread that is still joinable ends the
// program. A failed Open leaves writer_ null, so IsRecording stays false.
bool Recorder::Start(const std::string& path, uint32_t width, uint32_t height, std::string* error) {
    auto writer = std::make_unique<VideoWriter>();
    // Milliseconds of the wall clock, told to players as 60 frames a second.
    if (!writer->Open(path, width, height, Rational{1, 1000}, Rational{60, 1}, error)) return false;
    writer_ = std::move(writer);
    path_ = path;
    width_ = width;
    height_ = height;
    started_ = std::chrono::steady_clock::now();
    lastMillis_ = -1;
    finishing_ = false;
    failure_.clear();
    written_ = dropped_ = 0;
    queue_.clear();
    thread_ = std::thread(&Recorder::Encode, this);
    return true;
}

double Recorder::Seconds() const {
    if (!IsRecording()) return 0.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void Recorder::Add(Image picture) {
    if (!IsRecording()) return;
    const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
    // Timestamps must rise; two frames within one millisecond keep the first.
    if (millis <= lastMillis_) return;
    // Moves on even if the picture is then dropped, so a dropped frame leaves a gap in time and
    // later frames keep their true moment.
    lastMillis_ = millis;
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() >= kMaxPending || !failure_.empty()) {
        ++dropped_;
        return;
    }
    queue_.push_back({std::move(picture), millis});
    wake_.notify_one();
}

void Recorder::Encode() {
    for (;;) {
        Pending next;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
            if (queue_.empty()) return;  // finishing, and nothing left
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        std::string error;
        // Encoded outside the lock, so Add waits only for queue bookkeeping.
        const bool ok = writer_->WriteFrame(next.picture, next.millis, &error);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ok) {
            failure_ = error;
            queue_.clear();
            return;
        }
        ++written_;
    }
}

bool Recorder::Stop(std::string* summary) {
    if (!IsRecording()) {
        *summary = "not recording";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // After the join no other thread is left, so failure_ and written_ are read without the lock.
    std::string error = failure_;
    if (error.empty() && written_ == 0) error = "no frame was recorded";
    const bool ok = error.empty() && writer_->Finish(&error);
    if (!ok) writer_->Abandon();
    writer_.reset();
    if (!ok) {
        *summary = "recording to '" + path_ + "' failed: " + error + "; no video written";
        return false;
    }
    *summary = path_ + " (" + std::to_string(written_) + (written_ == 1 ? " frame" : " frames") +
               (dropped_ > 0 ? ", " + std::to_string(dropped_) + " dropped while the encoder was busy" : "") + ")";
    return true;
}
