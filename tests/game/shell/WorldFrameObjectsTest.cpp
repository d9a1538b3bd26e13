// What the world frame does to the scene's objects, seen after whole frames of CGame::UpdateInGame on a
// recording device: the persons' world matrices, the items lying on the ground, the water passes.
#include "engine/core/ControlCore.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/effects/Trail.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/Material.h"
#include "game/core/Globals.h"
#include "game/core/Settings.h"
#include "game/persons/Item.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonTemplates.h"
#include "game/shell/Game.h"
#include "game/shell/WorldFrame.h"
#include "game/ui/UI_Window.h"
#include "game/world/GameTime.h"
#include "game/world/ParticleEmitter.h"
#include "game/world/PathQueue.h"
#include "game/world/SceneEffects.h"
#include "game/world/ScenePasses.h"
#include "game/world/SectorObjects.h"
#include "game/world/WalkGrid.h"
#include "game/world/WaterPasses.h"
#include "game/world/WorldFixture.h"
#include "platform/Fs.h"

#include <gtest/gtest.h>

namespace {

constexpr float kDeg = 0.017453292f;

class WorldFrameObjects : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ResetWindowSystem();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        g_GameTime.Reset();
        g_FrameTime = g_ClockFrameTime = 0.02f;
        // What start-up installs for the world frame, taken back as shut-down does.
        InstallWorldFrameHooks();
    }
    void TearDown() override {
        RemoveWorldFrameHooks();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        ResetWindowSystem();
        g_FrameTime = g_ClockFrameTime = 0.0f;
        WorldTest::TearDown();
    }

    // A person model "1Persons/demo/<name>" one unit high, with an animation file carrying the size
    // factor and the model rotation.
    void WritePersonModel(const std::string& name, float sizeFactor, const float rotation[3]) {
        dir.Mkdir("data/1Persons/demo");
        Data("1Persons/demo/" + name + ".mesh",
             worldtest::BoxMeshBytes({-0.5f, 0, -0.5f}, {0.5f, 1.0f, 0.5f}));
        const std::wstring wname(name.begin(), name.end());
        Data("1Persons/demo/" + name + ".obj_model",
             worldtest::ModelBytes(worldtest::OneLodModel(wname, 1000.0f)));
        CAnimSet set;
        set.sizeFactor = sizeFactor;
        std::copy(rotation, rotation + 3, set.modelRotation);
        ASSERT_EQ(set.SaveFile(L"..\\data\\1Persons\\demo\\" + wname + L".obj_model_anim"), S_OK);
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(g_Game.UpdateInGame(), 0);
    }
};

TEST_F(WorldFrameObjects, PersonsTakeTheirAnimationFilesSizeFactorAndModelRotation) {
    const float turned[3] = {0.0f, 90.0f, 0.0f};
    WritePersonModel("giant", 2.0f, turned);
    LoadCatalogues();
    MakeScene();
    LookFrom({0, 2, -10}, {0, 1, 0});
    g_PersonDefs[3].modelName = L"demo\\giant.mesh";
    g_PersonDefs[3].scaleMin = g_PersonDefs[3].scaleMax = 1.5f;
    CPerson* p = CreatePerson(3, 30, 4.0f, 2.0f, 0.0f, L"town");
    ASSERT_NE(p, nullptr);
    p->Allocate();
    g_ManagedMeshes.LoadAll();
    ASSERT_TRUE(MoveObjectInSectorGrid(p, 4.0f, 2.0f));
    Frames(2);
    // Size 1.5 times the factor 2 on a mesh one unit high; turned a quarter about y, standing at (4, 0, 2).
    const SMatrix expected = MatrixRotationYawPitchRoll(90.0f * kDeg, 0.0f, 0.0f) *
                             MatrixScaling(3.0f, 3.0f, 3.0f) * MatrixTranslation(4.0f, 0.0f, 2.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p->worldMatrix.m[r][c], expected.m[r][c], 1e-4f) << r << "," << c;
}

