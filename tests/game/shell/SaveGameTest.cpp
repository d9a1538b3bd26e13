#include "../world/WorldFixture.h"

#include "engine/core/ControlCore.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/script/ScriptHost.h"
#include "engine/script/ScriptVm.h"
#include "game/core/BattleStatus.h"
#include "game/core/GameState.h"
#include "game/core/WorldEntry.h"
#include "game/persons/PersonScriptFunctions.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/Persons.h"
#include "game/shell/Console.h"
#include "game/shell/Game.h"
#include "game/shell/SaveGame.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/world/GameTime.h"
#include "game/world/SectorObjects.h"
#include "platform/Events.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <stdexcept>

namespace {

using namespace worldtest;

const std::wstring kSavePath = L"..\\saves\\game1.save";

// A section of another module as a test double: it records the calls and keeps one int.
struct SRecordingSection : ISaveSection {
    int32_t live = 0, staged = 0;
    int reads = 0, commits = 0, discards = 0;
    void Write(plat::BinaryWriter& ar) override { ar.I32(live); }
    void Read(plat::BinaryReader& ar, int32_t) override {
        staged = ar.I32();
        ++reads;
    }
    void Commit() override {
        live = staged;
        ++commits;
    }
    void Discard() override { ++discards; }
};

class SaveGameTest : public WorldTest {
protected:
    static constexpr int kOwnedSections[] = {3, 5, 7, 11, 14, 16, 17};
    std::array<ISaveSection*, 19> registered_{};

    void SetUp() override {
        WorldTest::SetUp();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        g_SaveLoadMode = 0;
        g_Html.enabled = false;
        g_ScriptVM.Shutdown();
        g_ScriptVM.Init();
        g_GlobalFlags.Clear();
        g_GameTime.NewGame();
        g_InGameMenu.ClearIndicators();
        g_HeroPaused = 0;
        g_pfnSaveEnterScene = [](const std::wstring& name) { SetCurrentScene(name); };
        g_pWorldEntry->initialised = 1;
        for (int n : kOwnedSections)
            registered_[size_t(n)] = GetSaveSection(n);

        Data("1Persons/demo/figure.mesh", BoxMeshBytes({-0.3f, 0, -0.3f}, {0.3f, 1.8f, 0.3f}));
        Data("1Persons/demo/figure.obj_model", ModelBytes(OneLodModel(L"figure", 1000.0f)));
        CAnimSet set;
        set.slots[kAnimStand].sequenceFile = L"stand.anim";
        set.slots[kAnimStand].endFrame = 2;
        set.slots[kAnimStand].frameTime = 0.1f;
        dir.Mkdir("data/1Persons/demo");
        ASSERT_EQ(set.SaveFile(L"..\\data\\1Persons\\demo\\figure.obj_model_anim"), S_OK);
        WriteBoxModel("demo/well", {-1, 0, -1}, {1, 1, 1});
        LoadCatalogues();
        for (int t : {0, 3}) {
            SPersonDef& d = g_PersonDefs[size_t(t)];
            d.modelName = L"demo\\figure.mesh";
            d.level = 1;
            for (int32_t& a : d.attribute)
                a = 10;
        }
        g_PersonDefs[0].name = L"Hero";
        g_PersonDefs[3].name = L"Townsman";
        g_ItemDefs[100].modelName = g_DataRoot + L"1ObjectsOnScene\\demo\\well.mesh";

        MakeScene();
        g_SceneSlots[1].name = L"field";
        g_SceneSlots[2].name = L"cave";
        dir.Mkdir("saves");
    }
    void TearDown() override {
        // The modules' own sections stay registered for the tests that follow.
        for (int n : kOwnedSections)
            RegisterSaveSection(n, registered_[size_t(n)]);
        g_SaveWriteProbe = nullptr;
        g_pfnSaveEnterScene = nullptr;
        g_pWorldEntry->initialised = 0;
        g_ScriptVM.Shutdown();
        g_GlobalFlags.Clear();
        g_GameTime.NewGame();
        g_HeroPaused = 0; // a game saved while paused
        WorldTest::TearDown();
    }

