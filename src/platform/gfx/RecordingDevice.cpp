/*
 * Stands in for a graphics device by running nothing on hardware and writing each call, with its
 * arguments and result, into a journal that tests can read back. The journal is held through a
 * shared pointer by the device and by every texture, surface, buffer, shader and declaration it
 * creates, so a resource's destructor can mark its record released whenever it dies. Resources
 * keep their contents as byte vectors: a lock hands out a pointer into them, and the matching
 * unlock copies the written bytes into a lock record. Draws snapshot the bound state and the
 * vertex bytes into draw records. FailNext injects failures, LoseDevice and MakeResettable drive
 * the lost and reset states, and Reset refuses while default-pool resources are still alive.
 */
#include "platform/gfx/RecordingDevice.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace plat::gfx {

// State shared by the device and every resource it creates. Ids start at 1, so an id of 0 (what
// IdOf returns for null) never names a resource.
struct RecordingJournal {
    std::vector<CallRecord> calls;
    // Raised by each Record call and set back to zero only by ClearRecording, which clears calls
    // at the same time.
    uint64_t rawCount = 0;
    std::vector<DrawRecord> draws;
    std::vector<ResourceRecord> resources;
    // Maps a resource id to its position in resources; only ids given out by Add appear here.
    std::map<uint64_t, size_t> resourceIndex;
    std::vector<LockRecord> locks;
    // Ids of default-pool resources not yet destroyed, leaving out shaders and declarations. Reset
    // fails while this set holds any id.
    std::set<uint64_t> liveDefault;
    // Consumed by Add and also directly by texture surfaces and swap-chain surfaces; those ids get
    // no ResourceRecord, so FindResource returns null for them.
    uint64_t nextId = 1;
    // A positive value fails that many following locks and counts down; zero lets every lock
    // through.
    int lockFailures = 0; // -1 forever

    // The index is stored before push_back, so it equals the new record's position: with three
    // records already kept, the new one maps to 3.
    uint64_t Add(ResourceRecord r) {
        r.id = nextId++;
        resourceIndex[r.id] = resources.size();
        // Only default-pool resources that are not shaders or declarations are tracked for Reset.
        if (r.pool == Pool::Default && r.type != ResourceType::VertexShader &&
            r.type != ResourceType::PixelShader && r.type != ResourceType::VertexDeclaration)
            liveDefault.insert(r.id);
        resources.push_back(r);
        return r.id;
    }
    // The record stays in resources with released set, so FindResource still finds it afterwards.
    // Ids with no record leave resources untouched, and erasing an id not in liveDefault does
    // nothing.
    void Released(uint64_t id) {
        auto it = resourceIndex.find(id);
        if (it != resourceIndex.end()) resources[it->second].released = true;
        liveDefault.erase(id);
    }
    // With lockFailures at 2, the next two calls return true and later ones false; a negative
    // count never reaches zero and fails every call.
    bool FailLock() {
        if (lockFailures == 0) return false;
        if (lockFailures > 0) --lockFailures;
        return true;
    }
};

namespace {

// Texels of one texture level, cube face level or surface.
struct LevelStore {
    Format format = Format::Unknown;
    uint32_t width = 0, height = 0;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    bool lockable = false;
    // The owning resource's id, level and face are copied into each LockRecord so a test can tell
    // which level was written.
    uint64_t ownerId = 0;
    uint32_t level = 0, face = 0;
    // Zero-filled at creation with LevelSize bytes; locks and copies read and write it directly.
    std::vector<uint8_t> bytes;
    bool locked = false;
    // The rectangle and flags of the open lock, kept for UnlockStore, which needs them to know
    // which bytes to copy into the journal.
    Rect lockRect{};
    uint32_t lockFlags = 0;

    // Bytes per row, or per row of 4x4 blocks for compressed formats, as LevelPitch gives it;
    // every offset into bytes is built on it.
    uint32_t Pitch() const { return LevelPitch(format, width); }
};

// Builds one zero-filled level; used for texture levels, standalone surfaces and the swap chain's
// surfaces alike.
std::shared_ptr<LevelStore> MakeStore(Format f, uint32_t w, uint32_t h, uint32_t usage, Pool pool,
                                      bool lockable, uint64_t owner, uint32_t level, uint32_t face) {
    auto s = std::make_shared<LevelStore>();
    s->format = f;
    s->width = w;
    s->height = h;
    s->usage = usage;
    s->pool = pool;
    s->lockable = lockable;
    s->ownerId = owner;
    s->level = level;
    s->face = face;
    s->bytes.assign(LevelSize(f, w, h), 0);
    return s;
}

// An injected failure is taken before anything else, so it is spent even when the store is already
// locked or not lockable. A null rect locks the whole level, and any rect that is empty or reaches
// outside the level is refused. The returned pointer addresses the rect's first byte and the pitch
// is the full row pitch, so the caller steps rows by pitch, not by the rect's width: with 4 bytes
// per texel, left 10 and top 2 give bits = bytes + 2 * pitch + 40.
HRESULT LockStore(RecordingJournal& j, LevelStore& s, LockedRect& out, const Rect* rect, uint32_t flags) {
    if (j.FailLock()) return D3DERR_INVALIDCALL;
    if (s.locked || !s.lockable) return D3DERR_INVALIDCALL;
    Rect r = rect ? *rect : Rect{0, 0, int32_t(s.width), int32_t(s.height)};
    if (r.left < 0 || r.top < 0 || r.right > int32_t(s.width) || r.bottom > int32_t(s.height) ||
        r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    uint32_t rowOffset = uint32_t(r.top), colBytes;
    if (IsCompressed(s.format)) {
        // Whole blocks only, except where the rectangle reaches the level's edge.
        auto aligned = [](int32_t v, uint32_t edge) { return v % 4 == 0 || uint32_t(v) == edge; };
        if (!aligned(r.left, s.width) || !aligned(r.top, s.height) || !aligned(r.right, s.width) ||
            !aligned(r.bottom, s.height))
            return D3DERR_INVALIDCALL;
        // Offsets count whole blocks: Dxt1 at left 8, top 4 gives block row 1 and column bytes 8 /
        // 4 * 8 = 16.
        rowOffset = uint32_t(r.top) / 4;
        colBytes = uint32_t(r.left) / 4 * (s.format == Format::Dxt1 ? 8 : 16);
    } else {
        colBytes = uint32_t(r.left) * (FormatBits(s.format) / 8);
    }
    // Lock state is set only after every check passes, so a refused lock leaves the store as it
    // was.
    s.locked = true;
    s.lockRect = r;
    s.lockFlags = flags;
    out.pitch = int32_t(s.Pitch());
    out.bits = s.bytes.data() + size_t(rowOffset) * s.Pitch() + colBytes;
    return D3D_OK;
}

// Unlocking a store that is not locked is refused without a record. Otherwise a LockRecord is
// always pushed, read-only locks included, but only a lock without ReadOnly copies the locked
// rectangle's bytes, row by row and packed with no pitch padding.
HRESULT UnlockStore(RecordingJournal& j, LevelStore& s) {
    if (!s.locked) return D3DERR_INVALIDCALL;
    s.locked = false;
    LockRecord rec;
    rec.id = s.ownerId;
    rec.level = s.level;
    rec.face = s.face;
    rec.rect = s.lockRect;
    rec.flags = s.lockFlags;
    if (!(s.lockFlags & lock::ReadOnly)) {
        const Rect& r = s.lockRect;
        uint32_t row0 = uint32_t(r.top), rows = uint32_t(r.bottom - r.top), col0, colBytes;
        if (IsCompressed(s.format)) {
            const uint32_t block = s.format == Format::Dxt1 ? 8 : 16;
            row0 /= 4;
            // Compressed rectangles are widened to whole blocks: Dxt1 with top 0, bottom 6, left 0
            // and right 6 copies (6 + 3) / 4 = 2 block rows of ((6 + 3) / 4 - 0) * 8 = 16 bytes
            // each.
            rows = (uint32_t(r.bottom) + 3) / 4 - row0;
            col0 = uint32_t(r.left) / 4 * block;
            colBytes = ((uint32_t(r.right) + 3) / 4 - uint32_t(r.left) / 4) * block;
        } else {
            const uint32_t bpp = FormatBits(s.format) / 8;
            col0 = uint32_t(r.left) * bpp;
            colBytes = uint32_t(r.right - r.left) * bpp;
        }
        // Rows are appended in order, so a 3-row rect at 8 bytes per row yields 24 bytes, row 0
        // first.
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* p = s.bytes.data() + size_t(row0 + y) * s.Pitch() + col0;
            rec.bytes.insert(rec.bytes.end(), p, p + colBytes);
        }
    }
    j.locks.push_back(std::move(rec));
    return D3D_OK;
}

// Surface over one LevelStore. A texture's level surface shares that texture's store, so writes
// through either one are seen by both.
class RecSurface : public Surface {
public:
    RecSurface(std::shared_ptr<RecordingJournal> j, std::shared_ptr<LevelStore> store,
               std::shared_ptr<Resource> parent, uint64_t id, bool ownsId)
        : j_(std::move(j)), store_(std::move(store)), parent_(std::move(parent)), id_(id), ownsId_(ownsId) {}
    // Only surfaces made by MakeSurface own their id; texture and swap-chain surfaces leave
    // release tracking to their owner.
    ~RecSurface() override {
        if (ownsId_) j_->Released(id_);
    }
    uint64_t Id() const override { return id_; }
    SurfaceDesc GetDesc() const override {
        SurfaceDesc d;
        d.format = store_->format;
        d.usage = store_->usage;
        d.pool = store_->pool;
        d.width = store_->width;
        d.height = store_->height;
        return d;
    }
    HRESULT LockRect(LockedRect& out, const Rect* rect, uint32_t flags) override {
        return LockStore(*j_, *store_, out, rect, flags);
    }
    HRESULT UnlockRect() override { return UnlockStore(*j_, *store_); }
    // Lets the device reach the bytes directly for copies, clears and present after a dynamic_cast
    // to RecSurface.
    LevelStore& Store() { return *store_; }

private:
    std::shared_ptr<RecordingJournal> j_;
    std::shared_ptr<LevelStore> store_;
    std::shared_ptr<Resource> parent_; // keeps the texture alive while its surface is held
    uint64_t id_;
    // True only for surfaces created as standalone resources; when false, destroying the surface
    // does not touch the journal.
    bool ownsId_;
};

// Shared parts of plain and cube textures: levels per face, surfaces handed out once per level.
class TextureCore {
public:
    // Journal, id and the fields below must be filled in before Init, since Init copies them into
    // every level store.
    std::shared_ptr<RecordingJournal> j;
    uint64_t id = 0;
    uint32_t levels = 0, usage = 0, filter = filter::Linear;
    Format format = Format::Unknown;
    Pool pool = Pool::Default;
    // For a cube with 3 levels, face 2 level 1 is at index 2 * 3 + 1 = 7.
    std::vector<std::shared_ptr<LevelStore>> stores; // face * levels + level
    // Held weakly because each surface keeps a strong reference to the texture; a strong reference
    // back would keep both alive forever. While a caller holds a surface, asking again returns the
    // same object.
    std::vector<std::weak_ptr<Surface>> surfaces;

