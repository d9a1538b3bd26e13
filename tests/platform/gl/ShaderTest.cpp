// Vertex and pixel shaders on the GL device, checked against a reference interpreter that runs the
// same instruction lists on the CPU.
#include "GlTestSupport.h"

#include "platform/gfx/RecordingDevice.h"
#include "platform/shader/ShaderAsm.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace gltest {
namespace {

namespace sh = plat::shader;
using Vec = std::array<float, 4>;

// ---- The reference interpreter -----------------------------------------------------------------------

// A texture for the reference: nearest texel, coordinates wrapped.
struct RefTexture {
    // Texel grid size; argb holds w * h texels row by row as 0xAARRGGBB, the same layout
    // MakeTexture copies into the device texture.
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> argb;
    bool cube = false; // a cube whose faces all hold argb[0]
    // Nearest-texel lookup returning RGBA in [0, 1]; an empty texture reads as opaque black, which
    // is what the empty-sampler test expects from the device. For the cube, both coordinates are
    // forced to 0, so argb[0] comes back for any direction.
    Vec Sample(float u, float v) const {
        if (argb.empty()) return {0, 0, 0, 1};
        if (cube) u = v = 0;
        // Maps a coordinate to a texel index, wrapping both ways. For example, n = 4 and x = 0.3
        // gives floor(1.2) = 1, while x = -0.1 gives floor(-0.4) = -1 and ((-1 % 4) + 4) % 4 = 3.
        // The double modulo is needed because % keeps the sign of a negative operand.
        auto wrap = [](float x, uint32_t n) {
            int i = int(std::floor(x * float(n)));
            return uint32_t(((i % int(n)) + int(n)) % int(n));
        };
        // v picks the row and u the column, so texel (x, y) sits at argb[y * w + x].
        const uint32_t c = argb[size_t(wrap(v, h)) * w + wrap(u, w)];
        return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                float(c >> 24) / 255.0f};
    }
};

// Everything the interpreter reads, mirrored on the device by ShaderTest::SetUp and SetConsts. A
// value changed here without the matching device call makes the two sides disagree.
struct RefInputs {
    Vec v[16] = {};                      // vertex shader inputs
    Vec consts[96] = {};                 // constants set on the device
    Vec diffuse{}, specular{}, tex[8]{}; // pixel shader inputs
    RefTexture textures[8];
    // Row-major 2x2 bump matrix per stage, filled from BumpEnvMat00 + k for k = 0..3.
    float bump[8][4] = {}; // 00, 01, 10, 11
    // Per stage: [0] is the luminance scale and [1] is the offset used by texbeml.
    float bumpL[8][2] = {};
};

// The colour is already clamped to [0, 1] by Interpret. killed is set by texkill, but the program
// still runs to the end.
struct RefOutputs {
    Vec color{}; // oD0 of a vertex shader, r0 of a pixel shader
    bool killed = false;
};

float Clamp(float x, float lo, float hi) {
    return std::min(std::max(x, lo), hi);
}

// Swizzle first, then the source modifier. For example, _bx2 on 0.75 gives 0.5 and 1-x (Comp) on
// 0.75 gives 0.25. Modifiers with no case here, such as the projective _dz/_dw, pass through
// unchanged; texld and texcrd handle those themselves.
Vec Apply(const sh::Src& s, Vec x) {
    Vec v{x[s.swizzle[0]], x[s.swizzle[1]], x[s.swizzle[2]], x[s.swizzle[3]]};
    for (float& f : v) {
        switch (s.mod) {
        case sh::SrcMod::Neg:
            f = -f;
            break;
        case sh::SrcMod::Bias:
            f = f - 0.5f;
            break;
        case sh::SrcMod::BiasNeg:
            f = 0.5f - f;
            break;
        case sh::SrcMod::Bx2:
            f = 2 * f - 1;
            break;
        case sh::SrcMod::Bx2Neg:
            f = 1 - 2 * f;
            break;
        case sh::SrcMod::Comp:
            f = 1 - f;
            break;
        case sh::SrcMod::X2:
            f = 2 * f;
            break;
        case sh::SrcMod::X2Neg:
            f = -2 * f;
            break;
        default:
            break;
        }
    }
    return v;
}

