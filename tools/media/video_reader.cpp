#include "media/video_reader.h"
#include "media/av_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/display_orientation.h"

namespace {

double Seconds(int64_t pts, AVRational base) { return static_cast<double>(pts) * av_q2d(base); }

// YUV pictures are turned into RGB with the matrix and range their stream is tagged with;
// untagged ones get the usual guess, BT.709 from 720 lines up and BT.601 below.
bool SetSourceColours(SwsContext* scaler, const AVFrame& frame) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_RGB) != 0 || d->nb_components < 3) return true;
    int space = frame.colorspace;
    if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RGB || space > AVCOL_SPC_BT2020_CL)
        space = frame.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P ||
                           frame.format == AV_PIX_FMT_YUVJ422P || frame.format == AV_PIX_FMT_YUVJ444P;
    const int* coefficients = sws_getCoefficients(space);
    return sws_setColorspaceDetails(scaler, coefficients, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                    0, 1 << 16, 1 << 16) >= 0;
}

// One frame's time at the stream's average rate; 0 when the container does not say.
double FrameStep(const AVStream* stream) {
    const AVRational rate = stream->avg_frame_rate;
    return rate.num > 0 && rate.den > 0 ? 1.0 / av_q2d(rate) : 0.0;
}

}  // namespace

struct VideoReader::State {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    int stream = -1;
    uint32_t outWidth = 0;  // upright
    uint32_t outHeight = 0;
    DisplayOrientation orientation;
    bool draining = false;  // the demuxer is done; the decoder gives what it still holds
    bool ended = false;
    double skipBefore = -1.0;   // frames shown before this time are dropped after a seek
    int64_t nextPts = 0;        // for frames without a timestamp
    double lastEndSeconds = 0;  // end of the newest frame handed out

    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    AVStream* Stream() const { return format->streams[stream]; }

    // Where the container says the video ends, in seconds; negative when it does not say
    // (or only guessed from the bit rate, which a cut file also skews).
    double DeclaredEndSeconds() const {
        const AVStream* video = Stream();
        if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return -1.0;
        if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
            const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
            return Seconds(start + video->duration, video->time_base);
        }
        // The file's length stands for the video's only when nothing else is in it.
        if (format->nb_streams != 1 || format->duration == AV_NOPTS_VALUE || format->duration <= 0) return -1.0;
        const int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
        return static_cast<double>(start + format->duration) / AV_TIME_BASE;
    }
};

VideoReader::VideoReader() = default;
VideoReader::~VideoReader() = default;

bool VideoReader::Open(const std::string& path, std::string* error, const char* inputFormat) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.path = path;
    av_log_set_level(AV_LOG_QUIET);  // failures are reported here, one line each
    const AVInputFormat* format = nullptr;
    if (inputFormat != nullptr && (format = av_find_input_format(inputFormat)) == nullptr) {
        *error = std::string("this FFmpeg cannot read '") + inputFormat + "' input";
        state_.reset();
        return false;
    }
    int code = avformat_open_input(&s.format, path.c_str(), format, nullptr);
    if (code < 0) {
        *error = code == AVERROR(ENOENT) ? "cannot open '" + path + "': " + AvError(code)
                                         : "'" + path + "' is not a video this host can read (" + AvError(code) + ")";
        state_.reset();
        return false;
    }
    code = avformat_find_stream_info(s.format, nullptr);
    if (code < 0) {
        *error = "'" + path + "' is damaged or not a video file (" + AvError(code) + ")";
        state_.reset();
        return false;
    }
    const AVCodec* decoder = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.stream == AVERROR_STREAM_NOT_FOUND || (s.stream >= 0 && decoder == nullptr)) {
        *error = s.stream >= 0 ? "'" + path + "' has a video stream this host has no decoder for"
                               : "'" + path + "' has no video stream";
        state_.reset();
        return false;
    }
    if (s.stream < 0) {
        *error = "'" + path + "': " + AvError(s.stream);
        state_.reset();
        return false;
    }
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        if (static_cast<int>(i) != s.stream) s.format->streams[i]->discard = AVDISCARD_ALL;
    s.codec = avcodec_alloc_context3(decoder);
    s.packet = av_packet_alloc();
    s.decoded = av_frame_alloc();
    if (s.codec == nullptr || s.packet == nullptr || s.decoded == nullptr ||
        avcodec_parameters_to_context(s.codec, s.Stream()->codecpar) < 0 ||
        (code = avcodec_open2(s.codec, decoder, nullptr)) < 0) {
        *error = "cannot start the decoder for '" + path + "'";
        state_.reset();
        return false;
    }
    if (s.codec->width <= 0 || s.codec->height <= 0) {
        *error = "'" + path + "' has a video stream without a picture size";
        state_.reset();
        return false;
    }
    size_t sideSize = 0;
    const uint8_t* matrix = av_stream_get_side_data(s.Stream(), AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
    if (matrix != nullptr && sideSize >= 9 * sizeof(int32_t)) {
        int32_t entries[9];
        std::memcpy(entries, matrix, sizeof entries);
        s.orientation = OrientationFromMatrix(entries);
    }
    s.outWidth = SourceWidth();
    s.outHeight = SourceHeight();
    return true;
}

