// The quests: the quest file, the script functions (through compiled scripts), the reward, the hint
// queue and save section 14.
#include "game/story/Quests.h"
#include "game/core/GameState.h"
#include "game/world/GameTime.h"

#include "gamesupport/GameReset.h"

#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/Person.h"
#include "game/persons/PersonStats.h"
#include "game/shell/GameTape.h"
#include "game/story/GlobalFlags.h"
#include "game/story/ScriptFunctions.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/ui/UI_Window.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring>* g_OpenedHints = nullptr;

class QuestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Html.enabled = false;
        savedTexts = g_GameTexts[0];
        g_GameTexts[0][40] = L"In progress";
        g_GameTexts[0][41] = L"Done";
        g_Quests.Clear();
        g_GlobalFlags.Clear();
        g_InGameMenu.ClearIndicators();
        g_InGameMenu.hintsFlag = false;
        savedTable = g_ExperienceTable;
        g_ExperienceTable.fill(0);
        for (size_t i = 1; i < g_ExperienceTable.size(); ++i)
            g_ExperienceTable[i] = int32_t(i * 100);
        g_OpenedHints = &opened;
        savedOpen = g_pfnOpenHintDialog;
        g_pfnOpenHintDialog = [](const std::wstring& name) {
            g_OpenedHints->push_back(name);
            return true;
        };
        ResetWindowSystem();
    }
    void TearDown() override {
        g_pfnOpenHintDialog = savedOpen;
        g_OpenedHints = nullptr;
        RemoveHero();
        g_ExperienceTable = savedTable;
        g_GameTexts[0] = savedTexts;
        g_Quests.Clear();
        g_GlobalFlags.Clear();
        g_ScriptVM.Shutdown();
        testsupport::ResetGameState(); // the scripts' state changes, with no world entry left waiting
        ResetWindowSystem();
        g_Html = CHtml();
    }
    CPerson& AddHero() {
        hero = std::make_unique<CPerson>();
        hero->objectId = 0;
        hero->partySlot = 0;
        hero->templateIndex = -1;
        g_AllPersons.push_back(hero.get());
        return *hero;
    }
    void RemoveHero() {
        if (hero) std::erase(g_AllPersons, hero.get());
        hero.reset();
    }
    int32_t LoadScript(const std::wstring& body) {
        g_ScriptVM.Shutdown();
        EXPECT_TRUE(RegisterScriptHostFunctions());
        const int32_t t =
            g_ScriptVM.CompileStringAndLoad(plat::AnsiToWide(BuildScriptImportsHeader()) + body, 16, 4096);
        EXPECT_GE(t, 0) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
        return t;
    }
    static std::vector<std::pair<int32_t, int32_t>> IdsAndStates() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const SQuest& q : g_Quests.Quests())
            out.emplace_back(q.id, q.state);
        return out;
    }

    std::array<std::wstring, kGameTextCount> savedTexts;
    std::array<int32_t, kExperienceLevels> savedTable{};
    std::unique_ptr<CPerson> hero;
    std::vector<std::wstring> opened;
    bool (*savedOpen)(const std::wstring&) = nullptr;
};

using States = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(QuestsTest, QuestFileRecordsAndTheirStateMarks) {
    struct Case {
        const wchar_t* text;
        bool complete;
        States states;
    };
    const Case cases[] = {
        // The marks are matched without case and without blanks; anything else, also nothing, is 0.
        {L"1, 100, in progress, \"Water\", \"Look at the well.\";\r\n"
         L" 2 ,5,DONE,\"Bread\",\"Bake.\";\n3,0,-,\"Later\",\"Not yet.\";\n4,0,,\"Empty\",\"x\";",
         true,
         {{1, 1}, {2, 255}, {3, 0}, {4, 0}}},
        // No line break after the last text: the file ends there.
        {L"7, 1, Done, \"A\", \"B\"", true, {{7, 255}}},
        // A record without its fourth comma or its quotes ends the reading; what came before stays.
        {L"1,0,-,\"A\",\"a\";\n2,0,-,\"B\";\n", false, {{1, 0}}},
        {L"1,0,-,\"A\",\"a\";\n2,0,-,B,\"b\";", false, {{1, 0}}},
        {L"1,0,-,\"A\",\"unclosed;\n", false, {}},
        // The same id again replaces the record in place.
        {L"5,10,-,\"Old\",\"o\";\n6,0,-,\"Six\",\"s\";\n5,20,Done,\"New\",\"n\";", true, {{5, 255}, {6, 0}}},
    };
    for (const Case& c : cases) {
        g_Quests.Clear();
        EXPECT_EQ(g_Quests.ParseText(c.text), c.complete) << plat::WideToUtf8(c.text);
        EXPECT_EQ(IdsAndStates(), c.states) << plat::WideToUtf8(c.text);
    }
    ASSERT_NE(g_Quests.Find(5), nullptr);
    EXPECT_EQ(g_Quests.Find(5)->title, L"New");
    EXPECT_EQ(g_Quests.Find(5)->reward, 20);
    EXPECT_EQ(g_Quests.GetQuestText(6), L"s");
    EXPECT_EQ(g_Quests.GetQuestText(99), L"");
}

