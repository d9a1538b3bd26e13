// The global flags of a save game. A refused section leaves the table as it was; a table that reads must
// save and read back the same, and lookups and changes on it must work.
#include "RecordFuzz.h"

#include "game/story/GlobalFlags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RecordRoundTrip<CGlobalFlags>(
        data, size, [](CGlobalFlags& flags, plat::BinaryReader& ar) { return flags.Serialize(ar); },
        [](CGlobalFlags& flags, plat::BinaryWriter& ar) { flags.Serialize(ar); }, true);
    auto flags = std::make_unique<CGlobalFlags>();
    plat::BinaryReader ar(data, size);
    if (!flags->Serialize(ar)) return 0;
    const SGlobalFlag& first = flags->Entry(0);
    const std::wstring group = first.group, name = first.name;
    flags->SetInt(group, name, 7);
    if (flags->FindFree() >= 0 || flags->Find(group, name) >= 0) {
        if (flags->GetInt(group, name) != 7) fuzz::Broken("a flag set on a loaded table does not read back");
    }
    flags->Remove(group, name);
    flags->SetString(L"fuzz", L"text", L"value");
    return 0;
}
