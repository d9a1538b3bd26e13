#pragma once
// Test fixtures: WAVE files written in memory.
#include <cstdint>
#include <vector>

// A PCM WAVE file: "RIFF", "WAVE", a 16-byte "fmt " chunk and the "data" chunk (padded to even length).
std::vector<uint8_t> BuildWaveFile(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample,
                                   const std::vector<uint8_t>& data);
