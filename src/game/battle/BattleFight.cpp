// One action of the battle played as a short fight sequence (walk or turn, strike, show the result, walk
// or turn back, pay), the valid targets of a command, the computer's choice of command and target,
// summoning, the damage range the command menu shows and the highlight of attacker and target.
#include "game/battle/Battle.h"
#include "game/ui/UI_FormationMenu.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "engine/core/Utils.h"
#include "engine/effects/EffectList.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/Renderer.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/CameraSequences.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// The person template that never walks and keeps its own three-step action cycle.
constexpr int32_t kSlowMonsterTemplate = 130;
// Item types with a meaning of their own here.
constexpr int32_t kDefendItem = 486;
// Plays one battle action as a per-frame state machine. UpdateFight steps through init, walking or
// turning, the strike, the result, the wait for a death and the end, while returnPhase walks or
// turns the attacker back home beside those states. The resolve state follows once the attacker is
// home and has paid. ChooseAIAction sets attacker-side commandItem, command and target for the
// computer by drawing combat moves and picking targets from the list BuildTargetList fills. Summon
// creates battle-only creatures, and RemoveSummoned and RemoveSummonedCreatures later take them
// out of every list; GetDamageRange and UpdateEffects serve the command menu and the markers.
constexpr int32_t kSelfSacrificeItem = 513;
constexpr int32_t kAttackOncePlainItem = 512;
constexpr int32_t kAttackOnceFinaleItem = 500;
constexpr int kTauntCategory = 34;
// The lasting-effect turn counter the taunt command (item 511) sets.
constexpr int kFightTauntTimer = 23;
// Camera sequences the fight starts.
constexpr int32_t kSequenceDamage = 6;
constexpr int32_t kSequenceDead = 7;
// Effect templates.
constexpr int32_t kEffectSummonRise = 28;
constexpr int32_t kEffectAttackerMark = 11;
constexpr int32_t kEffectHoverMark = 12;
constexpr int32_t kEffectTargetMark = 10;
// The height a summoned creature starts below the ground.
constexpr float kSummonDepth = -20.0f;
// A hero's summoning is refused while the party has more companions than this.
constexpr int kMaxPartyCompanions = 7;

// Target flag bits of an item type.
constexpr int32_t kTargetOpposing = 1 << 0;
constexpr int32_t kTargetOwn = 1 << 1;
constexpr int32_t kTargetBoth = 1 << 2;
constexpr int32_t kTargetFrontLine = 1 << 4;
constexpr int32_t kTargetFallen = 1 << 6;
constexpr int32_t kTargetAnyHits = 1 << 7;

// Each pair maps a summoning item type to the person template it creates. Summon and
// IsSummonActive use it.
constexpr std::array<std::pair<int32_t, int32_t>, 9> kSummonTemplates{{
    {285, 158},
    {286, 159},
    {287, 160},
    {288, 162},
    {295, 31},
    {336, 21},
    {337, 181},
    {338, 18},
    {339, 98},
}};

// The lasting-effect counter each effect item sets on its target.
constexpr std::array<std::pair<int32_t, int>, 17> kEffectItemTimers{{
    {290, 1},
    {319, 10},
    {320, 11},
    {321, 12},
    {322, 13},
    {323, 2},
    {324, 8},
    {325, 15},
    {326, 14},
    {327, 16},
    {329, 17},
    {330, 18},
    {331, 20},
    {332, 19},
    {333, 9},
    {334, 21},
    {335, 22},
}};

// Returns -1 for an item type that summons nothing, and callers treat that as no summoning.
int32_t FightSummonTemplate(int32_t itemType) {
    for (const auto& [item, templ] : kSummonTemplates)
        if (item == itemType) return templ;
    return -1;
}

// Returns -1 for an item type that has no entry in the table.
int FightEffectTimer(int32_t itemType) {
    for (const auto& [item, timer] : kEffectItemTimers)
        if (item == itemType) return timer;
    return -1;
}

