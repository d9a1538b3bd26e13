// The world map: the points file, the save section, the entry rules, the route search, the travel curve
// with its encounters and exit triggers, journeys on the screen and the script functions.
#include "game/core/GameState.h"
#include "game/ui/UI_GlobalMap.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/Tooltip.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/Renderer.h"
#include "engine/script/ScriptHost.h"
#include "game/core/PlayerControlState.h"
#include "game/story/ScriptFunctions.h"
#include "game/story/TriggerList.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_AddNote.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/ui/UI_MessageBox.h"
#include "game/ui/UiFixture.h"
#include "game/world/GameTime.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Builds a location from the fields the tests vary; every other field keeps its default.
SMapLocation MapPlace(const wchar_t* name, const wchar_t* scene, float x, float y, int32_t node) {
    SMapLocation l;
    l.name = name;
    l.scene = scene;
    l.x = x;
    l.y = y;
    l.node = node;
    return l;
}

// Trigger ids default to -1, meaning no trigger at that end. UpdateLength measures the road from
// its points, since the length is not read from the file.
SMapPath MapRoad(int32_t from, int32_t to, std::vector<SVec3> points, int32_t a = -1, int32_t b = -1) {
    SMapPath p;
    p.from = from;
    p.to = to;
    p.points = std::move(points);
    p.triggerA = a;
    p.triggerB = b;
    p.UpdateLength();
    return p;
}

// Four towns around a square and one island nobody reaches:
//   A(0,0) -- B(100,0) -- C(200,0), A -- D(100,100) -- C, E(500,500) alone.
void MakeSquare(CUI_GlobalMap& map) {
    // Each location's node equals its index in the list, so roads and routes can use either.
    map.locations = {MapPlace(L"A", L"sa", 0, 0, 0), MapPlace(L"B", L"sb", 100, 0, 1),
                     MapPlace(L"C", L"sc", 200, 0, 2), MapPlace(L"D", L"sd", 100, 100, 3),
                     MapPlace(L"E", L"se", 500, 500, 4)};
    // Each road is listed in one direction only; the route search and the travel curve also run
    // them backwards.
    map.paths = {MapRoad(0, 1, {{0, 0, 0}, {100, 0, 0}}), MapRoad(1, 2, {{100, 0, 0}, {200, 0, 0}}),
                 MapRoad(0, 3, {{0, 0, 0}, {100, 100, 0}}), MapRoad(3, 2, {{100, 100, 0}, {200, 0, 0}})};
}

// Serialises points with the same writer the file uses, for byte-for-byte comparisons and as the
// source of the damaged files below.
std::vector<uint8_t> PointsBytes(const SMapPoints& points) {
    plat::BinaryWriter ar;
    WriteGlobalPoints(ar, points);
    return ar.Buffer();
}

} // namespace

// ---- the points file ---------------------------------------------------------------------------------

TEST(GlobalPoints, RoundTripKeepsEveryStoredField) {
    SMapPoints in;
    in.locations = {MapPlace(L"Town", L"town", 10.5f, 20.25f, 0),
                    MapPlace(L"Tannery", L"ludia07", 30, 40, 1)};
    in.locations[0].secondText = L"note";
    in.locations[0].kind = 3;
    in.locations[1].shown = 0;
    SMapPath road = MapRoad(0, 1, {{10.5f, 20.25f, 0}, {20, 30, 0}, {30, 40, 0}}, 7, 8);
    // spare has no use in these tests; it is set only to check that it survives the trip.
    road.spare = 99;
    road.fights = false;
    // Encounter fields in order: name, chance, valueA, valueB, secondText, valueC, valueD.
    road.encounters = {{L"wolves", 25.0f, 1, 2, L"pack", 3, 4}, {L"bandits", 100.0f, 5, 6, L"", 32, 32}};
    in.paths = {road};

    const std::vector<uint8_t> bytes = PointsBytes(in);
    SMapPoints out;
    plat::BinaryReader ar(bytes);
    ReadGlobalPoints(ar, out);
    EXPECT_TRUE(ar.AtEnd());
    ASSERT_EQ(out.locations.size(), 2u);
    EXPECT_EQ(out.locations[0].secondText, L"note");
    EXPECT_EQ(out.locations[0].kind, 3);
    EXPECT_EQ(out.locations[0].y, 20.25f);
    EXPECT_EQ(out.locations[1].scene, L"ludia07");
    EXPECT_EQ(out.locations[1].shown, 0);
    EXPECT_EQ(out.locations[1].node, 1);
    ASSERT_EQ(out.paths.size(), 1u);
    const SMapPath& p = out.paths[0];
    EXPECT_EQ(p.points.size(), 3u);
    EXPECT_EQ(p.spare, 99);
    EXPECT_FALSE(p.fights);
    EXPECT_EQ(p.triggerA, 7);
    EXPECT_EQ(p.triggerB, 8);
    ASSERT_EQ(p.encounters.size(), 2u);
    EXPECT_EQ(p.encounters[0].secondText, L"pack");
    EXPECT_EQ(p.encounters[0].valueD, 4);
    EXPECT_EQ(p.encounters[1].chance, 100.0f);
    // The length is measured after reading, not stored.
    EXPECT_GE(p.length, 27.75f);
    EXPECT_LT(p.length, 28.5f);
    // Writing what was read must reproduce the file exactly.
    EXPECT_EQ(PointsBytes(out), bytes);
}

