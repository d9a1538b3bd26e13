// The terrain file ("00.Terrain.bin"): grid, heights, normals, sector flags and layer texture names. A
// terrain that reads must save and read back the same, and answer height and picking queries.
#include "RecordFuzz.h"

#include "game/world/Terrain.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RecordRoundTrip<CTerrain>(
        data, size, [](CTerrain& t, plat::BinaryReader& ar) { return !Failed(t.Read(ar)); },
        [](CTerrain& t, plat::BinaryWriter& ar) { t.Write(ar); });
    CTerrain terrain;
    plat::BinaryReader ar(data, size);
    try {
        if (Failed(terrain.Read(ar))) return 0;
    } catch (const plat::ReadError&) {
        return 0;
    }
    // A terrain that reads holds numbers only: a value that is none would reach the drawing and the queries.
    for (const STerrainSector& s : terrain.sectors) {
        const auto* v = s.mesh ? reinterpret_cast<const STerrainVertex*>(s.mesh->Vertices().data()) : nullptr;
        for (size_t k = 0; v && k < s.positions.size(); ++k)
            for (const float f :
                 {v[k].x, v[k].y, v[k].z, v[k].nx, v[k].ny, v[k].nz, v[k].u0, v[k].v0, v[k].u1, v[k].v1})
                if (!std::isfinite(f)) fuzz::Broken("a vertex value that is no number");
    }
    SVec3 lo, hi;
    terrain.GetBounds(lo, hi);
    float height = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t cellX = 0, cellZ = 0;
    // Every height a terrain answers is a number: persons and the hero stand on it.
    for (int i = 0; i <= 4; ++i) {
        const float t = float(i) / 4.0f;
        if (terrain.GetHeight(lo.x + (hi.x - lo.x) * t, lo.z + (hi.z - lo.z) * t, height, cellX, cellZ) &&
            !std::isfinite(height))
            fuzz::Broken("a height that is no number");
    }
    if (terrain.GetHeight(std::nanf(""), 0.0f, height, cellX, cellZ) ||
        terrain.GetHeight(0.0f, std::nanf(""), height, cellX, cellZ))
        fuzz::Broken("a height at a point that is no number");
    float u = 0.0f, v = 0.0f;
    terrain.RayPick({0.0f, 1000.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, x, z, y, cellX, cellZ, 0, u, v);
    return 0;
}
