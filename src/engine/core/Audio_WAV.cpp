/*
 * Parses a RIFF/WAVE image held in memory into its format header and the place of its sample data,
 * then copies that data into a platform sound buffer. ParseWave reads only the bytes it is given
 * and reports each failure as an EWaveParse value. Load reads the whole file and calls ParseWave,
 * logging according to the outcome. It then creates a buffer sized to the data chunk, locks it,
 * fills it and unlocks it, and only then stores the buffer and marks the file loaded. Duplicate,
 * IsPlaying and Release all work on that stored buffer.
 */
#include "engine/core/Audio_WAV.h"

#include "engine/core/Html.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t U32At(const uint8_t* p) {
    // Assembles the value as little-endian from single bytes, so it does not depend on host byte
    // order or alignment.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool IdAt(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// Offset of the header of the first chunk `id` between `from` and `end`, or SIZE_MAX. Chunks are word
// aligned: an odd size is followed by one pad byte.
size_t FindChunk(const uint8_t* bytes, size_t from, size_t end, const char* id) {
    // The position is kept in 64 bits so that a huge declared chunk size cannot wrap it around;
    // for example, a chunk at 12 with size 5 moves the walk to 12 + 8 + 5 + 1 = 26.
    uint64_t pos = from;
    // The whole 8-byte header must fit before the end, so the size read below stays inside the
    // buffer.
    while (pos + 8 <= end) {
        if (IdAt(bytes + pos, id)) return static_cast<size_t>(pos);
        const uint64_t chunkSize = U32At(bytes + pos + 4);
        pos += 8 + chunkSize + (chunkSize & 1);
    }
    return SIZE_MAX;
}

constexpr uint32_t kWaveBufferFlags = plat::audio::kBufferStatic | plat::audio::kBufferCtrlFrequency |
                                      plat::audio::kBufferCtrlPan | plat::audio::kBufferCtrlVolume |
                                      plat::audio::kBufferCtrlPositionNotify |
                                      plat::audio::kBufferGetCurrentPosition2;

} // namespace

const wchar_t* WaveParseDetail(EWaveParse result) {
    switch (result) {
    case EWaveParse::NotRiff:
        return L"file is not a riff format";
    case EWaveParse::NotWave:
        return L"file is not a wave format";
    case EWaveParse::NoFormat:
        return L"cannot read fmt chunk file";
    case EWaveParse::FormatTooSmall:
        return L"fmt chunk is corrupted";
    case EWaveParse::FormatCut:
        return L"error while reading fmn chunk";
    case EWaveParse::DataCut:
        return L"corrupted wave file";
    default:
        return L"";
    }
}

EWaveParse ParseWave(const uint8_t* bytes, size_t size, SWaveInfo& info) {
    info = SWaveInfo();
    if (size < 8 || !IdAt(bytes, "RIFF")) return EWaveParse::NotRiff;
    if (size < 12 || !IdAt(bytes + 8, "WAVE")) return EWaveParse::NotWave;
    // The chunks are looked for inside the RIFF chunk as it declares itself, but never past the file.
    const size_t end = static_cast<size_t>(std::min<uint64_t>(size, 8ull + U32At(bytes + 4)));

    // For a 100-byte file that declares a RIFF size of 36, the search stops at byte 44.
    const size_t fmt = FindChunk(bytes, 12, end, "fmt ");
    if (fmt == SIZE_MAX) return EWaveParse::NoFormat;
    const uint32_t fmtSize = U32At(bytes + fmt + 4);
    if (fmtSize < 16) return EWaveParse::FormatTooSmall;
    // Only 16 bytes of the header are read, so checking that all fmtSize bytes fit the file also
    // covers them.
    if (fmt + 8 + static_cast<uint64_t>(fmtSize) > size) return EWaveParse::FormatCut;
    plat::BinaryReader r(bytes + fmt + 8, 16);
    info.format.formatTag = r.U16();
    info.format.channels = r.U16();
    info.format.samplesPerSec = r.U32();
    info.format.avgBytesPerSec = r.U32();
    info.format.blockAlign = r.U16();
    info.format.bitsPerSample = r.U16();
    info.format.extraSize = 0; // further format bytes are not used

    const size_t data = FindChunk(bytes, 12, end, "data");
    if (data == SIZE_MAX) return EWaveParse::NoData;
    // FindChunk only guarantees that the header lies inside the range; the contents are checked
    // against the file size below.
    info.dataSize = U32At(bytes + data + 4);
    info.dataOffset = data + 8;
    if (info.dataOffset + static_cast<uint64_t>(info.dataSize) > size) return EWaveParse::DataCut;
    return EWaveParse::Ok;
}

