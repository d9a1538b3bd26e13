// A person's work each frame before it is drawn: the update (statistics, rising out of the ground, the
// sector it stands on) and the animation (controller step, skinning with its distance rules, the head,
// hand and held-item matrices, weapon trails, the head-look and the attached effects).
#include "engine/core/Audio.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/Utils.h"
#include "engine/effects/EffectList.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/MeshAnim.h"
#include "engine/gfx/Renderer.h"
#include "game/core/BattleStatus.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/Camera.h"
#include "game/world/Terrain.h"
#include "platform/Text.h"
#include "platform/mesh/Mesh.h"

#include <algorithm>
#include <cmath>

bool g_HidePersons = false, g_HidePersonShadowTextures = false, g_HidePersonShadowMeshes = false;
// The person shown in the inventory preview. Update and Animate still run for it when it is a
// party member outside battle states 2..18, and Animate poses it whether or not it is visible.
CPerson* g_InventoryPreviewPerson = nullptr;
// Outside battle, PoseSkin compares the lowest bit of this counter with the lowest bit of objectId
// for persons 10 units or more away. Persons with even and odd ids therefore take turns refreshing
// their vertices.
uint32_t g_WorldFrameCounter = 0;
// Read only for the person with objectId 0. A value of 2 puts item type 698 in the main hand and
// empties the off hand; 3 empties both hands.
int32_t g_BattleSpecialSequence = 0;

namespace {

// Item, model, hand and head angles are all stored in degrees and converted with these factors at
// each use.
constexpr float kPersonDegToRad = 0.017453292f;
constexpr float kPersonRadToDeg = 57.29577950560105f;

// Inclusive test on the battle state. In this file the range 2..18 gates several things:
// party-member updates, the head-look, the shield effect and battle hand effects.
bool BattleStateIn(int32_t lo, int32_t hi) {
    return g_pBattleStatus->state >= lo && g_pBattleStatus->state <= hi;
}

// Gives null when currentType lies outside 0..kAnimTypeCount-1, such as -1. Callers then skip the
// next-frame clamp, the held items and the trails.
const SAnimSlot* PlayingSlot(const CAnimSet& set) {
    return set.currentType >= 0 && set.currentType < kAnimTypeCount
               ? &set.slots[static_cast<size_t>(set.currentType)]
               : nullptr;
}

// The model matrix of a held item without its grip and model offsets: the trail follows the blade
// itself.
SMatrix TrailItemMatrix(int32_t type, float scale) {
    // Indexes the catalogue without a check. UpdateWeaponTrail has already limited the type to
    // 1..kItemTypeCount-1.
    const SItemDef& def = g_ItemDefs[static_cast<size_t>(type)];
    // The hand item size multiplies the item's own model scale on every axis, e.g. 1.2 times 0.5
    // gives 0.6.
    const float s = scale * def.modelScale;
    // The stored order is pitch, yaw, roll, so the entries are passed as [1], [0], [2] to the yaw,
    // pitch, roll builder.
    return MatrixScaling(s, s, s) * MatrixRotationYawPitchRoll(def.modelRotation[1] * kPersonDegToRad,
                                                               def.modelRotation[0] * kPersonDegToRad,
                                                               def.modelRotation[2] * kPersonDegToRad);
}

// Blends each of the 16 entries on its own. t = 0 gives a, t = 1 gives b, and with t = 0.25 an
// entry going from 0 to 8 becomes 2.
SMatrix LerpMatrix(const SMatrix& a, const SMatrix& b, float t) {
    SMatrix r;
    for (int i = 0; i < 16; ++i)
        r.Data()[i] = a.Data()[i] + (b.Data()[i] - a.Data()[i]) * t;
    return r;
}

// A swing samples the blade between the item's first two tip values along its x axis; the third is how
// long a sample stays, in seconds.
void TrailAddSample(CTrail& trail, const SMatrix& matrix, const float (&tip)[3]) {
    trail.AddSamples(matrix, tip[0], tip[1], tip[2]);
}
void TrailDropSegments(CTrail& trail) {
    // Runs on every frame the animation is outside the slot's trail window.
    trail.Clear();
}

} // namespace

