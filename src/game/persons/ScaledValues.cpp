/*
 * Holds the global table of scaled-value records and moves it to and from table files. Loading
 * parses into a copy of the current table and assigns it only after the whole parse succeeds, so a
 * damaged file leaves g_ScaledValueDefs as it was. Slots the file does not reach keep their
 * current records. Saving writes all kScaledValueCount records.
 */
#include "game/persons/ScaledValues.h"

#include "game/persons/TableIo.h"

#include <memory>

std::array<SScaledValueDef, kScaledValueCount> g_ScaledValueDefs;

void SScaledValueDef::Serialize(plat::BinaryReader& ar) {
    ar.I32(); // record version, not consulted
    name = ar.String();
    base = ar.I32();
    // The three stored derived values are read only to step past them.
    ar.I32();
    ar.I32();
    ar.I32();
    // 32-bit arithmetic as the format defines it: products past the range wrap instead of trapping.
    scaledA = static_cast<int32_t>(static_cast<int64_t>(base) * 1900);
    scaledB = static_cast<int32_t>(static_cast<int64_t>(base) * 15);
    // The product is truncated toward zero, e.g. base 4 gives 9.4 and so 9, and base -4 gives -9.
    scaledC = static_cast<int32_t>(static_cast<int64_t>(static_cast<double>(base) * 2.35));
}

void SScaledValueDef::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(1);
    ar.String(name);
    ar.I32(base);
    ar.I32(scaledA);
    ar.I32(scaledB);
    ar.I32(scaledC);
}

bool LoadScaledValueTable(const std::wstring& fullPath) {
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(fullPath, bytes)) return false;
    auto table = std::make_unique<std::array<SScaledValueDef, kScaledValueCount>>(g_ScaledValueDefs);
    try {
        plat::BinaryReader ar(bytes);
        ar.I32(); // file version, not consulted
        const int32_t count = ar.I32();
        SScaledValueDef surplus;
        // A 64-bit counter compares safely with any count, and a count of zero or below reads
        // nothing; records past kScaledValueCount go into `surplus` only to keep the reader in
        // step.
        for (int64_t i = 0; i < count; ++i)
            (i < kScaledValueCount ? (*table)[static_cast<size_t>(i)] : surplus).Serialize(ar);
    } catch (const plat::ReadError& e) {
        LogDamagedTable(fullPath, e.what());
        return false;
    }
    g_ScaledValueDefs = *table;
    return true;
}

bool SaveScaledValueTable(const std::wstring& fullPath) {
    plat::BinaryWriter ar;
    ar.I32(10);
    ar.I32(kScaledValueCount);
    for (const SScaledValueDef& d : g_ScaledValueDefs)
        d.Serialize(ar);
    return WriteTableFile(fullPath, ar);
}

void ResetScaledValueTable() {
    for (SScaledValueDef& d : g_ScaledValueDefs)
        d.Reset();
}
