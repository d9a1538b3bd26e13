// The one cache of models.
//
// At start-up every ".mesh" file of the object, persons and scenes trees gets a fixed index; game objects
// keep indices, count references and ask the cache to load what is referenced. Loading happens in
// batches behind the loading screen; a model whose count drops below 1 stays loaded until it is freed
// (only when the device reports almost no texture memory left, or at shut-down). The cache also owns the
// five shared primitive models and drives the sequence cache and the pending textures when it loads.
#pragma once

#include "engine/gfx/Mesh.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Initial count of the object models loaded for the whole run.
inline constexpr int16_t kPinnedMeshCount = 10000;

class CManagedMeshes {
public:
    CManagedMeshes();
    ~CManagedMeshes();

    // The shared primitives (CMesh::LoadPrimitive numbers 0, 2, 3, 1, 4); null until LoadAll made them.
    CMesh* sphere = nullptr;
    CMesh* box = nullptr;
    CMesh* plane = nullptr;
    CMesh* cylinder = nullptr;
    CMesh* torus = nullptr;
    std::vector<std::wstring> folders; // full paths ending in "\"
    std::vector<int16_t> first, last;  // per folder: its files are first .. last - 1
    std::vector<std::wstring> files;   // names without folder, grouped by folder
    std::vector<CMesh*> models;        // per file; null while not loaded
    std::vector<int16_t> counts;       // per file

    // Lists the model folders and files (all unloaded, all counts 0), then pins the object models unless
    // quick loading is on.
    void BuildList(int32_t selection, bool quickLoad);
    int32_t FindIndex(const std::wstring& fullPath) const;
    CMesh* GetMesh(const std::wstring& fullPath) const;
    std::wstring GetMeshPath(int32_t index) const;
    std::wstring GetMeshName(int32_t index) const;
    // The loaded model at an index, or null (also for indices outside the list).
    CMesh* GetModel(int32_t index) const;
    int32_t AddRef(int32_t index);
    void Release(int32_t index);
    void LoadAll();
    // The model files LoadAll would read now, in its order.
    std::vector<std::wstring> PendingModelPaths() const;
    void Refresh(int32_t index);
    void DiscardUnused(uint32_t limit);
    void ResetCounts();
    void Clear();
    // Loads every listed model and writes it back in the archive form; `progress` (optional) is told the
    // running count.
    void ConvertAll(void (*progress)(const std::wstring& text) = nullptr);

private:
    void AddSubfolders(const std::wstring& folder);
    void PinObjectMeshes(int32_t selection, bool quickLoad);
    bool ValidIndex(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(files.size()); }
    void LoadModel(size_t folder, int32_t index);
    std::wstring ModelPath(size_t folder, int32_t index) const;
};

extern CManagedMeshes g_ManagedMeshes;

// Loading-screen progress, set by the loading screen when it exists; empty hooks do nothing.
extern void (*g_pfnSetLoadingProgress)(int32_t value);
extern void (*g_pfnSetLoadingLimit)(int32_t limit);
extern void (*g_pfnSetLoadingRange)(int32_t value, int32_t limit);
