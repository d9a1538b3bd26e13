// Resources of the GL device: textures, surfaces, buffers and declarations.
//
// Every resource keeps the device's shared core alive, so a resource released after the device is
// harmless: it then only frees its memory, since the GL objects went with the context. Lockable
// resources keep a copy of their bytes in the layout the engine expects; a lock hands out that memory
// and the unlock marks it dirty, and the upload to GL happens on the main thread the next time the
// resource is drawn with. That also lets a decoder thread fill a video texture without touching GL.
#pragma once

#include "platform/gfx/Device.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace plat::gl {

struct GlCore {
    bool alive = true;
    bool s3tc = false;
    uint64_t nextId = 1;
    int defaultPoolLive = 0; // default-pool resources the engine holds (the swap chain's own are not counted)
    uint64_t storageMade = 0; // texture and depth-buffer storages given out so far
    uint64_t NewId() { return nextId++; }
};

// How a format is stored in GL. `compressed` formats upload as S3TC blocks; without S3TC they are
// decoded to BGRA bytes first (`decode`).
struct GlFormat {
    bool ok = false;
    GLenum internal = 0, format = 0, type = 0;
    bool compressed = false;
    bool decode = false;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};
GlFormat GlFormatOf(gfx::Format f, bool s3tc);
bool IsColorTargetFormat(gfx::Format f);

// DXT1..5 blocks to BGRA bytes (width x height texels, rows top-down).
std::vector<uint8_t> DecodeDxt(gfx::Format f, uint32_t width, uint32_t height, const uint8_t* blocks);

class GlSurface;

class GlTextureBase {
public:
    GlTextureBase(std::shared_ptr<GlCore> core, GLenum target, uint32_t width, uint32_t height,
                  uint32_t levels, uint32_t usage, gfx::Format format, gfx::Pool pool, bool counted);
    virtual ~GlTextureBase();

    // Makes the GL texture and, for lockable kinds, the byte copies. False when GL refused. With
    // `storageOnFirstUse` the texels' storage is made by the first Sync instead (the driver clears every
    // new storage, which is wasted on textures a run may never draw with).
    bool Allocate(bool storageOnFirstUse = false);
    bool StoragePending() const { return storagePending_; }

    HRESULT LockLevel(uint32_t face, uint32_t level, gfx::LockedRect& out, const gfx::Rect* rect,
                      uint32_t flags);
    HRESULT UnlockLevel(uint32_t face, uint32_t level);
    HRESULT LevelDesc(uint32_t level, gfx::SurfaceDesc& out) const;
    // Makes a pending storage, then uploads what was written under locks since the last call. Main thread,
    // context current; binds the texture on the active unit.
    void Sync();
    // GL target of one face's images (the 2D target, or a cube face).
    GLenum FaceTarget(uint32_t face) const;
    std::shared_ptr<gfx::Surface> SurfaceOf(uint32_t face, uint32_t level,
                                            const std::shared_ptr<GlTextureBase>& self);

    uint32_t LevelWidth(uint32_t level) const { return std::max(1u, width >> level); }
    uint32_t LevelHeight(uint32_t level) const { return std::max(1u, height >> level); }
    bool IsRenderTarget() const { return (usage & gfx::usage::RenderTarget) != 0; }
    bool Lockable() const;

    std::shared_ptr<GlCore> core;
    uint64_t id;
    GLuint tex = 0;
    GLenum target;
    uint32_t width, height, levels, glLevels, faces;
    uint32_t usage;
    gfx::Format format;
    gfx::Pool pool;
    bool counted;
    uint32_t autoGenFilter = gfx::filter::Linear;

private:
    size_t Index(uint32_t face, uint32_t level) const { return size_t(face) * levels + level; }
    bool MakeStorage();
    bool storagePending_ = false;
    std::mutex mutex_; // a decoder thread may lock while the main thread syncs
    // A level's bytes, zero when made. They come from calloc, which hands out fresh pages as they are
    // (the system gives them zeroed) instead of writing zeros over them ahead of the caller's own fill.
    struct Image {
        struct Free {
            void operator()(uint8_t* p) const { std::free(p); }
        };
        std::unique_ptr<uint8_t[], Free> bytes;
        size_t size = 0;
    };
    std::vector<Image> images_;
    std::vector<uint8_t> dirty_, locked_;
    std::atomic<bool> anyDirty_{false};
    std::vector<std::weak_ptr<gfx::Surface>> surfaces_;
};

class GlTexture final : public gfx::Texture,
                        public GlTextureBase,
                        public std::enable_shared_from_this<GlTexture> {
public:
    using GlTextureBase::GlTextureBase;
    uint64_t Id() const override { return id; }
    uint32_t GetLevelCount() const override { return levels; }
    gfx::Format GetFormat() const override { return format; }
    gfx::Pool GetPool() const override { return pool; }
    uint32_t GetUsage() const override { return usage; }
    HRESULT SetAutoGenFilterType(uint32_t f) override;
    uint32_t GetAutoGenFilterType() const override { return autoGenFilter; }
    HRESULT GetLevelDesc(uint32_t level, gfx::SurfaceDesc& out) const override {
        return LevelDesc(level, out);
    }
    HRESULT GetSurfaceLevel(uint32_t level, std::shared_ptr<gfx::Surface>& out) override;
    HRESULT LockRect(uint32_t level, gfx::LockedRect& out, const gfx::Rect* rect, uint32_t flags) override {
        return LockLevel(0, level, out, rect, flags);
    }
    HRESULT UnlockRect(uint32_t level) override { return UnlockLevel(0, level); }
};

