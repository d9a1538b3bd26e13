/*
 * Tests the global texture table g_ManagedTextures. It covers how a requested name resolves to a
 * loose file or an archive entry, how slots are found, counted, pinned and unloaded, and when
 * device textures are made, put off, made again or discarded. Each test writes data files through
 * the GfxTest fixture, calls the table, and checks slots, counts and the recording device's calls
 * and state. Teardown clears the data archive before the base teardown, so entries opened by one
 * test are not found by the next.
 */
#include "engine/gfx/ManagedTextures.h"

#include "GfxFixture.h"
#include "platform/Text.h"
#include "platform/image/Image.h"

namespace {

using namespace gfxtest;

class ManagedTexturesTest : public GfxTest {
protected:
    void TearDown() override {
        g_DataArchive.Clear();
        GfxTest::TearDown();
    }
    // dynamic_pointer_cast gives null both when the slot holds nothing and when it holds another
    // kind, such as the cube map in CubeMapsAndMissingFiles.
    std::shared_ptr<Texture> TextureOf(int32_t slot) const {
        return std::dynamic_pointer_cast<Texture>(g_ManagedTextures.GetTexture(slot));
    }
};

TEST_F(ManagedTexturesTest, SearchOrderOverLooseFilesAndTheArchive) {
    // Each file holds one byte, because resolving a name only checks that a file exists. Several
    // names are written in more than one form, such as pic.bmp and pic.dds, to show which form
    // wins.
    for (const char* f : {"objects/tree/bark.dds", "objects/leaf.dds", "textures/256x256/stone.dds",
                          "objects/tree/moss.tga", "objects/root.tga", "textures/256x256/sand.tga",
                          "objects/tree/pic.bmp", "objects/tree/pic.dds", "1scenes/s/teren2l.tga",
                          "1scenes/s/teren2l.dds", "objects/tree/img.jpg", "textures/256x256/loose.tga"})
        Data(f, {1});
    // The archive entry arch.dds exists nowhere on disk, so the arch.tga case can only resolve
    // through the archive.
    dir.Write("data.file", BuildArchive({{L"objects\\tree\\arch.dds", {1}}}));
    // Open returns 0 when the archive opens.
    ASSERT_EQ(g_DataArchive.Open(L"..\\data.file"), 0);

    // The cases trace the search order. Case is lowered, and a ".dds" beside the ".tga" wins
    // (Bark.TGA becomes bark.dds). A name missing in its folder is tried one folder up (leaf,
    // root), then under textures\256x256 (stone, sand). A ".png" is looked for as ".jpg". A name
    // found nowhere, or given bare like Loose.TGA, ends under textures\256x256. A ".bmp" and the
    // 1scenes name keep their extension even though a ".dds" twin exists.
    const struct {
        std::wstring name, resolved;
    } cases[] = {
        {L"..\\data\\Objects\\Tree\\Bark.TGA", L"..\\data\\objects\\tree\\bark.dds"},
        {L"..\\data\\objects\\tree\\leaf.tga", L"..\\data\\objects\\leaf.dds"},
        {L"..\\data\\objects\\tree\\stone.tga", L"..\\data\\textures\\256x256\\stone.dds"},
        {L"..\\data\\objects\\tree\\moss.tga", L"..\\data\\objects\\tree\\moss.tga"},
        {L"..\\data\\objects\\tree\\root.tga", L"..\\data\\objects\\root.tga"},
        {L"..\\data\\objects\\tree\\sand.tga", L"..\\data\\textures\\256x256\\sand.tga"},
        {L"..\\data\\objects\\tree\\pic.bmp", L"..\\data\\objects\\tree\\pic.bmp"}, // never tried as ".dds"
        {L"..\\data\\1scenes\\s\\Teren2l.tga", L"..\\data\\1scenes\\s\\teren2l.tga"},
        {L"..\\data\\objects\\tree\\arch.tga", L"..\\data\\objects\\tree\\arch.dds"},
        {L"..\\data\\objects\\tree\\img.png", L"..\\data\\objects\\tree\\img.jpg"},
        {L"..\\data\\objects\\tree\\none.tga", L"..\\data\\textures\\256x256\\none.tga"},
        {L"..\\data\\objects\\tree\\none.png", L"..\\data\\textures\\256x256\\none.jpg"},
        {L"Loose.TGA", L"..\\data\\textures\\256x256\\loose.tga"},
    };
    // ResolveTexturePath rewrites its argument in place, so each case works on a copy of the name.
    for (const auto& c : cases) {
        std::wstring name = c.name;
        ResolveTexturePath(name);
        EXPECT_EQ(name, c.resolved) << plat::WideToUtf8(c.name);
    }
    // Only the last folder is dropped: a\b\c\x.dds becomes a\b\x.dds. A path with a single folder,
    // b\x.dds, comes back unchanged.
    EXPECT_EQ(RemoveInnermostFolder(L"a\\b\\c\\x.dds"), L"a\\b\\x.dds");
    EXPECT_EQ(RemoveInnermostFolder(L"b\\x.dds"), L"b\\x.dds");
}

TEST_F(ManagedTexturesTest, SlotsAndReferenceCounts) {
    Data("t/a.tga", MakeTga(4, 4));
    // The first name in an empty table gets slot 0.
    const int32_t a = g_ManagedTextures.Load(L"..\\data\\t\\a.tga", TextureLoadPlain);
    EXPECT_EQ(a, 0);
    // The name differs only in case, so it finds slot a again and adds a second reference rather
    // than taking a new slot.
    EXPECT_EQ(g_ManagedTextures.Load(L"..\\data\\T\\A.tga", TextureLoadPlain), a);
    EXPECT_EQ(g_ManagedTextures.GetCount(a), 2);
    // The slot keeps the spelling of the first load, not that of the later one.
    EXPECT_EQ(g_ManagedTextures.GetName(a), L"..\\data\\t\\a.tga");
    EXPECT_EQ(g_ManagedTextures.Load(L"", TextureLoadPlain), -1);

    // Three releases against a count of 2 would reach -1 without the floor at 0.
    for (int i = 0; i < 3; ++i)
        g_ManagedTextures.Release(a);
    EXPECT_EQ(g_ManagedTextures.GetCount(a), 0);  // saturates at 0
    EXPECT_TRUE(g_ManagedTextures.GetTexture(a)); // nothing is freed with memory to spare

    // FindOrAdd names the next free slot and loads nothing; its count stays 0 until AddRef.
    const int32_t pinned = g_ManagedTextures.FindOrAdd(L"..\\data\\t\\pinned.tga");
    EXPECT_EQ(pinned, 1);
    // A pin adds kPinnedTextureCount instead of setting the count, so a second pin takes 10000 to
    // 10001.
    EXPECT_EQ(g_ManagedTextures.AddRef(pinned, kPinnedTextureCount), pinned);
    EXPECT_EQ(g_ManagedTextures.GetCount(pinned), 10000);
    g_ManagedTextures.AddRef(pinned, kPinnedTextureCount);
    EXPECT_EQ(g_ManagedTextures.GetCount(pinned), 10001);
    // A slot of -1 is passed through unchanged and nothing is counted.
    EXPECT_EQ(g_ManagedTextures.AddRef(-1, 1), -1);
    // 10001 + 30000 would be 40001, which is past 32767, so the count stops at that value.
    for (int i = 0; i < 30000; ++i)
        g_ManagedTextures.AddRef(pinned, 1);
    EXPECT_EQ(g_ManagedTextures.GetCount(pinned), 32767); // no wrap to a negative count

    // Unload drops the texture and the count together, unlike Release, which left the texture in
    // place.
    g_ManagedTextures.Unload(a);
    EXPECT_EQ(g_ManagedTextures.GetCount(a), 0);
    EXPECT_FALSE(g_ManagedTextures.GetTexture(a));
    EXPECT_EQ(g_ManagedTextures.FindOrAdd(L"..\\data\\t\\a.tga"), a); // the slot keeps its name
}

TEST_F(ManagedTexturesTest, PicturesWaitForTheirFirstUse) {
    Data("t/ui.tga", MakeTga(8, 8));
    int reads = 0;
    // The loading-screen callback is a captureless lambda, so it reaches the local counter through
    // a static pointer. In this test each call matches one texture made from its file.
    static int* readCounter = nullptr;
    readCounter = &reads;
    // The callback is reset at the end, so later tests never write through a pointer to this
    // test's finished local.
    g_pfnDrawLoadingScreen = [](const std::wstring&) { ++*readCounter; };
    const std::wstring name = L"..\\data\\t\\ui.tga";

    // The slot is reserved with one reference, but no file is read and no device texture is made.
    const int32_t slot = g_ManagedTextures.LoadOnFirstUse(name, TextureLoadPlain);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(g_ManagedTextures.GetCount(slot), 1);
    EXPECT_TRUE(g_ManagedTextures.WaitsForFirstUse(slot));
    g_ManagedTextures.LoadPending(); // a batch load leaves it for its first use
    EXPECT_EQ(dev->CountCalls(Call::CreateTexture), 0u);
    EXPECT_EQ(reads, 0);

    // The first bind makes it, once; later binds, reads and a device reset keep it (managed pool).
    g_ManagedTextures.SetTexture(slot, 0);
    EXPECT_EQ(dev->CountCalls(Call::CreateTexture), 1u);
    EXPECT_EQ(reads, 1);
    // The texture that SetTexture made is the very object bound at stage 0.
    const auto made = TextureOf(slot);
    ASSERT_TRUE(made);
    std::shared_ptr<BaseTexture> bound;
    dev->GetTexture(0, bound);
    EXPECT_EQ(bound, made);
    // ResetStages forgets what each stage holds, so the next SetTexture binds again instead of
    // being skipped.
    g_ManagedTextures.ResetStages();
    g_ManagedTextures.SetTexture(slot, 1);
    // A second LoadOnFirstUse of a made texture only adds a reference, taking the count to 2.
    EXPECT_EQ(g_ManagedTextures.LoadOnFirstUse(name, TextureLoadPlain), slot);
    EXPECT_EQ(g_ManagedTextures.GetCount(slot), 2);
    EXPECT_FALSE(g_ManagedTextures.WaitsForFirstUse(slot)); // already made
    // The reset keeps the managed-pool texture: same object, no second CreateTexture, no second
    // read.
    PresentParameters params;
    params.backBufferWidth = 1024;
    params.backBufferHeight = 768;
    params.windowed = true;
    ASSERT_EQ(dev->Reset(params), S_OK);
    EXPECT_EQ(TextureOf(slot), made);
    EXPECT_EQ(dev->CountCalls(Call::CreateTexture), 1u);
    EXPECT_EQ(reads, 1);

    // Freed, it waits again; a size query is a use, and so is a plain load.
    g_ManagedTextures.Unload(slot);
    EXPECT_FALSE(g_ManagedTextures.GetTexture(slot)); // no reference: nothing to make
    // GetSize counts as a use, so it makes the texture (the second CreateTexture) to report its 8
    // x 8 size.
    EXPECT_EQ(g_ManagedTextures.LoadOnFirstUse(name, TextureLoadPlain), slot);
    uint32_t w = 0, h = 0;
    g_ManagedTextures.GetSize(slot, w, h);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 8u);
    EXPECT_EQ(dev->CountCalls(Call::CreateTexture), 2u);
    // A plain Load after LoadOnFirstUse makes the texture at once, the third CreateTexture, and
    // the wait flag clears.
    g_ManagedTextures.Unload(slot);
    g_ManagedTextures.LoadOnFirstUse(name, TextureLoadPlain);
    g_ManagedTextures.Load(name, TextureLoadPlain);
    EXPECT_FALSE(g_ManagedTextures.WaitsForFirstUse(slot));
    EXPECT_EQ(dev->CountCalls(Call::CreateTexture), 3u);

