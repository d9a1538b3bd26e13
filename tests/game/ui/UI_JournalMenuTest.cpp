// The journal: conversations recorded into pages, the page table's limits, and its save section
// (round trip, damaged and crafted sections refused without touching the live journal).
#include "game/ui/UI_JournalMenu.h"

#include "UiFixture.h"
#include "engine/core/Html.h"

#include "game/persons/Person.h"
#include "game/story/Dialogs.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "platform/Binary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test starts from an empty journal with three registered persons: id 0 "Hero", 40 "Elder"
// and 41 "Trader". TearDown removes only these three from g_AllPersons before deleting them, so
// the global list is never left holding freed pointers. The journal is cleared on both sides, so
// no test sees another test's records.
class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        g_JournalMenu.Clear();
        // Page titles such as "Hero - Elder" and the speaker titles of recorded lines are built
        // from these names, looked up by object id.
        for (auto [id, name] : {std::pair{0, L"Hero"}, {40, L"Elder"}, {41, L"Trader"}}) {
            auto* p = new CPerson();
            p->objectId = id;
            p->customName = name;
            g_AllPersons.push_back(p);
            people.push_back(p);
        }
    }
    void TearDown() override {
        for (CPerson* p : people) {
            std::erase(g_AllPersons, p);
            delete p;
        }
        g_JournalMenu.Clear();
    }
    // Copies a page's lines as (title, text) pairs so that a whole page can be compared in one
    // EXPECT_EQ. The index is used directly, so callers pass a page that exists in the table.
    static std::vector<std::pair<std::wstring, std::wstring>> Page(int32_t page) {
        std::vector<std::pair<std::wstring, std::wstring>> out;
        for (const SJournalLine& l : g_JournalMenu.pages[size_t(page)].lines)
            out.emplace_back(l.title, l.text);
        return out;
    }
    std::vector<CPerson*> people;
};

// The earlier "town_elder" record is dropped when that dialog starts again, and the new one goes
// last. That leaves three records: trader, silent and elder. Only the two with text become pages,
// so lastPage is 1. The trader is on page 0 and the newest conversation is on the last page.
TEST_F(Journal, ConversationsBecomePagesNewestLast) {
    CUI_JournalMenu& j = g_JournalMenu;
    j.OnOpen(); // no records: one empty page
    EXPECT_EQ(j.lastPage, 0);
    EXPECT_EQ(j.currentPage, 0);
    EXPECT_TRUE(Page(0).empty());

    // speechPrefix is the dialog name without its ".dlg" ending, as the check below shows.
    j.BeginDialogRecord(L"town_elder.dlg", 0, 40);
    EXPECT_EQ(j.speechPrefix, L"town_elder");
    j.AddDialogText(40, L"Welcome, traveller.");
    j.AddDialogText(-1, L" x "); // one visible character: neither recorded nor counted
    j.AddChoiceText(L"Is there work?", 1);
    j.AddDialogText(-1, L"Look at the well.");
    // Three counted lines: the greeting, the answer and the reply. The blank-padded single
    // character is skipped by both the record and the counter.
    EXPECT_EQ(j.lineCounter, 3);

    j.BeginDialogRecord(L"town_trader.dlg", 0, 41);
    j.AddDialogText(41, L"Nothing to sell.");      // a speaker id without person keeps the line too
    j.BeginDialogRecord(L"silent.dlg", 0, 41);     // nothing said: no page
    j.BeginDialogRecord(L"town_elder.dlg", 0, 40); // started again: replaces the first, goes last
    j.AddDialogText(40, L"Back so soon?");
    j.BeginDialogRecord(L"Intro_HINT_1.dlg", 0, 40); // hints are not recorded
    EXPECT_FALSE(j.recordConversation);
    j.AddDialogText(40, L"A hint line.");
    EXPECT_EQ(j.lineCounter, 1); // counted all the same

    ASSERT_EQ(j.records.size(), 3u);
    j.OnOpen();
    EXPECT_EQ(j.lastPage, 1);
    EXPECT_EQ(j.currentPage, 1);
    using Lines = std::vector<std::pair<std::wstring, std::wstring>>;
    EXPECT_EQ(Page(0), (Lines{{L"Hero - Trader", L""}, {L"Trader", L"Nothing to sell."}}));
    EXPECT_EQ(Page(1), (Lines{{L"Hero - Elder", L""}, {L"Elder", L"Back so soon?"}}));
    // OnOpen builds layouts for the page it shows, which is page 1 with its two lines.
    EXPECT_EQ(j.layouts.size(), 4u);

    // The first conversation's answers are labelled with the hero's name.
    j.BeginDialogRecord(L"again.dlg", 0, 40);
    j.AddChoiceText(L"Farewell", 2);
    j.OnOpen();
    // The answer line's title is "Ridado", not the customName of person 0. The page title still
    // uses person 0's name.
    EXPECT_EQ(Page(2), (Lines{{L"Hero - Elder", L""}, {L"Ridado", L"Farewell"}}));

    // ShowPage clamps to 0..lastPage: 99 lands on 2 and -3 lands on 0.
    j.ShowPage(99);
    EXPECT_EQ(j.currentPage, 2);
    j.ShowPage(-3);
    EXPECT_EQ(j.currentPage, 0);
}