TEST(GlobalPoints, OlderRecordsInheritTheFieldsOfTheRecordBeforeThem) {
    plat::BinaryWriter ar;
    // File version 1, then three location records, each opening with its own record version.
    ar.I32(1);
    ar.I32(3);
    // A version-1 record first: the working record's defaults.
    ar.I32(1), ar.String(L"First"), ar.I32(0), ar.F32(1), ar.F32(2);
    // A version-2 location adds a string, the scene, shown and node after the fields that version
    // 1 has.
    ar.I32(2), ar.String(L"Second"), ar.I32(0), ar.F32(3), ar.F32(4), ar.String(L"t"), ar.String(L"scene2"),
        ar.I32(0), ar.I32(1);
    // This version-1 record has no scene, shown or node, so it keeps those of the record before it
    // (scene2, 0, 1) rather than the defaults.
    ar.I32(1), ar.String(L"Third"), ar.I32(0), ar.F32(5), ar.F32(6);
    ar.I32(2);
    // A version-1 road: no encounters, fights on, no triggers.
    ar.I32(1), ar.I32(2), ar.F32(0), ar.F32(0), ar.F32(0), ar.F32(3), ar.F32(4), ar.F32(0), ar.I32(0),
        ar.I32(0), ar.I32(1);
    // A version-2 road: encounters of versions 3 then 1 (the second keeps the first's later fields).
    ar.I32(2), ar.I32(0), ar.I32(0), ar.I32(1), ar.I32(2), ar.I32(2);
    // A version-3 encounter carries secondText, valueC and valueD; the version-1 encounter that
    // follows stores only name, chance, valueA and valueB.
    ar.I32(3), ar.String(L"a"), ar.F32(10), ar.I32(1), ar.I32(2), ar.String(L"x"), ar.I32(7), ar.I32(8);
    ar.I32(1), ar.String(L"b"), ar.F32(20), ar.I32(3), ar.I32(4);

    SMapPoints out;
    plat::BinaryReader in(ar.Buffer());
    ReadGlobalPoints(in, out);
    ASSERT_EQ(out.locations.size(), 3u);
    // The first record, of version 1, gets the defaults: shown 1, node 0 and an empty scene.
    EXPECT_EQ(out.locations[0].shown, 1);
    EXPECT_EQ(out.locations[0].node, 0);
    EXPECT_EQ(out.locations[0].scene, L"");
    EXPECT_EQ(out.locations[2].scene, L"scene2");
    EXPECT_EQ(out.locations[2].shown, 0);
    EXPECT_EQ(out.locations[2].node, 1);
    ASSERT_EQ(out.paths.size(), 2u);
    EXPECT_TRUE(out.paths[0].fights);
    EXPECT_EQ(out.paths[0].triggerA, -1);
    // The road runs from (0, 0) to (3, 4), so a straight curve between them has length 5.
    EXPECT_EQ(out.paths[0].length, 5.0f);
    ASSERT_EQ(out.paths[1].encounters.size(), 2u);
    EXPECT_EQ(out.paths[1].encounters[1].secondText, L"x");
    EXPECT_EQ(out.paths[1].encounters[1].valueC, 7);
    EXPECT_EQ(out.paths[1].encounters[1].valueA, 3);
}

TEST(GlobalPoints, DamagedFilesAreRefusedAndLeaveTheMapAsItWas) {
    CUI_GlobalMap source;
    MakeSquare(source);
    source.paths[0].encounters = {{L"wolves", 50.0f, 1, 2, L"pack", 3, 4}};
    const std::vector<uint8_t> bytes = PointsBytes({source.locations, source.paths});
    // Every cut of the file fails to read.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SMapPoints out;
        out.locations = {MapPlace(L"Kept", L"k", 0, 0, 0)};
        plat::BinaryReader ar(bytes.data(), cut);
        EXPECT_THROW(ReadGlobalPoints(ar, out), plat::ReadError) << cut;
        ASSERT_EQ(out.locations.size(), 1u) << cut;
    }
    // A count far beyond the file is refused before anything is reserved.
    std::vector<uint8_t> huge = bytes;
    // The four bytes after the file version hold the location count; these values make it the
    // largest positive int32.
    huge[4] = huge[5] = huge[6] = 0xFF;
    huge[7] = 0x7F;
    SMapPoints out;
    plat::BinaryReader ar(huge);
    EXPECT_THROW(ReadGlobalPoints(ar, out), plat::ReadError);
}

// Fixture for tests that need the UI setup and its data folder.
class GlobalPointsFile : public uitest::UiTest {};

TEST_F(GlobalPointsFile, ReloadReadsTheFileAndClearsRulesAndNotesADamagedFileChangesNothing) {
    CUI_GlobalMap source;
    MakeSquare(source);
    std::vector<uint8_t> bytes = PointsBytes({source.locations, source.paths});
    Data("1Scenes/GlobalPoints.pts", bytes);
    CUI_GlobalMap map;
    // A rule and a note are set up front to show that ReloadPoints drops them along with the old
    // points.
    map.CantEnterThisLocation(L"A", L"d", 0);
    map.notes.push_back({});
    map.ReloadPoints();
    EXPECT_EQ(map.locations.size(), 5u);
    EXPECT_EQ(map.paths.size(), 4u);
    EXPECT_TRUE(map.rules.empty());
    EXPECT_TRUE(map.notes.empty());

    // Html output is off for the failed loads and is reset at the end.
    g_Html.enabled = false;
    // Cutting three bytes leaves a damaged file at the same path.
    bytes.resize(bytes.size() - 3);
    Data("1Scenes/GlobalPoints.pts", bytes);
    // The change to shown must survive the failed load, which proves the map was left untouched.
    map.locations[0].shown = 0;
    EXPECT_FALSE(map.LoadPoints(kGlobalPointsPath));
    EXPECT_EQ(map.locations.size(), 5u);
    EXPECT_EQ(map.locations[0].shown, 0);
    // A missing file fails the same way and also leaves the roads in place.
    EXPECT_FALSE(map.LoadPoints(L"..\\data\\1Scenes\\missing.pts"));
    EXPECT_EQ(map.paths.size(), 4u);
    g_Html = CHtml();
}

// ---- curves and routes -------------------------------------------------------------------------------

TEST(GlobalMapCurve, LengthsFollowTheCurve) {
    CUI_GlobalMap map;
    // Straight control points: the curve is the line (end points repeated).
    EXPECT_NEAR(map.CurveLength({{0, 0, 0}, {30, 40, 0}}), 50.0f, 1e-3f);
    EXPECT_NEAR(map.CurveLength({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}), 30.0f, 1e-3f);
    EXPECT_EQ(map.CurveLength({{5, 5, 0}}), 0.0f);
    // A bend is longer than its chord.
    EXPECT_GT(map.CurveLength({{0, 0, 0}, {50, 50, 0}, {100, 0, 0}}), 2.0f * std::sqrt(5000.0f) - 0.01f);
    // The curve passes through its control points.
    const SVec3 a(0, 0, 0), b(10, 20, 0), c(30, 5, 0), d(40, 40, 0);
    // At t = 0 the point is b and at t = 1 it is c: the curve runs between the middle two control
    // points.
    EXPECT_EQ(CatmullRomPoint(a, b, c, d, 0.0f).y, 20.0f);
    EXPECT_NEAR(CatmullRomPoint(a, b, c, d, 1.0f).x, 30.0f, 1e-4f);
}

TEST(GlobalMapRoute, SearchTable) {
    struct Case {
        const char* what;
        std::vector<int> hidden;
        int from, to;
        bool found;
        std::vector<uint16_t> route;
    };
    // A-B-C measures 200 while A-D-C measures about 283, so the search takes the way through B. A
    // route includes both ends, so a town to itself gives two entries.
    const Case cases[] = {
        {"shortest of two ways", {}, 0, 2, true, {0, 1, 2}},
        {"the other way when a town is hidden", {1}, 0, 2, true, {0, 3, 2}},
        {"backwards along roads", {}, 2, 0, true, {2, 1, 0}},
        {"neighbour", {}, 3, 0, true, {3, 0}},
        {"no way through hidden towns", {1, 3}, 0, 2, false, {}},
        {"an island", {}, 0, 4, false, {}},
        {"a hidden destination", {2}, 0, 2, false, {}},
        {"to itself", {}, 3, 3, true, {3, 3}},
        {"outside the list", {}, 0, 9, false, {}},
    };
    for (const Case& c : cases) {
        CUI_GlobalMap map;
        MakeSquare(map);
        for (int h : c.hidden)
            map.locations[size_t(h)].shown = 0;
        // The route starts out as {77} to show that FindRoute replaces it in every case, and
        // empties it when nothing is found.
        std::vector<uint16_t> route = {77};
        EXPECT_EQ(map.FindRoute(c.from, c.to, route), c.found) << c.what;
        EXPECT_EQ(route, c.route) << c.what;
    }
}

