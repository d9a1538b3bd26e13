#include "game/shell/ObjectHolders.h"

#include "game/battle/Battle.h"
#include "game/battle/BattleInfoPanel.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/persons/Item.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/Persons.h"
#include "game/screens/UI_Inventory.h"
#include "game/shell/PlayerControl.h"
#include "game/story/Dialogs.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_FormationMenu.h"
#include "game/world/GameObj.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"

#include <algorithm>
#include <cstddef>

namespace {

template <class T> void Drop(T*& holder, const CGameObj* object) {
    if (holder && static_cast<const CGameObj*>(holder) == object) holder = nullptr;
}

void ForgetInBattle(const CPerson* person) {
    CBattle& b = g_Battle;
    for (BattleList* list :
         {&b.dead, &b.summoned, &b.battlePersons, &b.enemies, &b.heroes, &b.targets, &b.defeated,
          &b.bystanders, &b.encounterPersons, &b.roundQueue, &b.encounterList})
        std::erase(*list, person);
    // The moved persons and their saved places go together.
    for (size_t i = b.movedPersons.size(); i-- > 0;) {
        if (b.movedPersons[i] != person) continue;
        b.movedPersons.erase(b.movedPersons.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < b.savedTransforms.size())
            b.savedTransforms.erase(b.savedTransforms.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (b.attacker == person) b.attacker = nullptr;
    if (b.target == person) b.target = nullptr;
    if (b.summonedPerson == person) b.summonedPerson = nullptr;
    b.ForgetJoined(person);
    if (g_FormationMenu.personToPlace == person) g_FormationMenu.personToPlace = nullptr;
    if (g_BattleInfoPanel.hero == person) g_BattleInfoPanel.hero = nullptr;
    if (g_BattleInfoPanel.other == person) g_BattleInfoPanel.other = nullptr;
}

void ForgetPerson(const CPerson* person) {
    Drop(g_Dialogs.returning1, person);
    Drop(g_Dialogs.returning2, person);
    Drop(g_PlayerControl.follow, person);
    Drop(g_InventoryPreviewPerson, person);
    Drop(g_Persons.visitedPerson, person);
    for (CPerson* p : g_AllPersons)
        Drop(p->actionTarget, person);
    g_Missiles.RemoveForPerson(person);
    g_Inventory.ForgetPerson(person);
    ForgetInBattle(person);
}

void ForgetObject(const CGameObj* object) {
    if (g_TriggerHoverObject == object) g_TriggerHoverObject = nullptr;
    for (auto& spawned : g_Battle.spawnedObjects)
        Drop(spawned, object);
}

// The scene's objects are destroyed and its persons leave it: nothing that points into it survives.
void ForgetScene() {
    g_Dialogs.returning1 = g_Dialogs.returning2 = nullptr;
    g_PlayerControl.follow = nullptr;
    g_PlayerControl.walking = 0;
    g_TriggerHoverObject = nullptr;
    g_Persons.visitedPerson = nullptr;
    for (CPerson* p : g_AllPersons)
        p->actionTarget = nullptr;
    g_InventoryPreviewPerson = nullptr;
    g_Missiles.Clear();
    // A trade is with someone of the scene; the window lets go of the partner's lists while it still can.
    if (g_Inventory.tradePartner) g_Inventory.ForgetPerson(g_Inventory.tradePartner);
    g_Inventory.waitingScript = nullptr;
    // A battle does not outlive its scene (the entry of the next one resets it). Its summoned creatures
    // are in no list of all persons: they are destroyed with it.
    CBattle& b = g_Battle;
    b.RemoveSummonedCreatures();
    for (BattleList* list :
         {&b.movedPersons, &b.dead, &b.summoned, &b.battlePersons, &b.enemies, &b.heroes, &b.targets,
          &b.defeated, &b.bystanders, &b.encounterPersons, &b.roundQueue, &b.encounterList})
        list->clear();
    b.savedTransforms.clear();
    b.attacker = b.target = b.summonedPerson = nullptr;
    b.ForgetJoined(nullptr);
    b.requestedGroup = -1; // a battle asked for in the scene, not yet started
    b.spawnedObjects.fill(nullptr);
    b.spawnedCount = 0;
    // The command and the menu name the heroes' items, which a load destroys with the heroes.
    b.commandItem = nullptr;
    g_AttackMenu.Clear();
    g_FormationMenu.personToPlace = nullptr;
    g_BattleInfoPanel.hero = g_BattleInfoPanel.other = nullptr;
}

} // namespace

void ForgetObjectEverywhere(const CGameObj* object) {
    if (!object) {
        ForgetScene();
        return;
    }
    ForgetObject(object);
    if (object->kind == kObjPerson) ForgetPerson(static_cast<const CPerson*>(object));
}

void ForgetItemEverywhere(const CItem* item) {
    if (!item) return;
    g_Inventory.ForgetItem(item);
    if (g_Battle.commandItem == item) g_Battle.commandItem = nullptr;
    g_AttackMenu.ForgetItem(item);
    // A missile whose item is gone lands without applying a hit.
    for (int32_t i = 0; i < g_Missiles.Count(); ++i)
        if (g_Missiles.At(i).item == item) g_Missiles.At(i).item = nullptr;
}

void InstallObjectHolderHooks() {
    g_pfnForgetObject = ForgetObjectEverywhere;
    g_pfnItemDestroyed = ForgetItemEverywhere;
}

void RemoveObjectHolderHooks() {
    if (g_pfnForgetObject == ForgetObjectEverywhere) g_pfnForgetObject = nullptr;
    if (g_pfnItemDestroyed == ForgetItemEverywhere) g_pfnItemDestroyed = nullptr;
}
