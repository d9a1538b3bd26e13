/*
 * Checks that scene settings files of every version read into the right globals and fields, that
 * saving and loading round-trips through the scene folder, and that the music list reaches the
 * sound system. SettingsFile writes a byte stream for a given version field by field, and
 * SerializeSceneSettings reads or writes depending on whether it is given a reader or a writer.
 * The fixture seeds "old" strings before each read, so a test can tell whether a version
 * overwrote, emptied or kept a list. LoadSceneSettings reads the current scene's 00.Terrain.info,
 * and SaveSceneSettings writes it.
 */
#include "game/world/SceneSettings.h"

#include "engine/core/Audio.h"
#include "engine/gfx/Renderer.h"
#include "game/world/Camera.h"
#include "game/world/Scene.h"
#include "game/world/Terrain.h"

#include "WorldFixture.h"

#include <gtest/gtest.h>

namespace {

// A settings file of any version with recognisable values, written field by field the way older tools
// wrote it.
std::vector<uint8_t> SettingsFile(int32_t version, bool collisionOn = true, bool waterSecond = false) {
    plat::BinaryWriter w;
    w.I32(version);
    // A file below version 30 holds nothing after the version.
    if (version < 30) return w.Buffer();
    w.F32(0.3f);   // near
    w.F32(900.0f); // far
    // Only version 30 holds this extra integer after the far plane.
    if (version == 30) w.I32(12345);
    w.F32(3.0f);  // field-of-view divisor
    w.F32(1.8f);  // eye height
    w.F32(0.75f); // collision radius
    // Read back as on whatever is written; the collision test writes false and expects true.
    w.Bool(collisionOn);
    w.Bool(false); // head bob
    w.Bool(true);  // camera flag
    for (int i = 0; i < 6; ++i)
        w.F32(float(i));
    w.F32(0.5f); // shadow light angle
    w.F32(7.0f); // shadow light distance
    w.I32(161);  // spare int
    for (float f : {0.9f, 0.8f, 0.7f, 1.0f})
        w.F32(f);
    w.F32(-2.0f); // water height
    w.Bool(true);
    w.Bool(true);
    // Sector counts: near, detail and billboard end.
    for (int32_t c : {3, 4, 9})
        w.I32(c);
    // Camera eye, then camera target.
    for (float f : {10.0f, 2.0f, 20.0f, 10.0f, 2.0f, 30.0f})
        w.F32(f);
    // Effect ids, read back as the terrain effect and the terrain refraction effect.
    SerializeEffectName(w, 26);
    SerializeEffectName(w, 30);
    for (float f : {-1.0f, -1.5f, 1.0f, -1.0f})
        w.F32(f);
    // A second copy of the refraction switch; the one read last decides.
    w.Bool(waterSecond); // refraction, second copy
    w.Bool(true);
    for (float f : {0.2f, 800.0f, 0.3f, 700.0f})
        w.F32(f);
    for (bool b : {true, false, true, false})
        w.Bool(b);
    for (int i = 0; i < 8; ++i)
        w.F32(0.1f * float(i + 1));
    // The file order is music, footsteps, battles, picture, while the versions that added them are
    // 32, 35, 33 and 34.
    if (version >= 32)
        for (int i = 0; i < 10; ++i)
            w.String(i == 0 ? L"town.theme.ogg" : i == 1 ? L"night.ogg" : L"");
    if (version >= 35)
        for (int i = 0; i < 5; ++i)
            w.String(L"step" + std::to_wstring(i));
    if (version >= 33)
        for (int i = 0; i < 10; ++i)
            w.String(i == 0 ? L"battle01 forest" : L"");
    if (version >= 34) w.String(L"loading town.jpg");
    return w.Buffer();
}

class SceneSettingsTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ResetSettings();
    }
    // Seeds recognisable old values in lists some versions do not hold, and the globals a read
    // overwrites.
    void ResetSettings() {
        g_SceneSettings = SSceneSettings();
        g_SceneSettings.footsteps[0] = L"old step";
        g_SceneSettings.loadingPicture = L"old picture";
        g_SceneSettings.residentBattles[3] = L"old battle";
        g_SceneSettings.music[2] = L"old music";
        g_NearPlane = 0.2f;
        g_FarPlane = 1000.0f;
        g_DefaultFovDivisor = 4.0f;
        g_CameraEyeHeight = 1.6f;
        g_HeadBobEnabled = true;
        g_NearSectorCount = 5;
        g_DetailSectorCount = 5;
        g_BillboardSectorEnd = 20;
        g_CurrentSceneName = L"town";
    }
    void TearDown() override {
        g_SceneSettings = SSceneSettings();
        g_NearPlane = 0.2f;
        g_FarPlane = 1000.0f;
        g_DefaultFovDivisor = 4.0f;
        g_CameraEyeHeight = 1.6f;
        g_HeadBobEnabled = true;
        g_RefractBumpMatrix = g_ReflectBumpMatrix = {0.5f, 0.5f, 0.5f, 0.5f};
        WorldTest::TearDown();
    }
    void ReadBytes(const std::vector<uint8_t>& bytes) {
        plat::BinaryReader r(bytes);
        SerializeSceneSettings(r);
        // Fails if a field is left unread, so a version's layout must match the reader exactly.
        EXPECT_TRUE(r.AtEnd());
    }
};