// Persons farther from the camera than this are neither posed nor visible. The limit is 100 units
// with pixel shader 1.1 or later, and 40 without.
float PersonCutDistance() {
    return g_DeviceCaps.pixelShaderVersion >= plat::gfx::PixelShaderVersion(1, 1) ? 100.0f : 40.0f;
}

// ---- update ----------------------------------------------------------------------------------------------

bool CPerson::Update() {
    // Cleared first so that a person returning early, or not posed, draws no hand items from an
    // earlier frame. PoseWeapons sets them again.
    drawnHandItems[0] = drawnHandItems[1] = -1;
    // Persons outside the party are held at 100 food and drink before RecomputeStats reads the
    // values.
    if (!IsPartyMember()) stats.food = stats.drink = 100;
    RecomputeStats();
    CGameObj::Update();
    UpdateAppear();
    // When template 130 runs out of hits, kWraithDeathEffect starts once at its position. flagC
    // stays set, so later frames skip this.
    if (templateIndex == 130 && stats.hits <= 0 && !stats.flagC) {
        stats.flagC = true;
        g_EffectInstances.Add(
            kWraithDeathEffect,
            MatrixTranslation(transform.position.x, transform.position.y, transform.position.z));
    }
    // Party members outside battle states 2..18 skip the AI and the sector bookkeeping, unless
    // they are the preview person. Every path returns false.
    if (IsPartyMember() && !BattleStateIn(2, 18) && g_InventoryPreviewPerson != this) return false;
    UpdateAI();
    UpdateSectorCell();
    return false;
}

void CPerson::UpdateAppear() {
    // Only state 1 rises. The offset grows 8 units a second, so one at -4 passes 0 after half a
    // second. It then switches off and the state becomes 2.
    if (appearState != 1) return;
    ai.heightOffset += g_FrameTime * 8.0f;
    if (ai.heightOffset > 0.0f) {
        ai.heightOffsetOn = 0;
        appearState = 2;
    }
}

void CPerson::UpdateSectorCell() {
    CTerrain* terrain = g_CurrentTerrain;
    if (!terrain) return;
    int32_t index = -1;
    // A failed lookup counts as no sector, -1.
    if (!terrain->FindSectorIndexAt(transform.position.x, transform.position.z, index)) index = -1;
    const auto listCount = static_cast<int32_t>(terrain->sectorLists.size());
    // An index past the terrain's list table also counts as no sector, which keeps the indexing
    // below in range.
    if (index >= listCount) index = -1;
    // Nothing moves while the person stays in the same valid sector. When old and new are both -1,
    // the removal below still runs and scans every list.
    if (index == sectorIndex && index != -1) return;
    // The old list is tried first. If the old index is out of range or its list is null, every
    // list is searched, and the first that removes the person ends the search.
    if (sectorIndex >= 0 && sectorIndex < listCount &&
        terrain->sectorLists[static_cast<size_t>(sectorIndex)]) {
        terrain->sectorLists[static_cast<size_t>(sectorIndex)]->Remove(this);
    } else {
        for (auto& list : terrain->sectorLists)
            if (list && list->Remove(this)) break;
    }
    sectorIndex = index;
    // A null list or -1 leaves the person in no list, while sectorIndex still records the index.
    if (index != -1 && terrain->sectorLists[static_cast<size_t>(index)])
        terrain->sectorLists[static_cast<size_t>(index)]->objects.push_back(this);
}

// ---- animation -------------------------------------------------------------------------------------------

SMatrix CPerson::Tilt() const {
    const float* r = animSet.modelRotation; // pitch, yaw, roll in degrees
    return MatrixRotationYawPitchRoll(r[1] * kPersonDegToRad, r[0] * kPersonDegToRad, r[2] * kPersonDegToRad);
}

