// Every instruction over the value types that matter, run through the machine.
#include "ScriptVmFixture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace scripttest {
namespace {

// The value an instruction should leave in Var(0). Its type picks the field that is checked: f for
// TypeFloat, text for TypeString, and i for any other type.
struct Expect {
    int32_t type;
    int32_t i = 0;
    float f = 0;
    const char* text = nullptr;
};
// These helpers fill Expect by position. The fields a helper doesn't set keep their defaults, so
// an EFloat case never reads i or text.
Expect EInt(int32_t v) {
    return {TypeInt, v};
}
Expect EFloat(float v) {
    return {TypeFloat, 0, v};
}
Expect EStr(const char* s) {
    return {TypeString, 0, 0, s};
}

// One instruction to run. The target seeds Var(0), and source k is first moved into Var(k+1). So
// the instruction always works on variables, never on literal operands.
struct Case {
    const char* name;
    int32_t opcode;
    std::optional<ScriptOperand> target; // none: the target stays a fresh (null) element
    std::vector<ScriptOperand> sources;
    Expect want;
};

class Instruction : public ScriptVmTest, public ::testing::WithParamInterface<Case> {};

// Builds function T from the steps "Mov target, Mov each source, the opcode over Var(0)..Var(n),
// Ret", then runs it synchronously and checks Var(0).
TEST_P(Instruction, GivesTheExpectedTarget) {
    const Case& c = GetParam();
    ScriptImageWriter w;
    // Var(0) is the target and up to three sources follow. The longest case in kCases has two
    // sources.
    w.globals = 4;
    w.Function("T", 0, 0);
    // With no target, Var(0) is never written and stays null. GetCharIntoAFreshElement depends on
    // this.
    if (c.target) w.Emit(OpMov, {Var(0), *c.target});
    std::vector<ScriptOperand> operands{Var(0)};
    for (size_t k = 0; k < c.sources.size(); ++k) {
        w.Emit(OpMov, {Var(int32_t(k) + 1), c.sources[k]});
        operands.push_back(Var(int32_t(k) + 1));
    }
    w.Emit(c.opcode, operands);
    w.Emit(OpRet);
    const int32_t t = Load(w);
    ASSERT_EQ(vm->CallFunction(t, "T"), 1);
    // The fault text is copied from LastFault's range so a failing case prints the reason for the
    // fault.
    ASSERT_FALSE(vm->Thread(t).faulted) << std::string(vm->LastFault().begin(), vm->LastFault().end());
    const SScriptValue& v = At(t, 0);
    // The type is checked first, so a mismatch stops the test before the wrong field is compared.
    ASSERT_EQ(v.type, c.want.type);
    if (c.want.type == TypeFloat)
        EXPECT_FLOAT_EQ(v.Float(), c.want.f);
    else if (c.want.type == TypeString)
        EXPECT_STREQ(v.text, c.want.text);
    else
        EXPECT_EQ(v.number, c.want.i);
}

// Worked examples. ShLUsesLowFiveBits: 33 & 31 is 1, so 1 << 1 gives 2. AddIntParsesStringPrefix:
// "  12xyz" reads as 12, so 3 + 12 gives 15. GetCharOfANumber: 1234 becomes the text "1234", and
// index 2 gives "3". GetCharIntoAFreshElement: the float 0.9 truncates to index 0, giving "a".
const Case kCases[] = {
    {"MovFloatOverInt", OpMov, Int(3), {Float(2.5f)}, EFloat(2.5f)},
    {"MovString", OpMov, Int(3), {Str("abc")}, EStr("abc")},
    {"AddIntTruncatesFloatSource", OpAdd, Int(3), {Float(2.9f)}, EInt(5)},
    {"AddFloatConvertsIntSource", OpAdd, Float(2.5f), {Int(2)}, EFloat(4.5f)},
    {"AddIntParsesStringPrefix", OpAdd, Int(3), {Str("  12xyz")}, EInt(15)},
    {"AddIntWrapsAround", OpAdd, Int(INT_MAX), {Int(1)}, EInt(INT_MIN)},
    {"SubInt", OpSub, Int(10), {Int(4)}, EInt(6)},
    {"SubFloatParsesString", OpSub, Float(1.0f), {Str("0.25")}, EFloat(0.75f)},
    {"MulInt", OpMul, Int(-6), {Int(7)}, EInt(-42)},
    {"DivIntTruncatesTowardZero", OpDiv, Int(-7), {Int(2)}, EInt(-3)},
    {"DivFloat", OpDiv, Float(1.0f), {Int(4)}, EFloat(0.25f)},
    {"DivFloatByZeroIsInfinite", OpDiv, Float(1.0f), {Int(0)}, EFloat(INFINITY)},
    {"ExpInt", OpExp, Int(2), {Int(10)}, EInt(1024)},
    {"ExpIntNegativeTruncates", OpExp, Int(2), {Int(-1)}, EInt(0)},
    {"ExpFloat", OpExp, Float(2.0f), {Float(0.5f)}, EFloat(std::sqrt(2.0f))},
    {"ModKeepsTheDividendsSign", OpMod, Int(-7), {Int(3)}, EInt(-1)},
    {"ModOnFloatChangesNothing", OpMod, Float(7.5f), {Int(2)}, EFloat(7.5f)},
    {"And", OpAnd, Int(12), {Int(10)}, EInt(8)},
    {"Or", OpOr, Int(12), {Int(10)}, EInt(14)},
    {"XOr", OpXOr, Int(12), {Int(10)}, EInt(6)},
    {"AndOnFloatChangesNothing", OpAnd, Float(1.5f), {Int(1)}, EFloat(1.5f)},
    {"ShLUsesLowFiveBits", OpShL, Int(1), {Int(33)}, EInt(2)},
    {"ShRIsArithmetic", OpShR, Int(-8), {Int(1)}, EInt(-4)},
    {"NegInt", OpNeg, Int(5), {}, EInt(-5)},
    {"NegIntMinWraps", OpNeg, Int(INT_MIN), {}, EInt(INT_MIN)},
    {"NegFloat", OpNeg, Float(1.5f), {}, EFloat(-1.5f)},
    {"IncInt", OpInc, Int(1), {}, EInt(2)},
    {"IncFloat", OpInc, Float(0.5f), {}, EFloat(1.5f)},
    {"DecInt", OpDec, Int(0), {}, EInt(-1)},
    {"DecFloat", OpDec, Float(0.5f), {}, EFloat(-0.5f)},
    {"NotInt", OpNot, Int(0), {}, EInt(-1)},
    {"NotFloatChangesNothing", OpNot, Float(2.0f), {}, EFloat(2.0f)},
    {"ConcatString", OpConcat, Str("ab"), {Str("cd")}, EStr("abcd")},
    {"ConcatFloatWithSixDecimals", OpConcat, Str("x"), {Float(1.5f)}, EStr("x1.500000")},
    {"ConcatInt", OpConcat, Str("n="), {Int(-12)}, EStr("n=-12")},
    {"ConcatOntoIntChangesNothing", OpConcat, Int(5), {Str("x")}, EInt(5)},
    {"GetCharMakesAnIntTargetAString", OpGetChar, Int(9), {Str("hello"), Int(1)}, EStr("e")},
    {"GetCharOfANumber", OpGetChar, Str(""), {Int(1234), Int(2)}, EStr("3")},
    {"GetCharAtTheEndIsEmpty", OpGetChar, Str("z"), {Str("abc"), Int(3)}, EStr("")},
    {"GetCharIntoAFreshElement", OpGetChar, std::nullopt, {Str("abc"), Float(0.9f)}, EStr("a")},
    {"SetChar", OpSetChar, Str("hello"), {Int(0), Str("Jx")}, EStr("Jello")},
    {"SetCharWithEmptyTextShortens", OpSetChar, Str("hello"), {Int(2), Str("")}, EStr("he")},
    {"SetCharOnIntChangesNothing", OpSetChar, Int(4), {Int(0), Str("J")}, EInt(4)},
};

// Each case's name becomes its test name, so names must be unique and usable as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(All, Instruction, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// After adding int 1, the number field reads 1.0 as a float, while the type stays TypeString and
// the text stays "ab".
TEST_F(ScriptVmTest, ArithmeticOnAStringTargetWorksOnItsNumberAsAFloatAndKeepsItsText) {
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("T", 0, 0);
    w.Emit(OpMov, {Var(0), Str("ab")});
    w.Emit(OpAdd, {Var(0), Int(1)});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    ASSERT_EQ(vm->CallFunction(t, "T"), 1);
    EXPECT_EQ(At(t, 0).type, TypeString);
    EXPECT_STREQ(At(t, 0).text, "ab");
    EXPECT_FLOAT_EQ(At(t, 0).Float(), 1.0f);
}

// Conditional jumps: the first operand's type decides how both number fields compare.
struct JumpCase {
    // a is moved into Var(1) and b into Var(2). An operand of type 255 skips its move, so that
    // variable stays null.
    const char* name;
    int32_t opcode;
    ScriptOperand a, b;
    bool jumps;
};

class Jump : public ScriptVmTest, public ::testing::WithParamInterface<JumpCase> {};

// The jump targets the late "Mov Var(0), 1". Falling through instead sets Var(0) to 0 and returns,
// so Var(0) shows which path ran.
TEST_P(Jump, JumpsExactlyWhenItShould) {
    const JumpCase& c = GetParam();
    ScriptImageWriter w;
    w.globals = 3;
    w.Function("T", 0, 0);
    if (c.a.type != 255) w.Emit(OpMov, {Var(1), c.a});
    if (c.b.type != 255) w.Emit(OpMov, {Var(2), c.b});
    // Label(0) is only a placeholder. The jump's real target is emitted later and patched in
    // below.
    const int32_t jump = w.Emit(c.opcode, {Var(1), Var(2), Label(0)});
    w.Emit(OpMov, {Var(0), Int(0)});
    w.Emit(OpRet);
    // Emit returns the new instruction's index. Patch writes it as operand 2 of the jump, which is
    // needed because the target comes after the jump.
    w.Patch(jump, 2, Label(w.Emit(OpMov, {Var(0), Int(1)})));
    w.Emit(OpRet);
    const int32_t t = Load(w);
    ASSERT_EQ(vm->CallFunction(t, "T"), 1);
    EXPECT_EQ(IntAt(t, 0), c.jumps ? 1 : 0);
}

const ScriptOperand kFresh = RawOperand(255, 0); // leave the element null

// Worked examples of mixed compares. Int 3 against the bits of 5.0f read as an int gives a large
// positive value, so JL jumps. The sign bit of -1.0f makes its bits a negative int, so 3 is
// greater. The bits of int 2 read as a float give a tiny value below 2.5, so JG jumps.
const JumpCase kJumpCases[] = {
    {"JEInts", OpJE, Int(1), Int(1), true},
    {"JEIntAgainstEqualFloatComparesBits", OpJE, Int(1), Float(1.0f), false},
    {"JEFloatAgainstIntComparesBitsAsFloat", OpJE, Float(1.0f), Int(1), false},
    {"JEFloats", OpJE, Float(0.5f), Float(0.5f), true},
    {"JEStrings", OpJE, Str("abc"), Str("abc"), true},
    {"JEDifferentStrings", OpJE, Str("abc"), Str("abd"), false},
    {"JNEDifferentStrings", OpJNE, Str("abc"), Str("abd"), true},
    {"JEStringAgainstNumberIsUnequal", OpJE, Str("1"), Int(1), false},
    {"JNEStringAgainstNumber", OpJNE, Str("1"), Int(1), true},
    {"JENullNeverJumps", OpJE, kFresh, kFresh, false},
    {"JNENullNeverJumps", OpJNE, kFresh, kFresh, false},
    {"JGInts", OpJG, Int(5), Int(3), true},
    {"JGEqualInts", OpJG, Int(3), Int(3), false},
    {"JLIntAgainstFloatBits", OpJL, Int(3), Float(5.0f), true},
    {"JGIntAgainstNegativeFloatBits", OpJG, Int(3), Float(-1.0f), true},
    {"JGFloatAgainstIntBits", OpJG, Float(2.5f), Int(2), true},
    {"JLEFloats", OpJLE, Float(1.0f), Float(1.0f), true},
    {"JGEInts", OpJGE, Int(-1), Int(0), false},
    // A string literal's number is its string-table index: "b" is 0 and "a" is 1 here.
    {"JGStringsCompareNumbersAsFloats", OpJG, Str("b"), Str("a"), false},
    {"JLStringsCompareNumbersAsFloats", OpJL, Str("b"), Str("a"), true},
};

// The test names come from JumpCase.name, as for Instruction.
INSTANTIATE_TEST_SUITE_P(All, Jump, ::testing::ValuesIn(kJumpCases),
                         [](const ::testing::TestParamInfo<JumpCase>& info) {
                             return std::string(info.param.name);
                         });

// Label(0) makes instruction 0 jump to itself. The test expects execution to move on past it and
// past the unknown opcode 77, so that Inc runs exactly once.
TEST_F(ScriptVmTest, AJumpToItselfMovesOnAndUnknownOpcodesOnlyAdvance) {
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("T", 0, 0);
    w.Emit(OpJmp, {Label(0)});
    w.Emit(77, {Int(1), Int(2)});
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    // The variable is seeded with 0 so that the single Inc leaves exactly 1.
    vm->Thread(t).stack[0].SetInt(0);
    ASSERT_EQ(vm->CallFunction(t, "T"), 1);
    EXPECT_EQ(IntAt(t, 0), 1);
}

// Values are popped in reverse order: the pushed float goes to Var(1), then the string goes to the
// return register.
TEST_F(ScriptVmTest, PushPopAndMovMoveValuesWithTheirTexts) {
    ScriptImageWriter w;
    w.globals = 3;
    w.Function("T", 0, 0);
    w.Emit(OpMov, {Var(0), Str("text")});
    w.Emit(OpPush, {Var(0)});
    w.Emit(OpPush, {Float(2.5f)});
    w.Emit(OpPop, {Var(1)});
    w.Emit(OpPop, {RetVal()});
    w.Emit(OpMov, {Var(2), RetVal()});
    // A move of a variable onto itself must keep its text. The check on Var(2) below relies on
    // this.
    w.Emit(OpMov, {Var(2), Var(2)});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    // The top is recorded before the call so the test can show that the pushes and pops left the
    // stack balanced.
    const int32_t top = vm->Thread(t).topIndex;
    ASSERT_EQ(vm->CallFunction(t, "T"), 1);
    const SScriptThread& th = vm->Thread(t);
    EXPECT_EQ(th.topIndex, top);
    EXPECT_EQ(At(t, 1).type, TypeFloat);
    EXPECT_EQ(th.returnRegister.type, TypeString);
    EXPECT_STREQ(th.returnRegister.text, "text");
    EXPECT_STREQ(At(t, 2).text, "text");
    // The copy is a text of its own: changing it leaves the register as it was.
    vm->Thread(t).stack[2].AppendText("!");
    EXPECT_STREQ(At(t, 2).text, "text!");
    EXPECT_STREQ(th.returnRegister.text, "text");
    // The popped element keeps its type; its text went to the target.
    const SScriptValue& popped = th.stack[size_t(top) + 2];
    EXPECT_EQ(popped.type, TypeString);
    EXPECT_EQ(popped.text, nullptr);
}

// The int read of "  -42.75e1abc" stops at the '.' and gives -42, while the float read takes the
// exponent and gives -427.5. A string too large for an int gives INT_MAX, a leading non-digit
// gives 0, and a float of 1e20 gives INT_MIN.
TEST_F(ScriptVmTest, ValueConversions) {
    SScriptValue v;
    v.SetString("  -42.75e1abc");
    EXPECT_EQ(CScriptVm::ValueToInt(v), -42);
    EXPECT_FLOAT_EQ(CScriptVm::ValueToFloat(v), -427.5f);
    v.SetString("99999999999");
    EXPECT_EQ(CScriptVm::ValueToInt(v), INT_MAX);
    v.SetString("x1");
    EXPECT_EQ(CScriptVm::ValueToInt(v), 0);
    v.SetFloatValue(-2.9f);
    EXPECT_EQ(CScriptVm::ValueToInt(v), -2);
    v.SetFloatValue(1e20f);
    EXPECT_EQ(CScriptVm::ValueToInt(v), INT_MIN);
    std::string text;
    // ValueToString reports true for a float. After Clear it reports false, and a float is written
    // with six decimals.
    EXPECT_TRUE(CScriptVm::ValueToString(v, text));
    v.SetFloatValue(0.1f);
    CScriptVm::ValueToString(v, text);
    EXPECT_EQ(text, "0.100000");
    v.Clear();
    EXPECT_FALSE(CScriptVm::ValueToString(v, text));
    // The type is set by hand to TypeStackIndex. Both numeric reads then give 0, even though
    // number holds 7.
    v.type = TypeStackIndex;
    v.number = 7;
    EXPECT_EQ(CScriptVm::ValueToInt(v), 0);
    EXPECT_FLOAT_EQ(CScriptVm::ValueToFloat(v), 0.0f);
}

} // namespace
} // namespace scripttest
