// vael: no-unity (file-local names such as the clock and the rate clash with its neighbours')
// The demo's sounds, music and intro film as vael-demo writes them, read back through the sound system,
// the scene settings and the film player.
#include "engine/core/Audio.h"
#include "engine/gfx/GfxFixture.h"
#include "engine/gfx/VideoTexture.h"
#include "game/story/Dialogs.h"
#include "game/ui/UI_Button.h"
#include "game/world/Scene.h"
#include "game/world/SceneSettings.h"
#include "gamesupport/GameReset.h"
#include "platform/Text.h"
#include "platform/media/Media.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using testsupport::TempDir;

// Sample rate handed to the manual media output; the film test renders exactly kRate frames, one
// second of its sound track, into a buffer sized 2 * kRate, so each frame takes two int16 values
// there, as the 2 * 2048 sound mix buffer does for 2048 frames.
constexpr uint32_t kRate = 22050;
// The film player's clock. A captureless lambda reads it, so the value lives at namespace scope;
// it stays at 5.0 for the whole film test.
double s_now = 0.0;

class VaelDemoMedia : public gfxtest::GfxTest {
protected:
    // Shared by every test in the suite: made once before the first test and removed after the
    // last; SetUp checks its status so each test stops early if the demo run failed.
    static testsupport::LooseDemo demo;
    CAudio audio;

    static void SetUpTestSuite() { demo.Make(); }
    static void TearDownTestSuite() { demo.Remove(); }

    void SetUp() override {
        GfxTest::SetUp();
        ASSERT_EQ(demo.Status(), 0);
        // Resetting first destroys the previous ScopedCwd before the new one is made; assigning
        // directly would construct the new one first and destroy the old one afterwards.
        cwd.reset();
        cwd = std::make_unique<testsupport::ScopedCwd>(demo.BinPath());
        // Both outputs are switched before audio.Init so the sound system starts on them; TearDown
        // switches them back to SDL and automatic output.
        plat::audio::SetDefaultOutput(plat::audio::Output::Null);
        plat::media::SetManualOutput(true, kRate);
        // Emptied here and in TearDown so scene music loaded by one test never reaches the next.
        g_SceneMusicList = {};
        ASSERT_TRUE(audio.Init(nullptr));
        audio.SetDefaults();
    }
    void TearDown() override {
        audio.Shutdown();
        plat::audio::SetDefaultOutput(plat::audio::Output::Sdl);
        plat::media::SetManualOutput(false);
        g_SceneMusicList = {};
        testsupport::ResetSceneView(); // with the scene's settings, which placed the camera
        g_CurrentSceneName.clear();
        GfxTest::TearDown();
    }
};

testsupport::LooseDemo VaelDemoMedia::demo;

TEST_F(VaelDemoMedia, EverySoundTheGameAndTheDemoNameLoadsAndPlays) {
    const wchar_t* names[] = {kSoundMenuSelect,
                              kSoundMenuPress,
                              kSoundPageMove,
                              L"Main_Menu_Select",
                              L"Main_Menu_Press",
                              L"Hint",
                              L"Inventory_Opened",
                              L"Item_Information",
                              L"Item_Open",
                              L"Item_Buy",
                              L"Item_Sell",
                              L"Item_Drink",
                              L"Item_Eat",
                              L"Item_Learn",
                              L"Put_Crystal_To_Item_OK",
                              L"Put_Crystal_To_Item_FAIL",
                              L"Alchemy_Book_Open",
                              L"Make_Alchemy_Item",
                              L"Start_Camping",
                              L"Melee_Damage_Critical",
                              L"Step_Grass",
                              L"Sword_Swing",
                              L"Death_Bandit"};
    // Every name must resolve to a sample index with a loaded sample before anything plays.
    for (const wchar_t* name : names) {
        const int index = audio.FindSample(name);
        ASSERT_GE(index, 0) << plat::WideToUtf8(name);
        ASSERT_NE(audio.GetSample(index), nullptr) << plat::WideToUtf8(name);
    }
    // Each is a short sound that is not silent.
    std::vector<int16_t> mix(2 * 2048);
    for (const wchar_t* name : names) {
        // The sound system is restarted for each name so the mix holds only that sound.
        audio.Shutdown();
        ASSERT_TRUE(audio.Init(nullptr));
        audio.SetDefaults();
        ASSERT_TRUE(audio.PlaySampleUnpositioned(name, false)) << plat::WideToUtf8(name);
        // Mixes 2048 frames; the loudest absolute value in them must exceed 500.
        audio.GetDevice()->Mix(mix.data(), 2048);
        int peak = 0;
        for (int16_t s : mix)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 500) << plat::WideToUtf8(name);
    }
}

