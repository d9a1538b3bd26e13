/*
 * Draws the developer console's backdrop into a single 256 by 256 ARGB level and writes it as a
 * DDS file below `root` through DemoWriteFile. ConsolePicture tests each pixel centre against the
 * ring and the star's five edges. A pixel within the line half-width of either takes the red line
 * colour, and every other pixel takes a violet shade set by its distance from the centre.
 */
#include "DemoConsole.h"
#include "WorldData.h"

#include "platform/image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr uint32_t kConsolePictureSize = 256;

// The distance from (px, py) to the segment (ax, ay)-(bx, by).
double ConsoleSegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    // t is the point's projection onto the segment as a fraction of its length, clamped so that
    // points past either end measure to that end point.
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A five-pointed star inside a ring, dull red on a dark violet ground that brightens toward the centre.
plat::image::Level ConsolePicture() {
    constexpr double kCentre = kConsolePictureSize / 2.0, kStarRadius = 100.0, kRingRadius = 112.0;
    constexpr double kLine = 2.5, kPi = 3.14159265358979323846;
    double px[5], py[5];
    for (int i = 0; i < 5; ++i) {
        // The angles start at -pi/2 and image y grows downward, so the first point sits straight
        // above the centre.
        const double angle = -kPi / 2 + i * 2 * kPi / 5;
        px[i] = kCentre + kStarRadius * std::cos(angle);
        py[i] = kCentre + kStarRadius * std::sin(angle);
    }
    plat::image::Level level = plat::image::Level::MakeArgb(kConsolePictureSize, kConsolePictureSize);
    for (uint32_t y = 0; y < kConsolePictureSize; ++y)
        for (uint32_t x = 0; x < kConsolePictureSize; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            bool line = std::abs(std::hypot(cx - kCentre, cy - kCentre) - kRingRadius) < kLine;
            for (int i = 0; i < 5 && !line; ++i) {
                // Joining each point to the one two steps further on draws the crossing star
                // rather than a pentagon.
                const int j = (i + 2) % 5;
                line = ConsoleSegmentDistance(cx, cy, px[i], py[i], px[j], py[j]) < kLine;
            }
            if (line) {
                level.SetArgb(x, y, 0xFFB02020u);
                continue;
            }
            // glow is 1 at the centre and 0 at 128 pixels or more; at 64 pixels it is 0.5, so red
            // is 20 + 40 * 0.5 = 40.
            const double glow = 1.0 - std::min(1.0, std::hypot(cx - kCentre, cy - kCentre) / kCentre);
            const auto shade = [glow](double low, double high) {
                return uint32_t(low + (high - low) * glow);
            };
            level.SetArgb(x, y, 0xFF000000u | shade(20, 60) << 16 | shade(8, 20) << 8 | shade(28, 70));
        }
    return level;
}

} // namespace

void WriteDemoConsolePicture(const std::filesystem::path& root) {
    plat::image::Image image;
    image.levelCount = 1;
    image.levels.push_back(ConsolePicture());
    DemoWriteFile(root, "textures\\256x256\\Pentagram 2 04.dds", plat::image::EncodeDds(image));
}
