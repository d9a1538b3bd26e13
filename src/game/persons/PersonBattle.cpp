// A person's part in a battle: entering it, the start of each of its turns with the lasting effects,
// the weapon checks that place it in the formation, and its victory pose.
#include "engine/effects/EffectList.h"
#include "game/persons/GameTables.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"

namespace {

// The lasting-effect timers (turns) that the start of a turn reads: the stun, three further effects
// that cost the turn, the two that hurt (their damage records are R3 and R2) and regeneration.
enum : int {
    kTurnTimerHurtR2 = 0,
    kTurnTimerPoison = 6,
    kTurnTimerRegeneration = 7,
    kTurnTimerHoldA = 10,
    kTurnTimerStun = 11,
    kTurnTimerHoldB = 12,
    kTurnTimerHoldC = 13,
};
// Timers that only count down at the start of a turn.
constexpr int kTurnPlainTimers[] = {9, 21, 23, 22, 18, 20, 19, 16, 2, 8, 14, 15};

constexpr int kTurnEffectStun = 143;
constexpr int kTurnEffectHoldC = 170;
constexpr int kTurnEffectPoison = 48;
constexpr int kTurnEffectHurtR2 = 79;
constexpr int kTurnEffectHurt = 69;

// The person that always counts as a shooter.
constexpr int32_t kAlwaysShootsId = 754;

// Counts the timer down when it runs; true when it did.
bool TurnCountDown(SPersonStats& stats, int timer) {
    int16_t& t = stats.skills.timers[timer];
    if (t <= 0) return false;
    --t;
    return true;
}

// Whether a hand holds an item of the category: the equipped item, or the template's default item for
// that hand when the slot is empty.
bool HandsHoldCategory(const CPerson& person, int category) {
    const SPersonDef* def = person.GetTemplate();
    const auto holds = [&](int slot, int32_t defaultItem) {
        if (const CItem* item = person.equipment[slot]) return item->Category() == category;
        return defaultItem > 0 && ItemDef(defaultItem).category == category;
    };
    return holds(kOffHandSlot, def ? def->defaultItem1 : 0) ||
           holds(kMainHandSlot, def ? def->defaultItem2 : 0);
}

} // namespace

void CPerson::JoinBattleAsEnemy() {
    enemySide = true;
    stats.defending = false;
    ai.held = 1;
    stats.actionPoints = 4;
    stats.maxActionPoints = 10;
    stats.hits = ComputeMaxHits();
    stats.mana = ComputeMaxMana();
    stats.ResetCounters();
}

void CPerson::JoinBattleAsHero() {
    enemySide = false;
    stats.defending = false;
    ai.held = 1;
    stats.actionPoints = 4;
    stats.maxActionPoints = 10;
    stats.ResetCounters();
}

bool CPerson::UpdateTurnEffects(float& wait) {
    int damage = 0;
    bool lostTurn = false;
    if (stats.hits <= 0) stats.ResetCounters();

    if (TurnCountDown(stats, kTurnTimerStun)) {
        g_EffectInstances.Add(kTurnEffectStun, transform.world);
        lostTurn = true;
    }
    if (TurnCountDown(stats, kTurnTimerHoldA)) lostTurn = true;
    if (TurnCountDown(stats, kTurnTimerHoldB)) lostTurn = true;
    if (TurnCountDown(stats, kTurnTimerHoldC)) {
        g_EffectInstances.Add(kTurnEffectHoldC, transform.world);
        lostTurn = true;
    }
    if (TurnCountDown(stats, kTurnTimerPoison)) {
        damage = static_cast<int>(ComputeDamage(stats.skills.r3, this));
        g_EffectInstances.Add(kTurnEffectPoison, transform.world);
    }
    if (TurnCountDown(stats, kTurnTimerHurtR2)) {
        g_EffectInstances.Add(kTurnEffectHurtR2, transform.world);
        damage = static_cast<int>(ComputeDamage(stats.skills.r2, this));
    }
    if (TurnCountDown(stats, kTurnTimerRegeneration)) damage -= PercentOfMaxHits();
    for (int timer : kTurnPlainTimers)
        TurnCountDown(stats, timer);

    if (stats.hits > 0) {
        if (damage > 0) {
            ApplyDamage(damage);
            g_EffectInstances.Add(kTurnEffectHurt, transform.world);
            wait = 1.0f;
        } else if (damage < 0) {
            Heal(-damage);
            wait = 1.0f;
        }
    }
    if (stats.hits <= 0) {
        stats.ResetCounters();
        return true;
    }
    return lostTurn;
}

bool CPerson::CanShoot() const {
    return objectId == kAlwaysShootsId || HandsHoldCategory(*this, itemcat::kRanged);
}

bool CPerson::CanCast() const {
    return HandsHoldCategory(*this, itemcat::kCastingItem);
}

void CPerson::PlayVictoryAnim() {
    if (ai.fightEnabled && animSet.GetSequence(kAnimVictory) != -1) animSet.SetAnimation(kAnimVictory, false);
}

int32_t CPerson::ActionRange(const CItem* item) const {
    if (!item || appearState == 2) return 0;
    return ItemDef(item->TypeIndex()).manaCost;
}
