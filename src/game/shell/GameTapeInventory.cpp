// The inventory's part of a frame's tape line: what a player could read off the screen about the party's
// belongings and the tooltip under the mouse.
#include "engine/core/Tooltip.h"
#include "game/persons/Item.h"
#include "game/persons/Person.h"
#include "game/screens/UI_Inventory.h"
#include "game/screens/UI_ItemInfo.h"
#include "game/screens/UI_Items.h"
#include "game/shell/GameTape.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"

#include <cstdio>

namespace {

// Writes a whole number in decimal; every number in the inventory's fields passes through here as
// a long.
void AppendInt(std::string& out, long value) {
    char number[24];
    std::snprintf(number, sizeof number, "%ld", value);
    out += number;
}

// [[where, type, count], ...] of the list's direct children, `where` the slot (equipped) or the cell.
std::string ItemRows(const CItem& list, bool equipped) {
    std::string out = "[";
    bool first = true;
    for (const auto& c : list.children) {
        // A child with slot 0 or above counts as equipped, so each non-null child lands in exactly
        // one of the pack and equip lists; pack rows give the cell, equip rows the slot.
        if (!c || (c->slot >= 0) != equipped) continue;
        out += first ? "[" : ",[";
        first = false;
        AppendInt(out, equipped ? c->slot : c->cell);
        out += ',';
        AppendInt(out, long(c->TypeIndex()));
        out += ',';
        AppendInt(out, c->count);
        out += ']';
    }
    return out + "]";
}

// Flags are checked in a fixed order and the first one set wins, so a trading window reports trade
// whatever page flag is also set; with none set it is the backpack.
const char* InventoryPage(const CUI_Inventory& inv) {
    if (inv.trading) return "trade";
    if (inv.alchemyPage) return "alchemy";
    if (inv.previewPage) return "preview";
    if (inv.statisticsPage) return "statistics";
    return "backpack";
}

} // namespace

// ,"party":[{"id":0,"attr":[10,10,10,10,10],"free":3}],"pack":[[1,100,3]],"equip":[[7,40,1]],
// "inventory":{"page":"backpack","bag":[[100,3]],"essences":[0,0,0,0,0],"drag":null,"info":null},
// "tooltip":"..."
// pack and equip are the player character's; inventory is null while the window is hidden; info is the
// item information window while it shows: {"at":[x,y],"max":amount maximum,"text":"..."}.
std::string FormatGameTapeInventory() {
    std::string out = ",\"party\":[";
    bool first = true;
    // Null party members are skipped without a placeholder; each listed member gives five
    // attribute totals and then its free points.
    for (const CPerson* p : g_Party) {
        if (!p) continue;
        out += first ? "{\"id\":" : ",{\"id\":";
        first = false;
        AppendInt(out, p->objectId);
        out += ",\"attr\":[";
        for (int i = 0; i < 5; ++i) {
            if (i) out += ',';
            AppendInt(out, p->stats.attributeTotal[i]);
        }
        out += "],\"free\":";
        AppendInt(out, p->stats.freePoints);
        out += '}';
    }
    out += ']';
    // Pack and equip follow the player character, not the party, and are both null without one.
    if (const CPerson* hero = GetPlayerCharacter()) {
        out += ",\"pack\":" + ItemRows(hero->inventory, false);
        out += ",\"equip\":" + ItemRows(hero->inventory, true);
    } else {
        out += ",\"pack\":null,\"equip\":null";
    }
    if (g_Inventory.IsVisible()) {
        out += ",\"inventory\":{\"page\":\"";
        out += InventoryPage(g_Inventory);
        out += "\",\"bag\":[";
        bool firstBag = true;
        // Bag rows carry type and count only, with no cell.
        for (const auto& c : g_Inventory.alchemyBag->children) {
            if (!c) continue;
            out += firstBag ? "[" : ",[";
            firstBag = false;
            AppendInt(out, long(c->TypeIndex()));
            out += ',';
            AppendInt(out, c->count);
            out += ']';
        }
        out += "],\"essences\":[";
        // Exactly kEssenceCount values, read through the inventory's essence pointer.
        for (int i = 0; i < kEssenceCount; ++i) {
            if (i) out += ',';
            AppendInt(out, (*g_Inventory.essences)[size_t(i)]);
        }
        out += "],\"drag\":";
        // The drag field is a type index only while a drag is on and has an item, otherwise null.
        if (g_ItemDrag.dragging && g_ItemDrag.item)
            AppendInt(out, long(g_ItemDrag.item->TypeIndex()));
        else
            out += "null";
        out += ",\"info\":";
        // Info reads the quantity window's rectangle, maximum and text while it shows.
        if (g_Quantity.IsVisible()) {
            int qx = 0, qy = 0, qw = 0, qh = 0;
            g_Quantity.GetRect(qx, qy, qw, qh);
            out += "{\"at\":[";
            AppendInt(out, qx);
            out += ',';
            AppendInt(out, qy);
            out += "],\"max\":";
            AppendInt(out, g_Quantity.maximum);
            out += ",\"text\":" + GameTapeJsonString(g_Quantity.GetInfoText()) + "}";
        } else {
            out += "null";
        }
        out += '}';
    } else {
        out += ",\"inventory\":null";
    }
    // The tooltip field is written on every line, escaped like the other texts.
    out += ",\"tooltip\":" + GameTapeJsonString(g_TooltipText);
    return out;
}
