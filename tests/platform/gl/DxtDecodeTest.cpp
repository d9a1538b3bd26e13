// The block decoder used where the GL has no S3TC support.
#include "platform/gl/GlResources.h"

#include <gtest/gtest.h>

namespace {

using plat::gfx::Format;

// BGRA bytes of texel (x, y) of a decoded 4 x 4 block.
std::array<int, 4> Texel(const std::vector<uint8_t>& px, int x, int y, int width = 4) {
    const uint8_t* p = &px[size_t(y * width + x) * 4];
    return {p[2], p[1], p[0], p[3]}; // r g b a
}

TEST(DxtDecode, ColourModesAndAlphaKinds) {
    // DXT1, four-colour mode (c0 > c1): red and blue with the two thirds between them.
    // Indices per row: 0 1 2 3.
    const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    auto px = plat::gl::DecodeDxt(Format::Dxt1, 4, 4, four);
    EXPECT_EQ(Texel(px, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(Texel(px, 1, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(Texel(px, 2, 0), (std::array<int, 4>{170, 0, 85, 255}));
    EXPECT_EQ(Texel(px, 3, 3), (std::array<int, 4>{85, 0, 170, 255}));
    // Three-colour mode (c0 <= c1): index 3 is transparent black.
    const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    px = plat::gl::DecodeDxt(Format::Dxt1, 4, 4, three);
    EXPECT_EQ(Texel(px, 2, 0), (std::array<int, 4>{127, 0, 127, 255}));
    EXPECT_EQ(Texel(px, 3, 0), (std::array<int, 4>{0, 0, 0, 0}));
    // DXT3: explicit 4-bit alpha, 0x0..0xF along the texels.
    uint8_t dxt3[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    px = plat::gl::DecodeDxt(Format::Dxt3, 4, 4, dxt3);
    EXPECT_EQ(Texel(px, 0, 0)[3], 0);
    EXPECT_EQ(Texel(px, 1, 0)[3], 17);
    EXPECT_EQ(Texel(px, 3, 3)[3], 255);
    // DXT5: alpha 255 and 0 interpolated in eight steps; index 1 everywhere is alpha 0.
    uint8_t dxt5[16] = {0xFF, 0x00, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    px = plat::gl::DecodeDxt(Format::Dxt5, 4, 4, dxt5);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Texel(px, i % 4, i / 4)[3], 0) << i;
    // A level smaller than a block keeps only its own texels.
    px = plat::gl::DecodeDxt(Format::Dxt1, 2, 1, four);
    ASSERT_EQ(px.size(), 8u);
    EXPECT_EQ(Texel(px, 1, 0, 2), (std::array<int, 4>{0, 0, 255, 255}));
}

} // namespace
