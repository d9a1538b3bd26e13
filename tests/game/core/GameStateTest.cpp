#include "game/core/GameState.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

namespace {

class FakeFont : public plat::font::Font {
public:
    explicit FakeFont(int height) { desc_.height = height; }
    const plat::font::FontDesc& Desc() const override { return desc_; }
    const plat::font::Metrics& GetMetrics() const override { return metrics_; }
    const std::string& FamilyName() const override { return name_; }
    const std::string& FilePath() const override { return name_; }

private:
    plat::font::FontDesc desc_;
    plat::font::Metrics metrics_;
    std::string name_;
};

// A resize frees the fonts and makes them again; the new one may well take the freed one's memory. Here
// it always does: both are built in the same storage.
TEST(FontStamp, AFontMadeAtTheAddressOfAFreedOneIsNotTheStampedOne) {
    alignas(FakeFont) unsigned char storage[sizeof(FakeFont)];
    const auto destroyOnly = [](plat::font::Font* f) { f->~Font(); };
    plat::font::FontPtr before(new (storage) FakeFont(19), destroyOnly);
    CFontStamp stamp;
    EXPECT_FALSE(stamp.Matches(before)) << "nothing was made yet";
    stamp.Set(before);
    EXPECT_TRUE(stamp.Matches(before));
    EXPECT_TRUE(stamp.Matches(plat::font::FontPtr(before))) << "another handle on the same font";

    before.reset();
    const plat::font::FontPtr after(new (storage) FakeFont(15), destroyOnly);
    ASSERT_EQ(static_cast<void*>(after.get()), static_cast<void*>(storage));
    EXPECT_FALSE(stamp.Matches(after));
    EXPECT_FALSE(stamp.Matches(nullptr)) << "the fonts released and not made again";
    stamp.Set(after);
    EXPECT_TRUE(stamp.Matches(after));
}

} // namespace
