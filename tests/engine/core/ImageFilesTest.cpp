/*
 * Tests reading and writing 32-bit uncompressed TGA files through CTgaImage and 8-bit BMP files
 * through CBitmap8, building input bytes by hand with BinaryWriter. CTgaImage holds pixels top row
 * first whatever origin the file declares, writes bottom-left, and can save from or load into a
 * texture's top level. CBitmap8 keeps rows in file order and skips any palette. Failed parses are
 * expected to leave the last good image in place.
 */
#include "engine/core/ImageFiles.h"

#include "platform/Binary.h"
#include "platform/Text.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testsupport::TempDir;

std::wstring W(const std::string& s) {
    return plat::AnsiToWide(s);
}

// A TGA header and pixels in file order, with or without the footer.
std::vector<uint8_t> Tga(uint16_t w, uint16_t h, uint8_t descriptor, const std::vector<uint32_t>& filePixels,
                         bool footer = true, uint8_t type = 2, uint8_t depth = 32) {
    // Writes the 18-byte header: id length, colour-map type, image type, nine zero bytes of map
    // and origin fields, then width, height, bit depth and descriptor.
    plat::BinaryWriter b;
    b.U8(0);
    b.U8(0);
    b.U8(type);
    for (int i = 0; i < 9; ++i)
        b.U8(0);
    b.U16(w);
    b.U16(h);
    b.U8(depth);
    b.U8(descriptor);
    for (uint32_t p : filePixels)
        b.U32(p);
    if (footer) {
        b.U32(0);
        b.U32(0);
        // The footer is 8 zero bytes and an 18-byte signature, the 17 characters plus the
        // literal's terminating zero.
        b.WriteBytes("TRUEVISION-XFILE.", 18);
    }
    return b.Buffer();
}

TEST(TgaImage, OriginDecidesTheRowAndColumnOrder) {
    const std::vector<uint32_t> file = {1, 2, 3, 4, 5, 6}; // 3 x 2, file order
    struct Case {
        uint8_t descriptor;
        std::vector<uint32_t> held; // top row first
        uint16_t origin;
    } cases[] = {
        {0x28, {1, 2, 3, 4, 5, 6}, 2}, // top-left: as stored
        {0x08, {4, 5, 6, 1, 2, 3}, 0}, // bottom-left: flipped vertically
        {0x38, {3, 2, 1, 6, 5, 4}, 3}, // top-right: mirrored
        {0x18, {6, 5, 4, 3, 2, 1}, 1}, // bottom-right: both
    };
    for (const auto& c : cases) {
        CTgaImage img;
        auto bytes = Tga(3, 2, c.descriptor, file);
        ASSERT_TRUE(img.Parse(bytes.data(), bytes.size()));
        EXPECT_EQ(img.pixels, c.held) << int(c.descriptor);
        // origin holds those two bits as a number: 0x28 gives 2 and 0x18 gives 1.
        EXPECT_EQ(img.origin, c.origin);
        // GetPixel(x, y) reads index y*width + x of the top-first data, here 1*3+2 = 5.
        EXPECT_EQ(img.GetPixel(2, 1), c.held[5]);
    }
}

TEST(TgaImage, SaveThenLoadGivesThePixelsBack) {
    TempDir dir;
    const std::vector<uint32_t> pixels = {0xFF102030, 0x80FFFFFF, 0x00000001, 0x12345678, 0xDEADBEEF, 0};
    const std::wstring path = W(dir.Path() + "/a.tga");
    ASSERT_TRUE(CTgaImage::Save(path, pixels.data(), 2, 3));
    // 24 pixel bytes plus 44: the 18-byte header and the 26-byte footer.
    EXPECT_EQ(dir.Read("a.tga").size(), 2u * 3 * 4 + 44);
    CTgaImage img;
    ASSERT_TRUE(img.Load(path));
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 3);
    // A file written with a bottom-left origin still loads back top row first, matching the input.
    EXPECT_EQ(img.origin, 0); // written bottom-left
    EXPECT_EQ(img.pixels, pixels);
    EXPECT_EQ(img.GetPixel(2, 0), 0u); // outside
    img.Free();
    // Out-of-range coordinates and a freed image both read as 0.
    EXPECT_EQ(img.GetPixel(0, 0), 0u);
}

