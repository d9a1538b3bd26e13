/*
 * Decodes picture files (DDS, TGA, BMP, PNG, JPEG) into Image and Level values, converts texel
 * data between formats through 32-bit 0xAARRGGBB values, encodes BMP, JPEG and uncompressed DDS,
 * and moves levels into and out of device textures and surfaces. Every format conversion passes
 * through ToArgb and FromArgb, with DXT blocks handled by DecodeDxtBlock and EncodeDxtBlock, the
 * encoder spread over threads for large levels. Readers check declared sizes against the file's
 * length before allocating and report problems through an optional error string. Texture loading
 * reads a file, chooses a format, pads to powers of two, applies a colour key, builds the mip
 * chain and writes the levels, with PrepareTextureFromMemory doing all of this that needs no
 * device.
 */
#include "platform/image/Image.h"

#include "platform/Binary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace plat::image {

namespace {

// Largest side we accept from a file; larger values are damage, not pictures.
constexpr uint32_t kMaxSide = 16384;
// Cap on width times height for PNG and JPEG: 8192 x 8192 = 67,108,864 texels, far fewer than two
// maximal sides allow.
constexpr uint64_t kMaxPixels = 8192ull * 8192ull;

// Stores the message when the caller asked for one and returns false, so readers can end with
// return Fail(...); functions returning HRESULT call it only for the message.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Little-endian 32-bit load and store, the byte order of the file formats read here and of texels
// in Level bytes.
uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Widens a bits-wide value to 8 bits by repeating its bit pattern: 5-bit 31 gives 248 | 7 = 255,
// 5-bit 16 gives 128 | 4 = 132, 6-bit 63 gives 252 | 3 = 255. Values of 8 or more bits keep their
// top 8 bits.
uint32_t Expand(uint32_t v, uint32_t bits) {
    // Bit replication: the full range maps onto 0..255 exactly.
    if (bits == 0) return 0;
    if (bits >= 8) return v >> (bits - 8);
    uint32_t out = 0;
    int shift = 8 - int(bits);
    // Each pass places another copy of the pattern lower, shifting right once the copy starts
    // below bit 0; the loop stops when a copy would fall entirely below bit 0.
    while (shift > -int(bits)) {
        out |= shift >= 0 ? v << shift : v >> -shift;
        shift -= int(bits);
    }
    return out & 0xFF;
}

// Narrows an 8-bit value to bits with rounding: 255 to 5 bits gives (7905 + 127) / 255 = 31, and
// 128 gives (3968 + 127) / 255 = 16, which Expand turns back into 132.
uint32_t Reduce(uint32_t v8, uint32_t bits) {
    return (v8 * ((1u << bits) - 1) + 127) / 255;
}

uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// A channel described by a bit mask.
struct MaskChannel {
    // A channel's place comes from the mask's lowest set bit and the run of set bits above it:
    // 0x7C00 gives shift 10 and bits 5. A zero mask leaves all three zero and marks the channel
    // absent.
    uint32_t mask = 0, shift = 0, bits = 0;
    explicit MaskChannel(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1))
            ++shift;
        // Only the contiguous run from the lowest set bit is counted.
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    // Returns the channel widened to 8 bits, or absent when there is no mask, such as 255 for a
    // missing alpha channel.
    uint32_t Get(uint32_t px, uint32_t absent) const {
        return mask ? Expand((px & mask) >> shift, bits) : absent;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Level helpers

uint32_t Level::Argb(uint32_t x, uint32_t y) const {
    // Texels are 4 bytes, row-major with a stride of width; neither accessor checks bounds or
    // format, so they serve only 32-bit ARGB levels.
    return Load32(bytes.data() + (size_t(y) * width + x) * 4);
}
void Level::SetArgb(uint32_t x, uint32_t y, uint32_t argb) {
    Store32(bytes.data() + (size_t(y) * width + x) * 4, argb);
}

// Builds an A8R8G8B8 level of width x height with every texel set to fill.
Level Level::MakeArgb(uint32_t width, uint32_t height, uint32_t fill) {
    Level l;
    l.width = width;
    l.height = height;
    l.format = Format::A8R8G8B8;
    l.bytes.resize(size_t(width) * height * 4); // zero-filled
    // A zero fill needs no loop, as resize already zeroed the bytes.
    if (fill != 0)
        for (size_t i = 0; i < size_t(width) * height; ++i)
            Store32(l.bytes.data() + i * 4, fill);
    return l;
}

// ---------------------------------------------------------------------------------------------------------
// DXT blocks

namespace {
// Decodes the 8-byte colour part of a DXT block: two RGB565 endpoints, then 2-bit indices for 16
// texels.
void DecodeColorBlock(const uint8_t* b, uint32_t out[16], bool allowTransparent) {
    // Endpoints are little-endian 16-bit values; comparing them as integers chooses the mode
    // below.
    const uint32_t c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
    auto rgb = [](uint32_t c, uint32_t& r, uint32_t& g, uint32_t& bl) {
        r = Expand((c >> 11) & 31, 5);
        g = Expand((c >> 5) & 63, 6);
        bl = Expand(c & 31, 5);
    };
    uint32_t r[4], g[4], bl[4], a[4] = {255, 255, 255, 255};
    rgb(c0, r[0], g[0], bl[0]);
    rgb(c1, r[1], g[1], bl[1]);
    // Four-colour mode: the extra colours lie a third and two thirds of the way between the
    // endpoints. Blocks of DXT2 to DXT5 always use this mode, whatever the endpoint order.
    if (c0 > c1 || !allowTransparent) {
        r[2] = (2 * r[0] + r[1]) / 3, g[2] = (2 * g[0] + g[1]) / 3, bl[2] = (2 * bl[0] + bl[1]) / 3;
        r[3] = (r[0] + 2 * r[1]) / 3, g[3] = (g[0] + 2 * g[1]) / 3, bl[3] = (bl[0] + 2 * bl[1]) / 3;
    } else {
        // Three-colour mode, used by DXT1 when c0 <= c1: index 2 is the midpoint.
        r[2] = (r[0] + r[1]) / 2, g[2] = (g[0] + g[1]) / 2, bl[2] = (bl[0] + bl[1]) / 2;
        r[3] = g[3] = bl[3] = 0;
        a[3] = 0; // the 1-bit alpha of DXT1: index 3 is transparent black
    }
    // Texel i takes bits 2i and 2i + 1, so texel 0 (top left) is in the lowest bits and rows
    // follow in order.
    const uint32_t idx = Load32(b + 4);
    for (int i = 0; i < 16; ++i) {
        const uint32_t k = (idx >> (2 * i)) & 3;
        out[i] = Pack(a[k], r[k], g[k], bl[k]);
    }
}
} // namespace

// Decodes one 4x4 block into 16 ARGB texels in row-major order; DXT2 and DXT4 use the layouts of
// DXT3 and DXT5, with colours taken as stored.
void DecodeDxtBlock(Format format, const uint8_t* block, uint32_t out[16]) {
    switch (format) {
    case Format::Dxt1:
        DecodeColorBlock(block, out, true);
        return;
    case Format::Dxt2:
    case Format::Dxt3: {
        // The 8 bytes of explicit alpha come first, then the colour block.
        DecodeColorBlock(block + 8, out, false);
        for (int i = 0; i < 16; ++i) {
            // Alpha is 4 bits a texel, two per byte, the even texel in the low nibble; multiplying
            // by 17 maps 15 to 255.
            const uint32_t a4 = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
            out[i] = (out[i] & 0x00FFFFFF) | (a4 * 17) << 24;
        }
        return;
    }
    case Format::Dxt4:
    case Format::Dxt5: {
        DecodeColorBlock(block + 8, out, false);
        uint32_t a[8];
        // Interpolated alpha: two 8-bit endpoints, then 48 bits of 3-bit indices.
        a[0] = block[0];
        a[1] = block[1];
        // With a0 > a1 there are six interpolated values: for a0 = 255 and a1 = 0, a[2] = 6 * 255
        // / 7 = 218.
        if (a[0] > a[1]) {
            for (int i = 1; i < 7; ++i)
                a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
        } else {
            // Otherwise four interpolated values, with indices 6 and 7 standing for 0 and 255.
            for (int i = 1; i < 5; ++i)
                a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
            a[6] = 0;
            a[7] = 255;
        }
        uint64_t bits = 0;
        // The six index bytes form one little-endian 48-bit value; texel i's index is bits 3i to
        // 3i + 2.
        for (int i = 0; i < 6; ++i)
            bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            out[i] = (out[i] & 0x00FFFFFF) | a[(bits >> (3 * i)) & 7] << 24;
        return;
    }
    default:
        // Other formats decode to transparent black.
        std::fill(out, out + 16, 0u);
    }
}

// Encodes 16 row-major ARGB texels into one block with stb_dxt; out must hold 8 bytes for DXT1 and
// 16 for the others.
void EncodeDxtBlock(Format format, const uint32_t texels[16], uint8_t* out) {
    unsigned char rgba[64];
    // stb_dxt takes bytes in R, G, B, A order.
    for (int i = 0; i < 16; ++i) {
        rgba[i * 4 + 0] = uint8_t(texels[i] >> 16);
        rgba[i * 4 + 1] = uint8_t(texels[i] >> 8);
        rgba[i * 4 + 2] = uint8_t(texels[i]);
        rgba[i * 4 + 3] = uint8_t(texels[i] >> 24);
    }
    switch (format) {
    case Format::Dxt1:
        // Alpha is not passed to the DXT1 encoder, so DXT1 output has no transparent texels.
        stb_compress_dxt_block(out, rgba, 0, STB_DXT_HIGHQUAL);
        return;
    case Format::Dxt2:
    case Format::Dxt3:
        // Each alpha byte holds two texels reduced to 4 bits, the even texel in the low nibble, as
        // the decoder reads them.
        for (int i = 0; i < 8; ++i)
            out[i] = uint8_t(Reduce(rgba[(2 * i) * 4 + 3], 4) | Reduce(rgba[(2 * i + 1) * 4 + 3], 4) << 4);
        stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_HIGHQUAL);
        return;
    case Format::Dxt4:
    case Format::Dxt5:
        // With alpha requested stb_dxt writes the interpolated alpha block ahead of the colour
        // block, filling all 16 bytes.
        stb_compress_dxt_block(out, rgba, 1, STB_DXT_HIGHQUAL);
        return;
    // Other formats leave out untouched.
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Texel conversion

std::vector<uint32_t> ToArgb(const Level& l) {
    // Returns one 0xAARRGGBB value per texel, row-major, or an empty vector when the level is
    // empty, its bytes are shorter than its format needs, or the format is not handled.
    const size_t n = size_t(l.width) * l.height;
    if (n == 0 || l.bytes.size() < gfx::LevelSize(l.format, l.width, l.height)) return {};
    std::vector<uint32_t> out(n);
    const uint8_t* p = l.bytes.data();
    if (gfx::IsCompressed(l.format)) {
        // Blocks of 4x4 texels, counted rounding up: a 5 x 3 level has 2 x 1 blocks.
        const uint32_t blockBytes = l.format == Format::Dxt1 ? 8 : 16;
        const uint32_t bw = (l.width + 3) / 4, bh = (l.height + 3) / 4;
        uint32_t texels[16];
        for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx) {
                DecodeDxtBlock(l.format, p + (size_t(by) * bw + bx) * blockBytes, texels);
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t x = 0; x < 4; ++x) {
                        const uint32_t px = bx * 4 + x, py = by * 4 + y;
                        // Texels of edge blocks that fall outside the level are dropped.
                        if (px < l.width && py < l.height) out[size_t(py) * l.width + px] = texels[y * 4 + x];
                    }
            }
        return out;
    }
    // Uncompressed texels are bpp bytes each, packed with no row padding.
    const uint32_t bpp = gfx::FormatBits(l.format) / 8;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* q = p + i * bpp;
        // Two-byte formats are read as one little-endian 16-bit value.
        const uint32_t v16 = bpp == 2 ? uint32_t(q[0] | q[1] << 8) : 0;
        uint32_t c = 0;
        switch (l.format) {
        case Format::A8R8G8B8:
            c = Load32(q);
            break;
        case Format::X8R8G8B8:
            c = Load32(q) | 0xFF000000u;
            break;
        case Format::A8B8G8R8: {
            const uint32_t v = Load32(q);
            // Swaps the red and blue bytes, keeping green and alpha.
            c = (v & 0xFF00FF00u) | (v & 0xFF) << 16 | (v >> 16 & 0xFF);
            break;
        }
        case Format::X8B8G8R8: {
            const uint32_t v = Load32(q);
            c = 0xFF000000u | (v & 0xFF00u) | (v & 0xFF) << 16 | (v >> 16 & 0xFF);
            break;
        }
        case Format::R8G8B8:
            // Stored as blue, green, red bytes.
            c = Pack(255, q[2], q[1], q[0]);
            break;
        case Format::R5G6B5:
            c = Pack(255, Expand(v16 >> 11 & 31, 5), Expand(v16 >> 5 & 63, 6), Expand(v16 & 31, 5));
            break;
        case Format::X1R5G5B5:
        case Format::A1R5G5B5:
            // The X1 variant is always opaque; A1 takes its alpha from the top bit.
            c = Pack(l.format == Format::X1R5G5B5 || (v16 & 0x8000) ? 255 : 0, Expand(v16 >> 10 & 31, 5),
                     Expand(v16 >> 5 & 31, 5), Expand(v16 & 31, 5));
            break;
        case Format::A4R4G4B4:
        case Format::X4R4G4B4:
            // Multiplying a 4-bit value by 17 spreads it exactly over 0..255.
            c = Pack(l.format == Format::X4R4G4B4 ? 255 : (v16 >> 12) * 17, (v16 >> 8 & 15) * 17,
                     (v16 >> 4 & 15) * 17, (v16 & 15) * 17);
            break;
        case Format::L8:
            c = Pack(255, q[0], q[0], q[0]);
            break;
        case Format::A8:
            // Alpha-only texels decode as black with their alpha.
            c = Pack(q[0], 0, 0, 0);
            break;
        case Format::A8L8:
            c = Pack(q[1], q[0], q[0], q[0]);
            break;
        default:
            // One unhandled format empties the whole result.
            return {};
        }
        out[i] = c;
    }
    return out;
}

