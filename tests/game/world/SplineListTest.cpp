// The spline list: arc lengths of open and closed curves, lookups by name and id, the
// "all_splines.splines" reader (every record version, damaged files refused whole) and the writer.
#include "game/world/SplineList.h"

#include "support/GameFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

CSpline SplineThrough(const std::vector<SVec3>& at, bool closed) {
    CSpline spline;
    spline.closed = closed;
    for (const SVec3& p : at) {
        SSplinePoint& point = spline.points.emplace_back();
        point.position = point.second = point.extraThird = p;
    }
    spline.ComputeLengths();
    return spline;
}

const std::vector<SVec3> kUnitSquare = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};

void WriteSplineTestVec(plat::BinaryWriter& ar, float x, float y, float z) {
    ar.F32(x);
    ar.F32(y);
    ar.F32(z);
}

// A file with one curve of each record version: "Old" (version 1, no closed byte) holding a version-1
// and a version-2 point, then "New" (version 2, closed) holding a version-3 point.
std::vector<uint8_t> MixedVersionSplineFile() {
    plat::BinaryWriter ar;
    ar.I32(7); // the list version is not checked
    ar.I32(2);
    ar.I32(1);
    ar.String(L"Old");
    ar.I32(4);
    ar.AnsiString(L"first text");
    ar.I32(11);
    ar.I32(2);
    ar.I32(1); // point version 1: position only
    WriteSplineTestVec(ar, 1, 2, 3);
    ar.I32(2);
    WriteSplineTestVec(ar, 4, 5, 6);
    WriteSplineTestVec(ar, 0.5f, 0.25f, 0.125f); // first extra
    WriteSplineTestVec(ar, 7, 8, 9);             // second point
    ar.I32(-3);
    ar.F32(1234.0f); // cumulative length, recomputed
    ar.String(L"Corner");
    ar.I32(2);
    ar.String(L"New");
    ar.I32(9);
    ar.String(L"");
    ar.I32(0);
    ar.Bool(true);
    ar.I32(1);
    ar.I32(3);
    WriteSplineTestVec(ar, -1, -2, -3);
    WriteSplineTestVec(ar, 0, 0, 0);
    WriteSplineTestVec(ar, -1, -2, -3);
    ar.I32(5);
    ar.F32(0.0f);
    ar.String(L"Only");
    WriteSplineTestVec(ar, 10, 20, 30); // third extra
    return ar.Buffer();
}

bool SplineVecIs(const SVec3& v, float x, float y, float z) {
    return v.x == x && v.y == y && v.z == z;
}

class SplineListTest : public testsupport::GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        g_SplineList.Clear();
    }
    void TearDown() override {
        g_SplineList.Clear();
        GameFolderTest::TearDown();
    }
};

} // namespace

TEST(SplineLengths, SquareClosedOpenAndDegenerateCurves) {
    const CSpline closed = SplineThrough(kUnitSquare, true);
    EXPECT_NEAR(closed.GetLength(), 4.199f, 2e-3f);
    EXPECT_NEAR(closed.points[1].segmentLength, 1.0498f, 1e-3f);
    EXPECT_NEAR(closed.points[3].cumulativeLength, 3.149f, 2e-3f); // the closing piece has no point
    EXPECT_EQ(closed.points[0].cumulativeLength, 0.0f);

    const CSpline open = SplineThrough(kUnitSquare, false);
    EXPECT_NEAR(open.GetLength(), 3.149f, 2e-3f);
    EXPECT_FLOAT_EQ(open.points[3].cumulativeLength, open.GetLength());
    // The open curve's first piece still bends towards the last point, as on the closed curve.
    EXPECT_FLOAT_EQ(open.points[1].segmentLength, closed.points[1].segmentLength);
    EXPECT_FLOAT_EQ(open.points[2].cumulativeLength,
                    open.points[1].segmentLength + open.points[2].segmentLength);

    for (const bool isClosed : {false, true}) {
        EXPECT_EQ(SplineThrough({{3, 4, 5}}, isClosed).GetLength(), 0.0f);
        EXPECT_EQ(SplineThrough({}, isClosed).GetLength(), 0.0f);
    }
    // Two points: the open curve is the one piece between them, the closed one goes there and back.
    const CSpline pair = SplineThrough({{0, 0, 0}, {2, 0, 0}}, false);
    EXPECT_NEAR(pair.GetLength(), 2.0f, 1e-4f);
    EXPECT_NEAR(SplineThrough({{0, 0, 0}, {2, 0, 0}}, true).GetLength(), 4.0f, 1e-4f);
}

