#include "game/persons/GameTables.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/Renderer.h"
#include "game/persons/AlchemyTables.h"
#include "game/persons/PersonStats.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/TableIo.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <memory>

namespace {
// Built on the heap, which start-up keeps on large pages: in the program's zeroed data each of the
// table's some 120 pages would be a fault of its own when it is built, before main.
const auto g_ItemDefsStore = std::make_unique<std::array<SItemDef, kItemTypeCount>>();
} // namespace
std::array<SItemDef, kItemTypeCount>& g_ItemDefs = *g_ItemDefsStore;

// ---- shared table file helpers

bool ReadGameDataFile(const std::wstring& fullPath, std::vector<uint8_t>& bytes) {
    std::unique_ptr<CDataFile> file = OpenDataFile(fullPath, false);
    if (!file) return false; // the data-file access has logged it
    const uint64_t length = file->Length(), position = file->Position();
    const uint64_t rest = length > position ? length - position : 0;
    // An archive entry's handle reads on into the next entries: take only the entry's own bytes.
    const uint64_t size = std::min<uint64_t>(rest, GetDataFileSize(fullPath));
    bytes.resize(static_cast<size_t>(size));
    bytes.resize(file->Read(bytes.data(), bytes.size()));
    CloseDataFile(&file);
    return true;
}

void LogDamagedTable(const std::wstring& fullPath, const char* why) {
    LOG_ERROR(L"The table " + fullPath + L" is damaged (" + plat::AnsiToWide(why) + L") and was not read",
              E_FAIL);
}

bool WriteTableFile(const std::wstring& fullPath, const plat::BinaryWriter& writer) {
    return plat::fs::WriteFileAtomic(fullPath, writer.Buffer().data(), writer.Size());
}

// ---- the item-type record

namespace {

using tableio::Io;
using tableio::IoArray;

// Rows 2 to 41 of the record (row 27 only when `withAltDress`), both directions.
template <class Ar> void ItemRecordRows(Ar& ar, SItemDef& d, bool withAltDress) {
    Io(ar, d.weight);
    Io(ar, d.socketCount);
    Io(ar, d.socketLinks);
    Io(ar, d.cellSize);
    Io(ar, d.price);
    Io(ar, d.maxStack);
    Io(ar, d.spareName);
    Io(ar, d.modelName);
    Io(ar, d.category);
    Io(ar, d.manaPercent);
    Io(ar, d.manaAdd);
    Io(ar, d.hitsPercent);
    Io(ar, d.hitsAdd);
    Io(ar, d.experiencePercent);
    Io(ar, d.walkSpeedAdd);
    Io(ar, d.minValue);
    Io(ar, d.maxValue);
    Io(ar, d.manaCost);
    Io(ar, d.actionCost);
    for (int i = 0; i < 5; ++i) {
        Io(ar, d.effectChance[i]);
        Io(ar, d.effectValue[i]);
    }
    Io(ar, d.actionDelay);
    Io(ar, d.weaponClass);
    Io(ar, d.iconColumn);
    Io(ar, d.iconRow);
    IoArray(ar, d.attributeAdd);
    Io(ar, d.needAttr3);
    Io(ar, d.needAttr1);
    Io(ar, d.needAttr2);
    Io(ar, d.needAttr4);
    Io(ar, d.needLevel);
    IoArray(ar, d.usableByHero);
    Io(ar, d.genderOnly);
    IoArray(ar, d.needProfession);
    IoArray(ar, d.essence);
    Io(ar, d.spareInt);
    Io(ar, d.nourishment);
    Io(ar, d.usesToChange);
    Io(ar, d.changesInto);
    Io(ar, d.crystalColour);
    Io(ar, d.socketMode);
    Io(ar, d.crystalClass);
    Io(ar, d.crystalTarget);
    IoArray(ar, d.missileType);
    for (int i = 0; i < 5; ++i) {
        Io(ar, d.startEffect[i]);
        Io(ar, d.startEffectParam[i]);
    }
    IoArray(ar, d.iconViewA);
    Io(ar, d.iconViewFlag);
    IoArray(ar, d.iconViewB);
    if (withAltDress) Io(ar, d.altDressPart);
    SerializeEffectName(ar, d.effect);
    SerializeEffectName(ar, d.overlayEffect);
    Io(ar, d.overlayByteA);
    Io(ar, d.overlayByteB);
    Io(ar, d.overlayValue);
    Io(ar, d.overlayFlag);
    Io(ar, d.modelScale);
    IoArray(ar, d.modelRotation);
    IoArray(ar, d.modelOffset);
    Io(ar, d.trailTip[0]);
    Io(ar, d.trailTip[1]);
    Io(ar, d.trailSetting);
    Io(ar, d.trailTip[2]);
    Io(ar, d.hasTrail);
    IoArray(ar, d.damagePercent);
    Io(ar, d.targetFlags);
    Io(ar, d.spareFlag);
    Io(ar, d.spareInt2);
    Io(ar, d.criticalChance);
    Io(ar, d.criticalBonus);
    IoArray(ar, d.tableValue);
    Io(ar, d.rare);
    Io(ar, d.twoHanded);
    IoArray(ar, d.heldOffset);
    Io(ar, d.handEffect);
    Io(ar, d.battleHandEffect);
    Io(ar, d.groundScale);
    IoArray(ar, d.groundRotation);
    IoArray(ar, d.groundOffset);
    Io(ar, d.groundSpin);
    IoArray(ar, d.groundSpinRate);
}

template <class Ar> void ItemNameFields(Ar& ar, SItemDef& d) {
    Io(ar, d.name);
    Io(ar, d.description);
    Io(ar, d.altName);
    Io(ar, d.menuText);
    Io(ar, d.noteText);
}

// Reads `count` records of a table file into a copy of the table; records past the table's end are
// not read (the file holds nothing the table could keep).
template <class Table, class ReadOne>
void ReadRecordsInto(plat::BinaryReader& ar, Table& table, int32_t count, ReadOne readOne) {
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(count, 0, static_cast<int64_t>(table.size())));
    for (size_t i = 0; i < n; ++i)
        readOne(ar, table[i]);
}

