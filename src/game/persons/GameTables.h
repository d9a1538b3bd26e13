// The game's static tables, read once at start-up, and the item-type table with its two files
// ("all_items.items" and the ".names" file beside it).
//
// Every item stack carries only a type id; everything else about an item is looked up here. The table
// has exactly 700 records; a type that no file record filled keeps its defaults, and readers take any id
// outside 0..699 as type 0.
#pragma once

#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kItemTypeCount = 700;
inline constexpr uint8_t kItemRecordVersion = 68;
inline constexpr int32_t kItemFileVersion = 10;

// Item categories the rules test (the display name of category c is game text 65 + c).
namespace itemcat {
inline constexpr int kRanged = 9;
inline constexpr int kAmmunition = 16;
inline constexpr int kCrystal = 17;
inline constexpr int kCastingItem = 18;
// Cast like a crystal (weapon class 2, its damage range, a target to choose), but one of the stack is
// used up by each cast on a living target.
inline constexpr int kCrystalSpell = 19;
inline constexpr int kDrink = 20;
inline constexpr int kContainer = 21;
inline constexpr int kDrink2 = 22;
inline constexpr int kFood = 23;
inline constexpr int kIngredient = 26;
inline constexpr int kRecipe = 27;
inline constexpr int kWeaponClassed = 34;
} // namespace itemcat

struct SItemDef {
    // Texts (the names file).
    std::wstring name, description, altName, menuText, noteText;

    // Identity, trade and inventory.
    uint8_t category = 0;
    int32_t price = 0;
    float weight = 0.0f;
    int16_t maxStack = 1;
    uint8_t cellSize = 0;
    bool twoHanded = false;
    bool rare = false;
    uint8_t iconColumn = 0, iconRow = 0;
    int32_t targetFlags = 0;

    // Equipment requirements.
    int16_t needAttr1 = 0, needAttr2 = 0, needAttr3 = 0, needAttr4 = 0;
    int16_t needLevel = 0;
    uint8_t needProfession[15] = {};
    bool usableByHero[3] = {true, true, true};
    int16_t genderOnly = 0;

    // Bonuses while equipped; attributeAdd is in the order attribute 3, 1, 2, 4, 5.
    int16_t attributeAdd[5] = {};
    int32_t manaPercent = 0, manaAdd = 0, hitsPercent = 0, hitsAdd = 0;
    int32_t experiencePercent = 0;
    float walkSpeedAdd = 0.0f;

    // Combat and use.
    int16_t minValue = 0, maxValue = 0;
    int32_t damagePercent[7] = {};
    int32_t tableValue[7] = {};
    int32_t criticalChance = 0;
    float criticalBonus = 0.0f;
    int16_t manaCost = 0, actionCost = 0;
    int16_t weaponClass = 0;
    float actionDelay = 1.0f;
    float effectChance[5] = {};
    int16_t effectValue[5] = {};
    int16_t startEffect[5] = {};
    int32_t startEffectParam[5] = {};
    int16_t missileType[5] = {};
    int16_t nourishment = 0;
    // Essence amounts to essences 2, 1 and 3 of the party's alchemy.
    int16_t essence[3] = {};

    // Crystals and sockets.
    uint8_t socketCount = 0, socketLinks = 0;
    int32_t socketMode = 0;
    int32_t crystalClass = 0, crystalTarget = 0;
    uint32_t crystalColour = 0xFFFFFFFFu;
    int32_t usesToChange = 0, changesInto = 0;

    // Model and drawing.
    std::wstring modelName;
    int32_t effect = 61; // "Weapon2"
    int32_t overlayEffect = -1;
    int32_t overlayByteA = 0, overlayByteB = 0;
    float overlayValue = 0.0f;
    int32_t overlayFlag = 0;
    float modelScale = 1.0f;
    float modelRotation[3] = {}; // pitch, yaw, roll in degrees
    float modelOffset[3] = {};
    float heldOffset[3] = {};
    bool hasTrail = false;
    float trailTip[3] = {0.0f, 0.0f, 0.7f};
    int32_t trailSetting = 0;
    int32_t handEffect = 0, battleHandEffect = 0;
    bool altDressPart = false;
    // Pitch, yaw, roll (degrees), scale, shift along the model's up axis, shift right and down.
    float iconViewA[7] = {}, iconViewB[7] = {};
    float groundScale = 1.0f;
    std::array<float, 3> groundRotation{}; // pitch, yaw, roll in degrees
    std::array<float, 3> groundOffset{};
    int32_t groundSpin = 0;
    std::array<float, 3> groundSpinRate{}; // degrees a second per angle while groundSpin is set

    // Stored but read by nothing.
    std::wstring spareName;
    int32_t spareInt = 0;
    bool spareFlag = false;
    int32_t spareInt2 = 0;
    uint8_t iconViewFlag = 0;

    void Reset() { *this = SItemDef(); }

    // One record of "all_items.items". Reading a record version outside 67..68 reads nothing more of
    // the record (it keeps its values); version 67 has no altDressPart.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
    // One record of the names file.
    void SerializeNames(plat::BinaryReader& ar);
    void SerializeNames(plat::BinaryWriter& ar) const;

    // The footprint in the backpack grid in cells; codes outside 1..17 count as 1.
    int CellWidth() const;
    int CellHeight() const;
    // maxStack with the rules' floor of 1 and ceiling of 255.
    int StackLimit() const;
};

extern std::array<SItemDef, kItemTypeCount>& g_ItemDefs;

// The record of a type id; ids outside 0..699 read as type 0.
inline const SItemDef& ItemDef(int64_t type) {
    return g_ItemDefs[type >= 0 && type < kItemTypeCount ? static_cast<size_t>(type) : 0];
}

// The start-up step: person templates, alchemy recipes, spells, item types, then the profession
// modifier file (whose outcome is not consulted). Stops at the first table that fails; the tables read
// before it stay loaded.
bool LoadGameTables();

// The names file first (the items path with ".names" in place of its extension), then the items file.
// False when either is missing or damaged; a damaged file leaves the table as it was.
bool LoadItemTypes(const std::wstring& fullPath);
bool LoadItemNames(const std::wstring& fullPath);
// Writes the names file and then the items file (700 records of version 68). False on a write error.
bool SaveItemTypes(const std::wstring& fullPath);
bool SaveItemNames(const std::wstring& fullPath);
void ResetItemTypes();
