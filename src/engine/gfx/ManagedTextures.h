// The one cache of textures.
//
// A texture is known by its resolved path and kept in one of 1400 slots; materials, effects, the
// interface and the characters hold slot numbers (-1: none) and count references. Slots are taken in
// order and never given back, so a slot keeps its number for the whole run. Names from the data are
// resolved against a fixed search order (a ".dds" variant first; the own folder, the folder above, the
// shared textures folder), loaded as plain textures, normal maps made from height maps or cube maps, and
// reduced by the chosen texture quality. The cache also remembers which slot each texture stage holds,
// so binding the same slot twice makes no device call.
#pragma once

#include "platform/gfx/Device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kTextureSlots = 1400;
inline constexpr int kTextureStages = 20;
// Start-up pins fixed textures with this initial count; pinned ".dds" files load as A8R8G8B8.
inline constexpr int16_t kPinnedTextureCount = 10000;
// Unreferenced textures are freed only when the device reports at most this many bytes free.
inline constexpr uint32_t kDiscardLimit = 15;

enum ETextureLoadType : int32_t {
    TextureLoadPlain = 0,
    TextureLoadNormalMap = 1,
    TextureLoadCubeMap = 2,
};

// The mesh cache frees its unreferenced models by the same rule; it sets this when it exists.
extern void (*g_pfnDiscardUnusedMeshes)(uint32_t limit);

// "..\data\textures\" below the data root: the shared textures folder.
std::wstring TexturesFolder();
// Resolves a texture name from the data in place (see the search order above). The result is lower case.
void ResolveTexturePath(std::wstring& name);
// a\b\c\x.dds -> a\b\x.dds (unchanged with fewer than two "\").
std::wstring RemoveInnermostFolder(const std::wstring& path);

class CManagedTextures {
public:
    CManagedTextures();
    ~CManagedTextures();
    CManagedTextures(const CManagedTextures&) = delete;
    CManagedTextures& operator=(const CManagedTextures&) = delete;

    // Slot of the name, or -1 (empty name, full table); loads the texture as `type` and adds a reference.
    int32_t Load(const std::wstring& name, int32_t type, int32_t unused = 0);
    // The same slot and reference, but the texture is made only when it is first bound or asked for
    // (SetTexture, GetTexture, GetSize, GetSurface): for the interface's pictures, which every window
    // names when its layout is read and few are shown soon after. One attempt is made; a picture that
    // fails to load then is retried only by LoadPending, as a failed Load is.
    int32_t LoadOnFirstUse(const std::wstring& name, int32_t type);
    // A slot named through LoadOnFirstUse whose texture has not been made yet.
    bool WaitsForFirstUse(int32_t slot) const { return ValidSlot(slot) && firstUse_[slot] != 0; }
    // Slot of the resolved name, taking the first free slot for a new one; loads nothing. -1 when full.
    int32_t FindOrAdd(const std::wstring& name);
    // A count of 0 becomes `initial`, others grow by one. Returns the slot.
    int32_t AddRef(int32_t slot, int32_t initial);
    void Release(int32_t slot);
    // Count 0 and the texture freed; the name stays.
    void Unload(int32_t slot);
    // Loads every referenced slot that has no texture, as its recorded type (not those waiting for their
    // first use).
    void LoadPending();
    // Frees unreferenced textures while the device reports no more than `limit` bytes free.
    void DiscardUnused(uint32_t limit);

    // Binds the slot's texture unless the stage already holds that slot. Slot -1 changes nothing.
    void SetTexture(int32_t slot, int32_t stage);
    // Binds any texture; the stage no longer holds a slot.
    void SetTextureDirect(std::shared_ptr<plat::gfx::BaseTexture> texture, int32_t stage);
    void ClearStage(int32_t stage);
    // Forgets what every stage holds (the frame does this first thing).
    void ResetStages();

