// vael: threaded (these tests start threads; ThreadSanitizer runs them)
#include "engine/core/Audio.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/Registry.h"
#include "platform/Fs.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "platform/media/Media.h"
#include "platform/testsupport/MediaEncoders.h"
#include "support/TempDir.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using testsupport::ScopedCwd;
using testsupport::TempDir;

// One rate serves the wave fixtures and the manual media output, so rendering 100 frames moves a
// stream by 100/22050 seconds.
constexpr uint32_t kRate = 22050;

// 16-bit mono PCM of `frames` frames of a constant level.
std::vector<uint8_t> Tone(size_t frames, int16_t level = 8000) {
    // Each sample is written as two little-endian bytes, low byte first: 8000 is 0x1F40, giving
    // 0x40 then 0x1F.
    std::vector<uint8_t> pcm;
    for (size_t i = 0; i < frames; ++i) {
        pcm.push_back(uint8_t(level & 0xFF));
        pcm.push_back(uint8_t((level >> 8) & 0xFF));
    }
    // Builds a mono, 16-bit wave file at kRate around the samples.
    return BuildWaveFile(1, kRate, 16, pcm);
}

// Paths are compared without regard to case.
bool EndsWith(const std::wstring& s, const std::wstring& end) {
    return plat::EndsWithNoCase(s, end);
}

// Each test runs in its own temporary tree, with data/Sounds/{Sfx,Music,Speech} and a bin folder
// as the working directory. Globals the audio reads are set in SetUp and put back in TearDown.
class Audio : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    CAudio audio;
    // These are captured when the fixture is built, before SetUp changes them.
    float savedFrameTime = g_FrameTime;
    std::wstring savedKey = g_RegistryKey;

    void SetUp() override {
        dir.Mkdir("bin");
        dir.Mkdir("data/Sounds/Sfx");
        dir.Mkdir("data/Sounds/Music");
        dir.Mkdir("data/Sounds/Speech");
        // Running from bin makes the engine's relative paths such as ..\data\Sounds\... land in
        // the temporary tree, as the speech queue paths below show.
        cwd = std::make_unique<ScopedCwd>(dir.Path() + "/bin");
        g_Html = CHtml();
        g_Html.enabled = false;
        // With the null device and manual media output, no sound reaches hardware, and the tests
        // move playback on themselves with Render and Mix.
        plat::audio::SetDefaultOutput(plat::audio::Output::Null);
        plat::media::SetManualOutput(true, kRate);
        RegistryStore().SetFolder(dir.Path());
        g_RegistryKey = L"Software\\Test\\Vael";
        g_SceneMusicList = {};
        // With each update counted as 0.1 seconds, the two-second fades below take about 20
        // updates.
        g_FrameTime = 0.1f;
    }
    void TearDown() override {
        // Audio is shut down before the output choices are reset, so it never runs on the restored
        // defaults.
        audio.Shutdown();
        plat::audio::SetDefaultOutput(plat::audio::Output::Sdl);
        plat::media::SetManualOutput(false);
        RegistryStore().SetFolder({});
        g_RegistryKey = savedKey;
        g_SceneMusicList = {};
        g_FrameTime = savedFrameTime;
        g_Html = CHtml();
        cwd.reset();
    }
    void Start() {
        // An ASSERT failing here leaves only this helper, not the test, so callers go on even
        // after a failed Init.
        ASSERT_TRUE(audio.Init(nullptr));
        audio.SetDefaults();
    }
    // Renders the stream until it is past its end.
    static void PlayToEnd(CMp3Music& stream) {
        ASSERT_NE(stream.GetStream(), nullptr);
        // The buffer holds one second of stereo frames, and a second is rendered. That is longer
        // than any track the tests pass in (2205 frames is 0.1 s), so the stream is always past
        // its end afterwards.
        std::vector<int16_t> buffer(2 * kRate);
        stream.GetStream()->Render(buffer.data(), kRate);
        EXPECT_FALSE(stream.IsPlaying());
    }
    static double Position(CMp3Music& stream) {
        // The -1 stays if the stream reports no position.
        double p = -1;
        stream.GetStream()->GetCurrentPosition(&p);
        return p;
    }
    static int StreamVolume(CMp3Music& stream) {
        int32_t v = 1;
        stream.GetStream()->GetVolume(&v);
        return v;
    }
    // Returns how many updates it took, counting from 1, for the current track to become name, or
    // -1 if it did not happen within limit.
    int UpdatesUntilCurrentIs(const std::wstring& name, int limit = 40) {
        for (int i = 1; i <= limit; ++i) {
            audio.Update(true);
            if (audio.GetCurrentMusic() == name) return i;
        }
        return -1;
    }
};

