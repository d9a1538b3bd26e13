/*
 * Holds the person template table and reads and writes it as a binary file. Two row helpers are
 * templated on reader or writer so both directions keep one field order, with reader-only fixups
 * under if constexpr. A count-prefixed list of category flags sits between the two row groups.
 * Loading parses into a copy of the table and assigns it only after every record was read.
 */
#include "game/persons/PersonTemplates.h"

#include "engine/core/FileFunctions.h"
#include "engine/gfx/Renderer.h"
#include "game/persons/TableIo.h"
#include "platform/Text.h"

#include <algorithm>
#include <memory>
#include <type_traits>

namespace {
// Built on the heap, which start-up keeps on large pages: in the program's zeroed data each of the
// table's some 70 pages would be a fault of its own when it is built, before main.
const auto g_PersonDefsStore = std::make_unique<std::array<SPersonDef, kPersonTemplateCount>>();
} // namespace
// Defined after the store in this file, so the store is already built when the reference binds.
std::array<SPersonDef, kPersonTemplateCount>& g_PersonDefs = *g_PersonDefsStore;

SPersonDef::SPersonDef() {
    // Every category is allowed until a file says otherwise.
    std::fill(std::begin(canUseCategory), std::end(canUseCategory), uint8_t{1});
}

namespace {

using tableio::Io;
using tableio::IoArray;

template <class Ar> void PersonRowsAfterCategories(Ar& ar, SPersonDef& d, bool withImmunity) {
    for (std::wstring& texture : d.skinTexture)
        Io(ar, texture);
    IoArray(ar, d.partVisible);
    IoArray(ar, d.professionLevel);
    IoArray(ar, d.defence);
    // Reader only: a defence of zero or less becomes 100; the writer saves the values as held.
    if constexpr (std::is_same_v<Ar, plat::BinaryReader>) {
        for (int32_t& v : d.defence)
            if (v <= 0) v = 100;
    }
    Io(ar, d.attackMin);
    Io(ar, d.attackMax);
    IoArray(ar, d.attackPercent);
    Io(ar, d.criticalChance);
    Io(ar, d.criticalBonus);
    Io(ar, d.defaultItem2);
    Io(ar, d.defaultItem1);
    // Immunity exists only in version 65 files and later; the writer always writes it.
    if (withImmunity) IoArray(ar, d.immunity);
    IoArray(ar, d.statBlock);
    IoArray(ar, d.personEffect);
    for (SLootSlot& slot : d.loot) {
        Io(ar, slot.lootType);
        Io(ar, slot.lootChance);
        Io(ar, slot.lootCondition);
        Io(ar, slot.lootCount);
    }
    SerializeEffectName(ar, d.overlayEffect);
    Io(ar, d.overlayByteA);
    Io(ar, d.overlayByteB);
    Io(ar, d.overlayValue);
    Io(ar, d.overlayFlag);
}

template <class Ar> void PersonRowsBeforeSound(Ar& ar, SPersonDef& d) {
    Io(ar, d.name);
    Io(ar, d.modelName);
    Io(ar, d.spareText1);
    Io(ar, d.scriptText);
    // Reader only: a non-empty model name gets the .obj_model extension.
    if constexpr (std::is_same_v<Ar, plat::BinaryReader>) {
        if (!d.modelName.empty()) SetExtension(d.modelName, L".obj_model");
    }
    Io(ar, d.level);
    Io(ar, d.walkSpeed);
    Io(ar, d.runSpeed);
    Io(ar, d.turnSpeed);
    Io(ar, d.smoothTurn);
    IoArray(ar, d.attribute);
    Io(ar, d.experienceReward);
    Io(ar, d.scaleMin);
    Io(ar, d.scaleMax);
    Io(ar, d.gender);
    Io(ar, d.canWield);
    Io(ar, d.spareValue);
    Io(ar, d.faceIcon);
    Io(ar, d.portrait);
    Io(ar, d.battleIcon);
    Io(ar, d.deathSound);
}

} // namespace

void SPersonDef::Serialize(plat::BinaryReader& ar, int32_t fileVersion) {
    // Records of older versions carry no data, so the template keeps its values.
    if (fileVersion < 64) return;
    PersonRowsBeforeSound(ar, *this);
    SetExtension(deathSound, L"");
    // A file may list more category flags than the table holds: the surplus is read and dropped.
    const uint8_t n = ar.U8();
    for (int i = 0; i < n; ++i) {
        const uint8_t flag = ar.U8();
        if (i < kCategoryFlagCount) canUseCategory[i] = flag;
    }
    PersonRowsAfterCategories(ar, *this, fileVersion >= 65);
}

void SPersonDef::Serialize(plat::BinaryWriter& ar) const {
    // The shared helpers take a non-const definition for both directions.
    SPersonDef& d = const_cast<SPersonDef&>(*this);
    PersonRowsBeforeSound(ar, d);
    ar.U8(kWrittenCategoryFlags);
    for (int i = 0; i < kWrittenCategoryFlags; ++i)
        ar.U8(canUseCategory[i]);
    PersonRowsAfterCategories(ar, d, true);
}

bool SPersonDef::LootDrops(const SLootSlot& slot, int roll) {
    // A chance of 0 never drops and 100 always does; otherwise chance 30 drops on a roll of 30 but
    // not 31.
    if (slot.lootChance == 0.0f) return false;
    return slot.lootChance == 100.0f || slot.lootChance - static_cast<float>(roll) >= 0.0f;
}

bool LoadPersonTemplates(const std::wstring& fullPath) {
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(fullPath, bytes)) return false;
    // A heap copy of the current table, so templates the file does not list keep their values and
    // a failed read changes nothing.
    auto table = std::make_unique<std::array<SPersonDef, kPersonTemplateCount>>(g_PersonDefs);
    try {
        plat::BinaryReader ar(bytes);
        const int32_t version = ar.I32();
        const int32_t count = ar.I32();
        // Records past the table's end are read (each must be whole) and dropped.
        SPersonDef surplus;
        // A count of zero or less reads no record.
        for (int64_t i = 0; i < count; ++i) {
            SPersonDef& target = i < kPersonTemplateCount ? (*table)[static_cast<size_t>(i)] : surplus;
            target.Serialize(ar, version);
            // With no record data, every further pass would read nothing either.
            if (version < 64) break; // nothing to read in any record
        }
    } catch (const plat::ReadError& e) {
        LogDamagedTable(fullPath, e.what());
        return false;
    }
    g_PersonDefs = *table;
    return true;
}

bool SavePersonTemplates(const std::wstring& fullPath) {
    plat::BinaryWriter ar;
    ar.I32(kPersonFileVersion);
    ar.I32(kPersonTemplateCount);
    for (const SPersonDef& d : g_PersonDefs)
        d.Serialize(ar);
    return WriteTableFile(fullPath, ar);
}

void ResetPersonTemplates() {
    for (SPersonDef& d : g_PersonDefs)
        d.Reset();
}

// Case-insensitive; the first matching template wins, -1 when none matches.
int FindPersonTemplate(const std::wstring& name) {
    for (int i = 0; i < kPersonTemplateCount; ++i)
        if (plat::EqualsNoCase(g_PersonDefs[static_cast<size_t>(i)].name, name)) return i;
    return -1;
}
