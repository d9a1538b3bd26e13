/*
 * Builds small DDS, TGA, BMP and PNG files in memory with hand-written header writers and runs
 * them through the image readers, the DXT block coder, the format converters, the encoders and the
 * texture loaders. Expected texels are worked out from the bytes each test writes, so a reader
 * that mixes up channels, rows, levels or faces shows up as a wrong ARGB value. Damage is checked
 * three ways: every truncated prefix through ExpectTruncationsRefused, hand-made impossible
 * headers, and seeded random byte corruption. Texture tests go through RecordingDevice, whose
 * resource records and lock list expose the sizes, pool and levels created.
 */
#include "platform/image/Image.h"

#include "platform/Binary.h"
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace plat::image;
using plat::BinaryWriter;
using plat::gfx::Format;

namespace {

// ---- fixture writers

struct DdsSpec {
    // The defaults describe a 4 x 4 single-level file. pfFlags, fourCC, bits and the four channel
    // masks go into the pixel-format block as they stand, and caps2 goes into the second caps
    // word, which only the cube tests set.
    uint32_t width = 4, height = 4, mips = 1;
    uint32_t pfFlags = 0x4, fourCC = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
    uint32_t caps2 = 0;
};

// Writes the magic word and then the 124-byte header in its standard field order: size, flags,
// height, width, pitch, depth, mip count, eleven reserved words, the 32-byte pixel-format block
// and the caps words. The payload therefore starts 128 bytes into the file.
std::vector<uint8_t> MakeDds(const DdsSpec& s, const std::vector<uint8_t>& payload) {
    BinaryWriter w;
    w.U32(0x20534444);
    w.U32(124);
    // The mip-count flag is added only when there is more than one level.
    w.U32(0x1007 | (s.mips > 1 ? 0x20000 : 0));
    w.U32(s.height);
    w.U32(s.width);
    w.U32(0);
    w.U32(0);
    w.U32(s.mips);
    for (int i = 0; i < 11; ++i)
        w.U32(0);
    w.U32(32);
    w.U32(s.pfFlags);
    w.U32(s.fourCC);
    w.U32(s.bits);
    w.U32(s.r);
    w.U32(s.g);
    w.U32(s.b);
    w.U32(s.a);
    w.U32(0x1000);
    w.U32(s.caps2);
    w.U32(0);
    w.U32(0);
    w.U32(0);
    w.WriteBytes(payload.data(), payload.size());
    return w.Buffer();
}

// 32 bits, with masks that put red in bits 16 to 23 and alpha in the top byte, so each stored
// little-endian word is one A8R8G8B8 texel.
DdsSpec Argb32Spec(uint32_t w, uint32_t h, uint32_t mips) {
    DdsSpec s;
    s.width = w, s.height = h, s.mips = mips;
    s.pfFlags = 0x41, s.bits = 32, s.r = 0xFF0000, s.g = 0xFF00, s.b = 0xFF, s.a = 0xFF000000;
    return s;
}

// Appends count copies of c, low byte first, which in memory is blue, green, red, alpha.
void PutArgb(std::vector<uint8_t>& out, uint32_t c, size_t count) {
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k)
            out.push_back(uint8_t(c >> (8 * k)));
}

// A DXT1 block of one 5-6-5 colour everywhere.
void PutSolidDxt1(std::vector<uint8_t>& out, uint16_t c) {
    // The first end point is c, the second is zero and every index bit is zero, so each texel
    // takes the first end point whichever colour mode the end points select.
    const uint8_t block[8] = {uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), block, block + 8);
}

// Writes the 18-byte TGA header, then the map and the pixel data. The header has no image id, a
// colour map only when mapLength is non-zero, and map start and origin fields of 0.
std::vector<uint8_t> MakeTga(uint8_t type, uint8_t bpp, uint8_t descriptor, uint16_t w, uint16_t h,
                             const std::vector<uint8_t>& data, const std::vector<uint8_t>& map = {},
                             uint16_t mapLength = 0, uint8_t mapBits = 0) {
    BinaryWriter out;
    out.U8(0);
    out.U8(mapLength ? 1 : 0);
    out.U8(type);
    out.U16(0);
    out.U16(mapLength);
    out.U8(mapBits);
    out.U16(0);
    out.U16(0);
    out.U16(w);
    out.U16(h);
    out.U8(bpp);
    out.U8(descriptor);
    out.WriteBytes(map.data(), map.size());
    out.WriteBytes(data.data(), data.size());
    return out.Buffer();
}

std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, uint16_t bits, const std::vector<uint32_t>& palette,
                             const std::vector<uint8_t>& pixels) {
    BinaryWriter out;
    // The pixel bytes begin after the 14-byte file header, the 40-byte info header and four bytes
    // per palette entry.
    const uint32_t offset = 14 + 40 + uint32_t(palette.size()) * 4;
    out.U8('B');
    out.U8('M');
    out.U32(offset + uint32_t(pixels.size()));
    out.U32(0);
    out.U32(offset);
    out.U32(40);
    out.I32(w);
    out.I32(h);
    out.U16(1);
    out.U16(bits);
    // No compression. The palette size goes into the colours-used field, so the reader knows how
    // many entries exist.
    out.U32(0);
    out.U32(uint32_t(pixels.size()));
    out.U32(0);
    out.U32(0);
    out.U32(uint32_t(palette.size()));
    out.U32(0);
    for (uint32_t c : palette)
        out.U32(c);
    out.WriteBytes(pixels.data(), pixels.size());
    return out.Buffer();
}

// A PNG with its image data in one uncompressed deflate block.
std::vector<uint8_t> MakePng(uint32_t w, uint32_t h, uint8_t colorType, const std::vector<uint8_t>& rows) {
    // Bitwise CRC-32 as PNG chunks need. 0u - (c & 1) is all ones only when the low bit is set, so
    // the polynomial is XORed in only then.
    auto crc = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return ~c;
    };
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int s = 24; s >= 0; s -= 8)
            v.push_back(uint8_t(x >> s));
    };
    // Each chunk is a big-endian length, the four-letter type, the data and a CRC over type and
    // data.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(out, uint32_t(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, crc(body.data(), body.size()));
    };
    std::vector<uint8_t> ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    // Bit depth 8, then the colour type, then zero compression, filter and interlace methods.
    ihdr.insert(ihdr.end(), {8, colorType, 0, 0, 0});
    chunk("IHDR", ihdr);
    // A zlib header, then one final stored deflate block whose length and its one's complement are
    // written low byte first. With only two length bytes, rows must stay under 65536 bytes.
    std::vector<uint8_t> z = {0x78,
                              0x01,
                              0x01,
                              uint8_t(rows.size()),
                              uint8_t(rows.size() >> 8),
                              uint8_t(~rows.size()),
                              uint8_t(~rows.size() >> 8)};
    z.insert(z.end(), rows.begin(), rows.end());
    // Adler-32 of the uncompressed rows, appended big-endian to end the zlib stream.
    uint32_t a = 1, b = 0;
    for (uint8_t c : rows)
        a = (a + c) % 65521, b = (b + a) % 65521;
    be32(z, b << 16 | a);
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

