#include "game/world/SaveSections.h"

#include "engine/core/Html.h"
#include "engine/core/Utils.h"
#include "game/persons/Alchemy.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

void (*g_pfnSaveDuringTrade)(bool beforeSave) = nullptr;

namespace {

constexpr std::array<SSaveSectionInfo, kSaveSectionCount + 1> kSaveSections = {{
    {false, 0, nullptr, true},
    {true, 0, L"Failed to read Persons", true},
    {true, 0, L"Failed to read scene items", true},
    {true, 0, L"Failed to read triggers", false},
    {true, 0, L"Failed to read pathfinder", true},
    {true, 0, L"Failed to read the persons", false},
    {true, 0, L"Failed to read global flags", true},
    {true, 0, L"Failed to read dialogs", false},
    {true, 0, L"Failed to read vm", true},
    {false, 0, nullptr, true},
    {true, 0, L"Failed to read respawn persons", true},
    {true, 0, L"Failed to read global map", false},
    {true, 0, L"Failed to read world time", true},
    {false, 0, nullptr, true},
    {true, 0, L"Failed to read quests", false},
    {false, 3, nullptr, true},
    {false, 11, nullptr, false},
    {false, 12, nullptr, false},
    {false, 0, nullptr, true},
}};

// ---- placeholder sections ---------------------------------------------------------------------------
//
// A placeholder stands for a module that does not register its own section. It writes the section's
// layout with empty content until it has read one from a save; from then on it keeps the bytes it read
// (checked against the layout) and writes them back, so nothing of a save is lost on the way through.

using SaveSkimFn = void (*)(plat::BinaryReader& ar);
using SaveEmptyFn = void (*)(plat::BinaryWriter& ar);

class CPlaceholderSaveSection final : public ISaveSection {
public:
    CPlaceholderSaveSection(SaveSkimFn skim, SaveEmptyFn empty) : skim_(skim) {
        plat::BinaryWriter ar;
        empty(ar);
        live_ = ar.Buffer();
    }
    void Write(plat::BinaryWriter& ar) override { ar.WriteBytes(live_.data(), live_.size()); }
    void Read(plat::BinaryReader& ar, int32_t) override {
        const size_t start = ar.Position();
        skim_(ar);
        staged_.assign(ar.Data() + start, ar.Data() + ar.Position());
        hasStaged_ = true;
    }
    void Commit() override {
        if (hasStaged_) live_ = std::move(staged_);
        Discard();
    }
    void Discard() override {
        staged_.clear();
        hasStaged_ = false;
    }

private:
    SaveSkimFn skim_;
    std::vector<uint8_t> live_, staged_;
    bool hasStaged_ = false;
};

// Trigger state: int version, then the trigger list stream (int version, int count, records).
void SkimTriggerSection(plat::BinaryReader& ar) {
    ar.I32();
    ar.I32();
    const uint32_t count = ar.ReadCount(44);
    for (uint32_t i = 0; i < count; ++i) {
        ar.String();                    // script
        ar.Skip(8);                     // enabled, id
        ar.String();                    // name
        ar.String();                    // location
        ar.Skip(4 + 4 + 4 + 8 * 4 + 1); // radius squared, kind, value, eight coordinates, flag
    }
}
void EmptyTriggerSection(plat::BinaryWriter& ar) {
    ar.I32(1);
    ar.I32(2);
    ar.I32(0);
}

// The person manager and the dialog manager: one int, the version 1.
void SkimVersionOnly(plat::BinaryReader& ar) {
    ar.I32();
}
void EmptyVersionOnly(plat::BinaryWriter& ar) {
    ar.I32(1);
}

// World map: version, travel marker, current location, shown locations (v2), entry rules (v3), notes (v4).
void SkimWorldMapSection(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    ar.Skip(12);
    if (version >= 2) {
        const uint32_t count = ar.ReadCount(5);
        for (uint32_t i = 0; i < count; ++i) {
            ar.String();
            ar.I32();
        }
    }
    if (version >= 3) {
        const uint32_t count = ar.ReadCount(8);
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t ruleVersion = ar.I32();
            ar.String();
            ar.Skip(2);
            ar.String();
            ar.String();
            if (ruleVersion >= 2) {
                ar.U8();
                ar.String();
                ar.String();
            }
        }
    }
    if (version >= 4) {
        const uint32_t count = ar.ReadCount(14);
        for (uint32_t i = 0; i < count; ++i) {
            ar.Skip(12);
            ar.String();
            ar.String();
        }
    }
}
void EmptyWorldMapSection(plat::BinaryWriter& ar) {
    ar.I32(4);
    ar.I32(-1000);
    ar.I32(-1000);
    ar.I32(0);
    ar.I32(0); // shown locations
    ar.I32(0); // entry rules
    ar.I32(0); // notes
}

// Quests: version, quest records, order counter (v2), hint queue as a string array (v3).
void SkimQuestSection(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    const uint32_t count = ar.ReadCount(14);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t recordVersion = ar.I32();
        ar.Skip(8);
        ar.String();
        ar.String();
        if (recordVersion > 1) ar.I32();
        if (recordVersion > 2) ar.I32();
    }
    if (version > 1) ar.I32();
    if (version > 2) {
        uint32_t hints = ar.U16();
        if (hints == 0xFFFF) hints = ar.U32();
        ar.Count(hints, 1);
        for (uint32_t i = 0; i < hints; ++i)
            ar.String();
    }
}
void EmptyQuestSection(plat::BinaryWriter& ar) {
    ar.I32(3);
    ar.I32(0);
    ar.I32(0);
    ar.U16(0);
}

