// New game, scene entry and exit, resident battle scenes and the battle switch, on a small data tree:
// a town with a house, persons and a walk map, three forests and an empty field.
#include "../world/WorldFixture.h"

#include "engine/core/ImageFiles.h"
#include "engine/core/Registry.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/Primitives.h"
#include "game/core/GameState.h"
#include "game/core/Globals.h"
#include "game/persons/PersonFiles.h"
#include "game/persons/PersonTemplates.h"
#include "game/shell/Game.h"
#include "game/shell/GameCore.h"
#include "game/shell/Launcher.h"
#include "game/shell/ObjectHolders.h"
#include "game/shell/SaveGame.h"
#include "game/shell/World.h"
#include "game/story/TriggerList.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/world/SceneSettings.h"
#include "game/world/SectorObjects.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <map>
#include <set>
#include <tuple>

namespace {

using worldtest::WorldTest;

// The start scene of a new game; its folder holds the house, the walk map and both townspeople,
// and its settings name forest1 and forest2 as residents. Several checks compare
// g_CurrentSceneName with it without regard to case.
constexpr const wchar_t* kTown = L"ludia05 town";

// One static object for TreesFileBytes: its model path below the objects folder and the position
// it stands at.
struct SPlacedObject {
    const wchar_t* model; // below "1ObjectsOnScene\"
    SVec3 position;
};

// "00.Trees.bin": version 5, its version string, the count, then per object its kind, model path,
// placement, size and object record.
std::vector<uint8_t> TreesFileBytes(const std::vector<SPlacedObject>& objects) {
    // The writer collects the bytes in memory; Buffer hands them back at the end.
    plat::BinaryWriter w;
    w.I32(kSceneObjectsVersion);
    w.String(L"VERSION 5");
    w.I32(static_cast<int32_t>(objects.size()));
    // Ids count up from 1000 per object, so two objects in one file get 1000 and 1001 and never
    // share an id.
    int32_t id = 1000;
    for (const SPlacedObject& p : objects) {
        CGameObj o;
        o.objectId = id++;
        // The object record keeps the full data-relative name, while the string written before the
        // placement at 415 holds only the part below the objects folder.
        o.name = std::wstring(L"..\\data\\1ObjectsOnScene\\") + p.model;
        o.kind = kObjStatic;
        o.size = 1.0f;
        // The position is set before the transform is serialized at 416, so the written placement
        // is the given one.
        o.SetPosition(p.position.x, p.position.y, p.position.z);
        w.I32(kObjStatic);
        w.String(std::wstring(L"1ObjectsOnScene\\") + p.model);
        o.transform.Serialize(w);
        w.F32(o.size);
        o.Serialize(w);
    }
    return w.Buffer();
}

// Builds a flat terrain of size by size with n and returns its written form; a failed Create is
// reported by EXPECT_EQ, but the bytes are still returned.
std::vector<uint8_t> TerrainBytes(float size, int32_t n) {
    CTerrain t;
    EXPECT_EQ(t.Create(size, size, n, 9, 0.0f, nullptr, 5), 0);
    plat::BinaryWriter w;
    t.Write(w);
    return w.Buffer();
}

// Serializes scene settings naming the given residents, in order, empty names included; the town's
// list {forest1, "", forest2} keeps an empty entry that the entry test shows is skipped.
std::vector<uint8_t> SettingsBytes(const std::vector<std::wstring>& residents) {
    // The global settings are swapped out and restored at 438, so building the bytes leaves the
    // test's own settings as they were.
    const SSceneSettings keep = g_SceneSettings;
    g_SceneSettings = SSceneSettings();
    for (size_t i = 0; i < residents.size(); ++i)
        g_SceneSettings.residentBattles[i] = residents[i];
    plat::BinaryWriter w;
    SerializeSceneSettings(w);
    g_SceneSettings = keep;
    return w.Buffer();
}

// Builds a small data tree for each test and resets the world's globals, so every test starts at
// the main menu with no persons and no scene.
class WorldEntryTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        g_SaveLoadMode = 0;
        g_AllocatedPersons = 0;
        g_World = CWorld();
        g_SkipNextAutosave = 0;
        g_AutosavePending = 0;
        g_EditorStart = 0;
        g_PreviewMode = 0;
        // Starting at GS_MAIN_MENU matters: a refused entry before any scene is loaded is expected
        // to go back to this state.
        SetGameState(GS_MAIN_MENU);

