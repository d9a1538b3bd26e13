/*
 * Checks the sprite-sheet path: EncodeSpriteSheet and ParseSpriteSheet handle the file,
 * LoadSpriteSheet turns a parsed image into a texture in a numbered slot of g_SpriteSheets, and
 * GetSpriteFrameUV and DrawSpriteFrame read frames from those slots. Images are built in memory,
 * written under the data root and loaded, and texels are then read back from the created texture.
 * On load, slot 0 gets an alpha rebuild that other slots skip, and only sheets 0 and 1 answer UV
 * lookups. Teardown releases slots 0 to 3 and the shared sprite object, so no texture outlives a
 * test.
 */
#include "engine/effects/SpriteSheets.h"

#include "engine/gfx/GfxFixture.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/ManagedTextures.h"
#include "platform/gfx/Sprite.h"

using namespace gfxtest;

namespace {

// A sheet of `frames` frames of 2 x 2 texels side by side in one row, every texel `texel`.
SSpriteSheetImage SheetImage(int frames, uint32_t texel) {
    // Frame entries are width, height, x, y and origin x, y, in the way these tests use them;
    // these frames cover rows 1 and 2 with origin (1, 0), which leaves rows 0 and 3 outside every
    // frame.
    SSpriteSheetImage image;
    image.width = frames * 2;
    image.height = 4;
    for (int i = 0; i < frames; ++i)
        image.frames.push_back({2, 2, i * 2, 1, 1, 0});
    image.pixels.assign(size_t(image.width * image.height), texel);
    return image;
}

class SpriteSheetTest : public GfxTest {
protected:
    void TearDown() override {
        for (int slot = 0; slot < 4; ++slot)
            ReleaseSpriteSheet(slot);
        g_pSprite.reset();
        GfxTest::TearDown();
    }
    // The image goes through the real file path, encoded and written as sheet.spr and then loaded,
    // so the slot holds whatever the loader made of it.
    bool LoadImage(const SSpriteSheetImage& image, int slot) {
        Data("sheet.spr", EncodeSpriteSheet(image));
        return LoadSpriteSheet(g_DataRoot + L"sheet.spr", slot);
    }
    uint32_t Texel(int slot, int x, int y) {
        // Reads one 32-bit texel of level 0 through a read-only lock; rows are stepped by the
        // lock's pitch, which can be wider than width x 4.
        const auto& tex = g_SpriteSheets[size_t(slot)].texture;
        LockedRect r;
        EXPECT_EQ(tex->LockRect(0, r, nullptr, lock::ReadOnly), S_OK);
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, 4);
        tex->UnlockRect(0);
        return v;
    }
};

TEST_F(SpriteSheetTest, LoadsFramesAndPixelsTopRowFirst) {
    SSpriteSheetImage image = SheetImage(3, 0xFF102030u);
    image.pixels[0] = 0xFFAABBCCu;                           // top-left
    image.pixels[size_t(image.width * 3 + 5)] = 0x80010203u; // bottom row, x 5
    ASSERT_TRUE(LoadImage(image, 2));
    const SSpriteSheet& s = g_SpriteSheets[2];
    EXPECT_EQ(s.frameCount, 3);
    EXPECT_EQ(s.width, 6);
    EXPECT_EQ(s.height, 4);
    EXPECT_EQ(s.frames[2].x, 4);
    EXPECT_EQ(Texel(2, 0, 0), 0xFFAABBCCu);
    EXPECT_EQ(Texel(2, 5, 3), 0x80010203u); // slot 2 keeps its alpha as stored
}

