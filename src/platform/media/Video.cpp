/*
 * Opens a local movie through FFmpeg, picks its video stream and decodes it one picture at a time
 * into a bottom-up BGR24 buffer. Open builds a fresh Impl holding the demuxer, decoder, packet,
 * frame and scaler output, and installs it only once every step succeeds, so a failed open leaves
 * the reader closed. ReadFrame asks Impl::Decode for the next picture, scales it to the opened
 * size, flips its rows into the caller's vector and stamps it with a time counted from the stream
 * start. Impl's destructor releases every FFmpeg object, so Close only resets the pointer.
 */
#include "platform/media/Video.h"

#include "platform/Fs.h"
#include "platform/media/Decoder.h"

#include "platform/media/Ffmpeg.h"

#include <cstring>
#include <vector>

namespace plat::media {

namespace {
// Open rejects any stream wider or taller than this, which bounds the picture allocation and the
// row arithmetic in ReadFrame.
constexpr int32_t kMaxVideoSide = 8192;
} // namespace

struct VideoReader::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    int32_t width = 0, height = 0, pitch = 0;
    double duration = 0.0;
    // Set once the demuxer has run out and the decoder has been told to drain; after that Decode
    // reads no more packets.
    bool flushed = false;
    // In timeBase units; AV_NOPTS_VALUE when the stream gives no start.
    int64_t startTime = AV_NOPTS_VALUE;
    // frameSeconds defaults to 1/25 s. lastTime starts one period before zero, so a first picture
    // without a time lands at 0.
    double frameSeconds = 0.04, lastTime = -0.04;
    // The scaler's output: allocated the way the scalers ask (aligned rows, room past the end for
    // their wide stores), never as a bare width x height block.
    uint8_t* picture[4] = {nullptr, nullptr, nullptr, nullptr};
    int picturePitch[4] = {0, 0, 0, 0};

    // Runs for a partly built Impl from a failed Open too; these FFmpeg release calls accept
    // members that were never allocated. picture[0] owns the one block av_image_alloc made for all
    // planes.
    ~Impl() {
        Ff().av_freep(&picture[0]);
        Ff().sws_freeContext(sws);
        Ff().av_frame_free(&frame);
        Ff().av_packet_free(&packet);
        Ff().avcodec_free_context(&codec);
        Ff().avformat_close_input(&format);
    }

    // 0 a picture is in `frame`, 1 the end, -1 an error.
    int Decode() {
        // Receives first and feeds only when asked: EAGAIN means the decoder needs input, so one
        // packet is read and sent and receive is tried again. When reading fails, a null packet
        // flushes the decoder, whose buffered pictures then come out until AVERROR_EOF.
        for (;;) {
            const int got = Ff().avcodec_receive_frame(codec, frame);
            if (got == 0) return 0;
            if (got == AVERROR_EOF) return 1;
            if (got != AVERROR(EAGAIN)) return -1;
            if (flushed) return 1;
            const int read = Ff().av_read_frame(format, packet);
            if (read < 0) {
                flushed = true;
                if (Ff().avcodec_send_packet(codec, nullptr) < 0) return 1;
                continue;
            }
            // Packets of other streams are not sent; either way the packet is unreferenced so the
            // next read can reuse it.
            const bool ours = packet->stream_index == streamIndex;
            const int sent = ours ? Ff().avcodec_send_packet(codec, packet) : 0;
            Ff().av_packet_unref(packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) return -1;
        }
    }
};

VideoReader::VideoReader() = default;
VideoReader::~VideoReader() = default;

