// The inventory window: one party member at a time on the backpack grid with thirteen equipment slots,
// or on the alchemy, preview or statistics page, or, while trading, beside the trade grid. Updated while
// hidden, it also serves the world: items lying in the scene are picked up here, and a dragged item is
// dropped into the world or onto a party-bar portrait. The party bar itself is drawn by the HUD with this
// window's buttons.
#pragma once

#include "engine/core/Math.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/persons/Person.h"
#include "game/screens/ItemGrid.h"
#include "game/ui/UI_Button.h"
#include "game/ui/UI_Window.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CItem;
class CPerson;

inline constexpr int kInventorySlotCount = 13;
inline constexpr int kBagSlot = 9;
inline constexpr int kEssenceCount = 5;
// The profession whose level opens the alchemy page.
inline constexpr int kAlchemyProfession = 2;

// Rectangle of equipment slot n relative to the window (left and top included).
SRectI InventorySlotRect(int slot);
// Rectangle of essence receptacle n of the alchemy page relative to the window (left and top included).
SRectI InventoryEssenceRect(int receptacle);
// Party bar part under the design-space point: 0..7, or -1.
int PartyBarPartAt(int x, int y);

// Usable item colour (also blocked cells), unusable item colour, accepting empty slot colour.
inline constexpr uint32_t kGridUsableColour = 0x16FFFFFFu;
inline constexpr uint32_t kGridUnusableColour = 0x3BFF0D0Du;
inline constexpr uint32_t kGridAcceptColour = 0x3B008000u;

// One label/value line of the statistics page (design units).
struct SStatLine {
    std::wstring label, value; // the texts last rendered
    CFontTexture labelTexture, valueTexture;
    float labelX = 0, valueX = 0, y = 0;
    float labelWidth = 0, valueWidth = 0; // design units
    int valueOffset = -1;                 // from the label's "{mNNN}" tag; -1 none
    bool visible = false;
};
inline constexpr int kStatLineCount = 60;

class CUI_Inventory : public CUI_Window {
public:
    CUI_Inventory();
    ~CUI_Inventory() override;

    // Start-up and screen-size change, at (112, 0). 0, or the failure of the first layout that fails.
    HRESULT Load();
    // Hands the window's services to the persons' script functions, the console and the player control
    // (the game's window does this as it loads).
    static void InstallHooks();
    // Takes them back (tests).
    static void UninstallHooks();
    int Update() override;
    int Render() override;
    int OnClose() override;
    bool OnCancel() override;
    bool OnItemDrop() override;

    // ---- opening and closing
    void SetHero(CPerson* person);
    CPerson* GetHero() const { return hero; }
    void Open(); // shows the window on the current hero (the HUD's key and button)
    void CloseInventory();
    bool IsOpen() const { return IsVisible(); }
    CPerson* GetPreviewHero() const;
    // The person leaves the game (still alive during the call): a window that shows its lists or trades
    // with it closes, and nothing of the window keeps pointing at it.
    void ForgetPerson(const CPerson* person);
    // The item is being destroyed: the drag, the cursor and the amount window let go of it.
    void ForgetItem(const CItem* item);
    // The party's alchemy bag holds items: the world holds the player's control while it does.
    bool HasAlchemyBagItems() const;

    // ---- placement (the grids are rebuilt from the lists every frame)
    int PlaceItem(CItem* item, int cell);
    int PlaceTradeItem(CItem* item, int cell);
    void ClearGrid() { backpack.Clear(); }
    void ClearSlots() { slots.fill(nullptr); }
    void ClearTradeGrid() { tradeGrid.Clear(); }
    void SetBackpackRows(int rows);
    bool FitsSlot(int64_t type, int slot) const;
    bool PlaceInBackpack(CItem* item);
    bool PlaceInSlot(CItem* item);
    bool PlaceInBag(CItem* item);
    bool PlaceInTradeGrid(CItem* item);
    // Takes the item out of the hero's tree, the alchemy bag or (while trading) the partner's tree, or
    // takes the item kept on the mouse after the window closed, and gives it to the caller; null when
    // nothing holds it.
    std::unique_ptr<CItem> RemoveItem(CItem* item);
    // Takes the dragged item out of the lists of the current hero (it stays on the mouse, in no list, and
    // the hero is remembered as its owner).
    void DetachDragged(CItem* item);
    // The one end of a drag without a drop (the world map, a scene change, a battle's start, the main
    // menu, a save, a load): nothing stays on the mouse. An item still in a list stays there; the item
    // the window let go of when it closed goes back into its owner's pack, or, when the pack has no
    // room, lies at his feet.
    void EndDragWithoutDrop();
    // The item kept on the mouse after the window closed (in no list until it is put down), or null.
    const CItem* DetachedItem() const { return detached.get(); }
    void ShowItemList(CItem* list);
    void AutoEquipSlot(int slot);
    void RefreshEquipSlots();
    // Equips the item by its category; answers the item handed back (or null). Nothing when refused.
    CItem* EquipByCategory(CItem* item, bool& equipped);
    // A free cell for the stack in the receiver's backpack; -1 none. The current hero's backpack is laid
    // out afresh; anyone else's on a table of its own, leaving the window's as it is.
    int FindFreeBackpackCell(const CPerson& receiver, const CItem& stack);
    void RefreshItems();