TEST_F(WorldFrameObjects, AGlowingItemOnTheGroundDrawsItsOverlayBlendedAfterItsModel) {
    WriteBoxModel("items/sword", {-0.1f, 0, -0.1f}, {0.1f, 1, 0.1f});
    LoadCatalogues();
    MakeScene();
    LookFrom({0, 2, -10}, {0, 0, 0});
    SItemDef& d = g_ItemDefs[40];
    d.modelName = g_DataRoot + L"1ObjectsOnScene\\items\\sword.mesh";
    d.groundScale = 1.0f;
    CGameObj* item = CreateItemObject(2.0f, 0.0f, 1.0f, 0, 0, 0, std::make_unique<CItem>(40), L"town");
    ASSERT_NE(item, nullptr);
    const auto drawsOfTheSword = [&] {
        dev->ClearRecording();
        Frames(1);
        std::vector<plat::gfx::DrawRecord> draws;
        for (const plat::gfx::DrawRecord& r : dev->Draws())
            if (r.state.Transform(plat::gfx::TransformState::World) == ToDeviceMatrix(item->worldMatrix))
                draws.push_back(r);
        return draws;
    };
    CurrentSceneSlot()->itemObjects.push_back(item);
    ASSERT_TRUE(AddObjectToScene(item));
    const size_t plain = drawsOfTheSword().size();
    ASSERT_GT(plain, 0u);

    d.overlayEffect = 55;
    d.overlayByteA = 1;
    d.overlayByteB = 2;
    d.overlayValue = 0.75f;
    d.overlayFlag = 3;
    const std::vector<plat::gfx::DrawRecord> glowing = drawsOfTheSword();
    ASSERT_GT(glowing.size(), plain);
    // The second draw comes with the type's glow values (the glow effect sets its own blending).
    EXPECT_EQ(g_GlowParams.effect, 55);
    EXPECT_FLOAT_EQ(g_GlowParams.strength, 0.75f);
    SetGlowParams({});
}

TEST_F(WorldFrameObjects, EmittersThatObjectsEffectsStartJoinTheSectorTheMatrixPassWalks) {
    WriteBoxModel("box", {-1, 0, -1}, {1, 2, 1});
    LoadCatalogues();
    MakeScene();
    LookFrom({0, 2, -10}, {0, 1, 0});
    // Template 50 starts a one-shot emitter at once on the owner's mesh; its move track gives it length.
    CRohozka* child = g_EffectTemplates[50].AddChild();
    child->meshSource = MeshSourceOwner;
    CRohozkaTrack* track = child->AddTrack(TrackEmitter);
    track->end = 1.0f;
    track->text = L"spark.t";
    child->AddTrack(TrackMove)->end = 1.0f;
    // Two boxes playing it in one sector, whose list is then full: the first emitter moves the list.
    std::vector<CGameObj*> boxes;
    for (float x : {4.0f, 6.0f}) {
        CGameObj* o = CreateGameObj(ObjName(L"box"), x, 0, 4, 0, 0, 0, 1.0f, L"town", kObjStatic);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(AddObjectToScene(o));
        o->SetEffectTemplate(50);
        boxes.push_back(o);
    }
    int32_t sorted = -1;
    ASSERT_TRUE(g_CurrentTerrain->FindSectorListAt(4.0f, 4.0f, sorted));
    const std::vector<CGameObj*>& list = g_CurrentTerrain->sortedLists[size_t(sorted)]->objects;
    ASSERT_EQ(list.size(), list.capacity());

    Frames(1);
    // Each box started its emitter into the scene, beside itself.
    const std::vector<CGameObj*>& emitters = CurrentSceneSlot()->emitters;
    ASSERT_EQ(emitters.size(), 2u);
    for (CGameObj* e : emitters) {
        EXPECT_EQ(static_cast<CParticleEmitter*>(e)->oneShot, 1);
        EXPECT_NE(std::find(list.begin(), list.end(), e), list.end());
    }
    EXPECT_EQ(list.size(), 4u);
    g_EffectTemplates[50].Reset();
}

