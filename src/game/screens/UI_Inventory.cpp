/*
 * Manages an inventory window that lays out one hero's items in a backpack grid, a row of
 * equipment slots, an alchemy bag grid with essence receptacles and, while trading, the partner's
 * grid. Items are owned through unique_ptr in their parent's children list. The grids and the
 * slots table hold only raw pointers and are rebuilt from those lists on every Render
 * (RefreshItems, then ShowItemList, PlaceInBackpack and PlaceInSlot). Update reads presses, world
 * pick-ups and party-bar hand-overs, and HandleDrop sends a drop to the portrait, backpack, trade
 * grid, slot, bag or receptacle. RemoveItem is the one way out of a list, and `detached` keeps an
 * item still on the mouse when the window closes mid-drag. The game's instance installs the hooks
 * other modules call and works on the party's bag and essences.
 */
#include "game/screens/UI_Inventory.h"
#include "game/world/GameTime.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/ScreenUtils.h"
#include "game/core/BattleStatus.h"
#include "game/core/ConsoleSwitches.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/core/PlayerControlState.h"
#include "game/persons/Alchemy.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonScriptFunctions.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/Persons.h"
#include "game/screens/UI_AlchemyBook.h"
#include "game/screens/UI_ItemInfo.h"
#include "game/screens/UI_Items.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/ui/UI_MessageBox.h"
#include "game/world/Camera.h"
#include "game/world/CollOctree.h"
#include "game/world/GameObj.h"
#include "game/world/PersonLookup.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

// The game's own window. Load installs the hooks and switches to the party's bag only for this
// instance, and PublishPreviewHero publishes only for it.
CUI_Inventory g_Inventory;
// Update copies cursorItem here each frame. It is cleared whenever the window closes, a drag ends
// without a drop, or ForgetItem removes the item it points at.
CItem* g_InventoryCursorItem = nullptr;

// The hero uses the item on himself.
static void InventoryUseItemOnHero(CPerson& person, CItem& item, int times) {
    // The hero is both the user and the target of the item.
    person.UseItemTimes(&item, &person, times);
}
// HandleDrop and HandleQuantityResult call this only when it is not null, so another module can
// replace it or clear it.
void (*g_pfnUseItemTimes)(CPerson& person, CItem& item, int times) = InventoryUseItemOnHero;

namespace {

// One equipment slot: its rectangle in design units relative to the window's x and y, and the item
// category that FitsSlot's last test compares against.
struct SInvSlotDef {
    SRectI rect;
    int category; // -1: the hands, decided by the rules
};

// Indexed by slot number. SlotAtMouse tests each rectangle half-open after adding the window
// position. The two entries with category -1 match no item category in FitsSlot's final
// comparison, so only its main-hand and off-hand rules can admit items there.
constexpr SInvSlotDef kInvSlots[kInventorySlotCount] = {
    {{165, 114, 236, 184}, 1},  {{183, 200, 218, 235}, 3}, {{273, 173, 343, 243}, 2},
    {{58, 173, 128, 243}, 16},  {{150, 250, 255, 354}, 5}, {{62, 291, 98, 326}, 4},
    {{306, 291, 341, 326}, 4},  {{36, 342, 106, 447}, -1}, {{297, 342, 367, 447}, -1},
    {{297, 464, 367, 534}, 21}, {{37, 464, 107, 534}, 28}, {{167, 495, 237, 565}, 6},
    {{166, 372, 235, 476}, 33},
};

// One essence receptacle: its rectangle, the game text shown as its tooltip, the ingredient type
// EssenceAccepts compares against, the index of the essence value it fills, and the capacity
// PourIntoEssence uses for receptacles 2 to 4.
struct SInvEssenceDef {
    SRectI rect;
    int tooltip;
    int ingredientType;
    int essenceIndex; // into the alchemy's essences, essence k at k - 1
    int capacity;
};
// Receptacles 0 and 1 hold up to 50 and are filled by their own rules in PourIntoEssence. The
// other three hold 250 units of one ingredient each. For example, receptacle 2 accepts only type
// 140 and adds to essence index 1.
constexpr SInvEssenceDef kInvEssences[kEssenceCount] = {
    {{298, 266, 368, 336}, 450, 17, 4, 50},   {{298, 498, 368, 568}, 449, 220, 3, 50},
    {{92, 146, 156, 218}, 446, 140, 1, 250},  {{174, 146, 236, 218}, 447, 141, 0, 250},
    {{255, 146, 317, 218}, 448, 142, 2, 250},
};

// Grid origins relative to the window's top-left corner. Cell (i % columns, i / columns) of a grid
// is drawn one cell size per step from here.
constexpr int kInvBackpackX = 430, kInvBackpackY = 234;
constexpr int kInvTradeX = 28, kInvTradeY = 234;
constexpr int kInvBagX = 27, kInvBagY = 261;
constexpr int kInvCategoryContainer = 21, kInvCategoryCoins = 32, kInvCategoryCrystal = 17;

// Example: categories 8, 9, 11, 12, 13, 14 and 18 give true, while 10 gives false (EquipByCategory
// adds 10 to slot 7 on its own).
bool InvIsHandWeaponCategory(int c) {
    return c == 8 || c == 9 || (c >= 11 && c <= 14) || c == 18;
}

// A null item counts as one-handed, so the checks on an empty hand slot fall through.
bool InvTwoHanded(const CItem* item) {
    return item && ItemDef(item->TypeIndex()).twoHanded;
}

// At least 1, so a type whose maxStack is 0 still lets one item sit in a cell or slot. The item
// must not be null.
int InvTypeMaximum(const CItem* item) {
    return std::max<int>(1, ItemDef(item->TypeIndex()).maxStack);
}

// The menu press sound, played without a position in the world.
void InvPlayPress() {
    g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
}

// The unique_ptr that owns the item inside its parent's child list.
std::unique_ptr<CItem> InvDetachFrom(CItem* parent, const CItem* item) {
    // A null parent (FindParentOf found nothing) gives null, so RemoveItem can chain its searches.
    if (!parent) return nullptr;
    auto& kids = parent->children;
    for (auto it = kids.begin(); it != kids.end(); ++it)
        if (it->get() == item) {
            std::unique_ptr<CItem> out = std::move(*it);
            kids.erase(it);
            return out;
        }
    // Only direct children are searched, so an item nested one container deeper is not found
    // through this parent.
    return nullptr;
}

// A direct child only: an item inside a child container gives false.
bool InvDirectChild(const CItem* parent, const CItem* item) {
    if (!parent || !item) return false;
    for (const auto& c : parent->children)
        if (c.get() == item) return true;
    return false;
}

// The design-space point of the mouse as a float pair (the drop centring uses fractions).
void InvMouse(int& mx, int& my) {
    // Fills integer design coordinates from GetMouseScreenPos.
    GetMouseScreenPos(mx, my);
}

} // namespace

// An out-of-range slot gives an empty rectangle rather than reading past the table.
SRectI InventorySlotRect(int slot) {
    if (slot < 0 || slot >= kInventorySlotCount) return {};
    return kInvSlots[slot].rect;
}

// Same guard for receptacles: indexes outside 0 to kEssenceCount - 1 give an empty rectangle.
SRectI InventoryEssenceRect(int receptacle) {
    if (receptacle < 0 || receptacle >= kEssenceCount) return {};
    return kInvEssences[receptacle].rect;
}

// Hit test in screen design units: 0 and 7 are the two end parts, and 1 to 6 are the portrait
// places. Place i starts at 256 + 87 * (i - 1) and is 78 wide, so x 440, y 700 gives 3, while x
// 338 falls in the gap between places 1 (256 to 333) and 2 (from 343) and gives -1.
int PartyBarPartAt(int px, int py) {
    if (px >= 18 && px < 143 && py >= 657 && py < 753) return 0;
    if (px >= 880 && px < 1005 && py >= 657 && py < 753) return 7;
    for (int i = 1; i <= 6; ++i) {
        const int left = 256 + 87 * (i - 1);
        if (px >= left && px < left + 78 && py >= 662 && py < 764) return i;
    }
    return -1;
}

// ---- pictures -----------------------------------------------------------------------------------------

struct CUI_Inventory::SPictures {
    // One material per layout file read in Load: Inventory.gui, Alchemy.gui and Statistics.gui.
    CMaterial material, alchemyMaterial, statisticsMaterial;
    CUI_Button background, preview, tradeBackground, lootBackground;
    CUI_Button tabInventory, tabPreview, tabStatistics, tabAlchemy, up;
    std::array<CUI_Button, 20> heroes; // in the order of kInvHeroButtonNames
    CUI_Button alchemyBackground, book, statisticsBackground, statisticsSpare;
    // The rendered weight line and the text it was made from. Render makes a new texture only when
    // the text differs or no texture exists.
    CFontTexture weightLine;
    std::wstring weightText;
    // The 1x1 white texture InvFillDesignRect stretches, made on first use by InvWhiteTexture.
    std::shared_ptr<plat::gfx::Texture> white;
    int lastHoverKey = -1;
};

namespace {
// Button names read from Inventory.gui. InvHeroButtonForPortrait uses a portrait number from 0 to
// 17 directly as the index into this table.
const wchar_t* const kInvHeroButtonNames[20] = {
    L"BHeroOne",   L"BHeroTwo",  L"BHeroThree", L"BHeroFour", L"BHeroFive",  L"BHeroSix", L"BHeroSeven",
    L"BHeroEight", L"BHeroDead", L"BHeroNine",  L"BHeroTen",  L"BHero10",    L"BHero11",  L"BHero12",
    L"BHero13",    L"BHero14",   L"BHero15",    L"BHero16",   L"BHeroEmpty", L"BHeroFree"};
// Indexes into kInvHeroButtonNames used when no portrait applies: a dead member, an unknown
// portrait, and an empty party place.
constexpr int kInvHeroDeadButton = 8, kInvHeroEmptyButton = 18, kInvHeroFreeButton = 19;
} // namespace

// By default the window works on a bag and essences it owns. Load repoints them at g_Alchemy for
// g_Inventory only, so other instances never touch the party's bag.
CUI_Inventory::CUI_Inventory() : pics(std::make_unique<SPictures>()), ownBag(std::make_unique<CItem>()) {
    typeName = L"UI_Inventory";
    layoutName = L"Inventory.gui";
    // Update runs while hidden as well, which is how HandleWorldItems can pick items up from the
    // world with the window closed.
    updateWhenHidden = true;
    holdsWorld = true;
    alchemyBag = ownBag.get();
    essences = &ownEssences;
}

CUI_Inventory::~CUI_Inventory() = default;

// ---- placement ----------------------------------------------------------------------------------------

void CUI_Inventory::SetBackpackRows(int n) {
    // The trade grid always gets the backpack's row count, so a sale can be laid out like the
    // hero's own pack.
    backpack.SetRows(n);
    tradeGrid.SetRows(n);
}

// Gives the cell actually used, or a negative value when the item does not fit; PlaceInBackpack
// treats negative as no room.
int CUI_Inventory::PlaceItem(CItem* item, int cell) {
    return backpack.Place(item, cell);
}

int CUI_Inventory::PlaceTradeItem(CItem* item, int cell) {
    return tradeGrid.Place(item, cell);
}

// A type below 0 is probed as type 0. The hero must be able to equip the probe first. After that,
// slots other than the two hands need only a matching category.
bool CUI_Inventory::FitsSlot(int64_t type, int slot) const {
    if (!hero || slot < 0 || slot >= kInventorySlotCount) return false;
    const CItem probe(static_cast<uint32_t>(type < 0 ? 0 : type));
    if (!hero->CanEquip(&probe)) return false;
    const SItemDef& def = ItemDef(probe.TypeIndex());
    const int c = def.category;
    if (slot == kMainHandSlot) {
        if (!InvIsHandWeaponCategory(c)) return false;
        // A two-handed weapon is refused in the main hand only while both hands are already full;
        // with one hand free, DropOnSlot moves the other item to the mouse.
        return !(def.twoHanded && slots[kMainHandSlot] && slots[kOffHandSlot]);
    }
    if (slot == kOffHandSlot) {
        if (def.twoHanded) return false;
        // While an off-hand item sits beside a two-handed main weapon, nothing more is accepted in
        // the off hand.
        if (slots[kOffHandSlot] && InvTwoHanded(slots[kMainHandSlot])) return false;
        // Category 15 always fits the off hand. Hand weapons fit it only when the hero's template
        // has canWield set.
        if (c == 15) return true;
        const SPersonDef* t = hero->GetTemplate();
        return InvIsHandWeaponCategory(c) && t && t->canWield;
    }
    return c == kInvSlots[slot].category;
}

