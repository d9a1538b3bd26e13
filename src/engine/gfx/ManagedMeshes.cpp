/*
 * Lists every model file once, gives it a fixed index, and loads or frees models by per-file
 * reference counts. BuildList must run first: it clears the cache, walks the folder trees, fills
 * the folder ranges and file names, and pins the object models. AddRef and Release then move the
 * counts. LoadAll makes the five primitives and loads the referenced sequences, the referenced
 * models and then the pending textures, while feeding the loading-screen hooks. Models are raw
 * pointers owned here and deleted by Refresh, DiscardUnused and Clear.
 */
#include "engine/gfx/ManagedMeshes.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Registry.h"
#include "engine/gfx/BoundingBoxDraw.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"

#include <limits>

CManagedMeshes g_ManagedMeshes;
void (*g_pfnSetLoadingProgress)(int32_t value) = nullptr;
void (*g_pfnSetLoadingLimit)(int32_t limit) = nullptr;
void (*g_pfnSetLoadingRange)(int32_t value, int32_t limit) = nullptr;

namespace {

void DiscardUnusedMeshes(uint32_t limit) {
    g_ManagedMeshes.DiscardUnused(limit);
}

// Only the sphere and cylinder are shared this way. Any other kind, or a primitive LoadAll has not
// made yet, gives null.
plat::mesh::Mesh* SharedPrimitiveMesh(int kind) {
    const CMesh* m = kind == kSharedSphere     ? g_ManagedMeshes.sphere
                     : kind == kSharedCylinder ? g_ManagedMeshes.cylinder
                                               : nullptr;
    return m ? m->drawMesh.get() : nullptr;
}

bool IsMeshLoaded(int32_t index) {
    return g_ManagedMeshes.GetModel(index) != nullptr;
}

void DrawCachedMesh(int32_t index, int32_t pass) {
    if (CMesh* m = g_ManagedMeshes.GetModel(index)) m->Draw(pass);
}

// The texture cache and the primitive drawing reach this cache through their hooks.
void InstallHooks() {
    // Runs from the constructor and again from every BuildList.
    g_pfnDiscardUnusedMeshes = &DiscardUnusedMeshes;
    g_pfnSharedPrimitiveMesh = &SharedPrimitiveMesh;
    g_pfnIsMeshLoaded = &IsMeshLoaded;
    g_pfnDrawCachedMesh = &DrawCachedMesh;
    // The box's debug markers are this cache's shared sphere and cylinder, drawn by the primitive module.
    g_pfnDrawMarkerMesh = [](float x, float y, float z, float size, int32_t effect) -> HRESULT {
        DrawMarkerMesh(x, y, z, size, effect);
        return 0;
    };
    g_pfnDrawMarkerMeshRotated = [](float x, float y, float z, float radius, float height) -> HRESULT {
        DrawMarkerMeshRotated(x, y, z, radius, height);
        return 0;
    };
}

std::wstring PersonsFolder() {
    return g_DataRoot + L"1Persons\\";
}
std::wstring ScenesFolder() {
    return g_DataRoot + L"1Scenes\\";
}

std::wstring WithMeshExtension(std::wstring path) {
    // The test is case-insensitive, so "a.MESH" stays as it is while "a" becomes "a.mesh".
    if (!plat::EndsWithNoCase(path, L".mesh")) path += L".mesh";
    return path;
}

// The largest number of files the 16-bit folder ranges can address.
constexpr size_t kMaxListedMeshes = std::numeric_limits<int16_t>::max();

} // namespace

CManagedMeshes::CManagedMeshes() {
    InstallHooks();
}

// The shell clears the cache at shut-down; at exit the other caches may already be gone.
CManagedMeshes::~CManagedMeshes() = default;

void CManagedMeshes::AddSubfolders(const std::wstring& folder) {
    // Depth first: each subfolder's own subfolders are pushed before it, and the folder passed in
    // is never pushed itself. That is why BuildList pushes the object root on its own, while the
    // persons and scenes roots stay unlisted.
    std::vector<std::wstring> subs;
    ListDataFolders(folder, subs);
    for (const std::wstring& s : subs) {
        AddSubfolders(folder + s);
        folders.push_back(folder + s);
    }
}

