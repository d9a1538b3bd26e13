/*
 * Reads a trader's stock in versions 1 to 7 and writes only version 7. It advances ware counts as
 * game hours pass and answers the buy, sell and hover-text queries. Restock turns the hours since
 * each entry's stamp into whole period steps and hands them to RestockEntry, which moves the count
 * one unit per step according to the entry's mode. WillBuy and WillSell test the entry modes, and
 * WillBuy also tests the category flags. GetWaresText builds the lists that TradeInfoText joins
 * under its headings.
 */
#include "game/persons/TraderStock.h"

#include "engine/core/TextTable.h"
#include "game/persons/GameTables.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Four int32 and two float fields make 24 bytes; it bounds every version's entry count, even where
// mode and stamp add 8 more bytes.
constexpr size_t kStockEntryBytes = 24; // the smallest entry: version 4 and 5 layouts

SStockEntry ReadStockEntry(plat::BinaryReader& ar, bool withMode, bool withStamp) {
    SStockEntry e;
    e.itemType = ar.I32();
    e.count = ar.I32();
    e.maximum = ar.I32();
    e.value1 = ar.I32();
    e.period = ar.F32();
    e.value2 = ar.F32();
    if (withMode) e.mode = ar.I32();
    if (withStamp) e.stamp = ar.I32();
    return e;
}

} // namespace

void CTraderStock::Serialize(plat::BinaryReader& ar) {
    const int32_t v = ar.I32();
    std::vector<SStockEntry> read;
    // Entries collect in a local vector and replace `entries` at the end, while the scalar fields
    // are assigned as they are read.
    if (v >= 4) {
        trades = ar.U8() != 0;
        ar.ReadBytes(categoryFlags, sizeof categoryFlags);
    }
    if (v >= 5) {
        if (v >= 6) {
            priceFactorA = ar.F32();
            priceFactorB = ar.F32();
        }
        if (v >= 7) stamp = ar.I32();
        // Versions 5 and 6 store a mode but no stamp, so their entry stamps keep the SStockEntry
        // default of 0.
        const uint32_t n = ar.ReadCount(kStockEntryBytes);
        for (uint32_t i = 0; i < n; ++i)
            read.push_back(ReadStockEntry(ar, true, v >= 7));
    } else if (v == 4) {
        // The first list holds wares sold (mode 0), the second wares bought (mode 1).
        for (int32_t mode = 0; mode < 2; ++mode) {
            const uint32_t n = ar.ReadCount(kStockEntryBytes);
            for (uint32_t i = 0; i < n; ++i) {
                SStockEntry e = ReadStockEntry(ar, false, false);
                e.mode = mode;
                read.push_back(e);
            }
        }
    } else {
        // Versions 1 to 3 store no wares, so `entries` ends empty; 1 and 2 carry 64 further bytes
        // that are skipped, and version 1 has no trade byte, so `trades` keeps its value.
        ar.ReadBytes(categoryFlags, sizeof categoryFlags);
        if (v <= 2) ar.Skip(kTraderCategoryFlags);
        if (v >= 2) trades = ar.U8() != 0;
    }
    entries = std::move(read);
}

void CTraderStock::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kTraderStockVersion);
    ar.U8(trades ? 1 : 0);
    ar.WriteBytes(categoryFlags, sizeof categoryFlags);
    ar.F32(priceFactorA);
    ar.F32(priceFactorB);
    ar.I32(stamp);
    ar.I32(static_cast<int32_t>(entries.size()));
    for (const SStockEntry& e : entries) {
        ar.I32(e.itemType);
        ar.I32(e.count);
        ar.I32(e.maximum);
        ar.I32(e.value1);
        ar.F32(e.period);
        ar.F32(e.value2);
        ar.I32(e.mode);
        ar.I32(e.stamp);
    }
}