void CPerson::Animate() {
    // Cleared here too because Animate can return before PoseWeapons runs.
    drawnHandItems[0] = drawnHandItems[1] = -1;
    const bool preview = g_InventoryPreviewPerson == this;
    if (IsPartyMember() && !BattleStateIn(2, 18) && !preview) return;
    // A heldFrame other than -1 pins the frame each call, before Advance runs.
    if (animSet.heldFrame != -1) animSet.frame = animSet.heldFrame;

    // A person below 1 hit that is not already dying is switched to kAnimDead. The death sound
    // plays only when the type was not already kAnimDead, so it is not repeated each frame.
    if (stats.hits < 1 && !IsDying() && !preview) {
        if (animSet.currentType != kAnimDead) {
            const SPersonDef* def = GetTemplate();
            if (def && !def->deathSound.empty()) g_Audio.PlaySampleUnpositioned(def->deathSound, false);
        }
        animSet.SetAnimation(kAnimDead, false);
    }

    // The returned fraction is the blend between frame and next, used by the skinning and by the
    // hand tracks of boneless models.
    const float fraction = animSet.Advance(1.0f);
    // A finished first damage animation returns to standing unless flagA is set.
    if (animSet.finished && animSet.currentType == kAnimDamage1 && !stats.flagA)
        animSet.SetAnimation(kAnimStand, false);

    const SAnimSlot* slot = PlayingSlot(animSet);
    const int32_t frame = animSet.frame;
    int32_t next = frame;
    if (slot) {
        // Next is frame + 1, clamped to 0..endFrame-1. With endFrame 20, frame 19 stays 19. A walk
        // or run stuck on its last frame blends toward firstFrame instead, so the loop joins up.
        next = std::max(0, std::min(frame + 1, slot->endFrame - 1));
        if (next == frame && (animSet.currentType == kAnimWalk || animSet.currentType == kAnimRun))
            next = slot->firstFrame;
    }
    const int32_t sequence = animSet.GetSequence(animSet.currentType);

    // SelectLod runs with the real distance. Party members are then set to 0.1, so the cut
    // distance and PoseSkin's far-person skipping never apply to them.
    cameraDistance = Length(transform.position - g_Camera.eye);
    SelectLod();
    if (IsPartyMember()) cameraDistance = 0.1f;
    UpdateWorldMatrix();

    // Beyond the cut distance the person is hidden and not posed. Nearer persons are posed when
    // visible, when the battle state is not 0, or when previewed.
    if (cameraDistance > PersonCutDistance()) {
        visible = 0;
    } else if (IsVisible() || g_pBattleStatus->state != 0 || preview) {
        PoseSkin(frame, next, sequence, fraction);
    }

    // These run even for persons not posed this frame, using the matrices of the last pose.
    // headRotation computed here is read by the next frame's pose.
    HeadLook();
    UpdateEffects(1);
    UpdateAction();
}

