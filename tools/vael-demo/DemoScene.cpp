#include "DemoScene.h"
#include "WorldData.h"

#include "engine/core/ImageFiles.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

std::wstring SceneDemoNative(const stdfs::path& root, const std::string& dataPath) {
    std::string p = dataPath;
    std::replace(p.begin(), p.end(), '\\', '/');
    std::error_code ec;
    stdfs::create_directories((root / p).parent_path(), ec);
    return plat::fs::FromNative((root / p).string());
}

void SceneDemoWrite(const stdfs::path& root, const std::string& dataPath, const std::vector<uint8_t>& bytes) {
    if (bytes.empty() ||
        !plat::fs::WriteFileAtomic(SceneDemoNative(root, dataPath), bytes.data(), bytes.size()))
        throw std::runtime_error("cannot write " + dataPath);
}

uint32_t SceneDemoArgb(double r, double g, double b) {
    const auto c = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
    return 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
}

// The picture a scene entry shows while it loads when its settings name none: a forest edge under a
// pale morning sky.
plat::image::Level ForestLoadingPicture() {
    auto level = plat::image::Level::MakeArgb(1024, 768);
    for (uint32_t y = 0; y < 768; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            const double treeLine = 430 + 70 * std::abs(std::sin(x / 23.0)) + 20 * std::sin(x / 97.0);
            const double t = double(y) / 768.0;
            uint32_t c;
            if (y > 600)
                c = SceneDemoArgb(46 + 20 * std::sin(x / 13.0), 70 + 30 * t, 32);
            else if (y > treeLine)
                c = SceneDemoArgb(18 + 10 * t, 50 + 40 * t, 26);
            else
                c = SceneDemoArgb(150 + 80 * t, 180 + 50 * t, 210 + 30 * t);
            level.SetArgb(x, y, c);
        }
    return level;
}

// The compass texture: the arrow's tip half red, its tail half white (u runs along the arrow).
uint32_t CompassTexel(uint32_t x, uint32_t) {
    return x >= 32 ? SceneDemoArgb(200, 40, 30) : SceneDemoArgb(235, 235, 225);
}

// A flat arrow in the ground plane, pointing along +z, one unit long, seen from above and below.
std::vector<uint8_t> CompassMeshBytes(const std::wstring& path) {
    SMeshSource s;
    s.texSets.resize(1);
    const SVec3 points[7] = {{0, 0, 0.5f},     {-0.25f, 0, 0.1f}, {-0.1f, 0, 0.1f}, {-0.1f, 0, -0.5f},
                             {0.1f, 0, -0.5f}, {0.1f, 0, 0.1f},   {0.25f, 0, 0.1f}};
    for (const SVec3& p : points) {
        s.positions.push_back(p);
        s.texSets[0].push_back({p.z + 0.5f, p.x + 0.5f});
    }
    // Clockwise from above: the head, then the shaft as two triangles.
    const uint16_t top[] = {0, 6, 1, 2, 5, 3, 5, 4, 3};
    for (uint16_t i : top)
        s.indices.push_back(i);
    for (size_t i = 0; i < std::size(top); i += 3)
        for (uint16_t k : {top[i], top[i + 2], top[i + 1]})
            s.indices.push_back(k);
    return DemoTexturedMeshBytes(std::move(s), path, L"Kompas", L"compass.jpg", "compass");
}

// The effects' cylinder primitive, a unit-radius disc one unit high around the origin: the click marker
// (effect template 205) flattens it on the ground. Its texture is the marker's magenta.
std::vector<uint8_t> CylinderMeshBytes(const std::wstring& path) {
    constexpr int kSides = 24;
    SMeshSource s;
    s.texSets.resize(1);
    for (int i = 0; i <= kSides; ++i) {
        const float a = 6.2831853f * float(i) / float(kSides);
        for (float y : {-0.5f, 0.5f}) {
            s.positions.push_back({std::cos(a), y, std::sin(a)});
            s.texSets[0].push_back({float(i) / float(kSides), y + 0.5f});
        }
    }
    const auto centre = [&s](float y) {
        s.positions.push_back({0.0f, y, 0.0f});
        s.texSets[0].push_back({0.5f, 0.5f});
        return uint16_t(s.positions.size() - 1);
    };
    const uint16_t bottom = centre(-0.5f), top = centre(0.5f);
    for (uint16_t i = 0; i < kSides; ++i) {
        const uint16_t a = uint16_t(2 * i), b = uint16_t(2 * i + 2);
        for (uint16_t k : {a, uint16_t(a + 1), b, b, uint16_t(a + 1), uint16_t(b + 1), top, uint16_t(b + 1),
                           uint16_t(a + 1), bottom, a, b})
            s.indices.push_back(k);
    }
    return DemoTexturedMeshBytes(std::move(s), path, L"Kompas", L"cylinder.jpg", "cylinder");
}

} // namespace

void WriteDemoSceneExtras(const stdfs::path& root) {
    SceneDemoWrite(root, "textures\\Obrazovky\\Loading Les.jpg",
                   plat::image::EncodeJpeg(ForestLoadingPicture(), 90));

    // The mesh writer and the texture names go through the engine's device.
    plat::gfx::RecordingDevice device;
    plat::gfx::Device* previous = g_pDevice;
    g_pDevice = &device;
    // A JPEG, not a TGA: a material whose texture is a ".tga" counts as blended, and the HUD draws the
    // compass in the opaque pass only.
    auto compass = plat::image::Level::MakeArgb(64, 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            compass.SetArgb(x, y, CompassTexel(x, y));
    SceneDemoWrite(root, "1ObjectsOnScene\\compass.jpg", plat::image::EncodeJpeg(compass, 95));
    SceneDemoWrite(root, "1ObjectsOnScene\\Kompas.mesh",
                   CompassMeshBytes(L"..\\data\\1ObjectsOnScene\\Kompas.mesh"));
    // A JPEG: the effects draw a primitive in the opaque pass, which leaves out materials with a TGA
    // (alpha) texture.
    auto magenta = plat::image::Level::MakeArgb(16, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            magenta.SetArgb(x, y, SceneDemoArgb(255, 48, 255));
    SceneDemoWrite(root, "1ObjectsOnScene\\cylinder.jpg", plat::image::EncodeJpeg(magenta, 95));
    SceneDemoWrite(root, "1ObjectsOnScene\\cylinder.mesh",
                   CylinderMeshBytes(L"..\\data\\1ObjectsOnScene\\cylinder.mesh"));
    g_ManagedTextures.Clear();
    g_pDevice = previous;
}
