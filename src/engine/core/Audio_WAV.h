// One sound sample: a RIFF/WAVE file read into a static sound buffer that holds the whole sample, and
// duplicates of that buffer so that several voices can play the sample at once.
//
// The reader walks the chunks itself: unknown chunks are skipped, odd-sized chunks are followed by a pad
// byte, and every chunk must lie inside the bytes present, so a damaged file is refused without reading
// past its end.
#pragma once

#include "platform/audio/Audio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where the chunks of a WAVE file lie, as found by ParseWave.
struct SWaveInfo {
    plat::audio::WaveFormat format; // the 16-byte PCM header; extra size 0
    size_t dataOffset = 0;          // first byte of the "data" chunk's contents
    uint32_t dataSize = 0;
};

enum class EWaveParse {
    Ok,
    NotRiff,        // "file is not a riff format"
    NotWave,        // "file is not a wave format"
    NoFormat,       // "cannot read fmt chunk file"
    FormatTooSmall, // "fmt chunk is corrupted"
    FormatCut,      // "error while reading fmn chunk"
    NoData,         // no "data" chunk: refused without a message
    DataCut,        // the "data" chunk runs past the end of the file: "corrupted wave file"
};

// The details the log names for each outcome ("" for Ok and NoData).
const wchar_t* WaveParseDetail(EWaveParse result);

EWaveParse ParseWave(const uint8_t* bytes, size_t size, SWaveInfo& info);

class CWaveFile {
public:
    CWaveFile() { Reset(); }
    ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // Reads the file at `path` (on disk) into a new static buffer of `sound`. True on success.
    bool Load(const std::wstring& path, plat::audio::Device* sound);
    // A new buffer sharing the sample data; null when not loaded or when the duplication fails.
    std::shared_ptr<plat::audio::Buffer> Duplicate(plat::audio::Device* sound) const;
    bool IsPlaying() const;
    // Stops the buffer when it plays and releases it.
    void Release();
    void Reset();

    bool IsLoaded() const { return loaded != 0; }
    const std::shared_ptr<plat::audio::Buffer>& GetBuffer() const { return buffer; }
    const plat::audio::WaveFormat& GetFormat() const { return format; }
    const std::wstring& GetFileName() const { return fileName; }

private:
    uint8_t loaded = 0;
    std::shared_ptr<plat::audio::Buffer> buffer;
    plat::audio::WaveFormat format;
    std::wstring fileName;
};
