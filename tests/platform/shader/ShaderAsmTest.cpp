/*
 * Tests the shader assembler end to end. Source text goes through Assemble into a Program, and the
 * tests check its version, pixel flag and per-instruction fields. Invalid texts must return
 * D3DXERR_INVALIDDATA, put a "(line): error" tag in the messages and leave the output Program as
 * it was. Serialize and Deserialize must round-trip, and Deserialize must refuse every truncation,
 * bad opcode and trailing byte. AssembleShader must refuse text of the wrong shader kind.
 */
#include "platform/shader/ShaderAsm.h"

#include <gtest/gtest.h>

using namespace plat::shader;

namespace {

// Uses EXPECT rather than ASSERT, so a failed assembly still returns the partial Program. Callers
// therefore ASSERT the instruction count before they index into it.
Program MustAssemble(std::string_view text) {
    Program p;
    std::string messages;
    const HRESULT hr = Assemble(text, p, messages);
    EXPECT_EQ(hr, S_OK) << messages;
    return p;
}

TEST(ShaderAsm, VertexShaderWithDeclarationsRelativeAddressingAndOutputs) {
    // Mixes \r\n and \n endings with ';', '//' and block comments, so line counting and comment
    // stripping are exercised along with the instructions.
    const Program p = MustAssemble("vs.1.1\r\n"
                                   "dcl_position v0\r\n"
                                   "dcl_texcoord1 v7 ; second uv set\r\n"
                                   "def c90, 1.0, -0.5, 2, 0\n"
                                   "m4x4 oPos, v0, c0 // transform\n"
                                   "mov a0.x, v7.x\n"
                                   "mad r1.xy, -c[a0.x + 20].wzyx, v7.y, c[3]\n"
                                   "mov oT0, c[5 + a0.x]\n"
                                   "/* a block\n comment */ mov oFog.x, r1.w\n"
                                   "mov oD1, v0.xyzw\n");
    EXPECT_FALSE(p.pixel);
    EXPECT_EQ(p.major, 1);
    EXPECT_EQ(p.minor, 1);
    // The version line yields no instruction; it only sets major/minor. The nine entries are the
    // ten lines minus "vs.1.1", so index 0 is dcl_position and index 1 is dcl_texcoord1.
    ASSERT_EQ(p.instructions.size(), 9u);
    const Instruction& dcl = p.instructions[1];
    EXPECT_EQ(dcl.op, Opcode::Dcl);
    EXPECT_EQ(dcl.usage, DeclUsage::TexCoord);
    EXPECT_EQ(dcl.usageIndex, 1);
    EXPECT_EQ(dcl.dst.index, 7);
    const Instruction& def = p.instructions[2];
    EXPECT_EQ(def.dst.index, 90);
    EXPECT_EQ(def.value, (std::array<float, 4>{1.0f, -0.5f, 2.0f, 0.0f}));
    const Instruction& m4 = p.instructions[3];
    EXPECT_EQ(m4.op, Opcode::M4x4);
    EXPECT_EQ(m4.dst.type, RegType::Position);
    EXPECT_EQ(p.instructions[4].dst.type, RegType::Addr);
    // Write masks are bit sets with x as bit 0. ".x" gives 1, ".xy" gives 0x3, and the pixel tests
    // show ".rgb" as 0x7 and ".a" as 0x8.
    EXPECT_EQ(p.instructions[4].dst.mask, 1);
    const Instruction& mad = p.instructions[5];
    EXPECT_EQ(mad.dst.mask, 0x3);
    ASSERT_EQ(mad.src.size(), 3u);
    EXPECT_TRUE(mad.src[0].relative);
    // For c[a0.x + 20] the constant offset is kept in index and the relative flag records the a0.x
    // term.
    EXPECT_EQ(mad.src[0].index, 20);
    EXPECT_EQ(mad.src[0].mod, SrcMod::Neg);
    // Swizzles store component numbers x=0 to w=3, so ".wzyx" becomes {3,2,1,0}.
    EXPECT_EQ(mad.src[0].swizzle, (std::array<uint8_t, 4>{3, 2, 1, 0}));
    EXPECT_EQ(mad.src[1].swizzle, (std::array<uint8_t, 4>{1, 1, 1, 1})); // the last component repeats
    EXPECT_FALSE(mad.src[2].relative);
    EXPECT_EQ(mad.src[2].index, 3);
    EXPECT_TRUE(p.instructions[6].src[0].relative);
    // The offset may also come before a0.x: c[5 + a0.x] gives index 5 with relative set.
    EXPECT_EQ(p.instructions[6].src[0].index, 5);
    EXPECT_EQ(p.instructions[7].dst.type, RegType::Fog);
    EXPECT_EQ(p.instructions[7].line, 10u); // the block comment's line break still counts
    // oD1 maps to the Color register type, and its digit becomes the index.
    EXPECT_EQ(p.instructions[8].dst.type, RegType::Color);
    EXPECT_EQ(p.instructions[8].dst.index, 1);
}

// Instruction order is def 0, tex 1, texbem 2, mul 3, add 4, lrp 5, cnd 6.
TEST(ShaderAsm, PixelShader11ModifiersAndCoIssue) {
    const Program p = MustAssemble("ps_1_1\n"
                                   "def c0, 0.5, 0.5, 0.5, 1\n"
                                   "tex t0\n"
                                   "texbem t1, t0\n"
                                   "mul_x2 r0.rgb, t1_bx2, -v0_bias\n"
                                   "+ add_sat r0.a, 1-t0.a, c0\n"
                                   "lrp_d2 r1, v1.a, t0, r0\n"
                                   "cnd r0, r0.a, r1, t1\n");
    EXPECT_TRUE(p.pixel);
    ASSERT_EQ(p.instructions.size(), 7u);
    const Instruction& mul = p.instructions[3];
    // Shift holds the log2 of the result scale: _x2 gives 1, _d2 gives -1 (checked below) and _x8
    // gives 3 in the 1.4 test.
    EXPECT_EQ(mul.shift, 1);
    EXPECT_EQ(mul.dst.mask, 0x7);
    EXPECT_EQ(mul.src[0].mod, SrcMod::Bx2);
    // A leading '-' is folded into the suffix modifier, so "-v0_bias" becomes one BiasNeg value
    // and not a separate negate flag.
    EXPECT_EQ(mul.src[1].mod, SrcMod::BiasNeg);
    const Instruction& add = p.instructions[4];
    // The '+' prefix marks the instruction it starts as co-issued with the one before it.
    EXPECT_TRUE(add.coissue);
    EXPECT_TRUE(add.saturate);
    EXPECT_EQ(add.dst.mask, 0x8);
    // "1-t0.a" is the complement modifier. Its single ".a" component replicates to {3,3,3,3} in
    // the same way ".y" did in the vertex test.
    EXPECT_EQ(add.src[0].mod, SrcMod::Comp);
    EXPECT_EQ(add.src[0].swizzle, (std::array<uint8_t, 4>{3, 3, 3, 3}));
    EXPECT_EQ(p.instructions[5].shift, -1);
    EXPECT_EQ(p.instructions[2].op, Opcode::TexBem);
}

// Instruction order is texld 0, texcrd 1, mul 2, phase 3, texld 4, bem 5, mov 6.
TEST(ShaderAsm, PixelShader14Phases) {
    const Program p = MustAssemble("ps.1.4\n"
                                   "texld r0, t0\n"
                                   "texcrd r1.xyz, t1_dz\n"
                                   "mul_x8 r2, r0.b, c7_x2\n"
                                   "phase\n"
                                   "texld r3, r2\n"
                                   "bem r4.rg, r0, r1\n"
                                   "mov_sat r0, -r3_bx2\n");
    ASSERT_EQ(p.instructions.size(), 7u);
    EXPECT_EQ(p.instructions[1].src[0].mod, SrcMod::Dz);
    EXPECT_EQ(p.instructions[2].shift, 3);
    // "c7_x2" is a source modifier and differs from the instruction's own _x8 shift.
    EXPECT_EQ(p.instructions[2].src[1].mod, SrcMod::X2);
    EXPECT_EQ(p.instructions[3].op, Opcode::Phase);
    // After phase, texld may read a temp register such as r2. The error table shows this is
    // refused before phase.
    EXPECT_EQ(p.instructions[4].src[0].type, RegType::Temp);
    EXPECT_EQ(p.instructions[6].src[0].mod, SrcMod::Bx2Neg);
}

TEST(ShaderAsm, InvalidTextsGiveLineNumberedErrors) {
    struct Case {
        const char* text;
        const char* lineTag; // "(n): error" expected in the messages
    };
    const Case cases[] = {
        {"", "(1): error"},
        {"mov r0, r1\n", "(1): error"},         // no version
        {"vs.2.0\nmov r0, v0\n", "(1): error"}, // unsupported version
        {"ps.1.5\n", "(1): error"},
        {"vs.1.1\nmov r12, v0\n", "(2): error"}, // register out of range
        {"vs.1.1\nmov r0, c96\n", "(2): error"},
        {"vs.1.1\nmov r0, c[a0.x + 96]\n", "(2): error"},
        {"vs.1.1\n\nmov v0, r0\n", "(3): error"},     // inputs are read-only
        {"vs.1.1\nmov r0, oPos\n", "(2): error"},     // outputs are write-only
        {"vs.1.1\nadd a0.x, c0, c1\n", "(2): error"}, // only mov writes a0
        {"vs.1.1\nmov_sat r0, v0\n", "(2): error"},   // no modifiers in vs 1.1
        {"vs.1.1\nmov r0, v0_bx2\n", "(2): error"},
        {"vs.1.1\nmov r0.yx, v0\n", "(2): error"}, // mask out of order
        {"vs.1.1\nmov r0, v0.xq\n", "(2): error"}, // bad swizzle
        {"vs.1.1\nmov r0, v0.xyzwx\n", "(2): error"},
        {"vs.1.1\nmad r0, v0, c0\n", "(2): error"},              // operand count
        {"vs.1.1\nfoo r0, v0\n", "(2): error"},                  // unknown instruction
        {"vs.1.1\ntex t0\n", "(2): error"},                      // pixel instruction in vs
        {"vs.1.1\nmov r0, v0\ndcl_position v0\n", "(3): error"}, // dcl after instructions
        {"vs.1.1\ndcl_banana v0\n", "(2): error"},
        {"vs.1.1\ndef c0, 1, 2, 3\n", "(2): error"},
        {"vs.1.1\ndef c0, 1, 2, x, 4\n", "(2): error"},
        {"vs.1.1\nmov r0, v0\nvs.1.1\n", "(3): error"}, // second version line
        {"ps.1.1\nrcp r0, c0\n", "(2): error"},         // vertex-only instruction
        {"ps.1.1\nmov r2, c0\n", "(2): error"},         // ps 1.1 has r0, r1
        {"ps.1.1\nmov r0.rg, c0\n", "(2): error"},      // masks limited before 1.4
        {"ps.1.1\nmul_x8 r0, c0, c1\n", "(2): error"},  // _x8 is 1.4 only
        {"ps.1.1\ntexld r0, t0\n", "(2): error"},
        {"ps.1.1\ntex t0\ntexbem t1, t2\n", "(3): error"}, // source must be earlier
        {"ps.1.1\n+mov r0, c0\n", "(2): error"},           // co-issue with nothing before
        {"ps.1.1\nmov r0, c[a0.x]\n", "(2): error"},
        {"ps.1.1\nphase\n", "(2): error"},
        {"ps.1.3\ntexm3x2depth t1, t0\ntexdepth r5\n", "(3): error"},
        {"ps.1.4\ntexld r0, t0\nphase\nphase\n", "(4): error"},
        {"ps.1.4\nmov r0, t0\n", "(2): error"},   // t# not readable by 1.4 arithmetic
        {"ps.1.4\ntexld r0, r1\n", "(2): error"}, // r# lookups only in phase 2
        {"ps.1.4\nmov r0, -1-c0\n", "(2): error"},
    };
    for (const Case& c : cases) {
        Program p;
        // A sentinel that no accepted version uses, to prove a failed Assemble never writes the
        // output Program.
        p.major = 9; // untouched on failure
        std::string messages;
        EXPECT_EQ(Assemble(c.text, p, messages), D3DXERR_INVALIDDATA) << c.text;
        EXPECT_NE(messages.find(c.lineTag), std::string::npos) << c.text << " -> " << messages;
        EXPECT_EQ(p.major, 9) << c.text;
    }
}

TEST(ShaderAsm, SeveralErrorsAreAllReported) {
    Program p;
    std::string messages;
    EXPECT_EQ(Assemble("vs.1.1\nmov r99, v0\nmov r0, v0\nbad r0\n", p, messages), D3DXERR_INVALIDDATA);
    EXPECT_NE(messages.find("(2): error"), std::string::npos);
    EXPECT_NE(messages.find("(4): error"), std::string::npos);
    EXPECT_EQ(messages.find("(3): error"), std::string::npos);
}

// The source covers def values, a phase, a saturated shift-free mad with source modifiers and a
// co-issued mov, so every serialised field gets a non-default value.
TEST(ShaderAsm, SerialisedCodeRoundTripsAndDamageIsRefused) {
    const Program p = MustAssemble("ps.1.4\ndef c1, 0.25, 1, 0, 1\ntexld r0, t0\nphase\n"
                                   "mad_sat r0.rgb, r0_bx2, c1.a, -r0\n+mov r0.a, c1.b\n");
    const std::vector<uint8_t> bytes = Serialize(p);
    Program back;
    std::string error;
    ASSERT_TRUE(Deserialize(bytes, back, error)) << error;
    // Round-trip equality uses Program's operator==, so every compared field must survive
    // Serialize.
    EXPECT_EQ(back, p);

    // Every truncation is refused, and so are bad enum values and trailing bytes.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Program untouched;
        untouched.major = 7;
        // Every prefix, from zero bytes up to one byte short, must fail without touching the
        // output's sentinel major of 7.
        EXPECT_FALSE(Deserialize(std::span(bytes.data(), n), untouched, error)) << n;
        EXPECT_EQ(untouched.major, 7);
    }
    std::vector<uint8_t> bad = bytes;
    // The offset is fixed to the layout Serialize writes, so changing the header size moves this
    // byte.
    bad[15] = 200; // first instruction's opcode
    EXPECT_FALSE(Deserialize(bad, back, error));
    bad = bytes;
    // One extra byte after a complete program must also be refused.
    bad.push_back(0);
    EXPECT_FALSE(Deserialize(bad, back, error));
}

TEST(ShaderAsm, HookChecksTheShaderKind) {
    std::vector<uint8_t> code;
    std::string messages;
    // The bool asks for a pixel shader. Vertex text is therefore refused, with an empty code
    // vector and a non-empty message.
    EXPECT_EQ(AssembleShader("vs.1.1\nmov oPos, v0\n", true, code, messages), D3DXERR_INVALIDDATA);
    EXPECT_TRUE(code.empty());
    EXPECT_FALSE(messages.empty());
    messages.clear();
    ASSERT_EQ(AssembleShader("vs.1.1\nmov oPos, v0\n", false, code, messages), S_OK);
    Program p;
    std::string error;
    // On success the code bytes are the serialised Program, so Deserialize reads back the vertex
    // shader's single instruction.
    ASSERT_TRUE(Deserialize(code, p, error));
    EXPECT_FALSE(p.pixel);
    EXPECT_EQ(p.instructions.size(), 1u);
}

} // namespace
