// vael: threaded (a prefetch decodes on a thread of its own; ThreadSanitizer runs these tests)
#include "GfxFixture.h"
#include "platform/Text.h"
#include "platform/image/Image.h"

namespace {

using namespace gfxtest;

// Each path passed to the loading-screen hook, in call order; the tests compare it to learn how
// often, and for which resolved path, a status line was shown.
std::vector<std::wstring> g_PrefetchStatusPaths;

// Set as g_pfnDrawLoadingScreen so that each status callback is recorded instead of drawn.
void RecordPrefetchStatus(const std::wstring& path) {
    g_PrefetchStatusPaths.push_back(path);
}

class TexturePrefetchTest : public GfxTest {
protected:
    // kName is asked for with "Obrazovky"; kResolved is the lower-case form the status callback is
    // expected to receive, the folder the picture is written under in SetUp.
    const std::wstring kName = L"..\\data\\textures\\Obrazovky\\_loading.jpg";
    const std::wstring kResolved = L"..\\data\\textures\\obrazovky\\_loading.jpg";

    void SetUp() override {
        GfxTest::SetUp();
        // The vector is file-global, so without this it would carry paths from an earlier test.
        g_PrefetchStatusPaths.clear();
        // With no hook, loads outside a checked stretch report nothing.
        g_pfnDrawLoadingScreen = nullptr;
        // A picture that needs padding and whose texels vary, so that every level differs.
        plat::image::Level picture = plat::image::Level::MakeArgb(100, 60);
        // Each texel comes from its place: red 2x, green 4y, blue the low byte of x + y; e.g. (10,
        // 5) gives 0xFF14140F. No channel passes 255 within 100 x 60.
        for (uint32_t y = 0; y < 60; ++y)
            for (uint32_t x = 0; x < 100; ++x)
                picture.SetArgb(x, y, 0xFF000000u | (x * 2u) << 16 | (y * 4u) << 8 | ((x + y) & 0xFFu));
        Data("textures/obrazovky/_loading.jpg", plat::image::EncodeJpeg(picture));
    }
    void TearDown() override {
        g_pfnDrawLoadingScreen = nullptr;
        GfxTest::TearDown();
    }
    // Every level of the slot's texture, as stored.
    std::vector<plat::image::Level> LevelsOf(int32_t slot) {
        std::vector<plat::image::Level> levels;
        auto texture = std::dynamic_pointer_cast<Texture>(g_ManagedTextures.GetTexture(slot));
        if (!texture) return levels;
        for (uint32_t l = 0; l < texture->GetLevelCount(); ++l) {
            plat::image::Level level;
            EXPECT_EQ(plat::image::ReadTextureLevel(*texture, l, level), D3D_OK);
            levels.push_back(std::move(level));
        }
        return levels;
    }
};

TEST_F(TexturePrefetchTest, APrefetchedPictureIsTheTextureALoadMakesAndShowsItsStatusOnce) {
    // The baseline: a plain load with no prefetch, which every prefetched load must match byte for
    // byte.
    const std::vector<plat::image::Level> expected =
        LevelsOf(g_ManagedTextures.Load(kName, TextureLoadPlain));
    // 100 x 60 padded to 128 x 128 gives levels 128, 64, 32, 16, 8, 4, 2 and 1.
    ASSERT_EQ(expected.size(), 8u); // padded to 128 x 128
    // Dropping the slot makes the next Load go through the prefetch instead of reusing the
    // texture.
    g_ManagedTextures.Clear();

    g_pfnDrawLoadingScreen = RecordPrefetchStatus;
    g_ManagedTextures.Prefetch(kName);
    EXPECT_EQ(g_ManagedTextures.PendingPrefetches(), 1u);
    g_ManagedTextures.Prefetch(kName); // asked twice, prepared once
    EXPECT_EQ(g_ManagedTextures.PendingPrefetches(), 1u);
    EXPECT_TRUE(g_PrefetchStatusPaths.empty()); // the read itself shows nothing

    // The load takes the pending prefetch, so the count falls to 0 and the status is shown just
    // once, at the load.
    const int32_t slot = g_ManagedTextures.Load(kName, TextureLoadPlain);
    EXPECT_EQ(g_ManagedTextures.PendingPrefetches(), 0u);
    EXPECT_EQ(g_PrefetchStatusPaths, std::vector<std::wstring>{kResolved});
    const std::vector<plat::image::Level> got = LevelsOf(slot);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t l = 0; l < got.size(); ++l) {
        // At full quality every level is stored as DXT3.
        EXPECT_EQ(got[l].format, Format::Dxt3);
        EXPECT_EQ(got[l].width, expected[l].width);
        EXPECT_TRUE(got[l].bytes == expected[l].bytes) << "level " << l;
    }
}

