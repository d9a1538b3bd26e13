// The 256 person templates of "all_persons.persons": every person keeps its template's index and looks
// its model, speeds, base rules values, defences, own attack, default items, loot and looks up here.
#pragma once

#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kPersonTemplateCount = 256;
inline constexpr int32_t kPersonFileVersion = 65;
inline constexpr int kCategoryFlagCount = 50;
inline constexpr int kWrittenCategoryFlags = 35;

struct SLootSlot {
    int16_t lootType = 0;
    float lootChance = 0.0f;
    int16_t lootCondition = 100;
    int16_t lootCount = 1;
};

struct SPersonDef {
    // Identity and looks.
    std::wstring name, modelName, spareText1, scriptText;
    float scaleMin = 0.0f, scaleMax = 0.0f;
    std::wstring skinTexture[15];
    bool partVisible[15] = {true, true, true, true, true, true, true, true,
                            true, true, true, true, true, true, true};
    int32_t overlayEffect = -1;
    int32_t overlayByteA = 0, overlayByteB = 0;
    float overlayValue = 0.0f;
    int32_t overlayFlag = 0;
    int16_t faceIcon = 0, portrait = 0, battleIcon = 0;
    std::wstring deathSound;
    int32_t gender = 0;
    int32_t spareValue = 0;

    // Movement.
    float walkSpeed = 1.0f, runSpeed = 2.0f, turnSpeed = 25.0f;
    int32_t smoothTurn = 0;

    // Rules.
    int32_t level = 0;
    int32_t attribute[5] = {};
    uint8_t professionLevel[15] = {};
    int32_t experienceReward = 0;
    int32_t defence[10] = {};
    int16_t attackMin = 0, attackMax = 0;
    int32_t attackPercent[10] = {};
    int32_t criticalChance = 0;
    float criticalBonus = 0.0f;
    int32_t defaultItem1 = 0, defaultItem2 = 0;
    bool canWield = false;
    uint8_t canUseCategory[kCategoryFlagCount];
    bool immunity[4] = {};
    int32_t statBlock[24] = {};
    int16_t personEffect[4] = {};

    // Loot.
    SLootSlot loot[8];

    SPersonDef();
    void Reset() { *this = SPersonDef(); }

    // One record; `fileVersion` is the file's version (below 64 nothing is read, below 65 there are no
    // immunities).
    void Serialize(plat::BinaryReader& ar, int32_t fileVersion);
    void Serialize(plat::BinaryWriter& ar) const;

    // Whether a loot slot drops, given a random roll of 0..100.
    static bool LootDrops(const SLootSlot& slot, int roll);
};

extern std::array<SPersonDef, kPersonTemplateCount>& g_PersonDefs;

// False when the file cannot be opened or is damaged (the table is then unchanged).
bool LoadPersonTemplates(const std::wstring& fullPath);
// Writes version 65, 256 and the 256 records. False on a write error.
bool SavePersonTemplates(const std::wstring& fullPath);
void ResetPersonTemplates();
// The first template of that name (ignoring case), -1 when none.
int FindPersonTemplate(const std::wstring& name);