    // Levels are lockable unless they sit in the default pool without the dynamic usage bit. Each
    // level halves the size and stops at 1: a 256x64 texture has level 6 at 4x1 and level 8 at
    // 1x1.
    void Init(uint32_t faces, uint32_t w, uint32_t h) {
        const bool lockable = pool != Pool::Default || (usage & usage::Dynamic);
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t l = 0; l < levels; ++l)
                stores.push_back(MakeStore(format, std::max(1u, w >> l), std::max(1u, h >> l), usage, pool,
                                           lockable, id, l, f));
        surfaces.resize(stores.size());
    }
    // The level check comes first because the flat index alone would let an overlong level reach
    // the next face: with 3 levels, face 0 level 4 would land on face 1 level 1.
    LevelStore* At(uint32_t face, uint32_t level) {
        if (level >= levels) return nullptr;
        const size_t i = size_t(face) * levels + level;
        return i < stores.size() ? stores[i].get() : nullptr;
    }
    // Dimensions come from face 0's store, which matches the other faces of a cube since Init
    // gives every face the same sizes.
    HRESULT Desc(uint32_t level, SurfaceDesc& out, ResourceType) const {
        if (level >= levels) return D3DERR_INVALIDCALL;
        const auto& s = *stores[level];
        out = SurfaceDesc{format, ResourceType::Surface, usage, pool, s.width, s.height};
        return D3D_OK;
    }
    // Reuses a surface that is still held somewhere, otherwise makes a new one with a fresh id
    // from nextId and the texture itself as parent. Because that surface does not own its id, no
    // ResourceRecord exists for it and dropping it does not mark the texture released.
    HRESULT SurfaceOf(uint32_t face, uint32_t level, std::shared_ptr<Resource> self,
                      std::shared_ptr<Surface>& out) {
        if (!At(face, level)) return D3DERR_INVALIDCALL;
        const size_t i = size_t(face) * levels + level;
        if (auto s = surfaces[i].lock()) {
            out = s;
            return D3D_OK;
        }
        auto s = std::make_shared<RecSurface>(j, stores[i], std::move(self), j->nextId++, false);
        surfaces[i] = s;
        out = s;
        return D3D_OK;
    }
};

