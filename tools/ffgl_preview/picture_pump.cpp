/*
 * Reads pictures ahead on a thread of its own and hands them over through a queue guarded by one
 * mutex. Start reads the first picture on the caller's thread, then Run keeps the queue filled,
 * rewinding the source at its end so that the times run on from pass to pass. A file-like source
 * waits for room in the queue, while a live one drops its oldest picture. The Take methods remove
 * pictures and wake the reader.
 */
#include "ffgl_preview/picture_pump.h"

#include <utility>

// At least 1: with 0 a source that is not live would wait for room for ever.
PicturePump::PicturePump(std::unique_ptr<PictureSource> source, size_t capacity)
    : source_(std::move(source)), capacity_(capacity < 1 ? 1 : capacity) {}

PicturePump::~PicturePump() {
    {
        // Set under the lock so that Run cannot miss it between testing its condition and going to
        // sleep. The join still waits for a Read in progress.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool PicturePump::Start(std::string* error) {
    TimedPicture first;
    // Read before the thread exists, so a bad input fails here with a reason.
    if (source_->Read(&first, error) != PictureSource::Result::kPicture) {
        if (error->empty()) *error = "the input has no pictures";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Queue(std::move(first));
    }
    thread_ = std::thread(&PicturePump::Run, this);
    return true;
}

// Called with mutex_ held. The shift is fixed by a pass's first picture and applies to the whole
// pass.
void PicturePump::Queue(TimedPicture picture) {
    if (!passStarted_) {
        passStarted_ = true;
        shift_ = firstPass_ ? 0.0 : nextPassStart_ - picture.seconds;
    }
    picture.sourceSeconds = picture.seconds;
    const double time = picture.seconds + shift_;
    if (passPictures_ > 0) lastStep_ = time - lastTime_;
    lastTime_ = time;
    ++passPictures_;
    picture.seconds = time;
    if (source_->IsLive() && queue_.size() >= capacity_) queue_.pop_front();
    queue_.push_back(std::move(picture));
    arrived_.notify_all();
}

void PicturePump::Problem(const std::string& reason) {
    // A repeated reason is reported once, even after TakeProblem has emptied problem_. The caller
    // holds mutex_.
    if (reason.empty() || reason == lastProblem_) return;
    lastProblem_ = reason;
    problem_ = reason;
}

void PicturePump::Run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [this] { return stop_ || source_->IsLive() || queue_.size() < capacity_; });
            if (stop_) return;
        }
        TimedPicture picture;
        std::string error;
        // Read without the lock, so a slow source does not block the Take methods.
        const PictureSource::Result result = source_->Read(&picture, &error);
        if (result == PictureSource::Result::kPicture) {
            std::lock_guard<std::mutex> lock(mutex_);
            Queue(std::move(picture));
            continue;
        }
        size_t pictures = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (result == PictureSource::Result::kError) Problem(error);
            pictures = passPictures_;
        }
        // A pass that gave nothing would only fail again: the input stays as it is.
        std::string rewindError;
        const bool again = pictures > 0 && source_->Rewind(&rewindError);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!again) {
            Problem(rewindError);
            ended_ = true;
            arrived_.notify_all();
            return;
        }
        // One step after the last picture: times 0, 0.04 and 0.08 make the next pass start at
        // 0.12. Without a usable step, a thirtieth of a second is assumed.
        nextPassStart_ = lastTime_ + (lastStep_ > 0.0 ? lastStep_ : 1.0 / 30.0);
        firstPass_ = false;
        passStarted_ = false;
        passPictures_ = 0;
    }
}

bool PicturePump::TakeDue(double seconds, TimedPicture* picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool found = false;
    // A hair of slack, so that a picture due exactly now is not left for the next frame.
    while (!queue_.empty() && queue_.front().seconds <= seconds + 1e-6) {
        *picture = std::move(queue_.front());
        queue_.pop_front();
        found = true;
    }
    if (found) room_.notify_all();
    return found;
}

bool PicturePump::TakeNewest(TimedPicture* picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    *picture = std::move(queue_.back());
    queue_.clear();
    room_.notify_all();
    return true;
}

bool PicturePump::TakeNext(TimedPicture* picture, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // ended_ also ends the wait; pictures still queued are handed out before the result turns
    // false.
    if (wait) arrived_.wait(lock, [this] { return !queue_.empty() || ended_; });
    if (queue_.empty()) return false;
    *picture = std::move(queue_.front());
    queue_.pop_front();
    room_.notify_all();
    return true;
}

std::string PicturePump::TakeProblem() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(problem_, std::string());
}
