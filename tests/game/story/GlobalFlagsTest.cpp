// The global flags: lookups without regard to case, the three values of a flag, the full table, a new
// game, and the save-game section with damaged input refused whole.
#include "game/story/GlobalFlags.h"

#include "engine/core/Html.h"
#include "game/world/GameTime.h"
#include "platform/Binary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class GlobalFlags : public ::testing::Test {
protected:
    std::unique_ptr<CGlobalFlags> flags = std::make_unique<CGlobalFlags>();

    void SetUp() override { g_Html.enabled = false; }
    void TearDown() override { g_Html = CHtml(); }

    std::vector<uint8_t> Save(const CGlobalFlags& f) const {
        plat::BinaryWriter ar;
        f.Serialize(ar);
        return ar.Buffer();
    }
    bool Load(CGlobalFlags& f, const std::vector<uint8_t>& bytes) const {
        plat::BinaryReader ar(bytes);
        return f.Serialize(ar);
    }
    static void ExpectSameTable(const CGlobalFlags& a, const CGlobalFlags& b) {
        for (int i = 0; i < CGlobalFlags::kFlagCount; ++i) {
            const SGlobalFlag &x = a.Entry(i), &y = b.Entry(i);
            EXPECT_EQ(x.group, y.group) << i;
            EXPECT_EQ(x.name, y.name) << i;
            EXPECT_EQ(x.intValue, y.intValue) << i;
            EXPECT_EQ(x.floatValue, y.floatValue) << i;
            EXPECT_EQ(x.textValue, y.textValue) << i;
            EXPECT_EQ(x.used, y.used) << i;
        }
    }
};

TEST_F(GlobalFlags, KeysIgnoreCaseAndTheThreeValuesStandApart) {
    flags->SetInt(L"Quest", L"door", 1);
    EXPECT_EQ(flags->GetInt(L"QUEST", L"Door"), 1);
    EXPECT_EQ(flags->Entry(0).group, L"QUEST");
    EXPECT_EQ(flags->Entry(0).name, L"DOOR");
    EXPECT_EQ(flags->GetFloat(L"quest", L"door"), 0.0f); // never set as a float

    flags->SetFloat(L"quest", L"DOOR", 1.5f);
    flags->SetString(L"QUEST", L"door", L"open");
    EXPECT_EQ(flags->Find(L"quest", L"door"), 0); // still one flag
    EXPECT_EQ(flags->GetInt(L"Quest", L"Door"), 1);
    EXPECT_EQ(flags->GetFloat(L"Quest", L"Door"), 1.5f);
    EXPECT_EQ(flags->GetString(L"Quest", L"Door"), L"open");

    // Group and name are one key together.
    EXPECT_EQ(flags->GetInt(L"door", L"quest"), 0);
    EXPECT_EQ(flags->GetString(L"Quest", L"window"), L"");

    flags->Remove(L"QUEST", L"DOOR");
    EXPECT_EQ(flags->Find(L"Quest", L"door"), -1);
    EXPECT_EQ(flags->GetInt(L"Quest", L"door"), 0);
}

TEST_F(GlobalFlags, TheTimeIsTheClocksHourStamp) {
    const auto clock = g_pfnGameHourStamp;
    g_pfnGameHourStamp = [] { return int32_t(1234); };
    flags->SetTime(L"demo", L"visit");
    g_pfnGameHourStamp = clock;
    EXPECT_EQ(flags->GetTime(L"demo", L"visit"), 1234);
    EXPECT_EQ(flags->GetInt(L"demo", L"visit"), 1234);
}

TEST_F(GlobalFlags, AFullTableStoresNoNewFlagButChangesOldOnes) {
    for (int i = 0; i < CGlobalFlags::kFlagCount; ++i)
        flags->SetInt(L"g", std::to_wstring(i), i + 1);
    EXPECT_EQ(flags->FindFree(), -1);
    flags->SetInt(L"g", L"one more", 9);
    EXPECT_EQ(flags->Find(L"g", L"one more"), -1);
    EXPECT_EQ(flags->GetInt(L"g", L"one more"), 0);
    flags->SetInt(L"G", L"511", 77);
    EXPECT_EQ(flags->GetInt(L"g", L"511"), 77);
    EXPECT_EQ(flags->GetInt(L"g", L"0"), 1);
}

