// The front-end states of the shell: the logo sequence, the main menu, the credits, the world map's frame
// and the black frame. Each state does its entry work on its first frame, updates its screen, then
// draws and presents its own frame.
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/gfx/GlyphFont.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Globals.h"
#include "game/shell/Console.h"
#include "game/shell/Game.h"
#include "game/story/Dialogs.h"
#include "game/ui/UI_Credits.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_MainMenu.h"
#include "game/ui/UI_Window.h"

#include <array>

namespace gfx = plat::gfx;

namespace {

// The logo sequence: phase -1 the start picture fades out (one second); phases 0-2 the publisher's
// picture fades in, holds and fades out (three, three and one seconds); phases 3-5 the maker's the same.
struct SLogoSequence {
    // Indexed by phase: phase -1 shows the first picture, phases 0-2 the second and phases 3-5 the
    // third.
    std::array<CMaterial, 3> pictures; // start, publisher, maker
    CUI_Button frame;
    // Runs from -1 to 5; reaching 6 ends the sequence.
    int phase = -1;
    // Progress through the current phase, from 0 to 1.
    float timer = 0;
    // Nonzero adds 1 to every phase's speed. A click or skip sets it, and reaching phase 3 clears
    // it, so a skip during the first picture or the publisher's logo does not hurry the maker's
    // logo.
    int fast = 0;
};
SLogoSequence g_Logos;

void BeginFrontEndFrame() {
    // Clears to opaque black and the depth buffer to 1.
    g_pDevice->Clear({}, gfx::clear::Target | gfx::clear::ZBuffer, 0xFF000000u, 1.0f, 0);
    g_pDevice->BeginScene();
}

// Does nothing without a debug font; otherwise tears down all of the font's device objects and
// builds them again on the given device.
void RebuildDebugFont(gfx::Device* device) {
    if (!g_pDebugFont) return;
    g_pDebugFont->InvalidateDeviceObjects();
    g_pDebugFont->DeleteDeviceObjects();
    g_pDebugFont->InitDeviceObjects(device);
    g_pDebugFont->RestoreDeviceObjects();
}

// Sets minification, magnification and mip filtering together on the first two sampler stages.
void SetPointFiltering(uint32_t f) {
    for (uint32_t stage = 0; stage < 2; ++stage) {
        g_pDevice->SetSamplerState(stage, gfx::SS::MinFilter, f);
        g_pDevice->SetSamplerState(stage, gfx::SS::MagFilter, f);
        g_pDevice->SetSamplerState(stage, gfx::SS::MipFilter, f);
    }
}

} // namespace

// Worked example: phase 0 runs at 1/3 per second and lasts three seconds, or 4/3 when fast, about
// 0.75 s. Phase -1 runs at 1, or 2 when fast, half a second.
float LogoPhaseSpeed(int phase, bool fast) {
    const bool long3s = phase == 0 || phase == 1 || phase == 3 || phase == 4;
    return (long3s ? 1.0f / 3.0f : 1.0f) + (fast ? 1.0f : 0.0f);
}

HRESULT CGame::UpdateLogos(int) {
    if (!device) return E_FAIL;
    // Only on the state's first frame: the sequence restarts and the layout and pictures are read.
    if (TakeGameStateChanged()) {
        CaptureCursor();
        g_Logos.phase = -1;
        g_Logos.timer = 0;
        CGuiScript script;
        const HRESULT hr = script.Open(L"CreditsMenu.gui");
        if (Failed(hr)) {
            LOG_ERROR(L"Cannot open object script file CreditsMenu.gui!", hr);
            // Returns without drawing or presenting this frame.
            return 0;
        }
        g_Logos.frame.CreateFromScript(script, L"Background", L"", L"");
        if (Succeeded(script.FindKey(L"Graphics1"))) {
            static const wchar_t* const kLogoPictures[3] = {L"_loading.jpg", L"Publisher.jpg", L"Malvek.jpg"};
            for (int i = 0; i < 3; ++i)
                SetupUIMaterial(g_Logos.pictures[static_cast<size_t>(i)], kLogoPictures[i]);
        }
    }
    if (g_MouseWentDown[0] || g_MouseWentDown[1] || g_LogoSkip) {
        g_Logos.fast = 1;
        g_LogoSkip = 0;
    }
    g_Logos.timer += g_FrameTime * LogoPhaseSpeed(g_Logos.phase, g_Logos.fast != 0);
    // Any overshoot past 1 is dropped, so each phase starts from 0.
    if (g_Logos.timer >= 1.0f) {
        g_Logos.timer = 0;
        ++g_Logos.phase;
        if (g_Logos.phase == 3) g_Logos.fast = 0;
        // After phase 5 the sequence hands over to the main menu, frees the three pictures'
        // textures and returns without drawing.
        if (g_Logos.phase == 6) {
            SetGameState(GS_MAIN_MENU);
            SetFade(0.0f, 0xFF000000u);
            for (CMaterial& m : g_Logos.pictures)
                m.ReleaseTextures();
            ReleaseCursor();
            return 0;
        }
    }

    BeginFrontEndFrame();
    g_pDevice->SetRenderState(gfx::RS::ZEnable, gfx::zb::False);
    // Point filtering is used only while the logo draws and is set back to linear before the scene
    // ends.
    SetPointFiltering(gfx::filter::Point);
    const int phase = g_Logos.phase;
    CMaterial& picture = g_Logos.pictures[static_cast<size_t>(phase < 0 ? 0 : phase < 3 ? 1 : 2)];
    if (picture.effect >= 0) picture.Apply();
    g_Logos.frame.Render(UITexture(picture), 0xFFFFFFFFu);
    float fade = 0;
    // Phases -1, 2 and 5 darken as the timer rises, 0 and 3 brighten, and 1 and 4 hold with no
    // fade. For example, phase 0 at timer 0.25 gives fade 0.75.
    switch (phase) {
    case -1:
    case 2:
    case 5:
        fade = g_Logos.timer;
        break;
    case 0:
    case 3:
        fade = 1.0f - g_Logos.timer;
        break;
    default:
        break;
    }
    SetFade(fade, 0xFF000000u);
    DrawFade();
    g_pDevice->SetRenderState(gfx::RS::ZEnable, gfx::zb::True);
    SetPointFiltering(gfx::filter::Linear);
    g_pDevice->EndScene();
    return device->Present();
}

