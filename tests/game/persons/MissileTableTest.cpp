// The missile table file: versions of the file and of its records.
#include "TablesFixture.h"

#include <gtest/gtest.h>

namespace {

using personstest::TablesTest;

TEST_F(TablesTest, MissileTableRoundTripsWithTheSecondHitEffectFirst) {
    SMissileDef& d = g_MissileDefs[9];
    d.name = L"blow";
    d.speed = 20.0f;
    d.acceleration = 0.5f;
    d.flightEffect = 3;
    d.hitEffect1 = 11, d.hitEffect2 = 22, d.hitEffect3 = 33;
    d.hitDelay = 0.25f;
    ASSERT_TRUE(SaveMissileTable(Data(L"all_missiles.missiles")));
    const std::vector<uint8_t> bytes = ReadData("all_missiles.missiles");
    plat::BinaryReader r(bytes);
    EXPECT_EQ(r.I32(), 2);
    EXPECT_EQ(r.I32(), 0);
    EXPECT_EQ(r.I32(), 128);

    ResetMissileTable();
    ASSERT_TRUE(LoadMissileTable(Data(L"all_missiles.missiles")));
    const SMissileDef& read = g_MissileDefs[9];
    EXPECT_EQ(read.name, L"blow");
    EXPECT_FLOAT_EQ(read.speed, 20.0f);
    EXPECT_FLOAT_EQ(read.acceleration, 0.5f);
    EXPECT_EQ(read.hitEffect1, 11);
    EXPECT_EQ(read.hitEffect2, 22);
    EXPECT_EQ(read.hitEffect3, 33);
    EXPECT_FLOAT_EQ(read.hitDelay, 0.25f);
    EXPECT_FLOAT_EQ(g_MissileDefs[0].speed, 1.0f);

    // The second hit effect is stored before the first.
    plat::BinaryWriter w;
    read.Serialize(w);
    plat::BinaryReader rr(w.Buffer());
    rr.I32();
    rr.String();
    rr.F32();
    rr.F32();
    rr.I32();
    EXPECT_EQ(rr.I32(), 22);
}

TEST_F(TablesTest, OldMissileFilesAndRecords) {
    plat::BinaryWriter v1;
    v1.I32(1);
    v1.I32(0);
    v1.I32(128); // not a count in version 1
    WriteData("all_missiles.missiles", v1);
    ASSERT_TRUE(LoadMissileTable(Data(L"all_missiles.missiles")));
    EXPECT_FLOAT_EQ(g_MissileDefs[0].speed, 1.0f);

    plat::BinaryWriter v2;
    v2.I32(2);
    v2.I32(0);
    v2.I32(200); // more than the table: the first 128 are read
    v2.I32(2);   // record version 2 ends at its version
    v2.I32(4);   // version 4: no hit delay
    v2.String(L"old");
    v2.F32(7.0f);
    v2.F32(0.0f);
    for (int i = 0; i < 4; ++i)
        v2.I32(i + 1);
    for (int i = 2; i < 128; ++i)
        v2.I32(1);
    WriteData("all_missiles.missiles", v2);
    g_MissileDefs[1].hitDelay = 0.0f;
    ASSERT_TRUE(LoadMissileTable(Data(L"all_missiles.missiles")));
    EXPECT_EQ(g_MissileDefs[0].name, L"");
    EXPECT_FLOAT_EQ(g_MissileDefs[1].speed, 7.0f);
    EXPECT_FLOAT_EQ(g_MissileDefs[1].hitDelay, 0.0f);
    EXPECT_EQ(g_MissileDefs[1].hitEffect1, 3);

    // A damaged file keeps the table as it was and reports false; a missing one too.
    std::vector<uint8_t> bytes = ReadData("all_missiles.missiles");
    bytes.resize(20);
    dir.Write("data/all_missiles.missiles", bytes);
    EXPECT_FALSE(LoadMissileTable(Data(L"all_missiles.missiles")));
    EXPECT_FLOAT_EQ(g_MissileDefs[1].speed, 7.0f);
    EXPECT_FALSE(LoadMissileTable(Data(L"none.missiles")));
}

} // namespace
