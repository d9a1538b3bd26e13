// A new game on the demo data set: the start scene with its persons, objects, lying items, sky, resident
// battle scene and loading picture, and the compass mesh start-up looks for.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/Effects.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Globals.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/persons/Person.h"
#include "game/shell/Console.h"
#include "game/shell/Game.h"
#include "game/shell/World.h"
#include "game/world/Camera.h"
#include "game/world/CollOctree.h"
#include "game/world/GameObj.h"
#include "game/world/ObjModel.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"
#include "game/world/SceneSettings.h"
#include "game/world/SectorObjects.h"
#include "gamesupport/GameReset.h"
#include "platform/Text.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

class DemoNewGame : public ::testing::Test {
protected:
    static testsupport::LooseDemo demo;

    static void SetUpTestSuite() { demo.Make(); }
    static void TearDownTestSuite() { demo.Remove(); }

    std::unique_ptr<testsupport::ScopedCwd> cwd;
    std::unique_ptr<plat::gfx::RecordingDevice> dev;
    std::wstring pictureShown;

    void SetUp() override {
        ASSERT_EQ(demo.Status(), 0);
        g_Html.enabled = false;
        cwd = std::make_unique<testsupport::ScopedCwd>(demo.BinPath());
        g_DataArchive.Clear();
        g_PatchArchive.Clear();
        dev = std::make_unique<plat::gfx::RecordingDevice>();
        g_pDevice = dev.get();
        dev->GetDeviceCaps(g_DeviceCaps);
        g_ScreenWidth = 640;
        g_ScreenHeight = 480;
        ASSERT_TRUE(LoadGameTables());
        g_ObjModelLibrary.LoadAll();
        g_ManagedMeshes.BuildList(0, false);
        g_World = CWorld();
        g_Camera = CCamera();
    }

    void TearDown() override {
        g_World.UnloadScene();
        RemoveAllPersons();
        ClearAllItemObjects();
        for (SSceneSlot& slot : g_SceneSlots)
            slot.name.clear();
        SetCurrentScene(L"");
        g_World = CWorld();
        g_CollOctree = CCollOctree();
        testsupport::ResetSceneView(); // with the scene's settings, which placed the camera
        testsupport::ResetGameState();
        g_ManagedMeshes.Clear();
        g_ObjModelLibrary.Unload();
        g_ManagedTextures.Clear();
        g_ManagedResources.Reset();
        g_pDevice = nullptr;
        dev.reset();
        cwd.reset();
        g_Html = CHtml();
    }
};

testsupport::LooseDemo DemoNewGame::demo;

