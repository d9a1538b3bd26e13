/*
 * Turns one device render state into a log entry. RenderStateValueText picks a word from the table
 * of the states it knows, or falls back to hex. DumpRenderState reads the value from g_pDevice and
 * logs the name and the text together.
 */
#include "engine/core/RenderStateDump.h"

#include "engine/core/Html.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"

#include <array>

namespace {

template <size_t N> std::wstring RenderStateWord(const std::array<const wchar_t*, N>& words, uint32_t value) {
    // A null slot counts as a gap. FillMode 0 and FillMode 7 both give "undefined": the first
    // through the null entry, the second by passing the end of the four-entry table.
    return value < N && words[value] ? words[value] : L"undefined";
}

} // namespace

std::wstring RenderStateValueText(uint32_t state, uint32_t value) {
    using RS = plat::gfx::RS;
    static constexpr std::array<const wchar_t*, 3> kZBuffer = {L"false", L"true", L"usew"};
    static constexpr std::array<const wchar_t*, 4> kFill = {nullptr, L"fill point", L"fill wireframe",
                                                            L"fill solid"};
    static constexpr std::array<const wchar_t*, 4> kShade = {nullptr, L"flat", L"gouraud", L"phong"};
    static constexpr std::array<const wchar_t*, 2> kBool = {L"false", L"true"};
    // Slot 0 is null, so a blend value of 0 reads "undefined"; values 1 to 13 are named.
    static constexpr std::array<const wchar_t*, 14> kBlend = {
        nullptr,         L"zero",        L"one",          L"srccolor",       L"invsrccolor",
        L"srcalpha",     L"invsrcalpha", L"destalpha",    L"invdestalpha",   L"destcolor",
        L"invdestcolor", L"srcalphasat", L"bothsrcalpha", L"bothinvsrcalpha"};
    switch (static_cast<RS>(state)) {
    case RS::ZEnable:
        return RenderStateWord(kZBuffer, value);
    case RS::FillMode:
        return RenderStateWord(kFill, value);
    case RS::ShadeMode:
        return RenderStateWord(kShade, value);
    case RS::LastPixel:
        return RenderStateWord(kBool, value);
    case RS::SrcBlend:
    case RS::DestBlend:
        return RenderStateWord(kBlend, value);
    default:
        // No prefix or padding, so a value of 255 prints as "ff".
        return plat::Format(L"%x", value);
    }
}

HRESULT DumpRenderState(uint32_t state, const std::wstring& name) {
    if (!g_pDevice) return E_FAIL;
    uint32_t value = 0;
    if (Failed(g_pDevice->GetRenderState(static_cast<plat::gfx::RS>(state), value)))
        return LOG_BLACK(L" Code " + name + L" : Failed to get.");
    return LOG_BLACK(plat::Format(L" Code %s.....%s", name, RenderStateValueText(state, value)));
}