    // ---- picking up and dropping
    void HandlePress();
    bool HandleDrop();
    void HandleWorldItems();
    void HandleRightClick();
    void HandleCrystalOnSlot();
    // Acts on the information window's answer for the item it was opened on (outside trade).
    void HandleQuantityResult(int result);
    void OpenQuantityOn(CItem* item);
    CItem* GetItemAtMouse(bool* partners = nullptr);
    int EssenceAtMouse();
    // False when the item was used up (and deleted).
    bool PourIntoEssence(CItem* item, int receptacle);
    // The receptacle takes the item (its category or type, and its ingredient type stacks).
    bool EssenceAccepts(int receptacle, const CItem* item) const;
    // Puts the item into the current scene as a pick-up object: under the mouse (at most 5 units from
    // the camera, short of what the view rays hit) or, without atMouse, below the camera with the
    // screen message.
    void DropItemOnGround(std::unique_ptr<CItem> item, bool atMouse);
    void DropItemAt(std::unique_ptr<CItem> item, const SVec3& position);

    // ---- trading and battle loot (InventoryTrade.cpp)
    // Starts a trade with the partner in a mode (1 the hero only sells, 2 only buys, 4 both): the partner's
    // list holds its goods until the trade ends. False for no partner.
    bool OpenTrade(CPerson* partner, int mode);
    // Backs up the partner's own items and fills its list with goods made from its stock entries.
    void FillTradeStock(int mode);
    // Writes the goods' counts back into the stock and gives the partner its own items again.
    void EndTrade();
    // The goods' counts into the partner's stock entries (the end of a trade, and a save during one).
    void WriteGoodsToStock(const CItem& goods);
    // Around a save while a trade runs: before it (true) the partner holds its own items and the stock
    // counts the trade has reached; after it (false) the trade is back as it was.
    void SwapTradeForSave(bool beforeSave);
    // Lays the partner's goods out on the trade grid (every frame while trading).
    void ShowTradeList(CItem* list);
    // The factor on the type price when the hero buys, and when the hero sells (1 without a partner).
    float TradeBuyFactor() const;
    float TradeSellFactor() const;
    // Opens the amount window on a purchase (an item of the partner's) or a sale (one of the hero's).
    void OpenTradeQuantity(CItem* item, bool purchase);
    // A right click while trading: a purchase of the partner's item, a sale of the hero's, or else the
    // amount window without a deal it allows.
    void TradeRightClick(CItem* item, bool partners);
    // An accepted purchase: the copy put into the hero's list (also left on the mouse), or null.
    CItem* BuyFromTrader(CItem* item, int count, float unitPrice);
    // An accepted sale: the units go to the trader, their price to the party.
    void SellToTrader(CItem* item, int count, float unitPrice);
    // The price the hovered item's tooltip names: over the trade grid what one unit costs the hero
    // (what it fetches in sell-only trade), over the backpack what it fetches.
    int TradeTooltipPrice(const CItem& item, bool overTradeGrid) const;
    // The hovered item's tooltip text (with the price line while trading).
    std::wstring TradeTooltipText(const CItem& item, bool overTradeGrid) const;
    // The party can pay for the trade-grid item at the cell and the trader sells its type.
    bool CanAffordTradeItem(int cell) const;
    bool IsPartnerItem(const CItem* item) const;
    // The loot of a won battle: laid out on the backpack table (the cells are written back into the list).
    void SetLoot(CItem* list);
    // Hands the loot out to the party in order; what nobody can carry is dropped at the mouse.
    void DistributeLoot();
    // The loot list on its own background at (x, y) (the battle's result screen).
    void DrawLoot(float x, float y);
    std::unique_ptr<CItem> tradeBackup;        // the partner's own items while it trades
    std::vector<int32_t> tradeStockBeforeSave; // the stock counts while a save stores the trade's
    std::unique_ptr<CItem> loot;

