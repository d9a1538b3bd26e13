// The random generator with the Windows C run time's sequence: the game's rules are tuned to its
// 15-bit results (RAND_MAX 32767).
#pragma once

#include <cstdint>
#include <optional>

namespace plat {

inline constexpr int kRandMax = 32767;

class CrtRandom {
public:
    explicit CrtRandom(uint32_t seed = 1) : state_(seed) {}
    void Seed(uint32_t seed) { state_ = seed; }
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }
    uint32_t State() const { return state_; }

private:
    uint32_t state_;
};

// The process-wide generator (main thread), as srand/rand.
void Srand(uint32_t seed);
int Rand();

// The seed asked for in the environment (VAEL_SEED, a decimal number 0..4294967295 with optional blanks
// around it), for repeatable automated runs; none when the variable is unset, empty or not such a number.
std::optional<uint32_t> SeedFromEnvironment();

} // namespace plat
