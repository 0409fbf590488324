#include "media/audio_track.h"
#include "media/av_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::string CodecName(AVCodecID id) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d != nullptr ? d->name : "unknown";
}

// The packets to look through for a first decoded frame before calling the sound
// undecodable; decoders that need a few packets to start get them.
constexpr int kProbePackets = 64;

// Why the sound stream `index` of `path` cannot be decoded; empty when a frame decodes.
std::string DecodeProblem(const std::string& path, int index) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return "the file cannot be opened again";
    std::string problem;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avformat_find_stream_info(format, nullptr) < 0 || index >= static_cast<int>(format->nb_streams)) {
        problem = "the file cannot be read again";
    } else {
        const AVCodecParameters* parameters = format->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
        int code = 0;
        if (decoder == nullptr) {
            problem = "no decoder for " + CodecName(parameters->codec_id);
        } else if (codec == nullptr || avcodec_parameters_to_context(codec, parameters) < 0 ||
                   (code = avcodec_open2(codec, decoder, nullptr)) < 0) {
            problem = "its " + CodecName(parameters->codec_id) + " decoder cannot start (" + AvError(code) + ")";
        } else {
            problem = "no sound decodes from its first packets";
            for (int packets = 0; packets < kProbePackets && av_read_frame(format, packet) >= 0;) {
                const bool ours = packet->stream_index == index;
                if (ours) {
                    ++packets;
                    avcodec_send_packet(codec, packet);
                }
                av_packet_unref(packet);
                if (ours && avcodec_receive_frame(codec, frame) == 0 && frame->nb_samples > 0) {
                    problem.clear();
                    break;
                }
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return problem;
}

}  // namespace

struct AudioTrack::State {
    AVFormatContext* input = nullptr;
    int index = -1;
    AVRational inBase{1, 1};
    bool copy = false;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    AVStream* out = nullptr;  // in the writer's output
    AVPacket* packet = nullptr;
    bool pending = false;     // `packet` holds a read packet not yet written
    double pendingStart = 0;  // its time in the input, seconds (copy)
    bool exhausted = false;   // the input has no more sound
    int64_t nextTicks = 0;    // for packets without a timestamp

    // Encoding only.
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* decoded = nullptr;
    int rate = 0;
    int64_t pushed = 0;   // samples put in the FIFO, counted from the origin
    int64_t encoded = 0;  // samples given to the encoder
    bool started = false;
    bool sentEnd = false;  // the decoder was told the sound has ended
    bool decoderDrained = false;
    uint64_t damaged = 0;

    ~State() {
        av_audio_fifo_free(fifo);
        swr_free(&resampler);
        av_frame_free(&decoded);
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
        av_packet_free(&packet);
        avformat_close_input(&input);
    }

    double PacketStart(const AVPacket& p) {
        int64_t ticks = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        if (ticks == AV_NOPTS_VALUE) ticks = nextTicks;
        nextTicks = ticks + std::max<int64_t>(p.duration, 1);
        return static_cast<double>(ticks) * av_q2d(inBase);
    }

    double PacketSeconds(const AVPacket& p) const {
        if (p.duration > 0) return static_cast<double>(p.duration) * av_q2d(inBase);
        const AVCodecParameters* par = input->streams[index]->codecpar;
        return par->frame_size > 0 && par->sample_rate > 0 ? static_cast<double>(par->frame_size) / par->sample_rate
                                                            : 0.0;
    }

    // The next packet of the sound stream in `packet`; false at the end of the input.
    bool ReadPacket() {
        for (;;) {
            const int code = av_read_frame(input, packet);
            if (code < 0) {
                exhausted = true;
                return false;
            }
            if (packet->stream_index == index) return true;
            av_packet_unref(packet);
        }
    }

    AVFormatContext* muxer = nullptr;  // the writer's output

    // Writes a packet timed in `base` (the muxer takes it over and leaves `p` empty).
    bool WritePacket(AVPacket* p, AVRational base, std::string* error) {
        av_packet_rescale_ts(p, base, out->time_base);
        p->stream_index = out->index;
        const int code = av_interleaved_write_frame(muxer, p);
        if (code < 0) {
            *error = "cannot write sound data (" + AvError(code) + ")";
            return false;
        }
        return true;
    }

    // ---- copying

    // Writes the packets that start at or after the origin and end before `until`
    // (finishing: whose middle lies before it), all relative to `origin`.
    bool CopyUntil(double origin, double until, bool finishing, std::string* error) {
        for (;;) {
            if (!pending) {
                if (exhausted || !ReadPacket()) return true;
                pending = true;
                pendingStart = PacketStart(*packet);
            }
            const double start = pendingStart - origin;
            const double length = PacketSeconds(*packet);
            if (start < -1e-6) {  // before the first frame
                av_packet_unref(packet);
                pending = false;
                continue;
            }
            const double limit = finishing ? start + 0.5 * length : start + length;
            if (limit > until + 1e-9) return true;  // stays pending
            const int64_t shift = std::llround(origin / av_q2d(inBase));
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
            if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
            if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
            if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts = std::llround(start / av_q2d(inBase));
            packet->pos = -1;
            pending = false;
            if (!WritePacket(packet, inBase, error)) return false;
        }
    }

    // ---- encoding

    bool PushSilence(int64_t samples) {
        AVFrame* silence = av_frame_alloc();
        silence->format = encoder->sample_fmt;
        silence->nb_samples = static_cast<int>(samples);
        av_channel_layout_copy(&silence->ch_layout, &encoder->ch_layout);
        const bool ok = av_frame_get_buffer(silence, 0) >= 0 &&
                        av_samples_set_silence(silence->data, 0, silence->nb_samples, encoder->ch_layout.nb_channels,
                                               encoder->sample_fmt) >= 0 &&
                        av_audio_fifo_write(fifo, reinterpret_cast<void**>(silence->data), silence->nb_samples) ==
                            silence->nb_samples;
        av_frame_free(&silence);
        if (ok) pushed += samples;
        return ok;
    }

    // Converts `frame` (or what the resampler still holds, for null) and puts the part at
    // or after the origin in the FIFO.
    bool Push(const AVFrame* frame, double origin, std::string* error) {
        if (resampler == nullptr) {
            if (frame == nullptr) return true;
            AVChannelLayout layout;
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.order == AV_CHANNEL_ORDER_CUSTOM)
                av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
            else
                av_channel_layout_copy(&layout, &frame->ch_layout);
            const int code = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, rate, &layout,
                                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                                 nullptr);
            av_channel_layout_uninit(&layout);
            if (code < 0 || swr_init(resampler) < 0) {
                *error = "cannot convert the sound";
                return false;
            }
        }
        const int inSamples = frame != nullptr ? frame->nb_samples : 0;
        const int capacity = swr_get_out_samples(resampler, inSamples);
        if (capacity <= 0) return true;
        AVFrame* converted = av_frame_alloc();
        converted->format = encoder->sample_fmt;
        converted->nb_samples = capacity;
        av_channel_layout_copy(&converted->ch_layout, &encoder->ch_layout);
        if (av_frame_get_buffer(converted, 0) < 0) {
            av_frame_free(&converted);
            *error = "out of memory for sound";
            return false;
        }
        const int got = swr_convert(resampler, converted->data, capacity,
                                    frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                    inSamples);
        int skip = 0;
        if (!started && got > 0) {
            // The first sound fixes where it lies against the origin: later frames follow on.
            const int64_t ticks = frame != nullptr ? frame->best_effort_timestamp : AV_NOPTS_VALUE;
            const double at = ticks != AV_NOPTS_VALUE ? static_cast<double>(ticks) * av_q2d(inBase) - origin : 0.0;
            const int64_t offset = std::llround(at * rate);
            if (offset > 0 && !PushSilence(offset)) {
                av_frame_free(&converted);
                *error = "out of memory for sound";
                return false;
            }
            skip = offset < 0 ? static_cast<int>(std::min<int64_t>(-offset, got)) : 0;
            started = skip < got;
        }
        bool ok = got >= 0;
        if (got > skip) {
            const int bytes = av_get_bytes_per_sample(encoder->sample_fmt);
            const bool planar = av_sample_fmt_is_planar(encoder->sample_fmt) != 0;
            const int channels = encoder->ch_layout.nb_channels;
            std::vector<void*> planes(static_cast<size_t>(planar ? channels : 1));
            for (size_t c = 0; c < planes.size(); ++c)
                planes[c] = converted->data[c] + static_cast<size_t>(skip) * bytes * (planar ? 1 : channels);
            ok = av_audio_fifo_write(fifo, planes.data(), got - skip) == got - skip;
            pushed += got - skip;
        }
        av_frame_free(&converted);
        if (!ok) *error = "cannot convert the sound";
        return ok;
    }

    // Decodes until the FIFO reaches `samples` from the origin or the sound ends.
    bool DecodeUntil(int64_t samples, double origin, std::string* error) {
        while (pushed < samples && !decoderDrained) {
            int code = avcodec_receive_frame(decoder, decoded);
            if (code == 0) {
                const bool ok = Push(decoded, origin, error);
                av_frame_unref(decoded);
                if (!ok) return false;
                continue;
            }
            if (code == AVERROR_EOF || (code == AVERROR(EAGAIN) && sentEnd)) {
                decoderDrained = true;
                return Push(nullptr, origin, error);
            }
            const bool failed = code != AVERROR(EAGAIN);
            if (failed) ++damaged;  // a frame that would not decode; the decoder goes on
            if (!pending) {
                if (exhausted || !ReadPacket()) {
                    avcodec_send_packet(decoder, nullptr);
                    sentEnd = true;
                    continue;
                }
                pending = true;
            }
            code = avcodec_send_packet(decoder, packet);
            if (code == AVERROR(EAGAIN) && !failed) continue;  // kept until the decoder has room
            pending = false;
            av_packet_unref(packet);
            if (code < 0 && code != AVERROR(EAGAIN)) ++damaged;
        }
        return true;
    }

    // Sends `count` samples from the FIFO (or the end, for 0) and writes what comes out.
    bool Encode(int count, std::string* error) {
        AVFrame* frame = nullptr;
        if (count > 0) {
            frame = av_frame_alloc();
            frame->format = encoder->sample_fmt;
            frame->nb_samples = count;
            frame->sample_rate = rate;
            av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
            if (av_frame_get_buffer(frame, 0) < 0 ||
                av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), count) != count) {
                av_frame_free(&frame);
                *error = "out of memory for sound";
                return false;
            }
            frame->pts = encoded;
            encoded += count;
        }
        int code = avcodec_send_frame(encoder, frame);
        av_frame_free(&frame);
        if (code < 0) {
            *error = "the sound encoder refused a frame (" + AvError(code) + ")";
            return false;
        }
        AVPacket* made = av_packet_alloc();
        for (;;) {
            code = avcodec_receive_packet(encoder, made);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) break;
            if (code < 0 || !WritePacket(made, encoder->time_base, error)) {
                if (code < 0) *error = "the sound encoder failed (" + AvError(code) + ")";
                av_packet_free(&made);
                return false;
            }
        }
        av_packet_free(&made);
        return true;
    }

    // Encodes whole frames up to `samples` from the origin; finishing, the last part too.
    bool EncodeUntil(int64_t samples, bool finishing, std::string* error) {
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        for (;;) {
            const int64_t ready = std::min<int64_t>(samples - encoded, av_audio_fifo_size(fifo));
            const int count = static_cast<int>(std::min<int64_t>(ready, frameSize));
            if (count <= 0 || (count < frameSize && !finishing)) return true;
            if (!Encode(count, error)) return false;
        }
    }
};

