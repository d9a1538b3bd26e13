// Shader assembly for vertex shader 1.1 and pixel shaders 1.1 to 1.4: the text is parsed into an
// instruction list that the device translates to its own shading language. The list travels to the device
// as bytes (Serialize/Deserialize), the way compiled shader code does.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace plat::shader {

enum class RegType : uint8_t {
    Temp,      // r
    Input,     // v
    Const,     // c
    Addr,      // a0
    Texture,   // t
    Position,  // oPos
    Fog,       // oFog
    PointSize, // oPts
    Color,     // oD
    TexCoord,  // oT
};

enum class Opcode : uint8_t {
    Nop,
    Mov,
    Add,
    Sub,
    Mad,
    Mul,
    Rcp,
    Rsq,
    Dp3,
    Dp4,
    Min,
    Max,
    Slt,
    Sge,
    Exp,
    Log,
    Lit,
    Dst,
    Lrp,
    Frc,
    M4x4,
    M4x3,
    M3x4,
    M3x3,
    M3x2,
    Expp,
    Logp,
    Cnd,
    Cmp,
    Bem,
    Tex,
    TexCoord,
    TexKill,
    TexBem,
    TexBemL,
    TexReg2AR,
    TexReg2GB,
    TexReg2RGB,
    TexM3x2Pad,
    TexM3x2Tex,
    TexM3x3Pad,
    TexM3x3Tex,
    TexM3x3Spec,
    TexM3x3VSpec,
    TexM3x3,
    TexDp3,
    TexDp3Tex,
    TexM3x2Depth,
    TexDepth,
    TexLd,
    TexCrd,
    Def,
    Dcl,
    Phase,
    Count
};

enum class SrcMod : uint8_t {
    None,
    Neg,
    Bias,
    BiasNeg,
    Bx2,
    Bx2Neg,
    Comp,
    X2,
    X2Neg,
    Dz,
    Dw,
};

// Usages of vertex-shader input declarations.
enum class DeclUsage : uint8_t {
    Position,
    BlendWeight,
    BlendIndices,
    Normal,
    PSize,
    TexCoord,
    Tangent,
    Binormal,
    TessFactor,
    PositionT,
    Color,
    Fog,
    Depth,
    Sample,
};

struct Src {
    RegType type = RegType::Temp;
    uint16_t index = 0;
    bool relative = false; // c[a0.x + index]
    std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
    SrcMod mod = SrcMod::None;
    bool operator==(const Src&) const = default;
};

struct Dst {
    RegType type = RegType::Temp;
    uint16_t index = 0;
    uint8_t mask = 0xF; // bit 0 = x
    bool operator==(const Dst&) const = default;
};

struct Instruction {
    Opcode op = Opcode::Nop;
    int8_t shift = 0; // _x2 = 1, _x4 = 2, _x8 = 3, _d2 = -1, _d4 = -2, _d8 = -3
    bool saturate = false;
    bool coissue = false; // "+" prefix: runs with the previous instruction
    bool hasDst = false;
    Dst dst;
    std::vector<Src> src;
    std::array<float, 4> value{};          // def
    DeclUsage usage = DeclUsage::Position; // dcl
    uint8_t usageIndex = 0;
    uint32_t line = 0;
    bool operator==(const Instruction&) const = default;
};

struct Program {
    bool pixel = false;
    uint8_t major = 0, minor = 0;
    std::vector<Instruction> instructions;
    bool operator==(const Program&) const = default;
};

// Parses assembly text. On failure returns D3DXERR_INVALIDDATA with one "(line): error: ..." per fault in
// messages; the version line decides the shader kind.
HRESULT Assemble(std::string_view text, Program& out, std::string& messages);

std::vector<uint8_t> Serialize(const Program& program);
// Refuses damaged or foreign bytes without touching out.
bool Deserialize(std::span<const uint8_t> bytes, Program& out, std::string& error);

// The engine's shader-assembly hook: also checks the text is of the kind asked for.
HRESULT AssembleShader(std::string_view text, bool pixelShader, std::vector<uint8_t>& code,
                       std::string& messages);

const char* OpcodeName(Opcode op);

// The limits a device enforces when it creates a shader: instruction slots (vertex shader 1.1: 128, the
// macros counting what they expand to; pixel shaders 1.1-1.3: 4 texture and 8 arithmetic instructions,
// a co-issued pair taking one slot; 1.4: 6 texture and 8 arithmetic instructions in each phase) and read
// ports (distinct registers of one kind read by one instruction: vertex shaders one constant and one
// input, pixel shaders two constants, two colours, three temporaries and three textures). False with
// the fault in `error`.
bool CheckLimits(const Program& program, std::string& error);

} // namespace plat::shader