TEST_F(SplineListTest, LookupsByNameAndId) {
    EXPECT_EQ(g_SplineList.FindByName(L"anything"), nullptr);
    EXPECT_EQ(g_SplineList.FindPoint(L"anything", L"x"), nullptr);
    std::vector<SSplineControlPoint> points{{}};
    EXPECT_FALSE(FindSplineListPoints(L"anything", points));

    CSpline& first = g_SplineList.AddNew();
    EXPECT_EQ(first.id, 1);
    first.name = L"ROAD";
    first.points.resize(2);
    first.points[1].name = L"Bridge";
    first.points[1].position = SVec3(1, 2, 3);
    g_SplineList.splines.back().id = 40;
    CSpline& second = g_SplineList.AddNew();
    EXPECT_EQ(second.id, 41);
    second.name = L"road"; // a later curve of the same name is never found by name
    g_SplineList.AddNew().name = L"River";

    ASSERT_NE(g_SplineList.FindByName(L"road"), nullptr);
    EXPECT_EQ(g_SplineList.FindByName(L"road")->id, 40);
    ASSERT_NE(g_SplineList.FindPoint(L"Road", L"BRIDGE"), nullptr);
    EXPECT_TRUE(SplineVecIs(g_SplineList.FindPoint(L"Road", L"BRIDGE")->position, 1, 2, 3));
    EXPECT_EQ(g_SplineList.FindPoint(L"river", L"bridge"), nullptr);
    EXPECT_EQ(g_SplineList.FindPoint(L"lake", L"bridge"), nullptr);

    ASSERT_NE(g_SplineList.FindById(42), nullptr);
    EXPECT_EQ(g_SplineList.FindById(42)->name, L"River");
    EXPECT_EQ(g_SplineList.FindById(7), nullptr);
    EXPECT_FALSE(g_SplineList.RemoveById(7));
    EXPECT_TRUE(g_SplineList.RemoveById(40));
    ASSERT_EQ(g_SplineList.splines.size(), 2u);
    EXPECT_EQ(g_SplineList.splines[0].id, 41); // the later ones moved up
    EXPECT_EQ(g_SplineList.FindByName(L"ROAD")->id, 41);
    EXPECT_EQ(g_SplineList.AddNew().id, 43);
}