TEST_F(WorldFrameObjects, TheCollisionCacheNamesOnlyStaticObjectsNotAPersonSharingAnId) {
    CObjModel solid;
    solid.collisionKind = 2; // collides with its own mesh, so the grid keeps its triangles
    WriteBoxModel("box", {-2, 0, -2}, {2, 1, 2}, solid);
    const float turned[3] = {0.0f, 0.0f, 0.0f};
    WritePersonModel("walker", 1.0f, turned);
    LoadCatalogues();
    CTerrain& terrain = MakeScene();
    LookFrom({0, 3, -10}, {0, 0, 0});
    g_PersonDefs[3].modelName = L"demo\\walker.mesh";
    const auto place = [](int32_t id, float x, float z) {
        CPerson* p = CreatePerson(3, id, x, z, 0.0f, L"town");
        EXPECT_NE(p, nullptr);
        if (!p) return p;
        p->stats.hits = 10; // standing: the frame sets only the living on the ground
        p->Allocate();
        EXPECT_TRUE(MoveObjectInSectorGrid(p, x, z));
        return p;
    };
    // The scene's box, id 7, goes into the cache the entry writes.
    CGameObj* box = CreateGameObj(ObjName(L"box"), 0, 0, 0, 0, 0, 0, 1.0f, L"town", kObjStatic);
    ASSERT_NE(box, nullptr);
    box->objectId = 7;
    ASSERT_TRUE(AddObjectToScene(box));
    ASSERT_TRUE(g_CollOctree.CreateFromTerrain(&terrain));
    ASSERT_FALSE(LoadCollisionCache(L"town", terrain));
    // The box is gone when the cache is next read, and a person with its id stands in the scene.
    RemoveObjectFromScene(box, false);
    CPerson* namesake = place(7, 10.0f, 10.0f);
    ASSERT_TRUE(LoadCollisionCache(L"town", terrain));
    size_t records = 0;
    for (const SCollGridCell& cell : g_CollOctree.cells)
        for (const SCollCell& r : cell.records) {
            ++records;
            EXPECT_EQ(r.object, nullptr);
        }
    ASSERT_GT(records, 0u);
    // The person leaves for good; the frames ask the grid for the ground under another one standing
    // where the box stood.
    RemoveObjectFromScene(namesake, false);
    place(8, 0.5f, 0.5f);
    g_ManagedMeshes.LoadAll();
    Frames(2);
}

TEST_F(WorldFrameObjects, APersonLeavingInItsOwnUpdateDoesNotMakeTheNextOneMissItsTurn) {
    const float turned[3] = {0.0f, 0.0f, 0.0f};
    WritePersonModel("walker", 1.0f, turned);
    LoadCatalogues();
    MakeScene();
    LookFrom({0, 3, -10}, {0, 0, 0});
    g_PersonDefs[3].modelName = L"demo\\walker.mesh";
    std::vector<CPerson*> persons;
    for (int32_t id : {20, 21}) {
        CPerson* p = CreatePerson(3, id, float(id - 20) * 4.0f, 2.0f, 0.0f, L"town");
        ASSERT_NE(p, nullptr);
        p->stats.hits = 10;
        p->Allocate();
        ASSERT_TRUE(MoveObjectInSectorGrid(p, p->transform.position.x, p->transform.position.z));
        persons.push_back(p);
    }
    // The first ends a walk half a unit long this frame and leaves the scene, as a script asked.
    CPersonAI& ai = persons[0]->ai;
    ai.mode = kAIWalk;
    ai.hasPath = 1;
    ai.path = {{0.5f, 2.0f}};
    ai.removeAfterGoto = true;
    // A person outside the party is fed by its update: that shows the second one had its turn.
    persons[1]->stats.food = 0;
    Frames(1);
    EXPECT_EQ(std::find(g_ScenePersons.begin(), g_ScenePersons.end(), persons[0]), g_ScenePersons.end());
    EXPECT_EQ(persons[1]->stats.food, 100);
}