uint32_t VideoReader::SourceWidth() const {
    return static_cast<uint32_t>(state_->orientation.SwapsSides() ? state_->codec->height : state_->codec->width);
}

uint32_t VideoReader::SourceHeight() const {
    return static_cast<uint32_t>(state_->orientation.SwapsSides() ? state_->codec->width : state_->codec->height);
}

bool VideoReader::HasAlpha() const {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(state_->codec->pix_fmt);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

Rational VideoReader::TimeBase() const { return {state_->Stream()->time_base.num, state_->Stream()->time_base.den}; }

Rational VideoReader::FrameRate() const {
    const AVRational rate = state_->Stream()->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0) return {rate.num, rate.den};
    return {0, 1};
}

double VideoReader::DurationSeconds() const {
    const AVStream* stream = state_->Stream();
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return Seconds(stream->duration, stream->time_base);
    if (state_->format->duration != AV_NOPTS_VALUE && state_->format->duration > 0)
        return static_cast<double>(state_->format->duration) / AV_TIME_BASE;
    return -1.0;
}

uint64_t VideoReader::EstimatedFrames(double fromSeconds) const {
    const AVStream* stream = state_->Stream();
    const double duration = DurationSeconds();
    const Rational rate = FrameRate();
    if (fromSeconds <= 0.0 && stream->nb_frames > 0) return static_cast<uint64_t>(stream->nb_frames);
    if (duration <= 0.0 || rate.num <= 0) return 0;
    const double left = duration - std::max(0.0, fromSeconds);
    return left <= 0.0 ? 0 : static_cast<uint64_t>(std::llround(left * rate.num / rate.den));
}

void VideoReader::SetOutputSize(uint32_t width, uint32_t height) {
    state_->outWidth = width;
    state_->outHeight = height;
}

bool VideoReader::SeekTo(double seconds, std::string* error) {
    State& s = *state_;
    if (seconds <= 0.0) return true;
    const AVRational base = s.Stream()->time_base;
    const int64_t target = static_cast<int64_t>(std::floor(seconds / av_q2d(base)));
    const int code = av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD);
    if (code < 0) {
        // Some files cannot seek; reading from the start and dropping frames gets there too.
        if (avformat_seek_file(s.format, s.stream, INT64_MIN, 0, 0, 0) < 0 && s.format->pb != nullptr &&
            avio_seek(s.format->pb, 0, SEEK_SET) < 0) {
            *error = "cannot seek in '" + s.path + "': " + AvError(code);
            return false;
        }
    }
    avcodec_flush_buffers(s.codec);
    s.draining = false;
    s.ended = false;
    s.skipBefore = seconds;
    return true;
}