// Only xyz take part; dp4 and the four-row matrix macros add the w product themselves.
float Dot3(Vec a, Vec b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Runs one shader over a single set of inputs and returns the colour a pixel would get.
// Pixel-shader inputs are constant across the test quad, so this one result stands for every
// pixel.
RefOutputs Interpret(const sh::Program& p, const RefInputs& in) {
    const bool pixel = p.pixel;
    // r are temporaries, t texture registers, c constants and oD the colour outputs. oD0 starts
    // opaque white, and other absorbs writes to registers this model ignores (position, fog,
    // texture-coordinate outputs), so those writes vanish.
    Vec r[12] = {}, t[6] = {}, c[96] = {}, oD[2] = {{1, 1, 1, 1}, {0, 0, 0, 0}}, other{};
    float a0 = 0;
    for (int i = 0; i < 96; ++i)
        c[i] = in.consts[i];
    // Pixel shaders see c0..c7 clamped to [-1, 1], matching pixelShader1xMaxValue = 1 in the caps
    // test. For example, a constant of 1.5 is read as 1.
    if (pixel)
        for (int i = 0; i < 8; ++i)
            for (float& f : c[i])
                f = Clamp(f, -1, 1);
    // def values take effect before the first instruction wherever they appear in the list. In a
    // pixel shader they are clamped like the other constants.
    for (const auto& ins : p.instructions)
        if (ins.op == sh::Opcode::Def)
            for (int k = 0; k < 4; ++k)
                c[ins.dst.index][k] = pixel ? Clamp(ins.value[k], -1, 1) : ins.value[k];
    RefOutputs out;
    auto reg = [&](sh::RegType type, int index) -> Vec& {
        switch (type) {
        case sh::RegType::Temp:
            return r[index];
        case sh::RegType::Texture:
            return t[index];
        case sh::RegType::Color:
            return oD[index];
        default:
            return other;
        }
    };
    // row offsets the register index so a matrix macro can read consecutive constants. With
    // relative addressing, a0 = 1 turns c[a0.x + 2] into c3. An index outside 0..95 reads as zero
    // instead of faulting.
    auto read = [&](const sh::Src& s, int row = 0) {
        Vec x{};
        const int index = s.index + row;
        if (s.type == sh::RegType::Const) {
            const int i = s.relative ? int(a0) + index : index;
            x = i >= 0 && i < 96 ? c[i] : Vec{};
        } else if (s.type == sh::RegType::Input) {
            // A pixel shader's v0 is diffuse and any other input index is specular; a vertex
            // shader indexes its declared inputs directly.
            x = pixel ? (index == 0 ? in.diffuse : in.specular) : in.v[index];
        } else {
            x = reg(s.type, index);
        }
        return Apply(s, x);
    };
    // The order is shift, then _sat, then the pixel range clamp. For example, _d2 (shift -1) turns
    // 0.6 into 0.3, and _x4 (shift 2) turns 0.64 into 2.56, which a pixel shader then clamps to 1.
    auto write = [&](const sh::Instruction& ins, Vec v) {
        if (ins.shift > 0)
            for (float& f : v)
                f *= float(1 << ins.shift);
        if (ins.shift < 0)
            for (float& f : v)
                f /= float(1 << -ins.shift);
        for (float& f : v) {
            if (ins.saturate) f = Clamp(f, 0, 1);
            if (pixel) f = Clamp(f, -1, 1);
        }
        if (ins.dst.type == sh::RegType::Addr) {
            // a0 takes the floor of x and ignores the mask. For example, 1.7 becomes 1, as in the
            // relative-addressing case.
            a0 = std::floor(v[0]);
            return;
        }
        Vec& d = reg(ins.dst.type, ins.dst.index);
        // Mask bits 0..3 select x..w; channels left out keep their old value.
        for (int k = 0; k < 4; ++k)
            if (ins.dst.mask & (1 << k)) d[k] = v[k];
    };
    auto sample = [&](int stage, float u, float v) { return in.textures[stage].Sample(u, v); };
    // Dot products left by the pad instructions for the closing texm3x* row. Each one is valid
    // only until the next matrix sequence overwrites it.
    float m0 = 0, m1 = 0;
    const auto& list = p.instructions;
    for (size_t n = 0; n < list.size(); ++n) {
        const auto& ins = list[n];
        // For texture instructions the destination index doubles as the sampler stage and the
        // texture-coordinate set read. Indexes of 8 or more fall back to set 0.
        const int m = ins.dst.index;
        const Vec tc = in.tex[m < 8 ? m : 0];
        auto src = [&](int i, int row = 0) { return read(ins.src[size_t(i)], row); };
        switch (ins.op) {
        // A ps.1.4 phase marker zeroes the alpha of every temporary; the "lose their alpha at the
        // phase" case depends on this.
        case sh::Opcode::Phase:
            for (Vec& x : r)
                x[3] = 0;
            continue;
        case sh::Opcode::Def:
        case sh::Opcode::Dcl:
        case sh::Opcode::Nop:
            continue;
        case sh::Opcode::Tex:
            t[m] = sample(m, tc[0], tc[1]);
            continue;
        // texcoord copies the coordinate set clamped to [0, 1], with alpha forced to 1.
        case sh::Opcode::TexCoord:
            t[m] = {Clamp(tc[0], 0, 1), Clamp(tc[1], 0, 1), Clamp(tc[2], 0, 1), 1};
            continue;
        // texkill tests xyz only. Its operand is a temporary in the 1.4 form and the coordinate
        // set otherwise. The kill is only flagged, so the remaining instructions still run.
        case sh::Opcode::TexKill: {
            const Vec k = ins.dst.type == sh::RegType::Temp ? r[m] : tc;
            if (k[0] < 0 || k[1] < 0 || k[2] < 0) out.killed = true;
            continue;
        }
        // The source is a temporary for a second-phase dependent read, or else a coordinate set.
        // _dz and _dw divide xy by z or w. For example, (0.25, 0.5, 0.75) with _dz gives (0.333,
        // 0.667, 0.75).
        case sh::Opcode::TexLd:
        case sh::Opcode::TexCrd: {
            const sh::Src& s = ins.src[0];
            Vec q = s.type == sh::RegType::Temp ? r[s.index] : in.tex[s.index];
            if (s.mod == sh::SrcMod::Dz) q = {q[0] / q[2], q[1] / q[2], q[2], q[3]};
            if (s.mod == sh::SrcMod::Dw) q = {q[0] / q[3], q[1] / q[3], q[2], q[3]};
            if (ins.op == sh::Opcode::TexLd) {
                r[m] = sample(m, q[0], q[1]);
            } else {
                // texcrd passes the coordinates through with w = 1 and honours the destination
                // mask.
                const Vec v{q[0], q[1], q[2], 1};
                for (int k = 0; k < 4; ++k)
                    if (ins.dst.mask & (1 << k)) r[m][k] = v[k];
            }
            continue;
        }
        // The coordinate is offset by the bump matrix times the source's first two channels. With
        // the matrix {0.5, -0.25, 0.25, 0.5}, u gains 0.5 d.x + 0.25 d.y and v gains -0.25 d.x +
        // 0.5 d.y.
        case sh::Opcode::TexBem:
        case sh::Opcode::TexBemL: {
            const Vec d = src(0);
            const float* b = in.bump[m];
            t[m] = sample(m, tc[0] + b[0] * d[0] + b[2] * d[1], tc[1] + b[1] * d[0] + b[3] * d[1]);
            if (ins.op == sh::Opcode::TexBemL) {
                // texbeml scales rgb, never alpha, by clamp(d.z * scale + offset). With scale 1.5
                // and offset 0.1, d.z = 0.4 gives 0.7.
                const float l = Clamp(d[2] * in.bumpL[m][0] + in.bumpL[m][1], 0, 1);
                for (int k = 0; k < 3; ++k)
                    t[m][k] *= l;
            }
            continue;
        }
        // Dependent reads take their coordinates from the source channels: texreg2ar uses (alpha,
        // red), texreg2gb (green, blue) and texreg2rgb (red, green).
        case sh::Opcode::TexReg2AR:
            t[m] = sample(m, src(0)[3], src(0)[0]);
            continue;
        case sh::Opcode::TexReg2GB:
            t[m] = sample(m, src(0)[1], src(0)[2]);
            continue;
        case sh::Opcode::TexReg2RGB:
            t[m] = sample(m, src(0)[0], src(0)[1]);
            continue;
        case sh::Opcode::TexM3x2Pad:
        case sh::Opcode::TexM3x3Pad:
            (n > 0 && list[n - 1].op == sh::Opcode::TexM3x3Pad ? m1 : m0) = Dot3(tc, src(0));
            continue;
        // The closing row of a 3x2 sequence samples at (first row, this row).
        case sh::Opcode::TexM3x2Tex:
            t[m] = sample(m, m0, Dot3(tc, src(0)));
            continue;
        case sh::Opcode::TexM3x3Tex:
        case sh::Opcode::TexM3x3: {
            // texm3x3 returns the transformed vector itself with w = 1. texm3x3tex samples at its
            // first two rows; this only matters on the stage-3 cube, whose reference ignores the
            // coordinates.
            const float w = Dot3(tc, src(0));
            t[m] = ins.op == sh::Opcode::TexM3x3 ? Vec{m0, m1, w, 1} : sample(m, m0, m1);
            continue;
        }
        case sh::Opcode::TexM3x3Spec:
        case sh::Opcode::TexM3x3VSpec: {
            // N is the transformed normal and E the eye vector, taken from a constant (spec) or
            // from the w of the three coordinate sets (vspec, so m must be at least 2). The sample
            // uses the xy of the reflection 2(N·E)/(N·N) N - E.
            const Vec N{m0, m1, Dot3(tc, src(0)), 0};
            const Vec E = ins.op == sh::Opcode::TexM3x3Spec
                              ? src(1)
                              : Vec{in.tex[m - 2][3], in.tex[m - 1][3], tc[3], 0};
            const float s = 2 * Dot3(N, E) / Dot3(N, N);
            t[m] = sample(m, s * N[0] - E[0], s * N[1] - E[1]);
            continue;
        }
        // texdp3 replicates the dot product into all four channels; texdp3tex samples at (dot, 0).
        case sh::Opcode::TexDp3:
            t[m] = Vec{1, 1, 1, 1};
            for (float& f : t[m])
                f = Dot3(tc, src(0));
            continue;
        case sh::Opcode::TexDp3Tex:
            t[m] = sample(m, Dot3(tc, src(0)), 0);
            continue;
        default:
            break;
        }
        // Arithmetic: a co-issued partner reads before either writes.
        std::vector<const sh::Instruction*> group{&ins};
        while (n + 1 < list.size() && list[n + 1].coissue)
            group.push_back(&list[++n]);
        std::vector<Vec> results;
        for (const sh::Instruction* gi : group) {
            const sh::Instruction& g = *gi;
            auto s = [&](int i, int row = 0) { return read(g.src[size_t(i)], row); };
            auto each = [&](auto f) {
                Vec v{};
                for (int k = 0; k < 4; ++k)
                    v[k] = f(k);
                return v;
            };
            auto splat = [](float x) { return Vec{x, x, x, x}; };
            // Row i is the first source dotted with the constant i registers after the second
            // source, using xyz or all four channels; lanes past the last row stay 0. m4x3 from
            // c10, for example, reads c10..c12.
            auto matrix = [&](int rows, bool four) {
                Vec v{};
                for (int i = 0; i < rows; ++i) {
                    const Vec a = s(0), b = s(1, i);
                    v[i] = Dot3(a, b) + (four ? a[3] * b[3] : 0);
                }
                return v;
            };
            Vec v{};
            switch (g.op) {
            case sh::Opcode::Mov:
                v = s(0);
                break;
            case sh::Opcode::Add:
                v = each([&](int k) { return s(0)[k] + s(1)[k]; });
                break;
            case sh::Opcode::Sub:
                v = each([&](int k) { return s(0)[k] - s(1)[k]; });
                break;
            case sh::Opcode::Mul:
                v = each([&](int k) { return s(0)[k] * s(1)[k]; });
                break;
            case sh::Opcode::Mad:
                v = each([&](int k) { return s(0)[k] * s(1)[k] + s(2)[k]; });
                break;
            case sh::Opcode::Rcp:
                // The scalar instructions take the last lane after swizzling and replicate their
                // result to every lane. rcp on 2 gives 0.5 everywhere.
                v = splat(1.0f / s(0)[3]);
                break;
            case sh::Opcode::Rsq:
                // rsq and log use the absolute value, so a negative input gives a finite result
                // rather than NaN.
                v = splat(1.0f / std::sqrt(std::fabs(s(0)[3])));
                break;
            case sh::Opcode::Dp3:
                v = splat(Dot3(s(0), s(1)));
                break;
            case sh::Opcode::Dp4:
                v = splat(Dot3(s(0), s(1)) + s(0)[3] * s(1)[3]);
                break;
            case sh::Opcode::Min:
                v = each([&](int k) { return std::min(s(0)[k], s(1)[k]); });
                break;
            case sh::Opcode::Max:
                v = each([&](int k) { return std::max(s(0)[k], s(1)[k]); });
                break;
            case sh::Opcode::Slt:
                v = each([&](int k) { return s(0)[k] < s(1)[k] ? 1.0f : 0.0f; });
                break;
            case sh::Opcode::Sge:
                v = each([&](int k) { return s(0)[k] >= s(1)[k] ? 1.0f : 0.0f; });
                break;
            case sh::Opcode::Exp:
                v = splat(std::exp2(s(0)[3]));
                break;
            case sh::Opcode::Log:
                v = splat(std::log2(std::fabs(s(0)[3])));
                break;
            case sh::Opcode::Expp: {
                // expp gives (2^floor(w), fractional part, 2^w, 1). For example, w = 0.25 gives
                // (1, 0.25, 1.189, 1).
                const float w = s(0)[3], f = std::floor(w);
                v = {std::exp2(f), w - f, std::exp2(w), 1};
                break;
            }
            case sh::Opcode::Logp: {
                // logp gives (exponent, mantissa in [1, 2), log2 |w|, 1). For example, w = 4 gives
                // (2, 1, 2, 1).
                const float a = std::fabs(s(0)[3]), e = std::floor(std::log2(a));
                v = {e, a / std::exp2(e), std::log2(a), 1};
                break;
            }
            case sh::Opcode::Lit: {
                const Vec x = s(0);
                // lit gives (1, max(x, 0), y^w when both x and y are positive else 0, 1). The
                // case's c0 = (0.5, 0.5, 0, 2) gives (1, 0.5, 0.25, 1).
                v = {1, std::max(x[0], 0.0f), x[0] > 0 && x[1] > 0 ? std::pow(x[1], x[3]) : 0.0f, 1};
                break;
            }
            case sh::Opcode::Dst:
                // dst combines two sources: (1, a.y * b.y, a.z, b.w).
                v = {1, s(0)[1] * s(1)[1], s(0)[2], s(1)[3]};
                break;
            case sh::Opcode::Lrp:
                // lrp: s0 is the weight of s1, so s0 = 0.25 gives a quarter of s1 plus three
                // quarters of s2.
                v = each([&](int k) { return s(0)[k] * s(1)[k] + (1 - s(0)[k]) * s(2)[k]; });
                break;
            case sh::Opcode::Frc:
                v = each([&](int k) { return s(0)[k] - std::floor(s(0)[k]); });
                break;
            case sh::Opcode::M4x4:
                v = matrix(4, true);
                break;
            case sh::Opcode::M4x3:
                v = matrix(3, true);
                break;
            case sh::Opcode::M3x4:
                v = matrix(4, false);
                break;
            case sh::Opcode::M3x3:
                v = matrix(3, false);
                break;
            case sh::Opcode::M3x2:
                v = matrix(2, false);
                break;
            case sh::Opcode::Cnd:
                // cnd picks s1 only when s0 is strictly above 0.5; cmp picks s1 when s0 is at
                // least 0.
                v = each([&](int k) { return s(0)[k] > 0.5f ? s(1)[k] : s(2)[k]; });
                break;
            case sh::Opcode::Cmp:
                v = each([&](int k) { return s(0)[k] >= 0 ? s(1)[k] : s(2)[k]; });
                break;
            case sh::Opcode::Bem: {
                // bem uses the bump matrix of its destination index and writes offset coordinates
                // into xy with zw zero, for the next phase's texld to read.
                const float* b = in.bump[g.dst.index];
                const Vec a = s(0), d = s(1);
                v = {a[0] + b[0] * d[0] + b[2] * d[1], a[1] + b[1] * d[0] + b[3] * d[1], 0, 0};
                break;
            }
            default:
                // An opcode with no reference fails the test and contributes a zero vector.
                ADD_FAILURE() << "no reference for " << sh::OpcodeName(g.op);
            }
            results.push_back(v);
        }
        // All writes happen after all reads of the group.
        for (size_t g = 0; g < group.size(); ++g)
            write(*group[g], results[g]);
    }
    // A pixel shader's result is r0 and a vertex shader's is oD0, clamped to [0, 1] as an 8-bit
    // target stores it.
    out.color = pixel ? r[0] : oD[0];
    for (float& f : out.color)
        f = Clamp(f, 0, 1);
    return out;
}

// For example, Repeat("ps.1.4\n", "add r0, r0, c0\n", 9) gives the header followed by nine copies
// of the line.
std::string Repeat(std::string head, const char* line, int n) {
    for (int i = 0; i < n; ++i)
        head += line;
    return head;
}

// ---- The device side ---------------------------------------------------------------------------------

struct ShaderCase {
    const char* name;
    const char* text;
    // Register index and value; the same pairs go into RefInputs::consts.
    std::vector<std::pair<int, Vec>> consts; // set on the device
};

// Draws each shader on the GL device, reads the centre pixel and compares it with Interpret run on
// the matching inputs.
class ShaderTest : public GlDeviceTest {
protected:
    // Pixel-shader inputs: constant across the quad, so one reference run gives every pixel.
    struct PsVertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float tex[4][4];
    };

    void SetUp() override {
        GlDeviceTest::SetUp();
        // Continuing after a fatal failure in the base SetUp would use a null device.
        if (HasFatalFailure()) return;
        // Reference inputs and the matching device state.
        in.diffuse = {0.8f, 0.4f, 0.2f, 0.6f};
        in.specular = {0.2f, 0.6f, 1.0f, 0.4f};
        const Vec tex[4] = {{0.3f, 0.7f, 0.5f, 0.8f},
                            {0.6f, 0.2f, 0.9f, 0.5f},
                            {0.25f, 0.5f, 0.75f, 0.3f},
                            {0.9f, 0.1f, 0.4f, 0.6f}};
        for (int i = 0; i < 4; ++i)
            in.tex[i] = tex[i];
        // Stage textures: 4 x 4 checker-like patterns (distinct per texel), and a 1 x 1 cube at stage 3.
        for (int s = 0; s < 3; ++s) {
            RefTexture& t = in.textures[s];
            t.w = t.h = 4;
            for (uint32_t i = 0; i < 16; ++i)
                t.argb.push_back(0xFF000000u | ((i * 16 + uint32_t(s) * 40) & 0xFF) << 16 |
                                 ((255 - i * 13) & 0xFF) << 8 | ((i * 7 + uint32_t(s) * 90) & 0xFF) |
                                 (i * 15) << 24);
            textures[s] = MakeTexture(4, 4, t.argb);
            ASSERT_EQ(dev->SetTexture(uint32_t(s), textures[s]), D3D_OK);
            // Point filtering makes the device return exactly the one texel the reference's
            // nearest lookup picks.
            for (SS ss : {SS::MinFilter, SS::MagFilter, SS::MipFilter})
                dev->SetSamplerState(uint32_t(s), ss, filter::Point);
        }
        in.textures[3].w = in.textures[3].h = 1;
        in.textures[3].argb = {0xC0408020};
        in.textures[3].cube = true;
        // All six faces hold the one reference texel, so the device's lookup in any direction
        // matches the reference cube.
        ASSERT_EQ(dev->CreateCubeTexture(1, 1, 0, Format::A8R8G8B8, Pool::Managed, cube), D3D_OK);
        for (uint32_t f = 0; f < 6; ++f) {
            LockedRect lr;
            ASSERT_EQ(cube->LockRect(CubeFace(f), 0, lr, nullptr, 0), D3D_OK);
            std::memcpy(lr.bits, &in.textures[3].argb[0], 4);
            cube->UnlockRect(CubeFace(f), 0);
        }
        ASSERT_EQ(dev->SetTexture(3, cube), D3D_OK);
        const float bump[4] = {0.5f, -0.25f, 0.25f, 0.5f};
        // Stages 0 to 3 share one bump matrix, luminance scale and offset, set identically on both
        // sides.
        for (int s = 0; s < 4; ++s) {
            for (int k = 0; k < 4; ++k) {
                in.bump[s][k] = bump[k];
                dev->SetTextureStageState(uint32_t(s), TSS(uint32_t(TSS::BumpEnvMat00) + uint32_t(k)),
                                          FloatBits(bump[k]));
            }
            in.bumpL[s][0] = 1.5f;
            in.bumpL[s][1] = 0.1f;
            dev->SetTextureStageState(uint32_t(s), TSS::BumpEnvLScale, FloatBits(1.5f));
            dev->SetTextureStageState(uint32_t(s), TSS::BumpEnvLOffset, FloatBits(0.1f));
        }
        // The position is pre-transformed, so vertices reach the pixel shader without vertex
        // processing; diffuse and specular become v0 and v1.
        const VertexElement ps[] = {{0, 0, decltype_::Float4, 0, declusage::PositionT, 0},
                                    {0, 16, decltype_::Color, 0, declusage::Color, 0},
                                    {0, 20, decltype_::Color, 0, declusage::Color, 1},
                                    {0, 24, decltype_::Float4, 0, declusage::TexCoord, 0},
                                    {0, 40, decltype_::Float4, 0, declusage::TexCoord, 1},
                                    {0, 56, decltype_::Float4, 0, declusage::TexCoord, 2},
                                    {0, 72, decltype_::Float4, 0, declusage::TexCoord, 3}};
        ASSERT_EQ(dev->CreateVertexDeclaration(ps, psDecl), D3D_OK);
        // Matches the dcl_position, dcl_color and dcl_texcoord lines of the vertex-shader head:
        // v0, v1 and v2.
        const VertexElement vsd[] = {{0, 0, decltype_::Float4, 0, declusage::Position, 0},
                                     {0, 16, decltype_::Color, 0, declusage::Color, 0},
                                     {0, 20, decltype_::Float4, 0, declusage::TexCoord, 0}};
        ASSERT_EQ(dev->CreateVertexDeclaration(vsd, vsDecl), D3D_OK);
    }

    static uint32_t Pack(Vec c) {
        // Rounds each channel to a byte and packs as ARGB. For example, 0.8 gives lround(204.0) =
        // 204.
        auto b = [](float f) { return uint32_t(std::lround(Clamp(f, 0, 1) * 255.0f)); };
        return b(c[3]) << 24 | b(c[0]) << 16 | b(c[1]) << 8 | b(c[2]);
    }

    // A program that fails to assemble is recorded as a test failure with the assembler's
    // messages, and whatever was assembled is still returned.
    sh::Program Assemble(const char* text) {
        sh::Program p;
        std::string messages;
        EXPECT_EQ(sh::Assemble(text, p, messages), S_OK) << messages << text;
        return p;
    }

    // Draws a full-target quad with the shader and returns the pixel at the centre, or nothing (all
    // alpha 0 after a red clear) when the pixel was killed.
    Rgba DrawPixelShader(const sh::Program& p) {
        std::shared_ptr<PixelShader> shader;
        EXPECT_EQ(dev->CreatePixelShader(sh::Serialize(p), shader), D3D_OK) << dev->LastError();
        // A shader the device refused yields a zero colour, which Check then reports as a
        // mismatch.
        if (!shader) return {};
        // Bytes of the diffuse and specular colours are what the shader sees.
        PsVertex v{};
        v.diffuse = Pack(in.diffuse);
        v.specular = Pack(in.specular);
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                v.tex[i][k] = in.tex[i][k];
        PsVertex quad[4] = {v, v, v, v};
        // The quad spans the whole W x H target, offset by half a pixel; since the inputs are
        // constant, every covered pixel should match the reference.
        const float xs[4] = {-0.5f, W - 0.5f, -0.5f, W - 0.5f}, ys[4] = {-0.5f, -0.5f, H - 0.5f, H - 0.5f};
        for (int i = 0; i < 4; ++i) {
            quad[i].x = xs[i];
            quad[i].y = ys[i];
            quad[i].z = 0.5f;
            quad[i].rhw = 1;
        }
        // The clear colour is what Check expects to see where texkill discarded the pixel.
        ClearTo(kClear);
        dev->SetVertexDeclaration(psDecl);
        dev->SetPixelShader(shader);
        EXPECT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(PsVertex)), D3D_OK)
            << dev->LastError();
        // The shader is unbound so later fixed-function draws in the same test are not affected by
        // it.
        dev->SetPixelShader(nullptr);
        return At(Read(), W / 2, H / 2);
    }

    // Draws a clip-space quad covering the target, with colour from in.v[1] and coordinates from
    // in.v[2], and reads the centre. Stage 0 selects diffuse for colour and alpha, so the pixel
    // shows oD0 directly.
    Rgba DrawVertexShader(const sh::Program& p) {
        std::shared_ptr<VertexShader> shader;
        EXPECT_EQ(dev->CreateVertexShader(sh::Serialize(p), shader), D3D_OK) << dev->LastError();
        if (!shader) return {};
        struct V {
            float x, y, z, w;
            uint32_t color;
            float t[4];
        };
        const uint32_t color = Pack(in.v[1]);
        V quad[4] = {{-1, 1, 0.5f, 1, color, {}},
                     {1, 1, 0.5f, 1, color, {}},
                     {-1, -1, 0.5f, 1, color, {}},
                     {1, -1, 0.5f, 1, color, {}}};
        for (V& q : quad)
            std::memcpy(q.t, in.v[2].data(), sizeof(q.t));
        ClearTo(kClear);
        dev->SetRenderState(RS::CullMode, cull::None);
        dev->SetTextureStageState(0, TSS::ColorOp, top::SelectArg1);
        dev->SetTextureStageState(0, TSS::ColorArg1, ta::Diffuse);
        dev->SetTextureStageState(0, TSS::AlphaOp, top::SelectArg1);
        dev->SetTextureStageState(0, TSS::AlphaArg1, ta::Diffuse);
        dev->SetVertexDeclaration(vsDecl);
        dev->SetVertexShader(shader);
        EXPECT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), D3D_OK)
            << dev->LastError();
        dev->SetVertexShader(nullptr);
        return At(Read(), W / 2, H / 2);
    }

    // Only the listed registers are set; callers zero the rest first so one case's constants
    // cannot leak into the next.
    void SetConsts(const ShaderCase& c, bool pixel) {
        for (auto& [i, v] : c.consts) {
            in.consts[i] = v;
            if (pixel)
                dev->SetPixelShaderConstantF(uint32_t(i), v.data(), 1);
            else
                dev->SetVertexShaderConstantF(uint32_t(i), v.data(), 1);
        }
    }

    // The device agrees with the reference within one step of 8 bits per channel (alpha through the
    // blend-free read-back of an A8R8G8B8 target is not compared: the back buffer keeps none).
    void Check(const ShaderCase& c, Rgba got, const RefOutputs& want) {
        // A killed pixel must leave the clear colour unchanged in every channel.
        if (want.killed) {
            EXPECT_TRUE(Near(got, FromArgb(kClear), 0)) << c.name << ": the pixel should be killed";
            return;
        }
        // The reference is rounded to bytes like the device output. Its alpha is set to 0 because
        // Near compares rgb only.
        const Rgba w{int(std::lround(want.color[0] * 255)), int(std::lround(want.color[1] * 255)),
                     int(std::lround(want.color[2] * 255)), 0};
        EXPECT_TRUE(Near(got, w, 1)) << c.name << ": device " << got.r << "," << got.g << "," << got.b
                                     << " reference " << w.r << "," << w.g << "," << w.b;
    }

    static constexpr uint32_t kClear = 0xFF102030;
    RefInputs in;
    // Held so the bound textures outlive SetUp for the whole test.
    std::shared_ptr<Texture> textures[3];
    std::shared_ptr<CubeTexture> cube;
    std::shared_ptr<VertexDeclaration> psDecl, vsDecl;
};