    // A game in progress: the hero, a townsman here and one elsewhere, items in two scenes, a flag, a
    // running script, a changed clock and camera.
    void BuildGame() {
        CPerson* hero = CreatePerson(0, 0, 1.0f, 2.0f, 0.5f, L"town");
        hero->partySlot = 0;
        CreatePerson(3, 10, -5.0f, 6.0f, 0.0f, L"town");
        CreatePerson(3, 11, 7.0f, -3.0f, 1.0f, L"field");
        BuildPartyList();
        for (CPerson* p : g_AllPersons)
            if (plat::EqualsNoCase(p->sceneName, L"town")) {
                p->Allocate();
                AddObjectToScene(p);
            }
        g_SceneSlots[0].itemObjects = {
            CreateItemObject(-3, 0, 12, 0.5f, 0, 0, std::make_unique<CItem>(100, 3), L"town")};
        g_SceneSlots[1].itemObjects = {
            CreateItemObject(4, 0, 4, 0, 0, 0, std::make_unique<CItem>(100, 1), L"field"),
            CreateItemObject(5, 0, 4, 0, 0, 0, std::make_unique<CItem>(100, 2), L"field")};
        g_SceneSlots[0].PlaceItemObjects();
        g_GlobalFlags.SetInt(L"story", L"well", 7);
        g_GlobalFlags.SetString(L"story", L"name", L"Ondra");
        ASSERT_GE(g_ScriptVM.CompileStringAndLoad(L"func main() { return 1; }", 16, 4096), 0);
        g_GameTime.hour = 20;
        g_GameTime.day = 14;
        g_GameTime.RunScriptInHour(6, L"Dawn");
        g_Camera.eye = {1, 2, 3};
        g_Camera.target = {4, 5, 6};
        g_Camera.mode = CAM_FREE;
        g_InGameMenu.newQuestFlag = true;
        g_HeroPaused = 1;
    }

    // What a load must bring back or leave alone, in comparable form.
    struct SSnapshot {
        std::wstring scene;
        std::vector<CPerson*> personPointers;
        std::vector<std::tuple<int32_t, int32_t, int32_t, std::wstring, float, float>> persons;
        std::vector<CPerson*> party, scenePersons;
        std::vector<std::vector<CGameObj*>> itemPointers;
        std::vector<std::vector<std::tuple<float, float, int32_t, int32_t>>> items;
        int32_t flag = 0;
        std::wstring text;
        std::vector<int32_t> threads;
        int32_t hour = 0, day = 0;
        size_t events = 0;
        SVec3 eye{0, 0, 0}, target{0, 0, 0};
        int32_t mode = 0;
        std::array<bool, 3> notices{};
        bool operator==(const SSnapshot&) const = default;
    };
    static SSnapshot Snapshot() {
        SSnapshot s;
        s.scene = g_CurrentSceneName;
        s.personPointers = g_AllPersons;
        for (CPerson* p : g_AllPersons)
            s.persons.emplace_back(p->objectId, p->templateIndex, p->partySlot, p->sceneName,
                                   p->transform.position.x, p->transform.position.z);
        s.party = g_Party;
        s.scenePersons = g_ScenePersons;
        for (int i = 0; i < 3; ++i) {
            s.itemPointers.push_back(g_SceneSlots[size_t(i)].itemObjects);
            s.items.emplace_back();
            for (CGameObj* o : g_SceneSlots[size_t(i)].itemObjects)
                s.items.back().emplace_back(o->transform.position.x, o->transform.pitch, o->item->count,
                                            o->objectId);
        }
        s.flag = g_GlobalFlags.GetInt(L"story", L"well");
        s.text = g_GlobalFlags.GetString(L"story", L"name");
        for (int t = 0; t < script::kThreadCount; ++t)
            if (g_ScriptVM.Vm().Thread(t).loaded) s.threads.push_back(t);
        s.hour = g_GameTime.hour;
        s.day = g_GameTime.day;
        s.events = g_GameTime.events.size();
        s.eye = g_Camera.eye;
        s.target = g_Camera.target;
        s.mode = g_Camera.mode;
        s.notices = {g_InGameMenu.newPointsFlag, g_InGameMenu.newQuestFlag, g_InGameMenu.newLocationFlag};
        return s;
    }
    // The same without the object identities (for comparing a loaded game with the saved one).
    static SSnapshot Contents(SSnapshot s) {
        s.personPointers.clear();
        s.party.clear();
        s.scenePersons.clear();
        s.itemPointers.clear();
        return s;
    }