void CTraderStock::Restock(int32_t now) {
    if (!trades) return;
    // On the first call everything is stamped with `now`, and the `now == stamp` test below then
    // returns without restocking.
    if (stamp == -1) {
        stamp = now;
        for (SStockEntry& e : entries)
            e.stamp = now;
    }
    // When the hour has gone backwards, only the trader's stamp follows it; entry stamps stay.
    if (now < stamp) {
        stamp = now;
        return;
    }
    if (now == stamp) return;
    for (SStockEntry& e : entries) {
        // 2147483520 is the largest float below 2^31, so the truncated period stays in the 32-bit
        // range.
        if (!std::isfinite(e.period) || std::fabs(e.period) >= 2147483520.0f) continue;
        const int64_t p = static_cast<int64_t>(e.period);
        const int64_t elapsed = int64_t{now} - e.stamp;
        // Example: period 24, entry stamp 100, now 150 gives 50 elapsed hours and 2 steps. The
        // stamp becomes 150, so the 2 leftover hours are not carried. A period below 1 truncates
        // to 0 and never restocks.
        if (p != 0 && elapsed >= p) {
            e.stamp = now;
            RestockEntry(e, elapsed / p);
        }
    }
}

void CTraderStock::RestockEntry(SStockEntry& entry, int64_t n) {
    // Every mode settles within |count| + |maximum| steps: more steps change nothing, so a long absence
    // costs no more than that.
    const int64_t settle = std::llabs(int64_t{entry.count}) + std::llabs(int64_t{entry.maximum}) + 2;
    n = std::min(n, settle);
    for (int64_t i = 0; i < n; ++i) {
        // Mode 2 with maximum 7 has half 3: a count of 1 goes to 2 and then 3, and stays there.
        // After an increment the count is at most half, so both tests never fire in one step. An
        // unknown mode stops at once.
        switch (entry.mode) {
        case 0:
            if (entry.count < entry.maximum) ++entry.count;
            break;
        case 1:
            if (entry.count > 0) --entry.count;
            break;
        case 2: {
            const int32_t half = entry.maximum / 2;
            if (entry.count < half) ++entry.count;
            if (entry.count > half) --entry.count;
            break;
        }
        default:
            return;
        }
    }
}

// An entry of mode 1 or 2 for the item decides first; otherwise the item's category flag does, and
// categories of 64 or more count as not bought.
bool CTraderStock::WillBuy(int32_t itemType) const {
    if (itemType < 0 || itemType >= kItemTypeCount) return false;
    for (const SStockEntry& e : entries)
        if (e.itemType == itemType && (e.mode == 1 || e.mode == 2)) return true;
    const int category = g_ItemDefs[static_cast<size_t>(itemType)].category;
    return category < kTraderCategoryFlags && categoryFlags[category] != 0;
}

bool CTraderStock::WillSell(int32_t itemType) const {
    if (itemType < 0 || itemType >= kItemTypeCount) return false;
    for (const SStockEntry& e : entries)
        if (e.itemType == itemType && (e.mode == 0 || e.mode == 2)) return true;
    return false;
}

std::wstring CTraderStock::GetWaresText(int32_t mode) const {
    std::vector<std::wstring> texts;
    for (const SStockEntry& e : entries)
        if (e.mode == mode) texts.push_back(ItemDef(e.itemType).name);
    // Only the first 35 category flags are counted and listed. Up to 10 set flags each add text
    // 530 followed by category text 65 + c. With 11 or more set flags, e.g. 12, the single text
    // 531 stands for them all.
    if (mode == 1) {
        int set = 0;
        for (int c = 0; c < 35; ++c)
            set += categoryFlags[c] ? 1 : 0;
        if (set <= 10) {
            for (int c = 0; c < 35; ++c)
                if (categoryFlags[c]) texts.push_back(GameText(530) + GameText(65 + c));
        } else {
            texts.push_back(GameText(531));
        }
    }
    // The sort ignores case and is stable, so names equal apart from case keep their entry order.
    std::stable_sort(texts.begin(), texts.end(), [](const std::wstring& a, const std::wstring& b) {
        return plat::CompareNoCase(a, b) < 0;
    });
    std::wstring joined;
    for (size_t i = 0; i < texts.size(); ++i)
        joined += (i == 0 ? L"" : L" {:h}* {:b}") + texts[i];
    return joined;
}

std::wstring TradeInfoText(const CTraderStock& stock, const std::wstring& personName) {
    // A non-trader gets only the bold markup and its name, with no ware sections.
    if (!stock.trades) return L"{:b}" + personName;
    std::wstring text = GameText(532) + personName;
    const std::wstring sells = stock.GetWaresText(0), buys = stock.GetWaresText(1);
    // Each heading is added only when its list is non-empty.
    if (!sells.empty()) text += GameText(533) + sells;
    if (!buys.empty()) text += GameText(534) + buys;
    return text;
}