TEST_F(Audio, VolumeAndPanRules) {
    struct Case {
        int sfx, x, z, volume;
    };
    // Rows with z = -1 are unpositioned: x is ignored and the level follows the effects volume
    // alone (61 → -1950, 100 → 0, 1 → -4950). Positioned rows add distance: (300, 400) is 500 away
    // and 1000 below the close level. Distances of 667 and more, and the huge coordinates, give
    // 65535. A volume of 0 gives 10000 at any position.
    const Case volumes[] = {
        {61, -1, -1, -1950},
        {61, 5, -1, -1950},
        {100, -1, -1, 0},
        {1, -1, -1, -4950},
        {0, -1, -1, 10000},
        {0, 100, 0, 10000},
        {61, 100, 0, -1170},
        {61, 0, 166, -1170},
        {61, 300, 400, -1170 - 1000},
        {61, 666, 0, -1170 - 1498},
        {61, 667, 0, 65535},
        {61, 0, -667, 65535},
        {1, 600, 0, -4270},
        {61, 2000000000, 2000000000, 65535},
    };
    for (const Case& c : volumes) {
        audio.SetSfxVolume(c.sfx);
        EXPECT_EQ(audio.ComputeVolume(c.x, c.z), c.volume) << c.sfx << " " << c.x << " " << c.z;
    }
    // The pan goes 6 per unit and is limited to ±4000: 100 gives 600, 667 would give 4002 and
    // gives 4000.
    const std::pair<int, int> pans[] = {{-1, 0},      {0, 0},      {100, 600},
                                        {-100, -600}, {667, 4000}, {-2000, -4000}};
    for (auto [x, pan] : pans)
        EXPECT_EQ(audio.ComputePan(x), pan) << x;

    // Levels 0 to 10 map to volumes as listed; 11 and -1 are out of range and give 50.
    const std::pair<int, int> levels[] = {{0, 0}, {1, 60}, {3, 70}, {6, 83}, {10, 100}, {11, 50}, {-1, 50}};
    for (auto [level, volume] : levels) {
        audio.SetSfxLevel(level);
        EXPECT_EQ(audio.GetSfxVolume(), volume) << level;
    }
    // A volume above 100 is held at 100.
    audio.SetSfxVolume(150);
    EXPECT_EQ(audio.GetSfxVolume(), 100);
    // Volumes are converted to hundredths of a decibel: 0 is -10000, 1 is -2970 and 100 is 0.
    EXPECT_EQ(StreamVolumeToHundredthsDb(0), -10000);
    EXPECT_EQ(StreamVolumeToHundredthsDb(1), -2970);
    EXPECT_EQ(StreamVolumeToHundredthsDb(100), 0);
}

TEST_F(Audio, SamplesAreListedLoadedAndPlayedByName) {
    dir.Write("data/Sounds/Sfx/Step.wav", Tone(5000));
    dir.Write("data/Sounds/Sfx/Hit.wav", Tone(100));
    dir.Write("data/Sounds/Sfx/Bad.wav", std::string("RIFX nonsense"));
    Start();
    // Slot 0 is Empty; then come the file names, lowercased and sorted, including the damaged one,
    // so the indices are 1 for bad and 2 for hit.
    EXPECT_EQ(audio.GetSampleNames(), (std::vector<std::wstring>{L"Empty", L"bad", L"hit", L"step"}));
    EXPECT_EQ(audio.FindSample(L"HIT"), 2);
    EXPECT_EQ(audio.FindSample(L"nothere"), -1);
    EXPECT_EQ(audio.GetSample(1), nullptr); // damaged: slot stays empty
    ASSERT_NE(audio.GetSample(2), nullptr);

    // Neither the Empty slot, an empty name, a slot that failed to load nor an unknown name can
    // play.
    for (const wchar_t* none : {L"Empty", L"EMPTY", L"empty", L"", L"bad", L"nothere"})
        EXPECT_FALSE(audio.PlaySampleUnpositioned(none, false)) << plat::WideToUtf8(none);
    EXPECT_EQ(audio.GetDevice()->BufferCount(), 2u); // the two loaded samples, no voice

    // Unpositioned at the default effects volume: -1950 and the centre.
    ASSERT_TRUE(audio.PlaySampleUnpositioned(L"Hit", false));
    int32_t volume = 0, pan = 1;
    audio.GetVoice(0).buffer->GetVolume(&volume);
    audio.GetVoice(0).buffer->GetPan(&pan);
    EXPECT_EQ(volume, -1950);
    EXPECT_EQ(pan, 0);
    // Positioned: 100 units to the right of the listener.
    ASSERT_TRUE(audio.PlaySample(L"step", 100, 0, false, true));
    audio.GetVoice(1).buffer->GetVolume(&volume);
    audio.GetVoice(1).buffer->GetPan(&pan);
    EXPECT_EQ(volume, -1170);
    EXPECT_EQ(pan, 600);
    EXPECT_EQ(audio.GetVoice(1).x, 100);
    uint32_t status = 0;
    audio.GetVoice(1).buffer->GetStatus(&status);
    EXPECT_EQ(status, plat::audio::kStatusPlaying | plat::audio::kStatusLooping);
    // 667 units away is out of hearing, as in the volume table.
    EXPECT_FALSE(audio.PlaySample(L"step", 667, 0, false, false)); // out of hearing

    // Effects switched off, or at volume 0, play nothing.
    audio.SetSfxOn(false);
    EXPECT_FALSE(audio.PlaySampleUnpositioned(L"hit", false));
    audio.SetSfxOn(true);
    audio.SetSfxVolume(0);
    EXPECT_FALSE(audio.PlaySampleUnpositioned(L"hit", false));
}

