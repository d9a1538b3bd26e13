// The load/save window's list and names, the options window's key table and sliders, and the camp
// window handing a rest to the clock, with the demo's layouts.
#include "UiFixture.h"
#include "engine/core/TextTable.h"
#include "game/core/BattleStatus.h"
#include "game/core/Globals.h"
#include "game/persons/Person.h"
#include "game/shell/Game.h"
#include "game/ui/UI_CampMenu.h"
#include "game/ui/UI_InGameOptions.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_MessageBox.h"
#include "game/ui/UI_OptionsMenu.h"
#include "game/world/GameTime.h"
#include "game/world/Scene.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace uitest;

namespace {

// Sets a file's last write to a moment in seconds since 1970 (UTC).
void SetFileTime(const std::string& path, long seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

class OptionWindowsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Picture("ui_base.tga", 256, 256);
        g_Game.pendingSave.clear();
    }
    void TearDown() override {
        g_Game.pendingSave.clear();
        g_MessageBox.Hide(true);
        g_MessageBox.result = kAnswerNone;
        UiTest::TearDown();
    }
    // One frame with a click at a design-space point, given to one window.
    static void ClickAt(CUI_Window& w, float x, float y) {
        MouseAt(x, y);
        Click(true);
        w.Update();
        Click(false);
    }
    static void ClickButton(CUI_Window& w, const CUI_Button& b) { ClickAt(w, b.x + 4, b.y + 4); }
};

// ---- the load/save window ----------------------------------------------------------------------------

TEST_F(OptionWindowsTest, SaveListIsNewestFirstWithUtcDates) {
    dir.Mkdir("saves");
    const std::string saves = dir.Path() + "/saves/";
    dir.Write("saves/a.save", "x");
    dir.Write("saves/b.save", "x");
    dir.Write("saves/x.SAVE", "x");
    dir.Write("saves/notes.txt", "x");
    dir.Mkdir("saves/y.save");                 // a folder, not a save
    SetFileTime(saves + "a.save", 1141394709); // 03.03.2006 14:05:09 UTC
    SetFileTime(saves + "b.save", 1141394709 + 3600);
    SetFileTime(saves + "x.SAVE", 1000000000);

    const std::vector<SSaveEntry> list = ListSaveGames(g_strSavesDir);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, L"b");
    EXPECT_EQ(list[1].name, L"a");
    EXPECT_EQ(list[1].dateText, L"03.03.2006 14:05:09");
    EXPECT_EQ(list[2].name, L"x");
    EXPECT_EQ(list[2].dateText, L"09.09.2001 01:46:40");

    std::vector<SSaveEntry> same = {{L"p", L"", 5}, {L"q", L"", 9}, {L"r", L"", 5}};
    SortSavesByTime(same);
    EXPECT_EQ(same[0].name, L"q");
    EXPECT_TRUE(ListSaveGames(L"..\\no such folder\\").empty());
}

TEST_F(OptionWindowsTest, SaveNamesAreCheckedWhereThePathIsBuilt) {
    struct Case {
        const wchar_t* name;
        bool usable;
    };
    const Case cases[] = {
        {L"Chapter 2", true},  {L"a.b", true},          {L"", false},     {L"..", false},
        {L"../evil", false},   {L"a/b", false},         {L"a\\b", false}, {L"c:x", false},
        {L"<new save>", true}, {L"line\nbreak", false},
    };
    for (const Case& c : cases) {
        const std::wstring path = CUI_LoadSaveMenu::PathForName(c.name);
        EXPECT_EQ(!path.empty(), c.usable) << plat::WideToUtf8(c.name);
        if (c.usable) {
            EXPECT_EQ(path, g_strSavesDir + c.name + L".save");
        }
    }
}