    // Changes every part of the game that a load replaces.
    void ChangeGame() {
        CreatePerson(3, 12, 0.0f, 0.0f, 0.0f, L"cave");
        ClearAllItemObjects();
        g_GlobalFlags.SetInt(L"story", L"well", 99);
        g_GlobalFlags.SetString(L"story", L"name", L"Other");
        g_ScriptVM.UnloadAll();
        ASSERT_GE(g_ScriptVM.CompileStringAndLoad(L"func a() { return 2; }", 16, 4096), 0);
        ASSERT_GE(g_ScriptVM.CompileStringAndLoad(L"func b() { return 3; }", 16, 4096), 0);
        g_GameTime.hour = 3;
        g_GameTime.events.clear();
        g_Camera.eye = {9, 9, 9};
        g_Camera.mode = CAM_PLAYER;
        g_InGameMenu.newQuestFlag = false;
        g_InGameMenu.newLocationFlag = true;
    }

    std::vector<uint8_t> SaveBytes() const {
        const std::string text = dir.Read("saves/game1.save");
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    void WriteSave(const std::vector<uint8_t>& bytes, const std::string& name = "game1.save") const {
        dir.Write("saves/" + name, bytes);
    }

    // The offsets after each section of a written file, walked with each owner's reader (index n: the end
    // of section n with its marker; index 0: the end of the scene name). Checks the markers on the way.
    static std::vector<size_t> SectionEnds(const std::vector<uint8_t>& bytes) {
        plat::BinaryReader ar(bytes);
        std::vector<size_t> ends;
        const auto marker = [&ar]() { EXPECT_EQ(ar.I32(), kSaveSectionMarker) << ar.Position(); };
        EXPECT_EQ(ar.I32(), kSaveFileVersion);
        ar.String();
        ends.push_back(ar.Position());
        const int32_t persons = ar.I32();
        for (int32_t i = 0; i < persons; ++i) {
            CPerson p;
            p.Load(ar, L"");
        }
        marker();
        ends.push_back(ar.Position());
        ar.I32();
        for (std::wstring name = ar.String(); name != L"end"; name = ar.String()) {
            SSceneSlot scratch;
            scratch.name = name;
            scratch.SerializeItemObjects(ar);
            for (CGameObj*& o : scratch.itemObjects)
                DestroyGameObj(o);
        }
        marker();
        ends.push_back(ar.Position());
        for (int n = 3; n <= 18; ++n) {
            switch (n) {
            case 4:
                break;
            case 6: {
                CGlobalFlags f;
                EXPECT_TRUE(f.Serialize(ar));
                break;
            }
            case 8: {
                CScriptVm vm;
                EXPECT_TRUE(vm.Serialize(ar));
                break;
            }
            case 9:
                ar.Skip(28);
                break;
            case 10: {
                EXPECT_EQ(ar.I32(), 1);
                EXPECT_EQ(ar.I32(), 0);
                break;
            }
            case 12: {
                CGameTime t;
                t.Serialize(ar);
                break;
            }
            case 13:
                ar.Skip(3);
                break;
            case 15:
                ar.Skip(1);
                break;
            case 18:
                EXPECT_EQ(ar.String(), L"Cool");
                break;
            default: {
                plat::BinaryReader rest(ar.Data() + ar.Position(), ar.Remaining());
                GetSaveSection(n)->Read(rest, kSaveFileVersion);
                GetSaveSection(n)->Discard();
                ar.Skip(rest.Position());
            }
            }
            if (n != 9 && n != 13 && n < 15) marker();
            ends.push_back(ar.Position());
        }
        EXPECT_TRUE(ar.AtEnd());
        return ends;
    }
};

TEST_F(SaveGameTest, RoundTripBringsBackEveryPart) {
    BuildGame();
    const SSnapshot saved = Snapshot();
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    const std::vector<uint8_t> bytes = SaveBytes();
    SectionEnds(bytes);

    ChangeGame();
    ASSERT_NE(Contents(Snapshot()), Contents(saved));
    ASSERT_EQ(LoadGame(kSavePath), 1);
    const SSnapshot loaded = Snapshot();
    EXPECT_EQ(Contents(loaded), Contents(saved));
    EXPECT_EQ(g_SaveLoadMode, 0);
    EXPECT_EQ(g_HeroPaused, 0); // saved while paused: a load never keeps the pause

    // The party is rebuilt and the persons and items of the current scene stand in it again.
    ASSERT_EQ(g_Party.size(), 1u);
    EXPECT_EQ(g_Party[0]->objectId, 0);
    std::vector<int32_t> placed;
    for (CPerson* p : g_ScenePersons)
        placed.push_back(p->objectId);
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, (std::vector<int32_t>{0, 10}));
    size_t itemsInSectors = 0;
    for (CSectorObjects* l : g_CurrentTerrain->sortedLists)
        for (CGameObj* o : l->objects)
            itemsInSectors += o->IsItemObject() ? 1 : 0;
    EXPECT_EQ(itemsInSectors, 1u);
    EXPECT_EQ(g_Camera.wantedEye.x, 1.0f);

