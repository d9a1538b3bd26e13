/*
 * Tests for the paint canvas and brush, using a recording graphics device installed as g_pDevice
 * for each test. The canvas maps pixel coordinates onto a grid of textures (cells) added with
 * AddTexture. SetPixel and GetPixel lock the texture under the pixel directly. ReadPixel goes
 * through a scratch texture and keeps each converted cell until a write or a Reset. The brush
 * writes through the canvas using a mode, strength, colour and mask, and stamps, strokes, lines
 * and spans. TearDown resets the canvas before clearing g_pDevice.
 */
#include "engine/core/Paint.h"

#include "engine/core/ImageFiles.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace plat::gfx;

class Paint : public ::testing::Test {
protected:
    // Members of the fixture, so each test starts with an empty canvas and a fresh recording.
    RecordingDevice device;
    CPaintCanvas canvas;

    // Canvas code reaches the device only through this global, so it must be set before
    // AddTexture.
    void SetUp() override { g_pDevice = &device; }
    void TearDown() override {
        canvas.Reset();
        g_pDevice = nullptr;
    }
    // Makes a one-level managed texture. Only A8R8G8B8 is filled, row by row through the pitch;
    // other formats come back unfilled.
    std::shared_ptr<Texture> Make(uint32_t w, uint32_t h, uint32_t fill, Format format = Format::A8R8G8B8) {
        std::shared_ptr<Texture> t;
        EXPECT_EQ(device.CreateTexture(w, h, 1, 0, format, Pool::Managed, t), S_OK);
        if (format == Format::A8R8G8B8) {
            LockedRect lr;
            t->LockRect(0, lr, nullptr, 0);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = fill;
            t->UnlockRect(0);
        }
        return t;
    }
    // Reads one 32-bit texel under a read-only lock, so it suits only A8R8G8B8 textures.
    static uint32_t Texel(Texture& t, uint32_t x, uint32_t y) {
        LockedRect lr;
        t.LockRect(0, lr, nullptr, lock::ReadOnly);
        uint32_t v = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x];
        t.UnlockRect(0);
        return v;
    }
};

TEST_F(Paint, CellsAddressTexelsAcrossTheGrid) {
    // Two 256-square cells; cell 1, the second one added, starts at x = 256.
    auto a = Make(256, 256, 0x11111111), b = Make(256, 256, 0x22222222);
    ASSERT_TRUE(canvas.AddTexture(a, 1, 1));
    ASSERT_TRUE(canvas.AddTexture(b, 2, 1));
    ASSERT_NE(canvas.GetScratch(), nullptr);
    EXPECT_EQ(canvas.GetCell(1).left, 256);
    // x = 300 falls in the second cell at 300 - 256 = 44.
    canvas.SetPixel(300, 10, 0xABCDEF01);
    EXPECT_EQ(Texel(*b, 44, 10), 0xABCDEF01u);
    EXPECT_EQ(canvas.GetPixel(300, 10), 0xABCDEF01u);
    EXPECT_EQ(canvas.GetLastX(), 300);
    // The right edge of the first cell belongs to the second.
    EXPECT_EQ(canvas.GetPixel(256, 0), 0x22222222u);
    EXPECT_EQ(canvas.GetPixel(255, 0), 0x11111111u);
    // Outside every cell: reads 0, writes nothing.
    EXPECT_EQ(canvas.GetPixel(512, 0), 0u);
    EXPECT_EQ(canvas.GetPixel(-1, 0), 0u);
    // y = 256 lies below both cells, so nothing is written and UnlockTexel returns -1.
    canvas.SetPixel(0, 256, 0xFFFFFFFF);
    EXPECT_EQ(canvas.UnlockTexel(), -1);
    int32_t x, y;
    // 0.5 becomes 128 and 0.25 becomes 64: a scale of 256 on both axes here.
    canvas.ToPixels(0.5f, 0.25f, x, y);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(y, 64);
}

