/*
 * Keeps one prototype item per type in a global list that can be rebuilt and is reset every frame.
 * It also turns an item type's definition into what the screen shows: a description string, a
 * model matrix, an icon drawn through the managed meshes, and a held model drawn at a world
 * matrix. DrawIcon and DrawModel both read the definition through ItemDef and set up the overlay
 * glow the same way. Only DrawIcon uses the cached crystal colour below.
 */
#include "game/persons/ItemCatalogue.h"

#include "engine/core/TextTable.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/Material.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "game/persons/GameTables.h"
#include "platform/Text.h"

// Indexed by type. It is empty until BuildItemCatalogue runs and again after FreeItemCatalogue;
// CataloguePrototype answers both cases with null.
std::vector<std::unique_ptr<CItem>> g_ItemCatalogue;
// Stays null until the interface sets it; DrawIcon then draws no count.
void (*g_pfnDrawItemCount)(int value, float x, float y, float digitWidth, float digitHeight) = nullptr;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// The crystal colour last handed to the pixel shader: the constant is only set when it changes. The copy
// is only good within the shader-constant epoch it was sent in: the frame zeroes the constants and a
// device reset loses them.
bool g_CrystalColourSet = false;
// The value of g_ShaderConstantEpoch when the colour was sent. A different epoch forces a resend
// even when the colour is unchanged.
uint32_t g_CrystalColourEpoch = 0;
std::array<float, 4> g_CrystalColour{};

// Copies the type's overlay fields into the glow parameters that both draw paths set before pass
// 3, narrowing the codes to bytes.
SGlowParams OverlayParams(const SItemDef& def) {
    SGlowParams params;
    params.effect = def.overlayEffect;
    params.addressCode = static_cast<uint8_t>(def.overlayByteA);
    params.patternCode = static_cast<uint8_t>(def.overlayByteB);
    params.strength = def.overlayValue;
    params.blendCode = static_cast<uint8_t>(def.overlayFlag);
    return params;
}

} // namespace

// Freeing first keeps a second build from appending a second set after the first, so index i stays
// the prototype of type i.
void BuildItemCatalogue() {
    FreeItemCatalogue();
    g_ItemCatalogue.reserve(kItemTypeCount);
    for (uint32_t i = 0; i < kItemTypeCount; ++i)
        g_ItemCatalogue.push_back(std::make_unique<CItem>(i));
}

// Puts the type and count back each frame, so a change made to a prototype lasts only until the
// next refresh. The type comes from the index, so entry 5 becomes type 5 again. Null entries are
// skipped.
void RefreshItemCatalogue() {
    for (size_t i = 0; i < g_ItemCatalogue.size(); ++i) {
        if (!g_ItemCatalogue[i]) continue;
        g_ItemCatalogue[i]->type = static_cast<uint32_t>(i);
        g_ItemCatalogue[i]->count = kCatalogueCount;
    }
}

void FreeItemCatalogue() {
    g_ItemCatalogue.clear();
}

// The bounds check covers an unbuilt catalogue (size 0 gives null for every type) as well as types
// of 700 or more.
CItem* CataloguePrototype(uint32_t type) {
    return type < g_ItemCatalogue.size() ? g_ItemCatalogue[type].get() : nullptr;
}

// Example: a type with 3 sockets and 2 crystals anywhere below the item appends game text 563
// formatted with 2 and 3. A type without sockets gets no socket line.
std::wstring CItem::BuildDescription() const {
    std::wstring text = L"{:h}" + GetName();
    const SItemDef& def = ItemDef(type);
    if (def.socketCount > 0) {
        // Game texts are formats from the data: the checked formatter never reads past its arguments.
        text += plat::Format(GameText(563), CountOfCategory(itemcat::kCrystal, -1),
                             static_cast<int>(def.socketCount));
    }
    if (fixed) text += L" {n} {:h}" + GameText(575);
    return text;
}

// Row-vector order: the scale (the argument times the type's) applies first, then the rotation
// from the type's degrees (index 1 yaw, 0 pitch, 2 roll), then the grip offset, then the model
// offset.
void BuildItemModelMatrix(int64_t type, float scale, SMatrix& out, bool withGripOffset) {
    if (type < 0 || type >= kItemTypeCount) {
        out = MatrixIdentity();
        return;
    }
    const SItemDef& def = g_ItemDefs[static_cast<size_t>(type)];
    constexpr float kDegrees = 0.017453292f;
    const float s = scale * def.modelScale;
    out = MatrixScaling(s, s, s) * MatrixRotationYawPitchRoll(def.modelRotation[1] * kDegrees,
                                                              def.modelRotation[0] * kDegrees,
                                                              def.modelRotation[2] * kDegrees);
    if (withGripOffset)
        out = out * MatrixTranslation(def.heldOffset[0], def.heldOffset[1], def.heldOffset[2]);
    if (def.modelOffset[0] != 0.0f || def.modelOffset[1] != 0.0f || def.modelOffset[2] != 0.0f)
        out = out * MatrixTranslation(def.modelOffset[0], def.modelOffset[1], def.modelOffset[2]);
}