bool FightIsHealItem(int32_t type) {
    return type == 294 || (type >= 315 && type <= 317);
}

// ChooseAIAction aims the item types in these ranges at the weakest target.
bool FightPicksWeakest(int32_t type) {
    return (type >= 296 && type <= 298) || (type >= 300 && type <= 307) || (type >= 309 && type <= 314) ||
           (type >= 493 && type <= 507) || type == 509 || type == 510 || type == 513;
}

// Every item type in these ranges also has an entry in kEffectItemTimers.
bool FightIsLastingEffect(int32_t type) {
    return type == 290 || (type >= 319 && type <= 327) || (type >= 329 && type <= 335);
}

bool FightAlive(const CPerson* p) {
    return p && p->stats.hits > 0;
}

int32_t FightItemType(const CItem* item) {
    return item ? static_cast<int32_t>(item->TypeIndex()) : -1;
}

float FightTurnSpeed(const CPerson* p) {
    const SPersonDef* def = p->GetTemplate();
    return def ? def->turnSpeed : 0.0f;
}

// A random entry of a list (the list is not empty).
CPerson* FightRandomEntry(const BattleList& list) {
    // The draw's upper bound is capped at 0xFFFF to fit uint16_t, and the index is clamped to the
    // last entry.
    const auto n = static_cast<uint16_t>(std::min<size_t>(list.size(), 0xFFFF));
    const size_t i = RandomInt(0, n);
    return list[std::min(i, list.size() - 1)];
}

} // namespace

// ---- the fight sequence ---------------------------------------------------------------------------------

