#include "UiPictures.h"

#include "engine/core/ImageFiles.h"
#include "platform/Fs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

struct UiCanvas {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    UiCanvas(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h, 0) {}
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && uint32_t(x) < width && uint32_t(y) < height)
            pixels[size_t(y) * width + x] = c;
    }
};

uint32_t UiArgb(int r, int g, int b, int a = 255) {
    auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

uint32_t UiMix(uint32_t x, uint32_t y, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto ch = [&](int shift) {
        const double a = (x >> shift) & 0xFF, b = (y >> shift) & 0xFF;
        return static_cast<uint32_t>(std::lround(a + (b - a) * t)) << shift;
    };
    return ch(24) | ch(16) | ch(8) | ch(0);
}

// A colour of its own for each index, spread round the hue circle.
uint32_t UiHue(int index, double value = 0.62) {
    const double h = std::fmod(index * 0.381966, 1.0) * 6.0;
    const int sector = static_cast<int>(h);
    const double f = h - sector, v = value, p = v * 0.35, q = v * (1 - 0.65 * f), t = v * (0.35 + 0.65 * f);
    double r = 0, g = 0, b = 0;
    switch (sector % 6) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
    return UiArgb(int(r * 255), int(g * 255), int(b * 255));
}

// Edges inclusive, as the layouts give them.
void FillBox(UiCanvas& c, int l, int t, int r, int b, uint32_t fill, uint32_t border, int borderWidth) {
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x) {
            const bool edge =
                x - l < borderWidth || r - x < borderWidth || y - t < borderWidth || b - y < borderWidth;
            // A soft top-to-bottom shade gives the face some depth.
            const double shade = b > t ? double(y - t) / (b - t) : 0.0;
            c.Set(x, y, edge ? border : UiMix(fill, UiArgb(0, 0, 0), 0.25 * shade));
        }
}

void SaveCanvas(const stdfs::path& archived, const std::string& name, const UiCanvas& c) {
    const stdfs::path path = archived / "textures" / "Obrazovky" / name;
    std::error_code ec;
    stdfs::create_directories(path.parent_path(), ec);
    const std::vector<uint8_t> bytes = CTgaImage::Encode(c.pixels.data(), c.width, c.height);
    if (!plat::fs::WriteFileAtomic(plat::fs::FromNative(path.string()), bytes.data(), bytes.size()))
        throw std::runtime_error("cannot write " + path.string());
}

// ---- layouts --------------------------------------------------------------------------------------

struct UiRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct UiButton {
    std::string name;
    std::array<std::string, 3> looks;
};
struct UiLayout {
    std::string file;
    std::vector<std::string> pictures; // Graphics1, Graphics2
    uint32_t width = 0, height = 0;
    std::vector<UiButton> buttons;
    std::map<std::string, UiRect> rects; // by lower-case name
};

std::string UiLower(std::string s) {
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::vector<std::string> UiFields(const std::string& value) {
    std::vector<std::string> out;
    std::stringstream in(value);
    std::string field;
    while (std::getline(in, field, ',')) {
        const size_t a = field.find_first_not_of(" \t"), b = field.find_last_not_of(" \t");
        out.push_back(a == std::string::npos ? std::string() : field.substr(a, b - a + 1));
    }
    return out;
}

UiLayout ReadUiLayout(const stdfs::path& file) {
    UiLayout layout;
    layout.file = file.filename().string();
    std::ifstream in(file);
    std::string line;
    auto bad = [&](const std::string& why) { return std::runtime_error(layout.file + ": " + why); };
    while (std::getline(in, line)) {
        const size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) line.resize(comment);
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = UiFields(line.substr(0, eq)).at(0);
        const std::vector<std::string> f = UiFields(line.substr(eq + 1));
        key = UiLower(key);
        auto num = [&](size_t i) {
            if (i >= f.size()) throw bad("too few fields for " + key);
            return static_cast<int>(std::lround(std::stod(f[i])));
        };
        if (key == "graphics1" || key == "graphics2") {
            layout.pictures.push_back(f.at(0));
        } else if (key == "sizeoforiginalimage") {
            layout.width = static_cast<uint32_t>(num(0));
            layout.height = static_cast<uint32_t>(num(1));
        } else if (key == "button") {
            if (f.size() < 6) throw bad("a button needs six fields");
            layout.buttons.push_back({f[0], {UiLower(f[3]), UiLower(f[4]), UiLower(f[5])}});
        } else if (key == "gfxrectangle") {
            layout.rects[UiLower(f.at(0))] = {num(1), num(2), num(3), num(4)};
        } else if (key == "gfxrectangle2") {
            layout.rects[UiLower(f.at(0))] = {num(3), num(4), num(5), num(6)};
        }
    }
    return layout;
}