    // Saved again (paused again, as when it was saved), the game gives the same file.
    g_HeroPaused = 1;
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    EXPECT_EQ(SaveBytes(), bytes);
}

TEST_F(SaveGameTest, EmptyGameHasTheFixedSections) {
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    const std::vector<uint8_t> bytes = SaveBytes();
    const std::vector<size_t> ends = SectionEnds(bytes);
    ASSERT_EQ(ends.size(), 19u);
    // No item lying anywhere: section 2 is the version 1 and "end".
    plat::BinaryWriter items;
    items.I32(1);
    items.String(L"end");
    items.I32(kSaveSectionMarker);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(ends[1]), bytes.begin() + long(ends[2])),
              items.Buffer());
}

TEST_F(SaveGameTest, CameraInMapViewKeepsItsMode) {
    BuildGame();
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    g_Camera.mode = CAM_MAP;
    ASSERT_EQ(LoadGame(kSavePath), 1);
    EXPECT_EQ(g_Camera.mode, CAM_MAP);
    EXPECT_EQ(g_Camera.eye.x, 1.0f);
}

// A dialog the last battle left for its end belongs to the game that ran, not to the one loaded.
TEST_F(SaveGameTest, ALoadForgetsTheEndOfBattleDialog) {
    BuildGame();
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    g_pBattleStatus->endDialog = L"after the ambush";
    ASSERT_EQ(LoadGame(kSavePath), 1);
    EXPECT_TRUE(g_pBattleStatus->endDialog.empty());
}

TEST_F(SaveGameTest, OlderFilesLackTheLaterSections) {
    SRecordingSection journal, alchemy;
    RegisterSaveSection(16, &journal);
    RegisterSaveSection(17, &alchemy);
    journal.live = 16;
    alchemy.live = 17;
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    const std::vector<uint8_t> full = SaveBytes();
    const std::vector<size_t> ends = SectionEnds(full);

    struct Case {
        int32_t version;
        size_t cutFrom; // the sections from here up to the end text are left out
        int journal, alchemy;
    };
    for (const Case& c : {Case{2, ends[14], 0, 0}, Case{3, ends[15], 0, 0}, Case{11, ends[16], 1, 0},
                          Case{12, ends[17], 1, 1}}) {
        SCOPED_TRACE(c.version);
        std::vector<uint8_t> file(full.begin(), full.begin() + long(c.cutFrom));
        file.insert(file.end(), full.begin() + long(ends[17]), full.end());
        file[0] = uint8_t(c.version);
        WriteSave(file);
        journal = alchemy = SRecordingSection{};
        ASSERT_EQ(LoadGame(kSavePath), 1);
        EXPECT_EQ(journal.commits, c.journal);
        EXPECT_EQ(alchemy.commits, c.alchemy);
        EXPECT_EQ(journal.live, c.journal ? 16 : 0);
        EXPECT_EQ(alchemy.live, c.alchemy ? 17 : 0);
    }
}

