// The scaled-value table: the derived values come from the base as the record is read.
#include "TablesFixture.h"

#include <gtest/gtest.h>

namespace {

using personstest::TablesTest;

TEST_F(TablesTest, ScaledValuesAreDerivedFromTheBase) {
    struct Case {
        int32_t base, a, b, c;
    };
    const Case cases[] = {{3, 5700, 45, 7}, {-3, -5700, -45, -7}, {0, 0, 0, 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SScaledValueDef& d = g_ScaledValueDefs[i];
        d.name = L"v" + std::to_wstring(i);
        d.base = cases[i].base;
        d.scaledA = d.scaledB = d.scaledC = 99; // never used by the reader
    }
    ASSERT_TRUE(SaveScaledValueTable(Data(L"values.scaled")));
    ResetScaledValueTable();
    ASSERT_TRUE(LoadScaledValueTable(Data(L"values.scaled")));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const SScaledValueDef& d = g_ScaledValueDefs[i];
        EXPECT_EQ(d.name, L"v" + std::to_wstring(i));
        EXPECT_EQ(d.scaledA, cases[i].a) << cases[i].base;
        EXPECT_EQ(d.scaledB, cases[i].b) << cases[i].base;
        EXPECT_EQ(d.scaledC, cases[i].c) << cases[i].base;
    }
}

} // namespace