TEST_F(SpriteSheetTest, SlotZeroRebuildsAlphaInItsFirst73FramesOnly) {
    // Dark red without alpha: frames of slot 0 take the brightest channel as alpha; black stays clear.
    SSpriteSheetImage image = SheetImage(100, 0x00400000u);
    image.pixels[0] = 0;                           // inside frame 0's column, but frame rows start at 1
    image.pixels[size_t(image.width * 1 + 2)] = 0; // frame 1, a black texel
    ASSERT_TRUE(LoadImage(image, 0));
    // Alpha becomes the largest channel, here red 0x40, so 0x00400000 turns into 0x40400000.
    EXPECT_EQ(Texel(0, 0, 1), 0x40400000u);   // frame 0
    EXPECT_EQ(Texel(0, 2, 1), 0x00000000u);   // black keeps alpha 0
    // Frame 72 covers columns 144 and 145 and is the last frame fixed; frame 73 starts at column
    // 146.
    EXPECT_EQ(Texel(0, 145, 2), 0x40400000u); // frame 72
    EXPECT_EQ(Texel(0, 146, 1), 0x00400000u); // frame 73: untouched
    EXPECT_EQ(Texel(0, 0, 3), 0x00400000u);   // below every frame: untouched
    ASSERT_TRUE(LoadImage(image, 2));
    EXPECT_EQ(Texel(2, 0, 1), 0x00400000u); // another slot gets no fix
}

TEST_F(SpriteSheetTest, AlphaFixClipsFramesReachingOutsideThePicture) {
    SSpriteSheetImage image = SheetImage(1, 0x00202020u);
    // A 100 x 100 frame at (-50, -50) covers the whole 2 x 4 picture and more; only the part
    // inside the picture is touched, and each texel takes alpha 0x20 from its grey.
    image.frames[0] = {100, 100, -50, -50, 0, 0};
    FixSpriteSheetAlpha(image);
    for (uint32_t p : image.pixels)
        EXPECT_EQ(p, 0x20202020u);
}

TEST_F(SpriteSheetTest, DamagedFilesAreRefusedAndLeaveTheSlotAsItWas) {
    const std::vector<uint8_t> good = EncodeSpriteSheet(SheetImage(2, 0xFFFFFFFFu));
    // Overwrites the 32-bit int at the given int index; the case names use index 1 as the frame
    // count, 2 as the width and 3 as the height.
    auto withInt = [&](size_t index, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + index * 4, &v, 4);
        return b;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"negative frame count", withInt(1, -1)},
        {"frame count past the file", withInt(1, 1000000)},
        {"zero width", withInt(2, 0)},
        {"negative height", withInt(3, -4)},
        {"huge width", withInt(2, 1 << 20)},
        {"pixels cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    ASSERT_TRUE(LoadImage(SheetImage(5, 0xFF000000u), 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(ParseSpriteSheet(c.bytes), plat::ReadError);
        // The empty case goes on disk as a single zero byte, which must also be refused.
        Data("bad.spr", c.bytes.empty() ? std::vector<uint8_t>{0} : c.bytes);
        EXPECT_FALSE(LoadSpriteSheet(g_DataRoot + L"bad.spr", 1));
        // The five-frame sheet loaded before the loop must still be in slot 1.
        EXPECT_EQ(g_SpriteSheets[1].frameCount, 5);
        EXPECT_NE(g_SpriteSheets[1].texture, nullptr);
    }
    EXPECT_FALSE(LoadSpriteSheet(g_DataRoot + L"missing.spr", 1));
    // kSpriteSheetSlots is not a valid slot, so loading into it fails.
    EXPECT_FALSE(LoadImage(SheetImage(1, 0), kSpriteSheetSlots));
}

TEST_F(SpriteSheetTest, FailedTextureCreationIsReported) {
    g_Html.enabled = true;
    // The next texture creation fails; the loader logs the error and leaves the slot with no
    // frames.
    dev->FailNext(Fail::CreateTexture);
    EXPECT_FALSE(LoadImage(SheetImage(1, 0), 1));
    EXPECT_EQ(g_SpriteSheets[1].frameCount, 0);
    ASSERT_FALSE(g_Html.recentErrors.empty());
    EXPECT_NE(g_Html.recentErrors.back().find(L"Failed to create texture"), std::wstring::npos);
}