TEST_F(Audio, ANinthSampleIsDroppedUntilAVoiceHasFinished) {
    dir.Write("data/Sounds/Sfx/Loop.wav", Tone(5000));
    dir.Write("data/Sounds/Sfx/Short.wav", Tone(100));
    Start();
    // Seven looping voices and one short one fill the eight voices, so the ninth request is
    // refused.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(audio.PlaySample(L"loop", -1, -1, false, true)) << i;
    ASSERT_TRUE(audio.PlaySampleUnpositioned(L"short", false));
    EXPECT_FALSE(audio.PlaySampleUnpositioned(L"short", false));
    EXPECT_EQ(audio.GetVoice(8).buffer, nullptr); // only the first eight voices are used

    std::vector<const plat::audio::Buffer*> before;
    for (int i = 0; i < 8; ++i)
        before.push_back(audio.GetVoice(i).buffer.get());
    std::vector<int16_t> mix(2 * 200);
    // 200 mixed frames outlast the 100-frame tone, so only voice 7 finishes and becomes free.
    audio.GetDevice()->Mix(mix.data(), 200); // the short one ends
    ASSERT_TRUE(audio.PlaySampleUnpositioned(L"loop", false));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(audio.GetVoice(i).buffer.get(), before[i]) << i;
    EXPECT_NE(audio.GetVoice(7).buffer, nullptr);
    // Two sample buffers plus eight voices: the finished voice's buffer was released, not kept
    // beside its replacement.
    EXPECT_EQ(audio.GetDevice()->BufferCount(), 2u + 8u); // the finished duplicate was released
}

TEST_F(Audio, RandomPitchStaysWithinTenPercent) {
    dir.Write("data/Sounds/Sfx/Hit.wav", Tone(10));
    Start();
    std::set<uint32_t> seen;
    // Re-initialising each round makes every play start on voice 0. The frequency must stay
    // strictly between 19845 and 24255 Hz, that is 22050 ± 2205.
    for (int i = 0; i < 40; ++i) {
        audio.Shutdown();
        ASSERT_TRUE(audio.Init(nullptr));
        ASSERT_TRUE(audio.PlaySampleUnpositioned(L"hit", true));
        uint32_t hz = 0;
        audio.GetVoice(0).buffer->GetFrequency(&hz);
        EXPECT_GT(hz, kRate - kRate / 10);
        EXPECT_LT(hz, kRate + kRate / 10);
        seen.insert(hz);
    }
    EXPECT_GT(seen.size(), 5u);
    EXPECT_TRUE(*seen.begin() < kRate && *seen.rbegin() > kRate); // both directions
}

TEST_F(Audio, PitchesAndRandomTracksLeaveTheGamesChancesAlone) {
    // Whether a sound finds a voice, or a track ends, follows the sound thread: a run with a fixed seed
    // must draw the same battle and loot numbers whatever the sound did meanwhile.
    dir.Write("data/Sounds/Sfx/Hit.wav", Tone(10));
    Start();
    g_SceneMusicList = {L"a", L"b", L"c"};
    // After five pitched plays and five track picks, the game's generator seeded with 7 must still
    // give the first number of a fresh generator seeded with 7.
    plat::Srand(7);
    plat::CrtRandom expected(7);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(audio.PlaySampleUnpositioned(L"hit", true));
        audio.RandomSceneTrack();
    }
    EXPECT_EQ(plat::Rand(), expected.Next());

    // The sound system's own draws start again with its seed.
    std::vector<std::wstring> first, again;
    // Reseeding with 3 before each run must give the same eight picks both times.
    for (auto* picks : {&first, &again}) {
        audio.SeedRandom(3);
        for (int i = 0; i < 8; ++i)
            picks->push_back(audio.RandomSceneTrack());
    }
    EXPECT_EQ(first, again);
}