TEST_F(QuestsTest, ScriptFunctionsMoveQuestsAndTheQuestionsOnlyAsk) {
    ASSERT_TRUE(g_Quests.ParseText(L"1,0,-,\"One\",\"1\";\n2,0,-,\"Two\",\"2\";\n3,0,-,\"Three\",\"3\";"));
    const int32_t t = LoadScript(L"func Start(q) { QuestInProgress(q); }\r\n"
                                 L"func Finish(q) { QuestFinished(q); }\r\n"
                                 L"func Ask(q) { var a, b; a = IsQuestInProgress(q); b = IsQuestFinished(q); "
                                 L"return a * 10 + b; }\r\n");
    ASSERT_GE(t, 0);
    const auto call = [&](const wchar_t* f, int32_t q) {
        g_ScriptVM.PushIntParam(t, q);
        EXPECT_EQ(g_ScriptVM.CallFunction(t, f), 1);
        return g_ScriptVM.GetReturnInt(t);
    };
    struct Step {
        const wchar_t* function;
        int32_t quest;
        int32_t askResult; // Ask(quest) afterwards
    };
    const Step steps[] = {
        {L"Ask", 1, 0},    // not started: neither, and asking starts nothing
        {L"Start", 1, 10}, // in progress
        {L"Ask", 1, 10},   // asking again changes nothing
        {L"Finish", 1, 1}, // finished
        {L"Ask", 2, 0},    // another quest is untouched by the questions
        {L"Finish", 2, 1}, // finishing a quest that never started finishes it
        {L"Start", 99, 0}, // an unknown id: nothing happens
        {L"Finish", 99, 0},
    };
    for (const Step& s : steps) {
        call(s.function, s.quest);
        EXPECT_EQ(call(L"Ask", s.quest), s.askResult) << plat::WideToUtf8(s.function) << " " << s.quest;
    }
    // Most recently changed first: quest 2 (finished last), quest 1, then the never-moved quest 3.
    EXPECT_EQ(IdsAndStates(), (States{{2, 255}, {1, 255}, {3, 0}}));
    EXPECT_EQ(g_Quests.OrderCounter(), 3);
    // Starting a quest lights the HUD's indicator and queues its hint once.
    EXPECT_TRUE(g_InGameMenu.newQuestFlag);
    EXPECT_EQ(g_Quests.HintQueue(), std::vector<std::wstring>{L"_hint_newquest"});
}

TEST_F(QuestsTest, TheRewardIsPaidOnceAndCanGainALevel) {
    CPerson& h = AddHero();
    h.stats.experience = 60;
    ASSERT_TRUE(g_Quests.ParseText(L"1,70,-,\"A\",\"a\";\n2,10,-,\"B\",\"b\";\n3,10,Done,\"C\",\"c\";"));
    g_Quests.SetFinished(1);
    // 60 + 70 crosses the 100 of level 1: a level, its points, 30 into the next.
    EXPECT_EQ(h.stats.gainedLevels, 1);
    EXPECT_EQ(h.stats.freePoints, 5);
    EXPECT_EQ(h.stats.experience, 30);
    EXPECT_EQ(h.levelUps, 1);
    const int32_t stamp = g_Quests.Find(1)->order;
    g_Quests.SetFinished(1);
    EXPECT_EQ(h.stats.experience, 30);
    EXPECT_EQ(h.stats.gainedLevels, 1);
    EXPECT_GT(g_Quests.Find(1)->order, stamp);
    g_Quests.SetFinished(2);
    EXPECT_EQ(h.stats.experience, 40);
    // A quest the file starts as finished has been rewarded by the story already.
    g_Quests.SetFinished(3);
    EXPECT_EQ(h.stats.experience, 40);
    // Without a hero the quest is finished all the same.
    RemoveHero();
    g_Quests.AddOrUpdate(4, 50, 0, L"D", L"d");
    g_Quests.SetFinished(4);
    EXPECT_EQ(g_Quests.Find(4)->state, kQuestFinished);
}