TEST_F(SplineListTest, ReadsEveryRecordVersionAndWritesTheCurrentOnes) {
    std::wstring why;
    ASSERT_TRUE(g_SplineList.ReadFrom(MixedVersionSplineFile(), why)) << plat::WideToUtf8(why);
    ASSERT_EQ(g_SplineList.splines.size(), 2u);
    const CSpline& old = g_SplineList.splines[0];
    EXPECT_EQ(old.name, L"Old");
    EXPECT_EQ(old.id, 4);
    EXPECT_EQ(old.text, L"first text");
    EXPECT_EQ(old.value, 11);
    EXPECT_FALSE(old.closed);
    ASSERT_EQ(old.points.size(), 2u);
    const SSplinePoint& v1 = old.points[0];
    EXPECT_TRUE(SplineVecIs(v1.position, 1, 2, 3));
    EXPECT_TRUE(SplineVecIs(v1.second, 1, 2, 3));
    EXPECT_TRUE(SplineVecIs(v1.extraThird, 1, 2, 3));
    EXPECT_TRUE(SplineVecIs(v1.extraFirst, 0, 0, 0));
    EXPECT_TRUE(v1.name.empty());
    const SSplinePoint& v2 = old.points[1];
    EXPECT_EQ(v2.name, L"Corner");
    EXPECT_TRUE(SplineVecIs(v2.extraFirst, 0.5f, 0.25f, 0.125f));
    EXPECT_TRUE(SplineVecIs(v2.second, 7, 8, 9));
    EXPECT_TRUE(SplineVecIs(v2.extraThird, 4, 5, 6));
    EXPECT_EQ(v2.value, -3);
    EXPECT_NE(v2.cumulativeLength, 1234.0f); // measured, not taken from the file
    EXPECT_FLOAT_EQ(v2.cumulativeLength, old.GetLength());
    EXPECT_GT(old.GetLength(), 5.0f);
    const CSpline& now = g_SplineList.splines[1];
    EXPECT_TRUE(now.closed);
    ASSERT_EQ(now.points.size(), 1u);
    EXPECT_EQ(now.points[0].name, L"Only");
    EXPECT_EQ(now.points[0].value, 5);
    EXPECT_TRUE(SplineVecIs(now.points[0].extraThird, 10, 20, 30));

    // Saved and loaded again through the data root, everything comes back in the current versions.
    ASSERT_TRUE(g_SplineList.Save());
    plat::BinaryWriter saved;
    g_SplineList.WriteTo(saved);
    g_SplineList.Clear();
    ASSERT_TRUE(g_SplineList.Load());
    plat::BinaryWriter again;
    g_SplineList.WriteTo(again);
    EXPECT_EQ(again.Buffer(), saved.Buffer());
    ASSERT_EQ(g_SplineList.splines.size(), 2u);
    EXPECT_TRUE(SplineVecIs(g_SplineList.FindPoint(L"old", L"corner")->second, 7, 8, 9));
    EXPECT_TRUE(g_SplineList.FindByName(L"new")->closed);
}

TEST_F(SplineListTest, DamagedOrMissingFilesLeaveTheListAsItWas) {
    EXPECT_FALSE(g_SplineList.Load()); // no file
    g_SplineList.AddNew().name = L"kept";
    const std::vector<uint8_t> whole = MixedVersionSplineFile();
    std::wstring why;
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        ASSERT_FALSE(g_SplineList.ReadFrom(part, why)) << "cut at " << cut;
    }
    plat::BinaryWriter huge; // a count no file of this size can hold
    huge.I32(1);
    huge.I32(0x7FFFFFF0);
    EXPECT_FALSE(g_SplineList.ReadFrom(huge.Buffer(), why));

    dir.Write("data/all_splines.splines", std::vector<uint8_t>(whole.begin(), whole.end() - 3));
    EXPECT_FALSE(g_SplineList.Load());
    ASSERT_EQ(g_SplineList.splines.size(), 1u);
    EXPECT_EQ(g_SplineList.splines[0].name, L"kept");
    dir.Write("data/all_splines.splines", whole);
    EXPECT_TRUE(g_SplineList.Load());
    EXPECT_EQ(g_SplineList.splines.size(), 2u);
}

TEST(SplineFilePrint, FormatsWideTextAsAnsiCutTo511Characters) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FilePrintWide(stream, L"%s=%d;", L"\u010das", 42), 7);
    const std::wstring longText(600, L'x');
    EXPECT_EQ(FilePrintWide(stream, L"%s", longText), 511);
    std::rewind(stream);
    std::string got(600, '\0');
    got.resize(std::fread(got.data(), 1, got.size(), stream));
    std::fclose(stream);
    EXPECT_EQ(got, "\xe8"
                   "as=42;" +
                       std::string(511, 'x'));
    EXPECT_EQ(FilePrintWide(nullptr, L"x"), -1);
}
