// The recipe book with the demo's layout: the index (categories in the order their first recipe was
// added, names in code-unit order, dotted lines, page numbers), paging by arrows and index clicks, and
// the craft line that makes a recipe and closes the book. Drawn on the recording device.
#include "game/screens/UI_AlchemyBook.h"

#include "engine/core/TextTable.h"
#include "game/persons/Alchemy.h"
#include "game/persons/AlchemyTables.h"
#include "game/persons/GameTables.h"
#include "game/ui/UiFixture.h"
#include "support/DemoFiles.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace uitest;

namespace {

constexpr uint32_t kBookHerb = 100;

struct SBookRecipe {
    int index;
    const wchar_t* group;
    const wchar_t* name;
};

class AlchemyBookTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        const std::string layout = testsupport::ReadDemoSource("gui/AlchemyBook.gui");
        ASSERT_FALSE(layout.empty());
        Gui("AlchemyBook.gui", layout);
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Picture("ui_book.tga", 1024, 512);
        Picture("ui_base.tga", 256, 256);
        g_FontFile = L"";
        g_FontFace = L"DejaVu Sans";
        ResetItemTypes();
        ResetAlchemyTable();
        for (SAlchemyDef& d : g_AlchemyDefs) {
            for (int32_t& c : d.essenceCost)
                c = 0;
            d.alchemyLevel = 1;
        }
        g_ItemDefs[kBookHerb].name = L"Herb";
        g_ItemDefs[kBookHerb].category = itemcat::kIngredient;
        g_Alchemy.Reset();
        g_Alchemy.known.fill(0);
        g_GameTexts[0][451] = L"Make one";
        g_GameTexts[0][452] = L"Make %d";
        g_GameTexts[0][458] = L"%d";
        ASSERT_EQ(g_AlchemyBook.Load(142, 64), 0);
    }
    void TearDown() override {
        if (g_AlchemyBook.visible) g_AlchemyBook.Hide(true);
        g_AlchemyBook.OnClose();
        for (auto& f : g_AlchemyBook.fonts)
            f.reset();
        g_AlchemyBook.waiting = false;
        g_AlchemyBook.craftedRecipe = -1;
        g_Alchemy.Reset();
        ResetAlchemyTable();
        ResetItemTypes();
        for (int n : {451, 452, 458})
            g_GameTexts[0][size_t(n)].clear();
        UiTest::TearDown();
    }
    static void Know(std::initializer_list<SBookRecipe> recipes) {
        for (const SBookRecipe& r : recipes) {
            g_AlchemyDefs[size_t(r.index)].group = r.group;
            g_AlchemyDefs[size_t(r.index)].name = r.name;
            g_Alchemy.known[size_t(r.index)] = 1;
        }
    }
    // `count` recipes of one category from recipe 2 on, named so that their order is their index order.
    static void KnowMany(int count, const wchar_t* group = L"Potions") {
        for (int i = 0; i < count; ++i) {
            const int r = 2 + i;
            g_AlchemyDefs[size_t(r)].group = group;
            g_AlchemyDefs[size_t(r)].name = L"Recipe " + std::to_wstring(1000 + i);
            g_Alchemy.known[size_t(r)] = 1;
        }
    }
    // Recipe r can be made twice: two herbs each, four in the bag.
    static void MakeCraftable(int r) {
        g_AlchemyDefs[size_t(r)].ingredientType[0] = int32_t(kBookHerb);
        g_AlchemyDefs[size_t(r)].ingredientCount[0] = 2;
        g_AlchemyDefs[size_t(r)].resultType = 7;
        g_Alchemy.bag.InsertNewChild(0, kBookHerb, 4, 50);
    }
    static void Open() {
        g_AlchemyBook.Show(true);
        g_AlchemyBook.BeginSelection();
    }
    // One frame: input, update and drawing.
    void Frame() {
        g_AlchemyBook.Update();
        dev->ClearRecording();
        g_AlchemyBook.Render();
        ClearInput();
    }
    static std::vector<std::wstring> CategoryNames() {
        std::vector<std::wstring> out;
        for (const SBookCategory& c : g_AlchemyBook.categories)
            out.push_back(c.name);
        return out;
    }
    static std::vector<int> LineRecipes(size_t category) {
        std::vector<int> out;
        for (const SBookRecipeLine& l : g_AlchemyBook.categories.at(category).lines)
            out.push_back(l.recipe);
        return out;
    }
    static const SBookRecipeLine& LineOf(int recipe) {
        for (const SBookCategory& c : g_AlchemyBook.categories)
            for (const SBookRecipeLine& l : c.lines)
                if (l.recipe == recipe) return l;
        throw std::runtime_error("recipe not listed");
    }
    // A text drawn centred on the point.
    bool QuadCentredOn(float cx, float cy) const {
        for (const Quad& q : Quads())
            if (std::abs((q.left + q.right) / 2 - cx) <= 3.0f && q.top < cy && cy < q.bottom) return true;
        return false;
    }
    bool QuadAt(float left, float top) const {
        for (const Quad& q : Quads())
            if (std::abs(q.left - left) < 1.0f && std::abs(q.top - top) < 1.0f) return true;
        return false;
    }
};

