// Missiles and the missile table: the look and flight of the 128 missile types, read at start-up from
// "all_missiles.missiles". (Missiles in flight come with the battle actions.)
#pragma once

#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kMissileTypeCount = 128;
inline constexpr int32_t kMissileFileVersion = 2;
inline constexpr int32_t kMissileRecordVersion = 5;

struct SMissileDef {
    std::wstring name;
    float speed = 1.0f;        // launch speed, units a second
    float acceleration = 0.0f; // each step of dt multiplies the velocity by 1 + dt x acceleration
    int32_t flightEffect = 0;
    int32_t hitEffect1 = 0, hitEffect2 = 0, hitEffect3 = 0; // 0 or less: none
    float hitDelay = 0.0f;

    void Reset() { *this = SMissileDef(); }
    void Copy(const SMissileDef& other) { *this = other; }
    // A record version below 3 ends the record (the entry keeps its values); below 5 there is no hit
    // delay. The second hit effect is stored before the first.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
};

extern std::array<SMissileDef, kMissileTypeCount> g_MissileDefs;

// False when the file cannot be opened or is damaged; the table then keeps what it had. A file of
// version 1 holds no records.
bool LoadMissileTable(const std::wstring& path);
// Writes version 2, 0, 128 and the 128 records.
bool SaveMissileTable(const std::wstring& path);
void ResetMissileTable();