// Derives from enable_shared_from_this so GetSurfaceLevel can hand the texture to its surface as
// parent; this needs the texture to be owned by a shared pointer, which CreateTexture does.
class RecTexture : public Texture, public std::enable_shared_from_this<RecTexture> {
public:
    TextureCore core;
    // Marks the texture released and drops it from liveDefault, which can let a later Reset
    // succeed.
    ~RecTexture() override { core.j->Released(core.id); }
    uint64_t Id() const override { return core.id; }
    // With automatic mip generation only one level is reported, though the core still holds the
    // full chain of stores.
    uint32_t GetLevelCount() const override { return (core.usage & usage::AutoGenMipMap) ? 1 : core.levels; }
    Format GetFormat() const override { return core.format; }
    Pool GetPool() const override { return core.pool; }
    uint32_t GetUsage() const override { return core.usage; }
    // Refusing filter::None keeps the stored filter a usable one.
    HRESULT SetAutoGenFilterType(uint32_t f) override {
        if (f == filter::None) return D3DERR_INVALIDCALL;
        core.filter = f;
        return D3D_OK;
    }
    uint32_t GetAutoGenFilterType() const override { return core.filter; }
    HRESULT GetLevelDesc(uint32_t level, SurfaceDesc& out) const override {
        return core.Desc(level, out, ResourceType::Texture);
    }
    HRESULT GetSurfaceLevel(uint32_t level, std::shared_ptr<Surface>& out) override {
        return core.SurfaceOf(0, level, shared_from_this(), out);
    }
    // Plain textures keep their levels under face 0.
    HRESULT LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) override {
        auto* s = core.At(0, level);
        return s ? LockStore(*core.j, *s, out, rect, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(uint32_t level) override {
        auto* s = core.At(0, level);
        return s ? UnlockStore(*core.j, *s) : D3DERR_INVALIDCALL;
    }
};

class RecCubeTexture : public CubeTexture, public std::enable_shared_from_this<RecCubeTexture> {
public:
    TextureCore core;
    ~RecCubeTexture() override { core.j->Released(core.id); }
    uint64_t Id() const override { return core.id; }
    uint32_t GetLevelCount() const override { return (core.usage & usage::AutoGenMipMap) ? 1 : core.levels; }
    Format GetFormat() const override { return core.format; }
    Pool GetPool() const override { return core.pool; }
    uint32_t GetUsage() const override { return core.usage; }
    HRESULT SetAutoGenFilterType(uint32_t f) override {
        if (f == filter::None) return D3DERR_INVALIDCALL;
        core.filter = f;
        return D3D_OK;
    }
    uint32_t GetAutoGenFilterType() const override { return core.filter; }
    HRESULT GetLevelDesc(uint32_t level, SurfaceDesc& out) const override {
        return core.Desc(level, out, ResourceType::CubeTexture);
    }
    // Only faces 0 through 5 exist, matching the six faces Init builds.
    HRESULT GetCubeMapSurface(CubeFace face, uint32_t level, std::shared_ptr<Surface>& out) override {
        if (static_cast<uint32_t>(face) > 5) return D3DERR_INVALIDCALL;
        return core.SurfaceOf(static_cast<uint32_t>(face), level, shared_from_this(), out);
    }
    HRESULT LockRect(CubeFace face, uint32_t level, LockedRect& out, const Rect* rect,
                     uint32_t flags) override {
        // A face outside 0 to 5 gets a null store and so an invalid-call result, as does a level
        // past the count.
        auto* s = static_cast<uint32_t>(face) <= 5 ? core.At(static_cast<uint32_t>(face), level) : nullptr;
        return s ? LockStore(*core.j, *s, out, rect, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(CubeFace face, uint32_t level) override {
        auto* s = static_cast<uint32_t>(face) <= 5 ? core.At(static_cast<uint32_t>(face), level) : nullptr;
        return s ? UnlockStore(*core.j, *s) : D3DERR_INVALIDCALL;
    }
};

// Vertex and index buffers share their storage and lock rules.
struct BufferCore {
    std::shared_ptr<RecordingJournal> j;
    BufferDesc desc;
    uint64_t id = 0;
    std::vector<uint8_t> bytes;
    bool locked = false;
    uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;

    // A null out pointer or an open lock refuses before FailLock is asked, so those calls do not
    // spend an injected failure. A size of 0 means up to the end: with a 100-byte buffer and
    // offset 40 it becomes 60.
    HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
        if (!out || locked || j->FailLock()) return D3DERR_INVALIDCALL;
        if (size == 0) size = desc.size - std::min(offset, desc.size);
        // Checked as size > desc.size - offset rather than offset + size > desc.size, so a large
        // size cannot wrap around in 32 bits. An offset of 120 on a 100-byte buffer turns a zero
        // size into 0 and is then refused by the first test.
        if (offset > desc.size || size > desc.size - offset) return D3DERR_INVALIDCALL;
        locked = true;
        lockOffset = offset;
        lockSize = size;
        lockFlags = flags;
        *out = bytes.data() + offset;
        return D3D_OK;
    }
    // Each unlock adds a LockRecord with the range and flags; the range's bytes are copied only
    // when ReadOnly was not set.
    HRESULT Unlock() {
        if (!locked) return D3DERR_INVALIDCALL;
        locked = false;
        LockRecord rec;
        rec.id = id;
        rec.offset = lockOffset;
        rec.size = lockSize;
        rec.flags = lockFlags;
        if (!(lockFlags & lock::ReadOnly))
            rec.bytes.assign(bytes.begin() + lockOffset, bytes.begin() + lockOffset + lockSize);
        j->locks.push_back(std::move(rec));
        return D3D_OK;
    }
};

class RecVertexBuffer : public VertexBuffer {
public:
    BufferCore core;
    // Destruction marks the buffer released, which removes a default-pool buffer from what blocks
    // Reset.
    ~RecVertexBuffer() override { core.j->Released(core.id); }
    uint64_t Id() const override { return core.id; }
    BufferDesc GetDesc() const override { return core.desc; }
    HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override {
        return core.Lock(offset, size, out, flags);
    }
    HRESULT Unlock() override { return core.Unlock(); }
};

class RecIndexBuffer : public IndexBuffer {
public:
    BufferCore core;
    ~RecIndexBuffer() override { core.j->Released(core.id); }
    uint64_t Id() const override { return core.id; }
    BufferDesc GetDesc() const override { return core.desc; }
    HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override {
        return core.Lock(offset, size, out, flags);
    }
    HRESULT Unlock() override { return core.Unlock(); }
};

// Serves both vertex and pixel shaders; Base is the interface to implement, and the shader keeps
// its own copy of the byte code for Code to return.
template <class Base> class RecShader : public Base {
public:
    RecShader(std::shared_ptr<RecordingJournal> j, uint64_t id, std::vector<uint8_t> code)
        : j_(std::move(j)), id_(id), code_(std::move(code)) {}
    // Marks the record released; shaders are never in liveDefault, so this only sets the released
    // flag.
    ~RecShader() override { j_->Released(id_); }
    uint64_t Id() const override { return id_; }
    const std::vector<uint8_t>& Code() const override { return code_; }

private:
    std::shared_ptr<RecordingJournal> j_;
    uint64_t id_;
    std::vector<uint8_t> code_;
};

// Keeps the elements up to any terminating entry, as CreateVertexDeclaration filtered them.
class RecDeclaration : public VertexDeclaration {
public:
    RecDeclaration(std::shared_ptr<RecordingJournal> j, uint64_t id, std::vector<VertexElement> e)
        : j_(std::move(j)), id_(id), elements_(std::move(e)) {}
    ~RecDeclaration() override { j_->Released(id_); }
    uint64_t Id() const override { return id_; }
    const std::vector<VertexElement>& Elements() const override { return elements_; }

private:
    std::shared_ptr<RecordingJournal> j_;
    uint64_t id_;
    std::vector<VertexElement> elements_;
};

// Larger buffers than any card of the time could hold fail as out of memory.
constexpr uint32_t kMaxBufferBytes = 256u << 20;

// Null maps to 0, so records show unbound slots as id 0.
uint64_t IdOf(const Resource* r) {
    return r ? r->Id() : 0;
}

// The caller must make sure p points to at least n floats.
std::vector<float> Floats(const float* p, size_t n) {
    return std::vector<float>(p, p + n);
}

// StretchRect, Clear and Present move texels as 4-byte words, so they act only on these four
// formats.
bool Is32Bit(Format f) {
    return f == Format::A8R8G8B8 || f == Format::X8R8G8B8 || f == Format::A8B8G8R8 || f == Format::X8B8G8R8;
}

} // namespace

// The table is indexed by the Call value, so its order must follow the order of the Call
// enumeration; a value past its end yields "?".
const char* CallName(Call call) {
    static const char* const kNames[] = {"GetDeviceCaps",
                                         "GetDisplayMode",
                                         "ListDisplayModes",
                                         "GetAvailableTextureMem",
                                         "SetRenderState",
                                         "GetRenderState",
                                         "SetTextureStageState",
                                         "GetTextureStageState",
                                         "SetSamplerState",
                                         "GetSamplerState",
                                         "SetTexture",
                                         "GetTexture",
                                         "SetTransform",
                                         "GetTransform",
                                         "SetMaterial",
                                         "GetMaterial",
                                         "SetViewport",
                                         "GetViewport",
                                         "SetClipPlane",
                                         "GetClipPlane",
                                         "SetSoftwareVertexProcessing",
                                         "SetFVF",
                                         "GetFVF",
                                         "CreateVertexDeclaration",
                                         "SetVertexDeclaration",
                                         "CreateVertexShader",
                                         "CreatePixelShader",
                                         "SetVertexShader",
                                         "SetPixelShader",
                                         "SetVertexShaderConstantF",
                                         "GetVertexShaderConstantF",
                                         "SetPixelShaderConstantF",
                                         "GetPixelShaderConstantF",
                                         "SetStreamSource",
                                         "SetIndices",
                                         "CreateTexture",
                                         "CreateCubeTexture",
                                         "CreateVertexBuffer",
                                         "CreateIndexBuffer",
                                         "CreateDepthStencilSurface",
                                         "CreateRenderTarget",
                                         "CreateOffscreenPlainSurface",
                                         "SetRenderTarget",
                                         "GetRenderTarget",
                                         "SetDepthStencilSurface",
                                         "GetDepthStencilSurface",
                                         "GetBackBuffer",
                                         "StretchRect",
                                         "GetRenderTargetData",
                                         "GetFrontBufferData",
                                         "Clear",
                                         "BeginScene",
                                         "EndScene",
                                         "Present",
                                         "DrawPrimitive",
                                         "DrawIndexedPrimitive",
                                         "DrawPrimitiveUP",
                                         "DrawIndexedPrimitiveUP",
                                         "CreateStateBlock",
                                         "BeginStateBlock",
                                         "EndStateBlock",
                                         "SetGammaRamp",
                                         "GetGammaRamp",
                                         "TestCooperativeLevel",
                                         "Reset"};
    const size_t i = static_cast<size_t>(call);
    return i < sizeof(kNames) / sizeof(kNames[0]) ? kNames[i] : "?";
}

// The vertex number counts from the first vertex the draw captured, not from the start of the
// buffer. Returns 0 when the element is missing, when the component lies past the element's size,
// or when the vertex lies past the captured bytes. With stride 24 and an element at offset 12,
// vertex 2 component 1 reads from 2 * 24 + 12 + 4 = 64.
float DrawRecord::VertexFloat(uint32_t vertex, uint8_t use, uint8_t usageIndex, uint32_t component) const {
    const VertexElement* e = FindElement(layout, use, usageIndex);
    if (!e || component * 4 + 4 > DeclTypeSize(e->type)) return 0.0f;
    const size_t at = size_t(vertex) * stride + e->offset + component * 4;
    if (at + 4 > vertices.size()) return 0.0f;
    float f;
    std::memcpy(&f, vertices.data() + at, 4);
    return f;
}

// Reads the color element's first 4 bytes as one packed value and returns 0 when the element or
// the vertex is missing.
uint32_t DrawRecord::VertexColor(uint32_t vertex, uint8_t usageIndex) const {
    const VertexElement* e = FindElement(layout, declusage::Color, usageIndex);
    if (!e) return 0;
    const size_t at = size_t(vertex) * stride + e->offset;
    if (at + 4 > vertices.size()) return 0;
    uint32_t c;
    std::memcpy(&c, vertices.data() + at, 4);
    return c;
}

// ---------------------------------------------------------------------------------------------------------

PresentParameters RecordingDevice::DefaultParameters() {
    // 1024x768 with a 32-bit back buffer; other fields keep PresentParameters' own defaults.
    PresentParameters p;
    p.backBufferWidth = 1024;
    p.backBufferHeight = 768;
    p.backBufferFormat = Format::X8R8G8B8;
    return p;
}

// A zero width or height is replaced with 1024 or 768, and the display mode follows the back
// buffer size at 60 Hz. The listed modes are fixed and do not depend on the parameters.
RecordingDevice::RecordingDevice(const PresentParameters& params)
    : journal_(std::make_shared<RecordingJournal>()), params_(params) {
    if (params_.backBufferWidth == 0) params_.backBufferWidth = 1024;
    if (params_.backBufferHeight == 0) params_.backBufferHeight = 768;
    displayMode_ = DisplayMode{params_.backBufferWidth, params_.backBufferHeight, 60, Format::X8R8G8B8};
    displayModes_ = {{640, 480, 60, Format::X8R8G8B8},  {800, 600, 60, Format::X8R8G8B8},
                     {1024, 768, 60, Format::X8R8G8B8}, {1280, 1024, 60, Format::X8R8G8B8},
                     {640, 480, 60, Format::R5G6B5},    {800, 600, 60, Format::R5G6B5},
                     {1024, 768, 60, Format::R5G6B5}};
    // An identity ramp: i * 257 maps 0 to 0 and 255 to 255 * 257 = 65535, covering the full 16-bit
    // range.
    for (int i = 0; i < 256; ++i)
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = uint16_t(i * 257);
    // The swap chain must exist before the state defaults, as CreateSwapChain sets the render
    // target and depth surface the device starts with.
    CreateSwapChain();
    shadow_.current.SetDefaults(params_.enableAutoDepthStencil, params_.backBufferWidth,
                                params_.backBufferHeight);
}

RecordingDevice::~RecordingDevice() = default;

void RecordingDevice::CreateSwapChain() {
    // The device's own surfaces are not counted as resources the engine must release before a reset.
    auto make = [&](Format f, uint32_t use) {
        const uint64_t id = journal_->nextId++;
        auto store = MakeStore(f, params_.backBufferWidth, params_.backBufferHeight, use, Pool::Default,
                               false, id, 0, 0);
        return std::make_shared<RecSurface>(journal_, store, nullptr, id, false);
    };
    backBuffer_ = make(params_.backBufferFormat, usage::RenderTarget);
    autoDepth_ =
        params_.enableAutoDepthStencil ? make(params_.autoDepthStencilFormat, usage::DepthStencil) : nullptr;
    // Draws start out targeting the back buffer, and the auto depth surface, or none, is bound.
    renderTarget_ = backBuffer_;
    depthStencil_ = autoDepth_;
    frontWidth_ = params_.backBufferWidth;
    frontHeight_ = params_.backBufferHeight;
    // The front buffer is a plain 4-bytes-per-pixel array of the back buffer size, zeroed on each
    // call, so a reset also blanks it.
    frontBuffer_.assign(size_t(frontWidth_) * frontHeight_ * 4, 0);
}

// Const methods call this as well; the journal sits behind a shared pointer, so recording does not
// change the device object itself. The returned reference is only good until the next push_back,
// which may move the vector, so callers fill in its fields at once.
CallRecord& RecordingDevice::Record(Call call, HRESULT result) const {
    ++journal_->rawCount;
    CallRecord record;
    record.call = call;
    record.result = result;
    journal_->calls.push_back(std::move(record));
    return journal_->calls.back();
}

// An absent entry or a count of 0 lets the call through; a positive count fails and counts down,
// and a negative count fails every time.
bool RecordingDevice::ShouldFail(Fail what) {
    auto it = failures_.find(what);
    if (it == failures_.end() || it->second == 0) return false;
    if (it->second > 0) --it->second;
    return true;
}

const std::vector<CallRecord>& RecordingDevice::Calls() const {
    return journal_->calls;
}
const std::vector<DrawRecord>& RecordingDevice::Draws() const {
    return journal_->draws;
}
const std::vector<ResourceRecord>& RecordingDevice::Resources() const {
    return journal_->resources;
}
const std::vector<LockRecord>& RecordingDevice::Locks() const {
    return journal_->locks;
}
uint64_t RecordingDevice::RawCallCount() const {
    return journal_->rawCount;
}

// The pointer addresses the resources vector, so a later Add may leave it dangling.
const ResourceRecord* RecordingDevice::FindResource(uint64_t id) const {
    auto it = journal_->resourceIndex.find(id);
    return it == journal_->resourceIndex.end() ? nullptr : &journal_->resources[it->second];
}

size_t RecordingDevice::CountCalls(Call call) const {
    return size_t(std::count_if(journal_->calls.begin(), journal_->calls.end(),
                                [&](const CallRecord& c) { return c.call == call; }));
}

// Resources and liveDefault are kept, so ids, release flags and Reset's check carry over the
// clear.
void RecordingDevice::ClearRecording() {
    journal_->calls.clear();
    journal_->draws.clear();
    journal_->locks.clear();
    journal_->rawCount = 0;
}

// Ids come out in ascending order because the set keeps them sorted.
std::vector<uint64_t> RecordingDevice::LiveDefaultPoolResources() const {
    return std::vector<uint64_t>(journal_->liveDefault.begin(), journal_->liveDefault.end());
}

// Version 0.0 stores 0, which makes CreatePixelShader refuse every shader.
void RecordingDevice::SetPixelShaderVersion(uint32_t major, uint32_t minor) {
    caps_.pixelShaderVersion = (major == 0 && minor == 0) ? 0 : PixelShaderVersion(major, minor);
}

// Lock failures are kept in the journal because LockStore and BufferCore can reach the journal but
// not the device.
void RecordingDevice::FailNext(Fail what, int times) {
    if (what == Fail::Lock)
        journal_->lockFailures = times;
    else
        failures_[what] = times;
}

void RecordingDevice::FailNone() {
    failures_.clear();
    journal_->lockFailures = 0;
}

// After this, Present and TestCooperativeLevel report the device lost and Reset fails until
// MakeResettable is called.
void RecordingDevice::LoseDevice() {
    coop_ = Coop::Lost;
}
void RecordingDevice::MakeResettable() {
    // Only a lost device moves to waiting for reset; a working one stays working.
    if (coop_ == Coop::Lost) coop_ = Coop::NotReset;
}

// ---- description

HRESULT RecordingDevice::GetDeviceCaps(Caps& out) const {
    Record(Call::GetDeviceCaps);
    out = caps_;
    return D3D_OK;
}

HRESULT RecordingDevice::GetDisplayMode(DisplayMode& out) const {
    Record(Call::GetDisplayMode);
    out = displayMode_;
    return D3D_OK;
}

std::vector<DisplayMode> RecordingDevice::ListDisplayModes(Format format) const {
    // The format argument is kept in field a; a format with no listed modes returns an empty list.
    Record(Call::ListDisplayModes).a = static_cast<uint32_t>(format);
    std::vector<DisplayMode> out;
    for (const auto& m : displayModes_)
        if (m.format == format) out.push_back(m);
    return out;
}

uint32_t RecordingDevice::GetAvailableTextureMem() const {
    Record(Call::GetAvailableTextureMem);
    return textureMem_;
}

// ---- states

HRESULT RecordingDevice::SetRenderState(RS state, uint32_t value) {
    // The shadow state validates and stores the value; the call is recorded with its result either
    // way, so refused calls still appear in the journal.
    const HRESULT hr = shadow_.SetRenderState(state, value);
    auto& c = Record(Call::SetRenderState, hr);
    c.a = static_cast<uint32_t>(state);
    c.b = value;
    return hr;
}

HRESULT RecordingDevice::GetRenderState(RS state, uint32_t& out) const {
    const HRESULT hr = shadow_.GetRenderState(state, out);
    Record(Call::GetRenderState, hr).a = static_cast<uint32_t>(state);
    return hr;
}

HRESULT RecordingDevice::SetTextureStageState(uint32_t stage, TSS state, uint32_t value) {
    const HRESULT hr = shadow_.SetTextureStageState(stage, state, value);
    auto& c = Record(Call::SetTextureStageState, hr);
    c.a = stage;
    c.b = static_cast<uint32_t>(state);
    c.c = value;
    return hr;
}

HRESULT RecordingDevice::GetTextureStageState(uint32_t stage, TSS state, uint32_t& out) const {
    const HRESULT hr = shadow_.GetTextureStageState(stage, state, out);
    auto& c = Record(Call::GetTextureStageState, hr);
    c.a = stage;
    c.b = static_cast<uint32_t>(state);
    return hr;
}

HRESULT RecordingDevice::SetSamplerState(uint32_t sampler, SS state, uint32_t value) {
    const HRESULT hr = shadow_.SetSamplerState(sampler, state, value);
    auto& c = Record(Call::SetSamplerState, hr);
    c.a = sampler;
    c.b = static_cast<uint32_t>(state);
    c.c = value;
    return hr;
}

HRESULT RecordingDevice::GetSamplerState(uint32_t sampler, SS state, uint32_t& out) const {
    const HRESULT hr = shadow_.GetSamplerState(sampler, state, out);
    auto& c = Record(Call::GetSamplerState, hr);
    c.a = sampler;
    c.b = static_cast<uint32_t>(state);
    return hr;
}

HRESULT RecordingDevice::SetTexture(uint32_t stage, std::shared_ptr<BaseTexture> texture) {
    // The id is read before texture is moved into the shadow state, after which the pointer is
    // empty.
    const uint64_t id = IdOf(texture.get());
    const HRESULT hr = shadow_.SetTexture(stage, std::move(texture));
    auto& c = Record(Call::SetTexture, hr);
    c.a = stage;
    c.resource = id;
    return hr;
}

HRESULT RecordingDevice::GetTexture(uint32_t stage, std::shared_ptr<BaseTexture>& out) const {
    // Checked here because the slot array is indexed directly below; a bad stage is still
    // recorded.
    if (stage >= kMaxSamplers) {
        Record(Call::GetTexture, D3DERR_INVALIDCALL).a = stage;
        return D3DERR_INVALIDCALL;
    }
    out = shadow_.current.textures[stage];
    auto& c = Record(Call::GetTexture);
    c.a = stage;
    c.resource = IdOf(out.get());
    return D3D_OK;
}

HRESULT RecordingDevice::SetTransform(TransformState state, const Matrix& m) {
    const HRESULT hr = shadow_.SetTransform(state, m);
    auto& c = Record(Call::SetTransform, hr);
    c.a = static_cast<uint32_t>(state);
    // All 16 matrix floats are copied in the order the matrix stores them.
    c.floats = Floats(&m.m[0][0], 16);
    return hr;
}

HRESULT RecordingDevice::GetTransform(TransformState state, Matrix& out) const {
    const HRESULT hr = shadow_.GetTransform(state, out);
    Record(Call::GetTransform, hr).a = static_cast<uint32_t>(state);
    return hr;
}

HRESULT RecordingDevice::SetMaterial(const Material& m) {
    const HRESULT hr = shadow_.SetMaterial(m);
    auto& c = Record(Call::SetMaterial, hr);
    // Seventeen floats: diffuse, ambient, specular and emissive as r, g, b, a each, then power.
    c.floats = {m.diffuse.r,  m.diffuse.g,  m.diffuse.b,  m.diffuse.a,  m.ambient.r,  m.ambient.g,
                m.ambient.b,  m.ambient.a,  m.specular.r, m.specular.g, m.specular.b, m.specular.a,
                m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a, m.power};
    return hr;
}

HRESULT RecordingDevice::GetMaterial(Material& out) const {
    Record(Call::GetMaterial);
    out = shadow_.current.material;
    return D3D_OK;
}

HRESULT RecordingDevice::SetViewport(const Viewport& vp) {
    // Sums are widened to 64 bits so a huge width cannot wrap past the check. With a 1024x768
    // target, x = 100 and width = 1000 reach 1100 and are refused.
    HRESULT hr = shadow_.SetViewport(vp);
    // The viewport must lie inside the render target.
    if (Succeeded(hr) && renderTarget_) {
        const auto d = renderTarget_->GetDesc();
        if (uint64_t(vp.x) + vp.width > d.width || uint64_t(vp.y) + vp.height > d.height)
            hr = D3DERR_INVALIDCALL;
    }
    auto& c = Record(Call::SetViewport, hr);
    c.a = vp.x;
    c.b = vp.y;
    c.c = vp.width;
    c.d = vp.height;
    c.floats = {vp.minZ, vp.maxZ};
    return hr;
}

HRESULT RecordingDevice::GetViewport(Viewport& out) const {
    Record(Call::GetViewport);
    out = shadow_.current.viewport;
    return D3D_OK;
}

HRESULT RecordingDevice::SetClipPlane(uint32_t index, const float plane[4]) {
    const HRESULT hr = shadow_.SetClipPlane(index, plane);
    auto& c = Record(Call::SetClipPlane, hr);
    c.a = index;
    // A null plane is passed to the shadow state but leaves floats empty in the record.
    if (plane) c.floats = Floats(plane, 4);
    return hr;
}

HRESULT RecordingDevice::GetClipPlane(uint32_t index, float out[4]) const {
    const HRESULT hr = shadow_.GetClipPlane(index, out);
    Record(Call::GetClipPlane, hr).a = index;
    return hr;
}

HRESULT RecordingDevice::SetSoftwareVertexProcessing(bool software) {
    // Stored without validation and always succeeds.
    shadow_.current.softwareVertexProcessing = software;
    Record(Call::SetSoftwareVertexProcessing).a = software ? 1 : 0;
    return D3D_OK;
}

// ---- vertex input and shaders

HRESULT RecordingDevice::SetFVF(uint32_t f) {
    const HRESULT hr = shadow_.SetFVF(f);
    Record(Call::SetFVF, hr).a = f;
    return hr;
}

HRESULT RecordingDevice::GetFVF(uint32_t& out) const {
    Record(Call::GetFVF);
    out = shadow_.current.fvf;
    return D3D_OK;
}

// Elements are taken up to a terminating element or the end of the span. Any element whose type
// has size 0 or whose stream is past kMaxStreams refuses the whole call, and a list with no
// elements is refused too. The record goes in the managed pool with the vertex size as its size.
HRESULT RecordingDevice::CreateVertexDeclaration(std::span<const VertexElement> elements,
                                                 std::shared_ptr<VertexDeclaration>& out) {
    std::vector<VertexElement> e;
    for (const auto& el : elements) {
        if (el.stream == 0xFF) break; // a terminating element, if the caller passed one
        if (DeclTypeSize(el.type) == 0 || el.stream >= kMaxStreams) {
            Record(Call::CreateVertexDeclaration, D3DERR_INVALIDCALL);
            return D3DERR_INVALIDCALL;
        }
        e.push_back(el);
    }
    if (e.empty()) {
        Record(Call::CreateVertexDeclaration, D3DERR_INVALIDCALL);
        return D3DERR_INVALIDCALL;
    }
    ResourceRecord r;
    r.type = ResourceType::VertexDeclaration;
    r.pool = Pool::Managed;
    r.size = DeclarationVertexSize(e);
    const uint64_t id = journal_->Add(r);
    out = std::make_shared<RecDeclaration>(journal_, id, std::move(e));
    Record(Call::CreateVertexDeclaration).resource = id;
    return D3D_OK;
}

HRESULT RecordingDevice::SetVertexDeclaration(std::shared_ptr<VertexDeclaration> decl) {
    const uint64_t id = IdOf(decl.get());
    const HRESULT hr = shadow_.SetVertexDeclaration(std::move(decl));
    Record(Call::SetVertexDeclaration, hr).resource = id;
    return hr;
}

HRESULT RecordingDevice::CreateVertexShader(std::span<const uint8_t> code,
                                            std::shared_ptr<VertexShader>& out) {
    // Code is checked first, so empty code does not spend an injected failure; both cases return
    // an invalid-call result.
    if (code.empty() || ShouldFail(Fail::CreateVertexShader)) {
        Record(Call::CreateVertexShader, D3DERR_INVALIDCALL);
        return D3DERR_INVALIDCALL;
    }
    ResourceRecord r;
    r.type = ResourceType::VertexShader;
    r.pool = Pool::Managed;
    r.size = uint32_t(code.size());
    const uint64_t id = journal_->Add(r);
    out = std::make_shared<RecShader<VertexShader>>(journal_, id,
                                                    std::vector<uint8_t>(code.begin(), code.end()));
    Record(Call::CreateVertexShader).resource = id;
    return D3D_OK;
}

HRESULT RecordingDevice::CreatePixelShader(std::span<const uint8_t> code, std::shared_ptr<PixelShader>& out) {
    // A device without pixel shaders refuses them, as the hardware would.
    if (code.empty() || caps_.pixelShaderVersion < PixelShaderVersion(1, 1) ||
        ShouldFail(Fail::CreatePixelShader)) {
        Record(Call::CreatePixelShader, D3DERR_INVALIDCALL);
        return D3DERR_INVALIDCALL;
    }
    ResourceRecord r;
    r.type = ResourceType::PixelShader;
    r.pool = Pool::Managed;
    r.size = uint32_t(code.size());
    const uint64_t id = journal_->Add(r);
    out = std::make_shared<RecShader<PixelShader>>(journal_, id,
                                                   std::vector<uint8_t>(code.begin(), code.end()));
    Record(Call::CreatePixelShader).resource = id;
    return D3D_OK;
}

HRESULT RecordingDevice::SetVertexShader(std::shared_ptr<VertexShader> shader) {
    const uint64_t id = IdOf(shader.get());
    const HRESULT hr = shadow_.SetVertexShader(std::move(shader));
    Record(Call::SetVertexShader, hr).resource = id;
    return hr;
}

HRESULT RecordingDevice::SetPixelShader(std::shared_ptr<PixelShader> shader) {
    const uint64_t id = IdOf(shader.get());
    const HRESULT hr = shadow_.SetPixelShader(std::move(shader));
    Record(Call::SetPixelShader, hr).resource = id;
    return hr;
}

HRESULT RecordingDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    const HRESULT hr = shadow_.SetVertexShaderConstantF(start, data, count);
    auto& c = Record(Call::SetVertexShaderConstantF, hr);
    c.a = start;
    c.b = count;
    // Each constant is four floats, so start 4 with count 2 copies 8 floats; the floats are kept
    // only when the shadow state accepted the call.
    if (Succeeded(hr)) c.floats = Floats(data, size_t(count) * 4);
    return hr;
}

