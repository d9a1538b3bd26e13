/*
 * Loads one panel picture from BattleInfo.gui and draws it stretched into a rectangle the caller
 * gives, between BeginUIPictures and EndUIPictures.
 */
#include "game/ui/UI_BattleInfo.h"

#include "engine/core/Html.h"

CUI_BattleInfo g_BattleInfo;

HRESULT CUI_BattleInfo::Load() {
    CGuiScript script;
    const HRESULT hr = script.Open(L"BattleInfo.gui");
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot open object script file BattleInfo.gui!", hr);
        return hr;
    }
    panel.CreateFromScript(script, L"BBattlePanel", L"", L"");
    SetupUIMaterialFromScript(material, script);
    return 0;
}

void CUI_BattleInfo::Render(float left, float top, float right, float bottom) {
    BeginUIPictures(material);
    // The rectangle is stretched in design units and scaled to the back buffer inside
    // RenderInRect.
    panel.RenderInRect(UITexture(material), left, top, right, bottom, 0xFFFFFFFFu);
    EndUIPictures();
}