TEST_F(Paint, AddTextureRefusesNullAndASixteenthTexture) {
    EXPECT_FALSE(canvas.AddTexture(nullptr, 1, 1));
    auto t = Make(4, 4, 0);
    // Fifteen cells fit; the sixteenth is refused and the count stays 15.
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(canvas.AddTexture(t, float(i + 1), 1));
    EXPECT_FALSE(canvas.AddTexture(t, 16, 1));
    EXPECT_EQ(canvas.GetCellCount(), 15);
    // Reset empties the grid and releases the scratch texture; reads then return 0.
    canvas.Reset();
    EXPECT_EQ(canvas.GetCellCount(), 0);
    EXPECT_EQ(canvas.GetScratch(), nullptr);
    EXPECT_EQ(canvas.GetPixel(0, 0), 0u);
}

TEST_F(Paint, OtherFormatsReadZeroThroughLocksButReadPixelConverts) {
    // Filled by hand with 16-bit writes, because Make only fills 32-bit textures.
    auto t = Make(4, 4, 0, Format::R5G6B5);
    LockedRect lr;
    ASSERT_EQ(t->LockRect(0, lr, nullptr, 0), S_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = 0xFFFF;
    t->UnlockRect(0);
    canvas.AddTexture(t, 1, 1);
    // GetPixel and SetPixel read 0 and write nothing on this cell, but ReadPixel converts it
    // through the scratch texture and returns all white.
    EXPECT_EQ(canvas.GetPixel(1, 1), 0u);
    canvas.SetPixel(1, 1, 0); // nothing written, nothing out of bounds
    EXPECT_EQ(canvas.ReadPixel(1, 1), 0xFFFFFFFFu);
}

TEST_F(Paint, ReadPixelGoesThroughTheScratchWithTheBlackColourKey) {
    auto t = Make(4, 4, 0xFF000000);
    canvas.AddTexture(t, 1, 1);
    canvas.SetPixel(1, 0, 0x80FF0000);
    // Opaque black is the colour key and reads as 0; any other texel comes back unchanged, alpha
    // included.
    EXPECT_EQ(canvas.ReadPixel(0, 0), 0u); // opaque black
    EXPECT_EQ(canvas.ReadPixel(1, 0), 0x80FF0000u);
    // x = 9 is outside the single 4-wide cell.
    EXPECT_EQ(canvas.ReadPixel(9, 0), 0u);
    CPaintCanvas noDevice;
    // With no device when the fresh canvas adds its texture, no scratch texture exists, so even a
    // written texel reads as 0.
    g_pDevice = nullptr;
    noDevice.AddTexture(t, 1, 1);
    EXPECT_EQ(noDevice.ReadPixel(1, 0), 0u); // no scratch texture: the search stops
}

TEST_F(Paint, ReadPixelConvertsACellOnceUntilTheCanvasChanges) {
    auto a = Make(8, 8, 0xFF102030), b = Make(8, 8, 0xFF405060);
    canvas.AddTexture(a, 1, 1);
    canvas.AddTexture(b, 2, 1);
    EXPECT_EQ(canvas.ReadPixel(3, 3), 0xFF102030u);
    EXPECT_EQ(canvas.ReadPixel(9, 3), 0xFF405060u);
    // Both cells are converted by now; clearing the recording makes any further lock show up.
    device.ClearRecording();
    for (int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(canvas.ReadPixel(x, 5), x < 8 ? 0xFF102030u : 0xFF405060u) << x;
    EXPECT_TRUE(device.Locks().empty()) << "reads of converted cells touch no texture";

    // The write invalidates only this cell's copy; the first cell still reads from its cached
    // copy.
    canvas.SetPixel(10, 5, 0x80A0B0C0);
    EXPECT_EQ(canvas.ReadPixel(10, 5), 0x80A0B0C0u) << "a write makes its cell convert again";
    EXPECT_EQ(canvas.ReadPixel(3, 5), 0xFF102030u);

    // Reset also drops the cached copies, so the re-added texture b is read afresh.
    canvas.Reset();
    EXPECT_EQ(canvas.ReadPixel(3, 5), 0u);
    canvas.AddTexture(b, 1, 1);
    EXPECT_EQ(canvas.ReadPixel(3, 5), 0xFF405060u) << "a new cell is not read from the old one's copy";
}

TEST_F(Paint, BrushModesChangeTheChannels) {
    auto t = Make(4, 1, 0);
    canvas.AddTexture(t, 1, 1);
    CPaintBrush brush;
    brush.SetCanvas(&canvas);
    brush.SetCanvas3(&canvas);
    // Strength is clamped to 0..1.
    brush.SetStrength(1.5f);
    EXPECT_EQ(brush.GetStrength(), 1.0f);
    brush.SetStrength(-2);
    EXPECT_EQ(brush.GetStrength(), 0.0f);
    struct Case {
        int32_t mode;
        float strength;
        uint32_t before, after;
    } cases[] = {
        {2, 1.0f, 0xFF0A6464, 0xFFFF0000}, // redden: red capped, green and blue lose 127
        {0, 1.0f, 0x80FF1050, 0x80AA0000}, // darken: each loses 85
        {3, 1.0f, 0x10203040, 0x1020FF00}, // green: red unchanged
        {4, 0.5f, 0x00808080, 0x004141FF}, // blue gains 127, red and green lose 63
        {5, 0.5f, 0x10000000, 0x8F000000}, // alpha up by 127
        {6, 1.0f, 0x10000000, 0x00000000},   {1, 1.0f, 0x12345678, 0x12345678},
        {-1, 0.25f, 0x00000000, 0x3F3F3F3F}, // towards white
    };
    // The brush colour is white for every case, and each case writes its starting value first, so
    // the cases don't depend on each other.
    brush.SetColor(0xFFFFFFFF);
    for (const auto& c : cases) {
        canvas.SetPixel(0, 0, c.before);
        brush.SetMode(c.mode);
        brush.SetStrength(c.strength);
        brush.ApplyPixel(0, 0);
        EXPECT_EQ(canvas.GetPixel(0, 0), c.after) << "mode " << c.mode;
    }
    // The mask keeps channels out of the blend.
    brush.SetMode(-1);
    brush.SetStrength(1);
    // Only the red channel takes the blend toward white, so 0 becomes 0x00FF0000.
    brush.SetMask(0x00FF0000);
    canvas.SetPixel(0, 0, 0);
    brush.ApplyPixel(0, 0);
    EXPECT_EQ(canvas.GetPixel(0, 0), 0x00FF0000u);
}

TEST_F(Paint, SoftStampCoversADiscOnceWithFalloff) {
    auto t = Make(32, 32, 0);
    canvas.AddTexture(t, 1, 1);
    CPaintBrush brush;
    brush.SetCanvas(&canvas);
    brush.SetCanvas3(&canvas);
    brush.SetMode(5);
    brush.SetStrength(0.3f);
    // Each covered pixel gains trunc(s x 255) alpha exactly once: 255 in the inner disc.
    brush.Stamp(0.5f, 0.5f, 6, 2, 1.0f, 0.0f);
    EXPECT_EQ(brush.GetStrength(), 0.3f); // restored
    // The disc is centred on pixel (16,16), half of the 32-pixel canvas.
    EXPECT_EQ(canvas.GetPixel(16, 16) >> 24, 255u);
    EXPECT_EQ(canvas.GetPixel(17, 17) >> 24, 255u);
    EXPECT_EQ(canvas.GetPixel(16, 14) >> 24, 255u);
    const uint32_t mid = canvas.GetPixel(20, 16) >> 24; // d = 4: t = 0.5
    EXPECT_EQ(mid, 127u);
    EXPECT_EQ(canvas.GetPixel(16, 22) >> 24, 0u); // the outer rim has strength 0
    EXPECT_EQ(canvas.GetPixel(16, 24) >> 24, 0u); // outside
    EXPECT_EQ(canvas.GetPixel(23, 16) >> 24, 0u);
    // Symmetric in all four quarters.
    for (int dx = -6; dx <= 6; ++dx)
        for (int dy = -6; dy <= 6; ++dy)
            EXPECT_EQ(canvas.GetPixel(16 + dx, 16 + dy), canvas.GetPixel(16 - dx, 16 - dy))
                << dx << "," << dy;
}

TEST_F(Paint, StrokeSpansAndLines) {
    auto t = Make(32, 32, 0);
    canvas.AddTexture(t, 1, 1);
    CPaintBrush brush;
    brush.SetCanvas(&canvas);
    brush.SetCanvas3(&canvas);
    brush.SetMode(5);
    // A stroke from u = 0 to u = 1 at v = 0.5 covers all 32 pixels of row 16; row 18 stays clear.
    brush.Stroke(0.0f, 0.5f, 1.0f, 0.5f, 1, 1, 1.0f, 1.0f);
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(canvas.GetPixel(x, 16) >> 24, 255u) << x;
    EXPECT_EQ(canvas.GetPixel(5, 18), 0u);
    brush.DrawLine(0, 0, 0, 4, 0xFF00FF00, 2);
    // The line's footprint reaches (2,4) but not (3,4).
    EXPECT_EQ(canvas.GetPixel(2, 4), 0xFF00FF00u);
    EXPECT_EQ(canvas.GetPixel(3, 4), 0u);
    // A span of length 1 paints only (10,10).
    brush.DrawSpan(10, 10, 0xFF0000FF, 1);
    EXPECT_EQ(canvas.GetPixel(10, 10), 0xFF0000FFu);
    EXPECT_EQ(canvas.GetPixel(11, 10), 0u);
}

TEST_F(Paint, TgaStampWritesLuminanceIntoAlpha) {
    testsupport::TempDir dir;
    // The 2x2 stamp holds opaque white, transparent white, opaque black and half-transparent red.
    const uint32_t stamp[4] = {0xFFFFFFFF, 0x00FFFFFF, 0xFF000000, 0x80FF0000};
    const std::wstring path = plat::AnsiToWide(dir.Path() + "/s.tga");
    ASSERT_TRUE(CTgaImage::Save(path, stamp, 2, 2));
    auto t = Make(8, 8, 0x40102030);
    canvas.AddTexture(t, 1, 1);
    CPaintBrush brush;
    brush.SetCanvas(&canvas);
    EXPECT_TRUE(brush.StampTga(path, 0.5f, 0.5f, 1.0f, 1.0f)); // covers (3..4, 3..4)
    EXPECT_EQ(canvas.GetPixel(3, 3), 0xFE102030u);             // white, opaque: luminance 254
    EXPECT_EQ(canvas.GetPixel(4, 3), 0x40102030u);             // transparent: unchanged
    EXPECT_EQ(canvas.GetPixel(3, 4), 0x00102030u);             // black, opaque: alpha = 0
    // Half-transparent red: trunc((1 - 128/255) x 64 + 128/255 x 76) = 70.
    EXPECT_EQ(canvas.GetPixel(4, 4), 0x46102030u);
    EXPECT_EQ(canvas.GetPixel(2, 2), 0x40102030u);
    // A missing file makes StampTga return false.
    EXPECT_FALSE(brush.StampTga(L"/nonexistent.tga", 0.5f, 0.5f, 1, 1));
}

TEST_F(Paint, ColourHelpersAndPreviews) {
    // A COLORREF keeps red in the low byte and has no alpha, so 0xFF112233 becomes 0x00332211; the
    // reverse conversion takes alpha as an argument.
    EXPECT_EQ(ArgbToColorref(0xFF112233), 0x00332211u);
    EXPECT_EQ(ColorrefToArgb(0x00332211, 0x80), 0x80112233u);
    // Each channel is clamped to 0..255: 300 becomes FF and -5 becomes 00.
    EXPECT_EQ(PackArgb8(300, -5, 10, 255), 0xFF000AFFu);
    // Alpha is kept from the first colour, while RGB goes halfway: (0 + 0x80) / 2 = 0x40, and so
    // on.
    EXPECT_EQ(BlendColors(0x40000000, 0xFF804020, 0.5f), 0x40402010u);
    EXPECT_EQ(LuminanceToAlpha(0xFF0000FF), 29);

    CPaintBrush brush;
    std::vector<uint32_t> dc(9 * 9, 0x00000000);
    SPaintTarget target{dc.data(), 9, 9};
    // Previews draw into a plain 9x9 buffer described by SPaintTarget, not into the canvas, so no
    // texture is involved.
    brush.PreviewInDC(target, 2, 2, 1.0f, 1.0f);
    EXPECT_EQ(dc[4 * 9 + 4], 0u);  // stamped black stays black at full strength
    EXPECT_EQ(dc[0], 0x00FFFFFFu); // not covered: white
    brush.SetMode(5);
    brush.DrawPreview(target, 2, 1, 1.0f, 0.0f);
    EXPECT_EQ(dc[4 * 9 + 4], 0x00FFFFFFu); // full strength: white on black
    EXPECT_EQ(dc[0], 0u);
}

} // namespace
