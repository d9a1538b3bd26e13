/*
 * Tests for world game objects built on the world fixture: creating them from model files, saving
 * models back, deriving grass, water and tree flags from names, reading current and older binary
 * records, picking a LOD by camera distance, building world matrices, item objects, channel
 * animation, the timer, visibility, ray hits and rendering. Each test drives a CGameObj through
 * its public calls and checks the resulting fields. g_FrameTime, g_RenderPass, g_SpinAngle, g_Html
 * and g_PersonDefs are put back after use because later tests read the same globals.
 */
#include "WorldFixture.h"

#include "engine/effects/EffectInstance.h"
#include "game/core/Globals.h"
#include "game/persons/PersonTemplates.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace worldtest;

// Field values for one stored object; the older-record tests expect these defaults back, e.g.
// position y 2, roll 0.3, id 4321, scene "town" and trigger 7.
struct StoredObject {
    SVec3 position{1, 2, 3};
    float pitch = 0.1f, yaw = 0.2f, roll = 0.3f;
    std::wstring name;
    float size = 2.0f;
    int32_t kind = 5;
    int32_t id = 4321;
    std::wstring scene = L"town";
    int16_t effect = 0;
    int32_t trigger = 7;
    uint8_t grass = 1, water = 1;
};

// An object record of an older version, field by field; dropped fields are 0x5A bytes.
std::vector<uint8_t> OldRecord(int32_t v, const StoredObject& o) {
    // Writes fields in the reader's order for version v, so Loaded can demand that every byte is
    // consumed; a field under the wrong version bound would leave bytes over or shift every later
    // field.
    plat::BinaryWriter w;
    const auto skip = [&](int bytes) {
        for (int i = 0; i < bytes; ++i)
            w.U8(0x5A);
    };
    w.I32(v);
    // Only versions above 7 carry this extra integer before the position.
    if (v > 7) w.I32(1);
    w.F32(o.position.x);
    w.F32(o.position.y);
    w.F32(o.position.z);
    w.F32(o.pitch);
    w.F32(o.yaw);
    w.F32(o.roll);
    // From version 7 the id also comes before the name; both copies hold 4321, so the id check
    // passes whichever copy is kept.
    if (v >= 7) w.I32(o.id);
    w.String(o.name);
    w.F32(o.size);
    w.I32(o.kind);
    w.I32(o.id);
    if (v <= 13) skip(8);
    if (v >= 2 && v <= 13) skip(8);
    w.String(o.scene);
    if (v >= 4 && v <= 10) skip(12);
    if (v == 10) skip(8);
    if (v >= 7 && v <= 10) skip(4);
    // The timer block, from version 5: a period of 250 and a value of 12, then two strings; a
    // loaded period of 250 shows the block was read.
    if (v >= 5) {
        w.F32(250.0f);
        w.F32(12.0f);
        w.String(L"script.txt");
        w.String(L"spare");
    }
    // The effect template id is 16 bits wide, which is why the out-of-range test can store 300 or
    // -4.
    if (v >= 8) w.I16(o.effect);
    // An animation block with the enabled flag set; anim.enabled reading back as 1 shows the block
    // was read.
    if (v >= 6) {
        SObjectAnim a;
        a.enabled = 1;
        a.speeds[1] = 90.0f;
        a.modes[1] = 1;
        a.Serialize(w);
    }
    if (v >= 9) w.I32(o.trigger);
    // Versions up to 6 have one filler byte between the animation and the grass byte.
    if (v <= 6) skip(1);
    // These bytes come from the stored object, whose value of 1 differs from what the name "box"
    // gives, so they show whether the byte was read.
    if (v >= 12) w.U8(o.grass);
    if (v >= 13) w.U8(o.water);
    return w.Buffer();
}

class GameObjTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        // Only slots 1 and 3 are filled: the box mesh at 20 units and a mesh no catalogue lists at
        // 60; creation packs them into slots 0 and 1.
        CObjModel two;
        two.lodMeshNames[1] = L"box";
        two.lodDistances[1] = 20.0f;
        two.lodMeshNames[3] = L"missing";
        two.lodDistances[3] = 60.0f;
        // A box 2 wide and 4 high with its base at y 0, so a size of 4 gives a scale of 1 and a
        // size of 2 a scale of 0.5.
        WriteBoxModel("box", {-1, 0, -1}, {1, 4, 1}, two);
        WriteBoxModel("voda_lake/Bush_trava01", {-1, 0, -1}, {1, 1, 1});
        LoadCatalogues();
    }
    // Creates a static object at the origin with no rotation in scene "town"; size 0 keeps the
    // model's own size. A null result is recorded as a failure and still returned.
    std::unique_ptr<CGameObj> Make(const std::wstring& name, float size = 0.0f) {
        std::unique_ptr<CGameObj> o(
            CreateGameObj(ObjName(name), 0, 0, 0, 0, 0, 0, size, L"town", kObjStatic));
        EXPECT_NE(o, nullptr);
        return o;
    }
    // Replaces obj on every call, so a pointer from an earlier call dangles after the next; AtEnd
    // checks that the whole record was consumed.
    CGameObj* Loaded(const std::vector<uint8_t>& bytes) {
        obj = std::make_unique<CGameObj>();
        plat::BinaryReader r(bytes);
        obj->Serialize(r);
        EXPECT_TRUE(r.AtEnd());
        return obj.get();
    }
    std::unique_ptr<CGameObj> obj;
};

TEST_F(GameObjTest, CreationCopiesTheModelAndPacksTheUsedLodSlots) {
    auto o = Make(L"box", 2.0f);
    // Ids come from a running counter: the next Make below takes kFirstObjectId + 1.
    EXPECT_EQ(o->objectId, kFirstObjectId);
    EXPECT_EQ(o->lodCount, 2);
    EXPECT_EQ(o->lodMeshes[0], g_ManagedMeshes.FindIndex(g_DataRoot + L"1ObjectsOnScene\\box.mesh"));
    EXPECT_EQ(o->lodMeshes[1], -1); // "missing.mesh" is not listed
    EXPECT_FLOAT_EQ(o->lodDistances[0], 20.0f);
    EXPECT_FLOAT_EQ(o->lodDistances[1], 60.0f);
    EXPECT_EQ(o->sceneName, L"town");
    EXPECT_EQ(Make(L"box")->objectId, kFirstObjectId + 1);
    ASSERT_NE(o->GetLodMesh(), nullptr);
    EXPECT_EQ(o->GetLodMeshInfo(), o->GetLodMesh()->systemMesh.get());
    o->lodIndex = 1; // the slot whose mesh is not listed
    EXPECT_EQ(o->GetLodMeshInfo(), nullptr);
    o->lodIndex = 0;

    // No model file: no object, and the failure is logged.
    g_Html.enabled = true;
    EXPECT_EQ(CreateGameObj(ObjName(L"nothing"), 0, 0, 0, 0, 0, 0, 1, L"town", kObjStatic), nullptr);
    g_Html.enabled = false;

    // "camera" and "emitter" load no model and cannot draw.
    auto cam = std::unique_ptr<CGameObj>(CreateGameObj(L"Camera", 0, 0, 0, 0, 0, 0, 1, L"", kObjEmitter));
    ASSERT_NE(cam, nullptr);
    // The emitter kind gets no LOD slots, and Render reports E_FAIL instead of drawing.
    EXPECT_EQ(cam->lodCount, 0);
    EXPECT_EQ(cam->Render(0), E_FAIL);
}

TEST_F(GameObjTest, SaveModelFileWritesTheUsedSlotsPacked) {
    auto o = Make(L"box", 2.0f);
    // Slot 0 must come back at 35, not the model's 20, so saving takes the object's current
    // distances.
    o->lodDistances[0] = 35.0f;
    ASSERT_EQ(o->SaveModelFile(), S_OK);
    CObjModel back;
    ASSERT_EQ(back.LoadByName(ObjName(L"box") + L".obj_model"), S_OK);
    EXPECT_EQ(back.lodMeshNames[0], L"box");
    EXPECT_FLOAT_EQ(back.lodDistances[0], 35.0f);
    for (int i = 1; i < CObjModel::kLodSlots; ++i)
        EXPECT_TRUE(back.lodMeshNames[size_t(i)].empty()) << i; // the unlisted mesh is not written
}

