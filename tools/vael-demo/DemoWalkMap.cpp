#include "DemoWalkMap.h"

#include "engine/core/ImageFiles.h"
#include "platform/Fs.h"

#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

// The town's ground runs from -64 to 64 on both axes, one cell a unit; cell (col, row) starts at
// x = col - 64, z = row - 64.
constexpr int kTownMapSide = 128;
constexpr int kTownBorder = 2;
// Under the house at (12, 0, -8): its roof reaches 4.5 units each way; one cell of margin around it.
constexpr int kHouseFirstCol = 12 - 5 + 64, kHouseLastCol = 12 + 5 + 64;
constexpr int kHouseFirstRow = -8 - 5 + 64, kHouseLastRow = -8 + 5 + 64;

} // namespace

void WriteDemoWalkMap(const std::filesystem::path& root) {
    std::vector<uint8_t> cells(size_t(kTownMapSide) * kTownMapSide, 1);
    for (int row = 0; row < kTownMapSide; ++row)
        for (int col = 0; col < kTownMapSide; ++col) {
            const bool border = col < kTownBorder || row < kTownBorder || col >= kTownMapSide - kTownBorder ||
                                row >= kTownMapSide - kTownBorder;
            const bool house =
                col >= kHouseFirstCol && col < kHouseLastCol && row >= kHouseFirstRow && row < kHouseLastRow;
            if (border || house) cells[size_t(row) * kTownMapSide + size_t(col)] = 0;
        }
    const std::filesystem::path path = root / "1Scenes" / "ludia05 town" / "map.bmp";
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!CBitmap8::SaveToPath(plat::fs::FromNative(path.string()), cells.data(), kTownMapSide, kTownMapSide))
        throw std::runtime_error("cannot write 1Scenes\\ludia05 town\\map.bmp");
}