HRESULT CGame::UpdateMainMenu() {
    if (!device) return E_FAIL;
    ReleaseCursor();
    if (TakeGameStateChanged()) {
        std::wstring newest;
        g_MainMenu.noSaves = !g_LoadSaveMenu.GetNewestSave(newest);
        g_MainMenu.Load();
        RebuildDebugFont(device.get());
    }
    g_MainMenu.Update();
    UpdateAllWindows();
    // Set by EnterCredits: when the menu's update switched to the credits, this frame is neither
    // drawn nor presented.
    if (viewChanged) {
        viewChanged = 0;
        return 0;
    }
    BeginFrontEndFrame();
    g_MainMenu.Render();
    RenderAllWindows();
    if (g_MouseDoubleClick[0] && g_pDebugFont) g_pDebugFont->DrawText(10, 135, 0xFFFF0000u, L"double press");
    if (!g_MainMenu.description.empty()) {
        CFontTexture notice;
        notice.CreateTextureFor2DText(g_MainMenu.description, g_hFont50.get(), 0xFFFF, 0xF000);
        // Maps the row 30 pixels above the screen's bottom into the 768-high layout. A 600-pixel
        // screen gives 570/600*768 = 729.6. The max guards against a zero height.
        const float y = static_cast<float>(g_ScreenHeight - 30) /
                        static_cast<float>(std::max(g_ScreenHeight, 1)) * 768.0f;
        if (notice.texture) notice.Draw2D(512.0f, y, kTextCentred, g_TextColors[1]);
    }
    g_pDevice->EndScene();
    // While a video plays, the menu is drawn but not presented.
    if (IsVideoPlaying()) return 0;
    return device->Present();
}

HRESULT CGame::UpdateCredits() {
    if (!device) return E_FAIL;
    // The credits load and start again whenever they are not running, on entry and again after
    // they finish.
    TakeGameStateChanged();
    ReleaseCursor();
    if (!g_Credits.IsRunning()) {
        g_Credits.Load();
        g_Credits.Start();
        RebuildDebugFont(device.get());
    }
    BeginFrontEndFrame();
    // Rendering comes before the update, so each frame shows the previous update's positions.
    g_Credits.Render();
    g_Credits.Update();
    g_pDevice->EndScene();
    return device->Present();
}

HRESULT CGame::UpdateWorldMapState() {
    if (!device) return E_FAIL;
    ClearTooltip();
    g_Dialogs.Update();
    // The map takes the state's first frame itself (it finds the party's location then).
    g_GlobalMap.Update();
    // Once the party has left the map, nothing is drawn this frame.
    if (g_GlobalMap.leftMap) return 0;
    BeginFrontEndFrame();
    g_GlobalMap.Render();
    // Scales the mouse into the 1024x768 layout and places the tip 40 units below the pointer. On
    // a 2048-wide screen, x 1024 becomes 512.
    DrawTooltip(float(g_MouseX) * 1024.0f / float(std::max(g_ScreenWidth, 1)),
                float(g_MouseY) * 768.0f / float(std::max(g_ScreenHeight, 1)) + 40.0f);
    UpdateAllWindows();
    RenderAllWindows();
    g_pDevice->EndScene();
    return device->Present();
}

// The argument is unused; each frame presents only the cleared black screen.
HRESULT CGame::UpdateBlack(int) {
    if (!device) return E_FAIL;
    TakeGameStateChanged();
    ReleaseCursor();
    BeginFrontEndFrame();
    g_pDevice->EndScene();
    return device->Present();
}
