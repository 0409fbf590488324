#include "media/video_writer.h"
#include "media/av_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

std::string LowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string tail = path.substr(dot);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail;
}

}  // namespace

struct VideoWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool lossless = false;
    bool headerWritten = false;
    int64_t frameTicks = 1;  // one nominal frame in the codec's time base
    int64_t lastPts = -1;
    AudioTrack* sound = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> staging;

    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends one frame (or the end, for null) and writes every packet the encoder has ready.
    bool Encode(AVFrame* input, std::string* error) {
        int code = avcodec_send_frame(codec, input);
        if (code < 0) {
            *error = "the encoder refused a frame (" + AvError(code) + ")";
            return false;
        }
        for (;;) {
            code = avcodec_receive_packet(codec, packet);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
            if (code < 0) {
                *error = "the encoder failed (" + AvError(code) + ")";
                return false;
            }
            // A packet without a duration would end the MP4's edit list at its start, and
            // players would drop the last frame: give each the nominal frame time.
            if (packet->duration == 0) packet->duration = frameTicks;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            code = av_interleaved_write_frame(format, packet);
            if (code < 0) {
                *error = "cannot write video data (" + AvError(code) + ")";
                return false;
            }
        }
    }
};

Rational RateAsRational(double fps) {
    const AVRational rate = av_d2q(fps, 1000000);
    return {rate.num, rate.den};
}

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() { Abandon(); }

bool VideoWriter::IsVideoName(const std::string& path) {
    const std::string extension = LowerExtension(path);
    return extension == ".mp4" || extension == ".mkv";
}

bool VideoWriter::Open(const std::string& path, uint32_t width, uint32_t height, Rational timeBase,
                       Rational frameRate, std::string* error, AudioTrack* sound) {
    Abandon();
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.lossless = LowerExtension(path) == ".mkv";
    s.width = width;
    s.height = height;
    if (!s.lossless && (width % 2u != 0 || height % 2u != 0)) {
        *error = "H.264 needs an even width and height, not " + std::to_string(width) + "x" + std::to_string(height) +
                 " (choose --size, or write .mkv)";
        state_.reset();
        return false;
    }
    av_log_set_level(AV_LOG_QUIET);
    const char* container = s.lossless ? "matroska" : "mp4";
    const AVCodec* encoder = avcodec_find_encoder_by_name(s.lossless ? "ffv1" : "libx264");
    if (encoder == nullptr) {
        *error = std::string("this FFmpeg has no ") + (s.lossless ? "FFV1" : "libx264") + " encoder";
        state_.reset();
        return false;
    }
    if (avformat_alloc_output_context2(&s.format, nullptr, container, nullptr) < 0 || s.format == nullptr) {
        *error = std::string("cannot make a ") + container + " file";
        state_.reset();
        return false;
    }
    s.stream = avformat_new_stream(s.format, nullptr);
    s.codec = avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.stream == nullptr || s.codec == nullptr || s.frame == nullptr || s.packet == nullptr) {
        *error = "out of memory opening the encoder";
        state_.reset();
        return false;
    }
    s.codec->width = static_cast<int>(width);
    s.codec->height = static_cast<int>(height);
    s.codec->time_base = AVRational{timeBase.num, timeBase.den};
    if (frameRate.num > 0) s.codec->framerate = AVRational{frameRate.num, frameRate.den};
    s.codec->pix_fmt = s.lossless ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
    if (s.lossless) {
        s.codec->level = 3;  // FFV1 version 3: slices with checksums
    } else {
        av_opt_set(s.codec->priv_data, "preset", "fast", 0);
        av_opt_set(s.codec->priv_data, "crf", "18", 0);
        s.codec->color_range = AVCOL_RANGE_MPEG;
        s.codec->colorspace = AVCOL_SPC_BT709;
        s.codec->color_primaries = AVCOL_PRI_BT709;
        s.codec->color_trc = AVCOL_TRC_BT709;
    }
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int code = avcodec_open2(s.codec, encoder, nullptr);
    if (code < 0 || avcodec_parameters_from_context(s.stream->codecpar, s.codec) < 0) {
        *error = "cannot start the encoder (" + AvError(code) + ")";
        state_.reset();
        return false;
    }
    s.stream->time_base = s.codec->time_base;
    if (frameRate.num > 0)
        s.frameTicks = std::max<int64_t>(1, av_rescale_q(1, AVRational{frameRate.den, frameRate.num}, s.codec->time_base));
    if (frameRate.num > 0) s.stream->avg_frame_rate = s.codec->framerate;
    s.frame->format = s.codec->pix_fmt;
    s.frame->width = s.codec->width;
    s.frame->height = s.codec->height;
    if (av_frame_get_buffer(s.frame, 0) < 0) {
        *error = "out of memory for a video frame";
        state_.reset();
        return false;
    }

    if (sound != nullptr && !sound->AddStream(s.format, error)) {
        state_.reset();
        return false;
    }
    s.sound = sound;

    temporary_ = path + ".partial";
    s.format->url = av_strdup(temporary_.c_str());  // the MP4 muxer reads it back by name
    code = avio_open(&s.format->pb, temporary_.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        *error = "cannot write '" + path + "': " + AvError(code);
        temporary_.clear();
        state_.reset();
        return false;
    }
    // The index at the front of an MP4, so that players can start before the whole file
    // has arrived; the muxer moves it there when the file is finished.
    AVDictionary* muxerOptions = nullptr;
    if (!s.lossless) av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    code = avformat_write_header(s.format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (code < 0) {
        *error = "cannot write '" + path + "' (" + AvError(code) + ")";
        Abandon();
        return false;
    }
    s.headerWritten = true;
    return true;
}

