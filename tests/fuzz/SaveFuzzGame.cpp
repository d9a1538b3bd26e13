#include "SaveFuzzGame.h"

#include "FuzzSupport.h"

#include "engine/script/ScriptHost.h"
#include "game/persons/Alchemy.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/persons/Person.h"
#include "game/persons/PersonAI.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/Persons.h"
#include "game/shell/SaveGame.h"
#include "game/shell/World.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/story/Quests.h"
#include "game/story/TriggerList.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/world/GameObj.h"
#include "game/world/GameTime.h"
#include "game/world/ObjModel.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"
#include "platform/Binary.h"

#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

// One object model without meshes serves the persons ("..\data\1Persons\figure") and the items lying on
// the ground ("..\data\1ObjectsOnScene\stone").
void PutModels() {
    CObjModel model;
    model.collisionKind = 1;
    plat::BinaryWriter w;
    model.Serialize(w);
    PutData("1Persons/figure.obj_model", w.Buffer().data(), w.Size());
    PutData("1ObjectsOnScene/stone.obj_model", w.Buffer().data(), w.Size());
    g_ObjModelLibrary.LoadAll();
    for (int t : {0, 3, 7}) {
        SPersonDef& d = g_PersonDefs[size_t(t)];
        d.modelName = L"figure.x";
        d.level = 1;
    }
    g_PersonDefs[0].name = L"Hero";
    g_PersonDefs[3].name = L"Townsman";
    g_PersonDefs[7].name = L"Trader";
    for (int type : {1, 2, 5})
        g_ItemDefs[size_t(type)].modelName = L"..\\data\\1ObjectsOnScene\\stone.x";
}

CPerson* AddPerson(int32_t templateId, int32_t id, const wchar_t* scene, float x, float z) {
    auto* p = new CPerson();
    p->templateIndex = templateId;
    p->objectId = id;
    p->sceneName = scene;
    p->SetPosition(x, 0.0f, z);
    p->stats.hits = p->stats.maxHits = 20;
    g_AllPersons.push_back(p);
    return p;
}

void BuildPersons() {
    CPerson* hero = AddPerson(0, 0, L"town", 1.0f, 2.0f);
    hero->customName = L"Ondra";
    hero->inventory.InsertNewChild(0, 1, 3, 40);
    hero->inventory.InsertNewChild(1, 5, 1, 50)->InsertNewChild(0, 2, 2, 50);
    CPerson* companion = AddPerson(3, 1, L"town", 2.0f, 2.0f);
    companion->partySlot = 1;
    companion->formationRow = 1;
    companion->formationColumn = 2;

    CPerson* trader = AddPerson(7, 12, L"town", -5.0f, 6.0f);
    trader->trader.trades = true;
    trader->trader.categoryFlags[3] = 1;
    trader->trader.entries.push_back({1, 10, 4, 8, 24.0f, 0.5f, 0, 100});
    trader->trader.entries.push_back({2, 5, 0, 3, 12.0f, 0.0f, 2, 100});
    trader->ai.dialogName = L"trader";

    // A townsman of another scene walking a route.
    CPerson* walker = AddPerson(3, 14, L"field", 7.0f, -3.0f);
    for (auto [x, z] : {std::pair{0.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 4.0f}}) {
        walker->ai.waypoints.emplace_back();
        walker->ai.waypoints.back().pos = {x, 0.0f, z};
    }
    walker->ai.routeFirst = 0;
    walker->ai.routeLast = 2;
    walker->ai.routeLoop = 1;
    walker->ai.mode = kAIWaypoint;

    BuildPartyList();
    PlaceScenePersons();
}

void BuildItems() {
    SSceneSlot& town = g_SceneSlots[0];
    town.itemObjects = {CreateItemObject(-3, 0, 12, 0.5f, 0, 0, std::make_unique<CItem>(1, 3), L"town"),
                        CreateItemObject(3, 0, 9, 0, 1.0f, 0, std::make_unique<CItem>(5, 1), L"town")};
    g_SceneSlots[1].itemObjects = {
        CreateItemObject(4, 0, 4, 0, 0, 0, std::make_unique<CItem>(2, 2), L"field")};
    town.PlaceItemObjects();
}

