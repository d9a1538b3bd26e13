// How a person is drawn: skin textures and hidden parts from its template, the first hero's two body
// models dressed by what it wears, the overlay passes, the held items with their effects, the battle
// marker, the two shadow techniques (a shadow texture rendered from the light and a mesh that follows
// the ground under the person and shows it) and the inventory window's 3D preview.
#include "engine/core/Html.h"
#include "engine/effects/EffectInstance.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Material.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"
#include "game/core/BattleStatus.h"
#include "game/core/GameState.h"
#include "game/core/Settings.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/Camera.h"
#include "game/world/ScenePasses.h"
#include "game/world/SceneSettings.h"
#include "game/world/Terrain.h"
#include "platform/Text.h"
#include "platform/mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace plat::gfx;

// Only the first 15 materials take the person's skin textures and the template's part visibility;
// a mesh with fewer materials uses its own count.
constexpr int kPersonSkinParts = 15;

// Reads the global battle status, which must exist when persons are drawn.
bool DrawBattleStateIn(int32_t lo, int32_t hi) {
    return g_pBattleStatus->state >= lo && g_pBattleStatus->state <= hi;
}

// The first texture, hidden flag, effects and first slot byte of the materials a draw may change, so
// that a mesh shared by many persons goes back to what it was.
struct SMaterialState {
    int32_t texture;
    bool hidden;
    int32_t effect, previousEffect;
    uint8_t slotByte;
};

// One entry per material, in order; RestoreMaterialStates pairs the entries with the materials by
// index.
std::vector<SMaterialState> SaveMaterialStates(const CMesh& mesh) {
    std::vector<SMaterialState> saved;
    for (const CMaterial& m : mesh.materials)
        saved.push_back({m.textures[0], m.hidden, m.effect, m.previousEffect, m.slotByte1[0]});
    return saved;
}

// Restores only as many materials as both the saved list and the mesh have.
void RestoreMaterialStates(CMesh& mesh, const std::vector<SMaterialState>& saved) {
    for (size_t i = 0; i < saved.size() && i < mesh.materials.size(); ++i) {
        CMaterial& m = mesh.materials[i];
        m.textures[0] = saved[i].texture;
        m.hidden = saved[i].hidden;
        m.effect = saved[i].effect;
        m.previousEffect = saved[i].previousEffect;
        m.slotByte1[0] = saved[i].slotByte;
    }
}

// The parts of the first hero's body model as the dressing tables change them.
class CBodyDresser {
public:
    // Parts get effect 20 when the item def has altDressPart, otherwise 19. first_ and second_
    // take the first texture of the item model's first and second materials. They stay -1 when the
    // model is missing or has fewer materials, and Texture or SecondTexture would then write -1.
    CBodyDresser(CMesh& body, int32_t itemType) : body_(body) {
        const SItemDef& def = g_ItemDefs[static_cast<size_t>(itemType)];
        effect_ = def.altDressPart ? 20 : 19;
        if (const CMesh* item = g_ManagedMeshes.GetMesh(def.modelName)) {
            if (!item->materials.empty()) first_ = item->materials[0].textures[0];
            if (item->materials.size() > 1) second_ = item->materials[1].textures[0];
        }
    }
    void Texture(std::initializer_list<int> parts) {
        for (int p : parts)
            if (CMaterial* m = Part(p)) m->textures[0] = first_;
    }
    void SecondTexture(std::initializer_list<int> parts) {
        for (int p : parts)
            if (CMaterial* m = Part(p)) m->textures[0] = second_;
    }
    void Hide(std::initializer_list<int> parts) { SetHidden(parts, true); }
    void Show(std::initializer_list<int> parts) { SetHidden(parts, false); }
    void Effect(std::initializer_list<int> parts) { SetEffect(parts, effect_); }
    // previousEffect takes the part's effect before the change. A second change of the same part
    // records the first new value instead.
    void SetEffect(std::initializer_list<int> parts, int32_t effect) {
        for (int p : parts)
            if (CMaterial* m = Part(p)) {
                m->previousEffect = m->effect;
                m->effect = effect;
            }
    }

private:
    // Gives null for negative numbers and for numbers past either the materials vector or
    // materialCount, so the dressing tables may name parts a body lacks.
    CMaterial* Part(int p) {
        return p >= 0 && p < static_cast<int>(body_.materials.size()) && p < body_.materialCount
                   ? &body_.materials[static_cast<size_t>(p)]
                   : nullptr;
    }
    void SetHidden(std::initializer_list<int> parts, bool hidden) {
        for (int p : parts)
            if (CMaterial* m = Part(p)) m->hidden = hidden;
    }
    CMesh& body_;
    int32_t effect_ = 19;
    int32_t first_ = -1, second_ = -1;
};