HRESULT RecordingDevice::GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count) const {
    const HRESULT hr = shadow_.GetVertexShaderConstantF(start, out, count);
    auto& c = Record(Call::GetVertexShaderConstantF, hr);
    c.a = start;
    c.b = count;
    return hr;
}

HRESULT RecordingDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    const HRESULT hr = shadow_.SetPixelShaderConstantF(start, data, count);
    auto& c = Record(Call::SetPixelShaderConstantF, hr);
    c.a = start;
    c.b = count;
    if (Succeeded(hr)) c.floats = Floats(data, size_t(count) * 4);
    return hr;
}

HRESULT RecordingDevice::GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count) const {
    const HRESULT hr = shadow_.GetPixelShaderConstantF(start, out, count);
    auto& c = Record(Call::GetPixelShaderConstantF, hr);
    c.a = start;
    c.b = count;
    return hr;
}

HRESULT RecordingDevice::SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer,
                                         uint32_t offset, uint32_t stride) {
    // The id is taken before the buffer is moved into the shadow state.
    const uint64_t id = IdOf(buffer.get());
    const HRESULT hr = shadow_.SetStreamSource(stream, std::move(buffer), offset, stride);
    auto& c = Record(Call::SetStreamSource, hr);
    c.a = stream;
    c.b = offset;
    c.c = stride;
    c.resource = id;
    return hr;
}