    // A missing picture is looked for once, when first used, not again on every draw; a batch load
    // tries again, as it does for any referenced slot without a texture.
    const int32_t gone = g_ManagedTextures.LoadOnFirstUse(L"..\\data\\t\\gone.tga", TextureLoadPlain);
    // This first use searches and fails. The next GetTexture does not search again, even though
    // the file now exists where the search ends.
    EXPECT_FALSE(g_ManagedTextures.GetTexture(gone));
    Data("textures/256x256/gone.tga", MakeTga(4, 4)); // where the search ends for a missing name
    EXPECT_FALSE(g_ManagedTextures.GetTexture(gone));
    // Binding does not retry the missing picture either, so the create count stays 3.
    g_ManagedTextures.SetTexture(gone, 2);
    EXPECT_EQ(dev->CountCalls(Call::CreateTexture), 3u);
    // LoadPending retries any referenced slot without a texture, and this time it finds
    // textures\256x256\gone.tga.
    g_ManagedTextures.LoadPending();
    EXPECT_TRUE(g_ManagedTextures.GetTexture(gone));
    g_pfnDrawLoadingScreen = nullptr;
}

TEST_F(ManagedTexturesTest, AFullTableGivesMinusOne) {
    // The table fills in order, so name i gets slot i, for slots 0 to kTextureSlots - 1.
    for (int i = 0; i < kTextureSlots; ++i)
        ASSERT_EQ(g_ManagedTextures.FindOrAdd(L"..\\data\\t\\n" + std::to_wstring(i) + L".tga"), i);
    // With every slot named, both a new FindOrAdd and a Load of a new name give -1.
    EXPECT_EQ(g_ManagedTextures.FindOrAdd(L"..\\data\\t\\one_more.tga"), -1);
    EXPECT_EQ(g_ManagedTextures.Load(L"..\\data\\t\\one_more.tga", TextureLoadPlain), -1);
    // A full table still finds names it already holds.
    EXPECT_EQ(g_ManagedTextures.FindOrAdd(L"..\\data\\t\\n7.tga"), 7);
}