bool TypeIn(int32_t type, std::initializer_list<int32_t> list) {
    return std::find(list.begin(), list.end(), type) != list.end();
}

// An item type that can dress a part: a valid id whose model is loaded.
bool CanDress(int32_t type) {
    // The range check comes first, so g_ItemDefs is indexed only for ids 1..699, and only an item
    // whose model is loaded dresses anything.
    return type >= 1 && type <= 699 &&
           g_ManagedMeshes.GetMesh(g_ItemDefs[static_cast<size_t>(type)].modelName);
}

// Each group of item types names the body parts to texture, hide or show, and give the dress
// effect; a type in no group changes nothing. Type 602, for example, puts the item's texture on
// part 3, hides part 2 and sets the dress effect on part 3.
void DressType1Item(CMesh& body, int32_t type) {
    if (!CanDress(type)) return;
    CBodyDresser d(body, type);
    if (TypeIn(type, {601, 606, 615, 620, 621, 653})) {
        d.Texture({0});
        d.Hide({7});
        d.Effect({0});
    } else if (TypeIn(type, {602, 607, 611, 616, 625, 668, 672, 676})) {
        d.Texture({3});
        d.Hide({2});
        d.Effect({3});
    } else if (TypeIn(type, {603, 608, 612, 617, 626, 654, 658, 663})) {
        d.Texture({2});
        d.Show({2});
        d.Effect({2});
        // These types also reset part 3 to the plain effect 19.
        d.SetEffect({3}, 19);
    } else if (TypeIn(type, {604, 609, 613, 618, 655, 659})) {
        d.Texture({4});
        d.Hide({6});
        d.Effect({4});
    } else if (TypeIn(type, {623, 624, 664, 669, 673, 677, 681, 685})) {
        d.Texture({4, 6});
        d.Show({6});
        d.Effect({4, 6});
    } else if (TypeIn(type, {657, 661})) {
        d.Texture({0, 7});
        d.Show({7});
        d.Hide({8});
        d.Effect({0, 7});
    } else if (type == 662) {
        d.Texture({5});
        d.Show({5});
        d.Effect({5});
    } else if (type == 667) {
        d.Texture({0, 7});
        d.SecondTexture({8});
        d.Show({7, 8});
        d.Effect({0, 7, 8});
    } else if (TypeIn(type, {671, 675})) {
        d.Texture({0});
        d.SecondTexture({8});
        d.Hide({7});
        d.Show({8});
        d.Effect({0, 8});
    }
}

// Applies the same kind of mapping to the second body model, with its own groups of item types and
// parts.
void DressType2Item(CMesh& body, int32_t type) {
    if (!CanDress(type)) return;
    CBodyDresser d(body, type);
    if (TypeIn(type, {602, 607, 611, 616, 625, 668, 672, 676, 680, 684})) {
        d.Texture({2});
        d.Effect({2});
    } else if (TypeIn(type, {604, 609, 613, 618, 623, 624, 655, 659, 664, 669, 673, 677, 681, 685})) {
        d.Texture({3});
        d.Effect({3});
    } else if (TypeIn(type, {620, 621})) {
        d.Texture({4});
        d.SecondTexture({8});
        d.Hide({5, 6, 7});
        d.Effect({4, 8});
    } else if (TypeIn(type, {679, 683})) {
        d.SecondTexture({4, 6, 7});
        d.Texture({5});
        d.Hide({8});
        d.Effect({4, 5, 6, 7});
    }
}