TEST_F(SaveGameTest, DamagedSavesAreRefusedAndTheGameGoesOn) {
    BuildGame();
    SRecordingSection quests;
    quests.live = 5;
    RegisterSaveSection(14, &quests);
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    const std::vector<uint8_t> good = SaveBytes();
    const std::vector<size_t> ends = SectionEnds(good);
    ChangeGame();
    quests.live = 6;
    const SSnapshot before = Snapshot();

    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    const auto withScene = [&](const std::wstring& scene) {
        plat::BinaryWriter w;
        w.I32(kSaveFileVersion);
        w.String(scene);
        std::vector<uint8_t> b = w.Buffer();
        b.insert(b.end(), good.begin() + long(ends[0]), good.end());
        return b;
    };
    cases.push_back({"unknown scene", withScene(L"nowhere")});
    cases.push_back({"climbing scene", withScene(L"..\\town")});
    cases.push_back({"separator", withScene(L"town\\..")});
    cases.push_back({"empty scene", withScene(L"")});
    {
        std::vector<uint8_t> b = good;
        b[0] = 13;
        cases.push_back({"newer version", b});
    }
    // Every marker damaged in turn, and the file cut in the middle and at the end of every section.
    for (int n = 1; n <= 17; ++n) {
        const bool marker = n != 9 && n != 13 && n < 15;
        if (marker) {
            std::vector<uint8_t> b = good;
            b[ends[size_t(n)] - 4] ^= 0x40;
            cases.push_back({"marker after " + std::to_string(n), b});
        }
        const size_t mid = (ends[size_t(n) - 1] + ends[size_t(n)]) / 2;
        cases.push_back(
            {"cut in " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + long(mid))});
        cases.push_back({"cut after " + std::to_string(n),
                         std::vector<uint8_t>(good.begin(), good.begin() + long(ends[size_t(n)]))});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSave(c.bytes);
        quests.commits = quests.discards = 0;
        EXPECT_EQ(LoadGame(kSavePath), 0);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(quests.live, 6);
        EXPECT_EQ(quests.commits, 0);
        EXPECT_EQ(g_SaveLoadMode, 0);
    }
    EXPECT_EQ(LoadGame(L"..\\saves\\missing.save"), 0);
    EXPECT_EQ(Snapshot(), before);

    // The good file still loads after all that.
    WriteSave(good);
    ASSERT_EQ(LoadGame(kSavePath), 1);
    EXPECT_EQ(quests.live, 5);
    EXPECT_EQ(g_GlobalFlags.GetInt(L"story", L"well"), 7);
}

TEST_F(SaveGameTest, PersonOfAnotherKindIsRefused) {
    BuildGame();
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    const std::vector<uint8_t> good = SaveBytes();
    ChangeGame();
    const SSnapshot before = Snapshot();

    // The townsman's base object says "static object" (kind 5) instead of "person": one changed byte.
    const CPerson& townsman = *g_AllPersons[1];
    plat::BinaryWriter w;
    w.String(townsman.name);
    w.F32(townsman.size);
    w.I32(kObjPerson);
    w.I32(townsman.objectId);
    const auto& seq = w.Buffer();
    std::vector<uint8_t> bad = good;
    const auto at = std::search(bad.begin(), bad.end(), seq.begin(), seq.end());
    ASSERT_NE(at, bad.end());
    at[long(seq.size()) - 8] = kObjStatic;
    WriteSave(bad);
    EXPECT_EQ(LoadGame(kSavePath), 0);
    EXPECT_EQ(Snapshot(), before);

    // The game goes on: the good file loads, and loads again over the persons it brought.
    WriteSave(good);
    ASSERT_EQ(LoadGame(kSavePath), 1);
    ASSERT_EQ(LoadGame(kSavePath), 1);
    EXPECT_EQ(g_AllPersons.size(), 3u);
    for (const CPerson* p : g_AllPersons)
        EXPECT_EQ(p->kind, kObjPerson);
}

TEST_F(SaveGameTest, PersonsSharingAnIdComeBackAsTheGameHeldThem) {
    // A script may make a person with an id another already has (and two scenes' persons files may hold
    // the same id): the game runs with both, so its save holds both and must load.
    BuildGame();
    ASSERT_NE(PersonOps::CreateGamePerson(3, 10, 2.0f, 3.0f, 0.0f, L"town"), 0);
    g_AllPersons.back()->Allocate();
    ASSERT_TRUE(AddObjectToScene(g_AllPersons.back()));
    const SSnapshot saved = Snapshot();
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    ChangeGame();
    ASSERT_EQ(LoadGame(kSavePath), 1);
    EXPECT_EQ(Contents(Snapshot()), Contents(saved));
    const auto withId = [](const std::vector<CPerson*>& list, int32_t id) {
        return std::count_if(list.begin(), list.end(), [id](const CPerson* p) { return p->objectId == id; });
    };
    EXPECT_EQ(withId(g_ScenePersons, 10), 2);

    // Removed by their id, as a script removes a person, both leave the scene and are freed.
    g_Persons.QueueRemoval(10);
    g_Persons.ProcessPending();
    EXPECT_EQ(withId(g_AllPersons, 10), 0);
    EXPECT_EQ(withId(g_ScenePersons, 10), 0);
    EXPECT_EQ(g_AllPersons.size(), 2u);
}

