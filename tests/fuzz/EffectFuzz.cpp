// Effect files (below the effect folder), read into one effect record.
#include "FuzzSupport.h"

#include "engine/core/GMegaFile.h"
#include "engine/gfx/Effects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    std::string native = plat::WideToUtf8(EffectsFolder().substr(g_DataRoot.size()));
    for (char& c : native)
        if (c == '\\') c = '/';
    fuzz::PutData(native + "fuzz.txt", data, size);
    LoadEffectFile(1, L"fuzz.txt");
    return 0;
}