TEST_F(ShaderTest, CapsReportVertexShader11AndPixelShader14) {
    Caps caps;
    ASSERT_EQ(dev->GetDeviceCaps(caps), D3D_OK);
    EXPECT_EQ(caps.vertexShaderVersion, VertexShaderVersion(1, 1));
    EXPECT_EQ(caps.pixelShaderVersion, PixelShaderVersion(1, 4));
    EXPECT_EQ(caps.maxVertexShaderConst, 96u);
    EXPECT_EQ(caps.pixelShader1xMaxValue, 1.0f);
    // The recording device stands in for this one in the engine's tests: the shader caps agree.
    RecordingDevice recording;
    Caps rc;
    ASSERT_EQ(recording.GetDeviceCaps(rc), D3D_OK);
    EXPECT_EQ(rc.vertexShaderVersion, caps.vertexShaderVersion);
    EXPECT_EQ(rc.pixelShaderVersion, caps.pixelShaderVersion);
    EXPECT_EQ(rc.pixelShader1xMaxValue, caps.pixelShader1xMaxValue);
}

TEST_F(ShaderTest, WithAVertexShaderStageNReadsOTnWhateverItsCoordinateIndex) {
    // oT0 points at texel (1, 2) of the stage-0 texture, oT1 at texel (3, 0); the stages name set 1
    // for stage 0 and set 0 for stage 1, which only the fixed transform would follow.
    const sh::Program p = Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oT0, c0\nmov oT1, c1");
    std::shared_ptr<VertexShader> shader;
    ASSERT_EQ(dev->CreateVertexShader(sh::Serialize(p), shader), D3D_OK) << dev->LastError();
    // Each constant addresses a texel centre. For example, (1.5 / 4, 2.5 / 4) lands on column 1,
    // row 2 of a 4 x 4 texture, which is argb[2 * 4 + 1].
    const float c0[4] = {1.5f / 4, 2.5f / 4, 0, 1}, c1[4] = {3.5f / 4, 0.5f / 4, 0, 1};
    dev->SetVertexShaderConstantF(0, c0, 1);
    dev->SetVertexShaderConstantF(1, c1, 1);
    const Rgba texel12 = FromArgb(in.textures[0].argb[2 * 4 + 1]), texel30 = FromArgb(in.textures[1].argb[3]);
    // argb[3] is what stage 0 would show if it followed set 1's coordinates. The two must differ
    // by more than the tolerance, or a wrong read would go unnoticed.
    ASSERT_FALSE(Near(texel12, FromArgb(in.textures[0].argb[3]), 8));
    struct V {
        float x, y, z, w;
        uint32_t color;
        float t[4];
    };
    V quad[4] = {
        {-1, 1, 0.5f, 1, 0, {}}, {1, 1, 0.5f, 1, 0, {}}, {-1, -1, 0.5f, 1, 0, {}}, {1, -1, 0.5f, 1, 0, {}}};
    dev->SetRenderState(RS::CullMode, cull::None);
    dev->SetVertexDeclaration(vsDecl);
    dev->SetVertexShader(shader);
    for (uint32_t stage : {0u, 1u}) {
        SCOPED_TRACE(stage);
        // Stage `stage` shows its texture; the other stage passes the colour on.
        dev->SetTextureStageState(0, TSS::ColorOp, top::SelectArg1);
        dev->SetTextureStageState(0, TSS::ColorArg1, stage == 0 ? ta::Texture : ta::Diffuse);
        // The coordinate indexes are swapped on purpose; the shader's outputs must win over them.
        dev->SetTextureStageState(0, TSS::TexCoordIndex, 1);
        dev->SetTextureStageState(1, TSS::ColorOp, stage == 1 ? top::SelectArg1 : top::Disable);
        dev->SetTextureStageState(1, TSS::ColorArg1, ta::Texture);
        dev->SetTextureStageState(1, TSS::TexCoordIndex, 0);
        ClearTo(kClear);
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), D3D_OK)
            << dev->LastError();
        const Rgba got = At(Read(), W / 2, H / 2);
        const Rgba want = stage == 0 ? texel12 : texel30;
        EXPECT_TRUE(Near(got, want, 1)) << got.r << "," << got.g << "," << got.b;
    }
    // Restores the stages and coordinate indexes so the fixture's later draws start from the usual
    // mapping.
    dev->SetVertexShader(nullptr);
    dev->SetTextureStageState(1, TSS::ColorOp, top::Disable);
    dev->SetTextureStageState(0, TSS::TexCoordIndex, 0);
    dev->SetTextureStageState(1, TSS::TexCoordIndex, 1);
}