TEST(GlobalMapRoute, RoadsWithBrokenEndsAreSkipped) {
    CUI_GlobalMap map;
    MakeSquare(map);
    // Roads whose ends fall outside the list, are negative, or loop back on one town give no way
    // to E, and they do not upset the square's own roads.
    map.paths.push_back(MapRoad(0, 40, {{0, 0, 0}, {1, 1, 0}}));
    map.paths.push_back(MapRoad(-1, 4, {{0, 0, 0}, {1, 1, 0}}));
    map.paths.push_back(MapRoad(4, 4, {{0, 0, 0}, {1, 1, 0}}));
    std::vector<uint16_t> route;
    EXPECT_FALSE(map.FindRoute(0, 4, route));
    EXPECT_TRUE(map.FindRoute(0, 2, route));
}

TEST(GlobalMapCurve, JointsMergeAndRoadsRunEitherWay) {
    CUI_GlobalMap map;
    MakeSquare(map);
    // A -> B -> C: road 0 forwards, road 1 forwards; the shared point carries the second road.
    map.BuildTravelCurve({0, 1, 2}, true);
    ASSERT_EQ(map.curve.size(), 3u);
    EXPECT_EQ(map.curveInfo[1].path, 1.0f);
    EXPECT_EQ(map.curve[1].x, 100.0f);
    EXPECT_NEAR(map.curve[0].z, 100.0f, 1e-3f);
    EXPECT_EQ(map.curve[2].z, 0.0f);
    // C -> D -> A: road 3 and road 2 both reversed.
    map.BuildTravelCurve({2, 3, 0}, true);
    ASSERT_EQ(map.curve.size(), 3u);
    EXPECT_EQ(map.curve[0].x, 200.0f);
    EXPECT_EQ(map.curve[1].y, 100.0f);
    EXPECT_EQ(map.curve[2].x, 0.0f);
    // Two roads with the same ends are both taken, in list order.
    map.paths.push_back(MapRoad(0, 1, {{0, 0, 0}, {50, 30, 0}, {100, 0, 0}}));
    // Both A-B roads are appended whole with no merge between them: 2 + 3 = 5 points, the last
    // belonging to the added road, index 4.
    map.BuildTravelCurve({0, 1}, true);
    EXPECT_EQ(map.curve.size(), 5u); // 0,0 100,0 | 0,0 50,30 100,0
    EXPECT_EQ(map.curveInfo.back().path, 4.0f);
    // A route from a town to itself uses no road.
    map.BuildTravelCurve({2, 2}, false);
    EXPECT_TRUE(map.curve.empty());
}

TEST(GlobalMapCurve, SureEncountersNeverTakeTheFirstPointOfARun) {
    CUI_GlobalMap map;
    MakeSquare(map);
    map.paths[0].points = {{0, 0, 0}, {25, 0, 0}, {50, 0, 0}, {75, 0, 0}, {100, 0, 0}};
    map.paths[0].encounters = {{L"a", 100.0f, 0, 0, L"", 32, 32}, {L"b", 100.0f, 0, 0, L"", 32, 32}};
    map.paths[1].encounters = {{L"c", 100.0f, 0, 0, L"", 32, 32}};
    // Building repeats twenty times, and the rules checked must hold on each build.
    for (int round = 0; round < 20; ++round) {
        map.BuildTravelCurve({0, 1, 2}, false);
        // Road 0's five points, plus road 1's end after its joint is merged, give six points.
        ASSERT_EQ(map.curve.size(), 6u);
        int onFirst = 0;
        // Indices 0 to 3 belong to road 0 (index 4 is the joint that carries road 1), so its two
        // sure encounters land on these, but never on index 0.
        for (size_t i = 0; i < 4; ++i)
            if (map.curveInfo[i].encounter != -1.0f) ++onFirst;
        EXPECT_EQ(onFirst, 2);
        EXPECT_EQ(map.curveInfo[0].encounter, -1.0f);
        // The second road's run is its joint and its end: the end takes the encounter.
        EXPECT_EQ(map.curveInfo[4].encounter, -1.0f);
        // The encounter value is its index in the road's list, here the only one, 0.
        EXPECT_EQ(map.curveInfo[5].encounter, 0.0f);
    }
    // Fights off: nothing is placed.
    map.paths[0].fights = false;
    map.BuildTravelCurve({0, 1}, false);
    for (const SCurvePointInfo& info : map.curveInfo)
        EXPECT_EQ(info.encounter, -1.0f);
}

class GlobalMapTriggers : public ::testing::Test {
protected:
    void SetUp() override {
        // The trigger list is global; it is saved, replaced by five triggers (5 and 7 at sa, 6 and
        // 8 at sb, 9 at sc) and restored afterwards.
        saved_ = g_TriggerList.items;
        g_TriggerList.Clear();
        auto add = [](int32_t id, const wchar_t* location) {
            STrigger t;
            t.id = id;
            t.location = location;
            g_TriggerList.items.push_back(t);
        };
        add(5, L"sa"), add(6, L"sb"), add(7, L"sa"), add(8, L"sb"), add(9, L"sc");
    }
    void TearDown() override { g_TriggerList.items = saved_; }
    std::vector<STrigger> saved_;
};

TEST_F(GlobalMapTriggers, AJourneyLeavesAndPassesThroughByTheRightTriggers) {
    CUI_GlobalMap map;
    MakeSquare(map);
    // Road 0 leaves A by trigger 5 and reaches B by 6; road 1 leaves B by 6 and reaches C by 9.
    map.paths[0].triggerA = 5, map.paths[0].triggerB = 6;
    map.paths[1].triggerA = 6, map.paths[1].triggerB = 9;
    map.BuildTravelCurve({0, 1}, true);
    // The exit trigger fits only when it is the start trigger of the route's first road. Trigger 7
    // is also at A but belongs to no road here, and -1 fits because no trigger ran.
    EXPECT_TRUE(map.RouteFitsExitTrigger(5));
    EXPECT_FALSE(map.RouteFitsExitTrigger(7)); // the party came out by the other gate of A
    EXPECT_TRUE(map.RouteFitsExitTrigger(-1)); // no trigger ran
    // Passing B: both roads end at trigger 6 there.
    map.BuildTravelCurve({0, 1, 2}, true);
    EXPECT_TRUE(map.RouteFitsExitTrigger(5));
    // Arriving at B by 6 but leaving it by 8 is no way through.
    map.paths[1].triggerA = 8;
    map.BuildTravelCurve({0, 1, 2}, true);
    EXPECT_FALSE(map.RouteFitsExitTrigger(5));
}