void CPerson::PoseSkin(int32_t frame, int32_t next, int32_t sequence, float fraction) {
    SelectBodyMesh();
    CMesh* mesh = g_ManagedMeshes.GetModel(lodMeshes[0]);
    // Without a model or a private copy nothing is posed, and the hand and head matrices keep
    // their last values.
    if (!mesh || !CloneSkinnedMesh(mesh)) return;

    // Outside battle (state 0), persons 10 units or more away refresh vertices only on frames
    // whose counter bit matches their id bit, e.g. id 7 on odd frames. At 60 units or more they
    // refresh only while walking. A poseRefresh of 128 or more, as CloneSkinnedMesh's 255, forces
    // one refresh and resets the counter.
    bool refresh = true;
    if (poseRefresh >= 128) {
        poseRefresh = 0;
    } else if (g_pBattleStatus->state == 0) {
        if (cameraDistance >= 10.0f && (g_WorldFrameCounter & 1u) == (static_cast<uint32_t>(objectId) & 1u))
            refresh = false;
        if (cameraDistance >= 60.0f && animSet.currentType != kAnimWalk) refresh = false;
    }

    // The mesh is shared by every person of the model: it poses into this person's own copy.
    std::swap(mesh->drawMesh, skinnedCopy);
    // Skin version 1 or lower uses the plain skinning call. Later versions also pass the head bone
    // and the slot transform.
    if (mesh->skinVersion <= 1) {
        // Posed on every frame, the vertices only when refreshed: the hand and head matrices read this
        // model's bones, not those of the model posed before it.
        mesh->UpdateSkin(frame, sequence, next, sequence, fraction, headRotation, refresh);
    } else {
        mesh->UpdateSkinOffsets(frame, sequence, next, sequence, fraction, headRotation, animSet.headBone,
                                animSet.GetSlotTransform(), refresh);
    }
    // Swapped back so the shared mesh gets its own draw mesh again and the posed vertices stay in
    // skinnedCopy. Both swaps must pair, or the next person of this model would pose into this
    // person's copy.
    std::swap(mesh->drawMesh, skinnedCopy);

    const SMatrix world = PassWorldMatrix();
    // Template 162 has its bones moved into world space, and only when it has more than one bone.
    if (templateIndex == 162 && mesh->boneCount > 1) mesh->TransformBones(world);
    // Bare bone matrices for both hands. PoseWeapons overwrites them with item matrices for each
    // hand that draws an item.
    mesh->GetBoneMatrix(attachMatrices[kAttachOffHand], animSet.offHandBone);
    mesh->GetBoneMatrix(attachMatrices[kAttachMainHand], animSet.mainHandBone);
    SMatrix head;
    // Only the head gets the world matrix here. It keeps its old value when the head bone is not
    // found.
    if (mesh->GetBoneMatrix(head, animSet.headBone)) attachMatrices[kAttachHead] = head * world;
    PoseWeapons(frame, next, sequence, fraction, *mesh);
}

void CPerson::SelectBodyMesh() {
    // Only the person with objectId 0 changes body model, depending on the armour in equipment
    // slot 4.
    if (objectId != 0) return;
    CMesh* body = g_ManagedMeshes.GetModel(lodMeshes[0]);
    if (!body) return;
    const std::wstring file = PathFileName(body->path);
    const CItem* armour = equipment[4];
    const uint32_t t = armour ? armour->TypeIndex() : 0;
    const bool needSecond = t == 620 || t == 621 || t == 679 || t == 683;
    const bool first = plat::EqualsNoCase(file, L"Ridado typ1.mesh");
    const bool second = plat::EqualsNoCase(file, L"Ridado typ2.mesh");
    // The models change only when the loaded file disagrees with the armour: the first file with
    // one of the four types, or the second file without one. Any other file is left alone. The two
    // LOD entries trade places, so a later swap restores the first model, and a new copy is cloned
    // for the model now in use.
    if ((first && needSecond) || (second && !needSecond)) {
        skinnedCopy.reset();
        std::swap(lodMeshes[0], lodMeshes[1]);
        if (CMesh* other = g_ManagedMeshes.GetModel(lodMeshes[0])) CloneSkinnedMesh(other);
    }
}

bool CPerson::CloneSkinnedMesh(CMesh* mesh) {
    if (!mesh || !mesh->drawMesh) return false;
    // An existing copy is reused when its vertex count and declaration match the model's, so
    // nothing is recloned for a model of the same layout.
    if (skinnedCopy && skinnedCopy->NumVertices() == mesh->drawMesh->NumVertices() &&
        skinnedCopy->Declaration() == mesh->drawMesh->Declaration())
        return true;
    skinnedCopy.reset();
    // The copy takes the source's own options and declaration, so the skinned vertices fit it.
    const HRESULT hr = mesh->drawMesh->CloneMesh(mesh->drawMesh->Options(), mesh->drawMesh->Declaration(),
                                                 g_pDevice, skinnedCopy);
    // The logged code is the call's own failure, or E_FAIL when it reported success but gave no
    // copy.
    if (Failed(hr) || !skinnedCopy) {
        skinnedCopy.reset();
        LOG_ERROR(L"Can't clone the skinned mesh of " + GetName(), Failed(hr) ? hr : E_FAIL);
        return false;
    }
    // A fresh copy holds the bind pose: the first pose fills it whatever the distance.
    poseRefresh = 255;
    return true;
}

// ---- held items ------------------------------------------------------------------------------------------