TEST_F(TexturePrefetchTest, AHeldPrefetchIsDecodedByTheAskingThreadOrHandedToAThreadAndGivesTheSameTexture) {
    const std::vector<plat::image::Level> expected =
        LevelsOf(g_ManagedTextures.Load(kName, TextureLoadPlain));
    ASSERT_EQ(expected.size(), 8u);
    // DecodeHere decodes the held picture on this thread, Release hands it to its own thread, and
    // LoadAtOnce leaves it held for Load to deal with.
    enum class Then { DecodeHere, Release, LoadAtOnce };
    for (const Then then : {Then::DecodeHere, Then::Release, Then::LoadAtOnce}) {
        SCOPED_TRACE(int(then));
        g_ManagedTextures.Clear();
        // While held, a prefetch does not start its thread, so it waits for RunHeldPrefetch.
        g_ManagedTextures.HoldPrefetches();
        g_ManagedTextures.Prefetch(kName);
        ASSERT_EQ(g_ManagedTextures.PendingPrefetches(), 1u);
        if (then == Then::DecodeHere) {
            // The first call decodes the held picture and returns true; the second finds nothing
            // left.
            EXPECT_TRUE(g_ManagedTextures.RunHeldPrefetch());
            EXPECT_FALSE(g_ManagedTextures.RunHeldPrefetch());
        } else if (then == Then::Release) {
            g_ManagedTextures.ReleasePrefetches();
            EXPECT_FALSE(g_ManagedTextures.RunHeldPrefetch()); // its thread has it
        }
        // A load of a picture still held must not wait for a decode nobody does.
        g_pfnDrawLoadingScreen = RecordPrefetchStatus;
        g_PrefetchStatusPaths.clear();
        const int32_t slot = g_ManagedTextures.Load(kName, TextureLoadPlain);
        g_pfnDrawLoadingScreen = nullptr;
        EXPECT_EQ(g_ManagedTextures.PendingPrefetches(), 0u);
        EXPECT_EQ(g_PrefetchStatusPaths, std::vector<std::wstring>{kResolved});
        const std::vector<plat::image::Level> got = LevelsOf(slot);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t l = 0; l < got.size(); ++l)
            EXPECT_TRUE(got[l].bytes == expected[l].bytes) << "level " << l;
        // The hold ends with the load; the next prefetch starts its thread again.
        g_ManagedTextures.Clear();
        g_ManagedTextures.Prefetch(kName);
        EXPECT_FALSE(g_ManagedTextures.RunHeldPrefetch());
    }
}

TEST_F(TexturePrefetchTest, APrefetchForAnotherQualityOrOfNothingIsNotUsed) {
    g_ManagedTextures.Prefetch(kName); // at full quality: DXT3
    // The prefetch was made at quality 0; raised after it, the quality no longer matches, so Load
    // reads the file again and discards the prefetch.
    g_ManagedTextures.quality = 1;
    const int32_t slot = g_ManagedTextures.Load(kName, TextureLoadPlain);
    EXPECT_EQ(g_ManagedTextures.PendingPrefetches(), 0u);
    const std::vector<plat::image::Level> levels = LevelsOf(slot);
    // Quality 1 drops the 128 level, leaving 7 levels stored as A8R8G8B8 with 64 on top.
    ASSERT_EQ(levels.size(), 7u); // the top level dropped
    EXPECT_EQ(levels[0].format, Format::A8R8G8B8);
    EXPECT_EQ(levels[0].width, 64u);

    // A file that is not there leaves nothing pending.
    g_ManagedTextures.Prefetch(L"..\\data\\textures\\Obrazovky\\missing.jpg");
    EXPECT_EQ(g_ManagedTextures.PendingPrefetches(), 0u);
    // A picture loaded already is not read again.
    g_ManagedTextures.Prefetch(kName);
    EXPECT_EQ(g_ManagedTextures.PendingPrefetches(), 0u);
}

