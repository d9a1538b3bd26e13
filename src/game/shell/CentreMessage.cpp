/*
 * Runs the centre-screen message as a small state machine over SCentreMessage. CGame::ShowMessage
 * only queues the text as pendingText; each world frame RenderCentreMessage reads the cancel
 * inputs and calls StepCentreMessage, which takes the pending text and moves it through fade-in,
 * hold and fade-out. It then draws the shown text with the returned alpha. The text texture lives
 * in a file-local cache and is rebuilt only when the text, colour or font differ from the last
 * build.
 */
#include "game/shell/CentreMessage.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Renderer.h"
#include "game/battle/Battle.h"
#include "game/core/GameState.h"
#include "game/shell/Game.h"
#include "platform/Text.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int kCentreKeyEscape = 0x01;

// The texture of the shown text, rebuilt only when the text, its alpha or its font changed.
struct SCentreMessageTexture {
    std::unique_ptr<CFontTexture> texture;
    std::wstring text;
    uint16_t color = 0;
    CFontStamp font;
};
// Emptied by ReleaseCentreMessage; the next drawn frame then builds a new texture.
SCentreMessageTexture g_CentreTexture;

} // namespace

std::wstring CentreMessageText(const std::wstring& text) {
    // Only this exact spelling is rewritten; the two comparisons after it ignore case, so "FIGHT
    // !!!" still becomes game text 603.
    std::wstring t = text == L"Prepare for fight" ? L"Prepare to fight" : text;
    if (plat::EqualsNoCase(t, L"Fight !!!")) return GameText(603);
    if (plat::EqualsNoCase(t, L"Prepare to fight")) return GameText(604);
    return t;
}

// Only queues the text: nothing changes on screen until the next StepCentreMessage takes
// pendingText and restarts the fade-in from zero. Resetting largeStyle picks the 25-point font.
void CGame::ShowMessage(const std::wstring& text, float fadeMs, float holdMs) {
    const std::wstring shown = CentreMessageText(text);
    g_CentreMessage.largeStyle = 0;
    messageFlag = 1;
    g_CentreMessage.pendingText = shown;
    messageText = shown;
    g_CentreMessage.fadeTime = fadeMs;
    g_CentreMessage.holdTime = holdMs;
}

int StepCentreMessage(SCentreMessage& m, std::wstring& shownText, int& messageFlag, float frameTimeMs,
                      bool cancel, int32_t battleState) {
    // A cancel clears the fade flags but leaves holding set, so a message cancelled during its
    // hold keeps showing until the hold runs out.
    if (cancel) {
        messageFlag = 0;
        m.elapsed = 0.0f;
        m.fadingIn = 0;
        m.fadingOut = 0;
    }
    if (!m.pendingText.empty()) {
        shownText = m.pendingText;
        m.pendingText.clear();
        m.elapsed = 0.0f;
        m.fadingIn = 1;
        m.holding = 0;
        m.fadingOut = 0;
    }
    // The alpha comes from the elapsed time before this frame's advance. For example, fadeTime 400
    // and elapsed 100 give a share of 0.25 and alpha 4. A fadeTime of zero or less draws at full
    // alpha 16.
    const float share = m.fadeTime > 0.0f ? std::clamp(m.elapsed / m.fadeTime, 0.0f, 1.0f) : 1.0f;
    int alpha = static_cast<int>(share * 16.0f);
    // Keeps the first fade-in frame visible, since 0 is the "draw nothing" return.
    if (alpha == 0) alpha = 1;

    bool draw = false;
    if (m.fadingIn) {
        draw = true;
        m.elapsed += frameTimeMs;
        // The phases fall through within one frame: a fade-in that ends here also spends this
        // frame's time on the hold below.
        if (m.elapsed > m.fadeTime) {
            m.fadingIn = 0;
            m.holding = 1;
            m.holdRemaining = m.holdTime;
        }
    }
    if (m.holding) {
        draw = true;
        m.holdRemaining -= frameTimeMs;
        if (m.holdRemaining < 0.0f) {
            m.fadingOut = 1;
            m.holding = 0;
            // The fade-out counts elapsed back down from fadeTime, so it mirrors the fade-in and
            // starts at full alpha.
            m.elapsed = m.fadeTime;
            messageFlag = 0;
        }
    }
    if (m.fadingOut) {
        draw = true;
        // Battle state 2 ends the fade-out at once instead of running it down.
        if (battleState == 2) {
            m.fadingOut = 0;
            shownText.clear();
        } else {
            m.elapsed -= frameTimeMs;
            if (m.elapsed < 0.0f) {
                m.fadingOut = 0;
                shownText.clear();
            }
        }
        messageFlag = 0;
        m.largeStyle = 0;
    }
    return draw && !shownText.empty() ? alpha : 0;
}

std::wstring CentreMessageOnScreen() {
    const SCentreMessage& m = g_CentreMessage;
    return m.fadingIn || m.holding || m.fadingOut ? g_Game.messageText : std::wstring();
}

void RenderCentreMessage() {
    const uint8_t escape = g_KeyState[kCentreKeyEscape];
    const bool escapeHeld = escape == KEY_WENT_DOWN || escape == KEY_HELD;
    // Either mouse button cancels any message; Escape cancels only while messageFlag is set, which
    // is cleared once the hold ends.
    const bool cancel = g_MouseWentDown[0] || g_MouseWentDown[1] || (escapeHeld && g_Game.messageFlag);
    // Consumes the key, so code that reads Escape later in this frame does not also act on it.
    if (cancel) g_KeyState[kCentreKeyEscape] = KEY_UP;
    const bool large = g_CentreMessage.largeStyle != 0;
    const int alpha = StepCentreMessage(g_CentreMessage, g_Game.messageText, g_Game.messageFlag,
                                        g_FrameTime * 1000.0f, cancel, g_Battle.state);
    if (alpha == 0 || !g_pDevice) return;
    const plat::font::FontPtr& font = large ? g_hFontDamage : g_hFont25;
    // At 16 the alpha nibble carries out of the 16 bits and reads 0: drawn at full coverage.
    const auto color = static_cast<uint16_t>(g_TextColorCodes[1] + alpha * 4096);
    const auto shadow = static_cast<uint16_t>(alpha * 4096);
    SCentreMessageTexture& t = g_CentreTexture;
    if (!t.texture) t.texture = std::make_unique<CFontTexture>();
    if (t.text != g_Game.messageText || t.color != color || !t.font.Matches(font)) {
        if (Failed(t.texture->CreateTextureFor2DText(g_Game.messageText, font.get(), color, shadow))) {
            // Clearing the cached text makes the next frame try the build again instead of drawing
            // a stale texture.
            t.text.clear();
            return;
        }
        t.text = g_Game.messageText;
        t.color = color;
        t.font.Set(font);
    }
    t.texture->Draw2D(512.0f, 384.0f, kTextCentred, 0xFFFFFFFFu);
}

void ReleaseCentreMessage() {
    g_CentreTexture = SCentreMessageTexture();
}
