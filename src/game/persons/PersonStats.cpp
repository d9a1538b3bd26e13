#include "game/persons/PersonStats.h"

#include "game/persons/PersonTemplates.h"
#include "game/persons/TableIo.h"

#include <algorithm>

std::array<std::array<int16_t, kProfessionCount * kProfessionLevels>, kModifierArrays>
    g_ProfessionModifiers{};
std::array<int32_t, kExperienceLevels> g_ExperienceTable{};

bool LoadModifierTable(const std::wstring& fullPath) {
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(fullPath, bytes)) return false;
    auto modifiers = g_ProfessionModifiers;
    auto experience = g_ExperienceTable;
    try {
        plat::BinaryReader ar(bytes);
        ar.I32(); // version, not consulted
        const int16_t professions = ar.I16();
        const int16_t levels = ar.I16();
        // Entries are stored at profession x 20 + level: more of either would land in other rows.
        if (professions < 0 || professions > kProfessionCount || levels < 0 || levels > kProfessionLevels)
            ar.Fail("profession or level count beyond the table");
        for (int p = 0; p < professions; ++p)
            for (int l = 0; l < levels; ++l)
                for (auto& array : modifiers)
                    array[static_cast<size_t>(p * kProfessionLevels + l)] = ar.I16();
        for (int32_t& e : experience)
            e = ar.I32();
    } catch (const plat::ReadError& e) {
        LogDamagedTable(fullPath, e.what());
        return false;
    }
    g_ProfessionModifiers = modifiers;
    g_ExperienceTable = experience;
    return true;
}

bool SaveModifierTable(const std::wstring& fullPath) {
    plat::BinaryWriter ar;
    ar.I32(1);
    ar.I16(kProfessionCount);
    ar.I16(kProfessionLevels);
    for (int p = 0; p < kProfessionCount; ++p)
        for (int l = 0; l < kProfessionLevels; ++l)
            for (const auto& array : g_ProfessionModifiers)
                ar.I16(array[static_cast<size_t>(p * kProfessionLevels + l)]);
    for (int32_t e : g_ExperienceTable)
        ar.I32(e);
    return WriteTableFile(fullPath, ar);
}

// ---- lasting effects

void SPersonSkills::ClearTimers() {
    std::fill(std::begin(timers), std::end(timers), int16_t{0});
    shieldCapacity = 0;
    r2 = SAttackInfo();
    r3 = SAttackInfo();
}

void SPersonSkills::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    for (int i = 0; i < 23; ++i)
        timers[i] = ar.I16();
    if (version >= 3) {
        timers[23] = ar.I16();
        shieldCapacity = ar.I16();
    }
    if (version == 1) ar.Skip(12);
}

void SPersonSkills::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kSkillsRecordVersion);
    for (int16_t t : timers)
        ar.I16(t);
    ar.I16(shieldCapacity);
}

// ---- statistics

SPersonStats& SPersonStats::operator=(const SPersonStats& other) {
    if (&other == this) return *this;
    const bool keepDefending = defending;
    const SAttackInfo keepR1 = skills.r1;
    note = other.note;
    gainedLevels = other.gainedLevels;
    experience = other.experience;
    std::copy(std::begin(other.attributeBonus), std::end(other.attributeBonus), attributeBonus);
    std::copy(std::begin(other.attributeTotal), std::end(other.attributeTotal), attributeTotal);
    freePoints = other.freePoints;
    std::copy(std::begin(other.professionLevels), std::end(other.professionLevels), professionLevels);
    hits = other.hits, maxHits = other.maxHits, mana = other.mana, maxMana = other.maxMana;
    thirdPool = other.thirdPool, thirdPoolMax = other.thirdPoolMax;
    actionPoints = other.actionPoints, maxActionPoints = other.maxActionPoints;
    gold = other.gold, value50 = other.value50, food = other.food, drink = other.drink;
    std::copy(std::begin(other.templateValues), std::end(other.templateValues), templateValues);
    flagA = other.flagA, flagB = other.flagB, flagC = other.flagC;
    skills = other.skills;
    defending = keepDefending;
    skills.r1 = keepR1;
    return *this;
}

void SPersonStats::InitFromTemplate(const SPersonDef& def) {
    gainedLevels = 0;
    std::fill(std::begin(attributeBonus), std::end(attributeBonus), 0);
    std::copy(std::begin(def.statBlock), std::end(def.statBlock), templateValues);
    std::fill(std::begin(professionLevels), std::end(professionLevels), uint8_t{0});
}

void SPersonStats::ResetCounters() {
    for (int i = 0; i < kSkillTimerCount; ++i)
        if (i != 3) skills.timers[i] = 0;
}

void SPersonStats::Serialize(plat::BinaryReader& ar) {
    const int32_t v = ar.I32();
    note = ar.String();
    gainedLevels = ar.I32();
    experience = ar.I32();
    for (int k = 0; k < 5; ++k) {
        attributeBonus[k] = ar.I32();
        attributeTotal[k] = ar.I32();
    }
    freePoints = ar.I32();
    hits = ar.I32();
    maxHits = ar.I32();
    mana = ar.I32();
    maxMana = ar.I32();
    thirdPool = ar.I32();
    thirdPoolMax = ar.I32();
    gold = ar.I32();
    if (v <= 11) ar.Skip(8);
    value50 = ar.I32();
    food = ar.I32();
    drink = ar.I32();
    if (v < 14) ar.Skip(4);
    if (v >= 16) skills.Serialize(ar);
    if (v == 14 || v == 15) ar.Skip(v == 15 ? 44 : 40);
    if (v <= 10) ar.Skip(4);
    if (v <= 11) ar.Skip(4);
    for (uint8_t& level : professionLevels)
        level = ar.U8();
    for (int32_t& value : templateValues)
        value = ar.I32();
    if (v >= 13) flagA = ar.U8() != 0;
    if (v >= 19) flagB = ar.U8() != 0;
    if (v == 17) ar.U8();
}

void SPersonStats::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kStatsRecordVersion);
    ar.String(note);
    ar.I32(gainedLevels);
    ar.I32(experience);
    for (int k = 0; k < 5; ++k) {
        ar.I32(attributeBonus[k]);
        ar.I32(attributeTotal[k]);
    }
    ar.I32(freePoints);
    for (int32_t v : {hits, maxHits, mana, maxMana, thirdPool, thirdPoolMax, gold, value50, food, drink})
        ar.I32(v);
    skills.Serialize(ar);
    for (uint8_t level : professionLevels)
        ar.U8(level);
    for (int32_t value : templateValues)
        ar.I32(value);
    ar.U8(flagA ? 1 : 0);
    ar.U8(flagB ? 1 : 0);
}

float SPersonStats::AttackFactor(int weaponClass) const {
    const float t1 = static_cast<float>(attributeTotal[0]), t2 = static_cast<float>(attributeTotal[1]),
                t3 = static_cast<float>(attributeTotal[2]);
    switch (weaponClass) {
    case 0:
        return 8.0f * t1 + 2.0f * t2;
    case 1:
        return 5.0f * (t1 + t2);
    case 2:
        return 3.0f * t2 + 7.0f * t3;
    default:
        return 1.0f;
    }
}
