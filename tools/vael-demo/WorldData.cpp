#include "WorldData.h"

#include "DemoWater.h"

#include "engine/core/ImageFiles.h"
#include "engine/core/Mover.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"
#include "game/world/GameObj.h"
#include "game/world/ObjModel.h"
#include "game/world/Scene.h"
#include "game/world/Terrain.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/gfx/RecordingDevice.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

// The native path of a data path, with its folders made.
std::wstring DemoNativePath(const std::filesystem::path& root, const std::string& dataPath) {
    std::string p = dataPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    std::error_code ec;
    std::filesystem::create_directories((root / p).parent_path(), ec);
    return plat::fs::FromNative((root / p).string());
}

void DemoWriteFile(const std::filesystem::path& root, const std::string& dataPath,
                   const std::vector<uint8_t>& bytes) {
    if (!plat::fs::WriteFileAtomic(DemoNativePath(root, dataPath), bytes.data(), bytes.size()))
        throw std::runtime_error("cannot write " + dataPath);
}

std::vector<uint8_t> DemoTexturedMeshBytes(SMeshSource&& source, const std::wstring& path,
                                           const wchar_t* effect, const wchar_t* texture,
                                           const std::string& what) {
    CMaterial m;
    m.SetColorId(1, 0, 0, 0, 1);
    m.effect = FindEffectByShortName(effect);
    m.textureCount = 1;
    m.textures[0] = g_ManagedTextures.Load(texture, TextureLoadPlain);
    source.materials.push_back(m);
    CMesh mesh;
    mesh.path = path;
    if (Failed(mesh.Build(std::move(source)))) throw std::runtime_error("cannot build the " + what + " mesh");
    plat::BinaryWriter w;
    mesh.Serialize(w);
    return w.Buffer();
}

