// Material records of both model forms; an archive record that reads must write and read back equal.
#include "FuzzSupport.h"

#include "engine/core/GMegaFile.h"
#include "engine/gfx/Material.h"
#include "platform/Binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    if (size == 0) return 0;
    const std::wstring folder = g_DataRoot;
    // The body starts after the first byte, which picks the form: odd reads the raw model form,
    // even reads the archive form.
    plat::BinaryReader ar(data + 1, size - 1);
    CMaterial m;
    try {
        if (data[0] & 1)
            m.ReadRaw(ar, folder);
        else
            m.Serialize(ar, folder);
    } catch (const plat::ReadError&) {
        return 0;
    }
    // Whichever form was read, it is written in the archive form, which must read back and compare
    // equal to the material first read.
    plat::BinaryWriter out;
    m.Serialize(out, folder);
    plat::BinaryReader back(out.Buffer());
    CMaterial again;
    try {
        again.Serialize(back, folder);
    } catch (const plat::ReadError&) {
        fuzz::Broken("a material that read cannot be read back");
    }
    if (!again.IsEqual(m)) fuzz::Broken("a material changed on its round trip");
    return 0;
}
