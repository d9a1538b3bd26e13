// Person statistics and the two global rule tables of "all_modificators2.modif": the profession
// modifier table and the experience table.
#pragma once

#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kProfessionCount = 15;
inline constexpr int kProfessionLevels = 20;
inline constexpr int kModifierArrays = 9;
inline constexpr int kExperienceLevels = 200;

// Modifier arrays: 0..4 attribute 1..5 adds, 5 max-hits add, 6 max-mana add, 7 max-hits percent,
// 8 max-mana percent; entry index = profession x 20 + level.
enum : int {
    kModAttribute1 = 0,
    kModMaxHitsAdd = 5,
    kModMaxManaAdd = 6,
    kModMaxHitsPercent = 7,
    kModMaxManaPercent = 8,
};

extern std::array<std::array<int16_t, kProfessionCount * kProfessionLevels>, kModifierArrays>
    g_ProfessionModifiers;
// Entry L: the total experience at which level L is reached.
extern std::array<int32_t, kExperienceLevels> g_ExperienceTable;

// A missing file leaves both tables unchanged (false); a damaged one, or one with more professions or
// levels than the tables hold, is logged and refused (false, tables unchanged).
bool LoadModifierTable(const std::wstring& fullPath);
bool SaveModifierTable(const std::wstring& fullPath);
