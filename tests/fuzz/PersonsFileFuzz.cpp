// Persons files: a body that reads holds only persons with a template of the table, and what they write
// reads back as the same number of persons, writing the same bytes again.
#include "FuzzSupport.h"

#include "game/persons/Person.h"
#include "game/persons/PersonFiles.h"
#include "game/persons/PersonTemplates.h"
#include "platform/Binary.h"

#include <memory>
#include <vector>

namespace {

std::vector<uint8_t> WrittenPersons(const std::vector<std::unique_ptr<CPerson>>& persons) {
    std::vector<CPerson*> list;
    for (const auto& p : persons)
        list.push_back(p.get());
    plat::BinaryWriter w;
    WritePersonsFile(w, list);
    return w.Buffer();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    std::vector<std::unique_ptr<CPerson>> persons;
    try {
        plat::BinaryReader ar(data, size);
        ReadPersonsFile(ar, L"", persons);
    } catch (const plat::ReadError&) {
        if (!persons.empty()) fuzz::Broken("a refused file kept persons");
        return 0;
    }
    for (const auto& p : persons)
        if (p->templateIndex < 0 || p->templateIndex >= kPersonTemplateCount)
            fuzz::Broken("a person without a template of the table");

    // The first write settles what reading normalises (unknown types, old forms); from then on a
    // written file reads back and writes the same bytes.
    const std::vector<uint8_t> first = WrittenPersons(persons);
    std::vector<std::unique_ptr<CPerson>> again;
    try {
        plat::BinaryReader back(first);
        ReadPersonsFile(back, L"", again);
    } catch (const plat::ReadError&) {
        fuzz::Broken("written persons cannot be read back");
    }
    if (again.size() != persons.size()) fuzz::Broken("the number of persons changed on a round trip");
    if (WrittenPersons(again) != first) fuzz::Broken("persons changed on a round trip");
    return 0;
}
