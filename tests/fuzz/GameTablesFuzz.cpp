// The game tables read at start-up: person templates, alchemy recipes, spells, the item catalogue (names
// file and items file), scaled values, missiles and the profession modifiers. The first byte picks the
// table. A refused file leaves the table as it was; a table that loads must save, load again and save
// the same bytes.
#include "FuzzSupport.h"

#include "game/persons/AlchemyTables.h"
#include "game/persons/GameTables.h"
#include "game/persons/Missile.h"
#include "game/persons/PersonStats.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/ScaledValues.h"
#include "game/persons/TableIo.h"

#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

namespace {

enum class FuzzTableKind { Plain, ItemNames, ItemTypes };

// The records of one table in memory, to compare tables without saving them.
template <class Table> void SnapshotRecords(const Table& table, plat::BinaryWriter& ar) {
    for (const auto& d : table)
        d.Serialize(ar);
}
void SnapshotItemNames(plat::BinaryWriter& ar) {
    for (const SItemDef& d : g_ItemDefs)
        d.SerializeNames(ar);
}
void SnapshotItemTypes(plat::BinaryWriter& ar) {
    SnapshotRecords(g_ItemDefs, ar);
    SnapshotItemNames(ar);
}
void SnapshotModifiers(plat::BinaryWriter& ar) {
    for (const auto& array : g_ProfessionModifiers)
        for (int16_t v : array)
            ar.I16(v);
    for (int32_t v : g_ExperienceTable)
        ar.I32(v);
}

struct SFuzzTable {
    const char* extension;
    bool (*load)(const std::wstring&);
    bool (*save)(const std::wstring&);
    void (*snapshot)(plat::BinaryWriter&);
    FuzzTableKind kind = FuzzTableKind::Plain;
};

// The item catalogue takes the items file's path for both of its files; the names file is the same
// path with the extension ".names".
const SFuzzTable kFuzzTables[] = {
    {"persons", LoadPersonTemplates, SavePersonTemplates,
     [](plat::BinaryWriter& ar) { SnapshotRecords(g_PersonDefs, ar); }},
    {"alchemy", LoadAlchemyTable, SaveAlchemyTable,
     [](plat::BinaryWriter& ar) { SnapshotRecords(g_AlchemyDefs, ar); }},
    {"spells", LoadSpellTable, SaveSpellTable,
     [](plat::BinaryWriter& ar) { SnapshotRecords(g_SpellDefs, ar); }},
    {"items", LoadItemNames, SaveItemNames, SnapshotItemNames, FuzzTableKind::ItemNames},
    {"items", LoadItemTypes, SaveItemTypes, SnapshotItemTypes, FuzzTableKind::ItemTypes},
    {"values", LoadScaledValueTable, SaveScaledValueTable,
     [](plat::BinaryWriter& ar) { SnapshotRecords(g_ScaledValueDefs, ar); }},
    {"missiles", LoadMissileTable, SaveMissileTable,
     [](plat::BinaryWriter& ar) { SnapshotRecords(g_MissileDefs, ar); }},
    {"modif", LoadModifierTable, SaveModifierTable, SnapshotModifiers},
};

// The tables every input starts from: the reset tables saved and loaded once, as readers fix up some
// values (a reset record need not read back as it was; a record that was read must).
struct SFuzzTableStart {
    std::remove_reference_t<decltype(g_PersonDefs)> persons;
    std::remove_reference_t<decltype(g_AlchemyDefs)> alchemy;
    decltype(g_SpellDefs) spells;
    std::remove_reference_t<decltype(g_ItemDefs)> items;
    decltype(g_ScaledValueDefs) values;
    decltype(g_MissileDefs) missiles;
    decltype(g_ProfessionModifiers) modifiers;
    decltype(g_ExperienceTable) experience;
};

const SFuzzTableStart& FuzzTableStart() {
    static const SFuzzTableStart* start = [] {
        ResetPersonTemplates();
        ResetAlchemyTable();
        ResetSpellTable();
        ResetItemTypes();
        ResetScaledValueTable();
        ResetMissileTable();
        for (const SFuzzTable& t : kFuzzTables) {
            const std::wstring path = fuzz::DataPath(std::string("start.") + t.extension);
            if (!t.save(path) || !t.load(path)) fuzz::Broken("a reset game table does not save and load");
        }
        return new SFuzzTableStart{
            g_PersonDefs,      g_AlchemyDefs, g_SpellDefs,           g_ItemDefs,
            g_ScaledValueDefs, g_MissileDefs, g_ProfessionModifiers, g_ExperienceTable};
    }();
    return *start;
}

// Only the table an input is read into changes, so only that one is put back.
void ResetFuzzTable(const SFuzzTable& table) {
    const SFuzzTableStart& start = FuzzTableStart();
    if (table.load == LoadPersonTemplates) g_PersonDefs = start.persons;
    if (table.load == LoadAlchemyTable) g_AlchemyDefs = start.alchemy;
    if (table.load == LoadSpellTable) g_SpellDefs = start.spells;
    if (table.kind != FuzzTableKind::Plain) g_ItemDefs = start.items;
    if (table.load == LoadScaledValueTable) g_ScaledValueDefs = start.values;
    if (table.load == LoadMissileTable) g_MissileDefs = start.missiles;
    if (table.load == LoadModifierTable) {
        g_ProfessionModifiers = start.modifiers;
        g_ExperienceTable = start.experience;
    }
}

std::vector<uint8_t> FuzzTableSnapshot(const SFuzzTable& table) {
    plat::BinaryWriter ar;
    table.snapshot(ar);
    return ar.Buffer();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    if (size == 0) return 0;
    const SFuzzTable& table = kFuzzTables[data[0] % std::size(kFuzzTables)];
    ResetFuzzTable(table);
    const std::string input = std::string("fuzz.") + table.extension;
    switch (table.kind) {
    case FuzzTableKind::ItemNames:
        fuzz::PutData("fuzz.names", data + 1, size - 1);
        break;
    case FuzzTableKind::ItemTypes:
        // The names file of the defaults beside the input.
        if (!SaveItemNames(fuzz::DataPath(input))) fuzz::Broken("the item names cannot be saved");
        fuzz::PutData(input, data + 1, size - 1);
        break;
    case FuzzTableKind::Plain:
        fuzz::PutData(input, data + 1, size - 1);
        break;
    }
    const std::vector<uint8_t> before = FuzzTableSnapshot(table);
    if (!table.load(fuzz::DataPath(input))) {
        if (FuzzTableSnapshot(table) != before) fuzz::Broken("a refused game table changed the table");
        return 0;
    }
    const std::vector<uint8_t> first = FuzzTableSnapshot(table);
    if (!table.save(fuzz::DataPath(std::string("saved.") + table.extension)))
        fuzz::Broken("a game table cannot be saved");
    ResetFuzzTable(table);
    if (!table.load(fuzz::DataPath(std::string("saved.") + table.extension)))
        fuzz::Broken("a saved game table does not load");
    if (FuzzTableSnapshot(table) != first) fuzz::Broken("a game table changed on its round trip");
    return 0;
}
