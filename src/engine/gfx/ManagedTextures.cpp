/*
 * Manages a fixed table of kTextureSlots slots, each holding a resolved file name, the device
 * texture, a reference count, a load type and a load-on-first-use flag; slots are handed out by
 * name and are freed only by Clear. Names are lowercased and resolved against the data files,
 * trying a .dds variant first and then the original name or a .jpg. Textures load at once, on
 * first use through the binding and query calls, or in LoadPending. Plain pictures may be decoded
 * ahead on worker threads by Prefetch and claimed by LoadPlain, and unreferenced textures are
 * dropped when device memory falls to a limit. Binding remembers the slot on each stage, so
 * binding the same slot again is skipped.
 */
#include "engine/gfx/ManagedTextures.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <future>
#include <limits>

using namespace plat::gfx;

// Optional hook that DiscardAll runs after the texture pass; when it is null it is skipped.
void (*g_pfnDiscardUnusedMeshes)(uint32_t limit) = nullptr;

CManagedTextures g_ManagedTextures;

// ---- names ---------------------------------------------------------------------------------------------

std::wstring TexturesFolder() {
    return g_DataRoot + L"textures\\";
}

// Drops the folder that directly holds the file: a\b\c.dds becomes a\c.dds. A path with fewer than
// two separators, or whose separator sits at index 0, comes back unchanged.
std::wstring RemoveInnermostFolder(const std::wstring& path) {
    const size_t p2 = path.rfind(L'\\');
    if (p2 == std::wstring::npos || p2 == 0) return path;
    const size_t p1 = path.rfind(L'\\', p2 - 1);
    if (p1 == std::wstring::npos || p1 == 0) return path;
    return path.substr(0, p1) + path.substr(p2);
}