        // Models: a house box colliding with its own mesh, the sky and the persons' figure.
        CObjModel house;
        house.collisionKind = 2;
        // The house's collision kind is written into its model, and the entry test finds the house
        // in the collision grid.
        WriteBoxModel("demo/house", {-2, 0, -2}, {2, 3, 2}, house);
        WriteBoxModel("oblohy/sky003", {-50, -50, -50}, {50, 50, 50});
        Data("1Persons/demo/figure.mesh", worldtest::BoxMeshBytes({-0.3f, 0, -0.3f}, {0.3f, 1.8f, 0.3f}));
        Data("1Persons/demo/figure.obj_model",
             worldtest::ModelBytes(worldtest::OneLodModel(L"figure", 1000)));
        // The catalogues are loaded only after the models are written, and the person definitions
        // are edited afterwards.
        LoadCatalogues();
        // Definitions 0 to 3 get the same figure, level 1 and every attribute 10; MakePerson uses
        // templates 0, 1 and 3, so every person loads the one figure model.
        for (int t = 0; t < 4; ++t) {
            SPersonDef& d = g_PersonDefs[static_cast<size_t>(t)];
            d.modelName = L"demo\\figure.mesh";
            d.level = 1;
            for (int32_t& a : d.attribute)
                a = 10;
        }

        // The scenes.
        WriteScene(kTown, 64.0f, 2, {L"forest1", L"", L"forest2"});
        // Exactly one house at (10, 0, -10); the entry test counts one static object in the town.
        Data("1Scenes/ludia05 town/00.Trees.bin", TreesFileBytes({{L"demo\\house", {10, 0, -10}}}));
        // A 64 by 64 map with every cell set to 1, matching the town's size of 64.
        const std::vector<uint8_t> walkable(64 * 64, 1);
        ASSERT_TRUE(
            CBitmap8::SaveToPath(plat::fs::FromNative(dir.Path() + "/data/1Scenes/ludia05 town/map.bmp"),
                                 walkable.data(), 64, 64));
        // Forests and the battle forest are 32 wide and list no residents of their own.
        for (const wchar_t* forest : {L"forest1", L"forest2", L"forest3", L"battle01 forest"})
            WriteScene(forest, 32.0f, 2, {});
        WriteScene(L"field", 32.0f, 2, {});

        // The hero (party slot 0) and the town's persons.
        std::vector<std::unique_ptr<CPerson>> heroes;
        // The hero has id 0 and an empty scene name; after the entry its scene name is expected to
        // be the town.
        heroes.push_back(MakePerson(0, 0, {0, 0, 5}, L""));
        heroes[0]->partySlot = 0;
        WritePersons("1Scenes/00.Heroes.bin", heroes);
        std::vector<std::unique_ptr<CPerson>> town;
        // Townspeople with ids 10 and 12, both in the town; PersonById finds them later.
        town.push_back(MakePerson(1, 10, {3, 0, 3}, kTown));
        town.push_back(MakePerson(3, 12, {-5, 0, 4}, kTown));
        WritePersons("1Scenes/ludia05 town/00.Persons2.bin", town);
    }

    void TearDown() override {
        // The scene is unloaded before the persons are deleted, so the unload still finds the
        // persons it placed.
        g_World.UnloadScene();
        DestroyAllPersons();
        g_World = CWorld();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        g_SaveLoadMode = 0;
        g_EditorStart = 0;
        g_PreviewMode = 0;
        SetGameState(GS_NONE);
        WorldTest::TearDown();
    }

    // g_AllPersons owns the persons; each is forgotten everywhere in a first pass before any is
    // deleted, so no window is left naming a deleted person.
    static void DestroyAllPersons() {
        for (CPerson* p : g_AllPersons)
            ForgetObjectEverywhere(p); // the windows may name one (a new game shows the hero)
        for (CPerson* p : g_AllPersons)
            delete p;
        g_AllPersons.clear();
        g_ScenePersons.clear();
        g_Party.clear();
    }

    // Writes a scene's terrain and its settings file under 1Scenes/<name>/; the named residents go
    // into the settings.
    void WriteScene(const std::wstring& name, float size, int32_t n,
                    const std::vector<std::wstring>& residents) {
        const std::string folder = "1Scenes/" + plat::WideToUtf8(name) + "/";
        Data(folder + "00.Terrain.bin", TerrainBytes(size, n));
        Data(folder + "00.Terrain.info", SettingsBytes(residents));
    }

    // Returns an owned person; WhoIsPlaced releases it into g_AllPersons, which DestroyAllPersons
    // later deletes.
    static std::unique_ptr<CPerson> MakePerson(int32_t templateId, int32_t id, const SVec3& at,
                                               const std::wstring& scene) {
        auto p = std::make_unique<CPerson>();
        EXPECT_EQ(p->Create(templateId, at.x, at.y, at.z, 0.0f, 1.0f), 0);
        p->objectId = id;
        p->sceneName = scene;
        return p;
    }

    // The persons are only borrowed for writing; the file goes into the data tree through Data.
    void WritePersons(const std::string& path, const std::vector<std::unique_ptr<CPerson>>& persons) const {
        std::vector<CPerson*> raw;
        for (const auto& p : persons)
            raw.push_back(p.get());
        plat::BinaryWriter w;
        WritePersonsFile(w, raw);
        Data(path, w.Buffer());
    }

    // Linear search; the first person with the id, or null when none has it.
    static CPerson* PersonById(int32_t id) {
        for (CPerson* p : g_AllPersons)
            if (p->objectId == id) return p;
        return nullptr;
    }

    // A person counts as placed only while it is in g_ScenePersons.
    static bool Placed(const CPerson* p) {
        return std::find(g_ScenePersons.begin(), g_ScenePersons.end(), p) != g_ScenePersons.end();
    }

    // The objects standing in the current terrain's sector lists: kind, model or person id, position.
    static std::multiset<std::tuple<int32_t, std::wstring, int32_t, int32_t, int32_t>> SceneObjects() {
        // A multiset, so two equal objects count twice; positions are scaled by 100 and truncated
        // to integers, so 10.0 becomes 1000 and a drift of 0.004 becomes 0, letting two loads
        // compare without float noise. Persons are keyed by id, others by model name.
        std::multiset<std::tuple<int32_t, std::wstring, int32_t, int32_t, int32_t>> out;
        // With no current terrain the set is empty.
        if (!g_CurrentTerrain) return out;
        for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
            if (list)
                for (const CGameObj* o : list->objects)
                    out.emplace(o->kind, o->kind == kObjPerson ? std::to_wstring(o->objectId) : o->name,
                                int32_t(o->transform.position.x * 100),
                                int32_t(o->transform.position.y * 100),
                                int32_t(o->transform.position.z * 100));
        return out;
    }

    // A new game followed by the entry it asks for.
    void NewGameAndEnter() {
        g_World.NewGame();
        // NewGame must ask for an entry; a failed ASSERT here returns only from this helper, and
        // the calling test goes on.
        ASSERT_EQ(GetGameState(), GS_ENTER_SCENE);
        ASSERT_EQ(g_World.EnterScene(g_strSceneToLoad), 0);
    }
};

