/*
 * The in-game pause menu: five entries (continue, load, save, options, exit) over a background,
 * built from its layout script. Update first settles any answer in the shared message box that
 * exit raises: yes closes every window and either ends a running battle as a defeat or returns to
 * the main menu. Otherwise it polls the entries, and the first one clicked, checked in the order
 * continue, load or save, options, exit, acts and returns. While a battle runs, load and save are
 * neither polled nor drawn as offered. IsWorldStoppingWindowShown reports whether any of three
 * windows, this one among them, is visible.
 */
#include "game/ui/UI_InGameOptions.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "game/core/BattleStatus.h"
#include "game/core/GameState.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_MessageBox.h"
#include "game/ui/UI_OptionsMenu.h"

CUI_InGameOptions g_InGameOptions;

namespace {
// The caption colour of the entries a battle does not offer.
constexpr uint32_t kInGameOptionsGreyCaption = 0xFF707070u;
} // namespace

CUI_InGameOptions::CUI_InGameOptions() {
    typeName = L"CUI_InGameOptions";
    layoutName = L"InGameOptions.gui";
    holdsWorld = true;
}

CUI_InGameOptions::~CUI_InGameOptions() = default;

HRESULT CUI_InGameOptions::Load() {
    CUI_Window::Load();
    CGuiScript script;
    const HRESULT hr = script.Open(L"InGameOptions.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file InGameOptions.gui!", hr, "UI", __LINE__);
        return hr;
    }
    background.CreateFromScript(script, L"Background", kSoundMenuSelect, L"");
    continueEntry.CreateFromScript(script, L"Continue", kSoundMenuSelect, L"");
    loadEntry.CreateFromScript(script, L"Load", kSoundMenuSelect, L"");
    saveEntry.CreateFromScript(script, L"Save", kSoundMenuSelect, L"");
    optionsEntry.CreateFromScript(script, L"Options", kSoundMenuSelect, L"");
    exitEntry.CreateFromScript(script, L"Exit", kSoundMenuSelect, L"");
    SetupUIMaterialFromScript(material, script);
    // The entries carry their names as captions, so the pictures need no words.
    const std::pair<CUI_Button*, int> captions[] = {
        {&continueEntry, 494}, {&loadEntry, 560}, {&saveEntry, 559}, {&optionsEntry, 492}, {&exitEntry, 495}};
    for (const auto& [b, text] : captions)
        b->SetText(GameText(text), g_hFont25.get(), kButtonCaptionColor, false);
    return 0;
}

int CUI_InGameOptions::Update() {
    // Before loading, or while hidden, only the base window's update runs.
    if (!loaded || !visible) return CUI_Window::Update();
    // A yes can only come from the box opened by the exit entry below, read on a later frame after
    // the player answers.
    if (g_MessageBox.result == kAnswerYes) {
        g_MessageBox.result = kAnswerNone;
        CloseAllWindowsExcept(nullptr);
        g_MessageBox.Hide(true);
        Hide(true);
        if (g_pBattleStatus->state != 0) {
            // A running battle ends as a lost game: it fades out into the main menu.
            g_pBattleStatus->result = kBattleDefeat;
            g_pBattleStatus->dontExitAtDead = false;
            g_pBattleStatus->attackOnce = false;
            g_pBattleStatus->SetState(BATTLE_FADEOUT);
            return 0;
        }
        SetGameState(GS_MAIN_MENU);
        return 0;
    }
    if (g_MessageBox.result == kAnswerNo) {
        g_MessageBox.result = kAnswerNone;
        // Clears the first mouse button's release so the click that closed the box is not taken by
        // an entry this same frame.
        g_MouseReleased[0] = 0;
    }
    // While the box is up the entries are not polled at all.
    if (g_MessageBox.IsVisible()) return 0;

    const bool inBattle = g_pBattleStatus->state != 0;
    background.Update(0);
    const bool continueClicked = continueEntry.Update(0);
    bool loadClicked = false, saveClicked = false;
    // In battle, load and save are skipped, so their clicked flags stay false and they cannot act.
    if (!inBattle) {
        loadClicked = loadEntry.Update(0);
        saveClicked = saveEntry.Update(0);
    }
    const bool optionsClicked = optionsEntry.Update(0);
    const bool exitClicked = exitEntry.Update(0);

    // Each branch returns, so at most one entry acts per frame even if several report a click.
    if (continueClicked) {
        continueEntry.Acknowledge();
        g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
        Hide(true);
        return 0;
    }
    if (loadClicked || saveClicked) {
        (loadClicked ? loadEntry : saveEntry).Acknowledge();
        g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
        Hide(true);
        if (loadClicked)
            g_LoadSaveMenu.OpenLoad();
        else
            g_LoadSaveMenu.OpenSave();
        return 0;
    }
    if (optionsClicked) {
        optionsEntry.Acknowledge();
        Hide(true);
        g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
        g_Options.Show(true);
        return 0;
    }
    // Exit leaves this window open; the choice is acted on once the box reports yes or no.
    if (exitClicked) {
        exitEntry.Acknowledge();
        g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
        g_MessageBox.Open(GameText(566), GameText(565), kModeYesNo);
        g_MessageBox.CenterOnScreen();
        g_MessageBox.Show(true);
    }
    return CUI_Window::Update();
}

int CUI_InGameOptions::Render() {
    if (!loaded || !visible) return CUI_Window::Render();
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    background.Render(texture, 0xFFFFFFFFu);
    const bool inBattle = g_pBattleStatus->state != 0;
    for (CUI_Button* b : {&continueEntry, &loadEntry, &saveEntry, &optionsEntry, &exitEntry}) {
        const bool offered = !inBattle || (b != &loadEntry && b != &saveEntry);
        // Hovered or pressed entries draw their full picture; idle ones draw only a caption, grey
        // for load and save during a battle.
        if (b->state != kButtonIdle)
            b->Render(texture, 0xFFFFFFFFu);
        else
            b->RenderCaption(offered ? b->captionColor : kInGameOptionsGreyCaption);
    }
    EndUIPictures();
    return CUI_Window::Render();
}

bool IsWorldStoppingWindowShown() {
    return g_LoadSaveMenu.IsVisible() || g_InGameOptions.IsVisible() || g_Options.IsVisible();
}
