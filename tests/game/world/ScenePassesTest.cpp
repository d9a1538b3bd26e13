/*
 * Checks the scene passes: the order in which the sky, terrain, sector objects, trees, effects and
 * shadows are drawn, how the sector ranges are cut to the terrain, the fog and alpha state objects
 * draw under, the sky's turn, emitter removal, placing persons on the ground, world picking and
 * drawing mesh normals. Probe objects and the hooks installed in SetUp append to one global log,
 * each entry stamped with the recording device's draw count, so a test can check both the order of
 * calls and whether the device drew between two of them. SetUp builds a 2 x 2 sector scene with
 * the eye looking along +z, and TearDown puts back every shared global the tests change.
 * ScenePickTest adds helpers that create boxes, persons and items and place them in the sorted
 * list of the sector under them.
 */
#include "WorldFixture.h"

#include "engine/core/ControlCore.h"
#include "game/core/BattleStatus.h"
#include "game/ui/UI_Window.h"
#include "game/world/ScenePasses.h"
#include "game/world/SectorObjects.h"
#include "game/world/Weather.h"
#include "platform/mesh/Mesh.h"

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace worldtest;

// What the passes drew and called, in order, with the device's draw count at each entry.
struct SPassEvent {
    std::string what;
    size_t deviceDraws = 0;
};
// Cleared in each SetUp; the hooks are lambdas without captures, so they reach the log only
// through these globals.
std::vector<SPassEvent> g_PassLog;
// Null outside a test; LogPass then stamps each entry with a draw count of 0.
plat::gfx::RecordingDevice* g_PassDevice = nullptr;

void LogPass(const std::string& what) {
    // The draw count at each entry lets a test see that the device drew between two entries, as
    // the terrain check does between the sky and the first object.
    g_PassLog.push_back({what, g_PassDevice ? g_PassDevice->Draws().size() : 0});
}

// An object that records its drawing instead of drawing a mesh.
template <class Base> class TProbe : public Base {
public:
    // Prefix of every log entry this probe writes, as "tag/pass" for a draw and "update tag" for
    // an update.
    std::string tag;
    // The kind comes from the caller, so one probe type can stand in for a sky, an emitter or a
    // static object.
    explicit TProbe(std::string t, int32_t kind) : tag(std::move(t)) {
        this->kind = kind;
        this->visible = 1;
    }
    // Besides logging, captures the alpha reference and the fog switch current at the moment of
    // drawing, so a test can inspect the state the pass set up around objects.
    HRESULT Render(int32_t pass) override {
        this->model.drawnThisFrame = 1;
        LogPass(tag + "/" + std::to_string(pass));
        alphaRef = g_AlphaRef;
        if (g_PassDevice) g_PassDevice->GetRenderState(plat::gfx::RS::FogEnable, fogAtDraw);
        return 0;
    }
    int32_t alphaRef = 0;
    uint32_t fogAtDraw = 0;
    // The returned value decides whether the object is finished; the emitter test shows that true
    // removes it from its scene slot in the same update.
    bool Update() override {
        LogPass("update " + tag);
        return finishes;
    }
    bool finishes = false;
};
using CProbe = TProbe<CGameObj>;
using CPersonProbe = TProbe<CPerson>;

class ScenePassesTest : public WorldTest {
protected:
    CTerrain* terrain = nullptr;

