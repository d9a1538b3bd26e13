// Trading with a trader and handing out battle loot, both through the inventory window. While a trade
// runs the partner's item list holds its goods (made from its stock entries); its own items wait in a
// backup until the window closes, when the goods' counts become the new stock counts.
#include "engine/core/TextTable.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/persons/Person.h"
#include "game/persons/PersonScriptFunctions.h"
#include "game/screens/ItemGrid.h"
#include "game/screens/UI_Inventory.h"
#include "game/screens/UI_ItemInfo.h"
#include "game/screens/UI_Items.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kTradeStackLimit = 100;
constexpr int kTradeCoinCategory = 32;

bool TradeValidType(int32_t type) {
    return type >= 0 && type < kItemTypeCount;
}

int16_t TradeClampCount(int64_t n) {
    return static_cast<int16_t>(std::clamp<int64_t>(n, INT16_MIN, INT16_MAX));
}

// Whether a stock entry becomes goods on the table in a trade of this mode.
bool TradeEntryOffered(const CTraderStock& stock, const SStockEntry& e, int mode) {
    if (!TradeValidType(e.itemType)) return false;
    return mode == PersonOps::kTradeBoth ||
           (mode == PersonOps::kTradeSellOnly && stock.WillBuy(e.itemType)) ||
           (mode == PersonOps::kTradeBuyOnly && stock.WillSell(e.itemType));
}

bool TradeDirectChild(const CItem& list, const CItem* item) {
    for (const auto& c : list.children)
        if (c.get() == item) return true;
    return false;
}

} // namespace

bool InventoryOpenTradeHook(CPerson* trader, CPerson* hero, int32_t mode, CPerson* waiting) {
    if (!trader || !hero) return false;
    g_Inventory.SetHero(hero);
    if (!g_Inventory.OpenTrade(trader, mode)) return false;
    g_Inventory.Show(true);
    // A script that waits for the trade is released when the window closes.
    if (waiting) g_Inventory.waitingScript = waiting;
    return true;
}

// ---- opening and closing -----------------------------------------------------------------------------

bool CUI_Inventory::OpenTrade(CPerson* partner, int mode) {
    // A trade still running gives its partner its own items back before another begins.
    if (trading) EndTrade();
    trading = false;
    tradeGrid.Clear();
    if (!partner) return false;
    tradePartner = partner;
    tradeMode = mode;
    cursorItem = nullptr;
    FillTradeStock(mode);
    trading = true;
    ShowTradeList(&partner->inventory);
    // The page tabs are not offered while trading: the backpack page shows.
    DisablePageTabs();
    alchemyPage = previewPage = statisticsPage = false;
    PublishPreviewHero();
    return true;
}

void CUI_Inventory::FillTradeStock(int mode) {
    if (!tradePartner) return;
    CItem& list = tradePartner->inventory;
    tradeBackup = std::make_unique<CItem>(list);
    const CTraderStock& stock = tradePartner->trader;
    std::vector<std::unique_ptr<CItem>> goods;
    for (const SStockEntry& e : stock.entries) {
        if (!TradeEntryOffered(stock, e, mode)) continue;
        auto item = std::make_unique<CItem>(static_cast<uint32_t>(e.itemType), e.count, e.value1);
        item->slot = item->cell = -1;
        goods.push_back(std::move(item));
    }
    for (const auto& c : list.children)
        g_Quantity.ForgetItem(c.get());
    list.children = std::move(goods);
    tradePartner->ClearEquipSlots();
}

void CUI_Inventory::EndTrade() {
    if (!tradePartner) {
        trading = false;
        return;
    }
    CItem& list = tradePartner->inventory;
    WriteGoodsToStock(list);
    for (const auto& item : list.children) {
        if (!item) continue;
        g_Quantity.ForgetItem(item.get());
        if (g_ItemDrag.item == item.get()) EndItemDrag();
    }
    if (g_Quantity.IsVisible()) g_Quantity.Hide(true);
    amountOpen = false;
    quantityItem = nullptr;
    list.children.clear();
    if (tradeBackup) {
        list.children = std::move(tradeBackup->children);
        tradeBackup.reset();
    }
    tradePartner->RefreshEquipSlots();
    tradeGrid.Clear();
    trading = false;
}