class GlCubeTexture final : public gfx::CubeTexture,
                            public GlTextureBase,
                            public std::enable_shared_from_this<GlCubeTexture> {
public:
    using GlTextureBase::GlTextureBase;
    uint64_t Id() const override { return id; }
    uint32_t GetLevelCount() const override { return levels; }
    gfx::Format GetFormat() const override { return format; }
    gfx::Pool GetPool() const override { return pool; }
    uint32_t GetUsage() const override { return usage; }
    HRESULT SetAutoGenFilterType(uint32_t f) override;
    uint32_t GetAutoGenFilterType() const override { return autoGenFilter; }
    HRESULT GetLevelDesc(uint32_t level, gfx::SurfaceDesc& out) const override {
        return LevelDesc(level, out);
    }
    HRESULT GetCubeMapSurface(gfx::CubeFace face, uint32_t level,
                              std::shared_ptr<gfx::Surface>& out) override;
    HRESULT LockRect(gfx::CubeFace face, uint32_t level, gfx::LockedRect& out, const gfx::Rect* rect,
                     uint32_t flags) override {
        return LockLevel(uint32_t(face), level, out, rect, flags);
    }
    HRESULT UnlockRect(gfx::CubeFace face, uint32_t level) override {
        return UnlockLevel(uint32_t(face), level);
    }
};

// A surface: one level of a texture, a depth-stencil buffer, or plain memory (screen captures).
class GlSurface final : public gfx::Surface {
public:
    enum class Kind { TextureLevel, Depth, Memory };

    // A texture level.
    GlSurface(std::shared_ptr<GlTextureBase> texture, uint32_t face, uint32_t level);
    // A depth-stencil renderbuffer or a memory surface.
    GlSurface(std::shared_ptr<GlCore> core, Kind kind, uint32_t width, uint32_t height, gfx::Format format,
              gfx::Pool pool, bool counted);
    ~GlSurface() override;

    uint64_t Id() const override { return id; }
    gfx::SurfaceDesc GetDesc() const override;
    HRESULT LockRect(gfx::LockedRect& out, const gfx::Rect* rect, uint32_t flags) override;
    HRESULT UnlockRect() override;
    // A depth buffer's storage, made on its first use as a target; false when GL refused it.
    bool MakeDepthStorage();

    std::shared_ptr<GlCore> core;
    uint64_t id;
    Kind kind;
    std::shared_ptr<GlTextureBase> texture;
    uint32_t face = 0, level = 0;
    GLuint renderbuffer = 0;
    GLenum depthInternal = 0; // the storage format while a depth buffer's storage is still to be made
    uint32_t width = 0, height = 0;
    gfx::Format format = gfx::Format::Unknown;
    gfx::Pool pool = gfx::Pool::Default;
    bool counted = false;
    std::vector<uint8_t> memory;
    bool locked = false;
};

// The bytes of a vertex or index buffer and its GL buffer.
class GlBufferStore {
public:
    GlBufferStore(std::shared_ptr<GlCore> core, uint32_t size, uint32_t usage, gfx::Pool pool);
    ~GlBufferStore();
    bool Allocate(GLenum target);
    HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    HRESULT Unlock();
    // Uploads what was written since the last call; leaves the buffer bound to `target`.
    void Sync(GLenum target);

    std::shared_ptr<GlCore> core;
    uint64_t id;
    GLuint buffer = 0;
    uint32_t size, usage;
    gfx::Pool pool;
    std::vector<uint8_t> data;

private:
    std::mutex mutex_;
    bool dirty_ = false;
    int locks_ = 0;
};

class GlVertexBuffer final : public gfx::VertexBuffer {
public:
    GlVertexBuffer(std::shared_ptr<GlCore> core, uint32_t size, uint32_t usage, uint32_t fvf, gfx::Pool pool)
        : store(std::move(core), size, usage, pool), fvf(fvf) {}
    uint64_t Id() const override { return store.id; }
    gfx::BufferDesc GetDesc() const override;
    HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override {
        return store.Lock(offset, size, out, flags);
    }
    HRESULT Unlock() override { return store.Unlock(); }
    GlBufferStore store;
    uint32_t fvf;
};

class GlIndexBuffer final : public gfx::IndexBuffer {
public:
    GlIndexBuffer(std::shared_ptr<GlCore> core, uint32_t size, uint32_t usage, gfx::Format format,
                  gfx::Pool pool)
        : store(std::move(core), size, usage, pool), format(format) {}
    uint64_t Id() const override { return store.id; }
    gfx::BufferDesc GetDesc() const override;
    HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override {
        return store.Lock(offset, size, out, flags);
    }
    HRESULT Unlock() override { return store.Unlock(); }
    GlBufferStore store;
    gfx::Format format;
};

class GlVertexDeclaration final : public gfx::VertexDeclaration {
public:
    GlVertexDeclaration(uint64_t id, std::vector<gfx::VertexElement> elements)
        : id_(id), elements_(std::move(elements)) {}
    uint64_t Id() const override { return id_; }
    const std::vector<gfx::VertexElement>& Elements() const override { return elements_; }

private:
    uint64_t id_;
    std::vector<gfx::VertexElement> elements_;
};

} // namespace plat::gl
