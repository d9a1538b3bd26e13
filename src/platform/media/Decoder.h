// Opening a media file for decoding, shared by the sound streams and the film reader.
#pragma once

#include "platform/Result.h"

#include <string>

#include "platform/media/Ffmpeg.h"

namespace plat::media {

// Movie containers a film may come in; anything playlist-like is left out so that a replaced data file
// cannot make the decoder open other files or addresses.
inline constexpr const char* kMovieFormats = "mpeg,mpegvideo,avi,matroska,mov,mp4";

// Opens the one local file (no other protocol) as one of the listed containers, finds its best stream of
// the given kind and opens a decoder for it. Media files come from game data that modders may replace,
// so no playlist-like format may make the decoder open other files or addresses. The caller owns what
// is set in `format` and `codec` (also after a failure) and frees them as usual. Fails when the media
// libraries cannot be loaded.
HRESULT OpenLocalDecoder(const std::wstring& path, const char* formats, AVMediaType type,
                         AVFormatContext*& format, AVCodecContext*& codec, int& streamIndex);

} // namespace plat::media