void CPerson::PoseWeapons(int32_t frame, int32_t next, int32_t sequence, float fraction, const CMesh& mesh) {
    // objectId 486 and templates 7 and 66 draw no hand items, so their trails and item effects are
    // not updated either.
    if (objectId == 486 || templateIndex == 7 || templateIndex == 66) return;
    const SAnimSlot* slot = PlayingSlot(animSet);
    // drawnHandItems stays -1 from Animate whenever this returns early.
    if (!slot || slot->hideHandItems) return;

    const SPersonDef* def = GetTemplate();
    int32_t off = -1, main = -1;
    // An equipped item takes precedence over the template defaults: defaultItem1 for the off hand,
    // defaultItem2 for the main hand.
    if (equipment[kOffHandSlot])
        off = static_cast<int32_t>(equipment[kOffHandSlot]->TypeIndex());
    else if (def && def->defaultItem1 > 0)
        off = def->defaultItem1;
    if (equipment[kMainHandSlot])
        main = static_cast<int32_t>(equipment[kMainHandSlot]->TypeIndex());
    else if (def && def->defaultItem2 >= 1)
        main = def->defaultItem2;
    // Types outside 1..kItemTypeCount-1 become -1, which keeps the later catalogue reads in range.
    const auto valid = [](int32_t t) { return t > 0 && t < kItemTypeCount; };
    if (!valid(off)) off = -1;
    if (!valid(main)) main = -1;
    // With a ranged main-hand item, the off hand shows the ammunition type from GetAmmoType.
    const bool rangedMain = main > 0 && g_ItemDefs[static_cast<size_t>(main)].category == itemcat::kRanged;
    if (rangedMain) {
        off = GetAmmoType();
        if (!valid(off)) off = -1;
    }
    // objectId 239 shows item type 200 in the main hand during both special animations.
    if (objectId == 239 && (animSet.currentType == kAnimSpecial1 || animSet.currentType == kAnimSpecial2))
        main = 200;
    if (objectId == 0 && g_BattleSpecialSequence == 2) {
        main = 698;
        off = -1;
    } else if (objectId == 0 && g_BattleSpecialSequence == 3) {
        main = off = -1;
    }
    // Nothing to place, trail or give effects when both hands are empty.
    if (off <= 0 && main <= 0) return;

    // The slot's per-hand angles are added to the set's hand rotation, taken as pitch, yaw, roll
    // in degrees.
    const auto handRotation = [&](const float(&angles)[3]) {
        return MatrixRotationYawPitchRoll((angles[1] + animSet.handRotation[1]) * kPersonDegToRad,
                                          (angles[0] + animSet.handRotation[0]) * kPersonDegToRad,
                                          (angles[2] + animSet.handRotation[2]) * kPersonDegToRad);
    };
    const SMatrix scale = MatrixScaling(animSet.handScale[0], animSet.handScale[1], animSet.handScale[2]);
    const SMatrix offset =
        MatrixTranslation(animSet.handOffset[0], animSet.handOffset[1], animSet.handOffset[2]);
    // The off-hand item is also turned half a turn about Z. Each item's local matrix is then
    // followed by its hand matrix and the world matrix.
    const SMatrix offLocal = MatrixRotationZ(kPi) * scale * handRotation(slot->offHandAngles) * offset;
    const SMatrix mainLocal = scale * handRotation(slot->mainHandAngles) * offset;
    const SMatrix world = PassWorldMatrix();

    if (mesh.boneCount > 0) {
        // A bow is held in the off hand and its arrow in the drawing hand.
        if (rangedMain) std::swap(off, main);
        SMatrix bone;
        // A hand whose bone is not found keeps its bare matrix and draws nothing.
        if (off > 0 && mesh.GetBoneMatrix(bone, animSet.offHandBone)) {
            attachMatrices[kAttachOffHand] = offLocal * bone * world;
            drawnHandItems[0] = off;
            // trail2 follows the off hand and trail1 the main hand.
            UpdateWeaponTrail(trail2.get(), off, attachMatrices[kAttachOffHand]);
        }
        if (main > 0 && mesh.GetBoneMatrix(bone, animSet.mainHandBone)) {
            attachMatrices[kAttachMainHand] = mainLocal * bone * world;
            drawnHandItems[1] = main;
            UpdateWeaponTrail(trail1.get(), main, attachMatrices[kAttachMainHand]);
        }
    } else {
        // Models without bones carry their hands in the sequence: track 1 the off hand, track 2 the main
        // hand, one matrix a frame. A next frame past the table holds the frame's own matrix.
        const CMeshAnim* seq = g_ManagedAnims.Get(sequence);
        const auto handFromTrack = [&](int track, SMatrix& out) {
            if (!seq) return false;
            const auto& table = seq->tracks[static_cast<size_t>(track)];
            const auto count = static_cast<int32_t>(table.size());
            // A frame outside the track's table draws nothing in that hand.
            if (frame < 0 || frame >= count) return false;
            // With frame 3, next 4 and fraction 0.5, the hand is the entry-by-entry midpoint of
            // the two matrices.
            out = next >= 0 && next < count ? LerpMatrix(table[static_cast<size_t>(frame)],
                                                         table[static_cast<size_t>(next)], fraction)
                                            : table[static_cast<size_t>(frame)];
            return true;
        };
        SMatrix hand;
        if (off > 0 && handFromTrack(1, hand)) {
            attachMatrices[kAttachOffHand] = offLocal * hand * world;
            drawnHandItems[0] = off;
            UpdateWeaponTrail(trail2.get(), off, attachMatrices[kAttachOffHand]);
        }
        if (main > 0 && handFromTrack(2, hand)) {
            attachMatrices[kAttachMainHand] = mainLocal * hand * world;
            drawnHandItems[1] = main;
            UpdateWeaponTrail(trail1.get(), main, attachMatrices[kAttachMainHand]);
        }
    }
    // Runs after both hands are placed, because the effects read drawnHandItems and the attach
    // matrices set above.
    UpdateWeaponEffects();
}

