/*
 * Turns an assembled shader::Program into GLSL 3.30 source text, one string for the vertex stage
 * and one for the fragment stage. Small helpers format floats, register names, source operands
 * with their swizzle and modifier, and write masks. Arithmetic maps one arithmetic instruction to
 * a vec4 expression, Finish applies shift, saturation and the pixel clamp to it, and Write stores
 * it through the destination mask. ShaderVertexGlsl and ShaderFragmentGlsl emit declarations and
 * register setup, then walk the instruction list in order, so each instruction's GLSL sees the
 * registers as earlier instructions left them.
 */
#include "platform/gl/ShaderGlsl.h"

#include <cstdio>

namespace plat::gl {

using shader::Dst;
using shader::Instruction;
using shader::Opcode;

using shader::RegType;
using shader::Src;
using shader::SrcMod;

namespace {

// Component letters indexed by a 2-bit swizzle value or mask position: 0 is x, 3 is w.
const char kComponents[] = "xyzw";

// Formats a float as a GLSL literal; "%.9g" prints enough digits for any single-precision value to
// read back unchanged.
std::string GlslFloat(float f) {
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%.9g", double(f));
    std::string s = buf;
    // A literal with no point or exponent gets ".0" so GLSL reads it as a float: 1.0f prints "1"
    // and becomes "1.0". The 'n' in the set keeps "inf" and "nan" unsuffixed, so the checks below
    // still match them.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    // GLSL has no infinity literal, so infinities become the largest finite float with their sign
    // kept.
    if (s == "inf") return "3.402823466e38";
    if (s == "-inf") return "-3.402823466e38";
    // NaN is written as zero.
    if (s.find("nan") != std::string::npos) return "0.0";
    return s;
}

std::string Num(uint32_t n) {
    return std::to_string(n);
}

// The register a source or destination names, as a GLSL lvalue.
std::string RegName(RegType type, uint32_t index, bool pixel) {
    // Temporaries, inputs, constants, texture registers and colour and texture outputs are arrays
    // indexed by register number; position, fog, point size and the address register are single
    // variables, so their index is ignored. Pixel inputs use the v array, vertex inputs the vin
    // array.
    switch (type) {
    case RegType::Temp:
        return "r[" + Num(index) + "]";
    case RegType::Input:
        return pixel ? "v[" + Num(index) + "]" : "vin[" + Num(index) + "]";
    case RegType::Const:
        return "c[" + Num(index) + "]";
    case RegType::Addr:
        return "a0";
    case RegType::Texture:
        return "t[" + Num(index) + "]";
    case RegType::Position:
        return "oPos";
    case RegType::Fog:
        return "oFog";
    case RegType::PointSize:
        return "oPts";
    case RegType::Color:
        return "oD[" + Num(index) + "]";
    case RegType::TexCoord:
        return "oT[" + Num(index) + "]";
    }
    // Reached only for a value outside the listed enumerators; it names temporary 0.
    return "r[0]";
}

// A source operand with its register offset (the rows of the matrix macros), swizzle and modifier.
std::string SrcExpr(const Src& s, bool pixel, uint32_t rowOffset = 0) {
    std::string base;
    // Relatively addressed constants go through cRel, which the vertex text defines to return zero
    // outside 0..95; index 4 with row offset 1 and a0.x = 2 reads c[7].
    if (s.type == RegType::Const && s.relative)
        base = "cRel(int(a0.x) + " + Num(s.index + rowOffset) + ")";
    else
        base = RegName(s.type, s.index + rowOffset, pixel);
    // The identity swizzle xyzw is left off; any other writes all four letters, each masked to two
    // bits, so r[1] with swizzle (3, 3, 3, 3) becomes r[1].wwww.
    if (s.swizzle != std::array<uint8_t, 4>{0, 1, 2, 3}) {
        base += '.';
        for (uint8_t c : s.swizzle)
            base += kComponents[c & 3];
    }
    // Each modifier wraps the swizzled value in parentheses, so a following ".w" or operator
    // applies to the whole expression; Bx2 maps 0..1 onto -1..1 and Comp gives 1 - x.
    switch (s.mod) {
    case SrcMod::Neg:
        return "(-" + base + ")";
    case SrcMod::Bias:
        return "(" + base + " - 0.5)";
    case SrcMod::BiasNeg:
        return "(0.5 - " + base + ")";
    case SrcMod::Bx2:
        return "(2.0 * " + base + " - 1.0)";
    case SrcMod::Bx2Neg:
        return "(1.0 - 2.0 * " + base + ")";
    case SrcMod::Comp:
        return "(1.0 - " + base + ")";
    case SrcMod::X2:
        return "(2.0 * " + base + ")";
    case SrcMod::X2Neg:
        return "(-2.0 * " + base + ")";
    default:
        return base;
    }
}

// Builds the write-mask suffix from bits 0..3 in xyzw order: mask 0b1011 gives "xyw".
std::string Mask(uint8_t mask) {
    std::string m;
    for (int i = 0; i < 4; ++i)
        if (mask & (1 << i)) m += kComponents[i];
    return m;
}

// Helpers every generated shader may call (the scalar instructions' edge cases as the old hardware
// gives them).
const char* kCommonFunctions =
    R"(float rcpF(float x) { return x == 1.0 ? 1.0 : (x == 0.0 ? 3.402823466e38 : 1.0 / x); }
float rsqF(float x) { x = abs(x); return x == 1.0 ? 1.0 : (x == 0.0 ? 3.402823466e38 : inversesqrt(x)); }
float logF(float x) { x = abs(x); return x == 0.0 ? -3.402823466e38 : log2(x); }
vec4 litF(vec4 s) {
    vec4 d = vec4(1.0, 0.0, 0.0, 1.0);
    float p = clamp(s.w, -127.9961, 127.9961);
    if (s.x > 0.0) {
        d.y = s.x;
        if (s.y > 0.0) d.z = pow(s.y, p);
    }
    return d;
}
vec4 exppF(float w) { float f = floor(w); return vec4(exp2(f), w - f, exp2(w), 1.0); }
vec4 logpF(float w) {
    float a = abs(w);
    if (a == 0.0) return vec4(-3.402823466e38, 1.0, -3.402823466e38, 1.0);
    float e = floor(log2(a));
    return vec4(e, a / exp2(e), log2(a), 1.0);
}
)";

// The value an instruction computes, before its destination mask (arithmetic instructions of both
// kinds).
std::string Arithmetic(const Instruction& ins, bool pixel, uint32_t psVersion) {
    // s(i, row) formats source i with row added to its register index, which the matrix macros use
    // to reach consecutive rows.
    auto s = [&](size_t i, uint32_t row = 0) { return SrcExpr(ins.src[i], pixel, row); };
    // One dot product per row and zero for the rest: m4x3 with src1 c10 gives vec4(dot(src0,
    // c[10]), dot(src0, c[11]), dot(src0, c[12]), 0.0). When four is false only xyz take part.
    auto matrix = [&](int rows, bool four) {
        std::string out = "vec4(";
        for (int i = 0; i < 4; ++i) {
            if (i) out += ", ";
            if (i < rows)
                out += four ? "dot(" + s(0) + ", " + s(1, uint32_t(i)) + ")"
                            : "dot(" + s(0) + ".xyz, " + s(1, uint32_t(i)) + ".xyz)";
            else
                out += "0.0";
        }
        return out + ")";
    };
    // Every case yields a vec4 expression, so Finish and Write can treat all results alike.
    switch (ins.op) {
    case Opcode::Mov:
        return s(0);
    case Opcode::Add:
        return s(0) + " + " + s(1);
    case Opcode::Sub:
        return s(0) + " - " + s(1);
    case Opcode::Mul:
        return s(0) + " * " + s(1);
    case Opcode::Mad:
        return s(0) + " * " + s(1) + " + " + s(2);
    // Scalar instructions read the last component of the swizzled source, so a source written with
    // swizzle xxxx supplies x; the scalar result is replicated to all four components.
    case Opcode::Rcp:
        return "vec4(rcpF(" + s(0) + ".w))";
    case Opcode::Rsq:
        return "vec4(rsqF(" + s(0) + ".w))";
    case Opcode::Dp3:
        return "vec4(dot(" + s(0) + ".xyz, " + s(1) + ".xyz))";
    case Opcode::Dp4:
        return "vec4(dot(" + s(0) + ", " + s(1) + "))";
    case Opcode::Min:
        return "min(" + s(0) + ", " + s(1) + ")";
    case Opcode::Max:
        return "max(" + s(0) + ", " + s(1) + ")";
    // The bvec of the comparison becomes 1.0 or 0.0 per component.
    case Opcode::Slt:
        return "vec4(lessThan(" + s(0) + ", " + s(1) + "))";
    case Opcode::Sge:
        return "vec4(greaterThanEqual(" + s(0) + ", " + s(1) + "))";
    case Opcode::Exp:
        return "vec4(exp2(" + s(0) + ".w))";
    case Opcode::Log:
        return "vec4(logF(" + s(0) + ".w))";
    // exppF and logpF give the four-component partial-precision results defined in
    // kCommonFunctions.
    case Opcode::Expp:
        return "exppF(" + s(0) + ".w)";
    case Opcode::Logp:
        return "logpF(" + s(0) + ".w)";
    case Opcode::Lit:
        return "litF(" + s(0) + ")";
    // The distance vector is built component by component as (1, s0.y * s1.y, s0.z, s1.w).
    case Opcode::Dst:
        return "vec4(1.0, " + s(0) + ".y * " + s(1) + ".y, " + s(0) + ".z, " + s(1) + ".w)";
    // mix(a, b, t) is a + t * (b - a), so this is src0 * src1 + (1 - src0) * src2.
    case Opcode::Lrp:
        return "mix(" + s(2) + ", " + s(1) + ", " + s(0) + ")";
    case Opcode::Frc:
        return "fract(" + s(0) + ")";
    case Opcode::M4x4:
        return matrix(4, true);
    case Opcode::M4x3:
        return matrix(3, true);
    case Opcode::M3x4:
        return matrix(4, false);
    case Opcode::M3x3:
        return matrix(3, false);
    case Opcode::M3x2:
        return matrix(2, false);
    // mix with a bvec selects per component: src1 where src0 > 0.5, src2 elsewhere.
    case Opcode::Cnd:
        return "mix(" + s(2) + ", " + s(1) + ", greaterThan(" + s(0) + ", vec4(0.5)))";
    // The same selection with the test src0 >= 0.
    case Opcode::Cmp:
        return "mix(" + s(2) + ", " + s(1) + ", greaterThanEqual(" + s(0) + ", vec4(0.0)))";
    // The matrix is chosen by the destination register number and holds 00, 01, 10, 11 in x, y, z,
    // w: x = s0.x + M00 * s1.x + M10 * s1.y, y = s0.y + M01 * s1.x + M11 * s1.y, and z and w are
    // zero.
    case Opcode::Bem: {
        const std::string b = "uBumpEnv[" + Num(ins.dst.index) + "]";
        return "vec4(" + s(0) + ".x + " + b + ".x * " + s(1) + ".x + " + b + ".z * " + s(1) + ".y, " + s(0) +
               ".y + " + b + ".y * " + s(1) + ".x + " + b + ".w * " + s(1) + ".y, 0.0, 0.0)";
    }
    // Opcodes not listed yield zero.
    default:
        (void)psVersion;
        return "vec4(0.0)";
    }
}

// The result's shift and saturation, then the pixel shaders' register range.
std::string Finish(const Instruction& ins, const std::string& value, bool pixel) {
    std::string v = value;
    // A positive shift multiplies by 2^shift: shift 2 gives "* 4.0".
    if (ins.shift > 0) v = "(" + v + ") * " + GlslFloat(float(1 << ins.shift));
    // A negative shift divides: shift -1 gives "* 0.5".
    if (ins.shift < 0) v = "(" + v + ") * " + GlslFloat(1.0f / float(1 << -ins.shift));
    // Saturation comes after the shift, so a doubled 0.7 ends at 1.0, not 1.4.
    if (ins.saturate) v = "clamp(" + v + ", 0.0, 1.0)";
    // Pixel results always end clamped to [-1, 1], saturated or not.
    if (pixel) v = "clamp(" + v + ", -1.0, 1.0)";
    return v;
}

std::string Write(const Dst& d, const std::string& tmp, bool pixel) {
    const std::string m = Mask(d.mask);
    // A vertex write to the address register stores only floor of x, whatever the mask, so
    // relative constant indices are whole numbers.
    if (!pixel && d.type == RegType::Addr) return "    a0.x = floor(" + tmp + ".x);\n";
    // The same mask appears on both sides, so only the masked components of the computed value are
    // copied.
    return "    " + RegName(d.type, d.index, pixel) + "." + m + " = " + tmp + "." + m + ";\n";
}

} // namespace