// The formats FromArgb can write, and so the ones Convert, the texture loaders and DdsFormat's
// fallback accept.
bool CanEncode(Format f) {
    switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::A8B8G8R8:
    case Format::X8B8G8R8:
    case Format::R8G8B8:
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::X4R4G4B4:
    case Format::L8:
    case Format::A8:
    case Format::A8L8:
    case Format::Dxt1:
    case Format::Dxt2:
    case Format::Dxt3:
    case Format::Dxt4:
    case Format::Dxt5:
        return true;
    default:
        return false;
    }
}

namespace {

// Block rows [firstRow, endRow) of a DXT level of w x h texels into `out` (the whole level's blocks).
void EncodeDxtBlockRows(const uint32_t* argb, uint32_t w, uint32_t h, Format f, uint8_t* out,
                        uint32_t firstRow, uint32_t endRow) {
    // Block rows written by different threads never overlap, as each block goes to its own offset
    // in out.
    const uint32_t blockBytes = f == Format::Dxt1 ? 8 : 16;
    const uint32_t bw = (w + 3) / 4;
    uint32_t texels[16];
    for (uint32_t by = firstRow; by < endRow; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx) {
            // Texels beyond the edge repeat the last row and column, so they do not skew the block.
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    // Clamping to w - 1 and h - 1 makes a 2 x 2 level fill its block with copies
                    // of its edge texels.
                    const uint32_t px = std::min(bx * 4 + x, w - 1), py = std::min(by * 4 + y, h - 1);
                    texels[y * 4 + x] = argb[size_t(py) * w + px];
                }
            EncodeDxtBlock(f, texels, out + (size_t(by) * bw + bx) * blockBytes);
        }
}

} // namespace

unsigned DxtEncodeWorkers(uint64_t blocks) {
    // A worker for every 64 x 64 blocks (a 256 x 256 picture): below that a thread costs more than it
    // saves. At most 8, and never more than the processor has.
    const uint64_t byBlocks = blocks / kDxtBlocksPerWorker;
    // hardware_concurrency may report 0, hence at least one core; the upper bound min(8, cores) is
    // never below the lower bound 1, so the clamp is well formed and small levels get one worker.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::clamp<uint64_t>(byBlocks, 1, std::min(8u, cores)));
}