// Every prefix of a valid file must be refused without reading outside it.
template <class Reader> void ExpectTruncationsRefused(const std::vector<uint8_t>& file, Reader read) {
    // Prefixes run from empty up to one byte short of the file, so the complete file itself is
    // never passed here.
    for (size_t n = 0; n < file.size(); ++n) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + n); // own allocation, so overreads are caught
        std::string error;
        EXPECT_FALSE(read(std::span<const uint8_t>(cut), error)) << "prefix " << n;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

TEST(Dxt, Dxt1FourColourAndOneBitAlphaBlocks) {
    // Red and blue, four-colour mode: indices 0, 1, 2, 3 on the first row.
    const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0b11100100, 0, 0, 0};
    // End points are read little-endian: 0xF800 (red), then 0x001F (blue). The first is larger, so
    // this is four-colour mode. The index byte 0b11100100 gives texels 0 to 3 the indices 0, 1, 2,
    // 3, two bits each from the low end. Index 2 is (2 * red + blue) / 3, which is 170 red and 85
    // blue.
    uint32_t px[16];
    DecodeDxtBlock(Format::Dxt1, four, px);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF0000FFu);
    EXPECT_EQ(px[2], 0xFFAA0055u); // two thirds red
    EXPECT_EQ(px[3], 0xFF5500AAu);
    EXPECT_EQ(px[4], 0xFFFF0000u);

    // The same colours in the other order: three colours and transparent black.
    const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0b11100100, 0, 0, 0};
    // Here 0x001F < 0xF800 selects the three-colour mode, in which index 2 is the mean of the end
    // points (255 / 2 rounded down to 127 per channel).
    DecodeDxtBlock(Format::Dxt1, three, px);
    EXPECT_EQ(px[0], 0xFF0000FFu);
    EXPECT_EQ(px[1], 0xFFFF0000u);
    EXPECT_EQ(px[2], 0xFF7F007Fu); // the mean
    EXPECT_EQ(px[3], 0x00000000u);
}

TEST(Dxt, Dxt3ExplicitAndDxt5InterpolatedAlpha) {
    // The first eight bytes hold sixteen 4-bit alphas, low nibble first. 0x8F gives texel 0 alpha
    // 15 (255) and texel 1 alpha 8. 0xF0 in byte 7 gives texel 14 alpha 0 and texel 15 alpha 15.
    // The colour index byte gives texel 0 index 0 and texel 1 index 3, which is (blue + 2 * red) /
    // 3 = 0xAA0055.
    uint8_t dxt3[16] = {0x8F, 0x00, 0, 0, 0, 0, 0, 0xF0,
                        // colour block with c0 < c1: still four colours in DXT3
                        0x1F, 0x00, 0x00, 0xF8, 0b00001100, 0, 0, 0};
    uint32_t px[16];
    DecodeDxtBlock(Format::Dxt3, dxt3, px);
    EXPECT_EQ(px[0], 0xFF0000FFu);
    EXPECT_EQ(px[1], 0x88AA0055u); // alpha 8 -> 136; index 3 is a colour, not transparent
    EXPECT_EQ(px[15] >> 24, 0xFFu);
    EXPECT_EQ(px[14] >> 24, 0u);

    // Eight-value mode: indices 0, 1, 2, 7 on the first texels.
    uint8_t dxt5[16] = {255, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // The alpha end points are 255 then 0, and the first is larger, so there are eight values.
    // Indices are 3 bits each, packed from the low end into the six bytes after the end points.
    // Index 2 is (6 * 255) / 7 = 218 and index 7 is 255 / 7 = 36. The colour half has equal white
    // end points and zero indices, so the colour stays white.
    const uint64_t idx = 0 | 1 << 3 | 2 << 6 | 7 << 9;
    for (int i = 0; i < 6; ++i)
        dxt5[2 + i] = uint8_t(idx >> (8 * i));
    DecodeDxtBlock(Format::Dxt5, dxt5, px);
    EXPECT_EQ(px[0] >> 24, 255u);
    EXPECT_EQ(px[1] >> 24, 0u);
    EXPECT_EQ(px[2] >> 24, 218u);
    EXPECT_EQ(px[3] >> 24, 36u);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFFFFFFu);
    // Six-value mode has 0 and 255 at indices 6 and 7.
    dxt5[0] = 0, dxt5[1] = 255;
    // With 0 before 255 there are four interpolated values plus the fixed 0 and 255. Index 2 is (4
    // * 0 + 255) / 5 = 51.
    const uint64_t idx6 = 6 | 7 << 3 | 2 << 6;
    for (int i = 0; i < 6; ++i)
        dxt5[2 + i] = uint8_t(idx6 >> (8 * i));
    DecodeDxtBlock(Format::Dxt5, dxt5, px);
    EXPECT_EQ(px[0] >> 24, 0u);
    EXPECT_EQ(px[1] >> 24, 255u);
    EXPECT_EQ(px[2] >> 24, 51u);
}

TEST(Dxt, Dxt3ReencodeKeepsFourBitAlphaAndColours) {
    uint32_t in[16];
    // Alphas 0, 17, 34 up to 255 are exact 4-bit values, and pure red and pure green survive 5-6-5
    // quantisation, so the round trip must be lossless.
    for (int i = 0; i < 16; ++i)
        in[i] = uint32_t(i * 17) << 24 | (i < 8 ? 0xFF0000 : 0x00FF00);
    uint8_t block[16];
    EncodeDxtBlock(Format::Dxt3, in, block);
    uint32_t out[16];
    DecodeDxtBlock(Format::Dxt3, block, out);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out[i] >> 24, in[i] >> 24) << i;
        EXPECT_EQ(out[i] & 0xFFFFFF, in[i] & 0xFFFFFF) << i; // two colours are the end points
    }
}

TEST(Convert, SixteenBitFormatsRoundTripTheirRepresentableValues) {
    // Alphas 0x80 and 0x7F sit on either side of the halfway point. A4R4G4B4 keeps them as nibbles
    // 8 and 7 (0x88, 0x77), A1R5G5B5 turns them into 1 and 0, and formats without alpha read back
    // opaque. Each colour channel is 0 or 0xFF, which every format holds exactly.
    const uint32_t px[4] = {0xFF00FF00, 0x80FF0000, 0x7F0000FF, 0x00FFFFFF};
    struct Case {
        Format f;
        uint32_t expect[4];
    } cases[] = {
        {Format::A4R4G4B4, {0xFF00FF00, 0x88FF0000, 0x770000FF, 0x00FFFFFF}},
        {Format::A1R5G5B5, {0xFF00FF00, 0xFFFF0000, 0x000000FF, 0x00FFFFFF}},
        {Format::R5G6B5, {0xFF00FF00, 0xFFFF0000, 0xFF0000FF, 0xFFFFFFFF}},
        {Format::X8R8G8B8, {0xFF00FF00, 0xFFFF0000, 0xFF0000FF, 0xFFFFFFFF}},
        {Format::A8R8G8B8, {0xFF00FF00, 0x80FF0000, 0x7F0000FF, 0x00FFFFFF}},
    };
    for (const auto& c : cases) {
        Level l;
        ASSERT_TRUE(FromArgb(px, 2, 2, c.f, l));
        // The byte count must equal LevelSize for 2 x 2 texels of each format.
        EXPECT_EQ(l.bytes.size(), plat::gfx::LevelSize(c.f, 2, 2));
        const auto back = ToArgb(l);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(back[i], c.expect[i]) << int(c.f) << " texel " << i;
    }
}