TEST_F(GameObjTest, NameWordsSetGrassWaterAndTree) {
    struct Case {
        const wchar_t* name;
        bool grass, water, tree;
    };
    // The negative rows pin the word matching: "a/Trava01" is not grass while "a/Bush_trava01" is,
    // and "x/vodaX" is not water while "x/VODA_lake/pond" is.
    const Case cases[] = {
        {L"a/Bush_trava01", true, false, false},   {L"a/Trava01", false, false, false},
        {L"x/VODA_lake/pond", false, true, false}, {L"x/vodaX", false, false, false},
        {L"a/strom_old", false, false, true},      {L"a/KER2", false, false, true},
        {L"a/kvetina", true, false, false},
    };
    for (const Case& c : cases) {
        // Files are written with forward slashes and the catalogues reloaded so the new meshes are
        // listed; object names use backslashes, hence the replace below.
        WriteBoxModel(plat::WideToUtf8(c.name), {0, 0, 0}, {1, 1, 1});
    }
    LoadCatalogues();
    for (const Case& c : cases) {
        std::wstring name = c.name;
        std::replace(name.begin(), name.end(), L'/', L'\\');
        auto o = Make(name);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->grass, c.grass ? 1 : 0) << plat::WideToUtf8(c.name);
        EXPECT_EQ(o->water, c.water ? 1 : 0) << plat::WideToUtf8(c.name);
        EXPECT_EQ(o->IsTreeName(), c.tree) << plat::WideToUtf8(c.name);
    }
    // A grass word in the file name and a water word in the folder set both flags on one object.
    auto bush = Make(L"voda_lake\\Bush_trava01");
    EXPECT_EQ(bush->grass, 1);
    EXPECT_EQ(bush->water, 1);
    EXPECT_EQ(Make(L"box")->grass, 0);
}

TEST_F(GameObjTest, RecordRoundTripsAndMovesTheIdCounterPastLoadedIds) {
    auto o = Make(L"box", 2.0f);
    o->SetPosition(5, 1, -3);
    o->SetRotation(0.5f, 1.0f, 0.25f);
    o->objectId = 5000;
    o->timerPeriod = 100.0f;
    o->timerValue = 40.0f;
    o->scriptFile = L"s.txt";
    o->triggerId = 12;
    o->anim.enabled = 1;
    o->anim.modes[4] = 2;
    o->SetEffectTemplate(33);
    plat::BinaryWriter w;
    o->Serialize(w);

    const CGameObj* back = Loaded(w.Buffer());
    EXPECT_EQ(back->name, o->name);
    EXPECT_EQ(back->objectId, 5000);
    EXPECT_FLOAT_EQ(back->transform.position.z, -3.0f);
    EXPECT_FLOAT_EQ(back->transform.yaw, 1.0f);
    EXPECT_FLOAT_EQ(back->size, 2.0f);
    EXPECT_EQ(back->kind, kObjStatic);
    EXPECT_EQ(back->sceneName, L"town");
    EXPECT_FLOAT_EQ(back->timerPeriod, 100.0f);
    EXPECT_EQ(back->scriptFile, L"s.txt");
    EXPECT_EQ(back->triggerId, 12);
    EXPECT_EQ(back->anim.modes[4], 2);
    EXPECT_EQ(back->effectTemplate, 33);
    ASSERT_NE(back->effect, nullptr);
    EXPECT_EQ(back->effect->templateId, 33);
    EXPECT_EQ(back->lodCount, 2);
    // A new object never takes the loaded id.
    EXPECT_GT(Make(L"box")->objectId, 5000);

    // Every prefix of the record, from 0 bytes to one byte short, must throw plat::ReadError, so a
    // record cut anywhere is rejected rather than half loaded.
    for (size_t n = 0; n < w.Buffer().size(); ++n) {
        CGameObj t;
        plat::BinaryReader r(w.Buffer().data(), n);
        EXPECT_THROW(t.Serialize(r), plat::ReadError) << n;
    }
}