TEST_F(Audio, GroupedPlayUsesItsVoiceRange) {
    dir.Write("data/Sounds/Sfx/Hit.wav", Tone(1000));
    Start();
    // The comment beside each call tells which voices it may use; the volume follows the factor
    // passed, as the expected levels show.
    EXPECT_FALSE(audio.PlaySampleInGroup(L"hit", -1, -1, 0, 1.0f, 1)); // voices 8..12 do not exist
    ASSERT_TRUE(audio.PlaySampleInGroup(L"hit", -1, -1, 5, 2.0f, 7));  // only voice 5
    int32_t volume = 0;
    audio.GetVoice(5).buffer->GetVolume(&volume);
    EXPECT_EQ(volume, -1950 + 500);
    // Voice 5 plays and has not advanced: it is not taken over.
    EXPECT_FALSE(audio.PlaySampleInGroup(L"hit", -1, -1, 5, 1.0f, 7));
    std::vector<int16_t> mix(2 * 10);
    // Mixing 10 frames moves voice 5 on, which is what allows the takeover below.
    audio.GetDevice()->Mix(mix.data(), 10);
    uint32_t played = 0, written = 0;
    audio.GetVoice(5).buffer->GetCurrentPosition(&played, &written);
    EXPECT_GT(played, 0u);
    // Taken over: a fresh play from the start (the released buffer's address may well be reused, so the
    // position tells, not the pointer).
    ASSERT_TRUE(audio.PlaySampleInGroup(L"hit", -1, -1, 5, 0.5f, 7));
    audio.GetVoice(5).buffer->GetCurrentPosition(&played, &written);
    EXPECT_EQ(played, 0u);
    audio.GetVoice(5).buffer->GetVolume(&volume);
    EXPECT_EQ(volume, -1950 - 750);
}

TEST_F(Audio, SettingsAreReadWithMissingValuesWrittenAndSwitchesForcedOn) {
    // Both stored switches are off, the effects volume is out of range and no speech values are
    // stored.
    RegistrySetDword(L"MusicOn", 0);
    RegistrySetDword(L"SfxON", 0);
    RegistrySetDword(L"MusicVolume", 40);
    RegistrySetDword(L"SfxVolume", 150);
    audio.SetDefaults();
    audio.LoadSettings();
    // The switches are forced on in memory, while the stored 0 stays untouched.
    EXPECT_TRUE(audio.IsMusicOn());
    EXPECT_TRUE(audio.IsSfxOn());
    EXPECT_EQ(audio.GetMusicVolume(), 40);
    EXPECT_EQ(audio.GetSfxVolume(), 100);
    EXPECT_EQ(audio.GetSpeechVolume(), 86);
    EXPECT_EQ(RegistryReadDword(L"SpeechVolume"), 86u); // the missing value was written
    EXPECT_EQ(RegistryReadDword(L"SpeechON"), 1u);
    EXPECT_EQ(RegistryReadDword(L"MusicOn"), 0u); // stored switches are left as they were

    audio.SetSpeechVolume(20);
    audio.SetMusicOn(false);
    audio.SaveSettings();
    EXPECT_EQ(RegistryReadDword(L"SpeechVolume"), 20u);
    EXPECT_EQ(RegistryReadDword(L"MusicOn"), 0u);
    // The effects volume, held at 100 when loaded, is what gets saved back.
    EXPECT_EQ(RegistryReadDword(L"SfxVolume"), 100u);
}

TEST_F(Audio, MusicCrossFadesBetweenTracksOverTwoSeconds) {
    dir.Write("data/Sounds/Music/Town.wav", Tone(4410));
    dir.Write("data/Sounds/Music/Battle.wav", Tone(4410));
    Start();
    // The .ogg extension is cut, and Town.wav is found under that name.
    audio.PlayMusic(L"Town.ogg", false);
    EXPECT_EQ(audio.GetCurrentMusic(), L"Town");
    EXPECT_TRUE(audio.IsMusicPlaying());
    CMp3Music& music = audio.MusicStream();
    EXPECT_TRUE(EndsWith(music.GetPath(), L"Music\\Town.wav"));
    EXPECT_TRUE(music.IsPlaying());
    EXPECT_EQ(StreamVolume(music), StreamVolumeToHundredthsDb(16));

    // The same track again changes nothing: no restart.
    std::vector<int16_t> buffer(2 * 100);
    // Rendering 100 frames puts the position at 100/22050 s. The same position after asking for
    // Town again shows the track was not restarted.
    music.GetStream()->Render(buffer.data(), 100);
    audio.PlayMusic(L"Town", false);
    EXPECT_DOUBLE_EQ(Position(music), 100.0 / kRate);

    audio.PlayMusic(L"Battle", false);
    EXPECT_EQ(audio.GetRequestedMusic(), L"Battle");
    for (int i = 0; i < 10; ++i)
        audio.Update(true);
    // Ten updates of 0.1 s are half of the two-second fade-out, so the stream is at half of volume
    // 16.
    EXPECT_NEAR(audio.GetFadeFactor(), 0.5f, 1e-5);
    EXPECT_EQ(StreamVolume(music), StreamVolumeToHundredthsDb(static_cast<int>(16 * audio.GetFadeFactor())));
    EXPECT_EQ(audio.GetCurrentMusic(), L"Town");
    const int more = UpdatesUntilCurrentIs(L"Battle");
    EXPECT_NEAR(10 + more, 20, 1); // two seconds of 0.1-second frames
    EXPECT_TRUE(EndsWith(music.GetPath(), L"Music\\Battle.wav"));
    EXPECT_TRUE(music.IsPlaying());
    EXPECT_EQ(audio.GetFadeFactor(), 0.0f);
    int fadeIn = 0;
    while (audio.GetFadeFactor() < 1.0f && fadeIn < 40) {
        audio.Update(true);
        ++fadeIn;
    }
    // Fading in takes about another 20 updates, back to the full volume 16.
    EXPECT_NEAR(fadeIn, 20, 1);
    EXPECT_EQ(StreamVolume(music), StreamVolumeToHundredthsDb(16));
}

