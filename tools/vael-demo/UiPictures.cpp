#include "UiPictures.h"

#include "engine/core/ImageFiles.h"
#include "game/screens/UI_Inventory.h"
#include "platform/Fs.h"
#include "platform/font/Font.h"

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
    uint32_t Get(int x, int y) const {
        return x >= 0 && y >= 0 && uint32_t(x) < width && uint32_t(y) < height ? pixels[size_t(y) * width + x]
                                                                               : 0;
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
    int x = 0, y = 0;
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
            layout.buttons.push_back({f[0], num(1), num(2), {UiLower(f[3]), UiLower(f[4]), UiLower(f[5])}});
        } else if (key == "gfxrectangle") {
            layout.rects[UiLower(f.at(0))] = {num(1), num(2), num(3), num(4)};
        } else if (key == "gfxrectangle2") {
            layout.rects[UiLower(f.at(0))] = {num(3), num(4), num(5), num(6)};
        }
    }
    return layout;
}

// A full-screen picture: a dusk gradient, a title banner and, at their places on the screen, the idle
// looks of the screen's other buttons, so that the picture alone shows where they are.
void PaintScreen(UiCanvas& c, const UiLayout& layout, const UiButton& screen) {
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            const double glow = std::max(0.0, 1.0 - std::hypot(x - 512.0, y - 160.0) / 700.0);
            c.Set(x, y,
                  UiMix(UiMix(UiArgb(18, 22, 48), UiArgb(70, 40, 60), y / 767.0), UiArgb(200, 150, 80),
                        0.5 * glow));
        }
    // The banner where a title would stand.
    FillBox(c, 262, 120, 761, 219, UiArgb(120, 40, 30), UiArgb(230, 190, 100), 6);
    for (int y = 150; y <= 189; ++y)
        for (int x = 312; x <= 711; ++x)
            if ((x / 20 + y / 20) % 2 == 0) c.Set(x, y, UiArgb(160, 70, 40));
    int index = 0;
    for (const UiButton& b : layout.buttons) {
        const uint32_t base = UiHue(index++);
        if (&b == &screen) continue;
        const auto it = layout.rects.find(b.looks[0]);
        if (it == layout.rects.end()) continue;
        const UiRect& r = it->second;
        FillBox(c, b.x, b.y, b.x + (r.right - r.left), b.y + (r.bottom - r.top), base,
                UiMix(base, UiArgb(255, 255, 255), 0.5), 2);
    }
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
            if (panel && !highlighted && b.x == 0 && b.y == 0 && r.left == 0 && r.top == 0 &&
                r.right >= 1023 && r.bottom >= 767)
                PaintScreen(c, layout, b);
        }
    }
    return c;
}

// ---- item grids ---------------------------------------------------------------------------------------

// A recessed well for an equipment slot or an essence receptacle (edges inclusive).
void PaintWell(UiCanvas& c, int l, int t, int r, int b) {
    FillBox(c, l, t, r, b, UiArgb(24, 20, 18), UiArgb(150, 125, 80), 2);
}

// Square cells of 35 texels, columns x rows from (left, top), each with a fine light border; cells are
// cut at the bottom edge `limit` (a background shorter than its grid).
void PaintCells(UiCanvas& c, int left, int top, int columns, int rows, int limit) {
    constexpr int kCell = 35;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < columns; ++col) {
            const int l = left + col * kCell, t = top + row * kCell;
            for (int y = t; y < t + kCell && y <= limit; ++y)
                for (int x = l; x < l + kCell; ++x) {
                    const bool edge = x == l || y == t || x == l + kCell - 1 || y == t + kCell - 1;
                    c.Set(x, y, edge ? UiArgb(110, 92, 64) : UiArgb(32, 27, 24));
                }
        }
}

// The inventory's pictures carry the frames the window draws its items into: the thirteen equipment
// slots and the backpack grid on the window's background, the trade grid on its background, the bag
// and the five receptacles on the alchemy page. Positions are the window's (the background stands at
// its corner; the trade background at (28, 234); the alchemy page at (10, 100)).
void PaintItemGrids(UiCanvas& c, const std::string& picture) {
    if (picture == "ui_inventory.tga") {
        for (int s = 0; s < kInventorySlotCount; ++s) {
            const SRectI r = InventorySlotRect(s);
            PaintWell(c, r.left, r.top, r.right - 1, r.bottom - 1);
        }
        PaintCells(c, 430, 234, 10, 11, 650);
        // The trade background's texels (0, 655) - (349, 1020).
        PaintCells(c, 0, 655, 10, 11, 1020);
    } else if (picture == "ui_alchemy.tga") {
        constexpr int kPageX = 10, kPageY = 100;
        PaintCells(c, 27 - kPageX, 261 - kPageY, 3, 8, 539);
        for (int i = 0; i < kEssenceCount; ++i) {
            const SRectI r = InventoryEssenceRect(i);
            PaintWell(c, r.left - kPageX, r.top - kPageY, r.right - 1 - kPageX, r.bottom - 1 - kPageY);
        }
    }
}

