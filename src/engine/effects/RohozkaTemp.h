// The effect-template library.
#pragma once

#include <string>

// Placeholder until the visual-effects subsystem exists: reads nothing and reports false (start-up
// does not look at the result).
bool LoadEffectTemplates(const std::wstring& path);
