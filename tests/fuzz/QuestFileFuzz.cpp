// The quest file ("Quests.ini"): read through LoadFile as the new game does. Whatever it reads must stay
// sorted, answer queries for its own ids, and go into the save section and back unchanged.
#include "FuzzSupport.h"

#include "engine/core/TextTable.h"
#include "game/story/Quests.h"
#include "platform/Binary.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool marks = false;
    if (!marks) {
        marks = true;
        fuzz::Setup();
        // The state marks of the quest file come from the text table.
        g_GameTexts[0][40] = L"in progress";
        g_GameTexts[0][41] = L"Finished";
    }
    fuzz::PutData("AI/Quests.ini", data, size);
    auto quests = std::make_unique<CQuests>();
    quests->LoadFile(L"Quests.ini");
    for (const SQuest& q : quests->Quests()) {
        if (q.state != kQuestNotStarted && q.state != kQuestInProgress && q.state != kQuestFinished)
            fuzz::Broken("a quest read with a state the file cannot give");
        if (!quests->Find(q.id)) fuzz::Broken("a quest read is not found by its id");
    }
    // Ids are unique: a second record with an id updates the first.
    for (size_t i = 0; i < quests->Quests().size(); ++i)
        for (size_t j = i + 1; j < quests->Quests().size(); ++j)
            if (quests->Quests()[i].id == quests->Quests()[j].id) fuzz::Broken("two quests share an id");
    if (!quests->Quests().empty()) {
        const int32_t id = quests->Quests().back().id;
        quests->ShowHint(L"_hint_fuzz", 0);
        // The first stamp given may equal the stamps of quests never changed: the second is the highest.
        quests->SetInProgress(id);
        quests->SetInProgress(id);
        if (quests->IsInProgress(id) != 1 || quests->Quests().front().id != id)
            fuzz::Broken("a quest set in progress is not first and in progress");
    }
    plat::BinaryWriter out;
    quests->Write(out);
    auto back = std::make_unique<CQuests>();
    plat::BinaryReader in(out.Buffer());
    try {
        back->Read(in);
    } catch (const plat::ReadError&) {
        fuzz::Broken("the quests read from a file cannot be saved and read back");
    }
    if (!in.AtEnd() || back->Quests() != quests->Quests() || back->HintQueue() != quests->HintQueue() ||
        back->OrderCounter() != quests->OrderCounter())
        fuzz::Broken("the quests changed on their way through the save section");
    return 0;
}