// The persons' copies of vertex-shader constants sent through SetVsConstant3/4.
std::vector<SVSConstantCopy>& PersonConstantCopies() {
    // Built on first use and shared by all persons; it grows by one entry for each new register,
    // and lookup is linear.
    static std::vector<SVSConstantCopy> copies;
    return copies;
}

// Gives the register's copy, appending one when the register is new. An append may move the
// vector, so callers use the reference at once and do not keep it.
SVSConstantCopy& PersonConstantCopy(uint32_t reg) {
    auto& copies = PersonConstantCopies();
    for (SVSConstantCopy& c : copies)
        if (c.reg == reg) return c;
    copies.emplace_back(reg);
    return copies.back();
}

// Drawing into a person's shadow texture with the shared shadow depth buffer; the previous target, depth
// buffer and viewport come back when it ends.
class CShadowTarget {
public:
    // On false the device is untouched and the destructor does nothing. On true the destructor
    // puts back the target, the depth buffer and the viewport.
    bool Begin(const std::shared_ptr<Texture>& texture, const SRenderToSurface& rt) {
        if (!g_pDevice || !texture || !rt.depthStencil) return false;
        std::shared_ptr<Surface> surface;
        if (Failed(texture->GetSurfaceLevel(0, surface)) || !surface) return false;
        const SurfaceDesc desc = surface->GetDesc();
        // The depth buffer must cover the target; after a change of the shadow quality the shared one may
        // be smaller until the targets are made again.
        if (rt.width < desc.width || rt.height < desc.height) return false;
        // A failure here comes before any device state has changed.
        if (Failed(g_pDevice->GetRenderTarget(0, savedTarget_))) return false;
        g_pDevice->GetDepthStencilSurface(savedDepth_);
        g_pDevice->GetViewport(savedViewport_);
        // Only the references are dropped: neither the target nor the depth buffer has been
        // changed yet.
        if (Failed(g_pDevice->SetRenderTarget(0, surface))) {
            savedTarget_.reset();
            savedDepth_.reset();
            return false;
        }
        g_pDevice->SetDepthStencilSurface(rt.depthStencil);
        Viewport vp;
        vp.x = vp.y = 0;
        vp.width = desc.width;
        vp.height = desc.height;
        vp.minZ = 0.0f;
        vp.maxZ = 1.0f;
        g_pDevice->SetViewport(vp);
        // active_ is set even when BeginScene fails, so the device state is still restored;
        // EndScene is called only for a scene begun here.
        ownsScene_ = Succeeded(g_pDevice->BeginScene());
        active_ = true;
        return true;
    }
    ~CShadowTarget() {
        if (!active_) return;
        if (ownsScene_) g_pDevice->EndScene();
        g_pDevice->SetRenderTarget(0, savedTarget_);
        g_pDevice->SetDepthStencilSurface(savedDepth_);
        g_pDevice->SetViewport(savedViewport_);
    }

private:
    bool active_ = false, ownsScene_ = false;
    std::shared_ptr<Surface> savedTarget_, savedDepth_;
    Viewport savedViewport_{};
};

} // namespace

// The eye sits at the shadow reach from the person, turned by the light angle in the YZ plane.
// With a distance of 10, a size of 1 and an angle of 0, it is 10 along +z at the same height; at
// an angle of pi/2 it is 10 straight above.
void ShadowLightPosition(const SVec3& at, float shadowSize, SVec3& eye, SVec3& target) {
    const float reach = g_SceneSettings.shadowLightDistance * shadowSize;
    eye = {at.x, at.y + reach * std::sin(g_SceneSettings.shadowLightAngle),
           at.z + reach * std::cos(g_SceneSettings.shadowLightAngle)};
    target = at;
}

bool SetVsConstant4(uint32_t reg, const std::array<float, 4>& value) {
    return PersonConstantCopy(reg).Send(value);
}

// The fourth component is always sent as 1.
bool SetVsConstant3(uint32_t reg, const SVec3& value) {
    return PersonConstantCopy(reg).Send({value.x, value.y, value.z, 1.0f});
}