TEST_F(ShaderTest, VertexShaderInstructionsAgreeWithTheReference) {
    // 0.8, 0.4, 0.2 and 1.0 are exactly 204, 102, 51 and 255 in bytes, so the byte vertex colour
    // and the float reference input agree.
    in.v[1] = {0.8f, 0.4f, 0.2f, 1.0f};
    in.v[2] = {0.25f, 0.5f, 2.0f, 4.0f};
    const char* head = "vs.1.1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nmov oPos, v0\n";
    const ShaderCase cases[] = {
        {"mov, swizzle, negation, masks", "mov r0, -v1.zyxw\nmov oD0.xy, -r0\nmov oD0.zw, v1.x", {}},
        {"add sub mul mad",
         "add r0, v1, c0\nsub r1, r0, c1\nmul r1.xz, r1, c2\nmov r2, c1\nmad oD0, r1, c2, r2",
         {{0, {0.1f, 0.2f, 0.3f, 0}}, {1, {0.05f, 0.1f, 0.15f, 0.5f}}, {2, {0.5f, 0.5f, 0.5f, 0.5f}}}},
        {"rcp rsq", "rcp r0.x, v2.z\nrsq r0.y, v2.w\nrcp r0.z, v2.w\nmov r0.w, v1.w\nmov oD0, r0", {}},
        {"dp3 dp4 min max",
         "dp3 r0.x, v1, c0\ndp4 r0.y, v1, c0\nmin r0.z, v1.x, v1.y\nmax r0.w, v1.z, c0.x\nmov oD0, r0",
         {{0, {0.25f, 0.25f, 0.25f, -0.5f}}}},
        {"slt sge",
         "slt r0.xy, v1.xyzw, c0\nsge r0.zw, v1.xyzw, c0\nmov oD0, r0",
         {{0, {0.5f, 0.5f, 0.5f, 0.5f}}}},
        {"exp log expp logp",
         "exp r0.x, -v2.x\nlog r0.y, v2.y\nmul r0.y, r0.y, -c0.x\nexpp r1, v2.x\nmov r0.z, r1.y\n"
         "logp r1, v2.w\nmul r0.w, r1.z, c0.y\nmov oD0, r0",
         {{0, {0.5f, 0.25f, 0, 0}}}},
        {"lit dst frc",
         "lit r0, c0\nmov r3, c2\ndst r1, c1, r3\nfrc r2.xy, v2.yz\nmov oD0.x, r0.z\nmov oD0.y, r1.y\nmov "
         "oD0.z, r2.x\n"
         "mov oD0.w, r0.y",
         {{0, {0.5f, 0.5f, 0, 2.0f}}, {1, {0, 0.5f, 0.3f, 0}}, {2, {0, 0.8f, 0, 0.7f}}}},
        {"m4x4 m4x3",
         "m4x4 r0, v1, c10\nm4x3 r1.xyz, v1, c10\nmov r0.w, r1.z\nmov oD0, r0",
         {{10, {0.5f, 0, 0, 0}},
          {11, {0, 0.25f, 0.25f, 0}},
          {12, {0.1f, 0.1f, 0.1f, 0.1f}},
          {13, {0, 0, 0, 0.75f}}}},
        {"m3x4 m3x3 m3x2",
         "m3x4 r0, v1, c10\nm3x3 r1.xyz, v1, c11\nm3x2 r2.xy, v1, c10\nmov r0.y, r1.z\n"
         "mov r0.w, r2.y\nmov oD0, r0",
         {{10, {0.5f, 0, 0, 0}},
          {11, {0, 0.25f, 0.25f, 0}},
          {12, {0.1f, 0.3f, 0.1f, 0.1f}},
          {13, {1, 0, 0, 0}}}},
        {"relative addressing through a0.x",
         "mov a0.x, c0.x\nmov r0, c[a0.x + 2]\nmov r1, c[a0.x + 3]\nadd oD0, r0, r1",
         {{0, {1.7f, 0, 0, 0}}, {3, {0.1f, 0.2f, 0.3f, 0.4f}}, {4, {0.4f, 0.3f, 0.2f, 0.1f}}}},
        {"def and clamped colour output", "def c5, 2.0, -1.0, 0.5, 1.5\nmov oD0, c5", {}},
    };
    for (const ShaderCase& c : cases) {
        for (auto& x : in.consts)
            x = {};
        // All 96 vertex constants are cleared on the device and in the reference before each case.
        float zero[4 * 96] = {};
        dev->SetVertexShaderConstantF(0, zero, 96);
        SetConsts(c, false);
        const std::string text = std::string(head) + c.text;
        const sh::Program p = Assemble(text.c_str());
        Check(c, DrawVertexShader(p), Interpret(p, in));
    }
}