    // ---- statistics page (InventoryStats.cpp)
    // Rebuilds every line of the current hero and lays them out; fails without a hero.
    HRESULT RefreshStatistics();
    void LayoutStatistics();
    void UpdateStatisticsPage();
    void RenderStatisticsPage();
    // Sets a line's label (game text) and value; reads the label's value-offset tag.
    void SetStatLine(int line, int labelText, const std::wstring& value);
    void PlaceStatLine(int line, float px, float py);
    // The visible line under the design-space point, -1.
    int StatLineAt(float px, float py) const;
    // The tooltip and the "+" click of the hovered statistics line.
    void UpdateStatLineUnderMouse(int line);
    // The two colours of a line this frame (label, value), before the free-point pulse.
    void StatLineColours(int line, uint32_t& label, uint32_t& value) const;
    std::array<SStatLine, kStatLineCount> statLines;
    float statLineHeight = 20.0f;
    int hoveredStatLine = -1, previousStatLine = -1;
    float statPulse = 0.0f;            // 0..2
    std::array<int, 7> defenceKinds{}; // the damage kind of each defence line, as sorted

    // ---- preview page (InventoryStats.cpp)
    void UpdatePreviewPage();
    // Turns the model (every frame the window draws) and draws it on the preview page.
    void RenderPreviewPage();
    // One frame of the turn: by the mouse while the left button holds a turn begun over the picture,
    // else by itself.
    void TurnPreview(bool overPicture);
    float previewAngle = 0.0f;
    bool previewTurning = false;
    int previewTurnStartX = 0;
    float previewTurnStartAngle = 0.0f;

    // ---- party bar
    int HitTestPartyBar() const;
    void DrawPartyBar();
    void DrawPortraitAt(int portrait, float x, float y);

    // ---- state other windows read
    CItem* cursorItem = nullptr; // stays on the mouse after an operation
    CItem* shownList = nullptr;  // the hero's list or an opened container
    CPerson* tradePartner = nullptr;
    int tradeMode = 4;
    bool trading = false;
    bool buying = false;
    bool alchemyPage = false, previewPage = false, statisticsPage = false;
    bool bookOpen = false;
    bool amountOpen = false;
    bool ignoreNextClick = false;
    CItem* pickedFromWorld = nullptr; // not turned into gold while it is on the mouse
    CItem* quantityItem = nullptr;    // the item the information window shows for this window
    CPerson* waitingScript = nullptr; // released when the window closes
    bool quantityShownBefore = false;
    // The party's alchemy ingredient list (its children) and its five essences, essence k at [k - 1];
    // the game's window works on the party's alchemy state (set as it loads), any other window on its own.
    CItem* alchemyBag = nullptr;
    std::array<int32_t, kEssenceCount>* essences = nullptr;
    CItemGrid backpack{10, 11};
    CItemGrid tradeGrid{10, 11};
    CItemGrid bagGrid{3, 8};
    std::array<CItem*, kInventorySlotCount> slots{};

private:
    CPerson* hero = nullptr;
    // The remaining members are the window's pictures and drawing state.
    struct SPictures;
    std::unique_ptr<SPictures> pics;
    std::unique_ptr<CItem> ownBag;
    std::array<int32_t, kEssenceCount> ownEssences{};
    const CItem* lastHovered = nullptr; // the turning of a hovered item restarts when this changes
    bool everLoaded = false;
    bool weightHover = false;
    void RenderTradeGrid(const CItem* under, float angle);
    CUI_Button& PreviewPicture();
    bool DropOnBackpack(CItem* item, int mouseX, int mouseY);
    bool DropOnSlot(CItem* item, int slot);
    bool DropOnBag(CItem* item, int mouseX, int mouseY);
    int SlotAtMouse(int mouseX, int mouseY) const;
    void ConsumeStack(CItem* item);
    // Into the pack of the person with the id (the player character when that one is gone), or at his
    // feet with the full-pack message when it has no room.
    void ReturnToPack(std::unique_ptr<CItem> item, int32_t ownerId);
    void SetPage(bool alchemy, bool preview, bool statistics);
    void PublishPreviewHero() const;
    // The four page tabs at once (a trade offers none of them).
    void DisablePageTabs();
    // The dragged item after the window closed with it on the mouse: in no list until it is put down.
    std::unique_ptr<CItem> detached;
    // The id of the person whose list it left (-1: the player character); held by id, as that person
    // may leave the game while the item is on the mouse.
    int32_t detachedOwner = -1;
};

// The persons' trade functions open the trade here (hero first, then the trade, then the window).
bool InventoryOpenTradeHook(CPerson* trader, CPerson* hero, int32_t mode, CPerson* waiting);

// Uses an item on a person the given number of times, lowering its count (the rules' item use).
extern void (*g_pfnUseItemTimes)(CPerson& person, CItem& item, int times);

// The world frame's notice while the alchemy bag holds items: game text 446 across the top of the screen.
void DrawAlchemyBagNoticeText();

// The inventory's published cursor item (the HUD reads it).
extern CItem* g_InventoryCursorItem;
extern CUI_Inventory g_Inventory;