TEST(TgaImage, OtherKindsAndDamagedFilesAreRefused) {
    CTgaImage img;
    auto good = Tga(1, 1, 0x28, {7});
    ASSERT_TRUE(img.Parse(good.data(), good.size()));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"24-bit", Tga(1, 1, 0x28, {9}, true, 2, 24)},
        {"RLE", Tga(1, 1, 0x28, {9}, true, 10, 32)},
        {"colour map",
         [] {
             auto b = Tga(1, 1, 0x28, {9});
             b[1] = 1;
             return b;
         }()},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 17)},
        {"pixels missing", Tga(100, 100, 0x28, {9})},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(img.Parse(c.bytes.data(), c.bytes.size())) << c.what;
        // Each refusal leaves the earlier 1x1 image untouched.
        EXPECT_EQ(img.pixels, std::vector<uint32_t>{7}) << c.what; // left as it was
    }
    EXPECT_FALSE(img.Load(L"/nonexistent/x.tga"));
}

TEST(TgaImage, WithoutSignatureDecodesButReportsFalse) {
    CTgaImage img;
    auto bytes = Tga(2, 1, 0x28, {5, 6}, false);
    // Without the footer, the pixels are still decoded but the parse reports false.
    EXPECT_FALSE(img.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(img.pixels, (std::vector<uint32_t>{5, 6}));
}

TEST(TgaImage, TexturesSaveAndLoadThroughTheirTopLevel) {
    TempDir dir;
    plat::gfx::RecordingDevice device;
    std::shared_ptr<plat::gfx::Texture> tex;
    ASSERT_EQ(device.CreateTexture(3, 2, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed, tex),
              S_OK);
    const std::vector<uint32_t> texels = {1, 2, 3, 4, 5, 6};
    plat::gfx::LockedRect lr;
    ASSERT_EQ(tex->LockRect(0, lr, nullptr, 0), S_OK);
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, texels.data() + y * 3, 12);
    tex->UnlockRect(0);
    const std::wstring path = W(dir.Path() + "/t.tga");
    ASSERT_TRUE(CTgaImage::SaveTexture(path, *tex));
    CTgaImage img;
    ASSERT_TRUE(img.Load(path));
    EXPECT_EQ(img.pixels, texels);

    std::shared_ptr<plat::gfx::Texture> other;
    ASSERT_EQ(device.CreateTexture(3, 2, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed, other),
              S_OK);
    ASSERT_TRUE(img.LoadIntoTexture(path, *other));
    ASSERT_EQ(other->LockRect(0, lr, nullptr, plat::gfx::lock::ReadOnly), S_OK);
    EXPECT_EQ(static_cast<uint32_t*>(lr.bits)[0], 1u);
    // Row 1 begins one pitch in and column 2 is 8 bytes further, so this reads the last texel, 6.
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + lr.pitch + 8), 6u);
    other->UnlockRect(0);

    std::shared_ptr<plat::gfx::Texture> wrongSize;
    ASSERT_EQ(
        device.CreateTexture(4, 2, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed, wrongSize),
        S_OK);
    // The texture's size must equal the image's; a 4-wide texture is refused.
    EXPECT_FALSE(img.LoadIntoTexture(path, *wrongSize));
}