TEST_F(SpriteSheetTest, FrameCoordinatesClampTheFrameAndOnlyServeSheetsZeroAndOne) {
    SSpriteSheetImage image = SheetImage(20, 0);
    // A 64 x 32 picture makes the UVs come out as simple fractions.
    image.width = 64;
    image.height = 32;
    image.pixels.assign(64 * 32, 0);
    image.frames[19] = {8, 4, 16, 8, 0, 0};
    image.frames[0] = {4, 8, 0, 16, 0, 0};
    ASSERT_TRUE(LoadImage(image, 0));
    ASSERT_TRUE(LoadImage(image, 2));
    const struct {
        int sheet, frame;
        bool found;
        SSpriteUV uv;
    } cases[] = {
        {0, 19, true, {0.25f, 0.375f, 0.25f, 0.375f}},
        {0, 500, true, {0.25f, 0.375f, 0.25f, 0.375f}},
        {0, -3, true, {0.0f, 0.0625f, 0.5f, 0.75f}},
        {1, 0, false, {}}, // no frames
        {2, 0, false, {}}, // loaded, but not looked up
        {-1, 0, false, {}},
    };
    // Frame 19 at (16, 8), 8 x 4: left 16/64 = 0.25, right 24/64 = 0.375, top 8/32 = 0.25, bottom
    // 12/32 = 0.375. Frame 500 clamps to frame 19, and frame -3 clamps to frame 0, which gives 0,
    // 4/64, 16/32 and 24/32.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sheet << "/" << c.frame);
        SSpriteUV uv{9, 9, 9, 9};
        ASSERT_EQ(GetSpriteFrameUV(c.sheet, c.frame, uv), c.found);
        // A miss leaves the output untouched, so the sentinel 9 survives.
        if (!c.found) {
            EXPECT_EQ(uv.left, 9.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(uv.left, c.uv.left);
        EXPECT_FLOAT_EQ(uv.right, c.uv.right);
        EXPECT_FLOAT_EQ(uv.top, c.uv.top);
        EXPECT_FLOAT_EQ(uv.bottom, c.uv.bottom);
    }
}

TEST_F(SpriteSheetTest, FramesReachingPastTheIntRangeStayHarmless) {
    SSpriteSheetImage image = SheetImage(1, 0xFFFFFFFFu);
    // Size, position and origin at the ends of the int range, whose sums overflow an int; the
    // lookup must still put the right edge past the left, and drawing at 45 degrees must go
    // through.
    image.frames[0] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX};
    ASSERT_TRUE(LoadImage(image, 0));
    SSpriteUV uv;
    ASSERT_TRUE(GetSpriteFrameUV(0, 0, uv));
    EXPECT_GT(uv.right, uv.left);
    g_pSprite = std::make_unique<Sprite>(*dev);
    DrawSpriteFrame(0, 0, 10, 10, 0, 45.0f);
}