void CUI_Inventory::WriteGoodsToStock(const CItem& goods) {
    CTraderStock& stock = tradePartner->trader;
    // Stock keeping splits a type into stacks of at most 100: the type's first entry takes them all. An
    // entry further down of the same type that was on the table too had its goods counted there, so it
    // is left empty rather than counted twice; entries that were not on the table keep their count.
    // Goods of types without an entry (bought by category) are not kept.
    std::vector<int64_t> totals(kItemTypeCount, -1);
    for (const auto& item : goods.children) {
        if (!item) continue;
        int64_t& total = totals[item->TypeIndex()];
        total = std::max<int64_t>(total, 0) + item->count;
    }
    std::vector<bool> taken(kItemTypeCount, false);
    for (SStockEntry& e : stock.entries) {
        if (!TradeValidType(e.itemType) || totals[size_t(e.itemType)] < 0) continue;
        if (!taken[size_t(e.itemType)]) {
            e.count = static_cast<int32_t>(std::min<int64_t>(totals[size_t(e.itemType)], INT32_MAX));
            taken[size_t(e.itemType)] = true;
        } else if (TradeEntryOffered(stock, e, tradeMode)) {
            e.count = 0;
        }
    }
}

void CUI_Inventory::SwapTradeForSave(bool beforeSave) {
    if (!trading || !tradePartner || !tradeBackup) return;
    CItem& list = tradePartner->inventory;
    std::vector<SStockEntry>& entries = tradePartner->trader.entries;
    if (beforeSave) {
        // The save stores the trader as the trade would leave it: its own items, and the stock counts the
        // goods on the table have reached.
        tradeStockBeforeSave.clear();
        for (const SStockEntry& e : entries)
            tradeStockBeforeSave.push_back(e.count);
        WriteGoodsToStock(list);
        std::swap(list.children, tradeBackup->children);
        return;
    }
    std::swap(list.children, tradeBackup->children);
    if (tradeStockBeforeSave.size() == entries.size())
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].count = tradeStockBeforeSave[i];
    tradeStockBeforeSave.clear();
}

// ---- the trade grid ----------------------------------------------------------------------------------

void CUI_Inventory::ShowTradeList(CItem* list) {
    tradeGrid.Clear();
    if (!list || !tradePartner) return;
    const CTraderStock& stock = tradePartner->trader;
    // Placing may take items out of the list (the trader consumes or merges them).
    std::vector<CItem*> items;
    items.reserve(list->children.size());
    for (const auto& c : list->children)
        items.push_back(c.get());
    for (CItem* item : items) {
        if (!item) continue;
        if (stock.trades) {
            const auto type = static_cast<int32_t>(item->TypeIndex());
            bool hidden = false;
            for (const SStockEntry& e : stock.entries) {
                if (e.itemType != type) continue;
                if (tradeMode == PersonOps::kTradeSellOnly && e.mode == 0) hidden = true;
                if (tradeMode == PersonOps::kTradeBuyOnly && e.mode == 1) hidden = true;
            }
            if (hidden) continue;
        }
        if (g_ItemDrag.dragging && g_ItemDrag.item == item) continue;
        if (item->slot != -1 && item->slot != 0) continue;
        const int16_t slot = item->slot;
        if (PlaceInTradeGrid(item)) item->slot = slot;
    }
}

bool CUI_Inventory::PlaceInTradeGrid(CItem* item) {
    if (!item || !tradePartner) return true;
    const CTraderStock& stock = tradePartner->trader;
    CItem& list = tradePartner->inventory;
    auto consume = [&]() {
        if (g_Quantity.IsVisible()) g_Quantity.Hide(true);
        amountOpen = false;
        if (quantityItem == item) quantityItem = nullptr;
        if (g_ItemDrag.item == item) EndItemDrag();
        if (cursorItem == item) cursorItem = nullptr;
        std::unique_ptr<CItem> owned = RemoveItem(item);
        return false;
    };
    if (stock.trades) {
        const auto type = static_cast<int32_t>(item->TypeIndex());
        std::vector<CItem*> placed;
        for (const auto& c : list.children)
            if (c.get() != item && c->cell >= 0 && static_cast<int32_t>(c->TypeIndex()) == type &&
                tradeGrid.ItemAt(c->cell) == c.get())
                placed.push_back(c.get());
        const bool hasEntry = std::any_of(stock.entries.begin(), stock.entries.end(),
                                          [&](const SStockEntry& e) { return e.itemType == type; });
        const int category = item->Category();
        // A category the trader buys for its own use: the goods leave the trade at once.
        if (!hasEntry && placed.empty() && category >= 0 && category < kTraderCategoryFlags &&
            stock.categoryFlags[category] != 0)
            return consume();
        for (CItem* target : placed) {
            item->count = std::max<int16_t>(item->count, 1);
            const int total = int{target->count} + int{item->count};
            if (total <= kTradeStackLimit) {
                target->count = static_cast<int16_t>(total);
                return consume();
            }
            target->count = static_cast<int16_t>(kTradeStackLimit);
            item->count = TradeClampCount(total - kTradeStackLimit);
        }
    }
    const int cell = PlaceTradeItem(item, item->cell);
    if (cell < 0) return true;
    item->cell = static_cast<int16_t>(cell);
    item->slot = -1;
    if (!TradeDirectChild(list, item)) {
        if (std::unique_ptr<CItem> owned = RemoveItem(item)) list.children.push_back(std::move(owned));
    }
    return true;
}

