/*
 * Records conversations as they play and turns them into the pages of a journal window. The dialog
 * hooks set by InstallHooks call BeginDialogRecord when a conversation starts, then AddDialogText
 * and AddChoiceText for each line. These append "speaker\nline\n" pairs to the newest record and
 * queue each line's speech sample. OnOpen clears the page table and rebuilds one page per
 * non-empty record through AddPageLine. ShowPage lays out a single page into text layouts, which
 * Render draws into an off-screen page texture shifted by the scroll bar. The save section stages
 * a read journal and applies it only on Commit.
 */
#include "game/ui/UI_JournalMenu.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/FileFunctions.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "engine/script/ScriptHost.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/story/Dialogs.h"
#include "game/world/PersonLookup.h"
#include "game/world/SaveSections.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <algorithm>
#include <cwctype>

CUI_JournalMenu g_JournalMenu;

namespace {

// Indices into g_KeyState checked by Update: the first jumps to page 0, the second to the last
// page.
constexpr int kJournalKeyHome = 0xC7;
constexpr int kJournalKeyEnd = 0xCF;

// Both a fresh press and a held key count, so the jump repeats on every frame the key stays down.
bool JournalKeyHeld(int key) {
    return g_KeyState[key] == KEY_WENT_DOWN || g_KeyState[key] == KEY_HELD;
}

// An id with no person gives an empty name, so a header or speaker title can come out blank rather
// than failing.
std::wstring JournalPersonName(int32_t id) {
    const CPerson* p = FindPersonById(id);
    return p ? p->GetName() : std::wstring();
}

// Game text 43 with the page number in place of its number field (appended when it has none).
std::wstring JournalPageNumberText(int32_t number) {
    std::wstring text = GameText(43);
    const std::wstring value = std::to_wstring(number);
    // Only the first of these fields that is found is replaced, two characters wide; a text "Page
    // %d" with number 3 gives "Page 3".
    for (const wchar_t* field : {L"%d", L"%i", L"%u"}) {
        const size_t at = text.find(field);
        if (at != std::wstring::npos) return text.replace(at, 2, value);
    }
    return text + L" " + value;
}

// Counts the characters that are not whitespace, so " a \n" counts 1, and AddDialogText drops it
// because it needs at least 2.
size_t JournalVisibleLength(const std::wstring& text) {
    size_t n = 0;
    for (wchar_t c : text)
        if (!std::iswspace(static_cast<wint_t>(c))) ++n;
    return n;
}

} // namespace

CUI_JournalMenu::CUI_JournalMenu() {
    typeName = L"UI_JournalMenu";
    layoutName = L"JournalMenu.gui";
    holdsWorld = true;
}

// The gui script gives positions relative to the window origin, so the six parts drawn here are
// shifted by (px, py). The page texture is sized from a 1024 x 768 base: at 1280 x 960 it is 693 x
// 347 pixels.
HRESULT CUI_JournalMenu::Load(int px, int py) {
    CUI_Window::Load();
    CGuiScript script;
    const HRESULT hr = script.Open(L"JournalMenu.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file JournalMenu.gui!", hr, "UI_Journal", __LINE__);
        return hr;
    }
    background.CreateFromScript(script, L"BDialog", L"", L"");
    previousPage.CreateFromScript(script, L"BLeftArrow", L"", kSoundPageMove);
    nextPage.CreateFromScript(script, L"BRightArrow", L"", kSoundPageMove);
    scrollUp.CreateFromScript(script, L"BUpArrow", L"", L"");
    scrollDown.CreateFromScript(script, L"BDownArrow", L"", L"");
    scrollThumb.CreateFromScript(script, L"BScrollButton", L"", L"");
    crystalPanel.CreateFromScript(script, L"BUpperd", L"", L"");
    emptyLoad.CreateFromScript(script, L"BEmptyCar", L"", L"");
    halfLoad.CreateFromScript(script, L"BHalfCar", L"", L"");
    fullLoad.CreateFromScript(script, L"BFullCar", L"", L"");
    // The last four are drawn by other windows, which place them themselves.
    for (CUI_Button* b : {&background, &previousPage, &nextPage, &scrollUp, &scrollDown, &scrollThumb}) {
        b->x += static_cast<float>(px);
        b->y += static_cast<float>(py);
    }
    SetRect(px, py, 659, 436, true);
    SetCloseButton(true, 642, 22);

    scroll.SetTrackRect(float(px + 610), float(py + 134), float(px + 620), float(py + 366));
    // Each scroll step is one page height, the same 278/768 of the screen height that pageHeight
    // uses.
    scroll.SetStep(static_cast<float>(g_ScreenHeight) * 278.0f / 768.0f);
    scroll.SetButtons(&scrollThumb, &scrollUp, &scrollDown);
    // The range stays 0 until ShowPage has measured a page's text.
    scroll.SetRange(0);

    textOriginX = px + 51;
    textOriginY = py + 116;
    pageWidth = g_ScreenWidth * 555 / 1024;
    pageHeight = g_ScreenHeight * 278 / 768;
    pageTexture.Release();
    pageTexture.Create(pageWidth, pageHeight, false);
    titleText.Release();
    titleText.CreateTextureFor2DText(GameText(32), g_hFont25.get(), 0x0DD8, 0xF000);
    SetupUIMaterialFromScript(material, script);
    return 0;
}