TEST_F(SpriteSheetTest, DrawsAFrameAtItsOriginWithTheModesTint) {
    SSpriteSheetImage image = SheetImage(2, 0xFFFFFFFFu);
    image.frames[1] = {2, 2, 2, 1, 1, 1};
    ASSERT_TRUE(LoadImage(image, 1));
    g_pSprite = std::make_unique<Sprite>(*dev);
    g_AlphaRef = 33;
    const struct {
        int mode;
        bool drawn;
        uint32_t color;
        bool alphaTest;
    } cases[] = {
        {0, true, 0xFFFFFFFFu, true},  {1, true, 0x77FFFFFFu, true}, {2, true, 0xFF808080u, true},
        {3, true, 0xFFFFFFFFu, false}, {5, false, 0, false},         {-1, false, 0, false},
    };
    // Modes 0 to 3 tint the vertex white, alpha 0x77, half grey, and white without alpha test;
    // modes 5 and -1 draw nothing, yet the call still returns true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        dev->ClearRecording();
        // Alpha test is switched off before each draw, so both a mode turning it on and the reset
        // afterwards can be seen.
        dev->SetRenderState(RS::AlphaTestEnable, 0);
        EXPECT_TRUE(DrawSpriteFrame(1, 1, 100.0f, 50.0f, c.mode, 0.0f));
        ASSERT_EQ(dev->Draws().size(), c.drawn ? 1u : 0u);
        if (!c.drawn) continue;
        const DrawRecord& d = dev->Draws().back();
        EXPECT_EQ(d.VertexColor(0), c.color);
        EXPECT_EQ(d.state.Rs(RS::AlphaTestEnable) != 0, c.alphaTest);
        if (c.alphaTest) {
            EXPECT_EQ(d.state.Rs(RS::AlphaRef), 33u);
            EXPECT_EQ(d.state.Rs(RS::AlphaFunc), cmp::GreaterEqual);
            EXPECT_EQ(d.state.Rs(RS::DestBlend), blend::InvSrcAlpha);
        }
        // The origin (1, 1) lands on (100, 50): the frame's top-left corner sits one texel up and left.
        EXPECT_FLOAT_EQ(d.VertexFloat(0, declusage::PositionT, 0, 0), 99.0f - 0.5f);
        // The corner at 99, 49 is moved a further half pixel up and to the left.
        EXPECT_FLOAT_EQ(d.VertexFloat(0, declusage::PositionT, 0, 1), 49.0f - 0.5f);
        EXPECT_EQ(dev->State().Rs(RS::AlphaTestEnable), 0u); // the sprite put the device back
    }
    dev->ClearRecording();
    // The arguments are frame, then sheet: frame 2 of the two-frame sheet 1, frame -1, and frame 0
    // of sheet 7 each draw nothing but return true.
    EXPECT_TRUE(DrawSpriteFrame(2, 1, 0, 0, 0, 0)); // past the frames: nothing
    EXPECT_TRUE(DrawSpriteFrame(-1, 1, 0, 0, 0, 0));
    EXPECT_TRUE(DrawSpriteFrame(0, 7, 0, 0, 0, 0)); // empty sheet
    EXPECT_TRUE(dev->Draws().empty());
}

// A sprite binds its sheet behind the texture cache's back: a material drawn next with the texture it
// had before must get that texture again, not the sheet left on the stage.
TEST_F(SpriteSheetTest, AMaterialDrawnAfterAFrameGetsItsOwnTextureBack) {
    ASSERT_TRUE(LoadImage(SheetImage(2, 0xFFFFFFFFu), 1));
    g_pSprite = std::make_unique<Sprite>(*dev);
    Data("t/wall.tga", MakeTga(4, 4));
    // The wall texture goes through the texture cache and is bound to stage 0.
    const int32_t wall = g_ManagedTextures.Load(L"..\\data\\t\\wall.tga", TextureLoadPlain);
    ASSERT_GE(wall, 0);
    g_ManagedTextures.SetTexture(wall, 0);
    EXPECT_TRUE(DrawSpriteFrame(0, 1, 10.0f, 10.0f, 0, 0.0f));
    std::shared_ptr<BaseTexture> bound;
    dev->GetTexture(0, bound);
    // Drawing the frame bound sheet 1's texture straight to stage 0.
    ASSERT_EQ(bound, g_SpriteSheets[1].texture);
    g_ManagedTextures.SetTexture(wall, 0);
    dev->GetTexture(0, bound);
    EXPECT_EQ(bound, g_ManagedTextures.GetTexture(wall));
}

// Each quad's four vertices make two triangles, 0, 1, 2 and 2, 1, 3, and the pattern moves up by 4
// for each further quad.
TEST(SpriteQuads, IndexPatternRepeatsPerQuad) {
    uint16_t idx[12] = {};
    FillQuadIndices(idx, 2);
    const uint16_t want[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(idx[i], want[i]);
}

} // namespace