class LoadSaveWindowTest : public OptionWindowsTest {
protected:
    void SetUp() override {
        OptionWindowsTest::SetUp();
        const std::string layout = ReadDemoLayout("LoadSaveMenu.gui");
        ASSERT_FALSE(layout.empty());
        Gui("LoadSaveMenu.gui", layout);
        Picture("ui_loadsave.tga", 1024, 1024);
        // The name box types in the game's font for this screen: what fits in the box is what it takes.
        fontBefore = g_hFont25;
        g_hFont25 = plat::font::CreateFont(
            plat::font::FontDesc{L"DejaVu Sans", ScaledFontHeight(25, g_ScreenHeight)});
        ASSERT_EQ(g_LoadSaveMenu.Load(), 0);
        dir.Mkdir("saves");
        for (int i = 0; i < 8; ++i) {
            const std::string name = "saves/s" + std::to_string(i) + ".save";
            dir.Write(name, "x");
            SetFileTime(dir.Path() + "/" + name, 1000000000 + i * 60); // s7 newest
        }
    }
    void TearDown() override {
        g_LoadSaveMenu.Hide(true);
        g_LoadSaveMenu.listTexture.Release();
        g_LoadSaveMenu.nameBox.textTexture.Release();
        g_LoadSaveMenu.cancelButton.caption.reset();
        g_LoadSaveMenu.actionButton.caption.reset();
        g_hFont25 = fontBefore;
        OptionWindowsTest::TearDown();
    }
    plat::font::FontPtr fontBefore;
    static void Key(int code) {
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        g_KeyState[code] = KEY_WENT_DOWN;
        g_LoadSaveMenu.Update();
        g_KeyState[code] = KEY_UP;
    }
    // One frame of the window, its drawing included: the shell's key queue holds what was typed, and a
    // key went down or none (0).
    static void Frame(std::vector<uint32_t> typed, int key) {
        g_KeyQueue = std::move(typed);
        if (key) g_KeyState[key] = KEY_WENT_DOWN;
        g_LoadSaveMenu.Update();
        g_LoadSaveMenu.Render();
        g_KeyQueue.clear();
        if (key) g_KeyState[key] = KEY_UP;
    }
    static constexpr int kReturn = 0x1C, kDown = 0xD0;
    // Down until the row of a listed name is selected (the name box then stands on it).
    static void SelectRow(const std::wstring& name) {
        for (size_t i = 0; i < g_LoadSaveMenu.entries.size(); ++i) {
            if (g_LoadSaveMenu.entries[size_t(g_LoadSaveMenu.selected)].name == name) break;
            Frame({}, kDown);
        }
        ASSERT_EQ(g_LoadSaveMenu.entries[size_t(g_LoadSaveMenu.selected)].name, name);
    }
};

TEST_F(LoadSaveWindowTest, KeysMoveTheSelectionAndScrollAtTheSixthRow) {
    g_LoadSaveMenu.OpenLoad();
    ASSERT_EQ(g_LoadSaveMenu.entries.size(), 8u);
    EXPECT_EQ(g_LoadSaveMenu.entries[0].name, L"s7");
    EXPECT_EQ(g_LoadSaveMenu.selected, 0);
    for (int i = 0; i < 5; ++i)
        Key(0xD0);
    EXPECT_EQ(g_LoadSaveMenu.selected, 5);
    EXPECT_EQ(g_LoadSaveMenu.firstVisible, 0);
    Key(0xD0); // the sixth visible row: the list scrolls by one
    EXPECT_EQ(g_LoadSaveMenu.selected, 6);
    EXPECT_EQ(g_LoadSaveMenu.firstVisible, 1);
    Key(0xD0);
    Key(0xD0); // the last row stays
    EXPECT_EQ(g_LoadSaveMenu.selected, 7);
    EXPECT_EQ(g_LoadSaveMenu.firstVisible, 2);

    // A click below the six visible rows selects nothing; a click on a row selects it.
    const SRectI& list = g_LoadSaveMenu.listRect;
    ClickAt(g_LoadSaveMenu, float(list.left + 5), float(list.top + 6 * 56 + 10));
    EXPECT_EQ(g_LoadSaveMenu.selected, 7);
    ClickAt(g_LoadSaveMenu, float(list.left + 5), float(list.top + 10));
    g_MouseWentDown[0] = 1;
    g_LoadSaveMenu.Update();
    g_MouseWentDown[0] = 0;
    EXPECT_EQ(g_LoadSaveMenu.selected, 2);
}

