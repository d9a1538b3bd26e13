// vael: threaded (these tests start threads; ThreadSanitizer runs them)
#include "platform/media/Video.h"

#include "platform/media/Media.h"

#include "platform/Fs.h"
#include "support/TempDir.h"
#include "platform/testsupport/MediaEncoders.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace plat::media;

namespace {

constexpr int32_t kW = 34, kH = 20; // 102 bytes a row, padded to 104

// Picture i: the top half `top`, the bottom half `bottom` (0xRRGGBB), top row first.
std::vector<uint8_t> Picture(uint32_t top, uint32_t bottom, int32_t w = kW) {
    // Rows are unpadded, three bytes a pixel, top row first.
    std::vector<uint8_t> p(size_t(w) * 3 * kH);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = y < kH / 2 ? top : bottom;
            uint8_t* px = &p[(size_t(y) * w + x) * 3];
            // Bytes go blue, green, red: the low byte of 0xRRGGBB comes first.
            px[0] = uint8_t(c), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c >> 16);
        }
    return p;
}

class VideoReaderTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::wstring Path(const std::string& name) const { return plat::fs::FromNative(dir.Path() + "/" + name); }
    // Each byte may be off by less than 24 from the colour, which leaves room for lossy encoding;
    // bytes are compared in the same blue, green, red order as Picture.
    static bool Near(const uint8_t* px, uint32_t rgb) {
        return std::abs(int(px[0]) - int(uint8_t(rgb))) < 24 &&
               std::abs(int(px[1]) - int(uint8_t(rgb >> 8))) < 24 &&
               std::abs(int(px[2]) - int(uint8_t(rgb >> 16))) < 24;
    }
};

TEST_F(VideoReaderTest, FramesComeBottomRowFirstAsPaddedRgb24InTimeOrder) {
    // The test is skipped, not failed, when the encoder is absent.
    if (!HasEncoder("mpeg1video")) GTEST_SKIP() << "no MPEG-1 video encoder";
    const uint32_t tops[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::vector<std::vector<uint8_t>> pictures;
    for (uint32_t t : tops)
        pictures.push_back(Picture(t, 0x000000));
    ASSERT_TRUE(EncodeVideoFile(Path("Intro.mpg"), "mpeg1video", kW, kH, 25, pictures));

    VideoReader reader;
    ASSERT_EQ(reader.Open(Path("INTRO.MPG")), S_OK); // found ignoring case
    EXPECT_EQ(reader.Width(), kW);
    EXPECT_EQ(reader.Height(), kH);
    EXPECT_EQ(reader.Pitch(), 104);
    EXPECT_GT(reader.Duration(), 0.0); // as the container estimates it
    std::vector<uint8_t> frame;
    // Set one frame before 0, so the first timestamp is expected at 0 and each later one 0.04 s
    // on.
    double previous = -0.04;
    for (uint32_t t : tops) {
        double at = 0;
        ASSERT_EQ(reader.ReadFrame(frame, &at), S_OK);
        // 104 bytes × 20 rows = 2080, padding included.
        ASSERT_EQ(frame.size(), 104u * kH);
        EXPECT_NEAR(at, previous + 0.04, 0.002); // 25 pictures a second from 0
        previous = at;
        // Row 0 of the buffer is the picture's bottom row (black); the last row is its top.
        EXPECT_TRUE(Near(&frame[0], 0x000000));
        // Last pixel of the last row: 19 × 104 + 3 × 33 = 2075, which is the picture's top-right
        // pixel.
        EXPECT_TRUE(Near(&frame[size_t(kH - 1) * 104 + 3 * (kW - 1)], t)) << std::hex << t;
        // Bytes 102 and 103 are the padding of the first row and read as zero.
        EXPECT_EQ(frame[102], 0);
        EXPECT_EQ(frame[103], 0);
    }
    // The end gives S_FALSE on every later read; once closed, reads give E_FAIL.
    EXPECT_EQ(reader.ReadFrame(frame, nullptr), S_FALSE);
    EXPECT_EQ(reader.ReadFrame(frame, nullptr), S_FALSE);
    reader.Close();
    EXPECT_EQ(reader.ReadFrame(frame, nullptr), E_FAIL);
}

// Widths whose rows the scaler finishes with wide stores past the last pixel.
TEST_F(VideoReaderTest, OddWidthsScaleWithoutTouchingMemoryPastThePicture) {
    if (!HasEncoder("mpeg1video")) GTEST_SKIP() << "no MPEG-1 video encoder";
    for (int32_t w : {34, 100, 130}) {
        SCOPED_TRACE(w);
        const std::string name = "w" + std::to_string(w) + ".mpg";
        ASSERT_TRUE(EncodeVideoFile(Path(name), "mpeg1video", w, kH, 25,
                                    {Picture(0xFFFFFF, 0x0000FF, w), Picture(0x00FF00, 0xFF0000, w)}));
        VideoReader reader;
        ASSERT_EQ(reader.Open(Path(name)), S_OK);
        // Rows rounded up to a multiple of 4 bytes: 34 gives 104, 100 gives 300, 130 gives 390 + 3
        // = 393, masked down to 392.
        const int32_t pitch = (w * 3 + 3) & ~3;
        EXPECT_EQ(reader.Pitch(), pitch);
        std::vector<uint8_t> frame;
        for (uint32_t top : {0xFFFFFFu, 0x00FF00u}) {
            ASSERT_EQ(reader.ReadFrame(frame, nullptr), S_OK);
            ASSERT_EQ(frame.size(), size_t(pitch) * kH);
            EXPECT_TRUE(Near(&frame[size_t(kH - 1) * pitch + 3 * (w - 1)], top)) << std::hex << top;
        }
        // Reading on after the end and reopening reuse nothing freed.
        EXPECT_EQ(reader.ReadFrame(frame, nullptr), S_FALSE);
        // The same reader is opened again after its end was reached.
        ASSERT_EQ(reader.Open(Path(name)), S_OK);
        EXPECT_EQ(reader.ReadFrame(frame, nullptr), S_OK);
    }
}

TEST_F(VideoReaderTest, RefusesMissingDamagedAndPlaylistFiles) {
    VideoReader reader;
    // Only a missing file gives this code; the damaged file and the playlist only have to fail.
    EXPECT_EQ(reader.Open(Path("none.mpg")), E_FILE_NOT_FOUND);
    dir.Write("bad.mpg", std::string(4000, '\x5a'));
    EXPECT_TRUE(Failed(reader.Open(Path("bad.mpg"))));
    dir.Write("list.m3u8", "#EXTM3U\n#EXTINF:1,\n" + dir.Path() + "/bad.mpg\n#EXT-X-ENDLIST\n");
    EXPECT_TRUE(Failed(reader.Open(Path("list.m3u8"))));
    // After failed opens the reader reports no file and zero width.
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.Width(), 0);
}

} // namespace