// Searches in this order: the detached item, the hero's item tree (FindParentOf reaches nested
// containers), the bag's direct children, and the trade partner's tree while trading. The caller
// receives the ownership and must store the item, or it is destroyed when the pointer goes. Null
// means it was found nowhere and nothing changed.
std::unique_ptr<CItem> CUI_Inventory::RemoveItem(CItem* item) {
    if (!item) return nullptr;
    // The quantity window drops its pointers to the item first, because the item may be destroyed
    // by the caller.
    g_Quantity.ForgetItem(item);
    if (detached.get() == item) {
        // The detached item had no list, so its recorded owner is cleared with it.
        detachedOwner = -1;
        return std::move(detached);
    }
    if (hero) {
        if (auto out = InvDetachFrom(hero->inventory.FindParentOf(item), item)) return out;
    }
    if (auto out = InvDetachFrom(alchemyBag, item)) return out;
    if (trading && tradePartner) {
        if (auto out = InvDetachFrom(tradePartner->inventory.FindParentOf(item), item)) return out;
    }
    return nullptr;
}

// Takes the item out of every list, so it survives the lists being cleared or its person being
// removed. The hero's id is kept so ReturnToPack can find the owner later.
void CUI_Inventory::DetachDragged(CItem* item) {
    if (!item || detached.get() == item) return;
    std::unique_ptr<CItem> owned = RemoveItem(item);
    if (!owned) return;
    // Only one item is ever on the mouse; one still kept from before goes home rather than being lost.
    if (detached) ReturnToPack(std::move(detached), detachedOwner);
    detached = std::move(owned);
    // With no hero the id is -1, and ReturnToPack then falls back to the player character.
    detachedOwner = hero ? hero->objectId : -1;
}

// Looks for the owner by id, else the player character, and puts the item in the first free
// backpack cell. With no free cell it shows game text 53 and drops the item at the owner's
// position.
void CUI_Inventory::ReturnToPack(std::unique_ptr<CItem> item, int32_t ownerId) {
    if (!item) return;
    CPerson* owner = ownerId >= 0 ? FindPersonById(ownerId) : nullptr;
    if (!owner) owner = GetPlayerCharacter();
    if (!owner) return; // no game left to hold it
    item->slot = -1;
    // For the window's own hero this call also rebuilds the window's grids and slot table (see
    // FindFreeBackpackCell).
    const int cell = FindFreeBackpackCell(*owner, *item);
    item->cell = static_cast<int16_t>(cell);
    if (cell >= 0) {
        owner->inventory.children.push_back(std::move(item));
        return;
    }
    if (g_pGameShell) g_pGameShell->ShowMessage(GameText(53), 2000.0f, 1000.0f);
    DropItemAt(std::move(item), owner->transform.position);
}

void CUI_Inventory::EndDragWithoutDrop() {
    // Once off the mouse, a stack taken from the world loses the exemption RefreshItems gives
    // pickedFromWorld, so coins among it are handled like any other.
    if (g_ItemDrag.item && g_ItemDrag.item == pickedFromWorld) pickedFromWorld = nullptr;
    EndItemDrag();
    cursorItem = nullptr;
    g_InventoryCursorItem = nullptr;
    if (detached) ReturnToPack(std::move(detached), detachedOwner);
    detachedOwner = -1;
}

// Moves the item to the end of the target list (nothing when it already is a direct child there).
static void InvMoveToList(CUI_Inventory& inv, CItem* item, CItem* list) {
    // The ownership is moved only when RemoveItem finds the item; otherwise nothing happens.
    if (!item || !list || InvDirectChild(list, item)) return;
    std::unique_ptr<CItem> owned = inv.RemoveItem(item);
    if (owned) list->children.push_back(std::move(owned));
}

// Tries the item's stored cell, and PlaceItem may answer another cell. With no room, a hero whose
// objectId is 0 has the item dropped on the ground and the call returns false. Any other hero
// keeps the item unplaced in its list and the call returns true.
bool CUI_Inventory::PlaceInBackpack(CItem* item) {
    if (!item) return false;
    const int cell = PlaceItem(item, item->cell);
    if (cell < 0) {
        if (hero && hero->objectId == 0) {
            std::unique_ptr<CItem> owned = RemoveItem(item);
            if (owned) DropItemOnGround(std::move(owned), false);
            return false;
        }
        return true;
    }
    item->cell = static_cast<int16_t>(cell);
    item->slot = -1;
    // Items laid out from another list, such as one found equipped elsewhere, are moved into the
    // shown list so the grid and the lists agree.
    if (shownList) InvMoveToList(*this, item, shownList);
    return true;
}

bool CUI_Inventory::PlaceInSlot(CItem* item) {
    // An item without a valid slot is left alone and still reports success.
    if (!item || item->slot < 0 || item->slot >= kInventorySlotCount) return true;
    item->cell = -1;
    slots[static_cast<size_t>(item->slot)] = item;
    // An equipped item always belongs to the hero's own list, even when a container is shown.
    if (hero) InvMoveToList(*this, item, &hero->inventory);
    return true;
}

// An item with no cell gets the first free one for its size class. When no cell is free, or Place
// fails, the item stays where it was and the call still returns true.
bool CUI_Inventory::PlaceInBag(CItem* item) {
    if (!item) return false;
    if (item->cell < 0) {
        const int cell = bagGrid.FirstFree(GetItemSizeClass(item->TypeIndex()));
        if (cell < 0) return true;
        item->cell = static_cast<int16_t>(cell);
    }
    item->slot = -1;
    const int placed = bagGrid.Place(item, item->cell);
    if (placed < 0) return true;
    item->cell = static_cast<int16_t>(placed);
    // Once placed, the item moves into the bag list if it was not already there.
    InvMoveToList(*this, item, alchemyBag);
    return true;
}

// Records the list being shown and lays out each child. The dragged item is skipped so its old
// cell stays free for the drop.
void CUI_Inventory::ShowItemList(CItem* list) {
    shownList = list;
    if (!list) return;
    // Placing can move items between lists; walk a snapshot.
    std::vector<CItem*> kids;
    for (const auto& c : list->children)
        if (c) kids.push_back(c.get());
    for (CItem* c : kids) {
        if (g_ItemDrag.dragging && g_ItemDrag.item == c) continue;
        // Any value below -1 becomes -1, so a damaged slot or cell still lands in the backpack.
        c->slot = std::max<int16_t>(c->slot, -1);
        c->cell = std::max<int16_t>(c->cell, -1);
        if (c->slot == -1)
            PlaceInBackpack(c);
        else
            PlaceInSlot(c);
    }
    // When a container is shown, the hero's equipped items still fill the slots table, because the
    // slot rules read it.
    if (hero && list != &hero->inventory) {
        for (const auto& c : hero->inventory.children)
            if (c && c->slot >= 0 && !(g_ItemDrag.dragging && g_ItemDrag.item == c.get()))
                PlaceInSlot(c.get());
    }
}

// Fills an empty slot with the first unequipped item of the hero that fits. Nothing happens while
// any child already claims the slot, even one not yet in the table.
void CUI_Inventory::AutoEquipSlot(int slot) {
    if (!hero || slot < 0 || slot >= kInventorySlotCount || slots[static_cast<size_t>(slot)]) return;
    for (const auto& c : hero->inventory.children)
        if (c && c->slot == slot) return;
    CItem* pick = nullptr;
    for (const auto& c : hero->inventory.children)
        if (c && c->slot < 0 && !(g_ItemDrag.dragging && g_ItemDrag.item == c.get()) &&
            FitsSlot(c->TypeIndex(), slot)) {
            pick = c.get();
            break;
        }
    if (!pick) return;
    // A stack is split: the remainder stays in the backpack and one copy is equipped. For example,
    // a stack of 3 leaves 2 in place and puts a new item of count 1 in the slot.
    if (pick->count > 1) {
        auto one = std::make_unique<CItem>(*pick);
        one->count = 1;
        one->cell = -1;
        pick->count = static_cast<int16_t>(pick->count - 1);
        pick = one.get();
        hero->inventory.children.push_back(std::move(one));
    }
    pick->slot = static_cast<int16_t>(slot);
    PlaceInSlot(pick);
}

void CUI_Inventory::RefreshEquipSlots() {
    // Slots are filled in this fixed order, with 6 taking its turn before 5.
    static constexpr int kInvAutoOrder[kInventorySlotCount] = {0, 1, 2, 3, 4, 6, 5, 7, 8, 9, 10, 11, 12};
    for (int s : kInvAutoOrder)
        AutoEquipSlot(s);
    // The hero's own equipment refresh is skipped while trading.
    if (!trading && hero) hero->RefreshEquipSlots();
}

// Maps the item's category to a slot and equips it when FitsSlot allows. The displaced item, if
// any, is returned with slot -1 and the incoming item's cell, so the two swap places. `equipped`
// is false when nothing changed.
CItem* CUI_Inventory::EquipByCategory(CItem* item, bool& equipped) {
    equipped = false;
    if (!item) return nullptr;
    const int c = item->Category();
    int slot = -1;
    switch (c) {
    case 1:
        slot = 0;
        break;
    case 2:
        slot = 2;
        break;
    case 3:
        slot = 1;
        break;
    case 4:
        slot = 6;
        break;
    case 5:
        slot = 4;
        break;
    case 6:
        slot = 11;
        break;
    case 15:
        slot = 8;
        break;
    case 16:
        slot = 3;
        break;
    case 28:
        slot = 10;
        break;
    case 33:
        slot = 12;
        break;
    default:
        // Hand weapons and category 10 go to slot 7. Any other unlisted category has no slot and
        // nothing is equipped.
        slot = InvIsHandWeaponCategory(c) || c == 10 ? 7 : -1;
        break;
    }
    if (slot < 0 || !FitsSlot(item->TypeIndex(), slot)) return nullptr;
    auto take = [&](int s) {
        CItem* old = slots[static_cast<size_t>(s)];
        slots[static_cast<size_t>(s)] = nullptr;
        return old;
    };
    CItem* back = nullptr;
    // In the main hand, when an off-hand item is present and either item is two-handed, it is the
    // off-hand item that is taken out and returned.
    if (slot == kMainHandSlot) {
        CItem* off = slots[kOffHandSlot];
        if (off && (InvTwoHanded(item) || InvTwoHanded(off)))
            back = take(kOffHandSlot);
        else
            back = take(kMainHandSlot);
    } else if (slot == kOffHandSlot) {
        // In the off hand, beside a two-handed main weapon, the weapon is the item returned.
        if (InvTwoHanded(slots[kMainHandSlot]))
            back = take(kMainHandSlot);
        else
            back = take(kOffHandSlot);
    } else {
        back = take(slot);
    }
    if (back) {
        back->slot = -1;
        // Example: a helmet dropped from backpack cell 12 leaves the old helmet with cell 12,
        // ready for the next layout.
        back->cell = item->cell;
    }
    item->cell = -1;
    item->slot = static_cast<int16_t>(slot);
    slots[static_cast<size_t>(slot)] = item;
    if (hero) InvMoveToList(*this, item, &hero->inventory);
    equipped = true;
    return back;
}

CUI_Button& CUI_Inventory::PreviewPicture() {
    return pics->preview;
}

