#include "media/video_reader.h"
#include "media/av_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstring>
#include <fstream>

#include "media/display_orientation.h"
#include "media/file_names.h"
#include "media/file_url.h"
#include "media/file_start.h"
#include "media/video_timeline.h"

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

// VP9 in WebM carries its alpha beside the picture, which the stream announces; FFmpeg's own
// VP9 decoder drops it, libvpx's decodes it.
const AVCodec* AlphaDecoder(const AVStream* stream, const AVCodec* decoder) {
    const AVDictionaryEntry* alpha = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
    if (decoder == nullptr || decoder->id != AV_CODEC_ID_VP9 || alpha == nullptr || std::strcmp(alpha->value, "1") != 0)
        return decoder;
    const AVCodec* vpx = avcodec_find_decoder_by_name("libvpx-vp9");
    return vpx != nullptr ? vpx : decoder;
}

bool FormatHasAlpha(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// swscale narrows alpha deeper than 8 bits by shifting, which leaves about a third of the
// levels one too high; alpha keys a clip, so at the coded size it is narrowed here with
// rounding, and 8-bit alpha written as 10, 12 or 16 bits (ProRes 4444) comes back exactly.
void NarrowDeepAlpha(const AVFrame& frame, Image* picture) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_ALPHA) == 0 || d->comp[3].depth <= 8 ||
        picture->width != static_cast<uint32_t>(frame.width) || picture->height != static_cast<uint32_t>(frame.height))
        return;
    const uint32_t top = (1u << d->comp[3].depth) - 1u;
    std::vector<uint16_t> line(picture->width);
    for (uint32_t y = 0; y < picture->height; ++y) {
        av_read_image_line2(line.data(), const_cast<const uint8_t**>(frame.data), frame.linesize, d, 0,
                            static_cast<int>(y), 3, frame.width, 0, 2);
        uint8_t* row = &picture->pixels[size_t{y} * picture->width * 4u];
        for (uint32_t x = 0; x < picture->width; ++x) row[x * 4u + 3u] = static_cast<uint8_t>((line[x] * 255u + top / 2u) / top);
    }
}

// One frame's time at the stream's average rate; 0 when the container does not say.
double FrameStep(const AVStream* stream) {
    const AVRational rate = stream->avg_frame_rate;
    return rate.num > 0 && rate.den > 0 ? 1.0 / av_q2d(rate) : 0.0;
}

// Read errors in a row after which the rest of a file counts as unreadable: a file that
// keeps failing ends the video instead of being tried for ever.
constexpr int kReadErrorsInARow = 64;

bool FormatIs(const AVFormatContext* format, const char* name) {
    return format->iformat != nullptr && format->iformat->name != nullptr &&
           std::strcmp(format->iformat->name, name) == 0;
}