// ---- recording -------------------------------------------------------------------------------------

void CUI_JournalMenu::BeginDialogRecord(const std::wstring& dialogName, int32_t speakerA, int32_t speakerB) {
    // Numbers the untagged lines of this conversation, which picks their speech samples.
    lineCounter = 0;
    // The dialog name, run through SetExtension with an empty extension, becomes the speech
    // prefix. An empty prefix keeps AddDialogText and AddChoiceText from queuing speech.
    speechPrefix = dialogName;
    SetExtension(speechPrefix, L"");
    // Erasing an earlier record of the same name before pushing keeps one record per name, with
    // the newest at the end, so a replayed conversation replaces its old page.
    const auto same = std::find_if(records.begin(), records.end(),
                                   [&](const SDialogRecord& r) { return r.dialogName == dialogName; });
    if (same != records.end()) records.erase(same);
    // Names containing "_hint_" in any letter case push no record and append no text, but their
    // lines are still counted and may still be voiced.
    recordConversation = plat::ToLower(dialogName).find(L"_hint_") == std::wstring::npos;
    muteSpeech = false;
    if (recordConversation) records.push_back({std::wstring(), dialogName, speakerA, speakerB});
}

void CUI_JournalMenu::QueueLineSpeech(int32_t tag) {
    // A tag of 1 or more names the sample directly; otherwise the running count picks it, so the
    // third counted line of a conversation queues sample 3.
    g_Audio.QueueSpeech(speechPrefix, tag >= 1 ? tag : lineCounter + 1);
}

void CUI_JournalMenu::AddDialogText(int32_t speaker, const std::wstring& text) {
    // The speaker is taken even from lines dropped as too short, so a later line passing -1
    // inherits it.
    if (speaker != -1) currentSpeaker = speaker;
    if (JournalVisibleLength(text) < 2) return;
    // Before any conversation has been recorded there is nothing to append to, and no speech is
    // queued either.
    if (records.empty()) return;
    // The line's tag comes from g_DialogLineValue; below 1, the counter decides the sample.
    if (!speechPrefix.empty() && !muteSpeech) QueueLineSpeech(g_DialogLineValue);
    if (recordConversation) records.back().text += JournalPersonName(currentSpeaker) + L"\n" + text + L"\n";
    // Only lines that passed the checks are counted, so dropped short lines do not shift sample
    // numbers.
    ++lineCounter;
}

void CUI_JournalMenu::AddChoiceText(const std::wstring& text, int32_t tag) {
    if (records.empty()) return;
    if (!speechPrefix.empty()) QueueLineSpeech(tag);
    // A chosen answer is stored under kChoiceSpeaker in the same name/line pair format that OnOpen
    // splits.
    if (recordConversation) records.back().text += std::wstring(kChoiceSpeaker) + L"\n" + text + L"\n";
    ++lineCounter;
}

void CUI_JournalMenu::AddJournal(const std::wstring& title, const std::wstring& text) {
    // While lastPage is 0, the first call lands on page 1 and page 0 is left as it is.
    AddPageLine(lastPage + 1, title, text);
}