TEST_F(ManagedTexturesTest, QualityPicksFormatAndDropsTopLevels) {
    Data("t/a.tga", MakeTga(256, 256));
    Data("t/b.dds", MakeDds(256, 256));
    Data("t/_font_numbers.tga", MakeTga(256, 256));
    Data("t/teren1l.tga", MakeTga(256, 256));
    Data("t/_themap.tga", MakeTga(256, 256));
    // In the cases, a 256 x 256 texture has 9 levels (256 down to 1). Each dropped top level
    // halves the size and removes one level: 128 with 8 levels, 64 with 7.
    const Format A = Format::A8R8G8B8, D3 = Format::Dxt3, D1 = Format::Dxt1;
    // Read from the cases: a ".tga" is DXT3 at quality 0 and A8R8G8B8 with one level dropped at
    // quality 1 or 2. A ".dds" keeps DXT1 and drops as many levels as the quality number.
    // _font_numbers never changes. teren1l stays in full colour and drops a level only at quality
    // 2. _TheMap stays DXT3 but drops levels like a ".dds".
    const struct {
        const wchar_t* file;
        int quality;
        Format format;
        uint32_t size, levels;
    } cases[] = {
        {L"a.tga", 0, D3, 256, 9},
        {L"a.tga", 1, A, 128, 8},
        {L"a.tga", 2, A, 128, 8},
        {L"b.dds", 0, D1, 256, 9},
        {L"b.dds", 1, D1, 128, 8},
        {L"b.dds", 2, D1, 64, 7},
        {L"_font_numbers.tga", 0, A, 256, 9},
        {L"_font_numbers.tga", 2, A, 256, 9},
        {L"teren1l.tga", 0, A, 256, 9},
        {L"teren1l.tga", 2, A, 128, 8},
        {L"_TheMap.tga", 0, D3, 256, 9},
        {L"_TheMap.tga", 1, D3, 128, 8},
        {L"_TheMap.tga", 2, D3, 64, 7},
    };
    for (const auto& c : cases) {
        // Clear empties the table, so each case makes a new texture at its own quality rather than
        // finding the last case's slot.
        g_ManagedTextures.Clear();
        g_ManagedTextures.quality = c.quality;
        const int32_t slot =
            g_ManagedTextures.Load(std::wstring(L"..\\data\\t\\") + c.file, TextureLoadPlain);
        SCOPED_TRACE(plat::WideToUtf8(c.file) + " quality " + std::to_string(c.quality));
        const auto t = TextureOf(slot);
        ASSERT_TRUE(t);
        SurfaceDesc desc;
        t->GetLevelDesc(0, desc);
        EXPECT_EQ(t->GetFormat(), c.format);
        EXPECT_EQ(desc.width, c.size);
        EXPECT_EQ(desc.height, c.size);
        EXPECT_EQ(t->GetLevelCount(), c.levels);
        // Every case lands in the managed pool, which is what keeps textures across the device
        // reset in PicturesWaitForTheirFirstUse.
        EXPECT_EQ(t->GetPool(), Pool::Managed);
    }

    // A pinned ".dds" loads in full colour, whatever it stores.
    g_ManagedTextures.Clear();
    // At quality 0, b.dds loaded plainly would be DXT1, as the cases show. Only the pin changes
    // the format.
    g_ManagedTextures.quality = 0;
    const int32_t pinned =
        g_ManagedTextures.AddRef(g_ManagedTextures.FindOrAdd(L"..\\data\\t\\b.dds"), kPinnedTextureCount);
    // A pinned slot from FindOrAdd has no texture until a batch load makes it.
    EXPECT_FALSE(g_ManagedTextures.GetTexture(pinned));
    g_ManagedTextures.LoadPending();
    ASSERT_TRUE(TextureOf(pinned));
    EXPECT_EQ(TextureOf(pinned)->GetFormat(), Format::A8R8G8B8);
}

