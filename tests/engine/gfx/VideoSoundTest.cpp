// vael: threaded (a film's sound track decodes on a thread of its own; ThreadSanitizer runs these tests)
// vael: no-unity (file-local names such as the clock and the rate clash with its neighbours')
#include "engine/gfx/VideoTexture.h"

#include "GfxFixture.h"

#include "platform/Fs.h"
#include "platform/media/Media.h"
#include "platform/testsupport/MediaEncoders.h"

#include <cmath>
#include <cstdlib>

using namespace gfxtest;

namespace {

constexpr int kRate = 22050;
constexpr int kFps = 25;
constexpr int kPictures = 50; // two seconds
constexpr size_t kPerPicture = kRate / kFps;

// Picture i is grey 20 + 4i; under it the sound holds the level 200 (i + 1), so the sound says which
// picture of the film it belongs to.
int GreyOf(int picture) {
    return 20 + 4 * picture;
}
int PictureOfLevel(int16_t level) {
    return static_cast<int>(std::lround(level / 200.0)) - 1;
}

double s_now = 0.0;

class VideoSoundTest : public GfxTest {
protected:
    CVideoPlayer player;
    void SetUp() override {
        GfxTest::SetUp();
        plat::media::SetManualOutput(true, kRate);
        s_now = 50.0;
        player.clock = [] { return s_now; };
    }
    void TearDown() override {
        player.Stop();
        plat::media::SetManualOutput(false);
        GfxTest::TearDown();
    }
    static std::vector<std::vector<uint8_t>> Pictures() {
        std::vector<std::vector<uint8_t>> pictures;
        for (int i = 0; i < kPictures; ++i)
            pictures.emplace_back(size_t(32) * 3 * 16, uint8_t(GreyOf(i)));
        return pictures;
    }
    // A film whose sound is exact (PCM): each picture's stretch of samples holds that picture's level.
    std::wstring MarkedFilm() {
        std::vector<int16_t> sound(kPerPicture * kPictures);
        for (size_t n = 0; n < sound.size(); ++n)
            sound[n] = int16_t(200 * (n / kPerPicture + 1));
        plat::media::FilmSpec spec;
        spec.audioCodec = "pcm_s16le";
        spec.width = 32;
        spec.height = 16;
        spec.rate = kRate;
        const std::wstring path = plat::fs::FromNative(dir.Path() + "/data/Marked.mkv");
        EXPECT_TRUE(plat::media::EncodeFilmFile(path, spec, Pictures(), sound.data(), sound.size()));
        return path;
    }
    // The picture last copied into the texture, by its time in the film.
    int Shown() const { return static_cast<int>(std::lround(player.PictureTime() * kFps)); }
};

bool HaveEncoders() {
    return plat::media::HasEncoder("mpeg1video") && plat::media::HasEncoder("pcm_s16le");
}

TEST_F(VideoSoundTest, PicturesFollowTheSoundWithinOnePictureOverTheWholeFilm) {
    if (!HaveEncoders()) GTEST_SKIP() << "no MPEG-1 video or PCM encoder";
    const std::wstring path = MarkedFilm();
    ASSERT_TRUE(player.Open(path, nullptr, 16));
    plat::media::AudioStream* sound = player.SoundTrack();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->OutputRate(), uint32_t(kRate));
    int32_t volume = -1;
    sound->GetVolume(&volume);
    EXPECT_EQ(volume, 0); // any sound level but 0 plays the track at full volume

    // The steady clock stands still: only what has been heard moves the pictures on. Half a picture's
    // worth of sound at a time, so the checks fall both inside pictures and on their edges.
    std::vector<int16_t> heard(kPerPicture);
    int lastShown = -1;
    for (size_t done = 0; done + kPerPicture / 2 < kPerPicture * kPictures; done += kPerPicture / 2) {
        sound->Render(heard.data(), kPerPicture / 2); // stereo frames: two samples each
        ASSERT_TRUE(player.IsPlaying()) << done;
        const int heardPicture = PictureOfLevel(heard[kPerPicture - 2]);
        ASSERT_NE(heard[0], 0) << done; // full volume: every sample comes through
        ASSERT_FALSE(dev->Locks().empty());
        const int shown = Shown();
        EXPECT_NEAR(dev->Locks().back().bytes[0], GreyOf(shown), 10); // the texture holds that picture
        EXPECT_LE(std::abs(shown - heardPicture), 1) << "after " << done << " samples";
        EXPECT_GE(shown, lastShown); // never backwards
        lastShown = shown;
    }
    EXPECT_EQ(lastShown, kPictures - 1);
    EXPECT_NEAR(player.GetPosition(), 2.0, 1.0 / kFps);

