// The terrain editor's two inputs: a height-points file (count, then x, height, z records) and a height
// picture (a 32-bit TGA). A refused input changes no height; an accepted one changes only heights.
#include "FuzzSupport.h"

#include "game/world/Terrain.h"

#include <cmath>

namespace {

// Every vertex's x and z where the grid puts them and, when `flat`, every height 0.
void CheckTerrainEditGrid(const CTerrain& terrain, const CTerrain& reference, bool flat) {
    for (size_t i = 0; i < terrain.sectors.size(); ++i)
        for (size_t k = 0; k < terrain.sectors[i].positions.size(); ++k) {
            const SVec3& p = terrain.sectors[i].positions[k];
            const SVec3& q = reference.sectors[i].positions[k];
            if (p.x != q.x || p.z != q.z) fuzz::Broken("a height input moved a vertex sideways");
            if (flat && p.y != 0.0f) fuzz::Broken("a refused height input changed a height");
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    static CTerrain reference, terrain;
    if (!terrain.HasSectors()) {
        if (Failed(reference.CreateFlat(1.0f, 2, 9, 0.0f)) || Failed(terrain.CreateFlat(1.0f, 2, 9, 0.0f)))
            fuzz::Broken("the terrain cannot be made");
    }
    terrain.SetAllHeights(0.0f);
    const int points = terrain.LoadHeightPoints(fuzz::PutData("points.bin", data, size));
    CheckTerrainEditGrid(terrain, reference, points == 0);

    terrain.SetAllHeights(0.0f);
    const bool read = terrain.LoadHeightMap(fuzz::PutData("height.tga", data, size), 0.5f);
    CheckTerrainEditGrid(terrain, reference, !read);
    return 0;
}