void BuildStory() {
    g_GlobalFlags.SetInt(L"story", L"well", 7);
    g_GlobalFlags.SetString(L"story", L"name", L"Ondra");
    g_Quests.AddOrUpdate(3, 50, kQuestNotStarted, L"The dry well", L"Find out why the well is dry.");
    g_Quests.AddOrUpdate(4, 150, kQuestNotStarted, L"Wolves", L"Drive the wolves from the field.");
    g_Quests.SetInProgress(3);
    g_Quests.SetInProgress(4);
    g_Quests.SetFinished(4);
    g_Quests.ShowHint(L"_hint_map", 0);

    g_TriggerList.AddCircle(L"town", L"well", 102, 1, -6, 0, -6, 4, L"func Event(id, a, b, c) { }");
    g_TriggerList.AddBox(L"town", L"gate", 103, 0, 0, 0, 0, 2, 2, 2, L"");
    g_TriggerList.AddTriangle(L"field", L"corner", 104, 1, 0, 0, 10, 0, 0, -10, 0, 5, L"");
    g_Triggers.ResetForLocation();

    g_GameTime.hour = 20;
    g_GameTime.day = 14;
    g_GameTime.RunScriptInHour(6, L"Dawn");
    g_GameTime.RunScriptAfterTime(3, L"Rain");

    g_JournalMenu.BeginDialogRecord(L"trader.dlg", 0, 40);
    g_JournalMenu.AddDialogText(40, L"Welcome, traveller.");
    g_JournalMenu.AddChoiceText(L"Is there work?", 1);
    g_JournalMenu.AddJournal(L"Note", L"The well is dry.");

    g_Alchemy.level = 2;
    g_Alchemy.essence[1] = 30;
    g_Alchemy.LearnRecipe(2);
    g_Alchemy.LearnRecipe(5);
    g_Alchemy.bag.InsertNewChild(0, 2, 4, 100);
}

void BuildWorldMap() {
    SMapLocation town, field;
    town.name = L"Town", town.scene = L"town", town.x = 300, town.y = 330, town.node = 0;
    field.name = L"Field", field.scene = L"field", field.x = 560, field.y = 470, field.node = 1;
    field.shown = 0;
    g_GlobalMap.locations = {town, field};
    g_GlobalMap.currentLocation = 0;
    g_GlobalMap.markerX = 300;
    g_GlobalMap.markerY = 330;
    SMapEntryRule rule;
    rule.location = L"Field";
    rule.cannotEnter = true;
    rule.cannotEnterDialog = L"no_entry";
    rule.changed = true;
    rule.newScene = L"cave";
    rule.oldScene = L"field";
    g_GlobalMap.rules = {rule};
    g_GlobalMap.notes = {{1.0f, 0.0f, 2.0f, L"town", L"The well"}};
}

// The trader talks with the hero and waits for the player's answer: a dialog thread in slot 0 and the
// conversation manager's section as a save made at that moment holds it.
void StartConversation() {
    g_ScriptVM.CompileStringAndLoad(L"func StartDialog(a, b) { return 1; }", 16, 4096);
    plat::BinaryWriter talking;
    talking.I32(kDialogSectionVersion);
    talking.I32(0);  // the dialog thread
    talking.U8(0);   // not released
    talking.I32(0);  // the hero
    talking.I32(12); // the trader
    talking.I32(-1); // no third person
    talking.I32(1);  // one waiting person: the trader
    talking.I32(12);
    talking.I32(3);
    talking.I32(5);
    for (int i = 0; i < 6; ++i)
        talking.F32(0.5f * float(i));
    talking.U8(1); // the hero is held
    talking.U8(1); // the dialog window waits for a choice
    plat::BinaryReader ar(talking.Buffer());
    g_Dialogs.Read(ar, kSaveFileVersion);
    g_Dialogs.Commit();
}

} // namespace

void SetupSaveFuzzGame() {
    static bool done = false;
    if (done) return;
    done = true;
    Setup();
    g_ScriptVM.Init();
    // The sections other modules own are read by those modules, as in the game.
    g_Dialogs.Init();
    InitQuests();
    g_Persons.Init();
    g_Triggers.Init();
    CUI_JournalMenu::InstallHooks();
    CUI_GlobalMap::RegisterSaveSection();
    RegisterAlchemySaveSection();

    PutModels();
    g_SceneSlots[0].name = L"town";
    g_SceneSlots[1].name = L"field";
    g_SceneSlots[2].name = L"cave";
    for (int s = 0; s < 2; ++s) {
        auto& terrain = g_SceneSlots[size_t(s)].terrain;
        if (!terrain) terrain = std::make_unique<CTerrain>();
        terrain->Create(64.0f, 64.0f, 4, 9, 0.0f, nullptr, 5);
        // As the first frame in the scene does: objects find their sector lists from then on.
        terrain->SortSectorLists();
    }
    SetCurrentScene(L"town");
    g_World.initialised = 1;
    // A load enters its scene by making it current; the scene files are not what is fuzzed here. As the
    // real entry does first, the persons and lying items of the scene left go out of its sectors.
    g_pfnSaveEnterScene = [](const std::wstring& name) {
        TakeItemObjectsOutOfSectors();
        RemoveScenePersons();
        SetCurrentScene(name);
    };

    BuildPersons();
    BuildItems();
    BuildStory();
    BuildWorldMap();
    StartConversation();

    // What the last load brought in is the game's until the process ends: freed before the leak check.
    std::atexit([] {
        g_Dialogs.ResetForNewGame();
        RemoveAllPersons();
        ClearAllItemObjects();
        g_ScriptVM.UnloadAll();
    });
}

} // namespace fuzz
