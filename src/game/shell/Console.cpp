/*
 * Implements the developer console and the intro-video frame. The message pre-filter feeds
 * OnKeyDown and OnChar, which edit a fixed wide-character buffer holding the typed characters, a
 * '_' cursor mark and a terminating zero. Enter passes the typed text to Execute, which trims it,
 * splits it into words, adds it to the history and runs either a hidden word or the matching entry
 * of g_ConsoleCommands; handlers read their arguments back through CheckArgs and IntArg. Render
 * draws the box, then the output lines from newest upward. RenderVideoFrame draws a whole frame by
 * itself, from Clear to Present, through the installed video hooks.
 */
#include "game/shell/Console.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/GlyphFont.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/battle/Battle.h"
#include "game/shell/Game.h"
#include "game/story/Dialogs.h"
#include "game/world/SceneSettings.h"
#include "platform/Text.h"

#include <cwctype>

namespace gfx = plat::gfx;

CConsole g_Console;
// Null until the game sets it, and the Resolution command then does nothing.
void (*g_pfnConsoleResize)(int width, int height) = nullptr;
SVideoHooks g_VideoHooks;

namespace {

constexpr uint32_t kVkUp = 0x26, kVkDown = 0x28;
constexpr int kGraveKey = 0x29;
constexpr int kConsoleEffect = 47;

// Pre-transformed vertex of the 2D quads: x, y, z, rhw, colour, u, v (28 bytes).
struct SScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SScreenVertex) == 28);
constexpr uint32_t kScreenFvf = gfx::fvf::XYZRHW | gfx::fvf::Diffuse | gfx::fvf::Tex(1);

// CheckArgs(2) requires three words, the command name and two numbers. A missing or non-numeric
// number reaches the resize as 0.
void ResolutionCommand() {
    if (g_Console.CheckArgs(2, L"[screen_width] [screen_height]")) return;
    if (g_pfnConsoleResize) g_pfnConsoleResize(g_Console.IntArg(0), g_Console.IntArg(1));
}

// The word characters also cover '-', braces and '.', so a negative number or a decimal such as
// 1.5 stays one word.
bool IsWordChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
           c == L'-' || c == L'{' || c == L'}' || c == L'.';
}

// The hidden words are put together letter by letter so that the program's strings do not give them
// away.
std::wstring Letters(std::initializer_list<const wchar_t*> parts) {
    std::wstring word;
    for (const wchar_t* p : parts)
        word += p;
    return word;
}

std::unique_ptr<CFontTexture> g_SubtitleTexture;

void DrawOutlined(float x, float y, uint32_t color, const std::wstring& text) {
    if (!g_pDebugFont) return;
    g_pDebugFont->DrawText(x - 1, y - 1, 0xFF000000u, text, 0);
    g_pDebugFont->DrawText(x + 1, y + 1, 0xFF000000u, text, 0);
    g_pDebugFont->DrawText(x - 1, y + 1, 0xFF000000u, text, 0);
    g_pDebugFont->DrawText(x + 1, y - 1, 0xFF000000u, text, 0);
    g_pDebugFont->DrawText(x, y, color, text, 0);
}

} // namespace

// The terminating entry has to stay last: Complete stops at the first null name or handler, and
// Execute reports an unknown command when it reaches it.
const SConsoleCommand g_ConsoleCommands[] = {
    {L"Resolution", ResolutionCommand},
    {nullptr, nullptr},
};

uint32_t ConsoleLineColor(const std::wstring& line) {
    // Output lines are expected to begin with a colour letter, and any other first character draws
    // white.
    if (line.empty()) return 0xFFFFFFFFu;
    switch (line[0]) {
    case L'b':
        return 0xFF0000FFu;
    case L'g':
        return 0xFF00FF00u;
    case L'r':
        return 0xFFFF0000u;
    default:
        return 0xFFFFFFFFu;
    }
}

bool IsVideoPlaying() {
    return g_VideoHooks.isPlaying && g_VideoHooks.isPlaying();
}
void StopVideo() {
    if (g_VideoHooks.stop) g_VideoHooks.stop();
}