TEST_F(WorldFrameObjects, WithoutAWalkMapTheCameraStopsAtTheTerrainsWalkRectangle) {
    PathFinderStartup();
    dir.Mkdir("data/1Scenes/town");
    MakeScene(64.0f, 2);
    // The scene's terrain from its file: the loader lays the walk-map rectangle over x and z -32..32.
    CTerrain flat;
    ASSERT_EQ(flat.Create(64.0f, 64.0f, 2, 9, 0.0f, nullptr, 5), 0);
    flat.halfX = flat.halfZ = 32.0f;
    ASSERT_EQ(flat.Save(plat::fs::FromNative(dir.Path() + "/data/1Scenes/town/00.Terrain.bin")), 1);
    ASSERT_EQ(g_CurrentTerrain->Load(L"00.Terrain.bin"), 0);
    g_PathFinder.LoadFromFile(L"..\\data\\1Scenes\\town\\map.bmp"); // there is none
    ASSERT_FALSE(g_PathFinder.HasGrid());
    const auto stepFrom = [&](float x) {
        g_Camera.eye = g_Camera.target = {x, 1.6f, -20.0f};
        g_Camera.target.z += 1.0f;
        g_Camera.wantedEye = g_Camera.eye;
        g_Camera.wantedTarget = g_Camera.target;
        Frames(1);
        return g_Camera.eye.x;
    };
    EXPECT_NEAR(stepFrom(0.3f), 0.3f, 1e-4f); // open ground
    EXPECT_GT(stepFrom(-31.9f), -31.2f);      // pushed back from the rectangle's edge
    PathFinderShutdown();
}

TEST_F(WorldFrameObjects, ThePointerIsOverTheWorldInsideTheBackBuffer) {
    struct Case {
        int32_t x, y;
        bool over;
    };
    // The two pixels past the right and bottom edges still count; the third does not.
    const Case cases[] = {{g_ScreenWidth / 2, g_ScreenHeight / 2, true},
                          {g_ScreenWidth + 1, g_ScreenHeight + 1, true},
                          {g_ScreenWidth + 2, 0, false},
                          {0, g_ScreenHeight + 2, false}};
    for (const Case& c : cases) {
        g_MouseX = c.x;
        g_MouseY = c.y;
        EXPECT_EQ(IsPointerOverWorld(), c.over) << c.x << "," << c.y;
    }
    g_MouseX = g_MouseY = 0;
}

