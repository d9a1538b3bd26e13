// The battle command menu: the tree built for heroes of every kind, the selection by keys, hotkeys and
// the mouse, and where its entries are drawn.
#include "game/battle/UI_AttackMenu.h"

#include "engine/core/TextTable.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleInfoPanel.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonTemplates.h"
#include "game/shell/WorldFrame.h"
#include "game/story/GlobalFlags.h"
#include "game/ui/UI_InGameOptions.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_OptionsMenu.h"
#include "game/ui/UiFixture.h"
#include "platform/Text.h"

#include <cmath>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

using namespace uitest;

namespace {

// Indexes into g_KeyState, which Frame sets to KEY_WENT_DOWN for each listed key and to
// KEY_RELEASED for Escape.
constexpr uint8_t kTestKeyEscape = 0x01, kTestKeyReturn = 0x1C, kTestKeyUp = 0xC8, kTestKeyDown = 0xD0,
                  kTestKeyLeft = 0xCB, kTestKeyRight = 0xCD, kTestKeyI = 0x17, kTestKeyA = 0x1E,
                  kTestKeyL = 0x26;

// The tree as "command[child child]" words; "x" marks a disabled entry, "*" a marked one.
std::string MenuTree(const CUI_AttackMenu& menu) {
    // One entry as a word: its command number plus a state suffix, so a disabled 500 becomes
    // "500x" and a marked 588 becomes "588*".
    const auto word = [](const SAttackMenuItem& e) {
        return std::to_string(e.command) + (e.state == kEntryDisabled ? "x"
                                            : e.state == kEntryMarked ? "*"
                                                                      : "");
    };
    std::string out;
    // Only two levels are written: each top entry, then its children in brackets. A warrior's
    // attack group with three children reads "488[500 509 501]", and a leaf such as flee is a bare
    // "485".
    for (const auto& top : menu.root.children) {
        if (!out.empty()) out += ' ';
        out += word(*top);
        if (top->children.empty()) continue;
        out += '[';
        for (size_t i = 0; i < top->children.size(); ++i)
            out += (i ? " " : "") + word(*top->children[i]);
        out += ']';
    }
    return out;
}

// A hero whose skills, items, mana and action points each case sets, over a battle waiting for a
// command. The members are public so the lambdas in the EntriesPerHero table can reach the hero.
class AttackMenuTest : public UiTest {
public: // the case table's set-up functions reach the hero
    std::unique_ptr<CPerson> hero;
    std::unique_ptr<CPerson> bystander;
    // A copy of the first text table taken before SetUp overwrites entries, restored in TearDown.
    std::array<std::wstring, kGameTextCount> savedTexts;