    void SetUp() override {
        WorldTest::SetUp();
        ResetWindowSystem(); // picking waits while a window is open: none is left from an earlier test
        g_PassLog.clear();
        g_PassDevice = dev.get();
        // Set before GetDeviceCaps, so the caps copied into g_DeviceCaps carry this shader
        // version.
        dev->SetPixelShaderVersion(1, 1);
        dev->GetDeviceCaps(g_DeviceCaps);
        WriteBoxModel("box", {-1, 0, -1}, {1, 2, 1});
        LoadCatalogues();
        terrain = &MakeScene(64.0f, 2); // four sectors 32 units wide, x and z from -32 to 32
        // Eye at z = -10 and height 1.5, looking along +z; Look also re-sorts the sectors for this
        // eye.
        Look({0, 1.5f, -10}, {0, 1.5f, 10});
        // Reset before installing the hooks, so no hook another test installed stays active.
        g_ScenePassHooks = SScenePassHooks();
        g_ScenePassHooks.drawTreeBatch = [](CSectorObjects& s) {
            LogPass("trees " + std::to_string(s.sectorIndex));
        };
        g_ScenePassHooks.updateTreeBatch = [](CSectorObjects& s) {
            LogPass("update trees " + std::to_string(s.sectorIndex));
        };
        g_ScenePassHooks.drawSceneEffects = [](bool normal, bool weather) {
            LogPass(std::string("effects") + (normal ? " normal" : "") + (weather ? " weather" : ""));
        };
        g_ScenePassHooks.renderPersonShadowMesh = [](CPerson& p) {
            LogPass("shadow " + static_cast<CPersonProbe&>(p).tag);
        };
        // Picking reads the mouse position, so every test starts from the same 320, 240.
        g_MouseX = 320;
        g_MouseY = 240;
    }
    // Restores the shared globals the tests change; 5, 5 and 20 are the sector count defaults the
    // range test names.
    void TearDown() override {
        g_ScenePassHooks = SScenePassHooks();
        g_NearSectorCount = 5;
        g_DetailSectorCount = 5;
        g_BillboardSectorEnd = 20;
        g_SkyAngle = 0.0f;
        g_Weather = CWeather();
        g_FogEnabled = 0;
        g_bClickTaken = false;
        g_PassDevice = nullptr;
        ResetWindowSystem();
        WorldTest::TearDown();
    }
    // Updates the view matrix in the game and on the device, then re-sorts the sector lists;
    // without the refresh sortedLists would keep the order of the previous eye.
    void Look(const SVec3& eye, const SVec3& target) {
        LookFrom(eye, target);
        dev->SetTransform(plat::gfx::TransformState::View, ToDeviceMatrix(g_matView));
        terrain->RefreshSectors();
    }
    // A probe in the sector list at sorted position i (the list owns it).
    CProbe* ProbeInSorted(size_t i, const std::string& tag) {
        auto* p = new CProbe(tag, kObjStatic);
        terrain->sortedLists[i]->objects.push_back(p);
        return p;
    }
    std::vector<std::string> Log() const {
        std::vector<std::string> out;
        for (const SPassEvent& e : g_PassLog)
            out.push_back(e.what);
        return out;
    }
    // Turns a sorted position into the sector index the tree hooks log, so expected entries can be
    // written by position.
    static std::string Sector(size_t sorted) {
        return std::to_string(g_CurrentTerrain->sortedLists[sorted]->sectorIndex);
    }
};