TEST_F(DemoNewGame, EntersTheTownWithItsPeopleObjectsSkyAndForest) {
    g_World.NewGame();
    ASSERT_EQ(GetGameState(), GS_ENTER_SCENE);
    ASSERT_EQ(g_strSceneToLoad, L"ludia05 town");
    ASSERT_EQ(g_World.EnterScene(g_strSceneToLoad), 0);
    EXPECT_EQ(GetGameState(), GS_WORLD);
    // The scene names no loading picture: the entry showed the default one, a picture of 1024 x 768 that
    // loaded.
    int32_t picture = -1;
    for (int32_t slot = 0; slot < kTextureSlots; ++slot)
        if (plat::EndsWithNoCase(g_ManagedTextures.GetName(slot), L"obrazovky\\loading les.jpg"))
            picture = slot;
    ASSERT_GE(picture, 0);
    uint32_t width = 0, height = 0;
    g_ManagedTextures.GetSize(picture, width, height);
    EXPECT_EQ(width, 1024u);
    EXPECT_GE(height, 768u); // the cache may round it up to a power of two

    // The hero leads the party; the town's elder, trader and townsman stand in the scene.
    ASSERT_FALSE(g_Party.empty());
    EXPECT_EQ(g_Party[0]->objectId, 0);
    std::map<int32_t, const CPerson*> placed;
    for (const CPerson* p : g_ScenePersons)
        placed[p->objectId] = p;
    for (int32_t id : {0, 10, 11, 12})
        EXPECT_TRUE(placed.count(id)) << id;

    // The house, two trees, the well and the pond, each with its model's mesh; the sky. The pond is the
    // scene's one animated object.
    // Beside them lie the herbs and the recipe scroll, plain items a click takes away whole.
    std::map<std::wstring, int> models;
    std::map<uint32_t, const CGameObj*> lying;
    for (const CSectorObjects* list : g_CurrentTerrain->sortedLists)
        for (const CGameObj* o : list->objects)
            if (o->kind == kObjStatic) {
                EXPECT_NE(o->GetLodMesh(), nullptr) << plat::WideToUtf8(o->name);
                if (o->IsItemObject())
                    lying[o->item->TypeIndex()] = o;
                else
                    ++models[plat::ToLower(PathFileName(o->name))];
            }
    EXPECT_EQ(models, (std::map<std::wstring, int>{{L"house", 1}, {L"pond", 1}, {L"tree", 2}, {L"well", 1}}));
    ASSERT_EQ(lying.size(), 2u);
    ASSERT_TRUE(lying.count(100) && lying.count(101));
    EXPECT_EQ(lying[100]->item->count, 3);
    EXPECT_EQ(lying[101]->item->count, 1);
    EXPECT_EQ(plat::ToLower(PathFileName(lying[100]->name)), L"herb");
    EXPECT_EQ(plat::ToLower(PathFileName(lying[101]->name)), L"scroll");
    EXPECT_FLOAT_EQ(lying[100]->transform.position.x, -3.0f);
    EXPECT_FLOAT_EQ(lying[100]->transform.position.z, 12.0f);
    EXPECT_FLOAT_EQ(lying[101]->transform.position.x, 2.0f);
    EXPECT_FLOAT_EQ(lying[101]->transform.position.z, 14.0f);
    for (const auto& [type, o] : lying)
        EXPECT_EQ(o->availability, 0) << type;
    EXPECT_EQ(CurrentSceneSlot()->itemObjects.size(), 2u);
    // The tannery's healing potion waits in its scene's list until the party gets there.
    const int32_t tannery = FindSceneSlot(L"ludia07 garbiar");
    ASSERT_GE(tannery, 0);
    const std::vector<CGameObj*>& potions = g_SceneSlots[static_cast<size_t>(tannery)].itemObjects;
    ASSERT_EQ(potions.size(), 1u);
    EXPECT_EQ(potions[0]->item->TypeIndex(), 7u);
    EXPECT_EQ(potions[0]->availability, 0);
    EXPECT_NE(potions[0]->GetLodMesh(), nullptr);
    EXPECT_EQ(plat::ToLower(PathFileName(potions[0]->name)), L"potion");
    ASSERT_EQ(g_AnimatedObjects.size(), 1u);
    EXPECT_EQ(g_AnimatedObjects[0]->water, 1);
    ASSERT_NE(CurrentSceneSlot(), nullptr);
    EXPECT_NE(CurrentSceneSlot()->sky, nullptr);

    // The battle forest is resident, the house stands in the collision grid.
    EXPECT_EQ(g_World.residentScenes, std::vector<std::wstring>{L"battle01 forest"});
    EXPECT_TRUE(g_SceneSlots[static_cast<size_t>(FindSceneSlot(L"battle01 forest"))].terrain->HasSectors());
    EXPECT_GT(g_CollOctree.objectsAdded, 0);
}

TEST_F(DemoNewGame, TheCompassMeshIsListedAndLoads) {
    const int32_t compass = g_ManagedMeshes.FindIndex(g_strObjectsDir + L"Kompas.mesh");
    ASSERT_GE(compass, 0);
    g_ManagedMeshes.LoadAll();
    const CMesh* mesh = g_ManagedMeshes.GetModel(compass);
    ASSERT_NE(mesh, nullptr);
    EXPECT_GT(mesh->box.localMax.z - mesh->box.localMin.z, 0.5f);
}

} // namespace

namespace {

TEST_F(DemoNewGame, TheConsoleDrawsItsPictureBehindItsLines) {
    ASSERT_TRUE(LoadEffects());
    ASSERT_EQ(g_Console.Init(), 0);
    const auto picture = g_Console.background.GetTexture(0);
    ASSERT_NE(picture, nullptr) << "the console's picture is missing from the demo data";
    EXPECT_TRUE(plat::EndsWithNoCase(g_Console.background.GetTextureName(0), L"256x256\\pentagram 2 04.dds"));
    g_Console.visible = true;
    dev->ClearRecording();
    g_Console.Render();
    g_Console.visible = false;
    ASSERT_FALSE(dev->Draws().empty());
    // The box comes first, with the picture on its first stage.
    EXPECT_EQ(dev->Draws().front().textureIds[0], picture->Id());
    const plat::gfx::ResourceRecord* record = dev->FindResource(picture->Id());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, 256u);
    EXPECT_EQ(record->height, 256u);
    g_Console.background = CMaterial();
    for (int32_t i = 0; i < kEffectCount; ++i) {
        g_Effects[static_cast<size_t>(i)].ReleaseShaders();
        g_Effects[static_cast<size_t>(i)] = SEffect();
        g_Effects[static_cast<size_t>(i)].index = i;
    }
}

} // namespace