VideoReader::Result VideoReader::Read(VideoFrame* frame, std::string* error) {
    State& s = *state_;
    while (!s.ended) {
        int code = avcodec_receive_frame(s.codec, s.decoded);
        if (code == AVERROR_EOF) {
            s.ended = true;
            break;
        }
        if (code == 0) {
            const AVRational base = s.Stream()->time_base;
            int64_t pts = s.decoded->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) pts = s.nextPts;
            const int64_t duration = s.decoded->pkt_duration > 0 ? s.decoded->pkt_duration : 0;
            s.nextPts = pts + (duration > 0 ? duration : 1);
            const double seconds = Seconds(pts, base);
            const double step = duration > 0 ? Seconds(duration, base) : 0.0;
            s.lastEndSeconds = seconds + (step > 0.0 ? step : FrameStep(s.Stream()));
            if (s.skipBefore > 0.0 && seconds + 1e-6 < s.skipBefore) {
                av_frame_unref(s.decoded);
                continue;
            }
            const bool alpha = HasAlpha();
            // Scaled in the coded orientation, then turned upright.
            const bool swap = s.orientation.SwapsSides();
            const uint32_t codedWidth = swap ? s.outHeight : s.outWidth;
            const uint32_t codedHeight = swap ? s.outWidth : s.outHeight;
            s.scaler = sws_getCachedContext(s.scaler, s.decoded->width, s.decoded->height,
                                            static_cast<AVPixelFormat>(s.decoded->format),
                                            static_cast<int>(codedWidth), static_cast<int>(codedHeight),
                                            AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                            nullptr, nullptr, nullptr);
            if (s.scaler == nullptr) {
                *error = "cannot convert the pictures of '" + s.path + "'";
                av_frame_unref(s.decoded);
                return Result::kError;
            }
            if (!SetSourceColours(s.scaler, *s.decoded)) {
                *error = "cannot convert the colours of '" + s.path + "'";
                av_frame_unref(s.decoded);
                return Result::kError;
            }
            Image& picture = frame->picture;
            picture.width = codedWidth;
            picture.height = codedHeight;
            picture.premultiplied = false;
            picture.pixels.assign(size_t{codedWidth} * codedHeight * 4u, 255);
            uint8_t* planes[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
            const int strides[4] = {static_cast<int>(codedWidth * 4u), 0, 0, 0};
            sws_scale(s.scaler, s.decoded->data, s.decoded->linesize, 0, s.decoded->height, planes, strides);
            if (!alpha)
                for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
            if (!s.orientation.IsIdentity()) picture = Oriented(picture, s.orientation);
            frame->pts = pts;
            frame->seconds = seconds;
            av_frame_unref(s.decoded);
            return Result::kFrame;
        }
        if (code != AVERROR(EAGAIN)) {
            *error = "'" + s.path + "' has damaged video data (" + AvError(code) + ")";
            return Result::kError;
        }
        if (s.draining) {
            s.ended = true;
            break;
        }
        code = av_read_frame(s.format, s.packet);
        if (code == AVERROR_EOF || (code < 0 && avio_feof(s.format->pb))) {
            s.draining = true;
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (code < 0) {
            *error = "cannot read '" + s.path + "' (" + AvError(code) + ")";
            return Result::kError;
        }
        if (s.packet->stream_index == s.stream) {
            code = avcodec_send_packet(s.codec, s.packet);
            if (code < 0 && code != AVERROR(EAGAIN)) {
                av_packet_unref(s.packet);
                *error = "'" + s.path + "' has damaged video data (" + AvError(code) + ")";
                return Result::kError;
            }
        }
        av_packet_unref(s.packet);
    }
    // Demuxers meet the end of a file cut short as an ordinary end; what shows it is a
    // video that stops well before the length the container declared.
    const double declaredEnd = s.DeclaredEndSeconds();
    const AVRational rate = s.Stream()->avg_frame_rate;
    const double frameTime = rate.num > 0 && rate.den > 0 ? 1.0 / av_q2d(rate) : 0.04;
    if (declaredEnd > 0.0 && s.lastEndSeconds + std::max(0.1, 2.0 * frameTime) < declaredEnd) {
        char text[160];
        std::snprintf(text, sizeof text, "' is cut short: its video stops at %.3f s of the %.3f s it declares",
                      s.lastEndSeconds, declaredEnd);
        *error = "'" + s.path + text;
        return Result::kError;
    }
    return Result::kEnd;
}

void FitInside(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t boxWidth, uint32_t boxHeight, uint32_t* width,
               uint32_t* height) {
    const double scale = std::min(static_cast<double>(boxWidth) / sourceWidth,
                                  static_cast<double>(boxHeight) / sourceHeight);
    const auto even = [](double value, uint32_t limit) {
        uint32_t v = static_cast<uint32_t>(std::lround(value / 2.0)) * 2u;
        if (v > limit) v = limit & ~1u;
        return std::max(v, 2u);
    };
    *width = even(sourceWidth * scale, boxWidth);
    *height = even(sourceHeight * scale, boxHeight);
}