// Builds the vertex stage: attributes for declared inputs, constants from uC with shader-defined
// ones overriding, registers with start values, the instruction list, then the outputs converted
// to GL clip space and written to the shared varyings.
std::string ShaderVertexGlsl(const shader::Program& p, const FixedFunctionKey& k) {
    std::string s = "#version 330 core\n";
    // Marks inputs named by Dcl; indices of 16 or more are ignored.
    bool declared[kVertexShaderInputs] = {};
    for (const Instruction& ins : p.instructions)
        if (ins.op == Opcode::Dcl && ins.dst.index < kVertexShaderInputs) declared[ins.dst.index] = true;
    // Only declared inputs become attributes, so undeclared locations are never read.
    for (uint32_t i = 0; i < kVertexShaderInputs; ++i)
        if (declared[i]) s += "layout(location = " + Num(i) + ") in vec4 aV" + Num(i) + ";\n";
    s += "uniform vec4 uC[96];\nuniform vec4 uClipPlane[6];\nuniform vec2 uViewportSize;\n"
         "out vec4 vDiffuse;\nout vec4 vSpecular;\nout float vFogDepth;\nout float vFog;\n";
    for (uint32_t i = 0; i < kStages; ++i)
        s += "out vec4 vTex" + Num(i) + ";\n";
    // The uniform array is copied into a writable local array in main so Def instructions can
    // overwrite entries.
    s += "vec4 c[96];\n"
         "vec4 cRel(int i) { return i >= 0 && i < 96 ? c[i] : vec4(0.0); }\n";
    s += kCommonFunctions;
    s += "void main() {\n    c = uC;\n    vec4 vin[16];\n";
    // Undeclared inputs read as zero.
    for (uint32_t i = 0; i < kVertexShaderInputs; ++i)
        s += "    vin[" + Num(i) + "] = " + (declared[i] ? "aV" + Num(i) : std::string("vec4(0.0)")) + ";\n";
    // Start values: temporaries and a0 zero, oPos (0, 0, 0, 1), diffuse white, specular black,
    // texture coordinates (0, 0, 0, 1).
    s += "    vec4 r[12];\n    for (int i = 0; i < 12; ++i) r[i] = vec4(0.0);\n"
         "    vec4 a0 = vec4(0.0);\n"
         "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oFog = vec4(1.0), oPts = vec4(1.0);\n"
         "    vec4 oD[2];\n    oD[0] = vec4(1.0);\n    oD[1] = vec4(0.0);\n"
         "    vec4 oT[8];\n    for (int i = 0; i < 8; ++i) oT[i] = vec4(0.0, 0.0, 0.0, 1.0);\n";
    // Constants defined in the shader replace the ones set on the device.
    for (const Instruction& ins : p.instructions)
        if (ins.op == Opcode::Def)
            s += "    c[" + Num(ins.dst.index) + "] = vec4(" + GlslFloat(ins.value[0]) + ", " +
                 GlslFloat(ins.value[1]) + ", " + GlslFloat(ins.value[2]) + ", " + GlslFloat(ins.value[3]) +
                 ");\n";
    // Each instruction computes into a fresh temporary inside its own block before the masked
    // write, so a source naming the destination register still sees its old value.
    for (const Instruction& ins : p.instructions) {
        // Declarations, definitions, no-ops and instructions without a destination emit nothing
        // here.
        if (ins.op == Opcode::Def || ins.op == Opcode::Dcl || ins.op == Opcode::Nop || !ins.hasDst) continue;
        s += "    { vec4 t = " + Arithmetic(ins, false, 0) + ";\n  " + Write(ins.dst, "t", false) + "    }\n";
    }
    // Clip planes are tested against oPos before the conversion below, so they work in the
    // shader's own clip space.
    for (uint32_t i = 0; i < gfx::kMaxClipPlanes; ++i)
        if (k.clipPlanes & (1u << i))
            s += "    gl_ClipDistance[" + Num(i) + "] = dot(uClipPlane[" + Num(i) + "], oPos);\n";
    // The fog depth is z / w when the key asks for Z fog, otherwise w.
    s += k.fogDepthZ ? "    vFogDepth = oPos.z / oPos.w;\n" : "    vFogDepth = oPos.w;\n";
    // Depth is mapped from 0..w to GL's -w..w, y is flipped, and x and y shift by w / viewport
    // size, half a pixel after the divide: a viewport 640 wide spans 2 in NDC, one pixel is 2 /
    // 640, and 1 / 640 is added.
    s += "    vec4 clip = oPos;\n"
         "    clip.z = 2.0 * clip.z - clip.w;\n"
         "    clip.y = -clip.y;\n"
         "    clip.xy += clip.w / uViewportSize;\n"
         "    gl_Position = clip;\n"
         "    gl_PointSize = max(oPts.x, 1.0);\n"
         "    vDiffuse = clamp(oD[0], 0.0, 1.0);\n"
         "    vSpecular = clamp(oD[1], 0.0, 1.0);\n"
         "    vFog = oFog.x;\n";
    for (uint32_t i = 0; i < kStages; ++i)
        s += "    vTex" + Num(i) + " = oT[" + Num(i) + "];\n";
    // Closes main; everything above it was emitted in order inside one function.
    s += "}\n";
    return s;
}