void CUI_JournalMenu::AddPageLine(int32_t page, const std::wstring& title, const std::wstring& text) {
    // The table holds 256 pages of 256 lines; what lies beyond is not kept.
    if (page < 0 || page >= kPageCount) return;
    std::vector<SJournalLine>& lines = pages[size_t(page)].lines;
    // A full page drops further lines silently; lastPage is raised only when a line is actually
    // added.
    if (int32_t(lines.size()) >= kLinesPerPage) return;
    if (page > lastPage) lastPage = page;
    lines.push_back({text, title});
}

void CUI_JournalMenu::Clear() {
    // Resets all recording state, so the next conversation starts its recording and sample
    // numbering afresh.
    records.clear();
    for (SJournalPage& p : pages)
        p.lines.clear();
    layouts.clear();
    lastPage = 0;
    currentPage = 0;
    textHeight = 0.0f;
    lineCounter = 0;
    speechPrefix.clear();
    recordConversation = true;
    muteSpeech = false;
}

// ---- pages -----------------------------------------------------------------------------------------

int CUI_JournalMenu::OnOpen() {
    // The page table is rebuilt from the records alone each time the window opens.
    for (SJournalPage& p : pages)
        p.lines.clear();
    lastPage = 0;
    int32_t skipped = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const SDialogRecord& r = records[i];
        // A record of four characters or fewer gets no page: an empty speaker name with the line
        // "hi" gives "\nhi\n", which is exactly four.
        if (r.text.size() <= 4) {
            ++skipped; // nothing was said: no page
            continue;
        }
        // Skipped records shift later ones down so the pages stay contiguous: if record 0 is
        // empty, records 1 and 2 fill pages 0 and 1.
        const int32_t page = int32_t(i) - skipped;
        // Each page opens with a header line "A - B" naming the two participants, with empty text.
        AddPageLine(page, JournalPersonName(r.speakerA) + L" - " + JournalPersonName(r.speakerB), L"");
        // Pieces in pairs: speaker name, line; a last piece without partner is dropped.
        std::vector<std::wstring> pieces;
        size_t start = 0;
        // For example, "Ann\nHi\nBo\nYes\n" gives four pieces and two lines, Ann: Hi and Bo: Yes;
        // the final newline adds no empty piece.
        for (size_t at = r.text.find(L'\n'); at != std::wstring::npos; at = r.text.find(L'\n', start)) {
            pieces.push_back(r.text.substr(start, at - start));
            start = at + 1;
        }
        if (start < r.text.size()) pieces.push_back(r.text.substr(start));
        for (size_t k = 0; k + 1 < pieces.size(); k += 2)
            AddPageLine(page, pieces[k], pieces[k + 1]);
    }
    // Shows the newest page. With no records, lastPage stays 0 and the empty page 0 is shown.
    ShowPage(lastPage);
    return 0;
}

void CUI_JournalMenu::ShowPage(int32_t page) {
    // The clamp keeps page requests from the arrows, the jump keys and loads within the filled
    // pages.
    currentPage = std::clamp(page, 0, lastPage);
    layouts.clear();
    pageNumberText.Release();
    // The number label is skipped while the font does not exist, and it counts pages from 1.
    if (g_hFont20)
        pageNumberText.CreateTextureFor2DText(JournalPageNumberText(currentPage + 1), g_hFont20.get(), 0x0DD8,
                                              0xF000);
    const int width = pageWidth - 4;
    // The title and text layouts are stacked downward in page pixels, and y carries the running
    // bottom from one line to the next.
    int y = 0;
    for (const SJournalLine& line : pages[size_t(currentPage)].lines) {
        // Two layouts a line: a page shows at most its first 128 lines.
        if (int32_t(layouts.size()) + 2 > kLayoutCount) break;
        SJournalLayout& title = layouts.emplace_back();
        title.layout.Layout(width, 0, 4, kAlignLeft, g_hFont20Bold.get(), L"{fBA3}" + line.title, 0xFFFF,
                            0xF000);
        title.top = y;
        title.bottom = y + int(title.layout.lines.size()) * title.layout.lineHeight;
        title.width = width;
        title.bold = true;
        SJournalLayout& text = layouts.emplace_back();
        text.layout.Layout(width, 0, 4, kAlignLeft, g_hFont20.get(), L"{fdd8}" + line.text + L" {n}", 0xFFFF,
                           0xF000);
        // The title is reached by index because emplace_back may have moved the elements that the
        // earlier reference pointed to.
        text.top = layouts[layouts.size() - 2].bottom;
        text.bottom = text.top + int(text.layout.lines.size()) * text.layout.lineHeight;
        text.width = width;
        y = text.bottom;
    }
    textHeight = static_cast<float>(y);
    // The range is the text height minus the visible 232/768 of the screen, never below 0: on a
    // 768-pixel screen, 500 pixels of text scroll by up to 268.
    scroll.SetRange(std::max(textHeight - 232.0f * static_cast<float>(g_ScreenHeight) / 768.0f, 0.0f));
}