TEST_F(ScenePassesTest, TheScenePassDrawsSkyTerrainNearObjectsTreesAndBlendedPartsInOrder) {
    ASSERT_EQ(terrain->sortedLists.size(), 4u);
    g_SceneSlots[0].sky = new CProbe("sky", kObjSky);
    ProbeInSorted(0, "s0");
    ProbeInSorted(1, "s1");
    ProbeInSorted(2, "s2");
    ProbeInSorted(3, "s3");
    auto* person = new CPersonProbe("p0", kObjPerson);
    g_AllPersons.push_back(person);
    terrain->sortedLists[0]->objects.push_back(person);
    CProbe animated("anim", kObjStatic);
    g_AnimatedObjects.push_back(&animated);
    // Near 2, detail 1, billboard end 3: objects of sorted positions 0 and 1 are drawn, trees of
    // positions 1 and 2, and positions 2 and 3 draw no objects.
    g_NearSectorCount = 2;
    g_DetailSectorCount = 1;
    g_BillboardSectorEnd = 3;

    // Kept to check that the sky's own far plane is put back after it draws.
    const float sceneFar = g_FarPlane;
    BuildSectorDrawOrder();
    RenderScenePass();

    const std::vector<std::string> log = Log();
    // Within sector 0 the draw tree orders the object and the person; both come before sector 1.
    ASSERT_EQ(log.size(), 13u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "sky/0");
    std::vector<std::string> first(log.begin() + 1, log.begin() + 3);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"p0/0", "s0/0"}));
    // After the sector-0 pair: sorted 1 in pass 0, the animated object in both passes, trees for
    // positions 1 up to 3, then pass 1 from sorted 1 back to sorted 0, the effects, and the
    // person's shadow last. The "?" slots are the sector-0 pair again, whose order the draw tree
    // picks.
    const std::vector<std::string> rest(log.begin() + 3, log.end());
    const std::vector<std::string> want = {
        "s1/0", "anim/0", "anim/1", "trees " + Sector(1),     "trees " + Sector(2),
        "s1/1", "?",      "?",      "effects normal weather", "shadow p0"};
    ASSERT_EQ(rest.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != "?") {
            EXPECT_EQ(rest[i], want[i]) << i;
        }
    // Positions 6 and 7 of rest are the two "?" slots, checked as a set.
    std::vector<std::string> last(rest.begin() + 6, rest.begin() + 8);
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<std::string>{"p0/1", "s0/1"}));
    // The terrain drew between the sky and the objects.
    EXPECT_GT(g_PassLog[1].deviceDraws, g_PassLog[0].deviceDraws);
    // The sky's far plane of 1200 does not outlive the sky.
    EXPECT_FLOAT_EQ(g_FarPlane, sceneFar);

    // The water passes draw no shadow meshes and hand the effects the pass they are in.
    g_PassLog.clear();
    g_RenderPass = 1;
    RenderScenePass();
    g_RenderPass = 0;
    EXPECT_EQ(Log().back(), "effects weather");
    // The animated probe lives on the stack and leaves scope, so it must not stay in the global
    // list.
    g_AnimatedObjects.clear();
}

TEST_F(ScenePassesTest, SectorRangesAreCutToTheTerrainsSectors) {
    for (size_t i = 0; i < 4; ++i)
        ProbeInSorted(i, "s" + std::to_string(i));
    // Traced on 4 sectors: {5, 5, 20} becomes {4, 4, 4}; {-3, 9, 2} becomes {0, 4, 2}, a negative
    // near count rising to 0, detail falling to 4, and an end below detail kept as it is.
    struct Case {
        int32_t nearCount, detail, end;
        SSectorRanges want;
    } cases[] = {
        {5, 5, 20, {4, 4, 4}}, // the defaults on a 2 x 2 terrain
        {1, 2, 3, {1, 2, 3}},
        {-3, 9, 2, {0, 4, 2}},
    };
    for (const Case& c : cases) {
        g_NearSectorCount = c.nearCount;
        g_DetailSectorCount = c.detail;
        g_BillboardSectorEnd = c.end;
        const SSectorRanges r = CurrentSectorRanges();
        EXPECT_EQ(r.nearCount, c.want.nearCount);
        EXPECT_EQ(r.detailCount, c.want.detailCount);
        EXPECT_EQ(r.billboardEnd, c.want.billboardEnd);
    }

    // With the defaults every sector's objects are drawn in both passes and the billboard band is empty.
    g_NearSectorCount = 5;
    g_DetailSectorCount = 5;
    g_BillboardSectorEnd = 20;
    // Order of a frame: build the draw order, update, then draw. Four probes drawn once per pass
    // give four "/0" and four "/1" entries.
    BuildSectorDrawOrder();
    UpdateSceneObjects();
    RenderScenePass();
    std::vector<std::string> log = Log();
    for (const std::string& e : log)
        EXPECT_EQ(e.find("trees"), std::string::npos) << e;
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.ends_with("/0"); }),
              4);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.ends_with("/1"); }),
              4);

    // Objects of the sixth and later sectors are neither updated nor drawn; here the third is the cut.
    g_PassLog.clear();
    // Tags name sorted positions, so with a near count of 2 the first sector cut is s2.
    g_NearSectorCount = 2;
    BuildSectorDrawOrder();
    RenderScenePass();
    log = Log();
    EXPECT_EQ(std::find(log.begin(), log.end(), "s2/0"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "s1/0"), log.end());

    // In a battle every sector is drawn, without animated objects or billboard trees.
    g_PassLog.clear();
    // In a battle the draw trees are rebuilt for every sector list directly instead of through
    // BuildSectorDrawOrder; all four sectors draw although the near count is still 2, and no trees
    // appear although the billboard end lies past the detail count.
    g_pBattleStatus->state = 1;
    g_BillboardSectorEnd = 4;
    g_DetailSectorCount = 0;
    for (auto& list : terrain->sectorLists)
        list->BuildDrawTree();
    RenderScenePass();
    log = Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.ends_with("/0"); }),
              4);
    for (const std::string& e : log)
        EXPECT_EQ(e.find("trees"), std::string::npos) << e;

    // Once the battle gives the sector counts back it is still running for a few frames: only the trees
    // built in this frame are drawn, never the far sectors' trees of the battle's frames (whose objects
    // may be gone by now).
    g_PassLog.clear();
    g_NearSectorCount = 1;
    // The battle state is still 1 while the draw order is rebuilt for one near sector.
    BuildSectorDrawOrder();
    RenderScenePass();
    log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "s0/0"), log.end());
    for (const char* far : {"s1/0", "s2/0", "s3/0", "s1/1", "s2/1", "s3/1"})
        EXPECT_EQ(std::find(log.begin(), log.end(), far), log.end()) << far;
    // Leaves no battle running for later tests.
    g_pBattleStatus->state = 0;
}