TEST(Bitmap8, SavedRowsAreUnpaddedBottomUpAndReadBack) {
    TempDir dir;
    std::vector<uint8_t> pixels(6 * 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    const std::wstring path = W(dir.Path() + "/map.bmp");
    ASSERT_TRUE(CBitmap8::SaveToPath(path, pixels.data(), 6, 2));
    const std::string file = dir.Read("map.bmp");
    // 62 bytes of headers (14 file, 40 info, 8 for two palette entries) plus 12 unpadded pixel
    // bytes and 2 trailing bytes.
    ASSERT_EQ(file.size(), 6u * 2 + 64);
    plat::BinaryReader r(file.data(), file.size());
    EXPECT_EQ(r.U16(), 0x4D42);
    // The stored file size is 74, so it leaves out the 2 trailing bytes.
    EXPECT_EQ(r.U32(), 6u * 2 + 62);
    r.Seek(46);
    // The colours-used field at offset 46 says 2 palette entries.
    EXPECT_EQ(r.U32(), 2u);
    r.Seek(58);
    // The second palette entry, at 54+4, is white.
    EXPECT_EQ(r.U32(), 0x00FFFFFFu);
    EXPECT_EQ(uint8_t(file[62]), 6); // bottom row (caller's row 1) first, 6 bytes long
    EXPECT_EQ(uint8_t(file[68]), 0);

    CBitmap8 bmp;
    ASSERT_TRUE(bmp.LoadFromPath(path));
    EXPECT_EQ(bmp.GetWidth(), 6);
    EXPECT_EQ(bmp.GetHeight(), 2);
    // Rows are kept as stored, bottom row first, with the trailing bytes included in the count.
    ASSERT_EQ(bmp.GetPixelBytes(), 14u); // the pixels and the two trailing zero bytes
    EXPECT_EQ(bmp.GetPixels()[0], 6);

    plat::fs::File f;
    ASSERT_TRUE(f.Open(path, plat::fs::File::Mode::Read));
    CBitmap8 viaFile;
    ASSERT_TRUE(viaFile.LoadFromFile(f, uint32_t(file.size())));
    // Reading from an open file with a given length yields the same bytes as loading from a path.
    EXPECT_EQ(viaFile.pixels, bmp.pixels);
}

TEST(Bitmap8, PaletteOfAnyLengthIsSkippedAndDamagedFilesRefused) {
    // Writes the 14-byte file header and the info header up to the compression field, fills with
    // 0xAA up to the pixel offset, then writes pixel bytes 1, 2, 3 and so on.
    auto make = [](uint32_t offset, int32_t w, int32_t h, size_t pixelBytes, uint16_t bits = 8,
                   uint32_t compression = 0, uint32_t headerSize = 40) {
        plat::BinaryWriter b;
        b.U16(0x4D42);
        b.U32(0);
        b.U32(0);
        b.U32(offset);
        b.U32(headerSize);
        b.I32(w);
        b.I32(h);
        b.U16(1);
        b.U16(bits);
        b.U32(compression);
        while (b.Size() < offset)
            b.U8(0xAA);
        for (size_t i = 0; i < pixelBytes; ++i)
            b.U8(uint8_t(i + 1));
        return b.Buffer();
    };
    CBitmap8 bmp;
    // 1078 is 14+40 plus 256 four-byte palette entries; the palette is skipped and pixels start at
    // that offset.
    auto palette = make(1078, 4, 2, 8); // 256-entry palette
    ASSERT_TRUE(bmp.Parse(palette.data(), palette.size()));
    ASSERT_EQ(bmp.pixels.size(), 8u);
    EXPECT_EQ(bmp.pixels[0], 1);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"shorter than 26 bytes", std::vector<uint8_t>(palette.begin(), palette.begin() + 25)},
        {"pixel offset past the end", make(62, 0, 0, 0)},
        {"too few pixels for the size", make(62, 4, 2, 7)},
        {"negative width", make(62, -4, 2, 8)},
        {"huge size", make(62, 0x7FFFFFFF, 0x7FFFFFFF, 8)},
        {"24 bits per pixel", make(54, 4, 2, 24, 24)},
        {"run-length compressed", make(1078, 4, 2, 8, 8, 1)},
        {"an old header", make(54, 4, 2, 8, 8, 0, 12)},
        {"the pixels inside the header", make(54, 4, 2, 8, 8, 0, 108)},
    };
    // Byte 10 is the low byte of the pixel offset, so 62 becomes 255, past the end of the 62-byte
    // file.
    cases[1].bytes[10] = 0xFF; // offset 255 in a 62-byte file
    for (const auto& c : cases) {
        EXPECT_FALSE(bmp.Parse(c.bytes.data(), c.bytes.size())) << c.what;
        // Each refusal sets a reason, and the 4x2 picture loaded above stays.
        EXPECT_FALSE(bmp.refusal.empty()) << c.what;
        EXPECT_EQ(bmp.pixels.size(), 8u) << c.what; // the good picture stays
        EXPECT_EQ(bmp.GetWidth(), 4) << c.what;
    }
    auto topDown = make(62, 4, -2, 8); // negative height: top-down rows
    // A negative height is accepted.
    EXPECT_TRUE(bmp.Parse(topDown.data(), topDown.size()));
    EXPECT_FALSE(bmp.LoadFromPath(L"/nonexistent/map.bmp"));
}

} // namespace