TEST_F(AlchemyBookTest, CategoriesFollowTheFirstRecipeAddedAndNamesTheirCodeUnits) {
    // Recipe 3 opens "Salves" before recipe 5 opens "Potions", whatever the names; within a category
    // upper case sorts before lower case, and a second recipe of an equal name is left out.
    Know({{3, L"Salves", L"balm"},
          {5, L"Potions", L"Tonic"},
          {6, L"Salves", L"Balm"},
          {7, L"Potions", L"Elixir"},
          {8, L"Salves", L"Aloe"},
          {9, L"Salves", L"Balm"},
          {10, L"salves", L"Paste"}});
    Open();
    EXPECT_EQ(CategoryNames(), (std::vector<std::wstring>{L"Salves", L"Potions", L"salves"}));
    EXPECT_EQ(LineRecipes(0), (std::vector<int>{8, 6, 3}));
    EXPECT_EQ(LineRecipes(1), (std::vector<int>{7, 5}));
    // Own pages follow the index in category and line order.
    EXPECT_EQ(g_AlchemyBook.indexPageCount, 1);
    EXPECT_EQ(g_AlchemyBook.totalPageCount, 7);
    int expected = 1;
    for (int r : {8, 6, 3, 7, 5, 10})
        EXPECT_EQ(LineOf(r).ownPage, expected++) << r;
    EXPECT_EQ(g_AlchemyBook.FindRecipeOnPage(4)->recipe, 7);
    EXPECT_EQ(g_AlchemyBook.FindRecipeOnPage(7), nullptr);
}

TEST_F(AlchemyBookTest, PageCountsFollowTheKnownRecipes) {
    struct Case {
        int recipes;
        int indexPages; // 0: more than one
        int total;      // -1: index pages + recipes
    };
    for (const Case c : {Case{3, 1, 4}, Case{4, 1, 5}, Case{40, 0, -1}}) {
        g_Alchemy.known.fill(0);
        KnowMany(c.recipes);
        Open();
        const auto& b = g_AlchemyBook;
        if (c.indexPages)
            EXPECT_EQ(b.indexPageCount, c.indexPages) << c.recipes;
        else
            EXPECT_GT(b.indexPageCount, 1) << c.recipes;
        EXPECT_EQ(b.totalPageCount, c.total < 0 ? b.indexPageCount + c.recipes : c.total) << c.recipes;
        g_AlchemyBook.Hide(true);
    }
    // Nothing known: no pages beyond the title's, no arrows, no page numbers.
    g_Alchemy.known.fill(0);
    Open();
    Frame();
    EXPECT_EQ(g_AlchemyBook.totalPageCount, 0);
    EXPECT_TRUE(g_AlchemyBook.categories.empty());
    EXPECT_TRUE(g_AlchemyBook.previousArrow.disabled);
    EXPECT_TRUE(g_AlchemyBook.nextArrow.disabled);
    EXPECT_FALSE(QuadAt(g_AlchemyBook.nextArrow.x, g_AlchemyBook.nextArrow.y));
}

TEST_F(AlchemyBookTest, IndexLinesStayOnTheirPagesInOrder) {
    Know({{2, L"Salves", L"Balm"}});
    KnowMany(45, L"Potions"); // recipes 2.. 46: recipe 2 joins "Potions"
    Know({{60, L"Powders", L"Dust"}});
    Open();
    const auto& b = g_AlchemyBook;
    ASSERT_GE(b.indexPageCount, 2);
    int lastPage = 0, lastTop = 0;
    for (const SBookCategory& c : b.categories) {
        const SRectI header = b.GetPageRect(c.page);
        EXPECT_EQ(c.rect.left, header.left);
        EXPECT_LE(c.rect.bottom, header.bottom);
        for (const SBookRecipeLine& l : c.lines) {
            const SRectI page = b.GetPageRect(l.indexPage);
            EXPECT_EQ(l.rect.left, page.left + 32);
            EXPECT_EQ(l.rect.right, page.right);
            EXPECT_GE(l.rect.top, page.top);
            EXPECT_LE(l.rect.bottom, page.bottom);
            EXPECT_TRUE(l.indexPage > lastPage || l.rect.top > lastTop) << l.recipe;
            EXPECT_LT(l.indexPage, b.indexPageCount);
            lastPage = l.indexPage;
            lastTop = l.rect.top;
            // Every line has its three texts.
            EXPECT_NE(b.PoolText(l.nameText), nullptr);
            EXPECT_NE(b.PoolText(l.lineText), nullptr);
            EXPECT_NE(b.PoolText(l.lineTextHighlighted), nullptr);
        }
    }
    // The right page of the spread starts on the right-hand side of the book.
    EXPECT_EQ(b.GetPageRect(1).left, 142 + 390);
    EXPECT_EQ(b.GetPageRect(2).left, 142 + 70);
}