TEST_F(WorldEntryTest, NewGameNamesTheSlotsLoadsThePersonsAndAsksForTheStartScene) {
    g_World.NewGame();
    // Every named slot is collected, so the set shows each scene of the data tree got a slot.
    std::set<std::wstring> names;
    for (const SSceneSlot& slot : g_SceneSlots)
        if (!slot.name.empty()) names.insert(slot.name);
    EXPECT_EQ(names, (std::set<std::wstring>{kTown, L"forest1", L"forest2", L"forest3", L"battle01 forest",
                                             L"field"}));
    EXPECT_EQ(g_World.initialised, 1);
    EXPECT_EQ(g_SkipNextAutosave, 1);
    EXPECT_EQ(GetGameState(), GS_ENTER_SCENE);
    EXPECT_EQ(g_strSceneToLoad, kTown);
    // The hero first, then the town's persons with the town as their scene.
    ASSERT_EQ(g_AllPersons.size(), 3u);
    // The hero's file is read first, so the hero is the first person.
    EXPECT_EQ(g_AllPersons[0]->objectId, 0);
    EXPECT_TRUE(plat::EqualsNoCase(PersonById(12)->sceneName, kTown));
    // Either no scene is current yet or the current one has a slot.
    EXPECT_TRUE(g_CurrentSceneName.empty() || FindSceneSlot(g_CurrentSceneName) >= 0);

    // A second new game starts from nothing: the same persons once, not twice.
    g_World.NewGame();
    // The second new game clears the persons before loading, so the count stays at three.
    EXPECT_EQ(g_AllPersons.size(), 3u);

    // The preview-mode start asks for the second location instead.
    g_PreviewMode = 1;
    // With the preview flag set, the scene asked for is kPreviewStartScene instead of the town.
    g_World.NewGame();
    EXPECT_EQ(g_strSceneToLoad, kPreviewStartScene);
}

