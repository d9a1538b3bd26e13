// The conversation manager: a dialog script run to its end through the dialog window, the queue, the
// names a dialog may have, who waits for the end of a conversation, the player's control, the kept
// thread index across a new game, and the save section with a conversation that waits for an answer.
#include "game/story/Dialogs.h"

#include "DialogFixture.h"
#include "engine/core/TextTable.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/story/GlobalFlags.h"
#include "game/story/ScriptFunctions.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "platform/Binary.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

using namespace uitest;

namespace {

constexpr int kKey1 = 0x02, kKey2 = 0x03, kKeySpace = 0x39;

// The elder's question: the answer goes to a flag, then the conversation ends.
const char* const kQuestionScript = "func StartDialog(p1, p2) {\r\n"
                                    "  var c;\r\n"
                                    "  DialogStart();\r\n"
                                    "  DialogClear();\r\n"
                                    "  DialogText(-1, \"Welcome, traveller.\");\r\n"
                                    "  DialogChoice(-1, 7, \"Tell me more.\");\r\n"
                                    "  DialogChoice(-1, 9, \"Farewell.\");\r\n"
                                    "  DialogWaitForChoice();\r\n"
                                    "  c = DialogGetChoice();\r\n"
                                    "  SetFlagInteger(\"test\", \"answer\", c);\r\n"
                                    "  SetFlagInteger(\"test\", \"speakers\", p1 * 100 + p2);\r\n"
                                    "  DialogEnd();\r\n"
                                    "}\r\n";

const char* const kMarkScript =
    "func StartDialog(p1, p2) { DialogStart(); SetFlagInteger(\"test\", \"mark\", 1); "
    "DialogEnd(); }\r\n";

class DialogsTest : public dialogtest::DialogScriptTest {
protected:
    void SetUp() override {
        DialogScriptTest::SetUp();
        dir.Write("data/AI/question.dlg", kQuestionScript);
        dir.Write("data/AI/mark.dlg", kMarkScript);
    }
    static int32_t Flag(const wchar_t* name) { return g_GlobalFlags.GetInt(L"test", name); }
};

TEST_F(DialogsTest, ADialogScriptRunsToItsEndThroughTheWindow) {
    ASSERT_TRUE(g_Dialogs.OpenDialog(L"question", 0));
    Frame();
    ASSERT_GE(g_Dialogs.dialogThread, 0) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
    const int32_t thread = g_Dialogs.dialogThread;
    ASSERT_TRUE(g_DialogMenu.IsVisible());
    ASSERT_TRUE(g_DialogMenu.waiting);
    // The line, the separator and the two answers.
    ASSERT_EQ(g_DialogMenu.lineCount, 4);
    EXPECT_EQ(g_DialogMenu.lines[0].layout.text, L"Welcome, traveller.");
    EXPECT_EQ(g_DialogMenu.lines[3].choiceText, L"Farewell.");
    EXPECT_TRUE(g_ScriptVM.Vm().Thread(thread).blocked);

    Frame(); // nothing answered: the script keeps waiting
    EXPECT_EQ(Flag(L"answer"), 0);
    Frame(kKey2);
    EXPECT_EQ(Flag(L"answer"), 9);
    // Speakers -1 and -1 without persons.
    EXPECT_EQ(Flag(L"speakers"), -101);
    EXPECT_FALSE(g_DialogMenu.IsVisible());
    EXPECT_EQ(g_Dialogs.releaseFlag, 1);
    Frame(); // the ended script's thread is unloaded
    EXPECT_EQ(g_Dialogs.dialogThread, -1);
    EXPECT_FALSE(g_ScriptVM.Vm().Thread(thread).loaded);
}

TEST_F(DialogsTest, RequestsWaitForTheRunningDialogAndMissingFilesAreReported) {
    ASSERT_TRUE(g_Dialogs.OpenDialog(L"question", 0));
    Frame();
    ASSERT_GE(g_Dialogs.dialogThread, 0);
    // A second script is queued while the first runs, with the dialog ending in capitals kept.
    EXPECT_TRUE(g_Dialogs.OpenDialog(L"MARK.DLG", 0));
    ASSERT_EQ(g_Dialogs.requests.size(), 1u);
    Frame();
    EXPECT_EQ(Flag(L"mark"), 0);
    Frame(kKey1);
    EXPECT_EQ(Flag(L"answer"), 7);
    // The next frames unload the first thread, take the request, compile and run it.
    for (int i = 0; i < 5 && Flag(L"mark") == 0; ++i)
        Frame();
    EXPECT_EQ(Flag(L"mark"), 1);
    EXPECT_TRUE(g_Dialogs.requests.empty());
    Frame();
    ASSERT_EQ(g_Dialogs.dialogThread, -1);

    dir.Write("data/AI/_ab_field.dlg", kMarkScript);
    EXPECT_TRUE(g_Dialogs.OpenAfterBattleDialog(L"field"));
    g_Dialogs.pendingScript.clear();
    g_Html.recentErrors.clear();
    EXPECT_FALSE(g_Dialogs.OpenAfterBattleDialog(L"nowhere")); // quiet
    EXPECT_TRUE(g_Html.recentErrors.empty());
    EXPECT_FALSE(g_Dialogs.OpenDialog(L"nowhere", 0));
    ASSERT_FALSE(g_Html.recentErrors.empty());
    EXPECT_NE(g_Html.recentErrors.back().find(L"Unable open [nowhere] dialog."), std::wstring::npos);
}

TEST_F(DialogsTest, DialogNamesStayInTheStoryFolder) {
    struct Case {
        const wchar_t* name;
        const wchar_t* file; // empty: refused
    };
    const Case cases[] = {
        {L"town_elder", L"town_elder.dlg"},
        {L"ludia05 town", L"ludia05 town.dlg"},
        {L"elder.DLG", L"elder.DLG"},
        {L"a.b", L"a.b.dlg"},
        {L"", L""},
        {L".", L""},
        {L"..", L""},
        {L"..\\secret", L""},
        {L"../secret", L""},
        {L"sub\\x", L""},
        {L"sub/x", L""},
        {L"c:x", L""},
        {L"\\x", L""},
        {L"x\ny", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDialogs::DialogFileName(c.name), c.file) << plat::WideToUtf8(c.name);

    // A script one folder up is never read, however the name reaches it.
    dir.Write("data/secret.dlg", kMarkScript);
    std::wstring text;
    EXPECT_FALSE(CDialogs::LoadDialogScript(L"..\\secret", text));
    EXPECT_FALSE(CDialogs::LoadDialogScript(L"../secret.dlg", text));
    EXPECT_TRUE(CDialogs::LoadDialogScript(L"mark", text));
    EXPECT_NE(text.find(L"host DialogStart"), std::wstring::npos); // the imports header comes first

    // The developer's check names the scripts that do not compile.
    dir.Write("data/AI/broken.dlg", "func StartDialog(p1, p2) { DialogStart( }\r\n");
    std::vector<std::wstring> names;
    EXPECT_EQ(CDialogs::ListDialogScripts(names), 3);
    EXPECT_EQ(CDialogs::CheckAllDialogs(), L"Invalid dialog broken.dlg\n");
}

TEST_F(DialogsTest, OnlyAConversationWithThePlayerFreezesControlAndWaitersResumeAtTheEnd) {
    g_HeroPaused = 0;
    AddPerson(0);
    AddPerson(50);
    CPerson* waiter = AddPerson(60);
    AddPerson(51);
    const int32_t waiterThread = g_ScriptVM.CompileStringAndLoad(L"func F() { return 1; }", 16, 4096);
    ASSERT_GE(waiterThread, 0);
    waiter->ai.scriptThread = waiterThread;

    // Two townsmen talk: the player keeps control; the waiting person resumes at the end.
    g_Dialogs.DoDialog(50, 51, L"question");
    g_Dialogs.WaitForDialogEnd(60);
    EXPECT_TRUE(g_ScriptVM.Vm().Thread(waiterThread).blocked);
    Frame();
    ASSERT_TRUE(g_DialogMenu.waiting);
    EXPECT_EQ(g_HeroPaused, 0);
    Frame(kKey1);
    EXPECT_EQ(Flag(L"speakers"), 5051);
    EXPECT_EQ(g_HeroPaused, 0);
    EXPECT_FALSE(g_ScriptVM.Vm().Thread(waiterThread).blocked);
    EXPECT_TRUE(g_Dialogs.waitingPersons.empty());
    // A person who does not exist changes nothing; nor does waiting while no conversation runs.
    g_Dialogs.WaitForDialogEnd(777);
    g_Dialogs.WaitForDialogEnd(60);
    EXPECT_TRUE(g_Dialogs.waitingPersons.empty());
    EXPECT_FALSE(g_ScriptVM.Vm().Thread(waiterThread).blocked);
    for (int i = 0; i < 200 && (g_Dialogs.returning1 || g_Dialogs.dialogThread >= 0); ++i)
        Frame();

    // The player talks: control is frozen at the start and given back at the end.
    g_Dialogs.DoDialog(0, 50, L"question");
    Frame();
    ASSERT_TRUE(g_DialogMenu.waiting);
    EXPECT_EQ(g_HeroPaused, 1);
    Frame(kKey2);
    EXPECT_EQ(g_HeroPaused, 0);
}

TEST_F(DialogsTest, AThreadIndexFromAnEarlierGameNeverUnloadsAnotherScript) {
    ASSERT_TRUE(g_Dialogs.OpenDialog(L"question", 0));
    Frame();
    const int32_t thread = g_Dialogs.dialogThread;
    ASSERT_GE(thread, 0);
    // A new game replaces every thread; another script takes the same slot.
    g_ScriptVM.UnloadAll();
    const int32_t other = g_ScriptVM.CompileStringAndLoad(L"func F() { return 1; }", 16, 4096);
    ASSERT_EQ(other, thread);
    ASSERT_TRUE(g_DialogMenu.IsVisible());
    g_Dialogs.ClearRequests();
    EXPECT_TRUE(g_ScriptVM.Vm().Thread(other).loaded);
    // The cut conversation's window goes with it.
    EXPECT_FALSE(g_DialogMenu.IsVisible());
    EXPECT_FALSE(g_DialogMenu.waiting);
    // The same through the release at the next frame.
    g_Dialogs.dialogThread = thread;
    g_Dialogs.releaseFlag = 1;
    Frame();
    EXPECT_TRUE(g_ScriptVM.Vm().Thread(other).loaded);
    EXPECT_EQ(g_Dialogs.dialogThread, -1);
}

TEST_F(DialogsTest, AGameSavedWhileTheConversationWaitsLoadsIntoOneThatCanEnd) {
    ASSERT_TRUE(g_Dialogs.OpenDialog(L"question", 0));
    Frame();
    ASSERT_TRUE(g_DialogMenu.waiting);
    const int32_t thread = g_Dialogs.dialogThread;

    plat::BinaryWriter section, machine;
    g_Dialogs.Write(section);
    g_ScriptVM.SerializeVm(machine);

    // Another game runs meanwhile.
    g_ScriptVM.UnloadAll();
    g_Dialogs.ResetForNewGame();
    g_DialogMenu.Clear();

    // The load: the machine and the section come back and are committed together.
    plat::BinaryReader machineIn(machine.Buffer());
    ASSERT_EQ(g_ScriptVM.SerializeVm(machineIn), 1);
    plat::BinaryReader sectionIn(section.Buffer());
    g_Dialogs.Read(sectionIn, 12);
    g_Dialogs.Commit();
    ASSERT_TRUE(g_ScriptVM.Vm().Thread(thread).blocked);
    Frame();
    ASSERT_TRUE(g_DialogMenu.IsVisible());
    ASSERT_TRUE(g_DialogMenu.waiting);
    EXPECT_EQ(g_DialogMenu.CountChoices(), 1); // the continue answer
    Frame(kKeySpace);
    EXPECT_EQ(Flag(L"answer"), -1);
    EXPECT_FALSE(g_DialogMenu.IsVisible());
    Frame();
    EXPECT_EQ(g_Dialogs.dialogThread, -1);
    EXPECT_FALSE(g_ScriptVM.Vm().Thread(thread).loaded);
}

// The demo's elder: the first answer starts the well quest.
TEST_F(DialogsTest, TheDemoEldersFirstAnswerStartsTheQuest) {
    ASSERT_TRUE(WriteDemoDialog("town_elder"));
    AddPerson(0);
    AddPerson(10);

    g_Dialogs.DoDialog(0, 10, L"town_elder");
    Frame();
    ASSERT_TRUE(g_DialogMenu.waiting) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
    EXPECT_EQ(g_DialogMenu.CountChoices(), 2);
    Frame(kKey1);
    EXPECT_EQ(g_GlobalFlags.GetInt(L"demo", L"quest"), 1);
    ASSERT_TRUE(g_DialogMenu.waiting); // the elder's answer, then a key
    Frame(kKeySpace);
    EXPECT_FALSE(g_DialogMenu.IsVisible());
    EXPECT_EQ(g_HeroPaused, 0);
}

TEST_F(DialogsTest, SectionReadsTheFirstVersionAndRefusesDamage) {
    // The first version is the version alone.
    plat::BinaryWriter v1;
    v1.I32(1);
    plat::BinaryReader in1(v1.Buffer());
    g_Dialogs.Read(in1, 12);
    g_Dialogs.Commit();
    EXPECT_EQ(g_Dialogs.dialogThread, -1);

    // A thread index outside the machine, and a cut section: refused, the live state untouched.
    g_Dialogs.speaker1 = 42;
    plat::BinaryWriter bad;
    bad.I32(2);
    bad.I32(5000);
    plat::BinaryReader badIn(bad.Buffer());
    EXPECT_THROW(g_Dialogs.Read(badIn, 12), plat::ReadError);
    plat::BinaryWriter cut;
    cut.I32(2);
    cut.I32(-1);
    plat::BinaryReader cutIn(cut.Buffer());
    EXPECT_THROW(g_Dialogs.Read(cutIn, 12), plat::ReadError);
    // Versions never written, older or newer, even when a whole section follows them.
    for (const int32_t version : {0, -1, kDialogSectionVersion + 1, 1000}) {
        plat::BinaryWriter unknown;
        unknown.I32(version);
        g_Dialogs.Write(unknown);
        plat::BinaryReader unknownIn(unknown.Buffer());
        EXPECT_THROW(g_Dialogs.Read(unknownIn, 12), plat::ReadError) << version;
    }
    g_Dialogs.Discard();
    EXPECT_EQ(g_Dialogs.speaker1, 42);
}

} // namespace

namespace {

// The intro film's subtitles, read by the conversations' loader.
TEST(Subtitles, LinesWithTwoCommasUntilTheLastLineBreak) {
    testsupport::TempDir dir;
    const std::string path =
        dir.Write("Intro.txt", "0,3,\"Long ago\"\r\n3,7,the valley, quiet\nbad line\n7,9,unfinished");
    ASSERT_TRUE(CDialogs::LoadSubtitles(plat::Utf8ToWide(path)));
    ASSERT_GE(CDialogs::Subtitles().size(), 2u);
    EXPECT_EQ(CDialogs::SubtitleAt(0.0f), L"Long ago");
    EXPECT_EQ(CDialogs::SubtitleAt(6.9f), L"the valley, quiet");
    EXPECT_EQ(CDialogs::SubtitleAt(3.0f), L"the valley, quiet");
    EXPECT_EQ(CDialogs::SubtitleAt(8.0f), L"");
    EXPECT_FALSE(CDialogs::LoadSubtitles(L"/nonexistent/Intro.txt"));
    EXPECT_TRUE(CDialogs::Subtitles().empty());
}

} // namespace