void CBattle::UpdateFight() {
    // deathWait counts down by frame time every frame and never drops below 0.
    deathWait = std::max(0.0f, deathWait - g_FrameTime);
    CPerson* const a = attacker;
    const int32_t before = fightState;
    if (!a && fightState != FIGHT_INIT) {
        // The attacker left the battle during its action.
        SetState(BATTLE_SUB_FIGHT_RESOLVE);
        return;
    }
    switch (fightState) {
    case FIGHT_INIT: {
        if (!target || !a) {
            SetState(BATTLE_SUB_FIGHT_RESOLVE);
            return;
        }
        returnPhase = 0;
        // The home transform is saved here so that the way back can restore it exactly.
        fightHome.Assign(a->transform);
        approachPoint = GetApproachPoint();
        if (commandItem) moveKind = commandItem->GetWeaponClass();
        // The slow monster strikes from where it stands. Weapon class 0 walks to the approach
        // point, and classes 1 and 2 only turn toward the target.
        if (a->templateIndex == kSlowMonsterTemplate) {
            SetFightState(FIGHT_ATTACK);
        } else if (moveKind == 0) {
            a->animSet.SetAnimation(kAnimWalk, false);
            SetFightState(FIGHT_MOVINGTO);
        } else if (moveKind == 1 || moveKind == 2) {
            a->animSet.SetAnimation(kAnimStand, false);
            SetFightState(FIGHT_TURNTO);
        } else {
            // A weapon class the sequence does not know: strike from where the attacker stands rather
            // than wait here for ever.
            SetFightState(FIGHT_ATTACK);
        }
        if (FightAlive(target)) target->animSet.SetAnimation(kAnimStand, false);
        return;
    }
    case FIGHT_MOVINGTO:
        // MoveToward returns true once the attacker has reached the approach point.
        if (a->transform.MoveToward(approachPoint.x, approachPoint.y, approachPoint.z, 0.0f, 0, 1.1f, 10.0f,
                                    true)) {
            SetFightState(FIGHT_ATTACK);
            return;
        }
        break;
    case FIGHT_TURNTO: {
        if (!target) {
            SetFightState(FIGHT_ATTACK);
            return;
        }
        const SVec3& t = target->transform.position;
        const SVec3& p = a->transform.position;
        // When both persons stand at the same point there is no direction to turn, so the strike
        // begins at once. The turn runs at five times the template's turn speed.
        if ((p.x == t.x && p.y == t.y && p.z == t.z) ||
            a->transform.TurnToward(t.x, t.y, t.z, FightTurnSpeed(a) * 5.0f) != 0) {
            SetFightState(FIGHT_ATTACK);
            return;
        }
        break;
    }
    case FIGHT_ATTACK:
        if (!commandItem) {
            // Nothing to strike with: the attacker goes back as after an action.
            returnPhase = moveKind == 0 ? 1 : 2;
            SetFightState(FIGHT_END);
            break;
        }
        // These steps run only on the first frame of the attack state.
        if (fightStateEntered) {
            // The item's actionDelay is set once, when the strike starts.
            delay = ItemDef(commandItem->TypeIndex()).actionDelay;
            if (RandomInt(0, 6) == 5 && !a->IsPartyMember() &&
                GetCurrentCameraSequence() != kSequenceDamage) {
                FocusCamera(target);
                FocusCamera(nullptr);
                StartCameraSequence(kSequenceDamage, 1, 0);
            }
            // Sets the attacker's action for the item. The state advances below once
            // actionFinished is set or no action item is left.
            a->BeginAction(commandItem, target);
            if (command >= 0 && command < kItemTypeCount)
                if (CItem* prototype = CataloguePrototype(static_cast<uint32_t>(command)))
                    prototype->count = 100;
        }
        // An action that could not start (no combat move for the item) has nothing to wait for.
        if (a->actionFinished || !a->actionItem) {
            // returnPhase 1 walks back home and 2 turns back. The return runs beside the result
            // and death states.
            if (moveKind == 0)
                returnPhase = 1;
            else if (moveKind == 1 || moveKind == 2)
                returnPhase = 2;
            SetFightState(FIGHT_RESULT);
        }
        break;
    case FIGHT_RESULT:
        if (!target) {
            SortParticipants(false);
            SetFightState(FIGHT_END);
        } else if (attackOnce) {
            target->animSet.SetAnimation(kAnimStand, false);
            SetFightState(FIGHT_END);
        } else if (target->animSet.currentType == kAnimDamage1 && !target->animSet.finished) {
            // The target still shows the blow.
        } else if (!FightAlive(target)) {
            FocusCamera(target);
            StartCameraSequence(kSequenceDead, 1, 0);
            SetFightState(FIGHT_EDEAD);
        } else {
            target->animSet.SetAnimation(kAnimStand, false);
            SetFightState(FIGHT_END);
        }
        break;
    case FIGHT_EDEAD: {
        SortParticipants(false);
        // On entering, the death wait gets 5 seconds of frame time. It ends early when the target
        // has left the battle or its animation has finished.
        if (fightStateEntered) deathWait = 5.0f;
        const bool gone =
            !target || std::find(battlePersons.begin(), battlePersons.end(), target) == battlePersons.end();
        if (gone || target->animSet.finished || deathWait <= 0.0f) SetFightState(FIGHT_END);
        break;
    }
    case FIGHT_END:
        // Nothing moves home after an action without a return (returnPhase 0).
        if (returnPhase == 3 || returnPhase == 0) {
            a->animSet.SetAnimation(kAnimStand, false);
            // The action points are paid only when the attacker is home (returnPhase 3) or never
            // left (0), and only for commands 1 to 699.
            if (command >= 1 && command <= 699)
                a->SpendActionPoints(CataloguePrototype(static_cast<uint32_t>(command)));
            SetState(BATTLE_SUB_FIGHT_RESOLVE);
        }
        break;
    default:
        return;
    }

    // The way back home, while the sequence goes on.
    if (a && returnPhase == 1) {
        if (a->transform.MoveToward(fightHome.position.x, fightHome.position.y, fightHome.position.z, 0.0f, 0,
                                    1.1f, 100.0f, true)) {
            a->animSet.SetAnimation(kAnimStand, false);
            // On arrival the attacker snaps exactly to the saved home transform.
            a->transform.Assign(fightHome);
            a->transform.UpdateMatrix();
            returnPhase = 3;
            // With the self-sacrifice item, a living attacker takes damage equal to its own hits
            // once it is home.
            if (FightAlive(a) && FightItemType(commandItem) == kSelfSacrificeItem)
                a->ApplyDamage(a->stats.hits);
        }
    } else if (a && returnPhase == 2) {
        const SVec3& p = a->transform.position;
        // The attacker turns toward its position mirrored across z = 0, which is straight across
        // the line from its place.
        if (a->transform.TurnToward(p.x, p.y, -p.z, FightTurnSpeed(a)) != 0) {
            a->animSet.SetAnimation(kAnimStand, false);
            a->transform.Assign(fightHome);
            a->transform.UpdateMatrix();
            returnPhase = 3;
        }
    }
    // A frame that entered a new fight state keeps the entered flag for that state's first frame.
    if (fightState == before) fightStateEntered = false;
}

