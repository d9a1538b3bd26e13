/*
 * Each test fills the world's shared globals directly (scene slots, trigger list, person lists,
 * item definitions), calls the scene, party, person and name-table functions, and checks the
 * globals they leave behind. Scene tests build a scene from box models written into the test
 * folder, then load the catalogues. The last test uses no fixture, so it saves and restores the
 * item names it changes.
 */
#include "WorldFixture.h"

#include "game/story/Triggers.h"
#include "game/world/PersonLookup.h"
#include "platform/Text.h"

namespace {

using namespace worldtest;

class SceneTest : public WorldTest {};

// The lookup compares whole names without regard to case, so a prefix such as "ludia05" fails. It
// walks the slots in order and stops at the first slot whose name is empty, so slot 3 behind the
// empty slot 2 is never reached. Once every slot is named, the scan runs to the end and finds
// index 199.
TEST_F(SceneTest, SlotLookupIgnoresCaseAndStopsAtTheFirstFreeSlot) {
    g_SceneSlots[0].name = L"battle01 forest";
    g_SceneSlots[1].name = L"ludia05 town";
    g_SceneSlots[3].name = L"hidden"; // after a free slot: never found
    EXPECT_EQ(FindSceneSlot(L"LUDIA05 TOWN"), 1);
    EXPECT_EQ(FindSceneSlot(L"ludia05"), -1);
    EXPECT_EQ(FindSceneSlot(L"hidden"), -1);
    for (int i = 0; i < kSceneSlotCount; ++i)
        g_SceneSlots[static_cast<size_t>(i)].name = L"s" + std::to_wstring(i);
    EXPECT_EQ(FindSceneSlot(L"S199"), 199);
    EXPECT_EQ(FindSceneSlot(L"nowhere"), -1);
}

// SetCurrentScene keeps the name exactly as given ("B", not the slot's "b"). It finds the slot
// without regard to case and takes that slot's terrain. It also rebuilds the active triggers from
// g_TriggerList, so the circle registered for "b" becomes active. An unknown name gives index -1,
// no terrain, no slot and no active triggers.
TEST_F(SceneTest, CurrentSceneChangesNameIndexAndTerrainTogether) {
    g_SceneSlots[0].name = L"a";
    g_SceneSlots[1].name = L"b";
    g_TriggerList.Clear();
    g_TriggerList.AddCircle(L"b", L"gate", 7, 1, 0, 0, 0, 4, L"");
    SetCurrentScene(L"B");
    EXPECT_EQ(g_Triggers.active.Size(), 1u); // the trigger list follows the scene
    EXPECT_EQ(g_CurrentSceneName, L"B");
    EXPECT_EQ(g_CurrentSceneIndex, 1);
    EXPECT_EQ(g_CurrentTerrain, g_SceneSlots[1].terrain.get());
    EXPECT_EQ(CurrentSceneSlot(), &g_SceneSlots[1]);
    SetCurrentScene(L"c");
    EXPECT_EQ(g_CurrentSceneIndex, -1);
    EXPECT_EQ(g_CurrentTerrain, nullptr);
    EXPECT_EQ(CurrentSceneSlot(), nullptr);
    EXPECT_EQ(g_Triggers.active.Size(), 0u);
    // The trigger list is global, so it is emptied here for the tests that follow.
    g_TriggerList.Clear();
}

// The player is the person with objectId 0 and always goes first. The others follow in
// g_AllPersons order, not slot order: b (slot 2) comes before a (slot 1). A slot of 0 on anyone
// but the player, or a slot of -1, keeps a person out of the party.
TEST_F(SceneTest, PartyListPutsThePlayerFirst) {
    const auto add = [](int32_t id, int32_t slot) {
        auto* p = new CPerson();
        p->objectId = id;
        p->partySlot = slot;
        g_AllPersons.push_back(p);
        return p;
    };
    CPerson* b = add(3, 2);
    CPerson* stray = add(7, 0); // slot 0 but not the player: not in the party
    CPerson* outsider = add(12, -1);
    CPerson* player = add(0, -1);
    CPerson* a = add(2, 1);
    BuildPartyList();
    EXPECT_EQ(g_Party, (std::vector<CPerson*>{player, b, a}));
    // The player's slot is rewritten from -1 to 0.
    EXPECT_EQ(player->partySlot, 0);
    (void)stray;
    (void)outsider;
    // The lookup by slot searches the built party; slot 5 belongs to nobody, so it returns null.
    EXPECT_EQ(FindPartyMemberBySlot(2), b);
    EXPECT_EQ(FindPartyMemberBySlot(5), nullptr);
}

// LoadSky reads the named model from the "oblohy" folder and makes an object of kind kObjSky that
// belongs to the slot's scene. A name with no model leaves the slot with no sky, dropping the one
// loaded before. The animated list keeps only objects whose model has the animated flag, and
// clearing the drawn flags works on that list.
TEST_F(SceneTest, SkyAndAnimatedObjectsOfTheCurrentScene) {
    WriteBoxModel("oblohy/sky003", {-5, 0, -5}, {5, 5, 5});
    CObjModel turning;
    turning.lodMeshNames[0] = L"mill";
    turning.lodDistances[0] = 100;
    turning.animated = 1;
    // The template carries the LOD mesh name, distance and animated flag into the mill's model
    // file; the rock gets none of them.
    WriteBoxModel("mill", {0, 0, 0}, {1, 1, 1}, turning);
    WriteBoxModel("rock", {0, 0, 0}, {1, 1, 1});
    LoadCatalogues();
    CTerrain& t = MakeScene();
    (void)t;
    g_SceneSlots[0].LoadSky(L"sky003");
    ASSERT_NE(g_SceneSlots[0].sky, nullptr);
    EXPECT_EQ(g_SceneSlots[0].sky->kind, kObjSky);
    EXPECT_EQ(g_SceneSlots[0].sky->sceneName, L"town");
    g_SceneSlots[0].LoadSky(L"missing");
    EXPECT_EQ(g_SceneSlots[0].sky, nullptr);

    CGameObj* mill = CreateGameObj(ObjName(L"mill"), 1, 0, 1, 0, 0, 0, 1, L"town", kObjStatic);
    CGameObj* rock = CreateGameObj(ObjName(L"rock"), 1, 0, 1, 0, 0, 0, 1, L"town", kObjStatic);
    AddObjectToScene(mill);
    AddObjectToScene(rock);
    BuildAnimatedObjectList();
    EXPECT_EQ(g_AnimatedObjects, std::vector<CGameObj*>{mill});
    mill->model.drawnThisFrame = 1;
    ClearAnimatedDrawnFlags();
    EXPECT_EQ(mill->model.drawnThisFrame, 0);
}

// Releasing the device objects drops every sector mesh and empties every sector list's tree batch.
// Restoring rebuilds the mesh from the positions kept in the sector. A height edited in positions
// therefore reaches vertex 10 of the new mesh, and the single Strom1 tree is batched again.
TEST_F(SceneTest, DeviceResetKeepsHeightsAndRebuildsTreeBatches) {
    WriteBoxModel("Strom1", {0, 0, 0}, {1, 1, 1});
    LoadCatalogues();
    CTerrain& t = MakeScene();
    t.sectors[0].positions[10].y = 3.5f;
    AddObjectToScene(CreateGameObj(ObjName(L"Strom1"), 20, 0, 20, 0, 0, 0, 1, L"town", kObjStatic));
    BuildSectorTreeBatches();
    ReleaseSceneDeviceObjects();
    EXPECT_EQ(t.sectors[0].mesh, nullptr);
    for (auto& list : t.sectorLists)
        EXPECT_TRUE(list->trees.Trees().empty());
    RestoreSceneDeviceObjects();
    ASSERT_NE(t.sectors[0].mesh, nullptr);
    // The mesh holds raw vertex bytes; they are read back as terrain vertices to reach their
    // heights.
    const auto* v = reinterpret_cast<const STerrainVertex*>(t.sectors[0].mesh->Vertices().data());
    EXPECT_FLOAT_EQ(v[10].y, 3.5f);
    size_t trees = 0;
    for (auto& list : t.sectorLists)
        trees += list->trees.Trees().size();
    EXPECT_EQ(trees, 1u);
}

// FindPersonById returns the first person in g_AllPersons with that id, so of two persons with id
// 5 the earlier one wins. FindSceneObjectById searches the placed objects before the persons, so
// id 5 gives the box. Id 0 falls through to the player, who is not placed. With no current terrain
// it finds nothing, even though the player still exists.
TEST_F(SceneTest, PersonLookupsScanInListOrder) {
    WriteBoxModel("box", {0, 0, 0}, {1, 1, 1});
    LoadCatalogues();
    MakeScene();
    auto* first = new CPerson();
    first->objectId = 5;
    auto* second = new CPerson();
    second->objectId = 5;
    auto* player = new CPerson();
    player->objectId = 0;
    g_AllPersons = {first, second, player};
    EXPECT_EQ(FindPersonById(5), first);
    EXPECT_EQ(GetPlayerCharacter(), player);
    EXPECT_EQ(FindPersonById(9), nullptr);
    // A scene object of the same id comes before the person who is not placed.
    CGameObj* obj = CreateGameObj(ObjName(L"box"), 0, 0, 0, 0, 0, 0, 1, L"town", kObjStatic);
    obj->objectId = 5;
    AddObjectToScene(obj);
    EXPECT_EQ(FindSceneObjectById(5), obj);
    EXPECT_EQ(FindSceneObjectById(0), player);
    g_CurrentTerrain = nullptr;
    EXPECT_EQ(FindSceneObjectById(0), nullptr);
}

// The first line of the text is a header and is always skipped. Each later line needs two
// bracketed fields, and the first line without them stops reading. A final line break is optional,
// and empty text gives an empty table. Each parse replaces the table rather than adding to it.
TEST_F(SceneTest, PersonNamesParseAndTranslate) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> names;
    };
    const Case cases[] = {
        {L"[Name] [Translation]\r\n[Guard][Strazca]\r\n[Smith][Kovac]",
         {L"Guard", L"Smith"}}, // no final break
        {L"[Name] [Translation]\r\n[Guard][Strazca]\r\n[Broken]\r\n[Smith][Kovac]\r\n",
         {L"Guard"}},              // a line without a second pair ends reading
        {L"[Guard][Strazca]", {}}, // the header line is skipped
        {L"", {}},
    };
    for (const Case& c : cases) {
        ParsePersonNames(c.text);
        EXPECT_EQ(g_PersonNames, c.names) << plat::WideToUtf8(c.text);
    }
    ParsePersonNames(cases[0].text);
    // Translation ignores case; a name missing from the table comes back unchanged.
    EXPECT_EQ(TranslatePersonName(L"guard"), L"Strazca");
    EXPECT_EQ(TranslatePersonName(L"Nobody"), L"Nobody");

    // The writer's form reads back; a missing file leaves the table empty.
    auto* p = new CPerson();
    p->customName = L"Guard";
    auto* q = new CPerson();
    q->customName = L"Guard";
    g_AllPersons = {p, q};
    // This creates the folder that Persons.names is written into and read from.
    dir.Mkdir("data/AI");
    ASSERT_TRUE(WritePersonNames({L"Ludia"}));
    LoadPersonNames();
    // The two persons share the custom name Guard, yet it appears once, beside the name passed to
    // the writer. Read back, each name is its own translation.
    EXPECT_EQ(g_PersonNames, (std::vector<std::wstring>{L"Guard", L"Ludia"}));
    EXPECT_EQ(g_PersonTranslations, g_PersonNames);
    std::remove((dir.Path() + "/data/AI/Persons.names").c_str());
    LoadPersonNames();
    EXPECT_TRUE(g_PersonNames.empty());
}

// Without a fixture this test restores the two item names itself at the end. The label is just the
// custom name unless the trader is trading. Then it reads "Trader : " followed by each ware's item
// name in entry order, each ended by "{n}", so type 5 (Bread) comes before type 3 (Axe).
TEST(PersonLabel, TradersListTheirWares) {
    const std::wstring savedNames[2] = {g_ItemDefs[3].name, g_ItemDefs[5].name};
    g_ItemDefs[3].name = L"Axe";
    g_ItemDefs[5].name = L"Bread";
    CPerson person;
    person.customName = L"Mira";
    EXPECT_EQ(GetPersonLabel(person), L"Mira");
    person.trader.entries.resize(2);
    person.trader.entries[0].itemType = 5;
    person.trader.entries[1].itemType = 3;
    EXPECT_EQ(GetPersonLabel(person), L"Mira"); // wares without an active stock
    person.trader.trades = true;
    EXPECT_EQ(GetPersonLabel(person), L"Trader : Mira{n}Bread{n}Axe{n}");
    g_ItemDefs[3].name = savedNames[0];
    g_ItemDefs[5].name = savedNames[1];
}

} // namespace