// Gives the stored value only when it was sent during the current g_ShaderConstantEpoch, otherwise
// zeros. Asking also creates an entry for the register.
std::array<float, 4> GetVsConstant(uint32_t reg) {
    const SVSConstantCopy& c = PersonConstantCopy(reg);
    return c.epoch == g_ShaderConstantEpoch ? c.value : std::array<float, 4>{};
}

// ---- the body
// ----------------------------------------------------------------------------------------------

HRESULT CPerson::Render(int32_t mode) {
    // A person of template 130 with no hits left is not drawn at all.
    if (templateIndex == 130 && stats.hits <= 0) return 0;
    // The override is applied before the distance and pass checks, so even a person that is cut
    // gets it.
    if (model.effectOverride != -1) ApplyToLodMeshes(model.effectOverride);
    if (cameraDistance > PersonCutDistance()) return 0;
    if (g_RenderPass == 1 && !model.inRefraction) return 0;
    if (g_RenderPass == 2 && !model.inReflection) return 0;
    if (g_HidePersons) return 0;
    // Party members are drawn only in battle states 3..18.
    if (IsPartyMember() && !DrawBattleStateIn(3, 18)) return 0;
    CMesh* mesh = GetLodMesh();
    if (!mesh) return 0;

    // The bias is lowered for the body only. No return lies between here and the raise, so the two
    // always balance.
    g_MipBiasOffset -= 1.85f;
    const SPersonDef* def = GetTemplate();
    // The second body type is used only for template 29 drawing that particular mesh file; every
    // other person counts as type 1.
    const int bodyType =
        templateIndex == 29 && plat::EqualsNoCase(PathFileName(mesh->path), L"ridado typ2.mesh") ? 2 : 1;

    // The skinned copy belongs to the level-0 model; another level draws its own vertices.
    const bool ownPose = skinnedCopy && mesh == g_ManagedMeshes.GetModel(lodMeshes[0]);
    // The mesh may be shared, so this swap and the one after the draw must always come in pairs.
    if (ownPose) std::swap(mesh->drawMesh, skinnedCopy);
    // Saved before any change, so the restore undoes the skins, the visibility, the dressing and
    // the overlay's hiding of part 0.
    const std::vector<SMaterialState> saved = SaveMaterialStates(*mesh);
    const int parts = std::min<int>(kPersonSkinParts, static_cast<int>(mesh->materials.size()));
    for (int i = 0; i < parts; ++i) {
        CMaterial& m = mesh->materials[static_cast<size_t>(i)];
        if (skinTextures[static_cast<size_t>(i)] != -1) m.textures[0] = skinTextures[static_cast<size_t>(i)];
        // Without a template every skin part is shown.
        m.hidden = def ? !def->partVisible[i] : false;
    }
    if (templateIndex == 29) {
        // The second body first shows every material and clears its slot byte, then sets part 0 to
        // g_PersonTexture before dressing.
        if (bodyType == 2) {
            for (CMaterial& m : mesh->materials) {
                m.hidden = false;
                m.slotByte1[0] = 0;
            }
            if (!mesh->materials.empty()) mesh->materials[0].textures[0] = g_PersonTexture;
            DressBodyType2(*mesh);
        } else {
            DressBodyType1(*mesh);
        }
    }

    const HRESULT hr = CGameObj::Render(mode);
    // The second passes go with the blended walk only, so that a frame draws each of them once.
    if (mode == 1 && def && def->overlayEffect != -1) {
        SetGlowParams({def->overlayEffect, static_cast<uint8_t>(def->overlayByteA),
                       static_cast<uint8_t>(def->overlayByteB), def->overlayValue,
                       static_cast<uint8_t>(def->overlayFlag)});
        // For template 130 the overlay pass hides part 0, and that part's earlier hidden flag is
        // put back afterwards.
        const bool hideFirst = templateIndex == 130 && !mesh->materials.empty();
        const bool wasHidden = hideFirst && mesh->materials[0].hidden;
        if (hideFirst) mesh->materials[0].hidden = true;
        CGameObj::Render(3);
        if (hideFirst) mesh->materials[0].hidden = wasHidden;
    }
    // A running lasting-effect timer 9 adds a fixed glow pass, again only with mode 1.
    if (mode == 1 && stats.skills.timers[9] > 0) {
        SetGlowParams({55, 1, 3, 0.0f, 2});
        CGameObj::Render(3);
    }

    RestoreMaterialStates(*mesh, saved);
    if (ownPose) std::swap(mesh->drawMesh, skinnedCopy);
    g_MipBiasOffset += 1.85f;

    // Held items and effects are drawn only in the main pass, not in refraction or reflection.
    if (g_RenderPass == 0) {
        DrawWeapons(mode);
        if (mode == 1) UpdateEffects(0);
    }
    return hr;
}