TEST_F(QuestsTest, HintQueue) {
    struct Case {
        const wchar_t* name;
        int32_t once;
        size_t queueLength; // after the call
    };
    const Case cases[] = {
        {L"_hint_rest", 1, 1},   {L"_hint_rest", 1, 1},   // once: never again in this game
        {L"_hint_reward", 0, 2}, {L"_hint_reward", 0, 2}, // not once: not while it waits
        {L"_hint_Reward", 0, 3},                          // names are compared exactly
    };
    for (const Case& c : cases) {
        g_Quests.ShowHint(c.name, c.once);
        EXPECT_EQ(g_Quests.HintQueue().size(), c.queueLength) << plat::WideToUtf8(c.name);
    }
    g_Quests.UpdateHintFlag();
    EXPECT_TRUE(g_InGameMenu.hintsFlag);

    // Hints wait outside the world and while a game window is open.
    SetGameState(GS_MAIN_MENU);
    g_Quests.ShowNextHint();
    EXPECT_TRUE(opened.empty());
    SetGameState(GS_WORLD);
    CUI_Window gameWindow;
    gameWindow.holdsWorld = true;
    gameWindow.Load(); // no frame picture in this test: the window joins the stack all the same
    gameWindow.loaded = true;
    gameWindow.Show(true);
    g_Quests.ShowNextHint();
    EXPECT_TRUE(opened.empty());
    gameWindow.Hide(true);

    // First in, first out, one a call.
    g_Quests.ShowNextHint();
    g_Quests.ShowNextHint();
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"_hint_rest", L"_hint_reward"}));
    // Once shown, a not-once hint can be queued again; a once hint cannot.
    g_Quests.ShowHint(L"_hint_reward", 0);
    g_Quests.ShowHint(L"_hint_rest", 1);
    EXPECT_EQ(g_Quests.HintQueue(), (std::vector<std::wstring>{L"_hint_Reward", L"_hint_reward"}));
    g_Quests.ShowNextHint();
    g_Quests.ShowNextHint();
    g_Quests.UpdateHintFlag();
    EXPECT_FALSE(g_InGameMenu.hintsFlag);

    // The game's own hints: the ones of lasting conditions once, the ones of events again each time.
    struct GameHint {
        const wchar_t* name;
        size_t queuedAfterTwoCalls;
    };
    const GameHint gameHints[] = {
        {L"_hint_lowhp", 0}, {L"_hint_rest", 0}, {L"_hint_lowfoodcamp", 1}, {L"_hint_equip", 1}};
    for (const GameHint& g : gameHints) {
        g_Quests.Clear();
        QueueGameHint(g.name);
        g_Quests.ShowNextHint(); // shown: a repeating hint may come again
        QueueGameHint(g.name);
        EXPECT_EQ(g_Quests.HintQueue().size(), g.queuedAfterTwoCalls) << plat::WideToUtf8(g.name);
    }
    g_Quests.Clear();

    // Through a script: ShowHint is a once hint.
    const int32_t t = LoadScript(L"func F() { ShowHint(\"_hint_custom\"); ShowHint(\"_hint_custom\"); }\r\n");
    ASSERT_GE(t, 0);
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
    EXPECT_EQ(g_Quests.HintQueue(), std::vector<std::wstring>{L"_hint_custom"});
    EXPECT_EQ(g_GlobalFlags.GetInt(L"_hint_custom", L"_hint_custom"), 1);
}

