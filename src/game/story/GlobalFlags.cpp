/*
 * Keeps the story's global flags in a fixed table of entries addressed by group and name, and
 * exposes them to scripts and to the save game. Setters go through EntryForSet, which reuses the
 * entry Find locates or claims the first free one from FindFree. Getters go through Find alone and
 * fall back to zero or empty values. Group and name are stored in upper case and Find compares
 * upper-cased keys without case, so callers may pass either case. Serialize writes every entry,
 * and the reading overload builds a fresh table that replaces the live one only after the whole
 * section has been read.
 */
#include "game/story/GlobalFlags.h"

#include "engine/core/Html.h"
#include "engine/script/ScriptHost.h"
#include "game/world/GameTime.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <memory>

namespace {
// Built on the heap, which start-up keeps on large pages: in the program's zeroed data each of the
// table's some 14 pages would be a fault of its own when it is built, before main.
const auto g_GlobalFlagsStore = std::make_unique<CGlobalFlags>();
} // namespace
// The store is defined earlier in this translation unit, so it is built before this reference
// binds to it.
CGlobalFlags& g_GlobalFlags = *g_GlobalFlagsStore;

int CGlobalFlags::Find(const std::wstring& group, const std::wstring& name) const {
    const std::wstring g = plat::ToUpper(group), n = plat::ToUpper(name);
    // Both keys are upper-cased once, and each used entry is compared without case; the scan
    // covers all entries and returns the lowest matching index.
    for (int i = 0; i < kFlagCount; ++i) {
        const SGlobalFlag& f = flags_[size_t(i)];
        if (f.used && plat::EqualsNoCase(f.group, g) && plat::EqualsNoCase(f.name, n)) return i;
    }
    return -1;
}

int CGlobalFlags::FindFree() const {
    // The lowest free index wins, so a slot freed by Remove is the next one taken.
    for (int i = 0; i < kFlagCount; ++i)
        if (!flags_[size_t(i)].used) return i;
    LOG_ERROR(L"Not enough global flags !", E_FAIL);
    return -1;
}

SGlobalFlag* CGlobalFlags::EntryForSet(const std::wstring& group, const std::wstring& name) {
    // Find runs before FindFree, so setting an existing flag never makes a second entry for the
    // same group and name.
    int index = Find(group, name);
    if (index < 0) index = FindFree();
    // A full table drops the set: each setter then does nothing beyond FindFree's log.
    if (index < 0) return nullptr;
    SGlobalFlag& f = flags_[size_t(index)];
    f.used = 1;
    f.group = plat::ToUpper(group);
    f.name = plat::ToUpper(name);
    return &f;
}

void CGlobalFlags::SetInt(const std::wstring& group, const std::wstring& name, int32_t value) {
    if (SGlobalFlag* f = EntryForSet(group, name)) f->intValue = value;
}

void CGlobalFlags::SetFloat(const std::wstring& group, const std::wstring& name, float value) {
    if (SGlobalFlag* f = EntryForSet(group, name)) f->floatValue = value;
}

void CGlobalFlags::SetString(const std::wstring& group, const std::wstring& name, const std::wstring& text) {
    if (SGlobalFlag* f = EntryForSet(group, name)) f->textValue = text;
}

void CGlobalFlags::SetTime(const std::wstring& group, const std::wstring& name) {
    // Without an hour-stamp hook the flag's int becomes 0.
    SetInt(group, name, g_pfnGameHourStamp ? g_pfnGameHourStamp() : 0);
}

int32_t CGlobalFlags::GetInt(const std::wstring& group, const std::wstring& name) const {
    const int i = Find(group, name);
    // A missing flag and a flag set to 0 read the same.
    return i < 0 ? 0 : flags_[size_t(i)].intValue;
}

float CGlobalFlags::GetFloat(const std::wstring& group, const std::wstring& name) const {
    const int i = Find(group, name);
    return i < 0 ? 0.0f : flags_[size_t(i)].floatValue;
}

std::wstring CGlobalFlags::GetString(const std::wstring& group, const std::wstring& name) const {
    const int i = Find(group, name);
    return i < 0 ? std::wstring() : flags_[size_t(i)].textValue;
}

void CGlobalFlags::Remove(const std::wstring& group, const std::wstring& name) {
    const int i = Find(group, name);
    // Only used is cleared; the names and values stay in the slot, but Find no longer sees them.
    if (i >= 0) flags_[size_t(i)].used = 0;
}

