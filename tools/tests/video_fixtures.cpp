/*
 * Generates test pictures and encodes them, or silence, into media files with FFmpeg. Each writer
 * fills a local Muxing in the same order: Start allocates, the writer sets the codec fields, Open
 * opens the encoder and writes the header, frames go through Send, and Finish drains the encoder
 * and writes the trailer. Video writers also call MakeFrame after Open to get a reusable frame
 * and, for RGBA sources, a converter. Errors travel as strings, empty meaning success, and an
 * early return leaves the cleanup to Muxing's destructor.
 */
#include "video_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Owns every FFmpeg object of one output file. The pointers are raw, so a copy would make two
// destructors free the same objects; keep it a local that is never copied.
struct Muxing {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;

    // Runs on every exit, including after a Start that failed halfway: the FFmpeg free functions
    // used here accept null, and only `format` needs a check because it is dereferenced. The
    // trailer is not written here, so a file abandoned by an error stays unfinished.
    ~Muxing() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            // The output must be closed while `format` still exists, since avformat_free_context
            // does not close it.
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    std::string Start(const std::string& path, const AVCodec* encoder) {
        if (avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()) < 0) return "no container for " + path;
        stream = avformat_new_stream(format, nullptr);
        codec = avcodec_alloc_context3(encoder);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        // Containers with this flag want the codec headers once, in the stream's extradata, rather
        // than in the packets. The encoder reads the flag when it opens, so it must be set before
        // Open.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return stream && codec && frame && packet ? "" : "out of memory";
    }

    // Call it after the codec fields are set, as they are fixed once the encoder opens. `options`
    // holds pairs such as "a=1:b=2".
    std::string Open(const AVCodec* encoder, const std::string& path, const std::string& options = "") {
        AVDictionary* settings = nullptr;
        if (!options.empty()) av_dict_parse_string(&settings, options.c_str(), "=", ":", 0);
        const int code = avcodec_open2(codec, encoder, &settings);
        // avcodec_open2 leaves in the dictionary just the entries it did not use, so a misspelt
        // option becomes an error instead of being silently ignored. The count is taken before the
        // dictionary is freed.
        const bool leftOver = av_dict_count(settings) > 0;
        av_dict_free(&settings);
        if (code < 0) return "cannot open the encoder";
        if (leftOver) return "the encoder did not take every option of '" + options + "'";
        // Copied after opening, because the encoder may fill in its extradata only then, and
        // before the header, which stores it.
        if (avcodec_parameters_from_context(stream->codecpar, codec) < 0) return "cannot copy codec parameters";
        // Only a hint: avformat_write_header may choose another time base, which is why Send
        // rescales every packet.
        stream->time_base = codec->time_base;
        if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return "cannot create " + path;
        if (avformat_write_header(format, nullptr) < 0) return "cannot write the header";
        return "";
    }

    // The frame the pictures are sent in, at the encoder's size and format; with
    // `fromRgba`, also the converter from RGBA pictures into it.
    std::string MakeFrame(bool fromRgba) {
        // Format and size must be set before av_frame_get_buffer, which works out the planes from
        // them.
        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
        if (av_frame_get_buffer(frame, 0) < 0) return "out of memory";
        if (!fromRgba) return "";
        // Source and destination sizes are equal, so this changes the pixel format without
        // resizing.
        scaler = sws_getContext(codec->width, codec->height, AV_PIX_FMT_RGBA, codec->width, codec->height,
                                codec->pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                                nullptr, nullptr);
        return scaler != nullptr ? "" : "no converter";
    }

    // Hands over one frame, then writes every packet that is ready. One frame may yield none or
    // several, as encoders can hold frames back. A null `input` starts the draining, after which
    // the encoder takes no more frames.
    std::string Send(AVFrame* input) {
        if (avcodec_send_frame(codec, input) < 0) return "the encoder refused a frame";
        for (;;) {
            const int code = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants another frame, EOF that it is fully drained; both are
            // normal ends of the loop.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return "";
            if (code < 0) return "encoding failed";
            // A packet without a duration would end the MP4's edit list at its start,
            // and players would drop the last frame.
            if (packet->duration == 0) packet->duration = 33;
            // For example, pts 40 in 1/1000 ticks becomes 640 if the muxer chose 1/16000.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves it blank, so the same `packet` can
            // be used on the next pass.
            if (av_interleaved_write_frame(format, packet) < 0) return "cannot write a packet";
        }
    }

    // Delayed packets have to be written before the trailer, so draining comes first.
    std::string Finish() {
        const std::string error = Send(nullptr);
        if (!error.empty()) return error;
        return av_write_trailer(format) < 0 ? "cannot write the trailer" : "";
    }
};

}  // namespace

