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

// The map picture's side in pixels, which are design units on the map. The map scrolls from 16 down to
// -1250 across and -1340 down, so the frame's window (16, 16)-(758, 682) reaches picture points up to
// (2008, 2022): a picture of 2048 covers every scroll, and is a power of two.
constexpr int kMapPictureSize = 2048;

// Whether a map point lies within a circle whose edge wobbles by `wobble` units around `radius`.
bool InBlob(double x, double y, double cx, double cy, double radius, double wobble) {
    const double a = std::atan2(y - cy, x - cx);
    return std::hypot(x - cx, y - cy) < radius + wobble * std::sin(a * 5.0) * std::cos(a * 3.0 + 1.0);
}

// Parchment with a river winding from the north to a bay in the south-east, forests, hills, mountains in
// the north-east and a lake; the edges are darkened like old paper. The town (300, 330) lies between the
// western forest and the river, the tannery (560, 470) on the river's bank.
MapCanvas PaintMapPicture() {
    const int size = kMapPictureSize;
    MapCanvas c(static_cast<uint32_t>(size), static_cast<uint32_t>(size));
    const uint32_t river = MapArgb(90, 120, 170), forest = MapArgb(70, 110, 60),
                   hillLine = MapArgb(140, 110, 80);
    const uint32_t ridge = MapArgb(95, 70, 50), shore = MapArgb(110, 85, 55);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double grain = std::sin(x * 0.05) * std::cos(y * 0.043) * 10.0 + ((x * 7 + y * 13) % 9);
            // Old paper: darker within 48 units of the picture's edges.
            const int edge = std::min({x, y, size - 1 - x, size - 1 - y});
            const double paper = edge < 48 ? 0.75 + 0.25 * edge / 48.0 : 1.0;
            int r = int((205 + grain) * paper), g = int((185 + grain) * paper),
                b = int((140 + grain * 0.5) * paper);
            uint32_t colour = MapArgb(r, g, b);
            // The bay in the south-east, with wave strokes and a dark shore line.
            const double bayDistance = std::hypot(x - 2048.0, y - 2048.0);
            const double bayEdge = 700.0 + 30.0 * std::sin(std::atan2(y - 2048.0, x - 2048.0) * 7.0);
            // The river winds down from the north and bends east towards the bay.
            const double riverX = 620.0 + 90.0 * std::sin(y * 0.012) + std::max(0.0, y - 1000.0) * 0.9;
            // Mountains: a peak every 70 x 60 units, drawn as its two slopes, the east slope hatched.
            const int cellX = x / 70, cellY = y / 60;
            const double apexX = cellX * 70 + 35 + 10 * std::sin(cellY * 2.1), apexY = cellY * 60 + 10;
            const double dx = x - apexX, dy = y - apexY;
            const bool inRange = InBlob(apexX, apexY, 1500.0, 380.0, 330.0, 40.0);
            if (bayDistance < bayEdge) {
                const bool wave =
                    (y + int(6.0 * std::sin(x * 0.05))) % 26 < 2 && bayDistance < bayEdge - 14.0;
                colour = bayDistance > bayEdge - 5.0 ? shore : wave ? MapArgb(140, 165, 200) : river;
            } else if (std::abs(x - riverX) < (y < 1000 ? 9.0 : 9.0 + (y - 1000) * 0.006)) {
                colour = river;
            } else if (InBlob(x, y, 1150.0, 1550.0, 95.0, 12.0)) {
                colour = river; // the lake
            } else if (inRange && dy >= 0.0 && dy <= 45.0 && std::abs(std::abs(dx) - dy * 0.75) < 1.6) {
                colour = ridge;
            } else if (inRange && dy >= 0.0 && dy <= 45.0 && dx > 0.0 && dx < dy * 0.75 && (x + y) % 5 == 0) {
                colour = ridge;
            } else if ((std::hypot(x - 160.0, y - 520.0) < 110.0 ||
                        InBlob(x, y, 380.0, 1450.0, 210.0, 25.0) ||
                        InBlob(x, y, 1250.0, 1080.0, 140.0, 18.0)) &&
                       (x + y) % 11 < 6) {
                colour = forest;
            } else {
                // Hills: rings of contour lines.
                struct Hill {
                    double x, y, radius;
                };
                for (const Hill& h : {Hill{420.0, 150.0, 120.0}, Hill{1050.0, 700.0, 100.0},
                                      Hill{720.0, 1280.0, 120.0}, Hill{1650.0, 1150.0, 90.0}}) {
                    const double d = std::hypot(x - h.x, y - h.y);
                    if (d < h.radius && std::fmod(d, 28.0) < 3.0) colour = hillLine;
                }
            }
            c.Set(x, y, colour);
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