std::string Seconds3(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The pixel bound handed to FFmpeg's decoders. A decoder tests it against its picture's
// width rounded up to its row alignment (up to 64 pixels), not against the picture: a
// 32x24 clip under a limit of 768 had every frame refused as damaged. The bound is
// widened by that rounding at the stream's height; the picture itself is held to the
// limit where the stream is opened.
int64_t DecoderPixelLimit(uint64_t maxPixels, int height) {
    constexpr uint64_t kWidestRounding = 63;
    const uint64_t limit = std::min<uint64_t>(maxPixels, INT64_MAX / 2);
    return static_cast<int64_t>(limit + kWidestRounding * static_cast<uint64_t>(std::max(0, height)));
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
    uint32_t shownWidth = 0;  // coded orientation, pixels made square
    uint32_t shownHeight = 0;
    AVRational pixelAspect{1, 1};
    uint32_t outWidth = 0;  // upright
    uint32_t outHeight = 0;
    DisplayOrientation orientation;
    bool draining = false;  // the demuxer is done; the decoder gives what it still holds
    bool ended = false;
    double skipBefore = -1.0;    // frames shown before this time are dropped after a seek
    int64_t startTicks = 0;      // the file's start, in the stream's time base
    int64_t nextRawPts = 0;      // for frames without a timestamp
    // End of the newest frame decoded, in the file's own clock (from its start, before any
    // repair), as the length the file declares is counted: two recordings joined, the
    // second's clock 100 s on, declare the 100 s in their length.
    double lastEndSeconds = 0;
    std::unique_ptr<StreamTimeline> timeline;
    uint64_t damaged = 0;        // packets flagged or refused, frames decoded with errors
    int readErrorsInARow = 0;
    int decodeErrorsInARow = 0;
    int64_t lastPacketEnd = -1;  // byte position after the newest video packet
    bool reachedEnd = false;
    bool alphaAnnounced = false;  // the stream says it has alpha before a frame shows it
    bool landing = false;   // the next frame is the first since a seek
    double seekFrom = 0.0;  // where that seek went
    double seekBack = 0.0;  // how far before skipBefore it went

    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    AVStream* Stream() const { return format->streams[stream]; }

    // Moves the demuxer to a frame at or before `seconds` from the file's start (0 or less:
    // the start) and the decoder with it; frames before skipBefore are then dropped.
    bool Reposition(double seconds, std::string* error) {
        const AVRational base = Stream()->time_base;
        // Counted from the file's start, as `ffmpeg -ss` counts: a transport stream whose
        // clock starts at 101.4 s is at 102.4 s one second in.
        const int64_t target = startTicks + static_cast<int64_t>(std::floor(std::max(0.0, seconds) / av_q2d(base)));
        const int code = av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD);
        if (code < 0) {
            // Some files cannot seek; reading from the start and dropping frames gets there too.
            if (avformat_seek_file(format, stream, INT64_MIN, 0, 0, 0) < 0 && format->pb != nullptr &&
                avio_seek(format->pb, 0, SEEK_SET) < 0) {
                *error = "cannot seek in '" + path + "': " + AvError(code);
                return false;
            }
        }
        avcodec_flush_buffers(codec);
        timeline->Reset();
        draining = false;
        ended = false;
        landing = true;
        seekFrom = seconds;
        return true;
    }

    // Some demuxers (MPEG-TS) land after the frame asked for, or where the decoder must
    // wait for its next key frame: when the first frame comes later than skipBefore, the
    // seek goes back further, doubling each time, to the file's start at worst.
    bool LandedTooLate(double firstSeconds) {
        if (!landing) return false;
        landing = false;
        if (firstSeconds <= skipBefore + 1e-6 || seekFrom <= 0.0) return false;
        seekBack = seekBack > 0.0 ? 2.0 * seekBack : 0.5;
        std::string ignored;
        return Reposition(skipBefore - seekBack, &ignored);
    }

    // Where the container says the video ends, in seconds from the file's start; negative
    // when it does not say (or only guessed from the bit rate, which a cut file also skews).
    double DeclaredEndSeconds() const {
        const AVStream* video = Stream();
        const double fileStart = Seconds(startTicks, video->time_base);
        if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return -1.0;
        if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
            const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : startTicks;
            return Seconds(start + video->duration, video->time_base) - fileStart;
        }
        // Matroska and WebM keep each track's end in a tag, on the file's clock: a clip
        // whose clock starts at 100 s declares 102 s for its 2 s.
        const AVDictionaryEntry* tag = av_dict_get(video->metadata, "DURATION", nullptr, 0);
        int64_t micros = 0;
        if (tag != nullptr && av_parse_time(&micros, tag->value, 1) == 0 && micros > 0) {
            const double end = static_cast<double>(micros) / AV_TIME_BASE - fileStart;
            return end > 0.0 ? end : -1.0;
        }
        // The file's length stands for the video's only when nothing else is in it.
        if (format->nb_streams != 1 || format->duration == AV_NOPTS_VALUE || format->duration <= 0) return -1.0;
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    }

    // Why the file looks cut short, when it does; read at the end of the stream.
    std::string CutShortReason() const {
        const double declaredEnd = DeclaredEndSeconds();
        const double frameTime = FrameStep(Stream()) > 0.0 ? FrameStep(Stream()) : 0.04;
        // A seek past the declared end found nothing, as it should: no sign of a cut.
        const bool startPastTheEnd = landing && skipBefore >= declaredEnd;
        if (declaredEnd > 0.0 && !startPastTheEnd && lastEndSeconds + std::max(0.1, 2.0 * frameTime) < declaredEnd)
            return "its video stops at " + Seconds3(lastEndSeconds) + " s of the " + Seconds3(declaredEnd) +
                   " s it declares";
        const int64_t size = format->pb != nullptr ? avio_size(format->pb) : -1;
        // Transport streams are whole packets of 188 bytes (192 or 204 in some variants).
        if (FormatIs(format, "mpegts") && size > 0 && size % 188 != 0 && size % 192 != 0 && size % 204 != 0)
            return "its last transport packet is incomplete";
        // YUV4MPEG frames lie end to end: bytes after the last whole one are a frame cut off.
        if (FormatIs(format, "yuv4mpegpipe") && size > 0 && lastPacketEnd > 0 && lastPacketEnd < size)
            return "its last frame is incomplete";
        // A GIF ends with its trailer byte.
        if (FormatIs(format, "gif") && size > 0) {
            std::ifstream file(Utf8Path(path), std::ios::binary);
            file.seekg(-1, std::ios::end);
            if (file && file.get() != 0x3B) return "its last frame is incomplete";
        }
        return "";
    }
};