CConsole::CConsole() {
    // Writes the cursor mark and terminator into the zeroed buffer, so InputWithCursor reads "_"
    // before anything has been typed.
    TerminateInput();
}

HRESULT CConsole::Init() {
    background.SetColor(kConsoleEffect, kScreenFvf, kConsoleBackground, false, false);
    return 0;
}

void CConsole::ToggleOnKey() {
    if (g_KeyState[kGraveKey] == KEY_WENT_DOWN) visible = !visible;
}

void CConsole::TerminateInput() {
    // Callers keep inputLength at most kMaxTyped (510), so the mark at 510 and the zero at 511
    // still fit in the 512-slot buffer.
    input[static_cast<size_t>(inputLength)] = L'_';
    input[static_cast<size_t>(inputLength) + 1] = 0;
}

void CConsole::TakeEntry(const std::wstring& text) {
    // Longer text is cut to kMaxTyped characters so that the cursor mark and terminator still fit.
    const size_t n = std::min<size_t>(text.size(), kMaxTyped);
    std::copy_n(text.begin(), n, input.begin());
    inputLength = static_cast<int>(n);
    TerminateInput();
}

void CConsole::OnKeyDown(uint32_t virtualKey) {
    // historyPos -1 stands for the fresh, empty line. Since history is newest first, Up moves to
    // higher indices, towards older entries, and stops at the oldest.
    if (!visible || history.empty()) return;
    const int last = static_cast<int>(history.size()) - 1;
    if (virtualKey == kVkUp) {
        if (historyPos < last) {
            ++historyPos;
            TakeEntry(history[static_cast<size_t>(historyPos)]);
        }
    } else if (virtualKey == kVkDown) {
        if (historyPos >= 0) {
            --historyPos;
            // Stepping down past the newest entry returns to -1 and empties the input.
            TakeEntry(historyPos < 0 ? std::wstring() : history[static_cast<size_t>(historyPos)]);
        }
    }
}

void CConsole::OnChar(uint32_t character) {
    if (!visible) return;
    switch (character) {
    // Backspace only shortens inputLength; TerminateInput at the end then overwrites the removed
    // character with the cursor mark.
    case 8:
        if (inputLength > 0) --inputLength;
        break;
    case 9:
        Complete();
        return;
    case 13: {
        // The text is copied before inputLength is reset, because Input() reads the buffer up to
        // inputLength.
        const std::wstring text = Input();
        inputLength = 0;
        if (!text.empty()) {
            historyPos = -1;
            Execute(text);
        }
        break;
    }
    // Escape, '#', '$' and the grave character are swallowed, so pressing the toggle key does not
    // also type into the line.
    case 27:
    case 35:
    case 36:
    case 96:
        break;
    default:
        // Once 510 characters are typed, each further character overwrites slot 510 without
        // extending the line, and TerminateInput then replaces it with the cursor mark.
        input[static_cast<size_t>(inputLength)] = static_cast<wchar_t>(character);
        if (inputLength < kMaxTyped) ++inputLength;
        break;
    }
    TerminateInput();
}

void CConsole::Complete() {
    std::wstring typed = Input();
    // Cursor marks and '*' are stripped before matching. An empty input matches every command
    // name.
    while (!typed.empty() && (typed.back() == L'_' || typed.back() == L'*'))
        typed.pop_back();
    std::vector<std::wstring> matches;
    for (const SConsoleCommand* c = g_ConsoleCommands; c->name && c->handler; ++c) {
        const std::wstring name = c->name;
        if (name.size() >= typed.size() && plat::EqualsNoCase(name.substr(0, typed.size()), typed))
            matches.push_back(name);
    }
    if (matches.size() == 1) {
        TakeEntry(matches[0] + L" ");
    } else if (matches.size() > 1) {
        // Several matches fill in only their longest common prefix. For example, "Resize" and
        // "Resolution" both give "Res". This comparison is case-sensitive, unlike the prefix match
        // above.
        std::wstring prefix = matches[0];
        for (const std::wstring& m : matches) {
            size_t i = 0;
            while (i < prefix.size() && i < m.size() && prefix[i] == m[i])
                ++i;
            prefix.resize(i);
        }
        TakeEntry(prefix);
    } else {
        TerminateInput();
    }
}