TEST_F(SaveGameTest, FirstLoadFromTheMainMenuStartsTheWorld) {
    BuildGame();
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    std::vector<uint8_t> damaged = SaveBytes();
    damaged.resize(damaged.size() / 2);
    WriteSave(damaged, "damaged.save");
    for (const char* scene : {"town", "field", "cave"})
        dir.Mkdir(std::string("data/1Scenes/") + scene);

    // Before the first new game a load starts one to fill the scene table; a refused file leaves the
    // player at the main menu.
    g_pWorldEntry->initialised = 0;
    SetGameState(GS_MAIN_MENU);
    EXPECT_EQ(LoadGame(L"..\\saves\\damaged.save"), 0);
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);
    EXPECT_EQ(g_pWorldEntry->initialised, 1);

    g_pWorldEntry->initialised = 0;
    ASSERT_EQ(LoadGame(kSavePath), 1);
    EXPECT_EQ(GetGameState(), GS_WORLD);
    EXPECT_EQ(g_AllPersons.size(), 3u);
    EXPECT_EQ(g_SceneSlots[1].itemObjects.size(), 2u);
    EXPECT_EQ(g_GlobalFlags.GetInt(L"story", L"well"), 7);
}

// The autosave is the file the world frame writes: game text 524 + ".save" in the saves folder, its name
// matched ignoring case as every path is. A player's save whose name holds the word, or a folder of that
// name, is an ordinary save.
TEST_F(SaveGameTest, OnlyTheAutosaveStartsTheScenesDialogAgain) {
    Data("AI/town.dlg", {'f', 'u', 'n', 'c', ' ', 'm', 'a', 'i', 'n', '(', ')', ' ', '{', ' ', '}'});
    dir.Mkdir("Autosave");
    for (const std::wstring path :
         {L"..\\saves\\Autosave.save", L"..\\saves\\game1.save", L"..\\saves\\My Autosave.save",
          L"..\\saves\\Quick.save", L"..\\Autosave\\game1.save", L"..\\Autosave\\Autosave.save"})
        ASSERT_EQ(SaveGame(path, false), 1) << plat::WideToUtf8(path);
    struct Case {
        std::wstring autosaveName, path;
        uint8_t triggersOff;
        bool dialog;
    };
    for (const Case& c : {Case{L"Autosave", L"..\\saves\\Autosave.save", 0, true},
                          Case{L"Autosave", L"..\\saves\\AUTOSAVE.save", 0, true},
                          Case{L"Autosave", L"../saves/autosave.SAVE", 0, true},
                          Case{L"Autosave", L"..\\saves\\game1.save", 0, false},
                          Case{L"Autosave", L"..\\saves\\My Autosave.save", 0, false},
                          Case{L"Autosave", L"..\\Autosave\\game1.save", 0, false},
                          Case{L"Autosave", L"..\\Autosave\\Autosave.save", 0, false},
                          Case{L"Autosave", L"..\\saves\\Autosave.save", 1, false},
                          Case{L"Quick", L"..\\saves\\Quick.save", 0, true},
                          Case{L"Quick", L"..\\saves\\Autosave.save", 0, false}}) {
        SCOPED_TRACE(plat::WideToUtf8(c.path) + " autosave " + plat::WideToUtf8(c.autosaveName) +
                     (c.triggersOff ? " triggers off" : ""));
        g_GameTexts[0][524] = c.autosaveName;
        g_Dialogs.ResetForNewGame();
        ASSERT_FALSE(g_Dialogs.IsRunning());
        g_TriggersOff = c.triggersOff;
        ASSERT_EQ(LoadGame(c.path), 1);
        EXPECT_EQ(g_Dialogs.IsRunning(), c.dialog);
    }
    g_GameTexts[0][524].clear();
    g_TriggersOff = 0;
    g_Dialogs.ResetForNewGame();
}