void CGlobalFlags::Clear() {
    // Assigning a default entry resets used, the names and all three values together.
    for (SGlobalFlag& f : flags_)
        f = SGlobalFlag{};
}

void CGlobalFlags::Serialize(plat::BinaryWriter& ar) const {
    // The count written is always kFlagCount, and unused entries are written too, so the section's
    // record count does not depend on how many flags exist.
    ar.I32(kSaveVersion);
    ar.I32(kFlagCount);
    for (const SGlobalFlag& f : flags_) {
        ar.String(f.group);
        ar.String(f.name);
        ar.I32(f.intValue);
        ar.F32(f.floatValue);
        ar.String(f.textValue);
        ar.I32(f.used);
    }
}

bool CGlobalFlags::Serialize(plat::BinaryReader& ar) {
    // Read into a fresh table first, so that a damaged section changes nothing.
    auto fresh = std::make_unique<std::array<SGlobalFlag, kFlagCount>>();
    try {
        ar.I32(); // version: every version so far has this layout
        const int32_t count = ar.I32();
        // A record takes at least three one-byte string lengths and three 4-byte numbers.
        const uint32_t records = count < 1 ? 0 : ar.Count(uint32_t(count), 15);
        // With a count below 1 no record is read, and the loaded table is all cleared entries.
        for (uint32_t i = 0; i < records; ++i) {
            SGlobalFlag f;
            f.group = ar.String();
            f.name = ar.String();
            f.intValue = ar.I32();
            f.floatValue = ar.F32();
            f.textValue = ar.String();
            f.used = ar.I32();
            // Records past the table's size are read and dropped.
            if (i < uint32_t(kFlagCount)) (*fresh)[i] = std::move(f);
        }
    } catch (const plat::ReadError& e) {
        LOG_ERROR(L"Damaged global flags in the save game: " + plat::AnsiToWide(e.what()), E_FAIL);
        return false;
    }
    // This is reached only when every record was read without a ReadError, so the live table is
    // replaced whole or not at all.
    flags_ = std::move(*fresh);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Script functions: (s group, s name[, value]).

void ScriptSetFlagInteger(int32_t thread) {
    // Parameters 0 and 1 are the group and the name, and parameter 2 is the value; each setter
    // returns void to the thread.
    g_GlobalFlags.SetInt(g_ScriptVM.GetParamString(thread, 0), g_ScriptVM.GetParamString(thread, 1),
                         g_ScriptVM.GetParamInt(thread, 2));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptSetFlagFloat(int32_t thread) {
    g_GlobalFlags.SetFloat(g_ScriptVM.GetParamString(thread, 0), g_ScriptVM.GetParamString(thread, 1),
                           g_ScriptVM.GetParamFloat(thread, 2));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptSetFlagString(int32_t thread) {
    g_GlobalFlags.SetString(g_ScriptVM.GetParamString(thread, 0), g_ScriptVM.GetParamString(thread, 1),
                            g_ScriptVM.GetParamString(thread, 2));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptSetFlagTime(int32_t thread) {
    g_GlobalFlags.SetTime(g_ScriptVM.GetParamString(thread, 0), g_ScriptVM.GetParamString(thread, 1));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptGetFlagInteger(int32_t thread) {
    // The getters hand the flag's value back as the thread's return value, so a missing flag
    // returns 0.
    g_ScriptVM.ReturnInt(thread, g_GlobalFlags.GetInt(g_ScriptVM.GetParamString(thread, 0),
                                                      g_ScriptVM.GetParamString(thread, 1)));
}

void ScriptGetFlagFloat(int32_t thread) {
    g_ScriptVM.ReturnFloat(thread, g_GlobalFlags.GetFloat(g_ScriptVM.GetParamString(thread, 0),
                                                          g_ScriptVM.GetParamString(thread, 1)));
}

void ScriptGetFlagString(int32_t thread) {
    g_ScriptVM.ReturnString(thread, g_GlobalFlags.GetString(g_ScriptVM.GetParamString(thread, 0),
                                                            g_ScriptVM.GetParamString(thread, 1)));
}

void ScriptGetFlagTime(int32_t thread) {
    // The time is the int value set by SetTime, so an int set with SetFlagInteger reads back here
    // too.
    g_ScriptVM.ReturnInt(thread, g_GlobalFlags.GetTime(g_ScriptVM.GetParamString(thread, 0),
                                                       g_ScriptVM.GetParamString(thread, 1)));
}