// Each limit is hit on purpose. A page stops taking lines at kLinesPerPage. Page indices -1 and
// kPageCount are ignored, so lastPage stays 7. AddJournal stops at the last page in the table.
// Layouts stop at kLayoutCount however many lines the shown page has.
TEST_F(Journal, ThePageTableDoesNotOverflow) {
    CUI_JournalMenu& j = g_JournalMenu;
    for (int i = 0; i < 300; ++i)
        j.AddPageLine(7, L"t", L"x");
    EXPECT_EQ(j.pages[7].lines.size(), size_t(CUI_JournalMenu::kLinesPerPage));
    j.AddPageLine(CUI_JournalMenu::kPageCount, L"t", L"x");
    j.AddPageLine(-1, L"t", L"x");
    EXPECT_EQ(j.lastPage, 7);
    for (int i = 0; i < 300; ++i)
        j.AddJournal(L"t", L"x");
    EXPECT_EQ(j.lastPage, CUI_JournalMenu::kPageCount - 1);
    j.ShowPage(7); // 256 lines, layouts for the first 128
    EXPECT_EQ(j.layouts.size(), size_t(CUI_JournalMenu::kLayoutCount));

    // 300 conversations: pages beyond the table are not made.
    j.Clear();
    for (int i = 0; i < 300; ++i) {
        j.BeginDialogRecord(L"d" + std::to_wstring(i), 0, 40);
        j.AddDialogText(40, L"Hello there.");
    }
    j.OnOpen();
    EXPECT_EQ(j.lastPage, CUI_JournalMenu::kPageCount - 1);
}

// Builds a known section: two conversations opened as pages 0 and 1, plus a note that lands on
// page 2. It returns the bytes JournalSaveSection writes. g_JournalMenu is left holding this
// state, so callers clear it before setting up their own live journal.
std::vector<uint8_t> SampleJournalSection() {
    CUI_JournalMenu& j = g_JournalMenu;
    j.Clear();
    j.BeginDialogRecord(L"town_elder.dlg", 0, 40);
    j.AddDialogText(40, L"Welcome, traveller.");
    j.BeginDialogRecord(L"town_trader.dlg", 0, 41);
    j.AddDialogText(41, L"Nothing to sell.");
    j.OnOpen();
    j.AddJournal(L"Note", L"The well is dry.");
    plat::BinaryWriter w;
    JournalSaveSection().Write(w);
    return w.Buffer();
}

// Reading only stages the data. A failed read followed by Discard leaves the live journal alone.
// Commit replaces records and pages up to the saved last page. Pages above that page keep what
// they held.
TEST_F(Journal, SaveSectionRoundTripCommitsOnlyAWholeLoad) {
    const std::vector<uint8_t> saved = SampleJournalSection();
    // Copied before Clear so the committed records can be compared field by field.
    const auto records = g_JournalMenu.records;
    g_JournalMenu.Clear();
    // After Clear, AddJournal puts its line on page 1; both this test and the next rely on that.
    g_JournalMenu.AddJournal(L"live", L"kept");
    // Four lines on page 5, above the saved lastPage 2, to show that Commit does not touch them.
    for (int i = 0; i < 4; ++i)
        g_JournalMenu.AddPageLine(5, L"above", L"stays");

    {
        // Dropping the final byte must make Read throw, not produce a shorter journal.
        std::vector<uint8_t> cut(saved.begin(), saved.end() - 1);
        plat::BinaryReader r(cut);
        EXPECT_THROW(JournalSaveSection().Read(r, kSaveFileVersion), plat::ReadError);
        JournalSaveSection().Discard();
        EXPECT_EQ(g_JournalMenu.pages[1].lines.front().title, L"live");
    }
    plat::BinaryReader r(saved);
    JournalSaveSection().Read(r, kSaveFileVersion);
    EXPECT_TRUE(r.AtEnd());
    // Records are still empty from the Clear at the top, because nothing is committed yet.
    EXPECT_TRUE(g_JournalMenu.records.empty()); // staged only
    JournalSaveSection().Commit();
    ASSERT_EQ(g_JournalMenu.records.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(g_JournalMenu.records[i].text, records[i].text);
        EXPECT_EQ(g_JournalMenu.records[i].dialogName, records[i].dialogName);
        EXPECT_EQ(g_JournalMenu.records[i].speakerB, records[i].speakerB);
    }
    EXPECT_EQ(g_JournalMenu.lastPage, 2);
    EXPECT_EQ(g_JournalMenu.pages[2].lines.front().text, L"The well is dry.");
    EXPECT_EQ(g_JournalMenu.pages[5].lines.size(), 4u); // above the saved last page: as it was
    // OnOpen rebuilds pages from the committed records, so the newest conversation (the trader's)
    // is on page 1 and is shown.
    g_JournalMenu.OnOpen(); // opening after the load shows the newest conversation
    EXPECT_EQ(g_JournalMenu.currentPage, 1);
    EXPECT_EQ(g_JournalMenu.pages[1].lines.back().text, L"Nothing to sell.");
}