// Needs a nonzero height and a width above a third of it, or the modulos below would divide by
// zero. At 64x48 the side is 16, so x0 stays in 0..47 and y0 in 0..31, keeping the square inside;
// frame 20 has it at (12, 8) with shade 60.
Image SquareFrame(uint32_t index, uint32_t width, uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t{width} * height * 4u);
    const uint32_t side = height / 3u;
    const uint32_t x0 = (index * 3u) % (width - side);
    const uint32_t y0 = (index * 2u) % (height - side);
    // Shade runs from 40 to 99, so adding 60 for blue reaches at most 159 and fits a byte.
    const uint8_t shade = static_cast<uint8_t>(40u + (index * 7u) % 60u);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4u];
            const bool inside = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
            p[0] = inside ? 230 : shade;
            p[1] = inside ? 200 : static_cast<uint8_t>(shade + 30u);
            p[2] = inside ? 40 : static_cast<uint8_t>(shade + 60u);
            p[3] = 255;
        }
    return image;
}

std::vector<int64_t> EvenMillis(uint32_t frames, double fps) {
    std::vector<int64_t> millis;
    // Computed from the index rather than by adding a rounded step, so errors do not build up: 30
    // fps gives 0, 33, 67, 100.
    for (uint32_t i = 0; i < frames; ++i) millis.push_back(std::llround(i * 1000.0 / fps));
    return millis;
}

std::string WriteFixtureVideo(const FixtureVideo& video) {
    // This level is process-wide and stays quiet after the function returns.
    av_log_set_level(AV_LOG_QUIET);
    const bool lossless = video.codec == "ffv1";
    const AVCodec* encoder = avcodec_find_encoder_by_name(video.codec.c_str());
    if (encoder == nullptr) return "no encoder " + video.codec;
    Muxing m;
    std::string error = m.Start(video.path, encoder);
    if (!error.empty()) return error;
    m.codec->width = static_cast<int>(video.width);
    m.codec->height = static_cast<int>(video.height);
    // One tick is a millisecond, so the values in `millis` serve directly as pts.
    m.codec->time_base = AVRational{1, 1000};
    // BGR0 keeps the RGB values free of any YUV conversion or chroma subsampling.
    m.codec->pix_fmt = lossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
    m.codec->gop_size = 12;
    if (!lossless) {
        // Private encoder options, which must be set before Open.
        av_opt_set(m.codec->priv_data, "preset", "veryfast", 0);
        av_opt_set(m.codec->priv_data, "crf", "12", 0);
    }
    error = m.Open(encoder, video.path);
    if (!error.empty()) return error;
    error = m.MakeFrame(true);
    if (!error.empty()) return error;
    for (size_t i = 0; i < video.millis.size(); ++i) {
        const Image picture = SquareFrame(static_cast<uint32_t>(i), video.width, video.height);
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame its own buffer then, so that drawing does not alter a queued picture.
        if (av_frame_make_writable(m.frame) < 0) return "out of memory";
        const uint8_t* planes[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(video.width * 4u), 0, 0, 0};
        sws_scale(m.scaler, planes, strides, 0, m.codec->height, m.frame->data, m.frame->linesize);
        m.frame->pts = video.millis[i];
        error = m.Send(m.frame);
        if (!error.empty()) return error;
    }
    return m.Finish();
}

std::string WriteAudioOnly(const std::string& path) {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (encoder == nullptr) return "no PCM encoder";
    Muxing m;
    std::string error = m.Start(path, encoder);
    if (!error.empty()) return error;
    m.codec->sample_fmt = AV_SAMPLE_FMT_S16;
    m.codec->sample_rate = 8000;
    m.codec->time_base = AVRational{1, 8000};
    av_channel_layout_default(&m.codec->ch_layout, 1);
    error = m.Open(encoder, path);
    if (!error.empty()) return error;
    // Filled in by hand because MakeFrame sets up pictures only.
    m.frame->format = AV_SAMPLE_FMT_S16;
    m.frame->sample_rate = 8000;
    m.frame->nb_samples = 800;
    av_channel_layout_default(&m.frame->ch_layout, 1);
    if (av_frame_get_buffer(m.frame, 0) < 0) return "out of memory";
    for (int i = 0; i < 5; ++i) {
        if (av_frame_make_writable(m.frame) < 0) return "out of memory";
        // 800 mono samples of two bytes make 1600 bytes. Five such frames of 100 ms give half a
        // second.
        std::fill(m.frame->data[0], m.frame->data[0] + 1600, uint8_t{0});
        // With a time base of 1/8000, pts counts samples.
        m.frame->pts = i * 800;
        error = m.Send(m.frame);
        if (!error.empty()) return error;
    }
    return m.Finish();
}