HRESULT RecordingDevice::SetIndices(std::shared_ptr<IndexBuffer> buffer) {
    const uint64_t id = IdOf(buffer.get());
    const HRESULT hr = shadow_.SetIndices(std::move(buffer));
    Record(Call::SetIndices, hr).resource = id;
    return hr;
}

// ---- resources

HRESULT RecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t use,
                                       Format format, Pool pool, std::shared_ptr<Texture>& out) {
    // Render-target textures must be in the default pool, and automatic mip generation allows only
    // 0 or 1 levels. Bad arguments give an invalid-call result; an injected CreateTexture failure
    // gives out of video memory. The render-target failure is asked only for render-target usage
    // and only when the plain one did not fire.
    const uint32_t full = FullMipCount(width, height);
    bool bad = width == 0 || height == 0 || width > caps_.maxTextureWidth ||
               height > caps_.maxTextureHeight || levels > full || FormatBits(format) == 0 ||
               IsDepthFormat(format) || ((use & usage::RenderTarget) && pool != Pool::Default) ||
               ((use & usage::AutoGenMipMap) && levels > 1);
    if (bad || ShouldFail(Fail::CreateTexture) ||
        ((use & usage::RenderTarget) && ShouldFail(Fail::CreateRenderTargetTexture))) {
        Record(Call::CreateTexture, bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY);
        return bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY;
    }
    // Zero levels asks for the full chain FullMipCount gives.
    if (levels == 0) levels = (use & usage::AutoGenMipMap) ? full : full;
    ResourceRecord r;
    r.type = ResourceType::Texture;
    r.width = width;
    r.height = height;
    r.levels = levels;
    r.usage = use;
    r.format = format;
    r.pool = pool;
    // Core fields are set before Init, which copies them into each level store.
    auto t = std::make_shared<RecTexture>();
    t->core.j = journal_;
    t->core.id = journal_->Add(r);
    t->core.levels = levels;
    t->core.usage = use;
    t->core.format = format;
    t->core.pool = pool;
    t->core.Init(1, width, height);
    out = t;
    Record(Call::CreateTexture).resource = t->core.id;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t use, Format format,
                                           Pool pool, std::shared_ptr<CubeTexture>& out) {
    // The edge is checked against the width limit only; cubes have square faces.
    const uint32_t full = FullMipCount(edge, edge);
    const bool bad = edge == 0 || edge > caps_.maxTextureWidth || levels > full || FormatBits(format) == 0 ||
                     IsDepthFormat(format);
    if (bad || ShouldFail(Fail::CreateCubeTexture)) {
        Record(Call::CreateCubeTexture, bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY);
        return bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY;
    }
    if (levels == 0) levels = full;
    ResourceRecord r;
    r.type = ResourceType::CubeTexture;
    r.width = r.height = edge;
    r.levels = levels;
    r.usage = use;
    r.format = format;
    r.pool = pool;
    auto t = std::make_shared<RecCubeTexture>();
    t->core.j = journal_;
    t->core.id = journal_->Add(r);
    t->core.levels = levels;
    t->core.usage = use;
    t->core.format = format;
    t->core.pool = pool;
    t->core.Init(6, edge, edge);
    out = t;
    Record(Call::CreateCubeTexture).resource = t->core.id;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexBuffer(uint32_t size, uint32_t use, uint32_t f, Pool pool,
                                            std::shared_ptr<VertexBuffer>& out) {
    // A nonzero FVF must convert to a non-empty declaration. A size over kMaxBufferBytes returns
    // out of video memory: 300 MiB, for example, is refused that way.
    const bool bad = size == 0 || (f != 0 && FvfToDeclaration(f).empty());
    if (bad || size > kMaxBufferBytes || ShouldFail(Fail::CreateVertexBuffer)) {
        Record(Call::CreateVertexBuffer, bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY);
        return bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY;
    }
    ResourceRecord r;
    r.type = ResourceType::VertexBuffer;
    r.size = size;
    r.usage = use;
    r.pool = pool;
    r.fvf = f;
    r.format = Format::VertexData;
    auto b = std::make_shared<RecVertexBuffer>();
    b->core.j = journal_;
    b->core.id = journal_->Add(r);
    b->core.desc = BufferDesc{ResourceType::VertexBuffer, Format::VertexData, use, pool, size, f};
    b->core.bytes.assign(size, 0);
    out = b;
    Record(Call::CreateVertexBuffer).resource = b->core.id;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateIndexBuffer(uint32_t size, uint32_t use, Format format, Pool pool,
                                           std::shared_ptr<IndexBuffer>& out) {
    // Only 16- and 32-bit index formats are accepted.
    const bool bad = size == 0 || (format != Format::Index16 && format != Format::Index32);
    if (bad || size > kMaxBufferBytes || ShouldFail(Fail::CreateIndexBuffer)) {
        Record(Call::CreateIndexBuffer, bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY);
        return bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY;
    }
    ResourceRecord r;
    r.type = ResourceType::IndexBuffer;
    r.size = size;
    r.usage = use;
    r.pool = pool;
    r.format = format;
    auto b = std::make_shared<RecIndexBuffer>();
    b->core.j = journal_;
    b->core.id = journal_->Add(r);
    b->core.desc = BufferDesc{ResourceType::IndexBuffer, format, use, pool, size, 0};
    b->core.bytes.assign(size, 0);
    out = b;
    Record(Call::CreateIndexBuffer).resource = b->core.id;
    return D3D_OK;
}

namespace {
// Surfaces built here own their id, so destroying them marks the record released and, in the
// default pool, drops them from liveDefault.
HRESULT MakeSurface(const std::shared_ptr<RecordingJournal>& j, uint32_t w, uint32_t h, Format f,
                    uint32_t use, Pool pool, bool lockable, std::shared_ptr<Surface>& out) {
    ResourceRecord r;
    r.type = ResourceType::Surface;
    r.width = w;
    r.height = h;
    r.levels = 1;
    r.usage = use;
    r.format = f;
    r.pool = pool;
    const uint64_t id = j->Add(r);
    out =
        std::make_shared<RecSurface>(j, MakeStore(f, w, h, use, pool, lockable, id, 0, 0), nullptr, id, true);
    return D3D_OK;
}
} // namespace

HRESULT RecordingDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                                   std::shared_ptr<Surface>& out) {
    const bool bad = width == 0 || height == 0 || !IsDepthFormat(format);
    if (bad || ShouldFail(Fail::CreateSurface)) {
        Record(Call::CreateDepthStencilSurface, bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY);
        return bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY;
    }
    // Only the D16Lockable format yields a depth surface that can be locked.
    MakeSurface(journal_, width, height, format, usage::DepthStencil, Pool::Default,
                format == Format::D16Lockable, out);
    Record(Call::CreateDepthStencilSurface).resource = out->Id();
    return D3D_OK;
}

HRESULT RecordingDevice::CreateRenderTarget(uint32_t width, uint32_t height, Format format, bool lockable,
                                            std::shared_ptr<Surface>& out) {
    // Compressed and depth formats cannot be render targets.
    const bool bad =
        width == 0 || height == 0 || FormatBits(format) == 0 || IsDepthFormat(format) || IsCompressed(format);
    if (bad || ShouldFail(Fail::CreateSurface)) {
        Record(Call::CreateRenderTarget, bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY);
        return bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY;
    }
    MakeSurface(journal_, width, height, format, usage::RenderTarget, Pool::Default, lockable, out);
    Record(Call::CreateRenderTarget).resource = out->Id();
    return D3D_OK;
}

HRESULT RecordingDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format,
                                                     Pool pool, std::shared_ptr<Surface>& out) {
    // Managed offscreen surfaces are refused; all others are lockable and carry no usage bits.
    const bool bad = width == 0 || height == 0 || FormatBits(format) == 0 || pool == Pool::Managed;
    if (bad || ShouldFail(Fail::CreateSurface)) {
        Record(Call::CreateOffscreenPlainSurface, bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY);
        return bad ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY;
    }
    MakeSurface(journal_, width, height, format, 0, pool, true, out);
    Record(Call::CreateOffscreenPlainSurface).resource = out->Id();
    return D3D_OK;
}