// Gives the first free backpack cell for the stack's size class, or a negative value. For the
// window's own hero it clears and rebuilds the window's slot table and grids from the hero's list,
// so the answer matches what the window shows.
int CUI_Inventory::FindFreeBackpackCell(const CPerson& receiver, const CItem& stack) {
    const int sizeClass = GetItemSizeClass(stack.TypeIndex());
    if (&receiver == hero) {
        backpack.Clear();
        ClearSlots();
        SetBackpackRows(11);
        ShowItemList(&hero->inventory);
        return backpack.FirstFree(sizeClass);
    }
    // Laid out as the window would lay it out (the placed items where they lie, the unplaced ones at the
    // first free place), without writing anything into the receiver's items.
    CItemGrid grid(backpack.Columns(), 11);
    for (const auto& c : receiver.inventory.children)
        if (c && c->slot < 0 && !(g_ItemDrag.dragging && g_ItemDrag.item == c.get()))
            grid.Place(c.get(), c->cell);
    return grid.FirstFree(sizeClass);
}

// Runs from Render every frame. For heroes whose objectId is below 10, it first removes dead
// entries from the shown list and turns coin stacks into gold. It then rebuilds the slot table and
// the backpack from the list and fills the bag slot.
void CUI_Inventory::RefreshItems() {
    if (!hero || !shownList) return;
    if (hero->objectId < 10) {
        auto& kids = shownList->children;
        for (size_t i = 0; i < kids.size();) {
            CItem* c = kids[i].get();
            if (!c || !c->IsLive()) {
                // i is not advanced after an erase, because the next entry has moved into place i.
                kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // A coin stack still on the mouse from a world pick-up is left alone until the drag
            // ends.
            if (c->Category() == kInvCategoryCoins && c != pickedFromWorld) {
                // The coin count goes to PersonAddGold. The drag and the cursor stop pointing at
                // the stack before erase destroys it.
                PersonOps::PersonAddGold(-1, c->count);
                if (g_ItemDrag.item == c) EndItemDrag();
                if (cursorItem == c) cursorItem = nullptr;
                kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
                if (!g_ItemDrag.dragging) EndItemDrag();
                continue;
            }
            ++i;
        }
    }
    ClearSlots();
    backpack.Clear();
    SetBackpackRows(11);
    ShowItemList(shownList);
    AutoEquipSlot(kBagSlot);
    // The bag's row count is read, but both grids keep 11 rows: laying out again changes nothing the
    // player could see, so it is not repeated.
}

// ---- hero and opening -----------------------------------------------------------------------------------

void CUI_Inventory::SetHero(CPerson* person) {
    // A null person is ignored. Every switch resets the window to the backpack page and clears the
    // cursor item.
    if (!person) return;
    hero = person;
    shownList = &person->inventory;
    cursorItem = nullptr;
    alchemyPage = previewPage = false;
    if (!trading) {
        pics->tabInventory.disabled = pics->tabStatistics.disabled = pics->tabAlchemy.disabled = false;
        pics->tabPreview.disabled = true;
    }
    pics->tabPreview.disabled = false;
    // The alchemy tab is off for a person without a template or with alchemy profession level 0.
    pics->tabAlchemy.disabled = !person->GetTemplate() || person->ProfessionLevel(kAlchemyProfession) == 0;
    // The slot table follows the hero at once: the slot rules read it before the next rebuild.
    ClearSlots();
    // Equipped means a valid slot and no cell. The item being dragged stays out of the table, so
    // its slot reads empty.
    for (const auto& c : person->inventory.children)
        if (c && c->cell < 0 && c->slot >= 0 && c->slot < kInventorySlotCount &&
            !(g_ItemDrag.dragging && g_ItemDrag.item == c.get()))
            slots[static_cast<size_t>(c->slot)] = c.get();
    // The statistics lines and the published preview hero follow the new hero at once.
    RefreshStatistics();
    PublishPreviewHero();
}

void CUI_Inventory::Open() {
    // A window with no hero opens on the player character.
    if (!hero) SetHero(GetPlayerCharacter());
    Show(true);
}

CPerson* CUI_Inventory::GetPreviewHero() const {
    // Only the preview page shows a hero figure; every other page gives null.
    return previewPage ? hero : nullptr;
}

// Clears every pointer to a person that is going away. A blocked script waiting on the person is
// forgotten. The window closes only when it shows that person as hero or trade partner, and the
// hero's tables are emptied because they point into that person's items.
void CUI_Inventory::ForgetPerson(const CPerson* person) {
    if (!person) return;
    if (waitingScript == person) waitingScript = nullptr;
    if (hero != person && tradePartner != person) return;
    // The quantity window is hidden before closing, since it may hold one of that person's items.
    if (IsOpen()) {
        if (g_Quantity.IsVisible()) g_Quantity.Hide(true);
        CloseInventory();
    }
    if (trading) EndTrade();
    trading = false;
    tradePartner = nullptr;
    if (hero == person) {
        hero = nullptr;
        shownList = nullptr;
        cursorItem = nullptr;
        ClearSlots();
        backpack.Clear();
        bagGrid.Clear();
    }
}

bool CUI_Inventory::HasAlchemyBagItems() const {
    return alchemyBag && !alchemyBag->children.empty();
}

// Order matters here: the dragged item is detached before any list can go, the book is hidden, the
// trade ends, a script waiting for the window resumes, and the in-game menu is told.
void CUI_Inventory::CloseInventory() {
    // The item stays on the mouse detached from every list; the world or a portrait takes it, and
    // whatever ends the drag without a drop gives it back (EndDragWithoutDrop).
    if (g_ItemDrag.dragging) DetachDragged(g_ItemDrag.item);
    // HeroUnpause balances the HeroPause that Update applies while a trade is shown.
    CPersons::HeroUnpause();
    // Hiding the book ends its wait, so Update will not keep waiting for an answer after the
    // window reopens.
    if (bookOpen) {
        bookOpen = false;
        if (g_AlchemyBook.IsVisible()) g_AlchemyBook.Hide(true);
    }
    amountOpen = false;
    Hide(true);
    if (trading) EndTrade();
    trading = false;
    g_InventoryCursorItem = nullptr;
    if (waitingScript) {
        waitingScript->UnblockScript();
        waitingScript = nullptr;
    }
    g_InGameMenu.OnInventoryClosed();
    cursorItem = nullptr;
}

int CUI_Inventory::OnClose() {
    // The book is hidden and its button re-enabled, so the next opening starts with a usable book
    // button.
    if (g_AlchemyBook.IsVisible()) g_AlchemyBook.Hide(true);
    bookOpen = false;
    pics->book.disabled = false;
    cursorItem = nullptr;
    hero = nullptr;
    shownList = nullptr;
    // The tables point into the hero's list and the party's bag, which may be gone (a new game, a load)
    // when the window shows again; they are laid out afresh from the lists then.
    ClearSlots();
    backpack.Clear();
    bagGrid.Clear();
    g_InventoryCursorItem = nullptr;
    if (g_MessageBox.IsVisible()) g_MessageBox.Hide(true);
    // -1 leaves no answer waiting for whoever reads the message box next.
    g_MessageBox.result = -1;
    PublishPreviewHero();
    return 0;
}

bool CUI_Inventory::OnCancel() {
    // A cancel ends the exemption of a world-picked stack before the window closes.
    pickedFromWorld = nullptr;
    if (g_Quantity.IsVisible()) g_Quantity.Hide(true);
    CloseInventory();
    return true;
}

// ---- what lies under the mouse ---------------------------------------------------------------------------

int CUI_Inventory::SlotAtMouse(int mx, int my) const {
    if (alchemyPage || previewPage || statisticsPage || trading || bookOpen) return -1;
    for (int s = 0; s < kInventorySlotCount; ++s) {
        const SRectI& r = kInvSlots[s].rect;
        if (mx >= x + r.left && mx < x + r.right && my >= y + r.top && my < y + r.bottom) return s;
    }
    return -1;
}

// Only on the alchemy page without the book. The first receptacle under the mouse sets its tooltip
// as a side effect, which also happens when HandlePress and HandleDrop call this.
int CUI_Inventory::EssenceAtMouse() {
    if (!alchemyPage || bookOpen) return -1;
    int mx = 0, my = 0;
    InvMouse(mx, my);
    for (int i = 0; i < kEssenceCount; ++i) {
        const SRectI& r = kInvEssences[i].rect;
        if (mx >= x + r.left && mx < x + r.right && my >= y + r.top && my < y + r.bottom) {
            SetTooltipFormatted(GameText(kInvEssences[i].tooltip));
            return i;
        }
    }
    return -1;
}

// Looks in this order: backpack, trade grid (setting *partners), slots, then the bag on the
// alchemy page. A window covered at the mouse or an open book gives null.
CItem* CUI_Inventory::GetItemAtMouse(bool* partners) {
    if (partners) *partners = false;
    if (!IsUnderMouse() || IsCoveredAtMouse(this) || bookOpen) return nullptr;
    int mx = 0, my = 0;
    InvMouse(mx, my);
    const int cell = backpack.CellAtOffset(float(mx - x - kInvBackpackX), float(my - y - kInvBackpackY));
    if (cell >= 0) return backpack.ItemAt(backpack.OwnerOf(cell));
    if (trading) {
        const int t = tradeGrid.CellAtOffset(float(mx - x - kInvTradeX), float(my - y - kInvTradeY));
        if (t >= 0) {
            if (partners) *partners = true;
            return tradeGrid.ItemAt(tradeGrid.OwnerOf(t));
        }
    }
    const int slot = SlotAtMouse(mx, my);
    if (slot >= 0) return slots[static_cast<size_t>(slot)];
    if (alchemyPage) {
        const int b = bagGrid.CellAtOffset(float(mx - x - kInvBagX), float(my - y - kInvBagY));
        if (b >= 0) return bagGrid.ItemAt(bagGrid.OwnerOf(b));
    }
    return nullptr;
}

// ---- picking up ------------------------------------------------------------------------------------------

void CUI_Inventory::HandlePress() {
    // Acts once per left-button release while nothing is dragged, no message box shows, and the
    // mouse is on the uncovered window.
    if (!g_MouseReleased[0] || g_ItemDrag.dragging || g_MessageBox.IsVisible() || !visible ||
        !IsUnderMouse() || IsCoveredAtMouse(this) || bookOpen)
        return;
    int mx = 0, my = 0;
    InvMouse(mx, my);
    const int cell = backpack.CellAtOffset(float(mx - x - kInvBackpackX), float(my - y - kInvBackpackY));
    if (cell >= 0) {
        CItem* item = backpack.ItemAt(backpack.OwnerOf(cell));
        // The item shown in the quantity window cannot be picked up while that window is open.
        if (!item || item == quantityItem) return;
        if (tradeMode != 2) buying = false;
        BeginItemDrag(item, this);
        InvPlayPress();
        return;
    }
    if (trading) {
        bool partners = false;
        CItem* bought = GetItemAtMouse(&partners);
        if (partners) {
            // A click on the partner's goods opens the amount window to buy, but only when the
            // trade mode allows buying and the partner sells that type. Any click on the partner's
            // grid ends the press there.
            if (bought && bought != quantityItem && tradeMode != PersonOps::kTradeSellOnly &&
                tradePartner->trader.WillSell(static_cast<int32_t>(bought->TypeIndex())))
                OpenTradeQuantity(bought, true);
            return;
        }
    }
    const int slot = SlotAtMouse(mx, my);
    if (slot >= 0) {
        CItem* item = slots[static_cast<size_t>(slot)];
        // A fixed item never leaves its slot. Outside the bag slot, game text 318 with the hero's
        // name says so in a message box that discards its answer.
        if (item && item->fixed) {
            if (slot != kBagSlot && hero) {
                g_MessageBox.Open(GameText(318), hero->GetName(), kModeOk);
                g_MessageBox.DiscardResultOnClose();
                g_MessageBox.Show(true);
                g_MessageBox.CenterOnScreen();
            }
            return;
        }
        // The bag slot is never emptied by a drag.
        if (!item || slot == kBagSlot || item == quantityItem) return;
        // The slot is emptied before the drag starts, so it draws empty and can take the drop
        // back.
        slots[static_cast<size_t>(slot)] = nullptr;
        BeginItemDrag(item, this);
        InvPlayPress();
        return;
    }
    if (alchemyPage) {
        const int b = bagGrid.CellAtOffset(float(mx - x - kInvBagX), float(my - y - kInvBagY));
        if (b >= 0) {
            CItem* item = bagGrid.ItemAt(bagGrid.OwnerOf(b));
            if (item && item != quantityItem) {
                BeginItemDrag(item, this);
                InvPlayPress();
            }
            return;
        }
    }
    // A click anywhere else (not on a receptacle) brings the statistics lines up to date.
    if (EssenceAtMouse() < 0) RefreshStatistics();
}

// ---- dropping --------------------------------------------------------------------------------------------

void CUI_Inventory::ConsumeStack(CItem* item) {
    if (g_Quantity.IsVisible()) g_Quantity.Hide(true);
    if (g_ItemDrag.item == item) EndItemDrag();
    std::unique_ptr<CItem> owned = RemoveItem(item);
}

bool CUI_Inventory::DropOnBackpack(CItem* item, int mx, int my) {
    int w = 1, h = 1;
    const int sizeClass = GetItemSizeClass(item->TypeIndex());
    GetSizeClassCells(sizeClass, w, h);
    const float px = float(mx) - float(w - 1) * 17.5f, py = float(my) - float(h - 1) * 17.5f;
    const int cell = backpack.CellAtOffset(std::trunc(px - float(x + kInvBackpackX)),
                                           std::trunc(py - float(y + kInvBackpackY)));
    if (cell < 0) return false;
    const int under = backpack.ItemUnderFootprint(sizeClass, cell);
    CItem* underItem = under >= 0 ? backpack.ItemAt(under) : nullptr;
    // A stack that matches the item under its footprint merges into it. When MergeStacks answers
    // 0, the dragged stack is used up and destroyed.
    if (CanStackOnto(item, underItem, false)) {
        InvPlayPress();
        if (MergeStacks(*item, *underItem, false) == 0) {
            ConsumeStack(item);
            cursorItem = nullptr;
        }
        return true;
    }
    CItem* top = backpack.ItemAt(cell);
    // A filled container under the mouse takes the item inside, with no cell. A container item
    // gets the bag slot mark unless one of the container's children already has it.
    if (IsFilledContainer(top) && top != item) {
        std::unique_ptr<CItem> owned = RemoveItem(item);
        if (owned) {
            owned->slot = owned->cell = -1;
            if (owned->Category() == kInvCategoryContainer) {
                bool marked = false;
                for (const auto& c : top->children)
                    if (c && c->slot == kBagSlot) marked = true;
                if (!marked) owned->slot = kBagSlot;
            }
            top->children.push_back(std::move(owned));
        }
        if (g_ItemDrag.item == item) EndItemDrag();
        cursorItem = nullptr;
        InvPlayPress();
        return true;
    }
    // A place the footprint cannot take leaves the item on the mouse, yet the drop still counts as
    // handled.
    if (!backpack.CanDrop(sizeClass, cell)) return true;
    if (underItem) {
        // While trading, a stack above its type's maximum never swaps with an item already there.
        if (trading && item->count > InvTypeMaximum(item)) return true;
        backpack.RemoveAt(under);
        underItem->cell = underItem->slot = -1;
    }
    // A stack above its maximum puts down one maximum-sized piece and keeps the rest on the mouse.
    // For example, a count of 50 with a maximum of 20 places 20 and leaves 30.
    if (item->count > InvTypeMaximum(item)) {
        auto copy = std::make_unique<CItem>(*item);
        copy->count = static_cast<int16_t>(InvTypeMaximum(item));
        copy->cell = static_cast<int16_t>(cell);
        copy->slot = -1;
        item->count = static_cast<int16_t>(item->count - copy->count);
        CItem* placed = copy.get();
        if (shownList) shownList->children.push_back(std::move(copy));
        backpack.Place(placed, cell);
        cursorItem = item;
    } else {
        std::unique_ptr<CItem> owned = RemoveItem(item);
        if (owned && shownList) {
            owned->cell = static_cast<int16_t>(cell);
            owned->slot = -1;
            shownList->children.push_back(std::move(owned));
            backpack.Place(item, cell);
        }
        // The item that lay there, if any, becomes the one on the mouse.
        cursorItem = underItem;
    }
    InvPlayPress();
    return true;
}

// A fixed occupant, or any occupant of the bag slot, gives false so the drop goes on to the bag
// and receptacles. A stack of the same kind merges. An item that does not fit stays on the mouse
// with true.
bool CUI_Inventory::DropOnSlot(CItem* item, int slot) {
    CItem* old = slots[static_cast<size_t>(slot)];
    if (old && (old->fixed || slot == kBagSlot)) return false;
    if (CanStackOnto(item, old, false)) {
        InvPlayPress();
        if (MergeStacks(*item, *old, false) == 0) {
            ConsumeStack(item);
            cursorItem = nullptr;
        }
        return true;
    }
    if (!FitsSlot(item->TypeIndex(), slot)) return true;
    CItem* equippedNow = nullptr;
    if (item->count > InvTypeMaximum(item)) {
        // A stack above its maximum goes in only onto an empty slot: the previous item would have
        // nowhere to go.
        if (old) return true;
        auto copy = std::make_unique<CItem>(*item);
        copy->count = static_cast<int16_t>(InvTypeMaximum(item));
        item->count = static_cast<int16_t>(item->count - copy->count);
        copy->slot = static_cast<int16_t>(slot);
        copy->cell = -1;
        equippedNow = copy.get();
        if (hero) hero->inventory.children.push_back(std::move(copy));
        cursorItem = item;
    } else {
        std::unique_ptr<CItem> owned = RemoveItem(item);
        if (!owned || !hero) return true;
        owned->slot = static_cast<int16_t>(slot);
        owned->cell = -1;
        hero->inventory.children.push_back(std::move(owned));
        equippedNow = item;
        cursorItem = old;
    }
    slots[static_cast<size_t>(slot)] = equippedNow;
    // The bag's previous occupant on the mouse loses both slot and cell.
    if (slot == kBagSlot) {
        if (cursorItem) cursorItem->slot = cursorItem->cell = -1;
    } else if (slot == kMainHandSlot) {
        // A two-handed weapon put into the main hand pushes an off-hand item onto the mouse, but
        // only when nothing else is on it already.
        if (!cursorItem && slots[kOffHandSlot] && InvTwoHanded(equippedNow)) {
            cursorItem = slots[kOffHandSlot];
            slots[kOffHandSlot] = nullptr;
        }
    } else if (slot == kOffHandSlot) {
        // An item put into the off hand pushes a two-handed main weapon out. The weapon goes to
        // the mouse when the mouse is free; otherwise it just loses its slot and cell, and the
        // next layout places it in the backpack.
        if (InvTwoHanded(slots[kMainHandSlot]) && cursorItem != slots[kMainHandSlot]) {
            CItem* weapon = slots[kMainHandSlot];
            slots[kMainHandSlot] = nullptr;
            if (!cursorItem) cursorItem = weapon;
            weapon->slot = weapon->cell = -1;
        }
    }
    // The displaced item loses its slot number, so the next layout puts it in the backpack instead
    // of back in the slot.
    if (cursorItem && cursorItem != item && cursorItem == old) old->slot = -1;
    if (cursorItem && cursorItem->slot >= 0 && cursorItem != item) cursorItem->slot = -1;
    if (hero && !trading) hero->RefreshEquipSlots();
    InvPlayPress();
    return true;
}

// Only on the alchemy page without the book. The bag is 3 columns across a 105 by 280 area, edges
// excluded, and cell = column + 3 * row. If kInventoryCellSize is 35, an offset of (40, 80) gives
// cell 1 + 3 * 2 = 7.
bool CUI_Inventory::DropOnBag(CItem* item, int mx, int my) {
    if (!alchemyPage || bookOpen) return false;
    int w = 1, h = 1;
    const int sizeClass = GetItemSizeClass(item->TypeIndex());
    GetSizeClassCells(sizeClass, w, h);
    const float px = float(mx) - float(w - 1) * 17.5f, py = float(my) - float(h - 1) * 17.5f;
    const float dx = std::trunc(px - float(x + kInvBagX)), dy = std::trunc(py - float(y + kInvBagY));
    if (!(dx > 0 && dx < 105 && dy > 0 && dy < 280)) return false;
    const int cell =
        static_cast<int>(dx) / kInventoryCellSize + 3 * (static_cast<int>(dy) / kInventoryCellSize);
    int under = bagGrid.ItemUnderFootprint(sizeClass, cell);
    under = std::min(under, 23);
    CItem* underItem = under >= 0 ? bagGrid.ItemAt(under) : nullptr;
    // Only stackable types pile up in the bag; a pile that does may pass the type's maximum.
    if (CanStackOnto(item, underItem, false)) {
        InvPlayPress();
        if (MergeStacks(*item, *underItem, true) == 0) {
            ConsumeStack(item);
            cursorItem = nullptr;
        }
        return true;
    }
    // A place the footprint cannot take leaves the item on the mouse.
    if (!bagGrid.CanDrop(sizeClass, cell)) return true;
    if (underItem) {
        bagGrid.RemoveAt(under);
        underItem->cell = underItem->slot = -1;
    }
    // The item moves into the bag list with its new cell, and the item that lay there goes on the
    // mouse.
    std::unique_ptr<CItem> owned = RemoveItem(item);
    if (owned) {
        owned->cell = static_cast<int16_t>(cell);
        owned->slot = -1;
        alchemyBag->children.push_back(std::move(owned));
        bagGrid.Place(item, cell);
    }
    cursorItem = underItem;
    InvPlayPress();
    return true;
}

// Gives false when the stack was used up and destroyed, true when items are left. Receptacles 0
// and 1 take one item per drop while their value is below 49 and are capped at 50. Receptacle 0
// adds nourishment / 25, at least 1: nourishment 80 adds 3, so 48 becomes 51 and then 50.
// Receptacle 1 adds 15 for type 220, 10 for type 240 and 0 for others, still using up one item.
bool CUI_Inventory::PourIntoEssence(CItem* item, int receptacle) {
    if (!item || receptacle < 0 || receptacle >= kEssenceCount) return true;
    const SInvEssenceDef& d = kInvEssences[receptacle];
    int32_t& e = (*essences)[static_cast<size_t>(d.essenceIndex)];
    if (receptacle == 0) {
        if (e < 49) {
            e += std::max(1, ItemDef(item->TypeIndex()).nourishment / 25);
            item->count = static_cast<int16_t>(item->count - 1);
            e = std::min(e, 50);
        }
    } else if (receptacle == 1) {
        if (e < 49) {
            const uint32_t t = item->TypeIndex();
            e += t == 220 ? 15 : t == 240 ? 10 : 0;
            item->count = static_cast<int16_t>(item->count - 1);
            e = std::min(e, 50);
        }
    } else {
        // Other receptacles take as much as fits. Capacity 250, value 240 and a stack of 30 pours
        // 10 and leaves 20 on the mouse.
        const int room = std::max(0, d.capacity - e);
        const int poured = std::min<int>(room, item->count);
        e += poured;
        item->count = static_cast<int16_t>(item->count - poured);
    }
    if (item->count < 1) {
        ConsumeStack(item);
        return false;
    }
    return true;
}

bool CUI_Inventory::EssenceAccepts(int receptacle, const CItem* item) const {
    if (!item || receptacle < 0 || receptacle >= kEssenceCount) return false;
    // A receptacle whose ingredient type does not stack beyond one accepts nothing at all.
    if (ItemDef(kInvEssences[receptacle].ingredientType).maxStack <= 1) return false;
    switch (receptacle) {
    // Receptacle 0 takes drinks of kDrink2, receptacle 1 takes category 24, and the rest take only
    // their exact ingredient type.
    case 0:
        return item->Category() == itemcat::kDrink2;
    case 1:
        return item->Category() == 24;
    default:
        return static_cast<int>(item->TypeIndex()) == kInvEssences[receptacle].ingredientType;
    }
}

// Tries targets in this order: the quantity window's sockets, the portrait, backpack, trade grid
// (a sale), slot, bag, then receptacle. Gives true when nothing is left on the mouse.
bool CUI_Inventory::HandleDrop() {
    CItem* item = g_ItemDrag.item;
    if (!item) return true;
    // A drop on the information window's sockets is that window's.
    if (g_Quantity.IsVisible() && g_Quantity.SocketUnderMouse() >= 0) return g_Quantity.OnItemDrop();
    // The tables are rebuilt every frame without the dragged item; a drop in the same frame as the pick-up
    // must not find the item under itself.
    if (item->cell >= 0 && backpack.ItemAt(item->cell) == item) backpack.RemoveAt(item->cell);
    if (item->cell >= 0 && bagGrid.ItemAt(item->cell) == item) bagGrid.RemoveAt(item->cell);
    for (CItem*& s : slots)
        if (s == item) s = nullptr;
    cursorItem = item;
    int mx = 0, my = 0;
    InvMouse(mx, my);
    // A drop on the portrait area (557 to 648 across, 110 to 225 down, relative to the window)
    // uses the item once on the hero when the hero can use it. The stack is destroyed if that used
    // it up.
    if (hero && mx >= x + 557 && mx < x + 649 && my >= y + 110 && my < y + 226 && hero->CanEquip(item)) {
        if (g_pfnUseItemTimes) g_pfnUseItemTimes(*hero, *item, 1);
        if (item->count <= 0) {
            ConsumeStack(item);
            cursorItem = nullptr;
        }
        return cursorItem == nullptr;
    }
    if (DropOnBackpack(item, mx, my)) return cursorItem == nullptr;
    // A sale needs the hero's own item, a trade mode other than buy-only, a partner who buys the
    // type, and the mouse on the trade grid.
    if (trading && !IsPartnerItem(item) && tradeMode != PersonOps::kTradeBuyOnly &&
        tradePartner->trader.WillBuy(static_cast<int32_t>(item->TypeIndex())) &&
        tradeGrid.CellAtOffset(float(mx - x - kInvTradeX), float(my - y - kInvTradeY)) >= 0) {
        // A sale: the item goes back where it lay until the amount window is answered.
        EndItemDrag();
        cursorItem = nullptr;
        OpenTradeQuantity(item, false);
        return true;
    }
    const int slot = SlotAtMouse(mx, my);
    if (slot >= 0 && DropOnSlot(item, slot)) return cursorItem == nullptr;
    if (DropOnBag(item, mx, my)) return cursorItem == nullptr;
    // A receptacle that refuses the item leaves it on the mouse.
    const int receptacle = EssenceAtMouse();
    if (receptacle >= 0 && EssenceAccepts(receptacle, item)) {
        InvPlayPress();
        if (!PourIntoEssence(item, receptacle)) cursorItem = nullptr;
    }
    return cursorItem == nullptr;
}

// Whatever is left on the mouse (a swapped item or a remainder) is ended and picked up again at
// once. The false return keeps the drag going.
bool CUI_Inventory::OnItemDrop() {
    HandleDrop();
    RefreshStatistics();
    if (cursorItem) {
        CItem* keep = cursorItem;
        EndItemDrag();
        BeginItemDrag(keep, this);
        return false;
    }
    return true;
}

// ---- the world -------------------------------------------------------------------------------------------

void CUI_Inventory::DropItemOnGround(std::unique_ptr<CItem> item, bool atMouse) {
    if (!item) return;
    if (!atMouse) g_pGameShell->ShowMessage(GameText(53), 2000.0f, 1000.0f);
    const SVec3 eye = g_Camera.eye;
    // Stands for no hit, so the caps below come only from a real collision.
    float d = 999999.875f;
    SVec3 origin, direction;
    ScreenToRay(g_MouseX, g_MouseY, origin, direction);
    float hit = 0.0f;
    if (g_CollOctree.RayHit(origin, direction, hit, false)) d = std::min(d, hit);
    SVec3 flat = g_Camera.GetViewDirection(true);
    flat.y = 0.0f;
    const float fl = std::sqrt(flat.x * flat.x + flat.z * flat.z);
    // A view pointing straight up or down has no flat direction, and only the mouse ray counts.
    if (fl > 0.0f) {
        flat.x /= fl;
        flat.z /= fl;
        if (g_CollOctree.RayHit(eye, flat, hit, false)) d = std::min(d, hit);
    }
    // The quantity window stops showing or holding the item before its ownership moves to the
    // world.
    if (g_Quantity.shownItem == item.get() && g_Quantity.IsVisible()) g_Quantity.Hide(true);
    g_Quantity.ForgetItem(item.get());
    SVec3 pos = eye;
    if (atMouse) {
        const SVec3 target = g_PlayerControl.groundPick;
        SVec3 dir{target.x - eye.x, target.y - eye.y, target.z - eye.z};
        const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        if (len > 0.0f) {
            dir = {dir.x / len, dir.y / len, dir.z / len};
            const float dd = std::max(d - 0.2f, 0.0f);
            float used = len;
            if (dd < len) used = dd;
            if (used > 5.0f) used = 5.0f;
            pos = (used == len) ? target
                                : SVec3{eye.x + dir.x * used, eye.y + dir.y * used, eye.z + dir.z * used};
        }
    }
    DropItemAt(std::move(item), pos);
}

// Puts the item on the terrain height when a terrain exists, otherwise at the given y.
// Availability 0 means a later pick-up in HandleWorldItems takes this object's own item and
// removes the object.
void CUI_Inventory::DropItemAt(std::unique_ptr<CItem> item, const SVec3& position) {
    if (!item) return;
    float height = position.y;
    int32_t cx = 0, cz = 0;
    if (g_CurrentTerrain) g_CurrentTerrain->GetHeight(position.x, position.z, height, cx, cz);
    CGameObj* obj =
        CreateItemObject(position.x, height, position.z, 0, 0, 0, std::move(item), g_CurrentSceneName);
    if (!obj) return;
    obj->availability = 0;
    // The object is listed in the scene slot's item objects as well as being added to the scene.
    if (SSceneSlot* slot = CurrentSceneSlot()) slot->itemObjects.push_back(obj);
    AddObjectToScene(obj);
}

// Shows the pick-up cursor and tooltip over an item object. Then, on a left release outside this
// window and the quantity window, it handles three cases: a dragged item dropped on the ground, an
// item picked up from the world, or a dragged item handed to a party member's portrait.
void CUI_Inventory::HandleWorldItems() {
    CGameObj* hovered = g_HoverObject;
    const bool hoverItem = hovered && hovered->IsItemObject() && hovered->item;
    if (hoverItem) {
        if (g_pApplication) g_pApplication->SetCursorType(3);
        SetTooltipFormatted(plat::Format(GameText(497), ItemDef(hovered->item->TypeIndex()).name));
    }
    if (!g_MouseReleased[0]) return;
    CUI_Window* top = GetTopWindowUnderMouse();
    const int part = HitTestPartyBar();
    if (!trading && g_ItemDrag.dragging && g_ItemDrag.item && top != this && top != &g_Quantity && part < 0 &&
        g_Camera.mode != 5) {
        // The release is consumed so no other handler acts on the same click.
        g_MouseReleased[0] = 0;
        CItem* item = g_ItemDrag.item;
        std::unique_ptr<CItem> owned = RemoveItem(item);
        EndItemDrag();
        cursorItem = nullptr;
        if (owned) DropItemOnGround(std::move(owned), true);
        if (hero) hero->RefreshEquipSlots();
        return;
    }
    if (!trading && !g_ItemDrag.dragging && hoverItem && top != this && top != &g_Quantity && part < 0) {
        g_MouseReleased[0] = 0;
        // While the window is hidden its hero is whoever was handed to it last, which may be a person of
        // another scene (loading a persons file hands each one over): the player character takes the item.
        CPerson* taker = IsVisible() && hero ? hero : GetPlayerCharacter();
        if (!taker) return;
        std::unique_ptr<CItem> got;
        // Availability at 0 or below hands over the object's own item and removes the object.
        // Above 0, the object stays, its availability becomes spareValue + 1, and a new item of
        // the same type is made.
        if (hovered->availability <= 0) {
            got = std::move(hovered->item);
            if (SSceneSlot* slot = CurrentSceneSlot()) slot->RemoveItemObject(hovered);
            RemoveObjectFromScene(hovered, false);
        } else {
            hovered->availability = hovered->spareValue + 1;
            got = std::make_unique<CItem>(hovered->item->TypeIndex(), 1, hovered->item->count);
        }
        if (!got) return;
        // A picked item has a count of at least 1 and no cell or slot, so the next layout places
        // it.
        if (got->count < 1) got->count = 1;
        got->slot = got->cell = -1;
        CItem* raw = got.get();
        taker->inventory.children.push_back(std::move(got));
        if (hero != taker) SetHero(taker);
        // While this stack is on the mouse, RefreshItems does not turn its coins into gold.
        pickedFromWorld = raw;
        BeginItemDrag(raw, this);
        return;
    }
    // The part number is a party place only while it is below the party's size. The item moves to
    // the member's list unless the member is already the hero, and the window then opens on that
    // member.
    if (g_ItemDrag.dragging && g_ItemDrag.item && part >= 0 && part < static_cast<int>(g_Party.size())) {
        CPerson* member = FindPartyMemberBySlot(part);
        if (!member) return;
        g_MouseReleased[0] = 0;
        CItem* item = g_ItemDrag.item;
        if (member != hero) {
            std::unique_ptr<CItem> owned = RemoveItem(item);
            if (owned) {
                owned->cell = owned->slot = -1;
                member->inventory.children.push_back(std::move(owned));
            }
        }
        SetHero(member);
        Show(true);
    }
}

// ---- loading ---------------------------------------------------------------------------------------------

namespace {
// Indexes into g_KeyState for the keys named.
constexpr int kInvKeyEscape = 0x01, kInvKeyT = 0x14;

// A layout file that will not open is reported with its name and the failure code, and the code is
// passed back to Load.
HRESULT InvOpenLayout(CGuiScript& script, const wchar_t* name) {
    const HRESULT hr = script.Open(name);
    if (Failed(hr))
        g_Html.Error(L"Cannot open object script file " + std::wstring(name) + L"!", hr, "UI_Inventory",
                     __LINE__);
    return hr;
}
} // namespace

// Reads the three layout files and places every button relative to the window. The first failure
// is returned. For g_Inventory it first installs the hooks and switches to the party's bag and
// essences.
HRESULT CUI_Inventory::Load() {
    if (this == &g_Inventory) {
        InstallHooks();
        // The game's window works on the party's bag and essences; other windows keep their own.
        alchemyBag = &g_Alchemy.bag;
        essences = &g_Alchemy.essence;
    }
    CUI_Window::Load();
    SetRect(112, 0, 807, 652, true);
    SetCloseButton(true, 758, 208);
    updateWhenHidden = true;
    HRESULT hr = g_DialogIcons.Load();
    if (Failed(hr)) return hr;
    SPictures& p = *pics;
    {
        CGuiScript script;
        if (Failed(hr = InvOpenLayout(script, L"Inventory.gui"))) return hr;
        p.background.CreateFromScript(script, L"BBackground", L"", L"");
        p.preview.CreateFromScript(script, L"BPreview", L"", L"");
        p.tradeBackground.CreateFromScript(script, L"BTradeBackground", L"", L"");
        // The loot background uses the same picture as the trade background but has its own
        // button, placed by DrawLoot.
        p.lootBackground.CreateFromScript(script, L"BTradeBackground", L"", L"");
        p.tabInventory.CreateFromScript(script, L"BInventoryBM", kSoundMenuSelect, kSoundMenuPress);
        p.tabPreview.CreateFromScript(script, L"BPreviewBM", kSoundMenuSelect, kSoundMenuPress);
        p.tabStatistics.CreateFromScript(script, L"BStatisticsBM", kSoundMenuSelect, kSoundMenuPress);
        p.tabAlchemy.CreateFromScript(script, L"BAlchemyBM", kSoundMenuSelect, kSoundMenuPress);
        // The tabs' pictures carry no words: each is captioned with the game text of its tooltip.
        const std::pair<CUI_Button*, int> tabCaptions[] = {
            {&p.tabInventory, 50}, {&p.tabPreview, 63}, {&p.tabStatistics, 51}, {&p.tabAlchemy, 49}};
        for (const auto& [b, text] : tabCaptions)
            b->SetText(GameText(text), g_hFont18.get(), kButtonCaptionColor, false);
        p.up.CreateFromScript(script, L"BUP", kSoundMenuSelect, kSoundMenuPress);
        for (size_t i = 0; i < p.heroes.size(); ++i)
            p.heroes[i].CreateFromScript(script, kInvHeroButtonNames[i], L"", L"");
        SetupUIMaterialFromScript(p.material, script);
    }
    {
        CGuiScript script;
        if (Failed(hr = InvOpenLayout(script, L"Alchemy.gui"))) return hr;
        p.alchemyBackground.CreateFromScript(script, L"BBackground", L"", L"");
        p.book.CreateFromScript(script, L"BBook", kSoundMenuSelect, kSoundMenuPress);
        SetupUIMaterialFromScript(p.alchemyMaterial, script);
    }
    {
        CGuiScript script;
        if (Failed(hr = InvOpenLayout(script, L"Statistics.gui"))) return hr;
        p.statisticsBackground.CreateFromScript(script, L"BBackground", L"", L"");
        p.statisticsSpare.CreateFromScript(script, L"BBackground", L"", L"");
        SetupUIMaterialFromScript(p.statisticsMaterial, script);
    }
    // Button positions in the layout files are relative to the window, so each is moved by the
    // window position once after reading.
    for (CUI_Button* b :
         {&p.background, &p.preview, &p.tradeBackground, &p.tabInventory, &p.tabPreview, &p.tabStatistics,
          &p.tabAlchemy, &p.up, &p.alchemyBackground, &p.book, &p.statisticsBackground}) {
        b->x += float(x);
        b->y += float(y);
    }
    // The spare statistics picture sits 402 units to the right of the first.
    p.statisticsSpare.x += float(x + 402);
    p.statisticsSpare.y += float(y);
    SetBackpackRows(11);
    // The window opens on the person the world's interface acts on, when there is one.
    if (g_ActivePerson) SetHero(g_ActivePerson);
    // A new start empties the bag; loading again after a change of screen size must not lose what the
    // party put into it.
    if (!everLoaded) alchemyBag->children.clear();
    everLoaded = true;
    tradeGrid.Clear();
    return 0;
}

// ---- the frame -------------------------------------------------------------------------------------------

void CUI_Inventory::SetPage(bool alchemy, bool preview, bool statistics) {
    // Choosing a page always ends the trading state, and the preview hero is published again
    // because it depends on the page.
    alchemyPage = alchemy;
    previewPage = preview;
    statisticsPage = statistics;
    trading = false;
    PublishPreviewHero();
}

void CUI_Inventory::DisablePageTabs() {
    // All four tabs are disabled together.
    for (CUI_Button* b : {&pics->tabInventory, &pics->tabPreview, &pics->tabStatistics, &pics->tabAlchemy})
        b->disabled = true;
}

// The persons read the preview hero each frame (it animates while the party is otherwise still). It is
// derived from the game's window's own state, so it follows every change of hero, page or visibility.
void CUI_Inventory::PublishPreviewHero() const {
    if (this != &g_Inventory) return;
    // A hidden window publishes no preview hero.
    g_InventoryPreviewPerson = visible ? GetPreviewHero() : nullptr;
}

// Publishes the preview hero, then handles presses and world items even while hidden. While
// visible, it then handles the book, the amount window, the tabs, the up button, right clicks and
// Escape, in that order. Each of the book, amount and ignored-click branches ends the frame early.
int CUI_Inventory::Update() {
    PublishPreviewHero();
    // While a message box is open the window does nothing else, not even pick-ups.
    if (g_MessageBox.IsVisible()) return 0;
    if (g_KeyState[kInvKeyT] == KEY_HELD) g_KeyState[kInvKeyT] = KEY_UP;
    // The heroes are paused while a trade is shown and unpaused while it is hidden.
    if (trading) {
        if (visible)
            CPersons::HeroPause();
        else
            CPersons::HeroUnpause();
    }
    if (GetItemAtMouse() && g_pApplication) g_pApplication->SetCursorType(3);
    HandlePress();
    HandleWorldItems();
    // A hidden window stops after presses and world items.
    if (!visible) return CUI_Window::Update();
    SPictures& p = *pics;
    HandleCrystalOnSlot();
    if (!trading && hero) hero->RefreshEquipSlots();
    if (statisticsPage) UpdateStatisticsPage();
    if (previewPage) UpdatePreviewPage();
    if (trading && tradePartner) ShowTradeList(&tradePartner->inventory);
    if (alchemyPage && !amountOpen) {
        // While the book waits, the window does nothing more. The frame after the wait ends
        // re-enables the book button and closes the book state.
        if (bookOpen) {
            g_HudWindowsClosedMark = false;
            if (g_AlchemyBook.IsWaiting()) return 0;
            // The book has crafted whatever was chosen; only its answer is left to collect.
            p.book.disabled = false;
            (void)g_AlchemyBook.GetCraftedRecipe();
            bookOpen = false;
            return 0;
        }
        // Pressing the book button consumes the mouse click, opens the book, starts its selection
        // and disables the button until the book's answer is collected.
        const bool bookPressed = p.book.Update(0);
        if (p.book.state != kButtonIdle) SetTooltipFormatted(GameText(445));
        if (bookPressed) {
            g_MouseReleased[0] = 0;
            g_MouseWentDown[0] = 0;
            p.book.Acknowledge();
            bookOpen = true;
            g_AlchemyBook.Show(true);
            g_AlchemyBook.BeginSelection();
            p.book.disabled = true;
            return 0;
        }
    }
    // While the amount window is open, the window waits for its result.
    if (amountOpen) {
        g_HudWindowsClosedMark = false;
        const int result = g_Quantity.GetResult();
        if (result < 0) {
            // Closed without an answer (its own close button): nothing more to wait for.
            if (!g_Quantity.IsVisible()) {
                amountOpen = false;
                quantityItem = nullptr;
            }
            return CUI_Window::Update();
        }
        // The answer is cleared and the window hidden before HandleQuantityResult runs. A part
        // split off there becomes cursorItem and is put on the mouse.
        amountOpen = false;
        g_Quantity.ClearResult();
        g_Quantity.Hide(true);
        cursorItem = nullptr;
        HandleQuantityResult(result);
        RefreshStatistics();
        if (cursorItem) BeginItemDrag(cursorItem, this);
        return 0;
    }
    // Set when a container opens from the amount window: input is ignored until the next left
    // release.
    if (ignoreNextClick) {
        if (g_MouseReleased[0]) ignoreNextClick = false;
        return 0;
    }
    if (!trading) {
        struct STabRow {
            CUI_Button* button;
            int text;
            int disabledText;
        };
        // Each row holds a tab, the game text of its tooltip, and the text shown with a {:r}
        // prefix while the mouse is over it (-1 for none). The pressed flags follow this row
        // order: alchemy, preview, inventory, statistics.
        const STabRow tabs[] = {{&p.tabAlchemy, 49, 49},
                                {&p.tabPreview, 63, 31},
                                {&p.tabInventory, 50, -1},
                                {&p.tabStatistics, 51, -1}};
        std::array<bool, 4> pressed{};
        for (size_t i = 0; i < 4; ++i) {
            pressed[i] = tabs[i].button->Update(0);
            if (tabs[i].disabledText >= 0 && tabs[i].button->IsMouseOver(0))
                SetTooltipFormatted(L"{:r}" + GameText(tabs[i].disabledText));
            if (tabs[i].button->state != kButtonIdle) SetTooltipFormatted(GameText(tabs[i].text));
        }
        const bool upPressed = p.up.Update(0);
        if (p.up.state != kButtonIdle) SetTooltipFormatted(GameText(9));
        if (pressed[1]) {
            p.tabPreview.Acknowledge();
            SetPage(false, true, false);
            // Opening the preview refreshes the hero's equipment and restarts animation 0, so the
            // figure shows the current gear.
            if (hero) {
                hero->RefreshEquipSlots();
                hero->animSet.SetAnimation(0, false);
            }
        }
        if (pressed[0]) {
            p.tabAlchemy.Acknowledge();
            SetPage(true, false, false);
        }
        if (pressed[2]) {
            p.tabInventory.Acknowledge();
            SetPage(false, false, false);
        }
        if (pressed[3]) {
            p.tabStatistics.Acknowledge();
            SetPage(false, false, true);
        }
        // Up goes to the parent of the shown container within the hero's items, when there is one.
        if (upPressed && shownList && hero && shownList != &hero->inventory) {
            CItem* parent = hero->inventory.FindParentOf(shownList);
            if (parent) {
                cursorItem = nullptr;
                backpack.Clear();
                ShowItemList(parent);
            }
        }
    }
    g_InventoryCursorItem = cursorItem;
    HandleRightClick();
    // Escape detaches a dragged item (except while trading) and closes the window.
    if (g_KeyState[kInvKeyEscape] == KEY_RELEASED) {
        g_KeyState[kInvKeyEscape] = KEY_UP;
        if (g_ItemDrag.dragging && !trading) DetachDragged(g_ItemDrag.item);
        CloseInventory();
        return 0;
    }
    g_HudWindowsClosedMark = false;
    return CUI_Window::Update();
}

// ---- drawing ---------------------------------------------------------------------------------------------

namespace {

// Makes a 1x1 opaque white texture on first use and keeps it in the cache. If creation fails the
// cache stays null, callers skip drawing, and the next call tries again.
const std::shared_ptr<plat::gfx::Texture>& InvWhiteTexture(std::shared_ptr<plat::gfx::Texture>& cache) {
    if (!cache && g_pDevice) {
        if (Succeeded(g_pDevice->CreateTexture(1, 1, 1, 0, plat::gfx::Format::A8R8G8B8,
                                               plat::gfx::Pool::Managed, cache))) {
            plat::gfx::LockedRect lr;
            if (Succeeded(cache->LockRect(0, lr, nullptr, 0)) && lr.bits) {
                *static_cast<uint32_t*>(lr.bits) = 0xFFFFFFFFu;
                cache->UnlockRect(0);
            }
        } else {
            cache.reset();
        }
    }
    return cache;
}

// Stretches the white texture over a rectangle given in 1024 by 768 design units. On a 1280 by 960
// screen the scale is 1.25, so a rectangle from x 100 to 135 starts at 125 and is 43.75 wide.
void InvFillDesignRect(const std::shared_ptr<plat::gfx::Texture>& white, float left, float top, float right,
                       float bottom, uint32_t colour) {
    if (!g_pSprite || !white) return;
    const float sx = float(g_ScreenWidth) / 1024.0f, sy = float(g_ScreenHeight) / 768.0f;
    plat::gfx::SpriteTransform where;
    where.scaleX = (right - left) * sx;
    where.scaleY = (bottom - top) * sy;
    where.x = left * sx;
    where.y = top * sy;
    const plat::gfx::Rect source{0, 0, 1, 1};
    if (Failed(g_pSprite->Begin(plat::gfx::spriteflag::AlphaBlend))) return;
    g_pSprite->Draw(white, &source, where, colour);
    g_pSprite->End();
}

} // namespace

// Clears the depth buffer and rebuilds the bag grid and the backpack from the item lists before
// drawing. It then draws the backgrounds, tabs, page contents, slots, backpack, bag and essences,
// trade grid, weight line, portrait and tooltips, in that order.
int CUI_Inventory::Render() {
    if (!visible) return CUI_Window::Render();
    SPictures& p = *pics;
    // The item pictures are small 3D figures: nothing of the world's depth may hide them.
    if (g_pDevice) g_pDevice->Clear({}, plat::gfx::clear::ZBuffer, 0, 1.0f, 0);
    if (alchemyPage) {
        // The bag grid is laid out again from the bag list each frame, skipping the dragged item.
        bagGrid.Clear();
        for (const auto& c : alchemyBag->children)
            if (c && !(g_ItemDrag.dragging && g_ItemDrag.item == c.get())) PlaceInBag(c.get());
    }
    RefreshItems();
    BeginUIPictures(p.material);
    const auto tex = UITexture(p.material);
    p.background.Render(tex, 0xFFFFFFFFu);
    EndUIPictures();
    if (alchemyPage) {
        BeginUIPictures(p.alchemyMaterial);
        p.alchemyBackground.Render(UITexture(p.alchemyMaterial), 0xFFFFFFFFu);
        p.book.Render(UITexture(p.alchemyMaterial), 0xFFFFFFFFu);
        EndUIPictures();
    }
    BeginUIPictures(p.material);
    for (CUI_Button* b : {&p.tabInventory, &p.tabPreview, &p.tabStatistics, &p.tabAlchemy}) {
        b->Render(tex, 0xFFFFFFFFu);
        // A tab that cannot be chosen still names its page, greyed.
        if (b->disabled) b->RenderCaption(0xFF808080u);
    }
    if (hero && shownList && shownList != &hero->inventory) p.up.Render(tex, 0xFFFFFFFFu);
    EndUIPictures();
    if (statisticsPage || previewPage) {
        BeginUIPictures(p.statisticsMaterial);
        p.statisticsBackground.Render(UITexture(p.statisticsMaterial), 0xFFFFFFFFu);
        EndUIPictures();
    }
    RenderStatisticsPage();
    RenderPreviewPage();
    const auto& white = InvWhiteTexture(p.white);
    int mx = 0, my = 0;
    InvMouse(mx, my);
    bool underIsPartners = false;
    CItem* under = GetItemAtMouse(&underIsPartners);
    // When the hovered item changes, the shared rotation angle restarts at 0, so only the hovered
    // icon turns.
    if (under != lastHovered) {
        g_UIItems.angle = 0.0f;
        lastHovered = under;
    }
    const float angle = under ? g_UIItems.angle : 0.0f;
    // Equipment slots (backpack page only).
    if (hero && !alchemyPage && !previewPage && !statisticsPage && !trading) {
        for (int s = 0; s < kInventorySlotCount; ++s) {
            const SRectI& r = kInvSlots[s].rect;
            const float l = float(x + r.left), t = float(y + r.top), rr = float(x + r.right),
                        b = float(y + r.bottom);
            CItem* item = slots[static_cast<size_t>(s)];
            if (item && !(g_ItemDrag.dragging && g_ItemDrag.item == item)) {
                InvFillDesignRect(white, l, t, rr, b, kGridUsableColour);
                const int c = GetItemSizeClass(item->TypeIndex());
                float dx = 0, dy = 0;
                // In slots 7 to 10, icons of size classes 1, 4 and 5 are drawn 16 units to the
                // right. In slots 7 and 8, size classes 2 and 4 are drawn 16 units lower.
                if (s >= 7 && s <= 10 && (c == 1 || c == 4 || c == 5)) dx = 16;
                if ((s == 7 || s == 8) && (c == 2 || c == 4)) dy = 16;
                item->DrawIcon(l + dx, t + dy, rr + dx, b + dy, 0, 1.0f, item == under ? angle : 0.0f, 1,
                               item->count);
            } else if (!item && g_ItemDrag.dragging && g_ItemDrag.item &&
                       FitsSlot(g_ItemDrag.item->TypeIndex(), s)) {
                InvFillDesignRect(white, l, t, rr, b, kGridAcceptColour);
            }
        }
    }
    // Backpack cells.
    if (hero) {
        // The backpack has 10 columns: cell 23 is column 3, row 2. Cells from UsableCells on are
        // only shaded.
        for (int i = 0; i < backpack.Capacity(); ++i) {
            const float cl = float(x + kInvBackpackX + (i % 10) * kInventoryCellSize);
            const float ct = float(y + kInvBackpackY + (i / 10) * kInventoryCellSize);
            if (i >= backpack.UsableCells()) {
                InvFillDesignRect(white, cl, ct, cl + 35, ct + 35, kGridUsableColour);
                continue;
            }
            CItem* item = backpack.ItemAt(i);
            if (!item) continue;
            int w = 1, h = 1;
            GetSizeClassCells(GetItemSizeClass(item->TypeIndex()), w, h);
            const float r = cl + float(w * kInventoryCellSize), b = ct + float(h * kInventoryCellSize);
            // The cell's tint shows whether the hero can use the item.
            InvFillDesignRect(white, cl, ct, r, b,
                              hero->CanEquip(item) ? kGridUsableColour : kGridUnusableColour);
            item->DrawIcon(cl, ct, r, b, 0, 1.0f, item == under ? angle : 0.0f, 0, item->count);
        }
    }
    // Alchemy bag.
    if (alchemyPage) {
        for (int i = 0; i < bagGrid.Capacity(); ++i) {
            CItem* item = bagGrid.ItemAt(i);
            if (!item) continue;
            int w = 1, h = 1;
            GetSizeClassCells(GetItemSizeClass(item->TypeIndex()), w, h);
            const float cl = float(x + kInvBagX + (i % 3) * kInventoryCellSize);
            const float ct = float(y + kInvBagY + (i / 3) * kInventoryCellSize);
            const float r = cl + float(w * kInventoryCellSize), b = ct + float(h * kInventoryCellSize);
            item->DrawIcon(cl, ct, r, b, 0, 1.0f, item == under && !g_ItemDrag.dragging ? angle : 0.0f, 0,
                           item->count);
            if (item->count > 1) g_Numbers.DrawNumber(item->count, cl, b - 11.0f, 9, 11);
        }
        static constexpr float kInvEssenceNumberPos[kEssenceCount][2] = {
            {294, 321}, {294, 553}, {88, 203}, {170, 203}, {251, 203}};
        for (int i = 0; i < kEssenceCount; ++i) {
            // A negative essence value is not drawn.
            const int v = (*essences)[static_cast<size_t>(kInvEssences[i].essenceIndex)];
            if (v >= 0)
                g_Numbers.DrawNumber(v, float(x) + kInvEssenceNumberPos[i][0],
                                     float(y) + kInvEssenceNumberPos[i][1], 9, 11);
        }
    }
    if (trading && tradePartner) RenderTradeGrid(under, angle);
    // Weight line.
    if (hero) {
        // The total weight fills the text chosen by the hero's load class. A class outside 0 to 3
        // uses the class 0 text.
        float total = 0.0f;
        hero->inventory.AddWeight(total, false);
        static constexpr int kInvWeightTexts[4] = {310, 311, 312, 313};
        const int load = hero->LoadClass();
        const std::wstring text = plat::Format(GameText(kInvWeightTexts[load >= 0 && load <= 3 ? load : 0]),
                                               static_cast<double>(total));
        if (text != p.weightText || !p.weightLine.texture) {
            p.weightText = text;
            p.weightLine.Release();
            p.weightLine.CreateFromFont(300, text, 0, g_hFont18.get(), 0);
        }
        if (p.weightLine.texture) {
            const bool over =
                IsUnderMouse() && p.weightLine.IsMouseOver(float(x + 440), float(y + 210), kTextAtTopLeft);
            // The select sound plays only on the frame the mouse comes onto the weight line.
            if (over && !weightHover) g_Audio.PlaySampleUnpositioned(kSoundMenuSelect, false);
            weightHover = over;
            p.weightLine.Draw2D(float(x + 440), float(y + 210), kTextAtTopLeft,
                                over ? 0xEEEEEEEEu : 0xFFFFFFFFu);
            if (over) {
                static constexpr int kInvLoadTexts[4] = {0, 315, 316, 317};
                // The tooltip lists the hero's three load limits. For load classes 1 to 3 it
                // appends that class's text.
                std::wstring tip =
                    plat::Format(GameText(314), double(hero->LoadLimit(0)), hero->GetName(),
                                 double(hero->LoadLimit(1)), hero->GetName(), double(hero->LoadLimit(2)));
                if (load >= 1 && load <= 3) tip += GameText(kInvLoadTexts[load]);
                SetTooltipFormatted(tip);
            }
        }
        const SPersonDef* t = hero->GetTemplate();
        // A hero with hits below 1 shows the dead portrait, and one without a template shows
        // portrait 0.
        const int portrait = hero->stats.hits < 1 ? CDialogIcons::kDeadHeroPortrait : (t ? t->portrait : 0);
        g_DialogIcons.DrawIcon(portrait, float(x + 559), float(y + 110));
    }
    // The item under the mouse explains itself: its description, or while trading its price.
    if (under) {
        if (g_pApplication) g_pApplication->SetCursorType(3);
        if (trading && tradePartner)
            SetTooltip(TradeTooltipText(*under, underIsPartners), 0);
        else
            SetTooltipFormatted(under->BuildDescription());
    }
    // While dragging over the portrait area, the tooltip names what using the item would do.
    if (g_ItemDrag.dragging && g_ItemDrag.item && mx >= x + 557 && mx < x + 649 && my >= y + 110 &&
        my < y + 226)
        SetTooltipFormatted(GetUseVerbText(g_ItemDrag.item));
    return CUI_Window::Render();
}

// The trader's goods with their counts (also 0 and 1), the hovered item's price and, outside a battle, the
// trader's portrait.
void CUI_Inventory::RenderTradeGrid(const CItem* under, float angle) {
    SPictures& p = *pics;
    BeginUIPictures(p.material);
    p.tradeBackground.Render(UITexture(p.material), 0xFFFFFFFFu);
    EndUIPictures();
    const auto& white = InvWhiteTexture(p.white);
    for (int i = 0; i < tradeGrid.UsableCells(); ++i) {
        CItem* item = tradeGrid.ItemAt(i);
        if (!item || (g_ItemDrag.dragging && g_ItemDrag.item == item)) continue;
        int w = 1, h = 1;
        GetSizeClassCells(GetItemSizeClass(item->TypeIndex()), w, h);
        const float cl = float(x + kInvTradeX + (i % tradeGrid.Columns()) * kInventoryCellSize);
        const float ct = float(y + kInvTradeY + (i / tradeGrid.Columns()) * kInventoryCellSize);
        const float r = cl + float(w * kInventoryCellSize), b = ct + float(h * kInventoryCellSize);
        InvFillDesignRect(white, cl, ct, r, b,
                          hero && hero->CanEquip(item) ? kGridUsableColour : kGridUnusableColour);
        item->DrawIcon(cl, ct, r, b, 0, 1.0f, item == under && !g_ItemDrag.dragging ? angle : 0.0f, 0, 0);
        // The count is drawn for every item here, unlike the backpack and bag, where only counts
        // above 1 show.
        g_Numbers.DrawNumber(item->count, cl, b - 11.0f, 9, 11);
    }
    if (g_pBattleStatus->state >= 2 && g_pBattleStatus->state <= 18) return;
    const SPersonDef* t = tradePartner->GetTemplate();
    g_DialogIcons.DrawIcon(t ? t->portrait : 0, float(x + 155), float(y + 110));
}

// The battle's loot on the trade background at (lx, ly): each item sits where its backpack cell would be,
// moved over by the background's offset, with its count when there is more than one.
void CUI_Inventory::DrawLoot(float lx, float ly) {
    SPictures& p = *pics;
    p.lootBackground.x = lx;
    p.lootBackground.y = ly;
    BeginUIPictures(p.material);
    p.lootBackground.Render(UITexture(p.material), 0xFFFFFFFFu);
    EndUIPictures();
    if (!loot) return;
    const auto& white = InvWhiteTexture(p.white);
    // Example: with lx 516 and ly 1 nothing shifts, and an item in cell 12 is drawn at column 2,
    // row 1 of the backpack's position.
    const float dx = lx - 510.0f - 6.0f, dy = ly - 1.0f;
    for (const auto& c : loot->children) {
        const CItem* item = c.get();
        if (!item || item->cell < 0) continue;
        int w = 1, h = 1;
        GetSizeClassCells(GetItemSizeClass(item->TypeIndex()), w, h);
        const float cl = float(x + kInvBackpackX + (item->cell % 10) * kInventoryCellSize) + dx;
        const float ct = float(y + kInvBackpackY + (item->cell / 10) * kInventoryCellSize) + dy;
        const float r = cl + float(w * kInventoryCellSize), b = ct + float(h * kInventoryCellSize);
        InvFillDesignRect(white, cl, ct, r, b, kGridUsableColour);
        item->DrawIcon(cl, ct, r, b, 0, 1.0f, 0.0f, 0, 0);
        if (item->count > 1) g_Numbers.DrawNumber(item->count, cl, b - 12.0f, 9, 11);
    }
}

// ---- party bar -------------------------------------------------------------------------------------------

int CUI_Inventory::HitTestPartyBar() const {
    // No party place is hit while the quantity window is open.
    if (g_Quantity.IsVisible()) return -1;
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    return PartyBarPartAt(mx, my);
}

// A negative portrait shows the dead button, 0 to 17 their own buttons, and anything higher the
// empty button.
static int InvHeroButtonForPortrait(int portrait) {
    if (portrait < 0) return kInvHeroDeadButton;
    if (portrait <= 17) return portrait;
    return kInvHeroEmptyButton;
}

// Draws places 1 to 6. An empty place uses the free button moved 4 units right. A member with hits
// at 0 or below shows the dead button, and a member without a template the empty one (portrait
// 99).
void CUI_Inventory::DrawPartyBar() {
    SPictures& p = *pics;
    BeginUIPictures(p.material);
    const auto tex = UITexture(p.material);
    for (int slot = 1; slot <= 6; ++slot) {
        const float px = float(256 + 87 * (slot - 1)), py = 662.0f;
        CPerson* member = FindPartyMemberBySlot(slot);
        int button = kInvHeroFreeButton;
        float ox = 4.0f;
        if (member) {
            ox = 0.0f;
            const SPersonDef* t = member->GetTemplate();
            button =
                member->stats.hits <= 0 ? kInvHeroDeadButton : InvHeroButtonForPortrait(t ? t->portrait : 99);
        }
        CUI_Button& b = p.heroes[static_cast<size_t>(button)];
        // The buttons are shared between places, so each position is saved and restored around the
        // draw.
        const float sx = b.x, sy = b.y;
        b.x = px + ox;
        b.y = py;
        b.Render(tex, 0xFFFFFFFFu);
        b.x = sx;
        b.y = sy;
    }
    EndUIPictures();
}

// Draws the button for a portrait at (px, py), saving and restoring the shared button's position
// around the draw.
void CUI_Inventory::DrawPortraitAt(int portrait, float px, float py) {
    SPictures& p = *pics;
    CUI_Button& b = p.heroes[static_cast<size_t>(InvHeroButtonForPortrait(portrait))];
    BeginUIPictures(p.material);
    const float sx = b.x, sy = b.y;
    b.x = px;
    b.y = py;
    b.Render(UITexture(p.material), 0xFFFFFFFFu);
    b.x = sx;
    b.y = sy;
    EndUIPictures();
}

// Opens the amount window on an item, counting it as a container when IsFilledContainer says so,
// and marks it as the item whose answer Update waits for. If opening fails, nothing is marked.
void CUI_Inventory::OpenQuantityOn(CItem* item) {
    // The window keeps where the player put it: the opening centres it on the mouse, after which an
    // earlier rectangle is restored.
    const bool shownBefore = g_Quantity.loaded && quantityShownBefore;
    int qx = 0, qy = 0, qw = 0, qh = 0;
    g_Quantity.GetRect(qx, qy, qw, qh);
    // The window is centred on the mouse here, and the rectangle read before opening is put back
    // only after the first showing.
    if (Failed(g_Quantity.Open(100, 100, item, IsFilledContainer(item), false, false, 1.0f))) return;
    g_Quantity.Show(true);
    if (shownBefore) g_Quantity.SetRect(qx, qy, qw, qh, true);
    quantityShownBefore = true;
    quantityItem = item;
    amountOpen = true;
}

// Acts on a right release while nothing is dragged. An item with a negative count is ignored.
// While trading, the click goes to TradeRightClick; otherwise it opens the amount window on the
// item.
void CUI_Inventory::HandleRightClick() {
    if (g_ItemDrag.dragging || !g_MouseReleased[1] || !visible) return;
    bool partners = false;
    CItem* item = GetItemAtMouse(&partners);
    if (!item || item->count < 0) return;
    g_MouseReleased[1] = 0;
    if (trading) {
        TradeRightClick(item, partners);
        return;
    }
    OpenQuantityOn(item);
}

// On a release over an occupied slot, a dragged crystal that does not fit that slot opens the
// amount window on the slot's item.
void CUI_Inventory::HandleCrystalOnSlot() {
    if (!g_ItemDrag.dragging || !g_ItemDrag.item) return;
    if (!(g_MouseReleased[0] || g_MouseReleased[1]) || !IsUnderMouse()) return;
    if (g_ItemDrag.item->Category() != kInvCategoryCrystal) return;
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    const int slot = SlotAtMouse(mx, my);
    if (slot < 0 || !slots[static_cast<size_t>(slot)] || FitsSlot(g_ItemDrag.item->TypeIndex(), slot)) return;
    OpenQuantityOn(slots[static_cast<size_t>(slot)]);
}

// Applies the amount window's answer to the item it was opened on.
void CUI_Inventory::HandleQuantityResult(int result) {
    CItem* item = quantityItem;
    quantityItem = nullptr;
    if (trading) {
        // Only the partner's goods are bought and only the hero's things sold, whatever way the window
        // was opened.
        const bool partners = IsPartnerItem(item);
        if (result == CUI_Quantity::kResultOk && item && buying && partners)
            BuyFromTrader(item, g_Quantity.amount, g_Quantity.unitPrice);
        else if (result == CUI_Quantity::kResultOk && item && !buying && !partners)
            SellToTrader(item, g_Quantity.amount, g_Quantity.unitPrice);
        return;
    }
    if (!item || !hero) return;
    if (result == CUI_Quantity::kResultUse) {
        // A filled container opens (its button says so) before any use on the hero is tried.
        if (IsFilledContainer(item)) {
            backpack.Clear();
            ShowItemList(item);
            ignoreNextClick = true;
        } else if (hero->CanEquip(item)) {
            if (g_pfnUseItemTimes) g_pfnUseItemTimes(*hero, *item, g_Quantity.amount);
            if (item->count <= 0) ConsumeStack(item);
        }
    } else if (result == CUI_Quantity::kResultOk) {
        const int n = g_Quantity.amount;
        // The amount splits off only when it lies strictly between 0 and the stack's count and the
        // item is not a container. A count of 10 with amount 4 leaves 6 and puts a new stack of 4
        // on the mouse.
        if (n != 0 && n != item->count && item->IsNotContainer() && n < item->count) {
            auto part = std::make_unique<CItem>(item->TypeIndex(), n, item->condition);
            item->count = static_cast<int16_t>(item->count - n);
            cursorItem = part.get();
            hero->inventory.children.push_back(std::move(part));
        }
    }
}

// ---- the world frame's notice ----------------------------------------------------------------------------

void DrawAlchemyBagNoticeText() {
    // Drawn only while the party's bag holds something. The text is rendered into a texture kept
    // between calls and made again when the text, the width or the font changes.
    if (!g_Inventory.HasAlchemyBagItems() || !g_pDevice) return;
    static CFontTexture s_InvBagNotice;
    static std::wstring s_InvBagNoticeText;
    static int s_InvBagNoticeWidth = 0;
    static CFontStamp s_InvBagNoticeFont; // a resize that keeps the width still makes the font anew
    const std::wstring text = GameText(446);
    // The text is wrapped at 0.78125 of the screen width: 800 pixels on a 1024-wide screen.
    const int width = static_cast<int>(0.78125f * float(g_ScreenWidth));
    if (!s_InvBagNotice.texture || text != s_InvBagNoticeText || width != s_InvBagNoticeWidth ||
        !s_InvBagNoticeFont.Matches(g_hFont25)) {
        s_InvBagNotice.Release();
        if (Failed(s_InvBagNotice.CreateFromFont(width, text, kAlignCentre, g_hFont25.get(), 0))) return;
        s_InvBagNoticeText = text;
        s_InvBagNoticeWidth = width;
        s_InvBagNoticeFont.Set(g_hFont25);
    }
    // The y position is 20 times 768 divided by the screen height: 20 at 768 rows, 10 at 1536.
    s_InvBagNotice.Draw2D(512.0f, 20.0f * 768.0f / float(std::max(1, g_ScreenHeight)), kTextCentredAtTop,
                          0xFFFFFFFFu);
}

// Clears every pointer the window and the quantity window keep to an item that is about to go,
// ending the drag if it is the dragged item.
void CUI_Inventory::ForgetItem(const CItem* item) {
    if (!item) return;
    if (g_ItemDrag.item == item) EndItemDrag();
    if (cursorItem == item) cursorItem = nullptr;
    if (pickedFromWorld == item) pickedFromWorld = nullptr;
    if (quantityItem == item) quantityItem = nullptr;
    if (g_InventoryCursorItem == item) g_InventoryCursorItem = nullptr;
    g_Quantity.ForgetItem(item);
}

// ---- hooks other modules call ----------------------------------------------------------------------------

namespace {

// The hooks call g_Inventory whichever window installed them.
int32_t InvHookFindFreeCell(const CPerson& receiver, const CItem& stack) {
    return g_Inventory.FindFreeBackpackCell(receiver, stack);
}
// A drop through the hook never uses the mouse position: it lands at the eye after showing game
// text 53.
void InvHookDropOnGround(std::unique_ptr<CItem> stack) {
    g_Inventory.DropItemOnGround(std::move(stack), false);
}
// Persons are handed over from everywhere (a script's gift, its giver, a missile's shooter, a loaded
// persons file). An open window stays on the person the player opened it on, since what the player does
// there goes to that person (a purchase during a trade, an item dropped on the backpack): anyone else
// only has the equipment rebuilt from its own items.
void InvHookSetHero(CPerson* person) {
    if (!person) return;
    if (g_Inventory.IsVisible() && person != g_Inventory.GetHero()) {
        person->RefreshEquipSlots();
        return;
    }
    g_Inventory.SetHero(person);
    g_Inventory.RefreshEquipSlots();
}
// Always reports success.
bool InvHookAddGold(int amount) {
    PersonOps::PersonAddGold(0, amount);
    return true;
}
void InvHookDrawCount(int value, float px, float py, float digitWidth, float digitHeight) {
    g_Numbers.DrawNumber(value, px, py, digitWidth, digitHeight);
}
// True whenever the bag holds anything, however little.
bool InvHookBagFull() {
    return g_Inventory.HasAlchemyBagItems();
}
void InvHookSaveDuringTrade(bool beforeSave) {
    g_Inventory.SwapTradeForSave(beforeSave);
}
// The clock's hourly drop of food and drink shows on an open statistics page at once.
void InvHookRefreshStatistics() {
    if (g_Inventory.IsVisible()) g_Inventory.RefreshStatistics();
}

} // namespace

// Called by Load for g_Inventory only. Each pointer here is cleared again by UninstallHooks.
void CUI_Inventory::InstallHooks() {
    g_pfnFindFreeBackpackCell = InvHookFindFreeCell;
    g_pfnDropItemOnGround = InvHookDropOnGround;
    g_pfnInventorySetHero = InvHookSetHero;
    g_pfnAddPlayerGold = InvHookAddGold;
    g_PlayerControlHooks.alchemyBagFull = InvHookBagFull;
    g_pfnDrawItemCount = InvHookDrawCount;
    g_pfnOpenTradeWindow = InventoryOpenTradeHook;
    g_pfnSaveDuringTrade = InvHookSaveDuringTrade;
    g_pfnRefreshInventoryStatistics = InvHookRefreshStatistics;
}

// Clears each pointer InstallHooks set, so no module calls into a window that is going away.
void CUI_Inventory::UninstallHooks() {
    g_pfnFindFreeBackpackCell = nullptr;
    g_pfnDropItemOnGround = nullptr;
    g_pfnInventorySetHero = nullptr;
    g_pfnAddPlayerGold = nullptr;
    g_PlayerControlHooks.alchemyBagFull = nullptr;
    g_pfnDrawItemCount = nullptr;
    g_pfnOpenTradeWindow = nullptr;
    g_pfnSaveDuringTrade = nullptr;
    g_pfnRefreshInventoryStatistics = nullptr;
}