// Builds the fragment stage for pixel shaders 1.x: samplers, a sampling and a coordinate function
// per stage, registers with start values, then the instructions in order, leaving r0 clamped in
// cur for the epilogue.
std::string ShaderFragmentGlsl(const shader::Program& p, const FixedFunctionKey& k) {
    // Version 1.4 gives 14.
    const uint32_t version = uint32_t(p.major) * 10 + p.minor;
    const bool ps14 = version == 14;
    std::string s = "#version 330 core\n";
    // Only stages with a 2D or cube texture get a sampler uniform; the sample functions of other
    // stages never name one.
    for (uint32_t i = 0; i < kStages; ++i) {
        if (k.stages[i].texKind == uint8_t(TexKind::Tex2D))
            s += "uniform sampler2D uTex" + Num(i) + ";\n";
        else if (k.stages[i].texKind == uint8_t(TexKind::Cube))
            s += "uniform samplerCube uTex" + Num(i) + ";\n";
    }
    s += "uniform vec4 uPC[8];\nuniform vec4 uBumpEnv[8];\nuniform vec2 uBumpLum[8];\n"
         "uniform float uAlphaRef;\nuniform vec4 uFogColor;\nuniform vec3 uFogParams;\n"
         "in vec4 vDiffuse;\nin vec4 vSpecular;\nin float vFogDepth;\n";
    // vFog is declared only when the key says a shader vertex stage feeds this one.
    if (k.shaderVertex) s += "in float vFog;\n";
    for (uint32_t i = 0; i < kStages; ++i)
        s += "in vec4 vTex" + Num(i) + ";\n";
    s += "out vec4 oColor;\n";
    // One sampling function per stage: 2D textures take x and y, cube maps a direction; an empty stage
    // gives opaque black.
    for (uint32_t i = 0; i < kStages; ++i) {
        const uint8_t kind = k.stages[i].texKind;
        s += "vec4 sample" + Num(i) + "(vec3 uvw) { return ";
        if (kind == uint8_t(TexKind::Tex2D))
            s += "texture(uTex" + Num(i) + ", uvw.xy)";
        else if (kind == uint8_t(TexKind::Cube))
            s += "texture(uTex" + Num(i) + ", uvw)";
        else
            s += "vec4(0.0, 0.0, 0.0, 1.0)";
        s += "; }\n";
    }
    // Texture coordinates of a stage, divided by their last component when the stage says projected.
    for (uint32_t i = 0; i < kStages; ++i) {
        const auto& st = k.stages[i];
        s += "vec3 coord" + Num(i) + "() { return ";
        const std::string tc = "vTex" + Num(i);
        // A projected stage divides by its last transformed component: count 2 divides xyz by y, 3
        // by z, 4 by w; counts below 2 are not divided.
        if (st.projected && st.transformCount >= 2) {
            const char* last = st.transformCount == 2 ? "y" : st.transformCount == 3 ? "z" : "w";
            s += tc + ".xyz / " + tc + "." + last;
        } else {
            s += tc + ".xyz";
        }
        s += "; }\n";
    }
    s += "void main() {\n";
    bool writesDepth = false;
    // If any instruction writes depth, gl_FragDepth is first set to the fragment's own depth so
    // every path through main gives it a value.
    for (const Instruction& ins : p.instructions)
        if (ins.op == Opcode::TexM3x2Depth || ins.op == Opcode::TexDepth) writesDepth = true;
    if (writesDepth) s += "    gl_FragDepth = gl_FragCoord.z;\n";
    // Constants are clamped to [-1, 1]; vDiffuse and vSpecular become v0 and v1; r and t hold six
    // registers each; m0 and m1 hold the pad rows of texm3x2 and texm3x3.
    s += "    vec4 c[8];\n"
         "    for (int i = 0; i < 8; ++i) c[i] = clamp(uPC[i], -1.0, 1.0);\n"
         "    vec4 v[2];\n    v[0] = vDiffuse;\n    v[1] = vSpecular;\n"
         "    vec4 r[6];\n    vec4 t[6];\n"
         "    for (int i = 0; i < 6; ++i) { r[i] = vec4(0.0); t[i] = vec4(0.0); }\n"
         "    float m0 = 0.0, m1 = 0.0;\n";
    // Shader-defined constants replace the uniform ones and are clamped the same way.
    for (const Instruction& ins : p.instructions)
        if (ins.op == Opcode::Def)
            s += "    c[" + Num(ins.dst.index) + "] = clamp(vec4(" + GlslFloat(ins.value[0]) + ", " +
                 GlslFloat(ins.value[1]) + ", " + GlslFloat(ins.value[2]) + ", " + GlslFloat(ins.value[3]) +
                 "), -1.0, 1.0);\n";

    const auto& list = p.instructions;
    // n also advances inside the body when co-issued instructions are taken as a group.
    for (size_t n = 0; n < list.size(); ++n) {
        const Instruction& ins = list[n];
        // Temporaries lose their alpha at the phase marker.
        if (ins.op == Opcode::Phase) s += "    for (int i = 0; i < 6; ++i) r[i].a = 0.0;\n";
        if (ins.op == Opcode::Def || ins.op == Opcode::Phase || ins.op == Opcode::Nop) continue;
        // For texture instructions the destination register number is also the texture stage and
        // the vTexN varying read.
        const uint32_t m = ins.dst.index;
        const std::string ms = Num(m);
        const std::string tc = "vTex" + ms;
        auto src = [&](size_t i) { return SrcExpr(ins.src[i], true); };
        // Texture coordinates named by a 1.4 source register (t#, with the projective divides).
        auto coord14 = [&](const Src& sr) -> std::string {
            // In 1.4 a temporary used as coordinates supplies its xyz unchanged, with no divide.
            if (sr.type == RegType::Temp) return RegName(sr.type, sr.index, true) + ".xyz";
            const std::string v = "vTex" + Num(sr.index);
            std::string base = v + ".xyz";
            // A non-identity swizzle keeps only its first three letters.
            if (sr.swizzle != std::array<uint8_t, 4>{0, 1, 2, 3}) {
                base = v + ".";
                for (int i = 0; i < 3; ++i)
                    base += kComponents[sr.swizzle[i] & 3];
            }
            // Dz divides xy by z, Dw divides xy by the unswizzled w; z passes through.
            if (sr.mod == SrcMod::Dz) return "vec3(" + base + ".xy / " + base + ".z, " + base + ".z)";
            if (sr.mod == SrcMod::Dw) return "vec3(" + base + ".xy / " + v + ".w, " + base + ".z)";
            return base;
        };
        switch (ins.op) {
        // texld samples the stage numbered by the destination into r[m].
        case Opcode::TexLd:
            s += "    r[" + ms + "] = sample" + ms + "(" + coord14(ins.src[0]) + ");\n";
            continue;
        case Opcode::TexCrd:
            // texcrd writes the coordinates with w = 1 through the destination mask.
            s += "    { vec4 q = vec4(" + coord14(ins.src[0]) + ", 1.0);\n  " + Write(ins.dst, "q", true) +
                 "    }\n";
            continue;
        // texdepth takes r5.x / r5.y as depth clamped to [0, 1], and 1.0 when y is zero.
        case Opcode::TexDepth:
            s += "    gl_FragDepth = clamp(r[5].y == 0.0 ? 1.0 : r[5].x / r[5].y, 0.0, 1.0);\n";
            continue;
        case Opcode::TexKill:
            // A temporary destination (1.4) tests r[m], otherwise the stage's coordinates are
            // tested; any negative x, y or z discards the fragment.
            if (ins.dst.type == RegType::Temp)
                s += "    if (any(lessThan(r[" + ms + "].xyz, vec3(0.0)))) discard;\n";
            else
                s += "    if (any(lessThan(" + tc + ".xyz, vec3(0.0)))) discard;\n";
            continue;
        case Opcode::Tex:
            s += "    t[" + ms + "] = sample" + ms + "(coord" + ms + "());\n";
            continue;
        // texcoord writes the coordinates clamped to [0, 1] with w = 1.
        case Opcode::TexCoord:
            s += "    t[" + ms + "] = vec4(clamp(" + tc + ".xyz, 0.0, 1.0), 1.0);\n";
            continue;
        case Opcode::TexBem:
        // The coordinates are offset by the 2x2 matrix applied to src0: u += M00 * d.x + M10 *
        // d.y, v += M01 * d.x + M11 * d.y. texbeml then scales rgb by d.z * scale + offset,
        // clamped to [0, 1].
        case Opcode::TexBemL: {
            const std::string b = "uBumpEnv[" + ms + "]", d = src(0);
            s += "    { vec4 d = " + d + ";\n      vec2 uv = " + tc + ".xy + vec2(" + b + ".x * d.x + " + b +
                 ".z * d.y, " + b + ".y * d.x + " + b + ".w * d.y);\n      t[" + ms + "] = sample" + ms +
                 "(vec3(uv, 0.0));\n";
            if (ins.op == Opcode::TexBemL)
                s += "      t[" + ms + "].rgb *= clamp(d.z * uBumpLum[" + ms + "].x + uBumpLum[" + ms +
                     "].y, 0.0, 1.0);\n";
            s += "    }\n";
            continue;
        }
        // texreg2ar samples at (src0.a, src0.r); texreg2gb below samples at (src0.g, src0.b).
        case Opcode::TexReg2AR:
            s += "    t[" + ms + "] = sample" + ms + "(vec3(" + src(0) + ".wx, 0.0));\n";
            continue;
        case Opcode::TexReg2GB:
            s += "    t[" + ms + "] = sample" + ms + "(vec3(" + src(0) + ".yz, 0.0));\n";
            continue;
        case Opcode::TexReg2RGB:
            s += "    t[" + ms + "] = sample" + ms + "(" + src(0) + ".xyz);\n";
            continue;
        case Opcode::TexM3x2Pad:
        case Opcode::TexM3x3Pad: {
            // The first pad row goes to m0, the second (texm3x3 only) to m1.
            const bool second = n > 0 && list[n - 1].op == Opcode::TexM3x3Pad;
            // A pad directly after a texm3x3pad writes m1; any other pad writes m0, so texm3x2pad
            // always fills m0.
            s += std::string("    ") + (second ? "m1" : "m0") + " = dot(" + tc + ".xyz, " + src(0) +
                 ".xyz);\n";
            continue;
        }
        // texm3x2tex samples at (first row, second row).
        case Opcode::TexM3x2Tex:
            s += "    t[" + ms + "] = sample" + ms + "(vec3(m0, dot(" + tc + ".xyz, " + src(0) +
                 ".xyz), 0.0));\n";
            continue;
        // Depth is the first row over the second, 1.0 when the second is zero; t[m] becomes zero.
        case Opcode::TexM3x2Depth:
            s += "    { float z = m0, w = dot(" + tc + ".xyz, " + src(0) +
                 ".xyz);\n      gl_FragDepth = clamp(w == 0.0 ? 1.0 : z / w, 0.0, 1.0);\n      t[" + ms +
                 "] = vec4(0.0); }\n";
            continue;
        case Opcode::TexM3x3Tex:
        case Opcode::TexM3x3:
        case Opcode::TexM3x3Spec:
        case Opcode::TexM3x3VSpec: {
            // N is the matrix applied to the coordinates: rows m0, m1 and this instruction's own
            // dot product.
            s += "    { vec3 N = vec3(m0, m1, dot(" + tc + ".xyz, " + src(0) + ".xyz));\n";
            if (ins.op == Opcode::TexM3x3Tex) {
                s += "      t[" + ms + "] = sample" + ms + "(N);\n";
            } else if (ins.op == Opcode::TexM3x3) {
                s += "      t[" + ms + "] = vec4(N, 1.0);\n";
            } else {
                // The eye vector comes from src1 for texm3x3spec, or from the w of the coordinates
                // of stages m - 2, m - 1 and m for texm3x3vspec, falling back to stage 0 when m is
                // below 2.
                if (ins.op == Opcode::TexM3x3Spec)
                    s += "      vec3 E = " + src(1) + ".xyz;\n";
                else
                    s += "      vec3 E = vec3(vTex" + Num(m >= 2 ? m - 2 : 0) + ".w, vTex" +
                         Num(m >= 1 ? m - 1 : 0) + ".w, " + tc + ".w);\n";
                // R reflects E about N: R = 2 (N.E) / (N.N) N - E. For N = (0, 0, 1) and E = (0,
                // 1, 1), N.E = 1 and N.N = 1, so R = (0, -1, 1). A zero N gives -E.
                s += "      float nn = dot(N, N);\n"
                     "      vec3 R = nn == 0.0 ? -E : 2.0 * dot(N, E) / nn * N - E;\n"
                     "      t[" +
                     ms + "] = sample" + ms + "(R);\n";
            }
            s += "    }\n";
            continue;
        }
        case Opcode::TexDp3:
            // texdp3 replicates the dot product; texdp3tex samples at (dot, 0, 0).
            s += "    t[" + ms + "] = vec4(dot(" + tc + ".xyz, " + src(0) + ".xyz));\n";
            continue;
        case Opcode::TexDp3Tex:
            s += "    t[" + ms + "] = sample" + ms + "(vec3(dot(" + tc + ".xyz, " + src(0) +
                 ".xyz), 0.0, 0.0));\n";
            continue;
        default:
            break;
        }
        // Remaining instructions without a destination emit nothing.
        if (!ins.hasDst) continue;
        // Arithmetic: an instruction and the one co-issued with it read before either writes.
        std::vector<const Instruction*> group{&ins};
        // Every following instruction with the co-issue flag joins the group, so in mul r0.rgb,
        // r1, r2 paired with add r0.a, r0, c0 the add reads r0 as it was before the mul.
        while (n + 1 < list.size() && list[n + 1].coissue)
            group.push_back(&list[++n]);
        s += "    {\n";
        // Arithmetic results pass through Finish here, so every pixel arithmetic write is clamped.
        for (size_t g = 0; g < group.size(); ++g)
            s += "    vec4 t" + Num(uint32_t(g)) + " = " +
                 Finish(*group[g], Arithmetic(*group[g], true, version), true) + ";\n";
        for (size_t g = 0; g < group.size(); ++g)
            s += Write(group[g]->dst, "t" + Num(uint32_t(g)), true);
        s += "    }\n";
    }
    (void)ps14;
    // main is left open here; the text FragmentEpilogue(k) appends completes it, starting from r0
    // clamped to [0, 1] in cur.
    s += "    vec4 cur = clamp(r[0], 0.0, 1.0);\n";
    return s + FragmentEpilogue(k);
}

} // namespace plat::gl
