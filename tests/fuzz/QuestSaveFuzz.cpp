// The quests' save-game section (quests, order counter, hint queue). A refused section leaves the quests
// as they were; one that reads must save and read back the same, and the quest list's sorting and
// queries must cope with whatever orders and states it holds.
#include "RecordFuzz.h"

#include "game/story/Quests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RecordRoundTrip<CQuests>(
        data, size,
        [](CQuests& quests, plat::BinaryReader& ar) {
            quests.Read(ar);
            return true;
        },
        [](CQuests& quests, plat::BinaryWriter& ar) { quests.Write(ar); }, true);
    auto quests = std::make_unique<CQuests>();
    quests->AddOrUpdate(7, 0, kQuestInProgress, L"before", L"the load");
    plat::BinaryReader ar(data, size);
    try {
        quests->Read(ar);
    } catch (const plat::ReadError&) {
        if (quests->Quests().size() != 1 || quests->Quests()[0].title != L"before")
            fuzz::Broken("a refused section changed the quests");
        return 0;
    }
    const size_t count = quests->Quests().size();
    quests->Sort();
    if (quests->Quests().size() != count) fuzz::Broken("sorting changed the number of quests");
    for (size_t i = 1; i < count; ++i)
        if (quests->Quests()[i - 1].order < quests->Quests()[i].order)
            fuzz::Broken("the quests are not sorted by their order, highest first");
    for (const SQuest& q : quests->Quests())
        if (quests->GetQuestText(q.id) != quests->Find(q.id)->text)
            fuzz::Broken("a quest text query is wrong");
    return 0;
}
