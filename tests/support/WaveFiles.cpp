/*
 * Writes a PCM WAVE file into a BinaryWriter buffer.
 */
#include "support/WaveFiles.h"

#include "platform/Binary.h"
#include "platform/audio/Audio.h"

std::vector<uint8_t> BuildWaveFile(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample,
                                   const std::vector<uint8_t>& data) {
    plat::BinaryWriter w;
    // Two 16-bit channels give a blockAlign of 4, so 44100 samples per second make 176400 bytes
    // per second.
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    const uint32_t padded = static_cast<uint32_t>(data.size() + (data.size() & 1));
    w.WriteBytes("RIFF", 4);
    // The RIFF size counts "WAVE", the fmt header and body, the data header and the padded data; 3
    // data bytes give 4+8+16+8+4 = 40.
    w.U32(4 + 8 + 16 + 8 + padded);
    w.WriteBytes("WAVE", 4);
    w.WriteBytes("fmt ", 4);
    w.U32(16);
    w.U16(plat::audio::kFormatPcm);
    w.U16(channels);
    w.U32(samplesPerSec);
    w.U32(samplesPerSec * blockAlign);
    w.U16(blockAlign);
    w.U16(bitsPerSample);
    w.WriteBytes("data", 4);
    w.U32(static_cast<uint32_t>(data.size()));
    w.WriteBytes(data.data(), data.size());
    if (data.size() & 1) w.U8(0);
    return w.Buffer();
}