TEST_F(ScenePassesTest, ObjectsDrawUnderTheWeathersFogAndTheirOwnAlphaReference) {
    CProbe* probe = ProbeInSorted(0, "s0");
    // With the weather's fog on, the probe must see fog enabled when it draws, and the fog must be
    // off again afterwards.
    g_FogEnabled = 1;
    g_FogColor = 0xFF808080u;
    g_FogStart = 20.0f;
    g_FogEnd = 300.0f;
    BuildSectorDrawOrder();
    RenderScenePass();
    EXPECT_EQ(probe->fogAtDraw, 1u);
    EXPECT_EQ(probe->alphaRef, g_AlphaRefBase + 10);
    uint32_t state = 0;
    dev->GetRenderState(plat::gfx::RS::FogEnable, state);
    EXPECT_EQ(state, 0u) << "fog is off after the objects";
    dev->GetRenderState(plat::gfx::RS::FogEnd, state);
    // The device keeps float render states as their bits, so FogEnd is read back through bit_cast.
    EXPECT_EQ(std::bit_cast<float>(state), 300.0f);

    // The map view draws without the weather's fog and touches no fog state.
    g_Camera.mode = 5;
    // Fog is switched on beforehand, so finding 1 afterwards shows the map view pass did not write
    // the fog switch.
    dev->SetRenderState(plat::gfx::RS::FogEnable, 1);
    RenderScenePass();
    dev->GetRenderState(plat::gfx::RS::FogEnable, state);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(Log().back(), "effects normal") << "nor the weather's emitters";
}

