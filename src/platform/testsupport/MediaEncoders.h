#pragma once
// Sound and film encoders that make test fixtures with the media libraries. They live beside the
// platform (only it includes those libraries) in a library of their own that no program links.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::media {

// Writes `frames` frames of interleaved 16-bit samples as a sound file; the container follows the
// file's extension (".ogg", ".mp3", ".wav"), the codec is an encoder name of the decoding libraries
// ("libvorbis", "vorbis", "libmp3lame", "pcm_s16le"). False on failure.
bool EncodeAudioFile(const std::wstring& path, const char* codecName, const int16_t* samples, size_t frames,
                     int channels, int rate);
// True when the libraries have an encoder of that name.
bool HasEncoder(const char* codecName);

// Writes a silent movie of pictures at `fps`; each picture is width x height BGR24 pixels, top row first,
// rows unpadded. The container follows the extension (".mpg"), the codec is an encoder name of the
// decoding libraries ("mpeg1video"). False on failure.
bool EncodeVideoFile(const std::wstring& path, const char* codecName, int32_t width, int32_t height, int fps,
                     const std::vector<std::vector<uint8_t>>& pictures);

} // namespace plat::media
