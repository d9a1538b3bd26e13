// Combat and spell actions: starting an action with its combat move, the per-frame driver that turns
// the move's hit frames into missiles, multi-shot chains and the random choice of a combat move.
#include "engine/core/Audio.h"
#include "engine/core/Utils.h"
#include "engine/effects/EffectList.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kTripleShotType = 506;
constexpr int32_t kDoubleShotType = 505;
constexpr int32_t kSingleShotType = 504;
constexpr int32_t kDefendType = 486;

bool ActionTypeIn(int32_t type, int32_t lo, int32_t hi) {
    return type >= lo && type <= hi;
}

// Spells cast from the hand: their effects and missiles start beside the caster at chest height.
bool ActionCastFromHand(int32_t type) {
    return type == 300 || type == 301 || type == 303 || type == 313;
}

// Spells that strike where they are aimed: their missile starts at the aim point.
bool ActionStrikesAtAim(int32_t type) {
    return type == 310 || type == 311 || type == 333;
}

// The summoning moves (kind 3 of the random move choice).
bool ActionIsSummoning(int32_t type) {
    return ActionTypeIn(type, 285, 288) || ActionTypeIn(type, 336, 339);
}

// The person's placement with the point moved to (0.5, 0, 0) in its own frame, 0.8 x its height up.
SMatrix ActionHandCastMatrix(const CPerson& person) {
    SMatrix m = person.transform.world;
    const SVec3 side = TransformNormal(SVec3{0.5f, 0.0f, 0.0f}, m);
    m._41 += side.x;
    m._42 += side.y + 0.8f * person.size;
    m._43 += side.z;
    return m;
}

} // namespace

int32_t ActionMissileType(const CItem& item, int hit, float critical, int32_t ammoType) {
    const int32_t type = static_cast<int32_t>(item.TypeIndex());
    if (ActionIsSummoning(type) || type == 295) return -1;
    switch (item.GetWeaponClass()) {
    case 0:
        return critical != 0.0f ? kMissileMeleeCritical : kMissileMelee;
    case 1:
        return ItemDef(ammoType).missileType[0];
    case 2:
        return hit >= 0 && hit < 5 ? ItemDef(type).missileType[hit] : 0;
    default:
        return kMissileMeleeOther;
    }
}

void CPerson::BeginAction(CItem* item, CPerson* target) {
    if (!item) return;
    actionItem = item;
    actionTarget = target;
    actionFinished = 0;

    // Short of ammunition a triple shot becomes a double shot and a double shot a single one.
    const int ammo = GetAmmoCount();
    if (item->type == kTripleShotType && ammo < 3) item->type = kDoubleShotType;
    if (item->type == kDoubleShotType && ammo < 2) item->type = kSingleShotType;

    const int32_t type = static_cast<int32_t>(item->TypeIndex());
    const int moveIndex = animSet.FindCombatMove(type);
    if (moveIndex < 0) {
        actionItem = nullptr;
        return;
    }
    const SCombatMove& move = animSet.moves[static_cast<size_t>(moveIndex)];

    animSet.SetAnimation(kAnimStand, false);
    animSet.SetAnimation(move.animation, false);
    ai.mode = kAIAnimation;
    ai.animation = move.animation;
    if (!move.sound.empty()) g_Audio.PlaySampleUnpositioned(move.sound, false);

    lastActionFrame = -1;
    for (uint8_t& done : hitsDone)
        done = 0;

    const SItemDef& def = ItemDef(type);
    for (int16_t effect : def.startEffect) {
        if (effect <= 0) continue;
        g_EffectInstances.Add(effect,
                              ActionCastFromHand(type) ? ActionHandCastMatrix(*this) : transform.world);
    }
}