SVec3 CBattle::GetApproachPoint() {
    if (!attacker || !target) return SVec3{0.0f, 0.0f, 0.0f};
    // The radii are size times the animation size factor, and reach comes from the animation slot
    // of the item's combat move, or 0 when there is none.
    const float ra = attacker->size * attacker->animSet.sizeFactor;
    const float rt = target->size * target->animSet.sizeFactor;
    float reach = 0.0f;
    if (commandItem) {
        const int move = attacker->animSet.FindCombatMove(static_cast<int>(commandItem->TypeIndex()));
        if (move >= 0) {
            const int32_t anim = attacker->animSet.moves[static_cast<size_t>(move)].animation;
            if (anim >= 0 && anim < kAnimTypeCount)
                reach = attacker->animSet.slots[static_cast<size_t>(anim)].reach;
        }
    }
    const SVec3& from = attacker->transform.position;
    const SVec3& to = target->transform.position;
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // With no distance between the two, the point is the attacker's own position.
    if (length <= 0.0f) return from;
    // The attacker stops short by reach, both radii and 0.3. Example: length 10, reach 1 and radii
    // 0.5 each give distance 7.7, so f is 0.77 of the way.
    const float distance = length - (reach + rt + ra + 0.3f);
    const float f = distance / length;
    return SVec3{from.x + dx * f, from.y + dy * f, from.z + dz * f};
}

// ---- targets ----------------------------------------------------------------------------------------------

void CBattle::BuildTargetList(CItem* item, CPerson* user) {
    targets.clear();
    if (!item || !user) return;
    BattleList own, opposing;
    for (CPerson* p : battlePersons) {
        // Only enemies, persons with objectId below 10, and fight-enabled persons count. They are
        // split into own and opposing relative to the user's side.
        if (!p || !(p->IsEnemy() || p->objectId < 10 || p->ai.fightEnabled)) continue;
        (p->IsEnemy() == user->IsEnemy() ? own : opposing).push_back(p);
    }
    const SItemDef& def = ItemDef(item->TypeIndex());
    const int32_t flags = def.targetFlags;
    const auto append = [&](const BattleList& side) {
        for (CPerson* p : side)
            if (!(flags & kTargetFrontLine) || p->battleMark != 0) targets.push_back(p);
    };
    if (flags & (kTargetBoth | kTargetOpposing)) append(opposing);
    if (flags & (kTargetBoth | kTargetOwn)) append(own);
    // Taunt: while somebody taunts, the taunt-bound attacks reach only the taunting persons.
    if (def.category == kTauntCategory && def.weaponClass == 0) {
        const auto taunting = [](const CPerson* p) { return p->stats.skills.timers[kFightTauntTimer] > 0; };
        if (std::any_of(targets.begin(), targets.end(), taunting))
            std::erase_if(targets, [&](const CPerson* p) { return !taunting(p); });
    }
    // The fallen flag keeps only persons without hits. Otherwise, unless any hits are allowed,
    // only living persons stay.
    if (flags & kTargetFallen)
        std::erase_if(targets, [](const CPerson* p) { return p->stats.hits > 0; });
    else if (!(flags & kTargetAnyHits))
        std::erase_if(targets, [](const CPerson* p) { return p->stats.hits <= 0; });
}