std::string WriteFlatYuvVideo(const std::string& path, uint32_t width, uint32_t height, uint8_t y, uint8_t u,
                              uint8_t v, YuvTag tag) {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* encoder = avcodec_find_encoder_by_name("ffv1");
    if (encoder == nullptr) return "no encoder ffv1";
    Muxing m;
    std::string error = m.Start(path, encoder);
    if (!error.empty()) return error;
    m.codec->width = static_cast<int>(width);
    m.codec->height = static_cast<int>(height);
    m.codec->time_base = AVRational{1, 1000};
    m.codec->pix_fmt = AV_PIX_FMT_YUV444P;
    // Set even for kUntagged, which leaves out just the matrix, primaries and transfer.
    m.codec->color_range = AVCOL_RANGE_MPEG;
    if (tag != YuvTag::kUntagged) {
        const bool bt709 = tag == YuvTag::kBt709;
        m.codec->colorspace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
        m.codec->color_primaries = bt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_BT470BG;
        m.codec->color_trc = bt709 ? AVCOL_TRC_BT709 : AVCOL_TRC_GAMMA28;
    }
    error = m.Open(encoder, path);
    if (!error.empty()) return error;
    // No converter: the values go straight into the planes, so no colour conversion can change
    // them.
    error = m.MakeFrame(false);
    if (!error.empty()) return error;
    for (int64_t i = 0; i < 3; ++i) {
        if (av_frame_make_writable(m.frame) < 0) return "out of memory";
        const uint8_t values[3] = {y, u, v};
        for (int plane = 0; plane < 3; ++plane)
            for (uint32_t row = 0; row < height; ++row)
                std::fill_n(m.frame->data[plane] + static_cast<ptrdiff_t>(row) * m.frame->linesize[plane], width,
                            values[plane]);
        // 40 ms apart, so the frames sit at 0, 40 and 80.
        m.frame->pts = i * 40;
        error = m.Send(m.frame);
        if (!error.empty()) return error;
    }
    return m.Finish();
}

std::string WriteKeyedVideo(const KeyedVideo& video) {
    av_log_set_level(AV_LOG_QUIET);
    if (video.frames.empty()) return "no frames";
    const AVCodec* encoder = avcodec_find_encoder_by_name(video.encoder.c_str());
    if (encoder == nullptr) return "no encoder " + video.encoder;
    Muxing m;
    std::string error = m.Start(video.path, encoder);
    if (!error.empty()) return error;
    // The first picture sets the size for the whole file; later ones are read with the same stride
    // and height, so they must match it.
    const uint32_t width = video.frames[0].width, height = video.frames[0].height;
    m.codec->width = static_cast<int>(width);
    m.codec->height = static_cast<int>(height);
    m.codec->time_base = AVRational{1, video.fps};
    m.codec->framerate = AVRational{video.fps, 1};
    m.codec->pix_fmt = av_get_pix_fmt(video.pixelFormat.c_str());
    // An unknown format name is caught here, before the encoder opens.
    if (m.codec->pix_fmt == AV_PIX_FMT_NONE) return "no pixel format " + video.pixelFormat;
    error = m.Open(encoder, video.path, video.options);
    if (!error.empty()) return error;
    error = m.MakeFrame(true);
    if (!error.empty()) return error;
    for (size_t i = 0; i < video.frames.size(); ++i) {
        const Image picture = ToStraight(video.frames[i]);
        if (av_frame_make_writable(m.frame) < 0) return "out of memory";
        const uint8_t* planes[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(width * 4u), 0, 0, 0};
        sws_scale(m.scaler, planes, strides, 0, m.codec->height, m.frame->data, m.frame->linesize);
        // One tick is one frame, so at 30 fps frame 3 is shown at 0.1 s.
        m.frame->pts = static_cast<int64_t>(i);
        error = m.Send(m.frame);
        if (!error.empty()) return error;
    }
    return m.Finish();
}