TEST_F(ShaderTest, PixelShaderInstructionsAndModifiersAgreeWithTheReference) {
    const ShaderCase cases[] = {
        // 1.1: texture loads and the dependent reads.
        {"tex and colour inputs", "ps.1.1\ntex t0\nmul r0, t0, v0\nadd r0.rgb, r0, v1", {}},
        {"texcoord", "ps.1.1\ntexcoord t1\nmov r0, t1", {}},
        {"texbem", "ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1", {}},
        {"texbeml", "ps.1.1\ntex t0\ntexbeml t1, t0\nmov r0, t1", {}},
        {"texreg2ar texreg2gb",
         "ps.1.1\ntex t0\ntexreg2ar t1, t0\ntexreg2gb t2, t0\nlrp r0, v0.a, t1, t2",
         {}},
        {"texreg2rgb", "ps.1.2\ntex t0\ntexreg2rgb t1, t0\nmov r0, t1", {}},
        {"texm3x2pad texm3x2tex", "ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2", {}},
        {"texm3x3pad texm3x3tex into a cube",
         "ps.1.1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\n"
         "texm3x3tex t3, t0_bx2\nmov r0, t3",
         {}},
        {"texm3x3spec",
         "ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\nmov r0, t3",
         {{0, {0.2f, 0.4f, 0.6f, 0}}}},
        {"texm3x3vspec",
         "ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3",
         {}},
        {"texm3x3",
         "ps.1.2\ntex t0\ntexm3x3pad t1, t0_bias\ntexm3x3pad t2, t0_bias\ntexm3x3 t3, t0_bias\n"
         "mov_sat r0, t3",
         {}},
        {"texdp3 texdp3tex",
         "ps.1.2\ntex t0\ntexdp3 t1, t0\ntexdp3tex t2, t0\nmad r0, t1, c0, t2",
         {{0, {0.5f, 0.25f, 0.125f, 0.5f}}}},
        // Arithmetic and modifiers.
        {"_x2 _x4 _d2",
         "ps.1.1\nmul_x2 r0.rgb, v0, v1\n+mul_d2 r0.a, v0, v1\nmul_x4 r1, v0, c0\nadd r0.rgb, r0, r1",
         {{0, {0.05f, 0.1f, 0.02f, 0}}}},
        {"_sat _bias _bx2 negation complement",
         "ps.1.1\nadd_sat r0, v0_bx2, v1_bias\nsub r1, 1-v0, -c0\n"
         "mad r0, r1, c1, r0",
         {{0, {-0.2f, 0.1f, 0.3f, 0}}, {1, {0.5f, 0.5f, 0.5f, 0.5f}}}},
        {"cnd lrp dp3",
         "ps.1.1\ndp3 r1, v0_bx2, c0\nlrp r0, c1, v0, v1\ncnd r0.rgb, r0.a, r0, r1",
         {{0, {0.3f, 0.3f, 0.3f, 0}}, {1, {0.25f, 0.5f, 0.75f, 0.8f}}}},
        {"cmp dp4",
         "ps.1.2\ndp4 r1, v0, c0\ncmp r0, c1, v0, r1",
         {{0, {0.2f, 0.2f, 0.2f, 0.2f}}, {1, {-0.5f, 0.5f, 0, -1}}}},
        {"co-issue reads before writing", "ps.1.1\nmov r0, v0\nmov r0.rgb, r0.a\n+mov r0.a, r0.r", {}},
        {"registers and constants clamp to [-1, 1]",
         "ps.1.1\nmul_x4 r0, v0, v0\nsub r0, r0, c0\nmul r0, r0, c1",
         {{0, {0.5f, 0.5f, 0.5f, 0.5f}}, {1, {1.5f, 0.75f, 1.5f, 1}}}},
        {"texkill keeps a pixel", "ps.1.1\ntexkill t0\nmov r0, v0", {}},
        {"texkill", "ps.1.3\ntex t0\ntexkill t1\nmov r0, t0", {}},
        // 1.4: two phases, texld, texcrd, bem and the projective divides.
        {"texld texcrd", "ps.1.4\ntexld r0, t0\ntexcrd r1.rgb, t1\nmul r0, r0, r1", {}},
        {"texcrd _dz and _x2 sources",
         "ps.1.4\ntexcrd r1.rgb, t2_dz\nmul r0, r1_x2, c0",
         {{0, {0.25f, 0.25f, 0.5f, 1}}}},
        {"two phases with a dependent read",
         "ps.1.4\ntexld r0, t0\ntexcrd r1.rgb, t1\nmul r1, r0, c0\nphase\n"
         "texld r2, r1\nadd r0, r2, v0",
         {{0, {0.5f, 0.25f, 0, 0}}}},
        {"temporaries lose their alpha at the phase",
         "ps.1.4\ntexcrd r0.rgb, t0\nmov r0.a, c0.a\nmov r1, c0\nphase\nadd r0.rgb, r0.a, r1.a",
         {{0, {0, 0, 0, 0.5f}}}},
        {"bem",
         "ps.1.4\ntexcrd r1.rgb, t0\ntexld r0, t1\nbem r2.rg, r1, r0\nphase\ntexld r2, r2\nmov r0, r2",
         {}},
    };
    for (const ShaderCase& c : cases) {
        for (auto& x : in.consts)
            x = {};
        // Pixel shaders here see only c0..c7, so clearing eight registers covers them all.
        float zero[4 * 8] = {};
        dev->SetPixelShaderConstantF(0, zero, 8);
        SetConsts(c, true);
        const sh::Program p = Assemble(c.text);
        // The diffuse and specular colours reach the shader as bytes.
        RefInputs ref = in;
        for (Vec* v : {&ref.diffuse, &ref.specular})
            for (float& f : *v)
                f = float(std::lround(f * 255.0f)) / 255.0f;
        // For the texkill case, coordinate set 1 gets a negative y so the pixel is discarded. The
        // value is restored to SetUp's 0.2 afterwards; ref is a fresh copy each iteration.
        if (c.name == std::string("texkill")) ref.tex[1][1] = in.tex[1][1] = -0.25f;
        Rgba got = DrawPixelShader(p);
        if (c.name == std::string("texkill")) in.tex[1][1] = 0.2f;
        Check(c, got, Interpret(p, ref));
    }
}