// ---- icons --------------------------------------------------------------------------------------------

// The HUD's menu buttons and the alchemy page's book button carry no caption (a label or a tooltip shows
// only on hover), so their pictures must say what they open. Each icon is a 14 x 14 mask, painted in
// every look of its button at the largest whole scale that fits with a margin, with a dark shadow.
struct UiIcon {
    const char* file; // the layout, lower case
    const char* look; // the button's idle look; its other two looks get the same icon
    std::array<const char*, 14> rows;
};

// clang-format off
constexpr UiIcon kUiIcons[] = {
    // The formation: two rows of fighters.
    {"ingamemenu.gui", "attackidle", {
        "..............",
        "..#....#....#.",
        ".###..###..###",
        ".###..###..###",
        ".#.#..#.#..#.#",
        "..............",
        "..............",
        "..#....#....#.",
        ".###..###..###",
        ".###..###..###",
        ".#.#..#.#..#.#",
        "..............",
        "##############",
        ".............."
    }},
    // The quests: a scroll with an exclamation mark.
    {"ingamemenu.gui", "magicidle", {
        "..##########..",
        ".#..........#.",
        "..#........#..",
        "..#...##...#..",
        "..#...##...#..",
        "..#...##...#..",
        "..#...##...#..",
        "..#...##...#..",
        "..#........#..",
        "..#...##...#..",
        "..#...##...#..",
        "..#........#..",
        ".#..........#.",
        "..##########.."
    }},
    // The journal: an open book with lines.
    {"ingamemenu.gui", "journalidle", {
        "..............",
        ".#####..#####.",
        "#.....##.....#",
        "#.###.##.###.#",
        "#.....##.....#",
        "#.###.##.###.#",
        "#.....##.....#",
        "#.###.##.###.#",
        "#.....##.....#",
        "#.###.##.###.#",
        "#.....##.....#",
        ".#####..#####.",
        "......##......",
        ".............."
    }},
    // The world map: a globe.
    {"ingamemenu.gui", "kingdomidle", {
        ".....####.....",
        "...##.##.##...",
        "..#...##...#..",
        ".#...#..#...#.",
        ".#...#..#...#.",
        "##############",
        "#....#..#....#",
        "#....#..#....#",
        "##############",
        ".#...#..#...#.",
        ".#...#..#...#.",
        "..#...##...#..",
        "...##.##.##...",
        ".....####....."
    }},
    // The local map: a place marker over the ground.
    {"ingamemenu.gui", "questsidle", {
        "....######....",
        "...#......#...",
        "..#..####..#..",
        "..#.#....#.#..",
        "..#.#....#.#..",
        "..#..####..#..",
        "...#......#...",
        "....#....#....",
        ".....#..#.....",
        "......##......",
        "..............",
        "##############",
        "#.#.#.#.#.#.#.",
        ".............."
    }},
    // The camp: a tent beside a fire.
    {"ingamemenu.gui", "campidle", {
        "......##......",
        ".....#..#.....",
        "....#....#....",
        "...#..##..#...",
        "..#..#..#..#..",
        ".#..#....#..#.",
        "#...#....#...#",
        "##############",
        "..............",
        ".....#..#.....",
        "....###.##....",
        "...########...",
        "..##########..",
        ".............."
    }},
    // The recipe book: a book with a flask on its cover.
    {"alchemy.gui", "bookidle", {
        "#############.",
        "#...........##",
        "#....###....##",
        "#.....#.....##",
        "#.....#.....##",
        "#....###....##",
        "#...#####...##",
        "#..#######..##",
        "#..#######..##",
        "#...#####...##",
        "#...........##",
        "#############.",
        ".############.",
        ".............."
    }},
};
// clang-format on