TEST_F(LoadSaveWindowTest, SaveModeQueuesTypedNamesAndAsksBeforeOverwriting) {
    g_LoadSaveMenu.OpenSave();
    ASSERT_EQ(g_LoadSaveMenu.entries.size(), 9u);
    EXPECT_EQ(g_LoadSaveMenu.entries[0].fileTime, 0); // the new-save row
    g_LoadSaveMenu.Update();
    g_LoadSaveMenu.Render(); // the frame's drawing takes the list's change
    EXPECT_FALSE(g_LoadSaveMenu.nameBox.hidden);
    EXPECT_EQ(g_LoadSaveMenu.nameBox.GetText(), GameText(589));
    EXPECT_TRUE(g_LoadSaveMenu.nameBox.focused);

    // A name from outside the box's filter never becomes a path outside the folder.
    g_LoadSaveMenu.nameBox.SetText(L"..\\..\\bin\\game");
    g_LoadSaveMenu.nameBox.entered = true;
    g_LoadSaveMenu.Update();
    EXPECT_TRUE(g_Game.pendingSave.empty());
    EXPECT_TRUE(g_LoadSaveMenu.IsVisible());
    g_LoadSaveMenu.nameBox.SetText(L"\r\n");
    g_LoadSaveMenu.nameBox.entered = true;
    g_LoadSaveMenu.Update();
    EXPECT_TRUE(g_Game.pendingSave.empty());

    // An existing name asks; No writes nothing and keeps the window, Yes queues and closes.
    g_LoadSaveMenu.nameBox.SetText(L"s3");
    g_LoadSaveMenu.nameBox.entered = true;
    g_LoadSaveMenu.Update();
    EXPECT_TRUE(g_MessageBox.IsVisible());
    EXPECT_TRUE(g_Game.pendingSave.empty());
    g_MessageBox.Hide(true);
    g_MessageBox.result = kAnswerNo;
    g_LoadSaveMenu.Update();
    EXPECT_TRUE(g_Game.pendingSave.empty());
    EXPECT_TRUE(g_LoadSaveMenu.IsVisible());
    g_LoadSaveMenu.nameBox.SetText(L"s3");
    g_LoadSaveMenu.nameBox.entered = true;
    g_LoadSaveMenu.Update();
    g_MessageBox.Hide(true);
    g_MessageBox.result = kAnswerYes;
    g_LoadSaveMenu.Update();
    EXPECT_EQ(g_Game.pendingSave, g_strSavesDir + L"s3.save");
    EXPECT_FALSE(g_LoadSaveMenu.IsVisible());

    // The newest save is never the new-save row, whichever mode the window was last opened in.
    std::wstring newest;
    ASSERT_TRUE(g_LoadSaveMenu.GetNewestSave(newest));
    EXPECT_EQ(newest, L"s7");

    // A new name is queued at once.
    g_Game.pendingSave.clear();
    g_LoadSaveMenu.OpenSave();
    g_LoadSaveMenu.Update();
    g_LoadSaveMenu.Render();
    g_LoadSaveMenu.nameBox.SetText(L"Fresh");
    ClickButton(g_LoadSaveMenu, g_LoadSaveMenu.actionButton);
    EXPECT_EQ(g_Game.pendingSave, g_strSavesDir + L"Fresh.save");
    EXPECT_FALSE(g_LoadSaveMenu.IsVisible());
}

// Every name the box takes is a save name: typed over the new-save row and entered with Return, it is
// queued under a file name of its own, and the list shows the file by the name as typed.
TEST_F(LoadSaveWindowTest, EveryNameTheBoxTakesIsSavedUnderThatName) {
    for (const std::wstring name : {L"Save [1]", L"a+b=c", L" starts with a blank", L"{x}<y>(z)_-", L"9 "}) {
        const std::string shown = plat::WideToUtf8(name);
        g_Game.pendingSave.clear();
        g_LoadSaveMenu.OpenSave();
        Frame({}, 0); // the name box on the new-save row, "New save" in it
        std::vector<uint32_t> keys(g_LoadSaveMenu.nameBox.GetText().size(), 8); // Backspace
        keys.insert(keys.end(), name.begin(), name.end());
        Frame(keys, 0);
        ASSERT_EQ(g_LoadSaveMenu.nameBox.GetText(), name) << shown;
        Frame({}, kReturn);
        const std::wstring path = g_strSavesDir + name + L".save";
        EXPECT_EQ(g_Game.pendingSave, path) << shown;
        EXPECT_FALSE(g_LoadSaveMenu.IsVisible()) << shown;
        EXPECT_FALSE(g_MessageBox.IsVisible()) << shown;

        ASSERT_TRUE(plat::fs::WriteFileAtomic(path, "x", 1)) << shown;
        const std::vector<SSaveEntry> list = ListSaveGames(g_strSavesDir);
        EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const SSaveEntry& e) {
            return e.name == name;
        })) << shown;
    }
    // Names are looked up without regard to case: one that differs from a listed save only in case names
    // the same file, and the window asks before overwriting it.
    g_Game.pendingSave.clear();
    g_LoadSaveMenu.OpenSave();
    Frame({}, 0);
    std::vector<uint32_t> keys(g_LoadSaveMenu.nameBox.GetText().size(), 8);
    for (const wchar_t c : std::wstring(L"SAVE [1]"))
        keys.push_back(c);
    Frame(keys, kReturn);
    EXPECT_TRUE(g_MessageBox.IsVisible());
    EXPECT_EQ(g_MessageBox.mode, kModeYesNo);
    EXPECT_TRUE(g_Game.pendingSave.empty());
    g_MessageBox.Hide(true);
    g_MessageBox.result = kAnswerNo;
    Frame({}, 0);
    EXPECT_TRUE(g_LoadSaveMenu.pendingSaveName.empty());
}