CPerson* CBattle::PickWeakestTarget() {
    CPerson *caster = nullptr, *shooter = nullptr, *any = nullptr;
    const auto weaker = [](CPerson* best, CPerson* p) { return !best || p->stats.hits < best->stats.hits; };
    for (CPerson* p : targets) {
        if (!p) continue;
        if (weaker(any, p)) any = p;
        // Every target counts for the weakest overall. Only persons with appearState 0 count as
        // casters or shooters, and one that can both shoot and cast counts as a shooter.
        if (p->appearState != 0) continue;
        if (p->CanShoot()) {
            if (weaker(shooter, p)) shooter = p;
        } else if (p->CanCast()) {
            if (weaker(caster, p)) caster = p;
        }
    }
    // A weakest caster is preferred, then a weakest shooter, then the weakest target of any class.
    // Ties keep the earlier target.
    return caster ? caster : shooter ? shooter : any;
}

CPerson* CBattle::PickStrongestTarget() {
    CPerson* best = nullptr;
    for (CPerson* p : targets)
        if (p && p->stats.hits > 0 && (!best || p->stats.hits > best->stats.hits)) best = p;
    return best;
}

// ---- the computer's choice ------------------------------------------------------------------------------

void CBattle::ChooseAIAction() {
    if (!attacker) return;
    // A person with a battleMark asks for combat move kind 0, others for 1.
    int32_t wanted = attacker->battleMark != 0 ? 0 : 1;
    if (attacker->templateIndex == kSlowMonsterTemplate) {
        // The slow monster cycles through the kinds 3, 2, 2: cycle 0 asks for 3, and cycles 1 and
        // 2 ask for 2.
        wanted = slowMonsterCycle == 0 ? 3 : 2;
        slowMonsterCycle = (slowMonsterCycle + 1) % 3;
    }
    // Up to 15 draws are tried; a draw whose item has no target, or finds no fitting pick, is
    // tried again.
    for (int attempt = 0; attempt < 15; ++attempt) {
        targets.clear();
        CItem* item = attacker->PickCombatMove(wanted);
        // An attackOnce mode replaces whatever move was drawn with its own item.
        if (item && attackOnceMode == 1) item = CataloguePrototype(kAttackOncePlainItem);
        if (item && attackOnceMode == 2) item = CataloguePrototype(kAttackOnceFinaleItem);
        commandItem = item;
        if (!item) break;
        // The computer's persons pay for the command they chose themselves.
        command = static_cast<int32_t>(item->TypeIndex());
        // Defending needs no target.
        if (command == kDefendItem) {
            target = nullptr;
            return;
        }
        BuildTargetList(item, attacker);
        if (targets.empty()) continue;
        CPerson* pick = nullptr;
        if (FightIsHealItem(command)) {
            pick = PickWeakestTarget();
            // A heal is not spent on a target that already has full hits, and the draw is then
            // tried again.
            if (pick && pick->stats.hits >= pick->stats.maxHits) pick = nullptr;
        } else if (FightPicksWeakest(command)) {
            pick = PickWeakestTarget();
        } else if (command == 308) {
            pick = PickStrongestTarget();
        } else if (FightIsLastingEffect(command)) {
            const int timer = FightEffectTimer(command);
            // Up to five random targets are tried to find one on which this item's effect is not
            // already running.
            for (int draw = 0; draw < 5 && !pick; ++draw) {
                CPerson* p = FightRandomEntry(targets);
                if (timer < 0 || p->stats.skills.timers[timer] <= 0) pick = p;
            }
        } else {
            pick = FightRandomEntry(targets);
        }
        if (pick) {
            target = pick;
            return;
        }
    }
    // Nothing fit: the person passes its turn (no target makes the fight skip the action).
    commandItem = nullptr;
    target = nullptr;
}

