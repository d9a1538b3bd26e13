// Item use: one use of an item by a person on a target. A hit (weapon, shot, damaging spell) rolls the
// item's lasting-effect chances, deals its damage through the target's defences and shield and sets the
// target's lasting-effect timers; potions, buffs, curses, food, drink and recipe scrolls have their own
// effects; finally the item is consumed by its category.
#include "engine/core/Audio.h"
#include "engine/core/Utils.h"
#include "engine/effects/EffectList.h"
#include "engine/effects/FloatingTexts.h"
#include "game/core/BattleStatus.h"
#include "game/persons/Alchemy.h"
#include "game/persons/GameTables.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace {

// Effect templates started by the lasting effects of a hit.
constexpr int kUseFxStun = 143;
constexpr int kUseFxBurn = 48;
constexpr int kUseFxPoison = 79;
constexpr int kUseFxFreeze = 170;
// The mana a potion gives rises in this colour during a battle.
constexpr uint32_t kUseManaColour = 0xff0033ffu;

int UseTruncDamage(float v) {
    if (!(v > -2147483520.0f)) return std::numeric_limits<int>::min();
    if (!(v < 2147483520.0f)) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

int16_t UseTimerValue(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// An effect template at the person's place; turned to the person's heading when asked.
void UseStartEffectAt(const CPerson& person, int effectTemplate, bool turned) {
    const SVec3& p = person.transform.position;
    SMatrix m = MatrixTranslation(p.x, p.y, p.z);
    if (turned) m = MatrixRotationY(person.transform.yaw) * m;
    g_EffectInstances.Add(effectTemplate, m);
}

bool UseAddsHandItemChances(int category) {
    switch (category) {
    case 8:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 18:
        return true;
    default:
        return false;
    }
}

// The category the consumption step works with: some drinks and foods carry a category of their own.
int UseConsumptionCategory(int type, int category) {
    switch (type) {
    case 200:
    case 216:
    case 224:
    case 230:
        return itemcat::kDrink2;
    case 215:
    case 221:
    case 231:
    case 232:
        return itemcat::kFood;
    default:
        return category;
    }
}

// Timer 3 of a drink: the hours its effect lasts.
int UseDrinkTimer(int type) {
    switch (type) {
    case 200:
        return 8;
    case 224:
        return 5;
    case 230:
        return 12;
    case 216:
        return 24;
    default:
        return 0;
    }
}

void UseLowerCount(CItem& item) {
    item.count = static_cast<int16_t>(item.count - 1);
}

// A missile's hit is the shooter's use of the item on the target with the record that travelled.
int UseApplyMissileHit(CPerson& shooter, CItem* item, CPerson* target, SAttackInfo& record) {
    return shooter.UseItemWithRecord(item, target, record, 1);
}
[[maybe_unused]] const bool g_UseMissileHitInstalled = [] {
    g_pfnApplyMissileHit = UseApplyMissileHit;
    return true;
}();

} // namespace

int CPerson::UseItem(CItem* item, CPerson* target, SAttackInfo& record) {
    if (!item || item->count <= 0) return 0;
    if (!target) target = this;
    const int type = static_cast<int>(item->TypeIndex());
    const SItemDef& def = ItemDef(type);
    const int category = def.category;
    SPersonSkills& ts = target->stats.skills;

    // 1. Chances (whole percents) and values: the item's, the active ammunition's for the shots, and
    // those of the weapon drawn in the first hand.
    int chance[5] = {}, value[4] = {};
    auto addChances = [&](const SItemDef& d) {
        for (int i = 0; i < 5; ++i)
            chance[i] += static_cast<int>(d.effectChance[i]);
        for (int i = 0; i < 4; ++i)
            value[i] += d.effectValue[i];
    };
    addChances(def);
    if (type >= 504 && type <= 506) {
        const int32_t ammo = GetAmmoType();
        if (ammo > 0) addChances(ItemDef(ammo));
    }
    if (drawnHandItems[0] > 0 && UseAddsHandItemChances(ItemDef(drawnHandItems[0]).category))
        addChances(ItemDef(drawnHandItems[0]));

    // 2. The rolls, in order; the target's immunities clear effects 3, 0, 1 and 2.
    bool roll[5];
    for (int i = 0; i < 5; ++i)
        roll[i] = RandomInt(0, 100) < chance[i];
    if (const SPersonDef* td = target->GetTemplate()) {
        if (td->immunity[0]) roll[3] = false;
        if (td->immunity[1]) roll[0] = false;
        if (td->immunity[2]) roll[1] = false;
        if (td->immunity[3]) roll[2] = false;
    }

    // 3. Route: the freezing item freezes on its own; weapons and the damaging spells hit.
    bool hit = false;
    if (type == 322 && roll[3]) {
        ts.timers[13] = UseTimerValue(value[3]);
        if (category == itemcat::kWeaponClassed) {
            UseStartEffectAt(*target, kUseFxFreeze, false);
            hit = true;
        }
    } else {
        hit = category == itemcat::kWeaponClassed || (type >= 296 && type <= 314) || type == 512;
    }

    // 4. The hit.
    if (hit) {
        if (!target->IsDying() && target->stats.hits > 0) target->animSet.SetAnimation(kAnimDamage1, false);
        if (target->stats.defending) {
            record.minimum *= 0.5f;
            record.maximum *= 0.5f;
        }
        if (target->stats.TimerActive(12)) {
            record.minimum *= 0.5f;
            record.maximum *= 0.5f;
        }
        if (record.critical > 0.0f) {
            record.minimum *= record.critical;
            record.maximum *= record.critical;
        }
        // A missed weapon stroke (zero record) sets no lasting effect.
        if (!(category == itemcat::kWeaponClassed && record.maximum <= 0.0f)) {
            if (roll[0]) {
                ts.timers[11] = UseTimerValue(value[0]);
                UseStartEffectAt(*target, kUseFxStun, true);
            }
            if (roll[1] && record.maximum > 0.0f) {
                ts.timers[6] = UseTimerValue(value[1]);
                ts.r3 = record;
                ts.r3.minimum *= 0.5f;
                ts.r3.maximum *= 0.5f;
                std::fill(std::begin(ts.r3.kindPercent), std::end(ts.r3.kindPercent), int16_t(0));
                ts.r3.kindPercent[0] = 100;
                UseStartEffectAt(*target, kUseFxBurn, false);
            }
            if (roll[2] && record.maximum > 0.0f) {
                ts.timers[0] = UseTimerValue(value[2]);
                ts.r2 = record;
                ts.r2.minimum *= 0.5f;
                ts.r2.maximum *= 0.5f;
                UseStartEffectAt(*target, kUseFxPoison, false);
            }
            if (roll[3]) {
                ts.timers[13] = UseTimerValue(value[3]);
                if (category == itemcat::kWeaponClassed) UseStartEffectAt(*target, kUseFxFreeze, false);
            }
        }
        if (type == 510) stats.skills.timers[8] = ItemDef(510).effectValue[4];

        int damage = UseTruncDamage(ComputeDamage(record, target));
        if (type == 306 || type == 307) {
            record.minimum = record.maximum = static_cast<float>(damage / 2);
        } else if (type == 308) {
            int defences[7];
            target->GetDefences(defences);
            damage = roll[4] ? target->stats.hits / 2 : 0;
            if (defences[4] >= 1000) damage = 0;
        }
        target->ApplyDamage(damage);

        // A reflecting target hurts the attacker with its stored record.
        if (target->stats.TimerActive(21) || target->stats.TimerActive(22))
            ApplyDamage(UseTruncDamage(ComputeDamage(ts.r1, this)));

        if (category == itemcat::kWeaponClassed && equipment[kMainHandSlot])
            equipment[kMainHandSlot]->CountCrystalUse();
    }

    // 5. Potions, buffs and curses. All timers are the target's; the duration is effect value 4.
    const int16_t duration = def.effectValue[4];
    auto onRoll = [&](std::initializer_list<int> clear, std::initializer_list<int> set) {
        if (!roll[4]) return;
        for (int t : clear)
            ts.timers[t] = 0;
        for (int t : set)
            ts.timers[t] = duration;
    };
    switch (type) {
    case 7:
    case 8:
    case 9:
    case 10:
        if (target->stats.hits > 0 && target->stats.hits < target->stats.maxHits)
            target->Heal(RandomInt(static_cast<uint16_t>(std::clamp(item->GetMinValue(), 0, 65535)),
                                   static_cast<uint16_t>(std::clamp(item->GetMaxValue(), 0, 65535))));
        break;
    case 11:
    case 12:
    case 13:
    case 14:
        if (target->stats.hits > 0 && target->stats.mana < target->stats.maxMana) {
            const int gain = RandomInt(static_cast<uint16_t>(std::clamp(item->GetMinValue(), 0, 65535)),
                                       static_cast<uint16_t>(std::clamp(item->GetMaxValue(), 0, 65535)));
            target->stats.mana = std::min(target->stats.mana + gain, target->stats.maxMana);
            if (g_pBattleStatus->state >= 2 && g_pBattleStatus->state <= 18)
                g_FloatingTexts.AddNumber(gain, target->transform.position, kUseManaColour);
        }
        break;
    case 116:
    case 318:
        // Raises the fallen.
        if (target->stats.hits <= 0) {
            target->Heal(target->stats.maxHits * ItemDef(318).minValue / 100);
            target->animSet.SetAnimation(kAnimStand, false);
        }
        break;
    case 290:
        onRoll({}, {1});
        break;
    case 291:
        onRoll({1, 2, 6, 10, 11, 12, 13, 15, 16}, {});
        break;
    case 292:
        onRoll({7, 8, 9, 14, 18, 19, 20, 21, 22}, {});
        break;
    case 293:
    case 315:
    case 316:
    case 317:
        if (target->stats.hits > 0) target->Heal(UseTruncDamage(RandomFloat(record.minimum, record.maximum)));
        break;
    case 294:
        onRoll({}, {7});
        break;
    case 319:
        onRoll({}, {10});
        break;
    case 320:
        onRoll({}, {11});
        break;
    case 321:
        onRoll({}, {12});
        break;
    case 323:
        onRoll({}, {2});
        break;
    case 324:
        onRoll({}, {8});
        break;
    case 327:
        onRoll({}, {16});
        break;
    case 329:
        onRoll({}, {17});
        break;
    case 333:
        onRoll({}, {9});
        break;
    case 325:
        onRoll({14}, {15});
        break;
    case 326:
        onRoll({15}, {14});
        break;
    case 330:
    case 331:
    case 332:
        // The three shields exclude each other.
        if (roll[4]) {
            const int own = type == 330 ? 18 : type == 331 ? 20 : 19;
            ts.timers[18] = ts.timers[19] = ts.timers[20] = 0;
            ts.timers[own] = duration;
            ts.shieldCapacity = def.minValue;
        }
        break;
    case 334:
    case 335:
        // The two reflections exclude each other and keep the record they give back.
        if (roll[4] && record.maximum > 0.0f) {
            ts.timers[21] = ts.timers[22] = 0;
            ts.timers[type == 334 ? 21 : 22] = duration;
            ts.r1 = record;
        }
        break;
    default:
        break;
    }

    // 6. Consumption by category.
    switch (UseConsumptionCategory(type, category)) {
    case itemcat::kCrystal:
        stats.mana -= ManaCost(item);
        return 0;
    case itemcat::kCrystalSpell:
        if (target->stats.hits <= 0) return 0;
        stats.mana -= ManaCost(item);
        UseLowerCount(*item);
        return 1;
    case itemcat::kDrink:
        g_Audio.PlaySampleUnpositioned(L"Item_Drink", false);
        UseLowerCount(*item);
        return 0;
    case itemcat::kDrink2:
        if (stats.drink >= 100 || target->stats.hits <= 0) return 0;
        g_Audio.PlaySampleUnpositioned(L"Item_Drink", false);
        stats.drink = std::min(stats.drink + def.nourishment, 100);
        UseLowerCount(*item);
        if (const int hours = UseDrinkTimer(type); hours > 0) stats.skills.timers[3] = UseTimerValue(hours);
        return 1;
    case itemcat::kFood:
        if (stats.food >= 100 || target->stats.hits <= 0) return 0;
        g_Audio.PlaySampleUnpositioned(L"Item_Eat", false);
        stats.food = std::min(stats.food + def.nourishment, 100);
        UseLowerCount(*item);
        return 1;
    case itemcat::kRecipe:
        return UseRecipeScroll(item);
    default:
        return 0;
    }
}

int CPerson::UseItemTimes(CItem* item, CPerson* target, int n) {
    SAttackInfo record;
    return UseItemWithRecord(item, target, record, n);
}

int CPerson::UseItemWithRecord(CItem* item, CPerson* target, SAttackInfo& record, int n) {
    int used = 0;
    for (int i = 0; i < n; ++i)
        used += UseItem(item, target, record);
    return used;
}