void PaintIcon(UiCanvas& c, const UiRect& r, const std::array<const char*, 14>& rows) {
    constexpr int kSize = 14, kMargin = 3;
    const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    const int scale = std::max(1, std::min((w - 2 * kMargin) / kSize, (h - 2 * kMargin) / kSize));
    const int left = r.left + (w - kSize * scale) / 2, top = r.top + (h - kSize * scale) / 2;
    const uint32_t ink = UiArgb(250, 236, 190), shadow = UiArgb(20, 16, 12);
    for (const auto& [dx, colour] : {std::pair<int, uint32_t>{1, shadow}, {0, ink}})
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (rows[static_cast<size_t>(y)][x] != '#') continue;
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx)
                        c.Set(left + x * scale + sx + dx, top + y * scale + sy + dx, colour);
            }
}

// Calls `paint` with the rectangle of each of the three looks of the buttons of the layout `file` (lower
// case) whose idle look is `idleLook`.
template <class Paint>
void ForEachLook(const UiLayout& layout, const char* file, const char* idleLook, Paint paint) {
    if (UiLower(layout.file) != file) return;
    for (const UiButton& b : layout.buttons) {
        if (b.looks[0] != idleLook) continue;
        for (const std::string& look : b.looks)
            if (const auto it = layout.rects.find(look); it != layout.rects.end()) paint(it->second);
    }
}

// Paints each icon of the layout into the three looks of the button whose idle look it names.
void PaintIcons(UiCanvas& c, const UiLayout& layout) {
    for (const UiIcon& icon : kUiIcons)
        ForEachLook(layout, icon.file, icon.look, [&](const UiRect& r) { PaintIcon(c, r, icon.rows); });
}

// ---- words -------------------------------------------------------------------------------------------

// The options window's page tabs get no caption from the window, so the name of the page each one opens
// is painted into every look of its picture, in the colour of the window's own button captions.
struct UiWord {
    const char* file; // the layout, lower case
    const char* look; // the button's idle look; its other two looks get the same word
    const wchar_t* text;
};
constexpr UiWord kUiWords[] = {
    {"options.gui", "controlsidle", L"Controls"},
    {"options.gui", "generalidle", L"General"},
};

void PaintWord(UiCanvas& c, const UiRect& r, std::wstring_view text) {
    const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    // The family the data set ships; a substitute would give the pictures another hand.
    const plat::font::FontPtr font =
        plat::font::CreateFont({L"Liberation Serif", -(h * 9 / 16), 0, plat::font::kWeightBold});
    if (!font || font->FamilyName() != "Liberation Serif")
        throw std::runtime_error("no Liberation Serif for the words on the interface pictures");
    const plat::font::Extent size = plat::font::MeasureText(*font, text);
    if (size.cx > w - 8 || size.cy > h)
        throw std::runtime_error("a word does not fit its picture of " + std::to_string(w) + " x " +
                                 std::to_string(h));
    // White on black: the blue channel is the glyphs' coverage.
    plat::font::Dib mask(size.cx, size.cy, 32);
    mask.DrawText(*font, 0, 0, text, 0xFFFFFF);
    const int left = r.left + (w - size.cx) / 2, top = r.top + (h - size.cy) / 2;
    const uint32_t ink = UiArgb(0xDD, 0xDD, 0x88), shadow = UiArgb(20, 16, 12);
    for (const auto& [dx, colour] : {std::pair<int, uint32_t>{1, shadow}, {0, ink}})
        for (int y = 0; y < size.cy; ++y)
            for (int x = 0; x < size.cx; ++x) {
                const int px = left + x + dx, py = top + y + dx;
                c.Set(px, py, UiMix(c.Get(px, py), colour, mask.LowByte(x, y) / 255.0));
            }
}