// Each section differs from a valid one in a single count. Each must be refused with ReadError and
// must leave the live journal (lastPage 1, one line) unchanged.
TEST_F(Journal, CraftedSectionsAreRefused) {
    const std::vector<uint8_t> good = SampleJournalSection();
    // Returns a copy of the good section with one little-endian int32 overwritten at byte offset
    // at.
    const auto patched = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // version, last page, current page, then page 0's line count at 12.
    plat::BinaryWriter manyRecords;
    // Version 1, last page 0, current page 0, one empty page, then a record count of 0x7FFFFFFF
    // that the few remaining bytes cannot hold.
    for (int32_t v : {1, 0, 0, 0, 0x7FFFFFFF})
        manyRecords.I32(v); // more records than bytes
    const std::vector<std::vector<uint8_t>> crafted = {
        manyRecords.Buffer(), patched(4, 256), // last page beyond the table
        patched(4, -1),                        // negative last page
        patched(12, 257),                      // more lines than a page holds
        patched(12, -5),                       // negative line count
    };
    for (const auto& b : crafted) {
        g_JournalMenu.Clear();
        g_JournalMenu.AddJournal(L"live", L"kept");
        plat::BinaryReader r(b);
        EXPECT_THROW(JournalSaveSection().Read(r, kSaveFileVersion), plat::ReadError);
        JournalSaveSection().Discard();
        EXPECT_EQ(g_JournalMenu.lastPage, 1);
        EXPECT_EQ(g_JournalMenu.pages[1].lines.size(), 1u);
    }
    // Every strict prefix of the good section, from 0 bytes to one short of the end, must throw
    // from ReadState. So no truncation parses as a complete state.
    for (size_t n = 0; n < good.size(); ++n) {
        plat::BinaryReader r(good.data(), n);
        SJournalState state;
        EXPECT_THROW(CUI_JournalMenu::ReadState(r, state), plat::ReadError) << n;
    }
}

// InstallHooks wires g_DialogHooks to g_JournalMenu and registers the journal's save section. A
// record's text is speaker, newline, line, newline for each entry. Answers go under "Ridado". The
// section is unregistered and the hooks reset at the end, so later tests do not call into the
// journal.
TEST_F(Journal, TheConversationManagerReachesTheJournalThroughItsHooks) {
    CUI_JournalMenu::InstallHooks();
    ASSERT_TRUE(g_DialogHooks.beginRecord);
    g_DialogHooks.beginRecord(L"town_elder.dlg", 0, 40);
    g_DialogHooks.addText(40, L"Welcome.");
    g_DialogHooks.addChoice(L"Farewell", 2);
    EXPECT_TRUE(g_DialogHooks.isRecording());
    g_DialogHooks.clearSpeechPrefix();
    EXPECT_TRUE(g_JournalMenu.speechPrefix.empty());
    ASSERT_EQ(g_JournalMenu.records.size(), 1u);
    EXPECT_EQ(g_JournalMenu.records[0].text, L"Elder\nWelcome.\nRidado\nFarewell\n");
    EXPECT_EQ(GetSaveSection(kSaveSectionJournal), &JournalSaveSection());
    RegisterSaveSection(kSaveSectionJournal, nullptr);
    g_DialogHooks = SDialogHooks();
}

} // namespace

// ---- the window ----