    void SetUp() override {
        UiTest::SetUp();
        ResetItemTypes();
        ResetPersonTemplates();
        // The underscore comes before an entry's hotkey letter, as the Hotkeys test shows: "F_lee"
        // answers to L and "_Items" to I.
        const std::pair<int, const wchar_t*> names[] = {
            {483, L"_Formation"}, {484, L"A_mmunition"}, {485, L"F_lee"},  {486, L"_Defend"},
            {487, L"_Items"},     {488, L"_Attacks"},    {489, L"_Shoot"}, {490, L"_Magic"}};
        for (const auto& [type, name] : names)
            g_ItemDefs[size_t(type)].altName = name;
        // Every attack from 500 to 513 costs 3 action points and formation costs 2. A hero left
        // with 1 point therefore gets all three bow attacks and formation disabled.
        for (int t = 500; t <= 513; ++t) {
            g_ItemDefs[size_t(t)].altName = L"Attack " + std::to_wstring(t);
            g_ItemDefs[size_t(t)].actionCost = 3;
        }
        g_ItemDefs[483].actionCost = 2;
        g_ItemDefs[512].manaCost = 20;
        // The %d takes the stack's count: two equipped arrows are named "Arrows (2)".
        g_ItemDefs[7].name = L"Heal (%d)";
        g_ItemDefs[11].name = L"Mana (%d)";
        g_ItemDefs[440].name = L"Fire scroll (%d)";
        g_ItemDefs[440].manaCost = 10;
        g_ItemDefs[588].name = L"Arrows (%d)";
        g_ItemDefs[589].name = L"Bolts (%d)";
        // Both arrows and bolts count as ammunition, so an archer gets a 484 group listing both.
        g_ItemDefs[588].category = g_ItemDefs[589].category = itemcat::kAmmunition;
        g_ItemDefs[150].category = itemcat::kRanged; // a bow
        g_ItemDefs[100].category = 1;                // a sword
        // Called only after every item definition above is set; TearDown frees it again.
        BuildItemCatalogue();
        // Copied before the "T<number>" texts below replace entries, so the descriptions checked
        // later read as "T541", "T543" and so on.
        savedTexts = g_GameTexts[0];
        for (int t : {502, 540, 541, 542, 543, 544, 545, 546, 547, 587, 588})
            g_GameTexts[0][size_t(t)] = L"T" + std::to_wstring(t);
        Fresh();
    }
    // A new hero (level 4, full hits and mana, 10 action points, front row) and a plain battle.
    void Fresh() {
        // EntriesPerHero calls this before each case, so battle flags, global flags and the menu
        // from the previous case are all cleared here.
        g_Battle.runawayOnly = g_Battle.noEscape = false;
        g_Battle.battlePersons.clear();
        g_Battle.targets.clear();
        g_Battle.state = BATTLE_SELECTCOMMAND;
        g_GlobalFlags.Clear();
        g_AttackMenu.Clear();
        g_AttackMenu.active = true;
        g_AttackMenu.x = 300;
        g_AttackMenu.y = 10;
        bystander.reset();
        // A new hero replaces the previous case's one, so inventory, equipment, skills and moves
        // all start empty.
        hero = std::make_unique<CPerson>();
        hero->objectId = 0;
        hero->partySlot = 0;
        hero->templateIndex = 0;
        hero->formationRow = 0;
        hero->stats.actionPoints = 10;
        hero->stats.hits = hero->stats.maxHits = 40;
        hero->stats.mana = hero->stats.maxMana = 30;
        // The hero uses template 0, so this sets the hero's level.
        g_PersonDefs[0].level = 4;
    }
    // Undoes SetUp and Fresh: the menu, battle, info panel and flags are reset before the hero is
    // freed, and the item tables and texts are put back.
    void TearDown() override {
        g_AttackMenu.Clear();
        g_AttackMenu.active = false;
        g_Battle.battlePersons.clear();
        g_Battle.targets.clear();
        g_Battle.state = BATTLE_NONE;
        g_BattleInfoPanel.hero = g_BattleInfoPanel.other = nullptr;
        g_BattleInfoPanel.shown = false;
        g_GlobalFlags.Clear();
        hero.reset();
        bystander.reset();
        FreeItemCatalogue();
        ResetItemTypes();
        ResetPersonTemplates();
        g_GameTexts[0] = savedTexts;
        UiTest::TearDown();
    }

