#include "game/persons/Missile.h"

#include "game/persons/TableIo.h"

#include <memory>

std::array<SMissileDef, kMissileTypeCount> g_MissileDefs;

void SMissileDef::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    if (version < 3) return;
    name = ar.String();
    speed = ar.F32();
    acceleration = ar.F32();
    flightEffect = ar.I32();
    hitEffect2 = ar.I32();
    hitEffect1 = ar.I32();
    hitEffect3 = ar.I32();
    if (version >= 5) hitDelay = ar.F32();
}

void SMissileDef::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kMissileRecordVersion);
    ar.String(name);
    ar.F32(speed);
    ar.F32(acceleration);
    ar.I32(flightEffect);
    ar.I32(hitEffect2);
    ar.I32(hitEffect1);
    ar.I32(hitEffect3);
    ar.F32(hitDelay);
}

bool LoadMissileTable(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(path, bytes)) return false;
    auto table = std::make_unique<std::array<SMissileDef, kMissileTypeCount>>(g_MissileDefs);
    try {
        plat::BinaryReader ar(bytes);
        const int32_t version = ar.I32();
        ar.I32(); // not used
        if (version > 1) {
            const int32_t count = ar.I32();
            for (int32_t i = 0; i < count && i < kMissileTypeCount; ++i)
                (*table)[static_cast<size_t>(i)].Serialize(ar);
        }
    } catch (const plat::ReadError& e) {
        LogDamagedTable(path, e.what());
        return false;
    }
    g_MissileDefs = *table;
    return true;
}

bool SaveMissileTable(const std::wstring& path) {
    plat::BinaryWriter ar;
    ar.I32(kMissileFileVersion);
    ar.I32(0);
    ar.I32(kMissileTypeCount);
    for (const SMissileDef& d : g_MissileDefs)
        d.Serialize(ar);
    return WriteTableFile(path, ar);
}

void ResetMissileTable() {
    for (SMissileDef& d : g_MissileDefs)
        d.Reset();
}
