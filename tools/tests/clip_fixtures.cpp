/*
 * Encodes a synthetic clip from a ClipFixture: drawn pictures, then a sine tone or undecodable
 * noise if sound is asked for. WriteClip declares the streams before the header, sends the whole
 * picture track, then the sound, and ends with the trailer. Encoded packets pass through Drain,
 * which converts their times and lets Spoil alter those of the first sound track. Clip owns the
 * FFmpeg objects, so an early return releases them. Errors come back as text, and an empty string
 * means success.
 */
#include "clip_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "video_fixtures.h"

namespace {

// Owns the codec context only; the stream belongs to the format context. The codec stays null for
// undecodable sound, which avcodec_free_context accepts.
struct Encoder {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&codec); }
};

// Holds the fixture by reference, so the fixture must outlive it.
struct Clip {
    const ClipFixture& fixture;
    explicit Clip(const ClipFixture& f) : fixture(f) {}
    AVFormatContext* format = nullptr;
    int soundPackets = 0;
    // Times of the previous sound packet as it was written, in the stream's time base;
    // AV_NOPTS_VALUE until there has been one.
    int64_t lastSoundPts = AV_NOPTS_VALUE, lastSoundDts = AV_NOPTS_VALUE;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    Encoder video, audio;
    std::vector<std::unique_ptr<Encoder>> moreAudio;  // further sound tracks

    ~Clip() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (format != nullptr) {
            // avformat_free_context does not close a file opened with avio_open, so that comes
            // first.
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Damages the sound packets the fixture asks for.
    void Spoil(AVPacket* p) {
        // Packets count from 0. Only the payload is overwritten: size and times stay, so the
        // container remains readable while the sound does not decode properly. The fixed seed
        // gives the same bytes in each run.
        if (soundPackets == fixture.damagedSoundPacket) {
            uint32_t noise = 12345;
            for (int k = 0; k < p->size; ++k) {
                noise = noise * 1103515245u + 12345u;
                p->data[k] = static_cast<uint8_t>(noise >> 16);
            }
        }
        // With index 3, packet 3 takes the times of packet 2. Packet 0 has no predecessor and is
        // left alone.
        if (soundPackets == fixture.repeatedSoundPacket && lastSoundDts != AV_NOPTS_VALUE) {
            p->pts = lastSoundPts;
            p->dts = lastSoundDts;
        }
        lastSoundPts = p->pts;
        lastSoundDts = p->dts;
        ++soundPackets;
    }

    // A null input flushes the encoder, after which it takes no more frames. The loop ends at
    // EAGAIN when more input is needed, or at EOF after a flush.
    std::string Drain(Encoder& e, AVFrame* input) {
        if (avcodec_send_frame(e.codec, input) < 0) return "the encoder refused a frame";
        for (;;) {
            const int code = avcodec_receive_packet(e.codec, packet);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return "";
            if (code < 0) return "encoding failed";
            // One frame at the nominal rate; as the time base is the inverse of the rate, this
            // comes to 1 tick.
            if (packet->duration == 0 && e.stream == video.stream)
                packet->duration = av_rescale_q(1, av_inv_q(e.codec->framerate), e.codec->time_base);
            // Writing the header may replace the stream's time base, so it is read here rather
            // than assumed. Frame 3 at 25 fps becomes 1536 in a stream of 1/12800 s. Spoil must
            // follow, since it compares and stores times in stream units.
            av_packet_rescale_ts(packet, e.codec->time_base, e.stream->time_base);
            packet->stream_index = e.stream->index;
            if (e.stream == audio.stream) Spoil(packet);
            // The muxer takes over the packet's data and leaves the packet blank, ready for the
            // next receive.
            if (av_interleaved_write_frame(format, packet) < 0) return "cannot write a packet";
        }
    }
};

// The index counts from the start of the sound, without clockStart or soundDelay, which move only
// the timestamps. The sine starts at phase zero at toneStart, so it rises from silence without a
// step.
double ToneSample(const ClipFixture& clip, int64_t index) {
    const double t = static_cast<double>(index) / clip.sampleRate;
    return t < clip.toneStart ? 0.0 : kTonePeak * std::sin(2.0 * M_PI * kToneHz * (t - clip.toneStart));
}

}  // namespace

// The colours run top left, top right, bottom left, bottom right, and all differ, so a turn or
// flip shows. With an odd side the right or bottom part gets the extra pixel: a width of 5 splits
// into 2 and 3.
Image QuadrantPicture(uint32_t width, uint32_t height) {
    static const uint8_t colours[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 220}, {240, 240, 240}};
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t{width} * height * 4u);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* c = colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4u];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    return image;
}