// A listed file whose name cannot be a save file (a hidden file, a control character) is refused in the
// message box with its OK button, the window staying open with the name in the box; loading it is
// refused the same way.
TEST_F(LoadSaveWindowTest, ANameThatCannotBeASaveIsRefusedAloud) {
    Gui("MessageBox.gui", ReadDemoLayout("MessageBox.gui"));
    for (const std::string file : {".odd", "tab\there"}) {
        dir.Write("saves/" + file + ".save", "x");
        const std::wstring name = plat::Utf8ToWide(file);
        for (const bool save : {true, false}) {
            save ? g_LoadSaveMenu.OpenSave() : g_LoadSaveMenu.OpenLoad();
            Frame({}, 0);
            SelectRow(name);
            if (save) {
                ASSERT_EQ(g_LoadSaveMenu.nameBox.GetText(), name) << file;
            }
            Frame({}, kReturn);
            EXPECT_TRUE(g_MessageBox.IsVisible()) << file << (save ? " saved" : " loaded");
            EXPECT_EQ(g_MessageBox.mode, kModeOk) << file;
            EXPECT_TRUE(g_LoadSaveMenu.IsVisible()) << file;
            EXPECT_TRUE(g_Game.pendingSave.empty()) << file;
            // OK closes the box; the window goes on with the name as it was.
            g_MessageBox.Hide(true);
            Frame({}, 0);
            EXPECT_TRUE(g_LoadSaveMenu.IsVisible()) << file;
            if (save) {
                EXPECT_EQ(g_LoadSaveMenu.nameBox.GetText(), name) << file;
            }
            g_LoadSaveMenu.Hide(true);
        }
        std::remove((dir.Path() + "/saves/" + file + ".save").c_str());
    }
}

// ---- the options window ------------------------------------------------------------------------------

TEST_F(OptionWindowsTest, BindingAUsedKeyMovesIt) {
    SetDefaultKeyBindings();
    SKeyBindings b = g_KeyBindings;
    const uint8_t jKey = 0x24;
    b.keys[KA_OpenJournal][0] = jKey;
    b.keys[KA_Run][1] = jKey;
    // Row 9 is the quests key; its second key becomes J, taken from the journal and run.
    AssignKeyToCell(b, 9, 2, jKey);
    EXPECT_EQ(b.keys[KA_OpenQuests][1], jKey);
    EXPECT_EQ(b.keys[KA_OpenJournal][0], kUnboundKey);
    EXPECT_EQ(b.keys[KA_Run][1], kUnboundKey);
    int bound = 0;
    for (const auto& action : b.keys)
        for (uint8_t k : action)
            bound += k == jKey;
    EXPECT_EQ(bound, 1);

    // The name column only takes the key away; Escape is never bound.
    AssignKeyToCell(b, 0, 0, jKey);
    EXPECT_EQ(b.keys[KA_OpenQuests][1], kUnboundKey);
    const SKeyBindings before = b;
    AssignKeyToCell(b, 0, 1, 0x01);
    EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
    EXPECT_EQ(KeyTableAction(0), KA_MoveUp);
    EXPECT_EQ(KeyTableAction(14), KA_OpenInventory);
}

TEST_F(OptionWindowsTest, SlidersMapTheMouseAndTheDifficultySteps) {
    const SRectI track{75, 150, 325, 165};
    EXPECT_FLOAT_EQ(SliderValueFromMouse(track, 0), 0.0f); // clamped left of the track
    EXPECT_FLOAT_EQ(SliderValueFromMouse(track, 200), 0.5f);
    EXPECT_FLOAT_EQ(SliderValueFromMouse(track, 900), 1.0f);
    EXPECT_EQ(GetSliderKnobRect(track, 0.0f).left, 82);
    EXPECT_EQ(GetSliderKnobRect(track, 1.0f).right, 325 - 7);
    const std::pair<float, int> steps[] = {{0.0f, 0},  {0.24f, 0}, {0.25f, 1},
                                           {0.75f, 1}, {0.76f, 2}, {1.0f, 2}};
    for (const auto& [value, step] : steps)
        EXPECT_EQ(DifficultyFromSlider(value), step) << value;
}

