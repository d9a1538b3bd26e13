/*
 * Parses and writes uncompressed 8-bit BMP and 32-bit TGA files field by field through a byte
 * reader and writer. CBitmap8's two loads read the whole file into a buffer and hand it to Parse,
 * which keeps the raw pixel bytes. CTgaImage's Load does the same, and its Parse reorders the
 * pixels into top-row-first words. The TGA texture helpers copy between that layout and the top
 * level of a locked 32-bit texture, row by row.
 */
#include "engine/core/ImageFiles.h"

#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/gfx/Device.h"

#include <cstring>

namespace {

// The 14-byte file header, the 40-byte picture header and two 4-byte palette entries: 14 + 40 + 8
// = 62.
constexpr uint32_t kBmpPixelOffset = 62;
constexpr size_t kBmpInfoEnd = 54; // the file header and the 40-byte picture header
constexpr size_t kTgaHeader = 18;
constexpr char kTgaSignature[] = "TRUEVISION-XFILE";

} // namespace

// ---- CBitmap8 -------------------------------------------------------------------------------------

void CBitmap8::Free() {
    pixels.clear();
    pixels.shrink_to_fit();
}

bool CBitmap8::Parse(const uint8_t* bytes, size_t size) {
    auto refuse = [this](std::wstring why) {
        refusal = std::move(why);
        return false;
    };
    if (!bytes || size < kBmpInfoEnd) return refuse(L"too short for a bitmap header");
    if (bytes[0] != 'B' || bytes[1] != 'M') return refuse(L"not a bitmap");
    plat::BinaryReader r(bytes, size);
    r.Seek(10);
    const uint32_t offset = r.U32();
    const uint32_t headerSize = r.U32();
    const int32_t w = r.I32();
    const int32_t h = r.I32();
    r.U16(); // planes
    const uint16_t bits = r.U16();
    const uint32_t compression = r.U32();
    // Width and height stand where they are read only in the full header; an older, shorter one holds
    // them in 16 bits.
    if (headerSize < 40) return refuse(L"an old bitmap header");
    if (bits != 8) return refuse(std::to_wstring(bits) + L" bits per pixel, 8 needed");
    if (compression != 0) return refuse(L"compressed pixels");
    // The offset must lie past both headers and inside the file. Keeping offset <= size also stops
    // size - offset below from wrapping around.
    if (offset < 14 + uint64_t(headerSize) || offset > size)
        return refuse(L"a pixel offset outside the file");
    // Callers index the pixels as width x height bytes; a file that cannot hold them is damaged.
    const int64_t needed = int64_t(w) * (h < 0 ? -int64_t(h) : int64_t(h));
    if (w < 0 || needed > int64_t(size - offset)) return refuse(L"pixel data shorter than the picture");
    width = w;
    height = h;
    pixels.assign(bytes + offset, bytes + size);
    refusal.clear();
    return true;
}

bool CBitmap8::LoadFromFile(CDataFile& file, uint32_t size) {
    std::vector<uint8_t> buffer(size);
    if (file.Read(buffer.data(), size) != size) {
        refusal = L"cut short";
        return false;
    }
    return Parse(buffer.data(), buffer.size());
}

bool CBitmap8::LoadFromPath(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    if (!plat::fs::ReadFile(path, bytes)) {
        refusal = L"cannot be read";
        return false;
    }
    return Parse(bytes.data(), bytes.size());
}

bool CBitmap8::SaveToPath(const std::wstring& path, const uint8_t* pixels, int32_t width, int32_t height) {
    if (width < 0 || height < 0 || (!pixels && width * int64_t(height) > 0)) return false;
    const uint64_t area = uint64_t(width) * uint64_t(height);
    // The file-size field holds area + 62 in 32 bits. The 64 bytes of slack keep that sum from
    // passing 0xFFFFFFFF.
    if (area > 0xFFFFFFFFull - 64) return false;
    plat::BinaryWriter w;
    w.U8('B');
    w.U8('M');
    w.U32(uint32_t(area + kBmpPixelOffset));
    w.U32(0);
    w.U32(kBmpPixelOffset);
    w.U32(40);
    w.I32(width);
    w.I32(height);
    w.U16(1);
    w.U16(8);
    w.U32(0);
    w.U32(uint32_t(area));
    w.U32(2834);
    w.U32(2834);
    w.U32(2);
    w.U32(2);
    w.U32(0x00000000);
    w.U32(0x00FFFFFF);
    // Rows go out bottom first: file row r is source row height - 1 - r, each exactly width bytes.
    for (int32_t r = 0; r < height; ++r)
        w.WriteBytes(pixels + size_t(height - 1 - r) * size_t(width), size_t(width));
    w.U16(0); // the file is two bytes longer than its pixels
    return plat::fs::WriteFileAtomic(path, w.Buffer().data(), w.Size());
}

// ---- CTgaImage ------------------------------------------------------------------------------------

void CTgaImage::Free() {
    pixels.clear();
    pixels.shrink_to_fit();
}