// A screen atlas: every button in a colour of its own, its hover look lighter and its pressed look
// darker with a heavier border; a picture whose three looks are one rectangle is a plain panel.
// `highlighted` paints the second picture of a screen, whose idle looks already glow.
UiCanvas PaintAtlas(const UiLayout& layout, bool highlighted) {
    if (layout.width == 0 || layout.height == 0)
        throw std::runtime_error(layout.file + ": no SizeOfOriginalImage");
    UiCanvas c(layout.width, layout.height);
    std::set<std::string> painted;
    int index = 0;
    for (const UiButton& b : layout.buttons) {
        const uint32_t base = UiHue(index++);
        const bool panel = b.looks[0] == b.looks[1] && b.looks[1] == b.looks[2];
        for (int look = 0; look < 3; ++look) {
            const std::string& name = b.looks[static_cast<size_t>(look)];
            const auto it = layout.rects.find(name);
            if (it == layout.rects.end() || !painted.insert(name).second) continue;
            const UiRect& r = it->second;
            uint32_t fill = base, border = UiMix(base, UiArgb(255, 255, 255), 0.5);
            int borderWidth = 2;
            if (panel) {
                fill = UiMix(base, UiArgb(20, 20, 30), 0.7);
                border = UiMix(base, UiArgb(230, 210, 150), 0.6);
                borderWidth = 4;
            } else if (look == 1 || highlighted) {
                fill = UiMix(base, UiArgb(255, 255, 255), 0.4);
                border = UiArgb(255, 240, 180);
            } else if (look == 2) {
                fill = UiMix(base, UiArgb(0, 0, 0), 0.45);
                border = UiArgb(255, 255, 255);
                borderWidth = 4;
            }
            FillBox(c, r.left, r.top, r.right, r.bottom, fill, border, borderWidth);
        }
    }
    return c;
}

// ---- fixed-grid sheets ------------------------------------------------------------------------------

// The bar sheets: frames are dark troughs, fills bright gradients whose two ends are marked so that a
// squeezed fill still shows both.
void PaintBarSheet(UiCanvas& c, const std::vector<UiRect>& frames, const std::vector<UiRect>& fills) {
    int n = 0;
    for (const UiRect& r : frames)
        FillBox(c, r.left, r.top, r.right, r.bottom, UiArgb(30, 26, 22), UiArgb(150, 120, 70), 2);
    for (const UiRect& r : fills) {
        const uint32_t colour = UiHue(n++, 0.9);
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) {
                const bool end = x - r.left < 2 || r.right - x < 2;
                const double t = r.bottom > r.top ? double(y - r.top) / (r.bottom - r.top) : 0;
                c.Set(x, y, end ? UiArgb(255, 255, 255) : UiMix(colour, UiArgb(0, 0, 0), 0.5 * t));
            }
    }
}

UiCanvas NormalBars() {
    UiCanvas c(256, 128);
    PaintBarSheet(c, {{2, 1, 239, 30}, {4, 31, 158, 69}, {5, 70, 96, 108}},
                  {{7, 110, 228, 125},
                   {98, 72, 237, 81},
                   {98, 84, 237, 93},
                   {98, 97, 237, 106},
                   {161, 33, 240, 42},
                   {161, 46, 240, 55},
                   {161, 58, 240, 67}});
    return c;
}

UiCanvas BattleBars() {
    UiCanvas c(256, 128);
    PaintBarSheet(c, {{1, 1, 187, 20}, {1, 22, 120, 41}},
                  {{1, 43, 183, 58}, {1, 60, 116, 75}, {123, 23, 238, 38}, {1, 77, 116, 92}});
    return c;
}

// Fifty portraits: a head and shoulders in a colour of their own; 31, the dead hero, is grey and crossed.
UiCanvas Portraits() {
    UiCanvas c(1024, 1024);
    const int firstColumns[8] = {2, 3, 4, 4, 98, 98, 99, 99};
    const int columns[8] = {199, 303, 404, 508, 611, 712, 813, 912};
    const int lastRow[10] = {4, 99, 199, 303, 404, 508, 611, 712, 813, 912};
    const int bottoms[2][4] = {{121, 243, 367, 490}, {121, 243, 368, 490}};
    for (int n = 0; n < 50; ++n) {
        int left = 0, bottom = 0;
        if (n < 8) {
            left = firstColumns[n];
            bottom = bottoms[n < 4 ? 0 : 1][n % 4];
        } else if (n < 40) {
            left = columns[(n - 8) / 4];
            bottom = bottoms[1][n % 4];
        } else {
            left = lastRow[n - 40];
            bottom = 616;
        }
        const int top = bottom - 119, right = left + 90;
        const bool dead = n == 31;
        const uint32_t field = dead ? UiArgb(60, 60, 60) : UiMix(UiHue(n), UiArgb(0, 0, 0), 0.5);
        const uint32_t skin =
            dead ? UiArgb(150, 150, 150) : UiMix(UiHue(n + 7, 0.9), UiArgb(230, 190, 150), 0.6);
        FillBox(c, left, top, right, bottom, field, UiArgb(200, 170, 110), 2);
        const int cx = left + 45, cy = top + 45;
        for (int y = top + 2; y < bottom - 1; ++y)
            for (int x = left + 2; x < right - 1; ++x) {
                const double head = std::hypot(x - cx, (y - cy) * 0.85);
                const double body = std::hypot((x - cx) * 0.7, y - (bottom + 10));
                if (head < 24 || body < 46) c.Set(x, y, skin);
                if (dead && (std::abs((x - left) - (y - top) * 90 / 119) < 3 ||
                             std::abs((right - x) - (y - top) * 90 / 119) < 3))
                    c.Set(x, y, UiArgb(200, 30, 30));
            }
    }
    return c;
}

