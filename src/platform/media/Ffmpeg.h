// The media libraries (container reading, decoding, resampling and scaling) are opened on first use
// rather than linked: they pull in over a hundred shared libraries, whose loading would add a good part
// of a second to every start of the program, while most runs play no film and many no music.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plat::media {

// The functions of the media libraries the program calls, by library.
#define VAEL_FFMPEG_FUNCTIONS(X)                                                                             \
    X(avutil, av_channel_layout_copy)                                                                        \
    X(avutil, av_channel_layout_default)                                                                     \
    X(avutil, av_channel_layout_uninit)                                                                      \
    X(avutil, av_dict_free)                                                                                  \
    X(avutil, av_dict_set)                                                                                   \
    X(avutil, av_frame_alloc)                                                                                \
    X(avutil, av_frame_free)                                                                                 \
    X(avutil, av_frame_unref)                                                                                \
    X(avutil, av_freep)                                                                                      \
    X(avutil, av_image_alloc)                                                                                \
    X(avutil, av_log_set_level)                                                                              \
    X(avcodec, av_packet_alloc)                                                                              \
    X(avcodec, av_packet_free)                                                                               \
    X(avcodec, av_packet_unref)                                                                              \
    X(avcodec, avcodec_alloc_context3)                                                                       \
    X(avcodec, avcodec_flush_buffers)                                                                        \
    X(avcodec, avcodec_free_context)                                                                         \
    X(avcodec, avcodec_open2)                                                                                \
    X(avcodec, avcodec_parameters_to_context)                                                                \
    X(avcodec, avcodec_receive_frame)                                                                        \
    X(avcodec, avcodec_send_packet)                                                                          \
    X(avformat, av_find_best_stream)                                                                         \
    X(avformat, av_guess_frame_rate)                                                                         \
    X(avformat, av_read_frame)                                                                               \
    X(avformat, avformat_alloc_context)                                                                      \
    X(avformat, avformat_close_input)                                                                        \
    X(avformat, avformat_find_stream_info)                                                                   \
    X(avformat, avformat_open_input)                                                                         \
    X(avformat, avformat_seek_file)                                                                          \
    X(swresample, swr_alloc_set_opts2)                                                                       \
    X(swresample, swr_close)                                                                                 \
    X(swresample, swr_convert)                                                                               \
    X(swresample, swr_free)                                                                                  \
    X(swresample, swr_get_out_samples)                                                                       \
    X(swresample, swr_init)                                                                                  \
    X(swscale, sws_freeContext)                                                                              \
    X(swscale, sws_getCachedContext)                                                                         \
    X(swscale, sws_scale)

struct FfmpegApi {
#define VAEL_FFMPEG_FIELD(library, name) decltype(&::name) name = nullptr;
    VAEL_FFMPEG_FUNCTIONS(VAEL_FFMPEG_FIELD)
#undef VAEL_FFMPEG_FIELD
};

// Opens the libraries once (later calls return at once; any thread). False when one of them or one of
// the functions is missing (said once on the standard error).
bool LoadFfmpeg();
// The functions; only valid after LoadFfmpeg returned true.
const FfmpegApi& Ff();

} // namespace plat::media
