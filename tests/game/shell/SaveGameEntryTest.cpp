// Save games with the real scene entry: a town and a field on disk, a new game, saving in the town and
// loading there again from the field.
#include "../world/WorldFixture.h"

#include "engine/gfx/ManagedAnims.h"
#include "engine/script/ScriptHost.h"
#include "game/core/GameState.h"
#include "game/persons/PersonFiles.h"
#include "game/persons/PersonTemplates.h"
#include "game/shell/Game.h"
#include "game/shell/SaveGame.h"
#include "game/shell/World.h"
#include "game/story/GlobalFlags.h"
#include "game/story/ScriptFunctions.h"
#include "game/story/TriggerList.h"
#include "game/story/Triggers.h"
#include "game/world/PersonLookup.h"
#include "game/world/SceneSettings.h"
#include "game/world/SectorObjects.h"
#include "platform/Text.h"

#include <algorithm>
#include <map>

namespace {

using worldtest::WorldTest;

constexpr const wchar_t* kSaveTown = L"ludia05 town";
const std::wstring kEntrySave = L"..\\saves\\entry.save";

class SaveGameEntryTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        g_SaveLoadMode = 0;
        g_World = CWorld();
        SetGameState(GS_MAIN_MENU);
        WriteBoxModel("oblohy/sky003", {-50, -50, -50}, {50, 50, 50});
        Data("1Persons/demo/figure.mesh", worldtest::BoxMeshBytes({-0.3f, 0, -0.3f}, {0.3f, 1.8f, 0.3f}));
        Data("1Persons/demo/figure.obj_model",
             worldtest::ModelBytes(worldtest::OneLodModel(L"figure", 1000)));
        LoadCatalogues();
        for (int t : {0, 3}) {
            SPersonDef& d = g_PersonDefs[size_t(t)];
            d.modelName = L"demo\\figure.mesh";
            d.level = 1;
            for (int32_t& a : d.attribute)
                a = 10;
        }
        for (const wchar_t* scene : {kSaveTown, L"field", L"battle01 forest"})
            WriteScene(scene);
        WritePerson("1Scenes/00.Heroes.bin", *MakePerson(0, 0, {0, 0, 5}, L"", 0));
        WritePerson("1Scenes/ludia05 town/00.Persons2.bin", *MakePerson(3, 10, {3, 0, 3}, kSaveTown, -1));
        WritePerson("1Scenes/field/00.Persons2.bin", *MakePerson(3, 11, {-4, 0, 2}, L"field", -1));
        dir.Mkdir("saves");
    }
    void TearDown() override {
        // What a test of the triggers set up.
        g_Triggers.Done();
        g_TriggerList.Clear();
        g_Triggers = CTriggers();
        g_ScriptVM.Shutdown();
        g_GlobalFlags.Clear();
        ClearScriptImportsHeaderCache();
        g_World.UnloadScene();
        RemoveAllPersons();
        g_World = CWorld();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        SetGameState(GS_NONE);
        WorldTest::TearDown();
    }

    void WriteScene(const std::wstring& name) {
        CTerrain t;
        ASSERT_EQ(t.Create(32.0f, 32.0f, 2, 9, 0.0f, nullptr, 5), 0);
        plat::BinaryWriter terrain;
        t.Write(terrain);
        const SSceneSettings keep = g_SceneSettings;
        g_SceneSettings = SSceneSettings();
        plat::BinaryWriter settings;
        SerializeSceneSettings(settings);
        g_SceneSettings = keep;
        const std::string folder = "1Scenes/" + plat::WideToUtf8(name) + "/";
        Data(folder + "00.Terrain.bin", terrain.Buffer());
        Data(folder + "00.Terrain.info", settings.Buffer());
    }
    static std::unique_ptr<CPerson> MakePerson(int32_t templateId, int32_t id, const SVec3& at,
                                               const std::wstring& scene, int32_t partySlot) {
        auto p = std::make_unique<CPerson>();
        EXPECT_EQ(p->Create(templateId, at.x, at.y, at.z, 0.0f, 1.0f), 0);
        p->objectId = id;
        p->sceneName = scene;
        p->partySlot = partySlot;
        return p;
    }
    // A persons file with one person.
    void WritePerson(const std::string& path, CPerson& person) const {
        plat::BinaryWriter w;
        WritePersonsFile(w, {&person});
        Data(path, w.Buffer());
    }

    // How often each person id stands in the current terrain's sector lists.
    static std::map<int32_t, int> PersonsInSectors() {
        std::map<int32_t, int> out;
        for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
            if (list)
                for (const CGameObj* o : list->objects)
                    if (o->kind == kObjPerson) ++out[o->objectId];
        return out;
    }
    static std::vector<int32_t> Ids(const std::vector<CPerson*>& persons) {
        std::vector<int32_t> ids;
        for (const CPerson* p : persons)
            ids.push_back(p->objectId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(SaveGameEntryTest, LoadEntersTheSavedSceneWithItsPersonsPlacedOnce) {
    g_World.NewGame();
    ASSERT_EQ(g_World.EnterScene(kSaveTown), 0);
    ASSERT_EQ(Ids(g_ScenePersons), (std::vector<int32_t>{0, 10}));
    g_Party[0]->SetPosition(6.0f, 0.0f, -7.0f);
    ASSERT_EQ(SaveGame(kEntrySave, false), 1);
    g_AutosavePending = 0;

    // The party walks on to the field.
    ASSERT_EQ(g_World.EnterScene(L"field"), 0);
    ASSERT_EQ(Ids(g_ScenePersons), (std::vector<int32_t>{0, 11}));
    g_AutosavePending = 0;

    // A damaged save leaves the field as it is.
    std::string damaged = dir.Read("saves/entry.save");
    damaged.resize(damaged.size() - 3);
    dir.Write("saves/damaged.save", std::vector<uint8_t>(damaged.begin(), damaged.end()));
    const std::vector<CPerson*> before = g_AllPersons;
    EXPECT_EQ(LoadGame(L"..\\saves\\damaged.save"), 0);
    EXPECT_EQ(g_CurrentSceneName, L"field");
    EXPECT_EQ(g_AllPersons, before);
    EXPECT_EQ(PersonsInSectors(), (std::map<int32_t, int>{{0, 1}, {11, 1}}));

    ASSERT_EQ(LoadGame(kEntrySave), 1);
    EXPECT_EQ(g_CurrentSceneName, kSaveTown);
    EXPECT_EQ(GetGameState(), GS_WORLD);
    EXPECT_EQ(g_AutosavePending, 0); // a load's own entry asks for no autosave
    EXPECT_EQ(g_SkipNextAutosave, 0);
    EXPECT_EQ(Ids(g_AllPersons), (std::vector<int32_t>{0, 10, 11}));
    EXPECT_EQ(Ids(g_ScenePersons), (std::vector<int32_t>{0, 10}));
    EXPECT_EQ(PersonsInSectors(), (std::map<int32_t, int>{{0, 1}, {10, 1}}));
    ASSERT_EQ(g_Party.size(), 1u);
    EXPECT_FLOAT_EQ(g_Party[0]->transform.position.x, 6.0f);
    EXPECT_EQ(g_Party[0]->sceneName, kSaveTown);
    for (const CPerson* p : before)
        EXPECT_EQ(std::find(g_AllPersons.begin(), g_AllPersons.end(), p), g_AllPersons.end());
}

// A game loaded with the hero inside a trigger arrives like an entry: the trigger fires only after he has
// left it and come back, whether the game's scene was the current one before the load (the arrival's
// autosave loaded where it was made) or another.
TEST_F(SaveGameEntryTest, ALoadedGameDoesNotFireTheTriggerTheHeroStandsIn) {
    // What start-up does for the scripts and the trigger runtime (which reads its save section itself).
    g_ScriptVM.Shutdown();
    ASSERT_TRUE(RegisterScriptHostFunctions());
    g_Triggers.Init();
    ClearScriptImportsHeaderCache();
    dir.Write("data/AI/AI_Imports.h", BuildScriptImportsHeader());
    g_GlobalFlags.Clear();
    const SVec3 inside{6.0f, 0.0f, -7.0f}, outside{-8.0f, 0.0f, 8.0f};
    // A world frame with the hero standing at a point (he goes where the player's camera eye goes); how
    // often the trigger's script ran so far.
    const auto frameAt = [](const SVec3& at) {
        g_Camera.eye = g_Camera.wantedEye = {at.x, 1.6f, at.z};
        g_Camera.target = g_Camera.wantedTarget = {at.x, 1.6f, at.z + 1.0f};
        ASSERT_EQ(g_Game.UpdateInGame(), 0);
        ASSERT_NEAR(g_Party[0]->transform.position.x, at.x, 0.01f);
        ASSERT_NEAR(g_Party[0]->transform.position.z, at.z, 0.01f);
    };
    const auto fired = [] { return g_GlobalFlags.GetInt(L"t", L"count"); };

    g_World.NewGame();
    g_TriggerList.AddCircle(kSaveTown, L"gate", 101, 1, inside.x, 0, inside.z, 3,
                            L"func Event(id, a, b, c) { SetFlagInteger(\"t\", \"count\", "
                            L"GetFlagInteger(\"t\", \"count\") + 1); }\r\n");
    ASSERT_EQ(g_World.EnterScene(kSaveTown), 0);
    frameAt(outside);
    frameAt(inside);
    ASSERT_EQ(fired(), 1) << "the trigger fires when entered";
    ASSERT_EQ(SaveGame(kEntrySave, false), 1);
    g_AutosavePending = 0;

    for (const bool sameScene : {true, false}) {
        const char* from = sameScene ? "loaded in its own scene" : "loaded from the field";
        frameAt(outside);
        if (!sameScene) {
            ASSERT_EQ(g_World.EnterScene(L"field"), 0);
            g_AutosavePending = 0;
            frameAt(outside);
        }
        ASSERT_EQ(LoadGame(kEntrySave), 1) << from;
        ASSERT_EQ(g_CurrentSceneName, kSaveTown);
        ASSERT_EQ(fired(), 1) << from; // the count the save holds
        for (int i = 0; i < 3; ++i)
            frameAt(inside);
        EXPECT_EQ(fired(), 1) << from;
        frameAt(outside);
        frameAt(inside);
        EXPECT_EQ(fired(), 2) << from << ": after leaving and coming back";
    }
}

} // namespace