    // Returns the new inventory item so that callers can equip it.
    CItem* Give(uint32_t type, int count) { return hero->inventory.InsertNewChild(-1, type, count, 50); }
    // A profession level and a sword in the main hand give the 488 group with 500, 509 and 501.
    void Warrior() {
        hero->stats.professionLevels[1] = 1;
        hero->equipment[kMainHandSlot] = Give(100, 1);
    }
    // Bow in hand and arrows in the ammo slot; the five bolts stay in the pack. The equipped
    // arrows show as marked: "484[588* 589]".
    void Archer(int arrows) {
        hero->equipment[kMainHandSlot] = Give(150, 1);
        hero->equipment[kAmmoSlot] = Give(588, arrows);
        Give(589, 5);
    }
    // One frame of the menu with these keys gone down (or released, for Escape).
    void Frame(std::initializer_list<uint8_t> down, bool escapeReleased = false) {
        ClearInput();
        MouseAt(0, 700); // away from the menu; unchanged between frames
        g_AttackMenu.lastMouseX = 0;
        g_AttackMenu.lastMouseY = 700;
        for (uint8_t k : down)
            g_KeyState[k] = KEY_WENT_DOWN;
        if (escapeReleased) g_KeyState[kTestKeyEscape] = KEY_RELEASED;
        ++g_WorldFrameCounter;
        g_AttackMenu.Update();
    }
    void MouseFrame(float x, float y, bool click) {
        ClearInput();
        MouseAt(x, y);
        // A click is a release of the first mouse button in that frame.
        g_MouseReleased[0] = click ? 1 : 0;
        ++g_WorldFrameCounter;
        g_AttackMenu.Update();
    }
};

TEST_F(AttackMenuTest, EntriesPerHero) {
    struct Case {
        const char* what;
        std::function<void(AttackMenuTest&)> setup;
        const char* tree;
        // Only when nonzero is its description compared with the reason.
        int described;         // a command whose description is checked; 0 none
        const wchar_t* reason; // its description
    };
    const Case cases[] = {
        {"warrior of level 4", [](AttackMenuTest& t) { t.Warrior(); }, "488[500 509 501] 483 486 485", 0,
         L""},
        {"warrior in the back row",
         [](AttackMenuTest& t) {
             t.Warrior();
             // Back row: the melee attacks stay listed but are disabled, with T541 as the reason.
             t.hero->formationRow = 1;
         },
         "488[500x 509x 501x] 483 486 485", 500, L"T541"},
        {"warrior with empty hands",
         [](AttackMenuTest& t) {
             t.Warrior();
             // Without a weapon the melee attacks are disabled with T540.
             t.hero->equipment[kMainHandSlot] = nullptr;
         },
         "488[500x 509x 501x] 483 486 485", 509, L"T540"},
        {"archer with two arrows", [](AttackMenuTest& t) { t.Archer(2); },
         "489[504 505 506x] 484[588* 589] 483 486 485", 506, L"T587"},
        {"archer short of action points",
         [](AttackMenuTest& t) {
             t.Archer(2);
             // 1 action point is below the cost of 3, so reasons join with ", ": 506 gives "T542,
             // T587", where T587 comes from having only two arrows.
             t.hero->stats.actionPoints = 1;
         },
         "489[504x 505x 506x] 484[588* 589] 483x 486 485", 506, L"T542, T587"},
        {"mage short of mana",
         [](AttackMenuTest& t) {
             t.hero->stats.professionLevels[0] = 1;
             t.Give(440, 3);
             // 5 mana is below the scroll's 10, giving T543.
             t.hero->stats.mana = 5;
         },
         "490[440x] 483 486 485", 440, L"T543"},
        {"mage under a spell lock",
         [](AttackMenuTest& t) {
             t.hero->stats.professionLevels[0] = 1;
             t.Give(440, 3);
             // A running skill timer in slot 1 disables the spell with T547, even at full mana.
             t.hero->stats.skills.timers[1] = 2;
         },
         "490[440x] 483 486 485", 440, L"T547"},
        {"potions at full hits",
         [](AttackMenuTest& t) {
             // At full hits the heal potion is marked with T545. Mana is 3 of 30, so the mana
             // potion stays usable.
             t.Give(7, 2);
             t.Give(11, 1);
             t.hero->stats.mana = 3;
         },
         "487[7* 11] 483 486 485", 7, L"T545"},
        {"runaway only",
         [](AttackMenuTest& t) {
             t.Warrior();
             // Only defend and flee remain.
             g_Battle.runawayOnly = true;
         },
         "486 485", 0, L""},
        {"no escape", [](AttackMenuTest&) { g_Battle.noEscape = true; }, "483 486", 0, L""},
        {"a battle without attacks",
         [](AttackMenuTest& t) {
             t.Warrior();
             t.bystander = std::make_unique<CPerson>();
             t.bystander->templateIndex = 24;
             // With template 24 also in the battle, the attack group is left out.
             g_Battle.battlePersons = {t.hero.get(), t.bystander.get()};
         },
         "483 486 485", 0, L""},
        {"divine attack without the mana",
         [](AttackMenuTest& t) {
             t.Warrior();
             // The flag adds 512, which costs 20 mana; 10 is short, so 512 shows disabled with
             // T543.
             g_GlobalFlags.SetInt(L"divine", L"attack", 1);
             t.hero->stats.mana = 10;
         },
         "488[500 509 501 512x] 483 486 485", 512, L"T543"},
        {"risen creature with its own moves and potions",
         [](AttackMenuTest& t) {
             // The expected tree lists 500 once despite two moves keyed 500, drops 507 whose
             // weight is 0, and has no items group despite the potion.
             t.hero->objectId = 30;
             t.hero->appearState = 2;
             SCombatMove m;
             for (auto [key, weight] : {std::pair{500, 50}, {500, 30}, {507, 0}, {502, 10}}) {
                 m.key = int16_t(key);
                 m.weight = int16_t(weight);
                 t.hero->animSet.moves.push_back(m);
             }
             t.Give(7, 1);
         },
         "488[500 502] 483 486 485", 0, L""},
    };
    for (const Case& c : cases) {
        Fresh();
        c.setup(*this);
        // Built from scratch on each case's fresh hero.
        g_AttackMenu.Build(hero.get());
        EXPECT_EQ(MenuTree(g_AttackMenu), c.tree) << c.what;
        if (c.described) {
            EXPECT_EQ(g_AttackMenu.GetCommandDescription(c.described), c.reason) << c.what;
        }
    }
}

TEST_F(AttackMenuTest, EntryTextsAndLookups) {
    Archer(2);
    g_AttackMenu.Build(hero.get());
    EXPECT_EQ(g_AttackMenu.GetCommandName(588), L"Arrows (2)");
    // An ammunition entry carries the hero's own equipped stack, while defend below carries the
    // catalogue prototype.
    EXPECT_EQ(g_AttackMenu.FindCommand(588)->item, hero->equipment[kAmmoSlot]);
    EXPECT_EQ(g_AttackMenu.GetCommandName(kCmdFlee), L"F_lee");
    EXPECT_EQ(g_AttackMenu.FindCommand(kCmdDefend)->item, CataloguePrototype(kCmdDefend));
    EXPECT_TRUE(g_AttackMenu.IsCommandMarked(588));
    EXPECT_TRUE(g_AttackMenu.IsCommandDisabled(588)); // marked counts as not usable
    EXPECT_FALSE(g_AttackMenu.IsCommandDisabled(504));
    // An unknown command yields an empty name rather than failing.
    EXPECT_EQ(g_AttackMenu.GetCommandName(999), L"");
    g_AttackMenu.SetCommandDescription(504, L"why");
    EXPECT_EQ(g_AttackMenu.GetCommandDescription(504), L"why");

    // No item adds nothing; an empty name takes the item's second name.
    SAttackMenuItem root;
    // With no item, AddChild returns null and the list stays empty.
    EXPECT_EQ(root.AddChild(L"x", nullptr), nullptr);
    EXPECT_TRUE(root.children.empty());
    SAttackMenuItem* e = root.AddChild(L"", CataloguePrototype(kCmdDefend));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, L"_Defend");
    EXPECT_EQ(e->command, kCmdDefend);