TEST_F(ManagedTexturesTest, DroppedLevelsTurnOpaqueBlackTransparent) {
    // Opaque black is the colour key of the copy made when top levels are dropped; other colours, and
    // the texture loaded at full quality, keep their texels.
    Data("t/dark.tga", MakeTga(8, 8, 0xFF000000u));
    // Both pictures are 8 x 8 with a single colour, so every texel of any level holds the colour
    // under test.
    Data("t/red.tga", MakeTga(8, 8, 0xFFFF0000u));
    struct Case {
        const wchar_t* file;
        int quality;
        uint32_t level; // the level of the loaded texture that holds the 2 x 2 texels
        uint32_t expected;
    };
    // Level numbers follow from the sizes. At full quality 8, 4, 2 puts the 2 x 2 texels at level
    // 2. With the top level dropped, 4, 2 puts them at level 1, and quality 2 on a ".tga" drops
    // just one level too.
    const Case cases[] = {
        {L"..\\data\\t\\dark.tga", 0, 2, 0xFF000000u},
        {L"..\\data\\t\\dark.tga", 1, 1, 0x00000000u},
        {L"..\\data\\t\\dark.tga", 2, 1, 0x00000000u},
        {L"..\\data\\t\\red.tga", 1, 1, 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToUtf8(c.file) + " quality " + std::to_string(c.quality));
        g_ManagedTextures.Clear();
        g_ManagedTextures.quality = c.quality;
        const auto t = TextureOf(g_ManagedTextures.Load(c.file, TextureLoadPlain));
        ASSERT_TRUE(t);
        plat::image::Level level;
        ASSERT_EQ(plat::image::ReadTextureLevel(*t, c.level, level), D3D_OK);
        // A 2 x 2 level converts to exactly 4 ARGB values.
        const std::vector<uint32_t> argb = plat::image::ToArgb(level);
        ASSERT_EQ(argb.size(), 4u);
        for (uint32_t texel : argb)
            EXPECT_EQ(texel, c.expected);
    }
    // Quality lives on the global table, so it goes back to 0 for the tests that follow.
    g_ManagedTextures.quality = 0;
}