TEST_F(GameObjTest, OlderRecordsReadTheirFieldsInStep) {
    StoredObject s;
    s.name = ObjName(L"box");
    s.effect = 40;
    struct Case {
        int32_t version;
        bool hasTimer, hasEffect, hasAnim, hasTrigger, hasGrass, hasWater;
    };
    // The versions straddle the bounds in OldRecord: timer from 5, animation from 6, effect from
    // 8, trigger from 9, grass from 12, water from 13; 14 reads every field.
    const Case cases[] = {
        {1, false, false, false, false, false, false}, {5, true, false, false, false, false, false},
        {6, true, false, true, false, false, false},   {7, true, false, true, false, false, false},
        {8, true, true, true, false, false, false},    {10, true, true, true, true, false, false},
        {12, true, true, true, true, true, false},     {13, true, true, true, true, true, true},
        {14, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const CGameObj* o = Loaded(OldRecord(c.version, s));
        EXPECT_FLOAT_EQ(o->transform.position.y, 2.0f);
        EXPECT_FLOAT_EQ(o->transform.roll, 0.3f);
        EXPECT_EQ(o->objectId, 4321);
        EXPECT_EQ(o->sceneName, L"town");
        EXPECT_FLOAT_EQ(o->timerPeriod, c.hasTimer ? 250.0f : 0.0f);
        EXPECT_EQ(o->effectTemplate, c.hasEffect ? 40 : 0);
        EXPECT_EQ(o->effect != nullptr, c.hasEffect);
        EXPECT_EQ(o->anim.enabled, c.hasAnim ? 1 : 0);
        // A record without a trigger loads triggerId -1, and one without a timer block a period of
        // 0.
        EXPECT_EQ(o->triggerId, c.hasTrigger ? 7 : -1);
        EXPECT_EQ(o->grass, c.hasGrass ? 1 : 0); // the name "box" is not grass
        EXPECT_EQ(o->water, c.hasWater ? 1 : 0);
    }
}

TEST_F(GameObjTest, StoredEffectTemplateOutOfRangeLoadsAsNone) {
    StoredObject s;
    s.name = ObjName(L"box");
    // Stored ids of 300, 210 and -4 all load as 0 with no effect instance, while ids of 33 and 40
    // elsewhere are kept.
    for (int16_t bad : {int16_t(300), int16_t(210), int16_t(-4)}) {
        s.effect = bad;
        const CGameObj* o = Loaded(OldRecord(14, s));
        EXPECT_EQ(o->effectTemplate, 0) << bad;
        EXPECT_EQ(o->effect, nullptr);
    }
}

TEST_F(GameObjTest, PersonTemplateReplacesTheStoredName) {
    g_PersonDefs[3].modelName = L"demo\\figure.obj_model";
    StoredObject s;
    s.name = L"whatever";
    CGameObj o;
    const auto bytes = OldRecord(14, s);
    plat::BinaryReader r(bytes);
    // Passing person definition 3 makes the reader replace the stored name with that definition's
    // model path.
    o.Serialize(r, 3);
    // "demo\\figure.obj_model" becomes the 1Persons data path without its extension.
    EXPECT_EQ(o.name, L"..\\data\\1Persons\\demo\\figure");
    g_PersonDefs[3].modelName.clear();
}

TEST_F(GameObjTest, LodFollowsTheCameraDistance) {
    auto o = Make(L"box");
    o->lodMeshes = {10, 11, -1, -1, -1, -1};
    o->lodDistances = {20, 60, 0, 0, 0, 0};
    struct Case {
        float distance;
        int32_t start, want;
    };
    // Slot 0 reaches 20 and slot 1 reaches 60. Distance 30 picks slot 1 and 20 picks slot 0, so a
    // distance equal to a limit stays in that slot; 100, past every limit, keeps whichever slot
    // was current; 0 leaves the index unchanged, while -1 falls to slot 0.
    const Case cases[] = {{30, 0, 1},  {20, 1, 0},  {0.5f, 1, 0}, {60, 0, 1},
                          {100, 1, 1}, {100, 0, 0}, {0, 1, 1},    {-1, 1, 0}};
    for (const Case& c : cases) {
        o->lodIndex = c.start;
        o->cameraDistance = c.distance;
        o->SelectLod();
        EXPECT_EQ(o->lodIndex, c.want) << c.distance << " from " << c.start;
    }
}

TEST_F(GameObjTest, WorldMatrixScalesToTheSizeThenPlaces) {
    auto o = Make(L"box", 2.0f); // the mesh is 4 units high
    o->SetPosition(10, 0, 5);
    // A quarter turn of yaw in radians. Scale 2/4 = 0.5 puts the top at y 2; local (2,0,0) scales
    // to (1,0,0), turns to (0,0,-1) and is placed at (10,0,4).
    o->SetRotation(0, 1.5707964f, 0);
    o->UpdateWorldMatrix();
    // The top of the mesh (0, 4, 0) lands at half height; local +x turns to -z under a quarter yaw.
    const SVec3 top = TransformCoord(SVec3{0, 4, 0}, o->worldMatrix);
    EXPECT_NEAR(top.y, 2.0f, 1e-5);
    const SVec3 side = TransformCoord(SVec3{2, 0, 0}, o->worldMatrix);
    EXPECT_NEAR(side.x, 10.0f, 1e-4);
    EXPECT_NEAR(side.z, 4.0f, 1e-4);

    o->size = 0.0f; // own size
    o->UpdateWorldMatrix();
    EXPECT_NEAR(TransformCoord(SVec3{0, 4, 0}, o->worldMatrix).y, 4.0f, 1e-5);

    // Facing the camera turns about y before the placement.
    o->size = 4.0f;
    o->SetRotation(0, 0, 0);
    // A camera turn angle of pi turns local (1,0,0) to (-1,0,0), which size 4 (scale 1) places at
    // x 10 - 1 = 9.
    o->model.faceCamera = 1;
    g_Camera.turnAngle = 3.14159265f;
    o->UpdateWorldMatrix();
    EXPECT_NEAR(TransformCoord(SVec3{1, 0, 0}, o->worldMatrix).x, 9.0f, 1e-4);
}

TEST_F(GameObjTest, ItemObjectTakesTheItemTypesGroundPlacement) {
    g_ItemDefs[40].modelName = g_DataRoot + L"1ObjectsOnScene\\box.mesh";
    g_ItemDefs[40].groundScale = 1.0f;
    g_ItemDefs[40].groundOffset = {0, 0.5f, 0};
    g_ItemDefs[40].groundSpin = 1;
    g_ItemDefs[40].groundSpinRate = {0, 1, 0};
    // The object takes its name from the item's model path without ".mesh", and its placement from
    // groundScale, groundOffset and the spin settings.
    std::unique_ptr<CGameObj> o(CreateItemObject(3, 0, 3, 0, 0, 0, std::make_unique<CItem>(40), L"town"));
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->IsItemObject());
    EXPECT_EQ(o->name, g_DataRoot + L"1ObjectsOnScene\\box");
    // With spin rate on y, 90 turns local +x to -z: (4,0,0) scales to 1 unit, turns to (0,0,-1)
    // and with the 0.5 offset lands at (3,0.5,2).
    g_SpinAngle = 90.0f;
    o->UpdateWorldMatrix();
    g_SpinAngle = 0.0f;
    const SVec3 p = TransformCoord(SVec3{4, 0, 0}, o->worldMatrix); // 4 units of mesh = 1 unit of item
    EXPECT_NEAR(p.x, 3.0f, 1e-4);
    EXPECT_NEAR(p.z, 2.0f, 1e-4);
    EXPECT_NEAR(p.y, 0.5f, 1e-4);
    // An item type past the table is type 0, whose model does not exist: no object, and no leak.
    EXPECT_EQ(CreateItemObject(0, 0, 0, 0, 0, 0, std::make_unique<CItem>(900), L"town"), nullptr);
    EXPECT_EQ(CreateItemObject(0, 0, 0, 0, 0, 0, nullptr, L"town"), nullptr);
}