namespace {

namespace stdfs = std::filesystem;

uint32_t WorldArgb(int r, int g, int b) {
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

void WriteTga(const stdfs::path& root, const std::string& dataPath, uint32_t size,
              uint32_t (*texel)(uint32_t, uint32_t)) {
    std::vector<uint32_t> pixels(size * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            pixels[y * size + x] = texel(x, y);
    if (!CTgaImage::Save(DemoNativePath(root, dataPath), pixels.data(), size, size))
        throw std::runtime_error("cannot write " + dataPath);
}

// Mesh geometry: boxes and a dome, each face one material.
struct SShape {
    SMeshSource source;
    void Box(const SVec3& lo, const SVec3& hi, float v0, float v1) {
        const uint16_t base = static_cast<uint16_t>(source.positions.size());
        // Four vertices a face so that each face gets its own normal and texture corners.
        const SVec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                            {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
        // Clockwise seen from outside (the visible side under clockwise culling of back faces).
        const int faces[6][4] = {{0, 2, 3, 1}, {5, 7, 6, 4}, {4, 6, 2, 0},
                                 {1, 3, 7, 5}, {2, 6, 7, 3}, {4, 0, 1, 5}};
        for (int f = 0; f < 6; ++f) {
            const uint16_t b = static_cast<uint16_t>(base + f * 4);
            const SVec2 uv[4] = {{0, v1}, {0, v0}, {1, v0}, {1, v1}};
            for (int k = 0; k < 4; ++k) {
                source.positions.push_back(c[faces[f][k]]);
                source.texSets[0].push_back(uv[k]);
            }
            for (uint16_t i : {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)})
                source.indices.push_back(i);
        }
    }
    // The inside of a half sphere: seen from within, as the sky is.
    void Dome(float radius, int rings, int segments) {
        for (int r = 0; r <= rings; ++r)
            for (int s = 0; s <= segments; ++s) {
                const float e = 1.5707964f * float(r) / float(rings),
                            a = 6.2831855f * float(s) / float(segments);
                source.positions.push_back({radius * std::cos(e) * std::cos(a), radius * std::sin(e),
                                            radius * std::cos(e) * std::sin(a)});
                source.texSets[0].push_back({float(s) / float(segments), 1.0f - float(r) / float(rings)});
            }
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s) {
                const auto at = [&](int rr, int ss) { return uint16_t(rr * (segments + 1) + ss); };
                for (uint16_t i :
                     {at(r, s), at(r, s + 1), at(r + 1, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)})
                    source.indices.push_back(i);
            }
    }
    SShape() { source.texSets.resize(1); }
};

std::vector<uint8_t> MeshBytes(SShape shape, const wchar_t* effect, const wchar_t* texture,
                               const std::wstring& path) {
    CMaterial m;
    m.SetColorId(1, 0, 0, 0, 1);
    m.effect = FindEffectByShortName(effect);
    m.textureCount = 1;
    m.textures[0] = g_ManagedTextures.Load(texture, TextureLoadPlain);
    shape.source.materials.push_back(m);
    CMesh mesh;
    mesh.path = path;
    if (Failed(mesh.Build(std::move(shape.source)))) throw std::runtime_error("cannot build a demo mesh");
    plat::BinaryWriter w;
    mesh.Serialize(w);
    return w.Buffer();
}

std::vector<uint8_t> ModelFileBytes(const std::wstring& mesh, float distance, int32_t collision, float radius,
                                    float leafWidth = 0.0f, float leafHeight = 0.0f,
                                    const std::wstring& leafTexture = L"") {
    CObjModel m;
    m.leafValue1 = leafWidth;
    m.leafValue2 = leafHeight;
    m.leafTexture = leafTexture;
    m.lodMeshNames[0] = mesh;
    m.lodDistances[0] = distance;
    m.collisionKind = collision;
    m.cylinderRadius = radius;
    m.secondColor = m.thirdColor = 0xFFFFFFFFu;
    plat::BinaryWriter w;
    m.Serialize(w);
    return w.Buffer();
}

struct SPlaced {
    const wchar_t* model; // below "1ObjectsOnScene\"
    SVec3 position;
    float yaw, size;
};

// "00.Trees.bin" as the game's writer frames it: version 5, its version string, the count, then per
// object its type, model path, placement, size and object record.
std::vector<uint8_t> TreesFile(const std::vector<SPlaced>& objects) {
    plat::BinaryWriter w;
    w.I32(5);
    w.String(L"VERSION 5");
    w.I32(static_cast<int32_t>(objects.size()));
    int32_t id = 1000;
    for (const SPlaced& p : objects) {
        CGameObj o;
        o.name = std::wstring(L"..\\data\\1ObjectsOnScene\\") + p.model;
        o.kind = kObjStatic;
        o.size = p.size;
        o.objectId = id++;
        // The record keeps the water mark that a model below a "voda" folder gives its object.
        o.water = std::wstring_view(p.model).starts_with(L"voda\\") ? 1 : 0;
        o.SetPosition(p.position.x, p.position.y, p.position.z);
        o.SetRotation(0, p.yaw, 0);
        w.I32(kObjStatic);
        w.String(std::wstring(L"1ObjectsOnScene\\") + p.model);
        o.transform.Serialize(w);
        w.F32(o.size);
        o.Serialize(w);
    }
    return w.Buffer();
}

std::vector<uint8_t> EmptyList(int32_t version) {
    plat::BinaryWriter w;
    w.I32(version);
    w.I32(0);
    return w.Buffer();
}

uint32_t ObjectTexel(uint32_t x, uint32_t y) {
    // Top half: timber and plaster; bottom half: bark and leaves.
    if (y < 128) return ((x / 32 + y / 16) % 2) ? WorldArgb(190, 170, 130) : WorldArgb(120, 80, 50);
    return (x % 16 < 3) ? WorldArgb(60, 40, 25) : WorldArgb(50, 110 + int(y % 40), 45);
}

uint32_t SkyTexel(uint32_t, uint32_t y) {
    const int t = int(y);
    return WorldArgb(90 + t * 120 / 256, 140 + t * 90 / 256, 230);
}

// The ground's colour maps. The terrain effect draws a layer's colour map in its first stage, which
// takes the detail coordinates (one repeat every 4 units), so each map is a tile: the four layers (one a
// quadrant of the scene) get the same grass, so no border between quadrants shows as a seam of colours
// across the town and its hills.
uint32_t GroundTexel(uint32_t x, uint32_t y) {
    return WorldArgb(70 + int((x ^ y) % 8), 120, 50);
}

// A terrain of `size` units, n x n sectors of 17 vertices: flat within `flat` units of the origin, gentle
// hills outside; written through the terrain's own writer with its colour maps beside it.
void WriteTerrain(const stdfs::path& root, const std::string& scene, float size, int32_t n, float flat) {
    g_CurrentSceneName = std::wstring(scene.begin(), scene.end());
    CTerrain t;
    if (Failed(t.Create(size, size, n, 17, 0.0f, nullptr, 5)))
        throw std::runtime_error("cannot build a terrain");
    for (STerrainSector& s : t.sectors)
        for (SVec3& p : s.positions) {
            const float r = std::sqrt(p.x * p.x + p.z * p.z);
            p.y = r <= flat
                      ? 0.0f
                      : (r - flat) * 0.08f * (1.0f + 0.5f * std::sin(p.x * 0.15f) * std::cos(p.z * 0.12f));
        }
    t.RestoreHeights();
    t.ComputeBounds();
    t.ComputeNormals();
    t.SetDetailTexCoords(0, 4.0f, 4.0f);
    t.SetColorMapTexCoords(1, size / 2.0f, size / 2.0f);
    const std::string folder = "1Scenes\\" + scene + "\\";
    for (int k = 0; k < 4; ++k) {
        const std::string name = "Teren" + std::to_string(k + 1) + "L.tga";
        WriteTga(root, folder + name, 256, GroundTexel);
        t.layers[static_cast<size_t>(k)].SetTexture(1, std::wstring(name.begin(), name.end()));
    }
    if (t.Save(DemoNativePath(root, folder + "00.Terrain.bin")) != 1)
        throw std::runtime_error("cannot write a terrain");
    g_CurrentSceneName.clear();
}

} // namespace

void WriteWorldData(const stdfs::path& root) {
    // The mesh writer and the texture names go through the engine's device.
    plat::gfx::RecordingDevice device;
    plat::gfx::Device* previous = g_pDevice;
    g_pDevice = &device;

    const std::wstring objects = L"..\\data\\1ObjectsOnScene\\";
    WriteTga(root, "1ObjectsOnScene\\demo\\demo_objects.tga", 256, ObjectTexel);
    WriteTga(root, "1ObjectsOnScene\\oblohy\\sky003.tga", 256, SkyTexel);

    SShape house;
    house.Box({-4, 0, -4}, {4, 4, 4}, 0.0f, 0.5f);
    house.Box({-4.5f, 4, -4.5f}, {4.5f, 6, 4.5f}, 0.0f, 0.25f);
    DemoWriteFile(root, "1ObjectsOnScene\\demo\\house.mesh",
                  MeshBytes(house, L"Domi_1t", L"demo_objects.tga", objects + L"demo\\house.mesh"));
    DemoWriteFile(root, "1ObjectsOnScene\\demo\\house.obj_model", ModelFileBytes(L"house", 400.0f, 2, 0.0f));

    SShape tree;
    tree.Box({-0.3f, 0, -0.3f}, {0.3f, 2.5f, 0.3f}, 0.5f, 1.0f);
    tree.Box({-1.8f, 2.5f, -1.8f}, {1.8f, 6, 1.8f}, 0.75f, 1.0f);
    DemoWriteFile(root, "1ObjectsOnScene\\demo\\tree.mesh",
                  MeshBytes(tree, L"Stromi_1t", L"demo_objects.tga", objects + L"demo\\tree.mesh"));
    DemoWriteFile(root, "1ObjectsOnScene\\demo\\tree.obj_model",
                  ModelFileBytes(L"tree", 400.0f, 1, 0.06f, 0.25f, 0.3f, L"demo_leaf.tga"));

    SShape well;
    well.Box({-1, 0, -1}, {1, 1, 1}, 0.25f, 0.5f);
    DemoWriteFile(root, "1ObjectsOnScene\\demo\\well.mesh",
                  MeshBytes(well, L"Domi_1t", L"demo_objects.tga", objects + L"demo\\well.mesh"));
    DemoWriteFile(root, "1ObjectsOnScene\\demo\\well.obj_model", ModelFileBytes(L"well", 400.0f, 1, 1.0f));

    SShape sky;
    sky.Dome(500.0f, 8, 24);
    DemoWriteFile(root, "1ObjectsOnScene\\oblohy\\sky003.mesh",
                  MeshBytes(sky, L"Obloha", L"sky003.tga", objects + L"oblohy\\sky003.mesh"));
    DemoWriteFile(root, "1ObjectsOnScene\\oblohy\\sky003.obj_model",
                  ModelFileBytes(L"sky003", 10000.0f, 0, 0.0f));

    DemoWriteFile(root, "1Scenes\\ludia05 town\\00.Trees.bin",
                  TreesFile({{L"demo\\house", {12, 0, -8}, 0.0f, 6.0f},
                             {L"demo\\tree", {-14, 0, 6}, 0.0f, 6.0f},
                             {L"demo\\tree", {8, 0, 14}, 0.0f, 5.0f},
                             {L"demo\\well", {-6, 0, -6}, 0.0f, 1.0f},
                             {L"voda\\pond", {kDemoPondX, kDemoPondHeight, kDemoPondZ}, 0.0f, 1.0f}}));
    DemoWriteFile(root, "1Scenes\\battle01 forest\\00.Trees.bin",
                  TreesFile({{L"demo\\tree", {18, 0, 4}, 0.0f, 6.0f},
                             {L"demo\\tree", {-17, 0, -6}, 0.0f, 5.5f},
                             {L"demo\\tree", {4, 0, -19}, 0.0f, 6.5f},
                             {L"demo\\tree", {-6, 0, 20}, 0.0f, 6.0f}}));
    WriteTerrain(root, "ludia05 town", 128.0f, 4, 30.0f);
    WriteTerrain(root, "battle01 forest", 64.0f, 2, 15.0f);
    // The tannery: a second town on the world map.
    DemoWriteFile(
        root, "1Scenes\\ludia07 garbiar\\00.Trees.bin",
        TreesFile({{L"demo\\house", {-10, 0, 6}, 0.0f, 6.0f}, {L"demo\\tree", {14, 0, -10}, 0.0f, 6.0f}}));
    WriteTerrain(root, "ludia07 garbiar", 128.0f, 4, 30.0f);
    for (const char* scene : {"ludia05 town", "battle01 forest", "ludia07 garbiar"})
        DemoWriteFile(root, std::string("1Scenes\\") + scene + "\\00.Emitters.bin", EmptyList(2));
    // The town's and the tannery's lying items come with the item models (DemoItems.cpp).
    DemoWriteFile(root, "1Scenes\\battle01 forest\\00.Items.bin", EmptyList(1));

    g_ManagedTextures.Clear();
    g_pDevice = previous;
}