    // After the last sample the steady clock carries on alone and the film ends.
    std::vector<int16_t> rest(kPerPicture);
    sound->Render(rest.data(), kPerPicture / 2);
    EXPECT_EQ(PictureOfLevel(rest[kPerPicture - 2]), kPictures - 1);
    sound->Render(rest.data(), kPerPicture / 2);
    EXPECT_EQ(rest[0], 0); // the track is over
    s_now += 1.0;
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(player.Stop());
    EXPECT_EQ(player.SoundTrack(), nullptr); // stopping the film stops its sound
}

TEST_F(VideoSoundTest, SoundLevelZeroPlaysNoSampleAndThePicturesKeepTheSteadyClock) {
    if (!HaveEncoders()) GTEST_SKIP() << "no MPEG-1 video or PCM encoder";
    const std::wstring path = MarkedFilm();
    ASSERT_TRUE(player.Open(path, nullptr, 0));
    EXPECT_EQ(player.SoundTrack(), nullptr);
    EXPECT_EQ(player.SoundPosition(), 0.0);
    EXPECT_TRUE(player.IsPlaying());
    s_now += 0.5;
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(Shown(), 12); // 0.5 s: picture 12 is the last one due
    EXPECT_EQ(player.SoundPosition(), 0.0);
}

TEST_F(VideoSoundTest, AFilmWithoutSoundPlaysAsBefore) {
    if (!plat::media::HasEncoder("mpeg1video")) GTEST_SKIP() << "no MPEG-1 video encoder";
    const std::wstring path = plat::fs::FromNative(dir.Path() + "/data/Silent.mpg");
    ASSERT_TRUE(plat::media::EncodeVideoFile(path, "mpeg1video", 32, 16, kFps, Pictures()));
    ASSERT_TRUE(player.Open(path, nullptr, 100));
    EXPECT_EQ(player.SoundTrack(), nullptr);
    s_now += 1.02;
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(Shown(), 25);
}

TEST_F(VideoSoundTest, AnMpegFilmWithCompressedSoundPlaysItsToneInStep) {
    if (!plat::media::HasEncoder("mpeg1video") || !plat::media::HasEncoder("mp2"))
        GTEST_SKIP() << "no MPEG-1 video or MPEG audio encoder";
    std::vector<int16_t> tone(kPerPicture * kPictures);
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = int16_t(8000 * std::sin(2 * 3.14159265358979 * 440.0 * double(n) / kRate));
    plat::media::FilmSpec spec;
    spec.width = 32;
    spec.height = 16;
    spec.rate = kRate;
    const std::wstring path = plat::fs::FromNative(dir.Path() + "/data/Intro.mpg");
    ASSERT_TRUE(plat::media::EncodeFilmFile(path, spec, Pictures(), tone.data(), tone.size()));
    ASSERT_TRUE(player.Open(path, nullptr, 100));
    plat::media::AudioStream* sound = player.SoundTrack();
    ASSERT_NE(sound, nullptr);
    std::vector<int16_t> heard(2 * size_t(kRate));
    sound->Render(heard.data(), kRate); // one second
    double energy = 0;
    for (size_t i = heard.size() / 2; i < heard.size(); ++i)
        energy += double(heard[i]) * heard[i];
    EXPECT_GT(std::sqrt(energy / double(heard.size() / 2)), 3000.0); // the tone, not silence
    ASSERT_TRUE(player.IsPlaying());
    EXPECT_LE(std::abs(Shown() - kFps), 1);
}

} // namespace