TEST_F(ShaderTest, FogAndAlphaTestStillApplyWithAPixelShader) {
    const sh::Program p = Assemble("ps.1.1\nmov r0, v0");
    // An alpha of 0.2 arrives as 51, below the reference 0x80, so the Greater test rejects the
    // pixel and the clear colour stays.
    in.diffuse = {1, 1, 1, 0.2f};
    dev->SetRenderState(RS::AlphaTestEnable, 1);
    dev->SetRenderState(RS::AlphaFunc, cmp::Greater);
    dev->SetRenderState(RS::AlphaRef, 0x80);
    EXPECT_TRUE(Near(DrawPixelShader(p), FromArgb(kClear), 0));
    dev->SetRenderState(RS::AlphaTestEnable, 0);
    // Linear table fog from 0 to 1 uses the pixel's depth of 0.5, blending white halfway to black.
    dev->SetRenderState(RS::FogEnable, 1);
    dev->SetRenderState(RS::FogColor, 0xFF000000);
    dev->SetRenderState(RS::FogTableMode, fog::Linear);
    dev->SetRenderState(RS::FogStart, FloatBits(0.0f));
    dev->SetRenderState(RS::FogEnd, FloatBits(1.0f));
    EXPECT_TRUE(Near(DrawPixelShader(p), {128, 128, 128}, 2)); // pre-transformed z 0.5: half fog
}

