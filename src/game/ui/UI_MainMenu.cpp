/*
 * Drives the main menu and the loading screen. Load reads MainMenu.gui into the picture, five
 * entry buttons and two materials, and captions the entries. Update runs each frame: it keeps at
 * most one entry out of idle and acts on a completed press once no window is visible. Render draws
 * the picture, then each entry either as its caption alone or as its highlighted plate, and
 * records the description of the active entry. The loading screen loads its own layout plus a
 * picture named by g_LoadingPictureName. ShowLoadingScreen presents it for three frames and then
 * releases its textures.
 */
#include "game/ui/UI_MainMenu.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/core/Globals.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_MessageBox.h"
#include "game/ui/UI_OptionsMenu.h"
#include "game/ui/UI_Window.h"
#include "platform/Text.h"

CUI_MainMenu g_MainMenu;
CUI_LoadingScreen g_LoadingScreen;

namespace gfx = plat::gfx;

namespace {
constexpr const wchar_t* kMainMenuSelect = L"Main_Menu_Select";
constexpr const wchar_t* kMainMenuPress = L"Main_Menu_Press";
constexpr uint32_t kDisabledCaptionColor = 0xFF707070u;
} // namespace

CUI_MainMenu::~CUI_MainMenu() = default;

int CUI_MainMenu::Load() {
    CGuiScript script;
    const HRESULT hr = script.Open(L"MainMenu.gui");
    // The script reader's failure is logged and returned as is; nothing below runs.
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot open object script file MainMenu.gui!", hr);
        return hr;
    }
    picture.CreateFromScript(script, L"MainMenuObr", L"", L"");
    newGame.CreateFromScript(script, L"NewGame", kMainMenuSelect, kMainMenuPress);
    credits.CreateFromScript(script, L"Credits", kMainMenuSelect, kMainMenuPress);
    options.CreateFromScript(script, L"Options", kMainMenuSelect, kMainMenuPress);
    exit.CreateFromScript(script, L"Exit", kMainMenuSelect, kMainMenuPress);
    continueGame.CreateFromScript(script, L"Continue", kMainMenuSelect, kMainMenuPress);
    SetupUIMaterialFromScript(background, script, L"Graphics1");
    SetupUIMaterialFromScript(highlight, script, L"Graphics2");
    // The entries carry their names as captions, so the pictures need no words.
    const std::pair<CUI_Button*, int> captions[] = {
        {&newGame, 490}, {&credits, 493}, {&options, 492}, {&exit, 495}, {&continueGame, 494}};
    for (const auto& [b, text] : captions)
        b->SetText(GameText(text), g_hFont25.get(), kButtonCaptionColor, false);
    // Continue and Options are re-enabled on every load, before the shell may look at noSaves.
    continueGame.disabled = false;
    options.disabled = false;
    // The menu comes back after a game or a resize with a fresh layout; an entry that left it pressed
    // (New game goes on without taking its press back) must not hold its look or fire again.
    for (CUI_Button* b : {&newGame, &credits, &options, &exit, &continueGame}) {
        b->state = kButtonIdle;
        b->pressHoldTime = 0;
    }
    description.clear();
    return 0;
}

void CUI_MainMenu::Update() {
    // The load window's own questions are its own; the menu waits while it shows.
    if (g_LoadSaveMenu.IsVisible()) return;
    // A Yes answer requests quitting even while the box is still visible. Once the box is hidden,
    // the reset below clears the answer, so the same Yes is acted on only until then.
    if (g_MessageBox.result == kAnswerYes) RequestQuit();
    if (g_MessageBox.IsVisible()) return;
    g_MessageBox.result = kAnswerNone;

    CUI_Button* const entries[] = {&options, &newGame, &credits, &exit, &continueGame};
    // Hover sounds are switched back on for every entry each frame; the loop below switches them
    // all off as soon as one entry is active.
    for (CUI_Button* b : entries)
        b->hoverSoundOn = true;
    picture.Update(0);
    bool highlighted = false;
    // Entries are visited in array order. The first one not idle keeps its state, and any later
    // active one is forced back to idle, so at most one is highlighted. For example, if Options
    // and Exit are both active, Exit is set idle.
    for (CUI_Button* b : entries) {
        // The entries keep their looks while the options window is visible.
        if (g_Options.IsVisible()) continue;
        b->Update(0);
        if (b->state == kButtonIdle) continue;
        if (highlighted) {
            b->SetState(kButtonIdle);
            continue;
        }
        highlighted = true;
        for (CUI_Button* other : entries)
            other->hoverSoundOn = false;
    }

    // Presses act only when the visible window count is zero.
    if (CountVisibleWindowsExcept(nullptr) != 0) return;
    auto pressed = [](CUI_Button& b) {
        // A press counts only after the button has been held pressed for at least kButtonHoldTime.
        return b.state == kButtonPressed && b.pressHoldTime >= kButtonHoldTime;
    };
    if (pressed(newGame)) {
        SetGameState(GS_NEW_GAME);
        g_PlayIntro = 1;
    }
    if (pressed(credits)) {
        credits.Acknowledge();
        SetGameState(GS_CREDITS);
    }
    if (pressed(options)) {
        options.Acknowledge();
        g_Options.Show(true);
    }
    if (pressed(continueGame)) {
        // The mouse edges are cleared so the click on Continue does not also act in the load
        // window opened here.
        g_MouseWentDown[0] = 0;
        g_MouseReleased[0] = 0;
        continueGame.Acknowledge();
        g_LoadSaveMenu.OpenLoad();
    }
    if (pressed(exit)) {
        exit.Acknowledge();
        // Exit only asks. The Yes answer is picked up at the top of a later Update, which then
        // requests quitting.
        g_MessageBox.Open(GameText(566), GameText(565), kModeYesNo);
        g_MessageBox.CenterOnScreen();
        g_MessageBox.Show(true);
    }
}

