#include "platform/Random.h"

namespace plat {
namespace {
CrtRandom g_random;
}
void Srand(uint32_t seed) { g_random.Seed(seed); }
int Rand() { return g_random.Next(); }
} // namespace plat
