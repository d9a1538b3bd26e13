#include "game/shell/WorldFrame.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "game/battle/Battle.h"
#include "game/core/Settings.h"
#include "game/shell/CentreMessage.h"
#include "game/shell/Game.h"
#include "game/shell/SaveGame.h"
#include "game/ui/UI_InGameOptions.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_MessageBox.h"
#include "game/ui/UI_OptionsMenu.h"
#include "game/ui/UI_QuestMenu.h"
#include "game/ui/UI_Window.h"
#include "game/world/GameTime.h"
#include "game/world/WorldFixture.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The phases a message passes through, one letter per frame: i fade-in, h hold, o fade-out, - none.
std::string RunMessage(SCentreMessage& m, std::wstring& shown, int& flag, int frames, float frameMs,
                       std::vector<int>* alphas = nullptr, int cancelAt = -1) {
    std::string phases;
    for (int i = 0; i < frames; ++i) {
        const int alpha = StepCentreMessage(m, shown, flag, frameMs, i == cancelAt, 0);
        if (alphas) alphas->push_back(alpha);
        phases += alpha == 0 ? '-' : m.fadingIn ? 'i' : m.holding ? 'h' : 'o';
    }
    return phases;
}

TEST(CentreMessageTest, FadesInHoldsAndFadesOut) {
    SCentreMessage m;
    std::wstring shown;
    int flag = 1;
    m.pendingText = L"Ostrov";
    m.fadeTime = 2000.0f;
    m.holdTime = 1000.0f;
    std::vector<int> alphas;
    const std::string phases = RunMessage(m, shown, flag, 60, 100.0f, &alphas);
    // 2 s in, 1 s held, 2 s out.
    EXPECT_EQ(std::count(phases.begin(), phases.end(), 'i'), 20);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), 'h'), 10);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), 'o'), 20);
    EXPECT_EQ(phases.find_first_not_of("iho"), 50u);
    EXPECT_EQ(phases.substr(50).find_first_not_of('-'), std::string::npos);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(flag, 0);
    // The alpha climbs from the least step to full and falls back.
    EXPECT_EQ(alphas.front(), 1);
    EXPECT_TRUE(std::is_sorted(alphas.begin(), alphas.begin() + 20));
    EXPECT_EQ(alphas[25], 16);
    EXPECT_TRUE(std::is_sorted(alphas.begin() + 30, alphas.begin() + 50, std::greater<int>()));
}

TEST(CentreMessageTest, ACancelDuringTheFadeInEndsItAndANewMessageRestarts) {
    SCentreMessage m;
    std::wstring shown;
    int flag = 1;
    m.pendingText = L"Saved";
    m.fadeTime = 2000.0f;
    m.holdTime = 1000.0f;
    EXPECT_EQ(RunMessage(m, shown, flag, 30, 100.0f, nullptr, 5), "iiiii-------------------------");
    EXPECT_EQ(flag, 0);
    // A cancel during the hold lets it go on and fade out.
    m.pendingText = L"Again";
    const std::string held = RunMessage(m, shown, flag, 60, 100.0f, nullptr, 25);
    EXPECT_EQ(held.substr(0, 20), std::string(20, 'i'));
    EXPECT_EQ(std::count(held.begin(), held.end(), 'o'), 20);
    // Nothing runs while the frame time is 0 (the frozen world).
    m.pendingText = L"Frozen";
    EXPECT_EQ(RunMessage(m, shown, flag, 10, 0.0f), "iiiiiiiiii");
    EXPECT_EQ(m.elapsed, 0.0f);
}