    // An empty menu selects nothing.
    g_AttackMenu.Clear();
    // Both lookups report "nothing" (-1 and null) on an empty menu.
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), -1);
    EXPECT_EQ(g_AttackMenu.GetSelectedItem(), nullptr);
    EXPECT_FALSE(g_AttackMenu.IsSelectionDisabled());
}

TEST_F(AttackMenuTest, Hotkeys) {
    struct Case {
        const wchar_t* name;
        const wchar_t* key;
        bool matches;
    };
    // The key matches the letter after an underscore whatever its case; "Fire" has no underscore
    // and does not match "FIRE"; in "a_b_c" the b after the first underscore matches.
    const Case cases[] = {{L"_Defend", L"d", true}, {L"F_lee", L"L", true}, {L"F_lee", L"F", false},
                          {L"Flee_", L"F", true},   {L"", L"F", false},     {L"Fire", L"FIRE", false},
                          {L"a_b_c", L"b", true}};
    for (const Case& c : cases)
        EXPECT_EQ(MatchesHotkey(c.name, c.key), c.matches) << std::string(c.name, c.name + wcslen(c.name));
}

TEST_F(AttackMenuTest, KeysMoveOpenAndConfirm) {
    Warrior();
    Give(7, 1);
    hero->stats.hits = 10;
    g_AttackMenu.Build(hero.get());
    // Top entries in order: attacks, items, formation, defend, flee (indices 0 to 4).
    ASSERT_EQ(MenuTree(g_AttackMenu), "488[500 509 501] 487[7] 483 486 485");

    // Up from index 0 wraps to the last entry, flee; Down then wraps back to the attacks group.
    Frame({kTestKeyUp}); // the first wraps to the last
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), kCmdFlee);
    Frame({kTestKeyDown});
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), kCmdGroupAttacks);
    Frame({kTestKeyReturn}); // a group opens, nothing is taken
    EXPECT_TRUE(g_AttackMenu.subMenuOpen);
    EXPECT_FALSE(g_AttackMenu.IsCommandChosen());
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), 500);
    // Up from the first sub entry wraps to the last, 501.
    Frame({kTestKeyUp});
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), 501);
    Frame({kTestKeyReturn});
    EXPECT_TRUE(g_AttackMenu.IsCommandChosen());
    EXPECT_EQ(g_AttackMenu.GetSelectedItem(), CataloguePrototype(501));
    // IsCommandChosen holds only for the frame in which Return was pressed.
    Frame({}); // a confirmation lasts one frame
    EXPECT_FALSE(g_AttackMenu.IsCommandChosen());

    // The Escape release closes the sub-menu and is consumed: its key state is left at KEY_UP.
    Frame({}, true); // Escape closes the sub-menu
    EXPECT_FALSE(g_AttackMenu.subMenuOpen);
    EXPECT_EQ(g_AttackMenu.selectedSub, -1);
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), kCmdGroupAttacks);
    EXPECT_EQ(g_KeyState[kTestKeyEscape], KEY_UP);

    Frame({kTestKeyRight});
    EXPECT_TRUE(g_AttackMenu.subMenuOpen);
    Frame({kTestKeyLeft});
    EXPECT_FALSE(g_AttackMenu.subMenuOpen);

    // A disabled sub entry is selected but cannot be taken.
    g_AttackMenu.FindCommand(509)->state = kEntryDisabled;
    Frame({kTestKeyRight});
    Frame({kTestKeyDown});
    EXPECT_TRUE(g_AttackMenu.IsSelectionDisabled());
    Frame({kTestKeyReturn});
    EXPECT_FALSE(g_AttackMenu.IsCommandChosen());

    // A marked sub entry neither.
    Frame({kTestKeyLeft});
    Frame({kTestKeyDown});
    Frame({kTestKeyRight});
    g_AttackMenu.FindCommand(7)->state = kEntryMarked;
    EXPECT_TRUE(g_AttackMenu.IsSelectionMarked());
    Frame({kTestKeyReturn});
    EXPECT_FALSE(g_AttackMenu.IsCommandChosen());

    // A second update within the same world frame takes no input again.
    Frame({kTestKeyLeft});
    Frame({kTestKeyDown});
    const int selectedNow = g_AttackMenu.selected;
    g_AttackMenu.Update();
    EXPECT_EQ(g_AttackMenu.selected, selectedNow);

    // An inactive menu takes no input.
    Frame({kTestKeyUp});
    Frame({kTestKeyRight});
    ASSERT_TRUE(g_AttackMenu.subMenuOpen);
    g_AttackMenu.active = false;
    Frame({kTestKeyLeft});
    EXPECT_TRUE(g_AttackMenu.subMenuOpen);
}