TEST_F(WorldFrameObjects, TheShadowOverlayHalfDarkensThePixelsTheStencilMarked) {
    dev->ClearRecording();
    DrawShadowOverlay();
    ASSERT_EQ(dev->Draws().size(), 1u);
    const plat::gfx::DrawRecord& r = dev->Draws()[0];
    namespace gfx = plat::gfx;
    EXPECT_EQ(r.type, gfx::PrimitiveType::TriangleStrip);
    EXPECT_EQ(r.primitiveCount, 2u);
    EXPECT_EQ(r.state.Rs(gfx::RS::ZEnable), 0u);
    EXPECT_EQ(r.state.Rs(gfx::RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(r.state.Rs(gfx::RS::SrcBlend), gfx::blend::SrcAlpha);
    EXPECT_EQ(r.state.Rs(gfx::RS::DestBlend), gfx::blend::InvSrcAlpha);
    EXPECT_EQ(r.state.Rs(gfx::RS::StencilEnable), 1u);
    EXPECT_EQ(r.state.Rs(gfx::RS::StencilRef), 1u);
    EXPECT_EQ(r.state.Rs(gfx::RS::StencilFunc), gfx::cmp::LessEqual);
    EXPECT_EQ(r.state.Rs(gfx::RS::StencilPass), gfx::stencilop::Keep);
    // The four corners of the back buffer, half-transparent black.
    ASSERT_EQ(r.VertexCount(), 4u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (uint32_t v = 0; v < 4; ++v) {
        const float x = r.VertexFloat(v, gfx::declusage::PositionT, 0, 0);
        const float y = r.VertexFloat(v, gfx::declusage::PositionT, 0, 1);
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
        maxY = std::max(maxY, y);
        EXPECT_EQ(r.VertexColor(v), 0x7F000000u);
    }
    EXPECT_EQ(minX, 0.0f);
    EXPECT_EQ(minY, 0.0f);
    EXPECT_EQ(maxX, float(g_ScreenWidth));
    EXPECT_EQ(maxY, float(g_ScreenHeight));
}

class WorldFrameWater : public WorldFrameObjects {
protected:
    void SetUp() override {
        WorldFrameObjects::SetUp();
        dev->SetPixelShaderVersion(1, 4);
        dev->GetDeviceCaps(g_DeviceCaps);
        ASSERT_TRUE(CreateRenderTargets(0));
        savedGlow = g_Glow;
        g_Glow = true; // both passes run whether water is in view or not
        ASSERT_EQ(g_TrailBatch.CreateBuffer(), S_OK);
        settings.refractionOn = settings.reflectionOn = true;
        settings.refractionNear = settings.reflectionNear = 0.5f;
        settings.refractionFar = settings.reflectionFar = 2000.0f;
        settings.fovDivisor = 4;
    }
    void TearDown() override {
        g_TrailBatch.Release();
        ReleaseRenderTargets();
        g_Glow = savedGlow;
        g_ReflectionMatrix = MatrixIdentity();
        WorldFrameObjects::TearDown();
    }
    // The water passes and the main scene pass, as the frame draws them: draws per target.
    struct SDrawn {
        size_t refraction = 0, reflection = 0, main = 0;
    };
    template <class Pick> SDrawn DrawScene(Pick pick) {
        dev->ClearRecording();
        RenderWaterPasses(settings, [] { RenderScenePass(); });
        RenderScenePass();
        SDrawn drawn;
        for (const plat::gfx::DrawRecord& r : dev->Draws()) {
            if (!pick(r)) continue;
            if (g_pRefractSurface && r.renderTarget == g_pRefractSurface->Id())
                ++drawn.refraction;
            else if (g_pReflectSurface && r.renderTarget == g_pReflectSurface->Id())
                ++drawn.reflection;
            else
                ++drawn.main;
        }
        return drawn;
    }
    SWaterPassSettings settings;
    bool savedGlow = false;
};

TEST_F(WorldFrameWater, TheReflectionPassSeesTheMirroredTerrain) {
    CTerrain& terrain = MakeScene(64.0f, 2);
    LookFrom({0, 20, -40}, {0, 0, 0});
    terrain.RefreshSectors();
    const auto terrainDraw = [](const plat::gfx::DrawRecord& r) {
        return r.call == plat::gfx::Call::DrawIndexedPrimitive;
    };
    // The mirror of a surface far below: the mirrored ground lies out of view, the ground itself in view.
    g_ReflectionMatrix = WaterReflectionMatrix(-500.0f);
    const SDrawn drawn = DrawScene(terrainDraw);
    EXPECT_GT(drawn.main, 0u);
    EXPECT_GT(drawn.refraction, 0u);
    EXPECT_EQ(drawn.reflection, 0u);
    // Afterwards the sectors are those of the normal view again.
    int32_t visible = 0;
    for (const STerrainSector& s : terrain.sectors)
        visible += s.visible;
    EXPECT_EQ(visible, 4);
}

TEST_F(WorldFrameWater, WeaponTrailsDrawOnlyIntoTheMainPicture) {
    MakeScene(64.0f, 2);
    LookFrom({0, 2, -10}, {0, 1, 0});
    g_TrailBatch.Reset();
    CTrail trail;
    for (int i = 0; i < 4; ++i)
        trail.AddPair({float(i), 1, 0}, {float(i), 2, 0}, 1.0f);
    trail.Build(0);
    ASSERT_GE(g_TrailBatch.count, 7);
    const uint64_t batch = g_TrailBatch.buffer->Id();
    const auto trailDraw = [batch](const plat::gfx::DrawRecord& r) { return r.streamIds[0] == batch; };
    const SDrawn drawn = DrawScene(trailDraw);
    EXPECT_EQ(drawn.refraction, 0u);
    EXPECT_EQ(drawn.reflection, 0u);
    EXPECT_EQ(drawn.main, 1u);
}

} // namespace
