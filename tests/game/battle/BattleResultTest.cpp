/*
 * Tests the end-of-battle screen: how experience is shared by outcome, counted down over time,
 * turned into levels, and how loot and portraits are placed. BattleExperienceTest builds heroes
 * and enemies through Fighter into g_Battle's lists and g_Party, then drives BeginEndScreen
 * followed by UpdateEndScreen or Update frame by frame. Its SetUp swaps in a fixed experience
 * table and TearDown restores it. BattleResultDrawTest loads the inventory window from small GUI
 * definitions, renders the HUD and matches recorded quads by their corners.
 */
#include "game/battle/BattleOutcomeFixture.h"

#include "engine/core/ControlCore.h"
#include "game/persons/PersonStats.h"
#include "game/screens/UI_Inventory.h"
#include "game/ui/UiFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace battleoutcome;

namespace {

// Shares global battle, party and key state with the other fixtures, so every global it changes is
// reset in TearDown.
class BattleExperienceTest : public BattleOutcomeTest {
protected:
    void SetUp() override {
        BattleOutcomeTest::SetUp();
        // The table is saved first so TearDown can put it back after the loop below replaces it
        // with thresholds of 100 x L.
        table = g_ExperienceTable;
        // Level L is reached at 100 x L points.
        for (size_t l = 0; l < g_ExperienceTable.size(); ++l)
            g_ExperienceTable[l] = static_cast<int32_t>(100 * l);
        // Rewards are looked up by an enemy's templateIndex: template 1 gives 100 points and
        // template 2 gives 50.
        g_PersonDefs[1].experienceReward = 100;
        g_PersonDefs[2].experienceReward = 50;
        g_PersonDefs[0].level = 1;
        first = Hero(0);
        second = Hero(1);
        // Key 0x39 is the one the tests call Space; it is cleared so a press from another test
        // cannot hurry the screen.
        g_KeyState[0x39] = KEY_UP;
        g_MouseButton[0] = g_MouseButton[1] = 0;
        g_Inventory.loot.reset();
    }
    void TearDown() override {
        g_ExperienceTable = table;
        g_KeyState[0x39] = KEY_UP;
        g_Inventory.loot.reset();
        BattleOutcomeTest::TearDown();
    }
    // Every hero has 20 hits and starts with no experience. Its party slot equals its id, and the
    // order of the calls sets the order of names in the level-up notice.
    CPerson* Hero(int32_t id) {
        CPerson* h = Fighter(id, false, 20);
        h->partySlot = id;
        h->stats.gainedLevels = 0;
        h->stats.experience = 0;
        g_Battle.heroes.push_back(h);
        g_Party.push_back(h);
        return h;
    }
    // An enemy with 0 hits goes to the dead list and any other enemy to the standing list, which
    // is how the outcome chooses whose rewards count.
    CPerson* Enemy(int32_t id, int32_t templ, int32_t hits) {
        CPerson* e = Fighter(id, true, hits);
        e->templateIndex = templ;
        (hits > 0 ? g_Battle.enemies : g_Battle.dead).push_back(e);
        return e;
    }
    std::array<int32_t, kExperienceLevels> table{};
    CPerson *first = nullptr, *second = nullptr;
};

// Victory: the dead rewards 100 + 50 = 150 split over two heroes give 75 each. Flight: the
// standing reward of 50 doubled to 100 and split gives -50 each. min and max keep the bounds
// ordered when the share is negative, and the extra 1 covers rounding.
TEST_F(BattleExperienceTest, SharesFollowTheOutcome) {
    struct Case {
        int32_t result;
        float share; // before the random factor of 0.85 to 1.15
    };
    Enemy(30, 1, 0);  // dead: 100
    Enemy(31, 2, 0);  // dead: 50
    Enemy(32, 2, 10); // still standing: 50
    const Case cases[] = {
        {kBattleVictory, 75.0f}, // the dead enemies' rewards
        {kBattleFlight, -50.0f}, // twice the standing enemies' rewards, taken away
        {kBattleDefeat, 0.0f},
    };
    for (const Case& c : cases) {
        // The preset 99 and 3 show that BeginEndScreen overwrites these values rather than adding
        // to them.
        first->pendingExperience = second->pendingExperience = 99;
        first->levelUps = 3;
        g_Battle.result = c.result;
        g_Battle.BeginEndScreen();
        for (const CPerson* h : {first, second}) {
            const float lo = std::min(c.share * 0.85f, c.share * 1.15f) - 1.0f;
            const float hi = std::max(c.share * 0.85f, c.share * 1.15f) + 1.0f;
            EXPECT_GE(static_cast<float>(h->pendingExperience), lo) << c.result;
            EXPECT_LE(static_cast<float>(h->pendingExperience), hi) << c.result;
        }
        EXPECT_EQ(first->levelUps, 0);
        // The count always lasts about 2 s: 75 points give a period near 0.0267 s. A defeat has no
        // points, so it uses the fixed 0.02.
        if (c.result != kBattleDefeat)
            EXPECT_NEAR(g_Battle.experienceTickPeriod, 2.0f / std::abs(float(first->pendingExperience)),
                        1e-4);
        else
            EXPECT_EQ(g_Battle.experienceTickPeriod, 0.02f);
    }
}

TEST_F(BattleExperienceTest, CountingUpLevelsUpAndAKeyOnlyEndsItAfterASecond) {
    CPerson* e = Enemy(30, 1, 0);
    // 260 / 2 = 130 per hero, and 130 x 0.85 to 130 x 1.15 falls between 110 and 150. Both stay
    // above the 100 needed for one level from level 1.
    g_PersonDefs[1].experienceReward = 260; // 110 to 150 each: one level at 100
    g_Battle.result = kBattleVictory;
    g_Battle.loot.InsertNewChild(0, 17, 1, 50);
    e->stats.hits = 0;
    g_Inventory.SetLoot(&g_Battle.loot);
    g_Battle.endScreenShown = true;
    g_Battle.BeginEndScreen();
    first->customName = L"Ada";
    second->customName = L"Bo";
    const int firstPoints = first->pendingExperience;
    ASSERT_GT(firstPoints, 100);

    // Half a second: a quarter of the points are counted; Space does nothing yet.
    g_FrameTime = 0.1f;
    // The key is down for the whole first half second, yet the screen stays up because a key only
    // counts after the first second.
    g_KeyState[0x39] = KEY_WENT_DOWN;
    // Five frames of 0.1 s are a quarter of the 2 s count, so about three quarters of the points
    // remain.
    for (int i = 0; i < 5; ++i)
        g_Battle.UpdateEndScreen();
    EXPECT_TRUE(g_Battle.endScreenShown);
    EXPECT_NEAR(first->pendingExperience, firstPoints * 3 / 4, 2);

    // After the first second the key hurries the count to its end and closes the screen.
    g_KeyState[0x39] = KEY_UP;
    // Six more frames bring the time to 1.1 s, past the first second.
    for (int i = 0; i < 6; ++i)
        g_Battle.UpdateEndScreen();
    EXPECT_TRUE(g_Battle.endScreenShown);
    g_KeyState[0x39] = KEY_WENT_DOWN;
    g_Battle.UpdateEndScreen();
    EXPECT_FALSE(g_Battle.endScreenShown);
    EXPECT_EQ(first->pendingExperience, 0);
    EXPECT_EQ(second->pendingExperience, 0);
    EXPECT_EQ(first->levelUps, 1);
    EXPECT_EQ(first->Level(), 2);
    // The loot went to the party.
    EXPECT_EQ(first->inventory.CountOfType(17), 1);
    // Both heroes gained their level: the notice names them in order.
    EXPECT_EQ(second->levelUps, 1);
    // rfind with position 0 only matches at the start, so this checks that the notice begins with
    // the names in party order.
    EXPECT_EQ(g_Battle.ComposeLevelUpNotice().rfind(L"Ada, Bo", 0), 0u);
}

// A share so large that its tick period is lost against the accumulator: each frame of the result
// screen counts a bounded number of points, and a hurry still ends the screen in its frame.
TEST_F(BattleExperienceTest, AHugeShareCountsInBoundedStepsAndAHurryEndsTheScreen) {
    Enemy(30, 1, 0);
    // 400000000 / 2 = 2e8 points per hero, so the period 2 / 2e8 = 1e-8 s vanishes against a 0.1 s
    // frame.
    g_PersonDefs[1].experienceReward = 400000000; // 2e8 a hero: a period of 1e-8 s
    g_Battle.result = kBattleVictory;
    g_Battle.BeginEndScreen();
    g_Battle.endScreenShown = true;
    // Entering the results state with stateEntered false makes Update run the screen's frame
    // rather than its entry.
    g_Battle.state = BATTLE_RESULTS;
    g_Battle.stateEntered = false;
    g_Battle.delay = 0.0f;
    const int before = first->pendingExperience;
    ASSERT_GT(before, 100000000);
    g_FrameTime = 0.1f;
    g_Battle.Update();
    const int perFrame = before - first->pendingExperience;
    EXPECT_GT(perFrame, 0);
    EXPECT_LE(perFrame, 10000);
    for (int i = 0; i < 10; ++i)
        g_Battle.Update();
    EXPECT_TRUE(g_Battle.endScreenShown);
    g_KeyState[0x39] = KEY_WENT_DOWN;
    g_Battle.Update();
    EXPECT_FALSE(g_Battle.endScreenShown);
    EXPECT_EQ(g_Battle.state, BATTLE_FADEOUT);
    // The hurry closes the screen within its frame without draining a count this large.
    EXPECT_GT(first->pendingExperience, 0) << "the hurry ends the screen after its passes";
}

TEST_F(BattleExperienceTest, AFlightTakesPointsAndKeepsTheLoot) {
    Enemy(30, 1, 10);
    // Experience of 50 on a gained level gives the flight points to take away.
    first->stats.gainedLevels = 1;
    first->stats.experience = 50;
    g_Battle.result = kBattleFlight;
    g_Battle.loot.InsertNewChild(0, 17, 1, 50);
    g_Inventory.SetLoot(&g_Battle.loot);
    g_Battle.endScreenShown = true;
    g_Battle.BeginEndScreen();
    const int taken = -first->pendingExperience;
    ASSERT_GT(taken, 0);
    // One 1.5 s frame passes the first second, so the click held in that frame ends the screen.
    g_FrameTime = 1.5f;
    g_MouseButton[0] = 1;
    g_Battle.UpdateEndScreen();
    g_MouseButton[0] = 0;
    EXPECT_FALSE(g_Battle.endScreenShown);
    EXPECT_EQ(first->pendingExperience, 0);
    // After a flight the loot is not handed to the hero.
    EXPECT_EQ(first->inventory.CountOfType(17), 0);
}

// Slots run in two columns at x 40 and 280, on rows 120 apart from y 140. n counts the slots
// handed out.
TEST(BattleEndScreenSlots, BlocksRunInTwoColumns) {
    int n = 0;
    float x = 0, y = 0;
    const float expected[][2] = {{40, 140}, {280, 140}, {40, 260}, {280, 260}, {40, 380}};
    for (const auto& e : expected) {
        GetEndScreenSlot(n, x, y);
        EXPECT_EQ(x, e[0]);
        EXPECT_EQ(y, e[1]);
    }
    EXPECT_EQ(n, 5);
}

// ---- the screen on the recording device

class BattleResultDrawTest : public uitest::UiTest {
protected:
    // Each window needs its GUI file and a picture, here 64 x 64, for g_Inventory.Load to return
    // 0.
    void SetUp() override {
        UiTest::SetUp();
        ResetItemTypes();
        ResetPersonTemplates();
        ResetBattleOutcome();
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Gui("DialogIcons.gui", "Graphics1=ui_portraits.tga\nSizeOfOriginalImage=1024,1024\n"
                               "Button=BIcon,0,0,P,P,P\nGfxRectangle=P,2,2,92,121,1,0\n");
        Gui("Inventory.gui", "Graphics1=ui_inventory.tga\nSizeOfOriginalImage=1024,1024\n"
                             "Button=BBackground,0,0,F,F,F\nButton=BTradeBackground,0,0,T,T,T\n"
                             "GfxRectangle=F,0,0,806,651,1,0\nGfxRectangle=T,0,0,380,500,1,0\n");
        Gui("Alchemy.gui", "Graphics1=ui_alchemy.tga\nSizeOfOriginalImage=512,512\n"
                           "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,400,600,1,0\n");
        Gui("Statistics.gui", "Graphics1=ui_stats.tga\nSizeOfOriginalImage=512,512\n"
                              "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,400,600,1,0\n");
        for (const char* p :
             {"ui_base.tga", "ui_alchemy.tga", "ui_stats.tga", "ui_inventory.tga", "ui_portraits.tga"})
            Picture(p, 64, 64);
        ASSERT_EQ(g_Inventory.Load(), 0);
        g_Inventory.loot.reset();
    }
    void TearDown() override {
        ResetBattleOutcome();
        g_Inventory.loot.reset();
        g_Inventory.OnClose();
        g_Inventory.Unregister();
        CUI_Inventory::UninstallHooks(); // loading the game's window installed them
        ResetItemTypes();
        ResetPersonTemplates();
        people.clear();
        UiTest::TearDown();
    }
    // The people vector owns the persons while the battle lists hold raw pointers. TearDown resets
    // the battle before clearing people.
    CPerson* Member(int32_t id, int32_t slot, BattleList& list) {
        auto p = std::make_unique<CPerson>();
        p->objectId = id;
        p->partySlot = slot;
        list.push_back(p.get());
        people.push_back(std::move(p));
        return people.back().get();
    }
    // Corners match within 1 pixel, and a colour of 0 accepts a quad of any colour.
    bool QuadAt(float l, float t, float r, float b, uint32_t colour = 0) const {
        for (const uitest::Quad& q : Quads())
            if ((colour == 0 || q.color == colour) && std::abs(q.left - l) < 1 && std::abs(q.top - t) < 1 &&
                std::abs(q.right - r) < 1 && std::abs(q.bottom - b) < 1)
                return true;
        return false;
    }
    std::vector<std::unique_ptr<CPerson>> people;
};

TEST_F(BattleResultDrawTest, LootListAndHeroBlocksAreWhereTheyBelong) {
    g_ItemDefs[11].cellSize = 4; // more than one cell
    g_Battle.loot.InsertNewChild(0, 10, 5, 50);
    g_Battle.loot.InsertNewChild(1, 11, 1, 50);
    g_Battle.loot.children[0]->cell = 0;
    g_Battle.loot.children[1]->cell = 12;
    g_Inventory.SetLoot(&g_Battle.loot);
    Member(0, 0, g_Battle.heroes);
    // A party slot of -1 means the hero is not in the party.
    Member(1, -1, g_Battle.heroes); // not in the party: no block
    Member(2, 1, g_Battle.heroes);
    Member(3, 2, g_Battle.bystanders);

    dev->ClearRecording();
    g_Battle.RenderHud();
    EXPECT_TRUE(Quads().empty()); // nothing while the screen is not up

    g_Battle.endScreenShown = true;
    g_Battle.RenderHud();
    // The loot background at (600, 100); the cells at the backpack's place moved by (600 - 516, 100 - 1).
    EXPECT_TRUE(QuadAt(600, 100, 981, 601)); // the picture's 381 x 501 texels
    // 112 + 430 + 600 - 516 = 626 and 234 + 100 - 1 = 333: the backpack grid's place moved to the
    // loot window.
    const float cx = 112 + 430 + 600 - 516, cy = 234 + 100 - 1;
    EXPECT_TRUE(QuadAt(cx, cy, cx + 35, cy + 35, kGridUsableColour));
    int w = 1, h = 1;
    GetSizeClassCells(GetItemSizeClass(11), w, h);
    // Cell 12 lands two cells right and one down, and the item's size class sets how many 35-pixel
    // cells it covers.
    EXPECT_TRUE(QuadAt(cx + 70, cy + 35, cx + 70 + 35.0f * w, cy + 35 + 35.0f * h, kGridUsableColour));
    // Portraits (90 x 115): the two party heroes side by side, the bystander on the next row.
    EXPECT_TRUE(QuadAt(40, 140, 130, 255));
    EXPECT_TRUE(QuadAt(280, 140, 370, 255));
    EXPECT_TRUE(QuadAt(40, 260, 130, 375));
    EXPECT_FALSE(QuadAt(280, 260, 370, 375));
}

} // namespace