TEST_F(WorldEntryTest, TheEntryLoadsTheSceneItsPersonsAndItsResidents) {
    NewGameAndEnter();
    EXPECT_EQ(GetGameState(), GS_WORLD);
    EXPECT_EQ(g_World.currentScene, kTown);
    EXPECT_TRUE(plat::EqualsNoCase(g_CurrentSceneName, kTown));
    ASSERT_NE(g_CurrentTerrain, nullptr);
    EXPECT_TRUE(g_CurrentTerrain->HasSectors());

    // Persons: the hero in the party and in the scene, both townspeople placed with their resources.
    ASSERT_EQ(g_Party.size(), 1u);
    EXPECT_EQ(g_Party[0]->objectId, 0);
    for (int32_t id : {0, 10, 12})
        EXPECT_TRUE(Placed(PersonById(id))) << id;
    EXPECT_TRUE(plat::EqualsNoCase(PersonById(0)->sceneName, kTown));
    // One allocation per placed person: the hero and both townspeople make three.
    EXPECT_EQ(g_AllocatedPersons, 3);

    // The house stands in the sector lists and in the collision grid, whose cache was written.
    const auto objects = SceneObjects();
    EXPECT_EQ(std::count_if(objects.begin(), objects.end(),
                            [](const auto& o) { return std::get<0>(o) == kObjStatic; }),
              1);
    // The grid is built for the house and its cache is written as "<scene>.octree" in the scene's
    // folder.
    EXPECT_TRUE(g_CollOctree.HasTable());
    EXPECT_GT(g_CollOctree.objectsAdded, 0);
    EXPECT_TRUE(plat::fs::Exists(
        plat::fs::FromNative(dir.Path() + "/data/1Scenes/ludia05 town/ludia05 town.octree")));
    EXPECT_EQ(g_CurrentSceneIndex, FindSceneSlot(kTown));

    // The settings list forest1 and forest2 (an empty entry between them is skipped); each is loaded in
    // its own slot with its terrain and sky, the current scene is the town again.
    EXPECT_EQ(g_World.residentScenes, (std::vector<std::wstring>{L"forest1", L"forest2"}));
    for (const wchar_t* forest : {L"forest1", L"forest2"}) {
        const SSceneSlot& slot = g_SceneSlots[static_cast<size_t>(FindSceneSlot(forest))];
        EXPECT_TRUE(slot.terrain->HasSectors());
        EXPECT_NE(slot.sky, nullptr);
    }
    // forest3 is not named in the town's settings, so its slot stays empty.
    EXPECT_FALSE(g_SceneSlots[static_cast<size_t>(FindSceneSlot(L"forest3"))].terrain->HasSectors());
    EXPECT_EQ(g_Camera.mode, CAM_PLAYER);
    EXPECT_TRUE(g_Camera.snapToGround);
    EXPECT_EQ(g_LoadingDone, 1);

    // The unload gives everything back: terrains, persons' resources, residents.
    g_World.UnloadScene();
    EXPECT_TRUE(g_World.residentScenes.empty());
    EXPECT_TRUE(g_ScenePersons.empty());
    EXPECT_EQ(g_AllocatedPersons, 0);
    for (const wchar_t* scene : {kTown, L"forest1", L"forest2"}) {
        const SSceneSlot& slot = g_SceneSlots[static_cast<size_t>(FindSceneSlot(scene))];
        EXPECT_FALSE(slot.terrain->HasSectors()) << plat::WideToUtf8(scene);
        EXPECT_EQ(slot.sky, nullptr);
    }
}

// After a new game the first entry clears the skip flag and asks for nothing; only the next entry,
// into the field, sets a pending autosave.
TEST_F(WorldEntryTest, OnlyALaterEntryAsksForAnAutosave) {
    NewGameAndEnter();
    EXPECT_EQ(g_AutosavePending, 0);
    EXPECT_EQ(g_SkipNextAutosave, 0);
    ASSERT_EQ(g_World.EnterScene(L"field"), 0);
    EXPECT_EQ(g_AutosavePending, 1);
}

// Entering the town again must not leave the first entry's objects or persons behind: the object
// set, person count, residents and allocations all equal those of the first entry.
TEST_F(WorldEntryTest, EnteringTwiceGivesTheSameObjectSet) {
    NewGameAndEnter();
    const auto first = SceneObjects();
    const size_t scenePersons = g_ScenePersons.size();
    const auto residents = g_World.residentScenes;
    ASSERT_EQ(g_World.EnterScene(kTown), 0);
    EXPECT_EQ(SceneObjects(), first);
    EXPECT_EQ(g_ScenePersons.size(), scenePersons);
    EXPECT_EQ(g_World.residentScenes, residents);
    EXPECT_EQ(g_AllocatedPersons, static_cast<int32_t>(scenePersons));
    // The grid of the second entry (read back from the cache) knows the new house object.
    const CGameObj* house = nullptr;
    // The house found here is the second entry's object, so Contains shows the grid read back from
    // the cache refers to the new object, not the freed one.
    for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
        for (const CGameObj* o : list->objects)
            if (o->kind == kObjStatic) house = o;
    EXPECT_TRUE(g_CollOctree.Contains(house));
}

TEST_F(WorldEntryTest, ThePartyFollowsIntoTheEnteredScene) {
    NewGameAndEnter();
    CPerson* elder = PersonById(10);
    // Giving the elder a party slot makes him follow: after the entry both party members carry
    // exactly the name "field".
    elder->partySlot = 1;
    ASSERT_EQ(g_World.EnterScene(L"field"), 0);
    ASSERT_EQ(g_Party.size(), 2u);
    for (int32_t id : {0, 10}) {
        EXPECT_TRUE(Placed(PersonById(id))) << id;
        EXPECT_EQ(PersonById(id)->sceneName, L"field");
    }
    // The townsman stays in the town.
    EXPECT_FALSE(Placed(PersonById(12)));
    EXPECT_TRUE(plat::EqualsNoCase(PersonById(12)->sceneName, kTown));
}