// ---- rules, shown values and fights ------------------------------------------------------------------

TEST(GlobalMapRules, OnlyThisAndCannotEnter) {
    CUI_GlobalMap map;
    std::wstring dialog;
    // Location names match without regard to case. An only-this rule refuses every other location
    // and hands back its dialog name.
    map.CanEnterOnlyThisLocation(L"Tannery", L"only_tannery", 0);
    EXPECT_FALSE(map.CanEnter(L"town", dialog));
    EXPECT_EQ(dialog, L"only_tannery");
    EXPECT_TRUE(map.CanEnter(L"TANNERY", dialog));
    // A second rule for the same location replaces the first, so the list keeps one record per
    // location.
    map.CantEnterThisLocation(L"tannery", L"closed", 0);
    EXPECT_FALSE(map.CanEnter(L"Tannery", dialog));
    EXPECT_EQ(dialog, L"closed");
    EXPECT_EQ(map.rules.size(), 1u); // one record per location
    // A final argument of 1 removes the rule instead of setting it.
    map.CantEnterThisLocation(L"TANNERY", L"", 1);
    map.CanEnterOnlyThisLocation(L"tannery", L"", 1);
    EXPECT_TRUE(map.CanEnter(L"town", dialog));
    EXPECT_TRUE(map.CanEnter(L"tannery", dialog));
    // Clearing a rule that was never set adds nothing.
    map.CantEnterThisLocation(L"mill", L"x", 1);
    EXPECT_EQ(map.rules.size(), 1u);
}

TEST(GlobalMapRules, SceneChangesReplaceOnceAndUndo) {
    CUI_GlobalMap map;
    // Scene changes also match without regard to case, so the second call finds the first record
    // and adds nothing.
    map.ChangeLocation(L"ludia07 garbiar", L"ludia07 burnt", 0);
    map.ChangeLocation(L"Ludia07 Garbiar", L"ludia07 burnt", 0);
    EXPECT_EQ(map.rules.size(), 1u);
    // The replacement comes back in upper case.
    EXPECT_EQ(map.ResolveScene(L"LUDIA07 garbiar"), L"LUDIA07 BURNT");
    EXPECT_EQ(map.ResolveScene(L"town"), L"town");
    std::wstring dialog;
    EXPECT_TRUE(map.CanEnter(L"", dialog)); // a scene change refuses no entry
    // Undo with 1 empties the list, and the scene then resolves to itself.
    map.ChangeLocation(L"ludia07 garbiar", L"ludia07 burnt", 1);
    EXPECT_TRUE(map.rules.empty());
    EXPECT_EQ(map.ResolveScene(L"ludia07 garbiar"), L"ludia07 garbiar");
}

TEST(GlobalMapRules, ShownValuesAndFightSwitches) {
    CUI_GlobalMap map;
    MakeSquare(map);
    // A second road between A and B, stored the other way round, shows that fight switches reach
    // every road between the two towns.
    map.paths.push_back(MapRoad(1, 0, {{100, 0, 0}, {0, 0, 0}}));
    g_InGameMenu.newLocationFlag = false;
    // An unknown name changes nothing and leaves the new-location flag down; a match sets shown
    // and raises the flag.
    map.ShowLocationByName(L"nowhere", 0);
    EXPECT_FALSE(g_InGameMenu.newLocationFlag);
    map.ShowLocationByName(L"b", 0);
    EXPECT_EQ(map.locations[1].shown, 0);
    EXPECT_TRUE(g_InGameMenu.newLocationFlag);
    // An id differing from a node only above bit 15 names that node.
    map.ShowLocationById(std::wstring(1, wchar_t(uint16_t(0x10000 + 3))), 0);
    EXPECT_EQ(map.locations[3].shown, 0);
    // The scene name SB matches sb without regard to case.
    map.SetLocationShownByScene(L"SB", 1);
    EXPECT_EQ(map.locations[1].shown, 1);
    // Both roads between A and B, named in either order.
    map.EnableFightOnPath(L"b", L"A", 0);
    EXPECT_FALSE(map.paths[0].fights);
    EXPECT_FALSE(map.paths[4].fights);
    EXPECT_TRUE(map.paths[1].fights);
    map.EnableFightOnPath(L"A", L"B", 1);
    EXPECT_TRUE(map.paths[0].fights && map.paths[4].fights);
    // g_InGameMenu is global, so its flag is lowered again for the next test.
    g_InGameMenu.newLocationFlag = false;
}

TEST(GlobalMapRules, CurrentLocationNameFollowsTheScene) {
    CUI_GlobalMap map;
    MakeSquare(map);
    const std::wstring saved = g_CurrentSceneName;
    // The current scene SC matches C's scene sc without regard to case.
    g_CurrentSceneName = L"SC";
    EXPECT_EQ(map.GetCurrentLocationName(), L"C");
    g_CurrentSceneName = L"interier01 vazenie";
    map.locations[0].scene = L"interier01 vazenie";
    // Even though location 0 now uses this scene, the name comes back empty.
    EXPECT_EQ(map.GetCurrentLocationName(), L"");
    g_CurrentSceneName = L"nowhere";
    EXPECT_EQ(map.GetCurrentLocationName(), L"");
    // The scene name is global and is restored afterwards.
    g_CurrentSceneName = saved;
}

// ---- the save section --------------------------------------------------------------------------------

class GlobalMapSave : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers the world-map section for the global map and gives it the square. TearDown
        // unregisters the section and resets every field the tests touch.
        CUI_GlobalMap::RegisterSaveSection();
        MakeSquare(g_GlobalMap);
    }
    void TearDown() override {
        RegisterSaveSection(kSaveSectionWorldMap, nullptr);
        g_GlobalMap.locations.clear();
        g_GlobalMap.paths.clear();
        g_GlobalMap.rules.clear();
        g_GlobalMap.notes.clear();
        g_GlobalMap.currentLocation = -1;
        g_GlobalMap.markerX = g_GlobalMap.markerY = kMapNoMarker;
        g_InGameMenu.newLocationFlag = false;
    }
};

