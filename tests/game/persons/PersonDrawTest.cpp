// A person's per-frame posing and its drawing on the recording device: the distance rules of skinning,
// held items, the head-look, skins and hidden parts, the dressed body, the shadow texture and the ground
// shadow, and what a failed shadow resource leaves.
#include "engine/core/Html.h"
#include "engine/effects/EffectList.h"
#include "engine/gfx/GfxFixture.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/MeshAnim.h"
#include "engine/gfx/Mesh_GLOBALS.h"
#include "game/core/BattleStatus.h"
#include "game/core/Settings.h"
#include "game/persons/AnimSet.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/ScenePasses.h"
#include "game/world/WorldFixture.h"
#include "platform/Fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

using namespace plat::gfx;

// The figure of the tests: pelvis (material 0), head (material 1) and right arm (material 0), one box
// each, weighted to its bone. Frame 1 of every sequence lifts the arm forward by a quarter turn.
struct SFixtureBone {
    const wchar_t* name;
    const wchar_t* parent;
    SVec3 joint, lo, hi;
    uint32_t material;
};
const SFixtureBone kBones[] = {
    {L"B01 Pelvis", L"Scene Root", {0, 0.9f, 0}, {-0.2f, 0.0f, -0.1f}, {0.2f, 1.3f, 0.1f}, 0},
    {L"B01 Head", L"B01 Pelvis", {0, 1.4f, 0}, {-0.1f, 1.3f, -0.1f}, {0.1f, 1.6f, 0.1f}, 1},
    {L"B01 R Arm", L"B01 Pelvis", {0.3f, 1.3f, 0}, {0.2f, 0.8f, -0.05f}, {0.35f, 1.3f, 0.05f}, 0},
};