// ---- the camp window ---------------------------------------------------------------------------------

class CampWindowTest : public OptionWindowsTest {
protected:
    void SetUp() override {
        OptionWindowsTest::SetUp();
        const std::string layout = ReadDemoLayout("Camp.gui");
        ASSERT_FALSE(layout.empty());
        Gui("Camp.gui", layout);
        Picture("ui_camp.tga", 512, 512);
        ASSERT_EQ(g_Camp.Load(351, 263), 0);
        g_GameTime = CGameTime();
        g_GameTime.NewGame();
        g_Party.clear();
        hero.stats.hits = 50;
        hero.stats.maxHits = 80;
        hero.stats.food = hero.stats.drink = 100;
        g_Party.push_back(&hero);
        g_Camp.days = g_Camp.hours = 0;
        g_Camp.Show(true);
    }
    void TearDown() override {
        g_Camp.Hide(true);
        g_Party.clear();
        g_GameTime.NewGame();
        g_ClockFrameTime = 0.0f;
        OptionWindowsTest::TearDown();
    }
    CPerson hero;
};

TEST_F(CampWindowTest, ArrowsWrapAndClamp) {
    struct Case {
        int days, hours, wantDays, wantHours;
    };
    const Case cases[] = {{0, 24, 1, 0}, {0, -1, 0, 23}, {3, -1, 3, 23},
                          {10, 5, 9, 5}, {9, 24, 9, 0},  {-1, 2, 0, 2}};
    for (const Case& c : cases) {
        int d = c.days, h = c.hours;
        CUI_Camp::NormaliseRest(d, h);
        EXPECT_EQ(d, c.wantDays) << c.days << " " << c.hours;
        EXPECT_EQ(h, c.wantHours) << c.days << " " << c.hours;
    }
    g_Camp.hours = 23;
    ClickButton(g_Camp, g_Camp.hourUp);
    EXPECT_EQ(g_Camp.days, 1);
    EXPECT_EQ(g_Camp.hours, 0);
    ClickButton(g_Camp, g_Camp.hourDown);
    EXPECT_EQ(g_Camp.days, 1);
    EXPECT_EQ(g_Camp.hours, 23);
}

TEST_F(CampWindowTest, RestingAdvancesTheClock) {
    g_GameTime.hour = 10;
    g_GameTime.minute = 0;
    g_GameTime.seconds = 0.0f;
    // The dawn preset, then a hand change: the preset is dropped.
    ClickButton(g_Camp, g_Camp.presetMarks[0]);
    EXPECT_EQ(g_Camp.preset, 1);
    EXPECT_EQ(g_Camp.days, 0);
    EXPECT_EQ(g_Camp.hours, 19); // 10:00 to 5:45
    ClickButton(g_Camp, g_Camp.dayUp);
    EXPECT_EQ(g_Camp.preset, 0);
    ClickButton(g_Camp, g_Camp.hourDown);
    ClickButton(g_Camp, g_Camp.hourDown);
    EXPECT_EQ(g_Camp.days, 1);
    EXPECT_EQ(g_Camp.hours, 17);

    const int32_t dayBefore = g_GameTime.day;
    ClickButton(g_Camp, g_Camp.ok);
    EXPECT_FALSE(g_Camp.IsVisible());
    EXPECT_EQ(g_Camp.days, 0);
    EXPECT_EQ(g_Camp.hours, 0);
    ASSERT_TRUE(g_GameTime.resting);
    g_FrameTime = 0.0f;
    g_ClockFrameTime = 0.2f;
    for (int ticks = 0; g_GameTime.resting && ticks < 60; ++ticks)
        g_GameTime.Tick();
    EXPECT_FALSE(g_GameTime.resting);
    // One day and 17 hours from 10:00: 3:00 two days on.
    EXPECT_EQ(g_GameTime.day, dayBefore + 2);
    EXPECT_EQ(g_GameTime.hour, 3);
    EXPECT_EQ(hero.stats.hits, 80); // 41 hours of rest healed the hero
}