TEST_F(GlobalMapSave, RoundTripIsStagedUntilCommitted) {
    CUI_GlobalMap& map = g_GlobalMap;
    map.locations[2].shown = 0;
    map.currentLocation = 3;
    // Each field written to the section is set to a non-default value, so the comparison after
    // reading proves it was carried.
    map.markerX = 12, map.markerY = 34;
    map.CanEnterOnlyThisLocation(L"C", L"only_c", 0);
    map.ChangeLocation(L"sb", L"sb2", 0);
    map.notes.push_back({1, 2, 3, L"sa", L"well"});
    ISaveSection* section = GetSaveSection(kSaveSectionWorldMap);
    plat::BinaryWriter out;
    section->Write(out);

    map.locations[2].shown = 1;
    map.currentLocation = 0;
    map.markerX = kMapNoMarker;
    map.rules.clear();
    map.notes.clear();
    plat::BinaryReader in(out.Buffer());
    // Read only stages the state; the map changes when Commit runs.
    section->Read(in, kSaveFileVersion);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(map.currentLocation, 0); // staged only
    // Discard drops the staged state, so the Commit that follows has nothing to apply.
    section->Discard();
    section->Commit();
    EXPECT_EQ(map.currentLocation, 0); // a discarded read commits nothing

    plat::BinaryReader again(out.Buffer());
    g_InGameMenu.newLocationFlag = false;
    section->Read(again, kSaveFileVersion);
    section->Commit();
    EXPECT_EQ(map.currentLocation, 3);
    EXPECT_EQ(map.markerX, 12);
    EXPECT_EQ(map.markerY, 34);
    EXPECT_EQ(map.locations[2].shown, 0);
    // Committing the shown values raises the new-location flag again.
    EXPECT_TRUE(g_InGameMenu.newLocationFlag);
    // One only-this rule plus one scene change.
    ASSERT_EQ(map.rules.size(), 2u);
    EXPECT_EQ(map.ResolveScene(L"sb"), L"SB2");
    ASSERT_EQ(map.notes.size(), 1u);
    EXPECT_EQ(map.notes[0].text, L"well");
    // The note was built as {1, 2, 3, ...}, so z is the third number.
    EXPECT_EQ(map.notes[0].z, 3.0f);
    plat::BinaryWriter back;
    section->Write(back);
    // Writing the committed state again reproduces the section exactly.
    EXPECT_EQ(back.Buffer(), out.Buffer());

    // Every cut of the section fails to read.
    for (size_t cut = 0; cut < out.Size(); ++cut) {
        plat::BinaryReader damaged(out.Buffer().data(), cut);
        SMapSaveState state;
        EXPECT_THROW(ReadGlobalMapState(damaged, state), plat::ReadError) << cut;
    }
}

TEST_F(GlobalMapSave, OlderSectionsKeepRulesAndNotesAndSkipUnknownNames) {
    CUI_GlobalMap& map = g_GlobalMap;
    map.CantEnterThisLocation(L"A", L"d", 0);
    map.notes.push_back({});
    plat::BinaryWriter v2;
    // Version 2, marker at -1000/-1000, current location 1, then two name/shown pairs with no
    // rules or notes.
    v2.I32(2), v2.I32(-1000), v2.I32(-1000), v2.I32(1);
    // The name gone matches no location and is skipped; d matches D without regard to case.
    v2.I32(2), v2.String(L"gone"), v2.I32(0), v2.String(L"d"), v2.I32(0);
    plat::BinaryReader in(v2.Buffer());
    SMapSaveState state;
    ReadGlobalMapState(in, state);
    map.ApplyState(state);
    EXPECT_EQ(map.currentLocation, 1);
    EXPECT_EQ(map.locations[3].shown, 0);
    // A version-2 section stores no rules or notes, so the ones already on the map stay.
    EXPECT_EQ(map.rules.size(), 1u);
    EXPECT_EQ(map.notes.size(), 1u);
}

// ---- journeys on the screen --------------------------------------------------------------------------

class GlobalMapJourney : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        savedScene_ = g_CurrentSceneName;
        // Scene town is location 0, where journeys start. Entered scenes are recorded in entered_,
        // which is static because the captureless callback cannot reach the fixture.
        g_CurrentSceneName = L"town";
        entered_.clear();
        g_pfnMapEnterScene = [](const std::wstring& name) { entered_.push_back(name); };
        // Town and tannery 400 units apart on the map; the road bends up and down between them.
        map.locations = {MapPlace(L"Town", L"town", 200, 300, 0),
                         MapPlace(L"Tannery", L"tannery", 600, 300, 1),
                         MapPlace(L"Mill", L"mill", 300, 500, 2)};
        // Only town and tannery are joined, with triggers 5 and 6 at their ends; the mill has no
        // road.
        map.paths = {MapRoad(0, 1, {{200, 300, 0}, {330, 100, 0}, {470, 500, 0}, {600, 300, 0}}, 5, 6)};
        g_GameTime.NewGame();
        // Each UpdateTravel step counts as 0.05 seconds of frame time.
        g_FrameTime = 0.05f;
        SetReturnState(GS_WORLD);
        SetGameState(GS_WORLD);
        TakeGameStateChanged();
    }
    void TearDown() override {
        g_pfnMapEnterScene = nullptr;
        g_CurrentSceneName = savedScene_;
        g_MessageBox.result = kAnswerNone;
        SetGameState(GS_WORLD);
        TakeGameStateChanged();
        UiTest::TearDown();
    }
    // Runs the marker until the journey ends; false when it does not within the frames given.
    bool Travel(int frames) {
        for (int i = 0; i < frames && map.curveIndex >= 0; ++i) {
            map.UpdateTravel();
            // The marker must stay within a loose band around the road's x span of 200 to 600.
            if (map.curveIndex >= 0 && map.markerX != kMapNoMarker) {
                EXPECT_GE(map.markerX, 150);
                EXPECT_LE(map.markerX, 650);
            }
        }
        return map.curveIndex < 0;
    }
    void ClickOn(const SMapLocation& l) {
        // Location coordinates are relative to the map button, so the mouse is placed at the
        // location plus the button's offset, and the button is down for a single Update.
        MouseAt(l.x + map.mapButton.x, l.y + map.mapButton.y);
        g_MouseWentDown[0] = 1;
        map.Update();
        g_MouseWentDown[0] = 0;
    }
    CUI_GlobalMap map;
    std::wstring savedScene_;
    // Static inline so the captureless callback set in SetUp can push into it.
    static inline std::vector<std::wstring> entered_;
};

