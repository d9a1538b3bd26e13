// The one cache of animation sequences: 1000 slots found by path, counted by the characters that use
// them, loaded and freed in batches by the mesh cache.
//
// On machines that had much free memory at start-up references are never given back, so a sequence
// once loaded stays for the whole run.
#pragma once

#include "engine/gfx/MeshAnim.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int32_t kAnimSlots = 1000;
// Above this much free physical memory at start-up, releases of sequences are ignored.
inline constexpr uint64_t kAnimKeepMemory = 250000000ull;

// The memory status taken when the game starts initialising; the sequence cache reads the free physical
// memory. The start-up code fills it.
struct SMemoryStatus {
    uint64_t totalPhys = 0;
    uint64_t availPhys = 0;
};
extern SMemoryStatus g_StartupMemoryStatus;

class CManagedAnims {
public:
    CManagedAnims();

    // Slot of the path (case-insensitive), taking the first free slot for a new one; -1 when all are used.
    int32_t FindOrAdd(const std::wstring& fullPath);
    void AddRef(int32_t slot);
    // Ignored while the start-up memory status shows more than 250000000 bytes free; never below 0.
    void Release(int32_t slot);
    int32_t CountReferenced() const;
    // Loads every referenced slot that has no sequence, one loading-progress step per referenced slot.
    void LoadReferenced();
    // Frees every loaded sequence whose count is below 1.
    void DiscardUnused();
    void ResetCounts();
    void Reload();

    // The loaded sequence of the slot, or null (also for -1 and slots outside the table).
    CMeshAnim* Get(int32_t slot) const;
    const std::wstring& GetPath(int32_t slot) const;
    int32_t GetCount(int32_t slot) const;
    int32_t UsedSlots() const { return used_; }

    // Frees every sequence and every slot (tests).
    void Clear();

private:
    bool ValidSlot(int32_t slot) const { return slot >= 0 && slot < used_; }
    void LoadSlot(int32_t slot);

    std::vector<std::wstring> names_;
    std::vector<std::unique_ptr<CMeshAnim>> sequences_;
    std::vector<int16_t> counts_;
    int32_t used_ = 0;
};

extern CManagedAnims g_ManagedAnims;

// Loading-screen progress, set by the loading screen when it exists; empty hooks do nothing.
extern void (*g_pfnStepLoadingProgress)();