bool CTgaImage::Parse(const uint8_t* bytes, size_t size) {
    if (!bytes || size < kTgaHeader) return false;
    // Only an uncompressed true-colour image (type 2) with no colour map and 32 bits per pixel is
    // accepted. Byte 0, the image ID length, is not read, so the pixels are taken from byte 18.
    if (bytes[1] != 0 || bytes[2] != 2 || bytes[16] != 32) return false;
    const uint16_t w = uint16_t(bytes[12] | bytes[13] << 8);
    const uint16_t h = uint16_t(bytes[14] | bytes[15] << 8);
    const uint16_t org = uint16_t((bytes[17] >> 4) & 3);
    const size_t count = size_t(w) * h;
    // w and h are at most 65535, so count * 4 cannot overflow. The check rejects a file that ends
    // before its pixels do.
    if (count * 4 > size - kTgaHeader) return false; // the pixels must be in the file
    std::vector<uint32_t> out(count);
    const uint8_t* src = bytes + kTgaHeader;
    for (size_t fy = 0; fy < h; ++fy) {
        for (size_t fx = 0; fx < w; ++fx) {
            const uint8_t* p = src + (fy * w + fx) * 4;
            uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            const bool bottom = org == 0 || org == 1;
            const bool right = org == 1 || org == 3;
            // Bits 4 and 5 of the descriptor pick the corner the file starts at. Example: with
            // origin 0 in a 2 x 2 file, the first stored pixel (fx 0, fy 0) lands at x 0, y 1, the
            // bottom-left of the top-row-first result.
            size_t y = bottom ? h - 1 - fy : fy;
            size_t x = right ? w - 1 - fx : fx;
            out[y * w + x] = v;
        }
    }
    pixels = std::move(out);
    width = w;
    height = h;
    origin = org;
    // The pixels and size are already replaced here, so a missing footer answers false with the
    // image loaded. The signature is compared at 18 bytes before the end.
    return size >= kTgaHeader + 18 && std::memcmp(bytes + size - 18, kTgaSignature, 16) == 0;
}

bool CTgaImage::Load(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    if (!plat::fs::ReadFile(path, bytes)) return false;
    return Parse(bytes.data(), bytes.size());
}

uint32_t CTgaImage::GetPixel(uint16_t x, uint16_t y) const {
    if (pixels.empty() || x >= width || y >= height) return 0;
    return pixels[size_t(x) + size_t(width) * y];
}

std::vector<uint8_t> CTgaImage::Encode(const uint32_t* pixels, uint32_t width, uint32_t height) {
    plat::BinaryWriter w;
    w.U8(0);
    w.U8(0);
    w.U8(2);
    for (int i = 0; i < 5; ++i)
        w.U8(0);
    w.U16(0);
    w.U16(0);
    w.U16(uint16_t(width));
    w.U16(uint16_t(height));
    w.U8(32);
    // Descriptor 8 has bits 4 and 5 clear, which Parse reads as origin 0, bottom-left. This
    // matches the bottom-first rows written next.
    w.U8(8);
    for (uint32_t r = 0; r < height; ++r) {
        const uint32_t* row = pixels + size_t(height - 1 - r) * width;
        for (uint32_t x = 0; x < width; ++x)
            w.U32(row[x]);
    }
    // These 8 zero bytes and the 18-byte signature form the footer, which puts the signature
    // exactly where Parse looks for it.
    w.U32(0);
    w.U32(0);
    w.WriteBytes("TRUEVISION-XFILE.", 18); // with its terminating zero
    return w.Buffer();
}

bool CTgaImage::Save(const std::wstring& path, const uint32_t* pixels, uint32_t width, uint32_t height) {
    // The header holds width and height in 16 bits, so larger sizes are refused before Encode
    // would cut them down.
    if (width > 0xFFFF || height > 0xFFFF || (!pixels && width * height > 0)) return false;
    std::vector<uint8_t> bytes = Encode(pixels, width, height);
    return plat::fs::WriteFileAtomic(path, bytes.data(), bytes.size());
}

namespace {
bool Is32Bit(plat::gfx::Format f) {
    return f == plat::gfx::Format::A8R8G8B8 || f == plat::gfx::Format::X8R8G8B8;
}
} // namespace

bool CTgaImage::SaveTexture(const std::wstring& path, plat::gfx::Texture& texture) {
    plat::gfx::SurfaceDesc desc;
    if (texture.GetLevelDesc(0, desc) != S_OK || !Is32Bit(desc.format)) return false;
    if (desc.width > 0xFFFF || desc.height > 0xFFFF) return false;
    plat::gfx::LockedRect locked;
    if (texture.LockRect(0, locked, nullptr, plat::gfx::lock::ReadOnly) != S_OK || !locked.bits) return false;
    std::vector<uint32_t> texels(size_t(desc.width) * desc.height);
    // Texture rows are pitch bytes apart, which can be more than width * 4, so each row is copied
    // on its own.
    for (uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(texels.data() + size_t(y) * desc.width,
                    static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                    desc.width * 4);
    texture.UnlockRect(0);
    return Save(path, texels.data(), desc.width, desc.height);
}

bool CTgaImage::LoadIntoTexture(const std::wstring& path, plat::gfx::Texture& texture) {
    if (!Load(path)) return false;
    plat::gfx::SurfaceDesc desc;
    if (texture.GetLevelDesc(0, desc) != S_OK || desc.width != width || desc.height != height ||
        !Is32Bit(desc.format))
        return false;
    plat::gfx::LockedRect locked;
    // Discard gives up the old texels, since every row is overwritten. The image's top row goes to
    // texture row 0. A file without the footer signature already made Load answer false, so it is
    // never copied.
    if (texture.LockRect(0, locked, nullptr, plat::gfx::lock::Discard) != S_OK || !locked.bits) return false;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                    pixels.data() + size_t(y) * width, size_t(width) * 4);
    texture.UnlockRect(0);
    return true;
}
