#include "media/video_writer.h"
#include "media/av_error.h"
#include "media/file_names.h"
#include "media/file_url.h"
#include "media/video_output_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

// FFV1 version 3 cuts a picture into slices; up to 352x288 (its own bound for a small
// picture) one slice is asked for, as the default four would leave slices of a pixel or
// none at all in a picture of 2x2 or 1x9. Version 3 also loses a picture with a side of
// one pixel however it is sliced; version 1 (one slice, without checksums) keeps it.
constexpr int kOneSliceWidth = 352;
constexpr int kOneSliceHeight = 288;

// "key=value:key=value" from the output table as an FFmpeg dictionary (null when empty).
AVDictionary* Settings(const char* text) {
    AVDictionary* settings = nullptr;
    if (text != nullptr && *text != '\0') av_dict_parse_string(&settings, text, "=", ":", 0);
    return settings;
}

}  // namespace

struct VideoWriter::State {
    const VideoOutputFormat* kind = nullptr;  // the output table's row
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;
    int64_t frameTicks = 1;  // one nominal frame in the codec's time base
    int64_t lastPts = -1;
    AudioTrack* sound = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;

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

    // The encoder of the table's row at the opened size and rate, with its settings.
    bool OpenEncoder(const AVCodec* encoder, Rational timeBase, Rational frameRate, int quality, std::string* error) {
        codec->width = static_cast<int>(width);
        codec->height = static_cast<int>(height);
        codec->time_base = AVRational{timeBase.num, timeBase.den};
        if (frameRate.num > 0) codec->framerate = AVRational{frameRate.num, frameRate.den};
        codec->pix_fmt = av_get_pix_fmt(kind->pixelFormat);
        if (kind->bt709) {
            codec->color_range = AVCOL_RANGE_MPEG;
            codec->colorspace = AVCOL_SPC_BT709;
            codec->color_primaries = AVCOL_PRI_BT709;
            codec->color_trc = AVCOL_TRC_BT709;
        }
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* settings = Settings(kind->encoderOptions);
        if (kind->quality.Exists()) av_dict_set_int(&settings, "crf", quality >= 0 ? quality : kind->quality.standard, 0);
        if (std::string(kind->encoder) == "ffv1") {
            if (codec->width <= kOneSliceWidth && codec->height <= kOneSliceHeight) av_dict_set(&settings, "slices", "1", 0);
            if (codec->width == 1 || codec->height == 1) av_dict_set(&settings, "level", "1", 0);
        }
        const int code = avcodec_open2(codec, encoder, &settings);
        // What the encoder did not take is left in the dictionary: a table this FFmpeg
        // does not understand is a fault, not something to ignore.
        const AVDictionaryEntry* unknown = av_dict_get(settings, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        const std::string unknownKey = unknown != nullptr ? unknown->key : "";
        av_dict_free(&settings);
        if (code < 0 || avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
            *error = "cannot start the " + std::string(kind->label) + " encoder (" + AvError(code) + ")";
            return false;
        }
        if (!unknownKey.empty()) {
            *error = "the " + std::string(kind->encoder) + " encoder has no setting '" + unknownKey + "'";
            return false;
        }
        return true;
    }
};

Rational RateAsRational(double fps) {
    const AVRational rate = av_d2q(fps, 1000000);
    return {rate.num, rate.den};
}

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() { Abandon(); }

bool VideoWriter::IsVideoName(const std::string& path) { return IsVideoOutName(path); }

bool VideoWriter::Open(const std::string& path, uint32_t width, uint32_t height, Rational timeBase,
                       Rational frameRate, std::string* error, AudioTrack* sound) {
    Abandon();
    const VideoOutputFormat* kind = FindVideoOutput(path, encoding_.codec, error);
    if (kind == nullptr) return false;
    const std::string label = kind->label;
    if (!TakesSize(*kind, width, height)) {
        *error = label + " needs " + SidesRuleInFull(*kind) + ", not " + std::to_string(width) + "x" +
                 std::to_string(height) + " (choose --size, or write .mkv)";
        return false;
    }
    if (encoding_.quality >= 0 &&
        (!kind->quality.Exists() || encoding_.quality < kind->quality.best || encoding_.quality > kind->quality.worst)) {
        *error = kind->quality.Exists() ? label + " takes quality levels " + std::to_string(kind->quality.best) + " to " +
                                              std::to_string(kind->quality.worst) + ", not " +
                                              std::to_string(encoding_.quality)
                                        : label + " has no quality level to set";
        return false;
    }
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.kind = kind;
    s.width = width;
    s.height = height;
    QuietFfmpegLog();
    const AVCodec* encoder = avcodec_find_encoder_by_name(kind->encoder);
    if (encoder == nullptr) {
        *error = "this FFmpeg has no " + std::string(kind->encoder) + " encoder for " + label;
        state_.reset();
        return false;
    }
    if (avformat_alloc_output_context2(&s.format, nullptr, kind->container, nullptr) < 0 || s.format == nullptr) {
        *error = std::string("cannot make a ") + kind->container + " file";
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
    if (!s.OpenEncoder(encoder, timeBase, frameRate, encoding_.quality, error)) {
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
    // Some encoders (ProRes) write the colour tags of each frame rather than the stream's.
    s.frame->color_range = s.codec->color_range;
    s.frame->colorspace = s.codec->colorspace;
    s.frame->color_primaries = s.codec->color_primaries;
    s.frame->color_trc = s.codec->color_trc;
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
    const std::string url = FileUrl(temporary_);
    s.format->url = av_strdup(url.c_str());  // the MP4 muxer reads it back by name
    int code = avio_open(&s.format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        *error = "cannot write '" + path + "': " + AvError(code);
        temporary_.clear();
        state_.reset();
        return false;
    }
    // MP4 and QuickTime files get their index at the front (see the table's muxer
    // settings), so that players can start before the whole file has arrived.
    AVDictionary* muxerOptions = Settings(kind->muxerOptions);
    ForgetLoggedError();
    code = avformat_write_header(s.format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (code < 0) {
        const std::string reason = AvReason(code);
        // Some muxers accept a codec when asked and refuse it only here (FLAC in MP4 is
        // "experimental"): the sound is then encoded instead, and the file made again.
        std::string ignored;
        if (sound != nullptr && sound->Copies() && sound->EncodeInstead(&ignored)) {
            Abandon();
            return Open(path, width, height, timeBase, frameRate, error, sound);
        }
        *error = "cannot write '" + path + "' (" + reason + ")";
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
    // Video with alpha stores it straight; without alpha, premultiplied colour is the
    // picture over black, and it is opaque.
    Image source = s.kind->keepsAlpha ? ToStraight(picture) : ToPremultiplied(picture);
    if (!s.kind->keepsAlpha)
        for (size_t i = 3; i < source.pixels.size(); i += 4) source.pixels[i] = 255;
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
    if (s.kind->bt709) {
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