TEST_F(ManagedTexturesTest, TypeClashReloadsAsTheNewType) {
    Data("t/bump.tga", MakeTga(8, 8));
    const int32_t slot = g_ManagedTextures.Load(L"..\\data\\t\\bump.tga", TextureLoadPlain);
    ASSERT_TRUE(TextureOf(slot));
    // A plain ".tga" at quality 0 is made as DXT3, the format the normal-map load must replace.
    EXPECT_EQ(TextureOf(slot)->GetFormat(), Format::Dxt3);

    // The HTML log is switched on and created in the test folder so the message written on a type
    // clash can be read back after Close.
    g_Html.enabled = true;
    const std::string log = dir.Path() + "/gamelog.htm";
    g_Html.Create(plat::Utf8ToWide(log), L"t", L"t");
    // Loading the same name as another type keeps the slot but makes the texture again as the new
    // type.
    EXPECT_EQ(g_ManagedTextures.Load(L"..\\data\\t\\bump.tga", TextureLoadNormalMap), slot);
    g_Html.Close();
    EXPECT_NE(dir.Read("gamelog.htm").find("snazim sa loadnut do tejto textury iny typ textury texturu"),
              std::string::npos);
    const auto normals = TextureOf(slot);
    ASSERT_TRUE(normals);
    EXPECT_EQ(normals->GetFormat(), Format::A8R8G8B8);
    // The normal map keeps all levels of the 8 x 8 picture: 8, 4, 2, 1 is 4 levels.
    EXPECT_EQ(normals->GetLevelCount(), 4u);
    EXPECT_EQ(g_ManagedTextures.GetType(slot), TextureLoadNormalMap);
    plat::image::Level level;
    ASSERT_EQ(plat::image::ReadTextureLevel(*normals, 0, level), D3D_OK);
    EXPECT_EQ(level.Argb(3, 3), 0xFF8080FFu); // flat height: the normal points straight out

    // A load with the now matching type reuses the texture object. The count of 3 is one per Load
    // call.
    EXPECT_EQ(g_ManagedTextures.Load(L"..\\data\\t\\bump.tga", TextureLoadNormalMap), slot);
    EXPECT_EQ(TextureOf(slot), normals);
    EXPECT_EQ(g_ManagedTextures.GetCount(slot), 3);
}