void CPerson::UpdateWeaponTrail(CTrail* trail, int32_t itemType, const SMatrix& hand) {
    // A null trail or an out-of-range type returns before any sampling or building.
    if (itemType <= 0 || itemType >= kItemTypeCount || !trail) return;
    const SItemDef& def = g_ItemDefs[static_cast<size_t>(itemType)];
    if (!def.hasTrail) return;
    const SAnimSlot* slot = PlayingSlot(animSet);
    if (!slot) return;
    // Samples only strictly inside the window. With trailStart 5 and trailEnd 10, frames 6 to 9
    // add samples, while frames 5 and 10 drop the ribbon.
    if (animSet.frame > slot->trailStart && animSet.frame < slot->trailEnd)
        TrailAddSample(*trail, TrailItemMatrix(itemType, animSet.handItemSize) * hand, def.trailTip);
    else
        TrailDropSegments(*trail);
    // An item's own trail setting other than 0 overrides the slot's trail parameter.
    trail->setting = def.trailSetting != 0 ? def.trailSetting : slot->trailParameter;
    // The trail ages and puts its ribbon into this frame's batch, pictured by the setting's sprite frame.
    trail->Build(trail->setting);
}

int32_t CPerson::HandEffectOf(int32_t itemType) const {
    if (itemType <= 0 || itemType >= kItemTypeCount) return 0;
    const SItemDef& def = g_ItemDefs[static_cast<size_t>(itemType)];
    // In battle states 2..18, a positive battle hand effect replaces the item's normal one. A
    // result of 0 means no effect.
    if (BattleStateIn(2, 18) && def.battleHandEffect > 0) return def.battleHandEffect;
    return def.handEffect;
}

SMatrix CPerson::HandItemEffectMatrix(int hand) const {
    SMatrix model;
    // Hand 0 is the off hand and 1 the main hand. The item's model matrix is placed on the attach
    // matrix that PoseWeapons set this frame.
    BuildItemModelMatrix(drawnHandItems[hand], animSet.handItemSize, model, true);
    return model * attachMatrices[hand == 0 ? kAttachOffHand : kAttachMainHand];
}