TEST_F(ScenePassesTest, TheSkyTurnsInTheNormalPassOnlyAndWraps) {
    auto* sky = new CProbe("sky", kObjSky);
    g_SceneSlots[0].sky = sky;
    g_Weather.skyTurnSpeed = 10.0f;
    g_Weather.currentSkyColorA = 0xFF0000FFu;
    g_Weather.blend = 0.25f;
    g_FrameTime = 0.05f;
    // With a turn speed of 10 and a frame time of 0.05 the angle grows by 0.5: 359.9 becomes
    // 360.4, which wraps to 0.4 degrees, and the yaw holds the same angle in radians.
    g_SkyAngle = 359.9f;
    const float sceneFar = g_FarPlane;
    DrawSky(g_SceneSlots[0]);
    EXPECT_NEAR(g_SkyAngle, 0.4f, 1e-3f);
    EXPECT_NEAR(sky->transform.yaw, 0.4f * kPi / 180.0f, 1e-5f);
    EXPECT_FLOAT_EQ(sky->transform.position.z, -10.0f) << "the sky stands at the eye";
    EXPECT_EQ(sky->model.inReflection, 1);
    EXPECT_EQ(sky->model.secondColor, 0xFF0000FFu) << "the weather's sky colours";
    EXPECT_FLOAT_EQ(sky->model.secondColorF[2], 1.0f);
    float blend[4] = {};
    dev->GetVertexShaderConstantF(52, blend, 1);
    // A weather blend of 0.25 reaches the vertex shader constant as 0.75.
    EXPECT_FLOAT_EQ(blend[0], 0.75f);
    // Frame time is still 0.05 in these passes, so an unchanged angle shows only pass 0 turns the
    // sky.
    for (int pass : {1, 2}) {
        g_RenderPass = pass;
        DrawSky(g_SceneSlots[0]);
        EXPECT_NEAR(g_SkyAngle, 0.4f, 1e-3f) << pass;
    }
    g_RenderPass = 0;
    // Put back so no later test turns the sky.
    g_FrameTime = 0.0f;
    // The sky is drawn under a far plane of 1200; the scene's own is put back afterwards.
    EXPECT_FLOAT_EQ(g_FarPlane, sceneFar);
}

TEST_F(ScenePassesTest, FinishedEmittersLeaveTheSceneTheFrameTheyFinish) {
    auto* done = new CProbe("done", kObjEmitter);
    done->finishes = true;
    auto* running = new CProbe("running", kObjEmitter);
    // Emitters added to the scene land in slot 0's emitter list, updated in the order they were
    // added.
    ASSERT_TRUE(AddObjectToScene(done));
    ASSERT_TRUE(AddObjectToScene(running));
    ASSERT_EQ(g_SceneSlots[0].emitters.size(), 2u);
    UpdateSceneObjects();
    EXPECT_EQ(Log(), (std::vector<std::string>{"update done", "update running"}));
    ASSERT_EQ(g_SceneSlots[0].emitters.size(), 1u);
    // The finished emitter is gone after a single update; the running one keeps its place.
    EXPECT_EQ(g_SceneSlots[0].emitters[0], running);
}

TEST_F(ScenePassesTest, DeadPersonsStayWhereTheyAreAndTheLivingStandOnTheGround) {
    auto* alive = new CPerson();
    auto* dead = new CPerson();
    for (CPerson* p : {alive, dead}) {
        p->transform.position = {3.0f, 7.0f, 3.0f};
        g_AllPersons.push_back(p);
        g_ScenePersons.push_back(p);
    }
    // The living person is lifted by its height offset above the ground at (3, 3): a y of 0.5
    // after placing means the ground there is at 0.
    alive->ai.heightOffsetOn = 1;
    alive->ai.heightOffset = 0.5f;
    // Static so the captureless hook can name the dead person.
    static CPerson* deadOne = nullptr;
    deadOne = dead;
    g_ScenePassHooks.personAlive = [](const CPerson& p) { return &p != deadOne; };
    PlacePersonsOnTerrain();
    EXPECT_FLOAT_EQ(alive->transform.position.y, 0.5f);
    EXPECT_EQ(alive->transform.changed, 1);
    // The dead person keeps its y of 7 instead of dropping to the ground.
    EXPECT_FLOAT_EQ(dead->transform.position.y, 7.0f);
}