// Goes through the slots in the order 4, 12, 11, 2, so a later slot can overwrite parts an earlier
// one set. An empty slot 4 dresses as 653 and an empty slot 11 as 655. An empty slot 2 gives type
// 0, which CanDress rejects.
void CPerson::DressBodyType1(CMesh& body) {
    for (int slot : {4, 12, 11, 2}) {
        const CItem* worn = equipment[slot];
        int32_t type = worn ? static_cast<int32_t>(worn->TypeIndex()) : 0;
        if (!worn) {
            if (slot == 12) {
                // Bare legs: the trousers' part goes, the lower part shows with the plain body effect.
                CBodyDresser d(body, 0);
                d.Hide({2});
                d.SetEffect({3}, 19);
                continue;
            }
            type = slot == 4 ? 653 : slot == 11 ? 655 : 0;
        }
        // The legs are dressed as 676 for these two types.
        if (slot == 12 && (type == 680 || type == 684)) type = 676;
        DressType1Item(body, type);
    }
}

// Empty slots take 679, 680 and 681. On slot 12, types 603, 608, 612 and 617 drop by one, so 608
// dresses as 607 (part 2 textured), and 654, 658 and 663 dress as 668.
void CPerson::DressBodyType2(CMesh& body) {
    for (int slot : {4, 12, 11, 2}) {
        const CItem* worn = equipment[slot];
        int32_t type = worn ? static_cast<int32_t>(worn->TypeIndex()) : 0;
        if (!worn) type = slot == 4 ? 679 : slot == 12 ? 680 : slot == 11 ? 681 : 0;
        if (slot == 12) {
            if (TypeIn(type, {603, 608, 612, 617})) --type;
            if (TypeIn(type, {654, 658, 663})) type = 668;
        }
        DressType2Item(body, type);
    }
}

// ---- held items and markers ------------------------------------------------------------------------------

void CPerson::DrawWeapons(int32_t mode) {
    for (int hand = 0; hand < 2; ++hand) {
        const int32_t type = drawnHandItems[hand];
        // Only item types 1..kItemTypeCount-1 are drawn; 0 means an empty hand.
        if (type <= 0 || type >= kItemTypeCount) continue;
        const SItemDef& def = g_ItemDefs[static_cast<size_t>(type)];
        // Ammunition in the main hand is drawn only inside the animation's attach window.
        if (hand == 1 && def.category == itemcat::kAmmunition && !animSet.InAttachWindow()) continue;
        const SMatrix& handMatrix = attachMatrices[hand == 0 ? kAttachOffHand : kAttachMainHand];
        // A temporary item built from the type draws the model at the hand's attach matrix.
        const CItem held(static_cast<uint32_t>(type));
        held.DrawModel(mode, handMatrix, animSet.handItemSize, -1);
        if (HandEffectOf(type) > 0 && mode == 1 && g_RenderPass == 0) {
            // The item's mesh is the effect owner only while its hand effect is drawn.
            SetEffectOwner(g_ManagedMeshes.GetMesh(def.modelName));
            effects[hand == 0 ? kPersonEffectOffItem : kPersonEffectMainItem].Draw(
                HandItemEffectMatrix(hand));
            SetEffectOwner(nullptr);
        }
    }
}

void CPerson::DrawBattleMarker() {
    CEffectInstance& marker = effects[kPersonEffectBattleMarker];
    // Draws only while the marker effect plays, with depth testing on, at the person's world
    // matrix.
    if (!g_pDevice || !marker.playing) return;
    g_pDevice->SetRenderState(RS::ZEnable, 1);
    marker.Draw(worldMatrix);
}