void CPerson::UpdateWeaponEffects() {
    for (int hand = 0; hand < 2; ++hand) {
        const int32_t type = drawnHandItems[hand];
        // Only hands drawn this frame are handled. An empty hand leaves its instance's template as
        // it was.
        if (type <= 0) continue;
        CEffectInstance& instance = effects[hand == 0 ? kPersonEffectOffItem : kPersonEffectMainItem];
        // Main-hand ammunition, the arrow after the bow swap, gets its effect only inside the
        // attach window. Outside the window its instance is neither changed nor updated.
        if (hand == 1 && g_ItemDefs[static_cast<size_t>(type)].category == itemcat::kAmmunition &&
            !animSet.InAttachWindow())
            continue;
        const int32_t effect = HandEffectOf(type);
        // Clearing the template stops an effect left by an earlier item.
        if (effect <= 0) {
            instance.SetTemplate(0);
            continue;
        }
        instance.SetTemplate(effect);
        // The item's mesh is the effect owner only during this update, then reset to null.
        SetEffectOwner(g_ManagedMeshes.GetMesh(g_ItemDefs[static_cast<size_t>(type)].modelName));
        instance.Update(HandItemEffectMatrix(hand), true);
        SetEffectOwner(nullptr);
    }
}

void CPerson::UpdateEffects(int32_t mode) {
    // Template 130 with no hits left neither updates nor draws any attached effect.
    if (templateIndex == 130 && stats.hits < 1) return;
    // In battle, any of timers 18, 19 or 20 running shows template 27 on the shield instance.
    // Otherwise the update pass (mode 1) clears it and the draw pass leaves it.
    if (BattleStateIn(2, 18)) {
        const auto& timers = stats.skills.timers;
        if (timers[18] > 0 || timers[19] > 0 || timers[20] > 0)
            effects[kPersonEffectShield].SetTemplate(27);
        else if (mode == 1)
            effects[kPersonEffectShield].SetTemplate(0);
    }
    // The update pass reapplies the template's four person effects on every frame, a value below 1
    // meaning none. A missing template clears all four.
    if (mode == 1) {
        const SPersonDef* def = GetTemplate();
        const int16_t none[4] = {0, 0, 0, 0};
        const int16_t* values = def ? def->personEffect : none;
        const int slots[4] = {kPersonEffectWorld, kPersonEffectHead, kPersonEffectMainHand,
                              kPersonEffectOffHand};
        for (int i = 0; i < 4; ++i)
            effects[static_cast<size_t>(slots[i])].SetTemplate(values[i] < 1 ? 0 : values[i]);
    }
    const SMatrix world = PassWorldMatrix();
    struct SAttached {
        int effect;
        SMatrix matrix;
    };
    // The bone-bound instance follows the world matrix: nothing selects another attachment.
    const SAttached attached[] = {{kPersonEffectShield, world},
                                  {kPersonEffectWorld, world},
                                  {kPersonEffectHead, attachMatrices[kAttachHead]},
                                  {kPersonEffectMainHand, attachMatrices[kAttachMainHand]},
                                  {kPersonEffectOffHand, attachMatrices[kAttachOffHand]},
                                  {kPersonEffectBone, world}};
    // Only playing instances are touched. Mode 1 updates each at its matrix and any other mode
    // draws it; only the world effect borrows the LOD mesh as owner.
    for (const SAttached& a : attached) {
        CEffectInstance& instance = effects[static_cast<size_t>(a.effect)];
        if (!instance.playing) continue;
        if (a.effect == kPersonEffectWorld) SetEffectOwner(GetLodMesh());
        if (mode == 1)
            instance.Update(a.matrix, true);
        else
            instance.Draw(a.matrix);
        SetEffectOwner(nullptr);
    }
}

// ---- head-look -------------------------------------------------------------------------------------------

