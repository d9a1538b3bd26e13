#include "engine/effects/RohozkaTemp.h"

bool LoadEffectTemplates(const std::wstring&) { return false; }