TEST_F(SaveGameTest, RespawnPersonsOfOldSavesAreReadAndDropped) {
    BuildGame();
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    const std::vector<uint8_t> good = SaveBytes();
    const std::vector<size_t> ends = SectionEnds(good);
    // Section 10 with two persons waiting.
    plat::BinaryWriter respawn;
    respawn.I32(1);
    respawn.I32(2);
    g_AllPersons[1]->Store(respawn);
    g_AllPersons[2]->Store(respawn);
    respawn.I32(kSaveSectionMarker);
    std::vector<uint8_t> file(good.begin(), good.begin() + long(ends[9]));
    file.insert(file.end(), respawn.Buffer().begin(), respawn.Buffer().end());
    file.insert(file.end(), good.begin() + long(ends[10]), good.end());
    WriteSave(file);
    ASSERT_EQ(LoadGame(kSavePath), 1);
    EXPECT_EQ(g_AllPersons.size(), 3u);
}

TEST_F(SaveGameTest, InterruptedSaveKeepsThePreviousOne) {
    BuildGame();
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    const std::vector<uint8_t> first = SaveBytes();
    ChangeGame();
    static size_t stopAt = 0;
    stopAt = first.size() / 2;
    g_SaveWriteProbe = [](size_t bytes) {
        if (bytes > stopAt) throw std::runtime_error("stopped");
    };
    EXPECT_EQ(SaveGame(kSavePath, false), 0);
    g_SaveWriteProbe = nullptr;
    EXPECT_EQ(g_SaveLoadMode, 0);
    EXPECT_EQ(SaveBytes(), first);
    // A temporary file left by a killed save stands beside the save and is not read.
    dir.Write("saves/game1.save.tmp123", std::vector<uint8_t>(first.begin(), first.begin() + 100));
    ASSERT_EQ(LoadGame(kSavePath), 1);
    EXPECT_EQ(g_GlobalFlags.GetInt(L"story", L"well"), 7);
}

TEST_F(SaveGameTest, SaveNamesAndPreviewPaths) {
    struct Case {
        std::wstring name, path;
    };
    for (const Case& c :
         {Case{L"game1", L"..\\saves\\game1.save"}, Case{L"My save 2", L"..\\saves\\My save 2.save"},
          Case{L"Autosave", L"..\\saves\\Autosave.save"},
          Case{L"Ulo\u017een\u00e1 hra", L"..\\saves\\Ulo\u017een\u00e1 hra.save"}, Case{L"bell\x7f", L""},
          Case{L"esc\x9b", L""}, Case{L"", L""}, Case{L"..", L""}, Case{L"..\\x", L""}, Case{L"a/b", L""},
          Case{L"c:x", L""}, Case{L".hidden", L""}, Case{L"a*b", L"..\\saves\\a*b.save"},
          Case{L"tab\there", L""}, Case{std::wstring(L"nul\0x", 5), L""},
          Case{L"Save [1]", L"..\\saves\\Save [1].save"}, Case{L" {a}+<b>=c", L"..\\saves\\ {a}+<b>=c.save"},
          // A file name holds 255 bytes; the name leaves room for ".save" and the ending of the file the
          // save is first written to.
          Case{std::wstring(236, L'a'), L"..\\saves\\" + std::wstring(236, L'a') + L".save"},
          Case{std::wstring(237, L'a'), L""},
          Case{std::wstring(118, L'\u00e9'), L"..\\saves\\" + std::wstring(118, L'\u00e9') + L".save"},
          Case{std::wstring(119, L'\u00e9'), L""}})
        EXPECT_EQ(SaveGamePathForName(c.name), c.path) << plat::WideToUtf8(c.name);
    // The longest name still makes a file.
    EXPECT_EQ(SaveGame(SaveGamePathForName(std::wstring(236, L'a')), false), 1);

    for (const Case& c : {Case{L"..\\saves\\game1.save", L"..\\SAVES\\GAME1.bmp"},
                          Case{L"..\\saves\\Autosave.SAVE", L"..\\SAVES\\AUTOSAVE.bmp"},
                          Case{L"..\\saves\\a.save.save", L"..\\SAVES\\A.SAVE.bmp"}})
        EXPECT_EQ(SavePreviewPath(c.name), c.path);
}