TEST_F(GameObjTest, AnimationChannelsWrapBounceAndNegate) {
    SObjectAnim a;
    // Channel 0 wraps in a range of 360; channel 4 bounces between ranges[8] = 1 and ranges[9] =
    // -1. With g_FrameTime 1 each Evaluate adds one whole speed: 0 + 2 is capped at 1, then 1 - 2
    // reaches -1.
    a.values = {350, 0, 0, 0, 0, 0};
    a.speeds = {20, 0, 0, 0, 2, 0};
    a.ranges = {360, 0, 0, 0, 0, 0, 0, 0, 1, -1, 0, 0};
    a.modes = {1, 0, 0, 0, 2, 0};
    g_FrameTime = 1.0f;
    SMatrix t, r;
    a.Evaluate(t, r);
    EXPECT_FLOAT_EQ(a.values[0], 10.0f); // 370 wraps to 10
    EXPECT_FLOAT_EQ(a.values[4], 1.0f);  // capped at the maximum, direction flipped
    EXPECT_FLOAT_EQ(a.directions[1], -1.0f);
    // Channel 4 drives the translation's y.
    EXPECT_FLOAT_EQ(t.m[3][1], 1.0f);
    a.Evaluate(t, r);
    EXPECT_FLOAT_EQ(a.values[4], -1.0f);
    // With speed 0 the value stays at 90, and mode 3 negates it into a -90 degree pitch, which
    // turns (0,1,0) to z -1.
    a.modes[0] = 3; // wrap, negated output
    a.speeds[0] = 0;
    a.values[0] = 90;
    a.Evaluate(t, r);
    EXPECT_NEAR(TransformCoord(SVec3{0, 1, 0}, r).z, -1.0f, 1e-5); // pitch of -90 degrees
    g_FrameTime = 0.0f;
}

