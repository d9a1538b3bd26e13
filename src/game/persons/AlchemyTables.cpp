#include "game/persons/AlchemyTables.h"

#include "game/persons/GameTables.h"
#include "game/persons/TableIo.h"
#include "platform/Text.h"

#include <memory>

namespace {
// Built on the heap, which start-up keeps on large pages: in the program's zeroed data each of the
// table's some 13 pages would be a fault of its own when it is built, before main.
const auto g_AlchemyDefsStore = std::make_unique<std::array<SAlchemyDef, kAlchemyRecipeCount>>();
} // namespace
std::array<SAlchemyDef, kAlchemyRecipeCount>& g_AlchemyDefs = *g_AlchemyDefsStore;
std::array<SSpellDef, kSpellCount> g_SpellDefs;

namespace {

using tableio::Io;
using tableio::IoArray;

template <class Ar> void AlchemyRows(Ar& ar, SAlchemyDef& d) {
    Io(ar, d.group);
    Io(ar, d.title);
    Io(ar, d.listPrefix);
    IoArray(ar, d.ingredientType);
    Io(ar, d.resultType);
    IoArray(ar, d.essenceCost);
    Io(ar, d.alchemyLevel);
    IoArray(ar, d.ingredientCount);
}

// Reads a whole table file into a copy of the table and takes it only when all of it could be read.
// Records past the table's end are read and dropped.
template <class Table> bool LoadRecordTable(const std::wstring& fullPath, Table& live) {
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(fullPath, bytes)) return false;
    auto table = std::make_unique<Table>(live);
    try {
        plat::BinaryReader ar(bytes);
        ar.I32(); // file version, not consulted
        const int32_t count = ar.I32();
        typename Table::value_type surplus;
        for (int64_t i = 0; i < count; ++i)
            (i < static_cast<int64_t>(table->size()) ? (*table)[static_cast<size_t>(i)] : surplus)
                .Serialize(ar);
    } catch (const plat::ReadError& e) {
        LogDamagedTable(fullPath, e.what());
        return false;
    }
    live = *table;
    return true;
}

template <class Table>
bool SaveRecordTable(const std::wstring& fullPath, const Table& table, int32_t version) {
    plat::BinaryWriter ar;
    ar.I32(version);
    ar.I32(static_cast<int32_t>(table.size()));
    for (const auto& d : table)
        d.Serialize(ar);
    return WriteTableFile(fullPath, ar);
}

} // namespace

void SAlchemyDef::Serialize(plat::BinaryReader& ar) {
    if (ar.I32() < kAlchemyRecordVersion) return;
    name = ar.String();
    // A placeholder name of the recipe editor marks an unnamed recipe.
    if (plat::EqualsNoCase(name, L"Vtakovina")) name.clear();
    AlchemyRows(ar, *this);
}

void SAlchemyDef::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kAlchemyRecordVersion);
    ar.String(name);
    AlchemyRows(ar, const_cast<SAlchemyDef&>(*this));
}

std::wstring SAlchemyDef::IngredientList() const {
    std::wstring list;
    for (int i = 0; i < 6; ++i) {
        if (ingredientType[i] < 0) continue;
        if (!list.empty()) list += L", ";
        list += ItemDef(ingredientType[i]).name;
        if (ingredientCount[i] > 1) list += plat::Format(L" (%dx)", ingredientCount[i]);
    }
    return list;
}

void SSpellDef::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    name = ar.String();
    code = ar.I32();
    for (int i = 0; i < 4; ++i)
        params[i] = ar.I32();
    params[4] = version >= 2 ? ar.I32() : 0;
}

void SSpellDef::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kSpellRecordVersion);
    ar.String(name);
    ar.I32(code);
    for (int32_t p : params)
        ar.I32(p);
}

bool LoadAlchemyTable(const std::wstring& fullPath) {
    return LoadRecordTable(fullPath, g_AlchemyDefs);
}
bool LoadSpellTable(const std::wstring& fullPath) {
    return LoadRecordTable(fullPath, g_SpellDefs);
}
bool SaveAlchemyTable(const std::wstring& fullPath) {
    return SaveRecordTable(fullPath, g_AlchemyDefs, kAlchemyFileVersion);
}
bool SaveSpellTable(const std::wstring& fullPath) {
    return SaveRecordTable(fullPath, g_SpellDefs, kSpellFileVersion);
}

void ResetAlchemyTable() {
    for (SAlchemyDef& d : g_AlchemyDefs)
        d.Reset();
}

void ResetSpellTable() {
    for (SSpellDef& d : g_SpellDefs)
        d.Reset();
}
