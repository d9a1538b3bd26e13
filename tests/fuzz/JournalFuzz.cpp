// The journal's save-game section. A refused section leaves the journal as it was; a journal that reads
// must save and read back the same, and rebuilding and showing its pages must stay inside the page table.
#include "RecordFuzz.h"

#include "game/ui/UI_JournalMenu.h"

namespace {

bool ReadJournalForFuzz(CUI_JournalMenu& journal, plat::BinaryReader& ar) {
    SJournalState state;
    CUI_JournalMenu::ReadState(ar, state);
    journal.ApplyState(std::move(state));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RecordRoundTrip<CUI_JournalMenu>(
        data, size, ReadJournalForFuzz,
        [](CUI_JournalMenu& journal, plat::BinaryWriter& ar) { journal.Serialize(ar); }, true);
    auto journal = std::make_unique<CUI_JournalMenu>();
    plat::BinaryReader ar(data, size);
    try {
        ReadJournalForFuzz(*journal, ar);
    } catch (const plat::ReadError&) {
        return 0;
    }
    journal->ShowPage(journal->currentPage);
    journal->AddJournal(L"fuzz", L"line");
    journal->OnOpen();
    if (journal->lastPage < 0 || journal->lastPage >= CUI_JournalMenu::kPageCount)
        fuzz::Broken("the last page left the page table");
    if (journal->layouts.size() > size_t(CUI_JournalMenu::kLayoutCount)) fuzz::Broken("too many layouts");
    return 0;
}
