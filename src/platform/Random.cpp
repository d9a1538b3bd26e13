/*
 * Holds the process-wide CrtRandom behind Srand and Rand, and reads a repeatable seed from
 * VAEL_SEED.
 */
#include "platform/Random.h"

#include "platform/Text.h"

#include <cstdlib>
#include <string>

namespace plat {
namespace {
CrtRandom g_random;
}
void Srand(uint32_t seed) {
    g_random.Seed(seed);
}
int Rand() {
    return g_random.Next();
}

std::optional<uint32_t> SeedFromEnvironment() {
    const char* text = std::getenv("VAEL_SEED");
    if (!text) return std::nullopt;
    const std::wstring digits = Trim(AnsiToWide(text));
    // Ten digits cover every 32-bit value and cannot overflow 64 bits, so the range check can come
    // after the loop: "4294967296" passes here and is refused below.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + uint64_t(c - L'0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return uint32_t(value);
}
} // namespace plat
