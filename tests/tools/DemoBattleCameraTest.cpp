// The demo battle seen through its camera shots: the tannery's bandits and the hero are lined up by the
// arena's own placing, and every battle shot of the demo's camera data is played by the camera-sequence
// code around every point the battle focuses (the arena's middle and each fighter), on both halves of
// the arena. Every fighter's whole figure must project inside the picture at every step of every shot.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/Renderer.h"
#include "game/battle/Battle.h"
#include "game/persons/GameTables.h"
#include "game/persons/Person.h"
#include "game/persons/PersonFiles.h"
#include "game/world/Camera.h"
#include "game/world/CameraPath.h"
#include "game/world/CameraSequences.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "game/world/SceneSettings.h"
#include "gamesupport/GameReset.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// The demo figure stands from the ground to 1.8 units and is at most 0.35 units from its axis.
constexpr float kFigureHeight = 1.8f, kFigureHalfWidth = 0.4f;

// The first corner of the figure's box around `feet` that falls outside the picture (or behind the eye),
// described; empty when the whole box is inside.
std::string OutsideCorner(const SVec3& feet, const SMatrix& view, const SMatrix& proj) {
    const SViewport vp{0, 0, 1024, 768, 0.0f, 1.0f};
    for (int corner = 0; corner < 8; ++corner) {
        const SVec3 p = feet + SVec3((corner & 1) ? kFigureHalfWidth : -kFigureHalfWidth,
                                     (corner & 2) ? kFigureHeight : 0.0f,
                                     (corner & 4) ? kFigureHalfWidth : -kFigureHalfWidth);
        const SVec3 s = Project(p, vp, proj, view, MatrixIdentity());
        if (s.z <= 0.0f || s.z >= 1.0f || s.x < 0.0f || s.x >= 1024.0f || s.y < 0.0f || s.y >= 768.0f) {
            std::ostringstream out;
            out << "corner " << corner << " at (" << s.x << ", " << s.y << ", depth " << s.z << ")";
            return out.str();
        }
    }
    return {};
}

TEST(DemoBattleCamera, EveryFighterStandsInsideEveryShot) {
    TempDir out;
    out.Mkdir("bin");
    ASSERT_EQ(testsupport::RunVaelDemo({"--loose", out.Path()}), 0);
    testsupport::ScopedCwd cwd(out.Path() + "/bin");
    g_Html.enabled = false;
    ASSERT_TRUE(LoadGameTables());

    // The battle scene's view settings give the field of view the battle draws with.
    const std::wstring scene = g_CurrentSceneName;
    g_CurrentSceneName = L"battle01 forest";
    LoadSceneSettings();
    const SMatrix proj =
        MatrixPerspectiveFovLH(kPi / g_DefaultFovDivisor, 1024.0f / 768.0f, g_NearPlane, g_FarPlane);

    LoadPersons(HeroesFilePath());
    LoadPersons(ScenePersonsFilePath(L"ludia07 garbiar"), L"ludia07 garbiar");
    CPerson* hero = FindPersonById(0);
    CPerson* banditA = FindPersonById(30);
    CPerson* banditB = FindPersonById(31);
    ASSERT_TRUE(hero && banditA && banditB);

    ClearCameraPaths();
    ResetCameraSequenceTable();
    ASSERT_EQ(LoadStartupCameraPaths(), kStartupCameraPaths);
    ASSERT_TRUE(LoadCameraSequences(L"camera.sequences"));

    const float frameTime = g_FrameTime;
    g_FrameTime = 0.05f;
    ClearCameraSequenceAdjustments();
    int shotsPlayed = 0;
    for (const float side : {1.0f, -1.0f}) {
        CBattle battle;
        battle.arenaSide = side;
        battle.heroes = {hero};
        battle.enemies = {banditA, banditB};
        // A party of one stands where the formation puts a lone hero: in the middle of its first row.
        battle.LayoutRows(battle.heroes, kArenaSideOffset, false);
        battle.PlaceEnemies(battle.enemies, kArenaSideOffset, true);
        const std::vector<CPerson*> fighters = {hero, banditA, banditB};
        // The two sides face each other across the middle line.
        ASSERT_GT(hero->transform.position.z * side, 0.0f);
        ASSERT_LT(banditA->transform.position.z * side, 0.0f);

        struct SFocus {
            SVec3 point;
            float height;
            const char* what;
        };
        std::vector<SFocus> foci = {{SVec3(0.0f, 2.0f, 0.0f), 0.0f, "the arena's middle"}};
        for (const CPerson* p : fighters)
            foci.push_back({p->transform.position, p->size, p == hero ? "the hero" : "a bandit"});

        for (const int32_t sequence :
             {kSeqEnterBattle, kSeqSelection, kSeqMagic, kSeqDamage, kSeqDead, kSeqYourParty}) {
            for (int32_t shot = 0; shot < kCameraSubsequenceCount; ++shot) {
                if (!g_CameraSequences[size_t(sequence)].subsequences[size_t(shot)].enabled) continue;
                for (const SFocus& focus : foci) {
                    g_SequenceHeight = focus.height;
                    StartCameraSequence(sequence, kSeqPlayForcedOnce, shot);
                    ++shotsPlayed;
                    std::string firstOutside;
                    int step = 0;
                    for (; step < 400 && !IsCameraSequenceFinished() && firstOutside.empty(); ++step) {
                        UpdateCameraSequence(focus.point);
                        g_Camera.Apply();
                        const SMatrix view = g_matView;
                        for (const CPerson* p : fighters) {
                            const std::string outside = OutsideCorner(p->transform.position, view, proj);
                            if (outside.empty()) continue;
                            firstOutside = "step " + std::to_string(step) + ": fighter " +
                                           std::to_string(p->objectId) + " has " + outside;
                            break;
                        }
                    }
                    EXPECT_EQ(firstOutside, "") << "sequence " << sequence << " shot " << shot << " around "
                                                << focus.what << " (arena side " << side << ")";
                    if (firstOutside.empty()) {
                        EXPECT_GT(step, 5)
                            << "sequence " << sequence << " shot " << shot << " played no path";
                    }
                }
            }
        }
    }
    // The command menu's shot and the round paths are among them.
    EXPECT_TRUE(g_CameraSequences[size_t(kSeqSelection)].subsequences[8].enabled);
    EXPECT_GE(shotsPlayed, 2 * 4 * 8);

    g_FrameTime = frameTime;
    ResetCameraSequenceTable();
    ClearCameraPaths();
    // The camera, the sequence's play state and height, and the battle scene's settings (its sector
    // counts, projection and field of view) as start-up has them.
    testsupport::ResetSceneView();
    for (CPerson* p : g_AllPersons)
        delete p;
    g_AllPersons.clear();
    g_CurrentSceneName = scene;
}

} // namespace