TEST_F(TexturePrefetchTest, ABatchForPinnedSlotsIsTakenInFullColourByThem) {
    // 8 x 8 and 16 x 16 pictures; the larger gives 5 levels: 16, 8, 4, 2 and 1.
    Data("textures/256x256/aniso2.dds", MakeDds(8, 8));
    Data("textures/256x256/aniso4.dds", MakeDds(16, 16));
    const std::vector<std::wstring> names = {L"aniso2.dds", L"aniso4.dds"};
    // Pinned slots are made when the cache loads what is pending.
    const auto loadPinned = [&] {
        std::vector<std::vector<plat::image::Level>> made;
        std::vector<int32_t> slots;
        for (const std::wstring& name : names) {
            slots.push_back(g_ManagedTextures.FindOrAdd(name));
            // A count of kPinnedTextureCount marks the slot as pinned before LoadPending makes its
            // texture.
            g_ManagedTextures.AddRef(slots.back(), kPinnedTextureCount);
        }
        g_ManagedTextures.LoadPending();
        for (int32_t slot : slots)
            made.push_back(LevelsOf(slot));
        return made;
    };
    const auto expected = loadPinned();
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(expected[1].size(), 5u);
    EXPECT_EQ(expected[1][0].format, Format::A8R8G8B8);

    for (const bool pinned : {true, false}) {
        g_ManagedTextures.Clear();
        g_PrefetchStatusPaths.clear();
        // The flag chooses between preparing full colour for pinned slots and prefetching the
        // picture as stored; both ways must end in the same textures.
        g_ManagedTextures.Prefetch(names, pinned);
        EXPECT_EQ(g_ManagedTextures.PendingPrefetches(), 2u);
        g_pfnDrawLoadingScreen = RecordPrefetchStatus;
        const auto got = loadPinned();
        g_pfnDrawLoadingScreen = nullptr;
        EXPECT_EQ(g_ManagedTextures.PendingPrefetches(), 0u) << pinned;
        // Each picture's status line shows once, at its load, whether it was taken or (a DDS prefetched
        // as stored is of no use to a pinned slot) read again.
        EXPECT_EQ(g_PrefetchStatusPaths,
                  (std::vector<std::wstring>{L"..\\data\\textures\\256x256\\aniso2.dds",
                                             L"..\\data\\textures\\256x256\\aniso4.dds"}))
            << pinned;
        ASSERT_EQ(got.size(), expected.size());
        for (size_t t = 0; t < got.size(); ++t) {
            ASSERT_EQ(got[t].size(), expected[t].size()) << pinned << " texture " << t;
            for (size_t l = 0; l < got[t].size(); ++l) {
                EXPECT_EQ(got[t][l].format, Format::A8R8G8B8);
                EXPECT_TRUE(got[t][l].bytes == expected[t][l].bytes)
                    << pinned << " texture " << t << " level " << l;
            }
        }
    }
}

TEST_F(TexturePrefetchTest, ADamagedPrefetchedPictureFailsAsALoadWould) {
    // Seven bytes that cannot be decoded as a picture.
    Data("textures/obrazovky/_loading.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
    g_ManagedTextures.Prefetch(kName);
    ASSERT_EQ(g_ManagedTextures.PendingPrefetches(), 1u);
    // Only this load's errors are looked at.
    g_Html.recentErrors.clear();
    const int32_t slot = g_ManagedTextures.Load(kName, TextureLoadPlain);
    // The failed load still gives a slot, but one without a texture, and it logs the same error as
    // a plain load.
    EXPECT_GE(slot, 0);
    EXPECT_FALSE(g_ManagedTextures.GetTexture(slot));
    ASSERT_FALSE(g_Html.recentErrors.empty());
    EXPECT_NE(g_Html.recentErrors.back().find(L"Failed To LoadTexture"), std::wstring::npos);

    // Left untaken, a prefetch is dropped with the cache's slots.
    g_ManagedTextures.Clear();
    g_ManagedTextures.Prefetch(kName);
    // Clearing with a prefetch still pending discards it.
    g_ManagedTextures.Clear();
    EXPECT_EQ(g_ManagedTextures.PendingPrefetches(), 0u);
}

} // namespace