// A window that stops the world over the battle (the in-game options, the options window it opens, the
// load/save window) keeps the keys to itself: the interface pass of the world frame asks the menu for its
// input every frame, and the menu waits while the window shows.
TEST_F(AttackMenuTest, AWindowThatStopsTheWorldOverTheMenuKeepsItsKeys) {
    Warrior();
    // Goes through RenderInterface instead of calling Update directly, so whether the menu gets
    // its input is decided there.
    const auto interfaceFrame = [](uint8_t key) {
        ClearInput();
        MouseAt(0, 700);
        g_AttackMenu.lastMouseX = 0;
        g_AttackMenu.lastMouseY = 700;
        g_KeyState[key] = KEY_WENT_DOWN;
        ++g_WorldFrameCounter;
        RenderInterface();
    };
    for (CUI_Window* window :
         std::initializer_list<CUI_Window*>{&g_InGameOptions, &g_Options, &g_LoadSaveMenu}) {
        SCOPED_TRACE(plat::WideToUtf8(window->GetTypeName()));
        g_AttackMenu.Build(hero.get());
        // The attacks group, selected when the menu is built.
        const int32_t first = g_AttackMenu.GetSelectedCommand();
        window->visible = true;
        interfaceFrame(kTestKeyDown);
        // A would select and open "_Attacks" if the menu took the key.
        interfaceFrame(kTestKeyA); // the hotkey of the attacks group
        EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), first);
        EXPECT_FALSE(g_AttackMenu.subMenuOpen);
        EXPECT_FALSE(g_AttackMenu.IsCommandChosen());
        window->visible = false;
        interfaceFrame(kTestKeyDown);
        // Once the window is hidden, the same Down moves the selection.
        EXPECT_NE(g_AttackMenu.GetSelectedCommand(), first);
    }
}