// ---- summoning -----------------------------------------------------------------------------------------

void CBattle::Summon(CItem* item) {
    const int32_t templ = FightSummonTemplate(FightItemType(item));
    // Only summoning item types go on, and only with an attacker to act as the summoner.
    if (templ < 0 || !attacker) return;
    CPerson* const summoner = attacker;
    const bool heroSide = !summoner->IsEnemy();
    if (heroSide) {
        int companions = 0;
        for (const CPerson* p : g_Party)
            if (p && p->ai.fightEnabled) ++companions;
        // A hero's summoning fails when the party already has more than seven fight-enabled
        // members, and command selection is shown again.
        if (companions > kMaxPartyCompanions) {
            SetState(BATTLE_SELECTCOMMAND);
            return;
        }
    }
    CPerson* creature = CreatePerson(templ, FindFreePersonId(), 1.0f, 1.0f, 0.0f, g_CurrentSceneName);
    if (!creature) {
        SetState(BATTLE_SELECTCOMMAND);
        return;
    }
    // A summoned creature lives for the battle only: it is never stored with the world.
    std::erase(g_AllPersons, creature);
    creature->size = 1.0f;
    summoned.push_back(creature);
    battlePersons.push_back(creature);
    (heroSide ? heroes : enemies).push_back(creature);
    creature->Allocate();
    g_ManagedMeshes.LoadAll();
    creature->NotifyPartyChanged();
    creature->ai.fightEnabled = true;
    creature->RecomputeStats();
    if (heroSide) {
        creature->JoinBattleAsHero();
        g_Party.push_back(creature);
        creature->partySlot = static_cast<int32_t>(g_Party.size()) - 1;
        // The whole side is laid out again so that the newcomer gets a place in the rows.
        PlaceHeroes(heroes, kArenaSideOffset, false);
    } else {
        creature->JoinBattleAsEnemy();
        PlaceEnemies(enemies, kArenaSideOffset, true);
    }
    creature->ai.heightOffsetOn = 1;
    // The creature starts 20 units below the ground with its height offset switched on.
    creature->ai.heightOffset = kSummonDepth;
    AddObjectToScene(creature);
    if (!heroSide) {
        creature->appearState = 1;
        g_EffectInstances.Add(kEffectSummonRise, creature->worldMatrix);
        summoner->BeginAction(item, creature);
        // An enemy's summoning adds 6 to the action delay for the rise, and the summoner acts on
        // the new creature.
        delay += 6.0f;
        summonedPerson = nullptr;
    } else {
        summonedPerson = creature;
        g_FormationMenu.RebuildFormation();
        g_FormationMenu.personToPlace = creature;
        g_FormationMenu.placing = true;
        g_FormationMenu.Show(true);
        // A hero's creature is placed by the player in the formation menu; summonedPerson holds it
        // until then.
        SetState(BATTLE_FORMATION);
    }
}

void CBattle::RemoveSummoned(CPerson* person) {
    if (!person) return;
    // The person's missiles are removed before the person leaves every list.
    g_Missiles.RemoveForPerson(person);
    // Every list forgets the creature at once (this also runs from within the rebuild of the lists).
    for (BattleList* list :
         {&battlePersons, &dead, &summoned, &enemies, &heroes, &bystanders, &targets, &defeated, &roundQueue})
        std::erase(*list, person);
    // Party slots are renumbered only if the person was in the party.
    if (std::erase(g_Party, person) > 0) RenumberPartySlots();
    // Pointers to the removed person are cleared so that UpdateFight and the markers stop using
    // it.
    if (attacker == person) attacker = nullptr;
    if (target == person) target = nullptr;
    if (summonedPerson == person) summonedPerson = nullptr;
    RemoveObjectFromScene(person, false);
}