// ---- buying and selling ------------------------------------------------------------------------------

float CUI_Inventory::TradeBuyFactor() const {
    return tradePartner ? tradePartner->trader.priceFactorA : 1.0f;
}

float CUI_Inventory::TradeSellFactor() const {
    return tradePartner ? tradePartner->trader.priceFactorB : 1.0f;
}

bool CUI_Inventory::IsPartnerItem(const CItem* item) const {
    if (!item || !tradePartner) return false;
    return TradeDirectChild(tradePartner->inventory, item);
}

bool CUI_Inventory::CanAffordTradeItem(int cell) const {
    if (!tradePartner || cell < 0 || cell >= tradeGrid.Capacity()) return false;
    const CItem* item = tradeGrid.ItemAt(cell);
    if (!item) return false;
    const auto type = static_cast<int32_t>(item->TypeIndex());
    const float price = float(ItemDef(static_cast<uint32_t>(type)).price) * TradeBuyFactor();
    return float(PersonOps::PersonGetGold(0)) >= price && tradePartner->trader.WillSell(type);
}

namespace {

// Opens the amount window on a trade, back at its earlier place when it had been shown before.
bool TradeShowQuantity(CUI_Inventory& inv, CItem* item, bool purchase, float factor) {
    int qx = 0, qy = 0, qw = 0, qh = 0;
    g_Quantity.GetRect(qx, qy, qw, qh);
    if (Failed(g_Quantity.OpenTrade(100, 100, item, purchase, 0, factor))) return false;
    g_Quantity.Show(true);
    if (inv.quantityShownBefore) g_Quantity.SetRect(qx, qy, qw, qh, true);
    inv.quantityShownBefore = true;
    inv.quantityItem = item;
    inv.amountOpen = true;
    return true;
}

} // namespace

void CUI_Inventory::OpenTradeQuantity(CItem* item, bool purchase) {
    if (!item || !trading || !tradePartner) return;
    buying = purchase;
    TradeShowQuantity(*this, item, purchase, purchase ? TradeBuyFactor() : TradeSellFactor());
}

void CUI_Inventory::TradeRightClick(CItem* item, bool partners) {
    if (!item || !trading || !tradePartner) return;
    const auto type = static_cast<int32_t>(item->TypeIndex());
    const CTraderStock& stock = tradePartner->trader;
    if (partners && tradeMode != PersonOps::kTradeSellOnly && stock.WillSell(type)) {
        OpenTradeQuantity(item, true);
    } else if (!partners && tradeMode != PersonOps::kTradeBuyOnly && stock.WillBuy(type)) {
        OpenTradeQuantity(item, false);
    } else {
        // Shown for its information; the window itself refuses the deal.
        TradeShowQuantity(*this, item, buying, TradeSellFactor());
    }
}

CItem* CUI_Inventory::BuyFromTrader(CItem* item, int count, float unitPrice) {
    if (!item || !hero || count <= 0) return nullptr;
    const auto total = static_cast<int32_t>(float(count) * unitPrice);
    auto copy = std::make_unique<CItem>(*item);
    copy->count = TradeClampCount(count);
    copy->slot = copy->cell = -1;
    CItem* bought = copy.get();
    hero->inventory.children.push_back(std::move(copy));
    // The trader's stack stays in the grid, also when it is sold out.
    item->count = TradeClampCount(int{item->count} - count);
    PersonOps::PersonAddGold(hero->objectId, -total);
    cursorItem = bought;
    return bought;
}