// Encodes w x h ARGB texels into a new level of format f and moves it into out only on success;
// formats CanEncode rejects return false. A nonzero maxWorkers caps the DXT threads.
bool FromArgb(const uint32_t* argb, uint32_t w, uint32_t h, Format f, Level& out, unsigned maxWorkers) {
    if (!CanEncode(f)) return false;
    Level l;
    l.width = w;
    l.height = h;
    l.format = f;
    // The level starts zeroed at the full size the format needs.
    l.bytes.assign(gfx::LevelSize(f, w, h), 0);
    if (gfx::IsCompressed(f)) {
        // Blocks are independent and the encoder keeps no state, so large levels are split into bands of
        // block rows, one per worker; the result is the same as one pass over the level.
        const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
        // Workers never outnumber block rows, so each band holds at least one row.
        unsigned workers = std::min<unsigned>(DxtEncodeWorkers(uint64_t(bw) * bh), bh);
        if (maxWorkers != 0) workers = std::min(workers, maxWorkers);
        std::vector<std::thread> pool;
        uint32_t row = 0;
        for (unsigned i = 1; i < workers; ++i) {
            // Band i ends at bh * i / workers: with 10 block rows and 3 workers the bands are [0,
            // 3), [3, 6) and [6, 10), the last on the calling thread.
            const uint32_t end = uint32_t(uint64_t(bh) * i / workers);
            try {
                pool.emplace_back(EncodeDxtBlockRows, argb, w, h, f, l.bytes.data(), row, end);
            } catch (const std::system_error&) {
                // The band is then encoded on this thread, giving the same bytes.
                EncodeDxtBlockRows(argb, w, h, f, l.bytes.data(), row, end); // no thread to be had
            }
            row = end;
        }
        EncodeDxtBlockRows(argb, w, h, f, l.bytes.data(), row, bh);
        // Every thread must finish before the level is moved, as they write into its byte buffer.
        for (std::thread& t : pool)
            t.join();
        out = std::move(l);
        return true;
    }
    const uint32_t bpp = gfx::FormatBits(f) / 8;
    // Uncompressed texels are written in the layouts ToArgb reads.
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint32_t c = argb[i];
        const uint32_t a = c >> 24, r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        uint8_t* q = l.bytes.data() + i * bpp;
        auto put16 = [&](uint32_t v) {
            q[0] = uint8_t(v);
            q[1] = uint8_t(v >> 8);
        };
        switch (f) {
        case Format::A8R8G8B8:
            Store32(q, c);
            break;
        case Format::X8R8G8B8:
            Store32(q, c | 0xFF000000u);
            break;
        case Format::A8B8G8R8:
            Store32(q, Pack(a, b, g, r));
            break;
        case Format::X8B8G8R8:
            Store32(q, Pack(255, b, g, r));
            break;
        case Format::R8G8B8:
            q[0] = uint8_t(b);
            q[1] = uint8_t(g);
            q[2] = uint8_t(r);
            break;
        case Format::R5G6B5:
            // Channels narrow with rounding through Reduce.
            put16(Reduce(r, 5) << 11 | Reduce(g, 6) << 5 | Reduce(b, 5));
            break;
        case Format::X1R5G5B5:
            // X1 and X4 formats set their unused top bits, so they read back as opaque.
            put16(0x8000 | Reduce(r, 5) << 10 | Reduce(g, 5) << 5 | Reduce(b, 5));
            break;
        case Format::A1R5G5B5:
            // The alpha bit is set for alpha of 128 or more.
            put16((a >= 128 ? 0x8000 : 0) | Reduce(r, 5) << 10 | Reduce(g, 5) << 5 | Reduce(b, 5));
            break;
        case Format::A4R4G4B4:
            put16(Reduce(a, 4) << 12 | Reduce(r, 4) << 8 | Reduce(g, 4) << 4 | Reduce(b, 4));
            break;
        case Format::X4R4G4B4:
            put16(0xF000 | Reduce(r, 4) << 8 | Reduce(g, 4) << 4 | Reduce(b, 4));
            break;
        case Format::L8:
            // Luminance weights 0.299, 0.587 and 0.114 with rounding: white gives (255000 + 500) /
            // 1000 = 255.
            q[0] = uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
            break;
        case Format::A8:
            q[0] = uint8_t(a);
            break;
        case Format::A8L8:
            q[0] = uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
            q[1] = uint8_t(a);
            break;
        default:
            return false;
        }
    }
    out = std::move(l);
    return true;
}

// Converts a level to format f; out is written only on success.
bool Convert(const Level& in, Format f, Level& out) {
    // A level already in f is copied without decoding, provided its bytes are long enough.
    if (in.format == f) {
        if (in.bytes.size() < gfx::LevelSize(f, in.width, in.height)) return false;
        out = in;
        return true;
    }
    // Other conversions decode to ARGB and re-encode, so a format ToArgb or CanEncode rejects
    // fails.
    const auto argb = ToArgb(in);
    if (argb.empty()) return false;
    return FromArgb(argb.data(), in.width, in.height, f, out);
}

// ---------------------------------------------------------------------------------------------------------
// DDS