TEST_F(AlchemyBookTest, EveryLineKeepsItsTextsAtAnyNumberOfRecipes) {
    // Added one at a time each recipe lays the book out again; the texts of earlier passes give way.
    KnowMany(45);
    for (int r = 2; r < 47; ++r)
        g_AlchemyBook.AddRecipe(r);
    for (const SBookRecipeLine& l : g_AlchemyBook.categories.at(0).lines)
        ASSERT_NE(g_AlchemyBook.PoolText(l.lineText), nullptr) << l.recipe;
    g_AlchemyBook.ClearPages();
    // All 128 at an opening.
    KnowMany(126);
    Know({{0, L"Basics", L"Dissolving"}, {1, L"Basics", L"Mixing"}});
    Open();
    EXPECT_EQ(g_AlchemyBook.totalPageCount, g_AlchemyBook.indexPageCount + 128);
    for (const SBookCategory& c : g_AlchemyBook.categories) {
        EXPECT_NE(g_AlchemyBook.PoolText(c.headerText), nullptr);
        for (const SBookRecipeLine& l : c.lines)
            ASSERT_NE(g_AlchemyBook.PoolText(l.lineTextHighlighted), nullptr) << l.recipe;
    }
}

TEST_F(AlchemyBookTest, DotsFillTheLineUpToThePageNumber) {
    const plat::font::Font* font = g_AlchemyBook.GetFont(CUI_AlchemyBook::kFontSmall);
    ASSERT_NE(font, nullptr);
    const int dot = plat::font::MeasureText(*font, L".").cx;
    const int tw = plat::font::MeasureText(*font, L"Balm").cx;
    ASSERT_GT(dot, 0);
    const int width = tw + 10 * dot + dot / 2;
    // Room for ten dots gives nine.
    EXPECT_EQ(FillWithDots(L"Balm", font, width), L"Balm" + std::wstring(9, L'.'));
    // Room for one dot, none, or less than none: the bare name.
    EXPECT_EQ(FillWithDots(L"Balm", font, tw + dot), L"Balm");
    EXPECT_EQ(FillWithDots(L"Balm", font, tw), L"Balm");
    EXPECT_EQ(FillWithDots(L"Balm", font, tw / 2), L"Balm");
    EXPECT_EQ(FillWithDots(L"Balm", nullptr, 1000), L"Balm");
    // Page numbers outside the cache share slot 0.
    EXPECT_EQ(g_AlchemyBook.GetPageNumberText(5000, 0), g_AlchemyBook.GetPageNumberText(0, 0));
    EXPECT_EQ(g_AlchemyBook.GetPageNumberText(-1, 1), g_AlchemyBook.GetPageNumberText(0, 1));
    EXPECT_NE(g_AlchemyBook.GetPageNumberText(3, 0), g_AlchemyBook.GetPageNumberText(3, 1));
}

TEST_F(AlchemyBookTest, IngredientsAndRequirementsTexts) {
    SAlchemyDef& d = g_AlchemyDefs[4];
    EXPECT_EQ(CUI_AlchemyBook::BuildIngredientsText(4), L". . .");
    d.listPrefix = L"Take: ";
    EXPECT_EQ(CUI_AlchemyBook::BuildIngredientsText(4), L"Take: ");
    g_ItemDefs[7].name = L"Water";
    d.ingredientType[0] = int32_t(kBookHerb);
    d.ingredientType[2] = 7;
    d.ingredientCount[2] = 3;
    EXPECT_EQ(CUI_AlchemyBook::BuildIngredientsText(4), L"Take: Herb, Water (3x)");
    // The costs stand in the order of essences 2, 1, 3, 5, 4 and are listed as 2, 4, 1, 5, 3.
    g_GameTexts[0][459] = L"%d %d %d %d %d L%d";
    for (int k = 0; k < 5; ++k)
        d.essenceCost[k] = 10 * (k + 1);
    d.alchemyLevel = 6;
    EXPECT_EQ(CUI_AlchemyBook::BuildRequirementsText(4), L"10 50 20 40 30 L6");
    g_GameTexts[0][459].clear();
}