TEST_F(SceneSettingsTest, OldVersionsReadWhatTheyHold) {
    struct Row {
        int32_t version;
        bool music, footsteps, battles, picture;
    };
    // Traced: music first appears at 32, battles at 33, the picture at 34, footsteps at 35.
    const Row rows[] = {
        {30, false, false, false, false}, {31, false, false, false, false}, {32, true, false, false, false},
        {33, true, false, true, false},   {34, true, false, true, true},    {35, true, true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        ResetSettings();
        ReadBytes(SettingsFile(r.version));
        EXPECT_FLOAT_EQ(g_NearPlane, 0.3f);
        EXPECT_FLOAT_EQ(g_FarPlane, 900.0f);
        EXPECT_FLOAT_EQ(g_DefaultFovDivisor, 3.0f);
        EXPECT_FLOAT_EQ(g_CameraEyeHeight, 1.8f);
        EXPECT_FALSE(g_HeadBobEnabled);
        EXPECT_EQ(g_Camera.sceneFlag, 1);
        EXPECT_FLOAT_EQ(g_SceneSettings.shadowLightDistance, 7.0f);
        EXPECT_EQ(g_SceneSettings.spareInt, 161);
        EXPECT_EQ(g_SceneSettings.terrainEffect, 26);
        EXPECT_EQ(g_SceneSettings.terrainRefractEffect, 30);
        EXPECT_FLOAT_EQ(g_SceneSettings.reflectFar, 700.0f);
        EXPECT_FLOAT_EQ(g_ReflectBumpMatrix[3], 0.8f);
        // Lists a version does not hold are emptied (music, battles) or kept (footsteps, picture).
        EXPECT_EQ(g_SceneSettings.music[0], r.music ? L"town.theme" : L"");
        EXPECT_EQ(g_SceneSettings.music[1], r.music ? L"night" : L"");
        EXPECT_EQ(g_SceneSettings.music[2], L"");
        EXPECT_EQ(g_SceneSettings.footsteps[0], r.footsteps ? L"step0" : L"old step");
        EXPECT_EQ(g_SceneSettings.footsteps[5], L"");
        EXPECT_EQ(g_SceneSettings.residentBattles[0], r.battles ? L"battle01 forest" : L"");
        EXPECT_EQ(g_SceneSettings.residentBattles[3], L"");
        EXPECT_EQ(g_SceneSettings.loadingPicture, r.picture ? L"loading town.jpg" : L"old picture");
    }
}

TEST_F(SceneSettingsTest, ReadingPlacesTheCameraSectorCountsAndCollision) {
    g_NearSectorCount = 77; // as a battle might have left it
    ReadBytes(SettingsFile(35, /*collisionOn=*/false, /*waterSecond=*/false));
    EXPECT_TRUE(g_SceneSettings.partyCollisionOn);
    // Without a terrain to cut them, the counts are taken from the file as 3, 4 and 9.
    EXPECT_EQ(g_NearSectorCount, 3);
    EXPECT_EQ(g_DetailSectorCount, 4);
    EXPECT_EQ(g_BillboardSectorEnd, 9);
    EXPECT_EQ(g_Camera.eye, (SVec3{10, 2, 20}));
    EXPECT_EQ(g_Camera.target, (SVec3{10, 2, 30}));
    // Reading sets every camera point from the file's eye and target, so the camera does not move
    // toward an earlier position.
    EXPECT_EQ(g_Camera.groundPoint, g_Camera.eye);
    EXPECT_EQ(g_Camera.wantedEye, g_Camera.eye);
    EXPECT_EQ(g_Camera.wantedTarget, g_Camera.target);
    EXPECT_EQ(g_SceneSettings.cameraEye, g_Camera.eye);
    // The second copy of the water switches wins.
    EXPECT_FALSE(g_SceneSettings.refractionOn);
    EXPECT_TRUE(g_SceneSettings.reflectionOn);
}

TEST_F(SceneSettingsTest, SectorCountsAreClampedToTheTerrain) {
    CTerrain& t = MakeScene(64.0f, 2); // 4 sectors
    g_CurrentTerrain = &t;
    ReadBytes(SettingsFile(35));
    // On 4 sectors the billboard end of 9 is cut to 4; 3 and 4 already fit.
    EXPECT_EQ(g_NearSectorCount, 3);
    EXPECT_EQ(g_DetailSectorCount, 4);
    EXPECT_EQ(g_BillboardSectorEnd, 4);
    // The defaults 5/5/20 on a 2 x 2 terrain, once the sectors are sorted.
    g_NearSectorCount = 5;
    g_DetailSectorCount = 5;
    g_BillboardSectorEnd = 20;
    // The clamp is applied again when the sectors are re-sorted.
    t.RefreshSectors();
    EXPECT_EQ(g_NearSectorCount, 4);
    EXPECT_EQ(g_BillboardSectorEnd, 4);
    EXPECT_EQ(int(t.sortedLists.size()), 4);
}

TEST_F(SceneSettingsTest, DamagedOrTooOldFilesChangeNothing) {
    Data("1Scenes/town/00.Terrain.info", SettingsFile(29));
    // Returns 1 even for a version below 30, while the far plane keeps its earlier value.
    EXPECT_EQ(LoadSceneSettings(), 1);
    EXPECT_FLOAT_EQ(g_FarPlane, 1000.0f);
    std::vector<uint8_t> cut = SettingsFile(35);
    // A file cut 3 bytes short changes nothing at all, not even fields read before the cut, so a
    // read is applied only once the whole file is read.
    cut.resize(cut.size() - 3);
    Data("1Scenes/town/00.Terrain.info", cut);
    EXPECT_EQ(LoadSceneSettings(), 1);
    EXPECT_FLOAT_EQ(g_FarPlane, 1000.0f);
    EXPECT_EQ(g_SceneSettings.footsteps[0], L"old step");
    EXPECT_EQ(g_NearSectorCount, 5);
    // A scene without a settings file also returns 1.
    g_CurrentSceneName = L"nowhere";
    EXPECT_EQ(LoadSceneSettings(), 1);
}

TEST_F(SceneSettingsTest, MusicNamesKeepTheirDotsThroughSaveAndLoad) {
    dir.Mkdir("data/1Scenes/town");
    ReadBytes(SettingsFile(35));
    // Only a sound file's extension, matched regardless of case, is cut; ".mp3x" is not one, and a
    // name that is only an extension is kept.
    g_SceneSettings.music[2] = L"harbour.WAV";
    g_SceneSettings.music[3] = L"v1.2 fanfare.mp3x";
    g_SceneSettings.music[4] = L".ogg";
    // Only a sound file's extension is cut, once: every later save and load keeps the name whole.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(SaveSceneSettings(), 1);
        ResetSettings();
        ASSERT_EQ(LoadSceneSettings(), 1);
        EXPECT_EQ(g_SceneSettings.music[0], L"town.theme");
        EXPECT_EQ(g_SceneSettings.music[1], L"night");
        EXPECT_EQ(g_SceneSettings.music[2], L"harbour");
        EXPECT_EQ(g_SceneSettings.music[3], L"v1.2 fanfare.mp3x");
        EXPECT_EQ(g_SceneSettings.music[4], L".ogg");
    }
}