void CManagedMeshes::BuildList(int32_t selection, bool quickLoad) {
    InstallHooks();
    // Clear empties every table and deletes every model and primitive, so each BuildList starts
    // from nothing.
    Clear();
    const std::wstring objects = ObjectMeshFolder();
    folders.push_back(objects);
    AddSubfolders(objects);
    AddSubfolders(PersonsFolder());
    AddSubfolders(ScenesFolder());

    first.assign(folders.size(), 0);
    last.assign(folders.size(), 0);
    std::vector<std::wstring> names;
    for (size_t i = 0; i < folders.size(); ++i) {
        ListDataFiles(folders[i], L".mesh", names);
        // Indices are 16-bit: files beyond what they can address are not listed.
        if (files.size() + names.size() > kMaxListedMeshes) {
            LOG_ERROR(L"Too many model files; not listed from " + folders[i], E_FAIL);
            // Keeps only what still fits: with 32760 files listed, a folder of 20 keeps 7, and
            // every later folder keeps none.
            names.resize(kMaxListedMeshes - files.size());
        }
        first[i] = static_cast<int16_t>(files.size());
        files.insert(files.end(), names.begin(), names.end());
        last[i] = static_cast<int16_t>(files.size());
    }
    models.assign(files.size(), nullptr);
    counts.assign(files.size(), 0);
    PinObjectMeshes(selection, quickLoad);
}

void CManagedMeshes::PinObjectMeshes(int32_t selection, bool quickLoad) {
    // With quick loading no model is pinned and every count stays 0.
    if (quickLoad) return;
    const std::wstring chosen = RegistryGetString(L"EditorLoadSada");
    const std::wstring objects = ObjectMeshFolder();
    for (size_t i = 0; i < folders.size(); ++i) {
        if (!plat::StartsWithNoCase(folders[i], objects)) continue;
        const std::wstring rest = folders[i].substr(objects.size());
        // part is the first folder name below the object root, empty for the root itself. Folders
        // not starting with '_' are pinned; a '_' folder is pinned only when it matches the
        // registry value EditorLoadSada case-insensitively and selection is 1.
        const std::wstring part = rest.substr(0, rest.find(L'\\'));
        const bool pinned =
            part.empty() || part[0] != L'_' || (plat::EqualsNoCase(part, chosen) && selection == 1);
        if (!pinned) continue;
        // Pinned counts are set to 10000, not incremented.
        for (int32_t k = first[i]; k < last[i]; ++k)
            counts[static_cast<size_t>(k)] = kPinnedMeshCount;
    }
}

int32_t CManagedMeshes::FindIndex(const std::wstring& fullPath) const {
    const size_t slash = fullPath.find_last_of(L'\\');
    // The folder keeps its trailing backslash so it can equal a listed folder. Only the first
    // matching folder is searched, and a name not in it gives -1.
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : fullPath.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? fullPath : fullPath.substr(slash + 1);
    for (size_t i = 0; i < folders.size(); ++i) {
        if (!plat::EqualsNoCase(folders[i], folder)) continue;
        for (int32_t k = first[i]; k < last[i]; ++k)
            if (plat::EqualsNoCase(files[static_cast<size_t>(k)], name)) return k;
        return -1;
    }
    return -1;
}

CMesh* CManagedMeshes::GetMesh(const std::wstring& fullPath) const {
    return GetModel(FindIndex(fullPath));
}

CMesh* CManagedMeshes::GetModel(int32_t index) const {
    return ValidIndex(index) ? models[static_cast<size_t>(index)] : nullptr;
}

std::wstring CManagedMeshes::GetMeshPath(int32_t index) const {
    // Scans the folder ranges instead of checking against files, so an index past the last range
    // gives an empty string.
    if (index < 0) return {};
    for (size_t i = 0; i < folders.size(); ++i)
        if (index >= first[i] && index < last[i]) return folders[i] + files[static_cast<size_t>(index)];
    return {};
}

std::wstring CManagedMeshes::GetMeshName(int32_t index) const {
    return ValidIndex(index) ? files[static_cast<size_t>(index)] : std::wstring();
}

int32_t CManagedMeshes::AddRef(int32_t index) {
    // Indices from outside the list are ignored rather than written past the counts.
    if (!ValidIndex(index)) return index;
    int16_t& c = counts[static_cast<size_t>(index)];
    c = static_cast<int16_t>(c + 1);
    // The index is returned unchanged, valid or not, so callers can store the result.
    return index;
}

void CManagedMeshes::Release(int32_t index) {
    if (!ValidIndex(index)) return;
    int16_t& c = counts[static_cast<size_t>(index)];
    if (c > 0) --c;
}

std::wstring CManagedMeshes::ModelPath(size_t folder, int32_t index) const {
    return WithMeshExtension(folders[folder] + files[static_cast<size_t>(index)]);
}

void CManagedMeshes::LoadModel(size_t folder, int32_t index) {
    auto model = std::make_unique<CMesh>();
    // The step comes before the load, one per model, matching the model part of LoadAll's total.
    if (g_pfnStepLoadingProgress) g_pfnStepLoadingProgress();
    model->path = ModelPath(folder, index);
    model->Load(false); // a model that failed to load stays and draws nothing
    // A model that failed to load is stored too, so it is non-null and LoadAll does not try it
    // again.
    models[static_cast<size_t>(index)] = model.release();
}

