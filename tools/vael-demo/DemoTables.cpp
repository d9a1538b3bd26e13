#include "DemoTables.h"

#include "DemoItems.h"

#include "engine/gfx/Renderer.h"
#include "game/persons/AlchemyTables.h"
#include "game/persons/AnimSet.h"
#include "game/persons/GameTables.h"
#include "game/persons/Missile.h"
#include "game/persons/PersonStats.h"
#include "game/persons/PersonTemplates.h"
#include "platform/Fs.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

namespace stdfs = std::filesystem;

// ---- person templates: 0 Hero, 1 Elder, 2 Trader, 3 Townsman, 4 Bandit

void PersonTemplate(int index, const wchar_t* name, int16_t faceIcon) {
    SPersonDef& d = g_PersonDefs[static_cast<size_t>(index)];
    d.name = name;
    // The reader puts ".obj_model" in place of the extension: the figure's model record.
    d.modelName = L"demo\\figure.mesh";
    d.level = 1;
    d.walkSpeed = 3.0f;
    d.runSpeed = 6.0f;
    for (int32_t& a : d.attribute)
        a = 10;
    d.faceIcon = faceIcon;
    d.portrait = faceIcon;
    d.canWield = true;
}

void DemoPersonTemplates() {
    ResetPersonTemplates();
    // The journal writes the player's answers under the name Ridado, so the hero bears it everywhere.
    PersonTemplate(0, L"Ridado", 0);
    // Professions 1 and 2 are fighting and alchemy: the hero starts with a level in each.
    g_PersonDefs[0].professionLevel[1] = 1;
    g_PersonDefs[0].professionLevel[2] = 1;
    PersonTemplate(1, L"Elder", 1);
    PersonTemplate(2, L"Trader", 2);
    PersonTemplate(3, L"Townsman", 3);
    PersonTemplate(4, L"Bandit", 4);
    SPersonDef& bandit = g_PersonDefs[4];
    // With the strike's six shares a bandit's blow takes 6 of the hero's 40 hit points.
    bandit.attackMin = 1;
    bandit.attackMax = 1;
    bandit.attackPercent[0] = 100;
    bandit.experienceReward = 60;
    bandit.deathSound = L"Death_Bandit.wav";
    // Every bandit leaves a healing potion and often a herb, so the ambush always ends with loot.
    bandit.loot[0].lootType = 7;
    bandit.loot[0].lootChance = 100.0f;
    bandit.loot[1].lootType = 100;
    bandit.loot[1].lootChance = 60.0f;
    bandit.loot[1].lootCount = 2;
}

// ---- item types

const std::wstring kItemModels = L"..\\data\\1ObjectsOnScene\\items\\";