// ---- the in-game options menu ------------------------------------------------------------------------

class InGameOptionsTest : public OptionWindowsTest {
protected:
    void SetUp() override {
        OptionWindowsTest::SetUp();
        const std::string layout = ReadDemoLayout("InGameOptions.gui");
        ASSERT_FALSE(layout.empty());
        Gui("InGameOptions.gui", layout);
        Gui("LoadSaveMenu.gui", ReadDemoLayout("LoadSaveMenu.gui"));
        Picture("ui_ingameoptions.tga", 512, 512);
        ASSERT_EQ(g_InGameOptions.Load(), 0);
        ASSERT_EQ(g_LoadSaveMenu.Load(), 0);
        g_InGameOptions.Show(true);
        SetGameState(GS_WORLD);
    }
    void TearDown() override {
        g_pBattleStatus->state = 0;
        g_InGameOptions.Hide(true);
        g_LoadSaveMenu.Hide(true);
        g_LoadSaveMenu.listTexture.Release();
        g_LoadSaveMenu.nameBox.textTexture.Release();
        OptionWindowsTest::TearDown();
    }
};

TEST_F(InGameOptionsTest, EntriesActAndExitAsksFirst) {
    // In a battle Load and Save neither highlight nor react.
    g_pBattleStatus->state = 2;
    ClickButton(g_InGameOptions, g_InGameOptions.saveEntry);
    EXPECT_EQ(g_InGameOptions.saveEntry.state, kButtonIdle);
    EXPECT_TRUE(g_InGameOptions.IsVisible());
    EXPECT_FALSE(g_LoadSaveMenu.IsVisible());
    g_pBattleStatus->state = 0;
    ClickButton(g_InGameOptions, g_InGameOptions.saveEntry);
    EXPECT_FALSE(g_InGameOptions.IsVisible());
    EXPECT_TRUE(g_LoadSaveMenu.IsVisible());
    EXPECT_FALSE(g_LoadSaveMenu.loadMode);
    g_LoadSaveMenu.Hide(true);
    // A damaged save is not reported as loaded: the message box says so, and once it is answered the
    // window is still there on its list for another choice.
    dir.Mkdir("saves");
    dir.Write("saves/broken.save", "not a save");
    g_LoadSaveMenu.OpenLoad();
    ASSERT_EQ(g_LoadSaveMenu.entries.size(), 1u);
    g_Game.messageText.clear();
    ClickButton(g_LoadSaveMenu, g_LoadSaveMenu.actionButton);
    EXPECT_TRUE(g_LoadSaveMenu.IsVisible());
    EXPECT_TRUE(g_MessageBox.IsVisible());
    EXPECT_EQ(g_MessageBox.mode, kModeOk);
    EXPECT_TRUE(g_Game.messageText.empty()) << "announced: " << plat::WideToUtf8(g_Game.messageText);
    EXPECT_EQ(GetGameState(), GS_WORLD);
    g_KeyState[0x01] = KEY_RELEASED; // Escape answers OK
    g_MessageBox.Update();
    g_KeyState[0x01] = KEY_UP;
    EXPECT_FALSE(g_MessageBox.IsVisible());
    EXPECT_EQ(g_MessageBox.result, kAnswerNone) << "the answer to a notice is not left for another reader";
    g_LoadSaveMenu.Update();
    EXPECT_TRUE(g_LoadSaveMenu.IsVisible());
    EXPECT_EQ(g_LoadSaveMenu.entries.size(), 1u);
    EXPECT_EQ(g_LoadSaveMenu.selected, 0);
    g_LoadSaveMenu.Hide(true);

    // Exit, then No: the game goes on with the menu open; Exit, then Yes: back to the main menu.
    g_InGameOptions.Show(true);
    ClickButton(g_InGameOptions, g_InGameOptions.exitEntry);
    EXPECT_TRUE(g_MessageBox.IsVisible());
    g_MessageBox.Hide(true);
    g_MessageBox.result = kAnswerNo;
    g_InGameOptions.Update();
    EXPECT_TRUE(g_InGameOptions.IsVisible());
    EXPECT_EQ(GetGameState(), GS_WORLD);
    ClickButton(g_InGameOptions, g_InGameOptions.exitEntry);
    g_MessageBox.result = kAnswerYes;
    g_InGameOptions.Update();
    EXPECT_FALSE(g_InGameOptions.IsVisible());
    EXPECT_FALSE(g_MessageBox.IsVisible());
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);
}

} // namespace