    // These three make a texture that waits for its first use.
    std::shared_ptr<plat::gfx::Surface> GetSurface(int32_t slot, uint32_t level);
    void GetSize(int32_t slot, uint32_t& width, uint32_t& height);
    std::wstring GetNameOf(const plat::gfx::BaseTexture* texture) const;
    const std::wstring& GetName(int32_t slot) const;
    std::shared_ptr<plat::gfx::BaseTexture> GetTexture(int32_t slot);
    int32_t GetCount(int32_t slot) const;
    int32_t GetType(int32_t slot) const;
    int32_t StageSlot(int32_t stage) const;
    int32_t UsedSlots() const { return used_; }

    // Frees every texture and slot (shut-down, tests).
    void Clear();

    // Reads pictures now and decodes them as plain textures on another thread, so that the Load of the
    // same name that comes later only uploads it (start-up's loading picture and the textures start-up
    // loads by fixed names, made ready while the window opens). The pictures of one call are decoded one
    // after another, in the order given, on one thread of their own. Loading draws its status line then
    // as it would for the read. A Load that finds nothing prefetched, or a picture prefetched for another
    // format, reads and decodes as usual. Names that do not resolve to an existing file are not
    // prefetched. `pinned`: the pictures are for slots pinned against trimming, which keep DDS pictures
    // in full colour.
    void Prefetch(const std::vector<std::wstring>& names, bool pinned = false);
    void Prefetch(const std::wstring& name) { Prefetch(std::vector<std::wstring>{name}); }
    // While held, Prefetch starts no threads: RunHeldPrefetch decodes the next picture left on the calling
    // thread (false when none is left), and ReleasePrefetches hands what is left of each call to a thread
    // of its own, as Prefetch does when not held. A Load releases them first.
    void HoldPrefetches() { holdPrefetches_ = true; }
    bool RunHeldPrefetch();
    void ReleasePrefetches();
    // Pictures prefetched and not yet taken by a Load.
    size_t PendingPrefetches() const { return prefetches_.size(); }
    // Waits for and drops every prefetch not taken.
    void DropPrefetches();

    // 0 best .. 2; the launcher copies its texture choice here before anything loads.
    int32_t quality = 0;

private:
    bool ValidSlot(int32_t slot) const { return slot >= 0 && slot < used_; }
    void LoadByType(int32_t slot, int32_t type);
    void LoadPlain(int32_t slot);
    void LoadNormalMap(int32_t slot);
    void LoadCubeMap(int32_t slot);
    void DiscardAll(uint32_t limit);
    // Common start of Load and LoadOnFirstUse: the slot with the type recorded and a reference added.
    int32_t TakeSlot(const std::wstring& name, int32_t type);
    void MakeOnFirstUse(int32_t slot);

    struct SPrefetch;
    // The prefetch of a resolved name made for this format, taken out of the list; null when none.
    std::unique_ptr<SPrefetch> TakePrefetch(const std::wstring& resolved, plat::gfx::Format format);
    std::vector<std::unique_ptr<SPrefetch>> prefetches_;
    struct SPrefetchWorker;
    std::vector<std::unique_ptr<SPrefetchWorker>> prefetchWorkers_;
    bool holdPrefetches_ = false;

    std::array<int32_t, kTextureStages> stageSlots_;
    std::vector<std::wstring> names_;
    std::vector<std::shared_ptr<plat::gfx::BaseTexture>> textures_;
    std::vector<int16_t> counts_;
    std::vector<int32_t> types_;
    std::vector<uint8_t> firstUse_; // 1: named through LoadOnFirstUse, not made yet
    int32_t used_ = 0;              // the first free slot; every slot below it has a name
};

extern CManagedTextures g_ManagedTextures;

// A texture `n` levels smaller: level i of the result is level n + i of `texture`, copied with opaque
// black as the colour key (same format, usage and pool). Null when the texture has too few levels or the copy
// fails.
std::shared_ptr<plat::gfx::Texture> DropTopLevels(plat::gfx::Device& device, plat::gfx::Texture& texture,
                                                  uint32_t n);