VideoReader::VideoReader() = default;
VideoReader::~VideoReader() = default;

bool VideoReader::Open(const std::string& path, std::string* error, const char* inputFormat) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.path = path;
    QuietFfmpegLog();
    ForgetLoggedError();
    const AVInputFormat* format = nullptr;
    if (inputFormat != nullptr && (format = av_find_input_format(inputFormat)) == nullptr) {
        *error = std::string("this FFmpeg cannot read '") + inputFormat + "' input";
        state_.reset();
        return false;
    }
    // A device opens its name itself (no protocol is involved); a file's goes through "file:".
    const bool device = format != nullptr && (format->flags & AVFMT_NOFILE) != 0;
    int code = avformat_open_input(&s.format, device ? path.c_str() : FileUrl(path).c_str(), format, nullptr);
    if (code < 0) {
        *error = code == AVERROR(ENOENT) ? "cannot open '" + path + "': " + AvError(code)
                                         : "'" + path + "' is not a video this host can read (" + AvReason(code) + ")";
        state_.reset();
        return false;
    }
    // Most containers give the picture size in their header: a picture over the bound is
    // refused before anything is decoded.
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        const AVStream* stream = s.format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const std::string tooLarge =
            PixelLimitProblem("'" + path + "' has frames of", static_cast<uint64_t>(std::max(0, stream->codecpar->width)),
                              static_cast<uint64_t>(std::max(0, stream->codecpar->height)), maxPixels_);
        if (!tooLarge.empty()) {
            *error = tooLarge;
            state_.reset();
            return false;
        }
    }
    // The decoders that look for the streams' parameters get the same bound as the one
    // that decodes the video.
    std::vector<AVDictionary*> streamOptions(s.format->nb_streams, nullptr);
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        av_dict_set_int(&streamOptions[i], "max_pixels",
                        DecoderPixelLimit(maxPixels_, std::max(0, s.format->streams[i]->codecpar->height)), 0);
    ForgetLoggedError();
    code = avformat_find_stream_info(s.format, streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary*& options : streamOptions) av_dict_free(&options);
    if (code < 0) {
        *error = "'" + path + "' is damaged or not a video file (" + AvReason(code) + ")";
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
    const AVCodec* alphaDecoder = AlphaDecoder(s.Stream(), decoder);
    s.alphaAnnounced = alphaDecoder != decoder;
    decoder = alphaDecoder;
    const AVCodecParameters* parameters = s.Stream()->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0) {
        *error = "'" + path + "' has a video stream without a picture size";
        state_.reset();
        return false;
    }
    std::string tooLarge = PixelLimitProblem("'" + path + "' has frames of", static_cast<uint64_t>(parameters->width),
                                             static_cast<uint64_t>(parameters->height), maxPixels_);
    if (!tooLarge.empty()) {
        *error = tooLarge;
        state_.reset();
        return false;
    }
    s.codec = avcodec_alloc_context3(decoder);
    s.packet = av_packet_alloc();
    s.decoded = av_frame_alloc();
    if (s.codec == nullptr || s.packet == nullptr || s.decoded == nullptr ||
        avcodec_parameters_to_context(s.codec, parameters) < 0) {
        *error = "cannot start the decoder for '" + path + "'";
        state_.reset();
        return false;
    }
    s.codec->max_pixels = DecoderPixelLimit(maxPixels_, parameters->height);
    s.codec->pkt_timebase = s.Stream()->time_base;
    ForgetLoggedError();
    if ((code = avcodec_open2(s.codec, decoder, nullptr)) < 0) {
        *error = "cannot start the decoder for '" + path + "' (" + AvReason(code) + ")";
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
    // Pixels that are not square are made square by stretching the short side, so that no
    // detail is lost: 240x180 at 4:3 is shown at 320x180, as players show it.
    s.shownWidth = static_cast<uint32_t>(parameters->width);
    s.shownHeight = static_cast<uint32_t>(parameters->height);
    const AVRational aspect = av_guess_sample_aspect_ratio(s.format, s.Stream(), nullptr);
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
        av_reduce(&s.pixelAspect.num, &s.pixelAspect.den, aspect.num, aspect.den, 1 << 16);
        const double ratio = av_q2d(aspect);
        if (ratio > 1.0)
            s.shownWidth = static_cast<uint32_t>(std::max(1L, std::lround(parameters->width * ratio)));
        else
            s.shownHeight = static_cast<uint32_t>(std::max(1L, std::lround(parameters->height / ratio)));
        tooLarge = PixelLimitProblem("'" + path + "' is shown at", s.shownWidth, s.shownHeight, maxPixels_);
        if (!tooLarge.empty()) {
            *error = tooLarge;
            state_.reset();
            return false;
        }
    }
    const AVRational base = s.Stream()->time_base;
    s.startTicks = FileStartTicks(*s.format, base);
    s.timeline = std::make_unique<StreamTimeline>(av_q2d(base), (s.format->iformat->flags & AVFMT_TS_DISCONT) != 0);
    s.outWidth = SourceWidth();
    s.outHeight = SourceHeight();
    return true;
}

