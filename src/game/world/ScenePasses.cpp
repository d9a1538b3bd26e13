/*
 * Runs the per-frame update, picking and drawing passes over the current terrain's sector lists,
 * the scene persons, the animated objects and the scene slot's emitters, sky and ground items. The
 * near, detail and billboard sector ranges come from globals clamped by CurrentSectorRanges, and
 * each pass walks only its part of the sorted lists. Picking casts a ray from the mouse and, by
 * mode, searches scripted objects, objects with an id, persons and items around the eye, or battle
 * persons, keeping the one nearest the camera. Optional steps go through g_ScenePassHooks and are
 * skipped when a hook is empty, except that without personAlive every person counts as alive.
 */
#include "game/world/ScenePasses.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Cylinder.h"
#include "engine/core/Mover.h"
#include "engine/effects/AnimSprite.h"
#include "engine/effects/EffectList.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/ScreenUtils.h"
#include "game/core/BattleStatus.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/CollOctree.h"
#include "game/world/GameObj.h"
#include "game/world/Scene.h"
#include "game/world/SceneEffects.h"
#include "game/world/SceneSettings.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"
#include "game/world/Weather.h"
#include "platform/mesh/Mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

// The sky's turn in degrees; only DrawSky's normal pass advances it, and it keeps it below 360.
float g_SkyAngle = 0.0f;
// When set, UpdateSceneObjects does not update persons and AnimatePersons does nothing.
bool g_FreezePersons = false;
// Gates only the sector objects, animated objects and tree batches in RenderScenePass; sky,
// terrain and effects are drawn either way.
bool g_DrawSceneObjects = true;
SScenePassHooks g_ScenePassHooks;

