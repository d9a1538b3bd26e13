// The journal's speech lines for the demo's own conversations: the elder's dialog run through the real
// conversation manager and dialog window, each line queued under the number of its speech file.
#include "game/ui/UI_JournalMenu.h"

#include "UiFixture.h"
#include "engine/core/Audio.h"
#include "engine/core/TextTable.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/story/ScriptFunctions.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "platform/Text.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace uitest;

namespace {

constexpr int kKey1 = 0x02, kKeySpace = 0x39;

class JournalSpeechTest : public UiTest {
protected:
    std::vector<std::unique_ptr<CPerson>> persons;
    std::wstring savedContinue;

    void SetUp() override {
        UiTest::SetUp();
        g_ScriptVM.Shutdown();
        ASSERT_TRUE(RegisterScriptHostFunctions());
        ClearScriptImportsHeaderCache();
        dir.Write("data/AI/AI_Imports.h", BuildScriptImportsHeader());
        g_GlobalFlags.Clear();
        g_Dialogs = CDialogs();
        g_Dialogs.Init();
        g_DialogHooks = SDialogHooks();
        g_DialogMenu.Clear();
        g_DialogMenu.Show(false);
        g_JournalMenu.Clear();
        CUI_JournalMenu::InstallHooks();
        savedContinue = g_GameTexts[0][491];
        g_GameTexts[0][491] = L"Continue";
    }
    void TearDown() override {
        g_GameTexts[0][491] = savedContinue;
        g_Audio.StopSpeech();
        g_JournalMenu.Clear();
        RegisterSaveSection(kSaveSectionJournal, nullptr);
        g_DialogMenu.Clear();
        g_DialogMenu.Show(false);
        g_Dialogs.Shutdown();
        RegisterSaveSection(kSaveSectionDialogs, nullptr);
        g_Dialogs = CDialogs();
        g_DialogHooks = SDialogHooks();
        g_HeroPaused = 0;
        g_AllPersons.clear();
        persons.clear();
        g_GlobalFlags.Clear();
        ClearScriptImportsHeaderCache();
        g_ScriptVM.Shutdown();
        UiTest::TearDown();
    }
    void AddPerson(int32_t id) {
        persons.push_back(std::make_unique<CPerson>());
        persons.back()->objectId = id;
        g_AllPersons.push_back(persons.back().get());
    }
    // One world frame: the manager, the scripts, the window.
    void Frame(int key = -1) {
        ClearInput();
        MouseAt(1000, 760);
        if (key >= 0) g_KeyState[key] = KEY_RELEASED;
        if (g_DialogMenu.IsVisible()) g_DialogMenu.Update();
        g_Dialogs.Update();
        g_ScriptVM.Run(100000);
    }
    // The numbers of the speech files queued so far.
    static std::vector<int> Queued() {
        std::vector<int> numbers;
        for (const std::wstring& path : g_Audio.GetSpeechQueue())
            numbers.push_back(std::stoi(path.substr(path.size() - 7, 3)));
        return numbers;
    }
};

// Every line the elder speaks and every answer has a speech file of its own, also across visits: the
// journal's line count starts again with each conversation, so numbering by count alone would give the
// greeting's file to the first line of every later visit.
TEST_F(JournalSpeechTest, TheDemoEldersLinesEachHaveTheirOwnSpeechFile) {
    const char* source = std::getenv("VAEL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/demo/ai/dialogs/town_elder.dlg", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    dir.Write("data/AI/town_elder.dlg", text.str());
    // Only a line whose file exists is queued.
    for (int n = 1; n <= 9; ++n)
        dir.Write("data/Sounds/Speech/town_elder/00" + std::to_string(n) + ".wav", "RIFF");
    AddPerson(0);
    AddPerson(10);

    // The first visit: the greeting, the answer "Is there work?", the elder's reply.
    g_Dialogs.DoDialog(0, 10, L"town_elder");
    Frame();
    ASSERT_TRUE(g_DialogMenu.waiting) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
    EXPECT_EQ(Queued(), (std::vector<int>{1}));
    Frame(kKey1);
    EXPECT_EQ(Queued(), (std::vector<int>{1, 2, 4}));
    Frame(kKeySpace);
    Frame();
    EXPECT_FALSE(g_DialogMenu.IsVisible());
    // The second visit opens with a line of its own.
    g_Dialogs.DoDialog(0, 10, L"town_elder");
    Frame();
    ASSERT_TRUE(g_DialogMenu.waiting);
    EXPECT_EQ(Queued(), (std::vector<int>{5}));
    Frame(kKeySpace);
}

} // namespace