TEST_F(Audio, AnEndedTrackIsFollowedByARandomSceneTrackOrByItself) {
    dir.Write("data/Sounds/Music/a.wav", Tone(2205));
    dir.Write("data/Sounds/Music/b.wav", Tone(2205));
    dir.Write("data/Sounds/Music/c.wav", Tone(2205));
    Start();
    CMp3Music& music = audio.MusicStream();

    // No scene list: the finished track starts again from its beginning.
    audio.PlayMusic(L"a", false);
    // No scene list is set, so when the track ends the update restarts it at position 0.
    PlayToEnd(music);
    audio.Update(true);
    EXPECT_EQ(audio.GetCurrentMusic(), L"a");
    EXPECT_TRUE(music.IsPlaying());
    EXPECT_EQ(Position(music), 0.0);

    // A track that ends while another is requested gives way to a scene track, now also requested.
    g_SceneMusicList[3] = L"b";
    audio.PlayMusic(L"c", false);
    PlayToEnd(music);
    audio.Update(true);
    EXPECT_EQ(audio.GetCurrentMusic(), L"b");
    EXPECT_EQ(audio.GetRequestedMusic(), L"b");
    EXPECT_TRUE(EndsWith(music.GetPath(), L"b.wav"));
    EXPECT_TRUE(music.IsPlaying());

    // Without random tracks a finished track only clears the playing flag.
    PlayToEnd(music);
    // Passing false means no random track is picked, so the playing flag is only cleared.
    audio.Update(false);
    EXPECT_FALSE(audio.IsMusicPlaying());

    // Removal matches regardless of case and ignores a sound extension, so "B.ogg" clears "b".
    audio.RemoveFromMusicList(L"B.ogg");
    EXPECT_EQ(g_SceneMusicList[3], L"");
    EXPECT_EQ(audio.RandomSceneTrack(), L"");
    // Empty entries are never picked: 60 draws pick every named entry and nothing else.
    g_SceneMusicList = {L"", L"a", L"", L"b", L"", L"", L"c"};
    std::set<std::wstring> picked;
    for (int i = 0; i < 60; ++i)
        picked.insert(audio.RandomSceneTrack());
    EXPECT_EQ(picked, (std::set<std::wstring>{L"a", L"b", L"c"}));
}

TEST_F(Audio, PickingFromAnEmptySceneListFadesToSilence) {
    dir.Write("data/Sounds/Music/a.wav", Tone(22050));
    Start();
    audio.PlayMusic(L"a", false);
    // The scene list is empty, so the requested track becomes "", and the music fades out over
    // about 20 updates, after which it stays off.
    audio.PickRandomMusic();
    EXPECT_EQ(audio.GetRequestedMusic(), L"");
    EXPECT_NEAR(UpdatesUntilCurrentIs(L""), 20, 1);
    EXPECT_FALSE(audio.IsMusicPlaying());
    EXPECT_FALSE(audio.MusicStream().IsPlaying());
    audio.Update(true);
    EXPECT_FALSE(audio.IsMusicPlaying());
}