// ---- render targets and read-back

HRESULT RecordingDevice::SetRenderTarget(uint32_t index, std::shared_ptr<Surface> surface) {
    // Only target 0 exists, and the surface must carry the render-target usage bit; a texture's
    // level surface carries its texture's usage, so a render-target texture level passes.
    const uint64_t id = IdOf(surface.get());
    HRESULT hr = D3D_OK;
    if (index != 0 || !surface || !(surface->GetDesc().usage & usage::RenderTarget)) hr = D3DERR_INVALIDCALL;
    auto& c = Record(Call::SetRenderTarget, hr);
    c.a = index;
    c.resource = id;
    if (Failed(hr)) return hr;
    // As on the original device, a new render target resets the viewport to cover it.
    const auto d = surface->GetDesc();
    // The viewport is replaced before the new target is bound, so a later SetViewport is checked
    // against the new target's size.
    shadow_.current.viewport = Viewport{0, 0, d.width, d.height, 0.0f, 1.0f};
    renderTarget_ = std::move(surface);
    return D3D_OK;
}

HRESULT RecordingDevice::GetRenderTarget(uint32_t index, std::shared_ptr<Surface>& out) const {
    // Any index other than 0 reports not found and leaves out untouched.
    const HRESULT hr = index == 0 ? D3D_OK : D3DERR_NOTFOUND;
    auto& c = Record(Call::GetRenderTarget, hr);
    c.a = index;
    if (Failed(hr)) return hr;
    out = renderTarget_;
    c.resource = IdOf(out.get());
    return D3D_OK;
}

HRESULT RecordingDevice::SetDepthStencilSurface(std::shared_ptr<Surface> surface) {
    const uint64_t id = IdOf(surface.get());
    // Null is accepted and unbinds the depth surface; a surface with a non-depth format is
    // refused.
    const HRESULT hr = (surface && !IsDepthFormat(surface->GetDesc().format)) ? D3DERR_INVALIDCALL : D3D_OK;
    Record(Call::SetDepthStencilSurface, hr).resource = id;
    if (Succeeded(hr)) depthStencil_ = std::move(surface);
    return hr;
}

HRESULT RecordingDevice::GetDepthStencilSurface(std::shared_ptr<Surface>& out) const {
    // out is set even when nothing is bound, so the caller gets null together with the not-found
    // result.
    const HRESULT hr = depthStencil_ ? D3D_OK : D3DERR_NOTFOUND;
    out = depthStencil_;
    Record(Call::GetDepthStencilSurface, hr).resource = IdOf(out.get());
    return hr;
}

HRESULT RecordingDevice::GetBackBuffer(std::shared_ptr<Surface>& out) const {
    out = backBuffer_;
    Record(Call::GetBackBuffer).resource = IdOf(out.get());
    return D3D_OK;
}

HRESULT RecordingDevice::StretchRect(Surface& source, const Rect* sourceRect, Surface& dest,
                                     const Rect* destRect, uint32_t filterType) {
    // Only surfaces made by this device can be copied, both 32-bit and in the default pool, with
    // each rectangle inside its surface. The call is recorded after validation; the destination id
    // is cut to 32 bits to fit field a.
    auto* src = dynamic_cast<RecSurface*>(&source);
    auto* dst = dynamic_cast<RecSurface*>(&dest);
    HRESULT hr = D3D_OK;
    if (!src || !dst || !Is32Bit(src->Store().format) || !Is32Bit(dst->Store().format) ||
        src->Store().pool != Pool::Default || dst->Store().pool != Pool::Default)
        hr = D3DERR_INVALIDCALL;
    Rect s{}, d{};
    if (Succeeded(hr)) {
        const auto& ss = src->Store();
        const auto& ds = dst->Store();
        s = sourceRect ? *sourceRect : Rect{0, 0, int32_t(ss.width), int32_t(ss.height)};
        d = destRect ? *destRect : Rect{0, 0, int32_t(ds.width), int32_t(ds.height)};
        auto inside = [](const Rect& r, const LevelStore& st) {
            return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
                   r.right <= int32_t(st.width) && r.bottom <= int32_t(st.height);
        };
        if (!inside(s, ss) || !inside(d, ds)) hr = D3DERR_INVALIDCALL;
    }
    auto& c = Record(Call::StretchRect, hr);
    c.resource = IdOf(&source);
    c.a = uint32_t(IdOf(&dest));
    c.b = filterType;
    if (Failed(hr)) return hr;
    // Nearest-texel copy; the engine copies with no filter.
    auto& ss = src->Store();
    auto& ds = dst->Store();
    const int32_t sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    // Each destination texel takes the source texel at its scaled position, with products in 64
    // bits: a 4-wide source stretched to 8 maps destination x = 5 to 5 * 4 / 8 = 2.
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
            const int32_t sx = s.left + int32_t(int64_t(x) * sw / dw),
                          sy = s.top + int32_t(int64_t(y) * sh / dh);
            std::memcpy(ds.bytes.data() + size_t(d.top + y) * ds.Pitch() + size_t(d.left + x) * 4,
                        ss.bytes.data() + size_t(sy) * ss.Pitch() + size_t(sx) * 4, 4);
        }
    return D3D_OK;
}

