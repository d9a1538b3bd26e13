/*
 * Turns shader assembly text for vertex shader 1.1 and pixel shaders 1.1 to 1.4 into a Program of
 * decoded instructions, and moves Programs to and from a checked byte form. Assembler::Run strips
 * comments and hands each line to Statement. Statement wants a version line first, then parses
 * mnemonic and operands through ParseMnemonic, ParseDst, ParseSrc and Register against the kOps
 * table, applies CheckOperands and appends the instruction. Errors pile up as "(line): error: ..."
 * text while parsing goes on with the next line. CheckLimits is a separate pass over a finished
 * Program; AssembleShader chains Assemble, a shader-kind check and Serialize, and Deserialize
 * reads Serialize's layout back.
 */
#include "platform/shader/ShaderAsm.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/Binary.h"

namespace plat::shader {

namespace {

// Which shader kinds and versions accept an opcode. Pixel versions are tenths: 11 = 1.1.
struct OpInfo {
    // Lower-case mnemonic that FindOp compares against; ParseMnemonic lowercases the token and
    // cuts it at '_' before the lookup.
    const char* name;
    Opcode op;
    bool dst;
    // Source operand count; def, dcl and phase list 0 because Statement parses their operands by
    // rules of their own.
    uint8_t sources;
    // Accepted in vs.1.1 when true; pixel shaders ignore this flag and go by psMin and psMax.
    bool vs;
    uint8_t psMin, psMax; // 0 = not in pixel shaders
    bool texture;         // a texture-addressing instruction of pixel shaders
};

// One row per opcode, searched linearly by name or by opcode. A row with psMin 0 and psMax 0 is
// refused in every pixel version, because PsVersion is at least 11 there; "dp4" (12 to 14) is
// refused in ps.1.1 and accepted from ps.1.2 on.
constexpr OpInfo kOps[] = {
    {"nop", Opcode::Nop, false, 0, true, 11, 14, false},
    {"mov", Opcode::Mov, true, 1, true, 11, 14, false},
    {"add", Opcode::Add, true, 2, true, 11, 14, false},
    {"sub", Opcode::Sub, true, 2, true, 11, 14, false},
    {"mad", Opcode::Mad, true, 3, true, 11, 14, false},
    {"mul", Opcode::Mul, true, 2, true, 11, 14, false},
    {"rcp", Opcode::Rcp, true, 1, true, 0, 0, false},
    {"rsq", Opcode::Rsq, true, 1, true, 0, 0, false},
    {"dp3", Opcode::Dp3, true, 2, true, 11, 14, false},
    {"dp4", Opcode::Dp4, true, 2, true, 12, 14, false},
    {"min", Opcode::Min, true, 2, true, 0, 0, false},
    {"max", Opcode::Max, true, 2, true, 0, 0, false},
    {"slt", Opcode::Slt, true, 2, true, 0, 0, false},
    {"sge", Opcode::Sge, true, 2, true, 0, 0, false},
    {"exp", Opcode::Exp, true, 1, true, 0, 0, false},
    {"log", Opcode::Log, true, 1, true, 0, 0, false},
    {"lit", Opcode::Lit, true, 1, true, 0, 0, false},
    {"dst", Opcode::Dst, true, 2, true, 0, 0, false},
    {"lrp", Opcode::Lrp, true, 3, false, 11, 14, false},
    {"frc", Opcode::Frc, true, 1, true, 0, 0, false},
    {"m4x4", Opcode::M4x4, true, 2, true, 0, 0, false},
    {"m4x3", Opcode::M4x3, true, 2, true, 0, 0, false},
    {"m3x4", Opcode::M3x4, true, 2, true, 0, 0, false},
    {"m3x3", Opcode::M3x3, true, 2, true, 0, 0, false},
    {"m3x2", Opcode::M3x2, true, 2, true, 0, 0, false},
    {"expp", Opcode::Expp, true, 1, true, 0, 0, false},
    {"logp", Opcode::Logp, true, 1, true, 0, 0, false},
    {"cnd", Opcode::Cnd, true, 3, false, 11, 14, false},
    {"cmp", Opcode::Cmp, true, 3, false, 12, 14, false},
    {"bem", Opcode::Bem, true, 2, false, 14, 14, false},
    {"tex", Opcode::Tex, true, 0, false, 11, 13, true},
    {"texcoord", Opcode::TexCoord, true, 0, false, 11, 13, true},
    {"texkill", Opcode::TexKill, true, 0, false, 11, 14, true},
    {"texbem", Opcode::TexBem, true, 1, false, 11, 13, true},
    {"texbeml", Opcode::TexBemL, true, 1, false, 11, 13, true},
    {"texreg2ar", Opcode::TexReg2AR, true, 1, false, 11, 13, true},
    {"texreg2gb", Opcode::TexReg2GB, true, 1, false, 11, 13, true},
    {"texreg2rgb", Opcode::TexReg2RGB, true, 1, false, 12, 13, true},
    {"texm3x2pad", Opcode::TexM3x2Pad, true, 1, false, 11, 13, true},
    {"texm3x2tex", Opcode::TexM3x2Tex, true, 1, false, 11, 13, true},
    {"texm3x3pad", Opcode::TexM3x3Pad, true, 1, false, 11, 13, true},
    {"texm3x3tex", Opcode::TexM3x3Tex, true, 1, false, 11, 13, true},
    {"texm3x3spec", Opcode::TexM3x3Spec, true, 2, false, 11, 13, true},
    {"texm3x3vspec", Opcode::TexM3x3VSpec, true, 1, false, 11, 13, true},
    {"texm3x3", Opcode::TexM3x3, true, 1, false, 12, 13, true},
    {"texdp3", Opcode::TexDp3, true, 1, false, 12, 13, true},
    {"texdp3tex", Opcode::TexDp3Tex, true, 1, false, 12, 13, true},
    {"texm3x2depth", Opcode::TexM3x2Depth, true, 1, false, 13, 13, true},
    {"texdepth", Opcode::TexDepth, true, 0, false, 14, 14, true},
    {"texld", Opcode::TexLd, true, 1, false, 14, 14, true},
    {"texcrd", Opcode::TexCrd, true, 1, false, 14, 14, true},
    {"def", Opcode::Def, true, 0, true, 11, 14, false},
    {"dcl", Opcode::Dcl, true, 0, true, 0, 0, false},
    {"phase", Opcode::Phase, false, 0, false, 14, 14, false},
};

// Exact match only, so the caller must pass the lowercased name without modifiers; an unknown name
// gives nullptr, which ParseMnemonic reports.
const OpInfo* FindOp(std::string_view name) {
    for (const OpInfo& info : kOps)
        if (name == info.name) return &info;
    return nullptr;
}

// An opcode absent from kOps falls back to the first row, so OpcodeName then gives "nop" and the
// texture flag reads false.
const OpInfo& InfoOf(Opcode op) {
    for (const OpInfo& info : kOps)
        if (info.op == op) return info;
    return kOps[0];
}

struct UsageName {
    const char* name;
    DeclUsage usage;
};
// Usage names for dcl_ suffixes; ParseMnemonic strips trailing digits first, so "texcoord3"
// matches "texcoord" with usage index 3.
constexpr UsageName kUsages[] = {
    {"position", DeclUsage::Position},
    {"blendweight", DeclUsage::BlendWeight},
    {"blendindices", DeclUsage::BlendIndices},
    {"normal", DeclUsage::Normal},
    {"psize", DeclUsage::PSize},
    {"texcoord", DeclUsage::TexCoord},
    {"tangent", DeclUsage::Tangent},
    {"binormal", DeclUsage::Binormal},
    {"tessfactor", DeclUsage::TessFactor},
    {"positiont", DeclUsage::PositionT},
    {"color", DeclUsage::Color},
    {"fog", DeclUsage::Fog},
    {"depth", DeclUsage::Depth},
    {"sample", DeclUsage::Sample},
};

// Copies and lowercases byte by byte; the cast to unsigned char keeps std::tolower defined for
// bytes above 127.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Narrows the view without copying, so the result points into the caller's storage and must not
// outlive it.
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Plain decimal digits only, with no sign or spaces and at most six of them, so the value stays
// below 1000000 and the multiply cannot overflow; "" and "1234567" give nullopt.
std::optional<uint32_t> ParseUint(std::string_view s) {
    if (s.empty() || s.size() > 6) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
}

std::optional<float> ParseFloat(std::string_view s) {
    std::string text(TrimView(s));
    if (text.empty()) return std::nullopt;
    // Only plain decimal forms: no hexadecimal, infinities or NaNs from a data file.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' && c != 'e' &&
            c != 'E' && c != 'f')
            return std::nullopt;
    // One trailing 'f' is dropped and strtof must then consume everything left: "1.5f" gives 1.5,
    // while "1f2" and "1.5ff" fail because strtof stops at the remaining 'f'.
    if (text.back() == 'f') text.pop_back();
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

// Removes ";" and "//" comments to the end of the line and "/* */" comments, keeping line breaks so that
// line numbers stay right.
std::string StripComments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Inside a block comment all text is dropped, but each newline is still emitted so that line
    // counting in Run matches the source; an unterminated block drops the rest of the text except
    // its newlines.
    bool block = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (block) {
            if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
                block = false;
                ++i;
            } else if (c == '\n') {
                out += '\n';
            }
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            block = true;
            ++i;
            continue;
        }
        // Both ';' and '//' run to the end of the line. The inner loop stops on the '\n', which is
        // emitted here and then skipped by the outer ++i; at the end of text without a newline
        // nothing is added.
        if (c == ';' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
            while (i < text.size() && text[i] != '\n')
                ++i;
            if (i < text.size()) out += '\n';
            continue;
        }
        out += c;
    }
    return out;
}