namespace {
constexpr uint32_t kDdsMagic = 0x20534444; // "DDS "
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_VOLUME = 0x200000;
constexpr uint32_t kCubeFaceBits[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

// Maps a DDS pixel format to a Format. The DXT Format values equal their four-character codes, so
// such a fourCC converts directly.
Format DdsFormat(uint32_t flags, uint32_t fourCC, uint32_t bits, uint32_t r, uint32_t g, uint32_t b,
                 uint32_t a) {
    if (flags & DDPF_FOURCC) {
        switch (fourCC) {
        case uint32_t(Format::Dxt1):
        case uint32_t(Format::Dxt2):
        case uint32_t(Format::Dxt3):
        case uint32_t(Format::Dxt4):
        case uint32_t(Format::Dxt5):
            return Format(fourCC);
        default:
            // Some writers store the device's format number in the four-character code.
            if (fourCC < 256 && CanEncode(Format(fourCC)) && !gfx::IsCompressed(Format(fourCC)))
                return Format(fourCC);
            return Format::Unknown;
        }
    }
    // The alpha mask counts only when the alpha-pixels flag is set.
    if (!(flags & DDPF_ALPHAPIXELS)) a = 0;
    if (flags & DDPF_RGB) {
        // 32-bit with red in the third byte: A8R8G8B8 with an alpha mask, X8R8G8B8 without.
        if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
            return a ? Format::A8R8G8B8 : Format::X8R8G8B8;
        // Red in the low byte: the byte-swapped A8B8G8R8 or X8B8G8R8.
        if (bits == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000)
            return a ? Format::A8B8G8R8 : Format::X8B8G8R8;
        if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return Format::R8G8B8;
        if (bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F) return Format::R5G6B5;
        if (bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F)
            return a ? Format::A1R5G5B5 : Format::X1R5G5B5;
        if (bits == 16 && r == 0xF00 && g == 0xF0 && b == 0xF) return a ? Format::A4R4G4B4 : Format::X4R4G4B4;
        return Format::Unknown;
    }
    if (flags & DDPF_LUMINANCE) {
        if (bits == 8) return Format::L8;
        // Two-byte luminance is A8L8 only with the alpha flag.
        if (bits == 16 && (flags & DDPF_ALPHAPIXELS)) return Format::A8L8;
        return Format::Unknown;
    }
    // An 8-bit alpha-only format.
    if ((flags & DDPF_ALPHA) && bits == 8) return Format::A8;
    return Format::Unknown;
}
} // namespace

// Reads a DDS file with every face and mip level; out is replaced only on success, and failures
// set a message.
bool ReadDds(std::span<const uint8_t> bytes, Image& out, std::string* error) {
    try {
        BinaryReader r(bytes.data(), bytes.size());
        // The fixed header is 128 bytes: the magic and a 124-byte header whose size is checked
        // next.
        if (r.Remaining() < 128 || r.U32() != kDdsMagic) return Fail(error, "not a DDS file");
        if (r.U32() != 124) return Fail(error, "DDS header size is wrong");
        const uint32_t flags = r.U32();
        const uint32_t height = r.U32(), width = r.U32();
        r.U32(); // pitch or linear size: writers disagree, the size follows from the format
        r.U32(); // depth
        const uint32_t mipCount = r.U32();
        // Eleven reserved words.
        r.Skip(11 * 4);
        // The pixel-format block is 32 bytes.
        if (r.U32() != 32) return Fail(error, "DDS pixel format size is wrong");
        const uint32_t pfFlags = r.U32(), fourCC = r.U32(), bits = r.U32();
        const uint32_t rm = r.U32(), gm = r.U32(), bm = r.U32(), am = r.U32();
        r.U32(); // caps
        const uint32_t caps2 = r.U32();
        // Two more caps words and a reserved word.
        r.Skip(12);
        // Sides are limited before any size is computed from them.
        if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
            return Fail(error, "DDS picture size is impossible");
        if (caps2 & DDSCAPS2_VOLUME) return Fail(error, "volume textures are not supported");
        const Format format = DdsFormat(pfFlags, fourCC, bits, rm, gm, bm, am);
        if (format == Format::Unknown) return Fail(error, "DDS pixel format is not supported");
        // Without the mip-count flag the stored count is ignored; a count of 0 with the flag means
        // one level.
        uint32_t levels = (flags & DDSD_MIPMAPCOUNT) ? std::max(1u, mipCount) : 1;
        if (levels > gfx::FullMipCount(width, height))
            return Fail(error, "DDS mip count is larger than the picture allows");
        const bool cube = (caps2 & DDSCAPS2_CUBEMAP) != 0;
        if (cube && width != height) return Fail(error, "DDS cube map faces are not square");

        // Check the whole payload before allocating: a partial cube map must not make room for faces
        // far larger than the file could hold.
        uint32_t presentFaces = 1;
        // Counts the faces the flags list; the file stores only those.
        if (cube) {
            presentFaces = 0;
            for (uint32_t bit : kCubeFaceBits)
                presentFaces += (caps2 & bit) ? 1 : 0;
            if (presentFaces == 0) return Fail(error, "DDS cube map stores no face");
        }
        uint64_t needed = 0;
        // Sums one face's level sizes, each side halved per level and never below 1, and compares
        // the total for all present faces with what remains after the header.
        for (uint32_t l = 0; l < levels; ++l)
            needed += gfx::LevelSize(format, std::max(1u, width >> l), std::max(1u, height >> l));
        if (needed * presentFaces > r.Remaining()) return Fail(error, "DDS file is truncated");

        Image img;
        img.cube = cube;
        img.levelCount = levels;
        img.source = FileType::Dds;
        // Levels for every face are allocated up front and filled through At(face, l).
        img.levels.resize(size_t(img.Faces()) * levels);
        for (uint32_t face = 0; face < img.Faces(); ++face) {
            // Faces absent from a partial cube map are not stored; they stay black.
            const bool present = !cube || (caps2 & kCubeFaceBits[face]);
            for (uint32_t l = 0; l < levels; ++l) {
                Level& lv = img.At(face, l);
                lv.width = std::max(1u, width >> l);
                lv.height = std::max(1u, height >> l);
                lv.format = format;
                const size_t size = gfx::LevelSize(format, lv.width, lv.height);
                if (present) {
                    // Checked again per level as the bytes are taken.
                    if (r.Remaining() < size) return Fail(error, "DDS file is truncated");
                    lv.bytes = r.Bytes(size);
                } else {
                    // Faces the file does not store get zero bytes.
                    lv.bytes.assign(size, 0);
                }
            }
        }
        out = std::move(img);
        return true;
    } catch (const ReadError&) {
        // BinaryReader throws ReadError when a read runs past the end, which is reported as
        // truncation.
        return Fail(error, "DDS file is truncated");
    }
}

// ---------------------------------------------------------------------------------------------------------
// TGA

bool ReadTga(std::span<const uint8_t> bytes, Level& out, std::string* error) {
    // Reads a colour-mapped, true-colour or grey TGA, plain or run-length, into one ARGB level;
    // out is replaced only on success.
    try {
        BinaryReader r(bytes.data(), bytes.size());
        // The 18-byte header: ID length, colour-map type, image type, colour-map spec, origin,
        // size, pixel depth, descriptor.
        const uint32_t idLength = r.U8(), mapType = r.U8(), type = r.U8();
        const uint32_t mapFirst = r.U16(), mapLength = r.U16(), mapEntryBits = r.U8();
        r.U16(); // x origin
        r.U16(); // y origin
        const uint32_t width = r.U16(), height = r.U16(), bpp = r.U8(), descriptor = r.U8();
        // Bit 3 of the type marks run-length data; the rest is 1 colour-mapped, 2 true colour, 3
        // grey.
        const uint32_t baseType = type & ~8u;
        const bool rle = (type & 8) != 0;
        if (baseType != 1 && baseType != 2 && baseType != 3)
            return Fail(error, "TGA image type is not supported");
        if (width == 0 || height == 0) return Fail(error, "TGA picture is empty");
        // The map type may be only 0 or 1, and type 1 needs a map.
        if (mapType > 1 || (baseType == 1 && mapType != 1))
            return Fail(error, "TGA colour map is inconsistent");
        // The image ID is skipped.
        r.Skip(idLength);

        // The low four descriptor bits give the number of alpha bits.
        const uint32_t alphaBits = descriptor & 0xF;
        // Decodes a little-endian true-colour value of 15, 16, 24 or 32 bits; 16-bit values carry
        // alpha only when the descriptor claims alpha bits.
        auto decodeTrue = [&](const uint8_t* p, uint32_t bits) -> uint32_t {
            switch (bits) {
            case 15:
            case 16: {
                const uint32_t v = p[0] | p[1] << 8;
                const uint32_t a = (bits == 16 && alphaBits >= 1) ? ((v & 0x8000) ? 255 : 0) : 255;
                return Pack(a, Expand(v >> 10 & 31, 5), Expand(v >> 5 & 31, 5), Expand(v & 31, 5));
            }
            case 24:
                // 24- and 32-bit values are stored B, G, R and then A.
                return Pack(255, p[2], p[1], p[0]);
            case 32:
                return Pack(p[3], p[2], p[1], p[0]);
            default:
                return 0;
            }
        };

        std::vector<uint32_t> palette;
        // The palette holds decoded ARGB entries, read through the same path as true-colour
        // pixels.
        if (mapType == 1) {
            if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
                return Fail(error, "TGA colour map entry size is not supported");
            // 15 bits round up to 2 bytes.
            const uint32_t entryBytes = (mapEntryBits + 7) / 8;
            r.Count(mapLength, entryBytes);
            for (uint32_t i = 0; i < mapLength; ++i) {
                uint8_t e[4] = {};
                r.ReadBytes(e, entryBytes);
                palette.push_back(decodeTrue(e, mapEntryBits));
            }
        }
        // Allowed depths: 8- or 16-bit indices, 15 to 32-bit true colour, 8-bit grey or 16-bit
        // grey with alpha.
        bool validBpp = false;
        if (baseType == 1) validBpp = bpp == 8 || bpp == 16;
        if (baseType == 2) validBpp = bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
        if (baseType == 3) validBpp = bpp == 8 || bpp == 16;
        if (!validBpp) return Fail(error, "TGA pixel size is not supported");
        const uint32_t pixelBytes = (bpp + 7) / 8;
        const size_t count = size_t(width) * height;
        // Division avoids overflow: 100 bytes of 24-bit data hold 33 pixels. For run-length data
        // the bound is 128 pixels a packet plus 128, so 100 bytes of 24-bit packets cover at most
        // 25 * 128 + 128 = 3328 pixels.
        if (!rle && r.Remaining() / pixelBytes < count) return Fail(error, "TGA file is truncated");
        // A run-length packet of 1 + pixelBytes bytes covers at most 128 pixels.
        if (rle && r.Remaining() / (1 + pixelBytes) * 128 + 128 < count)
            return Fail(error, "TGA file is truncated");

        // A bad colour index does not stop decoding; the flag is checked once all pixels are read.
        bool badIndex = false;
        auto decode = [&](const uint8_t* p) -> uint32_t {
            if (baseType == 1) {
                const uint32_t index = bpp == 8 ? p[0] : uint32_t(p[0] | p[1] << 8);
                // Indices are relative to the first map entry: with mapFirst 16 and 32 entries,
                // indices 16 to 47 are valid.
                if (index < mapFirst || index - mapFirst >= palette.size()) {
                    badIndex = true;
                    return 0;
                }
                return palette[index - mapFirst];
            }
            // 16-bit grey is a grey byte, then alpha.
            if (baseType == 3) return bpp == 8 ? Pack(255, p[0], p[0], p[0]) : Pack(p[1], p[0], p[0], p[0]);
            return decodeTrue(p, bpp);
        };

        std::vector<uint32_t> px(count);
        // Holds one pixel; pixelBytes is at most 4.
        uint8_t buf[4];
        if (!rle) {
            for (size_t i = 0; i < count; ++i) {
                r.ReadBytes(buf, pixelBytes);
                px[i] = decode(buf);
            }
        } else {
            // Packets may run across rows; they must not run past the picture.
            size_t i = 0;
            while (i < count) {
                // The low seven bits are the count minus one; the top bit marks one pixel repeated
                // rather than literal pixels, so 0x85 repeats the next pixel 6 times.
                const uint32_t head = r.U8();
                const size_t n = (head & 0x7F) + 1;
                if (n > count - i) return Fail(error, "TGA run-length data overruns the picture");
                if (head & 0x80) {
                    r.ReadBytes(buf, pixelBytes);
                    const uint32_t c = decode(buf);
                    std::fill(px.begin() + i, px.begin() + i + n, c);
                } else {
                    for (size_t k = 0; k < n; ++k) {
                        r.ReadBytes(buf, pixelBytes);
                        px[i + k] = decode(buf);
                    }
                }
                i += n;
            }
        }
        if (badIndex) return Fail(error, "TGA colour index is outside the colour map");

        // A 32-bit picture whose header claims no alpha bits and whose alpha is all zero was written
        // without alpha: show it opaque rather than invisible.
        bool hasAlpha = (baseType == 2 && (bpp == 32 || (bpp == 16 && alphaBits >= 1))) ||
                        (baseType == 3 && bpp == 16) || (baseType == 1 && mapEntryBits == 32);
        if (hasAlpha && alphaBits == 0 &&
            std::all_of(px.begin(), px.end(), [](uint32_t c) { return (c >> 24) == 0; })) {
            for (auto& c : px)
                c |= 0xFF000000u;
            hasAlpha = false;
        }

        // Descriptor bit 5 marks rows stored top to bottom, bit 4 columns right to left; by
        // default the first stored row is the bottom one.
        const bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
        Level l = Level::MakeArgb(width, height);
        l.format = hasAlpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t sy = topDown ? y : height - 1 - y;
                const uint32_t sx = rightToLeft ? width - 1 - x : x;
                l.SetArgb(x, y, px[size_t(sy) * width + sx]);
            }
        out = std::move(l);
        return true;
    } catch (const ReadError&) {
        return Fail(error, "TGA file is truncated");
    }
}

// ---------------------------------------------------------------------------------------------------------
// BMP