int CUI_JournalMenu::Update() {
    // A hidden or unloaded window runs only the base update.
    if (!loaded || !visible) return CUI_Window::Update();
    background.Update(0);
    const bool back = previousPage.Update(0);
    const bool forward = nextPage.Update(0);
    scrollUp.Update(0);
    scrollDown.Update(0);
    // The scroll bar steps with the wheel, and the journal moves the text by the wheel's amount too.
    const int32_t wheel = g_MouseWheel;
    scroll.Update();
    if (back) {
        previousPage.Acknowledge();
        // At either end the page does not change, but ShowPage still runs and rebuilds the same
        // page.
        if (currentPage > 0) --currentPage;
        ShowPage(currentPage);
    }
    if (forward) {
        nextPage.Acknowledge();
        if (currentPage < lastPage) ++currentPage;
        ShowPage(currentPage);
    }
    // Each wheel unit moves the scroll position 0.48 page pixels, and positive values lower it: a
    // wheel value of 120 moves it back by 57.6.
    if (wheel != 0) scroll.SetPosition(scroll.position - static_cast<float>(wheel) * 0.48f);
    if (JournalKeyHeld(kJournalKeyHome)) ShowPage(0);
    if (JournalKeyHeld(kJournalKeyEnd)) ShowPage(lastPage);
    return CUI_Window::Update();
}

int CUI_JournalMenu::Render() {
    if (!loaded || !visible) return 0;
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    for (CUI_Button* b : {&background, &previousPage, &nextPage, &scrollUp, &scrollDown, &scrollThumb})
        b->Render(texture, 0xFFFFFFFFu);
    if (titleText.texture) titleText.Draw2D(float(x + 340), float(y + 50), kTextCentred, 0xFFFFFFFFu);
    if (pageNumberText.texture)
        pageNumberText.Draw2D(float(x + 518), float(y + 74), kTextEndsAtPoint, 0xFFFFFFFFu);
    if (pageTexture.texture) {
        // The texture is cleared and refilled every frame, with each layout raised by the scroll
        // position in whole pixels, so scrolled-off text falls outside it.
        pageTexture.Clear();
        const int scrolled = static_cast<int>(scroll.position);
        for (const SJournalLayout& l : layouts)
            pageTexture.RenderText(l.x, l.top - scrolled, l.layout,
                                   l.bold ? g_hFont20Bold.get() : g_hFont20.get(), false, false);
        pageTexture.Draw2D(float(textOriginX), float(textOriginY), kTextAtTopLeft, 0xFFFFFFFFu);
    }
    EndUIPictures();
    return CUI_Window::Render();
}

// ---- save section ----------------------------------------------------------------------------------

void CUI_JournalMenu::Serialize(plat::BinaryWriter& ar) const {
    // Writes the version, last page and current page. Then, for each page, a line count followed
    // by title and text strings. Then the record count, and for each record both speaker ids, its
    // text and its name. ReadState reads this same order.
    ar.I32(kSaveVersion);
    ar.I32(lastPage);
    ar.I32(currentPage);
    for (int32_t p = 0; p <= lastPage; ++p) {
        const std::vector<SJournalLine>& lines = pages[size_t(p)].lines;
        ar.I32(int32_t(lines.size()));
        for (const SJournalLine& l : lines) {
            ar.String(l.title);
            ar.String(l.text);
        }
    }
    ar.I32(int32_t(records.size()));
    for (const SDialogRecord& r : records) {
        ar.I32(r.speakerA);
        ar.I32(r.speakerB);
        ar.String(r.text);
        ar.String(r.dialogName);
    }
}

