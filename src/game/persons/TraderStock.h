// Trader stock: whether a person trades, the categories it buys, its price factors and its wares, whose
// counts drift over game time.
#pragma once

#include "platform/Binary.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kTraderCategoryFlags = 64;
inline constexpr int32_t kTraderStockVersion = 7;

struct SStockEntry {
    int32_t itemType = -1;
    int32_t value1 = 0;
    int32_t count = 0;
    int32_t maximum = 0;
    float period = 24.0f; // game hours a restock step
    float value2 = 0.0f;
    int32_t mode = 0;  // 0 sells, 1 buys, 2 sells and buys
    int32_t stamp = 0; // hour stamp of the last restock
};

class CTraderStock {
public:
    uint8_t categoryFlags[kTraderCategoryFlags] = {};
    bool trades = false;
    float priceFactorA = 1.0f; // on what the trader sells
    float priceFactorB = 1.0f; // on what the trader buys
    int32_t stamp = -1;        // hour stamp of the first restock, -1 none yet
    std::vector<SStockEntry> entries;

    void Clear() { *this = CTraderStock(); }
    // Version 7; versions 1 to 6 are read (version 4 keeps sold and bought wares in two lists).
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;

    // Called with the game's hour stamp whenever it changes.
    void Restock(int32_t now);
    // n steps: selling wares grow to their maximum, bought wares shrink to 0, wares of both kinds drift
    // to half the maximum.
    static void RestockEntry(SStockEntry& entry, int64_t n);
    bool WillBuy(int32_t itemType) const;
    bool WillSell(int32_t itemType) const;
    // The names of the wares of a mode (for mode 1 also the categories bought), sorted, joined with
    // list markup.
    std::wstring GetWaresText(int32_t mode) const;
};

// The hover text of a person: for a trader its name and its wares, else just the name.
std::wstring TradeInfoText(const CTraderStock& stock, const std::wstring& personName);