CWaveFile::~CWaveFile() {
    Release();
    loaded = 0;
}

void CWaveFile::Reset() {
    buffer.reset();
    fileName.clear();
}

bool CWaveFile::Load(const std::wstring& path, plat::audio::Device* sound) {
    // Any earlier buffer is stopped and dropped first, so a failed load leaves the object unloaded
    // but with fileName already set to the new path.
    Release();
    loaded = 0;
    fileName = path;
    std::vector<uint8_t> bytes;
    if (!sound || !plat::fs::ReadFile(path, bytes)) return false;

    SWaveInfo info;
    const EWaveParse parsed = ParseWave(bytes.data(), bytes.size(), info);
    switch (parsed) {
    case EWaveParse::Ok:
        break;
    case EWaveParse::NoData:
        return false;
    case EWaveParse::DataCut:
        // Refused rather than played with a tail of silence: the file is damaged.
        LOG_ERROR(WaveParseDetail(parsed), 0);
        return false;
    default:
        LOG_ERROR(plat::Format(L"WAV error: wave file '%s' is corrupted or is missing. (aditional info:%s)",
                               path, WaveParseDetail(parsed)),
                  0);
        return false;
    }
    format = info.format;

    plat::audio::BufferDesc desc;
    desc.flags = kWaveBufferFlags;
    desc.bufferBytes = info.dataSize;
    desc.format = &format;
    std::shared_ptr<plat::audio::Buffer> created;
    HRESULT hr = sound->CreateBuffer(desc, &created);
    if (Failed(hr)) {
        LOG_ERROR(L"unable to do second buffer creation", hr);
        return false;
    }
    void* locked = nullptr;
    uint32_t lockedBytes = 0;
    hr = created->Lock(0, 0, &locked, &lockedBytes, plat::audio::kLockEntireBuffer);
    if (Failed(hr)) {
        LOG_ERROR(L"Unable to lock sound buffer", hr);
        return false;
    }
    // Copies the smaller of the locked size and the data size, so neither the lock nor the file
    // bytes are overrun.
    std::memcpy(locked, bytes.data() + info.dataOffset, std::min<size_t>(lockedBytes, info.dataSize));
    hr = created->Unlock(locked);
    if (Failed(hr)) {
        LOG_ERROR(L"Unable to unlock sound buffer", hr);
        return false;
    }
    // The buffer is stored only after the copy and unlock succeed; on any earlier failure
    // `created` goes out of scope when the function returns.
    buffer = std::move(created);
    loaded = 1;
    return true;
}

std::shared_ptr<plat::audio::Buffer> CWaveFile::Duplicate(plat::audio::Device* sound) const {
    if (!loaded || !buffer || !sound) return nullptr;
    std::shared_ptr<plat::audio::Buffer> copy;
    if (Failed(sound->DuplicateBuffer(buffer, &copy))) return nullptr;
    return copy;
}

bool CWaveFile::IsPlaying() const {
    if (!buffer) return false;
    uint32_t status = 0;
    // A failure to read the status counts as not playing.
    return Succeeded(buffer->GetStatus(&status)) && (status & plat::audio::kStatusPlaying);
}

void CWaveFile::Release() {
    if (!buffer) return;
    // Stop is sent only to a buffer that reports playing; dropping the reference leaves the buffer
    // to any other shared holders.
    if (IsPlaying()) buffer->Stop();
    buffer.reset();
}