// Paints each word of the layout into the three looks of the button whose idle look it names.
void PaintWords(UiCanvas& c, const UiLayout& layout) {
    for (const UiWord& word : kUiWords)
        ForEachLook(layout, word.file, word.look, [&](const UiRect& r) { PaintWord(c, r, word.text); });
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

// A portrait: a head and shoulders on a field inside a border; a dead hero's is grey and crossed.
void PaintPortrait(UiCanvas& c, int left, int top, int right, int bottom, uint32_t field, uint32_t skin,
                   bool dead) {
    FillBox(c, left, top, right, bottom, field, UiArgb(200, 170, 110), 2);
    // The head and shoulders scale with the box (45 and 24 of a 90-wide portrait).
    const double k = double(right - left) / 90.0;
    const double cx = left + (right - left) / 2.0, cy = top + 45.0 * k;
    for (int y = top + 2; y < bottom - 1; ++y)
        for (int x = left + 2; x < right - 1; ++x) {
            const double head = std::hypot(x - cx, (y - cy) * 0.85);
            const double body = std::hypot((x - cx) * 0.7, y - (bottom + 10.0 * k));
            if (head < 24.0 * k || body < 46.0 * k) c.Set(x, y, skin);
            if (dead && (std::abs((x - left) - (y - top) * (right - left) / (bottom - top)) < 3 ||
                         std::abs((right - x) - (y - top) * (right - left) / (bottom - top)) < 3))
                c.Set(x, y, UiArgb(200, 30, 30));
        }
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
        const bool dead = n == 31;
        PaintPortrait(c, left, bottom - 119, left + 90, bottom,
                      dead ? UiArgb(60, 60, 60) : UiMix(UiHue(n), UiArgb(0, 0, 0), 0.5),
                      dead ? UiArgb(150, 150, 150) : UiMix(UiHue(n + 7, 0.9), UiArgb(230, 190, 150), 0.6),
                      dead);
    }
    return c;
}

// The HUD's picture of the hero is part of its atlas, not a portrait of the sheet: the layout's "Hero"
// and "DeadHero" rectangles get the first hero's head and shoulders, alive and dead.
void PaintHudPortraits(UiCanvas& c, const UiLayout& layout) {
    for (const auto& [name, dead] : {std::pair<std::string, bool>{"hero", false}, {"deadhero", true}}) {
        for (const auto& [key, r] : layout.rects) {
            if (UiLower(key) != name) continue;
            PaintPortrait(c, r.left, r.top, r.right, r.bottom,
                          dead ? UiArgb(60, 60, 60) : UiMix(UiHue(0), UiArgb(0, 0, 0), 0.5),
                          dead ? UiArgb(150, 150, 150) : UiMix(UiHue(7, 0.9), UiArgb(230, 190, 150), 0.6),
                          dead);
        }
    }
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

// Digits as seven segments inside the 7 x 14 glyph cells at (11g, 16): one to nine, zero, then the point.
// The cells are drawn stretched to 9 x 14 units over the item grids, so the strokes are two texels wide
// and stay inside the cell (a texel past it would be cut off by the glyph's source rectangle).
UiCanvas DigitSheet() {
    UiCanvas c(128, 32);
    // Segments a (top), b (top right), c (bottom right), d (bottom), e (bottom left), f (top left), g
    // (middle).
    static const char* const kSegments[10] = {"abcdef", "bc",     "abged", "abgcd",   "fgbc",
                                              "afgcd",  "afgedc", "abc",   "abcdefg", "abcdfg"};
    const uint32_t ink = UiArgb(255, 240, 200);
    constexpr int kTop = 16;
    auto fill = [&](int left, int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                c.Set(left + x, kTop + y, ink);
    };
    auto segment = [&](int left, char s) {
        switch (s) {
        // The outer corners stay empty, so that a zero reads as a digit rather than an empty box.
        case 'a':
            fill(left, 1, 5, 0, 1);
            break;
        case 'b':
            fill(left, 5, 6, 1, 6);
            break;
        case 'c':
            fill(left, 5, 6, 7, 12);
            break;
        case 'd':
            fill(left, 1, 5, 12, 13);
            break;
        case 'e':
            fill(left, 0, 1, 7, 12);
            break;
        case 'f':
            fill(left, 0, 1, 1, 6);
            break;
        default:
            fill(left, 1, 5, 6, 7);
            break;
        }
    };
    for (int g = 0; g < 10; ++g) {
        const int digit = g == 9 ? 0 : g + 1;
        for (const char* s = kSegments[digit]; *s; ++s)
            segment(11 * g, *s);
    }
    fill(110, 2, 4, 11, 13);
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
            UiCanvas canvas = PaintAtlas(layout, i > 0);
            if (i == 0) {
                PaintItemGrids(canvas, UiLower(picture));
                PaintIcons(canvas, layout);
                PaintWords(canvas, layout);
            }
            if (UiLower(file.filename().string()) == "ingamemenu.gui") PaintHudPortraits(canvas, layout);
            SaveCanvas(archived, picture, canvas);
        }
    }
    SaveCanvas(archived, "_Bars2.tga", NormalBars());
    SaveCanvas(archived, "_Bars_Battle.tga", BattleBars());
    SaveCanvas(archived, "ui_portraits.tga", Portraits());
    SaveCanvas(archived, "ui_staticons.tga", StatusIcons());
    SaveCanvas(archived, "ui_numbers.tga", DigitSheet());
}
