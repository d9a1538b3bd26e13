// The journal: the history of the party's conversations, shown as a book with one page per
// conversation (headed by its two participants, then every spoken line under its speaker's name).
// While a conversation runs the journal records each line the dialog scripts show and each answer the
// player picks, and starts the line's speech sample. Opening the window rebuilds the pages from the
// records and shows the newest. Records and pages go into the save game.
#pragma once

#include "engine/core/TextLayout.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_EditBox.h"
#include "game/ui/UI_Window.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

struct SDialogRecord {
    std::wstring text; // "speaker\nline\n" for every recorded line
    std::wstring dialogName;
    int32_t speakerA = 0;
    int32_t speakerB = 0;
};

struct SJournalLine {
    std::wstring text;
    std::wstring title;
};

struct SJournalPage {
    std::vector<SJournalLine> lines; // at most kLinesPerPage
};

struct SJournalLayout {
    int x = 0, top = 0, bottom = 0, width = 0;
    bool bold = false;
    CTextLayout layout;
};

// The journal's saved state: what the save section reads before a load is committed.
struct SJournalState {
    int32_t lastPage = 0;
    int32_t currentPage = 0;
    std::vector<SJournalPage> pages; // pages 0 .. lastPage
    std::vector<SDialogRecord> records;
};

class CUI_JournalMenu : public CUI_Window {
public:
    static constexpr int32_t kPageCount = 256;
    static constexpr int32_t kLinesPerPage = 256;
    static constexpr int32_t kLayoutCount = 256; // two per line: 128 lines of a page can be laid out
    static constexpr int32_t kSaveVersion = 1;
    // The label of the player's chosen answers.
    static constexpr const wchar_t* kChoiceSpeaker = L"Ridado";

    CUI_JournalMenu();

    // Reads "JournalMenu.gui" and places the window at (x, y). 0 or the reader's result.
    HRESULT Load(int x, int y);
    int Update() override;
    int Render() override;
    // Rebuilds the pages from the records and shows the newest.
    int OnOpen() override;

    // A conversation starts (from the conversation manager).
    void BeginDialogRecord(const std::wstring& dialogName, int32_t speakerA, int32_t speakerB);
    // A line of text is shown; speaker -1 keeps the previous speaker.
    void AddDialogText(int32_t speaker, const std::wstring& text);
    // The player picked one of at least two answers.
    void AddChoiceText(const std::wstring& text, int32_t tag);
    // The script function AddJournal: a line on a new page after the last.
    void AddJournal(const std::wstring& title, const std::wstring& text);
    // A line on a page; dropped beyond the page table.
    void AddPageLine(int32_t page, const std::wstring& title, const std::wstring& text);
    void ShowPage(int32_t page);
    // New game: no records, no pages.
    void Clear();

    // The save section: version 1, last page, current page, pages 0 .. last page, the records.
    void Serialize(plat::BinaryWriter& ar) const;
    // Reads a section; throws plat::ReadError on damage (a last page or line count outside the page
    // table included).
    static void ReadState(plat::BinaryReader& ar, SJournalState& out);
    // A load succeeded: its pages (above its last page the old ones stay) and records become live.
    void ApplyState(SJournalState&& state);

    // Installs the journal's hooks into the conversation manager and registers its save section.
    static void InstallHooks();

    CMaterial material;
    CUI_Button background, previousPage, nextPage, scrollUp, scrollDown, scrollThumb;
    CUI_Button crystalPanel, emptyLoad, halfLoad, fullLoad;
    CUI_ScrollBar scroll;
    int textOriginX = 0, textOriginY = 0;
    CFontTexture pageTexture, titleText, pageNumberText;
    std::vector<SDialogRecord> records;
    std::array<SJournalPage, kPageCount> pages;
    std::vector<SJournalLayout> layouts; // of the shown page, at most kLayoutCount
    int32_t currentPage = 0;
    int32_t lastPage = 0;
    float textHeight = 0.0f;
    int32_t currentSpeaker = 0;
    std::wstring speechPrefix;
    int32_t lineCounter = 0;
    bool recordConversation = true;
    bool muteSpeech = false;
    int pageWidth = 0, pageHeight = 0;

private:
    void QueueLineSpeech(int32_t tag);
};

extern CUI_JournalMenu g_JournalMenu;

struct ISaveSection;
// The save game's journal section (number 16).
ISaveSection& JournalSaveSection();

// The script function AddJournal.
void ScriptAddJournal(int32_t thread);