TEST_F(AlchemyBookTest, ArrowsTurnWholeSpreadsAndStopAtBothEnds) {
    KnowMany(4); // pages 0 .. 4: spreads 0, 2, 4
    Open();
    const auto clickArrow = [&](CUI_Button& arrow) {
        MouseAt(arrow.x + 2, arrow.y + 2);
        Click(true);
        Frame();
        // Let the pressed look run out before the next click.
        arrow.pressHoldTime = 0;
    };
    auto& b = g_AlchemyBook;
    Frame();
    EXPECT_TRUE(b.previousArrow.disabled);
    EXPECT_FALSE(b.nextArrow.disabled);
    clickArrow(b.nextArrow);
    EXPECT_EQ(b.currentPage, 2);
    EXPECT_FALSE(b.previousArrow.disabled);
    clickArrow(b.nextArrow);
    EXPECT_EQ(b.currentPage, 4);
    EXPECT_TRUE(b.nextArrow.disabled);
    // Page 5 does not exist: nothing is drawn on it, not even a page number.
    const SRectI right = b.GetPageRect(5);
    for (const Quad& q : Quads())
        EXPECT_FALSE(q.left >= float(right.left) && q.left < float(right.right) &&
                     q.top >= float(right.top) && q.top <= float(right.bottom + 20))
            << q.left << "," << q.top;
    clickArrow(b.nextArrow);
    EXPECT_EQ(b.currentPage, 4);
    clickArrow(b.previousArrow);
    clickArrow(b.previousArrow);
    EXPECT_EQ(b.currentPage, 0);
    clickArrow(b.previousArrow);
    EXPECT_EQ(b.currentPage, 0);
}

TEST_F(AlchemyBookTest, AnIndexClickOpensTheSpreadOfTheRecipesPage) {
    KnowMany(45);
    Open();
    auto& b = g_AlchemyBook;
    ASSERT_GE(b.indexPageCount, 2);
    // A line on the right index page whose own page is a right page, and one whose own page is a left page.
    for (int parity : {1, 0}) {
        b.currentPage = 0;
        const SBookRecipeLine* target = nullptr;
        for (const SBookRecipeLine& l : b.categories[0].lines)
            if (l.indexPage == 1 && l.ownPage % 2 == parity) target = &l;
        ASSERT_NE(target, nullptr);
        const int own = target->ownPage;
        MouseAt(float(target->rect.left + 5), float(target->rect.top + 2));
        EXPECT_EQ(b.HitTestIndex(), own);
        g_MouseWentDown[0] = 1;
        Frame();
        EXPECT_EQ(b.currentPage, own / 2 * 2) << parity;
        EXPECT_EQ(b.FindRecipeOnPage(own)->recipe, target->recipe);
    }
    // Off the lines, and away from the index pages, nothing is hit.
    MouseAt(10, 10);
    EXPECT_EQ(b.HitTestIndex(), -1);
    b.currentPage = (b.indexPageCount + 1) / 2 * 2; // the first spread after the index
    MouseAt(float(b.categories[0].lines[0].rect.left + 5), float(b.categories[0].lines[0].rect.top + 2));
    EXPECT_EQ(b.HitTestIndex(), -1);
}

