// The alchemy recipes of "all_alchemy.alchemy" (read by the party's alchemy and the recipe book) and
// the spell definitions of "all_spells.spells" (kept, read by nothing else).
#pragma once

#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kAlchemyRecipeCount = 256;
inline constexpr int kSpellCount = 256;
inline constexpr int32_t kAlchemyFileVersion = 100;
inline constexpr int32_t kAlchemyRecordVersion = 3;
inline constexpr int32_t kSpellFileVersion = 10;
inline constexpr int32_t kSpellRecordVersion = 2;

struct SAlchemyDef {
    std::wstring name, group, title, listPrefix;
    int32_t ingredientType[6] = {-1, -1, -1, -1, -1, -1};
    int32_t ingredientCount[6] = {1, 1, 1, 1, 1, 1};
    int32_t resultType = -1;
    // Costs in essences 2, 1, 3, 5 and 4; 0 means the essence is not needed.
    int32_t essenceCost[5] = {-1, -1, -1, -1, -1};
    int32_t alchemyLevel = -1;

    void Reset() { *this = SAlchemyDef(); }
    // A record version below 3 reads nothing more of the record.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;

    // The ingredient list the recipe book shows: each ingredient's item name, " (Nx)" for a count above
    // 1, joined by ", ".
    std::wstring IngredientList() const;
};

struct SSpellDef {
    std::wstring name;
    int32_t code = -1;
    int32_t params[5] = {};

    void Reset() { *this = SSpellDef(); }
    // Version 1 records have four params; the fifth then reads as 0.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
};

extern std::array<SAlchemyDef, kAlchemyRecipeCount>& g_AlchemyDefs;
extern std::array<SSpellDef, kSpellCount> g_SpellDefs;

// False when the file cannot be opened or is damaged (the table is then unchanged).
bool LoadAlchemyTable(const std::wstring& fullPath);
bool LoadSpellTable(const std::wstring& fullPath);
bool SaveAlchemyTable(const std::wstring& fullPath);
bool SaveSpellTable(const std::wstring& fullPath);
void ResetAlchemyTable();
void ResetSpellTable();