namespace {

// One pass over the places a texture may live. True when `name` is the result.
bool SearchPass(std::wstring& name, bool ddsPass) {
    const size_t slash = name.rfind(L'\\');
    if (slash != std::wstring::npos) {
        if (DataFileExists(name)) return true;
        const std::wstring up = RemoveInnermostFolder(name);
        if (DataFileExists(up)) {
            name = up;
            return true;
        }
        name = name.substr(slash + 1);
    }
    name = TexturesFolder() + L"256x256\\" + name;
    if (DataFileExists(name)) return true;
    // The last pass names its last candidate even when nothing exists; the load then reports it.
    return !ddsPass;
}

bool EndsWith(const std::wstring& s, const std::wstring& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::wstring FileNamePart(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool IsTerrainLightMap(const std::wstring& file) {
    for (const wchar_t* t : {L"teren1l.tga", L"teren2l.tga", L"teren3l.tga", L"teren4l.tga"})
        if (plat::EqualsNoCase(file, t)) return true;
    return false;
}

// How a plain texture of this file is made: the format by kind of file, pinning and quality.
plat::image::TextureLoadOptions PlainTextureOptions(const std::wstring& file, bool pinned, int32_t quality) {
    // Pinned means a count of 9000 or more in LoadPlain. Prefetch passes it as a flag and must
    // pass the same value, or the prefetched dds is thrown away by TakePrefetch for having a
    // different format.
    plat::image::TextureLoadOptions options;
    // For other files, quality 0 gets Dxt3 and any other quality full colour. The font digits and
    // the terrain light maps are always full colour, and _TheMap.tga is always Dxt3, with names
    // compared ignoring case.
    if (plat::EndsWithNoCase(file, L"dds"))
        options.format = pinned ? Format::A8R8G8B8 : Format::Unknown; // pinned: full colour
    else if (plat::EqualsNoCase(file, L"_font_numbers.tga") || IsTerrainLightMap(file))
        options.format = Format::A8R8G8B8;
    else if (plat::EqualsNoCase(file, L"_TheMap.tga"))
        options.format = Format::Dxt3;
    else
        options.format = quality == 0 ? Format::Dxt3 : Format::A8R8G8B8;
    return options;
}

} // namespace

void ResolveTexturePath(std::wstring& name) {
    // Lowercasing first lets the case-sensitive EndsWith checks below work on input of any case.
    plat::MakeLower(name);
    const std::wstring given = name;

    // Terrain light maps keep their own name and extension when that file exists as named.
    for (const wchar_t* t : {L"teren1l.tga", L"teren2l.tga", L"teren3l.tga", L"teren4l.tga"})
        if (EndsWith(name, t) && DataFileExists(name)) return;

    bool ddsPass = false;
    // A .bmp name skips the dds pass; its single SearchPass is not a dds pass and so always
    // returns true, and the .jpg fallback is never reached.
    if (!EndsWith(name, L"bmp")) {
        SetExtension(name, L"");
        name += L".dds";
        ddsPass = true;
    }
    if (SearchPass(name, ddsPass)) return;

    name = given;
    if (!plat::EndsWithNoCase(name, L".tga") && !plat::EndsWithNoCase(name, L".jpg"))
        SetExtension(name, L".jpg");
    SearchPass(name, false);
}

// ---- slots ---------------------------------------------------------------------------------------------

struct CManagedTextures::SPrefetch {
    // Already resolved, so it is compared directly with resolved names in Prefetch and
    // TakePrefetch.
    std::wstring name; // resolved
    // The format the picture is decoded for; LoadPlain only takes a prefetch whose format matches
    // its own choice.
    Format format = Format::Unknown;
    struct Result {
        HRESULT hr = E_FAIL;
        plat::image::PreparedTexture texture;
        std::string error;
    };
    std::future<Result> result;
};

// The pictures of one Prefetch call, decoded in order by one thread (or, while held, by the thread that
// asks). It owns the read bytes and hands each result over through its own promise; it touches nothing of
// the cache.
struct CManagedTextures::SPrefetchWorker {
    struct Job {
        std::vector<uint8_t> bytes;
        plat::image::TextureLoadOptions options;
        std::promise<SPrefetch::Result> promise;
    };
    std::vector<Job> jobs;
    // While the worker is unstarted, RunHeldPrefetch also advances this on the calling thread;
    // Start resumes from it, so no job is decoded twice.
    size_t next = 0; // the jobs before it are decoded; after Start only its thread moves it
    std::future<void> done; // valid once started

    // Allocation failure becomes E_OUTOFMEMORY, so the promise is still fulfilled and a waiting
    // LoadPlain gets an error instead of waiting on a result that never comes.
    static void Decode(Job& job) {
        SPrefetch::Result r;
        try {
            r.hr = plat::image::PrepareTextureFromMemory(job.bytes, job.options, r.texture, &r.error);
        } catch (const std::bad_alloc&) {
            r = SPrefetch::Result{E_OUTOFMEMORY, {}, "out of memory"};
        }
        // The read bytes are freed before the result is handed over, so memory falls as each job
        // finishes.
        std::vector<uint8_t>().swap(job.bytes);
        job.promise.set_value(std::move(r));
    }
    bool Started() const { return done.valid(); }
    bool Left() const { return next < jobs.size(); }
    void Start() {
        // The thread captures this; the worker sits behind a unique_ptr in prefetchWorkers_, and
        // DropPrefetches waits on done before destroying it.
        done = std::async(std::launch::async, [this] {
            for (; next < jobs.size(); ++next)
                Decode(jobs[next]);
        });
    }
};

CManagedTextures::CManagedTextures() {
    Clear();
}

CManagedTextures::~CManagedTextures() {
    DropPrefetches();
}

// Waits out the prefetch threads first, then empties every slot and forgets all stage bindings
// without touching the device.
void CManagedTextures::Clear() {
    DropPrefetches();
    stageSlots_.fill(-1);
    names_.assign(kTextureSlots, std::wstring());
    textures_.assign(kTextureSlots, nullptr);
    counts_.assign(kTextureSlots, 0);
    types_.assign(kTextureSlots, TextureLoadPlain);
    firstUse_.assign(kTextureSlots, 0);
    used_ = 0;
}

// Slots are matched by resolved name, ignoring case, and are appended in order. used_ only grows,
// so a slot emptied by Unload keeps its name and is found again; -1 comes back when all
// kTextureSlots are taken.
int32_t CManagedTextures::FindOrAdd(const std::wstring& name) {
    std::wstring resolved = name;
    ResolveTexturePath(resolved);
    for (int32_t i = 0; i < used_; ++i)
        if (plat::EqualsNoCase(names_[i], resolved)) return i;
    if (used_ >= kTextureSlots) return -1;
    names_[used_] = resolved;
    return used_++;
}

// On a slot whose count is 0, the count becomes `initial` clamped to the int16 range; otherwise it
// rises by one and stops at 32767. For example, AddRef(s, 9000) on a fresh slot pins it, because
// LoadPlain treats 9000 or more as pinned.
int32_t CManagedTextures::AddRef(int32_t slot, int32_t initial) {
    if (!ValidSlot(slot)) return slot;
    int16_t& count = counts_[slot];
    if (count == 0)
        count = static_cast<int16_t>(std::clamp<int32_t>(initial, std::numeric_limits<int16_t>::min(),
                                                         std::numeric_limits<int16_t>::max()));
    else if (count < std::numeric_limits<int16_t>::max()) // a wrap would make a pinned texture free-able
        ++count;
    return slot;
}

void CManagedTextures::Release(int32_t slot) {
    // Counts never go below zero; a slot at zero keeps its texture until DiscardUnused drops it.
    if (ValidSlot(slot) && counts_[slot] > 0) --counts_[slot];
}

void CManagedTextures::Unload(int32_t slot) {
    // Zeroes the count and the first-use flag and drops the texture; the name stays, so the slot
    // can be loaded again by name.
    if (!ValidSlot(slot)) return;
    counts_[slot] = 0;
    firstUse_[slot] = 0;
    textures_[slot].reset();
}

void CManagedTextures::DiscardAll(uint32_t limit) {
    DiscardUnused(limit);
    if (g_pfnDiscardUnusedMeshes) g_pfnDiscardUnusedMeshes(limit);
}

// Shared first step of Load and LoadOnFirstUse: it frees memory, finds or adds the slot and takes
// one reference. An empty name gives -1.
int32_t CManagedTextures::TakeSlot(const std::wstring& name, int32_t type) {
    if (name.empty()) return -1;
    DiscardAll(kDiscardLimit);
    const int32_t slot = FindOrAdd(name);
    if (slot == -1) return -1;
    // A slot already loaded as another kind is emptied, so the following load builds it as the new
    // type.
    if (types_[slot] != type && textures_[slot]) {
        LOG_ERROR(L"snazim sa loadnut do tejto textury iny typ textury texturu", E_FAIL);
        textures_[slot].reset();
    }
    AddRef(slot, 1);
    types_[slot] = type;
    return slot;
}

// The third argument is ignored. The load runs at once; if the slot already holds a texture, each
// loader returns early and only the count changes.
int32_t CManagedTextures::Load(const std::wstring& name, int32_t type, int32_t) {
    const int32_t slot = TakeSlot(name, type);
    if (slot == -1) return -1;
    firstUse_[slot] = 0;
    LoadByType(slot, type);
    return slot;
}

int32_t CManagedTextures::LoadOnFirstUse(const std::wstring& name, int32_t type) {
    const int32_t slot = TakeSlot(name, type);
    // Only a slot with no texture yet is marked; MakeOnFirstUse loads it when it is first bound or
    // queried.
    if (slot != -1 && !textures_[slot]) firstUse_[slot] = 1;
    return slot;
}

// Expects a slot in range. The flag clears even when nothing loads, so an unreferenced slot is not
// tried again.
void CManagedTextures::MakeOnFirstUse(int32_t slot) {
    if (!firstUse_[slot]) return;
    firstUse_[slot] = 0;
    if (textures_[slot] || counts_[slot] <= 0) return;
    DiscardAll(kDiscardLimit);
    LoadByType(slot, types_[slot]);
}

void CManagedTextures::LoadByType(int32_t slot, int32_t type) {
    switch (type) {
    case TextureLoadPlain:
        LoadPlain(slot);
        break;
    case TextureLoadNormalMap:
        LoadNormalMap(slot);
        break;
    case TextureLoadCubeMap:
        LoadCubeMap(slot);
        break;
    default:
        break;
    }
}

// Loads every referenced slot that has no texture and is not waiting for first use, freeing memory
// before each load so that a long list can fit.
void CManagedTextures::LoadPending() {
    for (int32_t slot = 0; slot < used_; ++slot) {
        DiscardAll(kDiscardLimit);
        if (counts_[slot] > 0 && !textures_[slot] && !firstUse_[slot]) LoadByType(slot, types_[slot]);
    }
}

// Does nothing while the device reports more free texture memory than `limit`. Otherwise
// unreferenced loaded textures are dropped in slot order until it does; with no device, every
// unreferenced texture is dropped.
void CManagedTextures::DiscardUnused(uint32_t limit) {
    if (g_pDevice && g_pDevice->GetAvailableTextureMem() > limit) return;
    for (int32_t slot = 0; slot < used_; ++slot) {
        if (counts_[slot] > 0 || !textures_[slot]) continue;
        if (g_pDevice && g_pDevice->GetAvailableTextureMem() > limit) break;
        LOG_BLACK(L"TEXTURE DISCARTED: " + names_[slot]);
        textures_[slot].reset();
    }
}

// ---- loading -------------------------------------------------------------------------------------------

void CManagedTextures::LoadPlain(int32_t slot) {
    if (textures_[slot] || !g_pDevice) return;
    const std::wstring& name = names_[slot];
    const std::wstring file = FileNamePart(name);
    const bool dds = plat::EndsWithNoCase(file, L"dds");
    const bool fontNumbers = plat::EqualsNoCase(file, L"_font_numbers.tga");
    const bool theMap = plat::EqualsNoCase(file, L"_TheMap.tga");
    // A count of 9000 or more marks the slot as pinned, which gives dds files full colour.
    const plat::image::TextureLoadOptions options = PlainTextureOptions(file, counts_[slot] >= 9000, quality);

    std::shared_ptr<Texture> texture;
    std::string error;
    HRESULT hr = E_FAIL;
    // Only a prefetch decoded for this same format is used; a mismatch falls through to reading
    // the file here.
    if (std::unique_ptr<SPrefetch> prefetched = TakePrefetch(name, options.format)) {
        // The file was read before; the status line of its read shows now.
        if (g_pfnDrawLoadingScreen) g_pfnDrawLoadingScreen(name);
        // Blocks until the worker has decoded the picture; TakePrefetch has already started any
        // held worker, so this wait can end.
        SPrefetch::Result result = prefetched->result.get();
        hr = result.hr;
        error = std::move(result.error);
        if (Succeeded(hr))
            hr = plat::image::CreateTextureFromPrepared(*g_pDevice, result.texture, options, texture, &error);
    } else {
        std::vector<uint8_t> bytes;
        if (!LoadDataFile(name, bytes)) {
            LOG_ERROR(L"Unable to open or read file: " + name, E_FAIL);
            return;
        }
        hr = plat::image::CreateTextureFromMemory(*g_pDevice, bytes, options, texture, &error);
    }
    if (Failed(hr) || !texture) {
        LOG_ERROR(L"Failed To LoadTexture " + name, Failed(hr) ? hr : E_FAIL);
        return;
    }

    // Quality 2 drops two top mip levels from dds files and _TheMap.tga and one from other files;
    // quality 1 drops one, and the font digits keep all their levels. A 512x512 dds with 10 levels
    // at quality 2 becomes 128x128 with 8 levels; if dropping fails, the full texture is kept.
    if (!fontNumbers) {
        uint32_t drop = 0;
        if (quality == 2)
            drop = dds || theMap ? 2 : 1;
        else if (quality == 1)
            drop = 1;
        if (drop > 0)
            if (auto smaller = DropTopLevels(*g_pDevice, *texture, drop)) texture = std::move(smaller);
    }
    textures_[slot] = std::move(texture);
}

// Reads each named picture now and queues it for a single worker thread. Names already queued,
// already loaded in a slot, missing or unreadable are skipped, and `pinned` must match how
// LoadPlain will see the slot.
void CManagedTextures::Prefetch(const std::vector<std::wstring>& names, bool pinned) {
    std::vector<SPrefetchWorker::Job> jobs;
    for (const std::wstring& name : names) {
        std::wstring resolved = name;
        ResolveTexturePath(resolved);
        const auto sameName = [&](const std::wstring& other) { return plat::EqualsNoCase(other, resolved); };
        if (std::any_of(prefetches_.begin(), prefetches_.end(),
                        [&](const auto& p) { return sameName(p->name); }))
            continue;
        bool loaded = false;
        for (int32_t i = 0; i < used_ && !loaded; ++i)
            loaded = textures_[i] && sameName(names_[i]);
        if (loaded) continue;
        SPrefetchWorker::Job job;
        if (!DataFileExists(resolved) || !ReadDataFileQuietly(resolved, job.bytes)) continue;
        job.options = PlainTextureOptions(FileNamePart(resolved), pinned, quality);
        auto prefetch = std::make_unique<SPrefetch>();
        prefetch->name = std::move(resolved);
        prefetch->format = job.options.format;
        prefetch->result = job.promise.get_future();
        prefetches_.push_back(std::move(prefetch));
        jobs.push_back(std::move(job));
    }
    if (jobs.empty()) return;
    auto worker = std::make_unique<SPrefetchWorker>();
    worker->jobs = std::move(jobs);
    // While prefetches are held, the jobs wait for RunHeldPrefetch, ReleasePrefetches or a
    // TakePrefetch.
    if (!holdPrefetches_) worker->Start();
    prefetchWorkers_.push_back(std::move(worker));
}

// Decodes one job, on the calling thread, from the first unstarted worker that has jobs left. It
// returns false when there is none, so a caller can loop until false.
bool CManagedTextures::RunHeldPrefetch() {
    for (auto& w : prefetchWorkers_) {
        if (w->Started() || !w->Left()) continue;
        // The asking thread is one that must not wait for new threads: it encodes alone.
        w->jobs[w->next].options.encodeWorkers = 1;
        SPrefetchWorker::Decode(w->jobs[w->next]);
        ++w->next;
        return true;
    }
    return false;
}

// Workers already started are left alone; unstarted ones resume from their next job.
void CManagedTextures::ReleasePrefetches() {
    holdPrefetches_ = false;
    for (auto& w : prefetchWorkers_)
        if (!w->Started() && w->Left()) w->Start();
}

// The futures are cleared first, so no result is awaited; running workers are waited for, so their
// threads end before the jobs they use are destroyed.
void CManagedTextures::DropPrefetches() {
    prefetches_.clear();
    for (auto& w : prefetchWorkers_)
        if (w->Started()) w->done.wait();
    prefetchWorkers_.clear();
    holdPrefetches_ = false;
}

// The entry is removed whether or not it is used, so a later load of the same name reads the file
// itself.
std::unique_ptr<CManagedTextures::SPrefetch> CManagedTextures::TakePrefetch(const std::wstring& resolved,
                                                                            Format format) {
    // A held picture may be the one asked for: nothing would decode it while this thread waits.
    if (holdPrefetches_) ReleasePrefetches();
    for (size_t i = 0; i < prefetches_.size(); ++i) {
        if (!plat::EqualsNoCase(prefetches_[i]->name, resolved)) continue;
        std::unique_ptr<SPrefetch> found = std::move(prefetches_[i]);
        prefetches_.erase(prefetches_.begin() + static_cast<std::ptrdiff_t>(i));
        // Made for another quality: of no use now (its thread finishes on its own).
        if (found->format != format) return nullptr;
        return found;
    }
    return nullptr;
}

// The slot first gets the plain picture, read as a height map. A normal map of the same size and
// level count in A8R8G8B8 replaces it only when ComputeNormalMap succeeds; otherwise the height
// texture stays.
void CManagedTextures::LoadNormalMap(int32_t slot) {
    if (textures_[slot] || !g_pDevice) return;
    LoadPlain(slot);
    // textures_ holds base textures; the cast gives null for a failed load or anything but a 2D
    // texture.
    auto height = std::dynamic_pointer_cast<Texture>(textures_[slot]);
    if (!height) return;
    SurfaceDesc desc;
    if (Failed(height->GetLevelDesc(0, desc))) return;
    std::shared_ptr<Texture> normals;
    if (Failed(g_pDevice->CreateTexture(desc.width, desc.height, height->GetLevelCount(), 0, Format::A8R8G8B8,
                                        Pool::Managed, normals)) ||
        !normals)
        return;
    if (Succeeded(plat::image::ComputeNormalMap(*normals, *height, 0, 1.0f)))
        textures_[slot] = std::move(normals);
}

void CManagedTextures::LoadCubeMap(int32_t slot) {
    if (textures_[slot] || !g_pDevice) return;
    const std::wstring& name = names_[slot];
    // A name with no folder is looked up in textures\256x256.
    const std::wstring file =
        name.find(L'\\') != std::wstring::npos ? name : TexturesFolder() + L"256x256\\" + name;
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(file, bytes)) {
        LOG_ERROR(L"Unable to open or read file: " + file, E_FAIL);
        return;
    }
    std::shared_ptr<CubeTexture> cube;
    const HRESULT hr = plat::image::CreateCubeTextureFromMemory(*g_pDevice, bytes, {}, cube);
    if (Failed(hr) || !cube) {
        LOG_ERROR(L"Failed To Create Cube map texture " + file, Failed(hr) ? hr : E_FAIL);
        return;
    }
    LOG_BLACK(L"CUBE MAP TEXTURE LOADED: " + file);
    textures_[slot] = std::move(cube);
}

// Builds a copy without the top n mip levels: source level n + i becomes level i, each side is
// shifted right by n with a minimum of 1, and usage, format and pool are kept. For example,
// 256x128 with 9 levels and n = 1 gives 128x64 with 8 levels. The source needs at least n + 1
// levels; any failure returns null, and the caller keeps the original.
std::shared_ptr<Texture> DropTopLevels(Device& device, Texture& texture, uint32_t n) {
    const uint32_t levels = texture.GetLevelCount();
    if (levels < n + 1) return nullptr;
    SurfaceDesc desc;
    if (Failed(texture.GetLevelDesc(0, desc))) return nullptr;
    std::shared_ptr<Texture> smaller;
    if (Failed(device.CreateTexture(std::max(desc.width >> n, 1u), std::max(desc.height >> n, 1u), levels - n,
                                    desc.usage, desc.format, desc.pool, smaller)) ||
        !smaller)
        return nullptr;
    // Same sizes, same format: the levels are copied texel for texel, with opaque black as the colour
    // key (those texels become transparent black).
    for (uint32_t i = 0; i < levels - n; ++i) {
        plat::image::Level level;
        if (Failed(plat::image::ReadTextureLevel(texture, n + i, level))) return nullptr;
        // Formats the image library can't encode are copied unchanged, without the colour key.
        if (plat::image::CanEncode(level.format)) {
            std::vector<uint32_t> argb = plat::image::ToArgb(level);
            if (!argb.empty()) {
                for (uint32_t& texel : argb)
                    if (texel == 0xFF000000u) texel = 0;
                plat::image::Level keyed;
                if (plat::image::FromArgb(argb.data(), level.width, level.height, level.format, keyed))
                    level = std::move(keyed);
            }
        }
        if (Failed(plat::image::WriteTextureLevel(*smaller, i, level))) return nullptr;
    }
    return smaller;
}

// ---- binding -------------------------------------------------------------------------------------------

void CManagedTextures::SetTexture(int32_t slot, int32_t stage) {
    // Out-of-range stages or slots do nothing. A stage already showing this slot is skipped, so a
    // texture reloaded into a bound slot reaches the device only after the stage changes or
    // ResetStages runs.
    if (stage < 0 || stage >= kTextureStages || slot < 0 || slot >= kTextureSlots) return;
    if (stageSlots_[stage] == slot) return;
    stageSlots_[stage] = slot;
    if (ValidSlot(slot)) MakeOnFirstUse(slot);
    // An unloaded slot binds null, which clears the stage.
    if (g_pDevice) g_pDevice->SetTexture(static_cast<uint32_t>(stage), textures_[slot]);
}

void CManagedTextures::SetTextureDirect(std::shared_ptr<BaseTexture> texture, int32_t stage) {
    if (stage < 0 || stage >= kTextureStages) return;
    // Setting -1 makes the next SetTexture on this stage reach the device, whatever slot it names.
    stageSlots_[stage] = -1;
    if (g_pDevice) g_pDevice->SetTexture(static_cast<uint32_t>(stage), std::move(texture));
}

void CManagedTextures::ClearStage(int32_t stage) {
    SetTextureDirect(nullptr, stage);
}

// Only the cache is forgotten; the device keeps its bindings until the next SetTexture on each
// stage.
void CManagedTextures::ResetStages() {
    stageSlots_.fill(-1);
}

// ---- queries -------------------------------------------------------------------------------------------

std::shared_ptr<Surface> CManagedTextures::GetSurface(int32_t slot, uint32_t level) {
    // A deferred slot is loaded here first; cube maps and unloaded slots give null.
    if (!ValidSlot(slot)) return nullptr;
    MakeOnFirstUse(slot);
    auto texture = std::dynamic_pointer_cast<Texture>(textures_[slot]);
    std::shared_ptr<Surface> surface;
    if (texture && Succeeded(texture->GetSurfaceLevel(level, surface))) return surface;
    return nullptr;
}

// Both sizes stay 0 when the slot is out of range, is unloaded, or its level 0 can't be described;
// 2D textures and cube maps are both handled.
void CManagedTextures::GetSize(int32_t slot, uint32_t& width, uint32_t& height) {
    width = height = 0;
    if (!ValidSlot(slot)) return;
    MakeOnFirstUse(slot);
    if (!textures_[slot]) return;
    SurfaceDesc desc;
    HRESULT hr = E_FAIL;
    if (auto t = std::dynamic_pointer_cast<Texture>(textures_[slot]))
        hr = t->GetLevelDesc(0, desc);
    else if (auto c = std::dynamic_pointer_cast<CubeTexture>(textures_[slot]))
        hr = c->GetLevelDesc(0, desc);
    if (Succeeded(hr)) {
        width = desc.width;
        height = desc.height;
    }
}

// A linear search by pointer over the used slots; an unknown or null texture gives an empty name.
std::wstring CManagedTextures::GetNameOf(const BaseTexture* texture) const {
    if (!texture) return L"";
    for (int32_t i = 0; i < used_; ++i)
        if (textures_[i].get() == texture) return names_[i];
    return L"";
}

const std::wstring& CManagedTextures::GetName(int32_t slot) const {
    // A function-local static, so the returned reference stays valid for out-of-range slots.
    static const std::wstring empty;
    return ValidSlot(slot) ? names_[slot] : empty;
}

std::shared_ptr<BaseTexture> CManagedTextures::GetTexture(int32_t slot) {
    if (!ValidSlot(slot)) return nullptr;
    MakeOnFirstUse(slot);
    return textures_[slot];
}

int32_t CManagedTextures::GetCount(int32_t slot) const {
    return ValidSlot(slot) ? counts_[slot] : 0;
}
int32_t CManagedTextures::GetType(int32_t slot) const {
    return ValidSlot(slot) ? types_[slot] : -1;
}
int32_t CManagedTextures::StageSlot(int32_t stage) const {
    return stage >= 0 && stage < kTextureStages ? stageSlots_[stage] : -1;
}
