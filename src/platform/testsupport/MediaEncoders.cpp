/*
 * Writes test media files through the FFmpeg libraries. Each function checks its arguments, finds
 * an encoder by name and lets the container follow the path's extension. It then opens the
 * encoder, adds the stream, opens the file and writes the header, in that order. Caller data goes
 * through a converter: interleaved 16-bit samples through swresample, BGR24 pictures through
 * swscale into YUV420P. Frames are sent to the encoder and a shared drain step writes every packet
 * it yields; a null frame flushes the encoder before the trailer. One cleanup block frees
 * everything whatever the outcome, and the file is deleted unless the trailer was written.
 */
#include "platform/testsupport/MediaEncoders.h"

#include "platform/Fs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace plat::media {

// Lets tests skip cases whose encoder this build of the libraries lacks, rather than fail inside
// the encoders below.
bool HasEncoder(const char* codecName) {
    return avcodec_find_encoder_by_name(codecName) != nullptr;
}

bool EncodeAudioFile(const std::wstring& path, const char* codecName, const int16_t* samples, size_t frames,
                     int channels, int rate) {
    // Only mono or stereo is accepted, and the rate must be positive because it becomes the
    // denominator of the time base.
    if (channels < 1 || channels > 2 || rate <= 0) return false;
    const AVCodec* encoder = avcodec_find_encoder_by_name(codecName);
    if (!encoder) return false;
    const std::string native = plat::fs::ToNative(path);
    AVFormatContext* oc = nullptr;
    // With no format given, the container is guessed from the file name, so an unknown extension
    // fails here before anything is allocated.
    if (avformat_alloc_output_context2(&oc, nullptr, nullptr, native.c_str()) < 0 || !oc) return false;
    AVCodecContext* cc = avcodec_alloc_context3(encoder);
    SwrContext* swr = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = false;
    bool headerWritten = false;
    // Each failure breaks out of this one-pass loop to the shared cleanup below, which frees
    // whatever got allocated; the pointers that never were stay null.
    do {
        if (!cc || !frame || !packet) break;
        av_channel_layout_default(&cc->ch_layout, channels);
        cc->sample_rate = rate;
        // The encoder's first listed sample format is used, and the resampler converts to it;
        // encoders that list none get interleaved 16-bit.
        cc->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        // With a time base of one over the rate, a frame's pts is simply its index in sample
        // frames.
        cc->time_base = AVRational{1, rate};
        cc->bit_rate = 64000;
        // Lets encoders the library marks as experimental be opened at all.
        cc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        // This must be set before avcodec_open2, so that the codec puts its setup data where the
        // container's header can carry it.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(cc, encoder, nullptr) < 0) break;
        AVStream* st = avformat_new_stream(oc, nullptr);
        // The stream's parameters are copied from the opened context, so this has to follow
        // avcodec_open2.
        if (!st || avcodec_parameters_from_context(st->codecpar, cc) < 0) break;
        st->time_base = cc->time_base;
        // Formats flagged AVFMT_NOFILE do their own I/O; only the others get a file opened here,
        // and only those have it closed in cleanup.
        if (!(oc->oformat->flags & AVFMT_NOFILE) && avio_open(&oc->pb, native.c_str(), AVIO_FLAG_WRITE) < 0)
            break;
        if (avformat_write_header(oc, nullptr) < 0) break;
        headerWritten = true;
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, channels);
        // Input and output share the rate, so the resampler only changes the layout and sample
        // format. The temporary layout is released right after the call.
        const int made = swr_alloc_set_opts2(&swr, &cc->ch_layout, cc->sample_fmt, rate, &layout,
                                             AV_SAMPLE_FMT_S16, rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (made < 0 || swr_init(swr) < 0) break;

        // Encoders with a fixed frame size are fed exactly that many samples per frame; a zero
        // frame size means any count is taken, and 1024 is used. With 2500 frames and a size of
        // 1152, the chunks are 1152, 1152 and 196.
        const int chunk = cc->frame_size > 0 ? cc->frame_size : 1024;
        bool failed = false;
        // Packets are moved from the codec time base to the stream's, because writing the header
        // may change the stream's. A write error only sets the flag, so the loop below stops after
        // this chunk.
        auto drain = [&]() {
            while (avcodec_receive_packet(cc, packet) == 0) {
                av_packet_rescale_ts(packet, cc->time_base, st->time_base);
                packet->stream_index = st->index;
                if (av_interleaved_write_frame(oc, packet) < 0) failed = true;
            }
        };
        int64_t pts = 0;
        for (size_t done = 0; done < frames && !failed;) {
            const int n = static_cast<int>(std::min<size_t>(chunk, frames - done));
            // Releasing the previous buffer lets each chunk get a new one sized for its own
            // nb_samples, so a frame the encoder still holds is never overwritten.
            av_frame_unref(frame);
            frame->format = cc->sample_fmt;
            frame->sample_rate = rate;
            frame->nb_samples = n;
            av_channel_layout_copy(&frame->ch_layout, &cc->ch_layout);
            if (av_frame_get_buffer(frame, 0) < 0) {
                failed = true;
                break;
            }
            // The samples are interleaved, so the offset is counted in samples, not frames: in
            // stereo, done = 1152 starts at element 2304.
            const uint8_t* in = reinterpret_cast<const uint8_t*>(samples + done * channels);
            // At equal rates the converter gives out as many frames as it takes in; any other
            // count is treated as failure.
            if (swr_convert(swr, frame->data, n, &in, n) != n) {
                failed = true;
                break;
            }
            frame->pts = pts;
            pts += n;
            if (avcodec_send_frame(cc, frame) < 0) failed = true;
            drain();
            done += static_cast<size_t>(n);
        }
        if (failed) break;
        // A null frame puts the encoder in flush mode, and the drain that follows collects its
        // delayed packets.
        avcodec_send_frame(cc, nullptr);
        drain();
        if (failed) break;
        // Success means the trailer was written, so a file left on disk is complete.
        ok = av_write_trailer(oc) == 0;
    } while (false);
    (void)headerWritten;
    swr_free(&swr);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&cc);
    // The context is null here only if allocation failed, in which case nothing is closed or
    // freed.
    if (oc && !(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
    avformat_free_context(oc);
    // A partial file is removed so that a failed fixture leaves nothing behind.
    if (!ok) plat::fs::RemoveFile(path);
    return ok;
}

bool EncodeVideoFile(const std::wstring& path, const char* codecName, int32_t width, int32_t height, int fps,
                     const std::vector<std::vector<uint8_t>>& pictures) {
    if (width <= 0 || height <= 0 || fps <= 0) return false;
    const AVCodec* encoder = avcodec_find_encoder_by_name(codecName);
    if (!encoder) return false;
    const std::string native = plat::fs::ToNative(path);
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, nullptr, native.c_str()) < 0 || !oc) return false;
    AVCodecContext* cc = avcodec_alloc_context3(encoder);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    // The scaler reads its source the way it writes: whole aligned blocks, so the caller's pictures are
    // copied into a buffer allocated for it.
    uint8_t* source[4] = {nullptr, nullptr, nullptr, nullptr};
    int sourcePitch[4] = {0, 0, 0, 0};
    bool ok = false;
    do {
        if (!cc || !frame || !packet) break;
        // The source buffer is allocated once, with its rows aligned to 64 bytes. At width 10, a
        // row holds 30 bytes of pixels but starts 64 bytes after the previous one.
        if (av_image_alloc(source, sourcePitch, width, height, AV_PIX_FMT_BGR24, 64) < 0) break;
        cc->width = width;
        cc->height = height;
        cc->pix_fmt = AV_PIX_FMT_YUV420P;
        cc->time_base = AVRational{1, fps};
        cc->framerate = AVRational{fps, 1};
        // A group of one makes every picture an intra picture.
        cc->gop_size = 1;
        cc->bit_rate = 4000000;
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(cc, encoder, nullptr) < 0) break;
        AVStream* st = avformat_new_stream(oc, nullptr);
        if (!st || avcodec_parameters_from_context(st->codecpar, cc) < 0) break;
        st->time_base = cc->time_base;
        if (!(oc->oformat->flags & AVFMT_NOFILE) && avio_open(&oc->pb, native.c_str(), AVIO_FLAG_WRITE) < 0)
            break;
        if (avformat_write_header(oc, nullptr) < 0) break;
        // The source and destination sizes match, so the scaler only converts BGR24 to YUV420P.
        sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                             nullptr, nullptr, nullptr);
        if (!sws) break;
        frame->format = cc->pix_fmt;
        frame->width = width;
        frame->height = height;
        // One picture buffer is reused for every picture and made writable again before each
        // overwrite.
        if (av_frame_get_buffer(frame, 0) < 0) break;
        bool failed = false;
        auto drain = [&]() {
            while (avcodec_receive_packet(cc, packet) == 0) {
                av_packet_rescale_ts(packet, cc->time_base, st->time_base);
                packet->stream_index = st->index;
                if (av_interleaved_write_frame(oc, packet) < 0) failed = true;
            }
        };
        for (size_t i = 0; i < pictures.size() && !failed; ++i) {
            const auto& bgr = pictures[i];
            // Each picture must be exactly width × 3 × height bytes: a 4 × 2 picture is 24 bytes.
            // Any other size stops the encoding.
            if (bgr.size() != size_t(width) * 3 * size_t(height)) {
                failed = true;
                break;
            }
            // If the encoder still holds a reference to the buffer, a copy is made, so a picture
            // already queued is not altered.
            if (av_frame_make_writable(frame) < 0) {
                failed = true;
                break;
            }
            // The caller's rows are packed while the source rows are sourcePitch apart, so the
            // copy is row by row.
            for (int32_t row = 0; row < height; ++row)
                std::memcpy(source[0] + size_t(row) * size_t(sourcePitch[0]), &bgr[size_t(row) * width * 3],
                            size_t(width) * 3);
            sws_scale(sws, source, sourcePitch, 0, height, frame->data, frame->linesize);
            // The time base is one over fps, so the picture index is its pts.
            frame->pts = int64_t(i);
            if (avcodec_send_frame(cc, frame) < 0) failed = true;
            drain();
        }
        if (failed) break;
        avcodec_send_frame(cc, nullptr);
        drain();
        if (failed) break;
        ok = av_write_trailer(oc) == 0;
    } while (false);
    av_freep(&source[0]);
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&cc);
    if (oc && !(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
    avformat_free_context(oc);
    if (!ok) plat::fs::RemoveFile(path);
    return ok;
}

bool EncodeFilmFile(const std::wstring& path, const FilmSpec& spec,
                    const std::vector<std::vector<uint8_t>>& pictures, const int16_t* samples,
                    size_t frames) {
    const int32_t width = spec.width, height = spec.height;
    // The same limits as the two functions above apply to the combined spec.
    if (width <= 0 || height <= 0 || spec.fps <= 0 || spec.channels < 1 || spec.channels > 2 ||
        spec.rate <= 0)
        return false;
    // The muxer's advice on players' buffer sizes is not for a film that only this program plays.
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* videoEncoder = avcodec_find_encoder_by_name(spec.videoCodec);
    const AVCodec* audioEncoder = avcodec_find_encoder_by_name(spec.audioCodec);
    if (!videoEncoder || !audioEncoder) return false;
    const std::string native = plat::fs::ToNative(path);
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, nullptr, native.c_str()) < 0 || !oc) return false;
    AVCodecContext* vc = avcodec_alloc_context3(videoEncoder);
    AVCodecContext* ac = avcodec_alloc_context3(audioEncoder);
    AVFrame* picture = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    uint8_t* source[4] = {nullptr, nullptr, nullptr, nullptr};
    int sourcePitch[4] = {0, 0, 0, 0};
    bool ok = false;
    do {
        if (!vc || !ac || !picture || !sound || !packet) break;
        if (av_image_alloc(source, sourcePitch, width, height, AV_PIX_FMT_BGR24, 64) < 0) break;
        vc->width = width;
        vc->height = height;
        vc->pix_fmt = AV_PIX_FMT_YUV420P;
        vc->time_base = AVRational{1, spec.fps};
        vc->framerate = AVRational{spec.fps, 1};
        // A group size below 1 is raised to 1. With no B-frames, the encoder does not reorder
        // pictures.
        vc->gop_size = std::max(1, spec.gop);
        vc->max_b_frames = 0;
        vc->bit_rate = spec.videoBitRate;
        av_channel_layout_default(&ac->ch_layout, spec.channels);
        ac->sample_rate = spec.rate;
        ac->sample_fmt = audioEncoder->sample_fmts ? audioEncoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        ac->time_base = AVRational{1, spec.rate};
        ac->bit_rate = spec.audioBitRate;
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
            vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        // Both encoders are opened before either stream is created, so the video stream gets index
        // 0 and the audio stream index 1.
        if (avcodec_open2(vc, videoEncoder, nullptr) < 0 || avcodec_open2(ac, audioEncoder, nullptr) < 0)
            break;
        AVStream* vs = avformat_new_stream(oc, nullptr);
        if (!vs || avcodec_parameters_from_context(vs->codecpar, vc) < 0) break;
        vs->time_base = vc->time_base;
        AVStream* as = avformat_new_stream(oc, nullptr);
        if (!as || avcodec_parameters_from_context(as->codecpar, ac) < 0) break;
        as->time_base = ac->time_base;
        if (!(oc->oformat->flags & AVFMT_NOFILE) && avio_open(&oc->pb, native.c_str(), AVIO_FLAG_WRITE) < 0)
            break;
        if (avformat_write_header(oc, nullptr) < 0) break;
        sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                             nullptr, nullptr, nullptr);
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, spec.channels);
        const int made = swr_alloc_set_opts2(&swr, &ac->ch_layout, ac->sample_fmt, spec.rate, &layout,
                                             AV_SAMPLE_FMT_S16, spec.rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        // A failed scaler is checked here, together with the resampler, rather than right after
        // its creation.
        if (!sws || made < 0 || swr_init(swr) < 0) break;
        picture->format = vc->pix_fmt;
        picture->width = width;
        picture->height = height;
        if (av_frame_get_buffer(picture, 0) < 0) break;

        bool failed = false;
        // One drain serves both encoders; the context and stream given decide the time bases and
        // the stream index.
        auto drain = [&](AVCodecContext* cc, AVStream* st) {
            while (avcodec_receive_packet(cc, packet) == 0) {
                av_packet_rescale_ts(packet, cc->time_base, st->time_base);
                packet->stream_index = st->index;
                if (av_interleaved_write_frame(oc, packet) < 0) failed = true;
            }
        };
        // The audio chunk size follows the same rule as in EncodeAudioFile.
        const int chunk = ac->frame_size > 0 ? ac->frame_size : 1024;
        size_t nextPicture = 0, nextSample = 0;
        // The loop runs until both the pictures and the samples are used up, picking one stream
        // each pass.
        while (!failed && (nextPicture < pictures.size() || nextSample < frames)) {
            // Whichever stream is behind in time goes next, so the packets arrive in time order.
            const bool pictureNext =
                nextPicture < pictures.size() &&
                (nextSample >= frames || double(nextPicture) / spec.fps <= double(nextSample) / spec.rate);
            // At 25 fps and 22050 Hz with 1152-sample chunks, picture 0 goes first because ties
            // favour pictures. Sound then leads up to about 0.052 s, after which picture 1 at 0.04
            // s goes next.
            if (pictureNext) {
                const auto& bgr = pictures[nextPicture];
                if (bgr.size() != size_t(width) * 3 * size_t(height) || av_frame_make_writable(picture) < 0) {
                    failed = true;
                    break;
                }
                for (int32_t row = 0; row < height; ++row)
                    std::memcpy(source[0] + size_t(row) * size_t(sourcePitch[0]),
                                &bgr[size_t(row) * width * 3], size_t(width) * 3);
                sws_scale(sws, source, sourcePitch, 0, height, picture->data, picture->linesize);
                picture->pts = int64_t(nextPicture++);
                if (avcodec_send_frame(vc, picture) < 0) failed = true;
                drain(vc, vs);
                continue;
            }
            // n counts the real samples left. With 2500 frames and chunks of 1152, the last n is
            // 196 while nb_samples stays 1152.
            const int n = static_cast<int>(std::min<size_t>(chunk, frames - nextSample));
            av_frame_unref(sound);
            sound->format = ac->sample_fmt;
            sound->sample_rate = spec.rate;
            // Fixed-size encoders take whole frames only: the last one is padded with silence.
            sound->nb_samples = ac->frame_size > 0 ? chunk : n;
            av_channel_layout_copy(&sound->ch_layout, &ac->ch_layout);
            if (av_frame_get_buffer(sound, 0) < 0) {
                failed = true;
                break;
            }
            // The block is zero-filled and sized for the whole frame, and only n frames are copied
            // in, so the padding is silence.
            std::vector<int16_t> block(size_t(sound->nb_samples) * size_t(spec.channels), 0);
            std::memcpy(block.data(), samples + nextSample * size_t(spec.channels),
                        size_t(n) * size_t(spec.channels) * sizeof(int16_t));
            const uint8_t* in = reinterpret_cast<const uint8_t*>(block.data());
            if (swr_convert(swr, sound->data, sound->nb_samples, &in, sound->nb_samples) !=
                sound->nb_samples) {
                failed = true;
                break;
            }
            // The pts and nextSample follow the real samples, not the padded count, so the timing
            // comparison above ignores padding.
            sound->pts = int64_t(nextSample);
            nextSample += size_t(n);
            if (avcodec_send_frame(ac, sound) < 0) failed = true;
            drain(ac, as);
        }
        if (failed) break;
        // Video is flushed first, then audio, each draining into its own stream.
        avcodec_send_frame(vc, nullptr);
        drain(vc, vs);
        avcodec_send_frame(ac, nullptr);
        drain(ac, as);
        if (failed) break;
        ok = av_write_trailer(oc) == 0;
    } while (false);
    av_freep(&source[0]);
    sws_freeContext(sws);
    swr_free(&swr);
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&vc);
    avcodec_free_context(&ac);
    if (oc && !(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
    avformat_free_context(oc);
    if (!ok) plat::fs::RemoveFile(path);
    return ok;
}

} // namespace plat::media