TEST_F(ManagedTexturesTest, CubeMapsAndMissingFiles) {
    Data("textures/256x256/env.dds", MakeDds(16, 16, true));
    // A bare name resolves to textures\256x256\env.dds, as in
    // SearchOrderOverLooseFilesAndTheArchive. The six-sided file is made as a cube map and its
    // slot is recorded in g_EnvironmentCubeMap.
    SetEnvironmentCubeMap(L"Env.dds");
    ASSERT_NE(g_EnvironmentCubeMap, -1);
    const auto cube =
        std::dynamic_pointer_cast<CubeTexture>(g_ManagedTextures.GetTexture(g_EnvironmentCubeMap));
    ASSERT_TRUE(cube);
    EXPECT_EQ(g_ManagedTextures.GetType(g_EnvironmentCubeMap), TextureLoadCubeMap);

    // A missing file still takes a slot, with a reference and no texture, so a later batch load
    // can retry it.
    const int32_t missing = g_ManagedTextures.Load(L"..\\data\\t\\missing.tga", TextureLoadPlain);
    ASSERT_NE(missing, -1);
    EXPECT_FALSE(g_ManagedTextures.GetTexture(missing));
    // Three bytes that are no picture leave the slot without a texture as well.
    Data("t/broken.tga", {1, 2, 3});
    const int32_t broken = g_ManagedTextures.Load(L"..\\data\\t\\broken.tga", TextureLoadPlain);
    EXPECT_FALSE(g_ManagedTextures.GetTexture(broken));
    // The cube is bound first so that the null read below comes from SetTexture clearing the
    // stage, not from a stage that was empty anyway.
    dev->SetTexture(2, cube);
    g_ManagedTextures.SetTexture(missing, 2);
    EXPECT_EQ(dev->State().textures[2], nullptr);
}

TEST_F(ManagedTexturesTest, BindingTheSameSlotTwiceMakesNoDeviceCall) {
    Data("t/a.tga", MakeTga(4, 4));
    Data("t/b.tga", MakeTga(4, 4));
    const int32_t a = g_ManagedTextures.Load(L"..\\data\\t\\a.tga", TextureLoadPlain);
    const int32_t b = g_ManagedTextures.Load(L"..\\data\\t\\b.tga", TextureLoadPlain);

    // The stage starts unbound in the table's record, so this first bind reaches the device.
    g_ManagedTextures.SetTexture(a, 3);
    EXPECT_EQ(dev->State().textures[3], g_ManagedTextures.GetTexture(a));
    // From here no call may reach the device: the same slot again, slot -1, stage 20 and slot
    // kTextureSlots all return without one.
    uint64_t calls = dev->RawCallCount();
    g_ManagedTextures.SetTexture(a, 3);
    g_ManagedTextures.SetTexture(-1, 3);
    g_ManagedTextures.SetTexture(a, 20);
    g_ManagedTextures.SetTexture(kTextureSlots, 3);
    EXPECT_EQ(dev->RawCallCount(), calls);

    // After ResetStages the table no longer knows stage 3 holds a, so binding a costs exactly one
    // device call.
    g_ManagedTextures.ResetStages();
    g_ManagedTextures.SetTexture(a, 3);
    EXPECT_EQ(dev->RawCallCount(), calls + 1);
    g_ManagedTextures.SetTexture(b, 3);
    EXPECT_EQ(dev->State().textures[3], g_ManagedTextures.GetTexture(b));

    // SetTextureDirect clears the stage and records -1 for it, so the next SetTexture(b) is not
    // taken as a repeat and makes a call.
    g_ManagedTextures.SetTextureDirect(nullptr, 3);
    EXPECT_EQ(g_ManagedTextures.StageSlot(3), -1);
    EXPECT_EQ(dev->State().textures[3], nullptr);
    calls = dev->RawCallCount();
    g_ManagedTextures.SetTexture(b, 3);
    EXPECT_EQ(dev->RawCallCount(), calls + 1);
}