// Source and destination must match in format, width and height, with the destination in system
// memory, so assigning the byte vector copies the whole image at equal size.
HRESULT RecordingDevice::GetRenderTargetData(Surface& renderTarget, Surface& dest) {
    auto* src = dynamic_cast<RecSurface*>(&renderTarget);
    auto* dst = dynamic_cast<RecSurface*>(&dest);
    HRESULT hr = D3D_OK;
    if (!src || !dst || !(src->Store().usage & usage::RenderTarget) || dst->Store().pool != Pool::SystemMem ||
        src->Store().format != dst->Store().format || src->Store().width != dst->Store().width ||
        src->Store().height != dst->Store().height)
        hr = D3DERR_INVALIDCALL;
    auto& c = Record(Call::GetRenderTargetData, hr);
    c.resource = IdOf(&renderTarget);
    c.a = uint32_t(IdOf(&dest));
    if (Succeeded(hr)) dst->Store().bytes = src->Store().bytes;
    return hr;
}

// The destination must be A8R8G8B8 in system or scratch memory and at least as large as the front
// buffer; only its top-left region of front-buffer size is written.
HRESULT RecordingDevice::GetFrontBufferData(Surface& dest) {
    auto* dst = dynamic_cast<RecSurface*>(&dest);
    HRESULT hr = D3D_OK;
    if (!dst || dst->Store().format != Format::A8R8G8B8 ||
        (dst->Store().pool != Pool::SystemMem && dst->Store().pool != Pool::Scratch) ||
        dst->Store().width < frontWidth_ || dst->Store().height < frontHeight_)
        hr = D3DERR_INVALIDCALL;
    Record(Call::GetFrontBufferData, hr).resource = IdOf(&dest);
    if (Failed(hr)) return hr;
    auto& ds = dst->Store();
    for (uint32_t y = 0; y < frontHeight_; ++y)
        for (uint32_t x = 0; x < frontWidth_; ++x) {
            uint32_t px;
            std::memcpy(&px, frontBuffer_.data() + (size_t(y) * frontWidth_ + x) * 4, 4);
            // The top byte, which A8R8G8B8 uses for alpha, is forced to 0xFF in every copied
            // pixel.
            px |= 0xFF000000u;
            std::memcpy(ds.bytes.data() + size_t(y) * ds.Pitch() + size_t(x) * 4, &px, 4);
        }
    return D3D_OK;
}

// ---- frame

HRESULT RecordingDevice::Clear(std::span<const Rect> rects, uint32_t flags, uint32_t color, float z,
                               uint32_t stencil) {
    // Flags must be nonzero and only target, depth and stencil bits; depth or stencil clears need
    // a bound depth surface, and z must lie in 0 to 1.
    HRESULT hr = D3D_OK;
    if (flags == 0 || (flags & ~(clear::Target | clear::ZBuffer | clear::Stencil)) ||
        ((flags & (clear::ZBuffer | clear::Stencil)) && !depthStencil_) || z < 0.0f || z > 1.0f)
        hr = D3DERR_INVALIDCALL;
    auto& c = Record(Call::Clear, hr);
    c.a = flags;
    c.b = color;
    c.c = stencil;
    c.d = uint32_t(rects.size());
    // The floats hold z first, then four values per rectangle: two rectangles make 9 floats.
    c.floats = {z};
    for (const auto& r : rects) {
        c.floats.push_back(float(r.left));
        c.floats.push_back(float(r.top));
        c.floats.push_back(float(r.right));
        c.floats.push_back(float(r.bottom));
    }
    if (Failed(hr)) return hr;
    auto* rt = dynamic_cast<RecSurface*>(renderTarget_.get());
    // Only color clears change bytes, and only on a 32-bit target; depth and stencil values are
    // recorded but never stored.
    if ((flags & clear::Target) && rt && Is32Bit(rt->Store().format)) {
        // Clears are limited to the viewport, and to the rectangles when there are any.
        auto& st = rt->Store();
        const Viewport& vp = shadow_.current.viewport;
        const Rect vpRect{int32_t(vp.x), int32_t(vp.y), int32_t(vp.x + vp.width), int32_t(vp.y + vp.height)};
        std::vector<Rect> areas(rects.begin(), rects.end());
        if (areas.empty()) areas.push_back(vpRect);
        // Each area is clipped to the viewport and the surface: a 640x480 viewport at 0,0 cuts the
        // rectangle 600,400,700,500 down to 600,400,640,480.
        for (Rect r : areas) {
            r.left = std::max({r.left, vpRect.left, 0});
            r.top = std::max({r.top, vpRect.top, 0});
            r.right = std::min({r.right, vpRect.right, int32_t(st.width)});
            r.bottom = std::min({r.bottom, vpRect.bottom, int32_t(st.height)});
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x)
                    std::memcpy(st.bytes.data() + size_t(y) * st.Pitch() + size_t(x) * 4, &color, 4);
        }
    }
    return D3D_OK;
}

HRESULT RecordingDevice::BeginScene() {
    // Nested BeginScene calls are refused.
    const HRESULT hr = inScene_ ? D3DERR_INVALIDCALL : D3D_OK;
    Record(Call::BeginScene, hr);
    if (Succeeded(hr)) inScene_ = true;
    return hr;
}

HRESULT RecordingDevice::EndScene() {
    const HRESULT hr = inScene_ ? D3D_OK : D3DERR_INVALIDCALL;
    Record(Call::EndScene, hr);
    // The scene flag is cleared even when EndScene was refused.
    inScene_ = false;
    return hr;
}

HRESULT RecordingDevice::Present() {
    HRESULT hr = D3D_OK;
    // Loss and injected failures are checked before the scene test, so a lost device reports the
    // loss even inside a scene.
    if (coop_ != Coop::Ok || ShouldFail(Fail::Present)) hr = D3DERR_DEVICELOST;
    if (Succeeded(hr) && inScene_) hr = D3DERR_INVALIDCALL;
    Record(Call::Present, hr);
    if (Failed(hr)) return hr;
    ++presentCount_;
    auto* bb = dynamic_cast<RecSurface*>(backBuffer_.get());
    // The back buffer's bytes become the front buffer only when both are the same size and 32-bit.
    if (bb && Is32Bit(bb->Store().format) && bb->Store().bytes.size() == frontBuffer_.size())
        frontBuffer_ = bb->Store().bytes;
    return D3D_OK;
}

// Copies the current state, then replaces every bound object with its id and clears the copies'
// shared pointers. Without that, draw records would keep textures, buffers and shaders alive,
// their destructors would not run, and default-pool buffers would block Reset. The call record's
// draw field holds the index of the new draw record.
HRESULT RecordingDevice::RecordDraw(Call call, DrawRecord&& draw) {
    draw.call = call;
    draw.inScene = inScene_;
    draw.renderTarget = IdOf(renderTarget_.get());
    draw.state = shadow_.current;
    DeviceState& st = draw.state;
    for (uint32_t i = 0; i < kMaxSamplers; ++i)
        draw.textureIds[i] = IdOf(st.textures[i].get());
    for (uint32_t i = 0; i < kMaxStreams; ++i)
        draw.streamIds[i] = IdOf(st.streams[i].buffer.get());
    draw.vertexShaderId = IdOf(st.vertexShader.get());
    draw.pixelShaderId = IdOf(st.pixelShader.get());
    draw.declarationId = IdOf(st.declaration.get());
    draw.indexBufferId = IdOf(st.indices.get());
    st.textures = {};
    for (auto& s : st.streams)
        s.buffer.reset();
    st.vertexShader.reset();
    st.pixelShader.reset();
    st.declaration.reset();
    st.indices.reset();
    auto& c = Record(call);
    c.a = static_cast<uint32_t>(draw.type);
    c.b = draw.primitiveCount;
    c.draw = int64_t(journal_->draws.size());
    journal_->draws.push_back(std::move(draw));
    return D3D_OK;
}

namespace {
// Accepts the values 1 through 6 only.
bool ValidPrimitive(PrimitiveType t) {
    const uint32_t v = static_cast<uint32_t>(t);
    return v >= 1 && v <= 6;
}

// Null when stream 0 is unbound or holds a buffer this device did not create.
RecVertexBuffer* BufferOf(const StreamSource& s) {
    return dynamic_cast<RecVertexBuffer*>(s.buffer.get());
}
} // namespace

HRESULT RecordingDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    const auto& stream = shadow_.current.streams[0];
    auto* vb = BufferOf(stream);
    const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    // The range is worked out in 64 bits before validation so an overflow cannot pass the size
    // check: offset 0, stride 32, start vertex 10 and a vertex count of 6 give bytes 320 to 512.
    const uint64_t begin = uint64_t(stream.offset) + uint64_t(startVertex) * stream.stride;
    const uint64_t end = begin + uint64_t(count) * stream.stride;
    // Drawing from a locked buffer, or one shorter than the range, is refused; only stream 0 is
    // read.
    if (!ValidPrimitive(type) || primitiveCount == 0 || !vb || stream.stride == 0 || vb->core.locked ||
        end > vb->core.bytes.size()) {
        auto& c = Record(Call::DrawPrimitive, D3DERR_INVALIDCALL);
        c.a = static_cast<uint32_t>(type);
        c.b = primitiveCount;
        return D3DERR_INVALIDCALL;
    }
    DrawRecord d;
    d.type = type;
    d.primitiveCount = primitiveCount;
    d.startVertex = startVertex;
    d.layout = shadow_.current.VertexLayout();
    d.stride = stream.stride;
    d.firstVertex = startVertex;
    d.vertices.assign(vb->core.bytes.begin() + begin, vb->core.bytes.begin() + end);
    return RecordDraw(Call::DrawPrimitive, std::move(d));
}