TEST_F(AlchemyBookTest, TheCraftLineShowsOnlyWhenTheRecipeCanBeMadeAndAClickMakesIt) {
    Know({{2, L"Potions", L"Healing potion"}, {3, L"Potions", L"Poison"}});
    MakeCraftable(2);
    Open();
    auto& b = g_AlchemyBook;
    ASSERT_EQ(LineOf(2).ownPage, 1);
    ASSERT_EQ(LineOf(3).ownPage, 2);
    int cx = 0, cy = 0;
    b.GetCraftTextPos(1, cx, cy);
    EXPECT_EQ(cx, (142 + 390 + 142 + 670) / 2 - 15);
    EXPECT_EQ(cy, 64 + 450 - 42);

    // Page 2 (Poison) cannot be made: a click where its craft line would be does nothing.
    b.currentPage = 2;
    int px = 0, py = 0;
    b.GetCraftTextPos(2, px, py);
    MouseAt(float(px), float(py + 3));
    g_MouseWentDown[0] = 1;
    Frame();
    EXPECT_TRUE(b.IsVisible());
    EXPECT_TRUE(b.IsWaiting());
    EXPECT_FALSE(QuadAt(float(px), float(py))); // nothing drawn from the craft position

    // Page 1: the line is drawn and a click on it makes two potions and closes the book.
    b.currentPage = 0;
    MouseAt(float(cx), float(cy + 3));
    g_MouseWentDown[0] = 1;
    Frame();
    EXPECT_FALSE(b.IsVisible());
    EXPECT_FALSE(b.IsWaiting());
    EXPECT_EQ(b.GetCraftedRecipe(), 2);
    EXPECT_EQ(g_Alchemy.bag.CountOfType(kBookHerb), 0);
    EXPECT_EQ(g_Alchemy.bag.CountOfType(7), 2);
    EXPECT_TRUE(b.categories.empty()); // closing throws the layout away

    // Reopened: the crafted recipe stays until the next selection begins.
    b.Show(true);
    EXPECT_EQ(b.GetCraftedRecipe(), 2);
    b.BeginSelection();
    EXPECT_EQ(b.GetCraftedRecipe(), -1);
}

TEST_F(AlchemyBookTest, ClosingWithoutCraftingEndsTheWaitWithoutARecipe) {
    Know({{2, L"Potions", L"Healing potion"}});
    Open();
    g_KeyState[0x01] = KEY_RELEASED; // Escape
    Frame();
    EXPECT_FALSE(g_AlchemyBook.IsVisible());
    EXPECT_FALSE(g_AlchemyBook.IsWaiting());
    EXPECT_EQ(g_AlchemyBook.GetCraftedRecipe(), -1);
    // Closed by another window's opener: the wait ends as well.
    Open();
    CloseAllWindowsExcept(nullptr);
    EXPECT_FALSE(g_AlchemyBook.IsVisible());
    EXPECT_FALSE(g_AlchemyBook.IsWaiting());
    EXPECT_EQ(g_AlchemyBook.GetCraftedRecipe(), -1);
}

TEST_F(AlchemyBookTest, DrawingPlacesPageNumbersArrowsAndTheHoverShift) {
    Know({{2, L"Potions", L"Healing potion"}, {3, L"Potions", L"Poison"}, {4, L"Potions", L"Tonic"}});
    MakeCraftable(2);
    Open();
    auto& b = g_AlchemyBook;
    // Spread 0 of pages 0 .. 3: the next arrow only.
    MouseAt(0, 0);
    Frame();
    EXPECT_TRUE(QuadAt(b.nextArrow.x, b.nextArrow.y));
    EXPECT_FALSE(QuadAt(b.previousArrow.x, b.previousArrow.y));
    // Each index line: its page number at right - 32, its dotted text at the left.
    for (int r : {2, 3, 4}) {
        const SBookRecipeLine& l = LineOf(r);
        EXPECT_TRUE(QuadAt(float(l.rect.right - 32), float(l.rect.top))) << r;
        EXPECT_TRUE(QuadAt(float(l.rect.left), float(l.rect.top))) << r;
    }
    // Hovered, a line that can be made moves one unit right and down; one that cannot stays.
    struct Case {
        int recipe;
        int shift;
    };
    for (const Case c : {Case{2, 1}, Case{3, 0}}) {
        const SBookRecipeLine& l = LineOf(c.recipe);
        MouseAt(float(l.rect.left + 4), float(l.rect.top + 2));
        Frame();
        const float d = float(c.shift);
        EXPECT_TRUE(QuadAt(float(l.rect.left) + d, float(l.rect.top) + d)) << c.recipe;
        EXPECT_TRUE(QuadAt(float(l.rect.right - 32) + d, float(l.rect.top) + d)) << c.recipe;
        EXPECT_EQ(b.hoveredTarget, l.ownPage);
    }
    // Page 0 has no number; pages 1 .. 3 carry theirs, centred under the page.
    const auto footerOf = [&](int page) {
        const SRectI r = b.GetPageRect(page);
        return QuadCentredOn(float(r.left + 130), float(r.bottom + 8));
    };
    EXPECT_FALSE(footerOf(0));
    EXPECT_TRUE(footerOf(1));
    // Spread 2: the previous arrow only.
    b.currentPage = 2;
    MouseAt(0, 0);
    Frame();
    EXPECT_TRUE(QuadAt(b.previousArrow.x, b.previousArrow.y));
    EXPECT_FALSE(QuadAt(b.nextArrow.x, b.nextArrow.y));
    EXPECT_TRUE(footerOf(2));
    EXPECT_TRUE(footerOf(3));
}

} // namespace
