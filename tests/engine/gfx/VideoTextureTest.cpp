/*
 * Tests the video texture path from frame copy to playback. Rgb24Pitch and CopyRgb24Rows turn
 * padded RGB24 rows into texture texels. CTextureRenderer makes a dynamic texture of the frame's
 * size and copies each sample into it. CVideoPlayer and CVideoTexture pick the picture that is due
 * by an injected clock: each fixture points the object's clock at a file-static double, so a test
 * moves time only by adding to that double. Every copy into the texture shows up in dev->Locks(),
 * and a picture's first byte tells which picture it was.
 */
#include "engine/gfx/VideoTexture.h"

#include "GfxFixture.h"

#include "platform/Fs.h"
#include "platform/media/Media.h"
#include "platform/testsupport/MediaEncoders.h"

#include <cstring>
#include <limits>

using namespace gfxtest;

namespace {

// An RGB24 frame whose pixel (x, y) is blue x, green y, red x + y; padding bytes 0xEE.
std::vector<uint8_t> Frame(int32_t width, int32_t height) {
    // Rows are padded to whole words, e.g. width 5 gives 15 bytes and a pitch of 16; the padding
    // is filled with 0xEE so a copy that read it would show in the texels.
    const int32_t pitch = Rgb24Pitch(width);
    std::vector<uint8_t> f(size_t(pitch) * height, 0xEE);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &f[size_t(y) * pitch + 3 * x];
            // The values are cut to a byte, but the widths and heights used here keep every
            // channel below 256 (at most 6*9 + 2*17 = 88).
            p[0] = uint8_t(x * 9);
            p[1] = uint8_t(y * 17);
            p[2] = uint8_t(x * 9 + y * 17);
        }
    return f;
}

// Needs only the fixture's recording device.
class VideoTextureTest : public GfxTest {};

TEST(VideoTextureCopy, RowsArePaddedToWordsAndEveryPixelIsConverted) {
    // The pitch is 3 * width rounded up to a multiple of 4: 1 gives 3 and then 4, 4 gives 12, 5
    // gives 15 and then 16.
    EXPECT_EQ(Rgb24Pitch(1), 4);
    EXPECT_EQ(Rgb24Pitch(4), 12);
    EXPECT_EQ(Rgb24Pitch(5), 16);
    for (int32_t width : {1, 4, 5, 7}) {
        const int32_t height = 3;
        const auto src = Frame(width, height);
        // Two spare zeroed texels per destination row show that the copy writes exactly width
        // texels and follows the destination pitch, not the source pitch.
        std::vector<uint32_t> wide(size_t(width + 2) * height, 0);
        ASSERT_TRUE(CopyRgb24Rows(src.data(), Rgb24Pitch(width), width, height,
                                  reinterpret_cast<uint8_t*>(wide.data()), (width + 2) * 4,
                                  Format::X8R8G8B8));
        std::vector<uint16_t> narrow(size_t(width) * height, 0);
        ASSERT_TRUE(CopyRgb24Rows(src.data(), Rgb24Pitch(width), width, height,
                                  reinterpret_cast<uint8_t*>(narrow.data()), width * 2, Format::A1R5G5B5));
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t b = uint8_t(x * 9), g = uint8_t(y * 17), r = uint8_t(x * 9 + y * 17);
                // For example pixel (1, 1) has b 9, g 17 and r 26, which gives 0xFF1A1109 with the
                // alpha byte forced to 0xFF.
                EXPECT_EQ(wide[size_t(y) * (width + 2) + x], 0xFF000000u | r << 16 | g << 8 | b) << width;
                // Each channel keeps its top five bits and the top bit is set: (1, 1) gives r 3, g
                // 2 and b 1, so 0x8C41.
                EXPECT_EQ(narrow[size_t(y) * width + x], 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
            }
            EXPECT_EQ(wide[size_t(y) * (width + 2) + width], 0u); // nothing beyond the row
        }
    }
    // A8R8G8B8 is not among the copy's targets, so the call returns false whatever the data.
    uint8_t dummy[4] = {};
    EXPECT_FALSE(CopyRgb24Rows(dummy, 4, 1, 1, dummy, 4, Format::A8R8G8B8));
}