TEST(CentreMessageTest, ShowMessageNamesTheFightAnnouncementsByTheirTexts) {
    g_GameTexts[0][603] = L"To arms!";
    g_GameTexts[0][604] = L"Get ready";
    const struct {
        const wchar_t* given;
        const wchar_t* shown;
    } cases[] = {
        {L"Fight !!!", L"To arms!"},          {L"FIGHT !!!", L"To arms!"},
        {L"Prepare to fight", L"Get ready"},  {L"PREPARE TO FIGHT", L"Get ready"},
        {L"Prepare for fight", L"Get ready"}, {L"Ostrov", L"Ostrov"},
    };
    for (const auto& c : cases) {
        g_CentreMessage = SCentreMessage();
        g_CentreMessage.largeStyle = 1;
        g_Game.ShowMessage(c.given, 500.0f, 700.0f);
        EXPECT_EQ(g_Game.messageText, c.shown);
        EXPECT_EQ(g_CentreMessage.pendingText, c.shown);
        EXPECT_EQ(g_Game.messageFlag, 1);
        EXPECT_EQ(g_CentreMessage.largeStyle, 0);
        EXPECT_EQ(g_CentreMessage.fadeTime, 500.0f);
        EXPECT_EQ(g_CentreMessage.holdTime, 700.0f);
    }
    g_GameTexts[0][603].clear();
    g_GameTexts[0][604].clear();
    g_Game.messageText.clear();
    g_Game.messageFlag = 0;
    g_CentreMessage = SCentreMessage();
}

class WorldFrameTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        g_WorldFrame = SWorldFrameState();
        g_GameTime.Reset();
        ResetWindowSystem();
    }
    void TearDown() override {
        ResetWindowSystem();
        g_WorldFrame = SWorldFrameState();
        g_FrameTime = g_ClockFrameTime = 0.0f;
        g_Game.pendingSave.clear();
        g_Game.messageText.clear();
        g_Game.messageFlag = 0;
        g_CentreMessage = SCentreMessage();
        WorldTest::TearDown();
    }
};

TEST_F(WorldFrameTest, TheWorldStandsStillWhileTheOptionsOrTheLocalMapAreShown) {
    EXPECT_FALSE(WorldFrozen());
    g_Camera.mode = CAM_MAP;
    EXPECT_TRUE(WorldFrozen());
    g_Camera.mode = CAM_PLAYER;
    for (CUI_Window* window :
         std::initializer_list<CUI_Window*>{&g_Options, &g_InGameOptions, &g_LoadSaveMenu, &g_QuestMenu}) {
        window->visible = true;
        EXPECT_EQ(WorldFrozen(), window != &g_QuestMenu) << plat::WideToUtf8(window->GetTypeName());
        window->visible = false;
        EXPECT_FALSE(WorldFrozen());
    }
}

// Regrowing objects count down by the game hours passed, checked once a minute of world time; never in a
// battle, never while the world stands still, and not near the camera.
TEST_F(WorldFrameTest, TheMinuteCheckRunsOnceAMinuteOfUnfrozenTimeOutsideBattles) {
    CTerrain& t = MakeScene(64.0f, 2);
    ASSERT_FALSE(t.sectorLists.empty());
    ASSERT_TRUE(t.sectorLists[0]);
    // The world's tear-down destroys the objects of the sector lists.
    auto* far = new CGameObj();
    far->transform.position = {60.0f, 0.0f, 60.0f};
    far->availability = 5;
    auto* near = new CGameObj();
    near->transform.position = {1.0f, 0.0f, 1.0f};
    near->availability = 5;
    t.sectorLists[0]->objects.push_back(far);
    t.sectorLists[0]->objects.push_back(near);
    g_Camera.eye = {0.0f, 1.6f, 0.0f};

    const auto minute = [] {
        g_FrameTime = 0.5f; // exact in binary, so the seconds add up exactly
        for (int i = 0; i < 120; ++i)
            UpdateHints();
    };
    minute(); // the first check only notes the hour
    g_GameTime.hour += 2;
    g_FrameTime = 0.0f;
    for (int i = 0; i < 1000; ++i)
        UpdateHints();
    EXPECT_EQ(far->availability, 5) << "the frozen world counts no time";
    g_Battle.state = 3;
    minute();
    EXPECT_EQ(far->availability, 5) << "nothing in a battle";
    g_Battle.state = 0;
    g_FrameTime = 0.5f;
    for (int i = 0; i < 118; ++i)
        UpdateHints();
    EXPECT_EQ(far->availability, 5) << "59 seconds are not a minute";
    for (int i = 0; i < 2; ++i)
        UpdateHints();
    EXPECT_EQ(far->availability, 3);
    EXPECT_EQ(near->availability, 5);
    g_GameTime.hour += 5;
    minute();
    EXPECT_EQ(far->availability, 1) << "an object that regrew is shown again";
}

