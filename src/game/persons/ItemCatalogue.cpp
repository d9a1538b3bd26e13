#include "game/persons/ItemCatalogue.h"

#include "engine/core/TextTable.h"
#include "game/persons/GameTables.h"
#include "platform/Text.h"

std::vector<std::unique_ptr<CItem>> g_ItemCatalogue;

void BuildItemCatalogue() {
    FreeItemCatalogue();
    g_ItemCatalogue.reserve(kItemTypeCount);
    for (uint32_t i = 0; i < kItemTypeCount; ++i)
        g_ItemCatalogue.push_back(std::make_unique<CItem>(i));
}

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

CItem* CataloguePrototype(uint32_t type) {
    return type < g_ItemCatalogue.size() ? g_ItemCatalogue[type].get() : nullptr;
}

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