// ---- shadows
// -----------------------------------------------------------------------------------------------

HRESULT CPerson::RenderShadowTexture() {
    // The shadow techniques need pixel shader 1.1.
    if (g_DeviceCaps.pixelShaderVersion < PixelShaderVersion(1, 1)) return 0;
    // At 40 or more the texture is released. Between 30 and 40 it is kept but not rendered, so a
    // person crossing 30 back and forth does not remake it.
    if (cameraDistance >= 40.0f) {
        shadowTexture.reset();
        return 0;
    }
    if (!visible || cameraDistance >= 30.0f || g_HidePersonShadowTextures || !g_pShadowRT || !g_pDevice)
        return 0;
    CMesh* mesh = GetLodMesh();
    if (!mesh) return 0;
    if (!shadowTexture) {
        // Width and height for each shadow quality 0..2; a quality outside that range is clamped
        // into it.
        static constexpr uint32_t kSizes[3][2] = {{128, 64}, {256, 128}, {512, 256}};
        const int q = std::clamp(g_ShadowQuality, 0, 2);
        const HRESULT hr = g_pDevice->CreateTexture(kSizes[q][0], kSizes[q][1], 1, usage::RenderTarget,
                                                    Format::A8R8G8B8, Pool::Default, shadowTexture);
        if (Failed(hr) || !shadowTexture) {
            shadowTexture.reset();
            // The result of LOG_ERROR is what the caller gets.
            return LOG_ERROR(L"Can't create the shadow texture of " + GetName(), Failed(hr) ? hr : E_FAIL);
        }
    }
    // The destructor runs at return, after the camera and view below have been put back.
    CShadowTarget target;
    if (!target.Begin(shadowTexture, *g_pShadowRT)) {
        // Made at another shadow quality than the shared depth buffer now has: made again next time.
        shadowTexture.reset();
        return E_FAIL;
    }
    // Clears the colour to 0 and the depth to 1.
    g_pDevice->Clear({}, clear::Target | clear::ZBuffer, 0, 1.0f, 0);

    // The global camera and view are replaced for the light's view. No return lies between here
    // and the restore at the end.
    const SVec3 savedEye = g_Camera.eye, savedTarget = g_Camera.target;
    const SMatrix savedView = g_matView;
    ShadowLightPosition(transform.position, animSet.shadowSize, shadowEye, shadowTarget);
    g_Camera.eye = shadowEye;
    g_Camera.target = shadowTarget;
    // At a light angle of 1.57 or more, the up vector points down.
    const SVec3 up =
        g_SceneSettings.shadowLightAngle >= 1.57f ? SVec3{0.0f, -1.0f, 0.0f} : SVec3{0.0f, 1.0f, 0.0f};
    g_matView = MatrixLookAtLH(shadowEye, shadowTarget, up);
    g_pDevice->SetTransform(TransformState::View, ToDeviceMatrix(g_matView));

    const bool ownPose = skinnedCopy && mesh == g_ManagedMeshes.GetModel(lodMeshes[0]);
    if (ownPose) std::swap(mesh->drawMesh, skinnedCopy);
    CGameObj::Render(2);
    if (ownPose) std::swap(mesh->drawMesh, skinnedCopy);
    // Kept with the texture as the matrices it was rendered with.
    shadowView = g_matView;
    shadowProjection = g_matProj;
    shadowWorld = g_matWorld;
    // Held items are drawn into the shadow too, with mode 2.
    DrawWeapons(2);

    g_Camera.eye = savedEye;
    g_Camera.target = savedTarget;
    g_matView = savedView;
    g_pDevice->SetTransform(TransformState::View, ToDeviceMatrix(g_matView));
    return 0;
}