void CPerson::UpdateAction() {
    if (!actionItem || !actionTarget) return;
    const int32_t type = static_cast<int32_t>(actionItem->TypeIndex());
    const int moveIndex = animSet.FindCombatMove(type);
    if (moveIndex < 0) {
        actionItem = nullptr;
        actionTarget = nullptr;
        return;
    }
    const SCombatMove& move = animSet.moves[static_cast<size_t>(moveIndex)];

    // The first hit frame passed since the last call that has not struck yet; one hit per call.
    int hit = -1;
    for (int32_t f = lastActionFrame + 1; f <= animSet.frame && hit < 0; ++f) {
        for (int j = 0; j < kMoveHits; ++j) {
            if (move.hitFrame[j] == f && !hitsDone[j]) {
                hit = j;
                lastActionFrame = f;
                break;
            }
        }
    }
    if (hit < 0) lastActionFrame = animSet.frame;

    if (hit >= 0) {
        hitsDone[hit] = 1;
        SAttackInfo record;
        record.critical = RollCritical(type);
        if (MissTest(actionItem, actionTarget)) {
            record = SAttackInfo();
        } else {
            GetAttackInfo(actionItem, record);
            const float percent = static_cast<float>(move.damagePercent[hit]) * 0.01f;
            record.minimum *= percent;
            record.maximum *= percent;
        }

        SVec3 aim = actionTarget->transform.position;
        aim.y += 0.6f * actionTarget->size;
        SVec3 start = transform.position;
        if (drawnHandItems[0] > 0) {
            const SMatrix& hand = attachMatrices[kAttachOffHand];
            start = SVec3{hand._41, hand._42, hand._43};
        }
        const int weaponClass = actionItem->GetWeaponClass();
        const int32_t missileType = ActionMissileType(*actionItem, hit, record.critical, GetAmmoType());
        if (weaponClass == 1) ConsumeAmmo();
        if (weaponClass == 2) {
            if (ActionCastFromHand(type)) {
                const SMatrix m = ActionHandCastMatrix(*this);
                start = SVec3{m._41, m._42, m._43};
            } else if (ActionStrikesAtAim(type)) {
                start = aim;
            }
        }
        if (missileType >= 0) {
            const int32_t index =
                g_Missiles.Add(0.0f, missileType, actionItem, this, actionTarget, start, aim);
            if (index >= 0) g_Missiles.At(index).SetAttackInfo(record);
        }
    }

    if (!animSet.finished) return;
    actionFinished = 1;
    // A multi-shot goes on with the next, smaller shot at the same target.
    const int32_t nextShot = type == kDoubleShotType   ? kSingleShotType
                             : type == kTripleShotType ? kDoubleShotType
                                                       : -1;
    if (nextShot >= 0) {
        if (CItem* prototype = CataloguePrototype(static_cast<uint32_t>(nextShot))) {
            BeginAction(prototype, actionTarget);
            return;
        }
    }
    // Spells and shots go straight back to Stand; any other action passes through the walk type first,
    // which the controller then keeps as the type that played before Stand.
    const int category = actionItem->Category();
    if (category == itemcat::kCrystal || category == itemcat::kCrystalSpell ||
        (category == itemcat::kWeaponClassed && actionItem->GetWeaponClass() == 1)) {
        animSet.SetAnimation(kAnimStand, false);
        ai.animation = kAnimStand;
    } else {
        animSet.SetAnimation(kAnimWalk, false);
        ai.animation = kAnimWalk;
    }
    animSet.SetAnimation(kAnimStand, false);
    ai.animation = kAnimStand;
    actionTarget = nullptr;
    actionItem = nullptr;
}

CItem* CPerson::PickCombatMove(int32_t kind) {
    std::vector<const SCombatMove*> candidates;
    int sum = 0;
    for (const SCombatMove& move : animSet.moves) {
        const int32_t type = move.key;
        const SItemDef& def = ItemDef(type);
        if (kind == 1 && def.category == itemcat::kWeaponClassed && def.weaponClass == 0) continue;
        if (kind == 2 && ActionIsSummoning(type)) continue;
        if (kind == 3 && !ActionIsSummoning(type)) continue;
        candidates.push_back(&move);
        sum += move.weight;
    }
    if (candidates.empty() || sum <= 0) return CataloguePrototype(kDefendType);

    // Weights beyond the generator's range are clamped; the moves' weights are small numbers.
    int r = RandomInt(0, static_cast<uint16_t>(std::min(sum, 65535)));
    const SCombatMove* chosen = candidates.front();
    for (const SCombatMove* move : candidates) {
        r -= move->weight;
        if (r <= 0) {
            chosen = move;
            break;
        }
    }
    return CataloguePrototype(static_cast<uint32_t>(std::max<int32_t>(0, chosen->key)));
}