void CUI_Inventory::SellToTrader(CItem* item, int count, float unitPrice) {
    if (!item || !tradePartner || count <= 0) return;
    const auto total = static_cast<int32_t>(float(count) * unitPrice);
    auto copy = std::make_unique<CItem>(*item);
    copy->count = TradeClampCount(count);
    copy->slot = copy->cell = -1;
    item->count = TradeClampCount(int{item->count} - count);
    if (item->count < 1) ConsumeStack(item);
    PersonOps::PersonAddGold(hero ? hero->objectId : 0, total);
    CItem* sold = copy.get();
    tradePartner->inventory.children.push_back(std::move(copy));
    PlaceInTradeGrid(sold);
    cursorItem = nullptr;
}

int CUI_Inventory::TradeTooltipPrice(const CItem& item, bool overTradeGrid) const {
    const float price = float(ItemDef(item.TypeIndex()).price);
    const float factor =
        overTradeGrid && tradeMode != PersonOps::kTradeSellOnly ? TradeBuyFactor() : TradeSellFactor();
    return static_cast<int>(price * factor);
}

std::wstring CUI_Inventory::TradeTooltipText(const CItem& item, bool overTradeGrid) const {
    if (!trading || !tradePartner) return item.BuildDescription();
    const int price = TradeTooltipPrice(item, overTradeGrid);
    const auto type = static_cast<int32_t>(item.TypeIndex());
    const CTraderStock& stock = tradePartner->trader;
    const std::wstring name = tradePartner->GetName();
    std::wstring line;
    if (overTradeGrid) {
        if (!stock.WillSell(type))
            line = plat::Format(GameText(424), name, price);
        else if (PersonOps::PersonGetGold(0) < price)
            line = plat::Format(GameText(423), price);
        else
            line = plat::Format(GameText(422), price);
    } else {
        line = stock.WillBuy(type) ? plat::Format(GameText(425), price)
                                   : plat::Format(GameText(426), name, price);
    }
    std::wstring tip = plat::Format(GameText(421), item.GetName(), line);
    // What keeps the hero from using the item follows the price.
    if (hero) {
        const std::wstring needs = hero->GetItemRequirementsText(type);
        if (!needs.empty()) tip += GameText(420) + needs;
    }
    return tip;
}

// ---- battle loot -------------------------------------------------------------------------------------

void CUI_Inventory::SetLoot(CItem* list) {
    if (!list) return;
    loot = std::make_unique<CItem>(*list);
    backpack.Clear();
    // The copy keeps the cells the battle gave its pages; the battle's list learns where each item
    // lands on one backpack.
    for (size_t i = 0; i < loot->children.size(); ++i) {
        const int cell = PlaceItem(loot->children[i].get(), -1);
        if (i < list->children.size()) list->children[i]->cell = static_cast<int16_t>(cell);
    }
}

void CUI_Inventory::DistributeLoot() {
    if (!loot) return;
    auto& items = loot->children;
    size_t member = 0;
    size_t next = 0;
    while (next < items.size()) {
        if (member >= g_Party.size()) {
            // Nobody can carry the rest.
            for (; next < items.size(); ++next)
                if (items[next]) DropItemOnGround(std::move(items[next]), true);
            break;
        }
        CItem* item = items[next].get();
        if (!item) {
            ++next;
            continue;
        }
        if (item->Category() == kTradeCoinCategory) {
            PersonOps::PersonAddGold(-1, item->count);
            items[next].reset();
            ++next;
            continue;
        }
        CPerson* receiver = g_Party[member];
        SetHero(receiver);
        RefreshItems();
        CItem* same = nullptr;
        for (const auto& c : receiver->inventory.children)
            if (c && c->slot == -1 && c->TypeIndex() == item->TypeIndex()) {
                same = c.get();
                break;
            }
        if (same) {
            // Loot joins a carried stack whatever the type's maximum.
            same->count = TradeClampCount(int{same->count} + int{item->count});
            items[next].reset();
            ++next;
            continue;
        }
        const int cell = PlaceItem(item, -1);
        if (cell < 0) {
            ++member;
            continue;
        }
        item->cell = static_cast<int16_t>(cell);
        item->slot = -1;
        receiver->inventory.children.push_back(std::move(items[next]));
        ++next;
    }
    items.clear();
}