AudioTrack::AudioTrack() = default;
AudioTrack::~AudioTrack() = default;

bool AudioTrack::HasSound(const std::string& inputPath) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, inputPath.c_str(), nullptr, nullptr) < 0) return false;
    const bool found = avformat_find_stream_info(format, nullptr) >= 0 &&
                       av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    avformat_close_input(&format);
    return found;
}

AudioTrack::Opened AudioTrack::Open(const std::string& inputPath, double startSeconds, const std::string& outputPath,
                                    std::string* reason) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    if (avformat_open_input(&s.input, inputPath.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(s.input, nullptr) < 0) {
        state_.reset();
        return Opened::kNone;  // the video reader reports a file it cannot read
    }
    s.index = av_find_best_stream(s.input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    s.packet = av_packet_alloc();
    if (s.index < 0 || s.packet == nullptr) {
        state_.reset();
        return Opened::kNone;
    }
    for (unsigned i = 0; i < s.input->nb_streams; ++i)
        if (static_cast<int>(i) != s.index) s.input->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = s.input->streams[s.index];
    s.inBase = stream->time_base;
    s.codecId = stream->codecpar->codec_id;
    const AVOutputFormat* container = av_guess_format(nullptr, outputPath.c_str(), nullptr);
    if (container == nullptr) {
        *reason = "no container for '" + outputPath + "'";
        state_.reset();
        return Opened::kUnusable;
    }
    s.copy = s.codecId != AV_CODEC_ID_NONE && avformat_query_codec(container, s.codecId, FF_COMPLIANCE_NORMAL) == 1;
    if (!s.copy) {
        const std::string problem = DecodeProblem(inputPath, s.index);
        if (!problem.empty()) {
            *reason = problem;
            state_.reset();
            return Opened::kUnusable;
        }
        const AVCodec* decoder = avcodec_find_decoder(s.codecId);
        const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
        s.decoder = avcodec_alloc_context3(decoder);
        s.encoder = encoder != nullptr ? avcodec_alloc_context3(encoder) : nullptr;
        s.decoded = av_frame_alloc();
        if (s.decoder == nullptr || s.encoder == nullptr || s.decoded == nullptr ||
            avcodec_parameters_to_context(s.decoder, stream->codecpar) < 0) {
            *reason = encoder == nullptr ? "this FFmpeg has no AAC encoder" : "out of memory for sound";
            state_.reset();
            return Opened::kUnusable;
        }
        s.decoder->pkt_timebase = stream->time_base;
        // The input's rate when AAC has it, else 48 kHz; mono stays mono, the rest is stereo.
        s.rate = 48000;
        for (const int* r = encoder->supported_samplerates; r != nullptr && *r != 0; ++r)
            if (*r == stream->codecpar->sample_rate) s.rate = *r;
        s.encoder->sample_rate = s.rate;
        s.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        const int channels = stream->codecpar->ch_layout.nb_channels == 1 ? 1 : 2;
        av_channel_layout_default(&s.encoder->ch_layout, channels);
        s.encoder->bit_rate = 96000 * channels;
        s.encoder->time_base = AVRational{1, s.rate};
        if (container->flags & AVFMT_GLOBALHEADER) s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int code = 0;
        if (avcodec_open2(s.decoder, decoder, nullptr) < 0 || (code = avcodec_open2(s.encoder, encoder, nullptr)) < 0) {
            *reason = "cannot start the sound's encoder (" + AvError(code) + ")";
            state_.reset();
            return Opened::kUnusable;
        }
        s.fifo = av_audio_fifo_alloc(s.encoder->sample_fmt, channels, 4096);
        if (s.fifo == nullptr) {
            *reason = "out of memory for sound";
            state_.reset();
            return Opened::kUnusable;
        }
    }
    // From the last packet at or before the start; what lies before the first frame is
    // dropped once that frame's time is known.
    if (startSeconds > 0.0) {
        const int64_t target = static_cast<int64_t>(std::floor(startSeconds / av_q2d(s.inBase)));
        av_seek_frame(s.input, s.index, target, AVSEEK_FLAG_BACKWARD);
    }
    return Opened::kReady;
}

bool AudioTrack::AddStream(AVFormatContext* output, std::string* error) {
    State& s = *state_;
    s.muxer = output;
    s.out = avformat_new_stream(output, nullptr);
    if (s.out == nullptr) {
        *error = "out of memory for the sound stream";
        return false;
    }
    const int code = s.copy ? avcodec_parameters_copy(s.out->codecpar, s.input->streams[s.index]->codecpar)
                            : avcodec_parameters_from_context(s.out->codecpar, s.encoder);
    if (code < 0) {
        *error = "cannot describe the sound stream (" + AvError(code) + ")";
        return false;
    }
    s.out->codecpar->codec_tag = 0;  // the output container picks its own tag
    s.out->time_base = s.copy ? s.inBase : s.encoder->time_base;
    return true;
}

bool AudioTrack::WriteUntil(double seconds, std::string* error) {
    State& s = *state_;
    if (s.copy) return s.CopyUntil(origin_, seconds, false, error);
    const int64_t samples = static_cast<int64_t>(std::floor(seconds * s.rate));
    return s.DecodeUntil(samples, origin_, error) && s.EncodeUntil(samples, false, error);
}

bool AudioTrack::Finish(double endSeconds, std::string* error) {
    State& s = *state_;
    if (s.copy) return s.CopyUntil(origin_, endSeconds, true, error);
    const int64_t samples = std::llround(endSeconds * s.rate);
    return s.DecodeUntil(samples, origin_, error) && s.EncodeUntil(samples, true, error) && s.Encode(0, error);
}

std::string AudioTrack::Summary() const {
    const State& s = *state_;
    std::string text = "sound: " + CodecName(s.codecId) + (s.copy ? " copied" : " encoded to AAC");
    if (s.damaged > 0) text += " (" + std::to_string(s.damaged) + " damaged packets skipped)";
    return text;
}
