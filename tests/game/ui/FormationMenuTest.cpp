// The formation window: the grid read from and written to the party, compacting, picking portraits up
// and dropping them, placing mode, cancelling, and what is drawn where.
#include "game/ui/UI_FormationMenu.h"

#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/ui/UiFixture.h"
#include "game/world/Scene.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

using namespace uitest;

namespace {

class FormationMenuTest : public UiTest {
protected:
    std::vector<std::unique_ptr<CPerson>> persons;

    void SetUp() override {
        UiTest::SetUp();
        ResetPersonTemplates();
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Gui("FormationMenu.gui", ReadDemoLayout("FormationMenu.gui"));
        Picture("ui_base.tga", 256, 256);
        Picture("ui_formation.tga", 512, 512);
        g_Party.clear();
        Reset(g_FormationMenu);
    }
    void TearDown() override {
        g_Party.clear();
        Reset(g_FormationMenu);
        persons.clear();
        ResetPersonTemplates();
        UiTest::TearDown();
    }
    static void Reset(CUI_FormationMenu& m) {
        for (auto& column : m.grid)
            column.fill(-1);
        m.inHand = -1;
        m.sourceColumn = m.sourceRow = -1;
        m.cancelled = m.placing = false;
        m.personToPlace = nullptr;
        m.visible = false;
    }
    // A party member at a stored place.
    CPerson& Member(int id, int column, int row) {
        persons.push_back(std::make_unique<CPerson>());
        CPerson& p = *persons.back();
        p.objectId = id;
        p.partySlot = static_cast<int>(g_Party.size());
        p.formationColumn = column;
        p.formationRow = row;
        g_Party.push_back(&p);
        return p;
    }
    // The grid as two rows of party indexes ("." empty), front row first.
    static std::string Grid() {
        std::string s;
        for (int r = 0; r < 2; ++r) {
            if (r) s += '|';
            for (int c = 0; c < 4; ++c) {
                const int i = g_FormationMenu.GetCell(c, r);
                s += i < 0 ? '.' : char('0' + i);
            }
        }
        return s;
    }
    void Open() {
        ASSERT_EQ(g_FormationMenu.Load(329, 206), 0);
        g_FormationMenu.Show(true);
    }
    // A left-button press on place (column, row) and one update of the window.
    static void PressOn(int column, int row) {
        const int xs[] = {61, 157, 251, 346}, ys[] = {104, 201};
        ClearInput();
        MouseAt(float(g_FormationMenu.x + xs[column]), float(g_FormationMenu.y + ys[row]));
        g_MouseWentDown[0] = 1;
        g_FormationMenu.Update();
    }
};

TEST_F(FormationMenuTest, RebuildFromTheParty) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> stored; // column, row per member
        const char* grid;
    };
    const Case cases[] = {
        {"one member stands in column 1 in front", {{3, 1}}, ".0..|...."},
        {"two members are centred", {{0, 0}, {3, 0}}, ".01.|...."},
        {"a lone back row moves forward", {{0, 1}, {2, 1}}, ".01.|...."},
        {"three stay where they are", {{0, 0}, {2, 0}, {3, 0}}, "0.12|...."},
        {"out of range and taken places get the first free one",
         {{1, 0}, {1, 0}, {7, 0}, {-1, -1}, {0, 3}},
         "104.|.23."},
        {"both rows kept", {{0, 0}, {1, 0}, {2, 0}, {0, 1}}, "012.|.3.."},
    };
    for (const Case& c : cases) {
        g_Party.clear();
        persons.clear();
        for (size_t i = 0; i < c.stored.size(); ++i)
            Member(int(i), c.stored[i].first, c.stored[i].second);
        g_FormationMenu.RebuildFormation();
        EXPECT_EQ(Grid(), c.grid) << c.what;
        // The persons keep the places of the grid.
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 2; ++row)
                if (const int i = g_FormationMenu.GetCell(col, row); i >= 0) {
                    EXPECT_EQ(g_Party[size_t(i)]->formationColumn, col) << c.what;
                    EXPECT_EQ(g_Party[size_t(i)]->formationRow, row) << c.what;
                }
    }
}