void CUI_JournalMenu::ReadState(plat::BinaryReader& ar, SJournalState& out) {
    ar.I32(); // the version: every version so far has this layout
    out.lastPage = ar.I32();
    // Checked before anything is allocated, so a damaged value cannot size the page list beyond
    // the table.
    if (out.lastPage < 0 || out.lastPage >= kPageCount) ar.Fail("journal page count outside the page table");
    // Not range-checked here; ApplyState clamps it.
    out.currentPage = ar.I32();
    out.pages.assign(size_t(out.lastPage) + 1, SJournalPage());
    for (SJournalPage& page : out.pages) {
        // A line is two strings of at least one length byte each.
        const uint32_t lines = ar.ReadCount(2, uint32_t(kLinesPerPage));
        page.lines.resize(lines);
        for (SJournalLine& l : page.lines) {
            l.title = ar.String();
            l.text = ar.String();
        }
    }
    // Each record needs at least ten bytes, two 32-bit speakers plus two strings of at least one
    // length byte each, which bounds the count.
    const uint32_t records = ar.ReadCount(10);
    out.records.resize(records);
    for (SDialogRecord& r : out.records) {
        r.speakerA = ar.I32();
        r.speakerB = ar.I32();
        r.text = ar.String();
        r.dialogName = ar.String();
    }
}

void CUI_JournalMenu::ApplyState(SJournalState&& state) {
    lastPage = state.lastPage;
    // A saved current page of 9 with last page 4 shows page 4.
    currentPage = std::clamp(state.currentPage, 0, lastPage);
    for (size_t p = 0; p < state.pages.size(); ++p)
        pages[p] = std::move(state.pages[p]);
    records = std::move(state.records);
    // The old layouts describe the page shown before the load, so they are cleared and nothing is
    // drawn from them.
    layouts.clear();
}

namespace {

// Read only stages the journal, and the live one changes on Commit. A load given up through
// Discard leaves the journal untouched.
class CJournalSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_JournalMenu.Serialize(ar); }
    void Read(plat::BinaryReader& ar, int32_t /*fileVersion*/) override {
        SJournalState read;
        CUI_JournalMenu::ReadState(ar, read);
        staged_ = std::move(read);
        hasStaged_ = true;
    }
    void Commit() override {
        // Without a preceding Read, Commit leaves the journal as it is and only resets the stage.
        if (hasStaged_) g_JournalMenu.ApplyState(std::move(staged_));
        Discard();
    }
    void Discard() override {
        staged_ = SJournalState();
        hasStaged_ = false;
    }

private:
    SJournalState staged_;
    bool hasStaged_ = false;
};

CJournalSaveSection g_JournalSaveSection;

} // namespace

ISaveSection& JournalSaveSection() {
    return g_JournalSaveSection;
}

void CUI_JournalMenu::InstallHooks() {
    // Every hook forwards to the global instance, so recording goes to g_JournalMenu whether or
    // not its window is shown.
    g_DialogHooks.beginRecord = [](const std::wstring& name, int32_t a, int32_t b) {
        g_JournalMenu.BeginDialogRecord(name, a, b);
    };
    g_DialogHooks.addText = [](int32_t speaker, const std::wstring& text) {
        g_JournalMenu.AddDialogText(speaker, text);
    };
    g_DialogHooks.addChoice = [](const std::wstring& text, int32_t tag) {
        g_JournalMenu.AddChoiceText(text, tag);
    };
    g_DialogHooks.clearSpeechPrefix = [] { g_JournalMenu.speechPrefix.clear(); };
    // Reports whether the current conversation is being kept, which is false for hint dialogs.
    g_DialogHooks.isRecording = [] { return g_JournalMenu.recordConversation; };
    RegisterSaveSection(kSaveSectionJournal, &g_JournalSaveSection);
}

void ScriptAddJournal(int32_t thread) {
    // Script parameter 0 is the title and parameter 1 the text; the line goes on a new page after
    // the last one.
    g_JournalMenu.AddJournal(g_ScriptVM.GetParamString(thread, 0), g_ScriptVM.GetParamString(thread, 1));
    g_ScriptVM.ReturnVoid(thread);
}
