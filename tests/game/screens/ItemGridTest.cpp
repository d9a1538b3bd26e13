#include "game/screens/ItemGrid.h"

#include "game/persons/GameTables.h"
#include "game/persons/Item.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Item types of the grid tests: 1 a 1 x 1 stack (maximum 99), 2 a 2 x 3 item, 3 a 2 x 2 item, 4 a stack
// of maximum 100, 5 of maximum 500, 6 a 1 x 1 item that does not stack.
class ItemGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetItemTypes();
        Def(1, 1, 99);
        Def(2, 3, 1);
        Def(3, 2, 1);
        Def(4, 1, 100);
        Def(5, 1, 500);
        Def(6, 1, 1);
    }
    void TearDown() override { ResetItemTypes(); }
    static void Def(int type, int sizeClass, int maxStack) {
        g_ItemDefs[size_t(type)].cellSize = uint8_t(sizeClass);
        g_ItemDefs[size_t(type)].maxStack = int16_t(maxStack);
    }
    CItem* Make(uint32_t type, int count = 1) {
        items.push_back(std::make_unique<CItem>(type, count));
        return items.back().get();
    }
    std::vector<std::unique_ptr<CItem>> items;
};

TEST_F(ItemGridTest, SizeClassesGiveTheirFootprints) {
    struct Case {
        int sizeClass, w, h;
        bool known;
    };
    const Case cases[] = {{1, 1, 1, true},  {2, 2, 2, true},  {3, 2, 3, true},   {7, 3, 4, true},
                          {8, 4, 3, true},  {11, 4, 1, true}, {13, 2, 1, true},  {14, 2, 4, true},
                          {17, 2, 4, true}, {0, 1, 1, false}, {18, 1, 1, false}, {-1, 1, 1, false}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(GetSizeClassCells(c.sizeClass, w, h), c.known) << c.sizeClass;
        EXPECT_EQ(w, c.w) << c.sizeClass;
        EXPECT_EQ(h, c.h) << c.sizeClass;
    }
    // A type's class 0 or 18 and above counts as class 1.
    g_ItemDefs[7].cellSize = 0;
    g_ItemDefs[8].cellSize = 18;
    EXPECT_EQ(GetItemSizeClass(7), 1);
    EXPECT_EQ(GetItemSizeClass(8), 1);
    EXPECT_EQ(GetItemSizeClass(2), 3);
    std::vector<std::wstring> names;
    ListSizeClassNames(names);
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names[2], L"2 x 3");
    EXPECT_EQ(names[16], L"2 x 4");
}

TEST_F(ItemGridTest, PlacementPacksIntoTheTopLeft) {
    CItemGrid grid(10, 11);
    // Two 2 x 3 items: cell 0, then cell 2 (the columns of a row before the next row).
    EXPECT_EQ(grid.Place(Make(2), -1), 0);
    EXPECT_EQ(grid.Place(Make(2), -1), 2);
    EXPECT_TRUE(grid.IsCovered(11));
    EXPECT_EQ(grid.ItemAt(11), nullptr);
    // A stored cell whose footprint would pass column 10 or row 11 goes to the first free place.
    EXPECT_EQ(grid.Place(Make(2), 9), 4);
    EXPECT_EQ(grid.Place(Make(2), 100), 6);
    // A free stored cell is kept.
    EXPECT_EQ(grid.Place(Make(1), 55), 55);
    // The owner of any footprint cell is the item's top-left cell; an empty cell answers itself.
    EXPECT_EQ(grid.OwnerOf(23), 2);
    EXPECT_EQ(grid.OwnerOf(99), 99);

    // A full grid refuses; rows past the usable count refuse too.
    CItemGrid small(10, 11);
    small.SetRows(1);
    EXPECT_EQ(small.UsableCells(), 10);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(small.Place(Make(1), -1), i);
    EXPECT_EQ(small.Place(Make(1), -1), -1);
    EXPECT_FALSE(small.Fits(1, 10));
    small.SetRows(40);
    EXPECT_EQ(small.Rows(), 11);
    EXPECT_EQ(grid.Place(nullptr, 0), -1);
}

TEST_F(ItemGridTest, FootprintDropsFindWhatLiesUnder) {
    CItemGrid grid(10, 11);
    ASSERT_EQ(grid.Place(Make(1), 0), 0);
    ASSERT_EQ(grid.Place(Make(1), 2), 2);
    // A 2 x 2 drop at cell 1 covers cells 1, 2, 11, 12: one item (at 2), a swap.
    EXPECT_EQ(grid.ItemUnderFootprint(3, 1), 2);
    EXPECT_TRUE(grid.CanDrop(3, 1));
    // A 3 x 3 drop at cell 0 covers both items.
    EXPECT_EQ(grid.ItemUnderFootprint(6, 0), kGridSeveral);
    EXPECT_FALSE(grid.CanDrop(6, 0));
    EXPECT_EQ(grid.ItemUnderFootprint(3, 20), kGridFree);
    EXPECT_TRUE(grid.CanDrop(3, 20));
    // A footprint that leaves the grid is no drop.
    EXPECT_FALSE(grid.CanDrop(3, 9));
    EXPECT_FALSE(grid.CanDrop(3, 100));
    // A 1 x 1 drop on a covered cell finds the item that covers it.
    ASSERT_EQ(grid.Place(Make(2), 4), 4);
    EXPECT_EQ(grid.ItemUnderFootprint(1, 25), 4);

    // Points on the left or top edge line lie outside; cells count 35 units.
    EXPECT_EQ(grid.CellAtOffset(0, 10), -1);
    EXPECT_EQ(grid.CellAtOffset(10, 0), -1);
    EXPECT_EQ(grid.CellAtOffset(1, 1), 0);
    EXPECT_EQ(grid.CellAtOffset(36, 71), 21);
    EXPECT_EQ(grid.CellAtOffset(349.9f, 10), 9);
    EXPECT_EQ(grid.CellAtOffset(350, 10), -1);
    EXPECT_EQ(grid.CellAtOffset(10, 385), -1);
}

TEST_F(ItemGridTest, StacksMergeUpToTheirLimit) {
    struct Case {
        uint32_t type;
        int dropped, target;
        bool bag;
        int targetAfter, kept;
    };
    const Case cases[] = {
        {4, 40, 90, false, 100, 30},    // the type maximum
        {5, 200, 200, false, 255, 145}, // never past 255
        {1, 30, 80, false, 99, 11},     {1, 5, 10, false, 15, 0},
        {6, 200, 100, true, 255, 45}, // the bag ignores the maximum
    };
    for (const Case& c : cases) {
        CItem dropped(c.type, c.dropped), target(c.type, c.target);
        EXPECT_EQ(MergeStacks(dropped, target, c.bag), c.kept) << c.type << " " << c.dropped;
        EXPECT_EQ(target.count, c.targetAfter);
        EXPECT_EQ(dropped.count, c.kept);
    }
    CItem a(1, 3), b(1, 3), full(1, 255), other(4, 3), single(6, 1), single2(6, 1);
    EXPECT_TRUE(CanStackOnto(&a, &b, false));
    EXPECT_FALSE(CanStackOnto(&a, &full, false));
    EXPECT_FALSE(CanStackOnto(&a, &other, false));
    EXPECT_FALSE(CanStackOnto(&single, &single2, false));
    EXPECT_TRUE(CanStackOnto(&single, &single2, true));
    EXPECT_FALSE(CanStackOnto(&a, &a, false));
    EXPECT_FALSE(CanStackOnto(&a, nullptr, false));
}

} // namespace
