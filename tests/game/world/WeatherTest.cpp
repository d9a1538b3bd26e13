/*
 * Tests how the weather record reads files of versions 1 to 11, saves and reloads them for the
 * current scene, makes sky texture paths relative, blends its four day-phase keyframes by the game
 * clock, and applies flashes and one-frame colour offsets. WeatherFile writes four phase records
 * followed by fields that each version adds. Read hands those bytes to CWeather::Serialize. Before
 * each test the fixture empties g_Weather, the fog switch and the clock, names the scene "town"
 * and sets the sky names to "a" to "d", so a version that holds no names can be seen keeping them.
 */
#include "game/world/Weather.h"

#include "engine/core/Mover.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/world/Camera.h"
#include "game/world/GameTime.h"
#include "game/world/Scene.h"

#include "WorldFixture.h"
#include "engine/gfx/GfxFixture.h"

#include <gtest/gtest.h>

namespace {

// A weather file of any version, written field by field the way older tools wrote it. Phase i has fog
// colour 0x10 + i in every channel and the other values derived from i.
std::vector<uint8_t> WeatherFile(int32_t version, const std::wstring& sky = L"sky.tga") {
    // Each phase record comes first, in phase order; fields that a later version added follow
    // inside the phase.
    plat::BinaryWriter w;
    w.I32(version);
    for (uint32_t i = 0; i < 4; ++i) {
        // Phase 2 gets 0x10 + 2 = 0x12 in every channel, which gives 0xFF121212: the fog colour
        // the version test expects in every version.
        w.U32(0xFF000000u | (0x010101u * (0x10 + i)));
        w.F32(10.0f * float(i + 1));
        // Fog end is 100 times (phase + 1), so phase 3 ends at 400.
        w.F32(100.0f * float(i + 1));
        w.U32(0xFF0000FFu + i);
        w.U32(0xFF00FF00u + i);
        w.F32(0.25f * float(i));
        // The light colour of phase 2 is 0xFF808082; versions 1 and 2 do not hold it, and the rows
        // expect 0xFFFFFFFF there instead.
        if (version >= 3) w.U32(0xFF808080u + i);
        if (version >= 8) w.U32(0xFF102030u);
        // Only phase 1 carries a sky name; the other phases write empty strings, which the reader
        // stores as empty.
        if (version >= 4) w.String(i == 1 ? sky : L"");
    }
    // From version 2 the fog switch is written as 1; version 1 leaves g_FogEnabled at 0.
    if (version >= 2) w.I32(1);
    // Versions before 5 keep sky effect 43 and turn speed 0.15, as the rows show.
    if (version >= 5) SerializeEffectName(w, 44);
    if (version >= 6) w.F32(0.5f);
    // Version 7 adds two particle blocks. Block B's further value and both draw modes are written
    // in every version from 7, but block A's further value is written only from version 9.
    if (version >= 7) {
        w.Bool(true);
        for (float f : {30.0f, 25.0f})
            w.F32(f);
        w.I32(100);
        for (float f : {1.0f, 2.0f, -5.0f, 5.0f, 0.1f, 0.3f})
            w.F32(f);
        w.I32(3); // draw mode
        if (version >= 9) w.I32(7);
        w.Bool(true);
        for (float f : {31.0f, 26.0f})
            w.F32(f);
        w.I32(200);
        for (float f : {1.5f, 2.5f, -6.0f, 6.0f, 0.2f, 0.4f})
            w.F32(f);
        w.I32(8); // further value
        w.I32(4); // draw mode
    }
    // Version 10 alone ends with two flags; the version 11 file stops before them, and Read's end
    // check passes for it.
    if (version == 10) {
        w.Bool(true);
        w.Bool(false);
    }
    return w.Buffer();
}

class WeatherTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ResetWeather();
    }
    // Also called between rows, so each version is read into the same fresh record.
    void ResetWeather() {
        g_Weather = CWeather();
        g_FogEnabled = 0;
        g_GameTime.Reset();
        g_CurrentSceneName = L"town";
        g_Weather.skyTexture = {L"a", L"b", L"c", L"d"};
    }
    void TearDown() override {
        g_Weather = CWeather();
        g_FogEnabled = 0;
        g_LightColor = {0, 0, 0, 1};
        g_ColorOffset = {};
        g_GameTime.Reset();
        WorldTest::TearDown();
    }
    void Read(const std::vector<uint8_t>& bytes) {
        plat::BinaryReader r(bytes);
        g_Weather.Serialize(r);
        // Fails if Serialize leaves bytes unread, for example when the reader skips a field that
        // the version holds.
        EXPECT_TRUE(r.AtEnd());
    }
};