TEST_F(ShaderTest, DepthInstructionsReplaceThePixelsDepth) {
    // The shader's pixel (at z 0.5 without it) takes the depth it computes; a second quad at z 0.5,
    // drawn with the depth test "less", shows only where that depth lies behind it.
    struct Case {
        const char* name;
        const char* text;
        Vec t0, t1, t2;
        bool behind;
    };
    // texdepth gives r5.x / r5.y, so 0.25 lies in front and 0.75 behind. texm3x2depth divides
    // t0·t1 by t0·t2 with t0 = (1, 0, 0): 0.2 / 0.5 = 0.4 is in front, and 0.3 / 0.5 = 0.6 is
    // behind.
    const Case cases[] = {
        {"texdepth r5.x / r5.y",
         "ps.1.4\ntexcrd r5.rgb, t0\nphase\ntexdepth r5\nmov r0, v0",
         {0.25f, 1, 0, 0},
         {},
         {},
         false},
        {"texdepth behind",
         "ps.1.4\ntexcrd r5.rgb, t0\nphase\ntexdepth r5\nmov r0, v0",
         {0.75f, 1, 0, 0},
         {},
         {},
         true},
        {"texdepth over zero is the far plane",
         "ps.1.4\ntexcrd r5.rgb, t0\nphase\ntexdepth r5\nmov r0, v0",
         {0.25f, 0, 0, 0},
         {},
         {},
         true},
        {"texm3x2depth z / w",
         "ps.1.3\ntexcoord t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, v0",
         {1, 0, 0, 0},
         {0.2f, 0.9f, 0, 0},
         {0.5f, 0, 0, 0},
         false},
        {"texm3x2depth behind",
         "ps.1.3\ntexcoord t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, v0",
         {1, 0, 0, 0},
         {0.3f, 0, 0, 0},
         {0.5f, 0, 0, 0},
         true},
    };
    in.diffuse = {1, 0, 0, 1};
    for (const Case& c : cases) {
        in.tex[0] = c.t0;
        in.tex[1] = c.t1;
        in.tex[2] = c.t2;
        // ZFunc Always lets the shader's pixel land and write whatever depth it computed, so the
        // first read is always red.
        dev->SetRenderState(RS::ZEnable, 1);
        dev->SetRenderState(RS::ZWriteEnable, 1);
        dev->SetRenderState(RS::ZFunc, cmp::Always);
        const Rgba first = DrawPixelShader(Assemble(c.text));
        EXPECT_TRUE(Near(first, {255, 0, 0}, 1)) << c.name;
        // The green quad at 0.5 passes Less only where the stored depth lies beyond 0.5.
        dev->SetRenderState(RS::ZFunc, cmp::Less);
        dev->SetTextureStageState(0, TSS::ColorOp, top::SelectArg1);
        dev->SetTextureStageState(0, TSS::ColorArg1, ta::Diffuse);
        FillRect(0, 0, float(W), float(H), 0xFF00FF00, 0.5f);
        const Rgba second = At(Read(), W / 2, H / 2);
        EXPECT_TRUE(Near(second, c.behind ? Rgba{0, 255, 0} : Rgba{255, 0, 0}, 1))
            << c.name << ": " << second.r << "," << second.g << "," << second.b;
        // ZFunc is reset before the next case, so its first draw does not depend on this one's
        // setting.
        dev->SetRenderState(RS::ZFunc, cmp::LessEqual);
    }
}