HRESULT RecordingDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minIndex,
                                              uint32_t numVertices, uint32_t startIndex,
                                              uint32_t primitiveCount) {
    const auto& stream = shadow_.current.streams[0];
    auto* vb = BufferOf(stream);
    auto* ib = dynamic_cast<RecIndexBuffer*>(shadow_.current.indices.get());
    const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    bool bad = !ValidPrimitive(type) || primitiveCount == 0 || !vb || !ib || stream.stride == 0 ||
               vb->core.locked || ib->core.locked || numVertices == 0;
    // 32-bit index buffers read 4 bytes per index and all others 2.
    const uint32_t indexSize = ib && ib->core.desc.format == Format::Index32 ? 4 : 2;
    std::vector<uint16_t> indices;
    // base + minIndex is where the captured vertices begin and must not be negative: base 10 with
    // minIndex 0, 4 vertices and stride 16 capture 64 bytes from offset + 160.
    int64_t first = int64_t(baseVertexIndex) + minIndex;
    if (!bad) {
        const uint64_t ibEnd = (uint64_t(startIndex) + count) * indexSize;
        bad =
            ibEnd > ib->core.bytes.size() || first < 0 ||
            uint64_t(stream.offset) + (uint64_t(first) + numVertices) * stream.stride > vb->core.bytes.size();
    }
    if (!bad) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t idx = 0;
            // The zeroed 32-bit value takes indexSize bytes, so a 16-bit index fills only its low
            // part.
            std::memcpy(&idx, ib->core.bytes.data() + (size_t(startIndex) + i) * indexSize, indexSize);
            // Every index must fall inside the range the call declared.
            if (idx < minIndex || idx >= uint64_t(minIndex) + numVertices) bad = true;
            indices.push_back(uint16_t(idx));
        }
    }
    if (bad) {
        auto& c = Record(Call::DrawIndexedPrimitive, D3DERR_INVALIDCALL);
        c.a = static_cast<uint32_t>(type);
        c.b = primitiveCount;
        return D3DERR_INVALIDCALL;
    }
    DrawRecord d;
    d.type = type;
    d.primitiveCount = primitiveCount;
    d.baseVertexIndex = baseVertexIndex;
    d.minIndex = minIndex;
    d.numVertices = numVertices;
    d.startIndex = startIndex;
    d.layout = shadow_.current.VertexLayout();
    d.stride = stream.stride;
    d.firstVertex = uint32_t(first);
    const size_t begin = stream.offset + size_t(first) * stream.stride;
    d.vertices.assign(vb->core.bytes.begin() + begin,
                      vb->core.bytes.begin() + begin + size_t(numVertices) * stream.stride);
    d.indices = std::move(indices);
    return RecordDraw(Call::DrawIndexedPrimitive, std::move(d));
}

// Reads the vertex count times stride bytes from caller memory without any other bound on its
// size.
HRESULT RecordingDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                         uint32_t stride) {
    if (!ValidPrimitive(type) || primitiveCount == 0 || !vertices || stride == 0) {
        auto& c = Record(Call::DrawPrimitiveUP, D3DERR_INVALIDCALL);
        c.a = static_cast<uint32_t>(type);
        c.b = primitiveCount;
        return D3DERR_INVALIDCALL;
    }
    DrawRecord d;
    d.type = type;
    d.primitiveCount = primitiveCount;
    d.layout = shadow_.current.VertexLayout();
    d.stride = stride;
    const auto* p = static_cast<const uint8_t*>(vertices);
    d.vertices.assign(p, p + size_t(PrimitiveVertexCount(type, primitiveCount)) * stride);
    // A user-memory draw leaves stream 0 unbound, as on the original device.
    shadow_.current.streams[0] = StreamSource{};
    return RecordDraw(Call::DrawPrimitiveUP, std::move(d));
}

HRESULT RecordingDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                                uint32_t primitiveCount, const uint16_t* indices,
                                                const void* vertices, uint32_t stride) {
    bool bad = !ValidPrimitive(type) || primitiveCount == 0 || !indices || !vertices || stride == 0 ||
               numVertices == 0;
    const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    // Every index must fall within minIndex and minIndex + numVertices, since only that span of
    // vertices is captured.
    if (!bad)
        for (uint32_t i = 0; i < count; ++i)
            if (indices[i] < minIndex || indices[i] >= uint64_t(minIndex) + numVertices) bad = true;
    if (bad) {
        auto& c = Record(Call::DrawIndexedPrimitiveUP, D3DERR_INVALIDCALL);
        c.a = static_cast<uint32_t>(type);
        c.b = primitiveCount;
        return D3DERR_INVALIDCALL;
    }
    DrawRecord d;
    d.type = type;
    d.primitiveCount = primitiveCount;
    d.minIndex = minIndex;
    d.numVertices = numVertices;
    d.layout = shadow_.current.VertexLayout();
    d.stride = stride;
    // Vertices are captured from minIndex, so that vertex becomes vertex 0 of the record.
    d.firstVertex = minIndex;
    const auto* p = static_cast<const uint8_t*>(vertices) + size_t(minIndex) * stride;
    d.vertices.assign(p, p + size_t(numVertices) * stride);
    d.indices.assign(indices, indices + count);
    shadow_.current.streams[0] = StreamSource{};
    // Index buffer binding is dropped along with stream 0 before the state snapshot.
    shadow_.current.indices.reset();
    return RecordDraw(Call::DrawIndexedPrimitiveUP, std::move(d));
}

// ---- state blocks

HRESULT RecordingDevice::CreateStateBlock(StateBlockType type, std::shared_ptr<StateBlock>& out) {
    // The device itself is passed so the shadow state can build the block against it; the block
    // type is recorded in field a.
    const HRESULT hr = shadow_.CreateBlock(type, *this, out);
    Record(Call::CreateStateBlock, hr).a = static_cast<uint32_t>(type);
    return hr;
}

HRESULT RecordingDevice::BeginStateBlock() {
    const HRESULT hr = shadow_.BeginRecording();
    Record(Call::BeginStateBlock, hr);
    return hr;
}

HRESULT RecordingDevice::EndStateBlock(std::shared_ptr<StateBlock>& out) {
    const HRESULT hr = shadow_.EndRecording(out);
    Record(Call::EndStateBlock, hr);
    return hr;
}

// ---- gamma, loss, reset

void RecordingDevice::SetGammaRamp(uint32_t flags, const GammaRamp& ramp) {
    // Flags are only recorded; the whole ramp replaces the stored one.
    Record(Call::SetGammaRamp).a = flags;
    gamma_ = ramp;
}

void RecordingDevice::GetGammaRamp(GammaRamp& out) const {
    Record(Call::GetGammaRamp);
    out = gamma_;
}

HRESULT RecordingDevice::TestCooperativeLevel() const {
    // Lost maps to device lost, and the only other non-working state to not reset.
    const HRESULT hr = coop_ == Coop::Ok     ? D3D_OK
                       : coop_ == Coop::Lost ? D3DERR_DEVICELOST
                                             : D3DERR_DEVICENOTRESET;
    Record(Call::TestCooperativeLevel, hr);
    return hr;
}

// A lost device cannot reset. Otherwise the state returns to defaults for the current size and the
// swap chain is rebound, dropping the device's own references; any default-pool resource still
// alive after that refuses the reset. An injected Reset failure reports device lost. Any failure
// leaves a working device waiting for another reset; success takes the new parameters, rebuilds
// the swap chain and ends any open scene.
HRESULT RecordingDevice::Reset(const PresentParameters& params) {
    HRESULT hr = D3D_OK;
    if (coop_ == Coop::Lost) hr = D3DERR_DEVICELOST;
    // A reset drops the device's own references (bound textures, buffers, targets) first; whatever the
    // engine still holds in the default pool makes it fail.
    if (Succeeded(hr)) {
        shadow_.current.SetDefaults(params_.enableAutoDepthStencil, params_.backBufferWidth,
                                    params_.backBufferHeight);
        renderTarget_ = backBuffer_;
        depthStencil_ = autoDepth_;
        if (!journal_->liveDefault.empty()) hr = D3DERR_INVALIDCALL;
    }
    if (Succeeded(hr) && ShouldFail(Fail::Reset)) hr = D3DERR_DEVICELOST;
    auto& c = Record(Call::Reset, hr);
    c.a = params.backBufferWidth;
    c.b = params.backBufferHeight;
    c.c = static_cast<uint32_t>(params.backBufferFormat);
    if (Failed(hr)) {
        // A failed reset leaves the device waiting for another one.
        if (coop_ == Coop::Ok) coop_ = Coop::NotReset;
        return hr;
    }
    params_ = params;
    // A zero width or height takes the display mode's size rather than the 1024x768 the
    // constructor uses.
    if (params_.backBufferWidth == 0) params_.backBufferWidth = displayMode_.width;
    if (params_.backBufferHeight == 0) params_.backBufferHeight = displayMode_.height;
    // A new back buffer, depth surface and zeroed front buffer replace the old ones; callers still
    // holding the old back buffer keep a separate surface.
    CreateSwapChain();
    shadow_.current.SetDefaults(params_.enableAutoDepthStencil, params_.backBufferWidth,
                                params_.backBufferHeight);
    coop_ = Coop::Ok;
    inScene_ = false;
    ++resetCount_;
    return D3D_OK;
}

} // namespace plat::gfx