void CUI_MainMenu::Render() {
    if (!g_pDevice) return;
    BeginUIPictures(background);
    picture.Render(UITexture(background), 0xFFFFFFFFu);
    if (highlight.effect >= 0) highlight.Apply();
    g_pDevice->SetRenderState(gfx::RS::AlphaBlendEnable, 1);
    g_pDevice->SetRenderState(gfx::RS::SrcBlend, gfx::blend::SrcAlpha);
    // These states are set after highlight.Apply, so they hold for the highlighted plates drawn
    // below.
    g_pDevice->SetRenderState(gfx::RS::DestBlend, gfx::blend::InvSrcAlpha);
    g_pDevice->SetRenderState(gfx::RS::AlphaTestEnable, 1);
    g_pDevice->SetRenderState(gfx::RS::AlphaFunc, gfx::cmp::GreaterEqual);
    g_pDevice->SetRenderState(gfx::RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
    // The description is rebuilt every frame. It stays empty when every entry is idle and
    // otherwise holds the text of the active entry.
    description.clear();
    const auto texture = UITexture(highlight);
    const std::pair<CUI_Button*, int> entries[] = {
        {&newGame, 490}, {&credits, 493}, {&options, 492}, {&exit, 495}, {&continueGame, 494}};
    for (const auto& [b, text] : entries) {
        if (b->state == kButtonIdle) {
            // The idle plate is part of the picture; only the name goes on it, grey while disabled.
            b->RenderCaption(b->disabled ? kDisabledCaptionColor : b->captionColor);
            continue;
        }
        b->Render(texture, 0xFFFFFFFFu);
        description = GameText(text);
    }
    EndUIPictures();
}

int CUI_LoadingScreen::Load() {
    CGuiScript script;
    const HRESULT hr = script.Open(L"Loading.gui");
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot open object script file Loading.gui!", hr);
        return hr;
    }
    picture.CreateFromScript(script, L"AllScreen", L"", L"");
    // The picture is looked up under the textures folder's Obrazovky subfolder by the stored name.
    const std::wstring path = g_strTexturesDir + L"Obrazovky\\" + g_LoadingPictureName;
    material.SetColor(kUIEffect, kUIFvf, path.c_str(), false, false);
    return 0;
}

void CUI_LoadingScreen::Render() {
    BeginUIPictures(material);
    picture.Render(UITexture(material), 0xFFFFFFFFu);
    EndUIPictures();
}

void ShowLoadingScreen(const std::wstring& name) {
    // Without a device not even the name is stored.
    if (!g_pDevice) return;
    // The engine's half: the name for the progress drawing, the progress from 0, and the long range of
    // the plain start-up picture.
    SetLoadingPicture(name);
    // An empty name stops after SetLoadingPicture, so the screen is neither loaded nor drawn.
    if (name.empty()) return;
    g_LoadingScreen.Load();
    // Each of the three frames is cleared to opaque black with depth 1 before the picture is drawn
    // and presented.
    for (int i = 0; i < 3; ++i) {
        g_pDevice->Clear({}, gfx::clear::Target | gfx::clear::ZBuffer, 0xFF000000u, 1.0f, 0);
        g_pDevice->BeginScene();
        g_LoadingScreen.Render();
        g_pDevice->EndScene();
        g_pDevice->Present();
    }
    // The textures are freed right after showing; the next call loads them again through Load.
    g_LoadingScreen.material.ReleaseTextures();
}