TEST_F(VideoTextureTest, TextureHasTheVideoSizeAndFramesLandInIt) {
    CTextureRenderer renderer(dev.get());
    // Before SetMediaType there is no texture, so even a null sample is refused rather than read.
    EXPECT_EQ(renderer.DoRenderSample(nullptr, 0), E_FAIL); // no texture yet
    // A negative height means the frame is stored top-down; the size taken is its absolute value,
    // here 3.
    ASSERT_EQ(renderer.SetMediaType(5, -3), S_OK);          // top-down frame
    EXPECT_EQ(renderer.Width(), 5);
    EXPECT_EQ(renderer.Height(), 3);
    // 16 is Rgb24Pitch(5), the padded source row length the renderer expects each sample row to
    // have.
    EXPECT_EQ(renderer.SourcePitch(), 16);
    ASSERT_TRUE(renderer.GetTexture());
    const auto* res = dev->FindResource(renderer.GetTexture()->Id());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->width, 5u);
    EXPECT_EQ(res->height, 3u);
    EXPECT_EQ(res->levels, 1u);
    EXPECT_EQ(res->usage, usage::Dynamic);
    EXPECT_EQ(res->format, Format::X8R8G8B8);
    EXPECT_EQ(res->pool, Pool::Default);

    const auto frame = Frame(5, 3);
    // A sample one byte short of pitch * height is refused before any lock, so the texture keeps
    // its old contents.
    EXPECT_EQ(renderer.DoRenderSample(frame.data(), frame.size() - 1), E_FAIL); // short frame dropped
    EXPECT_TRUE(dev->Locks().empty());
    ASSERT_EQ(renderer.DoRenderSample(frame.data(), frame.size()), S_OK);
    ASSERT_EQ(dev->Locks().size(), 1u);
    const auto& bytes = dev->Locks()[0].bytes;
    // 60 bytes, which is 5 * 3 texels of 4 bytes: the lock holds packed rows with no padding.
    ASSERT_EQ(bytes.size(), 5u * 3u * 4u);
    uint32_t last;
    std::memcpy(&last, &bytes[bytes.size() - 4], 4);
    // The last texel is pixel (4, 2): b 36, g 34 and r 70, which gives 0xFF462224.
    EXPECT_EQ(last, 0xFF000000u | uint32_t(uint8_t(4 * 9 + 2 * 17)) << 16 | uint32_t(2 * 17) << 8 | 4 * 9);

    // A failing lock is passed on as E_FAIL and not ignored.
    dev->FailNext(Fail::Lock);
    EXPECT_EQ(renderer.DoRenderSample(frame.data(), frame.size()), E_FAIL);
}

TEST_F(VideoTextureTest, FailedCreationIsReported) {
    CTextureRenderer renderer(dev.get());
    dev->FailNext(Fail::CreateTexture);
    // A failed creation leaves no texture behind; zero width and a null device are refused with
    // E_FAIL.
    EXPECT_TRUE(Failed(renderer.SetMediaType(16, 16)));
    EXPECT_FALSE(renderer.GetTexture());
    EXPECT_EQ(renderer.SetMediaType(0, 16), E_FAIL);
    EXPECT_EQ(CTextureRenderer(nullptr).SetMediaType(16, 16), E_FAIL);
}

} // namespace

namespace {

// Separate from the loop fixture's clock; SetUp resets it to 100 so each test starts from the same
// time.
double s_now = 0.0;

class VideoPlayerTest : public GfxTest {
protected:
    CVideoPlayer player;
    void SetUp() override {
        GfxTest::SetUp();
        s_now = 100.0;
        // The player reads time only through this lambda, so pictures advance only when the test
        // adds to s_now.
        player.clock = [] { return s_now; };
    }
    std::wstring Movie() {
        std::vector<std::vector<uint8_t>> pictures;
        // Three flat pictures of 32 x 16 RGB24 (1536 bytes each) with distinct shades, so
        // LastShade tells which one was copied.
        for (uint8_t shade : {0x20, 0x80, 0xE0})
            pictures.emplace_back(size_t(32) * 3 * 16, shade);
        const std::wstring path = plat::fs::FromNative(dir.Path() + "/data/Intro.mpg");
        EXPECT_TRUE(plat::media::EncodeVideoFile(path, "mpeg1video", 32, 16, 25, pictures));
        return path;
    }
    // The grey level of the texture's first texel after the last copy.
    int LastShade() const {
        const auto& bytes = dev->Locks().back().bytes;
        // -1 when the last lock copied nothing.
        return bytes.empty() ? -1 : bytes[0];
    }
};

TEST_F(VideoPlayerTest, PicturesFollowTheClockUntilTheEnd) {
    if (!plat::media::HasEncoder("mpeg1video")) GTEST_SKIP() << "no MPEG-1 video encoder";
    const std::wstring path = Movie();
    // With nothing open, Stop reports false and the position is 0.
    EXPECT_FALSE(player.Stop()); // nothing open
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetPosition(), 0.0);
    ASSERT_TRUE(player.Open(path, nullptr, 100));
    ASSERT_TRUE(player.Renderer());
    EXPECT_EQ(player.Renderer()->Width(), 32);
    EXPECT_EQ(player.Renderer()->Height(), 16);

