// vael: threaded (these tests start threads; ThreadSanitizer runs them)
#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace plat::image;
using plat::gfx::Format;

namespace {

// Texels that vary from block to block (a small linear congruential generator), so that a band
// encoded into the wrong place or twice shows.
std::vector<uint32_t> DxtNoisyPicture(uint32_t w, uint32_t h) {
    std::vector<uint32_t> argb(size_t(w) * h);
    uint32_t state = 12345;
    for (uint32_t& t : argb) {
        state = state * 1664525u + 1013904223u;
        t = state;
    }
    return argb;
}

TEST(DxtThreads, WorkersGrowWithTheLevelAndStayBounded) {
    EXPECT_EQ(DxtEncodeWorkers(0), 1u);
    EXPECT_EQ(DxtEncodeWorkers(kDxtBlocksPerWorker - 1), 1u);
    EXPECT_GE(DxtEncodeWorkers(kDxtBlocksPerWorker * 100), 1u);
    EXPECT_LE(DxtEncodeWorkers(kDxtBlocksPerWorker * 100), 8u);
}

// Bands of block rows give the same level as encoding every block in order, for every DXT format and
// for sizes that are not whole blocks or whole bands.
TEST(DxtThreads, BandsEncodeAsOnePassDoes) {
    const struct { uint32_t w, h; } sizes[] = {{512, 512}, {1024, 130}, {258, 1023}};
    for (const auto& size : sizes)
        for (const Format f : {Format::Dxt1, Format::Dxt3, Format::Dxt5}) {
            const std::vector<uint32_t> argb = DxtNoisyPicture(size.w, size.h);
            Level threaded;
            ASSERT_TRUE(FromArgb(argb.data(), size.w, size.h, f, threaded));
            const uint32_t bw = (size.w + 3) / 4, bh = (size.h + 3) / 4,
                           blockBytes = f == Format::Dxt1 ? 8 : 16;
            ASSERT_EQ(threaded.bytes.size(), size_t(bw) * bh * blockBytes);
            std::vector<uint8_t> single(threaded.bytes.size());
            for (uint32_t by = 0; by < bh; ++by)
                for (uint32_t bx = 0; bx < bw; ++bx) {
                    uint32_t texels[16];
                    for (uint32_t y = 0; y < 4; ++y)
                        for (uint32_t x = 0; x < 4; ++x) {
                            const uint32_t px = std::min(bx * 4 + x, size.w - 1);
                            const uint32_t py = std::min(by * 4 + y, size.h - 1);
                            texels[y * 4 + x] = argb[size_t(py) * size.w + px];
                        }
                    EncodeDxtBlock(f, texels, single.data() + (size_t(by) * bw + bx) * blockBytes);
                }
            EXPECT_EQ(threaded.bytes, single) << size.w << "x" << size.h << " format " << uint32_t(f);
            // So do fewer bands, down to the calling thread alone.
            for (const unsigned most : {1u, 3u}) {
                Level fewer;
                ASSERT_TRUE(FromArgb(argb.data(), size.w, size.h, f, fewer, most));
                EXPECT_EQ(fewer.bytes, single) << size.w << "x" << size.h << " at most " << most;
            }
        }
}

} // namespace
