// Bare persons in a battle that is reset around every test: the battle's lists, sides, command and
// result-screen values, the item types and person templates, and the item catalogue.
#pragma once

#include "engine/core/Mover.h"
#include "game/battle/Battle.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/Rules.h"
#include "game/shell/ObjectHolders.h"
#include "game/world/CameraSequences.h"
#include "game/world/Scene.h"
#include "game/world/WorldFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace battleoutcome {

// Empties everything of the battle the fight, loot and result code read or write.
inline void ResetBattleOutcome() {
    CBattle& b = g_Battle;
    for (BattleList* list : {&b.dead, &b.summoned, &b.battlePersons, &b.enemies, &b.heroes, &b.targets,
                             &b.defeated, &b.bystanders, &b.roundQueue})
        list->clear();
    b.loot.RemoveAllChildren();
    b.state = BATTLE_NONE;
    g_BattleStateForRules = 0;
    b.fightState = FIGHT_NONE;
    b.stateEntered = b.fightStateEntered = true;
    b.attacker = b.target = nullptr;
    b.command = 0;
    b.commandItem = nullptr;
    b.summonedPerson = nullptr;
    b.attackOnce = b.dontExitAtDead = false;
    b.attackOnceMode = 0;
    b.slowMonsterCycle = 0;
    b.delay = 0.0f;
    b.result = kBattleDefeat; // as constructed
    b.moveKind = 0;
    b.returnPhase = 0;
    b.deathWait = 0.0f;
    b.endScreenShown = b.endScreenSkip = false;
    b.endScreenTime = b.experienceTickTime = 0.0f;
    b.experienceTickPeriod = 0.02f;
    g_BattleActive = false;
    // The fight starts camera sequences and moves the camera; neither may run on into the next test.
    worldtest::ResetSceneView();
}

class BattleOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetItemTypes();
        ResetPersonTemplates();
        BuildItemCatalogue();
        ResetBattleOutcome();
        g_Party.clear();
        g_FrameTime = 0.05f;
    }
    void TearDown() override {
        ResetBattleOutcome();
        g_Party.clear();
        FreeItemCatalogue();
        ResetItemTypes();
        ResetPersonTemplates();
        // A window or the battle may still name a fighter (the result screen shows the heroes): they
        // let go through the game's own path before the fighter is freed.
        for (const auto& p : people)
            ForgetObjectEverywhere(p.get());
        people.clear();
    }
    // A battle person at (x, 0, z) facing +x: an enemy, or a hero with an object id below 10.
    CPerson* Fighter(int32_t id, bool enemy, int32_t hits, float x = 0.0f, float z = 0.0f) {
        auto p = std::make_unique<CPerson>();
        p->objectId = id;
        p->kind = kObjPerson;
        p->enemySide = enemy;
        p->stats.hits = hits;
        p->stats.maxHits = 100;
        p->transform.position = {x, 0.0f, z};
        p->transform.UpdateMatrix();
        g_Battle.battlePersons.push_back(p.get());
        people.push_back(std::move(p));
        return people.back().get();
    }
    // An item type of a category with target flags (and a weapon class).
    static void ItemType(int32_t type, int category, int32_t targetFlags, int16_t weaponClass = 0) {
        SItemDef& d = g_ItemDefs[static_cast<size_t>(type)];
        d.category = static_cast<uint8_t>(category);
        d.targetFlags = targetFlags;
        d.weaponClass = weaponClass;
        d.actionDelay = 0.0f;
    }
    std::vector<std::unique_ptr<CPerson>> people;
};

} // namespace battleoutcome