std::wstring NamesPathFor(const std::wstring& itemsPath) {
    std::wstring path = itemsPath;
    SetExtension(path, L".names");
    return path;
}

} // namespace

void SItemDef::Serialize(plat::BinaryReader& ar) {
    const uint8_t version = ar.U8();
    if (version > kItemRecordVersion || version < 67) return;
    ItemRecordRows(ar, *this, version == kItemRecordVersion);
}

void SItemDef::Serialize(plat::BinaryWriter& ar) const {
    ar.U8(kItemRecordVersion);
    ItemRecordRows(ar, const_cast<SItemDef&>(*this), true);
}

void SItemDef::SerializeNames(plat::BinaryReader& ar) {
    ar.U8(); // record version, not consulted
    ItemNameFields(ar, *this);
}

void SItemDef::SerializeNames(plat::BinaryWriter& ar) const {
    ar.U8(1);
    ItemNameFields(ar, const_cast<SItemDef&>(*this));
}

namespace {
constexpr uint8_t kCellSizes[18][2] = {{1, 1}, {1, 1}, {2, 2}, {2, 3}, {1, 2}, {1, 3},
                                       {3, 3}, {3, 4}, {4, 3}, {4, 4}, {1, 4}, {4, 1},
                                       {3, 1}, {2, 1}, {2, 4}, {4, 2}, {3, 2}, {2, 4}};
size_t CellCode(uint8_t code) {
    return code >= 1 && code <= 17 ? code : 1;
}
} // namespace

int SItemDef::CellWidth() const {
    return kCellSizes[CellCode(cellSize)][0];
}
int SItemDef::CellHeight() const {
    return kCellSizes[CellCode(cellSize)][1];
}
int SItemDef::StackLimit() const {
    return std::clamp<int>(maxStack, 1, 255);
}

// ---- the item files

namespace {

// Reads the names file into a staged copy of the table; false (logged when damaged) leaves the copy
// part-read and the table untouched.
bool ReadItemNamesInto(const std::wstring& fullPath, std::array<SItemDef, kItemTypeCount>& table) {
    const std::wstring path = NamesPathFor(fullPath);
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(path, bytes)) return false;
    try {
        plat::BinaryReader ar(bytes);
        ar.I32(); // file version, not consulted
        const int32_t count = ar.I32();
        ReadRecordsInto(ar, table, count, [](plat::BinaryReader& r, SItemDef& d) { d.SerializeNames(r); });
    } catch (const plat::ReadError& e) {
        LogDamagedTable(path, e.what());
        return false;
    }
    return true;
}

} // namespace

bool LoadItemNames(const std::wstring& fullPath) {
    auto table = std::make_unique<std::array<SItemDef, kItemTypeCount>>(g_ItemDefs);
    if (!ReadItemNamesInto(fullPath, *table)) return false;
    g_ItemDefs = *table;
    return true;
}

bool LoadItemTypes(const std::wstring& fullPath) {
    // One staged copy serves both files: after the names it equals the table, which keeps them even
    // when the types file then fails.
    auto table = std::make_unique<std::array<SItemDef, kItemTypeCount>>(g_ItemDefs);
    if (!ReadItemNamesInto(fullPath, *table)) return false;
    g_ItemDefs = *table;
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(fullPath, bytes)) return false;
    try {
        plat::BinaryReader ar(bytes);
        ar.I32(); // file version, not consulted
        const int32_t count = ar.I32();
        ReadRecordsInto(ar, *table, count, [](plat::BinaryReader& r, SItemDef& d) { d.Serialize(r); });
    } catch (const plat::ReadError& e) {
        LogDamagedTable(fullPath, e.what());
        return false;
    }
    g_ItemDefs = *table;
    return true;
}

bool SaveItemNames(const std::wstring& fullPath) {
    plat::BinaryWriter ar;
    ar.I32(kItemFileVersion);
    ar.I32(kItemTypeCount);
    for (const SItemDef& d : g_ItemDefs)
        d.SerializeNames(ar);
    return WriteTableFile(NamesPathFor(fullPath), ar);
}

bool SaveItemTypes(const std::wstring& fullPath) {
    if (!SaveItemNames(fullPath)) return false;
    plat::BinaryWriter ar;
    ar.I32(kItemFileVersion);
    ar.I32(kItemTypeCount);
    for (const SItemDef& d : g_ItemDefs)
        d.Serialize(ar);
    return WriteTableFile(fullPath, ar);
}

void ResetItemTypes() {
    for (SItemDef& d : g_ItemDefs)
        d.Reset();
}

// ---- the start-up step

bool LoadGameTables() {
    const std::wstring& root = g_DataRoot;
    if (!LoadPersonTemplates(root + L"all_persons.persons")) return false;
    if (!LoadAlchemyTable(root + L"all_alchemy.alchemy")) return false;
    if (!LoadSpellTable(root + L"all_spells.spells")) return false;
    if (!LoadItemTypes(root + L"all_items.items")) return false;
    LoadModifierTable(root + L"all_modificators2.modif");
    return true;
}
