/*
 * Holds a fixed table of animation sequences addressed by slot. FindOrAdd hands out slots in order
 * and never frees one before Clear, and AddRef and Release move the int16 counts. LoadReferenced
 * and DiscardUnused, run from the mesh cache's LoadAll and Clear, load and free sequences by those
 * counts.
 */
#include "engine/gfx/ManagedAnims.h"

#include "engine/core/Html.h"
#include "platform/Text.h"

CManagedAnims g_ManagedAnims;
SMemoryStatus g_StartupMemoryStatus;
void (*g_pfnStepLoadingProgress)() = nullptr;

// All three tables are sized to 1000 at once; used_ marks how many leading slots are taken.
CManagedAnims::CManagedAnims() : names_(kAnimSlots), sequences_(kAnimSlots), counts_(kAnimSlots, 0) {}

int32_t CManagedAnims::FindOrAdd(const std::wstring& fullPath) {
    // A linear case-insensitive scan of the used slots, so a path added twice returns its first
    // slot.
    for (int32_t i = 0; i < used_; ++i)
        if (plat::EqualsNoCase(names_[static_cast<size_t>(i)], fullPath)) return i;
    // An empty path would read as a free slot; it names no sequence.
    if (used_ >= kAnimSlots || fullPath.empty()) return -1;
    names_[static_cast<size_t>(used_)] = fullPath;
    return used_++;
}

void CManagedAnims::AddRef(int32_t slot) {
    if (!ValidSlot(slot)) return;
    ++counts_[static_cast<size_t>(slot)];
}

void CManagedAnims::Release(int32_t slot) {
    if (!ValidSlot(slot)) return;
    if (g_StartupMemoryStatus.availPhys > kAnimKeepMemory) return;
    int16_t& c = counts_[static_cast<size_t>(slot)];
    c = static_cast<int16_t>(c - 1);
    if (c < 0) c = 0;
}

int32_t CManagedAnims::CountReferenced() const {
    int32_t n = 0;
    for (int32_t i = 0; i < used_; ++i)
        if (counts_[static_cast<size_t>(i)] > 0) ++n;
    return n;
}

void CManagedAnims::LoadSlot(int32_t slot) {
    auto& seq = sequences_[static_cast<size_t>(slot)];
    if (seq) return;
    seq = std::make_unique<CMeshAnim>();
    // A failed load leaves the slot empty, so the next LoadReferenced tries it again.
    if (seq->Load(names_[static_cast<size_t>(slot)]) < 0) seq.reset();
}

void CManagedAnims::LoadReferenced() {
    for (int32_t i = 0; i < used_; ++i) {
        if (counts_[static_cast<size_t>(i)] <= 0) continue;
        // The step comes for every referenced slot, loaded or not, so the number of steps matches
        // CountReferenced, which LoadAll adds to the loading limit.
        if (g_pfnStepLoadingProgress) g_pfnStepLoadingProgress();
        LoadSlot(i);
    }
}

void CManagedAnims::DiscardUnused() {
    for (int32_t i = 0; i < used_; ++i) {
        auto& seq = sequences_[static_cast<size_t>(i)];
        if (counts_[static_cast<size_t>(i)] >= 1 || !seq) continue;
        LOG_BLACK(L"ANIM SEQ DISCARTED: " + names_[static_cast<size_t>(i)]);
        seq.reset();
    }
}

void CManagedAnims::ResetCounts() {
    for (int32_t i = 0; i < used_; ++i)
        counts_[static_cast<size_t>(i)] = 0;
}

void CManagedAnims::Reload() {
    DiscardUnused();
    LoadReferenced();
}

CMeshAnim* CManagedAnims::Get(int32_t slot) const {
    return ValidSlot(slot) ? sequences_[static_cast<size_t>(slot)].get() : nullptr;
}

const std::wstring& CManagedAnims::GetPath(int32_t slot) const {
    // The empty string is static so that the returned reference stays valid for invalid slots.
    static const std::wstring empty;
    return ValidSlot(slot) ? names_[static_cast<size_t>(slot)] : empty;
}

int32_t CManagedAnims::GetCount(int32_t slot) const {
    return ValidSlot(slot) ? counts_[static_cast<size_t>(slot)] : 0;
}

void CManagedAnims::Clear() {
    // Walks all 1000 slots, not only the used ones.
    for (int32_t i = 0; i < kAnimSlots; ++i) {
        names_[static_cast<size_t>(i)].clear();
        sequences_[static_cast<size_t>(i)].reset();
        counts_[static_cast<size_t>(i)] = 0;
    }
    used_ = 0;
}
