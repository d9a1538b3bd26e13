// The journal's speech lines for the demo's own conversations: the elder's dialog run through the real
// conversation manager and dialog window, each line queued under the number of its speech file.
#include "game/ui/UI_JournalMenu.h"

#include "../story/DialogFixture.h"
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

class JournalSpeechTest : public dialogtest::DialogScriptTest {
protected:
    void SetUp() override {
        DialogScriptTest::SetUp();
        g_JournalMenu.Clear();
        CUI_JournalMenu::InstallHooks();
    }
    void TearDown() override {
        g_Audio.StopSpeech();
        g_JournalMenu.Clear();
        RegisterSaveSection(kSaveSectionJournal, nullptr);
        DialogScriptTest::TearDown();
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
    ASSERT_TRUE(WriteDemoDialog("town_elder"));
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