namespace {

// Uses its own CUI_JournalMenu rather than g_JournalMenu. JournalMenu.gui is written only by
// WriteLayout, so a test can load without it. The mouse starts at (1000, 750), away from every
// button.
class JournalWindow : public uitest::UiTest {
protected:
    CUI_JournalMenu journal;
    void SetUp() override {
        UiTest::SetUp();
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C1,C2\nGfxRectangle=C0,0,0,23,23,1,0\n"
                          "GfxRectangle=C1,24,0,47,23,1,0\nGfxRectangle=C2,48,0,71,23,1,0\n");
        Picture("ui_base.tga", 256, 256);
        Picture("ui_journal.tga", 1024, 512);
        MouseAt(1000, 750);
    }
    void WriteLayout() const {
        Gui("JournalMenu.gui", "Graphics1=ui_journal.tga\nSizeOfOriginalImage=1024,512\n"
                               "Button=BDialog,0,0,B,B,B\nButton=BLeftArrow,60,398,A,A,A\n"
                               "Button=BRightArrow,556,398,A,A,A\nButton=BUpArrow,606,114,S,S,S\n"
                               "Button=BDownArrow,606,368,S,S,S\nButton=BScrollButton,607,134,S,S,S\n"
                               "Button=BUpperd,0,0,A,A,A\nButton=BEmptyCar,150,712,S,S,S\n"
                               "Button=BHalfCar,150,712,S,S,S\nButton=BFullCar,150,712,S,S,S\n"
                               "GfxRectangle=B,0,0,658,435,1,0\nGfxRectangle=A,670,0,709,27,1,0\n"
                               "GfxRectangle=S,670,60,687,77,1,0\n");
    }
    // Clears input, then points 5 px inside the button's top-left corner, clicks and runs one
    // update of all windows.
    void ClickOn(const CUI_Button& b) {
        ClearInput();
        MouseAt(b.x + 5, b.y + 5);
        Click(true);
        UpdateAllWindows();
    }
};

// The missing file fails Load and leaves its message in g_Html's recent errors. g_Html is reset
// afterwards so later tests start with reporting off.
TEST_F(JournalWindow, AMissingLayoutIsReported) {
    g_Html.enabled = true;
    EXPECT_TRUE(Failed(journal.Load(179, 165)));
    ASSERT_FALSE(g_Html.recentErrors.empty());
    EXPECT_NE(g_Html.recentErrors.back().find(L"Cannot open object script file JournalMenu.gui!"),
              std::wstring::npos);
    g_Html = CHtml();
}

// Load(179, 165) moves the page and scroll buttons by the window origin: nextPage.x is 556 + 179 =
// 735. emptyLoad and crystalPanel keep their layout coordinates. Width is 659 because rectangle B
// spans 0..658 inclusive.
TEST_F(JournalWindow, LoadsPlacesItsButtonsAndTurnsPages) {
    WriteLayout();
    ASSERT_EQ(journal.Load(179, 165), 0);
    EXPECT_EQ(journal.nextPage.x, 556.0f + 179.0f);
    EXPECT_EQ(journal.scrollThumb.y, 134.0f + 165.0f);
    EXPECT_EQ(journal.emptyLoad.x, 150.0f); // drawn by the HUD where the layout puts it
    EXPECT_EQ(journal.crystalPanel.y, 0.0f);
    EXPECT_EQ(journal.width, 659);

    journal.Show(true); // opening rebuilds the pages from the records: none
    EXPECT_EQ(journal.lastPage, 0);
    // Three pages with one line each, so lastPage becomes 2.
    for (int p = 0; p < 3; ++p)
        journal.AddPageLine(p, L"t", L"line");
    journal.ShowPage(2);
    ClickOn(journal.previousPage);
    EXPECT_EQ(journal.currentPage, 1);
    ClickOn(journal.nextPage);
    ClickOn(journal.nextPage);
    EXPECT_EQ(journal.currentPage, 2); // not past the last page
    ClearInput();
    // Home acts while held and End acts on the frame it goes down; each jumps to the first or last
    // page.
    g_KeyState[0xC7] = KEY_HELD; // Home
    UpdateAllWindows();
    EXPECT_EQ(journal.currentPage, 0);
    ClearInput();
    g_KeyState[0xCF] = KEY_WENT_DOWN; // End
    UpdateAllWindows();
    EXPECT_EQ(journal.currentPage, 2);
    ClearInput();
    // Only quads drawn by this render are recorded.
    dev->ClearRecording();
    RenderAllWindows();
    EXPECT_FALSE(Quads().empty());
}

} // namespace
