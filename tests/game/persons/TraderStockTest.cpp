// Trader stock: the record in every version, restocking over game time and the wares texts.
#include "TablesFixture.h"

#include "engine/core/TextTable.h"
#include "game/persons/TraderStock.h"

#include <gtest/gtest.h>

namespace {

using personstest::TablesTest;

// Two wares with different modes, stamps and periods, category flags 20 and 23, both price factors
// and a stock stamp of 77, so the round trip below carries a non-default value in each of these.
CTraderStock SampleStock() {
    CTraderStock s;
    s.trades = true;
    s.categoryFlags[20] = s.categoryFlags[23] = 1;
    s.priceFactorA = 1.0f, s.priceFactorB = 0.5f;
    s.stamp = 77;
    s.entries = {{7, 3, 5, 5, 24.0f, 1.5f, 2, 70}, {60, 0, 10, 10, 24.0f, 0.0f, 0, 71}};
    return s;
}

// Lays out one ware as older records store it: versions 5 and 6 write the mode but no stamp, and
// version 4 writes neither.
void WriteEntry(plat::BinaryWriter& w, const SStockEntry& e, bool mode, bool stamp) {
    w.I32(e.itemType), w.I32(e.count), w.I32(e.maximum), w.I32(e.value1);
    w.F32(e.period), w.F32(e.value2);
    if (mode) w.I32(e.mode);
    if (stamp) w.I32(e.stamp);
}

TEST(TraderStockRecord, CurrentAndOlderVersions) {
    const CTraderStock s = SampleStock();
    plat::BinaryWriter w;
    s.Serialize(w);
    CTraderStock read;
    plat::BinaryReader r(w.Buffer());
    // Serialize serves both directions (given a writer it stores, given a reader it loads), so the
    // two layouts stay in step through the same sequence of calls.
    read.Serialize(r);
    EXPECT_TRUE(r.AtEnd());
    plat::BinaryWriter again;
    read.Serialize(again);
    // Writing the loaded stock again must give the very same bytes, so nothing stored is lost or
    // altered on the way back in.
    EXPECT_EQ(again.Buffer(), w.Buffer());

    // Versions 5 and 6 store the version, the trades byte, 64 category flags, the two price
    // factors (version 6 only), then the ware count and the wares without stamps.
    for (int32_t v : {5, 6}) {
        plat::BinaryWriter old;
        old.I32(v);
        old.U8(1);
        old.WriteBytes(s.categoryFlags, 64);
        if (v >= 6) old.F32(2.0f), old.F32(0.25f);
        old.I32(2);
        for (const SStockEntry& e : s.entries)
            WriteEntry(old, e, true, false);
        CTraderStock o;
        plat::BinaryReader rr(old.Buffer());
        o.Serialize(rr);
        EXPECT_TRUE(rr.AtEnd()) << v;
        // Version 6 stores 2.0 and 0.25; version 5 stores no factors and priceFactorB comes out as
        // 1.0.
        EXPECT_FLOAT_EQ(o.priceFactorB, v >= 6 ? 0.25f : 1.0f);
        // Without a stored stamp the stock stamp stays at -1, the value an unused stock has (see
        // idle below), and each ware's stamp is 0.
        EXPECT_EQ(o.stamp, -1);
        ASSERT_EQ(o.entries.size(), 2u);
        EXPECT_EQ(o.entries[0].mode, 2);
        EXPECT_EQ(o.entries[0].stamp, 0);
        EXPECT_EQ(o.entries[1].maximum, 10);
    }

    // Version 4: the sold wares, then the bought wares.
    plat::BinaryWriter v4;
    // Version 4 keeps sold and bought wares in two separately counted lists with no mode.
    v4.I32(4);
    v4.U8(1);
    v4.WriteBytes(s.categoryFlags, 64);
    v4.I32(1);
    WriteEntry(v4, s.entries[1], false, false);
    v4.I32(1);
    WriteEntry(v4, s.entries[0], false, false);
    // o4 starts out holding the two sample wares, yet ends with two rather than four, so reading
    // replaces the list instead of appending.
    CTraderStock o4 = SampleStock();
    plat::BinaryReader r4(v4.Buffer());
    o4.Serialize(r4);
    EXPECT_TRUE(r4.AtEnd());
    ASSERT_EQ(o4.entries.size(), 2u);
    EXPECT_EQ(o4.entries[0].itemType, 60);
    // The two lists are folded into one, sold wares first with mode 0, then bought wares with mode
    // 1.
    EXPECT_EQ(o4.entries[0].mode, 0);
    EXPECT_EQ(o4.entries[1].itemType, 7);
    EXPECT_EQ(o4.entries[1].mode, 1);

    // Versions 1 to 3 store no wares. Versions 1 and 2 carry a second 64-byte block after the
    // flags (filled with 9 here), and only versions 2 and 3 store the trades byte.
    for (int32_t v : {1, 2, 3}) {
        plat::BinaryWriter old;
        old.I32(v);
        old.WriteBytes(s.categoryFlags, 64);
        if (v <= 2) old.WriteBytes(std::vector<uint8_t>(64, 9).data(), 64);
        if (v >= 2) old.U8(1);
        CTraderStock o = SampleStock();
        o.trades = false;
        plat::BinaryReader rr(old.Buffer());
        o.Serialize(rr);
        EXPECT_TRUE(rr.AtEnd()) << v;
        // Version 1 has no trades byte, so trades keeps the false set before reading; the sample
        // wares are cleared in every one of these versions.
        EXPECT_EQ(o.trades, v >= 2);
        EXPECT_TRUE(o.entries.empty());
        EXPECT_EQ(o.categoryFlags[23], 1);
    }

    // A count the record cannot hold is refused.
    std::vector<uint8_t> bytes = w.Buffer();
    // 4 + 1 + 64 + 8 + 4 = 81 is where the int32 after the version, trades byte, flags, both
    // factors and the stock stamp begins, namely the ware count. Setting its top byte to 0x7F asks
    // for far more wares than the remaining bytes can hold.
    bytes[4 + 1 + 64 + 8 + 4 + 3] = 0x7F;
    CTraderStock bad;
    plat::BinaryReader rb(bytes);
    EXPECT_THROW(bad.Serialize(rb), plat::ReadError);
}

// Each ware moves one unit per whole period since its stamp: mode 0 climbs to the fourth number,
// mode 1 falls to zero, and mode 2 heads for half the fourth number rounded down (9 gives 4). The
// third number is the count.
TEST(TraderStockRestock, CountsDriftOverGameHours) {
    CTraderStock s;
    s.trades = true;
    s.entries = {{1, 0, 0, 9, 24.0f, 0, 2, 0},
                 {2, 0, 9, 9, 24.0f, 0, 2, 0},
                 {3, 0, 0, 5, 24.0f, 0, 0, 0},
                 {4, 0, 3, 5, 24.0f, 0, 1, 0},
                 {5, 0, 0, 5, 0.5f, 0, 0, 0}};
    s.Restock(100); // the first restock only takes the stamps
    EXPECT_EQ(s.stamp, 100);
    EXPECT_EQ(s.entries[0].count, 0);
    // Only 23 hours have passed since 100, one short of the 24-hour period.
    s.Restock(123);
    EXPECT_EQ(s.entries[2].count, 0); // not a whole period yet
    // At exactly 24 hours each ware takes one step: 0 to 1 and 9 to 8 for the mode-2 wares, 0 to 1
    // for mode 0, and 3 to 2 for mode 1.
    s.Restock(124);
    EXPECT_EQ(s.entries[0].count, 1);
    EXPECT_EQ(s.entries[1].count, 8);
    EXPECT_EQ(s.entries[2].count, 1);
    EXPECT_EQ(s.entries[3].count, 2);
    // Ten steps are due from 124 to 364, and no count goes past its target: 1 stops at 4, 8 falls
    // to 4, 1 stops at its maximum of 5, and 2 stops at 0.
    s.Restock(124 + 24 * 10);         // ten periods at once
    EXPECT_EQ(s.entries[0].count, 4); // towards half of 9 from either side
    EXPECT_EQ(s.entries[1].count, 4);
    EXPECT_EQ(s.entries[2].count, 5);
    EXPECT_EQ(s.entries[3].count, 0);
    EXPECT_EQ(s.entries[4].count, 0); // a period below one hour never restocks

    // The clock set back: only the trader's stamp moves; the wares wait until time passes their stamps.
    s.entries[2].count = 0;
    // 50 lies before the stock stamp, which simply takes the new time; the ware stamps stay at
    // 364.
    s.Restock(50);
    EXPECT_EQ(s.stamp, 50);
    // 200 is still before the ware stamps of 364, so no ware moves.
    s.Restock(200);
    EXPECT_EQ(s.entries[2].count, 0);
    // 388 is one 24-hour period past 364, so the count goes from 0 to 1.
    s.Restock(364 + 24);
    EXPECT_EQ(s.entries[2].count, 1);

    // A very long absence settles the counts without stepping hour by hour.
    s.entries[2].period = 1.0f;
    s.entries[2].maximum = 1000000;
    s.Restock(2000000000);
    EXPECT_EQ(s.entries[2].count, 1000000);

    // idle never sets trades, and after Restock its stamp is still -1, whereas the first Restock
    // of s took the time.
    CTraderStock idle;
    idle.entries = s.entries;
    idle.Restock(5);
    EXPECT_EQ(idle.stamp, -1);
}

// Modes and category flags decide trade: a mode-1 ware is bought but not sold, a mode-0 ware in a
// flagged category is both sold and bought, a mode-2 ware is both even in an unflagged category,
// and an item type that no ware names is neither.
TEST_F(TablesTest, TraderBuysSellsAndDescribesItsWares) {
    g_ItemDefs[7] = SItemDef(), g_ItemDefs[7].name = L"potion", g_ItemDefs[7].category = 20;
    g_ItemDefs[60].name = L"Bread", g_ItemDefs[60].category = 23;
    g_ItemDefs[40].name = L"axe", g_ItemDefs[40].category = 8;
    CTraderStock s;
    s.trades = true;
    s.categoryFlags[23] = 1;
    s.entries = {{7, 0, 1, 1, 24.0f, 0, 1, 0}, {60, 0, 1, 1, 24.0f, 0, 0, 0}, {40, 0, 1, 1, 24.0f, 0, 2, 0}};
    EXPECT_TRUE(s.WillBuy(7));
    EXPECT_FALSE(s.WillSell(7)); // mode 1 even when the category is flagged
    s.categoryFlags[20] = 1;
    EXPECT_FALSE(s.WillSell(7));
    EXPECT_TRUE(s.WillSell(60));
    EXPECT_TRUE(s.WillBuy(60));
    EXPECT_TRUE(s.WillSell(40) && s.WillBuy(40));
    EXPECT_FALSE(s.WillBuy(700));
    EXPECT_FALSE(s.WillSell(-1));

    // The texts table is global, so it is saved here and put back at the end.
    const auto saved = g_GameTexts[0];
    g_GameTexts[0][530] = L"all ";
    g_GameTexts[0][531] = L"many things";
    g_GameTexts[0][532] = L"Trader ";
    g_GameTexts[0][533] = L" sells: ";
    g_GameTexts[0][534] = L" buys: ";
    g_GameTexts[0][65 + 20] = L"drinks";
    g_GameTexts[0][65 + 23] = L"food";
    // The sold text names Bread. The bought text gives "all " plus the category name (text 65 +
    // category) for each flagged category, joined by " {:h}* {:b}", followed by the mode-1 ware
    // potion.
    EXPECT_EQ(s.GetWaresText(0), L"Bread");
    EXPECT_EQ(s.GetWaresText(1), L"all drinks {:h}* {:b}all food {:h}* {:b}potion");
    EXPECT_EQ(TradeInfoText(s, L"Ondra"),
              L"Trader Ondra sells: Bread buys: all drinks {:h}* {:b}all food {:h}* {:b}potion");
    for (int c = 0; c < 11; ++c)
        s.categoryFlags[c] = 1;
    // With thirteen categories flagged, the category list is replaced by text 531 alone.
    EXPECT_EQ(s.GetWaresText(1), L"many things {:h}* {:b}potion");
    s.trades = false;
    // A stock that does not trade yields only the bold name, with no sells or buys part.
    EXPECT_EQ(TradeInfoText(s, L"Ondra"), L"{:b}Ondra");
    g_GameTexts[0] = saved;
}

} // namespace
