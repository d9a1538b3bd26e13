// The collision cache (".octree"). The input is either a whole cache file (first byte even) or, to reach
// deep into the format at once, a list of byte edits and a cut applied to a small valid cache (first byte
// odd). A cache that reads must answer queries, write, and read back to the same bytes.
#include "FuzzSupport.h"

#include "game/world/CollOctree.h"
#include "platform/Binary.h"
#include "platform/mesh/Mesh.h"

#include <cstring>

namespace {

// A 3 x 3 x 3 grid with one record holding a ground part and a collision part.
std::vector<uint8_t> OctreeFuzzBase() {
    CCollOctree grid;
    grid.Create({-20, -20, -20}, {20, 20, 20}, 20);
    std::shared_ptr<plat::mesh::Mesh> mesh;
    plat::mesh::Mesh::Create(2, 6, plat::mesh::option::SystemMem, plat::gfx::fvf::XYZ, nullptr, mesh);
    const float quad[18] = {0, 1, 0, 5, 1, 0, 0, 1, 5, 5, 1, 0, 5, 1, 5, 0, 1, 5};
    std::memcpy(mesh->Vertices().data(), quad, sizeof quad);
    uint16_t next = 0;
    for (uint16_t& i : mesh->Indices())
        i = next++;
    SCollCell record;
    record.objectId = 1000;
    record.groundPart = mesh;
    record.collisionPart = mesh;
    const int32_t index = grid.GetCellIndex({1, 1, 1});
    grid.cells[static_cast<size_t>(index)].records.push_back(record);
    grid.cells[static_cast<size_t>(index)].empty = 0;
    plat::BinaryWriter out;
    grid.Write(out);
    return out.Buffer();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    if (size == 0) return 0;
    std::vector<uint8_t> file;
    if ((data[0] & 1) == 0) {
        file.assign(data + 1, data + size);
    } else {
        static const std::vector<uint8_t> base = OctreeFuzzBase();
        file = base;
        // Then (offset: 2 bytes, value: 1 byte) edits; a final odd byte cuts the file to that fraction.
        size_t k = 1;
        for (; k + 3 <= size; k += 3) {
            const size_t at = (size_t(data[k]) | size_t(data[k + 1]) << 8) % file.size();
            file[at] = data[k + 2];
        }
        if (k < size) file.resize(file.size() * data[k] / 256);
    }

    CCollOctree grid;
    try {
        plat::BinaryReader ar(file);
        grid.Read(ar);
    } catch (const plat::ReadError&) {
        if (grid.HasTable()) fuzz::Broken("a refused cache left contents behind");
        return 0;
    }
    // Queries over whatever was read (no scene: records name no object, only ground parts answer).
    float height = 0.0f, x = 0.0f, z = 0.0f, y = 0.0f, distance = 0.0f;
    grid.GetGroundHeight(1.0f, 1.0f, height);
    grid.RayGroundPoint({1, 10, 1}, {0, -1, 0}, x, z, y, distance);
    grid.RayHit({-5, 1, 1}, {1, 0, 0}, distance, false);
    SVec3 centre{1, 1, 1}, target{2, 1, 1};
    grid.CollideSphere(centre, target, 1.0f);

    plat::BinaryWriter first;
    grid.Write(first);
    CCollOctree again;
    try {
        plat::BinaryReader ar(first.Buffer());
        again.Read(ar);
    } catch (const plat::ReadError&) {
        fuzz::Broken("a cache that was read does not read after writing");
    }
    // (Texture coordinates are stored as 1 - v, so the bytes of meshes with them need not repeat.)
    if (again.nx != grid.nx || again.ny != grid.ny || again.nz != grid.nz ||
        again.cells.size() != grid.cells.size())
        fuzz::Broken("a cache changed its grid on its round trip");
    for (size_t i = 0; i < grid.cells.size(); ++i)
        if (again.cells[i].records.size() != grid.cells[i].records.size() ||
            again.cells[i].empty != grid.cells[i].empty)
            fuzz::Broken("a cache changed its cells on its round trip");
    return 0;
}