TEST_F(SceneSettingsTest, SaveAndLoadRoundTripThroughTheSceneFolder) {
    dir.Mkdir("data/1Scenes/town");
    ReadBytes(SettingsFile(35));
    // Set with its file's extension, so reading it back yields "night".
    g_SceneSettings.music[4] = L"night.ogg"; // set with its file's extension: read back without
    ASSERT_EQ(SaveSceneSettings(), 1);
    const SSceneSettings saved = g_SceneSettings;
    ResetSettings();
    EXPECT_EQ(LoadSceneSettings(), 1);
    EXPECT_FLOAT_EQ(g_FarPlane, 900.0f);
    EXPECT_EQ(g_SceneSettings.music[4], L"night");
    EXPECT_EQ(g_SceneSettings.footsteps, saved.footsteps);
    EXPECT_EQ(g_SceneSettings.residentBattles, saved.residentBattles);
    EXPECT_EQ(g_SceneSettings.terrainColor, saved.terrainColor);
    EXPECT_EQ(g_SceneSettings.cameraTarget, saved.cameraTarget);
    EXPECT_EQ(g_SceneSettings.sectorCounts, saved.sectorCounts);
    EXPECT_FLOAT_EQ(g_SceneSettings.waterHeight, -2.0f);
    // The writer's bytes read back into the same bytes.
    plat::BinaryWriter a;
    SerializeSceneSettings(a);
    ReadBytes(a.Buffer());
    plat::BinaryWriter b;
    SerializeSceneSettings(b);
    EXPECT_EQ(a.Buffer(), b.Buffer());
}

TEST_F(SceneSettingsTest, TheSoundSystemPicksTheReadScenesTracks) {
    g_SceneMusicList.fill(L"");
    // A stale entry that loading must overwrite.
    g_SceneMusicList[7] = L"left over";
    dir.Mkdir("data/1Scenes/town");
    Data("1Scenes/town/00.Terrain.info", SettingsFile(35));
    EXPECT_EQ(LoadSceneSettings(), 1);
    EXPECT_EQ(g_SceneMusicList, g_SceneSettings.music);
    ASSERT_NE(g_SceneMusicList[1], L"");
    for (int i = 0; i < 20; ++i) {
        const std::wstring track = g_Audio.RandomSceneTrack();
        // Only entries 0 and 1 are nonempty, so each random pick must be one of them.
        EXPECT_TRUE(track == g_SceneMusicList[0] || track == g_SceneMusicList[1]) << track;
    }
    // A file of a version before the music list empties it: the next track is silence.
    Data("1Scenes/town/00.Terrain.info", SettingsFile(31));
    EXPECT_EQ(LoadSceneSettings(), 1);
    EXPECT_EQ(g_SceneMusicList, SSceneSettings().music);
    EXPECT_EQ(g_Audio.RandomSceneTrack(), L"");
}

} // namespace