TEST_F(ManagedTexturesTest, UnreferencedTexturesGoOnlyWhenTheDeviceReportsFifteenBytesOrLess) {
    // The hook is a captureless lambda, so its record is a static vector, emptied first.
    static std::vector<uint32_t> meshDiscards;
    meshDiscards.clear();
    g_pfnDiscardUnusedMeshes = [](uint32_t limit) { meshDiscards.push_back(limit); };
    Data("t/a.tga", MakeTga(4, 4));
    Data("t/b.tga", MakeTga(4, 4));
    Data("t/c.tga", MakeTga(4, 4));
    const int32_t a = g_ManagedTextures.Load(L"..\\data\\t\\a.tga", TextureLoadPlain);
    const int32_t b = g_ManagedTextures.Load(L"..\\data\\t\\b.tga", TextureLoadPlain);
    // Each Load asks the mesh hook to discard with a limit of 15: two loads, two calls.
    EXPECT_EQ(meshDiscards, (std::vector<uint32_t>{15, 15}));
    // a's count drops to 0, which makes it a candidate for discarding, while b keeps one
    // reference.
    g_ManagedTextures.Release(a);

    // With 16 bytes reported free, DiscardUnused keeps a, unreferenced as it is.
    dev->SetAvailableTextureMem(16);
    g_ManagedTextures.DiscardUnused(kDiscardLimit);
    EXPECT_TRUE(g_ManagedTextures.GetTexture(a));

    dev->SetAvailableTextureMem(15);
    // With 15 bytes free, this Load discards the unreferenced a, while b, still referenced, stays.
    // a's name stays in its slot.
    g_ManagedTextures.Load(L"..\\data\\t\\c.tga", TextureLoadPlain);
    EXPECT_FALSE(g_ManagedTextures.GetTexture(a));
    EXPECT_TRUE(g_ManagedTextures.GetTexture(b));
    EXPECT_EQ(g_ManagedTextures.GetName(a), L"..\\data\\t\\a.tga");

    // Referenced again, it comes back with the pending loads.
    g_ManagedTextures.AddRef(a, 1);
    // Plenty of memory, so the batch load is not followed by another discard that could take a
    // again.
    dev->SetAvailableTextureMem(1u << 30);
    g_ManagedTextures.LoadPending();
    EXPECT_TRUE(g_ManagedTextures.GetTexture(a));
}

TEST_F(ManagedTexturesTest, WithoutADeviceOnlyTheBookkeepingHappens) {
    Data("t/a.tga", MakeTga(4, 4));
    // With no device, Load still takes slot 0 and counts the reference but makes no texture.
    g_pDevice = nullptr;
    const int32_t a = g_ManagedTextures.Load(L"..\\data\\t\\a.tga", TextureLoadPlain);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(g_ManagedTextures.GetCount(a), 1);
    EXPECT_FALSE(g_ManagedTextures.GetTexture(a));
    // Once the device is back, LoadPending makes the texture for the slot left waiting.
    g_pDevice = dev.get();
    g_ManagedTextures.LoadPending();
    EXPECT_TRUE(g_ManagedTextures.GetTexture(a));
}

} // namespace