namespace {

// The far plane used only while the sky is drawn; DrawSky puts the saved one back afterwards.
constexpr float kPassSkyFarPlane = 1200.0f;
// The blocking distance when the collision octree is not hit, so any person the ray meets is
// nearer than it.
constexpr float kPassNoBlockingHit = 999999.0f;
// Compared with the distance from g_Camera.eye to the object's position, not with its
// cameraDistance.
constexpr float kPassScriptedReach = 40.0f;
constexpr float kPassItemReach = 5.5f;
// The cylinder's height; its radius is the object's size times its model's cylinderRadius.
constexpr float kPassScriptedCylinderHeight = 4.0f;
// DirectInput key numbers.
constexpr int kPickKeyL = 0x26, kPickKeyD = 0x20;

bool PassInMapView() {
    return g_Camera.mode == CAM_MAP;
}

// Shadow textures and shadow meshes are drawn only when this holds.
bool PassHasPixelShaders() {
    return g_DeviceCaps.pixelShaderVersion >= plat::gfx::PixelShaderVersion(1, 1);
}

// The terrain's sorted lists that exist (the terrain counts them in sectorCount).
int32_t PassSortedSectorCount(const CTerrain& t) {
    // More counted sectors than lists gives the list count, e.g. sectorCount 40 with 32 lists
    // gives 32; a negative count gives 0.
    return std::clamp(t.sectorCount, 0, static_cast<int32_t>(t.sortedLists.size()));
}

// Calls f for each non-null sorted list from first up to, not including, end, with both clamped to
// 0 and the list count, e.g. -3..100 over 32 lists visits 0..31. Nothing happens without a
// terrain.
template <class F> void PassForSortedSectors(int32_t first, int32_t end, F f) {
    CTerrain* t = g_CurrentTerrain;
    if (!t) return;
    end = std::min(end, PassSortedSectorCount(*t));
    for (int32_t i = std::max(first, 0); i < end; ++i)
        if (CSectorObjects* s = t->sortedLists[static_cast<size_t>(i)]) f(*s);
}

bool PassPersonAlive(const CPerson& p) {
    // Without the hook every person counts as alive.
    return !g_ScenePassHooks.personAlive || g_ScenePassHooks.personAlive(p);
}

bool PassMouseOverHud() {
    // Without the hook the mouse is never over the HUD.
    return g_ScenePassHooks.mouseOverHud && g_ScenePassHooks.mouseOverHud();
}

bool PassWindowShown(const wchar_t* typeName) {
    const CUI_Window* w = FindWindowByTypeName(typeName);
    return w && w->IsVisible();
}

// A window of the game is open (the in-game menu bar is part of the HUD, not a window).
bool PassAnyWindowOpen() {
    for (const CUI_Window* w : g_WindowList)
        if (w && w->IsVisible() && w->GetTypeName() != L"CUI_InGameMenu") return true;
    return false;
}

bool PassInventoryUnderMouse() {
    const CUI_Window* inventory = FindWindowByTypeName(L"CUI_Inventory");
    return inventory && inventory->IsVisible() && GetTopWindowUnderMouse() == inventory;
}

void PassRenderState(plat::gfx::RS state, uint32_t value) {
    g_pDevice->SetRenderState(state, value);
}

// The objects' alpha-test reference; materials and effects set it again from g_AlphaRef.
void PassObjectDrawStates() {
    // E.g. a base of 100 makes the reference 110.
    g_AlphaRef = g_AlphaRefBase + 10;
    PassRenderState(plat::gfx::RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
}

void PassSendViewProjection() {
    // Transposed for the shader and sent to constant registers 0 to 3.
    const SMatrix vp = MatrixTranspose(g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, &vp.m[0][0], 4);
}

// The nearest candidate by camera distance; an equal distance keeps the earlier one.
struct SPassPickBest {
    CGameObj* object = nullptr;
    float distance = 0.0f;
    void Offer(CGameObj* o, float d) {
        // The first offer is always taken; a later one replaces it only when strictly nearer.
        if (!object || d < distance) {
            object = o;
            distance = d;
        }
    }
};

// Walks the sorted lists in order and stops at the first list in which the ray hits any object
// with a positive triggerId. The nearest hit there is returned only when within reach, and later
// lists are never tried.
CGameObj* PassPickScripted(const CTerrain& t, const SVec3& origin, const SVec3& dir) {
    for (int32_t i = 0; i < PassSortedSectorCount(t); ++i) {
        const CSectorObjects* s = t.sortedLists[static_cast<size_t>(i)];
        if (!s) continue;
        SPassPickBest best;
        for (CGameObj* o : s->objects) {
            if (o->triggerId <= 0) continue;
            const SVec3& p = o->transform.position;
            if (RayHitsCylinder(origin.x, origin.y, origin.z, dir.x, dir.y, dir.z, p.x, p.y, p.z,
                                o->size * o->model.cylinderRadius, kPassScriptedCylinderHeight))
                best.Offer(o, o->cameraDistance);
        }
        if (!best.object) continue;
        // E.g. an object 39 units from the eye is returned, one 41 units away gives nullptr.
        return Length(best.object->transform.position - g_Camera.eye) < kPassScriptedReach ? best.object
                                                                                           : nullptr;
    }
    return nullptr;
}

// The first sorted list with a hit object of nonzero objectId gives its nearest such object;
// unlike scripted picking, each object's own RayHit is used and no reach applies.
CGameObj* PassPickWithId(const CTerrain& t, const SVec3& origin, const SVec3& dir) {
    for (int32_t i = 0; i < PassSortedSectorCount(t); ++i) {
        const CSectorObjects* s = t.sortedLists[static_cast<size_t>(i)];
        if (!s) continue;
        SPassPickBest best;
        for (CGameObj* o : s->objects)
            if (o->objectId != 0 && o->RayHit(origin, dir)) best.Offer(o, o->cameraDistance);
        if (best.object) return best.object;
    }
    return nullptr;
}

// Looks only in the sector under the eye and its eight neighbours, taken from sectorLists rather
// than the sorted lists.
CGameObj* PassPickAroundEye(const CTerrain& t, const SVec3& origin, const SVec3& dir, float blocking) {
    int32_t column = 0, row = 0;
    // An eye over no sector has nothing around it to pick.
    if (!t.FindSectorAt(g_Camera.eye.x, g_Camera.eye.z, column, row)) return nullptr;
    // The centre comes first, then the edge neighbours, then the corners; because Offer keeps the
    // earlier object on a tie, this order settles equal distances.
    static constexpr int kAround[9][2] = {{0, 0},  {0, -1}, {1, 0},  {0, 1},  {-1, 0},
                                          {1, -1}, {1, 1},  {-1, 1}, {-1, -1}};
    const bool battle = g_pBattleStatus->state != 0;
    const bool windowOpen = PassAnyWindowOpen();
    SPassPickBest best;
    for (const auto& offset : kAround) {
        const int32_t index = t.GetSectorIndex(column + offset[0], row + offset[1]);
        // Neighbours past the terrain's edge give a bad index or an empty list and are skipped.
        if (index < 0 || size_t(index) >= t.sectorLists.size() || !t.sectorLists[size_t(index)]) continue;
        for (CGameObj* o : t.sectorLists[size_t(index)]->objects) {
            const bool person = o->kind == kObjPerson;
            // Only items with availability 0 or 1 (or below) can be picked.
            const bool item = o->IsItemObject() && o->availability <= 1;
            if (!person && !item) continue;
            if (!o->RayHit(origin, dir)) continue;
            const float d = o->cameraDistance;
            bool accepted = false;
            // A person needs no open window, a distance before the collision hit, and either a
            // battle in progress or no party slot (partySlot below 0); an item needs only to be
            // within kPassItemReach.
            if (person)
                accepted =
                    !windowOpen && d < blocking && (battle || static_cast<const CPerson*>(o)->partySlot < 0);
            else
                accepted = d <= kPassItemReach;
            if (accepted) best.Offer(o, d);
        }
    }
    return best.object;
}

// The weather's sky of this frame: colours, the two blended textures, the blend constant and the effect.
void PassApplySkyWeather(CGameObj& sky) {
    CObjModel& m = sky.model;
    m.colorFactor = g_Weather.currentSkyFactor;
    m.secondColor = g_Weather.currentSkyColorA;
    m.thirdColor = g_Weather.currentSkyColorB;
    m.secondColorF = ColorToFloats(m.secondColor);
    m.thirdColorF = ColorToFloats(m.thirdColor);
    // A texture index of -1 binds no texture.
    SetEngineTexture(g_Weather.fromTexture == -1 ? nullptr
                                                 : g_ManagedTextures.GetTexture(g_Weather.fromTexture));
    SetEngineTexture2(g_Weather.toTexture == -1 ? nullptr
                                                : g_ManagedTextures.GetTexture(g_Weather.toTexture));
    // Vertex shader constant 52, made once; its x is 1 minus the blend, e.g. a blend of 0.25 sends
    // 0.75.
    static SVSConstantCopy blendConstant(52);
    blendConstant.Send({1.0f - g_Weather.blend, 1.0f, 1.0f, 1.0f});
    sky.ApplyToLodMeshes(g_Weather.skyEffect);
}

} // namespace

// Each range is clamped to 0..the sorted list count, e.g. a near count of 12 with 8 lists gives 8;
// without a terrain all three are 0.
SSectorRanges CurrentSectorRanges() {
    SSectorRanges r;
    const int32_t count = g_CurrentTerrain ? PassSortedSectorCount(*g_CurrentTerrain) : 0;
    r.nearCount = std::clamp(g_NearSectorCount, 0, count);
    r.detailCount = std::clamp(g_DetailSectorCount, 0, count);
    r.billboardEnd = std::clamp(g_BillboardSectorEnd, 0, count);
    return r;
}

// ---- update passes ---------------------------------------------------------------------------------

void UpdateSceneObjects() {
    // Emitters update even in map view; an Update that returns true takes the emitter out of the
    // scene.
    if (SSceneSlot* slot = CurrentSceneSlot()) {
        for (size_t i = 0; i < slot->emitters.size();) {
            CGameObj* emitter = slot->emitters[i];
            // A finished emitter leaves the scene at once; the same index then holds the next one.
            if (emitter && emitter->Update()) {
                RemoveObjectFromScene(emitter, false);
                // When the removal did not take the emitter out of this list, the index moves on
                // so it is not updated again.
                if (i < slot->emitters.size() && slot->emitters[i] == emitter) ++i;
                continue;
            }
            ++i;
        }
    }
    // In map view persons, tree batches and animated objects are not updated.
    if (PassInMapView()) return;
    if (!g_FreezePersons)
        for (size_t i = 0; i < g_ScenePersons.size();) {
            CPerson* p = g_ScenePersons[i];
            p->Update();
            // A person may leave the scene in its own update (a walk that ends with it going away), and
            // none joins or leaves otherwise: when it left, the next person stands at its index.
            if (i < g_ScenePersons.size() && g_ScenePersons[i] == p) ++i;
        }
    const SSectorRanges r = CurrentSectorRanges();
    // Tree batches are updated only for sectors from the detail count up to the billboard end.
    if (g_ScenePassHooks.updateTreeBatch)
        PassForSortedSectors(r.detailCount, r.billboardEnd,
                             [](CSectorObjects& s) { g_ScenePassHooks.updateTreeBatch(s); });
    for (CGameObj* o : g_AnimatedObjects) {
        o->Update();
        o->UpdateWorldMatrix();
    }
}

void GetTerrainHeight(SVec3& point) {
    // Without a terrain, or where GetHeight fails, the point keeps its y; the cell indices are not
    // used.
    if (!g_CurrentTerrain) return;
    float height = point.y;
    int32_t cellX = 0, cellZ = 0;
    if (g_CurrentTerrain->GetHeight(point.x, point.z, height, cellX, cellZ)) point.y = height;
}

void PlacePersonsOnTerrain() {
    for (CPerson* p : g_ScenePersons) {
        // Dead persons keep their position; for the others the AI height offset is added on top of
        // the terrain height.
        if (!PassPersonAlive(*p)) continue;
        SVec3& position = p->transform.position;
        GetTerrainHeight(position);
        if (p->ai.heightOffsetOn) position.y += p->ai.heightOffset;
        p->transform.UpdateMatrix();
    }
}

void UpdateSectorObjectMatrices() {
    // Only the near sectors have their matrices and attached effects updated here.
    PassForSortedSectors(0, CurrentSectorRanges().nearCount, [](CSectorObjects& s) {
        // An object's effect may start an emitter, which joins the sector it stands in, often this very
        // list, and may move the list's storage: walked by index, so a newcomer is taken in this pass.
        for (size_t i = 0; i < s.objects.size(); ++i) {
            CGameObj* o = s.objects[i];
            // The changed flag is cleared before the rebuild; objects that face the camera or
            // animate get a new matrix every frame regardless.
            if (o->transform.changed) {
                o->transform.changed = 0;
                o->UpdateWorldMatrix();
            } else if (o->model.faceCamera || o->anim.enabled) {
                o->UpdateWorldMatrix();
            }
            // Every near object's attached effect is updated, whether its matrix changed or not.
            o->UpdateAttachedEffect();
        }
    });
    // Items on the ground keep no rotation of their own: they turn by the world matrix's spin.
    if (SSceneSlot* slot = CurrentSceneSlot())
        for (CGameObj* item : slot->itemObjects) {
            // The rotation is reset every frame before the matrix is rebuilt.
            item->SetRotation(0.0f, 0.0f, 0.0f);
            item->UpdateWorldMatrix();
        }
}

void UpdateObjectDistances() {
    PassForSortedSectors(0, CurrentSectorRanges().detailCount, [](CSectorObjects& s) {
        for (CGameObj* o : s.objects) {
            // Measured from viewEye, and SelectLod chooses the level of detail from this distance;
            // only the detail sectors get it.
            o->cameraDistance = Length(o->transform.position - g_Camera.viewEye);
            o->SelectLod();
            o->IsVisible();
        }
    });
}

void ShowPersonsInBattle() {
    // Any nonzero battle state makes every person visible; outside battle visibility is left as it
    // is.
    if (g_pBattleStatus->state == 0) return;
    for (CPerson* p : g_ScenePersons)
        p->visible = 1;
}

void AnimatePersons() {
    if (g_FreezePersons || !g_ScenePassHooks.animatePerson) return;
    for (CPerson* p : g_ScenePersons)
        g_ScenePassHooks.animatePerson(*p);
}

void UpdateHoverObject() {
    // While an item is dragged the hover stays as it was; otherwise the old hover mark is cleared
    // first, so at most one object is marked.
    if (g_ItemDrag.dragging) return;
    if (g_HoverObject) g_HoverObject->hovered = 0;
    g_HoverObject = nullptr;
    // E.g. with a width of 800 a mouse x of 801 still picks, 802 does not.
    if (g_MouseX >= g_ScreenWidth + 2 || g_MouseY >= g_ScreenHeight + 2 || PassMouseOverHud()) return;
    // Battle states 2 to 18 pick among persons only; any other state picks around the eye.
    const bool fighting = g_pBattleStatus->state >= 2 && g_pBattleStatus->state <= 18;
    g_HoverObject = PickSceneObject(fighting ? kPickBattle : kPickWorld);
    if (g_HoverObject) g_HoverObject->hovered = 1;
}

void BuildSectorDrawOrder() {
    // Only this frame's trees are drawn: a sector left out of the build (a battle draws more sectors than
    // the near ones built here) keeps no tree of an earlier frame, whose objects may be gone.
    ClearDrawTrees();
    PassForSortedSectors(0, CurrentSectorRanges().nearCount, [](CSectorObjects& s) { s.BuildDrawTree(); });
}

// ---- picking -------------------------------------------------------------------------------------------

CGameObj* PickSceneObject(int32_t mode) {
    SVec3 origin, dir;
    ScreenToRay(g_MouseX, g_MouseY, origin, dir);
    // Done before the early returns, so it happens even when nothing is picked.
    if (g_KeyState[kPickKeyL] == KEY_HELD) g_KeyState[kPickKeyD] = 0;
    float blocking = kPassNoBlockingHit;
    float hit = 0.0f;
    // The collision hit distance limits only which persons the world mode accepts.
    if (g_CollOctree.RayHit(origin, dir, hit, false)) blocking = hit;

    if (g_bClickTaken || PassWindowShown(L"CUI_LoadSaveMenu") || PassMouseOverHud()) return nullptr;
    const bool windowOpen = PassAnyWindowOpen();
    if (windowOpen && mode != kPickWorld) return nullptr;
    if (PassInventoryUnderMouse()) return nullptr;
    if (mode == kPickWorld && windowOpen && !PassWindowShown(L"CUI_Inventory")) return nullptr;

    const CTerrain* t = g_CurrentTerrain;
    switch (mode) {
    case kPickScripted:
        return t ? PassPickScripted(*t, origin, dir) : nullptr;
    case kPickWithId:
        return t ? PassPickWithId(*t, origin, dir) : nullptr;
    case kPickWorld:
        return t ? PassPickAroundEye(*t, origin, dir, blocking) : nullptr;
    case kPickBattle: {
        // Battle mode tests every scene person, with no sector search and no reach limit.
        SPassPickBest best;
        for (CPerson* p : g_ScenePersons)
            if (p->RayHit(origin, dir)) best.Offer(p, p->cameraDistance);
        return best.object;
    }
    default:
        return nullptr;
    }
}

// ---- drawing -------------------------------------------------------------------------------------------

void RenderPersonShadowTextures() {
    if (!g_pDevice || !PassHasPixelShaders()) return;
    // A fixed projection for the shadow textures; the scene's projection and camera are put back
    // at the end.
    g_matProj = MatrixPerspectiveFovLH(0.8975979f, 0.65f, 0.1f, 100.0f);
    g_pDevice->SetTransform(plat::gfx::TransformState::Projection, ToDeviceMatrix(g_matProj));
    if (g_ScenePassHooks.renderPersonShadowTexture)
        for (CPerson* p : g_ScenePersons)
            g_ScenePassHooks.renderPersonShadowTexture(*p);
    // The projection first: applying the camera rebuilds the view volume from it.
    SetProjection(0.0f);
    g_Camera.Apply();
}

void DrawSky(SSceneSlot& slot) {
    // The far plane is restored and the projection rebuilt even when the slot has no sky.
    const float savedFar = g_FarPlane;
    g_FarPlane = kPassSkyFarPlane;
    SetProjection(0.0f);
    if (CGameObj* sky = slot.sky) {
        // The sky is centred on the view eye at distance 0, so it moves with the camera and picks
        // its LOD for distance 0.
        sky->transform.position = g_Camera.viewEye;
        sky->cameraDistance = 0.0f;
        sky->SelectLod();
        // The sky turns only in the normal pass, so the water passes see it where the frame draws it.
        if (g_RenderPass == 0) {
            g_SkyAngle += g_Weather.skyTurnSpeed * g_FrameTime;
            // One subtraction suffices for a small step, e.g. 359 plus 3 becomes 2.
            if (g_SkyAngle >= 360.0f) g_SkyAngle -= 360.0f;
        }
        // Degrees turned to radians for the turn about y.
        sky->SetRotation(0.0f, g_SkyAngle * kPi / 180.0f, 0.0f);
        sky->UpdateWorldMatrix();
        PassApplySkyWeather(*sky);
        sky->model.inReflection = 1;
        sky->model.inRefraction = 1;
        sky->Render(0);
    }
    g_FarPlane = savedFar;
    SetProjection(0.0f);
    if (!g_pDevice) return;
    // After the sky, the world matrix is identity and the view-projection is sent, so later
    // drawing starts from the scene's own transforms.
    g_matWorld = MatrixIdentity();
    g_pDevice->SetTransform(plat::gfx::TransformState::World, ToDeviceMatrix(g_matWorld));
    PassSendViewProjection();
}

// Skips objects already drawn this frame; one with a nonzero viewRadius is drawn only when a
// sphere at its model offset, of radius 2 times size times viewRadius, lies in the frustum. Each
// drawn object gets passes 0 and 1.
void DrawAnimatedObjects() {
    for (CGameObj* o : g_AnimatedObjects) {
        if (o->model.drawnThisFrame) continue;
        const CObjModel& m = o->model;
        if (m.viewRadius != 0.0f) {
            const SVec3& p = o->transform.position;
            const SVec3 centre{p.x + m.offsetX, p.y + m.offsetY, p.z + m.offsetZ};
            if (!g_Camera.frustum.TestSphere(centre, 2.0f * o->size * m.viewRadius)) continue;
        }
        o->Render(0);
        o->Render(1);
    }
}

// Order: sky, fog, terrain, sector objects front to back, then animated objects and tree batches,
// sector objects back to front, then effects, missiles, weather and sprites, and last the person
// shadow meshes.
void RenderScenePass() {
    if (!g_pDevice) return;
    plat::gfx::Device& d = *g_pDevice;
    d.SetVertexShader(nullptr);
    d.SetPixelShader(nullptr);
    g_ManagedTextures.ResetStages();
    PassRenderState(plat::gfx::RS::ZEnable, 1);
    PassRenderState(plat::gfx::RS::ZWriteEnable, 1);
    PassRenderState(plat::gfx::RS::Ambient, 0);
    d.SetSoftwareVertexProcessing(false);

    SSceneSlot* slot = CurrentSceneSlot();
    if (slot) DrawSky(*slot);

    ApplyWeatherFog();

    // The drawn-this-frame marks are cleared before any object is drawn.
    ClearAnimatedDrawnFlags();
    // Linear filtering on the first five sampler stages.
    for (uint32_t stage = 0; stage < 5; ++stage) {
        d.SetSamplerState(stage, plat::gfx::SS::MinFilter, plat::gfx::filter::Linear);
        d.SetSamplerState(stage, plat::gfx::SS::MagFilter, plat::gfx::filter::Linear);
        d.SetSamplerState(stage, plat::gfx::SS::MipFilter, plat::gfx::filter::Linear);
    }

    CTerrain* t = g_CurrentTerrain;
    if (t) t->Render();

    const SSectorRanges r = CurrentSectorRanges();
    if (g_DrawSceneObjects && t) {
        PassObjectDrawStates();
        PassRenderState(plat::gfx::RS::ZEnable, 1);
        PassRenderState(plat::gfx::RS::ZWriteEnable, 1);
        PassRenderState(plat::gfx::RS::CullMode, plat::gfx::cull::None);
        const bool battle = g_pBattleStatus->state != 0;
        // A battle draws every sorted list, otherwise only the near ones; this is why
        // BuildSectorDrawOrder clears older trees.
        const int32_t drawn = battle ? PassSortedSectorCount(*t) : r.nearCount;
        PassForSortedSectors(0, drawn, [](CSectorObjects& s) { s.DrawFrontToBack(s.drawRoot); });
        // Animated objects and tree batches are drawn only outside battle.
        if (!battle) {
            // The alpha reference is set again before each group, since materials and effects
            // change it.
            PassObjectDrawStates();
            DrawAnimatedObjects();
            PassObjectDrawStates();
            if (g_ScenePassHooks.drawTreeBatch)
                PassForSortedSectors(r.detailCount, r.billboardEnd,
                                     [](CSectorObjects& s) { g_ScenePassHooks.drawTreeBatch(s); });
        }
        PassObjectDrawStates();
        // The back-to-front draw goes over the same sectors in reverse order.
        for (int32_t i = drawn - 1; i >= 0; --i)
            if (CSectorObjects* s = t->sortedLists[static_cast<size_t>(i)]) s->DrawBackToFront(s->drawRoot);
    }

    if (!PassInMapView()) {
        // Fog off; its other states are set again as they were.
        ApplyWeatherFog();
        PassRenderState(plat::gfx::RS::FogEnable, 0);
    }

    // Pass 0 is the normal pass; other passes skip the sky's turn and the shadow meshes.
    const bool normalPass = g_RenderPass == 0;
    if (g_ScenePassHooks.drawSceneEffects) g_ScenePassHooks.drawSceneEffects(normalPass, !PassInMapView());
    g_EffectInstances.DrawAll();
    g_Missiles.RenderAll();
    if (!PassInMapView()) DrawWeatherEmitters();
    g_AnimSprite.Draw();

    // Shadow meshes are drawn only in the normal pass, with pixel shaders, for persons in the
    // detail sectors.
    if (normalPass && PassHasPixelShaders() && g_ScenePassHooks.renderPersonShadowMesh)
        PassForSortedSectors(0, r.detailCount, [](CSectorObjects& s) {
            for (CGameObj* o : s.objects)
                if (o->kind == kObjPerson) g_ScenePassHooks.renderPersonShadowMesh(*static_cast<CPerson*>(o));
        });
}

// Every object in any sector list whose model effect is not -1 gets that effect on its LOD meshes.
void ApplyModelEffectOverrides() {
    if (!g_CurrentTerrain) return;
    for (auto& list : g_CurrentTerrain->sectorLists)
        if (list)
            for (CGameObj* o : list->objects)
                if (o->GetModelEffect() != -1) o->ApplyToLodMeshes(o->GetModelEffect());
}

// Draws a line along each vertex's normal and returns how many were drawn. The normal is the first
// Float3 element with usage Normal and index 0 found before the declaration's end marker (stream
// 0xFF); without one the result is 0.
size_t DrawMeshNormals(const plat::mesh::Mesh& mesh, float length) {
    constexpr uint32_t kMeshNormalColor = 0xFF00FF00u;
    const plat::gfx::VertexElement* normal = nullptr;
    for (const plat::gfx::VertexElement& e : mesh.Declaration()) {
        if (e.stream == 0xFF) break;
        if (e.usage == plat::gfx::declusage::Normal && e.usageIndex == 0 &&
            e.type == plat::gfx::decltype_::Float3) {
            normal = &e;
            break;
        }
    }
    const size_t stride = mesh.NumBytesPerVertex();
    const std::span<const uint8_t> bytes = mesh.Vertices();
    // The three floats of the normal (12 bytes) must fit inside one vertex.
    if (!normal || stride == 0 || size_t(normal->offset) + 12 > stride) return 0;
    std::vector<SVec3> lines;
    size_t drawn = 0;
    // Stops at the vertex count, at the end of the vertex bytes, or at the first vertex without a
    // position.
    for (uint32_t v = 0; v < mesh.NumVertices() && (v + 1) * stride <= bytes.size(); ++v) {
        const float* p = mesh.Position(v);
        if (!p) break;
        float n[3];
        std::memcpy(n, bytes.data() + v * stride + normal->offset, sizeof n);
        // Each normal adds two points, so the batch is drawn and emptied before it would pass
        // kMaxLinePoints.
        if (lines.size() + 2 > kMaxLinePoints) {
            DrawLines3D(lines.data(), uint32_t(lines.size()), kMeshNormalColor);
            lines.clear();
        }
        const SVec3 from(p[0], p[1], p[2]);
        lines.push_back(from);
        // E.g. a normal of (0, 1, 0) with length 0.5 ends half a unit above the vertex.
        lines.push_back(from + SVec3(n[0], n[1], n[2]) * length);
        ++drawn;
    }
    if (!lines.empty()) DrawLines3D(lines.data(), uint32_t(lines.size()), kMeshNormalColor);
    return drawn;
}
