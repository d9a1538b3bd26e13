/*
 * Reads and writes persons files, which are marker-framed sequences of person records.
 * ReadPersonsFile parses a byte body into owned persons, and LoadPersons fetches the file, logs
 * read or memory failures, and only then hands every person to g_AllPersons. SavePersons chooses
 * heroes or scene persons by id and frames them through WritePersonsFile.
 */
#include "game/persons/PersonFiles.h"

#include "engine/core/Html.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/TableIo.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "platform/Text.h"

#include <new>

std::wstring HeroesFilePath() {
    return L"..\\data\\1Scenes\\00.Heroes.bin";
}

std::wstring ScenePersonsFilePath(const std::wstring& scene) {
    return L"..\\data\\1Scenes\\" + scene + L"\\00.Persons2.bin";
}

void ReadPersonsFile(plat::BinaryReader& ar, const std::wstring& scene,
                     std::vector<std::unique_ptr<CPerson>>& out) {
    // Records collect in a local vector that replaces `out` only after the loop. A ReadError
    // thrown mid-file therefore leaves `out` as it was.
    std::vector<std::unique_ptr<CPerson>> read;
    // After 1000 records reading stops without looking for the end marker.
    for (int n = 0; n < kMaxPersonsInFile; ++n) {
        // A file that stops after a whole record has simply lost its end marker.
        if (ar.AtEnd()) break;
        // Any value but the end marker counts as a record marker.
        if (ar.I32() == kPersonsEndMarker) break;
        auto person = std::make_unique<CPerson>();
        person->Load(ar, scene);
        read.push_back(std::move(person));
    }
    out = std::move(read);
}

void WritePersonsFile(plat::BinaryWriter& ar, const std::vector<CPerson*>& persons) {
    for (CPerson* p : persons) {
        ar.I32(kPersonsRecordMarker);
        p->Store(ar);
    }
    // The end marker is written even for an empty list.
    ar.I32(kPersonsEndMarker);
}

void LoadPersons(const std::wstring& path, const std::wstring& scene) {
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(path, bytes)) return;
    std::vector<std::unique_ptr<CPerson>> persons;
    try {
        plat::BinaryReader ar(bytes);
        ReadPersonsFile(ar, scene, persons);
    } catch (const plat::ReadError& e) {
        LogDamagedTable(path, e.what());
        return;
    } catch (const std::bad_alloc&) {
        LOG_ERROR(L"Not enought memory to read the persons of " + path, E_OUTOFMEMORY);
        return;
    }
    // Persons are added only after the whole file has parsed, so a damaged file adds nobody.
    // Release passes ownership to the raw pointers in g_AllPersons.
    for (auto& owned : persons) {
        CPerson* p = owned.release();
        p->NotifyPartyChanged();
        p->ai.dialogFlag = false;
        g_AllPersons.push_back(p);
        // A translated name other than the template's own becomes the custom name.
        const std::wstring translated = TranslatePersonName(p->GetName());
        const SPersonDef* def = p->GetTemplate();
        // A person without a template always gets an empty custom name.
        if (def && !plat::EqualsNoCase(translated, def->name))
            p->customName = translated;
        else
            p->customName.clear();
    }
}

bool SavePersons(const std::wstring& path, bool heroes) {
    std::vector<CPerson*> chosen;
    for (CPerson* p : heroes ? g_AllPersons : g_ScenePersons)
        if (heroes ? p->objectId < 10 : p->objectId > 9) chosen.push_back(p);
    plat::BinaryWriter ar;
    WritePersonsFile(ar, chosen);
    if (!WriteTableFile(path, ar)) {
        LOG_ERROR(L"UnableToOpenFile '" + path + L"'\n", E_FAIL);
        return false;
    }
    return true;
}
