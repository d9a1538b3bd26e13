// Seeds of the game-data fuzz targets (tables, records, scene objects, terrain, flags, saved machine).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writes one seed: target, file name, bytes.
using SeedSink = std::function<void(const std::string&, const std::string&, const std::vector<uint8_t>&)>;

void WriteGameSeeds(const SeedSink& seed);