TEST_F(WorldFrameTest, TradersRestockWhenTheHourChangesOrARestSkippedTime) {
    auto* trader = new CPerson();
    trader->trader.trades = true;
    g_AllPersons.push_back(trader);
    RestockTraders();
    const int32_t first = g_GameTime.GetHourStamp();
    EXPECT_EQ(trader->trader.stamp, first);
    EXPECT_EQ(g_WorldFrame.restockHourStamp, first);
    trader->trader.stamp = -1;
    RestockTraders();
    EXPECT_EQ(trader->trader.stamp, -1) << "the same hour restocks nothing";
    g_TimeSkipped = true;
    RestockTraders();
    EXPECT_EQ(trader->trader.stamp, first);
    EXPECT_FALSE(g_TimeSkipped);
}

TEST_F(WorldFrameTest, ARequestedSaveIsWrittenOnTheThirdFrameAfterTheWindowClosed) {
    g_GameTexts[0][562] = L"Game saved";
    CUI_Window window;
    window.typeName = L"CUI_LoadSaveMenu";
    window.visible = true;
    g_WindowList.push_back(&window);
    dir.Mkdir("saves");
    g_Game.RequestSave(L"..\\saves\\quick.save");
    for (int i = 0; i < 5; ++i)
        g_Game.ProcessPendingSave();
    EXPECT_EQ(g_Game.pendingSave, L"..\\saves\\quick.save") << "waits while the window shows";
    window.visible = false;
    // The window's overwrite question holds every save until it is answered.
    g_LoadSaveMenu.pendingSaveName = L"..\\saves\\other.save";
    g_MessageBox.visible = true;
    for (int i = 0; i < 5; ++i)
        g_Game.ProcessPendingSave();
    EXPECT_EQ(g_Game.pendingSave, L"..\\saves\\quick.save") << "waits while the window is busy";
    g_MessageBox.visible = false;
    g_LoadSaveMenu.pendingSaveName.clear();
    g_Game.ProcessPendingSave();
    g_Game.ProcessPendingSave();
    EXPECT_FALSE(g_Game.pendingSave.empty());
    g_Game.ProcessPendingSave();
    EXPECT_TRUE(g_Game.pendingSave.empty());
    EXPECT_EQ(g_Game.messageText, L"Game saved");
    EXPECT_EQ(g_CentreMessage.fadeTime, 2000.0f);
    EXPECT_EQ(g_CentreMessage.holdTime, 1000.0f);
    g_WindowList.clear();
    g_GameTexts[0][562].clear();
}

// A save that is not written tells the player so, whether it was a new one or replaced an old one; the
// old one stays as it was.
TEST_F(WorldFrameTest, ASaveThatCannotBeWrittenShowsTheFailure) {
    g_GameTexts[0][562] = L"Game saved";
    g_GameTexts[0][557] = L"The game could not be saved.";
    const auto saveThreeFrames = [](const std::wstring& path) {
        g_Game.messageText.clear();
        g_Game.RequestSave(path);
        for (int i = 0; i < 3; ++i)
            g_Game.ProcessPendingSave();
        EXPECT_TRUE(g_Game.pendingSave.empty());
    };
    // The folder is a file.
    dir.Write("blocker", std::string("not a folder"));
    saveThreeFrames(L"..\\blocker\\quick.save");
    EXPECT_EQ(g_Game.messageText, L"The game could not be saved.");
    EXPECT_EQ(g_CentreMessage.pendingText, L"The game could not be saved.");

    // An old save of the name, and the new one fails half way.
    dir.Mkdir("saves");
    const std::string old = "an older save game";
    dir.Write("saves/old.save", old);
    g_SaveWriteProbe = [](size_t) { throw std::runtime_error("no space left"); };
    saveThreeFrames(L"..\\saves\\old.save");
    g_SaveWriteProbe = nullptr;
    EXPECT_EQ(g_Game.messageText, L"The game could not be saved.");
    EXPECT_EQ(dir.Read("saves/old.save"), old);

    saveThreeFrames(L"..\\saves\\old.save");
    EXPECT_EQ(g_Game.messageText, L"Game saved");
    EXPECT_NE(dir.Read("saves/old.save"), old);
    g_GameTexts[0][557].clear();
    g_GameTexts[0][562].clear();
}