class ScenePickTest : public ScenePassesTest {
protected:
    CGameObj* Box(float x, float z) {
        CGameObj* o = CreateGameObj(ObjName(L"box"), x, 0, z, 0, 0, 0, 2.0f, L"town", kObjStatic);
        o->UpdateWorldMatrix();
        return o;
    }
    CPerson* PersonAt(float x, float z, int32_t partySlot) {
        auto* p = new CPerson();
        p->InitFromName(ObjName(L"box"), x, 0, z, 0, 0, 0, 2.0f, kObjPerson);
        // A picking cylinder of radius 1; a party slot of -1 marks a person outside the party.
        p->model.cylinderRadius = 1.0f;
        p->partySlot = partySlot;
        p->UpdateWorldMatrix();
        g_AllPersons.push_back(p);
        return p;
    }
    CGameObj* ItemAt(float x, float z, int32_t availability) {
        CGameObj* o = CreateItemObject(x, 0, z, 0, 0, 0, std::make_unique<CItem>(3), L"town");
        o->availability = availability;
        o->UpdateWorldMatrix();
        return o;
    }
    // Finds the sector under the object, puts it in the sorted list at that position and sets its
    // distance from the eye, as the passes would before picking.
    void Place(CGameObj* o) {
        int32_t pos = -1;
        ASSERT_TRUE(terrain->FindSectorListAt(o->transform.position.x, o->transform.position.z, pos));
        terrain->sortedLists[size_t(pos)]->objects.push_back(o);
        o->cameraDistance = Length(o->transform.position - g_Camera.eye);
    }
    // A wall of the collision grid across the view, 3 units ahead of the eye.
    void BuildWall() {
        CObjModel wallModel;
        wallModel.collisionKind = 2;
        WriteBoxModel("wall", {-3, 0, -0.5f}, {3, 4, 0.5f}, wallModel);
        LoadCatalogues();
        // Placed at z = -6.5, between the eye at -10 and the picked objects at -5.
        CGameObj* wall = CreateGameObj(ObjName(L"wall"), 0, 0, -6.5f, 0, 0, 0, 4.0f, L"town", kObjStatic);
        ASSERT_NE(wall, nullptr);
        ASSERT_TRUE(AddObjectToScene(wall));
        // The wall must be in the scene and allocated before its sector's objects go into the
        // collision grid built from the terrain.
        wall->Allocate();
        ASSERT_TRUE(g_CollOctree.CreateFromTerrain(g_CurrentTerrain));
        g_CollOctree.AddTerrainObjects(*g_CurrentTerrain);
    }
};

TEST_F(ScenePickTest, WorldHoverCases) {
    g_ItemDefs[3].modelName = g_DataRoot + L"1ObjectsOnScene\\box.mesh";
    g_ItemDefs[3].groundScale = 2.0f; // the box keeps its 2 units of height
    // Each object stands at (0, -5), 5 units ahead of the eye; availability 1 and 0 are picked, 3
    // is not. Behind the wall a person is hidden but an item is still picked.
    struct Case {
        const char* what;
        int kind; // 0 person, 1 party member, 2 item
        int32_t availability;
        bool wall; // the wall stands from this case on
        bool picked;
    } cases[] = {
        {"a townsman", 0, 0, false, true},
        {"a party member outside a battle", 1, 0, false, false},
        {"an item lying ready", 2, 1, false, true},
        {"an item still counting down", 2, 3, false, false},
        {"a person behind a wall", 0, 0, true, false},
        {"an item behind a wall", 2, 0, true, true},
    };
    for (const Case& c : cases) {
        // The wall is built once, at the first case that wants it, and stays for every later case.
        if (c.wall && !g_CollOctree.HasTable()) BuildWall();
        CGameObj* o = c.kind == 2 ? ItemAt(0, -5, c.availability) : PersonAt(0, -5, c.kind == 1 ? 1 : -1);
        Place(o);
        UpdateHoverObject();
        EXPECT_EQ(g_HoverObject == o, c.picked) << c.what;
        if (c.picked) {
            EXPECT_EQ(o->hovered, 1) << c.what;
        }
        // Next case: the object leaves the scene.
        RemoveObjectFromAllSectors(o);
        for (auto& list : terrain->sectorLists)
            std::erase(list->objects, o);
        UpdateHoverObject();
        EXPECT_EQ(o->hovered, 0) << c.what;
        // Persons are not destroyed here; they stay in g_AllPersons.
        if (o->kind != kObjPerson) {
            CGameObj* slot = o;
            DestroyGameObj(slot);
        }
    }

    // An item farther than 5.5 is out of reach; a clicked-away frame or a dragged item picks nothing.
    g_CollOctree.Destroy();
    CGameObj* far = ItemAt(0, -2, 0);
    Place(far);
    EXPECT_EQ(PickSceneObject(kPickWorld), nullptr);
    CPerson* p = PersonAt(0, -5, -1);
    Place(p);
    EXPECT_EQ(PickSceneObject(kPickWorld), p);
    g_bClickTaken = true;
    EXPECT_EQ(PickSceneObject(kPickWorld), nullptr);
    g_bClickTaken = false;
    g_ItemDrag.dragging = true;
    g_HoverObject = far;
    UpdateHoverObject();
    EXPECT_EQ(g_HoverObject, far) << "nothing changes while an item is dragged";
    g_ItemDrag.dragging = false;

    // An eye over no sector picks nothing.
    Look({0, 1.5f, -40}, {0, 1.5f, 10});
    EXPECT_EQ(PickSceneObject(kPickWorld), nullptr);
}

