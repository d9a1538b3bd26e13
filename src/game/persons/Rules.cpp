/*
 * Rule formulas that a person's CPersonRules feeds and updates, with shared state kept in a few
 * globals. RecomputeStats builds the attribute totals from the template, bonuses, profession
 * modifiers and equipment, scales them by drink, food and timers, and then derives maximum hits
 * and mana through AddBonuses. An attack runs through GetAttackInfo, MissTest and ComputeDamage
 * against the target's defences, which stores its low and high in g_LastDamageLow and
 * g_LastDamageHigh; ApplyDamage then passes the damage through shield timers. SetPendingExperience
 * scales an award, and TickPendingExperience feeds it one point per call into AddExperience, which
 * levels up and recomputes the stats. The display callbacks may be null, in which case nothing is
 * shown.
 */
#include "game/persons/Rules.h"

#include "engine/core/Audio.h"
#include "engine/core/Utils.h"
#include "game/core/ConsoleSwitches.h"
#include "game/core/Settings.h"
#include "game/persons/GameTables.h"
#include "game/persons/PersonTemplates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

bool g_BattleNoDamage = false;
int g_BattleStateForRules = 0;
float g_LastDamageLow = 0.0f, g_LastDamageHigh = 0.0f;
void (*g_pfnShowDamageNumber)(const CPersonRules& person, int damage, bool highlight) = nullptr;
void (*g_pfnShowHealNumber)(const CPersonRules& person, int amount) = nullptr;
void (*g_pfnStartPersonEffect)(const CPersonRules& person, int effectTemplate) = nullptr;