// ---------------------------------------------------------------------------------------------------------

TEST(Dds, MipLevelsLandAtTheirSizes) {
    std::vector<uint8_t> payload;
    const uint32_t colors[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    // Texel counts per level are 8 x 4, 4 x 2, 2 x 1 and 1 x 1. The conditional keeps the last
    // height at 1, where 4 >> 3 is 0.
    for (uint32_t l = 0; l < 4; ++l)
        PutArgb(payload, colors[l], size_t(8 >> l) * (4 >> l ? 4 >> l : 1));
    Image img;
    std::string error;
    ASSERT_TRUE(ReadDds(MakeDds(Argb32Spec(8, 4, 4), payload), img, &error)) << error;
    EXPECT_FALSE(img.cube);
    ASSERT_EQ(img.levelCount, 4u);
    EXPECT_EQ(img.GetFormat(), Format::A8R8G8B8);
    const uint32_t sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (uint32_t l = 0; l < 4; ++l) {
        EXPECT_EQ(img.At(0, l).width, sizes[l][0]);
        EXPECT_EQ(img.At(0, l).height, sizes[l][1]);
        EXPECT_EQ(img.At(0, l).Argb(0, 0), colors[l]) << l;
    }
}

TEST(Dds, CubeFacesInOrderAndPartialCubes) {
    DdsSpec s;
    s.width = s.height = 8;
    s.mips = 2;
    // The enum value of Format::Dxt1 serves as the fourCC code.
    s.fourCC = uint32_t(Format::Dxt1);
    s.caps2 = 0x200 | 0xFC00;
    const uint16_t faceColor[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF};
    // The payload runs face by face, each 8 x 8 level followed by its 4 x 4 level. The second
    // level inverts the 5-6-5 bits, so a mix-up between levels shows.
    std::vector<uint8_t> payload;
    for (int f = 0; f < 6; ++f) {
        for (int b = 0; b < 4; ++b)
            PutSolidDxt1(payload, faceColor[f]);                // 8 x 8: 4 blocks
        PutSolidDxt1(payload, uint16_t(faceColor[f] ^ 0xFFFF)); // 4 x 4: 1 block
    }
    Image img;
    ASSERT_TRUE(ReadDds(MakeDds(s, payload), img));
    ASSERT_TRUE(img.cube);
    // Levels are stored face-major, 6 faces times 2 levels, and At(face, level) finds them.
    ASSERT_EQ(img.levels.size(), 12u);
    EXPECT_EQ(ToArgb(img.At(3, 0))[63], 0xFFFFFF00u); // negative Y: yellow
    EXPECT_EQ(ToArgb(img.At(3, 1))[0], 0xFF0000FFu);  // its second level
    EXPECT_EQ(ToArgb(img.At(5, 0))[0], 0xFF00FFFFu);

    // Only +X and -Z stored: the others are black.
    s.caps2 = 0x200 | 0x400 | 0x8000;
    payload.clear();
    // Two stored faces of two levels, five blocks per face. Reading into the same img replaces the
    // previous cube.
    for (int f = 0; f < 2; ++f) {
        for (int b = 0; b < 4; ++b)
            PutSolidDxt1(payload, 0xF800);
        PutSolidDxt1(payload, 0xF800);
    }
    ASSERT_TRUE(ReadDds(MakeDds(s, payload), img));
    EXPECT_EQ(ToArgb(img.At(0, 0))[0], 0xFFFF0000u);
    // Missing faces read as opaque black, not transparent.
    EXPECT_EQ(ToArgb(img.At(2, 0))[0], 0xFF000000u);
    EXPECT_EQ(ToArgb(img.At(5, 1))[0], 0xFFFF0000u);
}

TEST(Dds, DamagedFilesAreRefused) {
    std::vector<uint8_t> payload;
    // 21 texels: 16 + 4 + 1 for the 4 x 4, 2 x 2 and 1 x 1 levels.
    PutArgb(payload, 0xFF112233, 16 + 4 + 1);
    const auto good = MakeDds(Argb32Spec(4, 4, 3), payload);
    Image img;
    ASSERT_TRUE(ReadDds(good, img));
    ExpectTruncationsRefused(good, [](std::span<const uint8_t> b, std::string& e) {
        Image i;
        return ReadDds(b, i, &e);
    });

    // Each damaged spec reuses that payload and must fail with a non-empty reason.
    auto bad = [&](DdsSpec s) {
        Image i;
        std::string e;
        const bool ok = ReadDds(MakeDds(s, payload), i, &e);
        EXPECT_FALSE(e.empty());
        return ok;
    };
    // A width near the top of 32 bits against 84 bytes of payload.
    DdsSpec huge = Argb32Spec(0x7FFFFFFF, 4, 1);
    EXPECT_FALSE(bad(huge));
    EXPECT_FALSE(bad(Argb32Spec(4, 4, 9))); // more levels than 4 x 4 has
    DdsSpec unknown;
    unknown.fourCC = 0x31495441; // an unsupported code
    EXPECT_FALSE(bad(unknown));
    // A partial cube map claiming huge faces while storing almost nothing.
    DdsSpec partial;
    // One 16384 x 16384 DXT1 face needs 4096 x 4096 blocks of 8 bytes, 128 MiB, against the 84
    // bytes present.
    partial.width = partial.height = 16384;
    partial.fourCC = uint32_t(Format::Dxt1);
    partial.caps2 = 0x200 | 0x400;
    EXPECT_FALSE(bad(partial));
    partial.caps2 = 0x200; // a cube without faces
    EXPECT_FALSE(bad(partial));
    img.levelCount = 77; // untouched by a refused read
    // A 100-byte prefix ends inside the 128-byte header.
    EXPECT_FALSE(ReadDds(std::span<const uint8_t>(good.data(), 100), img));
    EXPECT_EQ(img.levelCount, 77u);
}

// ---------------------------------------------------------------------------------------------------------

TEST(Tga, OriginsPlaceTheFirstStoredPixel) {
    // Stored order: red, green / blue, white (24-bit BGR).
    const std::vector<uint8_t> data = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    // Only the 0x10 and 0x20 descriptor bits vary. Each expected colour is a stored pixel moved by
    // those flips. For 0x10, the first stored row (red, green) goes to the bottom reversed,
    // leaving green bottom-left.
    struct Case {
        uint8_t descriptor;
        uint32_t topLeft, topRight, bottomLeft;
    } cases[] = {
        {0x00, 0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000}, // bottom-up: the first row is the bottom one
        {0x20, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, // top-down
        {0x10, 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00}, // bottom-up, right to left
        {0x30, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF}, // top-down, right to left
    };
    for (const auto& c : cases) {
        Level l;
        std::string error;
        ASSERT_TRUE(ReadTga(MakeTga(2, 24, c.descriptor, 2, 2, data), l, &error)) << error;
        // 24-bit pixels carry no alpha, so the level is X8R8G8B8.
        EXPECT_EQ(l.format, Format::X8R8G8B8);
        EXPECT_EQ(l.Argb(0, 0), c.topLeft) << int(c.descriptor);
        EXPECT_EQ(l.Argb(1, 0), c.topRight) << int(c.descriptor);
        EXPECT_EQ(l.Argb(0, 1), c.bottomLeft) << int(c.descriptor);
    }
}

TEST(Tga, RunLengthColourMappedAndAlphaRules) {
    // RLE 32-bit, top-down: a run of 3 half-transparent red, then one raw opaque blue.
    const std::vector<uint8_t> rle = {0x82, 0, 0, 255, 128, 0x00, 255, 0, 0, 255};
    // Header 0x82 has the run bit set and a count of 2 + 1, and 0x00 is a raw packet of one pixel.
    // Pixels are BGRA, so 0, 0, 255, 128 is red at alpha 128. Descriptor 0x28 is top-down with 8
    // alpha bits.
    Level l;
    ASSERT_TRUE(ReadTga(MakeTga(10, 32, 0x28, 2, 2, rle), l));
    EXPECT_EQ(l.format, Format::A8R8G8B8);
    EXPECT_EQ(l.Argb(1, 0), 0x80FF0000u);
    EXPECT_EQ(l.Argb(0, 1), 0x80FF0000u);
    EXPECT_EQ(l.Argb(1, 1), 0xFF0000FFu);
    // A run that would pass the end of the picture is damage.
    const std::vector<uint8_t> overrun = {0x84, 0, 0, 255, 128};
    // 0x84 asks for 5 copies, but the 2 x 2 picture holds 4.
    EXPECT_FALSE(ReadTga(MakeTga(10, 32, 0x28, 2, 2, overrun), l));

    // Colour-mapped, 8-bit indices into a 24-bit map starting at 0.
    const std::vector<uint8_t> map = {255, 0, 0, 0, 0, 255};
    // Map entries are BGR, so entry 0 is blue and entry 1 is red, and indices 1, 0 give red then
    // blue.
    ASSERT_TRUE(ReadTga(MakeTga(1, 8, 0x20, 2, 1, {1, 0}, map, 2, 24), l));
    EXPECT_EQ(l.Argb(0, 0), 0xFFFF0000u);
    EXPECT_EQ(l.Argb(1, 0), 0xFF0000FFu);
    EXPECT_FALSE(ReadTga(MakeTga(1, 8, 0x20, 2, 1, {2, 0}, map, 2, 24), l)); // index outside the map

    // 32-bit with no alpha bits declared and all alpha zero: opaque. With 8 alpha bits: kept.
    const std::vector<uint8_t> zeroAlpha = {10, 20, 30, 0, 40, 50, 60, 0};
    // Bytes 10, 20, 30 are blue, green, red, giving 0x1E140A.
    ASSERT_TRUE(ReadTga(MakeTga(2, 32, 0x20, 2, 1, zeroAlpha), l));
    EXPECT_EQ(l.Argb(0, 0), 0xFF1E140Au);
    ASSERT_TRUE(ReadTga(MakeTga(2, 32, 0x28, 2, 1, zeroAlpha), l));
    EXPECT_EQ(l.Argb(0, 0), 0x001E140Au);

    // 16-bit with an alpha bit.
    const std::vector<uint8_t> sixteen = {0x00, 0xFC, 0x1F, 0x00};
    // Little-endian 0xFC00 has the top (alpha) bit and all five red bits set. 0x001F has alpha
    // clear and full blue.
    ASSERT_TRUE(ReadTga(MakeTga(2, 16, 0x21, 2, 1, sixteen), l));
    EXPECT_EQ(l.Argb(0, 0), 0xFFFF0000u);
    EXPECT_EQ(l.Argb(1, 0), 0x000000FFu);
}

TEST(Tga, DamagedFilesAreRefused) {
    // Image type 10 with one run packet, 0x85, fills the 3 x 2 picture with six copies of one
    // pixel, so its truncations cut inside a run. The second file is uncompressed 32-bit, 3 x 3 x
    // 4 = 36 bytes.
    const auto good = MakeTga(10, 24, 0, 3, 2, {0x85, 1, 2, 3});
    Level l;
    ASSERT_TRUE(ReadTga(good, l));
    ExpectTruncationsRefused(good, [](std::span<const uint8_t> b, std::string& e) {
        Level x;
        return ReadTga(b, x, &e);
    });
    const auto plain = MakeTga(2, 32, 0x28, 3, 3, std::vector<uint8_t>(36, 7));
    ExpectTruncationsRefused(plain, [](std::span<const uint8_t> b, std::string& e) {
        Level x;
        return ReadTga(b, x, &e);
    });
    // A zero width is refused, and so is image type 5 with one pixel.
    EXPECT_FALSE(ReadTga(MakeTga(2, 24, 0, 0, 5, {}), l));
    EXPECT_FALSE(ReadTga(MakeTga(5, 24, 0, 1, 1, {1, 2, 3}), l));
}

// ---------------------------------------------------------------------------------------------------------

TEST(Bmp, ReadsPalettedTrueColourAndTopDownFiles) {
    // 8-bit, 3 x 2, bottom-up, rows padded to 4 bytes.
    const std::vector<uint32_t> palette = {0x00FF0000, 0x0000FF00, 0x000000FF};
    // Palette words 0x00RRGGBB are written little-endian, so each is stored as blue, green, red,
    // zero, and the zero fourth byte still reads opaque. Rows hold three indices and one pad byte,
    // bottom row first.
    const std::vector<uint8_t> rows8 = {2, 2, 2, 0, /* top row: */ 0, 1, 2, 0};
    Level l;
    std::string error;
    ASSERT_TRUE(ReadBmp(MakeBmp(3, 2, 8, palette, rows8), l, &error)) << error;
    EXPECT_EQ(l.Argb(0, 0), 0xFFFF0000u);
    EXPECT_EQ(l.Argb(1, 0), 0xFF00FF00u);
    EXPECT_EQ(l.Argb(2, 1), 0xFF0000FFu);
    EXPECT_FALSE(ReadBmp(MakeBmp(3, 2, 8, palette, {3, 0, 0, 0, 0, 0, 0, 0}), l)); // index 3 has no entry

    // 24-bit, 2 x 2, bottom-up, 2 padding bytes per row.
    const std::vector<uint8_t> rows24 = {255,          0, 0,   0,   255, 0,   0, 0,
                                         /* top: */ 0, 0, 255, 255, 255, 255, 0, 0};
    // Each row is 2 x 3 bytes plus 2 pad bytes. The bottom row, stored first, is blue and green,
    // and the top row is red and white.
    ASSERT_TRUE(ReadBmp(MakeBmp(2, 2, 24, {}, rows24), l));
    EXPECT_EQ(l.format, Format::X8R8G8B8);
    EXPECT_EQ(l.Argb(0, 0), 0xFFFF0000u);
    EXPECT_EQ(l.Argb(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(l.Argb(0, 1), 0xFF0000FFu);

    // 32-bit top-down: the fourth byte is not alpha.
    const std::vector<uint8_t> rows32 = {1, 2, 3, 0, 4, 5, 6, 0};
    // A negative height marks top-down rows. Bytes 1, 2, 3 are blue, green, red, giving 0x030201.
    ASSERT_TRUE(ReadBmp(MakeBmp(1, -2, 32, {}, rows32), l));
    EXPECT_EQ(l.Argb(0, 0), 0xFF030201u);
    EXPECT_EQ(l.Argb(0, 1), 0xFF060504u);
}

TEST(Bmp, WriterRoundTripsAndDamageIsRefused) {
    Level src = Level::MakeArgb(5, 3);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            src.SetArgb(x, y, 0xFF000000u | (x * 40) << 16 | (y * 80) << 8 | 7);
    for (bool alpha : {false, true}) {
        const auto file = EncodeBmp(src, alpha);
        Level back;
        ASSERT_TRUE(ReadBmp(file, back));
        ASSERT_EQ(back.width, 5u);
        ASSERT_EQ(back.height, 3u);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 5; ++x)
                EXPECT_EQ(back.Argb(x, y), src.Argb(x, y));
        ExpectTruncationsRefused(file, [](std::span<const uint8_t> b, std::string& e) {
            Level x;
            return ReadBmp(b, x, &e);
        });
    }
    Level l;
    // A width of 0x7FFFFFFF with four bytes of pixels must be refused.
    EXPECT_FALSE(ReadBmp(MakeBmp(0x7FFFFFFF, 1, 24, {}, {0, 0, 0, 0}), l));
}

TEST(Jpeg, WriterOutputDecodesToTheSamePicture) {
    // A smooth picture survives the lossy coding within a few steps per channel; alpha is dropped.
    Level src = Level::MakeArgb(32, 16);
    // Alpha is 0x80 on every texel. Red rises 8 per column to 248, green rises 16 per row to 240,
    // and blue stays at 0x40.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            src.SetArgb(x, y, 0x80000000u | (x * 8) << 16 | (y * 16) << 8 | 0x40);
    const auto file = EncodeJpeg(src, 95);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(DetectFileType(file), FileType::Jpeg);
    Level back;
    std::string error;
    ASSERT_TRUE(ReadPngOrJpeg(file, back, &error)) << error;
    ASSERT_EQ(back.width, 32u);
    ASSERT_EQ(back.height, 16u);
    EXPECT_EQ(back.format, Format::X8R8G8B8);
    int worst = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            for (int shift : {0, 8, 16}) {
                const int a = int(back.Argb(x, y) >> shift & 0xFF), b = int(src.Argb(x, y) >> shift & 0xFF);
                worst = std::max(worst, std::abs(a - b));
            }
    // 12 is the worst per-channel difference allowed at quality 95.
    EXPECT_LE(worst, 12);
    // Other source formats are converted first; nothing decodable gives no file.
    Level small;
    // Pure green in R5G6B5 converts back to full green before encoding, so the checks only have to
    // allow for JPEG loss.
    ASSERT_TRUE(FromArgb(std::vector<uint32_t>(4, 0xFF00FF00u).data(), 2, 2, Format::R5G6B5, small));
    ASSERT_TRUE(ReadPngOrJpeg(EncodeJpeg(small), back));
    EXPECT_GT(back.Argb(0, 0) >> 8 & 0xFF, 0xF0u);
    EXPECT_LT(back.Argb(0, 0) >> 16 & 0xFF, 0x10u);
    EXPECT_TRUE(EncodeJpeg(Level{}).empty());
}

TEST(Jpeg, DamagedFilesAndImpossibleSizesAreRefused) {
    Level src = Level::MakeArgb(8, 8);
    const auto file = EncodeJpeg(src, 90);
    ASSERT_FALSE(file.empty());
    // Cut anywhere, even just before the end marker, the picture is refused rather than padded out.
    ExpectTruncationsRefused(file, [](std::span<const uint8_t> b, std::string& e) {
        Level x;
        return ReadPngOrJpeg(b, x, &e);
    });
    // A frame header claiming 8192 x 8192 pixels in a file of a few hundred bytes.
    std::vector<uint8_t> huge = file;
    // Searches for the baseline frame marker FF C0. After it come a two-byte length and the
    // precision byte, then the height at +5 and the width at +7, both big-endian. Writing 0x20,
    // 0x00 into each makes 8192. The loop bound keeps sof + 8 inside the buffer.
    size_t sof = 2;
    while (sof + 8 < huge.size() && !(huge[sof] == 0xFF && huge[sof + 1] == 0xC0))
        ++sof;
    ASSERT_LT(sof + 8, huge.size());
    huge[sof + 5] = huge[sof + 7] = 0x20;
    huge[sof + 6] = huge[sof + 8] = 0x00;
    Level l;
    std::string error;
    EXPECT_FALSE(ReadPngOrJpeg(huge, l, &error));
    EXPECT_EQ(error, "picture size is impossible");
    // A Huffman table with more symbols than a table holds (once read out of bounds by a decoder).
    std::vector<uint8_t> table = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
    table.insert(table.end(), 16, 0xFF);
    EXPECT_FALSE(ReadPngOrJpeg(table, l, &error));
    // rfind from position 0 can only match at the start, so this checks that the message begins
    // with that text.
    EXPECT_EQ(error.rfind("picture cannot be decoded: ", 0), 0u) << error;
    // A PNG claiming 16384 x 16384 pixels in one tiny deflate block.
    EXPECT_FALSE(ReadPngOrJpeg(MakePng(16384, 16384, 6, {0, 1, 2, 3, 4}), l, &error));
    // Colour type 6 at 8 bits is four bytes per pixel, 1 GiB for 16384 x 16384, against five bytes
    // of rows.
    EXPECT_EQ(error, "picture size is impossible");
}

TEST(Dds, WriterRoundTripsChainsAndCubesAsA8R8G8B8) {
    // Three levels, 8 x 4, 4 x 2 and 2 x 1, with alpha 0, 0x40 and 0x80 by level and x, y and the
    // level number in the colour bytes, so any misplaced level or texel changes the bytes.
    Image img;
    img.levelCount = 3;
    for (uint32_t l = 0; l < 3; ++l) {
        Level lv = Level::MakeArgb(8 >> l, 4 >> l);
        for (uint32_t y = 0; y < lv.height; ++y)
            for (uint32_t x = 0; x < lv.width; ++x)
                lv.SetArgb(x, y, (l * 0x40u) << 24 | x << 16 | y << 8 | l);
        img.levels.push_back(lv);
    }
    Image back;
    std::string error;
    ASSERT_TRUE(ReadDds(EncodeDds(img), back, &error)) << error;
    ASSERT_EQ(back.levelCount, 3u);
    EXPECT_FALSE(back.cube);
    EXPECT_EQ(back.GetFormat(), Format::A8R8G8B8);
    for (uint32_t l = 0; l < 3; ++l)
        EXPECT_EQ(back.levels[l].bytes, img.levels[l].bytes) << "level " << l;

    // Six faces, one level each, from a 16-bit format: written as 32-bit in face order.
    Image cube;
    cube.cube = true;
    cube.levelCount = 1;
    for (uint32_t face = 0; face < 6; ++face) {
        const std::vector<uint32_t> texels(16, 0xFF000000u | (face * 0x30u) << 16);
        Level lv;
        ASSERT_TRUE(FromArgb(texels.data(), 4, 4, Format::A8R8G8B8, lv));
        cube.levels.push_back(lv);
    }
    // Face 5 is replaced with a white R5G6B5 level, which must come back as opaque white after the
    // 32-bit write.
    cube.levels[5] = Level{};
    ASSERT_TRUE(
        FromArgb(std::vector<uint32_t>(16, 0xFFFFFFFFu).data(), 4, 4, Format::R5G6B5, cube.levels[5]));
    ASSERT_TRUE(ReadDds(EncodeDds(cube), back, &error)) << error;
    ASSERT_TRUE(back.cube);
    ASSERT_EQ(back.levels.size(), 6u);
    for (uint32_t face = 0; face < 5; ++face)
        EXPECT_EQ(back.At(face, 0).Argb(1, 1), 0xFF000000u | (face * 0x30u) << 16);
    EXPECT_EQ(back.At(5, 0).Argb(3, 3), 0xFFFFFFFFu);

    // Levels that do not halve, non-square cube faces and empty images give no file.
    img.levels[1] = Level::MakeArgb(3, 2);
    EXPECT_TRUE(EncodeDds(img).empty());
    cube.levels.assign(6, Level::MakeArgb(4, 2));
    EXPECT_TRUE(EncodeDds(cube).empty());
    EXPECT_TRUE(EncodeDds(Image{}).empty());
}

TEST(ImageFiles, PngDecodesIntoDeviceTexelOrder) {
    // 2 x 1, RGBA: opaque red, half-transparent blue. Each row starts with filter byte 0.
    const auto file = MakePng(2, 1, 6, {0, 255, 0, 0, 255, 0, 0, 255, 128});
    Image img;
    std::string error;
    ASSERT_TRUE(ReadImage(file, img, &error)) << error;
    EXPECT_EQ(img.source, FileType::Png);
    EXPECT_EQ(img.GetFormat(), Format::A8R8G8B8);
    EXPECT_EQ(img.At(0, 0).Argb(0, 0), 0xFFFF0000u);
    EXPECT_EQ(img.At(0, 0).Argb(1, 0), 0x800000FFu);
    // RGB without alpha reads as X8R8G8B8.
    ASSERT_TRUE(ReadImage(MakePng(1, 1, 2, {0, 1, 2, 3}), img, &error)) << error;
    EXPECT_EQ(img.GetFormat(), Format::X8R8G8B8);
    EXPECT_EQ(img.At(0, 0).Argb(0, 0), 0xFF010203u);
    // Cut anywhere before the end marker (without which the picture is still whole), it is refused.
    ExpectTruncationsRefused({file.begin(), file.end() - 12}, [](std::span<const uint8_t> b, std::string& e) {
        Level x;
        return ReadPngOrJpeg(b, x, &e);
    });
}

TEST(ImageFiles, FileTypesAreRecognisedByContent) {
    // Detection looks only at content: a DDS header with no payload still counts as DDS.
    EXPECT_EQ(DetectFileType(MakeDds(DdsSpec{}, {})), FileType::Dds);
    EXPECT_EQ(DetectFileType(MakeBmp(1, 1, 24, {}, {0, 0, 0, 0})), FileType::Bmp);
    EXPECT_EQ(DetectFileType(MakeTga(2, 24, 0, 1, 1, {1, 2, 3})), FileType::Tga);
    const uint8_t png[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    EXPECT_EQ(DetectFileType(png), FileType::Png);
    // Five letters followed by zero bytes.
    const uint8_t text[20] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(DetectFileType(text), FileType::Unknown);
    Image img;
    std::string error;
    EXPECT_FALSE(ReadImage(text, img, &error));
    EXPECT_FALSE(ReadImage(png, img, &error)); // a signature alone is no picture
    EXPECT_FALSE(error.empty());
}

// ---------------------------------------------------------------------------------------------------------

TEST(Processing, PaddingPutsThePictureTopLeftOnTransparentBlack) {
    // 3 x 5 rounds up to 4 x 8. The X8R8G8B8 input becomes A8R8G8B8 so the added texels can have
    // zero alpha.
    Level l = Level::MakeArgb(3, 5, 0xFF808080);
    l.format = Format::X8R8G8B8;
    const Level p = PadToPowerOfTwo(l);
    EXPECT_EQ(p.width, 4u);
    EXPECT_EQ(p.height, 8u);
    EXPECT_EQ(p.format, Format::A8R8G8B8);
    EXPECT_EQ(p.Argb(2, 4), 0xFF808080u);
    EXPECT_EQ(p.Argb(3, 0), 0u);
    EXPECT_EQ(p.Argb(0, 5), 0u);
    EXPECT_EQ(NextPowerOfTwo(1024), 1024u);
    EXPECT_EQ(NextPowerOfTwo(46), 64u);
    // Already a power of two: unchanged.
    EXPECT_EQ(PadToPowerOfTwo(Level::MakeArgb(8, 2, 5)).width, 8u);
}

TEST(Processing, ColourKeyMatchesAllFourChannels) {
    Level l = Level::MakeArgb(3, 1);
    // Only texel 0 equals the key in all four channels. Texel 1 differs in alpha and texel 2 in
    // blue by one.
    l.SetArgb(0, 0, 0xFF000000);
    l.SetArgb(1, 0, 0x00000000);
    l.SetArgb(2, 0, 0xFF000001);
    ApplyColorKey(l, 0xFF000000);
    EXPECT_EQ(l.Argb(0, 0), 0u);
    EXPECT_EQ(l.Argb(2, 0), 0xFF000001u);
    // X8R8G8B8 texels count as opaque whatever their stored fourth byte.
    Level x = Level::MakeArgb(1, 1, 0x00000000);
    x.format = Format::X8R8G8B8;
    // The stored zero fourth byte is taken as 0xFF, so the texel matches the opaque-black key and
    // is cleared. The level switches to A8R8G8B8 to hold the zero alpha.
    ApplyColorKey(x, 0xFF000000);
    EXPECT_EQ(x.format, Format::A8R8G8B8);
    EXPECT_EQ(x.Argb(0, 0), 0u);
}

TEST(Processing, BoxFilteredMipLevels) {
    Level l = Level::MakeArgb(2, 2);
    l.SetArgb(0, 0, 0xFF000000);
    l.SetArgb(1, 0, 0xFF0000FF);
    l.SetArgb(0, 1, 0x00FF0000);
    l.SetArgb(1, 1, 0x0000FF00);
    // Each output texel averages a 2 x 2 block per channel. Alpha (255 + 255 + 0 + 0) / 4 = 127.5
    // gives 0x80, and red, green and blue at 255 / 4 = 63.75 give 0x40, so results round to
    // nearest with halves going up.
    const Level m = BoxDownsample(l);
    EXPECT_EQ(m.width, 1u);
    EXPECT_EQ(m.Argb(0, 0), 0x80404040u);
    // A level one texel high keeps height 1 and halves only its width. Equal texels average to
    // themselves.
    const Level thin = BoxDownsample(Level::MakeArgb(4, 1, 0x10203040));
    EXPECT_EQ(thin.width, 2u);
    EXPECT_EQ(thin.height, 1u);
    EXPECT_EQ(thin.Argb(1, 0), 0x10203040u);
}

TEST(Processing, NormalMapFromHeights) {
    Level flat = Level::MakeArgb(4, 4, 0xFF808080);
    // Flat heights give the normal (0, 0, 1), encoded as 0x80, 0x80, 0xFF in red, green, blue.
    const Level n = ComputeNormalMap(flat, 0, 1.0f);
    EXPECT_EQ(n.Argb(1, 1), 0xFF8080FFu);
    // Heights rising to the right tilt the normal to -x.
    Level ramp = Level::MakeArgb(8, 1);
    for (uint32_t x = 0; x < 8; ++x)
        ramp.SetArgb(x, 0, 0xFF000000u | (x * 30) << 16);
    const Level r = ComputeNormalMap(ramp, 0, 4.0f);
    const uint32_t c = r.Argb(3, 0);
    EXPECT_LT(c >> 16 & 0xFF, 0x80u);
    EXPECT_EQ(c >> 8 & 0xFF, 0x80u);
}

// ---------------------------------------------------------------------------------------------------------

TEST(TextureCreation, TgaBecomesPaddedDxt3WithAFullChain) {
    plat::gfx::RecordingDevice dev;
    std::vector<uint8_t> data;
    // TGA pixels are BGRA, so 0, 0, 255, 255 is opaque red.
    for (int i = 0; i < 15; ++i)
        data.insert(data.end(), {0, 0, 255, 255}); // opaque red, 3 x 5
    TextureLoadOptions opt;
    opt.format = Format::Dxt3;
    std::shared_ptr<plat::gfx::Texture> tex;
    ImageInfo info;
    std::string error;
    ASSERT_EQ(CreateTextureFromMemory(dev, MakeTga(2, 32, 0x28, 3, 5, data), opt, tex, &error, &info), D3D_OK)
        << error;
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.type, FileType::Tga);
    EXPECT_EQ(tex->GetFormat(), Format::Dxt3);
    EXPECT_EQ(tex->GetLevelCount(), 4u); // 4x8, 2x4, 1x2, 1x1
    const auto* rec = dev.FindResource(tex->Id());
    ASSERT_NE(rec, nullptr);
    // The device resource has the padded 4 x 8 size, while info keeps the file's width of 3.
    EXPECT_EQ(rec->width, 4u);
    EXPECT_EQ(rec->height, 8u);
    EXPECT_EQ(rec->pool, plat::gfx::Pool::Managed);
    // Four locks, as many as there are levels.
    EXPECT_EQ(dev.Locks().size(), 4u);

    Level top;
    ASSERT_EQ(ReadTextureLevel(*tex, 0, top), D3D_OK);
    const auto px = ToArgb(top);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[4 * 4 + 2], 0xFFFF0000u); // (2, 4): the picture's last texel
    EXPECT_EQ(px[3] >> 24, 0u);            // padding is transparent
    EXPECT_EQ(px[7 * 4] >> 24, 0u);
}

TEST(TextureCreation, DdsKeepsItsFormatAndCubesLoad) {
    plat::gfx::RecordingDevice dev;
    DdsSpec s;
    s.width = s.height = 8;
    s.fourCC = uint32_t(Format::Dxt1);
    std::vector<uint8_t> payload;
    for (int b = 0; b < 4; ++b)
        PutSolidDxt1(payload, 0x07E0);
    std::shared_ptr<plat::gfx::Texture> tex;
    // One 8 x 8 DXT1 level of four solid green blocks, loaded with empty options.
    ASSERT_EQ(CreateTextureFromMemory(dev, MakeDds(s, payload), {}, tex), D3D_OK);
    EXPECT_EQ(tex->GetFormat(), Format::Dxt1);
    EXPECT_EQ(tex->GetLevelCount(), 4u); // missing levels are generated
    Level last;
    ASSERT_EQ(ReadTextureLevel(*tex, 3, last), D3D_OK);
    EXPECT_EQ(ToArgb(last)[0], 0xFF00FF00u);

    // Pinned DDS textures are converted to 32 bits.
    TextureLoadOptions argb;
    argb.format = Format::A8R8G8B8;
    ASSERT_EQ(CreateTextureFromMemory(dev, MakeDds(s, payload), argb, tex), D3D_OK);
    Level top;
    ReadTextureLevel(*tex, 0, top);
    EXPECT_EQ(top.format, Format::A8R8G8B8);
    // The green decoded from DXT1 lands in every texel, including the far corner (7, 7).
    EXPECT_EQ(top.Argb(7, 7), 0xFF00FF00u);

    s.caps2 = 0x200 | 0xFC00;
    payload.clear();
    // Six faces of one 8 x 8 level each, face 4 red and the rest blue. The loader fills out the
    // chain to 4 levels.
    for (int f = 0; f < 6; ++f)
        for (int b = 0; b < 4; ++b)
            PutSolidDxt1(payload, f == 4 ? 0xF800 : 0x001F);
    std::shared_ptr<plat::gfx::CubeTexture> cube;
    ASSERT_EQ(CreateCubeTextureFromMemory(dev, MakeDds(s, payload), {}, cube), D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    // A cube map is refused as a plain texture and a plain one as a cube.
    EXPECT_TRUE(Failed(CreateTextureFromMemory(dev, MakeDds(s, payload), {}, tex)));
    s.caps2 = 0;
    EXPECT_TRUE(Failed(CreateCubeTextureFromMemory(dev, MakeDds(s, payload), {}, cube)));
}

TEST(TextureCreation, DeviceRefusalIsPassedOn) {
    plat::gfx::RecordingDevice dev;
    // The forced failure must come back as a failed result, with no texture handed out.
    dev.FailNext(plat::gfx::Fail::CreateTexture);
    std::shared_ptr<plat::gfx::Texture> tex;
    EXPECT_TRUE(Failed(CreateTextureFromMemory(dev, MakeTga(2, 24, 0, 1, 1, {1, 2, 3}), {}, tex)));
    EXPECT_EQ(tex, nullptr);
}

TEST(TextureCreation, SurfaceCopyWithColourKeyAndNormalMapTexture) {
    plat::gfx::RecordingDevice dev;
    std::shared_ptr<plat::gfx::Texture> src, dst;
    dev.CreateTexture(4, 4, 1, 0, Format::X8R8G8B8, plat::gfx::Pool::Managed, src);
    dev.CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, plat::gfx::Pool::Managed, dst);
    // Black everywhere except (1, 1). The key 0xFF000000 matches the black texels because the
    // X8R8G8B8 source counts as opaque.
    Level l = Level::MakeArgb(4, 4, 0xFF000000);
    l.SetArgb(1, 1, 0xFF123456);
    ASSERT_EQ(WriteTextureLevel(*src, 0, l), D3D_OK);
    std::shared_ptr<plat::gfx::Surface> s0, d0;
    src->GetSurfaceLevel(0, s0);
    dst->GetSurfaceLevel(0, d0);
    ASSERT_EQ(CopySurface(*d0, *s0, 0xFF000000), D3D_OK);
    Level out;
    ReadTextureLevel(*dst, 0, out);
    EXPECT_EQ(out.Argb(0, 0), 0u);
    EXPECT_EQ(out.Argb(1, 1), 0xFF123456u);

    ASSERT_EQ(ComputeNormalMap(*dst, *src, 0, 1.0f), D3D_OK);
    ReadTextureLevel(*dst, 0, out);
    EXPECT_EQ(out.Argb(3, 3), 0xFF8080FFu); // far from the bump: flat
}

TEST(TextureCreation, ScreenCaptureToBmp) {
    plat::gfx::PresentParameters pp = plat::gfx::RecordingDevice::DefaultParameters();
    pp.backBufferWidth = 6;
    pp.backBufferHeight = 4;
    plat::gfx::RecordingDevice dev(pp);
    // Columns 3 to 5 are cleared green over the full blue clear.
    const plat::gfx::Rect right{3, 0, 6, 4};
    dev.Clear({}, plat::gfx::clear::Target, 0xFF0000FF, 1.0f, 0);
    dev.Clear({&right, 1}, plat::gfx::clear::Target, 0xFF00FF00, 1.0f, 0);
    dev.Present();
    std::shared_ptr<plat::gfx::Surface> shot;
    ASSERT_EQ(dev.CreateOffscreenPlainSurface(6, 4, Format::A8R8G8B8, plat::gfx::Pool::Scratch, shot),
              D3D_OK);
    ASSERT_EQ(dev.GetFrontBufferData(*shot), D3D_OK);
    std::vector<uint8_t> file;
    // Columns 2 to 4 and rows 1 to 2 make a 3 x 2 crop whose first column is blue and the rest
    // green.
    const plat::gfx::Rect part{2, 1, 5, 3};
    ASSERT_EQ(EncodeSurfaceBmp(*shot, &part, file), D3D_OK);
    Level back;
    ASSERT_TRUE(ReadBmp(file, back));
    ASSERT_EQ(back.width, 3u);
    ASSERT_EQ(back.height, 2u);
    EXPECT_EQ(back.Argb(0, 0), 0xFF0000FFu);
    EXPECT_EQ(back.Argb(1, 1), 0xFF00FF00u);
    // The right edge, 7, passes the 6-pixel width.
    const plat::gfx::Rect outside{0, 0, 7, 1};
    EXPECT_EQ(EncodeSurfaceBmp(*shot, &outside, file), D3DERR_INVALIDCALL);
}

TEST(ImageFiles, CorruptedHeadersAndDataAreRefusedOrReadWhole) {
    // Deterministic byte corruption of small valid files of every kind: a read either fails with a
    // reason or gives levels whose sizes agree with their format (and the sanitizers see no overread).
    std::vector<uint8_t> ddsPayload;
    // 21 texels for a 4 x 4 chain of three levels, as in the DDS damage test.
    PutArgb(ddsPayload, 0xFF112233, 16 + 4 + 1);
    DdsSpec cube;
    cube.width = cube.height = 4;
    cube.fourCC = uint32_t(Format::Dxt5);
    cube.caps2 = 0x200 | 0xFC00;
    // Covers a plain and a cube DDS, an RLE and a colour-mapped TGA, a paletted bottom-up BMP and
    // a top-down 24-bit BMP, and a PNG, each valid before corruption.
    const std::vector<std::vector<uint8_t>> files = {
        MakeDds(Argb32Spec(4, 4, 3), ddsPayload),
        MakeDds(cube, std::vector<uint8_t>(6 * 16, 0x5A)),
        MakeTga(10, 32, 0x28, 3, 3, {0x88, 1, 2, 3, 4}),
        MakeTga(1, 8, 0x00, 2, 2, {0, 1, 1, 0}, {1, 2, 3, 4, 5, 6}, 2, 24),
        MakeBmp(3, 2, 8, {0xFF0000, 0xFF00}, {0, 1, 0, 0, 1, 0, 1, 0}),
        MakeBmp(2, -2, 24, {}, std::vector<uint8_t>(16, 9)),
        MakePng(2, 1, 6, {0, 255, 0, 0, 255, 0, 0, 255, 128}),
    };
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed and the low 8 bits dropped. The same 2800
    // corruptions (7 files times 400 rounds) therefore run every time.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int refused = 0, read = 0;
    for (const auto& file : files) {
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> bad = file;
            // Each round overwrites one to four bytes, with positions and values taken from
            // next().
            const int flips = 1 + int(next() % 4);
            for (int k = 0; k < flips; ++k)
                bad[next() % bad.size()] = uint8_t(next());
            Image img;
            std::string error;
            if (!ReadImage(bad, img, &error)) {
                EXPECT_FALSE(error.empty());
                ++refused;
                continue;
            }
            ++read;
            // A successful read must still be self-consistent: faces times levelCount levels, none
            // empty, each byte count equal to LevelSize, and ToArgb giving one value per texel.
            ASSERT_EQ(img.levels.size(), size_t(img.Faces()) * img.levelCount);
            for (const Level& l : img.levels) {
                ASSERT_GT(l.width, 0u);
                ASSERT_GT(l.height, 0u);
                ASSERT_EQ(l.bytes.size(), plat::gfx::LevelSize(l.format, l.width, l.height));
                ASSERT_EQ(ToArgb(l).size(), size_t(l.width) * l.height);
            }
        }
    }
    // Both outcomes must occur, so the corruption neither always nor never breaks the files.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}
