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

inline constexpr int kSkillTimerCount = 24;
inline constexpr int32_t kSkillsRecordVersion = 3;
inline constexpr int32_t kStatsRecordVersion = 19;

struct SPersonDef;

// The attack record of one hit; a zero record is a miss.
struct SAttackInfo {
    float minimum = 0.0f;
    float maximum = 0.0f;
    float critical = 0.0f; // critical multiplier; 0 no critical hit
    float factor = 0.0f;   // attack factor of the weapon class
    int16_t kindPercent[7] = {};
};

// The lasting effects of a person: 24 timers (battle turns), three stored attack records and the
// shield capacity.
struct SPersonSkills {
    int16_t timers[kSkillTimerCount] = {};
    SAttackInfo r1, r2, r3;
    int16_t shieldCapacity = 0;

    void Init() { *this = SPersonSkills(); }
    // Timers, shield capacity and records R2 and R3; R1 stays.
    void ClearTimers();
    // Version 3; version 2 has no timer 23 and no shield capacity (they keep their values), version 1
    // three further values after the timers. The attack records are not stored.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
};

// The rules block of a person. Gold is a whole number everywhere: the record stores it as a 32-bit
// integer.
struct SPersonStats {
    bool defending = false; // took the defend action this turn: damage taken is halved
    std::wstring note;
    int32_t gainedLevels = 0;
    int32_t experience = 0; // points inside the current level
    int32_t attributeBonus[5] = {};
    int32_t attributeTotal[5] = {1, 1, 1, 1, 1};
    int32_t freePoints = 0;
    uint8_t professionLevels[kProfessionCount] = {};
    int32_t hits = 100000; // lowered to max hits by the first recompute
    int32_t maxHits = 10;
    int32_t mana = 10;
    int32_t maxMana = 0;
    int32_t thirdPool = 0;
    int32_t thirdPoolMax = 0;
    int32_t actionPoints = 4;
    int32_t maxActionPoints = 10;
    int32_t gold = 0;
    int32_t value50 = 50;
    int32_t food = 100;
    int32_t drink = 100;
    int32_t templateValues[24] = {};
    bool flagA = false; // not drawn into conversations; a finished Damage animation stays
    bool flagB = false; // the head-look does not turn
    bool flagC = false; // not stored
    SPersonSkills skills;

    SPersonStats() = default;
    // Copies every value except the defending flag and the skills' record R1.
    SPersonStats(const SPersonStats& other) { *this = other; }
    SPersonStats& operator=(const SPersonStats& other);

    // Gained levels and bonuses 0, the template's 24 values, profession levels 0.
    void InitFromTemplate(const SPersonDef& def);
    // Every timer 0 except timer 3.
    void ResetCounters();
    bool TimerActive(int timer) const { return skills.timers[timer] != 0; }
    // Class 0: 8 x total 1 + 2 x total 2; class 1: 5 x (total 1 + total 2); class 2: 3 x total 2 +
    // 7 x total 3; any other class 1.0.
    float AttackFactor(int weaponClass) const;

    // Version 19; every older version is read.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
};

extern std::array<std::array<int16_t, kProfessionCount * kProfessionLevels>, kModifierArrays>
    g_ProfessionModifiers;
// Entry L: the total experience at which level L is reached.
extern std::array<int32_t, kExperienceLevels> g_ExperienceTable;

// A missing file leaves both tables unchanged (false); a damaged one, or one with more professions or
// levels than the tables hold, is logged and refused (false, tables unchanged).
bool LoadModifierTable(const std::wstring& fullPath);
bool SaveModifierTable(const std::wstring& fullPath);
