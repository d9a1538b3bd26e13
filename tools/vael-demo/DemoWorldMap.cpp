#include "DemoWorldMap.h"

#include "engine/core/ImageFiles.h"
#include "game/story/TriggerList.h"
#include "game/ui/UI_GlobalMap.h"
#include "platform/Fs.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// The road from the town's south gate to the tannery's north gate.
constexpr int32_t kTownGateTrigger = 101;
constexpr int32_t kTanneryGateTrigger = 201;

const wchar_t* const kOpenMapScript = L"func Event(id, a, b, c)\r\n"
                                      L"{\r\n"
                                      L"    EnterGlobalMap();\r\n"
                                      L"}\r\n";

struct MapCanvas {
    uint32_t width, height;
    std::vector<uint32_t> pixels;
    MapCanvas(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h, 0) {}
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && uint32_t(x) < width && uint32_t(y) < height)
            pixels[size_t(y) * width + x] = c;
    }
    void Box(int l, int t, int r, int b, uint32_t fill, uint32_t border) {
        for (int y = t; y <= b; ++y)
            for (int x = l; x <= r; ++x)
                Set(x, y, (x - l < 2 || r - x < 2 || y - t < 2 || b - y < 2) ? border : fill);
    }
};

uint32_t MapArgb(int r, int g, int b, int a = 255) {
    auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

void SaveMapPicture(const stdfs::path& root, const std::string& name, const MapCanvas& c) {
    const stdfs::path path = root / "textures" / "Obrazovky" / name;
    std::error_code ec;
    stdfs::create_directories(path.parent_path(), ec);
    const std::vector<uint8_t> bytes = CTgaImage::Encode(c.pixels.data(), c.width, c.height);
    if (!plat::fs::WriteFileAtomic(plat::fs::FromNative(path.string()), bytes.data(), bytes.size()))
        throw std::runtime_error("cannot write " + path.string());
}

// Parchment with a river, a forest and hills.
MapCanvas PaintMapPicture() {
    MapCanvas c(1024, 1024);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            const double grain = std::sin(x * 0.05) * std::cos(y * 0.043) * 10.0 + ((x * 7 + y * 13) % 9);
            int r = 205 + int(grain), g = 185 + int(grain), b = 140 + int(grain * 0.5);
            // The river winds down from the north.
            const double river = 620.0 + 90.0 * std::sin(y * 0.012);
            if (std::abs(x - river) < 9.0) r = 90, g = 120, b = 170;
            // A forest west of the town.
            if (std::hypot(x - 160.0, y - 520.0) < 110.0 && (x + y) % 11 < 6) r = 70, g = 110, b = 60;
            // Hills to the north.
            const double hill = std::fmod(std::hypot(x - 420.0, y - 150.0), 28.0);
            if (std::hypot(x - 420.0, y - 150.0) < 120.0 && hill < 3.0) r = 140, g = 110, b = 80;
            c.Set(x, y, MapArgb(r, g, b));
        }
    return c;
}

// The frame: dark wood round a clear window over the map, a side panel for the location's name and the
// looks of the buttons below the frame.
MapCanvas PaintMapFrame() {
    MapCanvas c(1024, 1024);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            const bool window = x >= 16 && x < 758 && y >= 16 && y < 682;
            const bool rim = !window && x >= 12 && x < 762 && y >= 12 && y < 686;
            const int wood = 60 + int(12 * std::sin(y * 0.3 + x * 0.02));
            c.Set(x, y, window ? 0u : rim ? MapArgb(200, 170, 90) : MapArgb(wood, wood * 2 / 3, wood / 3));
        }
    c.Box(780, 180, 1005, 260, MapArgb(40, 30, 20), MapArgb(200, 170, 90)); // the name panel
    c.Box(992, 0, 1023, 31, MapArgb(120, 30, 20), MapArgb(230, 200, 120));  // the close corner
    c.Box(0, 780, 179, 815, MapArgb(90, 60, 30), MapArgb(200, 170, 90));
    c.Box(0, 820, 179, 855, MapArgb(130, 90, 45), MapArgb(255, 230, 160));
    c.Box(0, 860, 179, 895, MapArgb(60, 40, 20), MapArgb(255, 255, 255));
    for (int i = 0; i < 3; ++i) {
        c.Box(200 + 14 * i, 780, 211 + 14 * i, 791, MapArgb(90 + 30 * i, 70, 40), MapArgb(200, 170, 90));
        c.Box(200 + 14 * i, 794, 211 + 14 * i, 805, MapArgb(90 + 30 * i, 70, 40), MapArgb(200, 170, 90));
    }
    c.Box(250, 780, 259, 795, MapArgb(160, 130, 70), MapArgb(220, 200, 140));
    return c;
}

SMapLocation DemoLocation(const wchar_t* name, const wchar_t* scene, float x, float y, int32_t node) {
    SMapLocation l;
    l.name = name;
    l.scene = scene;
    l.x = x;
    l.y = y;
    l.node = node;
    l.shown = 1;
    l.kind = 0;
    return l;
}

} // namespace

void WriteDemoWorldMap(const stdfs::path& root) {
    CUI_GlobalMap map;
    map.locations = {DemoLocation(L"Ludia", L"ludia05 town", 300.0f, 330.0f, 0),
                     DemoLocation(L"Tannery", L"ludia07 garbiar", 560.0f, 470.0f, 1)};
    SMapPath road;
    road.from = 0;
    road.to = 1;
    road.points = {{300, 330, 0}, {380, 360, 0}, {470, 440, 0}, {560, 470, 0}};
    road.fights = false;
    road.triggerA = kTownGateTrigger;
    road.triggerB = kTanneryGateTrigger;
    map.paths = {road};
    const stdfs::path folder = root / "1Scenes";
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (!map.SavePoints(plat::fs::FromNative((folder / "GlobalPoints.pts").string())))
        throw std::runtime_error("cannot write 1Scenes/GlobalPoints.pts");
    SaveMapPicture(root, "_TheMap.tga", PaintMapPicture());
    SaveMapPicture(root, "ui_globalmap.tga", PaintMapFrame());
}

void AddDemoWorldMapTriggers(CTriggerList& list) {
    list.AddCircle(L"ludia05 town", L"south gate", kTownGateTrigger, 1, 0.0f, 0.0f, -56.0f, 6.0f,
                   kOpenMapScript);
    list.AddCircle(L"ludia07 garbiar", L"north gate", kTanneryGateTrigger, 1, 0.0f, 0.0f, 50.0f, 6.0f,
                   kOpenMapScript);
}