bool ReadBmp(std::span<const uint8_t> bytes, Level& out, std::string* error) {
    // Reads an uncompressed or bit-field BMP of 1, 4, 8, 16, 24 or 32 bits a pixel into one ARGB
    // level; out is replaced only on success.
    try {
        BinaryReader r(bytes.data(), bytes.size());
        if (r.U8() != 'B' || r.U8() != 'M') return Fail(error, "not a BMP file");
        r.U32(); // file size: often wrong in the wild
        // The two reserved 16-bit fields.
        r.U32();
        // Offset of the pixel rows from the start of the file.
        const uint32_t dataOffset = r.U32();
        const uint32_t headerSize = r.U32();
        int32_t width, height;
        uint32_t bitCount, compression = 0, colorsUsed = 0;
        // The 12-byte core header has 16-bit sizes, the height signed, and 3-byte palette entries.
        if (headerSize == 12) {
            width = r.U16();
            height = int16_t(r.U16());
            r.U16();
            bitCount = r.U16();
        } else if (headerSize >= 40 && headerSize <= 1024) {
            // Headers of 40 bytes and more begin with signed 32-bit sizes.
            width = r.I32();
            height = r.I32();
            r.U16();
            bitCount = r.U16();
            compression = r.U32();
            // Skips the image size and the two resolution fields.
            r.Skip(12);
            colorsUsed = r.U32();
            r.U32();
        } else {
            return Fail(error, "BMP header size is not supported");
        }
        uint32_t masks[4] = {0, 0, 0, 0};
        // Compression 3 is bit fields, 6 bit fields with alpha.
        const bool bitfields = compression == 3 || compression == 6;
        // Headers of 52 bytes or more hold the masks themselves, the alpha mask from 56; reading
        // then seeks past the 14-byte file header and the whole info header to the palette.
        if (headerSize >= 52) {
            masks[0] = r.U32(), masks[1] = r.U32(), masks[2] = r.U32();
            if (headerSize >= 56) masks[3] = r.U32();
            r.Seek(14 + size_t(headerSize));
        } else if (bitfields) {
            // A 40-byte header with bit fields is followed by the masks.
            masks[0] = r.U32(), masks[1] = r.U32(), masks[2] = r.U32();
            if (compression == 6) masks[3] = r.U32();
        }
        if (compression != 0 && !bitfields) return Fail(error, "compressed BMP files are not supported");
        // A negative height marks rows stored top to bottom.
        const bool topDown = height < 0;
        // Widened to 64 bits so negating the most negative height cannot overflow.
        const int64_t h64 = topDown ? -int64_t(height) : int64_t(height);
        if (width <= 0 || h64 <= 0 || uint32_t(width) > kMaxSide || h64 > kMaxSide)
            return Fail(error, "BMP picture size is impossible");
        const uint32_t w = uint32_t(width), h = uint32_t(h64);
        if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
            bitCount != 32)
            return Fail(error, "BMP pixel size is not supported");
        if (bitfields && bitCount != 16 && bitCount != 32)
            return Fail(error, "BMP bit fields need 16 or 32 bits");

        std::vector<uint32_t> palette;
        if (bitCount <= 8) {
            // colorsUsed 0 means the full table of 2^bitCount entries; more than 256 is refused.
            uint32_t n = colorsUsed ? colorsUsed : (1u << bitCount);
            if (n > 256) return Fail(error, "BMP palette is too large");
            // Entries are B, G, R, with a fourth unused byte after headers of 40 bytes or more;
            // palette colours are opaque.
            const uint32_t entry = headerSize == 12 ? 3 : 4;
            r.Count(n, entry);
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t e[4] = {};
                r.ReadBytes(e, entry);
                palette.push_back(Pack(255, e[2], e[1], e[0]));
            }
        }
        // Rows pad to 4 bytes: a 3-pixel 24-bit row needs 9 bytes and takes 12.
        const size_t stride = ((size_t(w) * bitCount + 31) / 32) * 4;
        // Division keeps the check free of overflow.
        if (dataOffset > bytes.size() || (bytes.size() - dataOffset) / stride < h)
            return Fail(error, "BMP file is truncated");

        // Without bit fields, 16-bit is 5-5-5 and 32-bit is X8R8G8B8: the fourth byte is not alpha, even
        // when a newer header lists masks.
        if (!bitfields || (!masks[0] && !masks[1] && !masks[2])) {
            // Header masks are discarded here, and a bit-field file listing all-zero colour masks
            // gets the same defaults.
            masks[3] = 0;
            if (bitCount == 16) masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
            if (bitCount == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        }
        const MaskChannel cr(masks[0]), cg(masks[1]), cb(masks[2]), ca(masks[3]);

        Level l = Level::MakeArgb(w, h);
        l.format = (bitCount >= 16 && masks[3]) ? Format::A8R8G8B8 : Format::X8R8G8B8;
        bool badIndex = false;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = bytes.data() + dataOffset + stride * (topDown ? y : h - 1 - y);
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t c = 0;
                if (bitCount <= 8) {
                    const uint32_t perByte = 8 / bitCount;
                    // Pixels below 8 bits pack from the high bits down: at 4 bits, x = 0 is the
                    // high nibble and x = 1 the low one.
                    const uint32_t shift = (perByte - 1 - x % perByte) * bitCount;
                    const uint32_t index = (row[x / perByte] >> shift) & ((1u << bitCount) - 1);
                    if (index < palette.size())
                        c = palette[index];
                    else
                        badIndex = true;
                } else if (bitCount == 24) {
                    const uint8_t* p = row + size_t(x) * 3;
                    c = Pack(255, p[2], p[1], p[0]);
                } else {
                    const uint8_t* p = row + size_t(x) * (bitCount / 8);
                    const uint32_t v = bitCount == 16 ? uint32_t(p[0] | p[1] << 8) : Load32(p);
                    // A missing alpha mask gives opaque, a missing colour mask 0.
                    c = Pack(ca.Get(v, 255), cr.Get(v, 0), cg.Get(v, 0), cb.Get(v, 0));
                }
                l.SetArgb(x, y, c);
            }
        }
        if (badIndex) return Fail(error, "BMP colour index is outside the palette");
        out = std::move(l);
        return true;
    } catch (const ReadError&) {
        return Fail(error, "BMP file is truncated");
    }
}

// Writes a level as a BMP with a 40-byte info header, 24-bit, or 32-bit with the fourth byte
// holding alpha when withAlpha is set; an empty vector means the level could not be decoded.
std::vector<uint8_t> EncodeBmp(const Level& level, bool withAlpha) {
    const auto px = ToArgb(level);
    if (px.empty()) return {};
    const uint32_t w = level.width, h = level.height;
    const uint32_t bpp = withAlpha ? 4 : 3;
    // Rows pad to a multiple of 4 bytes.
    const uint32_t stride = (w * bpp + 3) & ~3u;
    BinaryWriter out;
    out.U8('B');
    out.U8('M');
    // File size: both headers plus the rows.
    out.U32(14 + 40 + stride * h);
    out.U32(0);
    // Pixel data follows the 14- and 40-byte headers.
    out.U32(14 + 40);
    out.U32(40);
    out.I32(int32_t(w));
    out.I32(int32_t(h)); // bottom-up
    out.U16(1);
    out.U16(uint16_t(bpp * 8));
    out.U32(0); // uncompressed
    out.U32(stride * h);
    // 2835 pixels per metre.
    out.U32(2835); // 72 dots per inch
    out.U32(2835);
    out.U32(0);
    out.U32(0);
    std::vector<uint8_t> row(stride, 0);
    for (uint32_t y = 0; y < h; ++y) {
        // A positive height means bottom-up rows, so the last picture row is written first.
        const uint32_t* src = px.data() + size_t(h - 1 - y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            // Bytes go out as B, G, R and then A.
            row[x * bpp + 0] = uint8_t(src[x]);
            row[x * bpp + 1] = uint8_t(src[x] >> 8);
            row[x * bpp + 2] = uint8_t(src[x] >> 16);
            if (withAlpha) row[x * bpp + 3] = uint8_t(src[x] >> 24);
        }
        out.WriteBytes(row.data(), row.size());
    }
    return std::move(out.Buffer());
}