TEST_F(ShaderTest, AnEmptySamplerReadsOpaqueBlack) {
    ASSERT_EQ(dev->SetTexture(2, nullptr), D3D_OK);
    const sh::Program p = Assemble("ps.1.1\ntex t2\nadd r0, t2, c0");
    const float c0[4] = {0.25f, 0.5f, 0.75f, 0};
    dev->SetPixelShaderConstantF(0, c0, 1);
    // The empty stage reads (0, 0, 0, 1), so the result is c0 alone: 0.25, 0.5 and 0.75 round to
    // 64, 128 and 191.
    EXPECT_TRUE(Near(DrawPixelShader(p), {64, 128, 191}, 1));
}

TEST_F(ShaderTest, VertexShaderFogFactorAndClipPlanesInClipSpace) {
    // oFog is the fog factor itself; a clip plane applies to the shader's output position.
    in.v[1] = {1, 1, 1, 1};
    const sh::Program p =
        Assemble("vs.1.1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\nmov oFog.x, c7.x");
    const float c7[4] = {0.25f, 0, 0, 0};
    dev->SetVertexShaderConstantF(7, c7, 1);
    dev->SetRenderState(RS::FogEnable, 1);
    dev->SetRenderState(RS::FogColor, 0xFF000000);
    // With a fog factor of 0.25, a quarter of the white vertex colour survives against black fog:
    // 0.25 * 255 rounds to 64.
    EXPECT_TRUE(Near(DrawVertexShader(p), {64, 64, 64}, 2));
    dev->SetRenderState(RS::FogEnable, 0);
    const float plane[4] = {1, 0, 0, 0}; // keeps clip-space x >= 0: the right half
    dev->SetClipPlane(0, plane);
    dev->SetRenderState(RS::ClipPlaneEnable, 1);
    // The quad spans clip-space x from -1 to 1, so the plane keeps only the right half: column 8
    // keeps the clear colour and column 56 turns white.
    DrawVertexShader(p);
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 8, 20), FromArgb(kClear), 0));
    EXPECT_TRUE(Near(At(px, 56, 20), {255, 255, 255}, 0));
}

TEST_F(ShaderTest, LimitsAndDamagedCodeAreRefused) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // vs128 has exactly 128 arithmetic slots after its declaration, and vs129 adds one more.
    std::string vs128 = "vs.1.1\ndcl_position v0\n", vs129;
    for (int i = 0; i < 128; ++i)
        vs128 += "add r0, r0, v0\n";
    vs129 = vs128 + "mov oPos, r0\n";
    std::string ps8 = "ps.1.1\n";
    for (int i = 0; i < 8; ++i)
        ps8 += "add r0, r0, v0\n";
    // Slot counts follow the cases' names. 125 movs plus a four-row m4x4 make 129. The co-issue
    // case drops the last 15-character add and adds a pair that counts as one slot, keeping eight.
    // Four tex loads and a texcoord make five texture instructions in 1.1.
    const Case cases[] = {
        {"128 vertex slots", vs128, true},
        {"129 vertex slots", vs129, false},
        {"a matrix macro counts its rows",
         Repeat("vs.1.1\ndcl_position v0\n", "mov r0, v0\n", 125) + "m4x4 oPos, v0, c0\n", false},
        {"two constants in one vertex instruction", "vs.1.1\nadd r0, c0, c1\nmov oPos, r0", false},
        {"one constant read twice", "vs.1.1\nadd r0, c0, c0.x\nmov oPos, r0", true},
        {"8 arithmetic pixel instructions", ps8, true},
        {"9 arithmetic pixel instructions", ps8 + "mov r0, v0\n", false},
        {"a co-issued pair shares a slot", ps8.substr(0, ps8.size() - 15) + "mov r0.rgb, v0\n+mov r0.a, v1\n",
         true},
        {"three constants in one pixel instruction", "ps.1.1\nmad r0, c0, c1, c2", false},
        {"5 texture loads in 1.1", "ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\ntexcoord t3\nmov r0, t0", false},
        {"1.4: eight arithmetic in each phase",
         Repeat(Repeat("ps.1.4\n", "add r0, r0, c0\n", 8) + "phase\n", "add r0, r0, c0\n", 8), true},
        {"1.4: nine in a phase", Repeat("ps.1.4\n", "add r0, r0, c0\n", 9), false},
    };
    for (const Case& c : cases) {
        sh::Program p;
        std::string messages;
        // Text that fails to assemble is a fault in the case itself; the case is skipped so the
        // device is not judged on it.
        if (sh::Assemble(c.text, p, messages) != S_OK) {
            ADD_FAILURE() << c.name << " does not assemble: " << messages;
            continue;
        }
        const auto code = sh::Serialize(p);
        HRESULT hr;
        if (p.pixel) {
            std::shared_ptr<PixelShader> s;
            hr = dev->CreatePixelShader(code, s);
            // The shader pointer must be set exactly when creation succeeds.
            EXPECT_EQ(bool(s), Succeeded(hr)) << c.name;
        } else {
            std::shared_ptr<VertexShader> s;
            hr = dev->CreateVertexShader(code, s);
            EXPECT_EQ(bool(s), Succeeded(hr)) << c.name;
        }
        EXPECT_EQ(Succeeded(hr), c.ok) << c.name << ": " << dev->LastError();
    }
    // Damaged bytes and code of the other kind.
    std::shared_ptr<VertexShader> vs;
    std::shared_ptr<PixelShader> ps;
    // Four arbitrary bytes are not shader code, and vertex-shader code handed to CreatePixelShader
    // must be refused the same way; both out pointers stay empty.
    const uint8_t junk[] = {1, 2, 3, 4};
    EXPECT_EQ(dev->CreateVertexShader(junk, vs), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreatePixelShader(sh::Serialize(Assemble("vs.1.1\nmov oPos, c0")), ps),
              D3DERR_INVALIDCALL);
    EXPECT_FALSE(vs);
    EXPECT_FALSE(ps);
}

} // namespace
} // namespace gltest
