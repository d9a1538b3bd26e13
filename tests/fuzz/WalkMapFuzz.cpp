// The scene walk map: the engine's 8-bit bitmap reader and the grid made of what it accepted, then a
// search across that grid.
#include "FuzzSupport.h"

#include "engine/core/ImageFiles.h"
#include "game/world/WalkGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    CBitmap8 picture;
    if (!picture.Parse(data, size)) {
        if (picture.refusal.empty()) fuzz::Broken("a refused walk map without a reason");
        return 0;
    }
    static CPathFinder grid;
    static CPathSearch search(&grid);
    std::wstring reason;
    if (!grid.SetFromBitmap(picture, reason)) {
        if (reason.empty()) fuzz::Broken("a walk map refused as a grid without a reason");
        return 0;
    }
    if (grid.GetWidth() <= 0 || grid.GetHeight() <= 0 || grid.GetWidth() > kMaxWalkMapSide ||
        grid.GetHeight() > kMaxWalkMapSide)
        fuzz::Broken("a walk grid outside the sizes it takes");
    const float w = float(grid.GetWidth()), h = float(grid.GetHeight());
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
