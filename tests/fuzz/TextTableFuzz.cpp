// The game-text table in its archive form; a table that reads must write and read back the same.
#include "FuzzSupport.h"

#include "engine/core/TextTable.h"
#include "platform/Binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    plat::BinaryReader ar(data, size);
    try {
        SerializeTextTable(ar, false);
    } catch (const plat::ReadError&) {
        return 0;
    }
    const auto texts = g_GameTexts[0];
    const auto colors = g_TextColors;
    plat::BinaryWriter out;
    SerializeTextTable(out, false);
    plat::BinaryReader back(out.Buffer());
    try {
        SerializeTextTable(back, false);
    } catch (const plat::ReadError&) {
        fuzz::Broken("a text table that read cannot be read back");
    }
    if (g_GameTexts[0] != texts || g_TextColors != colors)
        fuzz::Broken("a text table changed on its round trip");
    return 0;
}