    EXPECT_TRUE(player.IsPlaying());
    // Open copies the first picture at once, so one lock exists before any time passes.
    ASSERT_EQ(dev->Locks().size(), 1u);
    EXPECT_NEAR(LastShade(), 0x20, 8);
    s_now += 0.01;
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(dev->Locks().size(), 1u); // the next picture is not due yet
    // At 25 pictures a second the pictures fall at 0, 0.04 and 0.08, so at 0.09 only the latest
    // due picture is copied, with one more lock and not two.
    s_now += 0.08;                      // 0.09 s: the third picture is due, the second is skipped
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_EQ(dev->Locks().size(), 2u);
    EXPECT_NEAR(LastShade(), 0xE0, 8);
    EXPECT_NEAR(player.GetPosition(), 0.09, 1e-9);

    s_now += 0.5;
    ASSERT_TRUE(player.Open(path, nullptr, 100)); // already open: not restarted
    // Past its last picture the movie's time stays at its length: three pictures at 25 a second.
    EXPECT_NEAR(player.GetPosition(), 0.12, 1e-6);
    EXPECT_FALSE(player.IsPlaying());
    s_now += 40.0;
    EXPECT_NEAR(player.GetPosition(), 0.12, 1e-6);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(player.Renderer()) << "an ended movie stays open until it is stopped";
    EXPECT_TRUE(player.Stop());
    EXPECT_FALSE(player.Renderer());
    EXPECT_FALSE(player.Stop());
}

TEST_F(VideoPlayerTest, MissingOrDamagedMovieFailsToOpen) {
    EXPECT_FALSE(player.Open(L"..\\data\\Movies\\Intro.mpg", nullptr, 100));
    // 3000 identical bytes that are not a film, so opening fails just as for a missing file.
    Data("Movies/Intro.mpg", std::vector<uint8_t>(3000, 0x33));
    EXPECT_FALSE(player.Open(L"..\\data\\Movies\\Intro.mpg", nullptr, 100));
    EXPECT_FALSE(player.IsPlaying());
}

} // namespace

