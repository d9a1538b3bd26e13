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

// Writes a movie with a sound track: the pictures as EncodeVideoFile takes them, and `frames` frames of
// interleaved 16-bit samples beside them, both starting at time 0. The container follows the extension
// (".mpg" for MPEG-1 video with MPEG audio, ".mkv"), the codecs are encoder names ("mpeg1video", "mp2",
// "pcm_s16le"). Video and sound packets are interleaved by time. False on failure.
struct FilmSpec {
    const char* videoCodec = "mpeg1video";
    const char* audioCodec = "mp2";
    int32_t width = 0, height = 0;
    int fps = 25;
    int64_t videoBitRate = 1000000;
    int gop = 12;
    int channels = 1, rate = 22050;
    int64_t audioBitRate = 64000;
};
bool EncodeFilmFile(const std::wstring& path, const FilmSpec& spec,
                    const std::vector<std::vector<uint8_t>>& pictures, const int16_t* samples, size_t frames);

} // namespace plat::media