// Status icons: a disc in each 64 x 64 cell, its colour and mark by the cell.
UiCanvas StatusIcons() {
    UiCanvas c(512, 512);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            const int l = col * 64, t = row * 64;
            const uint32_t colour = UiHue(row * 8 + col, 0.9);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const double r = std::hypot(x - 31.5, y - 31.5);
                    uint32_t p = 0;
                    if (r < 28) p = UiMix(colour, UiArgb(0, 0, 0), r / 60);
                    if (r >= 28 && r < 31) p = UiArgb(240, 230, 200);
                    // A bar whose angle tells the cells apart.
                    const double a = (row * 8 + col) * 0.37;
                    if (r < 22 && std::abs((x - 31.5) * std::sin(a) - (y - 31.5) * std::cos(a)) < 3)
                        p = UiArgb(255, 255, 255);
                    c.Set(l + x, t + y, p);
                }
        }
    return c;
}

// Digits as seven segments in 8 x 15 cells at (11g, 16): one to nine, zero, then the point.
UiCanvas DigitSheet() {
    UiCanvas c(128, 32);
    // Segments a (top), b (top right), c (bottom right), d (bottom), e (bottom left), f (top left), g
    // (middle).
    static const char* const kSegments[10] = {"abcdef", "bc",     "abged", "abgcd",   "fgbc",
                                              "afgcd",  "afgedc", "abc",   "abcdefg", "abcdfg"};
    const uint32_t ink = UiArgb(255, 240, 200);
    auto segment = [&](int left, char s) {
        const int top = 16;
        auto h = [&](int y) {
            for (int x = left + 1; x <= left + 6; ++x)
                c.Set(x, top + y, ink);
        };
        auto v = [&](int x, int y0, int y1) {
            for (int y = y0; y <= y1; ++y)
                c.Set(left + x, top + y, ink);
        };
        switch (s) {
        case 'a':
            h(0);
            break;
        case 'b':
            v(7, 0, 7);
            break;
        case 'c':
            v(7, 7, 14);
            break;
        case 'd':
            h(14);
            break;
        case 'e':
            v(0, 7, 14);
            break;
        case 'f':
            v(0, 0, 7);
            break;
        default:
            h(7);
            break;
        }
    };
    for (int g = 0; g < 10; ++g) {
        const int digit = g == 9 ? 0 : g + 1;
        for (const char* s = kSegments[digit]; *s; ++s)
            segment(11 * g, *s);
    }
    for (int y = 12; y <= 14; ++y)
        for (int x = 3; x <= 5; ++x)
            c.Set(110 + x, 16 + y, ink);
    return c;
}

} // namespace

void WriteUiPictures(const stdfs::path& guiSource, const stdfs::path& archived) {
    // Sheets with a fixed grid are painted by their own rules below, not from their layouts.
    const std::set<std::string> fixedSheets = {"ui_portraits.tga", "ui_staticons.tga", "ui_numbers.tga"};
    std::vector<stdfs::path> files;
    for (const auto& entry : stdfs::directory_iterator(guiSource))
        if (entry.is_regular_file() && UiLower(entry.path().extension().string()) == ".gui")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const stdfs::path& file : files) {
        const UiLayout layout = ReadUiLayout(file);
        for (size_t i = 0; i < layout.pictures.size(); ++i) {
            const std::string& picture = layout.pictures[i];
            if (fixedSheets.count(UiLower(picture))) continue;
            SaveCanvas(archived, picture, PaintAtlas(layout, i > 0));
        }
    }
    SaveCanvas(archived, "_Bars2.tga", NormalBars());
    SaveCanvas(archived, "_Bars_Battle.tga", BattleBars());
    SaveCanvas(archived, "ui_portraits.tga", Portraits());
    SaveCanvas(archived, "ui_staticons.tga", StatusIcons());
    SaveCanvas(archived, "ui_numbers.tga", DigitSheet());
}
