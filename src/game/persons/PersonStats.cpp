/*
 * Reads and writes the profession modifier table and the experience table as one binary file. The
 * file holds a version, the profession and level counts, then for each profession and level one
 * int16 from each of the nine modifier arrays in turn, then the experience entries as int32.
 * Loading fills copies and only assigns them once the whole file has been read.
 */
#include "game/persons/PersonStats.h"

#include "game/persons/TableIo.h"

std::array<std::array<int16_t, kProfessionCount * kProfessionLevels>, kModifierArrays>
    g_ProfessionModifiers{};
std::array<int32_t, kExperienceLevels> g_ExperienceTable{};

bool LoadModifierTable(const std::wstring& fullPath) {
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(fullPath, bytes)) return false;
    // Working on copies means a read error partway leaves both globals as they were; entries past
    // the file's profession or level counts keep their current values.
    auto modifiers = g_ProfessionModifiers;
    auto experience = g_ExperienceTable;
    try {
        plat::BinaryReader ar(bytes);
        ar.I32(); // version, not consulted
        const int16_t professions = ar.I16();
        const int16_t levels = ar.I16();
        // Entries are stored at profession x 20 + level: more of either would land in other rows.
        if (professions < 0 || professions > kProfessionCount || levels < 0 || levels > kProfessionLevels)
            ar.Fail("profession or level count beyond the table");
        // The arrays are interleaved per entry, so profession 2, level 3 reads nine values in a
        // row, one into index 43 of each array.
        for (int p = 0; p < professions; ++p)
            for (int l = 0; l < levels; ++l)
                for (auto& array : modifiers)
                    array[static_cast<size_t>(p * kProfessionLevels + l)] = ar.I16();
        // All experience entries are read whatever the counts say, so a short file fails here.
        for (int32_t& e : experience)
            e = ar.I32();
    } catch (const plat::ReadError& e) {
        LogDamagedTable(fullPath, e.what());
        return false;
    }
    g_ProfessionModifiers = modifiers;
    g_ExperienceTable = experience;
    return true;
}

bool SaveModifierTable(const std::wstring& fullPath) {
    plat::BinaryWriter ar;
    ar.I32(1);
    ar.I16(kProfessionCount);
    ar.I16(kProfessionLevels);
    // Always writes the full table, so a saved file loads back without the range check refusing
    // it.
    for (int p = 0; p < kProfessionCount; ++p)
        for (int l = 0; l < kProfessionLevels; ++l)
            for (const auto& array : g_ProfessionModifiers)
                ar.I16(array[static_cast<size_t>(p * kProfessionLevels + l)]);
    for (int32_t e : g_ExperienceTable)
        ar.I32(e);
    return WriteTableFile(fullPath, ar);
}