// Journal: version, last page, current page, the pages' lines, the dialog records.
void SkimJournalSection(plat::BinaryReader& ar) {
    ar.I32();
    const int32_t lastPage = ar.I32();
    ar.I32();
    if (lastPage >= 0) {
        const uint32_t pages = ar.Count(uint32_t(lastPage) + 1u, 4);
        for (uint32_t p = 0; p < pages; ++p) {
            const uint32_t lines = ar.ReadCount(2);
            for (uint32_t i = 0; i < lines; ++i) {
                ar.String();
                ar.String();
            }
        }
    }
    const uint32_t records = ar.ReadCount(10);
    for (uint32_t i = 0; i < records; ++i) {
        ar.Skip(8);
        ar.String();
        ar.String();
    }
}
void EmptyJournalSection(plat::BinaryWriter& ar) {
    ar.I32(1);
    ar.I32(0); // last page
    ar.I32(0); // current page
    ar.I32(0); // page 0 has no lines
    ar.I32(0); // no dialog records
}

// Party alchemy: version, level, five essences, known-recipe flags, the ingredient bag (v2).
void SkimAlchemySection(plat::BinaryReader& ar) {
    CAlchemy skimmed;
    skimmed.Serialize(ar);
}
void EmptyAlchemySection(plat::BinaryWriter& ar) {
    CAlchemy().Serialize(ar);
}

struct SSaveSectionRegistry {
    CPlaceholderSaveSection triggers{SkimTriggerSection, EmptyTriggerSection};
    CPlaceholderSaveSection personManager{SkimVersionOnly, EmptyVersionOnly};
    CPlaceholderSaveSection dialogs{SkimVersionOnly, EmptyVersionOnly};
    CPlaceholderSaveSection worldMap{SkimWorldMapSection, EmptyWorldMapSection};
    CPlaceholderSaveSection quests{SkimQuestSection, EmptyQuestSection};
    CPlaceholderSaveSection journal{SkimJournalSection, EmptyJournalSection};
    CPlaceholderSaveSection alchemy{SkimAlchemySection, EmptyAlchemySection};

    // By number; null for the save game's own sections.
    std::array<ISaveSection*, kSaveSectionCount + 1> placeholders{};
    std::array<ISaveSection*, kSaveSectionCount + 1> active{};

    SSaveSectionRegistry() {
        placeholders = {nullptr,  nullptr, nullptr,  &triggers, nullptr,   &personManager, nullptr,
                        &dialogs, nullptr, nullptr,  nullptr,   &worldMap, nullptr,        nullptr,
                        &quests,  nullptr, &journal, &alchemy,  nullptr};
        active = placeholders;
    }
};

SSaveSectionRegistry& Registry() {
    static SSaveSectionRegistry registry;
    return registry;
}

} // namespace

const SSaveSectionInfo& SaveSectionInfo(int32_t number) {
    return kSaveSections[size_t(number)];
}

void RegisterSaveSection(int32_t number, ISaveSection* section) {
    if (number < 1 || number > kSaveSectionCount || SaveSectionInfo(number).own) {
        LOG_ERROR(L"Save game: section " + std::to_wstring(number) + L" cannot be registered", E_INVALIDARG);
        return;
    }
    SSaveSectionRegistry& registry = Registry();
    registry.active[size_t(number)] = section ? section : registry.placeholders[size_t(number)];
}

ISaveSection* GetSaveSection(int32_t number) {
    if (number < 1 || number > kSaveSectionCount || SaveSectionInfo(number).own) return nullptr;
    return Registry().active[size_t(number)];
}

namespace {

bool IsSaveNameCharacter(wchar_t c) {
    const uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) return false;         // control characters
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return false; // no character: no file name
    return c != L'/' && c != L'\\' && c != L':';                    // folders, drives and streams
}

bool SaveNameFitsFileName(std::wstring_view name) {
    // A file name holds at most 255 bytes of UTF-8. The save adds ".save" to the name and the preview
    // ".bmp" to its upper-case form, and each file is first written under its name with ".tmp" and the
    // process number (at most ten digits) after it.
    constexpr size_t kFileNameBytes = 255, kLongestEnding = 5 + 4 + 10;
    const size_t bytes =
        std::max(plat::WideToUtf8(name).size(), plat::WideToUtf8(plat::ToUpper(name)).size());
    return bytes + kLongestEnding <= kFileNameBytes;
}

} // namespace

std::wstring SaveGamePathForName(std::wstring_view name) {
    // Any printable characters make a file name here; a leading dot would make a hidden file (or "." and
    // "..").
    if (name.empty() || name.front() == L'.' || !SaveNameFitsFileName(name)) return {};
    if (!std::all_of(name.begin(), name.end(), IsSaveNameCharacter)) return {};
    return SaveGamePath(name, L".save").value_or(std::wstring());
}

std::wstring SavePreviewPath(const std::wstring& savePath) {
    std::wstring path = plat::ToUpper(savePath);
    const size_t at = path.rfind(L".SAVE");
    if (at != std::wstring::npos) path.replace(at, 5, L".bmp");
    return path;
}