HRESULT VideoReader::Open(const std::wstring& path) {
    // Closing first means a reopened reader never keeps the previous file's state, even when the
    // new open fails.
    Close();
    if (!LoadFfmpeg()) return E_FAIL;
    auto impl = std::make_unique<Impl>();
    const HRESULT hr = OpenLocalDecoder(path, kMovieFormats, AVMEDIA_TYPE_VIDEO, impl->format, impl->codec,
                                        impl->streamIndex);
    if (Failed(hr)) return hr;
    AVStream* stream = impl->format->streams[impl->streamIndex];
    impl->timeBase = stream->time_base;
    impl->startTime = stream->start_time;
    // A guessed rate of 30000/1001 gives a period of 1001/30000, about 0.0334 s; an unknown rate
    // of 0/1 keeps the 0.04 default.
    const AVRational rate = Ff().av_guess_frame_rate(impl->format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) impl->frameSeconds = av_q2d(av_inv_q(rate));
    impl->lastTime = -impl->frameSeconds;
    impl->width = impl->codec->width;
    impl->height = impl->codec->height;
    if (impl->width <= 0 || impl->height <= 0 || impl->width > kMaxVideoSide || impl->height > kMaxVideoSide)
        return E_FAIL;
    // Rows are padded to 4 bytes: width 5 gives 15 + 3 = 18, masked to 16.
    impl->pitch = (impl->width * 3 + 3) & ~3;
    // FFmpeg picks picturePitch[0] itself with 64-byte alignment, so it can differ from pitch;
    // ReadFrame copies row by row to bridge the two.
    if (Ff().av_image_alloc(impl->picture, impl->picturePitch, impl->width, impl->height, AV_PIX_FMT_BGR24,
                            64) < 0)
        return E_OUTOFMEMORY;
    impl->packet = Ff().av_packet_alloc();
    impl->frame = Ff().av_frame_alloc();
    if (!impl->packet || !impl->frame) return E_OUTOFMEMORY;
    // The container duration is in AV_TIME_BASE units (microseconds); the stream's own, in its
    // time base, is used only when the container gives none.
    if (impl->format->duration != AV_NOPTS_VALUE && impl->format->duration > 0)
        impl->duration = static_cast<double>(impl->format->duration) / AV_TIME_BASE;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        impl->duration = stream->duration * av_q2d(stream->time_base);
    // Only here does the reader become open; every earlier return drops impl together with its
    // FFmpeg objects.
    impl_ = std::move(impl);
    return S_OK;
}

void VideoReader::Close() {
    impl_.reset();
}
bool VideoReader::IsOpen() const {
    return impl_ != nullptr;
}
int32_t VideoReader::Width() const {
    return impl_ ? impl_->width : 0;
}
int32_t VideoReader::Height() const {
    return impl_ ? impl_->height : 0;
}
int32_t VideoReader::Pitch() const {
    return impl_ ? impl_->pitch : 0;
}
double VideoReader::FramePeriod() const {
    return impl_ ? impl_->frameSeconds : 0.04;
}
double VideoReader::StartTime() const {
    if (!impl_ || impl_->startTime == AV_NOPTS_VALUE) return 0.0;
    return double(impl_->startTime) * av_q2d(impl_->timeBase);
}
double VideoReader::Duration() const {
    return impl_ ? impl_->duration : 0.0;
}

HRESULT VideoReader::ReadFrame(std::vector<uint8_t>& rgb24, double* seconds) {
    if (!impl_) return E_FAIL;
    Impl& m = *impl_;
    // Once the decoder is drained this keeps returning S_FALSE on every call while the reader
    // stays open.
    const int decoded = m.Decode();
    if (decoded == 1) return S_FALSE;
    if (decoded < 0) return E_FAIL;
    // A stream may change size midway; its pictures are scaled to the size it opened with.
    m.sws = Ff().sws_getCachedContext(m.sws, m.frame->width, m.frame->height, AVPixelFormat(m.frame->format),
                                      m.width, m.height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                      nullptr);
    if (!m.sws) return E_FAIL;
    // Scale into an aligned top-down picture, then store its rows bottom first.
    if (Ff().sws_scale(m.sws, m.frame->data, m.frame->linesize, 0, m.frame->height, m.picture,
                       m.picturePitch) != m.height)
        return E_FAIL;
    // Zero-filling first leaves the padding bytes at each row end at 0; picture row 0 goes to the
    // last row of rgb24.
    rgb24.assign(size_t(m.pitch) * size_t(m.height), 0);
    for (int32_t row = 0; row < m.height; ++row)
        std::memcpy(&rgb24[size_t(m.height - 1 - row) * size_t(m.pitch)],
                    m.picture[0] + size_t(row) * size_t(m.picturePitch[0]), size_t(m.width) * 3);
    // Times count from the stream's start; a picture without a time follows the previous one.
    double at = m.lastTime + m.frameSeconds;
    if (m.frame->pts != AV_NOPTS_VALUE) {
        const int64_t start = m.startTime == AV_NOPTS_VALUE ? 0 : m.startTime;
        // For example pts 3600 in a 1/90000 time base with start 0 gives 0.04 s.
        at = double(m.frame->pts - start) * av_q2d(m.timeBase);
    }
    m.lastTime = at;
    if (seconds) *seconds = at;
    Ff().av_frame_unref(m.frame);
    return S_OK;
}

} // namespace plat::media