TEST_F(GlobalMapJourney, AScriptedJourneyArrivesAndEntersWithoutTimePassing) {
    const int32_t stamp = g_GameTime.GetHourStamp();
    // An unknown name starts nothing; TANNERY matches without regard to case and opens the world
    // map.
    map.TravelToLocation(L"nowhere");
    EXPECT_EQ(GetGameState(), GS_WORLD);
    map.TravelToLocation(L"TANNERY");
    EXPECT_EQ(GetGameState(), GS_WORLD_MAP);
    map.Update(); // the state's first frame finds the party at the town and starts the journey
    EXPECT_EQ(map.currentLocation, 0);
    ASSERT_TRUE(map.travelling);
    ASSERT_TRUE(Travel(2000));
    EXPECT_FALSE(map.travelling);
    EXPECT_EQ(map.markerX, kMapNoMarker);
    // The road's triggers, 5 at the town end and 6 at the tannery end, are kept for arrival.
    EXPECT_EQ(map.arrivalTriggers[0], 5);
    EXPECT_EQ(map.arrivalTriggers[1], 6);
    EXPECT_EQ(map.currentLocation, 1);
    EXPECT_EQ(entered_, std::vector<std::wstring>{L"tannery"});
    EXPECT_EQ(GetGameState(), GS_WORLD);
    // A scripted journey leaves the game clock untouched.
    EXPECT_EQ(g_GameTime.GetHourStamp(), stamp);
}

TEST_F(GlobalMapJourney, AClickJourneyPassesTimeAsksAndEntersOnYes) {
    SetGameState(GS_WORLD_MAP);
    // Travel by click needs travelPermitted; without it the map is open only to look.
    map.travelPermitted = true;
    map.Update();
    ASSERT_EQ(map.currentLocation, 0);
    const int32_t stamp = g_GameTime.GetHourStamp();
    ClickOn(map.locations[1]);
    ASSERT_TRUE(map.travelling);
    // The hours passed are the curve length truncated to an int, times 0.05 and 0.1; a 600-unit
    // curve would give 600 × 0.005 = 3 hours.
    const int32_t hours = int32_t(float(int32_t(map.CurveLength(map.curve))) * 0.05f * 0.1f);
    EXPECT_GT(hours, 0);
    EXPECT_EQ(g_GameTime.GetHourStamp() - stamp, hours);
    // A second click while travelling starts nothing new.
    ClickOn(map.locations[0]);
    EXPECT_EQ(map.destination, 1);

    ASSERT_TRUE(Travel(2000));
    // A click journey ends with a question rather than entering at once, so nothing is entered
    // yet.
    EXPECT_TRUE(g_MessageBox.IsVisible());
    EXPECT_EQ(map.currentLocation, 1);
    EXPECT_TRUE(entered_.empty());
    g_MessageBox.Show(false);
    g_MessageBox.result = kAnswerYes;
    // The next Update reads the yes answer, enters the tannery, returns to the world and withdraws
    // the travel permission.
    map.Update();
    EXPECT_EQ(entered_, std::vector<std::wstring>{L"tannery"});
    EXPECT_EQ(GetGameState(), GS_WORLD);
    EXPECT_FALSE(map.travelPermitted);
}

TEST_F(GlobalMapJourney, ClicksThatMustNotTravel) {
    SetGameState(GS_WORLD_MAP);
    map.Update();
    // Opened to look: a click does nothing.
    ClickOn(map.locations[1]);
    EXPECT_FALSE(map.travelling);
    map.travelPermitted = true;
    // Refused by a rule (an empty dialog name runs nothing).
    map.CantEnterThisLocation(L"tannery", L"", 0);
    ClickOn(map.locations[1]);
    EXPECT_FALSE(map.travelling);
    EXPECT_FALSE(g_MessageBox.IsVisible());
    // No road to the mill: the message box says so.
    ClickOn(map.locations[2]);
    EXPECT_FALSE(map.travelling);
    EXPECT_TRUE(g_MessageBox.IsVisible());
    g_MessageBox.Show(false);
}

TEST_F(GlobalMapJourney, LeavingEntersTheCurrentLocationWithSceneChangesTheCloseCornerWithout) {
    SetGameState(GS_WORLD_MAP);
    map.Update();
    // The party is at the tannery and a scene change is set for it.
    map.currentLocation = 1; // answered No at the tannery earlier
    map.ChangeLocation(L"tannery", L"tannery burnt", 0);
    g_KeyState[0x01] = KEY_RELEASED;
    map.Update();
    // Leaving by the key enters the current location through the scene change, in the upper case
    // the replacement is stored in.
    EXPECT_EQ(entered_, std::vector<std::wstring>{L"TANNERY BURNT"});
    EXPECT_EQ(GetGameState(), GS_WORLD);

    entered_.clear();
    SetGameState(GS_WORLD_MAP);
    map.Update();
    map.currentLocation = 1;
    // The close corner is placed at 900-932 by 0-32, and a click at 910/10 hits it.
    map.closeLeft = 900, map.closeTop = 0, map.closeRight = 932, map.closeBottom = 32;
    MouseAt(910, 10);
    g_MouseWentDown[0] = 1;
    map.Update();
    // The scene change is still set, yet the close corner enters the plain scene.
    EXPECT_EQ(entered_, std::vector<std::wstring>{L"tannery"});
    EXPECT_EQ(GetGameState(), GS_WORLD);
}

TEST_F(GlobalMapJourney, ASinglePointCurveArrivesAtOnceWithoutAQuestion) {
    map.curve = {{200, 300, 0}};
    map.curveInfo = {{0, 0, -1}};
    map.currentLocation = 0;
    map.destination = 1;
    // A single point is both the start and the end of the curve.
    map.StartTravelMotion(100.0f);
    map.travelling = true;
    map.UpdateTravel();
    // The first update ends the curve without moving the party to the destination and without
    // asking.
    EXPECT_EQ(map.curveIndex, -1);
    EXPECT_EQ(map.currentLocation, 0);
    EXPECT_FALSE(g_MessageBox.IsVisible());
    // Travelling is cleared only on the update after that.
    map.UpdateTravel();
    EXPECT_FALSE(map.travelling);

    // A segment of no length is passed in one frame, also when no time passes.
    g_FrameTime = 0.0f;
    // Each point's z is the length of the segment it starts: 0 for the first, 100 for the second.
    map.curve = {{200, 300, 0}, {300, 300, 100}, {400, 300, 0}};
    map.curveInfo = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    map.StartTravelMotion(100.0f);
    map.UpdateTravel();
    // The zero-length segment is passed even though no frame time elapses; the second segment then
    // keeps the marker at its start, x 300.
    EXPECT_EQ(map.curveIndex, 1);
    map.UpdateTravel();
    EXPECT_EQ(map.curveIndex, 1);
    EXPECT_EQ(map.markerX, 300); // standing at the start of the second segment
}

// ---- the script functions ----------------------------------------------------------------------------

class GlobalMapScripts : public GlobalMapJourney {
protected:
    void SetUp() override {
        GlobalMapJourney::SetUp();
        g_Html.enabled = false;
        // Script functions are registered against the global map, so the square is put on
        // g_GlobalMap rather than on the fixture's map.
        g_ScriptVM.Shutdown();
        ASSERT_TRUE(RegisterScriptHostFunctions());
        MakeSquare(g_GlobalMap);
    }
    void TearDown() override {
        g_ScriptVM.Shutdown();
        g_GlobalMap.locations.clear();
        g_GlobalMap.paths.clear();
        g_GlobalMap.rules.clear();
        g_GlobalMap.scriptedTarget = -1;
        g_GlobalMap.travelPermitted = false;
        g_InGameMenu.newLocationFlag = false;
        g_Html = CHtml();
        GlobalMapJourney::TearDown();
    }
};