HRESULT CPerson::RenderShadowMesh() {
    if (g_DeviceCaps.pixelShaderVersion < PixelShaderVersion(1, 1)) return 0;
    // Persons with the height offset on, and persons 30 or more away, get no shadow mesh.
    if (ai.heightOffsetOn || g_HidePersonShadowMeshes || cameraDistance >= 30.0f) return 0;
    // Party members cast shadows from battle state 2, one state earlier than their bodies are
    // drawn.
    if (IsPartyMember() && !DrawBattleStateIn(2, 18)) return 0;
    // Depends on a texture left by RenderShadowTexture; dead persons cast none.
    if (!shadowTexture || stats.hits <= 0 || !g_pDevice) return 0;
    CTerrain* terrain = g_CurrentTerrain;
    if (!terrain) return 0;

    if (!shadowMesh) {
        // Made once per person, for 256 vertices and 256 faces.
        const HRESULT hr = plat::mesh::Mesh::Create(256, 256, plat::mesh::option::WriteOnly,
                                                    fvf::XYZ | fvf::Tex(1), g_pDevice, shadowMesh);
        if (Failed(hr) || !shadowMesh) {
            shadowMesh.reset();
            return LOG_ERROR(L"Can't create the shadow mesh of " + GetName(), Failed(hr) ? hr : E_FAIL);
        }
        // A far-away position makes the first call below build the mesh.
        shadowPosition = {10000.0f, 10000.0f, 10000.0f};
    }

    ApplyEffect(g_Effects[kShadowEffect], fvf::XYZ | fvf::Tex(1), {});
    for (uint32_t stage = 0; stage < 7; ++stage)
        g_ManagedTextures.SetTextureDirect(shadowTexture, int32_t(stage));
    g_pDevice->SetRenderState(RS::AlphaBlendEnable, 1);
    g_pDevice->SetRenderState(RS::SrcBlend, blend::SrcAlpha);
    g_pDevice->SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
    g_pDevice->SetRenderState(RS::AlphaTestEnable, 1);
    g_pDevice->SetRenderState(RS::AlphaFunc, cmp::GreaterEqual);
    // Alpha blending together with an alpha test at kPersonShadowAlphaRef or above.
    g_pDevice->SetRenderState(RS::AlphaRef, kPersonShadowAlphaRef);

    const SVec3& p = transform.position;
    // The mesh is rebuilt only when the position changed exactly; a person standing still reuses
    // it.
    if (p.x != shadowPosition.x || p.y != shadowPosition.y || p.z != shadowPosition.z) {
        const float s = animSet.shadowSize;
        uint32_t vertices = 0, faces = 0;
        // The extents passed to the terrain scale with the shadow size.
        if (!terrain->BuildShadowMesh(*shadowMesh, vertices, faces, p.x, p.z, p.y, s * 8.0f, s * 8.0f,
                                      s * 2.0f, s * 4.0f)) {
            // Built again next time; nothing half-made is drawn meanwhile.
            shadowVertices = shadowTriangles = 0;
            shadowPosition = {10000.0f, 10000.0f, 10000.0f};
            return LOG_ERROR(L"Nejde shadow mesh", E_FAIL);
        }
        shadowPosition = p;
        shadowVertices = static_cast<int32_t>(vertices);
        shadowTriangles = static_cast<int32_t>(faces);
        // One attribute range covers all faces and vertices as subset 0.
        const plat::mesh::AttributeRange range{0, 0, faces, 0, vertices};
        shadowMesh->SetAttributeTable({&range, 1});
    }
    // With no triangles there is nothing to draw.
    if (shadowTriangles <= 0) return 0;

    // The terrain vertices are already in world space, so the world matrix is identity.
    g_matWorld = MatrixIdentity();
    g_pDevice->SetTransform(TransformState::World, ToDeviceMatrix(g_matWorld));
    // The transposed world-view-projection goes into vertex shader constants 0..3.
    const SMatrix wvp = MatrixTranspose(g_matWorld * g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, wvp.Data(), 4);
    for (uint32_t stage = 0; stage < 7; ++stage) {
        // U and V use border addressing and W clamps.
        g_pDevice->SetSamplerState(stage, SS::AddressU, address::Border);
        g_pDevice->SetSamplerState(stage, SS::AddressV, address::Border);
        g_pDevice->SetSamplerState(stage, SS::AddressW, address::Clamp);
    }
    // Depth writes are off for the draw, so the shadow hides nothing behind it; afterwards they
    // are set to 1, not to their earlier value.
    g_pDevice->SetRenderState(RS::ZWriteEnable, 0);
    const HRESULT hr = shadowMesh->DrawSubset(0);
    g_pDevice->SetRenderState(RS::ZWriteEnable, 1);
    return Failed(hr) ? hr : 0;
}