TEST_F(GlobalFlags, ANewGameLeavesNothingOfTheOldOne) {
    flags->SetInt(L"old", L"a", 5);
    flags->SetFloat(L"old", L"a", 2.0f);
    flags->Reset();
    flags->SetString(L"new", L"b", L"x"); // takes the entry the old flag had
    EXPECT_EQ(flags->Find(L"new", L"b"), 0);
    EXPECT_EQ(flags->GetInt(L"new", L"b"), 0);
    EXPECT_EQ(flags->GetFloat(L"new", L"b"), 0.0f);
    EXPECT_EQ(flags->Find(L"old", L"a"), -1);
}

TEST_F(GlobalFlags, TheSectionRoundTripsEveryEntry) {
    flags->SetInt(L"quest", L"door", -3);
    flags->SetFloat(L"quest", L"door", 0.25f);
    flags->SetString(L"hints", L"_hint_lowhp", L"shown \x010D"); // a letter of the data's code page
    flags->SetInt(L"gone", L"x", 8);
    flags->Remove(L"gone", L"x"); // free, but its names and values are saved as they are
    const std::vector<uint8_t> bytes = Save(*flags);

    plat::BinaryReader head(bytes);
    EXPECT_EQ(head.I32(), 1);
    EXPECT_EQ(head.I32(), 512);
    EXPECT_EQ(head.String(), L"QUEST");

    auto loaded = std::make_unique<CGlobalFlags>();
    loaded->SetInt(L"stale", L"flag", 1);
    ASSERT_TRUE(Load(*loaded, bytes));
    ExpectSameTable(*loaded, *flags);
    EXPECT_EQ(loaded->GetInt(L"Quest", L"Door"), -3);
    EXPECT_EQ(loaded->Find(L"stale", L"flag"), -1);
}

// A section of count records, each a used flag ("g", "f<n>") with int value n.
std::vector<uint8_t> Section(int32_t count, int32_t records) {
    plat::BinaryWriter ar;
    ar.I32(1);
    ar.I32(count);
    for (int32_t n = 0; n < records; ++n) {
        ar.String(L"G");
        ar.String(L"F" + std::to_wstring(n));
        ar.I32(n);
        ar.F32(0.0f);
        ar.String(L"");
        ar.I32(1);
    }
    return ar.Buffer();
}

TEST_F(GlobalFlags, ShortAndLongSectionsFillTheTableFromTheStart) {
    flags->SetInt(L"a", L"b", 1);
    flags->SetInt(L"c", L"d", 2);
    flags->SetInt(L"e", L"f", 3);

    // Fewer records than entries: the rest is cleared, not kept from the game before.
    ASSERT_TRUE(Load(*flags, Section(2, 2)));
    EXPECT_EQ(flags->GetInt(L"g", L"f1"), 1);
    EXPECT_EQ(flags->Find(L"e", L"f"), -1);
    EXPECT_EQ(flags->Entry(2).name, L"");
    EXPECT_EQ(flags->Entry(2).intValue, 0);

    ASSERT_TRUE(Load(*flags, Section(0, 0)));
    EXPECT_EQ(flags->Find(L"g", L"f0"), -1);

    // Records past the 512th are read and dropped.
    ASSERT_TRUE(Load(*flags, Section(513, 513)));
    EXPECT_EQ(flags->GetInt(L"g", L"f511"), 511);
    EXPECT_EQ(flags->Find(L"g", L"f512"), -1);
}

TEST_F(GlobalFlags, ADamagedSectionIsRefusedWhole) {
    flags->SetInt(L"keep", L"me", 42);
    const std::vector<uint8_t> good = Section(3, 3);
    const std::vector<std::vector<uint8_t>> damaged = {
        {},                                                   // nothing
        std::vector<uint8_t>(good.begin(), good.begin() + 6), // inside the count
        std::vector<uint8_t>(good.begin(), good.end() - 1),   // the last record cut short
        Section(3, 2),                                        // a record missing
        Section(0x7FFFFFFF, 1),                               // a count the section cannot hold
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_FALSE(Load(*flags, damaged[i])) << i;
        EXPECT_EQ(flags->GetInt(L"keep", L"me"), 42) << i;
        EXPECT_EQ(flags->Find(L"g", L"f0"), -1) << i;
    }
}

} // namespace