TEST_F(GameObjTest, TimerCountsFrameMilliseconds) {
    CGameObj o;
    o.timerPeriod = 100.0f;
    o.timerValue = 90.0f;
    // 0.05 s is 50 ms: 90 + 50 gives 140 with no wrap on this call, and the next call lands on 40,
    // that is 140 less one period of 100.
    g_FrameTime = 0.05f;
    EXPECT_FALSE(o.Update());
    EXPECT_FLOAT_EQ(o.timerValue, 140.0f);
    o.Update();
    EXPECT_FLOAT_EQ(o.timerValue, 40.0f);
    g_FrameTime = 0.0f;
}

TEST_F(GameObjTest, VisibilityUsesTheViewVolumeAndTheLodDistance) {
    // The eye is 20 units behind the origin looking along +z, so z -40 lies behind it.
    LookFrom({0, 2, -20}, {0, 2, 0});
    auto o = Make(L"box", 4.0f);
    struct Case {
        SVec3 at;
        float distance;
        bool want;
    };
    const Case cases[] = {
        {{0, 0, 0}, 10, true},    // ahead
        {{0, 0, -40}, 10, false}, // behind the eye
        {{60, 0, 0}, 10, false},  // far to the side
        {{0, 0, 0}, 21, false},   // beyond the first LOD's distance
    };
    // The distance of 21 fails only because slot 0 reaches 20; IsVisible also stores its answer in
    // visible.
    for (const Case& c : cases) {
        o->SetPosition(c.at.x, c.at.y, c.at.z);
        o->UpdateWorldMatrix();
        o->lodIndex = 0;
        o->cameraDistance = c.distance;
        EXPECT_EQ(o->IsVisible(), c.want) << c.at.z << " " << c.distance;
        EXPECT_EQ(o->visible, c.want ? 1 : 0);
    }
    o->lodIndex = 1; // the missing mesh
    o->cameraDistance = 10;
    EXPECT_FALSE(o->IsVisible());

    // Emitters and effect objects: a small sphere at the position, whatever their meshes.
    auto cam = std::unique_ptr<CGameObj>(CreateGameObj(L"emitter", 0, 0, 0, 0, 0, 0, 1, L"", kObjEmitter));
    EXPECT_TRUE(cam->IsVisible());
    // This is 1.6 units behind the eye, so the small sphere is out of view; with template 89 the
    // larger sphere reaches back into it.
    cam->SetPosition(0, 0, -21.6f);
    EXPECT_FALSE(cam->IsVisible());
    cam->SetEffectTemplate(89); // the large sphere
    EXPECT_TRUE(cam->IsVisible());
}