TEST_F(QuestsTest, SaveSectionRoundTripAndDamage) {
    ASSERT_TRUE(g_Quests.ParseText(L"1,7,-,\"One\",\"first\";\n2,8,-,\"Two\",\"second\";"));
    g_Quests.SetInProgress(2);
    g_Quests.SetFinished(1);
    g_Quests.ShowHint(L"_hint_equip", 0);
    plat::BinaryWriter w;
    g_Quests.Write(w);
    const std::vector<SQuest> quests = g_Quests.Quests();
    const std::vector<std::wstring> hints = g_Quests.HintQueue();

    g_Quests.Clear();
    plat::BinaryReader r(w.Buffer());
    g_Quests.Read(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(g_Quests.Quests(), quests);
    EXPECT_EQ(g_Quests.HintQueue(), hints);
    EXPECT_EQ(g_Quests.OrderCounter(), 2);

    // Every cut of the section is refused whole and leaves the quests as they were.
    for (size_t cut = 0; cut < w.Size(); ++cut) {
        plat::BinaryReader shortReader(w.Buffer().data(), cut);
        EXPECT_THROW(g_Quests.Read(shortReader), plat::ReadError) << cut;
        EXPECT_EQ(g_Quests.Quests(), quests) << cut;
    }
    // A newer section version or an impossible count is damage.
    std::vector<uint8_t> bytes = w.Buffer();
    bytes[0] = 4;
    plat::BinaryReader newer(bytes);
    EXPECT_THROW(g_Quests.Read(newer), plat::ReadError);
    bytes = w.Buffer();
    bytes[7] = 0x7F;
    plat::BinaryReader huge(bytes);
    EXPECT_THROW(g_Quests.Read(huge), plat::ReadError);

    // Through the save game's registry: a read is staged until the load commits it.
    InitQuests();
    ISaveSection* section = GetSaveSection(kSaveSectionQuests);
    ASSERT_NE(section, nullptr);
    plat::BinaryWriter viaRegistry;
    section->Write(viaRegistry);
    EXPECT_EQ(viaRegistry.Buffer(), w.Buffer());
    g_Quests.Clear();
    plat::BinaryReader staged(viaRegistry.Buffer());
    section->Read(staged, kSaveFileVersion);
    EXPECT_TRUE(g_Quests.Quests().empty());
    section->Discard();
    section->Commit();
    EXPECT_TRUE(g_Quests.Quests().empty());
    plat::BinaryReader again(viaRegistry.Buffer());
    section->Read(again, kSaveFileVersion);
    section->Commit();
    EXPECT_EQ(g_Quests.Quests(), quests);
    EXPECT_EQ(g_Quests.HintQueue(), hints);
    RegisterSaveSection(kSaveSectionQuests, nullptr);

    // Version 1: records of version 1, no counter and no hints; missing fields read 0.
    plat::BinaryWriter old;
    old.I32(1);
    old.I32(1);
    old.I32(1);
    old.I32(9);
    old.I32(1);
    old.String(L"Old");
    old.String(L"text");
    plat::BinaryReader oldReader(old.Buffer());
    g_Quests.Read(oldReader);
    ASSERT_EQ(g_Quests.Quests().size(), 1u);
    EXPECT_EQ(g_Quests.Quests()[0].id, 9);
    EXPECT_EQ(g_Quests.Quests()[0].order, 0);
    EXPECT_EQ(g_Quests.Quests()[0].reward, 0);
    EXPECT_EQ(g_Quests.OrderCounter(), 0);
    EXPECT_TRUE(g_Quests.HintQueue().empty());
}

TEST_F(QuestsTest, TapeCarriesQuestStatesGoldHitPointsAndClock) {
    ASSERT_TRUE(g_Quests.ParseText(L"1,0,-,\"A\",\"a\";\n2,0,-,\"B\",\"b\";"));
    g_Quests.SetInProgress(2);
    const CGameTime savedClock = g_GameTime;
    g_GameTime.year = 377;
    g_GameTime.month = 2;
    g_GameTime.day = 30;
    g_GameTime.hour = 23;
    g_GameTime.minute = 5;
    EXPECT_EQ(FormatGameTapeStory(),
              ",\"quests\":[[2,1],[1,0]],\"gold\":null,\"hp\":null,\"clock\":[377,2,30,23,5]");
    CPerson& h = AddHero();
    h.stats.gold = 125;
    h.stats.hits = 30;
    EXPECT_EQ(WithGameTapeStory("{\"frame\":1}"),
              "{\"frame\":1,\"quests\":[[2,1],[1,0]],\"gold\":125,\"hp\":30,\"clock\":[377,2,30,23,5]}");
    g_GameTime = savedClock;
}

// The partition sort as one recursion inside the other: the order the quest list has always come out in,
// ties included.
void QuestSortReference(std::vector<SQuest>& q, int left, int right) {
    const int32_t pivot = q[size_t((left + right) / 2)].order;
    int i = left, j = right;
    while (i <= j) {
        while (q[size_t(i)].order > pivot)
            ++i;
        while (q[size_t(j)].order < pivot)
            --j;
        if (i <= j) {
            std::swap(q[size_t(i)], q[size_t(j)]);
            ++i;
            --j;
        }
    }
    if (left < j) QuestSortReference(q, left, j);
    if (i < right) QuestSortReference(q, i, right);
}

TEST_F(QuestsTest, SortingPutsTheLatestFirstAndKeepsTheTiesWhereTheyAlwaysWent) {
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    // Lists of many equal stamps, few equal stamps, already sorted, reversed, and one long list.
    for (const auto& [count, spread] : {std::pair{1, 1}, {2, 1}, {9, 3}, {50, 4}, {300, 1000}, {5000, 40}}) {
        std::vector<SQuest> quests(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            quests[size_t(k)].id = k;
            quests[size_t(k)].order = int32_t(next(uint32_t(spread)));
        }
        for (int shape = 0; shape < 3; ++shape) {
            if (shape == 1)
                std::sort(quests.begin(), quests.end(), [](auto& a, auto& b) { return a.order < b.order; });
            if (shape == 2) std::reverse(quests.begin(), quests.end());
            std::vector<SQuest> expected = quests;
            QuestSortReference(expected, 0, count - 1);
            g_Quests.Adopt(quests, {}, 0);
            g_Quests.Sort();
            ASSERT_EQ(g_Quests.Quests(), expected) << count << " quests, shape " << shape;
            for (size_t k = 1; k < expected.size(); ++k)
                ASSERT_GE(expected[k - 1].order, expected[k].order);
        }
    }
}

} // namespace