TEST_F(FormationMenuTest, OnlyHeroesAndCompanionsTakePart) {
    Member(0, 0, 0);
    CPerson& guest = Member(40, 1, 0);
    guest.partySlot = -1; // in the list but not a party member
    g_FormationMenu.RebuildFormation();
    EXPECT_EQ(Grid(), ".0..|....");
    EXPECT_EQ(g_FormationMenu.CountInRow(0), 1);
    EXPECT_EQ(g_FormationMenu.CountInRow(1), 0);
    EXPECT_EQ(g_FormationMenu.CountInRow(2), 0);
}

TEST_F(FormationMenuTest, Queries) {
    Member(0, 0, 0);
    Member(1, 2, 0);
    Member(2, 3, 0);
    Member(3, 1, 1);
    g_FormationMenu.RebuildFormation(); // 0.12|.3..
    EXPECT_EQ(g_FormationMenu.GetNthInRow(0, 0), 0);
    EXPECT_EQ(g_FormationMenu.GetNthInRow(0, 2), 2);
    EXPECT_EQ(g_FormationMenu.GetNthInRow(1, 0), 3);
    EXPECT_EQ(g_FormationMenu.GetNthInRow(1, 1), 0);
    EXPECT_EQ(g_FormationMenu.GetNthInRow(5, 0), 0);
    EXPECT_EQ(g_FormationMenu.GetCell(4, 0), -1);
    EXPECT_EQ(g_FormationMenu.GetCell(0, -1), -1);
}

TEST_F(FormationMenuTest, PortraitPictures) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 2}, {2, 1},   {3, 3},  {241, 3}, {4, 4},  {240, 4},
                                         {5, 5}, {6, 6}, {12, 12}, {13, 5}, {99, 5},  {-1, -1}};
    for (const auto& [id, picture] : cases)
        EXPECT_EQ(CUI_FormationMenu::PortraitPicture(id), picture) << id;
}

TEST_F(FormationMenuTest, SwapMoveAndCancel) {
    Member(0, 0, 0);
    Member(1, 1, 0);
    Member(2, 2, 0);
    Open(); // 012.|....
    ASSERT_EQ(Grid(), "012.|....");

    // Swap: 0 onto 2's place; 2 follows the mouse and goes to the empty back place.
    PressOn(0, 0);
    EXPECT_EQ(g_FormationMenu.inHand, 0);
    EXPECT_EQ(Grid(), ".12.|....");
    PressOn(2, 0);
    EXPECT_EQ(g_FormationMenu.inHand, 2);
    EXPECT_EQ(persons[0]->formationColumn, 2);
    PressOn(3, 1);
    EXPECT_EQ(g_FormationMenu.inHand, -1);
    EXPECT_EQ(Grid(), ".10.|...2");
    EXPECT_EQ(persons[2]->formationColumn, 3);
    EXPECT_EQ(persons[2]->formationRow, 1);
    EXPECT_TRUE(g_FormationMenu.IsVisible());

    // Closing with a portrait in hand puts it back and counts as cancelled.
    PressOn(1, 0);
    EXPECT_EQ(g_FormationMenu.inHand, 1);
    g_FormationMenu.Hide(true);
    EXPECT_TRUE(g_FormationMenu.cancelled);
    EXPECT_EQ(g_FormationMenu.GetCell(1, 0), 1);
    EXPECT_EQ(persons[1]->formationColumn, 1);
    EXPECT_EQ(persons[1]->formationRow, 0);

    // Opening again clears the flag; the cancel key sets it.
    g_FormationMenu.Show(true);
    EXPECT_FALSE(g_FormationMenu.cancelled);
    EXPECT_TRUE(g_FormationMenu.OnCancel());
    EXPECT_TRUE(g_FormationMenu.cancelled);
}

TEST_F(FormationMenuTest, LoneFrontPersonToTheBackRow) {
    Member(0, 1, 0);
    Open();
    PressOn(1, 0);
    PressOn(0, 1);
    EXPECT_EQ(persons[0]->formationRow, 1);
    g_FormationMenu.Hide(true);
    EXPECT_FALSE(g_FormationMenu.cancelled);
    // The person keeps the back row until the next rebuild brings it forward again.
    EXPECT_EQ(persons[0]->formationRow, 1);
    g_FormationMenu.RebuildFormation();
    EXPECT_EQ(persons[0]->formationRow, 0);
    EXPECT_EQ(persons[0]->formationColumn, 1);
}