TEST_F(WorldEntryTest, WhoIsPlaced) {
    // One person and one placement per case; hitsAfter of -1 stands for maxHits, set to 30 at 734,
    // and modeAfter is the AI mode expected after placement.
    struct Case {
        const char* what;
        const wchar_t* scene; // the current scene
        const wchar_t* personScene;
        int32_t partySlot;
        int32_t hits;
        bool battleFlag;
        bool loopedRoute;
        int32_t saveLoadMode;
        bool placed;
        int32_t hitsAfter; // -1: the maximum
        int32_t modeAfter;
    };
    const Case cases[] = {
        {"alive in the scene", L"town", L"TOWN", -1, 5, false, false, 0, true, 5, kAINone},
        {"alive in another scene", L"town", L"field", -1, 5, false, false, 0, false, 5, kAINone},
        {"dead", L"town", L"town", -1, 0, false, false, 0, false, 0, kAINone},
        {"dead fighter of a scene battle stands again", L"town", L"town", -1, 0, true, false, 0, true, -1,
         kAINone},
        {"and walks its looped route again", L"town", L"town", -1, -3, true, true, 0, true, -1, kAIWaypoint},
        {"but not while a save is read", L"town", L"town", -1, 0, true, true, 1, false, 0, kAINone},
        {"nor while one is written", L"town", L"town", -1, 0, true, true, 2, false, 0, kAINone},
        {"a dead party member of another scene comes along", L"town", L"field", 1, 0, false, false, 0, true,
         0, kAINone},
        {"the dead stay as they are on the battlefield", L"ludia03 hrad3 vojska", L"ludia03 hrad3 vojska", -1,
         0, false, false, 0, true, 0, kAINone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from nothing: the previous scene and persons are gone before slot 0 is
        // renamed to the case's scene and a fresh terrain is created on it.
        g_World.UnloadScene();
        DestroyAllPersons();
        g_SceneSlots[0].name = c.scene;
        SetCurrentScene(c.scene);
        ASSERT_EQ(g_CurrentTerrain->Create(64, 64, 2, 9, 0, nullptr, 5), 0);
        CPerson* p = MakePerson(3, 20, {1, 0, 1}, c.personScene).release();
        g_AllPersons.push_back(p);
        p->partySlot = c.partySlot;
        p->stats.maxHits = 30;
        p->stats.hits = c.hits;
        // held is set to 1 so that 749 can show placement clears it for a person whose scene is
        // the current one, whatever the case's case of letters.
        p->ai.held = 1;
        p->ai.battleFlag = c.battleFlag;
        p->ai.mode = kAINone;
        if (c.loopedRoute) {
            p->ai.waypoints.resize(2);
            p->ai.routeLoop = 1;
        }
        // The save mode is set only around the placement and reset at once, so the removal and the
        // next case run in mode 0.
        g_SaveLoadMode = c.saveLoadMode;
        PlaceScenePersons();
        g_SaveLoadMode = 0;
        EXPECT_EQ(Placed(p), c.placed);
        EXPECT_EQ(p->stats.hits, c.hitsAfter < 0 ? 30 : c.hitsAfter);
        EXPECT_EQ(p->ai.mode, c.modeAfter);
        if (plat::EqualsNoCase(p->sceneName, c.scene)) {
            EXPECT_EQ(p->ai.held, 0);
        }
        // Removing the placed persons must return every allocation, and the terrain is released
        // for the next case.
        RemoveScenePersons();
        EXPECT_EQ(g_AllocatedPersons, 0);
        g_CurrentTerrain->Release();
    }
}

TEST_F(WorldEntryTest, ASceneWithoutResidentsGetsTheDefaultForest) {
    NewGameAndEnter();
    ASSERT_EQ(g_World.EnterScene(L"field"), 0);
    // The field lists no residents, so it gets kDefaultResidentScene as its only one.
    EXPECT_EQ(g_World.residentScenes, std::vector<std::wstring>{kDefaultResidentScene});
    EXPECT_TRUE(
        g_SceneSlots[static_cast<size_t>(FindSceneSlot(kDefaultResidentScene))].terrain->HasSectors());
    // The residents of the town went with the town.
    EXPECT_FALSE(g_SceneSlots[static_cast<size_t>(FindSceneSlot(L"forest1"))].terrain->HasSectors());
}

// The town's list names forest1 twice and the town itself: each named scene is loaded once, while
// the list keeps every mention.
TEST_F(WorldEntryTest, EachResidentIsLoadedOnceAndTheEnteredSceneOnlyByItsEntry) {
    // The town's settings name forest1 twice (in two spellings) and the town itself; the default forest
    // names nothing, so it is its own resident.
    Data("1Scenes/ludia05 town/00.Terrain.info", SettingsBytes({L"forest1", L"FOREST1", kTown}));
    for (const char* scene : {"forest1", "battle01 forest"})
        Data(std::string("1Scenes/") + scene + "/00.Trees.bin",
             TreesFileBytes({{L"demo\\house", {5, 0, 5}}}));
    // The static objects standing in a scene's sector lists: a second load would have dropped the first
    // one's lists and left their objects behind.
    const auto statics = [](const wchar_t* scene) {
        size_t count = 0;
        for (CSectorObjects* list :
             g_SceneSlots[static_cast<size_t>(FindSceneSlot(scene))].terrain->sortedLists)
            count += size_t(std::count_if(list->objects.begin(), list->objects.end(),
                                          [](const CGameObj* o) { return o->kind == kObjStatic; }));
        return count;
    };
    NewGameAndEnter();
    // Listed as named, each name once per mention; loaded once.
    EXPECT_EQ(g_World.residentScenes, (std::vector<std::wstring>{L"forest1", L"FOREST1", kTown}));
    EXPECT_EQ(statics(kTown), 1u);
    EXPECT_EQ(statics(L"forest1"), 1u);
    // The list weights the random pick: forest1, named twice, takes about two battles in three.
    int inForest = 0;
    const int battles = 300;
    for (int i = 0; i < battles; ++i) {
        ASSERT_EQ(g_World.EnterBattleScene(L""), 0);
        if (plat::EqualsNoCase(g_CurrentSceneName, L"forest1")) ++inForest;
        g_World.LeaveBattleScene();
    }
    EXPECT_GT(inForest, battles / 2);
    EXPECT_LT(inForest, battles * 5 / 6);
    // Going to battle and back 300 times loads neither the town nor forest1 again.
    EXPECT_EQ(statics(kTown), 1u);
    EXPECT_EQ(statics(L"forest1"), 1u);

    // The default forest names no residents, so it becomes its own single resident, and the town
    // with both forest1 listings is unloaded.
    ASSERT_EQ(g_World.EnterScene(kDefaultResidentScene), 0);
    EXPECT_EQ(g_World.residentScenes, std::vector<std::wstring>{kDefaultResidentScene});
    EXPECT_EQ(statics(kDefaultResidentScene), 1u);
    // The town and both listings of forest1 went with the town.
    EXPECT_FALSE(g_SceneSlots[static_cast<size_t>(FindSceneSlot(kTown))].terrain->HasSectors());
    EXPECT_FALSE(g_SceneSlots[static_cast<size_t>(FindSceneSlot(L"forest1"))].terrain->HasSectors());
    // Its battles take place in it, and the scene is still there afterwards.
    ASSERT_EQ(g_World.EnterBattleScene(L""), 0);
    EXPECT_EQ(g_CurrentSceneName, kDefaultResidentScene);
    g_World.LeaveBattleScene();
    // Leaving a battle in the current scene keeps its objects; there is still exactly one house.
    EXPECT_EQ(statics(kDefaultResidentScene), 1u);
}

TEST_F(WorldEntryTest, BattleScenesArePickedAmongTheResidentsAndLeftBack) {
    Data("1Scenes/ludia05 town/00.Terrain.info", SettingsBytes({L"forest1", L"forest2", L"forest3"}));
    NewGameAndEnter();
    ASSERT_EQ(g_World.residentScenes.size(), 3u);
    // The camera before the battle; each leave must restore this eye and target even though the
    // eye is moved to (9, 9, 9) during the battle.
    g_Camera.eye = {1, 2, 3};
    g_Camera.target = {4, 5, 6};

    std::set<std::wstring> picked;
    // Up to 200 battles, stopping once all three residents were picked; each turns the collision
    // grid off and remembers the town as returnScene.
    for (int i = 0; i < 200 && picked.size() < 3; ++i) {
        ASSERT_EQ(g_World.EnterBattleScene(L""), 0);
        picked.insert(g_CurrentSceneName);
        EXPECT_FALSE(g_CollOctree.enabled);
        EXPECT_EQ(g_World.returnScene, kTown);
        g_Camera.eye = {9, 9, 9};
        g_World.LeaveBattleScene();
        EXPECT_EQ(g_CurrentSceneName, kTown);
        EXPECT_TRUE(g_CollOctree.enabled);
        EXPECT_FLOAT_EQ(g_Camera.eye.x, 1.0f);
        EXPECT_FLOAT_EQ(g_Camera.target.z, 6.0f);
    }
    EXPECT_EQ(picked, (std::set<std::wstring>{L"forest1", L"forest2", L"forest3"}));

    // A given name is used as it is.
    ASSERT_EQ(g_World.EnterBattleScene(L"forest2"), 0);
    EXPECT_EQ(g_CurrentSceneName, L"forest2");
    g_World.LeaveBattleScene();
}

TEST_F(WorldEntryTest, BattleScenesThatCannotBeEnteredAreRefused) {
    NewGameAndEnter();
    // A refused battle returns E_FAIL and leaves the town current with its collision grid still
    // on.
    const auto refused = [](const std::wstring& name) {
        SCOPED_TRACE(plat::WideToUtf8(name));
        EXPECT_EQ(g_World.EnterBattleScene(name), E_FAIL);
        EXPECT_TRUE(plat::EqualsNoCase(g_CurrentSceneName, kTown));
        EXPECT_TRUE(g_CollOctree.enabled);
    };
    refused(L"nowhere");
    refused(L"..\\forest1");
    // No resident scene to pick from.
    g_World.residentScenes.clear();
    refused(L"");
}

TEST_F(WorldEntryTest, SceneNamesOutsideTheTableAreRefused) {
    g_World.NewGame();
    struct Case {
        const wchar_t* name;
        bool valid;
    };
    // Only names of the scene table pass, in any case of letters; empty names, unknown ones and
    // any with path parts such as "..", a slash or a folder prefix are refused.
    const Case cases[] = {
        {L"ludia05 town", true},
        {L"LUDIA05 TOWN", true},
        {L"forest1", true},
        {L"", false},
        {L"nowhere", false},
        {L"..\\ludia05 town", false},
        {L"ludia05 town\\..", false},
        {L"forest1/..", false},
        {L"..", false},
        {L"1Scenes\\forest1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidSceneName(c.name), c.valid) << plat::WideToUtf8(c.name);

    // Before any scene is loaded a refused entry goes back to the main menu.
    SetGameState(GS_ENTER_SCENE);
    EXPECT_EQ(g_World.EnterScene(L"..\\..\\somewhere"), E_FAIL);
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);

    // Once in the town a refused entry leaves the town loaded as it was and the world state running.
    ASSERT_EQ(g_World.EnterScene(kTown), 0);
    const auto objects = SceneObjects();
    const auto residents = g_World.residentScenes;
    // Cleared first, so 899 checks only what the refused entries ask for.
    g_AutosavePending = 0;
    for (const wchar_t* name : {L"nowhere", L"..\\ludia05 town", L"forest1\\..\\..\\x", L""}) {
        SCOPED_TRACE(plat::WideToUtf8(name));
        SetGameState(GS_ENTER_SCENE);
        EXPECT_EQ(g_World.EnterScene(name), E_FAIL);
        EXPECT_EQ(GetGameState(), GS_WORLD);
        EXPECT_EQ(g_World.currentScene, kTown);
        EXPECT_TRUE(plat::EqualsNoCase(g_CurrentSceneName, kTown));
        EXPECT_EQ(SceneObjects(), objects);
        EXPECT_EQ(g_World.residentScenes, residents);
        EXPECT_EQ(g_AutosavePending, 0);
    }
}

TEST_F(WorldEntryTest, TheEditorStartTakesOnlyASceneOfTheTable) {
    // With the editor start on, NewGame reads the scene from the registry value EditorLoadScene; a
    // stored table name is entered, anything else falls back to the town.
    g_EditorStart = 1;
    struct Case {
        const wchar_t* stored;
        const wchar_t* entered;
    };
    const Case cases[] = {
        {L"field", L"field"},
        {L"", kTown},
        {L"nowhere", kTown},
        {L"..\\..\\..\\tmp", kTown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToUtf8(c.stored));
        RegistrySetString(L"EditorLoadScene", c.stored);
        SetGameState(GS_NEW_GAME);
        g_World.NewGame();
        EXPECT_EQ(GetGameState(), GS_ENTER_SCENE);
        EXPECT_EQ(g_strSceneToLoad, c.entered);
    }
    // The registry value is cleared so later tests read no stored scene.
    RegistrySetString(L"EditorLoadScene", L"");
}

TEST_F(WorldEntryTest, TheCameraArrivesAtTheTravelsTriggerInTheScene) {
    g_World.NewGame();
    g_TriggerList.Clear();
    // Two town triggers and one field trigger with the same name; each case's x and z are the ones
    // given to AddCircle for the trigger expected to win.
    g_TriggerList.AddCircle(kTown, L"gate", 101, 1, 7, 0, -9, 3, L"");
    g_TriggerList.AddCircle(L"field", L"gate", 201, 1, 50, 0, 50, 3, L"");
    g_TriggerList.AddCircle(kTown, L"well", 102, 1, -4, 0, 6, 3, L"");
    // Without an arrival the camera stands where the scene settings put it.
    ASSERT_EQ(g_World.EnterScene(kTown), 0);
    const float sx = g_Camera.eye.x, sz = g_Camera.eye.z;
    // The default eye must differ from the well's position, or the "both are" case could pass
    // without moving the camera.
    ASSERT_FALSE(sx == -4 && sz == 6);
    struct Case {
        const char* what;
        int32_t first, second;
        float x, z; // where the camera stands afterwards
    };
    const Case cases[] = {
        {"the first trigger is in the scene", 101, 201, 7, -9}, {"the second is", 201, 101, 7, -9},
        {"both are: the second wins", 101, 102, -4, 6},         {"neither is", 201, -1, sx, sz},
        {"the ids name no trigger", 999, -1, sx, sz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_GlobalMap.arrivalTriggers[0] = c.first;
        g_GlobalMap.arrivalTriggers[1] = c.second;
        // The eye and wanted eye are moved away before each entry, so the "neither" cases show the
        // entry puts them back where the settings place them.
        g_Camera.eye = g_Camera.wantedEye = {33, 1.6f, 44};
        ASSERT_EQ(g_World.EnterScene(kTown), 0);
        EXPECT_FLOAT_EQ(g_Camera.eye.x, c.x);
        EXPECT_FLOAT_EQ(g_Camera.eye.z, c.z);
        EXPECT_FLOAT_EQ(g_Camera.wantedEye.x, c.x);
        EXPECT_FLOAT_EQ(g_Camera.wantedEye.z, c.z);
        // Both arrival ids are reset to -1 by each entry, so an arrival is used once.
        EXPECT_EQ(g_GlobalMap.arrivalTriggers[0], -1);
        EXPECT_EQ(g_GlobalMap.arrivalTriggers[1], -1);
    }
    g_TriggerList.Clear();
}

// Projected pictures (the water's) take their texture coordinates from registers c4..c7: the transposed
// world x view x projection (c0..c3) times the clip-to-texture matrix. Two scenes centre them on 0.45.
TEST_F(WorldEntryTest, TwoScenesCentreTheirProjectedPicturesOffTheTexturesMiddle) {
    // The mesh globals are set up so the house's render fills the vertex shader constants checked
    // below.
    InitMeshGlobals(); // as start-up does
    for (const wchar_t* scene : {L"crystal01", L"Interier01 Vazenie"}) {
        WriteScene(scene, 32.0f, 2, {});
        Data("1Scenes/" + plat::WideToUtf8(scene) + "/00.Trees.bin",
             TreesFileBytes({{L"demo\\house", {0, 0, 0}}}));
    }
    Data("1Scenes/field/00.Trees.bin", TreesFileBytes({{L"demo\\house", {0, 0, 0}}}));
    NewGameAndEnter();
    struct Case {
        const wchar_t* scene;
        float centre;
    };
    // The two scenes with 0.45 are matched without regard to case; the field and the town use 0.5.
    const Case cases[] = {
        {L"crystal01", 0.45f}, {L"field", 0.5f}, {L"INTERIER01 VAZENIE", 0.45f}, {L"ludia05 town", 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToUtf8(c.scene));
        ASSERT_EQ(g_World.EnterScene(c.scene), 0);
        CGameObj* house = nullptr;
        for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
            for (CGameObj* o : list->objects)
                if (o->kind == kObjStatic) house = o;
        ASSERT_NE(house, nullptr);
        // The camera looks at the house, and its world matrix and detail level are updated before
        // it is drawn.
        LookFrom({-12, 4, -12}, house->transform.position);
        house->UpdateWorldMatrix();
        house->SelectLod();
        // The recording is cleared so only this house's draws are checked.
        dev->ClearRecording();
        ASSERT_EQ(house->Render(0), 0);
        ASSERT_FALSE(dev->Draws().empty());
        for (const plat::gfx::DrawRecord& r : dev->Draws()) {
            const auto& k = r.state.vsConstants;
            for (int i = 0; i < 4; ++i) {
                // u: 0.5 x clip x + centre x clip w; v: -0.5 x clip y + centre x clip w.
                EXPECT_NEAR(k[4][size_t(i)], 0.5f * k[0][size_t(i)] + c.centre * k[3][size_t(i)], 1e-4f) << i;
                EXPECT_NEAR(k[5][size_t(i)], -0.5f * k[1][size_t(i)] + c.centre * k[3][size_t(i)], 1e-4f)
                    << i;
            }
        }
    }
}

TEST_F(WorldEntryTest, EveryPlacedPersonGetsAFrameOfItsOwn) {
    NewGameAndEnter();
    // Every placed person gets a stand animation from frame 0 to 1000 and starts at frame 0, so
    // any spread afterwards comes from the randomizing.
    for (CPerson* p : g_ScenePersons) {
        p->animSet.slots[kAnimStand].firstFrame = 0;
        p->animSet.slots[kAnimStand].endFrame = 1000;
        p->animSet.currentType = kAnimStand;
        p->animSet.frame = 0;
    }
    RandomizeScenePersonFrames();
    std::set<int32_t> frames;
    for (const CPerson* p : g_ScenePersons)
        frames.insert(p->animSet.frame);
    // Only more than one distinct frame is required among the placed persons, not a different
    // frame for each.
    EXPECT_GT(frames.size(), 1u);
}

} // namespace