namespace {

// The loop fixture's own clock; SetUp starts it at 10.
double s_loopNow = 0.0;

class VideoTextureLoopTest : public GfxTest {
protected:
    CVideoTexture video;
    void SetUp() override {
        GfxTest::SetUp();
        s_loopNow = 10.0;
        video.clock = [] { return s_loopNow; };
    }
    // One second: 25 pictures.
    std::wstring Movie() {
        std::vector<std::vector<uint8_t>> pictures;
        // Picture i has shade 8i, so picture 10 reads about 80 and the first texel byte identifies
        // the picture.
        for (int i = 0; i < 25; ++i)
            pictures.emplace_back(size_t(32) * 3 * 16, uint8_t(8 * i));
        const std::wstring path = plat::fs::FromNative(dir.Path() + "/data/Loop.mpg");
        EXPECT_TRUE(plat::media::EncodeVideoFile(path, "mpeg1video", 32, 16, 25, pictures));
        return path;
    }
    // Moving the clock alone changes nothing here; Update is what picks and copies the picture now
    // due.
    void Advance(double seconds) {
        s_loopNow += seconds;
        video.Update();
    }
};

TEST_F(VideoTextureLoopTest, ALoopedRangeStartsOverAndIsMarkedFinished) {
    if (!plat::media::HasEncoder("mpeg1video")) GTEST_SKIP() << "no MPEG-1 video encoder";
    // Play reports false when no film is open.
    EXPECT_FALSE(video.Play(0.0f, true)); // nothing open
    ASSERT_TRUE(video.Open(Movie()));
    EXPECT_EQ(video.GetWidth(), 32);
    EXPECT_EQ(video.GetHeight(), 16);
    EXPECT_NEAR(video.GetRate(), 25.0, 1e-6);
    ASSERT_TRUE(video.GetTexture());
    // After Open but before Play, Update copies nothing and PictureTime stays -1.
    Advance(0.5); // opened, not started
    EXPECT_FALSE(video.IsRunning());
    EXPECT_EQ(video.PictureTime(), -1.0);

    ASSERT_TRUE(video.PlayRange(0.4f, 0.6f, true));
    // PlayRange copies the picture at its start at once: 0.4 s is picture 10.
    EXPECT_NEAR(video.PictureTime(), 0.4, 1e-3);
    EXPECT_NEAR(dev->Locks().back().bytes[0], 8 * 10, 8); // the texture holds picture 10
    Advance(0.11);
    // 0.4 + 0.11 = 0.51 s, so the latest due picture is the one at 0.48 (picture 12).
    EXPECT_NEAR(video.PictureTime(), 0.48, 1e-3);
    EXPECT_FALSE(video.IsFinished());
    // 0.61 s is past the stop at 0.6, so it starts over at 0.4 and marks itself finished while
    // still running.
    Advance(0.1); // past the stop position: over again from the start
    EXPECT_TRUE(video.IsFinished());
    EXPECT_TRUE(video.IsRunning());
    EXPECT_NEAR(video.PictureTime(), 0.4, 1e-3);
    // 0.4 + 0.15 = 0.55 s after the restart, which shows picture 13 at 0.52.
    Advance(0.15);
    EXPECT_NEAR(video.PictureTime(), 0.52, 1e-3);
    EXPECT_TRUE(video.Stop());
    Advance(1.0);
    EXPECT_NEAR(video.PictureTime(), 0.52, 1e-3); // stopped: the picture stays
}

// A looped range with no time in it has nothing to play over and over: it ends at once instead of
// starting over without end.
TEST_F(VideoTextureLoopTest, AnEmptyLoopedRangeEndsAtOnce) {
    if (!plat::media::HasEncoder("mpeg1video")) GTEST_SKIP() << "no MPEG-1 video encoder";
    ASSERT_TRUE(video.Open(Movie()));
    struct Case {
        float start, stop;
        const char* what;
    };
    // An endless stop that is still empty, because the start lies past the film's one second.
    const float never = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{0.6f, 0.4f, "start after stop"}, Case{0.5f, 0.5f, "start at stop"},
                          Case{3.0f, never, "start past the film's end"}}) {
        SCOPED_TRACE(c.what);
        // PlayRange still returns true for an empty range; the emptiness shows only in the
        // finished and running flags.
        ASSERT_TRUE(video.PlayRange(c.start, c.stop, true));
        EXPECT_TRUE(video.IsFinished());
        EXPECT_FALSE(video.IsRunning());
        Advance(0.5);
        EXPECT_FALSE(video.IsRunning());
    }
    // The film is still there for a range that holds time.
    ASSERT_TRUE(video.PlayRange(0.4f, 0.6f, true));
    EXPECT_TRUE(video.IsRunning());
    EXPECT_NEAR(video.PictureTime(), 0.4, 1e-3);
}

TEST_F(VideoTextureLoopTest, PlayedOnceItStopsOnItsLastPicture) {
    if (!plat::media::HasEncoder("mpeg1video")) GTEST_SKIP() << "no MPEG-1 video encoder";
    ASSERT_TRUE(video.Open(Movie()));
    // Played once from the start, picture 0 is copied at once.
    ASSERT_TRUE(video.Play(0.0f, false));
    EXPECT_NEAR(video.PictureTime(), 0.0, 1e-3);
    Advance(0.5);
    EXPECT_FALSE(video.IsFinished());
    Advance(1.0);
    EXPECT_TRUE(video.IsFinished());
    EXPECT_FALSE(video.IsRunning());
    // The last of 25 pictures is at 24 / 25 = 0.96 s, and it stays shown.
    EXPECT_NEAR(video.PictureTime(), 0.96, 1e-3);
    EXPECT_NEAR(video.GetDuration(), 1.0, 1e-3); // known exactly once the end was read
    // Played again, the flag starts clear.
    ASSERT_TRUE(video.Play(0.0f, false));
    EXPECT_FALSE(video.IsFinished());
    // Close releases the texture, and Stop then has nothing to stop.
    video.Close();
    EXPECT_FALSE(video.GetTexture());
    EXPECT_FALSE(video.Stop());
}

} // namespace