TEST_F(Audio, MusicOffMissingTracksAndNamesOutsideTheFolder) {
    dir.Write("data/Sounds/Music/a.wav", Tone(2205));
    dir.Write("data/outside.wav", Tone(2205));
    Start();
    audio.SetMusicOn(false);
    // With music off the request is ignored and no stream is opened.
    audio.PlayMusic(L"a", false);
    EXPECT_EQ(audio.MusicStream().GetStream(), nullptr); // nothing was opened
    audio.Update(true);
    EXPECT_FALSE(audio.MusicStream().IsPlaying());

    // Switched off while a track plays: it stops and stays stopped through the updates.
    audio.SetMusicOn(true);
    audio.PlayMusic(L"a", true);
    ASSERT_TRUE(audio.MusicStream().IsPlaying());
    audio.SetMusicOn(false);
    audio.Update(true);
    audio.Update(true);
    EXPECT_FALSE(audio.MusicStream().IsPlaying());
    // Turning music back on resumes the track at the next update.
    audio.SetMusicOn(true);
    audio.Update(true);
    EXPECT_TRUE(audio.MusicStream().IsPlaying());

    // An unknown name clears the current and requested tracks and stops the one playing.
    audio.PlayMusic(L"nothere", true);
    EXPECT_EQ(audio.GetCurrentMusic(), L"");
    EXPECT_EQ(audio.GetRequestedMusic(), L"");
    EXPECT_FALSE(audio.IsMusicPlaying());
    EXPECT_FALSE(audio.MusicStream().IsPlaying()); // the old track went with it

    audio.PlayMusic(L"a", true);
    // A name that climbs out of the music folder is refused and also stops the current track.
    audio.PlayMusic(L"..\\..\\outside.wav", true);
    EXPECT_EQ(audio.GetCurrentMusic(), L"");
    EXPECT_FALSE(audio.MusicStream().IsPlaying());

    // A CAudio that was never initialised refuses music and samples alike.
    CAudio idle; // never initialised: requests are ignored
    idle.PlayMusic(L"a", true);
    EXPECT_EQ(idle.GetCurrentMusic(), L"");
    EXPECT_FALSE(idle.PlaySampleUnpositioned(L"a", false));
}

TEST_F(Audio, ATrackNameKeepsADotThatIsNoSoundFilesExtension) {
    dir.Write("data/Sounds/Music/town.wav", Tone(2205));
    dir.Write("data/Sounds/Music/town.night.wav", Tone(2205));
    dir.Write("data/Sounds/Music/theme.wav", Tone(2205));
    Start();
    CMp3Music& music = audio.MusicStream();
    // Only the extensions the lookup tries are cut: "town.night" is a track of its own, not "town".
    for (const wchar_t* asked : {L"town.night", L"town.night.WAV", L"town.night.ogg"}) {
        SCOPED_TRACE(plat::WideToUtf8(asked));
        audio.PlayMusic(asked, true);
        EXPECT_EQ(audio.GetCurrentMusic(), L"town.night");
        EXPECT_TRUE(EndsWith(music.GetPath(), L"Music\\town.night.wav"));
    }
    // Asked again with its extension while it plays: no restart.
    std::vector<int16_t> buffer(2 * 100);
    music.GetStream()->Render(buffer.data(), 100);
    // Another extension of the same name counts as the same track, so the position stays at
    // 100/22050.
    audio.PlayMusic(L"town.night.mp3", false);
    audio.Update(true);
    EXPECT_EQ(audio.GetCurrentMusic(), L"town.night");
    EXPECT_DOUBLE_EQ(Position(music), 100.0 / kRate);
    // The updates keep the whole name, so the ended track starts again as itself.
    PlayToEnd(music);
    audio.Update(true);
    EXPECT_TRUE(EndsWith(music.GetPath(), L"Music\\town.night.wav"));
    EXPECT_TRUE(music.IsPlaying());

    // Another extension is part of the name: there is no such track, not "theme" in its place.
    audio.PlayMusic(L"theme.mid", true);
    EXPECT_EQ(audio.GetCurrentMusic(), L"");
    EXPECT_FALSE(music.IsPlaying());

    // The scene list forgets the track named, not another that shares the part before the dot.
    g_SceneMusicList = {L"town", L"town.night"};
    audio.RemoveFromMusicList(L"town.night.ogg");
    EXPECT_EQ(g_SceneMusicList[0], L"town");
    EXPECT_EQ(g_SceneMusicList[1], L"");
}

TEST_F(Audio, OggIsPreferredOverWave) {
    // The test is skipped without libvorbis. Both t.ogg and t.wav exist, and the .ogg must win.
    if (!plat::media::HasEncoder("libvorbis")) GTEST_SKIP() << "no Ogg Vorbis encoder";
    std::vector<int16_t> tone(4410, 3000);
    ASSERT_TRUE(plat::media::EncodeAudioFile(plat::fs::FromNative(dir.Path() + "/data/Sounds/Music/t.ogg"),
                                             "libvorbis", tone.data(), tone.size(), 1, kRate));
    dir.Write("data/Sounds/Music/t.wav", Tone(4410));
    Start();
    audio.PlayMusic(L"t", false);
    EXPECT_TRUE(EndsWith(audio.MusicStream().GetPath(), L"t.ogg"));
    EXPECT_TRUE(audio.MusicStream().IsPlaying());
}

