// Wave files.
#include "FuzzSupport.h"

#include "engine/core/Audio_WAV.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    SWaveInfo info;
    // Summed in 64 bits so a huge offset plus size cannot wrap past the file's length unnoticed.
    if (ParseWave(data, size, info) == EWaveParse::Ok && uint64_t(info.dataOffset) + info.dataSize > size)
        fuzz::Broken("the sound data lies outside the file");
    return 0;
}
