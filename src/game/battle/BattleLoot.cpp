// The loot of a battle: what the defeated enemies' drop tables give and what they carried, laid out on
// pages of the backpack grid and handed to the inventory window for the result screen.
#include "game/battle/Battle.h"

#include "engine/core/Utils.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/screens/UI_Inventory.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// This person never yields loot.
constexpr int32_t kNoLootPersonId = 735;

int16_t LootAddCounts(int16_t a, int16_t b) {
    return static_cast<int16_t>(std::clamp(int32_t{a} + int32_t{b}, -32768, 32767));
}

} // namespace

int32_t CBattle::CollectLoot() {
    defeated.clear();
    for (CPerson* p : dead)
        if (p && p->objectId != kNoLootPersonId && p->partySlot < 0) defeated.push_back(p);

    // What the drop tables give.
    std::vector<std::unique_ptr<CItem>> found;
    for (const CPerson* p : defeated) {
        const SPersonDef* def = p->GetTemplate();
        if (!def) continue;
        for (const SLootSlot& slot : def->loot) {
            if (slot.lootChance == 0.0f) continue;
            const float roll = RandomFloat(0.0f, 101.0f);
            if (slot.lootChance - roll >= 0.0f || slot.lootChance == 100.0f)
                found.push_back(
                    std::make_unique<CItem>(static_cast<uint32_t>(std::max<int16_t>(slot.lootType, 0)),
                                            slot.lootCount, slot.lootCondition));
        }
    }

    // A defeat that returns to the world leaves the defeated their belongings (and the loot as it was).
    if (!(dontExitAtDead && !attackOnce)) {
        for (CPerson* p : defeated) {
            for (auto& carried : p->inventory.children) {
                if (!carried) continue;
                bool merged = false;
                for (auto& item : found)
                    if (item->TypeIndex() == carried->TypeIndex()) {
                        item->count = LootAddCounts(item->count, carried->count);
                        merged = true;
                    }
                if (!merged) found.push_back(std::move(carried));
            }
            p->inventory.children.clear();
            std::fill(std::begin(p->equipment), std::end(p->equipment), nullptr);
        }
        loot.RemoveAllChildren();
        g_Inventory.ClearGrid();
        for (auto& item : found) {
            item->slot = -1;
            item->cell = -1;
            int cell = g_Inventory.PlaceItem(item.get(), -1);
            if (cell < 0) {
                // The page is full: the item opens a new one.
                g_Inventory.ClearGrid();
                cell = g_Inventory.PlaceItem(item.get(), -1);
            }
            item->cell = static_cast<int16_t>(cell);
            loot.children.push_back(std::move(item));
        }
    }

    if (!defeated.empty()) g_Inventory.SetLoot(&loot);
    return 1;
}
