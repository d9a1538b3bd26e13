#include "DemoSheets.h"

#include "engine/core/ImageFiles.h"
#include "engine/effects/LeafCards.h"
#include "engine/effects/SpriteSheets.h"
#include "platform/Fs.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

void DemoFxWrite(const stdfs::path& root, const std::string& dataPath, const std::vector<uint8_t>& bytes) {
    std::string p = dataPath;
    std::replace(p.begin(), p.end(), '\\', '/');
    const stdfs::path native = root / p;
    std::error_code ec;
    stdfs::create_directories(native.parent_path(), ec);
    if (bytes.empty() ||
        !plat::fs::WriteFileAtomic(plat::fs::FromNative(native.string()), bytes.data(), bytes.size()))
        throw std::runtime_error("cannot write " + dataPath);
}

uint32_t DemoFxArgb(uint32_t a, float r, float g, float b) {
    auto c = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return (a << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

// A sheet of `columns` x `rows` cells of `cell` texels; cell i is frame i (count frames), its origin at the
// cell's centre. `paint` gives the texel at (u, v) in -1..1 of frame i.
SSpriteSheetImage DemoFxGrid(int columns, int rows, int cell, int count,
                             const std::function<uint32_t(int, float, float)>& paint) {
    SSpriteSheetImage image;
    image.width = columns * cell;
    image.height = rows * cell;
    image.pixels.assign(size_t(image.width * image.height), 0);
    for (int i = 0; i < count; ++i) {
        const int x0 = (i % columns) * cell, y0 = (i / columns) * cell;
        image.frames.push_back({cell, cell, x0, y0, cell / 2, cell / 2});
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                const float u = (float(x) + 0.5f) / float(cell) * 2.0f - 1.0f;
                const float v = (float(y) + 0.5f) / float(cell) * 2.0f - 1.0f;
                image.pixels[size_t((y0 + y) * image.width + x0 + x)] = paint(i, u, v);
            }
    }
    return image;
}

// Effects sheet (slot 0): soft glows, rings, sparks and streaks in colours on black. The sheet's alpha
// is rebuilt from the colour when it is loaded, so the texels carry none.
uint32_t DemoFxEffectTexel(int frame, float u, float v) {
    const float hue = float(frame % 8) / 8.0f;
    const float r = 0.6f + 0.4f * std::cos(6.2831853f * hue),
                g = 0.6f + 0.4f * std::cos(6.2831853f * (hue - 0.33f)),
                b = 0.6f + 0.4f * std::cos(6.2831853f * (hue - 0.67f));
    const float d = std::sqrt(u * u + v * v);
    float k = 0.0f;
    switch ((frame / 8) % 4) {
    case 0:
        k = std::max(0.0f, 1.0f - d);
        break; // glow
    case 1:
        k = std::max(0.0f, 1.0f - std::abs(d - 0.6f) * 5.0f);
        break; // ring
    case 2:
        k = std::max(0.0f, 1.0f - (std::abs(u) + std::abs(v)) * 1.2f);
        break; // spark
    default:
        k = std::max(0.0f, 1.0f - std::abs(u) * 4.0f) * (1.0f - std::abs(v)); // streak
    }
    return DemoFxArgb(0, r * k, g * k, b * k);
}

// World-map icons (slot 1), drawn with alpha: 0 party marker, 1 location of kind 0, 19 hero, 23 note,
// 25 person, 27 trader; the others are plain coloured discs.
uint32_t DemoFxIconTexel(int frame, float u, float v) {
    const float d = std::sqrt(u * u + v * v);
    const uint32_t clear = 0;
    switch (frame) {
    case 0: // a pennant on a pole
        if (std::abs(u + 0.5f) < 0.08f && v > -0.9f && v < 0.9f) return DemoFxArgb(255, 0.3f, 0.2f, 0.1f);
        if (u > -0.45f && v > -0.9f && v < -0.9f + 1.0f * (1.0f - (u + 0.45f) / 1.3f))
            return DemoFxArgb(255, 0.9f, 0.15f, 0.1f);
        return clear;
    case 1: // a house
        if (std::abs(u) < 0.6f && v > 0.0f && v < 0.8f) return DemoFxArgb(255, 0.8f, 0.7f, 0.5f);
        if (v <= 0.0f && v > -0.7f && std::abs(u) < 0.8f * (v + 0.7f) / 0.7f)
            return DemoFxArgb(255, 0.6f, 0.2f, 0.1f);
        return clear;
    case 19: // the hero: an arrow pointing up
        if (v > -0.9f && v < 0.2f && std::abs(u) < (v + 0.9f) * 0.7f)
            return DemoFxArgb(255, 1.0f, 0.85f, 0.2f);
        if (v >= 0.2f && v < 0.8f && std::abs(u) < 0.2f) return DemoFxArgb(255, 1.0f, 0.85f, 0.2f);
        return clear;
    case 23: // a note
        if (std::abs(u) < 0.55f && std::abs(v) < 0.7f)
            return (std::fmod(v + 1.0f, 0.3f) < 0.06f && std::abs(u) < 0.4f)
                       ? DemoFxArgb(255, 0.3f, 0.3f, 0.4f)
                       : DemoFxArgb(255, 0.95f, 0.92f, 0.8f);
        return clear;
    case 25: // a person
        return d < 0.55f ? DemoFxArgb(255, 0.2f, 0.6f, 1.0f) : d < 0.7f ? DemoFxArgb(200, 0, 0, 0) : clear;
    case 27: // a trader: a person with a gold centre
        if (d < 0.25f) return DemoFxArgb(255, 1.0f, 0.8f, 0.1f);
        return d < 0.55f ? DemoFxArgb(255, 0.2f, 0.7f, 0.3f) : d < 0.7f ? DemoFxArgb(200, 0, 0, 0) : clear;
    default: {
        const float hue = float(frame) / 28.0f;
        return d < 0.5f ? DemoFxArgb(255, 0.5f + 0.5f * std::cos(6.2831853f * hue), 0.5f,
                                     0.5f + 0.5f * std::sin(6.2831853f * hue))
                        : clear;
    }
    }
}

// Leaf cards of the demo tree: hung around the crown (a box from (-1.8, 2.5, -1.8) to (1.8, 6, 1.8)).
SLeafFile DemoFxTreeLeaves() {
    SLeafFile f;
    f.version = 3;
    f.textureName = "demo_leaf.tga";
    for (int i = 0; i < 48; ++i) {
        const float a = float(i) * 2.3999632f; // golden angle: spread evenly round the crown
        const float y = 3.0f + 3.2f * float(i % 12) / 11.0f;
        const float r = 1.7f + 0.3f * float(i % 3) / 2.0f;
        f.leaves.push_back({std::cos(a) * r, y, std::sin(a) * r, 0.0f});
    }
    return f;
}

std::vector<uint8_t> DemoFxLeafPicture() {
    constexpr uint32_t size = 32;
    std::vector<uint32_t> px(size * size, 0);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / size * 2.0f - 1.0f,
                        v = (float(y) + 0.5f) / size * 2.0f - 1.0f;
            // A pointed oval leaf with a lighter midrib.
            const float half = 0.6f * std::sqrt(std::max(0.0f, 1.0f - v * v));
            if (std::abs(u) > half) continue;
            px[y * size + x] = std::abs(u) < 0.06f ? DemoFxArgb(255, 0.55f, 0.75f, 0.3f)
                                                   : DemoFxArgb(255, 0.2f, 0.5f + 0.2f * v, 0.15f);
        }
    return CTgaImage::Encode(px.data(), size, size);
}

} // namespace

void WriteDemoSheets(const stdfs::path& root) {
    DemoFxWrite(root, "efekty.spr", EncodeSpriteSheet(DemoFxGrid(8, 8, 16, 64, DemoFxEffectTexel)));
    DemoFxWrite(root, "efekty_2.spr", EncodeSpriteSheet(DemoFxGrid(4, 4, 16, 16, DemoFxEffectTexel)));
    DemoFxWrite(root, "City_Icons.spr", EncodeSpriteSheet(DemoFxGrid(8, 4, 32, 28, DemoFxIconTexel)));
    DemoFxWrite(root, "1ObjectsOnScene\\demo\\tree.leaves", EncodeLeafFile(DemoFxTreeLeaves()));
    DemoFxWrite(root, "1ObjectsOnScene\\demo\\demo_leaf.tga", DemoFxLeafPicture());
}