void CManagedMeshes::LoadAll() {
    static const int32_t kPrimitiveNumbers[] = {PrimitiveSphere, PrimitiveBox, PrimitivePlane,
                                                PrimitiveCylinder, PrimitiveTorus};
    CMesh** primitives[] = {&sphere, &box, &plane, &cylinder, &torus};
    for (size_t i = 0; i < 5; ++i) {
        if (*primitives[i]) continue;
        *primitives[i] = new CMesh();
        (*primitives[i])->LoadPrimitive(kPrimitiveNumbers[i]);
    }

    // The total is the referenced sequences, loaded or not, plus the referenced models not yet
    // loaded. That is one unit for each progress step taken below.
    int32_t total = g_ManagedAnims.CountReferenced();
    for (size_t k = 0; k < files.size(); ++k)
        if (counts[k] > 0 && !models[k]) ++total;
    if (g_pfnSetLoadingProgress) g_pfnSetLoadingProgress(0);
    if (g_pfnSetLoadingLimit) g_pfnSetLoadingLimit(total);

    g_ManagedAnims.DiscardUnused();
    g_ManagedAnims.LoadReferenced();

    for (size_t i = 0; i < folders.size(); ++i) {
        for (int32_t k = first[i]; k < last[i]; ++k) {
            const size_t n = static_cast<size_t>(k);
            if (counts[n] <= 0 || models[n]) continue;
            // Before each model, both caches are asked to free unused items against kDiscardLimit.
            // For models, this frees only while the device reports no more than that much texture
            // memory.
            g_ManagedTextures.DiscardUnused(kDiscardLimit);
            DiscardUnused(kDiscardLimit);
            LoadModel(i, k);
        }
    }
    g_ManagedTextures.LoadPending();
    // Sets the progress to total and the limit again to LoadingLimitFor(total), so the last frame
    // shows the bar just short of full. For example, total 100 gives limit 101 and a width of 1013
    // texels.
    if (g_pfnSetLoadingRange) g_pfnSetLoadingRange(total, total);
}

std::vector<std::wstring> CManagedMeshes::PendingModelPaths() const {
    std::vector<std::wstring> paths;
    // Same folder order and the same test as LoadAll's model loop, without reading any file.
    for (size_t i = 0; i < folders.size(); ++i)
        for (int32_t k = first[i]; k < last[i]; ++k)
            if (counts[static_cast<size_t>(k)] > 0 && !models[static_cast<size_t>(k)])
                paths.push_back(ModelPath(i, k));
    return paths;
}

void CManagedMeshes::Refresh(int32_t index) {
    if (!ValidIndex(index)) return;
    const size_t n = static_cast<size_t>(index);
    // An unreferenced model is deleted at once, whatever the free memory.
    if (counts[n] < 1) {
        delete models[n];
        models[n] = nullptr;
        return;
    }
    if (models[n]) return;
    // A referenced, unloaded model is loaded here with no progress step and no discarding.
    for (size_t i = 0; i < folders.size(); ++i) {
        if (index < first[i] || index >= last[i]) continue;
        auto model = std::make_unique<CMesh>();
        model->path = ModelPath(i, index);
        model->Load(false);
        models[n] = model.release();
        return;
    }
}

void CManagedMeshes::DiscardUnused(uint32_t limit) {
    for (size_t k = 0; k < files.size(); ++k) {
        if (counts[k] >= 1 || !models[k]) continue;
        // Returns as soon as the device reports more than limit free, so unreferenced models are
        // freed one by one only while memory stays low. Without a device, every unreferenced
        // loaded model is freed.
        if (g_pDevice && g_pDevice->GetAvailableTextureMem() > limit) return;
        delete models[k];
        models[k] = nullptr;
    }
}

void CManagedMeshes::ResetCounts() {
    for (int16_t& c : counts)
        c = 0;
}

void CManagedMeshes::Clear() {
    ResetCounts();
    for (CMesh** p : {&sphere, &box, &plane, &cylinder, &torus}) {
        delete *p;
        *p = nullptr;
    }
    for (CMesh*& m : models) {
        delete m;
        m = nullptr;
    }
    // With every sequence count now 0, DiscardUnused frees every loaded sequence.
    g_ManagedAnims.ResetCounts();
    g_ManagedAnims.DiscardUnused();
    models.clear();
    counts.clear();
    first.clear();
    last.clear();
    files.clear();
    folders.clear();
}

void CManagedMeshes::ConvertAll(void (*progress)(const std::wstring& text)) {
    int32_t done = 0;
    for (size_t k = 0; k < files.size(); ++k) {
        // Each model is loaded into a local CMesh, not the cache, and destroyed before the next
        // one.
        CMesh model;
        model.path = WithMeshExtension(GetMeshPath(static_cast<int32_t>(k)));
        // A model that did not load would be written back empty over its own file.
        if (!Failed(model.Load(false)) && model.systemMesh) model.SaveArchive();
        model.Destroy();
        ++done;
        // The progress text is the running count, from 1 up to the number of files.
        if (progress) progress(std::to_wstring(done));
    }
}