TEST_F(WeatherTest, OldVersionsReadWhatTheyHold) {
    struct Row {
        int32_t version;
        uint32_t light;  // phase 2
        uint32_t offset; // phase 2
        bool skyNames;   // names read (else kept)
        int32_t fog;     // switch after reading
        int32_t skyEffect;
        float turn;
        bool particles;
        int32_t extraA;
    };
    // Values without a particle block (600 count, 0 extra, draw mode 2 for block B; extra 49 for
    // block A) are the ones a fresh CWeather keeps.
    const Row rows[] = {
        {1, 0xFFFFFFFFu, 0, false, 0, 43, 0.15f, false, 49},
        {2, 0xFFFFFFFFu, 0, false, 1, 43, 0.15f, false, 49},
        {7, 0xFF808082u, 0, true, 1, 44, 0.5f, true, 49},
        {10, 0xFF808082u, 0xFF102030u, true, 1, 44, 0.5f, true, 7},
        {11, 0xFF808082u, 0xFF102030u, true, 1, 44, 0.5f, true, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        ResetWeather();
        Read(WeatherFile(r.version));
        EXPECT_EQ(g_Weather.fogColor[2], 0xFF121212u);
        EXPECT_FLOAT_EQ(g_Weather.fogEnd[3], 400.0f);
        EXPECT_EQ(g_Weather.lightColor[2], r.light);
        EXPECT_EQ(g_Weather.colorOffset[2], r.offset);
        EXPECT_EQ(g_Weather.skyTexture[0], r.skyNames ? L"" : L"a");
        EXPECT_EQ(g_Weather.skyTexture[1], r.skyNames ? L"sky.tga" : L"b");
        EXPECT_EQ(g_FogEnabled, r.fog);
        EXPECT_EQ(g_Weather.skyEffect, r.skyEffect);
        EXPECT_FLOAT_EQ(g_Weather.skyTurnSpeed, r.turn);
        EXPECT_EQ(g_Weather.particlesA.enabled, r.particles);
        EXPECT_EQ(g_Weather.particlesA.extra, r.extraA);
        EXPECT_EQ(g_Weather.particlesB.count, r.particles ? 200 : 600);
        EXPECT_EQ(g_Weather.particlesB.extra, r.particles ? 8 : 0);
        EXPECT_EQ(g_Weather.particlesB.drawMode, r.particles ? 4 : 2);
    }
}

TEST_F(WeatherTest, SaveAndLoadRoundTripAndDamagedFilesChangeNothing) {
    // Save writes into the current scene's folder, so that folder has to exist; the file is later
    // overwritten at 1Scenes/town/00.Weather.info.
    dir.Mkdir("data/1Scenes/town");
    Read(WeatherFile(11));
    ASSERT_TRUE(g_Weather.Save());
    const CWeather saved = g_Weather;
    g_Weather = CWeather();
    g_FogEnabled = 0;
    EXPECT_TRUE(LoadWeather());
    EXPECT_EQ(g_Weather.fogColor, saved.fogColor);
    EXPECT_EQ(g_Weather.skyColorB, saved.skyColorB);
    EXPECT_EQ(g_Weather.skyTexture, saved.skyTexture);
    EXPECT_EQ(g_Weather.particlesA, saved.particlesA);
    EXPECT_EQ(g_Weather.particlesB, saved.particlesB);
    EXPECT_EQ(g_FogEnabled, 1);

    // Cut short, or of an unknown version: the weather stays.
    std::vector<uint8_t> cut = WeatherFile(11);
    // Dropping the last five bytes leaves a file that ends in the middle of the particle data.
    cut.resize(cut.size() - 5);
    std::vector<uint8_t> future = WeatherFile(11);
    // Raises the version in the first byte to 12, one above the newest version read.
    future[0] = 12;
    for (const auto* bytes : {&cut, &future}) {
        Data("1Scenes/town/00.Weather.info", *bytes);
        // A marker value: if the failed read had reached the fog switch, it would be 1 afterwards.
        g_FogEnabled = 5;
        EXPECT_TRUE(LoadWeather());
        EXPECT_EQ(g_FogEnabled, 5);
        EXPECT_EQ(g_Weather.fogColor, saved.fogColor);
    }
    // Save fails when no scene is current.
    g_CurrentSceneName.clear();
    EXPECT_FALSE(g_Weather.Save());
}

TEST_F(WeatherTest, SkyTexturesSavedWithTheAuthoringFolderBecomeRelative) {
    // The authoring folder prefix is matched regardless of letter case; what follows it is kept
    // and placed after "..".
    EXPECT_EQ(RelativeSkyTexturePath(L"d:\\MALVEK\\vael\\vael - game\\data\\sky.tga"), L"..\\data\\sky.tga");
    EXPECT_EQ(RelativeSkyTexturePath(L"..\\data\\sky.tga"), L"..\\data\\sky.tga");
    // A path that holds only part of the folder prefix is returned unchanged.
    EXPECT_EQ(RelativeSkyTexturePath(L"D:\\Malvek"), L"D:\\Malvek");
    // The texture has to exist under data for the name to get a texture slot.
    Data("1ObjectsOnScene/oblohy/sky003.tga", gfxtest::MakeTga(4, 4));
    Read(WeatherFile(11, L"D:\\Malvek\\vael\\Vael - Game\\data\\1ObjectsOnScene\\oblohy\\sky003.tga"));
    EXPECT_EQ(g_Weather.skyTexture[1], L"..\\data\\1ObjectsOnScene\\oblohy\\sky003.tga");
    EXPECT_GE(g_Weather.skyTextureSlot[1], 0);
    EXPECT_EQ(g_Weather.skyTextureSlot[0], 0); // an empty name leaves the slot
}

TEST_F(WeatherTest, ColoursBlendByTheDayPhase) {
    // Each channel is blended on its own and the result is truncated: red 0x10 to 0x21 halfway
    // gives 0x10 + 8.5, which becomes 0x18; blue 0x10 to 0 gives 0x08.
    EXPECT_EQ(LerpColor(0xFF100010u, 0xFF210000u, 0.5f), 0xFF180008u);
    EXPECT_EQ(LerpColor(0x00000000u, 0xFFFFFFFFu, 1.0f), 0xFFFFFFFFu);
    Read(WeatherFile(11));
    g_Weather.colorOffset[1] = 0xFF336699u;

    // Inside the day phase every value is the day's keyframe.
    g_GameTime.hour = 12;
    g_Weather.UpdateColors();
    EXPECT_EQ(g_FogColor, 0xFF111111u);
    EXPECT_FLOAT_EQ(g_FogStart, 20.0f);
    EXPECT_FLOAT_EQ(g_FogEnd, 200.0f);
    EXPECT_EQ(g_Weather.currentSkyColorA, 0xFF000100u);
    EXPECT_FLOAT_EQ(g_Weather.currentSkyFactor, 0.25f);
    EXPECT_FLOAT_EQ(g_LightColor.r, 0x80 * 0.003921569f);
    EXPECT_FLOAT_EQ(g_LightColor.a, 1.0f);
    EXPECT_FLOAT_EQ(g_ColorOffset.r, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(g_ColorOffset.b, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(g_ColorOffset.a, 0.0f);
    EXPECT_FLOAT_EQ(g_Weather.blend, 1.0f);

    // Halfway from day to evening: 0x11 and 0x12 give 0x11 (truncated), distances halfway.
    g_GameTime.hour = 19;
    g_GameTime.minute = 15;
    g_Weather.UpdateColors();
    EXPECT_EQ(g_FogColor, 0xFF111111u);
    EXPECT_FLOAT_EQ(g_FogStart, 25.0f);
    EXPECT_FLOAT_EQ(g_Weather.blend, 0.5f);

    // The map view has no fog colour but still blends the distances.
    g_Camera.mode = CAM_MAP;
    g_Weather.UpdateColors();
    EXPECT_EQ(g_FogColor, 0u);
    EXPECT_FLOAT_EQ(g_FogEnd, 250.0f);
}

TEST_F(WeatherTest, FlashFadesAndEffectOffsetsLastOneFrame) {
    g_GameTime.hour = 12;
    // With a frame time of zero, the first update shows the added offset and the second update
    // shows it gone.
    g_Weather.AddColorOffset(0.2f, 0.0f, 0.0f);
    g_FrameTime = 0.0f;
    g_Weather.UpdateColors();
    EXPECT_FLOAT_EQ(g_ColorOffset.r, 0.2f);
    g_Weather.UpdateColors();
    EXPECT_FLOAT_EQ(g_ColorOffset.r, 0.0f);

    // The flash is reduced by the frame time: 0.5 minus 0.1 leaves 0.4 in red, which is also the
    // colour offset.
    g_Weather.AddFlash(0.5f, 0.25f, 0.0f, 1.0f);
    g_FrameTime = 0.1f;
    g_Weather.UpdateColors();
    EXPECT_FLOAT_EQ(g_Weather.flash[0], 0.4f);
    EXPECT_FLOAT_EQ(g_ColorOffset.r, 0.4f);
    g_FrameTime = 0.3f; // a long frame does not fade it
    g_Weather.UpdateColors();
    EXPECT_FLOAT_EQ(g_Weather.flash[0], 0.4f);
    // Decay acts on the colour channels only; a small step returns false and a full step returns
    // true.
    EXPECT_FALSE(g_Weather.DecayFlash(0.2f));
    EXPECT_TRUE(g_Weather.DecayFlash(1.0f));
    EXPECT_FLOAT_EQ(g_Weather.flash[3], 1.0f); // alpha is left
    EXPECT_FALSE(g_Weather.RaiseFlash(0.5f));
    EXPECT_TRUE(g_Weather.RaiseFlash(0.6f));
    g_FrameTime = 0.0f;
}

} // namespace