void CItem::DrawIcon(float left, float top, float right, float bottom, uint32_t background, float scale,
                     float angleOffset, int placement, int shownCount) const {
    // A zero right or bottom collapses the rectangle to its left or top edge. The model is placed
    // from left and top alone, so a caller may pass only the corner.
    if (bottom == 0.0f) bottom = top;
    if (right == 0.0f) right = left;
    if (background != 0) DrawQuad2D(left, top, right, bottom, background);
    const SItemDef& def = ItemDef(type);
    // The view holds the pose: entries 0 to 2 are angles in degrees, 3 a size multiplied by the
    // scale argument, 4 is passed through, and 5 and 6 are the offset from the top-left corner.
    const float* view = placement == 1 ? def.iconViewB : def.iconViewA;
    if (Category() == itemcat::kCrystal && g_pDevice) {
        // The colour is packed as alpha, red, green and blue from the high byte down. For example,
        // 0x80FF4000 gives red 1.0, green about 0.25, blue 0 and alpha about 0.5.
        const uint32_t c = def.crystalColour;
        const std::array<float, 4> colour = {
            static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
        // The colour is resent when none was sent yet, when the epoch moved on, or when it differs
        // from the last one sent.
        if (!g_CrystalColourSet || g_CrystalColourEpoch != g_ShaderConstantEpoch ||
            colour != g_CrystalColour) {
            g_pDevice->SetPixelShaderConstantF(1, colour.data(), 1);
            g_CrystalColour = colour;
            g_CrystalColourEpoch = g_ShaderConstantEpoch;
            g_CrystalColourSet = true;
        }
    }
    const int32_t meshIndex = def.modelName.empty() ? -1 : g_ManagedMeshes.FindIndex(def.modelName);
    CMesh* mesh = meshIndex >= 0 ? g_ManagedMeshes.GetModel(meshIndex) : nullptr;
    if (mesh && def.effect != -1) {
        const bool nearPlane = placement == 2;
        const float depth = nearPlane ? 0.1f : 0.2f;
        const auto drawPass = [&](int32_t pass) {
            DrawMeshAtScreenPointPass(meshIndex, left + view[5], top + view[6], depth, view[3] * scale,
                                      view[0] * kDegreesToRadians,
                                      (view[1] + angleOffset) * kDegreesToRadians,
                                      view[2] * kDegreesToRadians, view[4], pass, nearPlane);
        };
        // The type's effect replaces the mesh's own for passes 0 and 1. It is restored before the
        // overlay pass.
        mesh->OverrideEffect(def.effect);
        drawPass(0);
        drawPass(1);
        mesh->RestoreEffect();
        // The glowing overlay over the picture, as over the model in the hand.
        if (def.overlayEffect != -1) {
            SetGlowParams(OverlayParams(def));
            drawPass(3);
        }
    }
    // The digits sit 12 units above the bottom edge and are 9 wide by 11 high. A count of 1 shows
    // no number.
    if (shownCount > 1 && g_pfnDrawItemCount)
        g_pfnDrawItemCount(shownCount, left, bottom - 12.0f, 9.0f, 11.0f);
}

bool CItem::DrawModel(int passSelector, const SMatrix& world, float modelScale,
                      int32_t effectOverride) const {
    const SItemDef& def = ItemDef(type);
    CMesh* mesh = def.modelName.empty() ? nullptr : g_ManagedMeshes.GetMesh(def.modelName);
    // Without a loaded model or a device, nothing is set or drawn.
    if (!mesh || !g_pDevice) return false;
    SMatrix model;
    BuildItemModelMatrix(TypeIndex(), modelScale, model, false);
    g_matWorld = model * world;
    g_pDevice->SetTransform(plat::gfx::TransformState::World, ToDeviceMatrix(g_matWorld));
    // Vertex shader constants 0 to 3 receive the transposed world-view-projection product.
    const SMatrix wvp = MatrixMultiplyTranspose(g_matWorld, g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);
    if (passSelector == 0) {
        // An override of 0 or less falls back to the type's effect. Under the mapping below, an
        // effect of 65 draws as 61.
        int32_t effect = effectOverride > 0 ? effectOverride : def.effect;
        // The glowing weapon effects have plain forms for the hand.
        if (effect >= 64 && effect <= 67) effect -= 4;
        if (effect != -1) {
            mesh->OverrideEffect(effect);
            mesh->Draw(0);
            mesh->RestoreEffect();
        }
        if (def.overlayEffect != -1) {
            SetGlowParams(OverlayParams(def));
            mesh->Draw(3);
        }
    } else if (passSelector == 2) {
        mesh->Draw(2);
    }
    return true;
}
