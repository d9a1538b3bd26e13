#include "DemoWalkMap.h"

#include "engine/core/ImageFiles.h"
#include "platform/Fs.h"

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A scene's ground runs from -64 to 64 on both axes, one cell a unit; cell (col, row) starts at
// x = col - 64, z = row - 64.
constexpr int kMapSide = 128;
constexpr int kMapBorder = 2;
// A house's roof reaches 4.5 units each way from its middle; one cell of margin around it.
constexpr int kHouseReach = 5;

// The walk map of a scene with one house at (x, z): walkable but for the border and under the house.
void WriteWalkMap(const std::filesystem::path& root, const std::string& scene, int houseX, int houseZ) {
    const int firstCol = houseX - kHouseReach + 64, lastCol = houseX + kHouseReach + 64;
    const int firstRow = houseZ - kHouseReach + 64, lastRow = houseZ + kHouseReach + 64;
    std::vector<uint8_t> cells(size_t(kMapSide) * kMapSide, 1);
    for (int row = 0; row < kMapSide; ++row)
        for (int col = 0; col < kMapSide; ++col) {
            const bool border = col < kMapBorder || row < kMapBorder || col >= kMapSide - kMapBorder ||
                                row >= kMapSide - kMapBorder;
            const bool house = col >= firstCol && col < lastCol && row >= firstRow && row < lastRow;
            if (border || house) cells[size_t(row) * kMapSide + size_t(col)] = 0;
        }
    const std::filesystem::path path = root / "1Scenes" / scene / "map.bmp";
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!CBitmap8::SaveToPath(plat::fs::FromNative(path.string()), cells.data(), kMapSide, kMapSide))
        throw std::runtime_error("cannot write 1Scenes\\" + scene + "\\map.bmp");
}

} // namespace

void WriteDemoWalkMap(const std::filesystem::path& root) {
    // The town's house stands at (12, 0, -8), the tannery's at (-10, 0, 6).
    WriteWalkMap(root, "ludia05 town", 12, -8);
    WriteWalkMap(root, "ludia07 garbiar", -10, 6);
}