TEST_F(SaveGameTest, PreviewLiesBesideTheSave) {
    ASSERT_EQ(SaveGame(kSavePath, true), 1);
    // Written under the upper-cased name into the existing folder, and found again whatever the case.
    EXPECT_TRUE(dir.Exists("saves/GAME1.bmp"));
    EXPECT_TRUE(plat::fs::IsFile(L"..\\saves\\game1.bmp"));
    ASSERT_EQ(SaveGame(L"..\\saves\\plain.save", false), 1);
    EXPECT_FALSE(plat::fs::Exists(L"..\\saves\\plain.bmp"));
}

TEST_F(SaveGameTest, ThePreviewAloneMakesItsFoldersAndNoSave) {
    EXPECT_EQ(SaveScreenPreview(L"..\\saves\\later\\slot.save"), S_OK);
    EXPECT_TRUE(dir.Exists("saves/later/SLOT.bmp"));
    EXPECT_FALSE(plat::fs::Exists(L"..\\saves\\later\\slot.save"));
}

TEST_F(SaveGameTest, RegistrationReplacesThePlaceholder) {
    SRecordingSection mine;
    RegisterSaveSection(5, &mine);
    EXPECT_EQ(GetSaveSection(5), &mine);
    // The save game's own sections cannot be taken over.
    for (int n : {0, 1, 2, 4, 6, 8, 9, 10, 12, 13, 15, 18, 19}) {
        RegisterSaveSection(n, &mine);
        EXPECT_EQ(GetSaveSection(n), nullptr) << n;
    }
    mine.live = 42;
    ASSERT_EQ(SaveGame(kSavePath, false), 1);
    mine.live = 0;
    ASSERT_EQ(LoadGame(kSavePath), 1);
    EXPECT_EQ(mine.live, 42);
    EXPECT_EQ(mine.reads, 1);
    // Unregistered, the placeholder takes the section again and still reads what the module wrote.
    RegisterSaveSection(5, nullptr);
    EXPECT_NE(GetSaveSection(5), &mine);
    EXPECT_NE(GetSaveSection(5), nullptr);
    ASSERT_EQ(LoadGame(kSavePath), 1);
}

// The console has no save or load word: typed in the world, "Save NAME" and "Load NAME" are unknown
// words like any other. Saving and loading go through the in-game menu's windows.
TEST_F(SaveGameTest, TheConsoleNeitherSavesNorLoads) {
    BuildGame();
    const std::wstring known = SaveGamePathForName(L"Known");
    ASSERT_EQ(SaveGame(known, false), 1);
    g_GlobalFlags.SetInt(L"story", L"well", 1);

    // The grave key opens the closed console; the typed characters reach it through the message
    // pre-filter, each line after an empty input.
    g_Console.visible = false;
    g_Console.inputLength = 0;
    g_KeyState[0x29] = KEY_WENT_DOWN;
    g_Console.ToggleOnKey();
    g_KeyState[0x29] = KEY_UP;
    ASSERT_TRUE(g_Console.visible);
    auto enter = [](const std::wstring& line) {
        plat::Message m;
        m.type = plat::MessageType::Char;
        for (wchar_t c : line + L"\r") {
            m.character = c;
            PreFilterMessage(m);
        }
    };
    for (const wchar_t* line : {L"Save Probe", L"save probe", L"Load Known", L"LOAD known"}) {
        const size_t lines = g_Console.output.size();
        enter(line);
        ASSERT_EQ(g_Console.output.size(), lines + 1) << plat::WideToUtf8(line);
        EXPECT_EQ(g_Console.output.back(), L"r *Invalid argument*") << plat::WideToUtf8(line);
        EXPECT_TRUE(plat::EqualsNoCase(g_Console.history.front(), line)); // the line was entered
        EXPECT_FALSE(plat::fs::Exists(SaveGamePathForName(L"Probe"))) << plat::WideToUtf8(line);
        EXPECT_EQ(g_GlobalFlags.GetInt(L"story", L"well"), 1) << plat::WideToUtf8(line);
    }
    EXPECT_TRUE(plat::fs::IsFile(known));

    g_Console.visible = false;
    g_Console.output.clear();
    g_Console.history.clear();
    g_Console.historyPos = -1;
    g_KeyQueue.clear();
}

} // namespace