void CConsole::Tokenize(const std::wstring& line, std::vector<std::wstring>& out) {
    out.clear();
    std::wstring word;
    auto finish = [&] {
        if (word.empty()) return;
        while (!word.empty() && word.back() == L'_')
            word.pop_back();
        // A word of underscores only ends empty; it is still a word the line held.
        out.push_back(word);
        word.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const wchar_t c = line[i];
        if (IsWordChar(c)) {
            word += c;
        } else if (c == L'"') {
            word += c;
            ++i;
            while (i < line.size() && line[i] != L'"')
                word += line[i++];
            word += L'"';
        } else {
            finish();
        }
    }
    finish();
}

bool CConsole::CheckArgs(int count, const std::wstring& usage) {
    // words[0] is the command name, so count arguments need more than count words.
    if (static_cast<int>(words.size()) > count) return false;
    AddLine(plat::Format(L"r *Invalid param* *need at least %d params.*", count));
    if (!usage.empty()) AddLine(L"r Usage: " + usage);
    return true;
}

int CConsole::IntArg(int index) const {
    // Argument index 0 is words[1]. Out-of-range indices give 0, as do words without leading
    // digits.
    if (index < 0 || static_cast<int>(words.size()) < index + 2) return 0;
    const std::wstring& w = words[static_cast<size_t>(index) + 1];
    // Leading digits as a decimal number, with an optional sign, as atoi reads them.
    size_t i = 0;
    bool negative = false;
    if (i < w.size() && (w[i] == L'-' || w[i] == L'+')) negative = w[i++] == L'-';
    long long value = 0;
    for (; i < w.size() && w[i] >= L'0' && w[i] <= L'9'; ++i) {
        value = value * 10 + (w[i] - L'0');
        // Digits beyond the int range stop growing at 2^31. A negative value then clamps to
        // INT32_MIN and a positive one to INT32_MAX, so "99999999999" reads as 2147483647.
        if (value > 0x7FFFFFFF) value = 0x80000000LL; // clamp instead of overflowing
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

bool CConsole::RunHiddenWord(const std::wstring& word) {
    static const std::wstring guard = Letters({L"i", L"r", L"o", L"n", L"h", L"i", L"d", L"e"});
    static const std::wstring purse = Letters({L"f", L"u", L"l", L"l", L"p", L"u", L"r", L"s", L"e"});
    static const std::wstring view = Letters({L"h", L"o", L"m", L"e", L"v", L"i", L"e", L"w"});
    // The message is chosen from the state before it flips, so it reports the new state.
    if (word == guard) {
        AddLine(g_HeroesInvulnerable ? L"r Brinn off" : L"r Brinn on");
        g_HeroesInvulnerable = !g_HeroesInvulnerable;
        return true;
    }
    if (word == purse) {
        if (g_pfnAddPlayerGold) g_pfnAddPlayerGold(100);
        AddLine(L"r Penezi +100");
        return true;
    }
    // This word is acted on only outside battle; during a battle it falls through to the command
    // table.
    if (word == view && g_Battle.state == BATTLE_NONE) {
        ResetCameraToSceneView();
        return true;
    }
    return false;
}

void CConsole::Execute(const std::wstring& rawLine) {
    std::wstring line = rawLine;
    // Trailing blanks are cut first, so the history and the duplicate check below compare the
    // trimmed line.
    while (!line.empty() && std::iswspace(static_cast<wint_t>(line.back())))
        line.pop_back();
    if (line == L"?") line = L"help";
    Tokenize(line, words);
    // A line of separators only, such as ",,", is non-empty text but has no words; it is reported
    // and kept out of the history.
    if (words.empty()) {
        AddLine(L"r Zero line added");
        return;
    }
    // Only a repeat of the newest entry is skipped, ignoring case; older duplicates are inserted
    // again.
    if (history.empty() || !plat::EqualsNoCase(history.front(), line)) history.insert(history.begin(), line);
    // Hidden words are compared in lower case and checked before the table, so they take
    // precedence over a command of the same name.
    if (!RunHiddenWord(plat::ToLower(words[0]))) {
        int scanned = 0;
        // The 1000-entry limit bounds the scan in case the table's terminator is missing.
        for (const SConsoleCommand* c = g_ConsoleCommands; scanned < 1000; ++c, ++scanned) {
            if (!c->name || !c->handler) {
                AddLine(L"r *Invalid argument*");
                break;
            }
            if (plat::EqualsNoCase(c->name, words[0])) {
                c->handler();
                break;
            }
        }
    }
    // The words are cleared here, so CheckArgs and IntArg see arguments only while a handler runs.
    words.clear();
}

void CConsole::Render() {
    if (!visible || !g_pDevice || g_ScreenWidth <= 0 || g_ScreenHeight <= 0) return;
    gfx::Device& device = *g_pDevice;
    const float W = static_cast<float>(g_ScreenWidth), H = static_cast<float>(g_ScreenHeight);
    // The box is sized in a 1024×768 layout around the screen's centre and scaled to pixels. At
    // 1280×960, cx is 512, and left and right become 252/1024·1280 = 315 and 772/1024·1280 = 965.
    const float cx = static_cast<float>(g_ScreenWidth / 2) / W * 1024.0f;
    const float cy = static_cast<float>(g_ScreenHeight / 2) / H * 768.0f;
    const float left = (cx - 260.0f) / 1024.0f * W, right = (cx + 260.0f) / 1024.0f * W;
    const float top = (cy - 260.0f) / 768.0f * H, bottom = (cy + 260.0f) / 768.0f * H;
    const SScreenVertex box[4] = {
        {left, top, 1.0f, 1.0f, 0xFF000000u, 0.0f, 0.0f},
        {right, top, 1.0f, 1.0f, 0xFF000000u, 1.0f, 0.0f},
        {left, bottom, 1.0f, 1.0f, 0xFF000000u, 0.0f, 1.0f},
        {right, bottom, 1.0f, 1.0f, 0xFF000000u, 1.0f, 1.0f},
    };
    background.Apply();
    device.SetRenderState(gfx::RS::ZEnable, gfx::zb::False);
    device.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    device.SetRenderState(gfx::RS::AlphaTestEnable, 0);
    const HRESULT hr =
        device.DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, box, sizeof(SScreenVertex));
    if (Failed(hr)) LOG_ERROR(L"nechce vykreslit konzolu", hr);
    // Only the depth test is restored here; the blend and alpha-test states are left disabled.
    device.SetRenderState(gfx::RS::ZEnable, gfx::zb::True);

    const float x = left + 20.0f;
    float y = bottom - 20.0f;
    DrawOutlined(x, y, 0xFFFFFFFFu, L">" + InputWithCursor());
    y -= 5.0f;
    for (size_t i = output.size(); i-- > 0;) {
        y -= 12.0f;
        const std::wstring& line = output[i];
        if (line.empty()) continue;
        // The first two characters, the colour letter and the blank, are dropped before drawing.
        DrawOutlined(x, y, ConsoleLineColor(line), line.size() > 2 ? line.substr(2) : std::wstring());
        // Once a line has been drawn above the box's top margin, every older line is erased; the
        // line just drawn is kept and becomes the oldest.
        if (top + 20.0f > y) {
            output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
}

void ReleaseVideoFrame() {
    g_SubtitleTexture.reset();
}

HRESULT RenderVideoFrame() {
    if (!g_pDevice) return E_FAIL;
    gfx::Device& device = *g_pDevice;
    HRESULT hr = device.Clear({}, gfx::clear::Target | gfx::clear::ZBuffer | gfx::clear::Stencil, 0xFF000000u,
                              1.0f, 0);
    if (Failed(hr)) {
        LOG_ERROR(L"main render: Clear() FAILED", hr);
        return hr;
    }
    hr = device.BeginScene();
    if (Failed(hr)) {
        LOG_ERROR(L"main render: BeginScene() FAILED", hr);
        return hr;
    }
    const float W = static_cast<float>(g_ScreenWidth), H = static_cast<float>(g_ScreenHeight);
    // The player delivers frames bottom-up, so the quad shows the last row at the top.
    const SScreenVertex quad[4] = {
        {0.0f, 0.0f, 1.0f, 1.0f, 0xFF000000u, 0.0f, 1.0f},
        {W, 0.0f, 1.0f, 1.0f, 0xFF000000u, 1.0f, 1.0f},
        {0.0f, H, 1.0f, 1.0f, 0xFF000000u, 0.0f, 0.0f},
        {W, H, 1.0f, 1.0f, 0xFF000000u, 1.0f, 0.0f},
    };
    // Without a playing video, whatever texture is bound to stage 0 stays bound.
    if (IsVideoPlaying() && g_VideoHooks.texture)
        g_ManagedTextures.SetTextureDirect(g_VideoHooks.texture(), 0);
    device.SetTextureStageState(0, gfx::TSS::ColorOp, gfx::top::SelectArg1);
    device.SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::ta::Texture);
    device.SetTextureStageState(0, gfx::TSS::ColorArg2, gfx::ta::Texture);
    device.SetSamplerState(0, gfx::SS::AddressU, gfx::address::Clamp);
    device.SetSamplerState(0, gfx::SS::AddressV, gfx::address::Clamp);
    device.SetRenderState(gfx::RS::ZEnable, gfx::zb::False);
    device.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    device.SetRenderState(gfx::RS::AlphaTestEnable, 0);
    // Point filtering maps the video's texels to pixels without blending neighbours; the linear
    // filters and the alpha settings are set back after the draw, for the rest of the game's
    // rendering.
    device.SetSamplerState(0, gfx::SS::MinFilter, gfx::filter::Point);
    device.SetSamplerState(0, gfx::SS::MagFilter, gfx::filter::Point);
    device.SetSamplerState(0, gfx::SS::MipFilter, gfx::filter::Point);
    device.SetVertexShader(nullptr);
    device.SetPixelShader(nullptr);
    device.SetFVF(kScreenFvf);
    device.DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, quad, sizeof(SScreenVertex));

    device.SetRenderState(gfx::RS::ZEnable, gfx::zb::True);
    device.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
    device.SetRenderState(gfx::RS::SrcBlend, gfx::blend::SrcAlpha);
    device.SetRenderState(gfx::RS::DestBlend, gfx::blend::InvSrcAlpha);
    device.SetRenderState(gfx::RS::AlphaTestEnable, 1);
    device.SetRenderState(gfx::RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
    device.SetRenderState(gfx::RS::AlphaFunc, gfx::cmp::GreaterEqual);
    device.SetSamplerState(0, gfx::SS::MinFilter, gfx::filter::Linear);
    device.SetSamplerState(0, gfx::SS::MagFilter, gfx::filter::Linear);
    device.SetSamplerState(0, gfx::SS::MipFilter, gfx::filter::Linear);

    // Without a position hook the subtitle lookup uses time 0.
    const double seconds = g_VideoHooks.position ? g_VideoHooks.position() : 0.0;
    const std::wstring subtitle = CDialogs::SubtitleAt(static_cast<float>(seconds));
    if (!subtitle.empty()) {
        // Kept for the whole run: one subtitle texture, rendered anew every frame that shows text.
        if (!g_SubtitleTexture) g_SubtitleTexture = std::make_unique<CFontTexture>();
        g_SubtitleTexture->CreateTextureFor2DText(subtitle, g_hFont25.get(), 0x0DD8, 0xF000);
        g_SubtitleTexture->Draw2D(512.0f, 740.0f, 2, 0xFFFFFFFFu);
    }
    // A failed EndScene is only logged; the frame is still presented and 0 is returned.
    hr = device.EndScene();
    if (Failed(hr)) LOG_ERROR(L"main render: EndScene() FAILED", hr);
    device.Present();
    return 0;
}