void CBattle::RemoveSummonedCreatures() {
    // The creatures are the battle persons in no list of all persons, alive, dying or still waiting for
    // their place: nothing else would ever destroy them.
    BattleList creatures;
    // The creatures are collected first because RemoveSummoned erases from battlePersons, which
    // must not change while this loop runs.
    for (CPerson* p : battlePersons)
        if (std::find(g_AllPersons.begin(), g_AllPersons.end(), p) == g_AllPersons.end())
            creatures.push_back(p);
    // A creature still waiting for its place is added unless it has already been collected.
    if (summonedPerson && std::find(creatures.begin(), creatures.end(), summonedPerson) == creatures.end())
        creatures.push_back(summonedPerson);
    for (CPerson* p : creatures)
        RemoveSummoned(p);
}

bool CBattle::IsSummonActive(int32_t itemType, bool ignore) const {
    const int32_t templ = FightSummonTemplate(itemType);
    // With ignore set, or for an item that summons nothing, the answer is false.
    if (ignore || templ < 0) return false;
    // Only the heroes' side is checked, for a living creature of the same template that is not
    // dying.
    return std::any_of(heroes.begin(), heroes.end(), [templ](const CPerson* p) {
        return p && p->templateIndex == templ && p->stats.hits > 0 && !p->IsDying();
    });
}

// ---- what the command menu shows -----------------------------------------------------------------------

void CBattle::GetDamageRange(int32_t* minDamage, int32_t* maxDamage) {
    int32_t low = 0, high = 0;
    if (target && attacker && commandItem) {
        SAttackInfo record;
        attacker->GetAttackInfo(commandItem, record);
        // ComputeDamage leaves its range in g_LastDamageLow and g_LastDamageHigh. They are raised
        // by 1, adjusted for the combat move, and written back.
        attacker->ComputeDamage(record, target);
        int lo = static_cast<int>(g_LastDamageLow) + 1, hi = static_cast<int>(g_LastDamageHigh) + 1;
        attacker->animSet.ApplyCombatMove(static_cast<int>(commandItem->TypeIndex()), lo, hi);
        g_LastDamageLow = static_cast<float>(lo);
        g_LastDamageHigh = static_cast<float>(hi);
        low = lo;
        high = hi;
    }
    // Null output pointers are skipped. Without a target, attacker or command item, both values
    // are 0.
    if (minDamage) *minDamage = low;
    if (maxDamage) *maxDamage = high;
}

// ---- highlight ----------------------------------------------------------------------------------------

void CBattle::UpdateEffects() {
    if (g_pDevice) {
        g_pDevice->SetVertexShader(nullptr);
        g_pDevice->SetPixelShader(nullptr);
    }
    CPerson* hovered =
        g_HoverObject && g_HoverObject->kind == kObjPerson ? static_cast<CPerson*>(g_HoverObject) : nullptr;
    // The attacker mark is shown only for a party member: while a command is chosen, or while a
    // target is chosen and the mouse is not over the attacker.
    if ((state == BATTLE_SELECTCOMMAND || (state == BATTLE_SELECTENEMY && attacker != hovered)) && attacker &&
        attacker->IsPartyMember()) {
        attacker->effects[kPersonEffectBattleMarker].SetTemplate(kEffectAttackerMark);
        attacker->DrawBattleMarker();
    }
    if (state != BATTLE_SELECTENEMY) return;
    // The hovered person wins over the current target. It gets the target mark when it is a valid
    // target and the hover mark otherwise.
    CPerson* marked = hovered ? hovered : target;
    if (!marked) return;
    const bool listed = std::find(targets.begin(), targets.end(), marked) != targets.end();
    marked->effects[kPersonEffectBattleMarker].SetTemplate(listed ? kEffectTargetMark : kEffectHoverMark);
    marked->DrawBattleMarker();
}