std::string WriteClip(const ClipFixture& clip) {
    av_log_set_level(AV_LOG_QUIET);
    Clip c(clip);
    if (avformat_alloc_output_context2(&c.format, nullptr, nullptr, clip.path.c_str()) < 0) return "no container";
    // Such a container keeps codec headers in its own header, and each encoder must be told so
    // before it is opened.
    const bool globalHeader = (c.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    const AVCodec* videoEncoder = avcodec_find_encoder_by_name(clip.videoCodec.c_str());
    if (videoEncoder == nullptr) return "no encoder " + clip.videoCodec;
    c.video.stream = avformat_new_stream(c.format, nullptr);
    c.video.codec = avcodec_alloc_context3(videoEncoder);
    AVCodecContext* v = c.video.codec;
    const bool lossless = clip.videoCodec == "ffv1";
    v->width = static_cast<int>(clip.width);
    v->height = static_cast<int>(clip.height);
    v->framerate = av_d2q(clip.fps, 100000);
    // One tick is one frame, so a frame's pts is simply its number plus the clock's start.
    v->time_base = av_inv_q(v->framerate);
    // FFV1 gets RGB and so skips the YUV conversion and the halved chroma of 4:2:0.
    v->pix_fmt = lossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
    v->gop_size = 12;
    v->sample_aspect_ratio = AVRational{clip.pixelAspectNum, clip.pixelAspectDen};
    if (!lossless) {
        av_opt_set(v->priv_data, "preset", "veryfast", 0);
        av_opt_set(v->priv_data, "crf", "12", 0);
    }
    if (globalHeader) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The parameters are copied after opening, because the encoder creates its header data then.
    if (avcodec_open2(v, videoEncoder, nullptr) < 0 ||
        avcodec_parameters_from_context(c.video.stream->codecpar, v) < 0)
        return "cannot open the video encoder";
    c.video.stream->time_base = v->time_base;
    c.video.stream->sample_aspect_ratio = v->sample_aspect_ratio;
    // The pixels are stored unturned; the turn and flip are only side data for a player to apply.
    // The rotation call fills the whole matrix, so the flip must come after it.
    if (clip.clockwiseDegrees != 0 || clip.mirrored) {
        int32_t matrix[9];
        av_display_rotation_set(matrix, clip.clockwiseDegrees);
        av_display_matrix_flip(matrix, clip.mirrored ? 1 : 0, 0);
        uint8_t* side = av_stream_new_side_data(c.video.stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof matrix);
        if (side == nullptr) return "cannot attach the display matrix";
        std::memcpy(side, matrix, sizeof matrix);
    }

    const bool tone = clip.sound == "aac" || clip.sound == "pcm_s16le" || clip.sound == "flac";
    std::vector<std::vector<uint8_t>> junk;  // undecodable sound: packets written as they are
    if (tone) {
        const AVCodec* audioEncoder = avcodec_find_encoder_by_name(clip.sound.c_str());
        if (audioEncoder == nullptr) return "no encoder " + clip.sound;
        // Track 0 lives in c.audio, the one stream Drain passes to Spoil. Further tracks are held
        // by pointer, so a growing vector never copies an Encoder, which would free its codec
        // twice.
        for (int track = 0; track < clip.soundTracks; ++track) {
            if (track > 0) c.moreAudio.push_back(std::make_unique<Encoder>());
            Encoder& e = track == 0 ? c.audio : *c.moreAudio.back();
            e.stream = avformat_new_stream(c.format, nullptr);
            e.codec = avcodec_alloc_context3(audioEncoder);
            AVCodecContext* a = e.codec;
            // The sample loop below handles just these two formats.
            a->sample_fmt = clip.sound == "aac" ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
            a->sample_rate = clip.sampleRate;
            a->time_base = AVRational{1, clip.sampleRate};
            a->bit_rate = 128000;
            av_channel_layout_default(&a->ch_layout, 1);
            if (globalHeader) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (avcodec_open2(a, audioEncoder, nullptr) < 0 || avcodec_parameters_from_context(e.stream->codecpar, a) < 0)
                return "cannot open the audio encoder";
            e.stream->time_base = a->time_base;
        }
    } else if (clip.sound == "undecodable") {
        // No encoder is opened here; the parameters are filled in by hand and the packets made
        // directly.
        c.audio.stream = avformat_new_stream(c.format, nullptr);
        AVCodecParameters* p = c.audio.stream->codecpar;
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = AV_CODEC_ID_QDM2;
        p->sample_rate = 44100;
        p->block_align = 384;
        p->bit_rate = 132300;
        av_channel_layout_default(&p->ch_layout, 2);
        c.audio.stream->time_base = AVRational{1, 1000};
    } else if (!clip.sound.empty()) {
        return "no such sound: " + clip.sound;
    }

    if (avio_open(&c.format->pb, clip.path.c_str(), AVIO_FLAG_WRITE) < 0) return "cannot create " + clip.path;
    AVDictionary* muxerOptions = nullptr;
    if (clip.faststart) av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    const int written = avformat_write_header(c.format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (written < 0) return "cannot write the header";

    c.frame->format = v->pix_fmt;
    c.frame->width = v->width;
    c.frame->height = v->height;
    if (av_frame_get_buffer(c.frame, 0) < 0) return "out of memory";
    c.scaler = sws_getContext(v->width, v->height, AV_PIX_FMT_RGBA, v->width, v->height, v->pix_fmt,
                              SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (c.scaler == nullptr) return "no converter";
    for (uint32_t i = 0; i < clip.frames; ++i) {
        const Image picture = clip.quadrants ? QuadrantPicture(clip.width, clip.height)
                                             : SquareFrame(i, clip.width, clip.height);
        // The encoder may still hold the previous picture's buffer; this gives the frame a new one
        // in that case, so the held picture is not overwritten.
        if (av_frame_make_writable(c.frame) < 0) return "out of memory";
        const uint8_t* planes[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(clip.width * 4u), 0, 0, 0};
        sws_scale(c.scaler, planes, strides, 0, v->height, c.frame->data, c.frame->linesize);
        // A clockStart of 10 s at 25 fps puts the first frame at 250.
        c.frame->pts = i + std::llround(clip.clockStart * clip.fps);
        const std::string error = c.Drain(c.video, c.frame);
        if (!error.empty()) return error;
    }
    std::string error = c.Drain(c.video, nullptr);
    if (!error.empty()) return error;

    // The sound is as long as the picture: 50 frames at 25 fps and 48000 Hz make 96000 samples. A
    // soundDelay shifts it without shortening it.
    const int64_t total = std::llround(clip.frames / clip.fps * clip.sampleRate);
    if (tone) {
        AVCodecContext* a = c.audio.codec;
        // Encoders that take any number of samples, such as PCM, report a frame size of 0. The
        // last chunk holds what is left: 768 of 96000 samples in chunks of 1024.
        const int chunk = a->frame_size > 0 ? a->frame_size : 1024;
        for (int64_t at = 0; at < total; at += chunk) {
            AVFrame* f = av_frame_alloc();
            f->format = a->sample_fmt;
            f->sample_rate = a->sample_rate;
            f->nb_samples = static_cast<int>(std::min<int64_t>(chunk, total - at));
            av_channel_layout_copy(&f->ch_layout, &a->ch_layout);
            if (av_frame_get_buffer(f, 0) < 0) {
                av_frame_free(&f);
                return "out of memory";
            }
            // The sound is mono, so data[0] holds all of it. Samples must stay within -1 to 1 to
            // fit 16 bits.
            for (int k = 0; k < f->nb_samples; ++k) {
                const double s = ToneSample(clip, at + k);
                if (a->sample_fmt == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float*>(f->data[0])[k] = static_cast<float>(s);
                else
                    reinterpret_cast<int16_t*>(f->data[0])[k] = static_cast<int16_t>(std::lround(s * 32767.0));
            }
            f->pts = at + std::llround((clip.clockStart + clip.soundDelay) * clip.sampleRate);
            error = c.Drain(c.audio, f);
            // Each encoder takes its own reference to the frame, so one frame serves all tracks
            // and is freed once, before an error is returned.
            for (size_t k = 0; k < c.moreAudio.size() && error.empty(); ++k) error = c.Drain(*c.moreAudio[k], f);
            av_frame_free(&f);
            if (!error.empty()) return error;
        }
        error = c.Drain(c.audio, nullptr);
        for (size_t k = 0; k < c.moreAudio.size() && error.empty(); ++k) error = c.Drain(*c.moreAudio[k], nullptr);
        if (!error.empty()) return error;
    } else if (clip.sound == "undecodable") {
        // Packets of noise every 20 ms over the clip's length.
        const int64_t millis = std::llround(clip.frames / clip.fps * 1000.0);
        // These packets bypass Drain, so Spoil does not touch them. The bytes depend only on
        // position and time, and repeat from run to run.
        for (int64_t at = 0; at < millis; at += 20) {
            if (av_new_packet(c.packet, 384) < 0) return "out of memory";
            for (int k = 0; k < 384; ++k) c.packet->data[k] = static_cast<uint8_t>((k * 37 + at) & 0xFF);
            c.packet->pts = c.packet->dts = at;
            c.packet->duration = 20;
            c.packet->stream_index = c.audio.stream->index;
            av_packet_rescale_ts(c.packet, AVRational{1, 1000}, c.audio.stream->time_base);
            if (av_interleaved_write_frame(c.format, c.packet) < 0) return "cannot write a sound packet";
        }
    }
    // The trailer also writes out packets still queued for interleaving; the file is closed
    // afterwards by Clip's destructor.
    return av_write_trailer(c.format) < 0 ? "cannot write the trailer" : "";
}