// The autosave a scene entry asks for is written at the end of a world frame while the player has the
// "Autosave" setting on, once the entry's black frame is behind. With it off the request is dropped:
// nothing is written then, nor once the setting is on again, until the next entry asks.
TEST_F(WorldFrameTest, TheAutosaveFollowsTheSetting) {
    MakeScene();
    g_GameTexts[0][524] = L"Autosave";
    dir.Mkdir("saves");
    const bool setting = g_Autosave;
    g_Autosave = false;
    g_AutosavePending = 1;
    g_Game.viewChanged = 0; // the entry's black frame is behind
    ASSERT_EQ(g_Game.UpdateInGame(), 0);
    EXPECT_EQ(g_AutosavePending, 0);
    EXPECT_FALSE(dir.Exists("saves/Autosave.save"));
    g_Autosave = true;
    ASSERT_EQ(g_Game.UpdateInGame(), 0);
    EXPECT_FALSE(dir.Exists("saves/Autosave.save"));
    // Asked on the entry's frame, which is shown black, the save waits for the frame after.
    g_AutosavePending = 1;
    g_Game.viewChanged = 1;
    ASSERT_EQ(g_Game.UpdateInGame(), 0);
    EXPECT_EQ(g_AutosavePending, 1);
    EXPECT_EQ(g_Game.viewChanged, 0);
    EXPECT_FALSE(dir.Exists("saves/Autosave.save"));
    ASSERT_EQ(g_Game.UpdateInGame(), 0);
    EXPECT_EQ(g_AutosavePending, 0);
    EXPECT_TRUE(dir.Exists("saves/Autosave.save"));
    g_Autosave = setting;
    g_GameTexts[0][524].clear();
}

TEST_F(WorldFrameTest, ShaderConstantsAreSentOnlyWhenTheyChange) {
    g_ClockFrameTime = 0.0f;
    g_Camera.eye = {1.0f, 2.0f, 3.0f};
    g_Camera.target = {4.0f, 2.0f, 3.0f};
    UpdateShaderConstants();
    const uint64_t calls = dev->RawCallCount();
    UpdateShaderConstants();
    EXPECT_EQ(dev->RawCallCount(), calls) << "nothing changed, nothing sent";
    g_Camera.eye.x = 2.0f;
    UpdateShaderConstants();
    EXPECT_GT(dev->RawCallCount(), calls);
    // The animation phases advance with the clock and wrap the ripple below 0.03.
    g_ClockFrameTime = 0.1f;
    for (int i = 0; i < 50; ++i)
        UpdateShaderConstants();
    EXPECT_NEAR(g_WorldFrame.phaseT1, 10.0f, 1e-3f);
    for (float p : g_WorldFrame.ripple) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 0.03f);
    }
}

TEST_F(WorldFrameTest, TheWaterMirrorReflectsAboutTheSurface) {
    const SMatrix m = WaterReflectionMatrix(-4.5f);
    const SVec3 above = TransformCoord(SVec3{1.0f, 0.0f, 2.0f}, m);
    EXPECT_EQ(above, (SVec3{1.0f, -9.0f, 2.0f}));
    const SVec3 onSurface = TransformCoord(SVec3{3.0f, -4.5f, 0.0f}, m);
    EXPECT_EQ(onSurface, (SVec3{3.0f, -4.5f, 0.0f}));
}

TEST_F(WorldFrameTest, OnlyTheListedModelsAreTalkOnly) {
    CPerson p;
    for (int32_t t : {152, 518, 519, 537, 665, 666, 667}) {
        p.templateIndex = t;
        EXPECT_TRUE(IsTalkOnlyPerson(&p)) << t;
    }
    for (int32_t t : {0, 151, 520, 668}) {
        p.templateIndex = t;
        EXPECT_FALSE(IsTalkOnlyPerson(&p)) << t;
    }
    EXPECT_FALSE(IsTalkOnlyPerson(nullptr));
}

} // namespace