TEST_F(ScenePickTest, ScriptedObjectsOnlyWithinFortyUnits) {
    Look({0, 1.5f, -30}, {0, 1.5f, 30});
    CGameObj* nearOne = Box(0, 5); // 35 from the eye
    nearOne->triggerId = 4;
    nearOne->model.cylinderRadius = 1.0f;
    Place(nearOne);
    // A nonzero triggerId makes an object a candidate for a scripted pick.
    EXPECT_EQ(PickSceneObject(kPickScripted), nearOne);
    // Cleared so the only scripted candidate left is the far box, which lies beyond 40 and is not
    // picked.
    nearOne->triggerId = 0;
    CGameObj* farOne = Box(0, 15); // 45 from the eye
    farOne->triggerId = 5;
    farOne->model.cylinderRadius = 1.0f;
    Place(farOne);
    EXPECT_EQ(PickSceneObject(kPickScripted), nullptr);
    // Mode 1 takes any object with an id; an unknown mode nothing.
    nearOne->objectId = 77;
    EXPECT_EQ(PickSceneObject(kPickWithId), nearOne);
    EXPECT_EQ(PickSceneObject(9), nullptr);
}

TEST_F(ScenePassesTest, MeshNormalsDrawAsGreenLinesFromTheirVertices) {
    std::shared_ptr<plat::mesh::Mesh> bare, lit;
    ASSERT_EQ(plat::mesh::Mesh::Create(1, 3, 0, plat::gfx::fvf::XYZ, nullptr, bare), S_OK);
    const size_t before = dev->Draws().size();
    // A mesh without normals gives no lines and adds no draw.
    EXPECT_EQ(DrawMeshNormals(*bare), 0u);
    EXPECT_EQ(dev->Draws().size(), before);

    ASSERT_EQ(plat::mesh::Mesh::Create(1, 3, 0, plat::gfx::fvf::XYZ | plat::gfx::fvf::Normal, nullptr, lit),
              S_OK);
    // Six floats per vertex, position then normal.
    const float vertices[3][6] = {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 0, 0}, {0, 0, 2, 0, 0, -1}};
    std::memcpy(lit->Vertices().data(), vertices, sizeof vertices);
    EXPECT_EQ(DrawMeshNormals(*lit, 0.5f), 3u);
    ASSERT_EQ(dev->Draws().size(), before + 1);
    const plat::gfx::DrawRecord& draw = dev->Draws().back();
    EXPECT_EQ(draw.type, plat::gfx::PrimitiveType::LineList);
    ASSERT_EQ(draw.primitiveCount, 3u);
    // Each line runs from the vertex to the vertex plus 0.5 times its normal: (1,0,0) with normal
    // (1,0,0) ends at (1.5,0,0), and (0,0,2) with normal (0,0,-1) ends at (0,0,1.5).
    const float ends[6][3] = {{0, 0, 0}, {0, 0.5f, 0}, {1, 0, 0}, {1.5f, 0, 0}, {0, 0, 2}, {0, 0, 1.5f}};
    for (uint32_t v = 0; v < 6; ++v) {
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(draw.VertexFloat(v, plat::gfx::declusage::Position, 0, k), ends[v][k]) << v;
        // All six line ends carry the same green, drawn as one line list.
        EXPECT_EQ(draw.VertexColor(v), 0xFF00FF00u);
    }
}

} // namespace