// ---- the inventory's preview
// -------------------------------------------------------------------------------

void CPerson::SaveAttachMatrices() {
    // Paired with RestoreAttachMatrices, around DrawBody's temporary move of the person.
    savedAttachMatrices = attachMatrices;
    savedWorldMatrix = worldMatrix;
}

void CPerson::RestoreAttachMatrices() {
    attachMatrices = savedAttachMatrices;
    worldMatrix = savedWorldMatrix;
}

// Draws the person at the given place and angles in degrees, then puts back the view, the
// attachments, the transform, the party slot, the projection and constants 40 and 51.
HRESULT CPerson::DrawBody(float x, float y, float z, float pitch, float yaw, float roll, int32_t mode) {
    if (!g_pDevice) return 0;
    constexpr float kDegrees = 0.017453292f;
    // If constant 51 was not sent in this epoch, zeros are what get restored.
    const std::array<float, 4> previous51 = GetVsConstant(51);
    SetVsConstant4(51, {1.0f, 1.0f, 1.0f, 1.0f});
    SetVsConstant3(40, {1.69f, 0.5f, 4.6f});
    SetProjection(4.0f);
    const int32_t savedSlot = partySlot;
    // The party slot is cleared for the draw and restored afterwards.
    partySlot = -1;
    SaveAttachMatrices();
    const SMatrix savedView = g_matView;
    g_matView = MatrixRotationY(kPi);
    g_pDevice->SetTransform(TransformState::View, ToDeviceMatrix(g_matView));
    SObjectTransform savedTransform;
    savedTransform.Assign(transform);

    SMatrix oldInverse;
    // When the old world matrix has no inverse, the attachments are only multiplied by the new
    // world matrix.
    if (!MatrixInverse(oldInverse, worldMatrix)) oldInverse = MatrixIdentity();
    SetPosition(x, y, z);
    SetRotation(pitch * kDegrees, yaw * kDegrees, roll * kDegrees);
    UpdateWorldMatrix();
    // The attachments move with the body.
    const SMatrix carry = oldInverse * worldMatrix;
    for (SMatrix& m : attachMatrices)
        m = m * carry;
    g_pDevice->SetRenderState(RS::ZEnable, 1);
    g_pDevice->SetRenderState(RS::ZWriteEnable, 1);
    const HRESULT hr = Render(mode);

    g_matView = savedView;
    g_pDevice->SetTransform(TransformState::View, ToDeviceMatrix(g_matView));
    RestoreAttachMatrices();
    transform.Assign(savedTransform);
    partySlot = savedSlot;
    SetProjection(0.0f);
    // Constant 40 is set to the camera's view direction, not to its value from before the draw.
    SetVsConstant3(40, Normalize(g_Camera.target - g_Camera.eye));
    SetVsConstant4(51, previous51);
    return hr;
}

// The scene passes reach persons only through these hooks; RemovePersonScenePassHooks clears the
// same four.
void InstallPersonScenePassHooks() {
    g_ScenePassHooks.personAlive = [](const CPerson& p) { return p.stats.hits > 0; };
    g_ScenePassHooks.animatePerson = [](CPerson& p) { p.Animate(); };
    g_ScenePassHooks.renderPersonShadowTexture = [](CPerson& p) { p.RenderShadowTexture(); };
    g_ScenePassHooks.renderPersonShadowMesh = [](CPerson& p) { p.RenderShadowMesh(); };
}

void RemovePersonScenePassHooks() {
    g_ScenePassHooks.personAlive = nullptr;
    g_ScenePassHooks.animatePerson = nullptr;
    g_ScenePassHooks.renderPersonShadowTexture = nullptr;
    g_ScenePassHooks.renderPersonShadowMesh = nullptr;
}
