// The scene walk map: the picture reader, then a search across whatever grid it accepted.
#include "FuzzSupport.h"

#include "game/world/WalkGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    SWalkMapPicture picture;
    std::wstring reason;
    if (!ParseWalkMap(data, size, picture, reason)) {
        if (reason.empty()) fuzz::Broken("a refused walk map without a reason");
        return 0;
    }
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.cells.size() != size_t(picture.width) * size_t(picture.height))
        fuzz::Broken("a walk map whose cells do not match its size");
    static CPathFinder grid;
    static CPathSearch search(&grid);
    const float w = float(picture.width), h = float(picture.height);
    grid.SetFromPicture(std::move(picture));
    grid.SetArea(0.0f, 0.0f, w, h);
    // From one corner to the opposite one, and from below the origin, in small slices.
    const float starts[2][2] = {{0.5f, 0.5f}, {-3.0f, -3.0f}};
    for (const auto& s : starts) {
        int result = search.Start(s[0], s[1], w - 0.5f, h - 0.5f, true);
        for (int slice = 0; result == -1 && slice < 64; ++slice)
            result = search.Step(256);
        if (result == 1 && search.Path().size() < 2) fuzz::Broken("a found path without its two ends");
    }
    return 0;
}
