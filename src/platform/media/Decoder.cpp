/*
 * Opens a local media file through the lazily loaded FFmpeg functions, accepting only the file
 * protocol and the given container list. It then picks the best stream of the requested type and
 * opens a decoder for it.
 */
#include "platform/media/Decoder.h"

#include "platform/Fs.h"

namespace plat::media {

HRESULT OpenLocalDecoder(const std::wstring& path, const char* formats, AVMediaType type,
                         AVFormatContext*& format, AVCodecContext*& codec, int& streamIndex) {
    if (!LoadFfmpeg()) return E_FAIL;
    // Decoder chatter (format guesses, stream warnings) has no place in the game's output.
    Ff().av_log_set_level(AV_LOG_ERROR);
    // Checked first so that a missing file reports E_FILE_NOT_FOUND rather than the generic
    // failure of the open.
    if (!plat::fs::IsFile(path)) return E_FILE_NOT_FOUND;
    const std::string native = plat::fs::ToNative(path);
    format = Ff().avformat_alloc_context();
    if (!format) return E_OUTOFMEMORY;
    AVDictionary* options = nullptr;
    // Both whitelists go in through the options dictionary, which is freed right after the open
    // whether or not it succeeds.
    Ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
    Ff().av_dict_set(&options, "format_whitelist", formats, 0);
    const int opened = Ff().avformat_open_input(&format, native.c_str(), nullptr, &options);
    Ff().av_dict_free(&options);
    if (opened < 0) return E_FAIL; // the context was freed by the failed open
    // From here on, a failure leaves format (and later codec) set, and the caller frees them.
    if (Ff().avformat_find_stream_info(format, nullptr) < 0) return E_FAIL;
    const AVCodec* decoder = nullptr;
    streamIndex = Ff().av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (streamIndex < 0 || !decoder) return E_FAIL;
    const AVStream* stream = format->streams[streamIndex];
    codec = Ff().avcodec_alloc_context3(decoder);
    if (!codec || Ff().avcodec_parameters_to_context(codec, stream->codecpar) < 0) return E_FAIL;
    // Gives the decoder the stream's time base so it reads packet timestamps in stream units.
    codec->pkt_timebase = stream->time_base;
    if (Ff().avcodec_open2(codec, decoder, nullptr) < 0) return E_FAIL;
    return S_OK;
}

} // namespace plat::media