void CPerson::HeadLook() {
    // In battle the current yaw is zeroed and the rest is skipped, so headRotation keeps its last
    // value.
    if (BattleStateIn(2, 18)) {
        headLook[kLookYaw] = 0.0f;
        return;
    }
    const SVec3 d = transform.position - g_Camera.eye;
    bool looking = false;
    if (animSet.headLookRadius * animSet.headLookRadius >= Length(d)) {
        float dYaw = 0.0f, dPitch = 0.0f;
        DirectionToYawPitch(d.x, d.y, d.z, dYaw, dPitch);
        // The camera direction in degrees plus the set's yaw offset, wrapped into 0..360.
        float a = dYaw * kPersonRadToDeg + static_cast<float>(animSet.headYawOffset);
        if (a >= 360.0f)
            a -= 360.0f;
        else if (a < 0.0f)
            a += 360.0f;
        const float yawDeg = transform.yaw * kPersonRadToDeg;
        // The limits are shifted by the body's yaw, and a is also tried 360 degrees lower and
        // higher. With body yaw 90 and limits -60..60 the window is 210..330: a = 250 passes, a =
        // 20 fails.
        const float lo = 360.0f - yawDeg + animSet.headYawMin, hi = 360.0f - yawDeg + animSet.headYawMax;
        const auto inside = [&](float v) { return v >= lo && v <= hi; };
        if (inside(a) || inside(a - 360.0f) || inside(a + 360.0f)) {
            // The target is in degrees: the offset plus the body yaw plus the direction. It is
            // turned to at 120 degrees a second with the idle wait reset.
            headLook[kLookTargetYaw] =
                (static_cast<float>(animSet.headYawOffset) * kPersonDegToRad + transform.yaw + dYaw) *
                kPersonRadToDeg;
            headLook[kLookTurnSpeed] = 120.0f;
            headLook[kLookWait] = 0.0f;
            looking = true;
        }
    }
    if (!looking) {
        // A wait of 100 or more is reset to 0, so the next drop below 0 comes at once. Each time
        // the wait falls below 0, a new wait, a target inside the yaw limits and a speed of
        // 60..120 are drawn.
        if (headLook[kLookWait] >= 100.0f) headLook[kLookWait] = 0.0f;
        headLook[kLookWait] -= g_FrameTime;
        if (headLook[kLookWait] < 0.0f) {
            headLook[kLookWait] = RandomFloat(animSet.headWaitMin, animSet.headWaitMax);
            headLook[kLookTargetYaw] = RandomFloat(animSet.headYawMin, animSet.headYawMax);
            headLook[kLookTurnSpeed] = RandomFloat(60.0f, 120.0f);
        }
    }
    // A person with no hits, or with flagB set, turns its head back to straight ahead.
    if (stats.hits < 1 || stats.flagB) headLook[kLookTargetYaw] = 0.0f;

    // Turn toward the target the shorter way, at most the turn speed this frame.
    constexpr float kHalfTurn = 3.1415927f, kFullTurn = 6.2831855f;
    // The difference is folded into -180..180 degrees so the head takes the shorter way. From 170
    // to -170, the turn is +20, not -340.
    const float current = WrapAngle(headLook[kLookYaw] * kPersonDegToRad);
    const float target = WrapAngle(headLook[kLookTargetYaw] * kPersonDegToRad);
    float diff = target - current;
    if (diff > kHalfTurn) diff -= kFullTurn;
    if (diff < -kHalfTurn) diff += kFullTurn;
    // At 120 degrees a second and a 0.05 s frame the head turns at most 6 degrees. A smaller
    // remainder lands exactly on the target.
    const float step = headLook[kLookTurnSpeed] * kPersonDegToRad * g_FrameTime;
    float yaw = std::fabs(diff) <= step ? target : current + (diff > 0.0f ? step : -step);
    yaw = WrapAngle(yaw);
    if (yaw > kHalfTurn) yaw -= kFullTurn; // kept as a signed turn: -180..180 degrees
    headLook[kLookYaw] = yaw * kPersonRadToDeg;

    // Only one axis turns: headAxis 0..2, otherwise 0, by the negated look yaw. Animate poses
    // before calling this, so the next frame's pose reads it.
    headRotation[0] = headRotation[1] = headRotation[2] = 0.0f;
    const int axis = animSet.headAxis >= 0 && animSet.headAxis <= 2 ? animSet.headAxis : 0;
    headRotation[axis] = -headLook[kLookYaw];
}