TEST_F(GlobalMapScripts, CompiledScriptReachesTheMap) {
    const int32_t t = g_ScriptVM.CompileStringAndLoad(
        plat::AnsiToWide(BuildScriptImportsHeader()) +
            L"func Show() { ShowLocationByName(\"c\", 0); ShowLocationByID(65539, 0); return 1; }\r\n"
            L"func Fights() { EnableFightOnPath(\"D\", \"a\", 0); return 1; }\r\n"
            L"func Rules() { CanEnterOnlyThisLocation(\"b\", \"only_b\", 0); "
            L"CantEnterThisLocation(\"A\", \"no_a\", 0); ChangeLocation(\"sb\", \"sb2\"); return 1; }\r\n"
            L"func Travel() { TravelToLocation(\"B\"); return 1; }\r\n"
            L"func Open() { EnterGlobalMap(); return 1; }\r\n"
            L"func Enter() { EnterLocation(\"sb\"); return 1; }\r\n",
        16, 4096);
    ASSERT_GE(t, 0) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
    // Runs one script function and checks that it returned 1 without faulting and left the
    // thread's stack top where it was.
    auto call = [&](const wchar_t* name) {
        const int32_t top = g_ScriptVM.Vm().Thread(t).topIndex;
        ASSERT_EQ(g_ScriptVM.CallFunction(t, name), 1) << plat::WideToUtf8(name);
        EXPECT_FALSE(g_ScriptVM.Vm().Thread(t).faulted);
        EXPECT_EQ(g_ScriptVM.Vm().Thread(t).topIndex, top);
        EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 1);
    };
    CUI_GlobalMap& map = g_GlobalMap;
    call(L"Show");
    // ShowLocationByID gets 65539 = 0x10000 + 3, and location 3 is shown like location 2, found by
    // name.
    EXPECT_EQ(map.locations[2].shown, 0);
    EXPECT_EQ(map.locations[3].shown, 0);
    EXPECT_TRUE(g_InGameMenu.newLocationFlag);
    call(L"Fights");
    // D and a name road 2 (A-D); road 0 keeps its fights.
    EXPECT_FALSE(map.paths[2].fights);
    EXPECT_TRUE(map.paths[0].fights);
    call(L"Rules");
    std::wstring dialog;
    EXPECT_FALSE(map.CanEnter(L"c", dialog));
    EXPECT_EQ(dialog, L"only_b");
    EXPECT_FALSE(map.CanEnter(L"a", dialog));
    EXPECT_TRUE(map.CanEnter(L"B", dialog));
    call(L"Enter");
    // EnterLocation resolves the scene through the change just made, upper case as stored.
    EXPECT_EQ(entered_, std::vector<std::wstring>{L"SB2"});
    call(L"Open");
    EXPECT_EQ(GetGameState(), GS_WORLD_MAP);
    // Opening the map from a script permits travel by click; a scripted journey sets its target
    // and withdraws that permission.
    EXPECT_TRUE(map.travelPermitted);
    SetGameState(GS_WORLD);
    call(L"Travel");
    EXPECT_EQ(GetGameState(), GS_WORLD_MAP);
    EXPECT_EQ(map.scriptedTarget, 1);
    EXPECT_FALSE(map.travelPermitted);
}

// ---- notes on the local map --------------------------------------------------------------------------

namespace {

// The add-note window as the notes see it.
struct FakeNoteWindow {
    bool visible = false;
    int result = -1;
    std::wstring text;
    std::wstring openedWith;
    int opened = 0;
};
// A namespace-level object, so that the captureless lambdas can reach it.
FakeNoteWindow g_FakeNoteWindow;

} // namespace

class GlobalMapNotes : public GlobalMapJourney {
protected:
    void SetUp() override {
        GlobalMapJourney::SetUp();
        g_FakeNoteWindow = FakeNoteWindow();
        SMapNoteWindowLink& w = g_MapNoteWindow;
        w.visible = [] { return g_FakeNoteWindow.visible; };
        w.underMouse = [] { return false; };
        w.result = [] { return g_FakeNoteWindow.result; };
        w.clearResult = [] { g_FakeNoteWindow.result = -1; };
        w.hide = [] { g_FakeNoteWindow.visible = false; };
        w.open = [](const std::wstring& text) {
            g_FakeNoteWindow.visible = true;
            g_FakeNoteWindow.result = -1;
            g_FakeNoteWindow.openedWith = text;
            ++g_FakeNoteWindow.opened;
        };
        w.text = [] { return g_FakeNoteWindow.text; };
        // Identity view and projection: a point at the origin lands in the middle of the viewport.
        dev->SetViewport({0, 0, 1024, 768, 0.0f, 1.0f});
        savedView_ = g_matView, savedProj_ = g_matProj;
        g_matView = g_matProj = MatrixIdentity();
        g_PlayerControl.groundPick = SVec3(7, 1, -3);
    }
    void TearDown() override {
        g_MapNoteWindow = SMapNoteWindowLink();
        g_matView = savedView_, g_matProj = savedProj_;
        ClearTooltip();
        GlobalMapJourney::TearDown();
    }
    // One frame of the local map with the mouse at a pixel, the left button released or not.
    void Frame(int32_t x, int32_t y, bool click) {
        g_MouseX = x, g_MouseY = y;
        // The released flag is raised for this one call only, so a click lasts a single frame.
        g_MouseReleased[0] = click ? 1 : 0;
        map.UpdateNoteMarkers();
        g_MouseReleased[0] = 0;
    }
    SMatrix savedView_, savedProj_;
};

