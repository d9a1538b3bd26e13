// The demo town's townsman, as vael-demo writes him, walking his looped route under the AI program.
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "game/persons/GameTables.h"
#include "game/persons/Person.h"
#include "game/persons/PersonFiles.h"
#include "game/world/Camera.h"
#include "game/world/Scene.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using testsupport::TempDir;

// Distance in x and z from p to the segment a-b.
float DistanceToSegmentXZ(const SVec3& p, const SVec3& a, const SVec3& b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(p.x - (a.x + t * dx), p.z - (a.z + t * dz));
}

TEST(VaelDemoRoute, TheTownsmanWalksHisLoopedRouteThroughItsWaypointsIn300Frames) {
    TempDir out;
    out.Mkdir("bin");
    ASSERT_EQ(testsupport::RunVaelDemo({"--loose", out.Path()}), 0);
    testsupport::ScopedCwd cwd(out.Path() + "/bin");
    ASSERT_TRUE(LoadGameTables());
    g_Html.enabled = false;
    LoadPersons(ScenePersonsFilePath(L"ludia05 town"), L"ludia05 town");
    CPerson* townsman = nullptr;
    for (CPerson* p : g_AllPersons)
        if (p->objectId == 12) townsman = p;
    ASSERT_NE(townsman, nullptr);
    g_ScenePersons.assign(g_AllPersons.begin(), g_AllPersons.end());
    const std::vector<SWaypoint> route = townsman->ai.waypoints;
    ASSERT_EQ(route.size(), 4u);

    g_FrameTime = 0.1f; // 30 seconds at 3 units a second: once round the loop (80 units and the curves)
    std::vector<int32_t> reached;
    float worst = 0.0f;
    for (int frame = 0; frame < 300; ++frame) {
        const int32_t step = townsman->ai.routeStep;
        for (size_t k = 0; k < g_ScenePersons.size(); ++k)
            g_ScenePersons[k]->UpdateAI();
        const SVec3& at = townsman->transform.position;
        float nearest = 1e9f;
        for (size_t i = 0; i < route.size(); ++i)
            nearest =
                std::min(nearest, DistanceToSegmentXZ(at, route[i].pos, route[(i + 1) % route.size()].pos));
        worst = std::max(worst, nearest);
        if (townsman->ai.routeStep != step) {
            const int32_t i = townsman->ai.CurrentWaypointIndex();
            reached.push_back(i);
            const SVec3& w = route[static_cast<size_t>(i)].pos;
            EXPECT_LT(std::hypot(at.x - w.x, at.z - w.z), 0.4f) << "waypoint " << i << " frame " << frame;
        }
    }
    // The curve through the corners swings out a little along the long sides (about 3 units on the
    // 26-unit ones); it never strays far from the loop.
    EXPECT_LT(worst, 4.0f);
    EXPECT_EQ(reached, (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_EQ(townsman->ai.mode, kAIWaypoint);
    // The others stand where they were written.
    for (CPerson* p : g_AllPersons)
        if (p != townsman) {
            EXPECT_EQ(p->ai.mode, kAIIdle) << p->objectId;
        }

    g_ScenePersons.clear();
    for (CPerson* p : g_AllPersons)
        delete p;
    g_AllPersons.clear();
    g_FrameTime = 0.0f;
}

} // namespace