TEST_F(Audio, SpeechLinesPlayOneAfterTheOther) {
    dir.Write("data/Sounds/Speech/Dlg/001.wav", Tone(2205));
    dir.Write("data/Sounds/Speech/Dlg/002.wav", Tone(2205));
    dir.Write("data/Sounds/Speech/Dlg/004.ogg", std::string("only needs to exist"));
    dir.Write("data/Sounds/Speech/007.wav", Tone(10));
    dir.Write("data/secret/001.wav", Tone(10));
    Start();
    audio.QueueSpeech(L"Dlg", 1);
    audio.QueueSpeech(L"Dlg", 3); // no file: not queued
    audio.QueueSpeech(L"Dlg", 2);
    audio.QueueSpeech(L"Dlg", 4);
    audio.QueueSpeech(L"..\\..\\secret", 1); // outside the speech folder: not queued
    ASSERT_EQ(audio.GetSpeechQueue().size(), 3u);
    // Queued lines are stored as paths relative to bin, with backslashes.
    EXPECT_EQ(audio.GetSpeechQueue()[0], L"..\\data\\Sounds\\Speech\\Dlg\\001.wav");
    EXPECT_EQ(audio.GetSpeechQueue()[2], L"..\\data\\Sounds\\Speech\\Dlg\\004.ogg");

    CMp3Music& speech = audio.SpeechStream();
    audio.Update(true);
    EXPECT_TRUE(EndsWith(speech.GetPath(), L"001.wav"));
    EXPECT_TRUE(speech.IsPlaying());
    EXPECT_FALSE(audio.IsSpeechLinePending());
    // A speech line plays at the default speech volume of 86.
    EXPECT_EQ(StreamVolume(speech), StreamVolumeToHundredthsDb(86));
    audio.Update(true);
    EXPECT_EQ(audio.GetNextSpeechLine(), 1);
    PlayToEnd(speech);
    audio.Update(true);
    EXPECT_TRUE(EndsWith(speech.GetPath(), L"002.wav"));
    EXPECT_EQ(audio.GetNextSpeechLine(), 2);

    // The third line does not decode: it stays pending and holds the queue until the speech stops.
    PlayToEnd(speech);
    audio.Update(true);
    EXPECT_EQ(audio.GetNextSpeechLine(), 3);
    EXPECT_TRUE(audio.IsSpeechLinePending());
    audio.QueueSpeech(L"", 7);
    audio.Update(true);
    EXPECT_EQ(audio.GetNextSpeechLine(), 3);

    // Stopping speech clears the queue, the index, the pending flag and the stream.
    audio.StopSpeech();
    EXPECT_TRUE(audio.GetSpeechQueue().empty());
    EXPECT_EQ(audio.GetNextSpeechLine(), 0);
    EXPECT_FALSE(audio.IsSpeechLinePending());
    EXPECT_FALSE(speech.IsPlaying());
}

// After Shutdown, names, voices, samples, the device and the music stream are all gone, and plays
// are refused.
TEST_F(Audio, ShutdownReleasesEverything) {
    dir.Write("data/Sounds/Sfx/Hit.wav", Tone(100));
    dir.Write("data/Sounds/Music/a.wav", Tone(2205));
    Start();
    ASSERT_TRUE(audio.PlaySampleUnpositioned(L"hit", false));
    audio.PlayMusic(L"a", false);
    audio.Shutdown();
    EXPECT_FALSE(audio.IsInitialised());
    EXPECT_TRUE(audio.GetSampleNames().empty());
    EXPECT_EQ(audio.GetVoice(0).buffer, nullptr);
    EXPECT_EQ(audio.GetSample(1), nullptr);
    EXPECT_EQ(audio.GetDevice(), nullptr);
    EXPECT_EQ(audio.MusicStream().GetStream(), nullptr);
    EXPECT_FALSE(audio.PlaySampleUnpositioned(L"hit", false));
}

} // namespace