TEST_F(VaelDemoMedia, TheTitleTrackAndEachScenesTracksPlay) {
    for (const wchar_t* track : {L"VAEL_Title", L"Vael_battle_final"}) {
        audio.PlayMusic(track, true);
        EXPECT_EQ(audio.PlayingMusicFile(), std::wstring(track) + L".ogg");
    }
    // Each scene's settings must list exactly two non-empty track names, and each plays as that
    // name with ".ogg" added.
    for (const wchar_t* scene : {L"ludia05 town", L"ludia07 garbiar", L"battle01 forest"}) {
        SCOPED_TRACE(plat::WideToUtf8(scene));
        g_CurrentSceneName = scene;
        // Cleared before each load so the count covers only this scene's tracks.
        g_SceneMusicList = {};
        ASSERT_EQ(LoadSceneSettings(), 1);
        int tracks = 0;
        for (const std::wstring& name : g_SceneMusicList) {
            if (name.empty()) continue;
            ++tracks;
            audio.PlayMusic(name, true);
            EXPECT_EQ(audio.PlayingMusicFile(), name + L".ogg");
        }
        EXPECT_EQ(tracks, 2);
    }
    // The town's first footstep sound is one of the samples the first test loads.
    g_CurrentSceneName = L"ludia05 town";
    ASSERT_EQ(LoadSceneSettings(), 1);
    EXPECT_EQ(g_SceneSettings.footsteps[0], L"Step_Grass");
}

TEST_F(VaelDemoMedia, TheIntroFilmHasMovingPicturesASoundTrackAndSubtitles) {
    CVideoPlayer player;
    s_now = 5.0;
    player.clock = [] { return s_now; };
    ASSERT_TRUE(player.Open(L"..\\data\\Movies\\Intro.mpg", nullptr, 16));
    ASSERT_NE(player.Renderer(), nullptr);
    EXPECT_EQ(player.Renderer()->Width(), 320);
    plat::media::AudioStream* sound = player.SoundTrack();
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(player.IsPlaying()); // the first picture
    std::vector<int16_t> heard(2 * size_t(kRate));
    // After this second of sound the picture time is expected near 1.0, although the clock still
    // reads 5.0.
    sound->Render(heard.data(), kRate); // one second
    double energy = 0;
    for (int16_t s : heard)
        energy += double(s) * s;
    // Root mean square over the whole second must be above 300.
    EXPECT_GT(std::sqrt(energy / double(heard.size())), 300.0);
    ASSERT_TRUE(player.IsPlaying());
    EXPECT_NEAR(player.PictureTime(), 1.0, 0.1);
    // The first and last texture locks the device saw hold different bytes.
    const auto first = dev->Locks().front().bytes, last = dev->Locks().back().bytes;
    EXPECT_NE(first, last); // the picture moved
    player.Stop();

    // Subtitles must give text at both 1 and 4 seconds.
    ASSERT_TRUE(CDialogs::LoadSubtitles(L"..\\data\\AI\\Intro.txt"));
    EXPECT_NE(CDialogs::SubtitleAt(1.0f), L"");
    EXPECT_NE(CDialogs::SubtitleAt(4.0f), L"");
}

} // namespace
