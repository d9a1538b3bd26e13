// Particle definitions (".2par" files below the particle folder).
#include "FuzzSupport.h"

#include "engine/core/GMegaFile.h"
#include "engine/gfx/Particle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    // The definition loads by a name relative to the particle folder, so the data goes to that
    // folder's path below the data root.
    const std::wstring folder = ParticleFolder();
    const std::string relative = plat::WideToUtf8(folder.substr(g_DataRoot.size()));
    std::string native = relative;
    // Backslashes become slashes for the file path.
    for (char& c : native)
        if (c == '\\') c = '/';
    fuzz::PutData(native + "fuzz.2par", data, size);
    CParticleDef def;
    if (def.Load(L"fuzz.2par")) def.GetMaxRowLength();
    return 0;
}