// Encodes the level's RGB through stb_image_write at quality clamped to 1..100; alpha is dropped
// and an empty result means failure.
std::vector<uint8_t> EncodeJpeg(const Level& level, int quality) {
    const auto px = ToArgb(level);
    if (px.empty() || level.width == 0 || level.height == 0 || level.width > kMaxSide ||
        level.height > kMaxSide)
        return {};
    std::vector<uint8_t> rgb(px.size() * 3);
    for (size_t i = 0; i < px.size(); ++i) {
        rgb[i * 3 + 0] = uint8_t(px[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(px[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(px[i]);
    }
    std::vector<uint8_t> out;
    // stb hands over the compressed bytes in pieces; each is appended to out.
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<uint8_t*>(data);
        auto* sink = static_cast<std::vector<uint8_t>*>(context);
        sink->insert(sink->end(), bytes, bytes + size);
    };
    if (!stbi_write_jpg_to_func(append, &out, int(level.width), int(level.height), 3, rgb.data(),
                                std::clamp(quality, 1, 100)))
        return {};
    return out;
}

// Writes an Image as an uncompressed 32-bit A8R8G8B8 DDS, decoding each level whatever its stored
// format; an empty result means the image's shape or levels are inconsistent.
std::vector<uint8_t> EncodeDds(const Image& image) {
    const uint32_t w = image.Width(), h = image.Height(), levels = image.levelCount;
    if (levels == 0 || w == 0 || h == 0 || image.levels.size() != size_t(image.Faces()) * levels) return {};
    if (levels > gfx::FullMipCount(w, h) || (image.cube && w != h)) return {};
    BinaryWriter out;
    out.U32(kDdsMagic);
    out.U32(124);
    // Caps, height, width, pitch, pixel format; the mip count when there is a chain.
    out.U32(0x100F | (levels > 1 ? DDSD_MIPMAPCOUNT : 0));
    out.U32(h);
    out.U32(w);
    // Pitch of the top level: 4 bytes a texel.
    out.U32(w * 4);
    out.U32(0);
    out.U32(levels);
    for (int i = 0; i < 11; ++i)
        out.U32(0);
    out.U32(32);
    // The pixel format is always 32-bit ARGB with an alpha mask.
    out.U32(DDPF_RGB | DDPF_ALPHAPIXELS);
    out.U32(0);
    out.U32(32);
    out.U32(0x00FF0000);
    out.U32(0x0000FF00);
    out.U32(0x000000FF);
    out.U32(0xFF000000);
    const bool complex = levels > 1 || image.cube;
    // Texture caps, plus complex for chains and cube maps and mipmap for chains.
    out.U32(0x1000 | (complex ? 0x8 : 0) | (levels > 1 ? 0x400000 : 0));
    uint32_t caps2 = 0;
    // All faces are listed, as every face is written.
    if (image.cube) {
        caps2 = DDSCAPS2_CUBEMAP;
        for (uint32_t bit : kCubeFaceBits)
            caps2 |= bit;
    }
    out.U32(caps2);
    out.U32(0);
    out.U32(0);
    out.U32(0);
    // Faces in turn, each with its levels, the order ReadDds reads them.
    for (uint32_t face = 0; face < image.Faces(); ++face) {
        for (uint32_t l = 0; l < levels; ++l) {
            const Level& lv = image.At(face, l);
            // Each level must be the top level halved l times, never below 1.
            if (lv.width != std::max(1u, w >> l) || lv.height != std::max(1u, h >> l)) return {};
            const auto px = ToArgb(lv);
            if (px.size() != size_t(lv.width) * lv.height) return {};
            for (uint32_t v : px)
                out.U32(v);
        }
    }
    return std::move(out.Buffer());
}

// ---------------------------------------------------------------------------------------------------------
// PNG, JPEG

namespace {

// Compressed pictures can claim any size in a few bytes. Besides the absolute limits, a declared size is
// checked against what the file's length can hold before anything is decoded.
bool PictureSizeFits(uint64_t w, uint64_t h) {
    // The product is computed in 64 bits, so it cannot overflow.
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Reads a PNG through libpng's simplified API into an ARGB level; out is replaced only on success.
bool ReadPng(std::span<const uint8_t> bytes, Level& out, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return Fail(error, std::string("picture cannot be decoded: ") + png.message);
    const uint64_t w = png.width, h = png.height;
    // Deflate packs at most 1032 bytes into one; the smallest rows are a filter byte and one bit a pixel.
    const uint64_t smallestData = h * (1 + (w + 7) / 8);
    if (!PictureSizeFits(w, h) || smallestData > 1032 * uint64_t(bytes.size())) {
        // The reader set up by the begin call is freed here, as finish_read is never reached.
        png_image_free(&png);
        return Fail(error, "picture size is impossible");
    }
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_BGRA; // memory order of 0xAARRGGBB little-endian values
    Level l = Level::MakeArgb(uint32_t(w), uint32_t(h));
    // Frees the image's reader whether it succeeds or not.
    if (!png_image_finish_read(&png, nullptr, l.bytes.data(), 0, nullptr))
        return Fail(error, std::string("picture cannot be decoded: ") + png.message);
    l.format = alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
    out = std::move(l);
    return true;
}

// The decoder reports errors through these: a fatal one jumps back to the reader, a warning (damaged
// data the decoder would paper over) is remembered, and the picture refused.
struct SJpegErrors {
    // manager is the first member, so the jpeg_error_mgr pointer libjpeg hands back can be cast to
    // the whole structure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int warnings;
};
// libjpeg's error_exit must not return; the jump resumes at the setjmp in ReadJpeg with the
// message saved.
[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<SJpegErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}
// Negative levels are warnings about damaged data; only the first one's message is kept, later
// ones are counted, and trace messages are ignored.
void JpegEmitMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<SJpegErrors*>(info->err);
    if (level < 0 && errors->warnings++ == 0) info->err->format_message(info, errors->message);
}

bool ReadJpeg(std::span<const uint8_t> bytes, Level& out, std::string* error) {
    // Everything with a destructor lives before the jump point, so a jump back skips none.
    Level l;
    jpeg_decompress_struct info{};
    SJpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegEmitMessage;
    // setjmp returns nonzero when JpegErrorExit jumps back; the decompressor is then destroyed and
    // the saved message reported.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return Fail(error, std::string("picture cannot be decoded: ") + errors.message);
    }
    jpeg_create_decompress(&info);
    // Caps libjpeg's working memory at 1 << 29 bytes (512 MiB).
    info.mem->max_memory_to_use = 1L << 29;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Every 8 x 8 block of the first component takes at least one bit of coded data.
    const uint64_t w = info.image_width, h = info.image_height;
    // A 1024 x 1024 picture has 128 x 128 = 16384 blocks, so the file must be at least 2048 bytes.
    const uint64_t blocks = ((w + 7) / 8) * ((h + 7) / 8);
    if (!PictureSizeFits(w, h) || blocks > 8 * uint64_t(bytes.size())) {
        jpeg_destroy_decompress(&info);
        return Fail(error, "picture size is impossible");
    }
    // JCS_EXT_BGRA is a libjpeg-turbo colour space writing B, G, R, A bytes.
    info.out_color_space = JCS_EXT_BGRA; // memory order of 0xAARRGGBB values, alpha 255
    jpeg_start_decompress(&info);
    l = Level::MakeArgb(info.output_width, info.output_height);
    // One scanline per call, straight into the level; decoding stops at the first warning.
    while (info.output_scanline < info.output_height && errors.warnings == 0) {
        JSAMPROW row = l.bytes.data() + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // The decompression is finished only after a read with no warning.
    if (errors.warnings == 0) jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (errors.warnings) return Fail(error, std::string("picture is damaged: ") + errors.message);
    l.format = Format::X8R8G8B8;
    out = std::move(l);
    return true;
}

} // namespace

bool ReadPngOrJpeg(std::span<const uint8_t> bytes, Level& out, std::string* error) {
    // Files are limited to 0x7FFFFFFF bytes.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return Fail(error, "picture file is empty or too large");
    if (DetectFileType(bytes) == FileType::Png) return ReadPng(bytes, out, error);
    // JPEG is recognised here by the FF D8 start marker alone.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return ReadJpeg(bytes, out, error);
    return Fail(error, "picture is neither PNG nor JPEG");
}

// ---------------------------------------------------------------------------------------------------------

FileType DetectFileType(std::span<const uint8_t> b) {
    // TGA has no signature, so it is tried only after every typed check fails.
    if (b.size() >= 4 && Load32(b.data()) == kDdsMagic) return FileType::Dds;
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return FileType::Bmp;
    // Only the first four of PNG's eight signature bytes are compared, though eight must be
    // present.
    if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return FileType::Png;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return FileType::Jpeg;
    // TGA is guessed from plausible header fields: colour-map type at byte 1, image type (1 to 3,
    // or 9 to 11 run-length) at byte 2, pixel depth at byte 16.
    if (b.size() >= 18) {
        const uint32_t mapType = b[1], type = b[2], bpp = b[16];
        const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
        const bool bppOk = bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
        if (mapType <= 1 && typeOk && bppOk) return FileType::Tga;
    }
    return FileType::Unknown;
}

// Reads any supported file into an Image; every type but DDS gives a single face with one level.
bool ReadImage(std::span<const uint8_t> bytes, Image& out, std::string* error) {
    const FileType type = DetectFileType(bytes);
    if (type == FileType::Dds) return ReadDds(bytes, out, error);
    Level l;
    bool ok = false;
    switch (type) {
    case FileType::Bmp:
        ok = ReadBmp(bytes, l, error);
        break;
    case FileType::Tga:
        ok = ReadTga(bytes, l, error);
        break;
    case FileType::Png:
    case FileType::Jpeg:
        ok = ReadPngOrJpeg(bytes, l, error);
        break;
    default:
        return Fail(error, "unknown picture file type");
    }
    if (!ok) return false;
    Image img;
    img.levelCount = 1;
    img.levels.push_back(std::move(l));
    img.source = type;
    out = std::move(img);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Processing

uint32_t NextPowerOfTwo(uint32_t v) {
    // Smallest power of two at or above v: 300 gives 512, 0 and 1 give 1, and values above 2^31
    // stop at 2^31.
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Copies a 32-bit level into the top left of a power-of-two level, the new texels right and below
// being zero: 300 x 200 becomes 512 x 256. Rows are copied at 4 bytes a texel, so the input must
// be ARGB.
Level PadToPowerOfTwo(const Level& in) {
    const uint32_t w = NextPowerOfTwo(in.width), h = NextPowerOfTwo(in.height);
    if (w == in.width && h == in.height) return in;
    Level out = Level::MakeArgb(w, h, 0);
    out.format = in.format == Format::X8R8G8B8 ? Format::A8R8G8B8 : in.format; // the padding is transparent
    for (uint32_t y = 0; y < in.height; ++y)
        std::memcpy(out.bytes.data() + size_t(y) * w * 4, in.bytes.data() + size_t(y) * in.width * 4,
                    size_t(in.width) * 4);
    return out;
}

// Texels equal to key become transparent black; key 0 turns keying off.
void ApplyColorKey(Level& l, uint32_t key) {
    if (key == 0) return;
    for (uint32_t y = 0; y < l.height; ++y)
        for (uint32_t x = 0; x < l.width; ++x) {
            // X8R8G8B8 texels read as opaque, as the key is compared with what the texel shows.
            uint32_t c = l.Argb(x, y);
            if (l.format == Format::X8R8G8B8) c |= 0xFF000000u;
            if (c == key) l.SetArgb(x, y, 0);
        }
    // The level now can hold transparent texels, so X8R8G8B8 becomes A8R8G8B8.
    if (l.format == Format::X8R8G8B8) l.format = Format::A8R8G8B8;
}

// Halves each side, not below 1, averaging 2 x 2 texels per channel with rounding: 10, 11, 12 and
// 13 sum to 46 and give (46 + 2) / 4 = 12.
Level BoxDownsample(const Level& in) {
    const uint32_t w = std::max(1u, in.width / 2), h = std::max(1u, in.height / 2);
    Level out = Level::MakeArgb(w, h);
    out.format = in.format;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // On an odd or single-texel side the last column or row is used twice.
            const uint32_t x0 = std::min(x * 2, in.width - 1), x1 = std::min(x * 2 + 1, in.width - 1);
            const uint32_t y0 = std::min(y * 2, in.height - 1), y1 = std::min(y * 2 + 1, in.height - 1);
            const uint32_t c[4] = {in.Argb(x0, y0), in.Argb(x1, y0), in.Argb(x0, y1), in.Argb(x1, y1)};
            uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t sum = (c[0] >> shift & 0xFF) + (c[1] >> shift & 0xFF) +
                                     (c[2] >> shift & 0xFF) + (c[3] >> shift & 0xFF);
                result |= ((sum + 2) / 4) << shift;
            }
            out.SetArgb(x, y, result);
        }
    return out;
}

// Nearest-neighbour scaling: destination x reads x * in.width / w, so 4 texels stretched to 8
// repeat each twice and shrunk to 3 take texels 0, 1 and 2; 64-bit products keep large sizes from
// overflowing.
Level Resample(const Level& in, uint32_t w, uint32_t h) {
    Level out = Level::MakeArgb(w, h);
    out.format = in.format;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            out.SetArgb(x, y,
                        in.Argb(uint32_t(uint64_t(x) * in.width / w), uint32_t(uint64_t(y) * in.height / h)));
    return out;
}

// Builds an opaque normal map from heights in one channel: 1 green, 2 blue, 3 alpha, 4 luminance,
// any other value red.
Level ComputeNormalMap(const Level& in, int channel, float amplitude) {
    const uint32_t w = in.width, hgt = in.height;
    auto height = [&](int64_t x, int64_t y) {
        // Coordinates wrap, so the left edge's neighbour is the rightmost column.
        const uint32_t c = in.Argb(uint32_t((x % w + w) % w), uint32_t((y % hgt + hgt) % hgt));
        uint32_t v;
        switch (channel) {
        case 1:
            v = c >> 8 & 0xFF;
            break;
        case 2:
            v = c & 0xFF;
            break;
        case 3:
            v = c >> 24;
            break;
        case 4:
            v = ((c >> 16 & 0xFF) * 299 + (c >> 8 & 0xFF) * 587 + (c & 0xFF) * 114 + 500) / 1000;
            break;
        default:
            v = c >> 16 & 0xFF;
            break;
        }
        return float(v) / 255.0f;
    };
    Level out = Level::MakeArgb(w, hgt);
    for (uint32_t y = 0; y < hgt; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Central differences, halved and scaled by amplitude.
            const float dx = (height(int64_t(x) + 1, y) - height(int64_t(x) - 1, y)) * 0.5f * amplitude;
            const float dy = (height(x, int64_t(y) + 1) - height(x, int64_t(y) - 1)) * 0.5f * amplitude;
            float nx = -dx, ny = -dy, nz = 1.0f;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len, ny /= len, nz /= len;
            // Each component maps from -1..1 to 0..255: a flat area with normal (0, 0, 1) gives
            // (128, 128, 255).
            auto enc = [](float v) { return uint32_t(std::lround((v * 0.5f + 0.5f) * 255.0f)); };
            out.SetArgb(x, y, Pack(255, enc(nx), enc(ny), enc(nz)));
        }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Textures

namespace {

bool Is32BitArgb(Format f) {
    return f == Format::A8R8G8B8 || f == Format::X8R8G8B8;
}

// 32-bit ARGB levels come back as they are; others are decoded into an A8R8G8B8 level, which stays
// all zero when the format cannot be decoded.
Level ToArgbLevel(const Level& in) {
    if (Is32BitArgb(in.format)) return in;
    const auto px = ToArgb(in);
    Level out = Level::MakeArgb(in.width, in.height);
    if (!px.empty()) std::memcpy(out.bytes.data(), px.data(), px.size() * 4);
    return out;
}

// The levels of one face as the texture will hold them, in `format`, `levels` of them.
bool PrepareFace(const Image& img, uint32_t face, Format format, uint32_t levels, uint32_t colorKey,
                 unsigned encodeWorkers, std::vector<Level>& out, std::string* error) {
    // Produces `levels` levels for one face, each from the image's stored level where one can be
    // used, otherwise by halving the previous one.
    const Level& top = img.At(face, 0);
    const bool pow2 = NextPowerOfTwo(top.width) == top.width && NextPowerOfTwo(top.height) == top.height;
    // Stored levels can go straight through when nothing about them changes.
    const bool direct = pow2 && colorKey == 0 && top.format == format;
    out.clear();
    Level current;
    for (uint32_t l = 0; l < levels; ++l) {
        // Direct levels are copied as stored while stored levels last.
        if (direct && l < img.levelCount) {
            out.push_back(img.At(face, l));
            continue;
        }
        if (l == 0) {
            current = ToArgbLevel(top);
            // Only a picture that needs padding is copied once more.
            if (!pow2) current = PadToPowerOfTwo(current);
            ApplyColorKey(current, colorKey);
        } else if (l < img.levelCount && pow2) {
            current = ToArgbLevel(img.At(face, l));
            ApplyColorKey(current, colorKey);
        } else {
            // After direct levels current is still empty, so the last stored level is decoded
            // before halving.
            if (current.bytes.empty()) current = ToArgbLevel(img.At(face, l - 1));
            current = BoxDownsample(current);
        }
        Level converted;
        // Each rebuilt level is encoded into the texture's format, DXT levels with up to
        // encodeWorkers threads.
        if (!FromArgb(reinterpret_cast<const uint32_t*>(current.bytes.data()), current.width, current.height,
                      format, converted, encodeWorkers))
            return Fail(error, "texture format cannot be written");
        out.push_back(std::move(converted));
    }
    return true;
}

// Copies a level into a locked rectangle, Pitch bytes for each of the rows gfx::LevelRows counts,
// stepping by the destination's own pitch.
HRESULT WriteLocked(gfx::LockedRect& lr, const Level& level) {
    const uint32_t pitch = level.Pitch();
    const uint32_t rows = gfx::LevelRows(level.format, level.height);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch,
                    level.bytes.data() + size_t(y) * pitch, pitch);
    return D3D_OK;
}

// A requested format wins; otherwise the file's format is kept, with the alpha exception below.
Format ChooseFormat(const Image& img, Format requested) {
    if (requested != Format::Unknown) return requested;
    const Format f = img.GetFormat();
    // Pictures that need padding gain transparent texels, so they need alpha.
    if (f == Format::X8R8G8B8 &&
        (NextPowerOfTwo(img.Width()) != img.Width() || NextPowerOfTwo(img.Height()) != img.Height()))
        return Format::A8R8G8B8;
    return f;
}

} // namespace

// Decodes a file and builds every level of a plain texture in memory, without a device; sides are
// padded to powers of two, so 300 x 200 becomes 512 x 256.
HRESULT PrepareTextureFromMemory(std::span<const uint8_t> bytes, const TextureLoadOptions& opt,
                                 PreparedTexture& out, std::string* error) {
    Image img;
    if (!ReadImage(bytes, img, error)) return D3DXERR_INVALIDDATA;
    if (img.cube) {
        Fail(error, "a cube map cannot be loaded as a plain texture");
        return D3DXERR_INVALIDDATA;
    }
    const Format format = ChooseFormat(img, opt.format);
    if (!CanEncode(format)) {
        Fail(error, "texture format is not supported");
        return D3DERR_INVALIDCALL;
    }
    const uint32_t w = NextPowerOfTwo(img.Width()), h = NextPowerOfTwo(img.Height());
    const uint32_t full = gfx::FullMipCount(w, h);
    // With AutoGenMipMap only the top level is prepared; mipLevels 0 asks for the full chain, and
    // larger counts are cut to it.
    const uint32_t levels = (opt.usage & gfx::usage::AutoGenMipMap) ? 1
                            : opt.mipLevels == 0                    ? full
                                                                    : std::min(opt.mipLevels, full);
    PreparedTexture prepared;
    if (!PrepareFace(img, 0, format, levels, opt.colorKey, opt.encodeWorkers, prepared.levels, error))
        return D3DERR_INVALIDCALL;
    prepared.width = w;
    prepared.height = h;
    prepared.format = format;
    // info reports the file's own size, level count and format, not the padded texture's.
    prepared.info = ImageInfo{img.Width(), img.Height(), img.levelCount, img.GetFormat(), img.source};
    out = std::move(prepared);
    return D3D_OK;
}

HRESULT CreateTextureFromPrepared(gfx::Device& device, const PreparedTexture& prepared,
                                  const TextureLoadOptions& opt, std::shared_ptr<gfx::Texture>& out,
                                  std::string* error, ImageInfo* info) {
    // Creates a texture of the prepared size and format with as many levels as were prepared, then
    // writes them one by one.
    const uint32_t levels = static_cast<uint32_t>(prepared.levels.size());
    if (levels == 0) {
        Fail(error, "the prepared texture holds no levels");
        return D3DERR_INVALIDCALL;
    }
    std::shared_ptr<gfx::Texture> tex;
    HRESULT hr = device.CreateTexture(prepared.width, prepared.height, levels, opt.usage, prepared.format,
                                      opt.pool, tex);
    if (Failed(hr)) {
        Fail(error, "the device refused the texture");
        return hr;
    }
    for (uint32_t l = 0; l < levels; ++l) {
        // A failure part way returns before out is assigned, so out keeps its old value.
        hr = WriteTextureLevel(*tex, l, prepared.levels[l]);
        if (Failed(hr)) {
            Fail(error, "texture level could not be written");
            return hr;
        }
    }
    if (info) *info = prepared.info;
    out = std::move(tex);
    return D3D_OK;
}

HRESULT CreateTextureFromMemory(gfx::Device& device, std::span<const uint8_t> bytes,
                                const TextureLoadOptions& opt, std::shared_ptr<gfx::Texture>& out,
                                std::string* error, ImageInfo* info) {
    PreparedTexture prepared;
    const HRESULT hr = PrepareTextureFromMemory(bytes, opt, prepared, error);
    if (Failed(hr)) return hr;
    return CreateTextureFromPrepared(device, prepared, opt, out, error, info);
}

// Cube maps come only from DDS, whose reader has made the faces square, so the width gives the
// edge.
HRESULT CreateCubeTextureFromMemory(gfx::Device& device, std::span<const uint8_t> bytes,
                                    const TextureLoadOptions& opt, std::shared_ptr<gfx::CubeTexture>& out,
                                    std::string* error) {
    Image img;
    if (!ReadImage(bytes, img, error)) return D3DXERR_INVALIDDATA;
    if (!img.cube) {
        Fail(error, "the file holds no cube map");
        return D3DXERR_INVALIDDATA;
    }
    const Format format = ChooseFormat(img, opt.format);
    if (!CanEncode(format)) {
        Fail(error, "texture format is not supported");
        return D3DERR_INVALIDCALL;
    }
    const uint32_t edge = NextPowerOfTwo(img.Width());
    const uint32_t full = gfx::FullMipCount(edge, edge);
    // There is no AutoGenMipMap case here: the level count follows mipLevels alone.
    const uint32_t levels = opt.mipLevels == 0 ? full : std::min(opt.mipLevels, full);
    // All six faces are prepared before the device is asked for the texture.
    std::vector<std::vector<Level>> faces(6);
    for (uint32_t f = 0; f < 6; ++f)
        if (!PrepareFace(img, f, format, levels, opt.colorKey, opt.encodeWorkers, faces[f], error))
            return D3DERR_INVALIDCALL;
    std::shared_ptr<gfx::CubeTexture> tex;
    HRESULT hr = device.CreateCubeTexture(edge, levels, opt.usage, format, opt.pool, tex);
    if (Failed(hr)) {
        Fail(error, "the device refused the cube texture");
        return hr;
    }
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t l = 0; l < levels; ++l) {
            gfx::LockedRect lr;
            hr = tex->LockRect(gfx::CubeFace(f), l, lr, nullptr, 0);
            if (Failed(hr)) return hr;
            WriteLocked(lr, faces[f][l]);
            tex->UnlockRect(gfx::CubeFace(f), l);
        }
    out = std::move(tex);
    return D3D_OK;
}

// Writes a level into texture level `level`, converting it to the texture's format; the sizes must
// match exactly.
HRESULT WriteTextureLevel(gfx::Texture& texture, uint32_t level, const Level& in) {
    gfx::SurfaceDesc d;
    HRESULT hr = texture.GetLevelDesc(level, d);
    if (Failed(hr)) return hr;
    if (d.width != in.width || d.height != in.height) return D3DERR_INVALIDCALL;
    // A level already in the texture's format is written as it is, without a converted copy.
    Level converted;
    const bool same = in.format == d.format;
    // In the same format, a level with too few bytes gets the same error as a failed conversion.
    if (same ? in.bytes.size() < gfx::LevelSize(in.format, in.width, in.height)
             : !Convert(in, d.format, converted))
        return D3DERR_WRONGTEXTUREFORMAT;
    gfx::LockedRect lr;
    hr = texture.LockRect(level, lr, nullptr, 0);
    if (Failed(hr)) return hr;
    WriteLocked(lr, same ? in : converted);
    return texture.UnlockRect(level);
}

// Copies a texture level into a new tightly packed level in the texture's own format.
HRESULT ReadTextureLevel(gfx::Texture& texture, uint32_t level, Level& out) {
    gfx::SurfaceDesc d;
    HRESULT hr = texture.GetLevelDesc(level, d);
    if (Failed(hr)) return hr;
    gfx::LockedRect lr;
    hr = texture.LockRect(level, lr, nullptr, gfx::lock::ReadOnly);
    if (Failed(hr)) return hr;
    Level l;
    l.width = d.width;
    l.height = d.height;
    l.format = d.format;
    // The rows gfx::LevelRows counts, Pitch bytes each, dropping any padding in the locked pitch.
    const uint32_t pitch = l.Pitch(), rows = gfx::LevelRows(d.format, d.height);
    l.bytes.resize(size_t(pitch) * rows);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(l.bytes.data() + size_t(y) * pitch,
                    static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch, pitch);
    texture.UnlockRect(level);
    out = std::move(l);
    return D3D_OK;
}

// Copies a surface into a tightly packed level in the surface's format, as ReadTextureLevel does
// for a texture level.
HRESULT ReadSurface(gfx::Surface& surface, Level& out) {
    const auto d = surface.GetDesc();
    gfx::LockedRect lr;
    HRESULT hr = surface.LockRect(lr, nullptr, gfx::lock::ReadOnly);
    if (Failed(hr)) return hr;
    Level l;
    l.width = d.width;
    l.height = d.height;
    l.format = d.format;
    const uint32_t pitch = l.Pitch(), rows = gfx::LevelRows(d.format, d.height);
    l.bytes.resize(size_t(pitch) * rows);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(l.bytes.data() + size_t(y) * pitch,
                    static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch, pitch);
    surface.UnlockRect();
    out = std::move(l);
    return D3D_OK;
}

// Always goes through Convert, which copies when the formats already match.
HRESULT WriteSurface(gfx::Surface& surface, const Level& in) {
    const auto d = surface.GetDesc();
    if (d.width != in.width || d.height != in.height) return D3DERR_INVALIDCALL;
    Level converted;
    if (!Convert(in, d.format, converted)) return D3DERR_WRONGTEXTUREFORMAT;
    gfx::LockedRect lr;
    HRESULT hr = surface.LockRect(lr, nullptr, 0);
    if (Failed(hr)) return hr;
    WriteLocked(lr, converted);
    return surface.UnlockRect();
}

// Encodes a surface, or a rectangle of it, as a 24-bit BMP.
HRESULT EncodeSurfaceBmp(gfx::Surface& surface, const gfx::Rect* rect, std::vector<uint8_t>& out) {
    Level l;
    HRESULT hr = ReadSurface(surface, l);
    if (Failed(hr)) return hr;
    Level argb = ToArgbLevel(l);
    if (rect) {
        const gfx::Rect& r = *rect;
        // The rectangle is half open, right and bottom excluded, so (0, 0, 4, 2) cuts 4 x 2
        // texels; empty or out-of-bounds rectangles are refused.
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
            uint32_t(r.right) > argb.width || uint32_t(r.bottom) > argb.height)
            return D3DERR_INVALIDCALL;
        Level cut = Level::MakeArgb(uint32_t(r.right - r.left), uint32_t(r.bottom - r.top));
        for (uint32_t y = 0; y < cut.height; ++y)
            for (uint32_t x = 0; x < cut.width; ++x)
                cut.SetArgb(x, y, argb.Argb(uint32_t(r.left) + x, uint32_t(r.top) + y));
        argb = std::move(cut);
    }
    out = EncodeBmp(argb, false);
    return out.empty() ? D3DERR_INVALIDCALL : D3D_OK;
}

// The colour key is applied at the source size, before nearest-neighbour resampling to the
// destination's size, and the result is written in the destination's format.
HRESULT CopySurface(gfx::Surface& dest, gfx::Surface& source, uint32_t colorKey) {
    Level src;
    HRESULT hr = ReadSurface(source, src);
    if (Failed(hr)) return hr;
    Level argb = ToArgbLevel(src);
    ApplyColorKey(argb, colorKey);
    const auto d = dest.GetDesc();
    if (d.width != argb.width || d.height != argb.height) argb = Resample(argb, d.width, d.height);
    return WriteSurface(dest, argb);
}

// Builds a normal map into each level both textures have, resampling each height level to the
// destination level's size first.
HRESULT ComputeNormalMap(gfx::Texture& dest, gfx::Texture& heightMap, int channel, float amplitude) {
    const uint32_t levels = std::min(dest.GetLevelCount(), heightMap.GetLevelCount());
    for (uint32_t l = 0; l < levels; ++l) {
        Level h;
        HRESULT hr = ReadTextureLevel(heightMap, l, h);
        if (Failed(hr)) return hr;
        gfx::SurfaceDesc d;
        hr = dest.GetLevelDesc(l, d);
        if (Failed(hr)) return hr;
        Level argb = ToArgbLevel(h);
        if (argb.width != d.width || argb.height != d.height) argb = Resample(argb, d.width, d.height);
        hr = WriteTextureLevel(dest, l, ComputeNormalMap(argb, channel, amplitude));
        if (Failed(hr)) return hr;
    }
    return D3D_OK;
}

} // namespace plat::image