TEST_F(GameObjTest, RayHitTestsBoxThenMesh) {
    // Size 4 gives scale 1, so the box spans x and z within 1 of (0,0,10) and y from 0 to 4; the
    // ray at x 3 passes beside it.
    auto o = Make(L"box", 4.0f);
    o->SetPosition(0, 0, 10);
    o->UpdateWorldMatrix();
    struct Case {
        SVec3 origin, dir;
        bool want;
    };
    const Case cases[] = {
        {{0, 2, 0}, {0, 0, 1}, true},    // straight at it
        {{0, 2, 0}, {0, 0, -1}, false},  // away from it
        {{3, 2, 0}, {0, 0, 1}, false},   // beside it
        {{0, 10, 10}, {0, -1, 0}, true}, // from above
    };
    for (const Case& c : cases)
        EXPECT_EQ(o->RayHit(c.origin, c.dir), c.want)
            << c.origin.x << "," << c.origin.y << " dir z " << c.dir.z;

    // Persons use their cylinder: radius = size x the model's cylinder radius.
    CPerson p;
    p.InitFromName(ObjName(L"box"), 0, 0, 10, 0, 0, 0, 4.0f, kObjPerson);
    // The radius is 4 x 0.25 = 1, so a ray at x 0.9 hits and one at x 1.1 misses.
    p.model.cylinderRadius = 0.25f;
    p.UpdateWorldMatrix();
    EXPECT_TRUE(p.RayHit({0.9f, 2, 0}, {0, 0, 1}));
    EXPECT_FALSE(p.RayHit({1.1f, 2, 0}, {0, 0, 1}));
}

TEST_F(GameObjTest, RenderSetsTheObjectStateAndDrawsTheLodMesh) {
    LookFrom({0, 2, -20}, {0, 2, 0});
    auto o = Make(L"box", 4.0f);
    o->UpdateWorldMatrix();
    o->hovered = 1;
    // Draws are counted before and after so that only this call's draws are checked.
    const size_t before = dev->Draws().size();
    EXPECT_EQ(o->Render(0), 0);
    ASSERT_GT(dev->Draws().size(), before);
    EXPECT_EQ(o->model.drawnThisFrame, 1);
    // Constant 44 carries the hover brightening while drawing, and is put back afterwards.
    const auto& c44 = dev->Draws().back().state.vsConstants[44];
    EXPECT_NEAR(c44[0], 0.15f, 1e-6);
    float after[4] = {};
    dev->GetVertexShaderConstantF(44, after, 1);
    EXPECT_NEAR(after[0], 0.0f, 1e-6);

    // The water passes skip models that are not drawn in them.
    g_RenderPass = 1;
    const size_t n = dev->Draws().size();
    EXPECT_EQ(o->Render(0), 0);
    EXPECT_EQ(dev->Draws().size(), n);
    g_RenderPass = 0;
    // A hidden item (countdown above 1) draws nothing.
    o->item = std::make_unique<CItem>(0);
    o->availability = 5;
    EXPECT_EQ(o->Render(0), 0);
    EXPECT_EQ(dev->Draws().size(), n);
}

} // namespace
