#include "media/audio_track.h"
#include "media/av_error.h"
#include "media/video_output_formats.h"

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

#include "media/file_start.h"
#include "media/file_url.h"
#include "media/video_timeline.h"

namespace {

std::string CodecName(AVCodecID id) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d != nullptr ? d->name : "unknown";
}

// The packets to look through for a first decoded frame before calling the sound
// undecodable; decoders that need a few packets to start get them.
constexpr int kProbePackets = 64;

// Why the sound stream `index` of `path` cannot be decoded; empty when a frame decodes.
// `noDecoder` is set when only the decoder is missing.
std::string DecodeProblem(const std::string& path, int index, bool* noDecoder) {
    *noDecoder = false;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, FileUrl(path).c_str(), nullptr, nullptr) < 0)
        return "the file cannot be opened again";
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
            *noDecoder = true;
        } else if (codec == nullptr || avcodec_parameters_to_context(codec, parameters) < 0 ||
                   (code = avcodec_open2(codec, decoder, nullptr)) < 0) {
            problem = "its " + CodecName(parameters->codec_id) + " decoder cannot start (" + AvReason(code) + ")";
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
    int soundStreams = 0;
    AVRational inBase{1, 1};
    int64_t startTicks = 0;  // the file's start, in inBase
    bool copy = false;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    const AVOutputFormat* container = nullptr;
    const VideoOutputFormat* output = nullptr;  // its row: which encoder takes sound it cannot carry
    AVStream* out = nullptr;  // in the writer's output
    AVPacket* packet = nullptr;
    bool pending = false;     // `packet` holds a read packet not yet written
    double pendingStart = 0;  // its time from the file's start, seconds (copy)
    bool exhausted = false;   // the input has no more sound
    int64_t nextTicks = 0;    // for packets without a timestamp
    std::unique_ptr<StreamTimeline> timeline;
    uint64_t damaged = 0;     // packets left out or frames that did not decode
    uint64_t repeated = 0;    // copied packets left out for repeating a time
    bool wroteAny = false;
    bool finished = false;

    // Decoding: the sound to encode, or the copied packets to check.
    AVCodecContext* decoder = nullptr;
    AVFrame* decoded = nullptr;

    // Encoding only.
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVAudioFifo* held = nullptr;  // the first sound, while the silence before it is owed
    int rate = 0;
    int64_t pushed = 0;       // samples put in the FIFO, counted from the origin
    int64_t silenceOwed = 0;  // silence still to come before the held sound
    int64_t encoded = 0;      // samples given to the encoder
    bool started = false;
    bool sentEnd = false;  // the decoder was told the sound has ended
    bool decoderDrained = false;
    std::string encoderLabel;  // "AAC"
    // Added to encoded packets' times, in the encoder's time base: see StartEncoding.
    int64_t delayShift = 0;

    ~State() {
        av_audio_fifo_free(held);
        av_audio_fifo_free(fifo);
        swr_free(&resampler);
        av_frame_free(&decoded);
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
        av_packet_free(&packet);
        avformat_close_input(&input);
    }

    AVStream* Stream() const { return input->streams[index]; }

    // Opens the decoder: for copying it only checks packets. False when there is none.
    bool OpenDecoder() {
        const AVCodec* codec = avcodec_find_decoder(codecId);
        if (codec == nullptr) return false;
        decoder = avcodec_alloc_context3(codec);
        decoded = av_frame_alloc();
        if (decoder == nullptr || decoded == nullptr || avcodec_parameters_to_context(decoder, Stream()->codecpar) < 0)
            return false;
        decoder->pkt_timebase = inBase;
        return avcodec_open2(decoder, codec, nullptr) >= 0;
    }

    // Sets up the output's sound encoder (the decoder is open). False with the reason.
    bool StartEncoding(std::string* reason) {
        const AVCodec* codec = avcodec_find_encoder_by_name(output->soundEncoder);
        encoderLabel = output->soundLabel;
        encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        if (encoder == nullptr) {
            *reason = codec == nullptr ? "this FFmpeg has no " + encoderLabel + " encoder" : "out of memory for sound";
            return false;
        }
        // The input's rate when the encoder has it, else 48 kHz; mono stays mono, the rest is
        // stereo; float samples, in planes where the encoder takes them (AAC), else
        // interleaved (Opus).
        const AVCodecParameters* parameters = Stream()->codecpar;
        rate = 48000;
        for (const int* r = codec->supported_samplerates; r != nullptr && *r != 0; ++r)
            if (*r == parameters->sample_rate) rate = *r;
        encoder->sample_rate = rate;
        encoder->sample_fmt = AV_SAMPLE_FMT_NONE;
        for (const AVSampleFormat* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLTP || (*f == AV_SAMPLE_FMT_FLT && encoder->sample_fmt == AV_SAMPLE_FMT_NONE))
                encoder->sample_fmt = *f;
        if (encoder->sample_fmt == AV_SAMPLE_FMT_NONE)
            encoder->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        const int channels = parameters->ch_layout.nb_channels == 1 ? 1 : 2;
        av_channel_layout_default(&encoder->ch_layout, channels);
        encoder->bit_rate = 96000 * channels;
        encoder->time_base = AVRational{1, rate};
        if (container->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int code = avcodec_open2(encoder, codec, nullptr);
        if (code < 0) {
            *reason = "cannot start the sound's encoder (" + AvError(code) + ")";
            return false;
        }
        // Encoders start their packets before zero by the samples the decoder will drop
        // (Opus' pre-skip). Matroska keeps that delay in the track instead (CodecDelay,
        // written for Opus), which players subtract: the packets start at zero there, or the
        // muxer would move every stream later to make them so, the video with them.
        const bool delayInTrack = std::string(container->name).find("matroska") != std::string::npos ||
                                  std::string(container->name) == "webm";
        if (delayInTrack && encoder->codec_id == AV_CODEC_ID_OPUS) delayShift = encoder->initial_padding;
        fifo = av_audio_fifo_alloc(encoder->sample_fmt, channels, 4096);
        held = av_audio_fifo_alloc(encoder->sample_fmt, channels, 4096);
        if (fifo == nullptr || held == nullptr) {
            *reason = "out of memory for sound";
            return false;
        }
        copy = false;
        return true;
    }

    // The packet's start from the file's start, in seconds, its timestamps moved to match
    // (see video_timeline.h); `repeats` is set for a packet that does not advance.
    double PlacePacket(AVPacket& p, bool* repeats) {
        int64_t ticks = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
        if (ticks == AV_NOPTS_VALUE) ticks = nextTicks;
        const int64_t length = std::max<int64_t>(p.duration, 1);
        nextTicks = ticks + length;
        StreamTimeline::Placement how = StreamTimeline::Placement::kAsIs;
        const int64_t placed = timeline->Place(ticks - startTicks, p.duration > 0 ? p.duration : length, &how);
        const int64_t shift = placed - ticks;
        p.dts = placed;
        p.pts = p.pts != AV_NOPTS_VALUE ? p.pts + shift : placed;
        *repeats = how == StreamTimeline::Placement::kNudged;
        return static_cast<double>(p.pts) * av_q2d(inBase);
    }

    double PacketSeconds(const AVPacket& p) const {
        if (p.duration > 0) return static_cast<double>(p.duration) * av_q2d(inBase);
        const AVCodecParameters* par = Stream()->codecpar;
        return par->frame_size > 0 && par->sample_rate > 0 ? static_cast<double>(par->frame_size) / par->sample_rate
                                                            : 0.0;
    }

    // The next packet of the sound stream in `packet`; false at the end of the input.
    bool ReadPacket() {
        int errorsInARow = 0;
        for (;;) {
            const int code = av_read_frame(input, packet);
            if (code == AVERROR_EOF || (code < 0 && (avio_feof(input->pb) || ++errorsInARow >= 64))) {
                exhausted = true;
                return false;
            }
            if (code < 0) continue;  // the demuxer skips what it cannot read and tries on
            errorsInARow = 0;
            if (packet->stream_index == index) return true;
            av_packet_unref(packet);
        }
    }

    // Whether a copied packet decodes; without a decoder every packet is taken as it is.
    bool PacketDecodes(const AVPacket* p) {
        if (decoder == nullptr) return true;
        bool ok = avcodec_send_packet(decoder, p) >= 0;
        int code = 0;
        while ((code = avcodec_receive_frame(decoder, decoded)) == 0) av_frame_unref(decoded);
        return ok && (code == AVERROR(EAGAIN) || code == AVERROR_EOF);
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
        wroteAny = true;
        return true;
    }

    // ---- copying

    // Writes the packets that start at or after the origin and end before `until`
    // (finishing: whose middle lies before it), all relative to `origin`.
    bool CopyUntil(double origin, double until, bool finishing, std::string* error) {
        for (;;) {
            if (!pending) {
                if (exhausted || !ReadPacket()) return true;
                if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0 || !PacketDecodes(packet)) {
                    ++damaged;
                    av_packet_unref(packet);
                    continue;
                }
                bool repeats = false;
                pendingStart = PlacePacket(*packet, &repeats);
                if (repeats) {
                    ++repeated;
                    av_packet_unref(packet);
                    continue;
                }
                pending = true;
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
            packet->pts -= shift;
            packet->dts -= shift;
            packet->pos = -1;
            pending = false;
            if (!WritePacket(packet, inBase, error)) return false;
        }
    }

    // ---- encoding

    // Appends `samples` of silence, which must fit in memory as they are.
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

    // Writes the silence owed before the held sound, a second at a time and encoded as it
    // goes, then the held sound.
    bool PayOutSilence(std::string* error) {
        while (silenceOwed > 0) {
            const int64_t chunk = std::min<int64_t>(silenceOwed, rate);
            if (!PushSilence(chunk)) {
                *error = "out of memory for sound";
                return false;
            }
            silenceOwed -= chunk;
            if (!EncodeUntil(pushed, false, error)) return false;
        }
        const int count = av_audio_fifo_size(held);
        if (count <= 0) return true;
        AVFrame* moved = av_frame_alloc();
        moved->format = encoder->sample_fmt;
        moved->nb_samples = count;
        av_channel_layout_copy(&moved->ch_layout, &encoder->ch_layout);
        const bool ok = av_frame_get_buffer(moved, 0) >= 0 &&
                        av_audio_fifo_read(held, reinterpret_cast<void**>(moved->data), count) == count &&
                        av_audio_fifo_write(fifo, reinterpret_cast<void**>(moved->data), count) == count;
        av_frame_free(&moved);
        if (!ok) {
            *error = "out of memory for sound";
            return false;
        }
        pushed += count;
        return true;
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
        AVAudioFifo* target = fifo;
        if (!started && got > 0) {
            // The first sound fixes where it lies against the origin: later frames follow on.
            // Silence before it is owed, not made here: a sound that starts an hour late
            // must not fill the memory with an hour of silence.
            const int64_t ticks = frame != nullptr ? frame->best_effort_timestamp : AV_NOPTS_VALUE;
            const double at =
                ticks != AV_NOPTS_VALUE ? static_cast<double>(ticks - startTicks) * av_q2d(inBase) - origin : 0.0;
            const int64_t offset = std::llround(at * rate);
            if (offset > 0) {
                silenceOwed = offset;
                target = held;
            }
            skip = offset < 0 ? static_cast<int>(std::min<int64_t>(-offset, got)) : 0;
            started = skip < got;
        } else if (silenceOwed > 0) {
            target = held;
        }
        bool ok = got >= 0;
        if (got > skip) {
            const int bytes = av_get_bytes_per_sample(encoder->sample_fmt);
            const bool planar = av_sample_fmt_is_planar(encoder->sample_fmt) != 0;
            const int channels = encoder->ch_layout.nb_channels;
            std::vector<void*> planes(static_cast<size_t>(planar ? channels : 1));
            for (size_t c = 0; c < planes.size(); ++c)
                planes[c] = converted->data[c] + static_cast<size_t>(skip) * bytes * (planar ? 1 : channels);
            ok = av_audio_fifo_write(target, planes.data(), got - skip) == got - skip;
            if (target == fifo) pushed += got - skip;
        }
        av_frame_free(&converted);
        if (!ok) *error = "cannot convert the sound";
        return ok;
    }

    // Decodes until the FIFO reaches `samples` from the origin or the sound ends.
    bool DecodeUntil(int64_t samples, double origin, std::string* error) {
        while (pushed < samples) {
            if (silenceOwed > 0) {
                // The sound starts after `samples`: nothing to write yet.
                if (pushed + silenceOwed >= samples) return true;
                if (!PayOutSilence(error)) return false;
                continue;
            }
            if (decoderDrained) return true;
            int code = avcodec_receive_frame(decoder, decoded);
            if (code == 0) {
                const bool ok = Push(decoded, origin, error);
                av_frame_unref(decoded);
                if (!ok) return false;
                continue;
            }
            if (code == AVERROR_EOF || (code == AVERROR(EAGAIN) && sentEnd)) {
                decoderDrained = true;
                if (!Push(nullptr, origin, error)) return false;
                continue;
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
            if (code == 0) {
                if (made->pts != AV_NOPTS_VALUE) made->pts += delayShift;
                if (made->dts != AV_NOPTS_VALUE) made->dts += delayShift;
            }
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
    QuietFfmpegLog();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, FileUrl(inputPath).c_str(), nullptr, nullptr) < 0) return false;
    const bool found = avformat_find_stream_info(format, nullptr) >= 0 &&
                       av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    avformat_close_input(&format);
    return found;
}

AudioTrack::Opened AudioTrack::Open(const std::string& inputPath, double startSeconds, const std::string& outputPath,
                                    std::string* reason) {
    QuietFfmpegLog();
    state_ = std::make_unique<State>();
    State& s = *state_;
    if (avformat_open_input(&s.input, FileUrl(inputPath).c_str(), nullptr, nullptr) < 0 ||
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
    for (unsigned i = 0; i < s.input->nb_streams; ++i) {
        if (s.input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++s.soundStreams;
        if (static_cast<int>(i) != s.index) s.input->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream* stream = s.Stream();
    s.inBase = stream->time_base;
    s.startTicks = FileStartTicks(*s.input, s.inBase);
    s.timeline = std::make_unique<StreamTimeline>(av_q2d(s.inBase), (s.input->iformat->flags & AVFMT_TS_DISCONT) != 0);
    s.codecId = stream->codecpar->codec_id;
    std::string unknown;
    s.output = FindVideoOutput(outputPath, "", &unknown);
    s.container = s.output != nullptr ? av_guess_format(s.output->container, nullptr, nullptr) : nullptr;
    if (s.container == nullptr) {
        *reason = "no container for '" + outputPath + "'";
        state_.reset();
        return Opened::kUnusable;
    }
    s.copy = s.codecId != AV_CODEC_ID_NONE && avformat_query_codec(s.container, s.codecId, FF_COMPLIANCE_NORMAL) == 1;
    // A sound with a decoder must decode; a copied one without a decoder (rare codecs) is
    // taken as it is.
    bool noDecoder = false;
    const std::string problem = DecodeProblem(inputPath, s.index, &noDecoder);
    if (!problem.empty() && !(s.copy && noDecoder)) {
        *reason = problem;
        state_.reset();
        return Opened::kUnusable;
    }
    if (!noDecoder && !s.OpenDecoder()) {
        *reason = "its " + CodecName(s.codecId) + " decoder cannot start";
        state_.reset();
        return Opened::kUnusable;
    }
    if (!s.copy && !s.StartEncoding(reason)) {
        state_.reset();
        return Opened::kUnusable;
    }
    // From the last packet at or before the start; what lies before the first frame is
    // dropped once that frame's time is known.
    if (startSeconds > 0.0) {
        const int64_t target = s.startTicks + static_cast<int64_t>(std::floor(startSeconds / av_q2d(s.inBase)));
        av_seek_frame(s.input, s.index, target, AVSEEK_FLAG_BACKWARD);
    }
    return Opened::kReady;
}

double AudioTrack::FirstSoundSeconds() const {
    const AVStream* stream = state_->Stream();
    if (stream->start_time == AV_NOPTS_VALUE) return -1.0;
    return static_cast<double>(stream->start_time - state_->startTicks) * av_q2d(state_->inBase);
}

bool AudioTrack::Copies() const { return state_->copy; }

bool AudioTrack::EncodeInstead(std::string* reason) {
    State& s = *state_;
    if (!s.copy) return true;
    if (s.decoder == nullptr) {
        *reason = "no decoder for " + CodecName(s.codecId);
        return false;
    }
    // The copy path's decoder has only checked packets so far; it starts afresh.
    avcodec_flush_buffers(s.decoder);
    return s.StartEncoding(reason);
}

bool AudioTrack::AddStream(AVFormatContext* output, std::string* error) {
    State& s = *state_;
    s.muxer = output;
    s.out = avformat_new_stream(output, nullptr);
    if (s.out == nullptr) {
        *error = "out of memory for the sound stream";
        return false;
    }
    const int code = s.copy ? avcodec_parameters_copy(s.out->codecpar, s.Stream()->codecpar)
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
    s.finished = true;
    if (s.copy) return s.CopyUntil(origin_, endSeconds, true, error);
    const int64_t samples = std::llround(endSeconds * s.rate);
    return s.DecodeUntil(samples, origin_, error) && s.EncodeUntil(samples, true, error) && s.Encode(0, error);
}

std::string AudioTrack::Summary() const {
    const State& s = *state_;
    if (s.finished && !s.wroteAny)
        return "sound: left out (none of it lies within the rendered frames)";
    std::string text = "sound: " + CodecName(s.codecId) + (s.copy ? " copied" : " encoded to " + s.encoderLabel);
    std::vector<std::string> details;
    if (s.soundStreams > 1)
        details.push_back("1 of " + std::to_string(s.soundStreams) + " sound tracks; the others are left out");
    if (s.damaged > 0)
        details.push_back(std::to_string(s.damaged) + (s.damaged == 1 ? " damaged packet" : " damaged packets") +
                          " left out");
    if (s.repeated > 0)
        details.push_back(std::to_string(s.repeated) + (s.repeated == 1 ? " packet" : " packets") +
                          " repeating a time left out");
    for (size_t i = 0; i < details.size(); ++i) text += (i == 0 ? " (" : "; ") + details[i];
    if (!details.empty()) text += ")";
    return text;
}