std::vector<uint8_t> FigureMesh() {
    SMeshSource s;
    s.texSets.resize(1);
    for (const SFixtureBone& b : kBones) {
        SMeshSourceBone bone;
        bone.name = b.name;
        bone.parentName = b.parent;
        bone.offset = MatrixTranslation(-b.joint.x, -b.joint.y, -b.joint.z);
        const uint16_t base = static_cast<uint16_t>(s.positions.size());
        for (int i = 0; i < 8; ++i) {
            bone.vertices.push_back(static_cast<uint32_t>(s.positions.size()));
            bone.weights.push_back(1.0f);
            s.positions.push_back(
                {(i & 1) ? b.hi.x : b.lo.x, (i & 2) ? b.hi.y : b.lo.y, (i & 4) ? b.hi.z : b.lo.z});
            s.texSets[0].push_back({float(i & 1), float((i >> 1) & 1)});
        }
        const uint16_t faces[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        for (uint16_t f : faces)
            s.indices.push_back(static_cast<uint16_t>(base + f));
        for (int f = 0; f < 12; ++f)
            s.attributes.push_back(b.material);
        s.bones.push_back(std::move(bone));
    }
    for (const wchar_t* texture : {L"body.tga", L"head.tga"}) {
        CMaterial m;
        m.SetColorId(1, 0, 0, 0, 1);
        m.effect = 19;
        m.textureCount = 1;
        m.textures[0] = g_ManagedTextures.Load(texture, TextureLoadPlain);
        s.materials.push_back(m);
    }
    CMesh mesh;
    mesh.path = L"..\\data\\1Persons\\fig\\fig.mesh";
    EXPECT_EQ(mesh.Build(std::move(s)), 0);
    plat::BinaryWriter w;
    mesh.Serialize(w);
    g_ManagedTextures.Clear();
    return w.Buffer();
}

std::vector<uint8_t> SequenceBytes() {
    CMeshAnim seq;
    seq.frameCount = 2;
    seq.boneCount = 3;
    for (int f = 0; f < 2; ++f) {
        std::vector<SMatrix> pose;
        for (const SFixtureBone& b : kBones) {
            const SVec3 parent = std::wstring(b.parent) == L"Scene Root" ? SVec3{0, 0, 0} : kBones[0].joint;
            const float turn = (f == 1 && std::wstring(b.name) == L"B01 R Arm") ? 1.5707964f : 0.0f;
            pose.push_back(MatrixRotationX(turn) * MatrixTranslation(b.joint.x - parent.x,
                                                                     b.joint.y - parent.y,
                                                                     b.joint.z - parent.z));
        }
        seq.frames.push_back(pose);
        seq.rootMatrices.push_back(MatrixIdentity());
    }
    for (const SFixtureBone& b : kBones) {
        seq.boneNames.push_back(b.name);
        seq.parentNames.push_back(b.parent);
    }
    plat::BinaryWriter w;
    seq.Write(w, L"seq");
    return w.Buffer();
}

class PersonDrawTest : public worldtest::WorldTest {
protected:
    CPerson* person = nullptr;

    void SetUp() override {
        WorldTest::SetUp();
        g_ManagedAnims.Clear();
        ResetPersonTemplates();
        dev->SetPixelShaderVersion(1, 1);
        dev->GetDeviceCaps(g_DeviceCaps);
        g_pBattleStatus->state = 0;
        g_InventoryPreviewPerson = nullptr;
        g_WorldFrameCounter = 0;
        g_ShadowQuality = 1;
        g_FrameTime = 0.0f;
        // The persons' effect binds the material's picture at stage 0.
        g_Effects[19] = SEffect();
        g_Effects[19].index = 19;
        g_Effects[19].stageCount = 1;
        g_Effects[19].stageSource[0] = StageSourceBase1;

        Data("1Persons/fig/body.tga", gfxtest::MakeTga(8, 8, 0xFF806040u));
        Data("1Persons/fig/head.tga", gfxtest::MakeTga(8, 8, 0xFFE0C0A0u));
        Data("1Persons/fig/paint.tga", gfxtest::MakeTga(8, 8, 0xFF00FF00u));
        Data("1Persons/fig/fig.mesh", FigureMesh());
        CObjModel model = worldtest::OneLodModel(L"fig", 400.0f);
        model.inReflection = 1;
        Data("1Persons/fig/fig.obj_model", worldtest::ModelBytes(model));
        Data("1Persons/fig/stand.anim", SequenceBytes());
        Data("1Persons/fig/walk.anim", SequenceBytes());
        CAnimSet set;
        for (int type : {kAnimStand, kAnimWalk}) {
            SAnimSlot& slot = set.slots[static_cast<size_t>(type)];
            slot.sequenceFile = type == kAnimStand ? L"stand.anim" : L"walk.anim";
            slot.endFrame = 2;
            slot.frameTime = 0.5f;
            slot.holdFrame = -1;
        }
        set.offHandBone = 0;
        set.headBone = 1;
        set.mainHandBone = 2;
        set.shadowSize = 1.0f;
        ASSERT_EQ(set.SaveFile(plat::fs::FromNative(dir.Path() + "/data/1Persons/fig/fig.obj_model_anim")),
                  0);
        WriteBoxModel("items/sword", {-0.05f, 0, -0.05f}, {0.05f, 1, 0.05f});
        WriteBoxModel("items/shirt", {0, 0, 0}, {1, 1, 1});

        SPersonDef& def = g_PersonDefs[0];
        def.name = L"Fig";
        def.modelName = L"fig\\fig.mesh";
        def.scaleMin = def.scaleMax = 1.6f;
        ResetItemTypes();
        g_ItemDefs[40].modelName = g_DataRoot + L"1ObjectsOnScene\\items\\sword.mesh";
        g_ItemDefs[40].category = 8;

        LoadCatalogues();
        MakeScene(64.0f, 2);
        person = CreatePerson(0, 10, 2.0f, 2.0f, 0.0f, L"town");
        ASSERT_NE(person, nullptr);
        person->Allocate();
        g_ManagedMeshes.LoadAll();
        g_ManagedAnims.LoadReferenced();
        ASSERT_NE(person->GetLodMesh(), nullptr);
        LookFrom({2, 1.5f, -3}, {2, 1, 2});
    }
    void TearDown() override {
        if (person) person->Free();
        g_InventoryPreviewPerson = nullptr;
        g_pBattleStatus->state = 0;
        ReleaseRenderTargets();
        ResetItemTypes();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        g_Effects[19] = SEffect();
        WorldTest::TearDown();
    }

    // The skinned copy's vertex bytes.
    std::vector<uint8_t> Pose() const {
        if (!person->skinnedCopy) return {};
        const auto v = person->skinnedCopy->Vertices();
        return {v.begin(), v.end()};
    }
    // Animates once showing frame `frame` (held), advancing the world frame counter.
    void AnimateAt(int32_t frame) {
        person->animSet.heldFrame = frame;
        person->Animate();
        ++g_WorldFrameCounter;
    }
    // Places the person `distance` units in front of the camera, looking at it.
    void AtDistance(float distance) {
        person->SetPosition(2.0f, 0.0f, 2.0f);
        LookFrom({2.0f, 1.0f, 2.0f - distance}, {2.0f, 1.0f, 2.0f});
    }
    size_t DrawsSince(size_t from) const { return dev->Draws().size() - from; }
    // Both draw-list walks of the scene: the figure's pictures blend, so it draws in the second.
    HRESULT RenderBoth() {
        const HRESULT solid = person->Render(0);
        const HRESULT blended = person->Render(1);
        return Failed(solid) ? solid : blended;
    }
};

TEST_F(PersonDrawTest, SkinningFollowsTheDistanceRules) {
    // Near: every frame poses the skin.
    AtDistance(5.0f);
    AnimateAt(0);
    const std::vector<uint8_t> rest = Pose();
    ASSERT_FALSE(rest.empty());
    AnimateAt(1);
    const std::vector<uint8_t> lifted = Pose();
    EXPECT_NE(lifted, rest);
    AnimateAt(0);
    EXPECT_EQ(Pose(), rest);

    // At 59 a standing person is re-skinned on every other frame only (those whose counter's low bit
    // differs from the id's). Showing each frame twice, every pair holds one re-skinned frame.
    const auto countChanges = [&](int calls, int first) {
        int changed = 0;
        std::vector<uint8_t> last = Pose();
        for (int i = 0; i < calls; ++i) {
            AnimateAt((i / 2) % 2 == 0 ? first : 1 - first);
            if (Pose() != last) ++changed;
            last = Pose();
        }
        return changed;
    };
    AtDistance(59.0f);
    AnimateAt(0);
    AnimateAt(0);
    EXPECT_EQ(countChanges(6, 1), 3); // shown last: frame 1

    // At 61 it stands still on screen until it walks.
    AtDistance(61.0f);
    EXPECT_EQ(countChanges(6, 0), 0);
    person->animSet.SetAnimation(kAnimWalk, false);
    EXPECT_EQ(countChanges(6, 0), 3);

    // In battle every frame is posed whatever the distance.
    person->animSet.SetAnimation(kAnimStand, false);
    g_pBattleStatus->state = 5;
    AnimateAt(0);
    std::vector<uint8_t> last = Pose();
    for (int i = 0; i < 4; ++i) {
        AnimateAt(i % 2 == 0 ? 1 : 0);
        EXPECT_NE(Pose(), last) << i;
        last = Pose();
    }
}

TEST_F(PersonDrawTest, AnOldSkinThatIsNotReskinnedStillHoldsItsOwnBones) {
    person->GetLodMesh()->skinVersion = 1; // as read from an old-format file
    AtDistance(5.0f);
    AnimateAt(0);
    const SMatrix hand = person->attachMatrices[kAttachMainHand];
    const std::vector<uint8_t> posed = Pose();
    // Far enough that a standing person's skin is kept; another model was posed last.
    AtDistance(61.0f);
    std::fill(g_PoseMatrices, g_PoseMatrices + 3, MatrixTranslation(50, 50, 50));
    AnimateAt(0);
    EXPECT_EQ(Pose(), posed);
    EXPECT_EQ(person->attachMatrices[kAttachMainHand], hand);
}

TEST_F(PersonDrawTest, PersonsBeyondTheCutAreNeitherPosedNorDrawn) {
    AtDistance(5.0f);
    AnimateAt(0);
    const std::vector<uint8_t> near = Pose();
    AtDistance(101.0f);
    AnimateAt(1);
    EXPECT_EQ(Pose(), near);
    EXPECT_EQ(person->visible, 0);
    const size_t before = dev->Draws().size();
    EXPECT_EQ(RenderBoth(), 0);
    EXPECT_EQ(DrawsSince(before), 0u);

    // Without pixel shader 1.1 the cut is 40.
    dev->SetPixelShaderVersion(0, 0);
    dev->GetDeviceCaps(g_DeviceCaps);
    AtDistance(41.0f);
    AnimateAt(1);
    EXPECT_EQ(Pose(), near);
}

TEST_F(PersonDrawTest, PartyMembersShowOnlyInBattleOrInThePreview) {
    person->partySlot = 1;
    AtDistance(5.0f);
    AnimateAt(0);
    EXPECT_TRUE(Pose().empty()) << "not posed outside battle";
    size_t before = dev->Draws().size();
    RenderBoth();
    EXPECT_EQ(DrawsSince(before), 0u);

    g_InventoryPreviewPerson = person;
    AnimateAt(0);
    EXPECT_FALSE(Pose().empty());
    before = dev->Draws().size();
    EXPECT_EQ(RenderBoth(), 0);
    EXPECT_EQ(DrawsSince(before), 0u) << "still not drawn in the world";
    before = dev->Draws().size();
    person->DrawBody(0, -1, 3, 0, 180, 0, 1);
    EXPECT_GT(DrawsSince(before), 0u);
    EXPECT_EQ(person->partySlot, 1);
    EXPECT_FLOAT_EQ(person->transform.position.x, 2.0f);

    g_InventoryPreviewPerson = nullptr;
    g_pBattleStatus->state = 3;
    before = dev->Draws().size();
    RenderBoth();
    EXPECT_GT(DrawsSince(before), 0u);
}

TEST_F(PersonDrawTest, SkinTexturesAndHiddenPartsApplyOnlyWhileTheBodyDraws) {
    g_PersonDefs[0].skinTexture[1] = L"paint.tga";
    g_PersonDefs[0].partVisible[0] = false;
    person->Free();
    person->Allocate();
    ASSERT_NE(person->skinTextures[1], -1);
    AtDistance(5.0f);
    AnimateAt(0);
    CMesh* mesh = person->GetLodMesh();
    const int32_t headTexture = mesh->materials[1].textures[0];

    const size_t before = dev->Draws().size();
    person->Render(1);
    // Only the head part draws, with the person's own picture.
    ASSERT_EQ(DrawsSince(before), 1u);
    const auto paint = g_ManagedTextures.GetTexture(person->skinTextures[1]);
    ASSERT_TRUE(paint);
    EXPECT_EQ(dev->Draws().back().textureIds[0], paint->Id());
    // The shared mesh is as it was afterwards.
    EXPECT_EQ(mesh->materials[1].textures[0], headTexture);
    EXPECT_FALSE(mesh->materials[0].hidden);
    // The draw read the person's posed copy, not the mesh's own output.
    EXPECT_NE(person->skinnedCopy, mesh->drawMesh);
}

TEST_F(PersonDrawTest, HeldSwordFollowsTheMainHandBone) {
    person->inventory.InsertNewChild(0, 40, 1, 50)->slot = kMainHandSlot;
    person->RefreshEquipSlots();
    ASSERT_NE(person->equipment[kMainHandSlot], nullptr);
    AtDistance(5.0f);
    AnimateAt(0);
    EXPECT_EQ(person->drawnHandItems[1], 40);
    EXPECT_EQ(person->drawnHandItems[0], -1);
    // The hand matrix carries the arm's joint into the world.
    const SMatrix& hand = person->attachMatrices[kAttachMainHand];
    const SVec3 origin = TransformCoord({0, 0, 0}, hand);
    const float k = person->size / person->GetLodMesh()->height;
    EXPECT_NEAR(origin.x, 2.0f + 0.3f * k, 1e-3f);
    EXPECT_NEAR(origin.y, 1.3f * k, 1e-3f);

    // The sword draws at that matrix; an item hidden by the slot does not.
    const size_t before = dev->Draws().size();
    person->Render(0);
    bool swordDrawn = false;
    for (size_t i = before; i < dev->Draws().size(); ++i) {
        const Matrix& w = dev->Draws()[i].state.Transform(TransformState::World);
        swordDrawn |= w == ToDeviceMatrix(hand);
    }
    EXPECT_TRUE(swordDrawn);
    person->animSet.slots[kAnimStand].hideHandItems = true;
    AnimateAt(0);
    EXPECT_EQ(person->drawnHandItems[1], -1);
}

TEST_F(PersonDrawTest, ABowGoesToTheOffHandAndItsArrowToTheMainHand) {
    g_ItemDefs[45].category = 9;
    g_ItemDefs[45].modelName = g_ItemDefs[40].modelName;
    g_ItemDefs[46].category = 16;
    g_ItemDefs[46].modelName = g_ItemDefs[40].modelName;
    // A person outside the party shoots its template's own arrows.
    g_PersonDefs[0].defaultItem1 = 46;
    person->inventory.InsertNewChild(0, 45, 1, 50)->slot = kMainHandSlot;
    person->RefreshEquipSlots();
    ASSERT_EQ(person->GetAmmoType(), 46);
    AtDistance(5.0f);
    AnimateAt(0);
    EXPECT_EQ(person->drawnHandItems[0], 45);
    EXPECT_EQ(person->drawnHandItems[1], 46);

    // The arrow shows only inside the slot's ammunition window.
    size_t before = dev->Draws().size();
    person->DrawWeapons(0);
    EXPECT_EQ(DrawsSince(before), 1u);
    person->animSet.slots[kAnimStand].ammoStart = 0;
    person->animSet.slots[kAnimStand].ammoEnd = 1;
    before = dev->Draws().size();
    person->DrawWeapons(0);
    EXPECT_EQ(DrawsSince(before), 2u);
}

TEST_F(PersonDrawTest, ADeadPersonPlaysDeadOnceAndTheHeadLooksAhead) {
    SAnimSlot& dead = person->animSet.slots[kAnimDead];
    dead.sequenceFile = L"stand.anim";
    dead.cacheSlot = person->animSet.slots[kAnimStand].cacheSlot;
    dead.endFrame = 2;
    dead.frameTime = 0.1f;
    person->headLook[kLookYaw] = 20.0f;
    person->headLook[kLookTurnSpeed] = 1000.0f;
    person->stats.hits = 0;
    AtDistance(5.0f);
    g_FrameTime = 0.05f;
    for (int i = 0; i < 10; ++i)
        person->Animate();
    EXPECT_EQ(person->animSet.currentType, kAnimDead);
    EXPECT_EQ(person->animSet.frame, 1) << "stays on the last frame";
    EXPECT_NEAR(person->headLook[kLookYaw], 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(person->headRotation[person->animSet.headAxis], 0.0f);
}

TEST_F(PersonDrawTest, TheHeadTurnsTowardACloseCameraWithinItsRange) {
    person->stats.hits = 10;
    person->animSet.headLookRadius = 3.0f; // squared 9: the camera within 9 units
    person->animSet.headYawOffset = 180;
    // Yaw 0 faces +x: the camera stands 5 units in front of the face.
    person->SetPosition(2.0f, 0.0f, 2.0f);
    LookFrom({7.0f, 1.0f, 2.0f}, {2.0f, 1.0f, 2.0f});
    g_FrameTime = 0.1f;
    person->HeadLook();
    EXPECT_FLOAT_EQ(person->headLook[kLookTurnSpeed], 120.0f);
    EXPECT_FLOAT_EQ(person->headLook[kLookWait], 0.0f);
    // Far away the head wanders on its own timer.
    AtDistance(20.0f);
    person->headLook[kLookWait] = -1.0f + 0.1f;
    person->HeadLook();
    EXPECT_GE(person->headLook[kLookWait], person->animSet.headWaitMin);
    EXPECT_GE(person->headLook[kLookTargetYaw], person->animSet.headYawMin);
    EXPECT_LE(person->headLook[kLookTargetYaw], person->animSet.headYawMax);
}

TEST_F(PersonDrawTest, AKilledWraithStartsOneEffectAndIsNotDrawn) {
    g_EffectInstances.Clear();
    person->templateIndex = 130;
    person->stats.hits = 0;
    person->Update();
    person->Update();
    // One death effect, where the wraith fell, in the list the world frame plays.
    ASSERT_EQ(g_EffectInstances.Count(), 1);
    EXPECT_EQ(g_EffectInstances.At(0).templateId, kWraithDeathEffect);
    EXPECT_FLOAT_EQ(g_EffectInstances.MatrixAt(0).m[3][0], 2.0f);
    g_EffectInstances.Clear();
    AtDistance(5.0f);
    const size_t before = dev->Draws().size();
    EXPECT_EQ(RenderBoth(), 0);
    EXPECT_EQ(DrawsSince(before), 0u);
}

TEST_F(PersonDrawTest, UpdateMovesThePersonBetweenSectorLists) {
    CTerrain& t = *g_CurrentTerrain;
    person->SetPosition(10.0f, 0.0f, 10.0f);
    person->Update();
    const int32_t first = person->sectorIndex;
    ASSERT_GE(first, 0);
    auto& firstList = t.sectorLists[static_cast<size_t>(first)]->objects;
    EXPECT_EQ(std::count(firstList.begin(), firstList.end(), person), 1);
    person->SetPosition(-10.0f, 0.0f, -10.0f);
    person->Update();
    ASSERT_GE(person->sectorIndex, 0);
    EXPECT_NE(person->sectorIndex, first);
    EXPECT_EQ(std::count(firstList.begin(), firstList.end(), person), 0);
    auto& second = t.sectorLists[static_cast<size_t>(person->sectorIndex)]->objects;
    EXPECT_EQ(std::count(second.begin(), second.end(), person), 1);
    // A person outside the party never hungers.
    person->stats.food = 3;
    person->Update();
    EXPECT_EQ(person->stats.food, 100);
}

// ---- shadows

class PersonShadowTest : public PersonDrawTest {
protected:
    void MakeTargets(int quality) {
        g_ShadowQuality = quality;
        ReleaseRenderTargets();
        ASSERT_TRUE(CreateRenderTargets(quality));
    }
    const ResourceRecord* ShadowTextureRecord() const {
        const ResourceRecord* found = nullptr;
        for (const ResourceRecord& r : dev->Resources())
            if (r.type == ResourceType::Texture && (r.usage & usage::RenderTarget) &&
                r.format == Format::A8R8G8B8 && !r.released)
                found = &r;
        return found;
    }
};

TEST_F(PersonShadowTest, EachQualityRendersItsShadowTextureAndShowsItOnTheGround) {
    struct Case {
        int quality;
        uint32_t w, h;
    } cases[] = {{0, 128, 64}, {1, 256, 128}, {2, 512, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        MakeTargets(c.quality);
        person->shadowTexture.reset();
        person->shadowMesh.reset();
        AtDistance(5.0f);
        AnimateAt(0);
        ASSERT_EQ(person->visible, 1);
        std::shared_ptr<Surface> backBuffer;
        dev->GetRenderTarget(0, backBuffer);
        const size_t before = dev->Draws().size();
        ASSERT_EQ(person->RenderShadowTexture(), 0);
        ASSERT_TRUE(person->shadowTexture);
        SurfaceDesc desc;
        ASSERT_EQ(person->shadowTexture->GetLevelDesc(0, desc), D3D_OK);
        EXPECT_EQ(desc.width, c.w);
        EXPECT_EQ(desc.height, c.h);
        // The body drew into the shadow texture with the shadow effect, from the light's eye.
        ASSERT_GT(DrawsSince(before), 0u);
        const DrawRecord& shadowDraw = dev->Draws()[before];
        EXPECT_NE(shadowDraw.renderTarget, backBuffer->Id());
        EXPECT_EQ(shadowDraw.state.viewport.width, c.w);
        EXPECT_EQ(shadowDraw.state.viewport.height, c.h);
        EXPECT_EQ(shadowDraw.state.Transform(TransformState::View), ToDeviceMatrix(person->shadowView));
        // The target, view and camera are back.
        std::shared_ptr<Surface> now;
        dev->GetRenderTarget(0, now);
        EXPECT_EQ(now, backBuffer);
        EXPECT_FLOAT_EQ(g_Camera.eye.z, -3.0f);
        EXPECT_FLOAT_EQ(person->shadowEye.z, 2.0f + 5.0f * person->animSet.shadowSize);

        const size_t meshBefore = dev->Draws().size();
        ASSERT_EQ(person->RenderShadowMesh(), 0);
        ASSERT_EQ(DrawsSince(meshBefore), 1u);
        const DrawRecord& ground = dev->Draws().back();
        EXPECT_EQ(ground.stride, 20u);
        EXPECT_EQ(ground.state.Rs(RS::ZWriteEnable), 0u);
        EXPECT_EQ(ground.state.Rs(RS::AlphaBlendEnable), 1u);
        EXPECT_EQ(ground.textureIds[0], person->shadowTexture->Id());
        EXPECT_EQ(ground.primitiveCount, static_cast<uint32_t>(person->shadowTriangles));
        uint32_t depthWrite = 0;
        dev->GetRenderState(RS::ZWriteEnable, depthWrite);
        EXPECT_EQ(depthWrite, 1u);
    }
}

TEST_F(PersonShadowTest, TheScenePassesReachThePersonsThroughTheInstalledSteps) {
    InstallPersonScenePassHooks();
    ASSERT_TRUE(g_ScenePassHooks.personAlive);
    person->stats.hits = 5;
    EXPECT_TRUE(g_ScenePassHooks.personAlive(*person));
    person->stats.hits = 0;
    EXPECT_FALSE(g_ScenePassHooks.personAlive(*person));
    person->stats.hits = 5;

    MakeTargets(1);
    person->shadowTexture.reset();
    AtDistance(5.0f);
    AnimateAt(0);
    const bool listed =
        std::find(g_ScenePersons.begin(), g_ScenePersons.end(), person) != g_ScenePersons.end();
    if (!listed) g_ScenePersons.push_back(person);
    RenderPersonShadowTextures();
    EXPECT_TRUE(person->shadowTexture) << "the shadow pass drew the person's shadow texture";
    if (!listed) g_ScenePersons.pop_back();
    g_ScenePassHooks = {};
}

TEST_F(PersonShadowTest, TheGlowOfALastingEffectDrawsOnceAFrameWithTheSceneObjects) {
    // A figure of solid parts, which the glow's second pass draws: while timer 9 runs, the blended walk
    // (mode 1) draws each of them once more; the solid walk (mode 0) and the shadow texture (mode 2) draw
    // as without it.
    CMesh* mesh = person->GetLodMesh();
    for (CMaterial& m : mesh->materials)
        m.alpha = false;
    MakeTargets(1);
    AtDistance(5.0f);
    dev->SetTransform(TransformState::View, ToDeviceMatrix(g_matView));
    g_CurrentTerrain->RefreshSectors();
    person->Update(); // into its sector's list
    AnimateAt(0);
    BuildSectorDrawOrder();
    auto drawsOf = [&](const std::function<void()>& draw) {
        const size_t before = dev->Draws().size();
        draw();
        return DrawsSince(before);
    };
    struct Case {
        const char* what;
        std::function<void()> draw;
        size_t extra; // draws the running timer adds
    } cases[] = {
        {"mode 0", [&] { person->Render(0); }, 0},
        {"mode 1", [&] { person->Render(1); }, mesh->materials.size()},
        {"mode 2", [&] { person->Render(2); }, 0},
        {"shadow texture", [&] { ASSERT_EQ(person->RenderShadowTexture(), 0); }, 0},
        {"scene frame", [] { RenderScenePass(); }, mesh->materials.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        person->stats.skills.timers[9] = 0;
        const size_t plain = drawsOf(c.draw);
        // Solid parts draw nothing in the blended walk of their own; every other case draws the body.
        ASSERT_GT(plain + c.extra, 0u);
        person->stats.skills.timers[9] = 3;
        EXPECT_EQ(drawsOf(c.draw), plain + c.extra);
        person->stats.skills.timers[9] = 0;
        EXPECT_EQ(drawsOf(c.draw), plain);
    }
}

TEST_F(PersonShadowTest, TheGroundMeshIsBuiltOnlyWhenThePersonMoved) {
    MakeTargets(1);
    AtDistance(5.0f);
    AnimateAt(0);
    ASSERT_EQ(person->RenderShadowTexture(), 0);
    ASSERT_EQ(person->RenderShadowMesh(), 0);
    const size_t locks = dev->Locks().size();
    ASSERT_EQ(person->RenderShadowMesh(), 0);
    const size_t afterStill = dev->Locks().size();
    person->SetPosition(3.0f, 0.0f, 2.0f);
    ASSERT_EQ(person->RenderShadowMesh(), 0);
    EXPECT_GT(dev->Locks().size(), afterStill) << "moved: rebuilt and uploaded";
    EXPECT_EQ(afterStill, locks) << "standing still: nothing rebuilt";
    EXPECT_FLOAT_EQ(person->shadowPosition.x, 3.0f);
}

TEST_F(PersonShadowTest, FailedShadowResourcesLeaveThePersonDrawnWithoutAShadow) {
    MakeTargets(1);
    AtDistance(5.0f);
    AnimateAt(0);
    // No render-target texture: logged, no shadow, the body still draws.
    dev->FailNext(Fail::CreateRenderTargetTexture);
    EXPECT_NE(person->RenderShadowTexture(), 0);
    EXPECT_FALSE(person->shadowTexture);
    EXPECT_EQ(person->RenderShadowMesh(), 0);
    size_t before = dev->Draws().size();
    EXPECT_EQ(RenderBoth(), 0);
    EXPECT_GT(DrawsSince(before), 0u);

    // No shadow mesh: the pass fails, nothing is drawn, and the next frame tries again.
    ASSERT_EQ(person->RenderShadowTexture(), 0);
    dev->FailNext(Fail::CreateVertexBuffer);
    before = dev->Draws().size();
    EXPECT_NE(person->RenderShadowMesh(), 0);
    EXPECT_FALSE(person->shadowMesh);
    EXPECT_EQ(DrawsSince(before), 0u);
    EXPECT_EQ(person->RenderShadowMesh(), 0);
    EXPECT_TRUE(person->shadowMesh);

    // Ground that gives no mesh: "Nejde shadow mesh", nothing drawn, no stale counts.
    g_CurrentTerrain->Release();
    person->SetPosition(4.0f, 0.0f, 2.0f);
    before = dev->Draws().size();
    EXPECT_EQ(person->RenderShadowMesh(), E_FAIL);
    EXPECT_EQ(DrawsSince(before), 0u);
    EXPECT_EQ(person->shadowTriangles, 0);

    // A texture made at a higher quality than the shared depth buffer now has is dropped, then made
    // again at the current size.
    MakeTargets(2);
    person->shadowTexture.reset();
    ASSERT_EQ(person->RenderShadowTexture(), 0);
    MakeTargets(0);
    EXPECT_NE(person->RenderShadowTexture(), 0);
    EXPECT_FALSE(person->shadowTexture);
    ASSERT_EQ(person->RenderShadowTexture(), 0);
    SurfaceDesc desc;
    ASSERT_EQ(person->shadowTexture->GetLevelDesc(0, desc), D3D_OK);
    EXPECT_EQ(desc.width, 128u);

    // Without the shared shadow target nothing is rendered at all.
    ReleaseRenderTargets();
    person->shadowTexture.reset();
    EXPECT_EQ(person->RenderShadowTexture(), 0);
    EXPECT_FALSE(person->shadowTexture);
}

TEST_F(PersonShadowTest, ShadowsKeepToTheirDistances) {
    MakeTargets(0);
    AtDistance(5.0f);
    AnimateAt(0);
    ASSERT_EQ(person->RenderShadowTexture(), 0);
    ASSERT_TRUE(person->shadowTexture);
    AtDistance(35.0f);
    AnimateAt(0);
    size_t before = dev->Draws().size();
    EXPECT_EQ(person->RenderShadowTexture(), 0);
    EXPECT_EQ(person->RenderShadowMesh(), 0);
    EXPECT_EQ(DrawsSince(before), 0u);
    EXPECT_TRUE(person->shadowTexture) << "kept below 40";
    AtDistance(45.0f);
    AnimateAt(0);
    EXPECT_EQ(person->RenderShadowTexture(), 0);
    EXPECT_FALSE(person->shadowTexture) << "released at 40 or more";
}

// ---- the first hero's body

TEST_F(PersonDrawTest, TheFirstHerosBodyIsDressedByWhatItWears) {
    // A body of nine parts, dressed in the first model's table.
    CMesh& body = *person->GetLodMesh();
    body.materials.resize(9);
    body.materialCount = 9;
    for (CMaterial& m : body.materials) {
        m.effect = 7;
        m.hidden = false;
    }
    g_ItemDefs[653].modelName = g_DataRoot + L"1ObjectsOnScene\\items\\shirt.mesh";
    g_ItemDefs[655].modelName = g_ItemDefs[653].modelName;
    g_ItemDefs[655].altDressPart = true;

    person->DressBodyType1(body);
    // Slot 12 empty: part 2 hidden, part 3 with the plain body effect; the default shirt (653) on part
    // 0 hides part 7; the default gloves (655, second dress part) on part 4 hide part 6.
    EXPECT_TRUE(body.materials[2].hidden);
    EXPECT_EQ(body.materials[3].effect, 19);
    EXPECT_EQ(body.materials[0].effect, 19);
    EXPECT_TRUE(body.materials[7].hidden);
    EXPECT_EQ(body.materials[4].effect, 20);
    EXPECT_TRUE(body.materials[6].hidden);
    EXPECT_EQ(body.materials[0].previousEffect, 7);
    EXPECT_FALSE(body.materials[5].hidden);
}

} // namespace
