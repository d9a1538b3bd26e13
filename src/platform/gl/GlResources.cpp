// vael: no-unity (its "Format" meets the text formatter of its unity neighbours)
#include "platform/gl/GlResources.h"

#include <algorithm>
#include <cstring>

namespace plat::gl {

using namespace gfx;

GlFormat GlFormatOf(Format f, bool s3tc) {
    GlFormat g;
    g.ok = true;
    auto set = [&](GLenum internal, GLenum format, GLenum type) {
        g.internal = internal;
        g.format = format;
        g.type = type;
    };
    auto opaque = [&] { g.swizzle[3] = GL_ONE; };
    switch (f) {
    case Format::A8R8G8B8:
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        break;
    case Format::X8R8G8B8:
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        opaque();
        break;
    case Format::A8B8G8R8:
        set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
        break;
    case Format::X8B8G8R8:
        set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
        opaque();
        break;
    case Format::R8G8B8:
        set(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE);
        break;
    case Format::R5G6B5:
        set(GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
        break;
    case Format::A1R5G5B5:
        set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
        break;
    case Format::X1R5G5B5:
        set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
        opaque();
        break;
    case Format::A4R4G4B4:
        set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
        break;
    case Format::X4R4G4B4:
        set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
        opaque();
        break;
    case Format::A8:
        set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        g.swizzle[0] = g.swizzle[1] = g.swizzle[2] = GL_ZERO;
        g.swizzle[3] = GL_RED;
        break;
    case Format::L8:
        set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        g.swizzle[1] = g.swizzle[2] = GL_RED;
        g.swizzle[3] = GL_ONE;
        break;
    case Format::A8L8:
        set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
        g.swizzle[1] = g.swizzle[2] = GL_RED;
        g.swizzle[3] = GL_GREEN;
        break;
    case Format::Dxt1:
    case Format::Dxt2:
    case Format::Dxt3:
    case Format::Dxt4:
    case Format::Dxt5:
        if (s3tc) {
            g.compressed = true;
            g.internal = f == Format::Dxt1                          ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                         : (f == Format::Dxt2 || f == Format::Dxt3) ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                                    : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        } else {
            g.decode = true;
            set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        }
        break;
    default:
        g.ok = false;
        break;
    }
    return g;
}

bool IsColorTargetFormat(Format f) {
    return f == Format::A8R8G8B8 || f == Format::X8R8G8B8 || f == Format::A8B8G8R8 || f == Format::X8B8G8R8 ||
           f == Format::R5G6B5 || f == Format::X1R5G5B5 || f == Format::A1R5G5B5 || f == Format::A4R4G4B4;
}

namespace {

void Color565(uint16_t c, uint8_t out[3]) {
    out[0] = uint8_t(((c >> 11) & 31) * 255 / 31);
    out[1] = uint8_t(((c >> 5) & 63) * 255 / 63);
    out[2] = uint8_t((c & 31) * 255 / 31);
}

} // namespace

// The blocks are read row by row, bw blocks per row, and partial blocks at the edges are rounded
// up: a width of 5 gives bw = 2, and texels past the width are dropped below.
std::vector<uint8_t> DecodeDxt(Format f, uint32_t width, uint32_t height, const uint8_t* src) {
    std::vector<uint8_t> out(size_t(width) * height * 4);
    const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    const bool dxt1 = f == Format::Dxt1;
    const bool explicitAlpha = f == Format::Dxt2 || f == Format::Dxt3;
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            // Each DXT1 block holds 8 bytes of colour only. DXT2 to DXT5 blocks hold 16 bytes: 8
            // bytes of alpha, then 8 bytes of colour.
            const uint8_t* block = src + (size_t(by) * bw + bx) * (dxt1 ? 8 : 16);
            uint8_t alpha[16];
            std::fill(std::begin(alpha), std::end(alpha), uint8_t(255));
            const uint8_t* colour = block;
            if (!dxt1) {
                colour = block + 8;
                if (explicitAlpha) {
                    for (int i = 0; i < 16; ++i)
                        alpha[i] = uint8_t(((block[i / 2] >> ((i & 1) * 4)) & 15) * 17);
                } else {
                    // Only the two endpoints come from the block; entries 2 to 7 are filled by the
                    // loop.
                    uint8_t a[8] = {block[0], block[1]};
                    for (int i = 2; i < 8; ++i) {
                        // When a0 > a1 there are six interpolated alphas: with a0 = 200 and a1 =
                        // 60, a[2] = (6*200 + 60)/7 = 180. Otherwise there are four interpolated
                        // alphas, and entries 6 and 7 are fixed at 0 and 255.
                        if (a[0] > a[1])
                            a[i] = uint8_t(((8 - i) * a[0] + (i - 1) * a[1]) / 7);
                        else
                            a[i] =
                                i < 6 ? uint8_t(((6 - i) * a[0] + (i - 1) * a[1]) / 5) : (i == 6 ? 0 : 255);
                    }
                    // The sixteen 3-bit alpha indices fill bytes 2 to 7 of the block as one
                    // little-endian 48-bit value.
                    uint64_t bits = 0;
                    for (int i = 0; i < 6; ++i)
                        bits |= uint64_t(block[2 + i]) << (8 * i);
                    for (int i = 0; i < 16; ++i)
                        alpha[i] = a[(bits >> (3 * i)) & 7];
                }
            }
            // The two colour endpoints are little-endian 16-bit 5:6:5 values.
            uint16_t c0 = uint16_t(colour[0] | colour[1] << 8), c1 = uint16_t(colour[2] | colour[3] << 8);
            uint8_t pal[4][4]; // r g b a
            Color565(c0, pal[0]);
            Color565(c1, pal[1]);
            pal[0][3] = pal[1][3] = 255;
            // A block uses four colours when c0 > c1 or when the format is not DXT1. Only a DXT1
            // block with c0 <= c1 uses three colours plus transparent black at index 3.
            if (c0 > c1 || !dxt1) {
                for (int k = 0; k < 3; ++k) {
                    // The two middle colours sit a third of the way along the line: with red
                    // endpoints 255 and 0, pal[2] gets 170 and pal[3] gets 85.
                    pal[2][k] = uint8_t((2 * pal[0][k] + pal[1][k]) / 3);
                    pal[3][k] = uint8_t((pal[0][k] + 2 * pal[1][k]) / 3);
                }
                pal[2][3] = pal[3][3] = 255;
            } else {
                for (int k = 0; k < 3; ++k) {
                    pal[2][k] = uint8_t((pal[0][k] + pal[1][k]) / 2);
                    pal[3][k] = 0;
                }
                pal[2][3] = 255;
                pal[3][3] = 0;
            }
            // There are sixteen 2-bit colour indices, little-endian; texel i sits in row i / 4 and
            // column i % 4 of the block.
            uint32_t idx = uint32_t(colour[4]) | uint32_t(colour[5]) << 8 | uint32_t(colour[6]) << 16 |
                           uint32_t(colour[7]) << 24;
            for (int i = 0; i < 16; ++i) {
                uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x >= width || y >= height) continue;
                const uint8_t* p = pal[(idx >> (2 * i)) & 3];
                uint8_t* d = &out[(size_t(y) * width + x) * 4];
                // The palette holds r, g, b, but the output is BGRA, so red and blue trade places.
                d[0] = p[2];
                d[1] = p[1];
                d[2] = p[0];
                // Alpha is the product of the palette alpha and the block alpha. For DXT2 to DXT5
                // the palette alpha is always 255, so alpha[i] passes through. For DXT1 alpha[i]
                // stays 255, so only index 3 of a three-colour block comes out transparent.
                d[3] = uint8_t(p[3] * alpha[i] / 255);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Textures

GlTextureBase::GlTextureBase(std::shared_ptr<GlCore> c, GLenum t, uint32_t w, uint32_t h, uint32_t lv,
                             uint32_t u, Format f, Pool p, bool cnt)
    : core(std::move(c)), id(core->NewId()), target(t), width(w), height(h), levels(lv), glLevels(lv),
      faces(t == GL_TEXTURE_CUBE_MAP ? 6 : 1), usage(u), format(f), pool(p), counted(cnt) {
    // This count is only changed when counted is set, and the destructor undoes it under the same
    // flag.
    if (counted) ++core->defaultPoolLive;
}

GlTextureBase::~GlTextureBase() {
    if (counted) --core->defaultPoolLive;
    // tex is still 0 when Allocate never reached glGenTextures.
    if (core->alive && tex) glDeleteTextures(1, &tex);
}

// Render targets can never be locked, and a default-pool texture can only be locked when it is
// Dynamic.
bool GlTextureBase::Lockable() const {
    if (IsRenderTarget()) return false;
    return pool != Pool::Default || (usage & usage::Dynamic);
}

// A cube face number is added to the POSITIVE_X target; any other target is returned as it is.
GLenum GlTextureBase::FaceTarget(uint32_t face) const {
    return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
}

bool GlTextureBase::Allocate(bool storageOnFirstUse) {
    GlFormat g = GlFormatOf(format, core->s3tc);
    if (!g.ok) return false;
    // Levels generated by the GL need the whole chain there, while the engine sees one level.
    if (usage & usage::AutoGenMipMap) glLevels = FullMipCount(width, height);
    glGenTextures(1, &tex);
    glBindTexture(target, tex);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // The last level GL may sample is glLevels - 1. Under AutoGenMipMap that covers the whole
    // chain, even though the engine sees fewer levels.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(glLevels - 1));
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
    // The texture name and its parameters exist now; only the level images wait for the first
    // Sync.
    if (storageOnFirstUse)
        storagePending_ = true;
    else if (!MakeStorage())
        return false;
    // Textures that cannot be locked get no byte copies. LockLevel refuses them through Lockable,
    // so their empty images_ is never indexed.
    if (Lockable()) {
        // The layout is face-major: for a cube with 3 levels, face 2 level 1 sits at index 2*3 + 1
        // = 7.
        images_.resize(size_t(faces) * levels);
        for (uint32_t face = 0; face < faces; ++face)
            for (uint32_t l = 0; l < levels; ++l) {
                Image& image = images_[Index(face, l)];
                image.size = LevelSize(format, LevelWidth(l), LevelHeight(l));
                // At least 1 byte is asked for, so a level whose LevelSize is 0 still gets a
                // non-null buffer.
                image.bytes.reset(static_cast<uint8_t*>(std::calloc(std::max<size_t>(image.size, 1), 1)));
                if (!image.bytes) return false;
            }
    }
    // These vectors are sized for every texture, lockable or not, so Sync and SurfaceOf can index
    // them. For textures that cannot be locked, dirty_ stays all zero.
    dirty_.assign(size_t(faces) * levels, 0);
    locked_.assign(size_t(faces) * levels, 0);
    surfaces_.resize(size_t(faces) * levels);
    return true;
}

bool GlTextureBase::MakeStorage() {
    // The flag is cleared before the work, so a storage that GL refused is not tried again by a
    // later Sync.
    storagePending_ = false;
    GlFormat g = GlFormatOf(format, core->s3tc);
    glBindTexture(target, tex);
    // With an alignment of 1, rows are read tightly packed, as the byte copies store them; for
    // example, odd-width 3-byte RGB8 rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Errors left by earlier calls are drained first, so the check at the end sees only the errors
    // these allocations raised.
    while (glGetError() != GL_NO_ERROR) {
    }
    for (uint32_t face = 0; face < faces; ++face) {
        // This loops to glLevels, not levels, so every level that GL will generate also has
        // storage.
        for (uint32_t l = 0; l < glLevels; ++l) {
            uint32_t w = LevelWidth(l), h = LevelHeight(l);
            if (g.compressed)
                glCompressedTexImage2D(FaceTarget(face), GLint(l), g.internal, GLsizei(w), GLsizei(h), 0,
                                       GLsizei(LevelSize(format, w, h)), nullptr);
            else
                glTexImage2D(FaceTarget(face), GLint(l), GLint(g.internal), GLsizei(w), GLsizei(h), 0,
                             g.format, g.type, nullptr);
        }
    }
    ++core->storageMade;
    return glGetError() == GL_NO_ERROR;
}

HRESULT GlTextureBase::LockLevel(uint32_t face, uint32_t level, LockedRect& out, const Rect* rect,
                                 uint32_t /*flags*/) {
    if (face >= faces || level >= levels || !Lockable()) return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> guard(mutex_);
    const size_t i = Index(face, level);
    // A level can only be locked once at a time; a second lock before the unlock fails.
    if (locked_[i]) return D3DERR_INVALIDCALL;
    const uint32_t w = LevelWidth(level), h = LevelHeight(level);
    const uint32_t pitch = LevelPitch(format, w);
    size_t offset = 0;
    if (rect) {
        // right and bottom are exclusive, and the rectangle must be non-empty and lie inside the
        // level.
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(w) || rect->bottom > int32_t(h) ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        if (IsCompressed(format)) {
            // A compressed lock must start on a 4-texel block boundary. left = 8, top = 4 gives
            // offset = 1*pitch + 2*8 for DXT1.
            if ((rect->left & 3) || (rect->top & 3)) return D3DERR_INVALIDCALL;
            offset =
                size_t(rect->top / 4) * pitch + size_t(rect->left / 4) * (format == Format::Dxt1 ? 8 : 16);
        } else {
            offset = size_t(rect->top) * pitch + size_t(rect->left) * (FormatBits(format) / 8);
        }
    }
    locked_[i] = 1;
    out.pitch = int32_t(pitch);
    // The pointer aims into the level's byte copy, which lives as long as the texture.
    out.bits = images_[i].bytes.get() + offset;
    return D3D_OK;
}

HRESULT GlTextureBase::UnlockLevel(uint32_t face, uint32_t level) {
    if (face >= faces || level >= levels) return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> guard(mutex_);
    const size_t i = Index(face, level);
    if (!locked_[i]) return D3DERR_INVALIDCALL;
    locked_[i] = 0;
    dirty_[i] = 1;
    // Sync reads anyDirty_ before it takes the mutex, so this is what lets it skip textures that
    // have nothing to upload.
    anyDirty_ = true;
    return D3D_OK;
}

HRESULT GlTextureBase::LevelDesc(uint32_t level, SurfaceDesc& out) const {
    if (level >= levels) return D3DERR_INVALIDCALL;
    out = SurfaceDesc{};
    out.format = format;
    out.type = ResourceType::Surface;
    // Every level reports the texture's own usage and pool, and its dimensions come from
    // LevelWidth and LevelHeight.
    out.usage = usage;
    out.pool = pool;
    out.width = LevelWidth(level);
    out.height = LevelHeight(level);
    return D3D_OK;
}

void GlTextureBase::Sync() {
    // Storage has to exist before the sub-image uploads below can write into it.
    if (storagePending_) MakeStorage();
    if (!anyDirty_) return;
    std::lock_guard<std::mutex> guard(mutex_);
    GlFormat g = GlFormatOf(format, core->s3tc);
    glBindTexture(target, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool level0 = false;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t l = 0; l < levels; ++l) {
            const size_t i = Index(face, l);
            // A level that is still locked is skipped and keeps its dirty mark, so it is uploaded
            // by a later Sync.
            if (!dirty_[i] || locked_[i]) continue;
            dirty_[i] = 0;
            level0 |= l == 0;
            const uint32_t w = LevelWidth(l), h = LevelHeight(l);
            const Image& img = images_[i];
            if (g.compressed) {
                glCompressedTexSubImage2D(FaceTarget(face), GLint(l), 0, 0, GLsizei(w), GLsizei(h),
                                          g.internal, GLsizei(img.size), img.bytes.get());
            } else if (g.decode) {
                // Without S3TC the blocks are decoded again on every upload into a temporary BGRA
                // copy; the byte copy itself stays in block form.
                std::vector<uint8_t> rgba = DecodeDxt(format, w, h, img.bytes.get());
                glTexSubImage2D(FaceTarget(face), GLint(l), 0, 0, GLsizei(w), GLsizei(h), g.format, g.type,
                                rgba.data());
            } else {
                glTexSubImage2D(FaceTarget(face), GLint(l), 0, 0, GLsizei(w), GLsizei(h), g.format, g.type,
                                img.bytes.get());
            }
        }
    }
    // anyDirty_ is worked out again because levels that were locked stay dirty.
    anyDirty_ = std::any_of(dirty_.begin(), dirty_.end(), [](uint8_t d) { return d != 0; });
    // Mipmaps are only generated when level 0 was uploaded in this pass.
    if (level0 && (usage & usage::AutoGenMipMap)) glGenerateMipmap(target);
}

std::shared_ptr<Surface> GlTextureBase::SurfaceOf(uint32_t face, uint32_t level,
                                                  const std::shared_ptr<GlTextureBase>& self) {
    if (face >= faces || level >= levels) return nullptr;
    // The cache holds weak pointers, while each surface holds the texture strongly, so the texture
    // never keeps its own surfaces alive.
    std::weak_ptr<Surface>& slot = surfaces_[Index(face, level)];
    // While someone still holds the surface for this face and level, the same object is handed
    // back.
    if (auto s = slot.lock()) return s;
    auto s = std::make_shared<GlSurface>(self, face, level);
    slot = s;
    return s;
}

HRESULT GlTexture::SetAutoGenFilterType(uint32_t f) {
    // Only point, linear and anisotropic filters are accepted.
    if (f != filter::Point && f != filter::Linear && f != filter::Anisotropic) return D3DERR_INVALIDCALL;
    autoGenFilter = f;
    return D3D_OK;
}

HRESULT GlTexture::GetSurfaceLevel(uint32_t level, std::shared_ptr<Surface>& out) {
    // This aliasing constructor shares ownership with the object's own control block but points at
    // the GlTextureBase part. It needs the texture to be owned by a shared_ptr already.
    auto self = std::shared_ptr<GlTextureBase>(shared_from_this(), static_cast<GlTextureBase*>(this));
    out = SurfaceOf(0, level, self);
    return out ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT GlCubeTexture::SetAutoGenFilterType(uint32_t f) {
    if (f != filter::Point && f != filter::Linear && f != filter::Anisotropic) return D3DERR_INVALIDCALL;
    autoGenFilter = f;
    return D3D_OK;
}

HRESULT GlCubeTexture::GetCubeMapSurface(CubeFace face, uint32_t level, std::shared_ptr<Surface>& out) {
    auto self = std::shared_ptr<GlTextureBase>(shared_from_this(), static_cast<GlTextureBase*>(this));
    out = SurfaceOf(uint32_t(face), level, self);
    return out ? D3D_OK : D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------------------------------------------------
// Surfaces

GlSurface::GlSurface(std::shared_ptr<GlTextureBase> t, uint32_t f, uint32_t l)
    : core(t->core), id(core->NewId()), kind(Kind::TextureLevel), texture(std::move(t)), face(f), level(l) {
    // The surface copies the level's size, format and pool once, when it is made.
    width = texture->LevelWidth(level);
    height = texture->LevelHeight(level);
    format = texture->format;
    pool = texture->pool;
}

GlSurface::GlSurface(std::shared_ptr<GlCore> c, Kind k, uint32_t w, uint32_t h, Format f, Pool p, bool cnt)
    : core(std::move(c)), id(core->NewId()), kind(k), width(w), height(h), format(f), pool(p), counted(cnt) {
    if (counted) ++core->defaultPoolLive;
    // Only Memory surfaces get a byte copy, zero-filled; Depth surfaces get none.
    if (kind == Kind::Memory) memory.assign(LevelSize(format, width, height), 0);
}

GlSurface::~GlSurface() {
    if (counted) --core->defaultPoolLive;
    if (core->alive && renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
}

bool GlSurface::MakeDepthStorage() {
    // The call succeeds with nothing to do when there is no renderbuffer, or when its storage was
    // made already.
    if (!depthInternal || !renderbuffer) return true;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    while (glGetError() != GL_NO_ERROR) {
    }
    glRenderbufferStorage(GL_RENDERBUFFER, depthInternal, GLsizei(width), GLsizei(height));
    // Clearing depthInternal makes later calls return at once, so storage is asked for only once,
    // whether it succeeded or not.
    depthInternal = 0;
    ++core->storageMade;
    return glGetError() == GL_NO_ERROR;
}

SurfaceDesc GlSurface::GetDesc() const {
    SurfaceDesc d;
    d.format = format;
    d.type = ResourceType::Surface;
    // A Depth surface reports DepthStencil, a texture level reports its texture's usage, and a
    // Memory surface reports 0.
    d.usage = kind == Kind::Depth ? usage::DepthStencil : texture ? texture->usage : 0;
    d.pool = pool;
    d.width = width;
    d.height = height;
    return d;
}

HRESULT GlSurface::LockRect(LockedRect& out, const Rect* rect, uint32_t flags) {
    if (kind == Kind::TextureLevel) {
        HRESULT hr = texture->LockLevel(face, level, out, rect, flags);
        // The surface keeps its own locked flag, so UnlockRect knows whether to forward the
        // unlock.
        if (hr == D3D_OK) locked = true;
        return hr;
    }
    // Depth surfaces can never be locked, and a Memory surface can only be locked once at a time.
    if (kind != Kind::Memory || locked) return D3DERR_INVALIDCALL;
    const uint32_t pitch = LevelPitch(format, width);
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(width) ||
            rect->bottom > int32_t(height) || rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        // The offset is counted in whole bytes per texel, taken from FormatBits.
        offset = size_t(rect->top) * pitch + size_t(rect->left) * (FormatBits(format) / 8);
    }
    locked = true;
    out.pitch = int32_t(pitch);
    out.bits = memory.data() + offset;
    return D3D_OK;
}

HRESULT GlSurface::UnlockRect() {
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    // The surface's flag is cleared first, and then the texture level is unlocked and marked
    // dirty.
    if (kind == Kind::TextureLevel) return texture->UnlockLevel(face, level);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Buffers

GlBufferStore::GlBufferStore(std::shared_ptr<GlCore> c, uint32_t s, uint32_t u, Pool p)
    : core(std::move(c)), id(core->NewId()), size(s), usage(u), pool(p), data(s, 0) {
    // Buffers are counted by their pool, not by a flag passed in.
    if (pool == Pool::Default) ++core->defaultPoolLive;
}

GlBufferStore::~GlBufferStore() {
    if (pool == Pool::Default) --core->defaultPoolLive;
    if (core->alive && buffer) glDeleteBuffers(1, &buffer);
}

bool GlBufferStore::Allocate(GLenum target) {
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    while (glGetError() != GL_NO_ERROR) {
    }
    // The storage starts with no data; the bytes reach GL through Sync. Dynamic buffers get the
    // dynamic hint.
    glBufferData(target, GLsizeiptr(size), nullptr,
                 (usage & usage::Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return glGetError() == GL_NO_ERROR;
}

HRESULT GlBufferStore::Lock(uint32_t offset, uint32_t length, void** out, uint32_t /*flags*/) {
    if (!out) return D3DERR_INVALIDCALL;
    // A zero length is accepted for any offset up to size, including size itself.
    if (length == 0) {
        if (offset > size) return D3DERR_INVALIDCALL;
    } else if (offset > size || length > size - offset) {
        return D3DERR_INVALIDCALL;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // Locks are counted rather than flagged, so one buffer may be locked several times at once,
    // and Sync waits until every lock is released.
    ++locks_;
    *out = data.data() + offset;
    return D3D_OK;
}

HRESULT GlBufferStore::Unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    // An unlock with no lock outstanding fails, and the dirty mark is left alone.
    if (locks_ == 0) return D3DERR_INVALIDCALL;
    --locks_;
    dirty_ = true;
    return D3D_OK;
}

void GlBufferStore::Sync(GLenum target) {
    // The buffer is bound before the early return, so it is left bound even when nothing is
    // uploaded.
    glBindBuffer(target, buffer);
    std::lock_guard<std::mutex> guard(mutex_);
    // While any lock is outstanding the upload waits, and dirty_ stays set for the next call.
    if (!dirty_ || locks_ > 0) return;
    dirty_ = false;
    // The whole buffer is uploaded, not just the ranges that were locked.
    glBufferSubData(target, 0, GLsizeiptr(size), data.data());
}

BufferDesc GlVertexBuffer::GetDesc() const {
    BufferDesc d;
    d.type = ResourceType::VertexBuffer;
    d.format = Format::VertexData;
    d.usage = store.usage;
    d.pool = store.pool;
    d.size = store.size;
    d.fvf = fvf;
    return d;
}

BufferDesc GlIndexBuffer::GetDesc() const {
    BufferDesc d;
    d.type = ResourceType::IndexBuffer;
    d.format = format;
    d.usage = store.usage;
    d.pool = store.pool;
    d.size = store.size;
    return d;
}

} // namespace plat::gl
