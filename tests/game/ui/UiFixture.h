// The interface on a recording device: a data tree for layouts and pictures, the shared sprite, the
// mouse and keys set by hand, and the sprite quads read back from the recorded draws.
#pragma once

#include "engine/core/ControlCore.h"
#include "engine/gfx/GfxFixture.h"
#include "engine/gfx/LoadingScreen.h"
#include "game/core/Settings.h"
#include "game/ui/UI_Window.h"
#include "game/world/WorldFixture.h"
#include "support/DemoFiles.h"

#include <cstring>
#include <string>
#include <vector>

namespace uitest {

// A layout file of the demo data set, read from the source tree ("" when it cannot be read).
inline std::string ReadDemoLayout(const std::string& name) {
    return testsupport::ReadDemoSource("gui/" + name);
}

// One sprite draw: where it landed (back-buffer pixels, edges) and which texels it took.
struct Quad {
    float left, top, right, bottom;
    float u0, v0, u1, v1; // texture coordinates of the top-left and bottom-right corners
    uint32_t color;
    uint64_t texture;
};

class UiTest : public gfxtest::GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        ResetWindowSystem();
        // The HUD and the windows it opens stand aside in the map view: no mode left by an earlier test.
        worldtest::ResetSceneView();
        g_pSprite = std::make_unique<plat::gfx::Sprite>(*dev);
        g_TextureResolution = 0;
        g_FrameTime = 0.02f;
        ClearInput();
    }
    void TearDown() override {
        ResetWindowSystem();
        worldtest::ResetSceneView();
        // A window's choice (the main menu's New game, the map's travel) changed the game state.
        worldtest::ResetGameState();
        g_pSprite.reset();
        ClearInput();
        GfxTest::TearDown();
    }
    static void ClearInput() {
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        std::memset(g_MouseReleased, 0, sizeof g_MouseReleased);
        std::memset(g_MouseWentDown, 0, sizeof g_MouseWentDown);
        g_MouseX = g_MouseY = 0;
    }
    void Gui(const std::string& name, const std::string& text) const { dir.Write("data/gui/" + name, text); }
    void Picture(const std::string& name, uint32_t w, uint32_t h) const {
        Data("textures/Obrazovky/" + name, gfxtest::MakeTga(w, h));
    }
    // The mouse over a design-space point (the back buffer is 1024 x 768 unless a test changes it).
    static void MouseAt(float x, float y) {
        g_MouseX = static_cast<int32_t>(x * static_cast<float>(g_ScreenWidth) / 1024.0f);
        g_MouseY = static_cast<int32_t>(y * static_cast<float>(g_ScreenHeight) / 768.0f);
    }
    // A frame's input: the left button released (a click) or not.
    static void Click(bool released) {
        g_MouseReleased[0] = released ? 1 : 0;
        g_MouseWentDown[0] = 0;
    }
    std::vector<Quad> Quads() const {
        using namespace plat::gfx;
        std::vector<Quad> out;
        for (const DrawRecord& d : dev->Draws()) {
            if (d.type != PrimitiveType::TriangleStrip || d.VertexCount() != 4) continue;
            auto f = [&](uint32_t v, uint8_t usage, uint32_t c) { return d.VertexFloat(v, usage, 0, c); };
            out.push_back({f(0, declusage::PositionT, 0) + 0.5f, f(0, declusage::PositionT, 1) + 0.5f,
                           f(3, declusage::PositionT, 0) + 0.5f, f(3, declusage::PositionT, 1) + 0.5f,
                           f(0, declusage::TexCoord, 0), f(0, declusage::TexCoord, 1),
                           f(3, declusage::TexCoord, 0), f(3, declusage::TexCoord, 1), d.VertexColor(0),
                           d.textureIds[0]});
        }
        return out;
    }
};

} // namespace uitest