namespace {

// Truncates toward zero (3.9 gives 3, -3.9 gives -3) and clamps at the float just below 2^31, so
// the cast never overflows. NaN fails both comparisons and gives the int minimum.
int TruncToInt(float v) {
    if (!(v > -2147483520.0f)) return std::numeric_limits<int>::min();
    if (!(v < 2147483520.0f)) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// Only the first seven professions enter the formulas.
constexpr int kRuleProfessions = 7;

// Each row holds kProfessionLevels entries per profession: with 20 levels, profession 2 at level 5
// reads column 45.
int ModifierAt(int array, int profession, int level) {
    return g_ProfessionModifiers[static_cast<size_t>(array)]
                                [static_cast<size_t>(profession * kProfessionLevels + level)];
}

} // namespace

// A negative or too large index gives null, and every caller then falls back to zero or default
// values.
const SPersonDef* CPersonRules::Template() const {
    return templateIndex >= 0 && templateIndex < kPersonTemplateCount
               ? &g_PersonDefs[static_cast<size_t>(templateIndex)]
               : nullptr;
}

template <class Visit> void CPersonRules::ForEachEquipped(const Visit& visit) const {
    for (const CItem* item : equipment)
        if (item) visit(*item);
}

// The byte cast wraps before the cap is applied: 200 + 100 gives 44 and then 19, but 250 + 10
// gives 4.
int CPersonRules::ProfessionLevel(int profession) const {
    const SPersonDef* def = Template();
    if (!def || profession < 0 || profession >= kProfessionCount) return 0;
    const auto level =
        static_cast<uint8_t>(stats.professionLevels[profession] + def->professionLevel[profession]);
    // The modifier rows hold levels 0..19: a higher sum counts as the highest level.
    return std::min<int>(level, kProfessionLevels - 1);
}

// Attachments are cleared on every child first, so links from an earlier call never survive. A
// later crystal in the same socket replaces an earlier one, and crystals outside 0..39 are
// skipped.
void CollectSocketedCrystals(CItem& worn, std::vector<CItem*>& out) {
    std::array<CItem*, kSocketTableSize> sockets{};
    for (const auto& child : worn.children) {
        child->attachment = nullptr;
        if (child->Category() != itemcat::kCrystal) continue;
        if (child->slot >= 0 && child->slot < kSocketTableSize)
            sockets[static_cast<size_t>(child->slot)] = child.get();
    }
    const int links = ItemDef(worn.TypeIndex()).socketLinks;
    const auto isModifier = [](const CItem* c) { return ItemDef(c->TypeIndex()).socketMode == 1; };
    // Sockets 38 and 39 are never examined: the pairs end at (36, 37).
    for (int i = 0; i < kSocketTableSize - 2; i += 2) {
        CItem* a = sockets[static_cast<size_t>(i)];
        CItem* b = sockets[static_cast<size_t>(i + 1)];
        // A pair counts as linked while its first socket is at most twice socketLinks: with 2
        // links, pairs starting at 0, 2 and 4 are linked, and with 0 links only pair (0, 1) is.
        const bool linked = 2 * links >= i;
        if (!a && !b) continue;
        // A lone crystal acts unless it is a modifier. A lone modifier has no partner to attach to
        // and is dropped.
        if (!a || !b) {
            CItem* only = a ? a : b;
            if (!isModifier(only)) out.push_back(only);
            continue;
        }
        // When both crystals of a pair are modifiers, neither is appended.
        const bool ma = isModifier(a), mb = isModifier(b);
        if (!ma && !mb) {
            out.push_back(a);
            out.push_back(b);
        } else if (!ma && mb) {
            out.push_back(a);
            // In an unlinked pair the modifier is simply left out; only a linked pair makes it the
            // partner's attachment.
            if (linked) a->attachment = b;
        } else if (ma && !mb) {
            out.push_back(b);
            if (linked) b->attachment = a;
        }
    }
}

int32_t CPersonRules::GetAmmoType() const {
    if (IsPartyMember()) {
        const CItem* ammo = equipment[kAmmoSlot];
        return ammo ? static_cast<int32_t>(ammo->TypeIndex()) : 0;
    }
    const SPersonDef* def = Template();
    if (!def) return 0;
    // The range check comes before ItemDef so that a bad template entry is never used as a table
    // index.
    const int32_t t = def->defaultItem1;
    return t >= 1 && t < kItemTypeCount && ItemDef(t).category == itemcat::kAmmunition ? t : 0;
}

std::vector<const CItem*> CPersonRules::GetSocketedCrystals() const {
    // This rewrites the children's attachments even through a const person, because the equipment
    // holds non-const item pointers.
    std::vector<CItem*> crystals;
    for (CItem* worn : equipment)
        if (worn) CollectSocketedCrystals(*worn, crystals);
    return {crystals.begin(), crystals.end()};
}

// ---- totals, hits and mana

void CPersonRules::RecomputeStats() {
    const SPersonDef* def = Template();
    int32_t* total = stats.attributeTotal;
    // Only attributes 0..2 are scaled below. Attributes 3 and 4 keep the sum built from the
    // template, bonuses, professions and items.
    for (int k = 0; k < 5; ++k)
        total[k] = (def ? def->attribute[k] : 0) + stats.attributeBonus[k];
    for (int p = 0; p < kRuleProfessions; ++p) {
        const int level = ProfessionLevel(p);
        if (level == 0) continue;
        for (int a = 0; a < 5; ++a)
            total[a] += ModifierAt(kModAttribute1 + a, p, level);
    }
    // Item additions are stored in the order attribute 3, 1, 2, 4, 5.
    constexpr int kAddTarget[5] = {2, 0, 1, 3, 4};
    ForEachEquipped([&](const CItem& item) {
        const SItemDef& d = ItemDef(item.type);
        for (int i = 0; i < 5; ++i)
            total[kAddTarget[i]] += d.attributeAdd[i];
    });

    // Drink sets the three multipliers and food lowers them further: drink 15 with food 30 gives
    // 0.8 - 0.1 = 0.7.
    float m1 = 1.0f, m2 = 1.0f, m3 = 1.0f;
    auto addAll = [&](float d) { m1 += d, m2 += d, m3 += d; };
    if (IsPartyMember()) {
        if (stats.drink < 20)
            m1 = m2 = m3 = 0.8f;
        else if (stats.drink < 40)
            m1 = m2 = m3 = 0.9f;
        if (stats.food < 20)
            addAll(-0.2f);
        else if (stats.food < 40)
            addAll(-0.1f);
    }
    if (stats.TimerActive(8)) m1 -= 0.3f, m2 -= 0.3f;
    if (stats.TimerActive(15)) m2 -= 0.1f;
    if (stats.TimerActive(14)) m2 += 0.1f;
    if (stats.TimerActive(9)) m1 += 0.4f, m2 += 0.3f, m3 += 0.1f;
    if (stats.TimerActive(4)) addAll(-0.2f);
    // An attribute of 17 at 0.7 gives 11.9, which truncates to 11.
    total[0] = TruncToInt(static_cast<float>(total[0]) * m1);
    total[1] = TruncToInt(static_cast<float>(total[1]) * m2);
    total[2] = TruncToInt(static_cast<float>(total[2]) * m3);
    // This shift of 2 from attribute 2 to attribute 0 is applied after the multipliers, so it is
    // never scaled.
    if (stats.TimerActive(3)) {
        total[0] += 2;
        total[2] -= 2;
    }

    // These must follow the totals because both maxima read them. Current hits and mana are then
    // clamped into 0..maximum.
    stats.maxHits = ComputeMaxHits();
    stats.maxMana = ComputeMaxMana();
    stats.hits = std::max(std::min(stats.hits, stats.maxHits), 0);
    stats.mana = std::max(std::min(stats.mana, stats.maxMana), 0);
    stats.maxActionPoints = 10;
}

void CPersonRules::AddBonuses(int32_t SItemDef::*flat, int32_t SItemDef::*percentField, int modFlat,
                              int modPercent, float& base, float& percent) const {
    auto add = [&](const CItem& item) {
        const SItemDef& d = ItemDef(item.type);
        base += static_cast<float>(d.*flat);
        percent += static_cast<float>(d.*percentField);
    };
    // Crystals are added on top of the items that carry them, so an item and its crystals both
    // contribute.
    ForEachEquipped(add);
    for (const CItem* crystal : GetSocketedCrystals())
        add(*crystal);
    for (int p = 0; p < kRuleProfessions; ++p) {
        const int level = ProfessionLevel(p);
        if (level == 0) continue;
        base += static_cast<float>(ModifierAt(modFlat, p, level));
        percent += static_cast<float>(ModifierAt(modPercent, p, level));
    }
}

int CPersonRules::ComputeMaxHits() const {
    // The floor of 10 applies before bonuses: attribute 3 at 12 gives 48, and with +10 flat and
    // +20 percent that is 58 * 1.2 = 69.6, or 69.
    float base = std::max(4.0f * static_cast<float>(stats.attributeTotal[3]), 10.0f);
    float percent = 100.0f;
    AddBonuses(&SItemDef::hitsAdd, &SItemDef::hitsPercent, kModMaxHitsAdd, kModMaxHitsPercent, base, percent);
    int result = TruncToInt(base * percent * 0.01f);
    // With a difficulty factor of 1.0, an enemy's 69 becomes 69 * 1.2 = 82.8, or 82.
    if (enemySide) result = TruncToInt((GetDifficultyFactor() + 0.2f) * static_cast<float>(result));
    return result;
}

int CPersonRules::ComputeMaxMana() const {
    if (!Template() || ProfessionLevel(0) == 0) return 0;
    float base = 0.0f, percent = 100.0f;
    AddBonuses(&SItemDef::manaAdd, &SItemDef::manaPercent, kModMaxManaAdd, kModMaxManaPercent, base, percent);
    // With attribute 2 at 10 and no bonuses the result is 2 * 10 - 4 = 16.
    return TruncToInt((base + 2.0f * static_cast<float>(stats.attributeTotal[2]) - 4.0f) * (percent * 0.01f));
}

// ---- attacks

void CPersonRules::GetAttackInfo(const CItem* item, SAttackInfo& record) const {
    // A null item leaves the record exactly as it was passed in.
    if (!item) return;
    record.factor = stats.AttackFactor(item->GetWeaponClass());
    auto kindsOf = [&record](const int32_t* percents) {
        for (int i = 0; i < 7; ++i)
            record.kindPercent[i] = static_cast<int16_t>(percents[i]);
    };
    const int category = item->Category();
    // Crystals and crystal spells use their own values, whoever casts them.
    if (category == itemcat::kCrystal || category == itemcat::kCrystalSpell) {
        record.minimum = static_cast<float>(item->GetMinValue());
        record.maximum = static_cast<float>(item->GetMaxValue());
        kindsOf(ItemDef(item->type).damagePercent);
        return;
    }
    // Here the attack comes from the person's main-hand weapon, not from the item passed in.
    // Without a template, a default-constructed definition supplies the values.
    if (!IsPartyMember() || appearState == 2) {
        const SPersonDef* def = Template();
        const SPersonDef none;
        const SPersonDef& d = def ? *def : none;
        record.minimum = d.attackMin;
        record.maximum = d.attackMax;
        kindsOf(d.attackPercent);
    } else if (const CItem* weapon = equipment[kMainHandSlot]) {
        record.minimum = static_cast<float>(weapon->GetMinValue());
        record.maximum = static_cast<float>(weapon->GetMaxValue());
        kindsOf(ItemDef(weapon->type).damagePercent);
        const int32_t ammo = GetAmmoType();
        // Ammunition adds its own range only for a ranged weapon.
        if (weapon->Category() == itemcat::kRanged && ammo > 0) {
            record.minimum += ItemDef(ammo).minValue;
            record.maximum += ItemDef(ammo).maxValue;
        }
    } else {
        record.minimum = record.maximum = 2.0f;
        kindsOf(ItemDef(27).damagePercent);
    }
    if (record.maximum == 0.0f) record.maximum = 2.0f;
}

// Both outputs are always written: from the weapon, else from the template, else zero.
void CPersonRules::GetWeaponCritical(int& chance, float& bonus) const {
    bool ranged = false;
    if (const CItem* weapon = equipment[kMainHandSlot]) {
        weapon->GetCriticalHit(chance, bonus);
        ranged = weapon->Category() == itemcat::kRanged;
    } else if (const SPersonDef* def = Template()) {
        chance = def->criticalChance;
        bonus = def->criticalBonus;
        ranged = ItemDef(def->defaultItem2).category == itemcat::kRanged;
    } else {
        chance = 0;
        bonus = 0.0f;
    }
    // Attribute 4 raises the chance only when there is a bonus to apply: 15 adds 7.
    if (bonus > 0.0f) chance += TruncToInt(static_cast<float>(stats.attributeTotal[4]) * 0.5f);
    const int32_t ammo = ranged ? GetAmmoType() : 0;
    if (ammo > 0) {
        chance += ItemDef(ammo).criticalChance;
        bonus += ItemDef(ammo).criticalBonus;
    }
}

// Item type 503 doubles the chance and 513 sets it to 100. The roll returns the bonus on success
// and 0 otherwise.
float CPersonRules::RollCritical(int itemType) const {
    int chance = 0;
    float bonus = 0.0f;
    GetWeaponCritical(chance, bonus);
    if (itemType == 503) chance *= 2;
    if (itemType == 513) chance = 100;
    return RandomInt(0, 100) < chance ? bonus : 0.0f;
}

// A true result means the attack misses. A missing item or target always misses, and weapon class
// 2 never does.
bool CPersonRules::MissTest(const CItem* item, const CPersonRules* target) const {
    if (!item || !target) return true;
    const int weaponClass = item->GetWeaponClass();
    if (weaponClass == 2) return false;
    const float attacker = static_cast<float>(stats.attributeTotal[1]);
    // No attacker value to measure the target's against: the attack cannot land.
    if (attacker <= 0.0f && (weaponClass == 0 || weaponClass == 1)) return true;
    const float ratio = weaponClass == 0 || weaponClass == 1
                            ? static_cast<float>(target->stats.attributeTotal[1]) / attacker
                            : 0.0f;
    // When the target's attribute 1 is 12 and the attacker's is 8, class 0 gives a threshold of 15
    // and class 1 gives 30. Other classes reach a threshold only through the attacker's timer 2.
    float threshold = weaponClass == 0 ? ratio * 10.0f : weaponClass == 1 ? ratio * 20.0f : 0.0f;
    if (stats.TimerActive(2)) threshold += 50.0f;
    return RandomFloat(0.0f, 100.0f) < threshold;
}

void CPersonRules::GetDefences(int defences[7]) const {
    const SPersonDef* def = Template();
    for (int i = 0; i < 7; ++i) {
        int sum = def ? def->defence[i] : 0;
        ForEachEquipped([&](const CItem& item) { sum += item.GetTableValue(i); });
        // A total of zero or less is treated as a defence of 100.
        defences[i] = sum <= 0 ? 100 : sum;
    }
}

float CPersonRules::ComputeDamage(const SAttackInfo& record, const CPersonRules* target) const {
    if (!target) return 0.0f;
    int d[7];
    target->GetDefences(d);
    float low = 0.0f, high = 0.0f;
    // Each damage kind is scaled by its percent and the attack factor, then divided by defence +
    // 1. A kind at 100% with factor 1 and defence 9 gives a share of 0.1, so a range of 20..30
    // becomes 2..3.
    for (int i = 0; i < 7; ++i) {
        const float share =
            static_cast<float>(record.kindPercent[i]) * 0.01f * record.factor / static_cast<float>(d[i] + 1);
        low += share * record.minimum;
        high += share * record.maximum;
    }
    if (!IsPartyMember()) {
        low *= GetDifficultyFactor();
        high *= GetDifficultyFactor();
    }
    // The globals hold the range before the roll's +1 and +0.1 are added.
    g_LastDamageLow = low;
    g_LastDamageHigh = high;
    return RandomFloat(low, high + 1.0f) + 0.1f;
}

void CPersonRules::ApplyDamage(int damage) {
    // Invulnerable heroes take 1 point of damage. Still, the no-damage flag below returns before
    // even that is applied.
    if (g_HeroesInvulnerable && IsPartyMember()) damage = 1;
    if (g_BattleNoDamage) return;
    constexpr int kShieldTimers[3] = {20, 19, 18};
    constexpr int kShieldItems[3] = {332, 331, 330};
    // Only the first active shield, checked in the order of timers 20, 19 and 18, is consulted;
    // the break also ends the loop when it absorbs nothing. At 50% with 30 damage and a capacity
    // of 10, the shield absorbs 10, its capacity drops to 0, all three timers clear, and 20 damage
    // gets through.
    for (int s = 0; s < 3; ++s) {
        if (!stats.TimerActive(kShieldTimers[s])) continue;
        const float percent = ItemDef(kShieldItems[s]).maxValue;
        int absorbed = TruncToInt(percent * static_cast<float>(damage) * 0.01f);
        if (absorbed != 0) {
            absorbed = std::min<int>(absorbed, stats.skills.shieldCapacity);
            stats.skills.shieldCapacity = static_cast<int16_t>(stats.skills.shieldCapacity - absorbed);
            if (stats.skills.shieldCapacity <= 0)
                stats.skills.timers[18] = stats.skills.timers[19] = stats.skills.timers[20] = 0;
            damage = std::max(damage - absorbed, 0);
        }
        break;
    }
    stats.hits = std::max(stats.hits - damage, 0);
    // Timer 10 ends whenever damage is applied, even when all of it was absorbed.
    stats.skills.timers[10] = 0;
    if (g_pfnShowDamageNumber) g_pfnShowDamageNumber(*this, damage, false);
}

void CPersonRules::Heal(int amount) {
    // Healing is capped at the maximum, but the amount shown is the one requested.
    stats.hits = std::min(stats.hits + amount, stats.maxHits);
    if ((g_BattleStateForRules != 0 || !IsPartyMember()) && g_pfnShowHealNumber)
        g_pfnShowHealNumber(*this, amount);
}

void CPersonRules::AddActionPoints(int n) {
    stats.actionPoints = std::min(stats.actionPoints + n, stats.maxActionPoints);
}

int CPersonRules::ActionPointCost(const CItem* item) const {
    if (!item) return 0;
    int cost = item->GetActionCost();
    // Timers 14 and 15 also move attribute 1's multiplier in RecomputeStats.
    if (stats.TimerActive(14)) --cost;
    if (stats.TimerActive(15)) ++cost;
    return std::max(cost, 0);
}

int CPersonRules::SpendActionPoints(const CItem* item) {
    const int cost = ActionPointCost(item);
    // The full cost is returned even when fewer points were left to spend.
    stats.actionPoints = std::max(stats.actionPoints - cost, 0);
    return cost;
}

int CPersonRules::ManaCost(const CItem* item) const {
    if (!item || appearState == 2) return 0;
    return item->GetManaCost();
}

// ---- experience

int CPersonRules::Level() const {
    const SPersonDef* def = Template();
    const int level = def ? def->level + stats.gainedLevels : 0;
    return level == 0 ? 1 : level;
}

int CPersonRules::ExperienceSpan() const {
    const int level = Level();
    // Levels outside the table have no span: no further level can be gained there.
    if (level < 1 || level >= kExperienceLevels) return 0;
    // At level 3 the span is table[3] - table[2].
    return g_ExperienceTable[static_cast<size_t>(level)] - g_ExperienceTable[static_cast<size_t>(level - 1)];
}

bool CPersonRules::AddExperience(int n) {
    // Negative experience drains toward 0 and never removes a level. A value already at 0 or below
    // is left unchanged.
    if (n < 0) {
        stats.experience = stats.experience > 0 ? std::max(stats.experience + n, 0) : stats.experience;
        return false;
    }
    bool gained = false;
    while (n > 0) {
        const int span = ExperienceSpan();
        if (span <= 0) {
            // With no span, experience simply accumulates, capped at the int maximum by the 64-bit
            // sum.
            stats.experience = static_cast<int>(std::min<int64_t>(int64_t{stats.experience} + n, 0x7FFFFFFF));
            break;
        }
        // With a span of 100, 90 experience and n = 25, it takes 10 points to level up. The
        // remaining 15 then go toward the next span.
        const int need = std::max(span - stats.experience, 1);
        if (n < need) {
            stats.experience += n;
            break;
        }
        n -= need;
        stats.experience = 0;
        ++stats.gainedLevels;
        stats.freePoints += 5;
        // After a level-up the stats are recomputed, and hits and mana are refilled to the new
        // maxima.
        RecomputeStats();
        stats.hits = ComputeMaxHits();
        stats.mana = ComputeMaxMana();
        gained = true;
    }
    return gained;
}

float CPersonRules::ExperienceProgress() const {
    const int span = ExperienceSpan();
    return span > 0 ? static_cast<float>(stats.experience) / static_cast<float>(span) * 100.0f : 0.0f;
}

int CPersonRules::GetExperienceReward() const {
    const SPersonDef* def = Template();
    return def ? def->experienceReward : 0;
}

void CPersonRules::SetPendingExperience(int n) {
    pendingExperience = n;
    if (n <= 0) return;
    float percent = 100.0f;
    // The percent starts at 100, and every equipped item adds to it. Among crystals, only types
    // 366..368 count: 40 points with +25% become 50.
    ForEachEquipped(
        [&](const CItem& item) { percent += static_cast<float>(ItemDef(item.type).experiencePercent); });
    for (const CItem* crystal : GetSocketedCrystals())
        if (crystal->type >= 366 && crystal->type <= 368)
            percent += static_cast<float>(ItemDef(crystal->type).experiencePercent);
    pendingExperience = TruncToInt(percent * 0.01f * static_cast<float>(n));
}

// Each call moves one point toward zero and returns true once nothing is left. A point that brings
// a level-up counts it and starts effect template 31.
bool CPersonRules::TickPendingExperience() {
    if (pendingExperience > 0) {
        --pendingExperience;
        if (AddExperience(1)) {
            ++levelUps;
            if (g_pfnStartPersonEffect) g_pfnStartPersonEffect(*this, 31);
        }
    } else if (pendingExperience < 0) {
        ++pendingExperience;
        AddExperience(-1);
    }
    if (pendingExperience == 0) return true;
    g_Audio.PlaySample(L"Main_Menu_Select", -1, -1, false, false);
    return false;
}

// ---- load and speed

float CPersonRules::LoadLimit(int loadClass) const {
    // With attribute 0 at 20 the limit is 42: class 0 gives 25.2, class 1 gives 35.7, and any
    // unknown class gives 0.59 of it.
    const float limit = 0.6f * static_cast<float>(stats.attributeTotal[0]) + 30.0f;
    switch (loadClass) {
    case 0:
        return 0.6f * limit;
    case 1:
        return 0.85f * limit;
    case 2:
    case 3:
        return limit;
    default:
        return 0.59f * limit;
    }
}

int CPersonRules::LoadClass() {
    float weight = 0.0f;
    inventory.AddWeight(weight, false);
    const float limit = LoadLimit(3);
    // A limit of 0 or less carries nothing: any weight is too much.
    if (limit <= 0.0f) return weight > 0.0f ? 3 : 0;
    // The thresholds compare against the full limit and match the factors of LoadLimit: a ratio of
    // 0.7 gives class 1.
    const float r = weight / limit;
    if (r > 1.0f) return 3;
    if (r > 0.85f) return 2;
    if (r > 0.6f) return 1;
    return 0;
}

float CPersonRules::WalkSpeed() {
    float speed = 6.5f;
    ForEachEquipped([&](const CItem& item) { speed += ItemDef(item.type).walkSpeedAdd; });
    constexpr float kByClass[4] = {1.0f, 0.85f, 0.65f, 0.0f};
    // The index is always in 0..3. Class 3, overloaded, gives a speed of 0; class 2 turns 6.5 into
    // 4.225.
    return speed * kByClass[LoadClass()];
}

int CPersonRules::PercentOfMaxHits() const {
    // Scales the maximum hits by the minValue of item type 294 read as a percent.
    return TruncToInt(static_cast<float>(stats.maxHits) * static_cast<float>(ItemDef(294).minValue) * 0.01f);
}

float PartyWalkSpeed(const std::vector<CPersonRules*>& party) {
    float slowest = 1000.0f;
    for (CPersonRules* p : party)
        if (p && p->IsPartyMember()) slowest = std::min(slowest, p->WalkSpeed());
    // 1000 only marks that no member was found. A party without members walks at the base speed of
    // 6.5.
    return slowest < 1000.0f ? slowest : 6.5f;
}

int PartyLoadClass(const std::vector<CPersonRules*>& party) {
    int highest = 0;
    for (CPersonRules* p : party)
        if (p && p->IsPartyMember()) highest = std::max(highest, p->LoadClass());
    return highest;
}

// Returns the first qualifying member in the vector's order, or null when there is none.
CPersonRules* FirstPartyMemberWithFreePoints(const std::vector<CPersonRules*>& party) {
    for (CPersonRules* p : party)
        if (p && p->IsPartyMember() && p->stats.freePoints > 0) return p;
    return nullptr;
}

void SortDescendingWithIndex(int values[7], int indexes[7]) {
    for (int i = 0; i < 7; ++i)
        indexes[i] = i;
    // Six passes are enough to order seven values. Swapping only on a strict less keeps equal
    // values in their original order, and the indexes follow their values.
    for (int pass = 0; pass < 6; ++pass)
        for (int i = 0; i < 6; ++i)
            if (values[i] < values[i + 1]) {
                std::swap(values[i], values[i + 1]);
                std::swap(indexes[i], indexes[i + 1]);
            }
}
