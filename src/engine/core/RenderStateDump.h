// A developer's look at the device: one render state's current value written to the log as a black
// entry (" Code <name>.....<value>").
#pragma once

#include "platform/Result.h"

#include <cstdint>
#include <string>

// The value of a render state in words for the states the log spells out (z-buffer, fill, shade, last
// pixel, source and destination blend; "undefined" for a value outside their lists), lower-case hex for
// any other state.
std::wstring RenderStateValueText(uint32_t state, uint32_t value);
// Asks g_pDevice for the state and logs it, or " Code <name> : Failed to get." when the device refuses.
// E_FAIL without a device.
HRESULT DumpRenderState(uint32_t state, const std::wstring& name);