bool VideoWriter::WriteFrame(const Image& picture, int64_t pts, std::string* error) {
    State& s = *state_;
    if (picture.width != s.width || picture.height != s.height) {
        *error = "a frame of " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                 " in a video of " + std::to_string(s.width) + "x" + std::to_string(s.height);
        return false;
    }
    // Lossless files keep straight alpha, as video with alpha usually does; H.264 has no
    // alpha, and premultiplied colour is the picture over black.
    const Image source = s.lossless ? ToStraight(picture) : ToPremultiplied(picture);
    if (av_frame_make_writable(s.frame) < 0) {
        *error = "out of memory for a video frame";
        return false;
    }
    s.scaler = sws_getCachedContext(s.scaler, static_cast<int>(s.width), static_cast<int>(s.height), AV_PIX_FMT_RGBA,
                                    static_cast<int>(s.width), static_cast<int>(s.height), s.codec->pix_fmt,
                                    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (s.scaler == nullptr) {
        *error = "cannot convert pictures for the encoder";
        return false;
    }
    if (!s.lossless) {
        // Say which YUV the pixels are, so that the matrix matches the tags written above.
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(s.scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    }
    const uint8_t* planes[4] = {source.pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(s.width * 4u), 0, 0, 0};
    sws_scale(s.scaler, planes, strides, 0, static_cast<int>(s.height), s.frame->data, s.frame->linesize);
    s.frame->pts = pts;
    s.lastPts = pts;
    if (!s.Encode(s.frame, error)) return false;
    return s.sound == nullptr || s.sound->WriteUntil(static_cast<double>(pts) * av_q2d(s.codec->time_base), error);
}

bool VideoWriter::Finish(std::string* error) {
    if (!state_ || !state_->headerWritten) {
        *error = "no video is open";
        return false;
    }
    State& s = *state_;
    if (!s.Encode(nullptr, error)) return false;
    const double end = static_cast<double>(s.lastPts + s.frameTicks) * av_q2d(s.codec->time_base);
    if (s.sound != nullptr && s.lastPts >= 0 && !s.sound->Finish(end, error)) return false;
    const int code = av_write_trailer(s.format);
    if (code < 0) {
        *error = "cannot finish the video (" + AvError(code) + ")";
        return false;
    }
    if (avio_closep(&s.format->pb) < 0) {
        *error = "cannot finish writing the video";
        return false;
    }
    std::error_code ec;
    const std::string final = temporary_.substr(0, temporary_.size() - std::string(".partial").size());
    std::filesystem::rename(temporary_, final, ec);
    if (ec) {
        *error = "cannot rename '" + temporary_ + "' to '" + final + "': " + ec.message();
        return false;
    }
    temporary_.clear();
    state_.reset();
    return true;
}

void VideoWriter::Abandon() {
    state_.reset();  // closes the file first
    if (!temporary_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
        temporary_.clear();
    }
}