TEST_F(AttackMenuTest, HotkeySelectsAGroupAndOpensIt) {
    Warrior();
    Give(7, 1);
    Give(11, 1);
    hero->stats.hits = 10;
    hero->stats.mana = 10;
    // Gives the potions hotkeys H and A. A is also the hotkey of "_Attacks".
    g_ItemDefs[7].name = L"_Heal (%d)";
    g_ItemDefs[11].name = L"_Ale (%d)";
    g_AttackMenu.Build(hero.get());
    Frame({kTestKeyI});
    EXPECT_EQ(g_AttackMenu.selected, 1);
    EXPECT_TRUE(g_AttackMenu.subMenuOpen);
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), 7);
    EXPECT_EQ(g_KeyState[kTestKeyI], KEY_UP);
    EXPECT_FALSE(g_AttackMenu.IsCommandChosen());
    // Within the open sub-menu the search starts after the selected entry.
    Frame({kTestKeyA});
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), 11);
    EXPECT_TRUE(g_AttackMenu.subMenuOpen);

    // A disabled top entry is skipped by its hotkey: flee is the only "L".
    Frame({kTestKeyLeft});
    g_AttackMenu.FindCommand(kCmdFlee)->state = kEntryDisabled;
    // With flee disabled no entry answers to L, so the selection stays and the key is left
    // unconsumed at KEY_WENT_DOWN.
    Frame({kTestKeyL});
    EXPECT_EQ(g_AttackMenu.selected, 1);
    EXPECT_EQ(g_KeyState[kTestKeyL], KEY_WENT_DOWN);
    // A usable one is taken at once: it has no sub-menu.
    g_AttackMenu.FindCommand(kCmdFlee)->state = kEntryUsable;
    // Flee has no sub-menu, so its hotkey takes it as the command at once.
    Frame({kTestKeyL});
    EXPECT_TRUE(g_AttackMenu.IsCommandChosen());
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), kCmdFlee);
}

TEST_F(AttackMenuTest, HitTestRectangles) {
    Warrior();
    Give(7, 1);
    g_AttackMenu.Build(hero.get()); // 5 top entries; group 1 (items) has one child
    struct Case {
        float x, y;
        bool subOpen;
        int top, sub;
    };
    // Top entries span x 300 to 527 and 36 rows each from y 10, right and bottom edges excluded: y
    // 46 is row 1 and y 190 is past the fifth row. Sub entries span x 527 to 754 from the selected
    // row's top, here y 46 to 82.
    const Case cases[] = {
        {300, 10, false, 0, -1},  {526.9f, 45.9f, false, 0, -1}, {300, 46, false, 1, -1},
        {400, 189, false, 4, -1}, {400, 190, false, -1, -1},     {299, 20, false, -1, -1},
        {530, 50, false, -1, -1}, {530, 50, true, 1, 0},         {753.9f, 81.9f, true, 1, 0},
        {754, 50, true, -1, -1},  {530, 82, true, -1, -1},       {400, 120, true, 3, -1},
    };
    for (const Case& c : cases) {
        // Keeps the sub rectangles hanging from row 1 in every case.
        g_AttackMenu.selected = 1;
        g_AttackMenu.subMenuOpen = c.subOpen;
        // 99 shows that HitTest writes -1 to both outputs on a miss.
        int top = 99, sub = 99;
        EXPECT_EQ(g_AttackMenu.HitTest(c.x, c.y, top, sub), c.top >= 0) << c.x << "," << c.y;
        EXPECT_EQ(top, c.top) << c.x << "," << c.y;
        EXPECT_EQ(sub, c.sub) << c.x << "," << c.y;
    }
}