namespace {

TEST_F(Audio, WithoutAnOutputDeviceTheSystemIsDisabledButSpeechStillAdvances) {
    // No other test of this program opens the SDL audio subsystem, so the driver choice takes effect.
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    const std::string savedDriver = saved ? saved : "";
    // An unknown SDL driver makes opening the device fail. The variable is restored straight after
    // Init, with setenv or unsetenv, so other code sees its old value.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    plat::audio::SetDefaultOutput(plat::audio::Output::Sdl);
    g_Html = CHtml();
    ASSERT_EQ(g_Html.Create(L"gamelog.htm", L"test", L"1"), 0);
    dir.Write("data/Sounds/Sfx/Hit.wav", Tone(100));
    const bool started = audio.Init(nullptr);
    if (saved)
        setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    g_Html.Close();
    EXPECT_FALSE(started);
    EXPECT_FALSE(audio.IsEnabled());
    EXPECT_FALSE(audio.IsInitialised());
    // The failure is written to the log opened above.
    EXPECT_NE(dir.Read("gamelog.htm").find("Unable to create DirectSound Object"), std::string::npos);
    EXPECT_FALSE(audio.PlaySampleUnpositioned(L"hit", false));

    // Disabled: the update leaves the music alone but still moves the speech queue along (the line
    // itself cannot play, so it stays pending).
    dir.Write("data/Sounds/Speech/a/001.wav", Tone(100));
    // A scene track is available, yet the disabled system picks no music.
    g_SceneMusicList[0] = L"x";
    audio.QueueSpeech(L"a", 1);
    audio.Update(true);
    EXPECT_EQ(audio.GetNextSpeechLine(), 1);
    EXPECT_TRUE(audio.IsSpeechLinePending());
    EXPECT_EQ(audio.GetCurrentMusic(), L"");
}

TEST_F(Audio, StreamsKeepTheOpenFileAndStopAtTheirStopTime) {
    dir.Write("data/Sounds/Music/a.wav", Tone(22050));
    // A bare stream, used without CAudio.
    CMp3Music stream;
    EXPECT_FALSE(stream.Run()); // nothing open: every command fails
    EXPECT_FALSE(stream.SetVolume(50));
    EXPECT_FALSE(stream.IsPlaying());
    ASSERT_TRUE(stream.Open(L"..\\data\\Sounds\\Music\\a.wav"));
    ASSERT_TRUE(stream.Run());
    std::vector<int16_t> buffer(2 * 2205);
    stream.GetStream()->Render(buffer.data(), 100);
    const plat::media::AudioStream* before = stream.GetStream();
    // Reopening the file already open keeps the same stream and its position.
    ASSERT_TRUE(stream.Open(L"..\\data\\Sounds\\Music\\a.wav"));
    EXPECT_EQ(stream.GetStream(), before);
    EXPECT_DOUBLE_EQ(Position(stream), 100.0 / kRate);
    EXPECT_TRUE(stream.IsPlaying());

    // The segment runs from 0.1 s to 0.2 s. Rendering 2205 frames (0.1 s) reaches the stop time,
    // so the stream is Running but not playing.
    ASSERT_TRUE(stream.PlaySegment(0.1, 0.2));
    stream.GetStream()->Render(buffer.data(), 2205);
    plat::media::State state;
    stream.GetStream()->GetState(10, &state);
    EXPECT_EQ(state, plat::media::State::Running);
    EXPECT_FALSE(stream.IsPlaying()); // running, but at its stop time
    ASSERT_TRUE(stream.SetVolume(1));
    // Volume 1 gives -2970, matching StreamVolumeToHundredthsDb(1).
    EXPECT_EQ(StreamVolume(stream), -2970);
    ASSERT_TRUE(stream.Pause());
    EXPECT_FALSE(stream.IsPlaying());

    stream.Close();
    EXPECT_EQ(stream.GetPath(), L"");
    EXPECT_FALSE(stream.IsPlaying());
    // After Close, a missing file fails to open and PlayFrom has nothing to play.
    EXPECT_FALSE(stream.Open(L"..\\data\\Sounds\\Music\\missing.wav"));
    EXPECT_FALSE(stream.PlayFrom(0.0));
}

TEST_F(Audio, TheStartedSoundsAndThePlayingTrackAreReported) {
    dir.Write("data/Sounds/Sfx/Step.wav", Tone(100));
    dir.Write("data/Sounds/Music/Town.wav", Tone(2205));
    Start();
    EXPECT_TRUE(audio.TakeStartedSounds().empty());
    ASSERT_TRUE(audio.PlaySampleUnpositioned(L"Step", false));
    EXPECT_FALSE(audio.PlaySampleUnpositioned(L"Missing", false)); // not started: not listed
    ASSERT_TRUE(audio.PlaySampleInGroup(L"STEP", -1, -1, 0, 1.0f, 0));
    // Only the sounds that started are listed, in the spelling they were asked for, and taking
    // them empties the list.
    EXPECT_EQ(audio.TakeStartedSounds(), (std::vector<std::wstring>{L"Step", L"STEP"}));
    EXPECT_TRUE(audio.TakeStartedSounds().empty()); // taken once

    EXPECT_EQ(audio.PlayingMusicFile(), L"");
    audio.PlayMusic(L"Town", false);
    // The file name and its extension are reported while the track plays, and nothing once it has
    // ended or been stopped.
    EXPECT_EQ(audio.PlayingMusicFile(), L"Town.wav");
    PlayToEnd(audio.MusicStream());
    EXPECT_EQ(audio.PlayingMusicFile(), L""); // ended
    audio.PlayMusic(L"Town", true);
    EXPECT_EQ(audio.PlayingMusicFile(), L"Town.wav");
    audio.StopMusic();
    EXPECT_EQ(audio.PlayingMusicFile(), L"");
}

} // namespace