TEST_F(GlobalMapNotes, HoverEditAddAndDelete) {
    // Both notes sit at the origin, but only the one whose scene is the current scene, town,
    // reacts.
    map.notes = {{0, 0, 0, L"town", L"the well"}, {0, 0, 0, L"tannery", L"elsewhere"}};
    // The mouse over the note of this scene: its tooltip; a click opens the window with its text.
    Frame(515, 380, false);
    EXPECT_EQ(map.hoveredNote, 0);
    EXPECT_EQ(g_TooltipText, L"{:b}the well");
    Frame(515, 380, true);
    ASSERT_EQ(g_FakeNoteWindow.opened, 1);
    EXPECT_EQ(g_FakeNoteWindow.openedWith, L"the well");
    g_FakeNoteWindow.text = L"the dry well";
    g_FakeNoteWindow.result = CUI_GlobalMap::kNoteSave;
    // The result is acted on in the next frame wherever the mouse is: the text is saved, the
    // window hidden and the result reset to -1.
    Frame(0, 0, false);
    EXPECT_EQ(map.notes[0].text, L"the dry well");
    EXPECT_FALSE(g_FakeNoteWindow.visible);
    EXPECT_EQ(g_FakeNoteWindow.result, -1);

    // A click away from every note pins a new one at the ground point under the mouse.
    ClearTooltip();
    // A click away from every note opens the window empty, and the saved text becomes a new note.
    Frame(100, 100, true);
    EXPECT_EQ(map.hoveredNote, -1);
    EXPECT_EQ(g_TooltipText, L"");
    EXPECT_EQ(g_FakeNoteWindow.openedWith, L"");
    g_FakeNoteWindow.text = L"bandits";
    g_FakeNoteWindow.result = CUI_GlobalMap::kNoteSave;
    Frame(100, 100, false);
    ASSERT_EQ(map.notes.size(), 3u);
    EXPECT_EQ(map.notes[2].text, L"bandits");
    // The new note takes the current scene and the ground point's x and z.
    EXPECT_EQ(map.notes[2].scene, L"town");
    EXPECT_EQ(map.notes[2].x, 7.0f);
    EXPECT_EQ(map.notes[2].z, -3.0f);

    // Cancel changes nothing; delete removes the edited note.
    Frame(512, 384, true);
    // A result that is neither kNoteSave nor kNoteDelete leaves the notes alone.
    g_FakeNoteWindow.result = 11;
    Frame(512, 384, false);
    EXPECT_EQ(map.notes.size(), 3u);
    Frame(512, 384, true);
    g_FakeNoteWindow.result = CUI_GlobalMap::kNoteDelete;
    Frame(512, 384, false);
    // The clicked note at 512/384 is note 0, so deleting it moves elsewhere to the front.
    ASSERT_EQ(map.notes.size(), 2u);
    EXPECT_EQ(map.notes[0].text, L"elsewhere");
}

// ---- drawing -----------------------------------------------------------------------------------------

class GlobalMapDrawing : public GlobalMapJourney {
protected:
    void SetUp() override {
        GlobalMapJourney::SetUp();
        // Sheet 1 with three 16 x 16 frames whose hot spot is their middle.
        SSpriteSheet& sheet = g_SpriteSheets[kSheetCityIcons];
        sheet = SSpriteSheet();
        for (int32_t i = 0; i < 3; ++i)
            sheet.frames.push_back({16, 16, 16 * i, 0, 8, 8});
        sheet.frameCount = 3;
        sheet.width = 64, sheet.height = 16;
        using namespace plat::gfx;
        ASSERT_EQ(dev->CreateTexture(64, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, sheet.texture), D3D_OK);
        // The texture id picks the sheet's quads out of everything drawn.
        sheetId_ = sheet.texture->Id();
    }
    void TearDown() override {
        g_SpriteSheets[kSheetCityIcons] = SSpriteSheet();
        GlobalMapJourney::TearDown();
    }
    std::vector<uitest::Quad> SheetQuads() const {
        std::vector<uitest::Quad> out;
        for (const uitest::Quad& q : Quads())
            if (q.texture == sheetId_) out.push_back(q);
        return out;
    }
    uint64_t sheetId_ = 0;
};

TEST_F(GlobalMapDrawing, ShownLocationsRoadsAndThePartyMarker) {
    map.locations[2].shown = 0;
    map.mapButton.x = 16, map.mapButton.y = 16;
    map.currentLocation = 0;
    map.hoveredLocation = 1;
    // Travelling suppresses the name panel, so it adds no quads of its own.
    map.travelling = true; // no name panel
    dev->ClearRecording();
    map.Render();
    const std::vector<uitest::Quad> quads = SheetQuads();
    // Town and tannery (kind 0: frame 1), then the party marker (frame 0) at the town; the mill is hidden.
    ASSERT_EQ(quads.size(), 3u);
    // The town at 200/300 plus the map button's 16/16 offset, less the hot spot of 8, gives
    // 208/308.
    EXPECT_NEAR(quads[0].left, 216.0f - 8.0f, 1.0f);
    EXPECT_NEAR(quads[0].top, 316.0f - 8.0f, 1.0f);
    EXPECT_NEAR(quads[0].u0, 16.0f / 64.0f, 1e-3f);
    EXPECT_NEAR(quads[1].left, 616.0f - 8.0f, 1.0f);
    EXPECT_EQ(quads[0].color, 0xFFFFFFFFu);
    // The hovered tannery is drawn grey, the others in plain white.
    EXPECT_EQ(quads[1].color, 0xFF808080u); // hovered
    EXPECT_NEAR(quads[2].left, 216.0f - 8.0f, 1.0f);
    EXPECT_NEAR(quads[2].u0, 0.0f, 1e-3f);
    // The road between two shown locations: ten lines for each of its chords.
    size_t lines = 0;
    for (const plat::gfx::DrawRecord& d : dev->Draws())
        if (d.type == plat::gfx::PrimitiveType::LineList) lines += d.primitiveCount;
    // The road's four control points give three chords. Only the town-tannery road is drawn,
    // because the mill has no road.
    EXPECT_EQ(lines, 3u * 11u * 10u);
    // A hidden end hides the road.
    map.locations[1].shown = 0;
    dev->ClearRecording();
    map.Render();
    lines = 0;
    for (const plat::gfx::DrawRecord& d : dev->Draws())
        if (d.type == plat::gfx::PrimitiveType::LineList) lines += d.primitiveCount;
    EXPECT_EQ(lines, 0u);
}

TEST_F(GlobalMapNotes, TheAddNoteWindowIsTheMapsNoteEditor) {
    // Load replaces the fixture's fake link with one to the real add-note window, so clicks now
    // open g_AddNote.
    map.Load(0, 0); // the layouts are missing here; the window link is set all the same
    map.notes = {{0, 0, 0, L"town", L"the well"}};
    Frame(512, 384, true);
    ASSERT_TRUE(g_AddNote.IsVisible());
    EXPECT_EQ(g_AddNote.noteBox.GetText(), L"the well");
    EXPECT_EQ(g_AddNote.noteBox.maxLength, 32);
    EXPECT_TRUE(g_AddNote.noteBox.focused);
    g_AddNote.noteBox.SetText(L"dry");
    // kResultOk acts as a save: the text is copied, the window hidden and its result reset to
    // kNoResult.
    g_AddNote.result = CUI_AddNote::kResultOk;
    Frame(512, 384, false);
    EXPECT_EQ(map.notes[0].text, L"dry");
    EXPECT_FALSE(g_AddNote.IsVisible());
    EXPECT_EQ(g_AddNote.GetResult(), CUI_AddNote::kNoResult);
}