TEST_F(FormationMenuTest, OnlyThePersonToPlaceMoves) {
    Member(0, 0, 0);
    Member(1, 1, 0);
    CPerson& hero = Member(2, 2, 0);
    Open();
    g_FormationMenu.personToPlace = &hero;
    PressOn(0, 0); // someone else: refused
    EXPECT_EQ(g_FormationMenu.inHand, -1);
    PressOn(2, 0);
    EXPECT_EQ(g_FormationMenu.inHand, 2);
    PressOn(0, 1); // one drop closes the window
    EXPECT_FALSE(g_FormationMenu.IsVisible());
    EXPECT_FALSE(g_FormationMenu.cancelled);
    EXPECT_EQ(g_FormationMenu.personToPlace, nullptr);
    EXPECT_EQ(hero.formationColumn, 0);
    EXPECT_EQ(hero.formationRow, 1);
}

TEST_F(FormationMenuTest, PlacingASummonedCreature) {
    Member(0, 0, 0);
    Member(1, 1, 0);
    Open();
    CPerson& creature = Member(20, -1, -1);
    g_FormationMenu.RebuildFormation(); // the creature takes the first free place
    ASSERT_EQ(Grid(), "201.|....");
    g_FormationMenu.Hide(true);
    g_FormationMenu.personToPlace = &creature;
    g_FormationMenu.placing = true;
    g_FormationMenu.Show(true); // the creature starts in hand
    EXPECT_EQ(g_FormationMenu.inHand, 2);
    EXPECT_FALSE(g_FormationMenu.placing);
    // Dropped on an occupied place: the occupant goes to the creature's former place.
    PressOn(1, 0);
    EXPECT_FALSE(g_FormationMenu.IsVisible());
    EXPECT_FALSE(g_FormationMenu.cancelled);
    EXPECT_EQ(creature.formationColumn, 1);
    EXPECT_EQ(creature.formationRow, 0);
    EXPECT_EQ(persons[0]->formationColumn, 0);
    EXPECT_EQ(persons[0]->formationRow, 0);
    EXPECT_EQ(g_FormationMenu.GetCell(0, 0), 0);
}

TEST_F(FormationMenuTest, ClosingWhilePlacingCancels) {
    Member(0, 0, 0);
    CPerson& creature = Member(20, 1, 0);
    Open();
    g_FormationMenu.Hide(true);
    g_FormationMenu.personToPlace = &creature;
    g_FormationMenu.placing = true;
    g_FormationMenu.Show(true);
    ASSERT_EQ(g_FormationMenu.inHand, 1);
    ClearInput();
    g_KeyState[0x01] = KEY_RELEASED; // Escape
    g_FormationMenu.Update();
    EXPECT_FALSE(g_FormationMenu.IsVisible());
    EXPECT_TRUE(g_FormationMenu.cancelled);
    EXPECT_EQ(g_FormationMenu.inHand, -1);
}

TEST_F(FormationMenuTest, DrawsPortraitsInTheirCells) {
    g_PersonDefs[0].battleIcon = 1;  // picture BHero2
    g_PersonDefs[1].battleIcon = -1; // draws nothing
    Member(0, 0, 0);
    CPerson& second = Member(1, 1, 0);
    second.templateIndex = 1;
    Member(2, 2, 0);
    Open();
    PressOn(2, 0); // in hand: drawn at the mouse
    dev->ClearRecording();
    g_FormationMenu.Render();
    std::vector<Quad> portraits;
    for (const Quad& q : Quads())
        if (std::abs(q.right - q.left - 82) < 0.01f) portraits.push_back(q);
    ASSERT_EQ(portraits.size(), 2u);
    const float x = 329, y = 206;
    EXPECT_FLOAT_EQ(portraits[0].left, x + 61 - 40);
    EXPECT_FLOAT_EQ(portraits[0].top, y + 104 - 40);
    EXPECT_FLOAT_EQ(portraits[0].bottom, y + 104 + 42);
    // BHero2's texels: the third picture of the first row of the sheet.
    EXPECT_FLOAT_EQ(portraits[0].u0, 128 / 512.0f);
    EXPECT_FLOAT_EQ(portraits[1].left, x + 251 - 40); // the mouse is at the third place's centre
}

TEST_F(FormationMenuTest, MissingLayoutIsReported) {
    std::filesystem::remove(dir.Path() + "/data/gui/FormationMenu.gui");
    EXPECT_NE(g_FormationMenu.Load(329, 206), 0);
}

} // namespace