SItemDef& ItemType(int type, const wchar_t* name, uint8_t category, const wchar_t* description) {
    SItemDef& d = g_ItemDefs[static_cast<size_t>(type)];
    d.name = name;
    d.description = description;
    d.category = category;
    // A three-quarter view for every picture; the equipment slots show the item upright.
    const float viewA[7] = {20.0f, 30.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    const float viewB[7] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    std::copy(std::begin(viewA), std::end(viewA), d.iconViewA);
    std::copy(std::begin(viewB), std::end(viewB), d.iconViewB);
    return d;
}

void DemoItemTypes() {
    ResetItemTypes();
    ItemType(0, L"Nothing", 0, L"");

    SItemDef& potion = ItemType(7, L"Healing potion", 20, L"A small flask that closes wounds.");
    potion.price = 30;
    potion.weight = 0.3f;
    potion.maxStack = 10;
    potion.cellSize = 1;
    potion.minValue = 10;
    potion.maxValue = 20;
    potion.modelName = kItemModels + L"potion.mesh";
    SetDemoItemPictureViews(potion, L"potion");

    SItemDef& fists = ItemType(27, L"Fists", 0, L"");
    fists.minValue = 1;
    fists.maxValue = 2;
    fists.damagePercent[0] = 100;

    SItemDef& sword = ItemType(40, L"Short sword", 8, L"A plain blade, well balanced.");
    sword.price = 50;
    sword.weight = 2.0f;
    sword.cellSize = 5;
    sword.minValue = 2;
    sword.maxValue = 5;
    sword.damagePercent[0] = 100;
    sword.modelName = kItemModels + L"sword.mesh";
    SetDemoItemPictureViews(sword, L"sword");
    sword.hasTrail = true;
    sword.handEffect = 12; // the demo's "Sword glow" template
    sword.criticalChance = 5;
    sword.criticalBonus = 1.5f;

    // A two-handed axe with two sockets (the hero carries one with a crystal in the first, in his pack:
    // his hands hold the sword) and a level to meet.
    // Category 11, the axe: its kind line reads "Axe" (9 is the ranged weapon, the bow).
    SItemDef& axe = ItemType(44, L"Runed axe", 11, L"Old runes run along its haft.");
    axe.twoHanded = true;
    axe.price = 80;
    axe.weight = 3.0f;
    axe.cellSize = 5;
    axe.minValue = 3;
    axe.maxValue = 7;
    axe.damagePercent[0] = 100;
    axe.criticalChance = 8;
    axe.criticalBonus = 2.0f;
    axe.socketCount = 2;
    axe.socketLinks = 1;
    axe.needLevel = 1;
    axe.modelName = kItemModels + L"sword.mesh";
    SetDemoItemPictureViews(axe, L"sword");

    SItemDef& cap = ItemType(45, L"Leather cap", 1, L"Stiff leather, padded inside.");
    cap.price = 12;
    cap.weight = 0.5f;
    cap.cellSize = 2;
    cap.tableValue[0] = 2;
    cap.modelName = kItemModels + L"cap.mesh";
    SetDemoItemPictureViews(cap, L"cap");

    SItemDef& crystal = ItemType(46, L"Fire crystal", 17, L"Warm to the touch.");
    crystal.price = 25;
    crystal.weight = 0.1f;
    crystal.cellSize = 1;
    crystal.crystalClass = 1; // weapons
    crystal.altName = L"Ember";
    crystal.modelName = kItemModels + L"crystal.mesh";
    SetDemoItemPictureViews(crystal, L"crystal");

    SItemDef& bread = ItemType(60, L"Bread", 23, L"A loaf of dark bread.");
    bread.price = 2;
    bread.weight = 0.2f;
    bread.maxStack = 20;
    bread.cellSize = 1;
    bread.nourishment = 30;
    bread.modelName = kItemModels + L"bread.mesh";
    SetDemoItemPictureViews(bread, L"bread");

    SItemDef& herb = ItemType(100, L"Herb", 26, L"A bitter herb from the meadows.");
    herb.price = 3;
    herb.weight = 0.05f;
    herb.maxStack = 50;
    herb.cellSize = 1;
    herb.essence[0] = 2;
    herb.essence[1] = 1;
    herb.modelName = kItemModels + L"herb.mesh";
    SetDemoItemPictureViews(herb, L"herb");

    SItemDef& scroll = ItemType(101, L"Recipe scroll", 27, L"It teaches how to brew a healing potion.");
    scroll.price = 40;
    scroll.weight = 0.1f;
    scroll.cellSize = 1;
    scroll.minValue = 2; // the recipe it teaches
    scroll.modelName = kItemModels + L"scroll.mesh";
    SetDemoItemPictureViews(scroll, L"scroll");

    // The ingredients the alchemy page's receptacles stand for.
    struct Receptacle {
        int type;
        const wchar_t* name;
        uint8_t category;
    };
    const Receptacle receptacles[] = {{17, L"Spring water", 22},
                                      {220, L"Ash", 24},
                                      {140, L"Earth essence", 26},
                                      {141, L"Fire essence", 26},
                                      {142, L"Air essence", 26}};
    for (const Receptacle& r : receptacles) {
        SItemDef& d = ItemType(r.type, r.name, r.category, L"");
        d.maxStack = 50;
        d.weight = 0.05f;
        d.cellSize = 1;
    }
}

// ---- alchemy recipes: 0 dissolving, 1 essence study, 2 the healing potion

void DemoAlchemy() {
    ResetAlchemyTable();
    SAlchemyDef& dissolve = g_AlchemyDefs[0];
    dissolve.name = L"Dissolving";
    dissolve.group = L"Essences";
    dissolve.title = L"Dissolving";
    for (int32_t& cost : dissolve.essenceCost)
        cost = 0;
    dissolve.alchemyLevel = 0;

    // Known from the start like dissolving; it asks for nothing and makes nothing, so it is never
    // offered for making.
    SAlchemyDef& study = g_AlchemyDefs[1];
    study.name = L"Essence study";
    study.group = L"Essences";
    study.title = L"Essence study";
    for (int32_t& cost : study.essenceCost)
        cost = 0;
    study.alchemyLevel = 1;

    SAlchemyDef& potion = g_AlchemyDefs[2];
    potion.name = L"Healing potion";
    potion.group = L"Potions";
    potion.title = L"Healing potion";
    potion.listPrefix = L"Ingredients: ";
    potion.ingredientType[0] = 100;
    potion.ingredientCount[0] = 2;
    potion.resultType = 7;
    for (int32_t& cost : potion.essenceCost)
        cost = 0;
    potion.alchemyLevel = 1;
}

// ---- missiles: 8, 9, 10 are the critical, melee and other blows

void DemoMissiles() {
    ResetMissileTable();
    for (int type : {8, 9, 10}) {
        SMissileDef& d = g_MissileDefs[static_cast<size_t>(type)];
        d.speed = 20.0f;
    }
}

// ---- professions: 15 x 20 zero modifiers; level L is reached at 50 L (L + 1) experience

void DemoModifiers() {
    for (auto& array : g_ProfessionModifiers)
        array.fill(0);
    for (int level = 0; level < kExperienceLevels; ++level)
        g_ExperienceTable[static_cast<size_t>(level)] = 50 * level * (level + 1);
}

// ---- the figure's animation set: Stand, Walk and Run from the sequences beside the model. The figure's
// bones are Pelvis, Spine, Head, L Arm, R Arm, L Leg, R Leg in that order.

CAnimSet FigureAnimSet() {
    CAnimSet set;
    struct Slot {
        int type;
        const wchar_t* file;
        int frames;
        float frameTime;
    };
    for (const Slot& s : {Slot{kAnimStand, L"stand.anim", 2, 0.5f}, Slot{kAnimWalk, L"walk.anim", 16, 0.05f},
                          Slot{kAnimRun, L"run.anim", 12, 0.04f}}) {
        SAnimSlot& slot = set.slots[static_cast<size_t>(s.type)];
        slot.sequenceFile = s.file;
        slot.firstFrame = 0;
        slot.endFrame = s.frames;
        slot.frameTime = s.frameTime;
        slot.holdFrame = -1;
    }
    set.mainHandBone = 4; // "B01 R Arm"
    set.offHandBone = 3;  // "B01 L Arm"
    set.headBone = 2;     // "B01 Head"
    return set;
}

std::wstring Target(const stdfs::path& folder, const char* name) {
    return plat::fs::FromNative((folder / name).string());
}

void Check(bool written, const stdfs::path& folder, const char* name) {
    if (!written) throw std::runtime_error("cannot write " + (folder / name).string());
}

} // namespace

void WriteDemoTables(const stdfs::path& folder) {
    DemoPersonTemplates();
    DemoItemTypes();
    DemoAlchemy();
    ResetSpellTable();
    DemoMissiles();
    DemoModifiers();
    Check(SavePersonTemplates(Target(folder, "all_persons.persons")), folder, "all_persons.persons");
    Check(SaveAlchemyTable(Target(folder, "all_alchemy.alchemy")), folder, "all_alchemy.alchemy");
    Check(SaveSpellTable(Target(folder, "all_spells.spells")), folder, "all_spells.spells");
    Check(SaveItemTypes(Target(folder, "all_items.items")), folder, "all_items.items");
    Check(SaveMissileTable(Target(folder, "all_missiles.missiles")), folder, "all_missiles.missiles");
    Check(SaveModifierTable(Target(folder, "all_modificators2.modif")), folder, "all_modificators2.modif");
    std::error_code ec;
    stdfs::create_directories(folder / "1Persons" / "demo", ec);
    Check(Succeeded(FigureAnimSet().SaveFile(Target(folder, "1Persons/demo/figure.obj_model_anim"))), folder,
          "1Persons/demo/figure.obj_model_anim");
}