// Splits at every comma without regard to brackets and trims each piece. Empty pieces stay, so
// "r0,,r1" gives three operands with an empty middle one and a trailing comma gives an empty last
// one, which Statement reports as missing.
std::vector<std::string_view> SplitOperands(std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ',') {
            out.push_back(TrimView(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// Maps x/r, y/g, z/b and w/a to 0 to 3 and anything else to -1; callers lowercase first, since
// uppercase letters would give -1.
int ComponentIndex(char c) {
    switch (c) {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return -1;
    }
}

// Holds the parsing state of one run over a Program and a message string, both owned by the caller
// and written in place; Run is the entry point, and each Statement call depends on flags left by
// earlier lines.
class Assembler {
public:
    Assembler(Program& program, std::string& messages) : p_(program), messages_(messages) {}

    // Records an error and lets parsing continue, so one run can report several lines; only abort_
    // makes Run stop early.
    void Fail(uint32_t line, const std::string& what) {
        messages_ += "(" + std::to_string(line) + "): error: " + what + "\n";
        failed_ = true;
    }
    bool Failed() const { return failed_; }

    // Accepts exactly six characters: two-letter kind, digit, separator, digit, separator, digit,
    // where both separators are the same '.' or '_'. "ps.1.4" and "vs_1_1" pass; "vs.1_1" and
    // "ps.1.10" do not. On success it writes the kind and version into the Program.
    bool Version(std::string_view token) {
        const std::string t = Lower(token);
        if (t.size() != 6 || (t[2] != '.' && t[2] != '_') || t[4] != t[2]) return false;
        const std::string kind = t.substr(0, 2);
        if (kind != "vs" && kind != "ps") return false;
        if (!std::isdigit(static_cast<unsigned char>(t[3])) ||
            !std::isdigit(static_cast<unsigned char>(t[5])))
            return false;
        p_.pixel = kind == "ps";
        p_.major = static_cast<uint8_t>(t[3] - '0');
        p_.minor = static_cast<uint8_t>(t[5] - '0');
        return true;
    }

    // Only vs.1.1 and ps.1.1 to ps.1.4 pass; Version itself accepts any single digits.
    bool VersionSupported() const {
        if (p_.major != 1) return false;
        return p_.pixel ? p_.minor >= 1 && p_.minor <= 4 : p_.minor == 1;
    }

    // Pixel versions as major times ten plus minor, so ps.1.3 gives 13 for comparison with the
    // psMin and psMax of kOps; vertex shaders give 0.
    int PsVersion() const { return p_.pixel ? p_.major * 10 + p_.minor : 0; }

    // Number of registers of a type this version has, 0 when it has none.
    uint32_t Limit(RegType type) const {
        const bool ps14 = PsVersion() == 14;
        // Pixel shaders have 2 temporaries (6 in 1.4), 2 inputs, 8 constants and 4 texture
        // registers (6 in 1.4). vs.1.1 has 12 temporaries, 16 inputs, 96 constants, one address,
        // position, fog and point-size register, 2 colour and 8 texture-coordinate outputs.
        // Register reports a 0 here as "not available in this version".
        switch (type) {
        case RegType::Temp:
            return p_.pixel ? (ps14 ? 6 : 2) : 12;
        case RegType::Input:
            return p_.pixel ? 2 : 16;
        case RegType::Const:
            return p_.pixel ? 8 : 96;
        case RegType::Addr:
            return p_.pixel ? 0 : 1;
        case RegType::Texture:
            return p_.pixel ? (ps14 ? 6 : 4) : 0;
        case RegType::Position:
        case RegType::Fog:
        case RegType::PointSize:
            return p_.pixel ? 0 : 1;
        case RegType::Color:
            return p_.pixel ? 0 : 2;
        case RegType::TexCoord:
            return p_.pixel ? 0 : 8;
        }
        return 0;
    }

    // Parses a register name such as "r3", "c[a0.x + 4]", "oPos", "oT2".
    bool Register(uint32_t line, std::string_view text, RegType& type, uint16_t& index, bool& relative) {
        const std::string t = Lower(text);
        relative = false;
        std::string_view number;
        // Output names are matched whole. "od" and "ot" are tested as prefixes before the
        // single-letter switch, which has no case for 'o', so "oD1" becomes colour 1 and "oT2"
        // texture coordinate 2.
        if (t == "opos" || t == "ofog" || t == "opts") {
            type = t == "opos" ? RegType::Position : t == "ofog" ? RegType::Fog : RegType::PointSize;
            index = 0;
        } else {
            std::string_view rest;
            if (t.rfind("od", 0) == 0) {
                type = RegType::Color;
                rest = std::string_view(t).substr(2);
            } else if (t.rfind("ot", 0) == 0) {
                type = RegType::TexCoord;
                rest = std::string_view(t).substr(2);
            } else if (!t.empty()) {
                switch (t[0]) {
                case 'r':
                    type = RegType::Temp;
                    break;
                case 'v':
                    type = RegType::Input;
                    break;
                case 'c':
                    type = RegType::Const;
                    break;
                case 'a':
                    type = RegType::Addr;
                    break;
                case 't':
                    type = RegType::Texture;
                    break;
                default:
                    Fail(line, "unknown register '" + std::string(text) + "'");
                    return false;
                }
                rest = std::string_view(t).substr(1);
            }
            // Only constants take brackets. Spaces inside are removed; then "a0.x", "a0.x+n" and
            // "n+a0.x" set relative with offset n, while a plain number is absolute. "c[a0.x + 4]"
            // gives relative index 4 and "c[3]" absolute 3. The offset is checked against the
            // constant count, so 96 or more fails in vs.1.1.
            if (type == RegType::Const && !rest.empty() && rest.front() == '[') {
                if (rest.back() != ']') {
                    Fail(line, "malformed relative address '" + std::string(text) + "'");
                    return false;
                }
                std::string inner;
                for (char c : rest.substr(1, rest.size() - 2))
                    if (!std::isspace(static_cast<unsigned char>(c))) inner += c;
                // c[a0.x], c[a0.x+n], c[n+a0.x] or c[n]
                std::string offset;
                if (inner == "a0.x") {
                    relative = true;
                    offset = "0";
                } else if (inner.rfind("a0.x+", 0) == 0) {
                    relative = true;
                    offset = inner.substr(5);
                } else if (inner.size() > 5 && inner.compare(inner.size() - 5, 5, "+a0.x") == 0) {
                    relative = true;
                    offset = inner.substr(0, inner.size() - 5);
                } else {
                    offset = inner;
                }
                const auto v = ParseUint(offset);
                if (!v) {
                    Fail(line, "malformed relative address '" + std::string(text) + "'");
                    return false;
                }
                if (relative && p_.pixel) {
                    Fail(line, "relative addressing is not available in pixel shaders");
                    return false;
                }
                if (*v >= Limit(type)) {
                    Fail(line, "register '" + std::string(text) + "' is out of range");
                    return false;
                }
                index = static_cast<uint16_t>(*v);
                return true;
            }
            number = rest;
            const auto v = ParseUint(number);
            if (!v) {
                Fail(line, "unknown register '" + std::string(text) + "'");
                return false;
            }
            // ParseUint allows up to 999999, and the cast to 16 bits below would wrap larger
            // values past the limit check, for example r65537 to r1.
            if (*v > 0xFFFF) {
                Fail(line, "register '" + std::string(text) + "' is out of range");
                return false;
            }
            index = static_cast<uint16_t>(*v);
        }
        // A type with no registers in this version, such as t0 in a vertex shader or a0 in a pixel
        // shader, gets its own message.
        if (index >= Limit(type)) {
            Fail(line, Limit(type) == 0
                           ? "register '" + std::string(text) + "' is not available in this version"
                           : "register '" + std::string(text) + "' is out of range");
            return false;
        }
        return true;
    }

    // Splits at the first '.': the register before it, the write mask after it. Without a dot all
    // four components are written (0xF). Mask letters must be strictly increasing, so ".xz" gives
    // 0b0101 = 5, while ".zx", ".xx" and an empty mask after the dot fail.
    bool ParseDst(uint32_t line, std::string_view text, Dst& dst) {
        const size_t dot = text.find('.');
        std::string_view reg = text.substr(0, dot);
        bool relative = false;
        if (!Register(line, reg, dst.type, dst.index, relative)) return false;
        dst.mask = 0xF;
        if (dot != std::string_view::npos) {
            const std::string mask = Lower(text.substr(dot + 1));
            uint8_t bits = 0;
            int last = -1;
            for (char c : mask) {
                const int i = ComponentIndex(c);
                if (i < 0 || i <= last) {
                    Fail(line, "invalid write mask '" + std::string(text.substr(dot)) + "'");
                    return false;
                }
                bits |= static_cast<uint8_t>(1u << i);
                last = i;
            }
            if (bits == 0) {
                Fail(line, "invalid write mask '" + std::string(text.substr(dot)) + "'");
                return false;
            }
            dst.mask = bits;
        }
        return true;
    }

    // Reads, in this order, an optional '-', an optional "1-" complement, the register, an
    // optional "_modifier" and an optional ".swizzle", as in "-r1_bx2.xyz". The "1-" test needs
    // more than two characters, so a bare "1-" is left for Register to refuse.
    bool ParseSrc(uint32_t line, std::string_view text, Src& src) {
        std::string_view t = text;
        bool negate = false, complement = false;
        if (!t.empty() && t.front() == '-') {
            negate = true;
            t = TrimView(t.substr(1));
        }
        if (t.size() > 2 && t[0] == '1' && t[1] == '-') {
            complement = true;
            t = TrimView(t.substr(2));
        }
        // The register runs to the first '_' or '.' outside brackets.
        size_t end = 0;
        // In "c[a0.x+2].w" the depth is 1 at the inner dot, so the register text is "c[a0.x+2]"
        // and ".w" remains for the swizzle.
        int depth = 0;
        for (; end < t.size(); ++end) {
            if (t[end] == '[') ++depth;
            if (t[end] == ']') --depth;
            if (depth == 0 && (t[end] == '_' || t[end] == '.')) break;
        }
        if (!Register(line, t.substr(0, end), src.type, src.index, src.relative)) return false;
        std::string_view rest = t.substr(end);
        std::string modifier;
        // The modifier is the text from '_' to the next '.', lowercased: "t0_bx2.rgb" gives "bx2"
        // and leaves ".rgb".
        if (!rest.empty() && rest.front() == '_') {
            const size_t dot = rest.find('.');
            modifier =
                Lower(rest.substr(1, dot == std::string_view::npos ? std::string_view::npos : dot - 1));
            rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
        }
        // The default swizzle is identity. One to four letters are allowed, and a short swizzle
        // repeats its last letter: ".x" becomes 0,0,0,0 and ".xy" becomes 0,1,1,1.
        src.swizzle = {0, 1, 2, 3};
        if (!rest.empty()) {
            const std::string sw = Lower(rest.substr(1));
            if (sw.empty() || sw.size() > 4) {
                Fail(line, "invalid swizzle '" + std::string(rest) + "'");
                return false;
            }
            for (size_t i = 0; i < 4; ++i) {
                const int c = ComponentIndex(sw[std::min(i, sw.size() - 1)]);
                if (c < 0) {
                    Fail(line, "invalid swizzle '" + std::string(rest) + "'");
                    return false;
                }
                src.swizzle[i] = static_cast<uint8_t>(c);
            }
        }
        if (complement && (negate || !modifier.empty())) {
            Fail(line, "the complement '1-' takes no other source modifier");
            return false;
        }
        // Negation folds into the modifier code, so bias with '-' becomes BiasNeg. bias and bx2
        // are accepted in every pixel version; x2 and the dz/db and dw/da forms are accepted only
        // in ps.1.4, and the latter never negated. Anything else is refused.
        src.mod = SrcMod::None;
        if (complement) {
            src.mod = SrcMod::Comp;
        } else if (modifier.empty()) {
            src.mod = negate ? SrcMod::Neg : SrcMod::None;
        } else if (modifier == "bias") {
            src.mod = negate ? SrcMod::BiasNeg : SrcMod::Bias;
        } else if (modifier == "bx2") {
            src.mod = negate ? SrcMod::Bx2Neg : SrcMod::Bx2;
        } else if (modifier == "x2" && PsVersion() == 14) {
            src.mod = negate ? SrcMod::X2Neg : SrcMod::X2;
        } else if ((modifier == "dz" || modifier == "db") && PsVersion() == 14 && !negate) {
            src.mod = SrcMod::Dz;
        } else if ((modifier == "dw" || modifier == "da") && PsVersion() == 14 && !negate) {
            src.mod = SrcMod::Dw;
        } else {
            Fail(line, "invalid source modifier '_" + modifier + "'");
            return false;
        }
        // In vertex shaders every decoded modifier but plain negation is refused, so "-r0" passes
        // and "r0_bias" fails here.
        if (!p_.pixel && src.mod != SrcMod::None && src.mod != SrcMod::Neg) {
            Fail(line, "vertex shaders take no source modifier but negation");
            return false;
        }
        // In pixel shaders a0 never reaches this point, since Register finds no address register
        // there.
        if (src.type == RegType::Addr && !p_.pixel) {
            Fail(line, "the address register is only read through relative addressing");
            return false;
        }
        // Every type ordered at or after Position in RegType counts as an output and may only be
        // written.
        if (src.type >= RegType::Position) {
            Fail(line, "output register '" + std::string(text) + "' cannot be read");
            return false;
        }
        return true;
    }

    // The token is split on '_': the first part names the instruction, for dcl the second part is
    // the usage, and the remaining parts are result modifiers. "+mad_x2_sat" sets co-issue, shift
    // 1 and saturate; "dcl_texcoord3" sets usage texcoord with index 3.
    bool ParseMnemonic(uint32_t line, std::string_view token, Instruction& ins, const OpInfo*& info) {
        std::string t = Lower(token);
        if (!t.empty() && t.front() == '+') {
            ins.coissue = true;
            t.erase(0, 1);
        }
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t i = 0; i <= t.size(); ++i)
            if (i == t.size() || t[i] == '_') {
                parts.push_back(t.substr(start, i - start));
                start = i + 1;
            }
        // parts has at least one element, possibly empty as for a bare "+", which FindOp does not
        // find.
        info = FindOp(parts[0]);
        if (!info) {
            Fail(line, "unknown instruction '" + std::string(token) + "'");
            return false;
        }
        ins.op = info->op;
        size_t first = 1;
        if (info->op == Opcode::Dcl) {
            if (parts.size() < 2) {
                Fail(line, "dcl needs a usage");
                return false;
            }
            std::string usage = parts[1];
            std::string digits;
            while (!usage.empty() && std::isdigit(static_cast<unsigned char>(usage.back()))) {
                digits.insert(digits.begin(), usage.back());
                usage.pop_back();
            }
            const UsageName* found = nullptr;
            for (const UsageName& u : kUsages)
                if (usage == u.name) found = &u;
            // No digits means usage index 0; an index above 15 is refused, as is a name missing
            // from kUsages.
            const auto index = digits.empty() ? std::optional<uint32_t>(0) : ParseUint(digits);
            if (!found || !index || *index > 15) {
                Fail(line, "unknown dcl usage '" + parts[1] + "'");
                return false;
            }
            ins.usage = found->usage;
            ins.usageIndex = static_cast<uint8_t>(*index);
            first = 2;
        }
        for (size_t i = first; i < parts.size(); ++i) {
            const std::string& m = parts[i];
            int8_t shift = 0;
            if (m == "sat") {
                ins.saturate = true;
                continue;
            }
            // x2, x4 and x8 set shift 1, 2 and 3; d2, d4 and d8 set -1, -2 and -3; any other part
            // is refused.
            if (m == "x2")
                shift = 1;
            else if (m == "x4")
                shift = 2;
            else if (m == "x8")
                shift = 3;
            else if (m == "d2")
                shift = -1;
            else if (m == "d4")
                shift = -2;
            else if (m == "d8")
                shift = -3;
            else {
                Fail(line, "unknown instruction modifier '_" + m + "'");
                return false;
            }
            // One shift modifier per instruction: "_x2_x4" fails on the second.
            if (ins.shift != 0) {
                Fail(line, "more than one shift modifier");
                return false;
            }
            ins.shift = shift;
        }
        // Result modifiers are refused in vertex shaders. ps.1.4 takes all of them; ps.1.1 to 1.3
        // take saturate and shifts from -1 to 2, that is d2, x2 and x4.
        if (ins.saturate || ins.shift != 0) {
            const bool allowed = p_.pixel && (PsVersion() == 14 || (ins.shift <= 2 && ins.shift >= -1));
            if (!allowed) {
                Fail(line, "instruction modifier not available in this version");
                return false;
            }
        }
        return true;
    }

    // Handles one trimmed, comment-free line. The first statement of a run must be the version;
    // every later one is parsed into an Instruction and appended only when all of its checks pass.
    void Statement(uint32_t line, std::string_view text) {
        // Mnemonic, then comma-separated operands.
        size_t split = 0;
        while (split < text.size() && !std::isspace(static_cast<unsigned char>(text[split])))
            ++split;
        std::string_view mnemonic = text.substr(0, split);
        std::string_view rest = TrimView(text.substr(split));
        // A '+' followed by a space is joined with the next word. The joined text is kept in the
        // member coissueText_ because mnemonic is a view and must still point at live storage
        // after this block.
        if (mnemonic == "+" && !rest.empty()) { // "+ mov r0, r1"
            size_t s2 = 0;
            while (s2 < rest.size() && !std::isspace(static_cast<unsigned char>(rest[s2])))
                ++s2;
            coissueText_ = "+" + std::string(rest.substr(0, s2));
            mnemonic = coissueText_;
            rest = TrimView(rest.substr(s2));
        }

        // Before the version is seen, the line must be a version with nothing after it. A
        // malformed or unsupported version sets abort_, so Run reads no further lines; "vs.2.0"
        // parses but is refused as unsupported.
        if (!sawVersion_) {
            if (!Version(mnemonic) || !rest.empty()) {
                Fail(line, "the shader must begin with a version instruction (vs.1.1 or ps.1.x)");
                abort_ = true;
                return;
            }
            sawVersion_ = true;
            if (!VersionSupported()) {
                Fail(line, "shader version " + std::string(mnemonic) + " is not supported");
                abort_ = true;
            }
            return;
        }
        if (Version(mnemonic)) {
            Fail(line, "a second version instruction");
            return;
        }

        Instruction ins;
        ins.line = line;
        const OpInfo* info = nullptr;
        if (!ParseMnemonic(line, mnemonic, ins, info)) return;
        const std::string name = Lower(mnemonic);
        // Pixel shaders need PsVersion within psMin..psMax, so a vertex-only row (0, 0) fails in
        // any pixel version: "rcp" fails in ps.1.4. Vertex shaders go by the vs flag, so "lrp"
        // fails there.
        if (p_.pixel ? (PsVersion() < info->psMin || PsVersion() > info->psMax) : !info->vs) {
            Fail(line, "instruction '" + name + "' is not available in this shader version");
            return;
        }
        // Co-issue is for pixel arithmetic only and needs an earlier instruction of any kind in
        // the Program to pair with.
        if (ins.coissue && (!p_.pixel || info->texture || ins.op == Opcode::Def || ins.op == Opcode::Phase ||
                            p_.instructions.empty())) {
            Fail(line, "co-issue '+' only joins two arithmetic pixel-shader instructions");
            return;
        }
        std::vector<std::string_view> operands =
            rest.empty() ? std::vector<std::string_view>{} : SplitOperands(rest);

        // By its kOps row phase exists only in ps.1.4; it may appear once and takes no operands,
        // and sawPhase_ then lets texld read r# registers.
        if (ins.op == Opcode::Phase) {
            if (!operands.empty()) return Fail(line, "phase takes no operands");
            if (sawPhase_) return Fail(line, "a second phase instruction");
            sawPhase_ = true;
            p_.instructions.push_back(ins);
            return;
        }
        // def has the form "def cN, a, b, c, d": the register must be an absolute constant within
        // the count (c0 to c7 in pixel shaders), and each value must pass ParseFloat.
        if (ins.op == Opcode::Def) {
            if (operands.size() != 5) return Fail(line, "def needs a constant register and four values");
            bool relative = false;
            if (!Register(line, operands[0], ins.dst.type, ins.dst.index, relative)) return;
            if (ins.dst.type != RegType::Const || relative)
                return Fail(line, "def needs a constant register");
            for (size_t i = 0; i < 4; ++i) {
                const auto v = ParseFloat(operands[i + 1]);
                if (!v) return Fail(line, "invalid number '" + std::string(operands[i + 1]) + "'");
                ins.value[i] = *v;
            }
            ins.hasDst = true;
            p_.instructions.push_back(ins);
            return;
        }
        // dcl takes one v# operand with an optional write mask and must precede every instruction
        // that sets sawArithmetic_.
        if (ins.op == Opcode::Dcl) {
            if (operands.size() != 1) return Fail(line, "dcl needs one input register");
            if (!ParseDst(line, operands[0], ins.dst)) return;
            if (ins.dst.type != RegType::Input) return Fail(line, "dcl needs an input register (v#)");
            if (sawArithmetic_) return Fail(line, "dcl must come before the instructions");
            ins.hasDst = true;
            p_.instructions.push_back(ins);
            return;
        }

        // Ordinary instructions take one destination if their row has one, plus their listed
        // sources: "mad r0, r1, r2, r3" needs 1 + 3 = 4 operands.
        const size_t expected = (info->dst ? 1u : 0u) + info->sources;
        if (operands.size() != expected)
            return Fail(line, "instruction '" + name + "' takes " + std::to_string(expected) +
                                  " operand(s), not " + std::to_string(operands.size()));
        for (std::string_view o : operands)
            if (o.empty()) return Fail(line, "missing operand");
        ins.hasDst = info->dst;
        if (info->dst && !ParseDst(line, operands[0], ins.dst)) return;
        for (size_t i = 0; i < info->sources; ++i) {
            Src src;
            if (!ParseSrc(line, operands[(info->dst ? 1 : 0) + i], src)) return;
            ins.src.push_back(src);
        }
        if (!CheckOperands(line, ins, *info)) return;
        // Every instruction reaching this point, texture instructions and nop included, sets
        // sawArithmetic_, after which dcl is refused.
        sawArithmetic_ = true;
        p_.instructions.push_back(std::move(ins));
    }

    // Applies per-version register rules after parsing. Vertex shaders may not write v# or c#,
    // write a0 only with mov, and write oFog or oPts only as .x (mask 1) or whole (0xF).
    bool CheckOperands(uint32_t line, const Instruction& ins, const OpInfo& info) {
        const int ps = PsVersion();
        const RegType d = ins.dst.type;
        if (!p_.pixel) {
            if (d == RegType::Input || d == RegType::Const) {
                Fail(line, "input and constant registers cannot be written");
                return false;
            }
            if (d == RegType::Addr && ins.op != Opcode::Mov) {
                Fail(line, "only mov writes the address register");
                return false;
            }
            if ((d == RegType::Fog || d == RegType::PointSize) && ins.dst.mask != 1 && ins.dst.mask != 0xF) {
                Fail(line, "oFog and oPts take the x component only");
                return false;
            }
            return true;
        }
        // Before ps.1.4 a texture instruction writes a t# and reads only lower-numbered t#
        // registers: "texbem t1, t0" passes, while "texbem t0, t1" and "texbem t1, t1" fail.
        if (info.texture && ps < 14) {
            if (d != RegType::Texture) {
                Fail(line, "texture instructions write a texture register (t#)");
                return false;
            }
            for (const Src& s : ins.src) {
                // The second source of texm3x3spec is picked out by address and must be a constant
                // instead.
                const bool constantOk = ins.op == Opcode::TexM3x3Spec && &s == &ins.src[1];
                if (constantOk ? s.type != RegType::Const
                               : (s.type != RegType::Texture || s.index >= ins.dst.index)) {
                    Fail(line, "texture instruction source must be an earlier texture register");
                    return false;
                }
            }
            return true;
        }
        // In ps.1.4 destinations are r# (texkill may name a t#), texdepth must write r5, texld and
        // texcrd read a t# (texld may read an r# once a phase line was seen), and all other
        // instructions may not read t#.
        if (ps == 14) {
            if (d != RegType::Temp && !(ins.op == Opcode::TexKill && d == RegType::Texture)) {
                Fail(line, "pixel shader 1.4 writes temporary registers (r#) only");
                return false;
            }
            if (ins.op == Opcode::TexDepth && ins.dst.index != 5) {
                Fail(line, "texdepth writes r5");
                return false;
            }
            if (ins.op == Opcode::TexLd || ins.op == Opcode::TexCrd) {
                const Src& s = ins.src[0];
                const bool ok = s.type == RegType::Texture ||
                                (ins.op == Opcode::TexLd && sawPhase_ && s.type == RegType::Temp);
                if (!ok) {
                    Fail(line, std::string(info.name) + " reads a texture coordinate register (t#)");
                    return false;
                }
            } else {
                for (const Src& s : ins.src)
                    if (s.type == RegType::Texture) {
                        Fail(line, "pixel shader 1.4 arithmetic cannot read t# registers");
                        return false;
                    }
            }
            return true;
        }
        // Pixel shader 1.1 to 1.3 arithmetic.
        if (d != RegType::Temp && d != RegType::Texture) {
            Fail(line, "pixel shader arithmetic writes r# or t# registers");
            return false;
        }
        // ps.1.1 to 1.3 arithmetic allows masks 0xF, 0x7 (.rgb) and 0x8 (.a); ".rg" (0x3) fails.
        if (ins.dst.mask != 0xF && ins.dst.mask != 0x7 && ins.dst.mask != 0x8) {
            Fail(line, "pixel shader 1.x write mask must be .rgba, .rgb or .a");
            return false;
        }
        return true;
    }

    bool Run(std::string_view text) {
        const std::string clean = StripComments(text);
        uint32_t line = 1;
        size_t start = 0;
        for (size_t i = 0; i <= clean.size() && !abort_; ++i) {
            if (i == clean.size() || clean[i] == '\n') {
                const std::string_view statement = TrimView(std::string_view(clean).substr(start, i - start));
                if (!statement.empty()) Statement(line, statement);
                ++line;
                start = i + 1;
            }
        }
        if (!sawVersion_ && !failed_) Fail(1, "the shader has no version instruction");
        return !failed_;
    }

private:
    // Program and messages are references to caller objects; Assemble hands in a local Program, so
    // a failed run never reaches its out.
    Program& p_;
    std::string& messages_;
    std::string coissueText_;
    // failed_ records any error, abort_ ends Run after a bad version line, sawVersion_ routes the
    // first statement to version parsing, sawPhase_ allows a single phase and r# texld sources
    // after it, and sawArithmetic_ closes the dcl section.
    bool failed_ = false, abort_ = false, sawVersion_ = false, sawPhase_ = false, sawArithmetic_ = false;
};

// Written first by Serialize and compared exactly by Deserialize, together with kFormat, to refuse
// other data.
constexpr uint32_t kMagic = 0x41535656; // "VVSA"
constexpr uint32_t kFormat = 1;

} // namespace

// Name from the kOps row, used in CheckLimits messages.
const char* OpcodeName(Opcode op) {
    return InfoOf(op).name;
}

namespace {

// Vertex instruction slots per opcode for the 128-slot check: m4x4 and m3x4 count 4, m4x3 and m3x3
// count 3 and m3x2 counts 2 (the last digit of the name), frc and lit 3, exp and log 10, def, dcl
// and phase 0, everything else 1.
uint32_t VertexSlotsOf(Opcode op) {
    switch (op) {
    case Opcode::M4x4:
    case Opcode::M3x4:
        return 4;
    case Opcode::M4x3:
    case Opcode::M3x3:
    case Opcode::Frc:
    case Opcode::Lit:
        return 3;
    case Opcode::M3x2:
        return 2;
    case Opcode::Exp:
    case Opcode::Log:
        return 10;
    case Opcode::Def:
    case Opcode::Dcl:
    case Opcode::Phase:
        return 0;
    default:
        return 1;
    }
}

} // namespace

// For each instruction and register type, counts distinct (index, relative) pairs among the
// sources and refuses more than the port limit. In vs.1.1, "mad r0, c0, c1, c0" reads two
// different constants and fails, while "add r0, c0, c0" reads one and passes; c[a0.x] and c0 count
// as two. Port errors carry the instruction's source line.
bool CheckLimits(const Program& program, std::string& error) {
    auto where = [](const Instruction& ins) { return "(" + std::to_string(ins.line) + "): "; };
    // Read ports.
    for (const Instruction& ins : program.instructions) {
        struct Port {
            RegType type;
            uint32_t limit;
            const char* name;
        };
        const Port vsPorts[] = {{RegType::Const, 1, "constant"}, {RegType::Input, 1, "input"}};
        const Port psPorts[] = {{RegType::Const, 2, "constant"},
                                {RegType::Input, 2, "colour"},
                                {RegType::Temp, 3, "temporary"},
                                {RegType::Texture, 3, "texture"}};
        for (const Port& port :
             program.pixel ? std::span<const Port>(psPorts) : std::span<const Port>(vsPorts)) {
            std::vector<std::pair<uint16_t, bool>> seen;
            for (const Src& src : ins.src) {
                if (src.type != port.type) continue;
                const std::pair<uint16_t, bool> reg{src.index, src.relative};
                if (std::find(seen.begin(), seen.end(), reg) == seen.end()) seen.push_back(reg);
            }
            if (seen.size() > port.limit) {
                error = where(ins) + "error: instruction '" + OpcodeName(ins.op) + "' reads " +
                        std::to_string(seen.size()) + " different " + port.name + " registers; at most " +
                        std::to_string(port.limit) + " can be read at once";
                return false;
            }
        }
    }
    // Instruction slots.
    if (!program.pixel) {
        // Sums the slots of all instructions: one m4x4 plus 125 mov instructions gives 129 and
        // fails.
        uint32_t slots = 0;
        for (const Instruction& ins : program.instructions)
            slots += VertexSlotsOf(ins.op);
        if (slots > 128) {
            error = "error: the vertex shader needs " + std::to_string(slots) +
                    " instruction slots; vs_1_1 has 128";
            return false;
        }
        return true;
    }
    // Only pixel programs reach this point, so minor 4 means ps.1.4.
    const bool ps14 = program.minor == 4;
    const uint32_t texLimit = ps14 ? 6 : 4, arithLimit = 8;
    uint32_t tex = 0, arith = 0;
    // Compares the counts of the current phase, or of the whole program when there is no phase,
    // with the limits: 4 texture instructions (6 in ps.1.4) and 8 arithmetic ones.
    auto check = [&]() {
        if (tex > texLimit) {
            error = "error: too many texture instructions (" + std::to_string(tex) + "; at most " +
                    std::to_string(texLimit) + (ps14 ? " in a phase)" : ")");
            return false;
        }
        if (arith > arithLimit) {
            error = "error: too many arithmetic instructions (" + std::to_string(arith) + "; at most " +
                    std::to_string(arithLimit) + (ps14 ? " in a phase)" : ")");
            return false;
        }
        return true;
    };
    for (const Instruction& ins : program.instructions) {
        // A phase line checks the counts so far and restarts them at zero, so each phase of ps.1.4
        // gets its own allowance.
        if (ins.op == Opcode::Phase) {
            if (!check()) return false;
            tex = arith = 0;
            continue;
        }
        // def, dcl, nop and co-issued instructions are not counted.
        if (ins.op == Opcode::Def || ins.op == Opcode::Dcl || ins.op == Opcode::Nop || ins.coissue) continue;
        if (InfoOf(ins.op).texture)
            ++tex;
        else
            ++arith;
    }
    // Checks the last phase, or the whole program without phases.
    return check();
}

// Appends any errors to messages without clearing it, and moves the Program into out only on
// success, so out keeps its old value when the text fails.
HRESULT Assemble(std::string_view text, Program& out, std::string& messages) {
    Program program;
    Assembler assembler(program, messages);
    if (!assembler.Run(text)) return D3DXERR_INVALIDDATA;
    out = std::move(program);
    return S_OK;
}

// Write order: magic, format, kind and version bytes, instruction count, then per instruction
// opcode, shift, flag bits (1 saturate, 2 co-issue, 4 destination), source line, destination type,
// index and mask, source count, each source (type, index, relative, four swizzle bytes, modifier),
// four float values, and dcl usage and index. Every field is written even when the opcode does not
// use it.
std::vector<uint8_t> Serialize(const Program& program) {
    BinaryWriter w;
    w.U32(kMagic);
    w.U32(kFormat);
    w.U8(program.pixel ? 1 : 0);
    w.U8(program.major);
    w.U8(program.minor);
    w.U32(static_cast<uint32_t>(program.instructions.size()));
    for (const Instruction& ins : program.instructions) {
        w.U8(static_cast<uint8_t>(ins.op));
        w.I8(ins.shift);
        w.U8(static_cast<uint8_t>((ins.saturate ? 1 : 0) | (ins.coissue ? 2 : 0) | (ins.hasDst ? 4 : 0)));
        w.U32(ins.line);
        w.U8(static_cast<uint8_t>(ins.dst.type));
        w.U16(ins.dst.index);
        w.U8(ins.dst.mask);
        w.U8(static_cast<uint8_t>(ins.src.size()));
        for (const Src& s : ins.src) {
            w.U8(static_cast<uint8_t>(s.type));
            w.U16(s.index);
            w.U8(s.relative ? 1 : 0);
            for (uint8_t c : s.swizzle)
                w.U8(c);
            w.U8(static_cast<uint8_t>(s.mod));
        }
        // A source takes 9 bytes, and an instruction without sources takes 30 (12 before the
        // sources, 16 for the values, 2 for the usage), the minimum Deserialize reads counts with.
        for (float v : ins.value)
            w.F32(v);
        w.U8(static_cast<uint8_t>(ins.usage));
        w.U8(ins.usageIndex);
    }
    return w.Buffer();
}

// Reads Serialize's layout field by field and throws ReadError for a value outside its range:
// unknown opcode, shift outside -3..3, register type past TexCoord, mask above 0xF, more than 3
// sources, swizzle above 3, modifier past Dw, usage past Sample. Version bytes, register indices
// and usage index are taken as read.
bool Deserialize(std::span<const uint8_t> bytes, Program& out, std::string& error) {
    try {
        BinaryReader r(bytes.data(), bytes.size());
        if (r.U32() != kMagic || r.U32() != kFormat) {
            error = "not an assembled shader";
            return false;
        }
        // Builds into the local p and moves it into out only after the final check, so out is
        // untouched on any error.
        Program p;
        p.pixel = r.U8() != 0;
        p.major = r.U8();
        p.minor = r.U8();
        // The smallest instruction takes 30 bytes; the count is checked against what is present.
        const uint32_t count = r.ReadCount(30, 4096);
        p.instructions.resize(count);
        for (Instruction& ins : p.instructions) {
            const uint8_t op = r.U8();
            if (op >= static_cast<uint8_t>(Opcode::Count)) throw ReadError("unknown opcode");
            ins.op = static_cast<Opcode>(op);
            ins.shift = r.I8();
            if (ins.shift < -3 || ins.shift > 3) throw ReadError("bad shift");
            const uint8_t flags = r.U8();
            ins.saturate = flags & 1;
            ins.coissue = flags & 2;
            ins.hasDst = flags & 4;
            ins.line = r.U32();
            const uint8_t dtype = r.U8();
            if (dtype > static_cast<uint8_t>(RegType::TexCoord)) throw ReadError("bad register type");
            ins.dst.type = static_cast<RegType>(dtype);
            ins.dst.index = r.U16();
            ins.dst.mask = r.U8();
            if (ins.dst.mask > 0xF) throw ReadError("bad write mask");
            const uint8_t nsrc = r.U8();
            if (nsrc > 3) throw ReadError("too many sources");
            ins.src.resize(nsrc);
            for (Src& s : ins.src) {
                const uint8_t type = r.U8();
                if (type > static_cast<uint8_t>(RegType::TexCoord)) throw ReadError("bad register type");
                s.type = static_cast<RegType>(type);
                s.index = r.U16();
                s.relative = r.U8() != 0;
                for (uint8_t& c : s.swizzle) {
                    c = r.U8();
                    if (c > 3) throw ReadError("bad swizzle");
                }
                const uint8_t mod = r.U8();
                if (mod > static_cast<uint8_t>(SrcMod::Dw)) throw ReadError("bad source modifier");
                s.mod = static_cast<SrcMod>(mod);
            }
            for (float& v : ins.value)
                v = r.F32();
            const uint8_t usage = r.U8();
            if (usage > static_cast<uint8_t>(DeclUsage::Sample)) throw ReadError("bad usage");
            ins.usage = static_cast<DeclUsage>(usage);
            ins.usageIndex = r.U8();
        }
        // Any byte left after the last instruction makes the whole input fail.
        if (!r.AtEnd()) throw ReadError("trailing bytes");
        out = std::move(p);
        return true;
    } catch (const ReadError& e) {
        // A ReadError thrown inside the try block is turned into "damaged shader code: " plus its
        // text, and false is returned.
        error = std::string("damaged shader code: ") + e.what();
        return false;
    }
}

HRESULT AssembleShader(std::string_view text, bool pixelShader, std::vector<uint8_t>& code,
                       std::string& messages) {
    Program program;
    const HRESULT hr = Assemble(text, program, messages);
    if (Failed(hr)) return hr;
    if (program.pixel != pixelShader) {
        messages += pixelShader ? "(1): error: a vertex shader was given where a pixel shader is expected\n"
                                : "(1): error: a pixel shader was given where a vertex shader is expected\n";
        return D3DXERR_INVALIDDATA;
    }
    code = Serialize(program);
    return S_OK;
}

} // namespace plat::shader
