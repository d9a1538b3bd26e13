// The rule formulas: attribute totals, maximum hits and mana, attack records and factors, critical
// hits, the miss test, defences and damage through shields, healing, action points, mana costs,
// experience and level-up, carrying load and walking speed.
//
// CPersonRules is the part of a person that the formulas read and change: its template, party slot,
// statistics, inventory and equipment. The person class carries it.
#pragma once

#include "game/persons/Item.h"
#include "game/persons/PersonStats.h"

#include <cstdint>
#include <vector>

inline constexpr int kEquipmentSlots = 13;
inline constexpr int kMainHandSlot = 7;
inline constexpr int kAmmoSlot = 3;

struct SItemDef;
class CPersonRules;

// The battle's no-damage flag: while it is set, applying damage does nothing.
extern bool g_BattleNoDamage;
// The battle's state (0 when no battle runs); set by the battle.
extern int g_BattleStateForRules;
// The low and high of the last damage computation (read by the battle and the item windows).
extern float g_LastDamageLow, g_LastDamageHigh;
// Floating numbers above a person: damage (a highlighted number, or the miss text for 0) and healing.
// The scene effects set them at start-up; left empty (a test), nothing is shown.
extern void (*g_pfnShowDamageNumber)(const CPersonRules& person, int damage, bool highlight);
extern void (*g_pfnShowHealNumber)(const CPersonRules& person, int amount);
// Starts an effect template at the person (the level-up effect); the person manager sets it at start-up.
extern void (*g_pfnStartPersonEffect)(const CPersonRules& person, int effectTemplate);

inline constexpr int kSocketTableSize = 40;

// The crystals of one worn item that act, appended to `out`: its crystal children by socket index (0..39),
// taken in pairs (0, 1) .. (36, 37). A modifier crystal (socket mode 1) never acts itself; in a linked
// pair it becomes the attachment of its partner. Every child's attachment is set anew.
void CollectSocketedCrystals(CItem& worn, std::vector<CItem*>& out);

class CPersonRules {
public:
    int32_t templateIndex = 0; // negative: no template
    int32_t partySlot = -1;    // 0 or more: a party member
    int32_t appearState = 0;   // 2: the person fights with its template's own attack
    bool enemySide = false;    // on the enemy side of the running battle
    SPersonStats stats;
    CItem inventory; // the inventory root
    CItem* equipment[kEquipmentSlots] = {};
    int32_t pendingExperience = 0;
    int32_t levelUps = 0;

    CPersonRules() = default;
    CPersonRules(const CPersonRules&) = delete;
    CPersonRules& operator=(const CPersonRules&) = delete;

    bool IsPartyMember() const { return partySlot >= 0; }
    // The ammunition in use, asked whenever a formula needs it: a party member's stack in the ammunition
    // slot; anybody else's template's first default item when that is ammunition. 0: none.
    int32_t GetAmmoType() const;
    // The level of profession p: the person's plus the template's, as a byte, within the modifier
    // table's 20 levels; 0 without a template.
    int ProfessionLevel(int profession) const;
    // The crystals that act of the equipped items, socket pair by socket pair (CollectSocketedCrystals).
    std::vector<const CItem*> GetSocketedCrystals() const;

    void RecomputeStats();
    int ComputeMaxHits() const;
    int ComputeMaxMana() const;
    void GetAttackInfo(const CItem* item, SAttackInfo& record) const;
    void GetWeaponCritical(int& chance, float& bonus) const;
    float RollCritical(int itemType) const;
    bool MissTest(const CItem* item, const CPersonRules* target) const;
    void GetDefences(int defences[7]) const;
    float ComputeDamage(const SAttackInfo& record, const CPersonRules* target) const;
    void ApplyDamage(int damage);
    void Heal(int amount);
    void AddActionPoints(int n);
    int ActionPointCost(const CItem* item) const;
    int SpendActionPoints(const CItem* item);
    int ManaCost(const CItem* item) const;

    // The level (template level plus gained levels; 1 when that is 0 or there is no template) and the
    // experience span of the current level. A span of 0 or less (levels past the experience table, or a
    // table that was never read) gains no level.
    int Level() const;
    int ExperienceSpan() const;
    bool AddExperience(int n);
    float ExperienceProgress() const;
    int GetExperienceReward() const;
    void SetPendingExperience(int n);
    bool TickPendingExperience();

    float LoadLimit(int loadClass) const;
    int LoadClass();
    float WalkSpeed();
    int PercentOfMaxHits() const;

private:
    const SPersonDef* Template() const;
    template <class Visit> void ForEachEquipped(const Visit& visit) const;
    // Adds an item bonus pair (flat, percent) of the equipped items and socketed crystals, then the
    // professions' modifier pair, to base and percent.
    void AddBonuses(int32_t SItemDef::*flat, int32_t SItemDef::*percentField, int modFlat, int modPercent,
                    float& base, float& percent) const;
};

// Over the party members (party slot 0 or more).
float PartyWalkSpeed(const std::vector<CPersonRules*>& party);
int PartyLoadClass(const std::vector<CPersonRules*>& party);
CPersonRules* FirstPartyMemberWithFreePoints(const std::vector<CPersonRules*>& party);
// Stable descending sort of seven values with their indexes.
void SortDescendingWithIndex(int values[7], int indexes[7]);