uint32_t VideoReader::SourceWidth() const {
    return state_->orientation.SwapsSides() ? state_->shownHeight : state_->shownWidth;
}

uint32_t VideoReader::SourceHeight() const {
    return state_->orientation.SwapsSides() ? state_->shownWidth : state_->shownHeight;
}

bool VideoReader::HasAlpha() const { return state_->alphaAnnounced || FormatHasAlpha(state_->codec->pix_fmt); }

Rational VideoReader::PixelAspect() const { return {state_->pixelAspect.num, state_->pixelAspect.den}; }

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

double VideoReader::DeclaredEndSeconds() const { return state_->DeclaredEndSeconds(); }

uint64_t VideoReader::EstimatedFrames(double fromSeconds) const {
    const AVStream* stream = state_->Stream();
    // The video's own end where the container says it (the file's length can be far
    // longer: a sound that starts an hour late).
    const double declaredEnd = DeclaredEndSeconds();
    const double duration = declaredEnd > 0.0 ? declaredEnd : DurationSeconds();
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
    s.skipBefore = seconds;
    s.seekBack = 0.0;
    return s.Reposition(seconds, error);
}

VideoReader::Result VideoReader::Read(VideoFrame* frame, std::string* error) {
    State& s = *state_;
    while (!s.ended) {
        int code = avcodec_receive_frame(s.codec, s.decoded);
        if (code == AVERROR_EOF) {
            // A seek that found no frame before the end went too far as well: a demuxer
            // that searches a file by its timestamps (MPEG-TS) can land past the last
            // whole frame of a file cut short, with frames after --start still before it.
            // Not when --start is past the end the file declares: nothing is there.
            const double declaredEnd = s.DeclaredEndSeconds();
            if ((declaredEnd <= 0.0 || s.skipBefore < declaredEnd) &&
                s.LandedTooLate(std::numeric_limits<double>::infinity()))
                continue;
            s.ended = true;
            s.reachedEnd = true;
            break;
        }
        if (code == 0) {
            const AVRational base = s.Stream()->time_base;
            int64_t raw = s.decoded->best_effort_timestamp;
            if (raw == AV_NOPTS_VALUE) raw = s.nextRawPts;
            const double step = FrameStep(s.Stream());
            const int64_t nominal = step > 0.0 ? std::max<int64_t>(1, std::llround(step / av_q2d(base))) : 1;
            const int64_t duration = s.decoded->pkt_duration > 0 ? s.decoded->pkt_duration : nominal;
            s.nextRawPts = raw + duration;
            const int64_t pts = s.timeline->Place(raw - s.startTicks, duration);
            const double seconds = Seconds(pts, base);
            s.lastEndSeconds = Seconds(raw - s.startTicks + duration, base);
            if (s.LandedTooLate(seconds)) {
                av_frame_unref(s.decoded);
                continue;
            }
            if (s.decoded->decode_error_flags != 0 || (s.decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0) ++s.damaged;
            if (s.skipBefore > 0.0 && seconds + 1e-6 < s.skipBefore) {
                av_frame_unref(s.decoded);
                continue;
            }
            s.decodeErrorsInARow = 0;
            const bool alpha = FormatHasAlpha(s.decoded->format);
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
            else
                NarrowDeepAlpha(*s.decoded, &picture);
            if (!s.orientation.IsIdentity()) picture = Oriented(picture, s.orientation);
            frame->pts = pts;
            frame->seconds = seconds;
            av_frame_unref(s.decoded);
            return Result::kFrame;
        }
        if (code != AVERROR(EAGAIN)) {
            // The decoder could not make a frame of what it was given; it goes on with the
            // next packet, unless it only ever fails.
            ++s.damaged;
            if (++s.decodeErrorsInARow >= kReadErrorsInARow) {
                s.ended = true;
                s.reachedEnd = true;
                break;
            }
            continue;
        }
        if (s.draining) {
            s.ended = true;
            s.reachedEnd = true;
            break;
        }
        code = av_read_frame(s.format, s.packet);
        if (code == AVERROR_EOF || (code < 0 && (avio_feof(s.format->pb) || ++s.readErrorsInARow >= kReadErrorsInARow))) {
            s.draining = true;
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (code < 0) {
            ++s.damaged;  // the demuxer skips what it cannot read and tries on
            continue;
        }
        s.readErrorsInARow = 0;
        if (s.packet->stream_index == s.stream) {
            if ((s.packet->flags & AV_PKT_FLAG_CORRUPT) != 0) ++s.damaged;
            if (s.packet->pos >= 0) s.lastPacketEnd = s.packet->pos + s.packet->size;
            code = avcodec_send_packet(s.codec, s.packet);
            if (code < 0 && code != AVERROR(EAGAIN)) ++s.damaged;  // skipped; the next one may decode
        }
        av_packet_unref(s.packet);
    }
    return Result::kEnd;
}

std::vector<std::string> VideoReader::ReadingNotes() const {
    const State& s = *state_;
    std::vector<std::string> notes;
    const std::string name = "'" + s.path + "'";
    if (s.reachedEnd) {
        const std::string cut = s.CutShortReason();
        if (!cut.empty()) notes.push_back(name + " is cut short: " + cut);
    }
    if (s.damaged > 0)
        notes.push_back(name + " has damaged video data in " + std::to_string(s.damaged) +
                        (s.damaged == 1 ? " place" : " places") + ", skipped or drawn as far as it decodes");
    const uint64_t repairs = s.timeline->Continued() + s.timeline->Nudged();
    if (repairs > 0)
        notes.push_back(name + ": its timestamps jump, go back or repeat in " + std::to_string(repairs) +
                        (repairs == 1 ? " place" : " places") + "; they were repaired so that every frame plays in order");
    return notes;
}