TEST_F(AttackMenuTest, MouseSelectsAndClicksConfirm) {
    Warrior();
    Give(7, 1);
    g_AttackMenu.Build(hero.get()); // hits are full: the potion is marked
    // y 123 lies in row 3, which is defend.
    MouseFrame(400, 10 + 36 * 3 + 5, false);
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), kCmdDefend);
    EXPECT_FALSE(g_AttackMenu.IsCommandChosen());

    // y 51 is row 1, the items group. The click opens it and clears g_MouseReleased[0].
    MouseFrame(400, 10 + 36 + 5, true); // a click on a group opens it and is consumed
    EXPECT_TRUE(g_AttackMenu.subMenuOpen);
    EXPECT_EQ(g_MouseReleased[0], 0);
    EXPECT_FALSE(g_AttackMenu.IsCommandChosen());

    // x 600 is in the sub column, row 1, so sub entry 0, the potion: selected, but not taken
    // because it is marked.
    MouseFrame(600, 10 + 36 + 5, true); // the marked potion: selected, not taken
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), 7);
    EXPECT_FALSE(g_AttackMenu.IsCommandChosen());

    hero->stats.hits = 5;
    g_AttackMenu.FindCommand(7)->state = kEntryUsable;
    // Now usable, the click takes it, and the selected item is the hero's inventory stack.
    MouseFrame(600, 10 + 36 + 6, true);
    EXPECT_TRUE(g_AttackMenu.IsCommandChosen());
    EXPECT_EQ(g_AttackMenu.GetSelectedItem(), hero->inventory.FindType(7));

    // Leaving the entries selects nothing.
    MouseFrame(100, 600, false);
    EXPECT_EQ(g_AttackMenu.GetSelectedCommand(), -1);
}

TEST_F(AttackMenuTest, DrawsEntriesAtTheirPlaces) {
    Gui("MenuButton.gui", ReadDemoLayout("MenuButton.gui"));
    Gui("BattleIcons.gui", ReadDemoLayout("BattleIcons.gui"));
    Picture("ui_menubutton.tga", 256, 128);
    Picture("ui_battleicons.tga", 512, 64);
    // Load returns 0 once both layouts and both pictures exist.
    ASSERT_EQ(g_AttackMenu.Load(300, 10), 0);
    Warrior();
    Give(7, 1);
    g_AttackMenu.Build(hero.get());
    g_AttackMenu.selected = 0;
    g_AttackMenu.subMenuOpen = true;
    g_AttackMenu.selectedSub = 2;
    g_AttackMenu.active = true;
    dev->ClearRecording();
    g_AttackMenu.Render();

    // Entry looks: every quad stretched over 227 x 36; the released look is the top of the sheet.
    std::vector<Quad> looks;
    for (const Quad& q : Quads())
        if (std::abs(q.right - q.left - 227) < 0.01f && std::abs(q.bottom - q.top - 36) < 0.01f)
            looks.push_back(q);
    // 5 top entries and 3 sub entries released, then the selected top and sub entry pressed.
    ASSERT_EQ(looks.size(), 10u);
    for (int i = 0; i < 5; ++i) {
        // Released top entries stack from y 10 in 36-pixel rows at x 300, using the top of the
        // sheet (v0 below 0.1).
        EXPECT_FLOAT_EQ(looks[size_t(i)].left, 300);
        EXPECT_FLOAT_EQ(looks[size_t(i)].top, 10 + 36.0f * i);
        EXPECT_LT(looks[size_t(i)].v0, 0.1f);
    }
    for (int j = 0; j < 3; ++j) {
        // With row 0 selected, the sub entries start at y 10 in the column at x 527.
        EXPECT_FLOAT_EQ(looks[size_t(5 + j)].left, 527);
        EXPECT_FLOAT_EQ(looks[size_t(5 + j)].top, 10 + 36.0f * j);
    }
    // looks[8] is the pressed selected top entry, from lower in the sheet; looks[9] is the
    // selected sub entry 2 at y 82.
    EXPECT_FLOAT_EQ(looks[8].top, 10);
    EXPECT_GT(looks[8].v0, 0.3f); // pressed
    EXPECT_FLOAT_EQ(looks[9].left, 527);
    EXPECT_FLOAT_EQ(looks[9].top, 10 + 36 * 2);

    // Asking to flee draws nothing; an inactive menu draws no entries.
    g_Battle.state = BATTLE_ASKFLEE;
    dev->ClearRecording();
    g_AttackMenu.Render();
    // While flee is being asked, no draw call at all is made.
    EXPECT_TRUE(dev->Draws().empty());
    g_Battle.state = BATTLE_SELECTCOMMAND;
    g_AttackMenu.active = false;
    dev->ClearRecording();
    g_AttackMenu.Render();
    // Inactive, the menu may still draw, but no quads.
    EXPECT_TRUE(Quads().empty());
}

TEST_F(AttackMenuTest, MissingLayoutIsReported) {
    // No layouts or pictures were given here, so Load reports a nonzero error.
    EXPECT_NE(g_AttackMenu.Load(300, 10), 0);
}

} // namespace
