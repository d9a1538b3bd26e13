// A table of 256 named values with three quantities derived from each as it is read. The game keeps
// it at its defaults; the format, loader and writer are here for tools.
#pragma once

#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kScaledValueCount = 256;

struct SScaledValueDef {
    std::wstring name;
    int32_t base = 0;
    int32_t scaledA = 0; // base x 1900
    int32_t scaledB = 0; // base x 15
    int32_t scaledC = 0; // base x 2.35, truncated toward zero

    void Reset() { *this = SScaledValueDef(); }
    // Reading recomputes the derived values from `base`; what the file stored for them is not used.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
};

extern std::array<SScaledValueDef, kScaledValueCount> g_ScaledValueDefs;

bool LoadScaledValueTable(const std::wstring& fullPath);
bool SaveScaledValueTable(const std::wstring& fullPath);
void ResetScaledValueTable();
